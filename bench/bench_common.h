#pragma once
// What the benchmarks share: the process-wide pool, created once for all of them.

#include "support/thread_pool.h"

inline void UseProcessPool() { static TProcThreadPoolLifetime pool; }
