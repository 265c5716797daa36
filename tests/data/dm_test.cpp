/*
 * Tests the database module: its version rule, its two connections, the client library it writes,
 * the settings it reads and the keep-alive that holds idle connections open. Tests on a connection
 * follow one order: write the option file into a temporary home, create TfmDM, call
 * ApplyConnectionSettings, then open. Stamps tie the parts together: an executed statement leaves
 * the clock's time in its connection's Tag, and the keep-alive tests move that clock to make
 * connections idle. The clock set through SetClock is shared beyond one test, so both fixtures put
 * it back. Faults of the server are tried on a server the fixture owns, while the other connecting
 * tests use the one from the environment.
 */
#include "data/dm.h"

#include "common/own_dm.h"
#include "common/own_server.h"
#include "common/qt_print.h"
#include "common/run_log_messages.h"
#include "common/test_db.h"
#include "data/db_settings.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include "common/error_of.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

// Gives an empty array when the resource cannot be opened, so a caller that compares a file with
// it should first check that it holds something.
QByteArray Resource() {
    QFile f(QStringLiteral(":/LIBMYSQL"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Members are destroyed in reverse order: the run log ends first, and the home folder goes last.
class DataModuleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is made first because the option file is written into it.
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
    }
    // TearDown runs after a failed ASSERT as well, so a fixed clock does not reach the next test.
    void TearDown() override { SetClock(nullptr); }

    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    TRunLogLifetime log;
};

} // namespace

// The name matters beyond display: PublishedVersion below finds its rows by app_name 'zudazu'.
TEST(DataModule, Identity) {
    EXPECT_EQ(AppName, QStringLiteral("zudazu"));
    // The time of the build, in the form that orders like time.
    EXPECT_TRUE(QDateTime::fromString(BuildStamp, QStringLiteral("yyyy-MM-dd hh:mm:ss")).isValid())
        << BuildStamp.toStdString();
    // Each platform and word size its own name: no client takes a build it cannot run.
#if defined(Q_OS_WIN) && defined(_WIN64)
    EXPECT_EQ(TargetOS, QStringLiteral("WIN64"));
#elif defined(Q_OS_WIN)
    // Q_OS_WIN is defined for 64-bit Windows builds too, so the branch that also asks for _WIN64
    // has to stand before this one.
    EXPECT_EQ(TargetOS, QStringLiteral("WIN32"));
#else
    // This branch takes every build that is not for Windows, whatever its word size.
    EXPECT_EQ(TargetOS, QStringLiteral("LINUX64"));
#endif
}

// Newer means a real time in exactly the form yyyy-MM-dd hh:mm:ss that is later than the running
// build; an equal one is not newer. Comparing as text would not do: "9", "24-01-01 00:00:00" and
// the running version with a space after it all sort above "2020-03-19 16:52:47", yet must be
// refused. 30 February and hour 24 have the right form but are no real times.
TEST(DataModule, VersionRule) {
    const struct {
        const char* published;
        bool newer;
    } cases[] = {
        {"2020-03-19 16:52:47", false},
        {"2020-03-19 16:52:48", true},
        {"2020-03-19 16:52:46", false},
        {"", false},
        {"2021-01-01 00:00:00", true},
        {"2020-03-19 16:52:47 ", false},
        {"2020-03-19", false},
        {"24-01-01 00:00:00", false},
        {"9", false},
        {"2021-02-30 00:00:00", false},
        {"2021-01-01 24:00:00", false},
        {"2021-01-01 00:00:00\r\nX", false},
        {"2021-01-01 00:00:00\n", false},
        {"２０２１-01-01 00:00:00", false},
    };
    // The last row is written in full-width digits, so the texts are decoded as UTF-8 and not as
    // Latin-1.
    for (const auto& c : cases)
        EXPECT_EQ(IsNewerVersion(QString::fromUtf8(c.published), QStringLiteral("2020-03-19 16:52:47")),
                  c.newer)
            << c.published;
}

// A TDateTime counts days, and 25569 is the day that gives Unix second 0. One day and 0.6 s later
// is 86400.6, which rounds up to 86401; with 0.4 s it rounds down to 86400. Half a day gives
// 43200, and the day before gives a negative count.
TEST(DataModule, UnixTimeRoundsToTheNearestSecond) {
    const struct {
        double value;
        qint64 seconds;
    } cases[] = {{25569, 0},
                 {25570 + 0.6 / 86400, 86401},
                 {25570 + 0.4 / 86400, 86400},
                 {25569.5, 43200},
                 {25568, -86400}};
    for (const auto& c : cases)
        EXPECT_EQ(TfmDM::UnixTime(c.value), c.seconds) << c.value;
}

// The "DATABASE > " prefix fixed here is what ExecutedStatementsStampTheConnection looks for in
// the run log, so the two change together.
TEST(DataModule, LogTextAndEventNames) {
    EXPECT_EQ(
        TfmDM::DBLogText(QStringLiteral("vrh_work"), TDBEventType::detExecute, QStringLiteral("SELECT 1")),
        QStringLiteral("DATABASE > vrh_work: [Execute] SELECT 1"));
    // The position in this list is the numeric value of the event, since the loop casts the index
    // to TDBEventType. A value inserted in the middle of the enum shifts every later name.
    const char* names[] = {"Custom", "Prepare",  "Execute",    "Fetch",
                           "Commit", "RollBack", "ParamValue", "ActualSQL"};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(TfmDM::EventName(static_cast<TDBEventType>(i)), QString::fromLatin1(names[i]));
}

// Needs neither an option file nor a server: it looks at what the constructor alone sets, before
// ApplyConnectionSettings. Creating the module must not connect, and must not start the keep-alive
// timer, whose interval is 30 s.
TEST(DataModule, ConnectionsAsCreated) {
    TfmDM dm;
    EXPECT_FALSE(dm.FNewVersionFound);
    EXPECT_FALSE(dm.tmKeepConnection.isActive());
    EXPECT_EQ(dm.tmKeepConnection.interval(), 30000);
    // One row for each connection with the transaction it must be paired with. The last column is
    // the one difference in logging: AppDB logs fetches and ErpDB does not.
    const struct {
        TSQLConnection* c;
        TSQLTransaction* t;
        const char* db;
        unsigned port;
        const char* user;
        bool fetch;
    } cases[] = {{&dm.AppDB, &dm.AppDBTran, "vrh_work", 3306, "root", true},
                 {&dm.ErpDB, &dm.ErpDBTran, "zaveru", 33066, "vrhadm", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.c->DatabaseName, QString::fromLatin1(c.db));
        EXPECT_EQ(c.c->Port, c.port);
        EXPECT_EQ(c.c->UserName, QString::fromLatin1(c.user));
        EXPECT_EQ(c.c->CharSet, QStringLiteral("utf8"));
        EXPECT_EQ(c.c->ConnectTimeout, kConnectTimeout) << "bounded waits";
        EXPECT_EQ(c.c->ReadWriteTimeout, kReadWriteTimeout);
        EXPECT_EQ(c.c->Transaction, c.t);
        EXPECT_EQ(c.t->Action, TSQLTransaction::caCommit);
        EXPECT_FALSE(c.c->Connected());
        // Zero stands for "no statement executed yet".
        EXPECT_EQ(c.c->Tag.load(), 0);
        // The mask test gives some non-zero bit, not 1; bool() makes it comparable with the
        // table's flag.
        EXPECT_EQ(bool(c.c->LogEvents & EventBit(TDBEventType::detFetch)), c.fetch) << c.db;
        for (TDBEventType t : {TDBEventType::detExecute, TDBEventType::detCommit, TDBEventType::detRollBack,
                               TDBEventType::detParamValue, TDBEventType::detActualSQL})
            EXPECT_TRUE(c.c->LogEvents & EventBit(t)) << c.db;
    }
}

// Settings alone do not write the library: the file is still missing after ApplyConnectionSettings
// and appears with the first Open.
TEST_F(DataModuleTest, ClientLibraryIsWrittenOnceAndLoadedOnce) {
    const QByteArray resource = Resource();
    // Without this floor, a resource that failed to load would be an empty array, and the
    // comparison of bytes below would say little.
    ASSERT_GT(resource.size(), 100000);
    TfmDM dm;
    dm.ApplyConnectionSettings();
    const QString path = home.AppDir() + QStringLiteral("libmysql32.dll");
    EXPECT_EQ(TfmDM::ClientLibraryPath(), path);
    EXPECT_FALSE(QFile::exists(path));
    dm.AppDB.Open();
    EXPECT_TRUE(dm.MySQLLibLoader.Enabled());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), resource) << "exactly the resource's bytes";
    // Closed before the removal below, because Windows does not delete a file that is held open
    // this way.
    written.close();

    // ErpDB after AppDB: neither written nor loaded again.
    ASSERT_TRUE(QFile::remove(path));
    // The file was removed on purpose: if this Open wrote the library a second time, it would be
    // back at the path and the last check would fail.
    dm.ErpDB.Open();
    EXPECT_TRUE(dm.ErpDB.Connected());
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(DataModuleTest, ALibraryFileThatDiffersIsWrittenAgain) {
    // An older library left by an earlier build, or a damaged one: replaced by the one the
    // program carries, and the connection opens.
    const QString path = home.AppDir() + QStringLiteral("libmysql32.dll");
    // The whole resource with 16 bytes added: it begins exactly like the right library, so a check
    // of the first bytes alone would accept it. The other content differs from the first byte and
    // is far shorter.
    const QByteArray older = Resource() + QByteArray(16, 'x');
    for (const QByteArray& old : {older, QByteArray("not a library")}) {
        {
            // Replaced, not rewritten in place: the library loaded last round maps that file.
            QSaveFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(old);
            ASSERT_TRUE(f.commit());
        }
        TfmDM dm;
        dm.ApplyConnectionSettings();
        dm.PrepareClientLibrary();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), Resource());
    }
}

// The stamp is the Unix second of the connection's last executed statement, kept per connection. A
// clock that stands still makes the expected values exact.
TEST_F(DataModuleTest, ExecutedStatementsStampTheConnection) {
    const TDateTime fixed = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 14), QTime(8, 0, 0)));
    SetClock([fixed] { return fixed; });
    TfmDM dm;
    dm.ApplyConnectionSettings();
    dm.AppDB.Open();
    dm.ErpDB.Open();
    EXPECT_EQ(dm.AppDB.Tag.load(), 0) << "no statement yet";

    // A fetch alone does not stamp.
    dm.DBLog(&dm.AppDB, TDBEventType::detFetch, QString());
    EXPECT_EQ(dm.AppDB.Tag.load(), 0);

    dm.AppDB.ExecuteDirect(QStringLiteral("SELECT 1"));
    EXPECT_EQ(dm.AppDB.Tag.load(), static_cast<int32_t>(TfmDM::UnixTime(fixed)));
    EXPECT_EQ(dm.ErpDB.Tag.load(), 0);
    // 90 seconds written as a fraction of a day. The sum is not exact in floating point;
    // UnixTime's rounding to the nearest second is what lets the check below ask for exactly 90
    // more.
    SetClock([fixed] { return fixed + 1.0 / 86400 * 90; });
    dm.ErpDB.ExecuteDirect(QStringLiteral("SELECT 1"));
    EXPECT_EQ(dm.ErpDB.Tag.load(), static_cast<int32_t>(TfmDM::UnixTime(fixed) + 90));
    // AppDB keeps its earlier stamp, although the clock has moved and ErpDB has been stamped
    // since.
    EXPECT_EQ(dm.AppDB.Tag.load(), static_cast<int32_t>(TfmDM::UnixTime(fixed)));

    // Database lines go to the debug entry, which writes nothing.
    QFile runLog(RunLogFileName());
    // The log must exist and open; otherwise the search below would find nothing in an empty text
    // and pass.
    ASSERT_TRUE(runLog.open(QIODevice::ReadOnly));
    EXPECT_FALSE(runLog.readAll().contains("DATABASE >"));
}

// Only the set-up of the queries is looked at, so no connection is opened.
TEST_F(DataModuleTest, NewQueryOptions) {
    TfmDM dm;
    const auto autoQ = dm.NewQuery(true);
    const auto plainQ = dm.NewQuery(false);
    for (const auto* q : {autoQ.get(), plainQ.get()}) {
        EXPECT_EQ(q->Transaction, &dm.AppDBTran);
        EXPECT_EQ(q->Transaction->Database, &dm.AppDB);
        EXPECT_TRUE(q->HasOption(TSQLQueryOption::sqoKeepOpenOnCommit));
        EXPECT_TRUE(q->HasOption(TSQLQueryOption::sqoAutoApplyUpdates));
    }
    EXPECT_TRUE(autoQ->HasOption(TSQLQueryOption::sqoAutoCommit));
    EXPECT_FALSE(plainQ->HasOption(TSQLQueryOption::sqoAutoCommit));
    // With the auto-commit bit masked out, the two option sets must be equal. An option later
    // given to one kind of query only fails here, even if the checks above do not name it.
    EXPECT_EQ(autoQ->Options & ~static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit), plainQ->Options);
}

// The rows are added step by step, and after each step the answer must still be empty until one
// row fits in all respects: this application, this platform and part 0.
TEST_F(DataModuleTest, PublishedVersion) {
    // MySQL ties get_lock to the session that took it, so this connection has to last as long as
    // the test uses the build store. If an ASSERT ends the test early, the server frees the lock
    // when the connection closes.
    TAdminDb admin(db);
    // The build store is shared with other tests: take it for the duration.
    ASSERT_EQ(admin.Scalar(QStringLiteral("select get_lock('zudazu_build_store', 60)")), QStringLiteral("1"));
    const QString target = TargetOS;
    // Run before the first check as well as at the end, so rows left by a run that broke off do
    // not count as published.
    const auto clean = [&] {
        admin.Exec(QStringLiteral("delete from desktop_app_files where app_name in ('zudazu', 'other')"));
    };
    clean();
    TfmDM dm;
    dm.ApplyConnectionSettings();
    dm.AppDB.Open();
    // An empty text is the answer for "no build", and IsNewerVersion takes an empty text as not
    // newer.
    EXPECT_EQ(dm.GetPublishedVersion(), QString()) << "nothing published";

    // The insert names no columns, so it depends on the table having these five in this order.
    const QString insert = QStringLiteral("insert into desktop_app_files values (:a, :t, :v, :p, 'x')");
    admin.Exec(insert, {{QStringLiteral("a"), QStringLiteral("zudazu")},
                        {QStringLiteral("t"), target},
                        {QStringLiteral("v"), QStringLiteral("2030-01-01 00:00:01")},
                        {QStringLiteral("p"), 1}});
    EXPECT_EQ(dm.GetPublishedVersion(), QString()) << "rows without part 0";

    // Two rows that are each wrong in one respect: the first has this platform but another
    // application, the second this application but another platform.
    admin.Exec(insert, {{QStringLiteral("a"), QStringLiteral("other")},
                        {QStringLiteral("t"), target},
                        {QStringLiteral("v"), QStringLiteral("2031-01-01 00:00:00")},
                        {QStringLiteral("p"), 0}});
    admin.Exec(insert, {{QStringLiteral("a"), QStringLiteral("zudazu")},
                        {QStringLiteral("t"), QStringLiteral("OTHER-OS")},
                        {QStringLiteral("v"), QStringLiteral("2032-01-01 00:00:00")},
                        {QStringLiteral("p"), 0}});
    EXPECT_EQ(dm.GetPublishedVersion(), QString()) << "other applications and platforms are never read";

    // The fitting row has the oldest version of the four. A query that ignored the part, the
    // application or the platform and took the highest version would answer with 2030, 2031 or
    // 2032 instead.
    admin.Exec(insert, {{QStringLiteral("a"), QStringLiteral("zudazu")},
                        {QStringLiteral("t"), target},
                        {QStringLiteral("v"), QStringLiteral("2020-03-19 16:52:48")},
                        {QStringLiteral("p"), 0}});
    EXPECT_EQ(dm.GetPublishedVersion(), QStringLiteral("2020-03-19 16:52:48"));
    EXPECT_FALSE(dm.AppDBTran.Active()) << "the version query commits";
    // The rows go before the lock does, so the next holder does not meet them.
    clean();
    admin.Scalar(QStringLiteral("select release_lock('zudazu_build_store')"));
}

// Each case puts one faulty state in the option file's place and lists the pieces the error must
// contain, such as the file, the group, the key and the bad value. Every piece must be found, so
// an empty error fails the case too.
TEST_F(DataModuleTest, ConnectionSettingsProblemsAreExplained) {
    const QString cnf = home.AppDir() + QStringLiteral("zudazu.cnf");
    const struct {
        const char* what;
        const char* text; // nullptr: no file
        bool readableByOthers;
        std::vector<const char*> expected;
    } cases[] = {
        {"no file", nullptr, false, {"zudazu.cnf", "[AppDB]", "host"}},
        {"readable by others",
         "[AppDB]\nhost=127.0.0.1\n[ErpDB]\nhost=127.0.0.1\n",
         true,
         {"zudazu.cnf", "chmod 600"}},
        {"no host for ErpDB", "[AppDB]\nhost=127.0.0.1\n", false, {"zudazu.cnf", "[ErpDB]", "host"}},
        {"bad port", "[AppDB]\nhost=h\nport=70000\n", false, {"zudazu.cnf", "[AppDB]", "port", "70000"}},
        {"a directory", "", false, {"是一个目录", "ZUDAZU_DB_CONFIG"}},
    };
    for (const auto& c : cases) {
#ifdef Q_OS_WIN
        // Windows keeps files private through the folder's access list, not permission bits.
        if (c.readableByOthers)
            continue;
#endif
        // SetUp or the case before may have left a file or a directory at this path, and each of
        // the two calls removes only one kind.
        QFile::remove(cnf);
        QDir(cnf).removeRecursively();
        // The null test comes first because "no file" has no text to look into. An empty text
        // stands for a directory of that name.
        if (c.text && !*c.text) {
            QDir().mkpath(cnf);
        } else if (c.text) {
            db.WriteOptionFile(cnf, QString::fromUtf8(c.text));
            if (c.readableByOthers)
                QFile(cnf).setPermissions(QFile(cnf).permissions() | QFileDevice::ReadOther);
        }
        TfmDM dm;
        const std::string error = ErrorOf([&] { dm.ApplyConnectionSettings(); });
        for (const char* e : c.expected)
            EXPECT_NE(error.find(e), std::string::npos) << c.what << ": " << error;
    }
    QDir(cnf).removeRecursively();
#ifndef Q_OS_WIN
    // The one case whose error asks for chmod 600 is passed over on Windows, so only the other
    // platforms can expect it in the log.
    QFile runLog(RunLogFileName());
    ASSERT_TRUE(runLog.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(runLog.readAll()).contains(QStringLiteral("chmod 600")))
        << "the refusal is in the run log";
#endif
}

// Group names and keys are looked up in lower case and with underscores: "[AppDB]" is found as
// appdb, "Host" as host, "skip-ssl" as skip_ssl. Blanks around the equals sign and at the end of a
// value are dropped, and so are the quotes around a value.
TEST(DbSettings, OptionFileSyntax) {
    const TOptionGroups g = ParseOptionFile(QStringLiteral(
        "# comment\nhost=outside\n[AppDB]\nhost = db.plant.local  \nport=3307\n"
        "password=\"p#ss word\"\n; other comment\n[ErpDB]\nHost=erp\nuser='vrh adm'\nskip-ssl\n"));
    EXPECT_EQ(g.value(QStringLiteral("appdb")).value(QStringLiteral("host")),
              QStringLiteral("db.plant.local"));
    EXPECT_EQ(g.value(QStringLiteral("appdb")).value(QStringLiteral("port")), QStringLiteral("3307"));
    EXPECT_EQ(g.value(QStringLiteral("appdb")).value(QStringLiteral("password")),
              QStringLiteral("p#ss word"));
    EXPECT_EQ(g.value(QStringLiteral("erpdb")).value(QStringLiteral("host")), QStringLiteral("erp"));
    EXPECT_EQ(g.value(QStringLiteral("erpdb")).value(QStringLiteral("user")), QStringLiteral("vrh adm"));
    // An option without an equals sign has no value; that its key is there is what counts.
    EXPECT_TRUE(g.value(QStringLiteral("erpdb")).contains(QStringLiteral("skip_ssl")));
    // "host=outside" stands before the first group, and must not be kept under an empty group
    // name.
    EXPECT_FALSE(g.contains(QString()));
}

// The option file as editors save it: UTF-8 with or without a byte-order mark is read; UTF-16
// (as Notepad's "Unicode") is refused with the way to mend it, not taken for a file without host.
TEST(DbSettings, AnOptionFileSavedAsUtf16SaysSo) {
    // The host has characters outside ASCII, so a file read in the wrong encoding cannot give the
    // right value by chance.
    const QString text = QStringLiteral("[AppDB]\nhost=数据库.plant\nport=3307\n");
    const QByteArray utf8 = text.toUtf8();
    QByteArray le("\xFF\xFE"), be("\xFE\xFF"), bare;
    for (const QChar c : text) {
        // Each 16-bit unit is split into two bytes, low byte first here and high byte first for
        // be. The opening "[" is 0x005B, so it becomes 5B 00 in le and 00 5B in be.
        le.append(static_cast<char>(c.unicode() & 0xFF)).append(static_cast<char>(c.unicode() >> 8));
        be.append(static_cast<char>(c.unicode() >> 8)).append(static_cast<char>(c.unicode() & 0xFF));
    }
    // The first two bytes are the byte-order mark. Without it the text begins 5B 00, so the
    // encoding has to be told from the content.
    bare = le.mid(2);
    const struct {
        const char* What;
        QByteArray Bytes;
        bool Read;
    } cases[] = {
        {"UTF-8", utf8, true},
        {"UTF-8 with a byte-order mark", QByteArray("\xEF\xBB\xBF") + utf8, true},
        {"UTF-16 LE with a byte-order mark", le, false},
        {"UTF-16 BE with a byte-order mark", be, false},
        {"UTF-16 LE without one", bare, false},
    };
    for (const auto& c : cases) {
        if (c.Read) {
            const TOptionGroups g = ParseOptionFile(OptionFileText(c.Bytes, QStringLiteral("zudazu.cnf")));
            EXPECT_EQ(g.value(QStringLiteral("appdb")).value(QStringLiteral("host")),
                      QStringLiteral("数据库.plant"))
                << c.What;
        } else {
            const QString error = QString::fromStdString(
                ErrorOf([&] { OptionFileText(c.Bytes, QStringLiteral("zudazu.cnf")); }));
            EXPECT_TRUE(error.contains(QStringLiteral("zudazu.cnf 是 UTF-16 编码")) &&
                        error.contains(QStringLiteral("另存为 UTF-8")))
                << c.What << ": " << error.toStdString();
        }
    }
}

// Outer quotes are taken off and keep the blanks inside them; blanks outside are trimmed; a "#"
// within a value does not start a comment, even after a blank. Backslash pairs are read once from
// left to right: in the file, a\tb holds a tab, while a\\tb gives a backslash followed by a plain
// t. Replacing \t first would wrongly make a tab of the second one.
TEST(DbSettings, ValuesReadAsTheClientLibraryReadsThem) {
    // Each password as written in the file, and the password the client library logs in with
    // (tried against a server with users of those passwords).
    const struct {
        const char* written;
        const char* value;
    } cases[] = {
        {"ab#cd", "ab#cd"},       {"ab #cd", "ab #cd"}, {"ab#cd # note", "ab#cd # note"},
        {"\"ab #cd\"", "ab #cd"}, {"'ab#cd'", "ab#cd"}, {"\" sp \"", " sp "},
        {"  sp  ", "sp"},         {"x\"y", "x\"y"},     {"\"x\\\"y\"", "x\"y"},
        {"a\\\\tb", "a\\tb"},     {"a\\tb", "a\tb"},
    };
    for (const auto& c : cases) {
        const TOptionGroups g = ParseOptionFile(QStringLiteral("[AppDB]\npassword=") +
                                                QString::fromUtf8(c.written) + QLatin1Char('\n'));
        EXPECT_EQ(g.value(QStringLiteral("appdb")).value(QStringLiteral("password")),
                  QString::fromUtf8(c.value))
            << "written: " << c.written;
    }
}

TEST_F(DataModuleTest, WrongPasswordSaysSoWithoutShowingIt) {
    // Only the password differs from the working file, so the server is reached and it is the
    // login that fails.
    db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"),
                       db.OptionFileText().replace(db.AppPassword, QStringLiteral("secret-but-wrong")));
    TfmDM dm;
    dm.ApplyConnectionSettings();
    const std::string error = ErrorOf([&] { dm.AppDB.Open(); });
    EXPECT_NE(error.find("Access denied"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret-but-wrong"), std::string::npos) << error;
}

namespace {

// The data module against a server of the test's own, with a clock the keep-alive reads.
class KeepAliveFaultTest : public ::testing::Test {
protected:
    // The clock is in place before the module is created, and the status signal is connected
    // before anything is opened, so a status raised during the opening would be recorded too. When
    // the test is skipped at the first line, dm stays null, and the reset in TearDown does
    // nothing.
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        QDir().mkpath(home.AppDir());
        server.Db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        SetClock([this] { return clock.load(); });
        dm = std::make_unique<TfmDM>();
        QObject::connect(dm.get(), &TfmDM::ConnectionStatusChanged,
                         [this](const QString& s) { statuses.append(s); });
        dm->ApplyConnectionSettings();
        dm->AppDB.Open();
        dm->ErpDB.Open();
    }
    // The keep-alive's thread ends with the data module, before the clock it reads goes.
    void TearDown() override {
        dm.reset();
        SetClock(nullptr);
    }
    // One keep-alive tick, 90 s after the last: both connections count as idle.
    void Tick() {
        // 90 seconds as a fraction of a day. The clock moves before the tick because the tick
        // reads it. A failed ASSERT in this helper leaves only Tick; the calling test goes on with
        // its next line.
        clock += 90.0 / 86400;
        ASSERT_TRUE(KeepAliveTick(*dm));
    }
    // The file is read anew at each call, so a test can count lines at several points.
    QStringList LogLines() const { return RunLogMessages(RunLogFileName()); }

    TTempHome home;
    TOwnServer server;
    TRunLogLifetime log;
    // Moved on by the test, read by the keep-alive's thread.
    std::atomic<TDateTime> clock{QDateTimeToDateTime(QDateTime(QDate(2031, 3, 1), QTime(8, 0)))};
    std::unique_ptr<TfmDM> dm;
    // Declared after dm, so it would be destroyed before it. TearDown has already ended the module
    // by then, and nothing appends to the list any more.
    QStringList statuses;
};

} // namespace

TEST_F(KeepAliveFaultTest, AnOutageIsLoggedOnceShownAsAStatusAndEndsByItself) {
    // A tick with the server up sets the starting point: it reports nothing, so what follows comes
    // from the outage.
    Tick();
    EXPECT_TRUE(statuses.isEmpty());
    server.Stop();
    Tick();
    Tick();
    Tick();
    // No exception reaches the caller (no box); one line per connection for the whole outage.
    EXPECT_EQ(LogLines().filter(QStringLiteral("保持连接失败")).size(), 2)
        << LogLines().join(QLatin1Char('\n')).toStdString();
    // Three failed ticks on two connections give a single status, because it is signalled when it
    // changes and not at each tick. ASSERT is needed here: the next lines read the first element.
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].contains(QStringLiteral("vrh_work"))) << statuses[0].toStdString();
    EXPECT_TRUE(statuses[0].contains(QStringLiteral("zaveru"))) << statuses[0].toStdString();

    server.Start();
    Tick();
    // An empty text is the signal that takes the status away.
    EXPECT_EQ(statuses.last(), QString()) << "the status clears when the server is back";
    EXPECT_EQ(LogLines().filter(QStringLiteral("连接已恢复")).size(), 2);
    EXPECT_EQ(dm->GetPublishedVersion(), QString()) << "and the connection works";
}

TEST_F(KeepAliveFaultTest, ARestartWhileIdleIsMendedByTheNextTick) {
    Tick();
    // Both connections are broken by this although the server answers again before the next tick.
    // Each is logged once as lost and once as restored, but as no attempt fails for good, there is
    // neither a failure line nor a status. The outage test above differs only in that ticks fall
    // while the server is down.
    server.Stop();
    server.Start();
    Tick();
    EXPECT_TRUE(statuses.isEmpty()) << "a stale connection is reopened quietly";
    const QStringList lines = LogLines();
    EXPECT_EQ(lines.filter(QStringLiteral("连接已断开")).size(), 2)
        << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(lines.filter(QStringLiteral("连接已恢复")).size(), 2);
    EXPECT_TRUE(lines.filter(QStringLiteral("保持连接失败")).isEmpty());
}

// A server that falls silent (SIGSTOP) costs a tick one read timeout, on the keep-alive's own
// thread; once the server answers again, the very next tick clears the status.
TEST_F(KeepAliveFaultTest, AfterASilentOutageTheNextTickClearsTheStatus) {
    // ErpDB stays closed, so the wait below is AppDB's alone. AppDB is closed while its timeout is
    // shortened and then opened with the new one.
    dm->ErpDB.Close();
    dm->AppDB.Close();
    dm->AppDB.ReadWriteTimeout = 2;
    dm->AppDB.Open();
    Tick();
    server.Pause();
    // A stamp of 0 makes the last statement look decades old, so a statement is due at once
    // without moving the clock.
    dm->AppDB.Tag = 0;
    // Called directly and not through Tick, so that the test can look at the keep-alive while its
    // statement is still waiting for the paused server.
    dm->tmKeepConnectionTimer();
    EXPECT_TRUE(dm->KeepAliveRunning()) << "the statement waits on the keep-alive's thread";
    ASSERT_TRUE(WaitForKeepAlive(*dm));
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_TRUE(statuses[0].contains(QStringLiteral("vrh_work"))) << statuses[0].toStdString();
    server.Resume();
    Tick();
    EXPECT_EQ(statuses.last(), QString()) << "the title is right again one tick after the server is back";
}

// A connection held by another use (publishing, the update check) is left alone by the tick:
// no statement on it, no failure, and the other connection still gets its own.
TEST_F(KeepAliveFaultTest, AConnectionInUseIsLeftAlone) {
    Tick();
    const int32_t appBefore = dm->AppDB.Tag.load(), erpBefore = dm->ErpDB.Tag.load();
    {
        // Held by the test until Tick has returned. The tick must therefore pass over a connection
        // whose mutex is taken; if it waited for the mutex, it could not finish.
        const QMutexLocker hold(&dm->AppDBInUse);
        Tick();
    }
    // Every Tick moves the clock by 90 s, so an unchanged stamp means that no statement was sent,
    // and a changed one that it was.
    EXPECT_EQ(dm->AppDB.Tag.load(), appBefore);
    EXPECT_NE(dm->ErpDB.Tag.load(), erpBefore);
    EXPECT_TRUE(statuses.isEmpty());
    Tick();
    EXPECT_NE(dm->AppDB.Tag.load(), appBefore) << "free again: the next tick sends its statement";
}

// The readings table's index, looked for at connect: only an index the readings query can use
// counts, and a missing one is logged once with the statement that creates it.
using ReadingsIndexTest = KeepAliveFaultTest;
TEST_F(ReadingsIndexTest, AMissingIndexIsNamedOnceWithItsStatement) {
    // The table is altered on the fixture's own server, so tests that share the other server do
    // not notice.
    TAdminDb admin(server.Db);
    // Brings the table to exactly the given definitions, as far as these two index names go: it
    // drops whichever exists, then adds. The statistics table has one row per indexed column, so
    // (machine_num, rec_time) counts as 2; the test is therefore for "not 0" and not for 1.
    const auto indexes = [&](const QStringList& Definitions) {
        // An index name cannot be a bound parameter in SQL, so it is put into the text.
        const QString drop = QStringLiteral("alter table machine_running_rec drop index %1");
        for (const QString& name : {QStringLiteral("idx_machine_rec_time"), QStringLiteral("probe")})
            if (admin.Scalar(
                    QStringLiteral("select count(*) from information_schema.statistics where "
                                   "table_schema = database() and table_name = 'machine_running_rec' "
                                   "and index_name = '%1'")
                        .arg(name)) != QStringLiteral("0"))
                admin.Exec(drop.arg(name));
        for (const QString& d : Definitions)
            admin.Exec(QStringLiteral("alter table machine_running_rec add index %1").arg(d));
    };
    // An index serves when rec_time comes first, or directly after machine_num. One on machine_num
    // alone does not serve, nor does one where rec_time stands behind RH.
    const struct {
        QStringList definitions;
        bool serves;
    } cases[] = {
        {{QStringLiteral("idx_machine_rec_time (machine_num, rec_time)")}, true},
        {{QStringLiteral("probe (rec_time)")}, true},
        {{QStringLiteral("probe (machine_num)")}, false},
        {{QStringLiteral("probe (RH, rec_time)")}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        indexes(c.definitions);
        EXPECT_EQ(TfmDM::HasReadingsIndex(dm->AppDBTran), c.serves)
            << c.definitions.join(QLatin1Char(',')).toStdString();
    }
    // The last case left the table without either index, which agrees with the false passed here.
    // The second call must add no line to the log.
    dm->NoteReadingsIndex(false);
    dm->NoteReadingsIndex(false);
    const QStringList said = LogLines().filter(QStringLiteral("没有 (machine_num, rec_time) 索引"));
    ASSERT_EQ(said.size(), 1) << "once per run";
    EXPECT_TRUE(said[0].contains(TfmDM::kReadingsIndexStatement)) << said[0].toStdString();
    EXPECT_TRUE(dm->ReadingsHint().contains(TfmDM::kReadingsIndexStatement));
    // The log line comes once, but the hint follows the latest finding: with the index in place
    // and noted, it is empty again.
    indexes({QStringLiteral("idx_machine_rec_time (machine_num, rec_time)")});
    dm->NoteReadingsIndex(TfmDM::HasReadingsIndex(dm->AppDBTran));
    EXPECT_TRUE(dm->ReadingsHint().isEmpty());
}
