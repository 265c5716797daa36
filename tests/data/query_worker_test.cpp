// The worker's channels against the private server: each client's newest request wins within
// its own channel only, the channels are served in turn on the one connection, and a channel or
// worker that goes away leaves the others working.

#include "data/query_worker.h"

#include "common/test_db.h"
#include "common/until.h"
#include "sql/sql_db.h"

#include <QMutex>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace {

class QueryWorkerTest : public ::testing::Test {
protected:
    QueryWorkerTest() {
        LoadSystemClientLibrary();
        db.Configure(like);
        worker = std::make_unique<TQueryWorker>(QStringLiteral("WorkerTest"), like, nullptr);
    }

    // A statement that holds the thread for Seconds, then notes Name as run.
    TQueryWorker::TQuery Sleep(const QString& Name, double Seconds) {
        return [this, Name, Seconds](TSQLTransaction& Transaction) {
            TSQLQuery q(&Transaction);
            q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
            q.SetSQL(QStringLiteral("select sleep(%1)").arg(Seconds));
            q.Open();
            const QMutexLocker lock(&ranLock);
            ran.append(Name);
        };
    }
    // The outcome handler that notes Name as answered.
    TQueryWorker::TDone Answer(const QString& Name) {
        return [this, Name](const QString& Error, bool) { answered.append(Error.isEmpty() ? Name : Error); };
    }
    QStringList Ran() {
        const QMutexLocker lock(&ranLock);
        return ran;
    }

    TTestDb db = TTestDb::FromEnvironment();
    TSQLConnection like{QStringLiteral("WorkerTest")};
    std::unique_ptr<TQueryWorker> worker;
    QMutex ranLock;
    QStringList ran;      // on the worker's thread, in the order run
    QStringList answered; // on the test's thread
};

TEST_F(QueryWorkerTest, EachChannelsNewestRequestWinsAndTheChannelsTakeTurns) {
    const auto window = worker->NewChannel();
    const auto dialog = worker->NewChannel();
    // The window's first request holds the thread; meanwhile it asks twice more (the second
    // replaces the first of them), and the dialog asks once.
    window->Request(Sleep(QStringLiteral("w1"), 0.3), Answer(QStringLiteral("w1")));
    ASSERT_TRUE(Until([&] { return window->Running(); }));
    window->Request(Sleep(QStringLiteral("w2"), 0), Answer(QStringLiteral("w2")));
    dialog->Request(Sleep(QStringLiteral("d1"), 0), Answer(QStringLiteral("d1")));
    window->Request(Sleep(QStringLiteral("w3"), 0), Answer(QStringLiteral("w3")));
    EXPECT_TRUE(window->Waiting());
    EXPECT_TRUE(dialog->Waiting());
    ASSERT_TRUE(Until([&] { return !window->Waiting() && !dialog->Waiting() && !worker->Running(); }));
    // w1 ran but was replaced; w2 never ran; the dialog's turn came before the window's next.
    EXPECT_EQ(Ran(), (QStringList{QStringLiteral("w1"), QStringLiteral("d1"), QStringLiteral("w3")}));
    EXPECT_EQ(answered, (QStringList{QStringLiteral("d1"), QStringLiteral("w3")}));
}

TEST_F(QueryWorkerTest, AbandoningOrDroppingAChannelLeavesTheOthersAnswered) {
    auto window = worker->NewChannel();
    const auto plan = worker->NewChannel();
    const auto report = worker->NewChannel();
    window->Request(Sleep(QStringLiteral("w1"), 0.3), Answer(QStringLiteral("w1")));
    ASSERT_TRUE(Until([&] { return window->Running(); }));
    plan->Request(Sleep(QStringLiteral("p1"), 0), Answer(QStringLiteral("p1")));
    report->Request(Sleep(QStringLiteral("r1"), 0), Answer(QStringLiteral("r1")));
    // The plan window gives up its request; the main window goes away while its own runs.
    plan->Abandon();
    EXPECT_FALSE(plan->Waiting());
    EXPECT_TRUE(report->Waiting());
    window.reset();
    ASSERT_TRUE(Until([&] { return !report->Waiting() && !worker->Running(); }));
    EXPECT_EQ(Ran(), (QStringList{QStringLiteral("w1"), QStringLiteral("r1")}));
    EXPECT_EQ(answered, QStringList{QStringLiteral("r1")});
    // A channel outliving its worker asks nothing more of it.
    worker.reset();
    report->Request(Sleep(QStringLiteral("r2"), 0), Answer(QStringLiteral("r2")));
    EXPECT_FALSE(report->Waiting());
}

TEST_F(QueryWorkerTest, AFailureReachesOnlyItsOwnChannel) {
    const auto a = worker->NewChannel();
    const auto b = worker->NewChannel();
    a->Request(
        [](TSQLTransaction& Transaction) {
            TSQLQuery q(&Transaction);
            q.SetSQL(QStringLiteral("select * from no_such_table_here"));
            q.Open();
        },
        [this](const QString& Error, bool Lost) {
            EXPECT_FALSE(Lost);
            answered.append(QStringLiteral("a:") + (Error.contains(QStringLiteral("no_such_table_here"))
                                                        ? QStringLiteral("failed")
                                                        : Error));
        });
    b->Request(Sleep(QStringLiteral("b1"), 0), Answer(QStringLiteral("b1")));
    ASSERT_TRUE(Until([&] { return !a->Waiting() && !b->Waiting(); }));
    EXPECT_EQ(answered, (QStringList{QStringLiteral("a:failed"), QStringLiteral("b1")}));
}

} // namespace
