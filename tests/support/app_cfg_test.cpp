/*
 * Exercises a key=value settings store on real files: how lines are split, how keys are found and
 * replaced, and when changes reach the disk. The fixture supplies a home and a file path; a test
 * puts bytes there with WriteAll, opens a TAppConfig on them and compares its lines, or the bytes
 * ReadAll finds afterwards. A change is written by Save, at once with AutoSave, or at the latest
 * when the store is destroyed, so the inner scopes decide what a read of the file can see.
 */
#include "support/app_cfg.h"

#include "common/temp_home.h"
#include "support/app_identity.h"
#include "support/exception.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "common/qt_print.h"

#include <gtest/gtest.h>

namespace {

// An unopenable file gives "<missing>" instead of empty bytes, so a comparison can tell a file
// that is not there from an empty one.
QByteArray ReadAll(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// ASSERT_TRUE needs a void function and leaves only this helper, so the calling test runs on after
// a failure. The file is closed on return, which puts the bytes on disk before the caller opens
// the path.
void WriteAll(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Bytes);
}

class AppConfigTest : public ::testing::Test {
protected:
    // Must stay above path, whose initializer calls it: members are initialized in the order they
    // are declared.
    TTempHome home;
    QString path = home.Path() + QStringLiteral("/zudazu.cfg");
};

const QString kKey = QStringLiteral("查看温湿度场.车间");

QStringList L(std::initializer_list<const char*> Lines) {
    QStringList out;
    for (const char* l : Lines)
        out.append(QString::fromUtf8(l));
    return out;
}

} // namespace

TEST_F(AppConfigTest, ReadsLinesWhateverTheirEnds) {
    // The "mixed" row splits like this: CR ends a=1, a second CR ends an empty line, LF ends b=2,
    // CR LF together end one more empty line, and c has no end.
    const struct {
        const char* what;
        QByteArray file;
        QStringList lines;
    } cases[] = {
        {"CR LF", "a=1\r\nb=2\r\n", L({"a=1", "b=2"})},
        {"LF", "a=1\nb=2\n", L({"a=1", "b=2"})},
        {"CR", "a=1\rb=2\r", L({"a=1", "b=2"})},
        {"no end on the last line", "a=1\r\nb=2", L({"a=1", "b=2"})},
        {"empty line kept", "a=1\n\nb=2\n", L({"a=1", "", "b=2"})},
        {"mixed", "a=1\r\rb=2\n\r\nc", L({"a=1", "", "b=2", "", "c"})},
        {"empty file", "", L({})},
    };
    for (const auto& c : cases) {
        WriteAll(path, c.file);
        TAppConfig cfg(false, path);
        EXPECT_EQ(cfg.Lines(), c.lines) << c.what;
        // Foreign line ends alone do not count as a change, although a save would turn them into
        // CR LF.
        EXPECT_FALSE(cfg.Modified) << c.what;
    }
}

TEST_F(AppConfigTest, KeysIgnoreCaseAndTheFirstLineWins) {
    WriteAll(path, QStringLiteral("Room=一车间\r\nnokey\r\nroom=二车间\r\nx=a=b\r\nempty=\r\n").toUtf8());
    TAppConfig cfg(false, path);
    // A line is split at its first '=', so x=a=b reads as "a=b". A line without '=', an unknown
    // key and an empty key give an empty string, just like a key with an empty value.
    const struct {
        const char* key;
        const char* value;
    } reads[] = {{"ROOM", "一车间"}, {"room", "一车间"}, {"x", "a=b"}, {"empty", ""},
                 {"nokey", ""},      {"missing", ""},    {"", ""}};
    for (const auto& r : reads)
        EXPECT_EQ(cfg.GetValue(QString::fromUtf8(r.key)), QString::fromUtf8(r.value)) << r.key;

    // The first match is rewritten in place and takes the caller's spelling (Room becomes ROOM),
    // while the later duplicate stays. Unknown keys are appended in call order, even with an empty
    // value.
    cfg.SetValue(QStringLiteral("ROOM"), QStringLiteral("三车间"));
    cfg.SetValue(QStringLiteral("new"), QString());
    cfg.SetValue(QStringLiteral("eq"), QStringLiteral("a=b"));
    EXPECT_EQ(cfg.Lines(),
              (QStringList{QStringLiteral("ROOM=三车间"), QStringLiteral("nokey"),
                           QStringLiteral("room=二车间"), QStringLiteral("x=a=b"), QStringLiteral("empty="),
                           QStringLiteral("new="), QStringLiteral("eq=a=b")}));
    EXPECT_EQ(cfg.GetValue(QStringLiteral("new")), QString());
    EXPECT_EQ(cfg.GetValue(QStringLiteral("eq")), QStringLiteral("a=b"));
    EXPECT_TRUE(cfg.Modified);
}

TEST_F(AppConfigTest, SavesOnlyChangesWithCRLF) {
    // Untouched: the file stays byte for byte, a missing one is not created.
    const QByteArray original = "a=1\nb=2";
    WriteAll(path, original);
    {
        TAppConfig cfg(false, path);
        EXPECT_EQ(cfg.GetValue(QStringLiteral("a")), QStringLiteral("1"));
        // With nothing changed even an explicit Save must not write, or the LF in the original
        // would become CR LF.
        cfg.Save();
    }
    EXPECT_EQ(ReadAll(path), original);
    const QString missing = home.Path() + QStringLiteral("/none.cfg");
    { TAppConfig cfg(false, missing); }
    EXPECT_FALSE(QFileInfo::exists(missing));

    // Changed: the whole file comes back with CR LF, UTF-8, no byte-order mark.
    {
        TAppConfig cfg(false, path);
        cfg.SetValue(kKey, QStringLiteral("一车间"));
        EXPECT_EQ(ReadAll(path), original) << "AutoSave off: nothing written before the end";
    }
    EXPECT_EQ(ReadAll(path), QStringLiteral("a=1\r\nb=2\r\n查看温湿度场.车间=一车间\r\n").toUtf8());
}

TEST_F(AppConfigTest, AutoSaveWritesAtOnce) {
    TAppConfig cfg(true, path);
    cfg.SetValue(kKey, QStringLiteral("一车间"));
    EXPECT_FALSE(cfg.Modified);
    EXPECT_EQ(ReadAll(path), QStringLiteral("查看温湿度场.车间=一车间\r\n").toUtf8());
}

TEST_F(AppConfigTest, FailedSaveIsSilentAndKeepsTheChange) {
    const QString dir = home.Path() + QStringLiteral("/gone");
    ASSERT_TRUE(QDir().mkpath(dir));
    TAppConfig cfg(false, dir + QStringLiteral("/zudazu.cfg"));
    // The store was opened while its directory existed, so only the save meets the obstacle.
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // A file where the directory was: nothing can be written below it.
    WriteAll(dir, "x");
    cfg.SetValue(kKey, QStringLiteral("一车间"));
    cfg.Save();
    EXPECT_TRUE(cfg.Modified);
    EXPECT_EQ(cfg.GetValue(kKey), QStringLiteral("一车间"));
}

TEST_F(AppConfigTest, UnreadableFileStopsWithItsName) {
    ASSERT_TRUE(QDir().mkpath(path)); // a directory where the file should be
    try {
        TAppConfig cfg(false, path);
        // Reached only if the constructor did not throw.
        FAIL() << "no error";
    } catch (const Exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QDir::toNativeSeparators(path)), -1) << e.what();
    }
}

TEST_F(AppConfigTest, DefaultFileInThePerUserDirectory) {
    {
        TAppConfig cfg;
        EXPECT_EQ(cfg.FileName, AppConfigFile());
        EXPECT_FALSE(cfg.AutoSave);
        EXPECT_TRUE(QFileInfo(AppConfigDir()).isDir()) << "directory created";
    }
    {
        TAppConfigLifetime lifetime;
        ASSERT_NE(AppConfig(), nullptr);
        AppConfig()->SetValue(kKey, QStringLiteral("二车间"));
    }
    EXPECT_EQ(AppConfig(), nullptr);
    // AppDir() already ends with a separator, unlike Path(), so no slash is added. The read has to
    // follow the scope above, whose end writes the change.
    EXPECT_EQ(ReadAll(home.AppDir() + QStringLiteral("zudazu.cfg")),
              QStringLiteral("查看温湿度场.车间=二车间\r\n").toUtf8());
}
