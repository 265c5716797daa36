#pragma once
// The process-wide parallel-for pool used by the field computation.
//
// DoParallel(Method, StartIndex, EndIndex, MaxThreads) calls Method(Index) once for every
// index StartIndex..EndIndex on at most MaxThreads threads, the calling thread among them,
// and returns only when every started index has finished. The first exception a task throws
// is thrown again in the caller; indices not yet started when it happened are skipped.
// Nested calls from inside a task are safe: the caller always works through its own indices.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using TParallelMethod = std::function<void(int32_t Index)>;

class TProcThreadPool {
public:
    // MaxThreadCount counts the caller too, so MaxThreadCount - 1 workers are started.
    explicit TProcThreadPool(int32_t MaxThreadCount = DefaultMaxThreadCount());
    ~TProcThreadPool();
    TProcThreadPool(const TProcThreadPool&) = delete;
    TProcThreadPool& operator=(const TProcThreadPool&) = delete;

    int32_t MaxThreadCount() const { return FMaxThreadCount; }
    void DoParallel(const TParallelMethod& Method, int32_t StartIndex, int32_t EndIndex, int32_t MaxThreads);

    // The machine's hardware threads (at least 1).
    static int32_t DefaultMaxThreadCount();

private:
    struct Job;
    void WorkerLoop();
    static void RunIndices(Job& job);

    int32_t FMaxThreadCount;
    std::mutex FMutex;
    std::condition_variable FWake;
    std::deque<Job*> FQueue; // jobs that still accept helpers
    bool FStopping = false;
    std::vector<std::thread> FWorkers;
};

// The process-wide pool; nullptr while none is alive.
TProcThreadPool* ProcThreadPool();

// Creates the process-wide pool and tears it down (workers joined) when it goes out of scope.
class TProcThreadPoolLifetime {
public:
    explicit TProcThreadPoolLifetime(int32_t MaxThreadCount = TProcThreadPool::DefaultMaxThreadCount());
    ~TProcThreadPoolLifetime();
    TProcThreadPoolLifetime(const TProcThreadPoolLifetime&) = delete;
    TProcThreadPoolLifetime& operator=(const TProcThreadPoolLifetime&) = delete;

private:
    std::unique_ptr<TProcThreadPool> FPool;
};

// Runs on the process-wide pool; without one, every index runs on the calling thread.
void DoParallel(const TParallelMethod& Method, int32_t StartIndex, int32_t EndIndex, int32_t MaxThreads);
