// Saving without losing: printable text for the log and the screen, and saves on a full disk.

#include "support/app_cfg.h"
#include "support/exception.h"
#include "support/printable_text.h"
#include "support/safe_save.h"

#include "common/error_of.h"
#include "common/full_disk.h"
#include "common/qt_print.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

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
