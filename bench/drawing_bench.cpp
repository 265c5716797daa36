// The drawing: the pixel loop alone for both 960 x 1000 images, and a whole DrawFields (query,
// field computation, pixels, machines, markers) against the demo plant of ./run bench.

#include "app/image_control.h"
#include "app/main_form.h"
#include "bench_common.h"
#include "model/work_room_layout.h"
#include "view/field_renderer.h"

#include <QApplication>
#include <QComboBox>
#include <QSignalBlocker>

#include <benchmark/benchmark.h>

namespace {

QApplication& App() {
    static int argc = 1;
    static char name[] = "zudazu_bench";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void BM_PixelLoop(benchmark::State& state) {
    UseProcessPool();
    TWorkRoomMachineLayout l;
    l.SetWorkroom(QStringLiteral("三车间"), 960, 1000);
    for (int i = 0; i < l.MachineCount; ++i)
        l.SetReading(l.Machines[i].Name, 22 + 0.07 * i, 55 + 0.1 * (i % 40), 0);
    l.ComputeFields(&l);
    const TColorScales scales;
    QImage temp(960, 1000, QImage::Format_RGB32), hum(961, 1000, QImage::Format_RGB32);
    const bool relative = state.range(0) == 0;
    const bool mark = state.range(1) == 1;
    for (auto _ : state) {
        PaintFieldPixels(l, scales, relative, mark, 960, 1000, temp, hum);
        benchmark::DoNotOptimize(temp.constBits());
    }
    state.SetLabel(std::string(relative ? "relative" : "absolute") + (mark ? ", marking" : ""));
}

void BM_DrawFields(benchmark::State& state) {
    UseProcessPool();
    App();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form;
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        form.cbxWorkrooms->setCurrentIndex(0);
    }
    form.show();
    form.SetFieldImageSize(QSize(960, 1000));
    int k = 0;
    for (auto _ : state) {
        const TDateTime t = db.Time(k++);
        form.DrawFields(t, true, false);
        if (!form.FieldsShown) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
    }
    state.SetLabel(
        QStringLiteral("%1x%2").arg(form.imgTemp->width()).arg(form.imgTemp->height()).toStdString());
}

} // namespace

BENCHMARK(BM_PixelLoop)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_DrawFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
