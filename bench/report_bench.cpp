// The shift report of 三车间 over eight hours at per-minute resolution against the demo plant's
// samples: the samples read in one statement, the 480 minutes' averages, floors and map, the
// excursions, the two pictures, and the PDF written (in memory). Each iteration a different
// span, so the statement runs every time. Needs the private server that ./run bench starts
// and fills.

#include "bench_common.h"
#include "model/room_plan.h"
#include "plantdb/plant_db.h"
#include "report/shift_report.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ShiftReport(benchmark::State& state) {
    BenchApp();
    UseProcessPool();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TRoomPlan plan;
    BuiltInPlan(QStringLiteral("三车间"), plan);
    const bool pdf = state.range(0) != 0;
    int k = 0;
    double excursions = 0;
    for (auto _ : state) {
        // Whole-minute spans ending a day or more before the last sample, 37 minutes apart.
        const TDateTime to = std::floor((db.LastSample - 1 - (k++ % 40) * 37.0 / 1440) * 1440) / 1440;
        const TShiftSampleSpan span = ShiftSampleSpan(plan, to - 8.0 / 24, to);
        const TShiftReport report =
            MakeShiftReport(PlantDb::SamplesOfSpan(db.DM->AppDBTran, span.Machines, span.From, span.To), plan,
                            to - 8.0 / 24, to, {});
        if (report.Figures.MinutesWithFields == 0) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
        excursions += static_cast<double>(report.Figures.Excursions.size());
        if (pdf)
            benchmark::DoNotOptimize(ShiftReportPdf(report).size());
    }
    state.counters["excursions"] = benchmark::Counter(excursions, benchmark::Counter::kAvgIterations);
}

} // namespace

// 0: the report's figures and pictures; 1: the PDF written too.
BENCHMARK(BM_ShiftReport)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);
