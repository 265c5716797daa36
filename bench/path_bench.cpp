// The paths a user waits on, against the plant of ./run bench: a window drawing from readings
// already in memory (what a move along the time does once the samples are loaded), and the
// headless render to PNG as a whole process, with its CPU time and peak memory.

#include "app/image_control.h"
#include "app/main_form.h"
#include "bench_common.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

// The window at the benchmark's size showing 三车间; each iteration stores the readings of
// another time (read from the server before the clock runs) and draws them: the field
// computation, the pixels, machines and markers, and the field images painted on screen.
void BM_WindowDrawing(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form(*db.DM);
    ShowWorkroom(form, QSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1))));
    QCoreApplication::processEvents();
    // The first drawing sets the plan at the window's size and reads the first time.
    form.DrawFields(db.Time(0), true, false);
    WaitForDrawing(form);
    constexpr int kTimes = 16;
    std::vector<std::pair<TDateTime, TReadingRows>> readings;
    const QString machines = form.Layout()->QuotedMachineList();
    for (int k = 0; k < kTimes; ++k) {
        readings.emplace_back(db.Time(k), PlantDb::ReadingsAverages(db.DM->AppDBTran, machines, db.Time(k)));
    }
    int k = 0;
    for (auto _ : state) {
        const auto& [time, rows] = readings[static_cast<size_t>(k++ % kTimes)];
        form.Layout()->ApplyReadings(time, rows);
        form.DrawFields(time, true, false);
        // What the drawing updates is on screen.
        form.imgTemp->repaint();
        form.imgRH->repaint();
        if (form.WaitingForReadings() || !form.FieldsShown) {
            state.SkipWithError("the drawing did not come from memory: fill the plant first");
            break;
        }
    }
    state.SetLabel(QStringLiteral("field images %1x%2")
                       .arg(form.imgTemp->Picture().width())
                       .arg(form.imgTemp->Picture().height())
                       .toStdString());
}

#ifdef Q_OS_LINUX
// zudazu --render of 三车间 to PNG at the benchmark's field size, as a process of its own: its
// CPU time (user and system) and peak resident memory as GNU time reports them (a child that
// this large process started itself would count this process's memory in its peak), and the
// file's size. The third argument: 0 the picture alone, 1 with the grids' CSV, 2 the comparison
// with the same time a day before.
void BM_RenderProcess(benchmark::State& state) {
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/render.png");
    const QString report = dir.path() + QStringLiteral("/time.txt");
    double cpu = 0, peak = 0;
    int runs = 0, k = 0;
    for (auto _ : state) {
        QProcess render;
        render.setStandardOutputFile(QProcess::nullDevice());
        const TDateTime at = db.Time(k++);
        QStringList arguments{QStringLiteral("-f"),
                              QStringLiteral("%U %S %M"),
                              QStringLiteral("-o"),
                              report,
                              QStringLiteral(ZUDAZU_PROGRAM),
                              QStringLiteral("--render=") + out,
                              QStringLiteral("--workroom=三车间"),
                              QStringLiteral("--time=") +
                                  DateTimeToQDateTime(at).toString(QStringLiteral("yyyy-MM-dd hh:mm")),
                              QStringLiteral("--size=%1x%2").arg(state.range(0)).arg(state.range(1))};
        if (state.range(2) == 1)
            arguments << QStringLiteral("--csv=") + dir.path() + QStringLiteral("/grid.csv");
        if (state.range(2) == 2)
            arguments << QStringLiteral("--compare=") +
                             DateTimeToQDateTime(at - 1).toString(QStringLiteral("yyyy-MM-dd hh:mm"));
        render.start(QStringLiteral("/usr/bin/time"), arguments);
        if (!render.waitForFinished(120000) || render.exitStatus() != QProcess::NormalExit ||
            render.exitCode() != 0) {
            state.SkipWithError("the render failed (is GNU time installed, the plant filled?)");
            break;
        }
        QFile times(report);
        times.open(QIODevice::ReadOnly);
        const QList<QByteArray> fields = times.readAll().trimmed().split(' ');
        if (fields.size() != 3) {
            state.SkipWithError("GNU time gave no report");
            break;
        }
        cpu += fields[0].toDouble() + fields[1].toDouble();
        peak = std::max(peak, fields[2].toDouble() / 1024);
        ++runs;
    }
    if (runs > 0) {
        state.counters["cpu_s"] = cpu / runs;
        state.counters["peak_MiB"] = peak;
        state.counters["png_MiB"] = static_cast<double>(QFileInfo(out).size()) / (1 << 20);
    }
}
#endif

} // namespace

BENCHMARK(BM_WindowDrawing)
    ->Name("BM_WindowDrawing/1920x1080")
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
BENCHMARK(BM_WindowDrawing)
    ->Name("BM_WindowDrawing/3840x2160")
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(2);
#ifdef Q_OS_LINUX
BENCHMARK(BM_RenderProcess)
    ->Name("BM_RenderProcess/960x1000")
    ->Args({960, 1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(9);
BENCHMARK(BM_RenderProcess)
    ->Name("BM_RenderProcess/3840x4000")
    ->Args({3840, 4000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
BENCHMARK(BM_RenderProcess)
    ->Name("BM_RenderCsvProcess/960x1000")
    ->Args({960, 1000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);
BENCHMARK(BM_RenderProcess)
    ->Name("BM_CompareProcess/3840x4000")
    ->Args({3840, 4000, 2})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
#endif
