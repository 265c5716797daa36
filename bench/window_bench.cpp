// The window while an animation plays on a 4K screen, against the demo plant of ./run bench:
// how long the event loop goes without handling an event (a key pressed during the run waits at
// most that long), and how long each frame stays on screen.

#include "app/animation_recorder.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "app/main_form.h"
#include "bench_common.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>

namespace {

void BM_AnimationStalls(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form;
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        form.cbxWorkrooms->setCurrentIndex(0);
    }
    form.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    form.show();
    QCoreApplication::processEvents();
    constexpr int kProbeMs = 5;
    double worstStall = 0, stallSum = 0;
    int64_t probes = 0;
    int shortestFrame = 1 << 30, longestFrame = 0;
    int k = 0;
    for (auto _ : state) {
        // Two hours in quarter-hour steps: eight frames and the end.
        const TDateTime from = db.Time(k++);
        form.dtpFrom->SetDateTime(from);
        form.dtpTo->SetDateTime(from + 2.0 / 24);
        // As in the window: the start time is on screen when the animation is started.
        form.DrawFields(from, true, false);
        QCoreApplication::processEvents();
        QEventLoop loop;
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        qint64 last = 0;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double stall = std::max(0.0, (now - last) / 1e6 - kProbeMs);
            worstStall = std::max(worstStall, stall);
            stallSum += stall;
            ++probes;
            last = now;
            if (!form.AnimationRunning())
                loop.quit();
        });
        form.sbtStartAnimationClick();
        clock.start();
        probe.start();
        loop.exec();
        if (!form.LastAnimation() || form.LastAnimation()->FrameCount() < 2) {
            state.SkipWithError("no animation: fill the plant first");
            break;
        }
        const std::vector<int> delays = form.LastAnimation()->Delays();
        for (size_t i = 0; i + 1 < delays.size(); ++i) { // the last is the end picture's
            shortestFrame = std::min(shortestFrame, delays[i]);
            longestFrame = std::max(longestFrame, delays[i]);
        }
    }
    state.counters["stall_max_ms"] = worstStall;
    state.counters["stall_mean_ms"] = probes ? stallSum / static_cast<double>(probes) : 0;
    state.counters["frame_min_ms"] = shortestFrame;
    state.counters["frame_max_ms"] = longestFrame;
    state.SetLabel(QStringLiteral("field images %1x%2")
                       .arg(form.imgTemp->Picture().width())
                       .arg(form.imgTemp->Picture().height())
                       .toStdString());
}

// Starts the process's peak resident memory afresh (Linux), so earlier benchmarks do not count.
void ResetPeak() {
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// The process's peak resident memory in MiB since ResetPeak (Linux; 0 elsewhere).
double PeakMiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toDouble() / 1024;
    return 0;
}

// Three days played in 101 frames in a window of the benchmark's size, then saved: the process's peak memory
// over the run and the save, and the size of the GIF.
void BM_AnimationSave(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form;
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        form.cbxWorkrooms->setCurrentIndex(0);
    }
    form.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    form.show();
    QCoreApplication::processEvents();
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/animation.gif");
    const TDateTime to = db.Time(0);
    ResetPeak();
    for (auto _ : state) {
        form.dtpFrom->SetDateTime(to - 3);
        form.dtpTo->SetDateTime(to);
        form.DrawFields(to - 3, true, false);
        QEventLoop loop;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (!form.AnimationRunning())
                loop.quit();
        });
        form.sbtStartAnimationClick();
        check.start(50);
        loop.exec();
        form.SaveAnimation(file);
    }
    state.counters["frames"] =
        form.LastAnimation() ? static_cast<double>(form.LastAnimation()->FrameCount()) : 0;
    state.counters["peak_MiB"] = PeakMiB();
    state.counters["gif_MiB"] = static_cast<double>(QFileInfo(file).size()) / (1 << 20);
}

} // namespace

BENCHMARK(BM_AnimationSave)
    ->Name("BM_AnimationSave/101frames/1920x1080")
    ->Args({1920, 1080})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_AnimationSave)
    ->Name("BM_AnimationSave/101frames/3840x2160")
    ->Args({3840, 2160})
    ->Unit(benchmark::kSecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_AnimationStalls)
    ->Name("BM_AnimationStalls/3840x2160")
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
