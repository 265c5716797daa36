// One drawing's database and computation work: LoadReadings of 三车间 at 960 x 1000 against
// the demo plant's per-minute samples, each iteration a different time (so the query runs
// every time). Needs the private server that ./run bench starts and fills.

#include "bench_common.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"

#include <benchmark/benchmark.h>

namespace {

void BM_LoadReadings(benchmark::State& state) {
    UseProcessPool();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    state.counters["samples"] = db.Samples;
    TWorkRoomMachineLayout layout;
    layout.ReadReadings = [&db](const QString& Machines, TDateTime Time) {
        return PlantDb::ReadingsAverages(db.DM->AppDBTran, Machines, Time);
    };
    layout.SetWorkroom(QStringLiteral("三车间"), 960, 1000);
    int k = 0;
    for (auto _ : state) {
        layout.LoadedTime = 0;
        const TDateTime t = db.Time(k++);
        if (!layout.LoadReadings(t)) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
        benchmark::DoNotOptimize(layout.TempGrid.data());
    }
}

} // namespace

BENCHMARK(BM_LoadReadings)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
