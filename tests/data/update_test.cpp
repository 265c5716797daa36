// Self-update and publishing: names, scripts, signatures, the build store, and an update from
// a copy of a program in a temporary folder, end to end against the private server.

#include "app/progress_form.h"
#include "common/qt_print.h"
#include "common/stalling_proxy.h"
#include "common/stored_build.h"
#include "common/temp_home.h"
#include "common/test_db.h"
#include "data/dm.h"
#include "support/app_cfg.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "support/run_log.h"
#include "test_paths.h"
#include "update/bounded_run.h"
#include "update/build_signature.h"
#include "update/installed_entry.h"
#include "update/program_format.h"
#include "update/update_files.h"
#include "update/update_work.h"
#include "update/updater.h"
#include "update/work_cleanup.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <QtEndian>

#ifdef Q_OS_WIN
#include <windows.h>
// windows.h first: psapi.h needs its types.
#include <psapi.h>
#else
#include <sys/resource.h>
#endif
#include <zip.h>

#include "common/error_of.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// A file that cannot be opened reads as empty, just like an empty file. Callers that must tell the
// two apart check for emptiness or existence themselves.
QByteArray ReadFile(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT needs a function returning void, and on failure it leaves this helper only: the
// calling test is marked as failed but goes on with its next line.
void WriteFile(const QString& Path, const QByteArray& Bytes, bool Executable = false) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << Path.toStdString();
    f.write(Bytes);
    // Closing writes out what QFile still buffers, so the whole content is on disk before the mode
    // changes and before another process reads or starts the file.
    f.close();
    // Adds the owner's execute bit to whatever bits the new file already has, since a plain open
    // never makes a file executable.
    if (Executable)
        f.setPermissions(f.permissions() | QFileDevice::ExeOwner);
}

} // namespace

// XXXXXX is the placeholder that a temporary file later fills with a unique part. On Windows the
// name keeps .exe at its very end, so the new build can still be started. The /opt/v1.2 case has a
// dot in the folder's name, which must not be taken for the start of an extension.
TEST(UpdateFiles, Names) {
    const struct {
        const char* exe;
        bool windows;
        const char* newExe;
        const char* zip;
    } cases[] = {
        {"C:\\Apps\\zudazu.exe", true, "C:\\Apps\\zudazu.newer.XXXXXX.exe",
         "C:\\Apps\\zudazu.newer.XXXXXX.zip"},
        {"/opt/zudazu/zudazu", false, "/opt/zudazu/zudazu.newer.XXXXXX",
         "/opt/zudazu/zudazu.newer.XXXXXX.zip"},
        {"/opt/v1.2/zudazu", false, "/opt/v1.2/zudazu.newer.XXXXXX", "/opt/v1.2/zudazu.newer.XXXXXX.zip"},
    };
    for (const auto& c : cases) {
        // The platform is an argument rather than a compile-time choice, so both naming schemes
        // are checked on whichever system runs the test.
        const TUpdateFiles f = UpdateFiles(QString::fromUtf8(c.exe), c.windows);
        EXPECT_EQ(f.NewExe, QString::fromUtf8(c.newExe)) << c.exe;
        EXPECT_EQ(f.Zip, QString::fromUtf8(c.zip)) << c.exe;
    }
    // The script goes to the temporary folder given, not beside the program, and takes only the
    // program's base name: zudazu.exe becomes zudazu.XXXXXX.bat.
    EXPECT_EQ(WindowsScriptPath(QStringLiteral("C:\\Apps\\zudazu.exe"), QStringLiteral("C:\\Temp")),
              QStringLiteral("C:\\Temp\\zudazu.XXXXXX.bat"));
}

// The expected script is spelled out in full and compared as a whole, so a change to a single
// character of the generated script has to be repeated here.
TEST(UpdateFiles, WindowsRestartScript) {
    // The move is tried once a second, 30 times, while the new build is still there.
    const auto script = [](const char* New, const char* Cur, const char* Switches) -> QString {
        const QString n = QString::fromUtf8(New), c = QString::fromUtf8(Cur);
        // Each arg() applies to its own literal. Only %1 and %2 are replaced; %zudazu_tries% and
        // %~f0 have no digit right after the percent sign, so they reach cmd.exe untouched. The
        // counter is raised on a line of its own before the test reads it: after the first failed
        // move it is 1, which is below 30, so the script waits and tries again; after the
        // thirtieth it is 30 and the script falls through to the start line.
        return QStringLiteral("@ping 127.0.0.1 -n 2 -w 1000 > nul\r\n@set zudazu_tries=0\r\n:move\r\n") +
               QStringLiteral("@MOVE /Y %1 %2 > nul 2> nul\r\n@set /a zudazu_tries+=1\r\n").arg(n, c) +
               QStringLiteral(
                   "@if exist %1 if %zudazu_tries% lss 30 (ping 127.0.0.1 -n 2 -w 1000 > nul & goto "
                   "move)\r\n")
                   .arg(n) +
               QStringLiteral("start /B \"\" %1 %2\r\nstart /B \"\" cmd /C del \"%~f0\" & exit /B\r\n")
                   .arg(c, QString::fromUtf8(Switches));
    };
    // The three rows cover a plain path, a path with a space and non-ASCII letters together with
    // the full-screen switch, and a path holding a double quote, which the script has to double
    // inside its quotes.
    const struct {
        const char* newExe;
        const char* cur;
        bool fullScreen;
        QString text;
    } cases[] = {
        {"C:\\A\\zudazu.newer.exe", "C:\\A\\zudazu.exe", false,
         script("\"C:\\A\\zudazu.newer.exe\"", "\"C:\\A\\zudazu.exe\"", "--skip-upgrade")},
        {"C:\\程序 目录\\z.newer.exe", "C:\\程序 目录\\z.exe", true,
         script("\"C:\\程序 目录\\z.newer.exe\"", "\"C:\\程序 目录\\z.exe\"",
                "--skip-upgrade --full-screen")},
        {"C:\\a\"b\\z.newer.exe", "C:\\a\"b\\z.exe", false,
         script("\"C:\\a\"\"b\\z.newer.exe\"", "\"C:\\a\"\"b\\z.exe\"", "--skip-upgrade")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WindowsRestartScript(QString::fromUtf8(c.newExe), QString::fromUtf8(c.cur), c.fullScreen),
                  c.text)
            << c.cur;
}

// The quoted text is judged by a real shell instead of being compared with an expected spelling,
// so any quoting that gives the path back unchanged passes.
TEST(UpdateFiles, ShellQuotingSurvivesTheShell) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the quoting of the POSIX restart script; Windows runs the cmd.exe script";
#endif
    // Between them the paths hold a space, an apostrophe, a command substitution, a double quote,
    // backquotes and non-ASCII letters. The apostrophe matters most, because it would end a simple
    // single-quoted string early.
    const QString paths[] = {QStringLiteral("/tmp/a b/zudazu"), QStringLiteral("/tmp/it's/$(rm -rf x)"),
                             QStringLiteral("/tmp/程序\"目录`x`/z")};
    for (const QString& p : paths) {
        QProcess sh;
        // QProcess hands over the arguments as they are, with no shell in between, so the only
        // parsing is that of the /bin/sh under test. printf with %s adds no newline, which lets
        // the output be compared with the path exactly.
        sh.start(QStringLiteral("/bin/sh"),
                 {QStringLiteral("-c"), QStringLiteral("printf '%s' ") + ShellQuote(p)});
        ASSERT_TRUE(sh.waitForFinished());
        EXPECT_EQ(QString::fromUtf8(sh.readAllStandardOutput()), p);
    }
    // The length is passed because the first byte is zero and would end a C string. Every byte
    // gives two upper-case digits, with a leading zero where needed.
    EXPECT_EQ(BytesToHex("\x00\xAB\x10\xff", 4), QByteArray("00AB10FF"));
    // The length decides, not the buffer: with a length of 1 the second byte is ignored.
    EXPECT_EQ(BytesToHex("\x01\x02", 1), QByteArray("01"));
}

// One genuine build is signed and accepted first, so that the refusals below can be put down to
// the one thing each case changes.
TEST(BuildSignature, OnlyGenuineBuildsVerify) {
    QByteArray pub, sec, otherPub, otherSec;
    GenerateSigningKeys(pub, sec);
    GenerateSigningKeys(otherPub, otherSec);
    const QByteArray body = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(5000, 'x');
    const QString stamp = QStringLiteral("2099-01-01 00:00:00");
    const QByteArray signedFile = SignBuild(body, stamp, AppName, TargetOS, sec);
    const TBuildSignature ok = VerifyBuild(signedFile, AppName, TargetOS, pub);
    EXPECT_EQ(ok.Stamp, stamp);
    // BodySize counts the program without what signing appended, so a caller can tell where the
    // original bytes end.
    EXPECT_EQ(ok.BodySize, body.size());

    QByteArray tampered = signedFile;
    // The script text at the front is 17 bytes long, so offset 100 lies in the run of x's: one
    // byte of the body changes and the length stays the same.
    tampered[100] = 'y';
    QByteArray restamped = SignBuild(body, stamp, AppName, TargetOS, sec);
    // The body holds no such date, so only the stamp stored by the signing is changed. The new one
    // is just as long and a real time too, which leaves the signature as the only thing that can
    // give it away.
    restamped.replace(QByteArray("2099-01-01"), QByteArray("2099-01-02"));
    const struct {
        const char* what;
        QByteArray file;
        QString target;
        QByteArray key;
        const char* reason;
    } cases[] = {
        {"tampered body", tampered, TargetOS, pub, "签名无效"},
        {"stamp changed", restamped, TargetOS, pub, "签名无效"},
        {"unsigned", body, TargetOS, pub, "没有签名"},
        {"other key", signedFile, TargetOS, otherPub, "签名无效"},
        {"other platform", signedFile, QStringLiteral("WIN32"), pub, "签名无效"},
        {"no key compiled in", signedFile, TargetOS, QByteArray(), "公钥"},
        {"cut short", signedFile.left(signedFile.size() - 3), TargetOS, pub, "没有签名"},
    };
    for (const auto& c : cases) {
        // The reason is searched for within the message. The row cut short by three bytes is
        // expected to count as unsigned rather than as badly signed: with its end gone, the
        // signature is no longer recognised at all.
        const std::string error = ErrorOf([&] { VerifyBuild(c.file, AppName, c.target, c.key); });
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
}

// No field of a genuine signature can be moved into another: every shift of the stamp's length,
// every stamp that is no real time, and the earlier format are refused.
TEST(BuildSignature, NoBoundaryMoves) {
    QByteArray pub, sec;
    GenerateSigningKeys(pub, sec);
    // The body ends in the first 18 characters of the stamp. A false length that reaches back into
    // the body therefore meets text that looks like a date, the hardest case for a check that only
    // looks at the form.
    const QByteArray body = QByteArray("#!/bin/sh\nexit 0\n") + QByteArray(300, 'x') + "2024-01-01 00:00:0";
    const QString stamp = QStringLiteral("2024-01-01 00:00:00");
    const QByteArray genuine = SignBuild(body, stamp, AppName, TargetOS, sec);
    // The last 76 bytes of a signed file are the 4-byte length of the stamp, 64 more bytes and the
    // 8-byte format mark that is swapped further down: 4 + 64 + 8 = 76.
    const qsizetype lengthAt = genuine.size() - 76;
    // Confirms the layout before the loop relies on it: "2024-01-01 00:00:00" has 19 characters.
    // If the trailer ever changes, the test stops here instead of altering some other field.
    ASSERT_EQ(qFromLittleEndian<quint32>(genuine.constData() + lengthAt), 19u);
    // Tries 64 false lengths, 0 to 64 without the true 19, each on a fresh copy of the genuine
    // file.
    for (quint32 length = 0; length <= 64; ++length) {
        if (length == 19)
            continue;
        QByteArray shifted = genuine;
        qToLittleEndian<quint32>(length, shifted.data() + lengthAt);
        const std::string error = ErrorOf([&] { VerifyBuild(shifted, AppName, TargetOS, pub); });
        // ErrorOf gives the text "(no error)" when nothing was thrown, so this line fails if a
        // shifted length is accepted.
        EXPECT_NE(error, "(no error)") << "stamp length " << length;
    }
    // Signing itself turns away a stamp with a two-digit year, and its message names the form it
    // wants.
    const std::string invalid =
        ErrorOf([&] { SignBuild(body, QStringLiteral("24-01-01 00:00:00"), AppName, TargetOS, sec); });
    EXPECT_NE(invalid.find("yyyy-mm-dd hh:nn:ss"), std::string::npos) << invalid;
    // The earlier format, whose stamp length was not signed, is no longer taken.
    QByteArray old = genuine;
    // The last 8 bytes are the format mark. Swapping them for the earlier one has to give the
    // message about the old format, not the general one about a missing signature.
    old.replace(old.size() - 8, 8, QByteArrayLiteral("ZDZSIG02"));
    const std::string oldError = ErrorOf([&] { VerifyBuild(old, AppName, TargetOS, pub); });
    EXPECT_NE(oldError.find("旧格式"), std::string::npos) << oldError;
}

// A stamp that is not a real time never verifies, however it was made; only real times of the
// one form count as stamps.
TEST(BuildSignature, StampsAreRealTimes) {
    // The rows test both the form and the calendar: 29 February is taken in 2024 but not in 2023,
    // month 13 and minute 60 are refused, and 1900 is the first year accepted. A trailing newline,
    // a T between date and time, or missing seconds fail although the rest is right.
    const struct {
        const char* stamp;
        bool valid;
    } cases[] = {
        {"2026-12-14 15:30:00", true},  {"1900-01-01 00:00:00", true},    {"2024-02-29 23:59:59", true},
        {"2023-02-29 00:00:00", false}, {"2026-12-14 15:30", false},      {"2026-12-14T15:30:00", false},
        {"1899-12-31 23:59:59", false}, {"2026-12-14 15:30:00\n", false}, {"", false},
        {"24-01-01 00:00:00", false},   {"2026-13-01 00:00:00", false},   {"2026-12-14 15:60:00", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBuildStamp(QString::fromUtf8(c.stamp)), c.valid) << c.stamp;
}

namespace {

// A copy of the program in a folder whose name needs quoting, and the build store to itself.
class UpdateTest : public ::testing::Test {
protected:
    // The order matters. The marker path is set before the first call of Program, which writes it
    // into the build, and the key pair is made before the updater is given its public half.
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        // A named MySQL lock keeps test processes that share this server from changing the build
        // table at the same time. It waits up to 60 seconds and gives 1 once held. The lock
        // belongs to the session of admin, so that connection has to stay open until TearDown
        // releases it.
        ASSERT_EQ(admin->Scalar(QStringLiteral("select get_lock('zudazu_build_store', 60)")),
                  QStringLiteral("1"));
        // 'other' stands for a foreign application in the test of the parts; both names are
        // cleared so that rows left by an interrupted run cannot disturb the counts.
        admin->Exec(QStringLiteral("delete from desktop_app_files where app_name in ('zudazu', 'other')"));
        runtime = home.Path() + QStringLiteral("/runtime");
        QDir().mkpath(runtime);
        // A runtime directory has to be accessible to its owner alone, so the mode is set before
        // the environment variable points to it.
        QFile::setPermissions(runtime,
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // With a runtime folder of its own, the test can count whatever is left in it; LeftOvers
        // lists it together with the program's folder.
        qputenv("XDG_RUNTIME_DIR", runtime.toUtf8());
        // Non-ASCII letters, a space and apostrophes in one folder name: the restart fails if a
        // path is left unquoted or wrongly quoted along the way.
        appDir = home.Path() + QStringLiteral("/程序 'dir'");
        ASSERT_TRUE(QDir().mkpath(appDir)) << appDir.toStdString();
        exe = appDir + QStringLiteral("/") + kProgramFile;
        marker = home.Path() + QStringLiteral("/started");
        WriteFile(exe, Program("old"), true);
        GenerateSigningKeys(pub, sec);
        dm = std::make_unique<TfmDM>();
        up = std::make_unique<TUpdater>(*dm);
        // The updater works on the copy in the temporary folder. Without this path it would have
        // no tie to the file the tests compare afterwards.
        up->ExecutablePath = exe;
        up->UpdatePublicKey = pub;
        // The first element is the program's name, as in argv. The restart is expected to carry
        // --full-screen over to the new build.
        up->StartArguments = {QStringLiteral("zudazu"), QStringLiteral("--full-screen")};
        dm->ApplyConnectionSettings();
        dm->AppDB.Open();
        // Message texts are collected instead of shown, so no box waits for a click. The handler
        // refers to this fixture, which is why TearDown takes it away before the fixture is
        // destroyed.
        SetMessageBoxHandler([this](const QString& t) { messages.append(t); });
    }
    // The trigger is dropped in every test, whether or not it was made, because a test that failed
    // halfway may have left it. The lock is released last, after the table has been cleaned for
    // the next holder.
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        admin->Exec(QStringLiteral("drop trigger if exists fail_third_part"));
        admin->Exec(QStringLiteral("delete from desktop_app_files where app_name in ('zudazu', 'other')"));
        admin->Scalar(QStringLiteral("select release_lock('zudazu_build_store')"));
    }
    // A stand-in build (stand_in_build_main.cpp): records which one it is and its arguments.
    QByteArray Program(const char* Name) const {
        static const QByteArray standIn = ReadFile(QStringLiteral(ZUDAZU_STAND_IN_BUILD));
        EXPECT_FALSE(standIn.isEmpty()) << ZUDAZU_STAND_IN_BUILD;
        // Both ELF and PE programs still run with bytes appended, so one line at the end is enough
        // to give each copy its name and the path of its marker file. The builds therefore differ
        // byte for byte, and comparing the files shows which one is installed.
        return standIn + "\nzudazu-stand-in-build " + Name + '\t' + marker.toUtf8() + '\n';
    }
    // Publishes File (zipped as the build's only entry) under Version.
    void Publish(const QByteArray& File, const QString& Version) {
        // PublishArchive stores the archive without judging the program, so tests can publish
        // unsigned or altered builds. Version goes into the table only and may differ from the
        // stamp signed into File.
        up->PublishArchive(TUpdater::ZipProgram(File, QStringLiteral("zudazu-new")), Version, nullptr);
    }
    // The update check refuses the published build for Reason: nothing beside the program, the
    // program unchanged.
    void ExpectRefused(const char* What, const char* Reason) {
        // The check has to throw. If it returned normally, the text would be "(no error)" and both
        // searches below would fail with the case's name.
        const std::string error = ErrorOf([&] { up->CheckForUpdate(); });
        EXPECT_NE(error.find("更新被拒绝"), std::string::npos) << What << ": " << error;
        EXPECT_NE(error.find(Reason), std::string::npos) << What << ": " << error;
        // Compares the whole file, so a half-written or replaced program is noticed as well as a
        // missing one.
        EXPECT_EQ(ReadFile(exe), Program("old")) << What;
        EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << What;
    }
    // Lists the files of the program's folder in name order, followed by those of the runtime
    // folder with a prefix. The prefix keeps a file forgotten there from passing for the program
    // itself.
    QStringList LeftOvers() const {
        QStringList files = QDir(appDir).entryList(QDir::Files);
        for (const QString& f : QDir(runtime).entryList(QDir::Files))
            files.append(QStringLiteral("runtime/") + f);
        return files;
    }

    // Members are destroyed in reverse order, so the temporary home goes last, after the
    // connections and the updater that work with files in it.
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    std::unique_ptr<TfmDM> dm;
    // Declared after dm, and so destroyed before it, because the updater was made with a reference
    // to that data module.
    std::unique_ptr<TUpdater> up;
    QByteArray pub, sec;
    QString runtime, appDir, exe, marker;
    QStringList messages;
    // A date far ahead, so that a build published under it counts as newer than the one running
    // the tests.
    const QString kNewer = QStringLiteral("2099-01-01 00:00:00");
#ifdef Q_OS_WIN
    const QString kProgramFile = QStringLiteral("zudazu.exe");
    // Goes together with kProgramFile: both are passed on when a file name is tested for being one
    // of the program's work files.
    static constexpr bool kWindows = true;
#else
    const QString kProgramFile = QStringLiteral("zudazu");
    static constexpr bool kWindows = false;
#endif
};

} // namespace

TEST_F(UpdateTest, PartsOfTheBuildStore) {
    // A row of a foreign application is stored first. Publishing replaces the rows of 'zudazu'
    // three times below, and this one has to survive each round.
    admin->Exec(QStringLiteral(
                    "insert into desktop_app_files values ('other', :t, '2000-01-01 00:00:00', 0, 'keep')"),
                {{QStringLiteral("t"), TargetOS}});
    TProgressFormLifetime progress;
    // A part holds up to 65,535 bytes. 131,070 is exactly two parts and must not add an empty
    // third; 131,071 leaves one byte for a third part; 10 fits in a single short one.
    const struct {
        qint64 size;
        std::vector<int> parts;
    } cases[] = {{131070, {65535, 65535}}, {131071, {65535, 65535, 1}}, {10, {10}}};
    for (const auto& c : cases) {
        QByteArray bytes(static_cast<qsizetype>(c.size), '\0');
        // The shifted term changes the pattern every 256 bytes, so parts that were swapped,
        // repeated or cut at the wrong place do not compare equal by chance.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<char>((i * 31) ^ (i >> 8));
        const QString zip = home.Path() + QStringLiteral("/archive.zip");
        WriteFile(zip, bytes);
        // Each round publishes over the one before. The last goes from three parts down to one, so
        // parts left from the longer archive would show up in the sizes.
        up->PublishArchive(ReadFile(zip), QStringLiteral("2030-05-05 05:05:05"), fmProgress);
        EXPECT_EQ(fmProgress->pb->value(), 100) << c.size;
        TSQLQuery q(&dm->AppDBTran);
        // The data is fetched as hexadecimal text, so no character conversion can touch the binary
        // bytes on their way through a string.
        q.SetSQL(QStringLiteral(
            "select part_no, length(file_data), app_ver, hex(file_data) from desktop_app_files "
            "where app_name='zudazu' order by part_no"));
        q.Open();
        QByteArray stored;
        std::vector<int> sizes;
        for (int k = 0; !q.Eof(); q.Next(), ++k) {
            // Part numbers start at 0 and have no gaps; with the ordering of the query, the row
            // counter has to match them.
            EXPECT_EQ(q.AsInteger(0), k);
            EXPECT_EQ(q.AsString(2), QStringLiteral("2030-05-05 05:05:05"));
            sizes.push_back(static_cast<int>(q.AsInteger(1)));
            stored += QByteArray::fromHex(q.AsString(3).toLatin1());
        }
        // Ends the transaction the query was reading in before the next round publishes through
        // the same data module.
        dm->AppDBTran.Commit();
        EXPECT_EQ(sizes, c.parts) << c.size << " bytes";
        EXPECT_EQ(stored, bytes) << "the parts in order are the archive";
    }
    EXPECT_EQ(admin->Scalar(QStringLiteral("select count(*) from desktop_app_files where app_name='other'")),
              QStringLiteral("1"))
        << "other applications are untouched";
}

TEST_F(UpdateTest, FailedPublicationLeavesTheStoredBuild) {
    Publish(SignBuild(Program("new"), kNewer, AppName, TargetOS, sec), kNewer);
    // One checksum for each part, joined in order. The text changes if a part is altered, added,
    // lost or moved, so a single comparison covers the whole stored build.
    const QString before =
        admin->Scalar(QStringLiteral("select group_concat(md5(file_data) order by part_no) "
                                     "from desktop_app_files where app_name='zudazu'"));
    // Parts count from 0, so number 2 is the third. The first two are already inserted when the
    // server raises the error, which is the state a rollback has to undo.
    admin->Exec(QStringLiteral(
        "create trigger fail_third_part before insert on desktop_app_files for each row "
        "if new.part_no = 2 then signal sqlstate '45000' set message_text = 'disk full'; end if"));
    // 200,000 bytes make four parts, three full ones and 3,395 bytes, so the insertion does reach
    // the part that the trigger refuses.
    QByteArray big(200000, '\0');
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7919 >> 3);
    const QString zip = home.Path() + QStringLiteral("/big.zip");
    WriteFile(zip, big);
    EXPECT_NE(ErrorOf([&] {
                  up->PublishArchive(ReadFile(zip), QStringLiteral("2100-01-01 00:00:00"), nullptr);
              }).find("disk full"),
              std::string::npos);
    EXPECT_FALSE(dm->AppDBTran.Active()) << "rolled back at once";
    dm->AppDB.Close(); // a later commit (closing commits) must find nothing to store
    // Asked through admin's own connection, which sees what was committed and not what the
    // publishing session may still hold open.
    EXPECT_EQ(admin->Scalar(QStringLiteral("select group_concat(md5(file_data) order by part_no) "
                                           "from desktop_app_files where app_name='zudazu'")),
              before);
}

TEST_F(UpdateTest, PublishTheRunningBuildTwice) {
    TProgressFormLifetime progress;
    // The program is signed with this build's own stamp, because publishing refuses a program
    // whose stamp is not that of the running one.
    WriteFile(exe, SignBuild(QByteArray(150000, 'p'), BuildStamp, AppName, TargetOS, sec), true);
    // Another long operation shows the hourglass: publishing does nothing at all.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    up->PublishBuild();
    // While another operation holds the wait cursor, the download gives an empty path instead of
    // an error, so callers have to be ready for an empty result.
    EXPECT_TRUE(up->DownloadUpdate(nullptr).isEmpty());
    QApplication::restoreOverrideCursor();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(admin->Scalar(QStringLiteral("select count(*) from desktop_app_files where app_name='zudazu'")),
              QStringLiteral("0"));
    // The second publication meets the rows of the first. It has to replace them, and both runs
    // report success.
    up->PublishBuild();
    up->PublishBuild();
    EXPECT_EQ(messages, (QStringList{QStringLiteral("上传成功"), QStringLiteral("上传成功")}));
    // The number of rows equals the number of distinct part numbers, so no part is stored twice
    // after the second run.
    EXPECT_EQ(admin->Scalar(QStringLiteral("select count(*) from desktop_app_files where app_name='zudazu'")),
              admin->Scalar(QStringLiteral(
                  "select count(distinct part_no) from desktop_app_files where app_name='zudazu'")));
    // The server compares the smallest and largest version with the build's stamp. Without any
    // rows the result would be null rather than 1, so an empty table does not pass.
    EXPECT_EQ(admin->Scalar(QStringLiteral("select min(app_ver) = max(app_ver) and max(app_ver) = '") +
                            BuildStamp + QStringLiteral("' from desktop_app_files where app_name='zudazu'")),
              QStringLiteral("1"));
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << "no archive left";
    // The stored archive holds the very bytes that were checked, under the program's name.
    const TStoredBuild stored = ReadStoredBuild(*dm);
    EXPECT_EQ(stored.Entries, 1);
    EXPECT_EQ(stored.EntryName, kProgramFile);
    // The stored program is compared with the file on disk, signature included: nothing was
    // stripped or added on the way into the archive.
    EXPECT_EQ(stored.Program, ReadFile(exe));
    EXPECT_FALSE(fmProgress->isVisible());
}

TEST_F(UpdateTest, UpdatesFromTheStoreAndRestarts) {
    const QByteArray signedNew = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    Publish(signedNew, kNewer);
    TProgressFormLifetime progress;
    // The program being replaced is still running for six seconds (Windows does not let its
    // file be replaced meanwhile): the move waits for it to end.
    QProcess ending;
    // The copy to be replaced runs as a process of its own, so its file is in use while the
    // restart script makes its first attempts at the move.
    ending.start(exe, {QStringLiteral("--hold")});
    ASSERT_TRUE(ending.waitForStarted());
    // A true result means that the new build is unpacked and the script started. The caller is
    // then expected to end, while the rest happens outside this process.
    ASSERT_TRUE(up->CheckForUpdate());
    EXPECT_FALSE(fmProgress->isVisible());
    // The script waits a second, moves the new build over the old one and starts it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(marker); }, 15000));
    ending.waitForFinished(10000);
    // The marker file exists a moment before its content is complete, and the script may still be
    // removing itself; the short pause lets both finish.
    QTest::qWait(200);
    // The marker holds the build's name and its arguments: --skip-upgrade comes from the restart
    // script, --full-screen from the arguments of the replaced program.
    EXPECT_EQ(ReadFile(marker), QByteArray("new --skip-upgrade --full-screen"));
    EXPECT_EQ(ReadFile(exe), signedNew);
    // The unpacked file replaced the program, so it must have been given the execute bit, or the
    // next start by hand would fail.
    EXPECT_TRUE(QFile::permissions(exe) & QFileDevice::ExeOwner);
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << "no archive, no new file, no script";
}

// A program killed between the download and the restart (a crash, a power cut) leaves the
// unpacked build beside itself; once that is a day old, the program's next start removes it and
// says so in its run log.
TEST_F(UpdateTest, ACrashAfterTheDownloadLeavesFilesTheNextStartRemoves) {
    const QByteArray signedNew = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    Publish(signedNew, kNewer);
    // The temporary folder of the programs started here is the test's own, so the start finds
    // nothing but this crash's files.
    const QString temp = home.Path() + QStringLiteral("/temp");
    ASSERT_TRUE(QDir().mkpath(temp));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The three names cover both platforms: TMPDIR is read on Unix, TEMP and TMP on Windows.
    for (const char* name : {"TMPDIR", "TEMP", "TMP"})
        env.insert(QString::fromLatin1(name), QDir::toNativeSeparators(temp));

    QProcess crashing;
    crashing.setProcessEnvironment(env);
    // A helper process does the download with the same program path and public key and then waits,
    // so it can be killed at exactly the point between unpacking and restarting.
    crashing.start(QStringLiteral(ZUDAZU_UPDATE_THEN_WAIT), {exe, QString::fromLatin1(pub.toHex())});
    ASSERT_TRUE(crashing.waitForStarted());
    QByteArray said;
    // The wait also ends when the helper exits. A failure then shows at once with its error output
    // instead of after the full minute.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            said += crashing.readAllStandardOutput();
            return said.contains('\n') || crashing.state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_TRUE(said.startsWith("downloaded "))
        << said.toStdString() << crashing.readAllStandardError().toStdString();
    // kill() gives the process no chance to run destructors or signal handlers, so the temporary
    // file is not removed by its owner, just as in a power cut.
    crashing.kill();
    ASSERT_TRUE(crashing.waitForFinished(10000));
    // "downloaded " is 11 characters long; the rest of the line is the path of the unpacked build.
    const QString unpacked = QString::fromUtf8(said.mid(11).trimmed());

    // What the crash left: the verified new build under a work file's name beside the program.
    const QFileInfo left(unpacked);
    EXPECT_EQ(left.absolutePath(), QFileInfo(exe).absolutePath());
    // The cleanup at the next start goes by file names, so the name the download chose has to be
    // one that this test of names recognises. Otherwise the file would stay for good.
    EXPECT_TRUE(IsOwnWorkFile(left.fileName(), kProgramFile, kWindows)) << left.fileName().toStdString();
    EXPECT_EQ(ReadFile(unpacked), signedNew);
    EXPECT_EQ(LeftOvers(), (QStringList{kProgramFile, left.fileName()}));

    // A day later the program starts again (the real one, in the same folder).
    {
        // The file time can only be set on an open file, and the block closes it before the
        // program starts. Two days back is clearly past the one-day limit, whatever the time of
        // day.
        QFile file(unpacked);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            file.setFileTime(QDateTime::currentDateTime().addDays(-2), QFileDevice::FileModificationTime));
    }
    ASSERT_TRUE(QFile::remove(exe));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ZUDAZU_EXECUTABLE), exe));
    // The copy finds Qt's plugins where the built program has them.
    env.insert(QStringLiteral("QT_PLUGIN_PATH"),
               QFileInfo(QStringLiteral(ZUDAZU_EXECUTABLE)).absolutePath() + QStringLiteral("/plugins"));
    QProcess next;
    next.setProcessEnvironment(env);
    next.start(exe, {QStringLiteral("--skip-upgrade")});
    ASSERT_TRUE(next.waitForStarted());
    const QString log = home.AppDir() + QStringLiteral("running.log");
    // The expected log line gives the number of files removed, 1, followed by the full path, so
    // removing anything more would change the text.
    const QString line = QStringLiteral("删除了上次未完成的工作文件 1 个：") + unpacked;
    const bool logged = QTest::qWaitFor(
        [&] {
            // The log is read again at each poll, because another process writes it. An early end
            // of that process stops the wait too.
            return QString::fromUtf8(ReadFile(log)).contains(line) || next.state() == QProcess::NotRunning;
        },
        60000);
#ifdef Q_OS_WIN
    next.kill();
#else
    next.terminate();
#endif
    next.waitForFinished(20000);
    // The wait also succeeds when the process has merely ended, so the log is read once more: it
    // is the line itself that has to be there.
    EXPECT_TRUE(logged && QString::fromUtf8(ReadFile(log)).contains(line))
        << "run log:\n"
        << ReadFile(log).toStdString() << next.readAllStandardError().toStdString();
    EXPECT_FALSE(QFile::exists(unpacked));
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << "the program itself stays";
    EXPECT_TRUE(QDir(temp).entryList(QDir::Files).isEmpty());
}

TEST_F(UpdateTest, RejectedBuildsLeaveTheRunningOne) {
    QByteArray tampered = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    // The byte is changed after signing and before zipping. The archive itself is therefore
    // intact, and the signature check is what has to notice.
    tampered[12] = '#';
    QByteArray other, otherSec;
    GenerateSigningKeys(other, otherSec);
    // An empty zip archive: just its end record.
    const QByteArray emptyZip = QByteArray("PK\x05\x06", 4) + QByteArray(18, '\0');
    const struct {
        const char* what;
        QByteArray file; // zipped and published, unless rawArchive
        QByteArray rawArchive;
        // The version written to the table is kept apart from the stamp inside the signed file. In
        // the replay case the table says 2099 while the signed stamp says 2020, and that mismatch
        // is the reason for the refusal.
        QString published;
        const char* reason;
        bool newerSeenBefore = false; // the keep-alive has already reported a newer build
    } cases[] = {
        {"tampered", tampered, {}, kNewer, "签名无效"},
        {"unsigned", Program("new"), {}, kNewer, "没有签名"},
        {"signed with another key",
         SignBuild(Program("new"), kNewer, AppName, TargetOS, otherSec),
         {},
         kNewer,
         "签名无效"},
        {"an old genuine build replayed as new",
         SignBuild(Program("new"), QStringLiteral("2020-01-01 00:00:00"), AppName, TargetOS, sec),
         {},
         kNewer,
         "不是发布的版本"},
        {"genuine but not newer",
         SignBuild(Program("new"), QStringLiteral("2020-01-01 00:00:00"), AppName, TargetOS, sec),
         {},
         QStringLiteral("2020-01-01 00:00:00"),
         "不比正在运行的版本",
         true},
        {"archive without entries", {}, emptyZip, kNewer, "没有程序文件"},
    };
    for (const auto& c : cases) {
        // A case with a raw archive is published as it is, since zipping it again would turn the
        // broken archive into an ordinary entry of a sound one.
        if (c.rawArchive.isEmpty()) {
            Publish(c.file, c.published);
        } else {
            const QString zip = home.Path() + QStringLiteral("/raw.zip");
            WriteFile(zip, c.rawArchive);
            up->PublishArchive(ReadFile(zip), c.published, nullptr);
        }
        // With the flag set, the check goes on to the download without the table's version being
        // newer. The build that is genuine but not newer needs this: otherwise the check would end
        // early, as the last part of this test shows, and never reach the refusal.
        dm->FNewVersionFound = c.newerSeenBefore;
        ExpectRefused(c.what, c.reason);
    }
    EXPECT_FALSE(QFile::exists(marker)) << "nothing was started";

    // Not newer than the running build: no download at all.
    Publish(SignBuild(Program("new"), QStringLiteral("2000-01-01 00:00:00"), AppName, TargetOS, sec),
            QStringLiteral("2000-01-01 00:00:00"));
    // With the flag cleared the version in the table decides, and one from 2000 ends the check
    // with false and no error.
    dm->FNewVersionFound = false;
    EXPECT_FALSE(up->CheckForUpdate());
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile});
}

TEST(SignTool, KeysAndSigning) {
    QTemporaryDir dir;
    const QString key = dir.path() + QStringLiteral("/secret.key");
    QProcess keygen;
    // The tool writes the secret key to the path given and prints the public key in hexadecimal on
    // its standard output.
    keygen.start(QStringLiteral(ZUDAZU_SIGN_TOOL), {QStringLiteral("keygen"), key});
    ASSERT_TRUE(keygen.waitForFinished());
    ASSERT_EQ(keygen.exitCode(), 0);
    const QByteArray pub = QByteArray::fromHex(keygen.readAllStandardOutput().trimmed());
    EXPECT_EQ(pub.size(), 32);
#ifndef Q_OS_WIN // Windows keeps it private through the folder's access list
    EXPECT_EQ(QFile::permissions(key) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
              QFileDevice::Permissions())
        << "the secret key is the owner's alone";
#endif
    // Never over a key, never through a link: a dangling link at the path stays dangling.
    const auto keygenAt = [](const QString& Path) {
        QProcess p;
        p.start(QStringLiteral(ZUDAZU_SIGN_TOOL), {QStringLiteral("keygen"), Path});
        p.waitForFinished();
        return p.exitCode();
    };
    const QByteArray firstKey = ReadFile(key);
    // A second run on the same path has to fail and leave the first key byte for byte, since a
    // replaced key could no longer sign for programs that carry the old public one.
    EXPECT_NE(keygenAt(key), 0);
    EXPECT_EQ(ReadFile(key), firstKey);
#ifndef Q_OS_WIN
    const QString link = dir.path() + QStringLiteral("/link.key");
    const QString target = dir.path() + QStringLiteral("/planted");
    // The target does not exist. A plain test for existence follows the link and finds nothing
    // there, so the refusal has to come from creating the file in a way that does not go through
    // links.
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_NE(keygenAt(link), 0);
    EXPECT_FALSE(QFile::exists(target)) << "the key generator followed a link";
#endif

#ifdef Q_OS_WIN
    const QString exe = dir.path() + QStringLiteral("/zudazu.exe");
#else
    const QString exe = dir.path() + QStringLiteral("/zudazu");
#endif
    QByteArray otherPub, otherSec;
    GenerateSigningKeys(otherPub, otherSec);
    QString error;
    // Returns the exit code and keeps the error output in the variable outside, so that each call
    // can be judged by both.
    const auto sign = [&] {
        QProcess p;
        p.start(QStringLiteral(ZUDAZU_SIGN_TOOL),
                {QStringLiteral("sign"), exe, key, QStringLiteral("2099-02-03 04:05:06")});
        p.waitForFinished();
        error = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    // A program that could not check the next update signed with this key is never signed.
    const QByteArray withoutKey = ReadFile(QStringLiteral(ZUDAZU_STAND_IN_BUILD));
    ASSERT_FALSE(withoutKey.isEmpty());
    // Carrying some key is not enough. This program holds the text of another pair's public key,
    // and the tool has to compare it with the key it signs with.
    const QByteArray withOtherKey = withoutKey + "# " + EmbeddedKeyText(otherPub) + "\n";
    for (const QByteArray& program : {withoutKey, withOtherKey}) {
        WriteFile(exe, program, true);
        EXPECT_NE(sign(), 0);
        // The message shows the public half that belongs to the secret key, so whoever builds the
        // program can see which key it should have carried.
        EXPECT_TRUE(error.contains(QString::fromLatin1(pub.toHex()))) << error.toStdString();
        EXPECT_EQ(ReadFile(exe), program) << "left as it was";
    }
    const QByteArray body = withoutKey + "# " + EmbeddedKeyText(pub) + "\n";
    WriteFile(exe, body, true);
    ASSERT_EQ(sign(), 0) << error.toStdString();
    const TBuildSignature s = VerifyBuild(ReadFile(exe), AppName, TargetOS, pub);
    EXPECT_EQ(s.Stamp, QStringLiteral("2099-02-03 04:05:06"));
    // The size is that of the program before signing: the tool appends and does not alter the
    // body.
    EXPECT_EQ(s.BodySize, body.size());
    EXPECT_TRUE(QFile::permissions(exe) & QFileDevice::ExeOwner);
    // The file now ends in a signature. Signing it again would put one signature inside the body
    // of another, so the tool has to notice and refuse.
    EXPECT_NE(sign(), 0) << "signing twice is refused";
}

namespace {

// The headers of small files that pass for programs of each platform, or almost.
QByteArray ElfFile(char Class, quint16 Type, quint16 Machine) {
    // 64 bytes are the whole header of a 64-bit ELF file; nothing follows it, so the format check
    // can only go by the header.
    QByteArray f(64, '\0');
    // The literal is split because a hexadecimal escape takes as many digits as follow: written in
    // one piece, the E of ELF would be read as part of the number.
    f.replace(0, 4,
              QByteArray("\x7f"
                         "ELF"));
    // The class byte is 1 for 32-bit and 2 for 64-bit files.
    f[4] = Class;
    f[5] = 1; // little-endian
    // The type sits at offset 16 and the machine at 18. In the table below, type 2 is a fixed
    // executable, 3 a position-independent one and 1 an object file; machine 62 is x86-64.
    qToLittleEndian<quint16>(Type, f.data() + 16);
    qToLittleEndian<quint16>(Machine, f.data() + 18);
    return f;
}

QByteArray PeFile(quint16 Machine, quint16 Characteristics, quint16 OptionalMagic, quint32 PeAt = 0x80) {
    QByteArray f(0x200, '\0');
    f.replace(0, 2, QByteArray("MZ"));
    // Offset 0x3C of the DOS header says where the PE header starts. The value is written even
    // when it points outside the file, which is how the cases with a header beyond the end are
    // made.
    qToLittleEndian<quint32>(PeAt, f.data() + 0x3C);
    // The last field written ends 26 bytes after the start of the PE header. With the default 0x80
    // that is well inside the 512 bytes; with 0x400 it is not, so only the pointer is left in the
    // file.
    if (PeAt + 26 <= quint32(f.size())) {
        // The literal form keeps the two zero bytes. A QByteArray made from a plain C string would
        // stop after "PE" and shift everything behind it.
        f.replace(PeAt, 4, QByteArrayLiteral("PE\0\0"));
        qToLittleEndian<quint16>(Machine, f.data() + PeAt + 4);
        // The four signature bytes are followed by a file header of 20 bytes. Its first field, at
        // 4, is the machine; its last, at 22, the characteristics; the optional header with its
        // magic begins at 24.
        qToLittleEndian<quint16>(Characteristics, f.data() + PeAt + 22);
        qToLittleEndian<quint16>(OptionalMagic, f.data() + PeAt + 24);
    }
    return f;
}

constexpr quint16 kExe = 0x0002 | 0x0020; // executable image, large addresses
// The DLL bit is added to the executable bits, as in real libraries. The executable bit alone is
// therefore not enough to accept a file.
constexpr quint16 kDll = kExe | 0x2000;

// A platform other than this build's.
QString OtherPlatform() {
    // A 64-bit Linux build gets WIN64 and every other build LINUX64, so the result always belongs
    // to the other family of file formats.
    return TargetOS == QLatin1String("LINUX64") ? QStringLiteral("WIN64") : QStringLiteral("LINUX64");
}

} // namespace

TEST(ProgramFormat, OnlyProgramsOfThePlatform) {
    const QByteArray standIn = ReadFile(QStringLiteral(ZUDAZU_STAND_IN_BUILD));
    ASSERT_FALSE(standIn.isEmpty());
    const QString otherPlatform = OtherPlatform();
    const struct {
        const char* what;
        QByteArray file;
        QString target;
        // The expected text is the part of the message that names the reason, such as the machine
        // number. A file refused for some other reason fails the case.
        const char* refusal; // empty: a program of that platform
    } cases[] = {
        {"a program built here", standIn, TargetOS, ""},
        {"a program built here, for the other platform", standIn, otherPlatform, "not a "},
        {"x86-64 ELF executable", ElfFile(2, 2, 62), QStringLiteral("LINUX64"), ""},
        {"position-independent executable", ElfFile(2, 3, 62), QStringLiteral("LINUX64"), ""},
        {"32-bit ELF", ElfFile(1, 2, 3), QStringLiteral("LINUX64"), "32-bit"},
        {"ELF for another machine", ElfFile(2, 3, 183), QStringLiteral("LINUX64"), "machine 183"},
        {"ELF object file", ElfFile(2, 1, 62), QStringLiteral("LINUX64"), "type 1"},
        {"ELF header cut off", ElfFile(2, 2, 62).left(20), QStringLiteral("LINUX64"), "cut off"},
        {"ELF for Windows", ElfFile(2, 2, 62), QStringLiteral("WIN64"), "no MZ header"},
        {"x86-64 PE executable", PeFile(0x8664, kExe, 0x20b), QStringLiteral("WIN64"), ""},
        {"i386 PE executable", PeFile(0x14c, 0x0102, 0x10b), QStringLiteral("WIN32"), ""},
        {"i386 PE on 64-bit Windows", PeFile(0x14c, 0x0102, 0x10b), QStringLiteral("WIN64"),
         "machine 0x014c"},
        {"x86-64 PE on 32-bit Windows", PeFile(0x8664, kExe, 0x20b), QStringLiteral("WIN32"),
         "machine 0x8664"},
        {"ARM64 PE", PeFile(0xaa64, kExe, 0x20b), QStringLiteral("WIN64"), "machine 0xaa64"},
        {"a DLL", PeFile(0x8664, kDll, 0x20b), QStringLiteral("WIN64"), "DLL"},
        {"an object, not an image", PeFile(0x8664, 0x0020, 0x20b), QStringLiteral("WIN64"),
         "not an executable"},
        {"PE32 header on x86-64", PeFile(0x8664, kExe, 0x10b), QStringLiteral("WIN64"), "PE32+"},
        {"PE header beyond the end", PeFile(0x8664, kExe, 0x20b, 0x7fff'fff0), QStringLiteral("WIN64"),
         "beyond"},
        {"MS-DOS program", PeFile(0x8664, kExe, 0x20b, 0x400), QStringLiteral("WIN64"), "beyond"},
        {"MS-DOS stub only",
         QByteArray("MZ") + QByteArray(0x3e, '\0') + QByteArray("\x40\0\0\0", 4) + QByteArray(64, 'x'),
         QStringLiteral("WIN64"), "without a PE header"},
        {"DOS header cut off", QByteArray("MZ\x90\0", 4), QStringLiteral("WIN64"), "cut off"},
        {"PE for Linux", PeFile(0x8664, kExe, 0x20b), QStringLiteral("LINUX64"), "no ELF header"},
        {"a script", QByteArray("#!/bin/sh\nexit 0\n"), QStringLiteral("LINUX64"), "no ELF header"},
        {"an empty file", QByteArray(), QStringLiteral("WIN32"), "no MZ header"},
        {"an unknown platform", ElfFile(2, 2, 62), QStringLiteral("LINUX32"), "unknown platform"},
    };
    for (const auto& c : cases) {
        const QString refusal = ProgramPlatformRefusal(c.file, c.target);
        // An empty expected text means that the refusal has to be empty as well. It needs a branch
        // of its own because searching for an empty text succeeds in any message.
        if (*c.refusal == '\0')
            EXPECT_TRUE(refusal.isEmpty()) << c.what << ": " << refusal.toStdString();
        else
            EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.refusal)))
                << c.what << ": " << refusal.toStdString();
    }
}

TEST(SignTool, SignsForTheTargetPlatformOnly) {
    QTemporaryDir dir;
    QByteArray pub, sec;
    GenerateSigningKeys(pub, sec);
    const QString key = dir.path() + QStringLiteral("/secret.key");
    // The tool reads the secret key as hexadecimal text, the form keygen writes, so a pair made in
    // this process can be used without running keygen.
    WriteFile(key, sec.toHex());
    const QString file = dir.path() + QStringLiteral("/build");
    const QString stamp = QStringLiteral("2099-02-03 04:05:06");
    QString error;
    // The target option goes before the command word. An empty list leaves it out, and the tool
    // then signs for the platform it was built for.
    const auto sign = [&](const QStringList& Target) {
        QProcess p;
        p.start(QStringLiteral(ZUDAZU_SIGN_TOOL),
                Target + QStringList{QStringLiteral("sign"), file, key, stamp});
        p.waitForFinished();
        error = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    // Each program carries the right public key, so a refusal in this test comes from the platform
    // and not from a missing key.
    const QByteArray carriesKey = "\n" + EmbeddedKeyText(pub) + "\n";
    const QByteArray windows = PeFile(0x8664, kExe, 0x20b) + carriesKey;
    const QByteArray here = ReadFile(QStringLiteral(ZUDAZU_STAND_IN_BUILD)) + carriesKey;
    const QString otherPlatform = OtherPlatform();
    const struct {
        const char* what;
        QByteArray program;
        QStringList target;
        // Names the platform the signature is expected to hold for. It is given separately from
        // the option, because the case without an option still has a platform.
        QString signedFor; // empty: refused
    } cases[] = {
        {"a Windows program for Windows",
         windows,
         {QStringLiteral("--target=WIN64")},
         QStringLiteral("WIN64")},
        {"this platform's program, no target named", here, {}, TargetOS},
        {"this platform's program for the other", here, {QStringLiteral("--target=") + otherPlatform}, {}},
        {"a 64-bit Windows program for 32-bit Windows", windows, {QStringLiteral("--target=WIN32")}, {}},
        {"an unknown platform", windows, {QStringLiteral("--target=win64")}, {}},
    };
    for (const auto& c : cases) {
        WriteFile(file, c.program, true);
        const int rc = sign(c.target);
        if (c.signedFor.isEmpty()) {
            EXPECT_NE(rc, 0) << c.what;
            // Two messages are accepted: one for a program of the wrong format, the other for a
            // target name that does not exist. "win64" in small letters is such a name, as the
            // comparison minds the case.
            EXPECT_TRUE(error.contains(QStringLiteral("not signed for")) ||
                        error.contains(QStringLiteral("unknown platform")))
                << c.what << ": " << error.toStdString();
            EXPECT_EQ(ReadFile(file), c.program) << c.what << ": left as it was";
            continue;
        }
        ASSERT_EQ(rc, 0) << c.what << ": " << error.toStdString();
        const QByteArray signedFile = ReadFile(file);
        // The file is verified for the platform named in the table, which shows that the option
        // reached the signature and not just the format check.
        EXPECT_EQ(VerifyBuild(signedFile, AppName, c.signedFor, pub).Stamp, stamp) << c.what;
        for (const QString& other : BuildPlatforms()) {
            if (other == c.signedFor)
                continue;
            EXPECT_NE(ErrorOf([&] { VerifyBuild(signedFile, AppName, other, pub); }), "")
                << c.what << ": a build signed for " << c.signedFor.toStdString() << " passes for "
                << other.toStdString();
        }
    }
}

// The entry the installer made in the list of installed programs follows the program's own
// updates, and only the entry of the program's own folder.
TEST(InstalledEntry, ShowsTheVersionThatRuns) {
#ifndef Q_OS_WIN
    GTEST_SKIP() << "the list of installed programs is in Windows' registry";
#else
    QTemporaryDir dir;
    const QString exe = dir.path() + QStringLiteral("/zudazu.exe");
    // The process number in the key keeps test runs that go on at the same time from sharing an
    // entry.
    const QString key = QStringLiteral("Software\\zudazu-test-%1").arg(QCoreApplication::applicationPid());
    struct TRemove {
        QString Name;
        // Removes the test's key however the test ends. "Software\" is 9 characters long, so
        // mid(9) is the name below it. The settings object is declared later and destroyed
        // earlier, so its last write comes before the removal and cannot bring the key back.
        ~TRemove() {
            QSettings(QStringLiteral("HKEY_CURRENT_USER\\Software"), QSettings::NativeFormat).remove(Name);
        }
    } remove{key.mid(9)};
    QSettings entry(QStringLiteral("HKEY_CURRENT_USER\\") + key, QSettings::NativeFormat);
    const QString here = QDir::toNativeSeparators(dir.path());
    // The folder decides whose entry it is: the same folder in capitals with a trailing backslash
    // still counts as this one. An entry that already shows the running version is left alone and
    // reported as not written.
    const struct {
        const char* what;
        QString location; // empty: no entry
        QString shown;
        bool written;
    } cases[] = {
        {"installed here, an older version", here, QStringLiteral("1.0.20270101.0900"), true},
        {"installed here, this version", here, QStringLiteral("1.0.20270102.1200"), false},
        {"installed here, named in other letters", here.toUpper() + QStringLiteral("\\"),
         QStringLiteral("1.0.20270101.0900"), true},
        {"installed in another folder", QStringLiteral("C:\\Programs\\zudazu"),
         QStringLiteral("1.0.20270101.0900"), false},
        {"not installed (the zip)", QString(), QString(), false},
    };
    for (const auto& c : cases) {
        // Clears what the case before left, so the row without a location really starts with no
        // entry.
        entry.remove(QString());
        if (!c.location.isEmpty()) {
            entry.setValue(QStringLiteral("InstallLocation"), c.location);
            entry.setValue(QStringLiteral("DisplayVersion"), c.shown);
        }
        // Writes the values through to the registry, where the function under test looks for them
        // itself; the second sync below fetches what it wrote.
        entry.sync();
        EXPECT_EQ(RecordRunningVersion(exe, QStringLiteral("1.0.20270102.1200"), key), c.written) << c.what;
        entry.sync();
        // For the row without an entry both sides are empty, which also shows that no entry was
        // created.
        EXPECT_EQ(entry.value(QStringLiteral("DisplayVersion")).toString(),
                  c.written ? QStringLiteral("1.0.20270102.1200") : c.shown)
            << c.what;
        EXPECT_EQ(entry.value(QStringLiteral("InstallLocation")).toString(), c.location) << c.what;
    }
#endif
}

TEST(UpdateWork, WorkFilesAreTheOwnersAloneUnderFreshNames) {
    QTemporaryDir dir;
    const QString pattern = dir.path() + QStringLiteral("/zudazu.newer.XXXXXX.zip");
    // Both files are made from one pattern while the first still exists, the situation of two
    // programs updating in the same folder.
    const auto a = CreateWorkFile(pattern);
    const auto b = CreateWorkFile(pattern);
    EXPECT_NE(a->fileName(), b->fileName());
    for (const auto* f : {a.get(), b.get()}) {
        EXPECT_TRUE(QFileInfo(f->fileName()).fileName().startsWith(QStringLiteral("zudazu.newer.")))
            << f->fileName().toStdString();
        EXPECT_TRUE(f->fileName().endsWith(QStringLiteral(".zip")));
        EXPECT_FALSE(f->fileName().contains(QStringLiteral("XXXXXX")));
#ifndef Q_OS_WIN // Windows keeps them private through the folder's access list
        // Qt reports the rights of the current user next to those of the owner. They are masked
        // out so that the comparison leaves just the owner's reading and writing, with nothing for
        // the group or others.
        EXPECT_EQ(QFile::permissions(f->fileName()) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner);
#endif
    }
    const QString gone = a->fileName();
    const_cast<std::unique_ptr<QTemporaryFile>&>(a).reset();
    EXPECT_FALSE(QFile::exists(gone)) << "removed with its owner";
    // The folder does not exist, so creating the file has to throw, and the message has to name
    // the path for the user.
    EXPECT_NE(ErrorOf([&] {
                  CreateWorkFile(dir.path() + QStringLiteral("/no such dir/z.XXXXXX"));
              }).find("no such dir"),
              std::string::npos);
}

TEST(UpdateWork, LimitsAndTheirMessages) {
    const TUpdateLimits limits;
    // 256 MiB are 268,435,456 bytes. 4,096 full parts hold 268,431,360 of them, and the remaining
    // 4,096 bytes need one part more.
    EXPECT_EQ(limits.MaxParts(), 4097) << "256 MiB in parts of 65,535 bytes";
    const struct {
        const char* what;
        // Each refusal function returns the message itself, and an empty string when the value is
        // accepted. The limits are inclusive: exactly 256 MiB passes and one byte more does not.
        QString refusal;
        const char* expected; // empty: accepted
    } cases[] = {
        {"parts at the limit", PartsRefusal(4097, limits), ""},
        {"one part more", PartsRefusal(4098, limits), "更新包有 4098 个部分，超过上限 4097 个（256 MiB）"},
        {"archive at the limit", ArchiveRefusal(qint64(256) << 20, limits), ""},
        {"archive a byte over", ArchiveRefusal((qint64(256) << 20) + 1, limits), "更新包超过 256 MiB 的上限"},
        {"program at the limit", ProgramRefusal(qint64(512) << 20, limits), ""},
        {"program over", ProgramRefusal(qint64(2) << 30, limits), "更新包中的程序超过 512 MiB 的上限"},
        {"entries over", EntriesRefusal(200000, limits), "更新包有 200000 个文件，超过上限 1000 个"},
        {"odd limit in bytes", ProgramRefusal(1001, TUpdateLimits{1, 1000, 1}),
         "更新包中的程序超过 1000 字节 的上限"},
    };
    // The whole message is compared here, not a part of it, because the wording and the units are
    // what this test is about. A limit that is no whole number of MiB, such as 1000, is given in
    // bytes.
    for (const auto& c : cases)
        EXPECT_EQ(c.refusal, QString::fromUtf8(c.expected)) << c.what;
}

namespace {

// A zip archive at Path with the given entries; a null content takes the bytes of the file
// named by the entry's third field instead (a sparse file makes a large entry cheaply).
struct TZipEntry {
    QByteArray Name;
    QByteArray Content;
    // When this is set it takes precedence and Content is ignored.
    QString FromFile;
};

void MakeZip(const QString& Path, const std::vector<TZipEntry>& Entries) {
    // Starts without the archive of an earlier case, so entries from it cannot remain.
    QFile::remove(Path);
    int error = 0;
    zip_t* zip = zip_open(QFile::encodeName(Path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    ASSERT_NE(zip, nullptr);
    for (const TZipEntry& e : Entries) {
        // The last argument of 0 tells libzip not to free the buffer, which still belongs to the
        // entry. The data is read when the archive is closed, so Entries, and a file named in it,
        // have to exist until this function returns.
        zip_source_t* src = e.FromFile.isEmpty()
                                ? zip_source_buffer(zip, e.Content.constData(),
                                                    static_cast<zip_uint64_t>(e.Content.size()), 0)
                                : zip_source_file(zip, QFile::encodeName(e.FromFile).constData(), 0, -1);
        ASSERT_NE(src, nullptr);
        // On success the archive takes over the source, so it is not freed here.
        ASSERT_GE(zip_file_add(zip, e.Name.constData(), src, ZIP_FL_OVERWRITE), 0);
    }
    // Closing is what compresses and writes the archive. If it fails, the handle stays open, which
    // is why its error text can still be asked for.
    ASSERT_EQ(zip_close(zip), 0) << zip_strerror(zip);
}

// The peak resident memory of this process so far, in MiB.
qint64 PeakMiB() {
#ifdef Q_OS_WIN
    PROCESS_MEMORY_COUNTERS c{};
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof c);
    return static_cast<qint64>(c.PeakWorkingSetSize >> 20);
#else
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    // Linux gives the peak in KiB. A peak never goes down, so the difference between two calls
    // shows only growth beyond everything the process has used before.
    return r.ru_maxrss / 1024;
#endif
}

double CpuSeconds() {
#ifdef Q_OS_WIN
    FILETIME created, ended, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user);
    const auto seconds = [](FILETIME t) {
        // A FILETIME is a count of 100-nanosecond steps in two 32-bit halves; ten million of them
        // make a second.
        return static_cast<double>((static_cast<quint64>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
#else
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    // Adds the time spent in the program and in the kernel, over all threads. Work moved to
    // another thread therefore counts as well.
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
#endif
}

} // namespace

// The directory is counted whatever the end records say, and records that disagree are refused
// before the zip reader sees the archive.
TEST(UpdateWork, ArchiveDirectoriesAreCountedAndTheirRecordsAgree) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.zip");
    std::vector<TZipEntry> three;
    for (int i = 0; i < 3; ++i)
        three.push_back({QByteArray("f") + QByteArray::number(i), QByteArray(100, 'a' + i), {}});
    // Three entries are within the limit of ten used below, fifty are beyond it; the altered
    // archives are made from these two.
    MakeZip(path, three);
    const QByteArray plain = ReadFile(path);
    std::vector<TZipEntry> fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back({QByteArray::number(i), QByteArray("x"), {}});
    MakeZip(path, fifty);
    const QByteArray many = ReadFile(path);
    // The end record is the last structure of an archive, so its signature is searched from the
    // back.
    const auto endOf = [](const QByteArray& Zip) { return Zip.lastIndexOf(QByteArray("PK\x05\x06", 4)); };
    const auto u16 = [](QByteArray& Zip, qsizetype At, quint16 V) {
        qToLittleEndian<quint16>(V, Zip.data() + At);
    };
    const auto u32 = [](QByteArray& Zip, qsizetype At, quint32 V) {
        qToLittleEndian<quint32>(V, Zip.data() + At);
    };

    // Both counts of the end record say 1, the directory holds 50.
    QByteArray understated = many;
    // The record holds the number of entries twice, at offset 8 for this disk and at 10 for the
    // whole archive. Both are changed, so the record agrees with itself and is only contradicted
    // by the directory.
    u16(understated, endOf(many) + 8, 1);
    u16(understated, endOf(many) + 10, 1);
    // A zip64 locator and record put before the end record, claiming millions of entries while
    // the first record says 3 (readers take the zip64 record whenever its locator is there).
    const auto withZip64 = [&](quint64 Entries, quint16 NarrowEntries) {
        QByteArray zip = plain;
        const qsizetype end = endOf(zip);
        // The size of the directory is at offset 12 of the end record and its position at 16. Both
        // are copied into the zip64 record, so the entry count is the only thing the two records
        // can disagree about.
        const quint32 directorySize = qFromLittleEndian<quint32>(zip.constData() + end + 12);
        const quint32 directoryAt = qFromLittleEndian<quint32>(zip.constData() + end + 16);
        QByteArray record(56, '\0'), locator(20, '\0');
        qToLittleEndian<quint32>(0x06064b50, record.data());
        // The record gives its own size without the first 12 bytes, which are the signature and
        // this field: 56 - 12 = 44.
        qToLittleEndian<quint64>(44, record.data() + 4);
        qToLittleEndian<quint64>(Entries, record.data() + 24);
        qToLittleEndian<quint64>(Entries, record.data() + 32);
        qToLittleEndian<quint64>(directorySize, record.data() + 40);
        qToLittleEndian<quint64>(directoryAt, record.data() + 48);
        qToLittleEndian<quint32>(0x07064b50, locator.data());
        // The locator points to the zip64 record, which is inserted exactly where the end record
        // stood.
        qToLittleEndian<quint64>(static_cast<quint64>(end), locator.data() + 8);
        qToLittleEndian<quint32>(1, locator.data() + 16);
        zip.insert(end, record + locator);
        // The insertion moved the end record back by 56 + 20 = 76 bytes, so its counts are now
        // found that much further on. The directory lies before the insertion and keeps its
        // position.
        u16(zip, end + 76 + 8, NarrowEntries);
        u16(zip, end + 76 + 10, NarrowEntries);
        return zip;
    };
    QByteArray twoEnds = plain;
    // Offset 20 is the length of the archive's comment. With 22 there, the first end record claims
    // the second one as its comment, so each of them looks like a proper end of the file.
    u16(twoEnds, endOf(plain) + 20, 22);
    // The first 20 bytes of the record are repeated and followed by a comment length of zero,
    // which makes the second record complete at 22 bytes.
    twoEnds += twoEnds.mid(endOf(plain), 20) + QByteArray(2, '\0');
    QByteArray trailing = plain + QByteArray("garbage");
    QByteArray moved = plain;
    // Moves the stated start of the directory by one byte, so position and size no longer meet the
    // end record.
    u32(moved, endOf(plain) + 16, qFromLittleEndian<quint32>(plain.constData() + endOf(plain) + 16) + 1);
    QByteArray notADirectory = plain;
    // Overwrites the first byte of the first directory record. The end record still agrees with
    // the file, so the records themselves have to be looked at.
    notADirectory[qFromLittleEndian<quint32>(plain.constData() + endOf(plain) + 16)] = 'X';

    const TUpdateLimits limits{qint64(1) << 20, qint64(1) << 20, 10};
    const struct {
        const char* what;
        QByteArray zip;
        const char* refusal; // empty: accepted
    } cases[] = {
        {"a plain archive", plain, ""},
        {"more entries than the limit, declared", many, "更新包有 50 个文件，超过上限 10 个"},
        {"more entries than the limit, understated", understated, "超过上限 10 个（目录中的记录比声明的多）"},
        {"a zip64 record with millions of entries", withZip64(5570561, 3), "互相矛盾"},
        {"a zip64 record that agrees, beyond the limit", withZip64(5570561, 0xFFFF), "超过上限 10 个"},
        {"a zip64 record that agrees", withZip64(3, 3), ""},
        {"two end records", twoEnds, "不止一个目录结束记录"},
        {"bytes after the end record", trailing, "与文件长度不符"},
        {"a directory that is not where the record says", moved, "目录的位置和大小"},
        {"a directory entry that is not one", notADirectory, "不是文件记录"},
        {"no end record", QByteArray("PK\x03\x04 not an archive"), "找不到压缩包的目录"},
    };
    for (const auto& c : cases) {
        // QBuffer works on an array it does not own and the table is const, so each case gets a
        // copy that outlives the buffer.
        QByteArray bytes = c.zip;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        const std::string error = ErrorOf([&] {
            // Returns the number of entries counted. The accepted cases all come from the archive
            // with three; for the others the call throws and the comparison is not reached.
            const qint64 n = CheckArchiveDirectory(buffer, bytes.size(), limits);
            EXPECT_EQ(n, 3) << c.what;
        });
        if (std::string(c.refusal).empty())
            EXPECT_EQ(error, "(no error)") << c.what;
        else
            EXPECT_NE(error.find(c.refusal), std::string::npos) << c.what << ": " << error;
    }
}

// An attacker who can write desktop_app_files but holds no release key: each attack ends in one
// message, with nothing left beside the program and the program unchanged.
TEST_F(UpdateTest, AttacksThroughTheBuildStoreAreRefused) {
    const QString zipPath = home.Path() + QStringLiteral("/attack.zip");
    const QByteArray genuine = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    // Small limits, so that going past them costs the test little.
    const TUpdateLimits small{qint64(1) << 20, qint64(1) << 20, 10};
    const auto publishZip = [&](const std::vector<TZipEntry>& Entries) {
        MakeZip(zipPath, Entries);
        up->PublishArchive(ReadFile(zipPath), kNewer, nullptr);
    };
    const auto zeros = [](qint64 n) { return QByteArray(static_cast<qsizetype>(n), '\0'); };
    // An archive whose entry says it unpacks to 1000 bytes but unpacks to 2 MiB.
    const auto lyingEntry = [&] {
        MakeZip(zipPath, {{"zudazu", zeros(2 << 20), {}}});
        QFile f(zipPath);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        QByteArray bytes = f.readAll();
        // 1000 as four little-endian bytes: 0x03E8 is stored as E8 03 00 00.
        const QByteArray thousand("\xE8\x03\x00\x00", 4);
        // The first entry starts at offset 0, and its unpacked size stands at 22. The size is also
        // kept in the directory, at 24 of the entry's record. Both are changed alike, so comparing
        // them shows nothing and only counting the bytes while unpacking does.
        bytes.replace(22, 4, thousand); // the local header's size
        const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
        ASSERT_GT(central, 0);
        bytes.replace(central + 24, 4, thousand); // the directory's size
        // The altered bytes are as many as before, so writing from the start replaces the file
        // completely without cutting it.
        f.seek(0);
        f.write(bytes);
        f.close();
        up->PublishArchive(ReadFile(zipPath), kNewer, nullptr);
    };
    const struct {
        const char* what;
        // Each case stores its build in its own way, some through PublishArchive and one straight
        // into the table, so the table is filled by a function and not from data.
        std::function<void()> publish;
        TUpdateLimits limits;
        const char* reason;
    } cases[] = {
        {"more parts than the limit",
         [&] {
             // Five full parts are 327,675 bytes. The limit of 200,000 bytes allows four parts,
             // since three hold only 196,605, so the number of parts alone is enough to refuse.
             WriteFile(zipPath, QByteArray(5 * kPartSize, 'x'));
             up->PublishArchive(ReadFile(zipPath), kNewer, nullptr);
         },
         TUpdateLimits{200000, 1 << 20, 10}, "个部分，超过上限 4 个"},
        {"a part larger than any this program writes",
         [&] {
             // Inserted directly, because PublishArchive cuts its data into parts of at most
             // 65,535 bytes and could not make this row.
             admin->Exec(
                 QStringLiteral(
                     "insert into desktop_app_files values ('zudazu', :t, :v, 0, repeat('x', 70000))"),
                 {{QStringLiteral("t"), TargetOS}, {QStringLiteral("v"), kNewer}});
         },
         {},
         "第 1 部分有 70000 字节，超过 65535 字节"},
        {"an entry declaring more than the program limit",
         [&] {
             // The 3 MiB of zeros shrink to a small archive that passes the archive limit, so it
             // is the declared unpacked size that exceeds the limit of 1 MiB.
             publishZip({{"zudazu", zeros(3 << 20), {}}});
         },
         small, "更新包中的程序超过 1 MiB 的上限"},
        {"an entry lying about its size", lyingEntry, small, "更新包中的程序超过 1 MiB 的上限"},
        {"an archive of many tiny entries",
         [&] {
             std::vector<TZipEntry> many;
             for (int i = 0; i < 50; ++i)
                 many.push_back({QByteArray::number(i), QByteArray("x"), {}});
             publishZip(many);
         },
         small, "更新包有 50 个文件，超过上限 10 个"},
        {"a genuine build's signature on another entry first",
         [&] {
             // The first entry is the one taken as the program. A genuine signature on a later
             // entry must not vouch for it.
             publishZip({{"zudazu", Program("evil"), {}}, {"genuine", genuine, {}}});
         },
         {},
         "没有签名"},
        {"not a zip archive",
         [&] {
             WriteFile(zipPath, QByteArray("this is not an archive"));
             up->PublishArchive(ReadFile(zipPath), kNewer, nullptr);
         },
         {},
         "无法读取更新包"},
    };
    for (const auto& c : cases) {
        // Removes the build of the case before, so each check sees exactly what its own case has
        // stored.
        admin->Exec(QStringLiteral("delete from desktop_app_files where app_name='zudazu'"));
        c.publish();
        // Set anew in every round; a case with empty braces gets the default limits back instead
        // of keeping the small ones.
        up->UpdateLimits = c.limits;
        dm->FNewVersionFound = false;
        ExpectRefused(c.what, c.reason);
    }
    EXPECT_FALSE(QFile::exists(marker)) << "nothing was started";
}

TEST_F(UpdateTest, AHugeUnsignedProgramIsCheckedInConstantMemory) {
    // 200 MiB of zeros under the real limits: unpacked, streamed through the signature check,
    // refused; the process's peak memory hardly moves (reading it whole took the file's size
    // three times over).
    const QString sparse = home.Path() + QStringLiteral("/sparse");
    {
        QFile f(sparse);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Growing an empty file by resize lets the file system leave it sparse, so 200 MiB cost
        // neither time nor much disk space.
        ASSERT_TRUE(f.resize(qint64(200) << 20));
    }
    const QString zip = home.Path() + QStringLiteral("/big.zip");
    MakeZip(zip, {{"zudazu", {}, sparse}});
    // The archive is complete once MakeZip returns, so the large source is no longer needed.
    QFile::remove(sparse);
    up->PublishArchive(ReadFile(zip), kNewer, nullptr);
    // Taken after publishing, so the memory used for making and storing the archive is already
    // part of the peak and is not charged to the check.
    const qint64 before = PeakMiB();
    const std::string error = ErrorOf([&] { up->CheckForUpdate(); });
    EXPECT_NE(error.find("没有签名"), std::string::npos) << error;
    // Holding the 200 MiB program in memory even once would go far past 64 MiB.
    EXPECT_LT(PeakMiB() - before, 64) << "peak MiB before: " << before;
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile});
    EXPECT_EQ(ReadFile(exe), Program("old"));
}

TEST_F(UpdateTest, TwoClientsInOneDirectoryNeverShareAFile) {
    // Two programs in one directory: the second one's download can never replace what the
    // first one verified and is about to install.
    const QByteArray signedNew = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    Publish(signedNew, kNewer);
    // DownloadUpdate unpacks and verifies but does not install. The result is a path whose file
    // the caller now has to use or remove.
    const QString first = up->DownloadUpdate(nullptr);
    ASSERT_FALSE(first.isEmpty());
    EXPECT_EQ(QFileInfo(first).absolutePath(), appDir);

    // The second client has a data module and a connection of its own, like another process, but
    // the same program path and therefore the same folder for its files.
    TfmDM second;
    TUpdater secondUpdater(second);
    secondUpdater.ExecutablePath = exe;
    secondUpdater.UpdatePublicKey = pub;
    second.ApplyConnectionSettings();
    second.AppDB.Open();
    Publish(Program("unsigned"), kNewer);
    // This download fails and cleans up after itself. What it removes must be its own file, and
    // the first client's stays, as the comparisons below show.
    EXPECT_NE(ErrorOf([&] { secondUpdater.DownloadUpdate(nullptr); }).find("没有签名"), std::string::npos);
    Publish(signedNew, kNewer);
    const QString other = secondUpdater.DownloadUpdate(nullptr);
    EXPECT_NE(other, first);
    EXPECT_EQ(ReadFile(first), signedNew);
    EXPECT_EQ(ReadFile(other), signedNew);
    // Work files start out readable by the owner alone; the final permissions are copied from the
    // program that is to be replaced.
    EXPECT_EQ(QFile::permissions(first), QFile::permissions(exe))
        << "the running program's permissions, once verified";
    // Nothing installs these two files, so the test removes them itself.
    QFile::remove(first);
    QFile::remove(other);
}

TEST_F(UpdateTest, PlantedLinksAreNeverFollowed) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "links there are shell shortcuts (.lnk files), which opening a file never follows";
#endif
    // Links at the names older builds used, and at the archive name publishing used.
    const QString victim = home.Path() + QStringLiteral("/victim");
    WriteFile(victim, QByteArray("precious"));
    const QStringList links{QStringLiteral("zudazu.newer"), QStringLiteral("zudazu.newer.zip"),
                            QStringLiteral("zudazu.zip")};
    // All three links lead to the same file, so writing through any one of them would change its
    // content.
    for (const QString& l : links)
        ASSERT_TRUE(QFile::link(victim, appDir + QLatin1Char('/') + l));
    const QByteArray signedNew = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    Publish(signedNew, kNewer);
    const QString newExe = up->DownloadUpdate(nullptr);
    ASSERT_FALSE(newExe.isEmpty());
    EXPECT_EQ(ReadFile(newExe), signedNew);
    QFile::remove(newExe);
    // The content shows that nothing was written through a link, and the missing execute bit on
    // the next line that no permissions were set through one.
    EXPECT_EQ(ReadFile(victim), QByteArray("precious"));
    EXPECT_FALSE(QFile::permissions(victim) & QFileDevice::ExeOwner);
    // The links have to be left as they were, neither replaced by a file nor removed by a cleanup.
    for (const QString& l : links)
        EXPECT_TRUE(QFileInfo(appDir + QLatin1Char('/') + l).isSymLink()) << l.toStdString();
}

TEST_F(UpdateTest, APackagedProgramLeavesTheUpdateToItsPackage) {
    TRunLogLifetime log;
    Publish(SignBuild(Program("new"), kNewer, AppName, TargetOS, sec), kNewer);
    // Stands for a program installed by a package manager, which must not overwrite its own file.
    up->SelfReplaceable = false;
    // Once the newer version is found by the check itself, once it was already reported by the
    // keep-alive. Both ways have to end without a download.
    for (const bool seenByKeepAlive : {false, true}) {
        dm->FNewVersionFound = seenByKeepAlive;
        EXPECT_FALSE(up->CheckForUpdate());
        EXPECT_EQ(LeftOvers(), QStringList{kProgramFile});
    }
    EXPECT_TRUE(messages.isEmpty());
    QFile runLog(RunLogFileName());
    ASSERT_TRUE(runLog.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(runLog.readAll());
    // One entry for each of the two checks. The log is where the user learns of the newer version,
    // since no message box appears.
    EXPECT_EQ(text.count(QStringLiteral("不能替换自己")), 2) << text.toStdString();
    EXPECT_TRUE(text.contains(kNewer)) << text.toStdString();
    EXPECT_TRUE(text.contains(QDir::toNativeSeparators(appDir))) << text.toStdString();
}

TEST_F(UpdateTest, TheCheckWaitsWithoutSpinning) {
    // Nothing newer published: the check only shows its prompt for a second, asleep.
    TProgressFormLifetime progress;
    QElapsedTimer wall;
    wall.start();
    // Taken just before the check, because the counter covers the whole process since its start.
    const double cpu = CpuSeconds();
    EXPECT_FALSE(up->CheckForUpdate());
    EXPECT_GE(wall.elapsed(), 1000);
    // The wait lasts at least a second. A loop that polled would use most of it as processor time,
    // while a sleeping one stays well under 0.3 seconds.
    EXPECT_LT(CpuSeconds() - cpu, 0.3) << "the wait polled instead of sleeping";
}

TEST_F(UpdateTest, PublishingRefusesBuildsClientsCouldNotCheck) {
    TProgressFormLifetime progress;
    QByteArray otherPub, otherSec;
    GenerateSigningKeys(otherPub, otherSec);
    const QByteArray body(1000, 'b');
    const struct {
        const char* what;
        QByteArray program;
        // Changes from case to case, because publishing checks the build with the key that clients
        // of this version would use. An empty key has to stop it as well.
        QByteArray key; // the running program's compiled-in key
        const char* reason;
    } cases[] = {
        {"unsigned", body, pub, "没有签名"},
        {"signed with another key", SignBuild(body, BuildStamp, AppName, TargetOS, otherSec), pub,
         "签名无效"},
        {"no key compiled in", SignBuild(body, BuildStamp, AppName, TargetOS, sec), QByteArray(), "公钥"},
        {"signed for another stamp", SignBuild(body, kNewer, AppName, TargetOS, sec), pub,
         "不是本程序的版本"},
    };
    for (const auto& c : cases) {
        // PublishBuild reads the program from disk, so writing the case's bytes over the copy is
        // enough to make it the build to be published.
        WriteFile(exe, c.program, true);
        up->UpdatePublicKey = c.key;
        const std::string error = ErrorOf([&] { up->PublishBuild(); });
        // The first text is common to all refused publications, the second is the reason of the
        // case, so the user is told both that and why it failed.
        EXPECT_NE(error.find("不能上传"), std::string::npos) << c.what << ": " << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
        EXPECT_EQ(
            admin->Scalar(QStringLiteral("select count(*) from desktop_app_files where app_name='zudazu'")),
            QStringLiteral("0"))
            << c.what;
        EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << c.what;
        // The refusal leaves PublishBuild as an exception, and the progress window has to be
        // closed on that way out too.
        EXPECT_FALSE(fmProgress->isVisible()) << c.what;
    }
    EXPECT_TRUE(messages.isEmpty()) << "no success reported";
}

TEST_F(UpdateTest, TheProgressWindowIsPaintedBeforeTheWorkStarts) {
    TProgressFormLifetime progress;
    struct TCountPaints : QObject {
        int Paints = 0;
        // Returns false so that the event goes on to the window: the filter counts the paints
        // without swallowing them.
        bool eventFilter(QObject*, QEvent* e) override {
            Paints += e->type() == QEvent::Paint;
            return false;
        }
    } counter;
    fmProgress->installEventFilter(&counter);
    fmProgress->ShowProgress(QStringLiteral("正在上传..."), true);
    // No event loop runs from here on, as in a long operation.
    EXPECT_TRUE(fmProgress->windowHandle() && fmProgress->windowHandle()->isExposed());
    EXPECT_GT(counter.Paints, 0);
    // The count so far is kept, so the paint caused by the new value can be told from those of
    // showing the window.
    const int before = counter.Paints;
    fmProgress->SetProgress(40);
    EXPECT_GT(counter.Paints, before) << "the bar moves at once";
    fmProgress->HideProgress();
}

// A server that goes silent in the middle of the download: the deadline, the cancel button and
// the program's end each stop it within about a second, with nothing left behind.
TEST_F(UpdateTest, AStalledDownloadEndsAtItsDeadlineOrWhenStopped) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the silent relay is written with POSIX sockets";
#else
    TProgressFormLifetime progress;
    // Large enough, even compressed in the archive, that the first part alone passes the point
    // where the relay goes silent: bytes no compression shortens, in every build type.
    QByteArray big(400000, '\0');
    // The fixed seed gives the same bytes in every run.
    std::mt19937 random(1258);
    for (char& byte : big)
        byte = static_cast<char>(random());
    Publish(SignBuild(Program("new") + big, kNewer, AppName, TargetOS, sec), kNewer);
    // The stored archive has to be ten times larger than the 30,000 bytes the relay lets through.
    // Otherwise the download could finish before the silence and the test would prove nothing.
    ASSERT_GT(admin
                  ->Scalar(QStringLiteral("select sum(length(file_data)) from desktop_app_files where "
                                          "app_name = 'zudazu'"))
                  .toLongLong(),
              10 * 30000)
        << "the archive must outlast the relay's silence";
    // The open connection goes straight to the server. Closing it makes the check connect again,
    // this time through the relay.
    dm->AppDB.Close();
    const struct {
        const char* what;
        qint64 stallAfter; // bytes from the server before it falls silent
        TRunStop why;
        // The cases stopped by hand get 30 seconds, far more than they need, so that the deadline
        // cannot be what ends them.
        qint64 deadlineMs;
        std::function<void()> stop; // after half a second
        const char* message;
    } cases[] = {
        {"the deadline", 30000, TRunStop::Deadline, 2000, nullptr, "时限"},
        {"the cancel button", 30000, TRunStop::User, 30000, [] { fmProgress->btnCancel->click(); },
         "更新已取消"},
        {"the cancel button while connecting", 0, TRunStop::User, 30000,
         [] { fmProgress->btnCancel->click(); }, "更新已取消"},
        // What the request to end (SIGTERM, the last window closed) does in the main loop.
        {"the program ending", 30000, TRunStop::Ending, 30000, [] { QCoreApplication::quit(); },
         "程序正在结束"},
    };
    for (const auto& c : cases) {
        // A new relay for each case, since it counts the bytes it has passed and falls silent
        // once.
        TStallingProxy proxy(static_cast<quint16>(db.Port), c.stallAfter);
        // With a socket path set, the client would reach the server directly and bypass the relay,
        // so the connection is forced onto TCP at 127.0.0.1.
        dm->AppDB.UnixSocket.clear();
        dm->AppDB.HostName = QStringLiteral("127.0.0.1");
        dm->AppDB.Port = proxy.Port();
        // With the lower and upper bound equal, the deadline is this value whatever the size of
        // the download.
        up->UpdateLimits.MinDeadlineMs = up->UpdateLimits.MaxDeadlineMs = c.deadlineMs;
        dm->FNewVersionFound = true; // the version check went through before the server fell silent
        // The deadline case has no function to call, and an empty std::function counts as false
        // here. The others act after half a second, when the download is already stuck.
        if (c.stop)
            QTimer::singleShot(500, fmProgress, c.stop);
        QElapsedTimer took;
        took.start();
        TRunStop why = TRunStop::None;
        std::string error = "(no error)";
        // The check runs from the main loop, as at start-up.
        QTimer::singleShot(0, qApp, [&] {
            // Exceptions must not pass through Qt's event loop, so they are caught inside the
            // timer's function and their text is carried out in variables.
            try {
                up->CheckForUpdate();
            } catch (const ERunCancelled& e) {
                // Only this exception tells why the run was stopped. Any other error leaves the
                // value at None, and the comparison after the loop fails with its message.
                why = e.Why;
                error = e.what();
            } catch (const std::exception& e) {
                error = e.what();
            }
            // Ends the loop started below, whichever way the check went. Without it, the cases
            // that do not end the program would wait for ever.
            QCoreApplication::exit(0);
        });
        QCoreApplication::exec();
        EXPECT_EQ(why, c.why) << c.what << ": " << error;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
        // The time allowed is the moment of the stop plus 1.5 seconds: 2,000 ms for those stopped
        // by hand and 3,500 ms for the deadline of 2,000.
        EXPECT_LT(took.elapsed(), (c.stop ? 500 : c.deadlineMs) + 1500) << c.what;
        // The relay passed exactly the bytes it was told to, so the check did get as far as the
        // silence and did not fail earlier for another reason.
        EXPECT_EQ(proxy.Passed(), c.stallAfter) << c.what << ": the server fell silent";
        EXPECT_EQ(ReadFile(exe), Program("old")) << c.what;
        EXPECT_EQ(LeftOvers(), QStringList{kProgramFile}) << c.what;
        EXPECT_FALSE(fmProgress->isVisible()) << c.what;
    }
#endif
}

// A refused build is fetched once: later checks leave it in the table until the table changes.
TEST_F(UpdateTest, ARefusedBuildIsNotFetchedAgainUntilTheTableChanges) {
    TAppConfigLifetime settings;
    QByteArray tampered = SignBuild(Program("new"), kNewer, AppName, TargetOS, sec);
    tampered[10] = '!';
    Publish(tampered, kNewer);
    const std::string first = ErrorOf([&] { up->CheckForUpdate(); });
    EXPECT_NE(first.find("签名无效"), std::string::npos) << first;
    // The refusal is kept in the program's settings and not in the updater, which is how it
    // outlasts the restart acted out below.
    const QString remembered = AppConfig()->GetValue(QStringLiteral("更新.已拒绝"));
    EXPECT_FALSE(remembered.isEmpty());

    // A fresh start: the same table is not downloaded again, and no box says anything.
    up.reset();
    dm = std::make_unique<TfmDM>();
    up = std::make_unique<TUpdater>(*dm);
    up->ExecutablePath = exe;
    up->UpdatePublicKey = pub;
    dm->ApplyConnectionSettings();
    dm->AppDB.Open();
    // Were it fetched, this limit would refuse it with a message.
    up->UpdateLimits.MaxProgramBytes = 10;
    // No exception and a false result: the limit of 10 bytes was not even tested, so the build was
    // not fetched.
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(up->CheckForUpdate()); }), "(no error)");
    EXPECT_EQ(ReadFile(exe), Program("old"));
    EXPECT_EQ(LeftOvers(), QStringList{kProgramFile});

    // A genuine build published over it is fetched and installed.
    up->UpdateLimits = TUpdateLimits();
    // The version is the same as that of the refused build. The new publication still has to be
    // noticed, so the version alone cannot be what is remembered.
    Publish(SignBuild(Program("new"), kNewer, AppName, TargetOS, sec), kNewer);
    const QString fetched = up->DownloadUpdate(nullptr);
    EXPECT_FALSE(fetched.isEmpty());
    QFile::remove(fetched);
}

// A table of published builds that another session holds locked for writing (as a slow view
// would hold it): the start's version check waits on a thread of its own, the window's event
// loop goes on, Esc ends the wait at once; a wait that reaches its deadline is remembered, so
// that the next start does not wait again until the table changes.
TEST_F(UpdateTest, ALockedBuildTableHoldsNoStart) {
    TAppConfigLifetime settings;
    TProgressFormLifetime progress;
    up->UpdateLimits.VersionDeadlineMs = 1500;
    TAdminDb locker(db);
    // A table lock for writing makes the reads of all other sessions wait. It belongs to this
    // session, so it needs a connection apart from admin and from the program's own.
    locker.Exec(QStringLiteral("lock tables desktop_app_files write"));
    struct TUnlock {
        TAdminDb& Locker;
        // Releases the lock even if the test ends early. TearDown deletes from this table through
        // another session and would otherwise wait for it.
        ~TUnlock() { Locker.Exec(QStringLiteral("unlock tables")); }
    } unlock{locker};
    // The longest the event loop goes without a tick of this timer, while the check runs.
    const auto check = [&](int EscAfterMs, qint64& LongestGapMs) {
        QElapsedTimer since;
        since.start();
        LongestGapMs = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout,
                         [&] { LongestGapMs = std::max(LongestGapMs, since.restart()); });
        tick.start(20);
        // The key press is sent from a timer, because the check does not return until its wait is
        // over.
        if (EscAfterMs >= 0)
            QTimer::singleShot(EscAfterMs, fmProgress, [] { QTest::keyClick(fmProgress, Qt::Key_Escape); });
        QElapsedTimer took;
        took.start();
        // Whether it is ended by Esc or by the deadline, the check has to return false without an
        // exception: a start must not fail because of a locked table.
        EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(up->CheckForUpdate()); }), "(no error)");
        return took.elapsed();
    };
    qint64 gap = 0;
    const qint64 escaped = check(300, gap);
    // Not before the key press at 300 ms, so the check really was waiting, and well before the
    // deadline of 1,500 ms.
    EXPECT_GE(escaped, 300);
    EXPECT_LT(escaped, 1000) << "Esc ended the wait";
    EXPECT_LT(gap, 250) << "the window's loop went on";
    // Esc is the user's choice for this one start, while a timeout says something about the table;
    // only the latter is written to the settings.
    EXPECT_EQ(AppConfig()->GetValue(QStringLiteral("更新.检查超时")), QString()) << "Esc is not remembered";

    const qint64 timedOut = check(-1, gap);
    EXPECT_GE(timedOut, 1500);
    EXPECT_LT(timedOut, 4000);
    EXPECT_LT(gap, 250);
    const QString remembered = AppConfig()->GetValue(QStringLiteral("更新.检查超时"));
    EXPECT_FALSE(remembered.isEmpty());
    EXPECT_FALSE(fmProgress->isVisible());

    // The next start, the table still locked: no wait.
    up = std::make_unique<TUpdater>(*dm);
    up->ExecutablePath = exe;
    up->UpdatePublicKey = pub;
    up->UpdateLimits.VersionDeadlineMs = 1500;
    EXPECT_LT(check(-1, gap), 1000) << "waited again for an unchanged table";

    // Once the table has changed, the check asks again, and its answer forgets the timeout.
    locker.Exec(QStringLiteral("unlock tables"));
    // The version is older than the running build. The table has changed, so it is asked again,
    // yet there is nothing to install.
    Publish(QByteArray("not a newer build"), QStringLiteral("2000-01-01 00:00:00"));
    EXPECT_GE(check(-1, gap), 1000) << "asked, and showed its prompt for a second";
    // The answer from the server clears the remembered timeout, so a later start does not skip its
    // check because of it.
    EXPECT_EQ(AppConfig()->GetValue(QStringLiteral("更新.检查超时")), QString());
}

// An archive whose end record declares one entry over a directory of 300,000: refused after the
// limit's entries are counted, before the zip reader allocates a thing for them, in little
// memory; the next start does not fetch it again.
TEST_F(UpdateTest, AnUnderstatedDirectoryIsRefusedInLittleMemory) {
    const QString path = home.Path() + QStringLiteral("/one.zip");
    MakeZip(path, {{"zudazu", QByteArray("x"), {}}});
    const QByteArray one = ReadFile(path);
    const qsizetype end = one.lastIndexOf(QByteArray("PK\x05\x06", 4));
    const quint32 directoryAt = qFromLittleEndian<quint32>(one.constData() + end + 16);
    // The stretch between the start of the directory and the end record is the single directory
    // record, which is then repeated 300,000 times.
    const QByteArray entry = one.mid(directoryAt, end - directoryAt);
    constexpr int kEntries = 300000;
    QByteArray bomb = one.left(directoryAt);
    // Reserves the final size at once, with 22 bytes for the end record, so the array is not
    // copied again and again as it grows.
    bomb.reserve(bomb.size() + entry.size() * kEntries + 22);
    for (int i = 0; i < kEntries; ++i)
        bomb += entry;
    QByteArray record = one.mid(end, 22);
    // The directory's size is corrected while its position stays right, so the end record fits the
    // length of the file. The count of entries is the one false statement left.
    qToLittleEndian<quint32>(static_cast<quint32>(entry.size() * kEntries), record.data() + 12);
    bomb += record; // both counts still say 1
    up->PublishArchive(bomb, kNewer, nullptr);
    bomb.clear();
    bomb.squeeze();
    // Building and publishing the archive are already in this peak, so the difference belongs to
    // the check alone.
    const qint64 before = PeakMiB();
    ExpectRefused("an understated directory", "目录中的记录比声明的多");
    EXPECT_LT(PeakMiB() - before, 32) << "peak MiB before: " << before;
    // Remembered: no download, no message at the next check.
    dm->FNewVersionFound = false;
    // The table has not changed since the refusal, so this check ends with false and without the
    // message that the first one gave.
    EXPECT_EQ(ErrorOf([&] { EXPECT_FALSE(up->CheckForUpdate()); }), "(no error)");
}
