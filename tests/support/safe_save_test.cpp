// Saving without losing: printable text for the log and the screen, and saves on a full disk.

#include "support/app_cfg.h"
#include "support/app_identity.h"
#include "support/csv_text.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "support/safe_save.h"

#include "common/error_of.h"
#include "common/full_disk.h"
#include "common/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

} // namespace

TEST(PrintableText, ControlCharactersAreEscapedAndLongTextCut) {
    const struct {
        const char* text;
        qsizetype max;
        const char* shown;
    } cases[] = {
        {"2026-01-01 00:00:00", 0, "2026-01-01 00:00:00"},
        {"a\r\nb\tc", 0, "a\\r\\nb\\tc"},
        {"\x1b[31mred\x07", 0, "\\x1b[31mred\\x07"},
        {"\x7f\xc2\x85", 0, "\\x7f\\x85"}, // DEL and the C1 "next line"
        {"abc\xe2\x80\xae"
         "fed",
         0, "abc\\u{202e}fed"},                         // right-to-left override
        {"line\xe2\x80\xa8two", 0, "line\\u{2028}two"}, // Unicode line separator
        {"三车间 \\ path", 0, "三车间 \\ path"},        // backslashes and CJK stay
        {"abcdefghij", 4, "abcd…（共 10 个字符）"},
        {"\n\n\n", 4, "\\n\\n…（共 3 个字符）"},
        {"abcd", 4, "abcd"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableText(QString::fromUtf8(c.text), c.max), QString::fromUtf8(c.shown)) << c.text;
    EXPECT_EQ(PrintableLines(QStringLiteral("first\n\x1b[2J\r")), QStringLiteral("first\n\\x1b[2J\\r"));
}

TEST(SafeSave, ReplacesTheFileWhole) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/a.csv");
    SaveFileSafely(path, "old");
    SaveFileSafely(path, QByteArray(3 << 20, 'n'));
    EXPECT_EQ(ReadAll(path), QByteArray(3 << 20, 'n'));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("a.csv")});
    // A folder that is not there: the message names the file.
    const std::string error = ErrorOf([&] { SaveFileSafely(dir.path() + QStringLiteral("/no/a.csv"), "x"); });
    EXPECT_NE(error.find("a.csv"), std::string::npos) << error;
}

// On a full disk every save keeps the file it would replace, byte for byte, says "磁盘空间不足"
// and leaves no new file behind.
TEST(SafeSave, AFullDiskKeepsEveryOldFile) {
    const QString disk = FullDiskFolder();
    if (disk.isEmpty())
        return RunCurrentTestOnFullDisk();
    const QString cfg = disk + QStringLiteral("/zudazu.cfg");
    const QString csv = disk + QStringLiteral("/render.csv");
    const QByteArray oldCfg = QStringLiteral("查看温湿度场.车间=三车间\r\n").toUtf8();
    SaveFileSafely(cfg, oldCfg);
    SaveFileSafely(csv, QByteArray(10000, 'c'));
    FillDisk(disk);

    // The settings store at the end of a run: the save fails quietly, the file stays.
    {
        TAppConfig config(false, cfg);
        config.SetValue(QStringLiteral("查看温湿度场.车间"), QString(3000, QChar(0x516b)));
        config.Save();
        EXPECT_TRUE(config.Modified);
    }
    EXPECT_EQ(ReadAll(cfg), oldCfg);

    const std::string error = ErrorOf([&] { SaveFileSafely(csv, QByteArray(200000, 'n')); });
    EXPECT_NE(error.find("磁盘空间不足"), std::string::npos) << error;
    EXPECT_NE(error.find("render.csv"), std::string::npos) << error;
    EXPECT_EQ(ReadAll(csv), QByteArray(10000, 'c'));
    // Also when the failure comes in the middle of a writer's own writes.
    {
        const std::string partial = ErrorOf([&] {
            TSafeSave file(csv);
            for (int i = 0; i < 100; ++i)
                file.Write(QByteArray(4096, 'p'));
            file.Commit();
        });
        EXPECT_NE(partial.find("磁盘空间不足"), std::string::npos) << partial;
    }
    EXPECT_EQ(ReadAll(csv), QByteArray(10000, 'c'));
    QStringList left = QDir(disk).entryList(QDir::Files);
    left.sort();
    EXPECT_EQ(left, (QStringList{QStringLiteral("filler"), QStringLiteral("render.csv"),
                                 QStringLiteral("zudazu.cfg")}));
}

#ifdef Q_OS_LINUX
// A folder that holds no files at all (/proc) is not a full disk: the message gives the cause.
TEST(SafeSave, AFolderWithoutRoomIsNotAFullDisk) {
    try {
        SaveFileSafely(QStringLiteral("/proc/zudazu-test.png"), "x");
        ADD_FAILURE() << "wrote into /proc";
    } catch (const Exception& e) {
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("磁盘空间不足"))) << e.what();
        EXPECT_TRUE(QString::fromUtf8(e.what()).contains(QStringLiteral("/proc/zudazu-test.png")))
            << e.what();
    }
}
#endif

#ifndef Q_OS_WIN
namespace {

// A uid that is not this process's: another local user of a shared PC.
constexpr uid_t kOtherUser = 65534;

// A symbolic link at Link to Target owned by Owner; false when this process may not give a
// link away (only root may).
bool LinkOwnedBy(const QString& Target, const QString& Link, uid_t Owner) {
    if (!QFile::link(Target, Link))
        return false;
    return Owner == ::geteuid() || ::lchown(QFile::encodeName(Link).constData(), Owner, Owner) == 0;
}

} // namespace

// In a sticky folder that everybody may write (a shared folder, /tmp), a save through a link
// that another user planted is refused and the file it points at stays as it was; the user's
// own link is followed as before. The run log is opened by the same rule.
TEST(SafeSave, NeverFollowsAnotherUsersLink) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 01777), 0);
    const struct {
        const char* what;
        uid_t owner;
        bool followed;
    } cases[] = {{"the user's own link", ::geteuid(), true}, {"another user's link", kOtherUser, false}};
    for (const auto& c : cases) {
        const QString target = dir.filePath(QStringLiteral("secret-%1").arg(c.owner));
        const QString link = dir.filePath(QStringLiteral("report-%1.csv").arg(c.owner));
        SaveFileSafely(target, "kept\n");
        if (!LinkOwnedBy(target, link, c.owner))
            GTEST_SKIP() << "only root can plant another user's link";
        try {
            SaveFileSafely(link, "replaced\n");
            EXPECT_TRUE(c.followed) << c.what << ": saved through";
        } catch (const Exception& e) {
            EXPECT_FALSE(c.followed) << c.what << ": " << e.what();
            EXPECT_TRUE(
                QString::fromUtf8(e.what()).contains(QStringLiteral("另一个用户（uid 65534）建立的符号链接")))
                << e.what();
        }
        EXPECT_EQ(ReadAll(target), c.followed ? QByteArray("replaced\n") : QByteArray("kept\n")) << c.what;
        EXPECT_TRUE(QFileInfo(link).isSymLink()) << c.what << ": the link itself stays";
    }
    // The log in a folder of the program's: a link in its place left by another user.
    const QString log = dir.filePath(QStringLiteral("running.log"));
    const QString secret = dir.filePath(QStringLiteral("secret-%1").arg(kOtherUser));
    ASSERT_TRUE(LinkOwnedBy(secret, log, kOtherUser));
    EXPECT_THROW(TRunLog{log}, Exception);
    EXPECT_EQ(ReadAll(secret), QByteArray("kept\n"));
    EXPECT_FALSE(QFile::exists(log + QStringLiteral(".1"))) << "nothing of the target copied";
}

// The per-user folder is refused when it belongs to another user or others may write it.
TEST(AppIdentity, APerUserFolderThatOthersCanWriteIsRefused) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.path());
    const struct {
        mode_t mode;
        uid_t owner;
        gid_t group;
        const char* says; // empty: accepted
    } cases[] = {
        {0700, ::geteuid(), ::getegid(), ""},
        {0755, ::geteuid(), ::getegid(), ""},
        {0775, ::geteuid(), ::getegid(), ""}, // the user's own group
        {0775, ::geteuid(), kOtherUser, "允许其他用户写入（权限 0775）"},
        {0777, ::geteuid(), ::getegid(), "允许其他用户写入（权限 0777）"},
        {0700, kOtherUser, ::getegid(), "属于另一个用户（uid 65534）"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(path.constData(), c.mode), 0);
        if (::chown(path.constData(), c.owner, c.group) != 0)
            continue; // only root may give the folder away
        const QString refusal = AppConfigDirRefusal(dir.path());
        EXPECT_EQ(refusal.isEmpty(), *c.says == 0) << refusal.toStdString();
        EXPECT_TRUE(refusal.contains(QString::fromUtf8(c.says))) << refusal.toStdString();
        ASSERT_EQ(::chown(path.constData(), ::geteuid(), ::getegid()), 0);
    }
}
#endif

// Cells that a spreadsheet would evaluate get a "'" in front; numbers stay numbers; the CSV
// quoting comes after.
TEST(CsvText, FormulasAreNeutralisedAndNumbersStayNumbers) {
    const struct {
        const char* cell;
        const char* written;
    } cases[] = {
        {"BF3001", "BF3001"},
        {"=10*10", "'=10*10"},
        {"@SUM(7+8)", "'@SUM(7+8)"},
        {"+2+3", "'+2+3"},
        {"-2+3", "'-2+3"},
        {"\t=1", "'\t=1"},
        {"\r=1", "\"'\r=1\""},
        {"=1,2", "\"'=1,2\""},
        {"-1.50", "-1.50"},
        {"+3", "+3"},
        {"-", "'-"},
        {"a=b", "a=b"},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvCell(QString::fromUtf8(c.cell)), QString::fromUtf8(c.written)) << c.cell;
        EXPECT_EQ(WithoutSpreadsheetGuard(SpreadsheetSafe(QString::fromUtf8(c.cell))),
                  QString::fromUtf8(c.cell))
            << c.cell;
    }
}

// A number in a CSV file is the shortest text that reads back as the very same double: never
// longer than 17 digits' worth, and for the values a field holds usually much shorter.
TEST(CsvNumbers, ShortestTextReadsBackExactly) {
    const struct {
        double Value;
        const char* Text; // nullptr: only the round trip is checked
    } cases[] = {
        {25.0, "25"},
        {25.1, "25.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {-0.0, "-0"},
        {1e-5, "1e-05"},
        {31.123456789012345, nullptr},
        {std::nextafter(28.0, 29.0), nullptr},
        {5e-324, nullptr},
        {1.7976931348623157e308, nullptr},
        {-273.15, "-273.15"},
    };
    for (const auto& c : cases) {
        char text[kNumberChars + 1];
        char* end = AppendNumber(text, c.Value);
        *end = 0;
        SCOPED_TRACE(text);
        if (c.Text)
            EXPECT_STREQ(text, c.Text);
        const double back = std::strtod(text, nullptr);
        EXPECT_EQ(std::memcmp(&back, &c.Value, sizeof back), 0);
        char printed[64];
        EXPECT_LE(end - text, std::snprintf(printed, sizeof printed, "%.17g", c.Value));
    }
    char text[kNumberChars + 1];
    *AppendNumber(text, -2147483647 - 1) = 0;
    EXPECT_STREQ(text, "-2147483648");
}
