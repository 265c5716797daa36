// A whole DrawFields of the window (query, field computation, pixels, machines, markers)
// against the demo plant of ./run bench (the pixel loop alone is in floor_bench.cpp).

#include "app/image_control.h"
#include "app/main_form.h"
#include "bench_common.h"
#include "model/work_room_layout.h"
#include "view/field_renderer.h"

#include <benchmark/benchmark.h>

namespace {

void BM_DrawFields(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    TfmMain form(*db.DM);
    ShowWorkroom(form);
    form.SetFieldImageSize(QSize(960, 1000));
    int k = 0;
    for (auto _ : state) {
        const TDateTime t = db.Time(k++);
        form.DrawFields(t, true, false);
        WaitForDrawing(form);
        if (!form.FieldsShown) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
    }
    state.SetLabel(
        QStringLiteral("%1x%2").arg(form.imgTemp->width()).arg(form.imgTemp->height()).toStdString());
}

} // namespace

BENCHMARK(BM_DrawFields)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
