// The window while an animation plays on a 4K screen, against the demo plant of ./run bench:
// how long the event loop goes without handling an event (a key pressed during the run waits at
// most that long), and how long each frame stays on screen.

#include "app/animation_recorder.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "app/main_form.h"
#include "bench_common.h"
#include "common/stopped_process.h"
#include "data/dm.h"
#include "model/sample_store.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QSlider>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <functional>

#ifdef Q_OS_LINUX
#include <csignal>
#endif

namespace {

// The event-gap probe: a 5 ms timer on the window's thread; each tick records how much later
// than its period it came. The worst of them is the longest the window went without handling
// an event (a key pressed meanwhile waits at most that long).
struct TEventGapProbe {
    static constexpr int kProbeMs = 5;
    double WorstStall = 0, StallSum = 0;
    int64_t Probes = 0;

    // Runs the event loop with the probe until Done() is true (checked at every tick).
    void RunUntil(const std::function<bool()>& Done) {
        QEventLoop loop;
        QElapsedTimer clock;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(kProbeMs);
        qint64 last = 0;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const double stall = std::max(0.0, static_cast<double>(now - last) / 1e6 - kProbeMs);
            WorstStall = std::max(WorstStall, stall);
            StallSum += stall;
            ++Probes;
            last = now;
            if (Done())
                loop.quit();
        });
        clock.start();
        probe.start();
        loop.exec();
    }
};

// The window at a size, showing 三车间 of the bench plant, playing animations: the longest and
// the mean gap between handled events beyond a 5 ms probe's own period (a key pressed during a
// run waits at most the longest), and the shortest and longest time a frame stayed on screen.
struct TPlayingWindow {
    TfmMain Form;
    double WorstStall = 0, StallSum = 0;
    int64_t Probes = 0;
    int ShortestFrame = 1 << 30, LongestFrame = 0;

    TPlayingWindow(TfmDM& DM, QSize Size) : Form(DM) {
        ShowWorkroom(Form, Size);
        QCoreApplication::processEvents();
    }

    // Plays From .. To to its end; false when no animation came of it.
    bool Play(TDateTime From, TDateTime To) {
        Form.dtpFrom->SetDateTime(From);
        Form.dtpTo->SetDateTime(To);
        // As in the window: the start time is on screen when the animation is started.
        Form.DrawFields(From, true, false);
        WaitForDrawing(Form);
        Form.sbtStartAnimationClick();
        TEventGapProbe probe;
        probe.RunUntil([&] { return !Form.AnimationRunning(); });
        WorstStall = std::max(WorstStall, probe.WorstStall);
        StallSum += probe.StallSum;
        Probes += probe.Probes;
        if (!Form.LastAnimation() || Form.LastAnimation()->FrameCount() < 2)
            return false;
        const std::vector<int> delays = Form.LastAnimation()->Delays();
        for (size_t i = 0; i + 1 < delays.size(); ++i) { // the last is the end picture's
            ShortestFrame = std::min(ShortestFrame, delays[i]);
            LongestFrame = std::max(LongestFrame, delays[i]);
        }
        return true;
    }

    void Report(benchmark::State& State) const {
        State.counters["stall_max_ms"] = WorstStall;
        State.counters["stall_mean_ms"] = Probes ? StallSum / static_cast<double>(Probes) : 0;
        State.counters["frame_min_ms"] = ShortestFrame;
        State.counters["frame_max_ms"] = LongestFrame;
        State.SetLabel(QStringLiteral("field images %1x%2")
                           .arg(Form.imgTemp->Picture().width())
                           .arg(Form.imgTemp->Picture().height())
                           .toStdString());
    }
};

QSize SizeOf(const benchmark::State& State) {
    return {static_cast<int>(State.range(0)), static_cast<int>(State.range(1))};
}

// Two hours in quarter-hour steps (eight frames and the end), from a new time each iteration.
void BM_AnimationStalls(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TPlayingWindow window(*db.DM, SizeOf(state));
    int k = 0;
    for (auto _ : state) {
        const TDateTime from = db.Time(k++);
        if (!window.Play(from, from + 2.0 / 24)) {
            state.SkipWithError("no animation: fill the plant first");
            break;
        }
    }
    window.Report(state);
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

// Three days played in 101 frames in a window of the benchmark's size, then saved: the stalls
// and frame times of the run, the process's peak memory over the run and the save, and the
// size of the GIF.
void BM_AnimationSave(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TPlayingWindow window(*db.DM, SizeOf(state));
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/animation.gif");
    const TDateTime to = db.Time(0);
    ResetPeak();
    for (auto _ : state) {
        if (!window.Play(to - 3, to)) {
            state.SkipWithError("no animation: fill the plant first");
            break;
        }
        window.Form.SaveAnimation(file);
    }
    window.Report(state);
    if (const TAnimationRecorder* recorder = window.Form.LastAnimation())
        state.counters["frames"] = static_cast<double>(recorder->FrameCount());
    state.counters["peak_MiB"] = PeakMiB();
    state.counters["gif_MiB"] = static_cast<double>(QFileInfo(file).size()) / (1 << 20);
}

// The time slider dragged across a whole day of the bench plant at a steady hand's pace (the
// day in six seconds), the window at the benchmark's size, the machine panel open or not (its
// table is filled for every drawing): the drawings it made per second, the longest gap between
// handled events, and the positions the drag passed. The day's samples are read before the
// first drag.
void BM_SliderDrag(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form(*db.DM);
    ShowWorkroom(form, SizeOf(state));
    QCoreApplication::processEvents();
    if (state.range(2) != 0)
        form.ShowSidePanel(true);
    QCoreApplication::processEvents();
    // The last whole day of the plant.
    const TDateTime day = std::floor(db.LastSample) - 1;
    form.DrawFields(day + 0.5, true, false);
    WaitForDrawing(form);
    form.sldTime->setValue(form.sldTime->value() + 1);
    TEventGapProbe loading;
    loading.RunUntil([&] { return !form.LoadingSamples() && !form.WaitingForReadings(); });
    if (!form.FieldsShown || form.Samples().SampleCount() == 0) {
        state.SkipWithError("no samples of the day: fill the plant first");
        return;
    }
    int drawings = 0;
    QObject::connect(&form, &TfmMain::DrawingEnded, [&](const TfmMain::TDrawingOutcome& Outcome) {
        if (Outcome.Error.isEmpty() && Outcome.WithReadings)
            ++drawings;
    });
    constexpr double kSweepMs = 6000;
    double worstStall = 0, seconds = 0;
    int64_t positions = 0;
    for (auto _ : state) {
        const int last = form.sldTime->maximum();
        QElapsedTimer drag;
        form.sldTime->setSliderDown(true);
        drag.start();
        TEventGapProbe probe;
        probe.RunUntil([&] {
            // Where the hand is now: the slider follows it as a drag does.
            const int at =
                std::min(last, static_cast<int>(static_cast<double>(drag.elapsed()) / kSweepMs * last));
            if (at != form.sldTime->sliderPosition()) {
                form.sldTime->setSliderPosition(at);
                ++positions;
            }
            return at == last;
        });
        form.sldTime->setSliderDown(false);
        // The last position's drawing.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        seconds += static_cast<double>(drag.elapsed()) / 1000;
        worstStall = std::max(worstStall, probe.WorstStall);
        form.sldTime->setValue(0);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    state.counters["drawings_per_s"] = drawings / std::max(seconds, 1e-9);
    state.counters["positions"] = static_cast<double>(positions);
    state.counters["stall_max_ms"] = worstStall;
    state.counters["samples"] = static_cast<double>(form.Samples().SampleCount());
    state.SetLabel(QStringLiteral("field images %1x%2")
                       .arg(form.imgTemp->Picture().width())
                       .arg(form.imgTemp->Picture().height())
                       .toStdString());
}

#ifdef Q_OS_LINUX
// The bench server's process, stopped (SIGSTOP: it takes connections and answers nothing) and
// continued; every thread of it is seen stopped before Stop returns.
struct TStoppedServer {
    pid_t Pid = 0;
    explicit TStoppedServer(pid_t P) : Pid(P) {
        ::kill(Pid, SIGSTOP);
        WaitUntilAllThreadsStopped(Pid);
    }
    ~TStoppedServer() { ::kill(Pid, SIGCONT); }
};

// The server stops answering (SIGSTOP) while the window draws, and again while a keep-alive
// tick runs: the longest gap between handled window events over two seconds of silence and the
// second after the server goes on.
void BM_SilentServerStalls(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    QFile pidFile(QFileInfo(qEnvironmentVariable("ZUDAZU_DB_SOCKET")).absolutePath() +
                  QStringLiteral("/mysqld.pid"));
    const pid_t pid = pidFile.open(QIODevice::ReadOnly) ? pidFile.readAll().trimmed().toInt() : 0;
    if (pid <= 0) {
        state.SkipWithError("no pid file of the bench server");
        return;
    }
    TfmMain form(*db.DM);
    ShowWorkroom(form, QSize(1920, 1080));
    QCoreApplication::processEvents();
    form.DrawFields(db.Time(0), true, false);
    WaitForDrawing(form);
    TEventGapProbe drawing, keepAlive;
    QElapsedTimer silence;
    int k = 1;
    for (auto _ : state) {
        {
            const TStoppedServer stopped(pid);
            form.DrawFields(db.Time(k++), true, false);
            silence.start();
            drawing.RunUntil([&] { return silence.elapsed() >= 2000; });
            if (!form.WaitingForReadings())
                state.SkipWithError("the drawing did not wait for the silent server");
        }
        silence.start();
        drawing.RunUntil([&] { return !form.WaitingForReadings() && silence.elapsed() >= 1000; });
        {
            const TStoppedServer stopped(pid);
            db.DM->AppDB.Tag = 0; // idle: the tick sends its statement
            db.DM->tmKeepConnectionTimer();
            silence.start();
            keepAlive.RunUntil([&] { return silence.elapsed() >= 2000; });
        }
        silence.start();
        keepAlive.RunUntil([&] { return !db.DM->KeepAliveRunning() && silence.elapsed() >= 1000; });
    }
    state.counters["drawing_stall_max_ms"] = drawing.WorstStall;
    state.counters["keepalive_stall_max_ms"] = keepAlive.WorstStall;
    state.counters["drawn"] = form.FieldsShown ? 1 : 0;
}
#endif

} // namespace

#ifdef Q_OS_LINUX
BENCHMARK(BM_SilentServerStalls)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
#endif
BENCHMARK(BM_SliderDrag)
    ->Name("BM_SliderDrag/1920x1080")
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
BENCHMARK(BM_SliderDrag)
    ->Name("BM_SliderDrag/1920x1080/machine_panel")
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(2);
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
