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
#include <QSignalBlocker>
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

} // namespace

BENCHMARK(BM_AnimationStalls)
    ->Name("BM_AnimationStalls/3840x2160")
    ->Args({3840, 2160})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);
