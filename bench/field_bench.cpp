// Field computation of the two-row hall at the grid of the examples (440 x 467), on the
// process-wide pool as the program runs it (960x1000 is in floor_bench.cpp).

#include "bench_common.h"
#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ComputeFields(benchmark::State& state) {
    UseProcessPool();
    TWorkRoomMachineLayout l;
    l.SetWorkroom(QStringLiteral("三车间"), static_cast<int32_t>(state.range(0)),
                  static_cast<int32_t>(state.range(1)));
    for (int i = 0; i < l.MachineCount; ++i)
        l.SetReading(l.Machines[i].Name, 22 + 0.07 * i, 55 + 0.1 * (i % 40), 0);
    for (auto _ : state) {
        l.ComputeFields(&l);
        benchmark::DoNotOptimize(l.TempGrid.data());
        benchmark::ClobberMemory();
    }
    state.counters["threads"] = ProcThreadPool()->MaxThreadCount();
}

} // namespace

BENCHMARK(BM_ComputeFields)->Args({440, 467})->Unit(benchmark::kMillisecond)->UseRealTime();
