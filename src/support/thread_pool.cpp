/*
 * Spreads a loop over threads by queueing a pointer to a job on the caller's stack. Workers sleep
 * until a job is queued or the pool stops; one that picks a job up draws indices from the same
 * atomic counter as the caller, so a slow index holds up just one thread. The caller works too,
 * then takes its job off the queue and waits for helpers still inside; only then may the job be
 * destroyed. Where both mutexes are held, the pool's is taken first.
 */
#include "support/thread_pool.h"

#include "support/exception.h"

#include <algorithm>
#include <atomic>
#include <cassert>

struct TProcThreadPool::Job {
    const TParallelMethod* Method = nullptr;
    int32_t EndIndex = 0;
    // Wider than an index, because a thread may draw a number past the end before it stops: with
    // EndIndex 2147483647 a 32-bit counter would overflow.
    std::atomic<int64_t> Next{0};
    std::atomic<bool> Failed{false};
    int32_t HelperSlots = 0; // guarded by the pool's mutex
    std::mutex Mutex;        // guards ActiveHelpers and Error
    std::condition_variable Done;
    int32_t ActiveHelpers = 0;
    std::exception_ptr Error;
};

namespace {
std::atomic<TProcThreadPool*> globalPool{nullptr};
}

int32_t TProcThreadPool::DefaultMaxThreadCount() {
    return std::max(1, static_cast<int32_t>(std::thread::hardware_concurrency()));
}

TProcThreadPool::TProcThreadPool(int32_t MaxThreadCount) : FMaxThreadCount(std::max(1, MaxThreadCount)) {
    FWorkers.reserve(static_cast<size_t>(FMaxThreadCount - 1));
    for (int32_t i = 1; i < FMaxThreadCount; ++i)
        FWorkers.emplace_back([this] { WorkerLoop(); });
}

TProcThreadPool::~TProcThreadPool() {
    {
        std::lock_guard lock(FMutex);
        // Set under the mutex, so a worker that has just tested the flag but is not yet asleep
        // cannot miss the wake-up.
        FStopping = true;
    }
    FWake.notify_all();
    for (auto& t : FWorkers)
        t.join();
}

void TProcThreadPool::RunIndices(Job& job) {
    // Relaxed order is enough: the flag only saves work, while the error itself is handed over
    // under job.Mutex.
    while (!job.Failed.load(std::memory_order_relaxed)) {
        const int64_t i = job.Next.fetch_add(1);
        if (i > job.EndIndex)
            break;
        try {
            (*job.Method)(static_cast<int32_t>(i));
        } catch (...) {
            std::lock_guard lock(job.Mutex);
            if (!job.Error)
                job.Error = std::current_exception();
            job.Failed.store(true);
        }
    }
}

void TProcThreadPool::WorkerLoop() {
    for (;;) {
        Job* job = nullptr;
        {
            std::unique_lock lock(FMutex);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            if (FStopping)
                return;
            job = FQueue.front();
            // The worker that takes the last slot also removes the job, so no more than
            // HelperSlots workers join it.
            if (--job->HelperSlots == 0)
                FQueue.pop_front();
            // Counted while the pool's mutex is held, so a caller that has taken its job off
            // the queue sees every helper that picked it up.
            std::lock_guard jobLock(job->Mutex);
            ++job->ActiveHelpers;
        }
        RunIndices(*job);
        {
            std::lock_guard jobLock(job->Mutex);
            // Notified with the job's mutex held: once the caller sees 0 it may destroy the job,
            // so nothing of it may be touched after the unlock.
            if (--job->ActiveHelpers == 0)
                job->Done.notify_all();
        }
    }
}

void TProcThreadPool::DoParallel(const TParallelMethod& Method, int32_t StartIndex, int32_t EndIndex,
                                 int32_t MaxThreads) {
    if (EndIndex < StartIndex)
        return;
    Job job;
    job.Method = &Method;
    job.EndIndex = EndIndex;
    job.Next.store(StartIndex);
    const int64_t count = static_cast<int64_t>(EndIndex) - StartIndex + 1;
    // Indices 0..2 with MaxThreads 16 on a pool of 8 give min(16, 8, 3) = 3 threads, that is 2
    // helpers and the caller.
    const int64_t threads = std::min<int64_t>({std::max(1, MaxThreads), FMaxThreadCount, count});
    // Workers count HelperSlots down under the pool's mutex; the caller keeps its own copy.
    const int32_t helpers = static_cast<int32_t>(threads - 1);
    job.HelperSlots = helpers;
    if (helpers > 0) {
        {
            std::lock_guard lock(FMutex);
            FQueue.push_back(&job);
        }
        for (int32_t i = 0; i < helpers; ++i)
            FWake.notify_one();
    }
    RunIndices(job);
    if (helpers > 0) {
        std::lock_guard lock(FMutex);
        // Still queued if fewer workers came than there were slots. A pointer left here would
        // dangle after the return; once it is gone, ActiveHelpers can only fall.
        const auto it = std::find(FQueue.begin(), FQueue.end(), &job);
        if (it != FQueue.end())
            FQueue.erase(it);
    }
    {
        std::unique_lock jobLock(job.Mutex);
        job.Done.wait(jobLock, [&] { return job.ActiveHelpers == 0; });
    }
    if (job.Error)
        std::rethrow_exception(job.Error);
}

TProcThreadPool* ProcThreadPool() {
    return globalPool.load();
}

TProcThreadPoolLifetime::TProcThreadPoolLifetime(int32_t MaxThreadCount)
    : FPool(std::make_unique<TProcThreadPool>(MaxThreadCount)) {
    TProcThreadPool* expected = nullptr;
    // On failure the first pool stays in place, and FPool, already built, joins its own workers as
    // the exception leaves.
    if (!globalPool.compare_exchange_strong(expected, FPool.get()))
        throw Exception("The parallel-for pool has been created twice");
}

TProcThreadPoolLifetime::~TProcThreadPoolLifetime() {
    globalPool.store(nullptr);
}

void DoParallel(const TParallelMethod& Method, int32_t StartIndex, int32_t EndIndex, int32_t MaxThreads) {
    if (TProcThreadPool* pool = ProcThreadPool()) {
        pool->DoParallel(Method, StartIndex, EndIndex, MaxThreads);
        return;
    }
    for (int32_t i = StartIndex; i <= EndIndex; ++i)
        Method(i);
}
