// Work that grows with a plan's machines, at 120 (三车间), 2 000 and the most a plan may have:
// one drawing of a minute's readings (stored into the machines, gaps filled, fields computed,
// both images and the machines painted at 960x1000), and an eight-hour shift report at
// per-minute resolution from samples held in memory (its figures and its two pictures). Every
// seventh machine is silent, so the gap filling has work. CPU times are the process's.

#include "bench_common.h"
#include "model/room_plan.h"
#include "model/sample_store.h"
#include "model/shift_figures.h"
#include "model/work_room_layout.h"
#include "report/shift_report.h"
#include "view/color_scale.h"
#include "view/view_renderer.h"

#include <QDateTime>

#include <benchmark/benchmark.h>

namespace {

// Machines in two facing rows along a room of 120 m; numbers BF1.. like the plant's.
TRoomPlan PlanOf(int Machines) {
    TRoomPlan p;
    p.Workroom = QStringLiteral("规模车间");
    p.Width = 40894;
    p.Length = 121818;
    p.LeftX = 11060;
    p.RightX = 29693;
    const int pairs = Machines / 2;
    for (int side = 0; side < 2; ++side)
        for (int k = 0; k < pairs; ++k)
            p.Machines.push_back({QStringLiteral("BF%1").arg(side * pairs + k + 1), side == 0,
                                  1000 + static_cast<int>(static_cast<qint64>(k) * 119000 / pairs)});
    return p;
}

double TemperatureOf(int I, int Minute) {
    return 22 + 0.07 * (I % 120) + 0.002 * (Minute % 60);
}
double HumidityOf(int I) {
    return 55 + 0.1 * (I % 40);
}

void BM_DrawingMachines(benchmark::State& state) {
    BenchApp();
    UseProcessPool();
    const TRoomPlan plan = PlanOf(static_cast<int>(state.range(0)));
    TWorkRoomMachineLayout layout;
    layout.LogImplausible = false;
    layout.SetPlan(plan, 960, 1000);
    TReadingRows rows;
    for (int i = 0; i < static_cast<int>(plan.Machines.size()); ++i)
        if (i % 7 != 3)
            rows.push_back({plan.Machines[static_cast<size_t>(i)].Name, TemperatureOf(i, 0), HumidityOf(i)});
    const TColorScales scales;
    const TFieldOptions options;
    QImage temp(960, 1000, QImage::Format_RGB32), hum(960, 1000, QImage::Format_RGB32);
    const TDateTime time = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 1), QTime(12, 0)));
    for (auto _ : state) {
        layout.ApplyReadings(time, rows);
        benchmark::DoNotOptimize(DrawView(layout, scales, options, temp, hum, plan.Workroom, time));
    }
    state.counters["machines"] = static_cast<double>(plan.Machines.size());
}

void BM_ShiftReportMachines(benchmark::State& state) {
    BenchApp();
    UseProcessPool();
    TShiftReport report;
    report.Plan = PlanOf(static_cast<int>(state.range(0)));
    QStringList names;
    for (const TPlanMachine& m : report.Plan.Machines)
        names.append(m.Name);
    const TDateTime from = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 1), QTime(8, 0)));
    const TDateTime to = from + 8.0 / 24;
    const TDateTime loadFrom = from - kExcursionLookBackMinutes / 1440.0;
    TSampleStore samples = TSampleStore::Empty(QuotedMachineNumbers(names), loadFrom, to, to + 1);
    const int minutes = static_cast<int>(std::lround((to - loadFrom) * 1440)) + 11;
    for (int i = 0; i < names.size(); ++i)
        if (i % 7 != 3)
            for (int minute = -10; minute < minutes; ++minute)
                samples.Add(names[i], loadFrom + minute / 1440.0, TemperatureOf(i, minute), HumidityOf(i));
    for (auto _ : state) {
        report.Figures = ComputeShiftFigures(report.Plan, samples, from, to, {});
        DrawShiftPictures(report, samples);
        benchmark::DoNotOptimize(report.EndPicture.bits());
    }
    state.counters["machines"] = static_cast<double>(names.size());
    state.counters["samples"] = static_cast<double>(samples.SampleCount());
}

} // namespace

BENCHMARK(BM_DrawingMachines)
    ->Arg(120)
    ->Arg(2000)
    ->Arg(kMaxPlanMachines)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ShiftReportMachines)
    ->Arg(120)
    ->Arg(2000)
    ->Arg(kMaxPlanMachines)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->Iterations(1);
