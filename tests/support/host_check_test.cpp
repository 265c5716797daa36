/*
 * Drives PingHost against a scripted ping program, so that the number of runs, the log entries and
 * the pauses can be compared exactly. A test hands the script to ping.Plan, calls PingHost and
 * then looks at the recorded arguments, the new entries in running.log and the pause lengths
 * caught by the fixture. The last test uses the ping program installed on the machine instead.
 */
#include "support/host_check.h"

#include "common/stand_in_ping.h"
#include "common/temp_home.h"
#include "support/run_log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

#include "common/qt_print.h"

#include <gtest/gtest.h>

namespace {

// The run log's entries as "Level message" (multi-line messages joined with '|').
QStringList Entries(const TTempHome& Home) {
    QFile f(Home.AppDir() + QStringLiteral("running.log"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    // Drops the time, which differs from run to run, and captures the level: " [<time> Error]
    // text" becomes "Error text".
    static const QRegularExpression head(QStringLiteral(R"(^ \[[^\]]* (Info|Warning|Error)\] )"));
    QStringList entries;
    for (const QString& line :
         QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        const auto m = head.match(line);
        const QString text =
            m.hasMatch() ? m.captured(1) + QLatin1Char(' ') + line.mid(m.capturedLength()) : line;
        // The entry for the start of the run comes from the log itself, not from PingHost.
        if (text.contains(QStringLiteral("程序开始运行")))
            continue;
        entries.append(text);
    }
    return entries;
}

class HostCheckTest : public ::testing::Test {
protected:
    HostCheckTest() {
        // Pauses are recorded instead of waited for. The lambda holds this, so the destructor has
        // to unset it; a later PingHost call outside the fixture would otherwise write to a
        // destroyed vector.
        SetPingPause([this](int ms) { pauses.push_back(ms); });
    }
    ~HostCheckTest() override { SetPingPause(nullptr); }

    // Declaration order matters: the log file and the ping folder lie inside home, so it is built
    // before them and destroyed after them.
    TTempHome home;
    TRunLogLifetime log;
    StandInPing ping{home.Path() + QStringLiteral("/bin")};
    std::vector<int> pauses;
};

const QString kReply = StandInPing::Reply();
#ifdef Q_OS_WIN
// One request with a one-second wait: Windows takes -w in milliseconds, Linux takes -W in seconds.
const QString kArguments = QStringLiteral("-w 1000 -n 1");
#else
const QString kArguments = QStringLiteral("-c 1 -W 1");
#endif
// A plan entry is the exit code followed by the output. Code 0 without reply text is a silent
// answer, not a failure.
const QString kNoReply = QStringLiteral("0 no answer");
const QString kFail = QStringLiteral("1 unreachable");

// The number counts failures, not runs: in the alternating case below the third run logs
// Failed(2).
QString Failed(int n) {
    return QStringLiteral("Error PING db 第%1次失败").arg(n);
}
const QString kCommandWarning = QStringLiteral("Warning ping %1 db").arg(kArguments);
const QString kOutputWarning = QStringLiteral("Warning no answer\\n"); // the output, its line break escaped

} // namespace

TEST_F(HostCheckTest, CountingRules) {
    const struct {
        const char* what;
        int attempts;
        // The last entry repeats once the plan is used up, so a single kFail serves all ten runs.
        QStringList plan;
        bool result;
        int runs;
        QStringList log;
        // A pause follows a failure, not a silent answer. With 120 attempts the tenth failure ends
        // the check before its pause, giving 9; with 5 attempts that limit is not reached and each
        // failure pauses, giving 5.
        int pauses;
    } cases[] = {
        {"no attempts", 0, {kReply}, false, 0, {}, 0},
        {"negative attempts", -3, {kReply}, false, 0, {}, 0},
        {"first run answers", 120, {kReply}, true, 1, {}, 0},
        {"answers without reply text use up attempts",
         3,
         {kNoReply},
         false,
         3,
         {kCommandWarning, kOutputWarning, kCommandWarning, kOutputWarning, kCommandWarning, kOutputWarning},
         0},
        {"every run fails: ten failures at most",
         120,
         {kFail},
         false,
         10,
         {Failed(1), Failed(2), Failed(3), Failed(4), Failed(5), Failed(6), Failed(7), Failed(8), Failed(9),
          Failed(10)},
         9},
        {"five attempts, all failing",
         5,
         {kFail},
         false,
         5,
         {Failed(1), Failed(2), Failed(3), Failed(4), Failed(5)},
         5},
        {"failures and silent answers alternate, then a reply",
         10,
         {kFail, kNoReply, kFail, kNoReply, kReply},
         true,
         5,
         {Failed(1), kCommandWarning, kOutputWarning, Failed(2), kCommandWarning, kOutputWarning},
         2},
    };
    for (const auto& c : cases) {
        ping.Plan(c.plan);
        pauses.clear();
        // The log keeps growing across the cases, so only entries past this count belong to the
        // current one.
        const qsizetype logBefore = Entries(home).size();
        EXPECT_EQ(PingHost(QStringLiteral("db"), c.attempts), c.result) << c.what;
        EXPECT_EQ(ping.Args().size(), c.runs) << c.what;
        EXPECT_EQ(Entries(home).mid(logBefore), c.log) << c.what;
        EXPECT_EQ(static_cast<int>(pauses.size()), c.pauses) << c.what;
        for (int ms : pauses)
            EXPECT_EQ(ms, 500) << c.what;
    }
}

TEST_F(HostCheckTest, HostIsOneArgumentAndNeverAnOption) {
    ping.Plan({kReply});
    EXPECT_TRUE(PingHost(QStringLiteral("db host;rm -rf x"), 1));
    EXPECT_EQ(ping.Args(), QStringList{kArguments + QStringLiteral(" db host;rm -rf x")});
    // The record above joins arguments with spaces and cannot show where one ends; the argument
    // list itself proves that the host stays whole.
    EXPECT_EQ(PingArguments(QStringLiteral("a b")).last(), QStringLiteral("a b"));

    ping.Plan({kReply});
    // ping would read a leading '-' as an option, so such a host is refused before any run, with
    // one error in the log.
    EXPECT_FALSE(PingHost(QStringLiteral("-f"), 5));
    EXPECT_TRUE(ping.Args().isEmpty()) << "ping must not run";
    const QStringList log = Entries(home);
    ASSERT_FALSE(log.isEmpty());
    EXPECT_TRUE(log.last().startsWith(QStringLiteral("Error PING -f "))) << log.last().toStdString();
}

TEST_F(HostCheckTest, AHangingLookupEndsAtTheDeadline) {
    // ping prints nothing while the name lookup hangs: the check kills it at the deadline.
    ping.Plan({kReply});
    ping.SetDelay(30);
    QString cause;
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(PingHost(QStringLiteral("db"), 120, 1500, &cause));
    // Twice the 1500 ms deadline, which leaves room for starting and killing the process on a slow
    // machine.
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_TRUE(cause.contains(QStringLiteral("秒内没有应答"))) << cause.toStdString();
    // The deadline covers the whole check: the first run uses it up and the other 119 attempts are
    // not started.
    EXPECT_EQ(ping.Args().size(), 1);

    // A set cancel flag ends it as quickly.
    std::atomic<bool> cancel{true};
    t.restart();
    EXPECT_FALSE(PingHost(QStringLiteral("db"), 120, 0, &cause, &cancel));
    EXPECT_LT(t.elapsed(), 1000);
    EXPECT_EQ(cause, QStringLiteral("已取消"));
}

TEST_F(HostCheckTest, MissingPingCountsAsFailedRuns) {
    // With no ping to be found on the path, each failed start is counted and logged like a run
    // that failed.
    qputenv("PATH", QByteArray("/nonexistent"));
    EXPECT_FALSE(PingHost(QStringLiteral("db"), 3));
    EXPECT_EQ(Entries(home), (QStringList{Failed(1), Failed(2), Failed(3)}));
}

TEST(HostCheck, RealPingOfLoopback) {
    if (QStandardPaths::findExecutable(QStringLiteral("ping")).isEmpty())
        GTEST_SKIP() << "no ping program installed";
    EXPECT_TRUE(PingHost(QStringLiteral("127.0.0.1"), 3));
}
