// The worker's channels against the private server: each client's newest request wins within
// its own channel only, the channels are served in turn on the one connection, and a channel or
// worker that goes away leaves the others working.

#include "data/query_worker.h"

#include "common/test_db.h"
#include "common/until.h"
#include "sql/sql_db.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QStringList>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace {

class QueryWorkerTest : public ::testing::Test {
protected:
    QueryWorkerTest() {
        LoadSystemClientLibrary();
        db.Configure(connection);
        connection.Transaction = &transaction;
        worker = std::make_unique<TQueryWorker>(connection, inUse);
    }
    ~QueryWorkerTest() override {
        worker.reset();
        connection.Close();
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
    TSQLConnection connection{QStringLiteral("WorkerTest")};
    TSQLTransaction transaction{&connection};
    QRecursiveMutex inUse;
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

TEST_F(QueryWorkerTest, ARequestWaitsForAnotherThreadsUseAndTheKeepAliveIsSkipped) {
    const auto window = worker->NewChannel();
    const auto keepAlive = worker->NewChannel(true);
    bool keepAliveRan = false;
    {
        // The window's thread publishing a build: the connection is its own meanwhile.
        const QMutexLocker publishing(&inUse);
        window->Request(Sleep(QStringLiteral("w1"), 0), Answer(QStringLiteral("w1")));
        ASSERT_TRUE(Until([&] { return window->Running(); }));
        keepAlive->Request([&](TSQLTransaction&) { keepAliveRan = true; }, Answer(QStringLiteral("k1")));
        // The drawing waits for the lock; the keep-alive's turn comes only after it.
        QTest::qWait(300);
        EXPECT_TRUE(Ran().isEmpty());
        EXPECT_TRUE(answered.isEmpty());
    }
    ASSERT_TRUE(Until([&] { return !window->Waiting() && !keepAlive->Waiting(); }));
    EXPECT_EQ(Ran(), QStringList{QStringLiteral("w1")});
    EXPECT_EQ(answered, (QStringList{QStringLiteral("w1"), QStringLiteral("k1")}));
    EXPECT_TRUE(keepAliveRan) << "the connection was free by the keep-alive's turn";

    // While another thread holds the connection, the keep-alive's request is answered unrun.
    keepAliveRan = false;
    answered.clear();
    QThread holder;
    QMutex held;
    held.lock();
    QObject onHolder;
    onHolder.moveToThread(&holder);
    holder.start();
    std::atomic<bool> holding = false;
    QMetaObject::invokeMethod(&onHolder, [&] {
        const QMutexLocker lock(&inUse);
        holding = true;
        const QMutexLocker wait(&held);
    });
    ASSERT_TRUE(Until([&] { return holding.load(); }));
    keepAlive->Request([&](TSQLTransaction&) { keepAliveRan = true; }, Answer(QStringLiteral("k2")));
    ASSERT_TRUE(Until([&] { return !keepAlive->Waiting(); }));
    EXPECT_EQ(answered, QStringList{QStringLiteral("k2")});
    EXPECT_FALSE(keepAliveRan);
    held.unlock();
    holder.quit();
    holder.wait();
    onHolder.moveToThread(QThread::currentThread());
}

TEST_F(QueryWorkerTest, AWorkerGoingAwayBreaksOffItsStatementAndLeavesTheConnectionUsable) {
    const auto window = worker->NewChannel();
    window->Request(Sleep(QStringLiteral("long"), 30), Answer(QStringLiteral("long")));
    ASSERT_TRUE(Until([&] { return window->Running(); }));
    QTest::qWait(200);
    QElapsedTimer took;
    took.start();
    worker.reset();
    // Not run again on a new connection: the thread ends long before the statement would.
    EXPECT_LT(took.elapsed(), 10000);
    EXPECT_TRUE(answered.isEmpty());
    // The next user of the connection opens it again.
    worker = std::make_unique<TQueryWorker>(connection, inUse);
    const auto next = worker->NewChannel();
    next->Request(Sleep(QStringLiteral("next"), 0), Answer(QStringLiteral("next")));
    ASSERT_TRUE(Until([&] { return !next->Waiting(); }));
    EXPECT_EQ(answered, QStringList{QStringLiteral("next")});
}

} // namespace
