/*
 * These tests run the run log against real files and read back what it wrote. TRunLogLifetime
 * brackets a run and the free Log functions write between its start and end, while TRunLog is
 * built directly where a test needs its exception or its state. LogLines and Parse turn the
 * finished file into level and message pairs for comparison. The tests share process-wide state,
 * the current log and the replaceable TRunLog::LockFile, so each one ends its log and puts back
 * what it swapped.
 */
#include "support/run_log.h"

#include "common/full_disk.h"
#include "common/temp_home.h"
#include "support/exception.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "common/qt_print.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

// Every entry ends in CRLF, so splitting "a\r\nb\r\n" gives "a", "b" and an empty tail; dropping
// the tail makes the list size equal the number of entries. A file that cannot be opened gives one
// line that kEntry does not match.
QStringList LogLines(const TTempHome& Home) {
    QFile f(Home.AppDir() + QStringLiteral("running.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<missing>")};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

// Only three levels are listed, so a line of any other level parses as no entry and fails the
// comparison.
const QRegularExpression
    kEntry(QStringLiteral(R"(^ \[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} (Info|Warning|Error)\] (.*)$)"));

// Level and message of an entry line, or empty strings when the line is not an entry.
std::pair<QString, QString> Parse(const QString& Line) {
    const auto m = kEntry.match(Line);
    return m.hasMatch() ? std::make_pair(m.captured(1), m.captured(2)) : std::make_pair(QString(), QString());
}

} // namespace

TEST(RunLog, EntryFormat) {
    // The 7 ms must come out as ".007": kEntry demands three digits.
    const QDateTime t(QDate(2024, 5, 1), QTime(8, 30, 5, 7));
    const struct {
        TLogLevel level;
        const char* message;
        const char* line;
    } cases[] = {
        {TLogLevel::Info, "程序开始运行", " [2024-05-01 08:30:05.007 Info] 程序开始运行\r\n"},
        // Text from a table cannot forge a second entry or reach a terminal as a command.
        {TLogLevel::Warning, "two\nlines", " [2024-05-01 08:30:05.007 Warning] two\\nlines\r\n"},
        {TLogLevel::Info, "v\r\n [2024-05-01 08:30:06.000 Error] forged",
         " [2024-05-01 08:30:05.007 Info] v\\r\\n [2024-05-01 08:30:06.000 Error] forged\r\n"},
        {TLogLevel::Info, "\x1b[2Jred", " [2024-05-01 08:30:05.007 Info] \\x1b[2Jred\r\n"},
        {TLogLevel::Error, "", " [2024-05-01 08:30:05.007 Error] \r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TRunLog::FormatEntry(t, c.level, QString::fromUtf8(c.message)), QByteArray(c.line))
            << c.message;
}

TEST(RunLog, ARunFromStartToEnd) {
    TTempHome home;
    ASSERT_TRUE(QDir().mkpath(home.AppDir()));
    {
        // The old log has to exist before the lifetime starts, because starting is what moves it
        // to running.log.1.
        QFile old(home.AppDir() + QStringLiteral("running.log"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the previous run\r\n");
    }
    LogInfo(QStringLiteral("before the start")); // dropped
    {
        TRunLogLifetime log;
        EXPECT_EQ(RunLogFileName(), home.AppDir() + QStringLiteral("running.log"));
        LogWarning(QStringLiteral("ping -c 1 -W 1 db"));
        LogErrorFmt("PING %s 第%d次失败", "server1", 3);
        LogError(QStringLiteral("数据库[AppDB]连接失败"));
        // Not in the expected list below: a debug message leaves no entry in the file.
        LogDebug(QStringLiteral("debug text"));
    }
    LogInfo(QStringLiteral("after the end")); // dropped
    EXPECT_EQ(RunLogFileName(), QString());

    const QStringList lines = LogLines(home);
    const auto entry = [](const char* level, const char* message) {
        return std::make_pair(QString::fromUtf8(level), QString::fromUtf8(message));
    };
    const std::vector<std::pair<QString, QString>> expected = {
        entry("Info", "程序开始运行"),
        entry("Warning", "ping -c 1 -W 1 db"),
        entry("Error", "PING server1 第3次失败"),
        entry("Error", "数据库[AppDB]连接失败"),
        entry("Info", "程序结束运行"),
    };
    // ASSERT rather than EXPECT, since the loop below indexes lines by the expected size.
    ASSERT_EQ(lines.size(), static_cast<qsizetype>(expected.size()))
        << lines.join(QLatin1Char('|')).toStdString();
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(Parse(lines[static_cast<qsizetype>(i)]), expected[i])
            << lines[static_cast<qsizetype>(i)].toStdString();

    // The previous run's log is kept as running.log.1; the run after this one keeps this one.
    QFile kept(home.AppDir() + QStringLiteral("running.log.1"));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the previous run\r\n"));
    // Closed and opened again because the next run puts another file under this name; the first
    // handle would not show it.
    kept.close();
    { TRunLogLifetime next; }
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_TRUE(kept.readAll().contains("PING server1"));
    EXPECT_EQ(LogLines(home).size(), 2) << "the new log starts afresh";
}

TEST(RunLog, SecondCopyIsRefusedAndTheFirstLogSurvives) {
    TTempHome home;
    TRunLogLifetime first;
    LogInfo(QStringLiteral("first copy at work"));
    try {
        // The refusal must come before the old log is moved aside or emptied, or the first copy
        // would lose its lines.
        TRunLog second(home.AppDir() + QStringLiteral("running.log"));
        FAIL() << "the second copy opened the log";
    } catch (const Exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("running.log")), -1) << e.what();
    }
    const QStringList lines = LogLines(home);
    // The start entry and the message: the first copy is still running, so there is no end entry
    // yet, and what it logged is already readable in the file.
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(Parse(lines[1]).second, QStringLiteral("first copy at work"));
}

TEST(RunLog, UnopenableFileStopsWithItsName) {
    TTempHome home;
    const QString path = home.Path() + QStringLiteral("/running.log");
    // A directory under the log's own name makes the open fail whatever rights the process has.
    ASSERT_TRUE(QDir().mkpath(path));
    try {
        TRunLog log(path);
        FAIL() << "opened a directory";
    } catch (const Exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QDir::toNativeSeparators(path)), -1) << e.what();
    }
}

#ifndef _WIN32
// A file system that takes no locks (ENOLCK, as some network shares) is not another running copy:
// the run goes on, and its log says that the one-copy check is off.
TEST(RunLog, AFileSystemWithoutLocksIsNoSecondCopy) {
    TTempHome home;
    const auto real = TRunLog::LockFile;
    TRunLog::LockFile = [](int) { return ENOLCK; };
    {
        TRunLogLifetime log;
        LogInfo(QStringLiteral("at work"));
    }
    // Put back before the first ASSERT, which would return early and leave later tests without a
    // working lock.
    TRunLog::LockFile = real;
    const QStringList lines = LogLines(home);
    // Start, the warning about locks, "at work" and end.
    ASSERT_EQ(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("不支持文件锁")) &&
                lines[1].contains(QStringLiteral("Warning")))
        << lines[1].toStdString();
    EXPECT_EQ(Parse(lines[2]).second, QStringLiteral("at work"));
}
#endif

// On a full disk the previous run's log cannot be copied aside: it stays byte for byte, and the
// run goes on without a log instead of emptying it.
TEST(RunLog, AFullDiskKeepsThePreviousLog) {
    const QString disk = FullDiskFolder();
    if (disk.isEmpty())
        return RunCurrentTestOnFullDisk();
    const QString path = disk + QStringLiteral("/running.log");
    QByteArray previous;
    for (int i = 0; i < 2000; ++i)
        previous += QStringLiteral(" [2027-01-02 07:%1:00.000 Error] 数据库[AppDB]连接中断 %2\r\n")
                        .arg(i % 60, 2, 10, QLatin1Char('0'))
                        .arg(i)
                        .toUtf8();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(previous), previous.size());
    }
    // Filled only after the old log is written and before the log opens, so that the copy aside is
    // the step that runs out of room.
    FillDisk(disk);
    TRunLog log(path);
    // Unlike a second copy, a full disk does not throw: the object exists, Writing() is false and
    // Note() tells why.
    EXPECT_FALSE(log.Writing());
    EXPECT_TRUE(log.Note().contains(QStringLiteral("原样保留"))) << log.Note().toStdString();
    log.Write(TLogLevel::Info, QStringLiteral("nothing of this reaches the file"));
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), previous);
    EXPECT_FALSE(QFile::exists(path + QStringLiteral(".1")));
}

TEST(RunLog, ThreadsNeverSplitALine) {
    TTempHome home;
    constexpr int kThreads = 4, kEntries = 300;
    {
        TRunLogLifetime log;
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                for (int i = 0; i < kEntries; ++i)
                    LogWarning(QStringLiteral("thread %1 entry %2 ").arg(t).arg(i) +
                               QString(40, QLatin1Char('x')));
            });
        // Joined while the log is still open, so the end entry comes after every thread's entries;
        // destroying an unjoined std::thread would end the process.
        for (auto& th : threads)
            th.join();
    }
    const QStringList lines = LogLines(home);
    // 4 * 300 + 2 = 1202, the two being the start and end entries. A lost entry changes the count
    // and a torn one fails the pattern; the order between threads is left open.
    ASSERT_EQ(lines.size(), kThreads * kEntries + 2);
    for (const QString& line : lines)
        ASSERT_FALSE(Parse(line).first.isEmpty()) << line.toStdString();
}
