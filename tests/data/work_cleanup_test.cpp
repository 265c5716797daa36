// The work files a run ended in the middle of its work left behind: which names are the
// program's own, and which files a start removes.
#include "update/work_cleanup.h"

#include "common/qt_print.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

TEST(WorkCleanupTest, OnlyTheProgramsOwnNamesAreWorkFiles) {
    const struct {
        const char* Name;
        bool Windows;
        bool Own;
    } cases[] = {
        {"zudazu.newer.a1B2c3.exe", true, true},
        {"ZUDAZU.NEWER.A1B2C3.ZIP", true, true}, // Windows' names ignore case
        {"zudazu.a1B2c3.bat", true, true},
        {"zudazu-print-Ab12Cd.pdf", true, true},
        {"zudazu.newer.a1B2c.exe", true, false}, // five random characters
        {"zudazu.exe", true, false},
        {"other.newer.a1B2c3.exe", true, false},
        {"zudazu.newer.a1B2c3.exe.txt", true, false},
        {"zudazu.newer.a1B2c3", true, false},
        {"zudazu-restart-a1B2c3.sh", true, false},
        {"zudazu.newer.a1B2c3", false, true},
        {"zudazu.newer.a1B2c3.zip", false, true},
        {"zudazu-restart-a1B2c3.sh", false, true},
        {"zudazu-print-a1B2c3.pdf", false, true},
        {"ZUDAZU.newer.a1B2c3", false, false},
        {"zudazu.newer.a1B2c3.exe", false, false},
        {"zudazu.newer.a-B2c3", false, false},
        {"zudazu.cfg", false, false},
        {"zudazu.cnf", false, false},
        {"libmysql32.dll", false, false},
        {"zudazu.newer.a1B2c3.bak", false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsOwnWorkFile(QString::fromLatin1(c.Name),
                                c.Windows ? QStringLiteral("zudazu.exe") : QStringLiteral("zudazu"),
                                c.Windows),
                  c.Own)
            << c.Name << (c.Windows ? " (Windows)" : "");
}

// Old work files go; a recent one (perhaps another copy's), other files, folders and links stay,
// and a link's target is never touched.
TEST(WorkCleanupTest, AStartRemovesOnlyOldWorkFilesOfItsOwn) {
    QTemporaryDir dir, outside;
    ASSERT_TRUE(dir.isValid() && outside.isValid());
    const QDateTime now = QDateTime::currentDateTime();
    const auto make = [](const QString& Path, const QDateTime& Modified) {
        QFile f(Path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << Path.toStdString();
        f.write("work");
        f.flush(); // before the time is set: a later write would set it again
        ASSERT_TRUE(f.setFileTime(Modified, QFileDevice::FileModificationTime));
    };
    const QString old = dir.filePath(QStringLiteral("zudazu.newer.abc123"));
    const QString oldZip = dir.filePath(QStringLiteral("zudazu.newer.abc123.zip"));
    const QString recent = dir.filePath(QStringLiteral("zudazu.newer.abc124.zip"));
    const QString settings = dir.filePath(QStringLiteral("zudazu.cfg"));
    const QString target = outside.filePath(QStringLiteral("zudazu.newer.abc127"));
    make(old, now.addDays(-2));
    make(oldZip, now.addSecs(-25 * 3600));
    make(recent, now.addSecs(-3600));
    make(settings, now.addDays(-30));
    make(target, now.addDays(-2));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("zudazu.newer.abc125")));
#ifndef Q_OS_WIN
    const QString link = dir.filePath(QStringLiteral("zudazu.newer.abc126"));
    ASSERT_TRUE(QFile::link(target, link));
#endif
    // The same folder twice, and one that is not there, change nothing.
    const TCleanup done = RemoveStaleWorkFiles(
        {dir.path(), dir.path() + QStringLiteral("/."), dir.filePath(QStringLiteral("missing"))},
        QStringLiteral("zudazu"), false, now.addDays(-1));
    QStringList removed = done.Removed;
    removed.sort();
    EXPECT_EQ(removed, QStringList({old, oldZip}));
    EXPECT_TRUE(done.Failed.isEmpty()) << done.Failed.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_FALSE(QFile::exists(oldZip));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(settings));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("zudazu.newer.abc125"))).isDir());
#ifndef Q_OS_WIN
    EXPECT_TRUE(QFileInfo(link).isSymLink());
#endif
    EXPECT_TRUE(QFile::exists(target));
}

#ifndef Q_OS_WIN
// In a shared temporary folder the same names may be another user's files: a start (run as
// root, which could remove them) leaves them where they are.
TEST(WorkCleanupTest, AnotherUsersFilesOfTheSameNameStay) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDateTime old = QDateTime::currentDateTime().addDays(-2);
    const QString mine = dir.filePath(QStringLiteral("zudazu-print-aaaaaa.pdf"));
    const QString theirs = dir.filePath(QStringLiteral("zudazu-print-bbbbbb.pdf"));
    for (const QString& path : {mine, theirs}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("%PDF");
        f.flush();
        ASSERT_TRUE(f.setFileTime(old, QFileDevice::FileModificationTime));
    }
    if (::chown(QFile::encodeName(theirs).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const TCleanup done = RemoveStaleWorkFiles({dir.path()}, QStringLiteral("zudazu"), false,
                                               QDateTime::currentDateTime().addDays(-1));
    EXPECT_EQ(done.Removed, QStringList{mine});
    EXPECT_TRUE(QFile::exists(theirs));
}
#endif

} // namespace
