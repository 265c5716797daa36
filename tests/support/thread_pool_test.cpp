/*
 * Runs DoParallel over index ranges that include both ends and checks coverage, thread limits,
 * errors, nesting, concurrent callers and the process-wide pool. Tasks leave their results in
 * counters or in a Recorder, which the test reads once the call has returned. That reading takes
 * no lock, so it relies on DoParallel not returning while a task is still running.
 */
#include "support/thread_pool.h"

#include "support/exception.h"

#include "common/qt_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace {

// Records which threads ran tasks and how many ran at the same time.
struct Recorder {
    // Guards the set only; the two counters are atomic and are changed outside the lock.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    // Tasks between Enter and Leave. An Enter without its Leave would make later peaks too high.
    std::atomic<int> running{0};
    std::atomic<int> peak{0};

    void Enter() {
        {
            std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        }
        const int now = ++running;
        // Raises peak to now unless another thread has stored as much already. A failed exchange
        // reloads seen: with now = 3 and seen = 2, a rival's 4 ends the loop, and a spurious
        // failure just tries again.
        int seen = peak.load();
        while (now > seen && !peak.compare_exchange_weak(seen, now)) {
        }
    }
    void Leave() { --running; }
};

} // namespace

TEST(ThreadPool, EveryIndexRunsOnceAndAllAreDoneOnReturn) {
    TProcThreadPool pool(4);
    const struct {
        int start, end;
        // The ranges include a single index, negative indices and fewer indices than threads.
        int maxThreads;
    } cases[] = {{0, 0, 4}, {0, 59, 4}, {5, 1004, 3}, {-3, 3, 2}, {0, 9, 1}, {0, 2, 16}};
    for (const auto& c : cases) {
        // Both ends belong to the range: 5..1004 has 1000 indices.
        const int count = c.end - c.start + 1;
        std::vector<std::atomic<int>> runs(static_cast<size_t>(count));
        pool.DoParallel(
            [&](int32_t i) {
                // Uneven task lengths make the threads finish out of step.
                if (i % 7 == 0)
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                // Subtracting the start keeps the slot in range: index -3 of -3..3 goes to slot 0.
                ++runs[static_cast<size_t>(i - c.start)];
            },
            c.start, c.end, c.maxThreads);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1)
                << "range " << c.start << ".." << c.end << " index " << i;
    }
}

TEST(ThreadPool, EmptyRangeRunsNothing) {
    TProcThreadPool pool(2);
    int calls = 0;
    // An end below the start means no indices. The plain int is enough because no task may touch
    // it.
    pool.DoParallel([&](int32_t) { ++calls; }, 3, 2, 4);
    EXPECT_EQ(calls, 0);
}

TEST(ThreadPool, UsesAtMostTheGivenThreadsWithTheCallerAmongThem) {
    // The expected limit is the smaller of the two maxima but at least one, the caller: {4, 2}
    // gives 2 and {0, 8} gives 1.
    const struct {
        int maxThreads;
        int poolMax; // the pool's own limit
        int expectedLimit;
    } cases[] = {{4, 8, 4}, {1, 8, 1}, {4, 2, 2}, {0, 8, 1}};
    for (const auto& c : cases) {
        TProcThreadPool p(c.poolMax);
        Recorder rec;
        p.DoParallel(
            [&](int32_t) {
                rec.Enter();
                // Holds the task between Enter and Leave long enough for overlapping tasks to show
                // in the peak.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                rec.Leave();
            },
            0, 39, c.maxThreads);
        EXPECT_LE(static_cast<int>(rec.threads.size()), c.expectedLimit) << "max " << c.maxThreads;
        EXPECT_LE(rec.peak.load(), c.expectedLimit) << "max " << c.maxThreads;
        EXPECT_TRUE(rec.threads.count(std::this_thread::get_id())) << "the caller takes part";
    }
}

TEST(ThreadPool, HelpersJoinWhenTheWorkIsLong) {
    // Not a limit check: the pool really spreads the work when it may.
    TProcThreadPool pool(4);
    Recorder rec;
    pool.DoParallel(
        [&](int32_t) {
            rec.Enter();
            // The 40 tasks would take at least 200 ms on one thread, which gives a helper time to
            // join. Two threads are enough to pass, since the scheduler does not promise all four
            // a share.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            rec.Leave();
        },
        0, 39, 4);
    EXPECT_GE(rec.threads.size(), 2u);
}

TEST(ThreadPool, TaskErrorIsRaisedInTheCaller) {
    TProcThreadPool pool(4);
    for (int maxThreads : {1, 4}) {
        std::atomic<int> done{0};
        try {
            pool.DoParallel(
                [&](int32_t i) {
                    if (i == 5)
                        throw Exception("task 5 failed");
                    ++done;
                },
                0, 999, maxThreads);
            // Reached only when DoParallel returns normally, so a swallowed error fails the test.
            ADD_FAILURE() << "no error reached the caller";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "task 5 failed");
        }
        // On one thread the order is fixed: no index starts after the failure.
        if (maxThreads == 1) {
            // Indices 0 to 4 have counted and index 5 throws before its increment, hence 5.
            EXPECT_EQ(done.load(), 5);
        }
    }
    // The pool is usable afterwards.
    std::atomic<int> after{0};
    pool.DoParallel([&](int32_t) { ++after; }, 0, 99, 4);
    EXPECT_EQ(after.load(), 100);
}

TEST(ThreadPool, NestedCallsFinish) {
    TProcThreadPool pool(3);
    std::atomic<int> inner{0};
    // Outer tasks can occupy the whole pool while they make inner calls, so an inner call that
    // waited for a free helper could hang. Ten outer indices times ten inner ones give 100.
    pool.DoParallel([&](int32_t) { pool.DoParallel([&](int32_t) { ++inner; }, 0, 9, 3); }, 0, 9, 3);
    EXPECT_EQ(inner.load(), 100);
}

TEST(ThreadPool, ConcurrentCallersShareThePool) {
    TProcThreadPool pool(4);
    std::atomic<int> total{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < 3; ++t)
        callers.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                pool.DoParallel([&](int32_t) { ++total; }, 0, 19, 4);
        });
    for (auto& t : callers)
        t.join();
    EXPECT_EQ(total.load(), 3 * 50 * 20);
}

TEST(ThreadPool, ProcessWidePoolLivesWithItsLifetimeObject) {
    // The test needs a process in which no lifetime object is alive at this point.
    ASSERT_EQ(ProcThreadPool(), nullptr);
    {
        // Without a pool every index runs on the calling thread.
        std::set<std::thread::id> threads;
        // The unguarded set is correct only because the calls stay on one thread.
        DoParallel([&](int32_t) { threads.insert(std::this_thread::get_id()); }, 0, 9, 4);
        EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
    }
    {
        TProcThreadPoolLifetime lifetime(4);
        ASSERT_NE(ProcThreadPool(), nullptr);
        EXPECT_EQ(ProcThreadPool()->MaxThreadCount(), 4);
        // Only one lifetime object may exist at a time; a second is refused with an Exception.
        EXPECT_THROW(TProcThreadPoolLifetime second(2), Exception);
        std::atomic<int> runs{0};
        DoParallel([&](int32_t) { ++runs; }, 1, 50, 4);
        EXPECT_EQ(runs.load(), 50);
    }
    EXPECT_EQ(ProcThreadPool(), nullptr);
}
