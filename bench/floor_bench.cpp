// The drawing's stages against the memory floor, at the size of one half of a full-HD window
// (960x1000): the field computation, the pixel loop in its modes, and a memset of exactly the
// bytes those stages must write (two grids of double and the two RGB32 images). Also the field
// computation with 2 000 machines and the whole drawing (query, fields, pixels, machines,
// markers) at 3840x4000. CPU times are the process's (every thread of the pool counts).

#include "bench_common.h"
#include "common/spread_pairs.h"
#include "model/floor_state.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "support/thread_pool.h"
#include "view/field_renderer.h"
#include "view/png_writer.h"
#include "view/view_renderer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr int kW = 960, kH = 1000;

void Readings(TWorkRoomMachineLayout& L) {
    for (int i = 0; i < L.MachineCount; ++i)
        L.SetReading(L.Machines[i].Name, 22 + 0.07 * (i % 120), 55 + 0.1 * (i % 40), 0);
}

void ManyMachines(TWorkRoomMachineLayout& L, int Pairs) {
    SpreadPairs(L, kW, kH, Pairs);
    Readings(L);
}

void BM_ComputeFields(benchmark::State& state) {
    UseProcessPool();
    TWorkRoomMachineLayout l;
    if (state.range(0) == 0) {
        l.SetWorkroom(QStringLiteral("三车间"), kW, kH);
        Readings(l);
    } else {
        ManyMachines(l, static_cast<int>(state.range(0) / 2));
    }
    for (auto _ : state) {
        l.ComputeFields(&l);
        benchmark::DoNotOptimize(l.TempGrid.data());
        benchmark::ClobberMemory();
    }
    state.counters["machines"] = l.MachineCount;
}

void BM_PixelLoop(benchmark::State& state) {
    UseProcessPool();
    TWorkRoomMachineLayout l;
    l.SetWorkroom(QStringLiteral("三车间"), kW, kH);
    Readings(l);
    l.ComputeFields(&l);
    const TColorScales scales;
    QImage temp(kW, kH, QImage::Format_RGB32), hum(kW + 1, kH, QImage::Format_RGB32);
    const bool relative = state.range(0) == 0, mark = state.range(1) == 1;
    for (auto _ : state) {
        PaintFieldPixels(l, scales, relative, mark, kW, kH, temp, hum);
        benchmark::DoNotOptimize(temp.constBits());
        benchmark::DoNotOptimize(hum.constBits());
    }
}

// What every drawing adds for the floor's line: the fields of the drawing's readings once more
// on the room's floor grid, every cell tested against the allowed region.
void BM_FloorState(benchmark::State& state) {
    UseProcessPool();
    TRoomPlan plan;
    BuiltInPlan(QStringLiteral("三车间"), plan);
    TWorkRoomMachineLayout l;
    l.SetPlan(plan, kW, kH);
    TReadingRows rows;
    for (int i = 0; i < l.MachineCount; ++i)
        rows.push_back({l.Machines[static_cast<size_t>(i)].Name, 24 + 0.1 * (i % 120), 55 + 0.1 * (i % 40)});
    l.ApplyReadings(45000, rows);
    TFloorMeter meter;
    int64_t inside = 0;
    for (auto _ : state)
        inside += meter.Measure(l).InsideCells;
    benchmark::DoNotOptimize(inside);
    state.counters["cells"] =
        static_cast<double>(TFloorMeter::GridSize(plan).width() * TFloorMeter::GridSize(plan).height());
}

void BM_MemoryFloor(benchmark::State& state) {
    const size_t grid = static_cast<size_t>(kW) * kH * sizeof(double);
    const size_t images = static_cast<size_t>(kW) * kH * 4 + static_cast<size_t>(kW + 1) * kH * 4;
    std::vector<char> a(grid), b(grid), c(images);
    for (auto _ : state) {
        std::memset(a.data(), 1, grid);
        std::memset(b.data(), 2, grid);
        std::memset(c.data(), 3, images);
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        benchmark::DoNotOptimize(c.data());
        benchmark::ClobberMemory();
    }
    state.counters["MB"] = static_cast<double>(2 * grid + images) / 1e6;
}

// The least the pixel loop must move: both grids read and both images written, a pixel per
// cell with no colour rule (the cell's value cut to an integer), in bands of rows over the pool
// as the pixel loop spreads them. With the grids' share of BM_MemoryFloor (the fields must
// write them), this is what the two stages cost with no computation at all.
void BM_LeastTraffic(benchmark::State& state) {
    UseProcessPool();
    constexpr int kRows = 16;
    const size_t cells = static_cast<size_t>(kW) * kH;
    std::vector<double> temp(cells, 27.5), rh(cells, 61.25);
    QImage tempImage(kW, kH, QImage::Format_RGB32), humImage(kW + 1, kH, QImage::Format_RGB32);
    uchar* tempBits = tempImage.bits();
    uchar* humBits = humImage.bits();
    const qsizetype tempStride = tempImage.bytesPerLine(), humStride = humImage.bytesPerLine();
    for (auto _ : state) {
        DoParallel(
            [&](int32_t band) {
                for (int y = band * kRows; y < std::min(kH, (band + 1) * kRows); ++y) {
                    const double* t = temp.data() + static_cast<size_t>(y) * kW;
                    const double* h = rh.data() + static_cast<size_t>(y) * kW;
                    auto* tr = reinterpret_cast<QRgb*>(tempBits + y * tempStride);
                    auto* hr = reinterpret_cast<QRgb*>(humBits + y * humStride);
                    for (int x = 0; x < kW; ++x) {
                        tr[x] = 0xFF000000u | static_cast<uint32_t>(static_cast<int32_t>(t[x]));
                        hr[x] = 0xFF000000u | static_cast<uint32_t>(static_cast<int32_t>(h[x]));
                    }
                }
            },
            0, (kH + kRows - 1) / kRows - 1, 4);
        benchmark::DoNotOptimize(tempImage.constBits());
        benchmark::DoNotOptimize(humImage.constBits());
    }
}

// What the render does for one picture: the query, the fields, the pixels, machines and
// markers, at a 4K size.
void BM_WholeDrawing(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    TBenchDatabase db(state);
    if (!db.DM)
        return;
    const int w = 3840, h = 4000;
    TWorkRoomMachineLayout layout;
    layout.ReadReadings = [&db](const QString& Machines, TDateTime Time) {
        return PlantDb::ReadingsAverages(db.DM->AppDBTran, Machines, Time);
    };
    layout.SetWorkroom(QStringLiteral("三车间"), w, h);
    const TColorScales scales;
    TFieldOptions options;
    options.Background = QColor(239, 239, 239);
    QImage temp(w, h, QImage::Format_RGB32), hum(w + 1, h, QImage::Format_RGB32);
    int k = 0;
    for (auto _ : state) {
        if (!layout.LoadReadings(db.Time(k++))) {
            state.SkipWithError("no readings: fill the plant first");
            break;
        }
        DrawFieldImages(layout, scales, options, temp, hum);
        benchmark::DoNotOptimize(temp.constBits());
    }
}

// The PNG of a whole view (header, colour bars, both fields with machines and markers) drawn
// from the readings above, at the field size of the benchmark: bytes of rows per second of
// CPU and the file's size.
void BM_EncodePng(benchmark::State& state) {
    UseProcessPool();
    BenchApp();
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    TWorkRoomMachineLayout l;
    l.SetWorkroom(QStringLiteral("三车间"), w, h);
    Readings(l);
    l.ComputeFields(&l);
    TFieldOptions options;
    options.Background = QColor(239, 239, 239);
    QImage temp(w, h, QImage::Format_RGB32), hum(w, h, QImage::Format_RGB32);
    const TDateTime time = 46000.5;
    DrawView(l, TColorScales(), options, temp, hum, QStringLiteral("三车间"), time);
    const QImage picture = RenderView({QStringLiteral("三车间"), time, true, true}, temp, hum);
    qsizetype bytes = 0;
    for (auto _ : state)
        bytes = EncodePng(picture).size();
    state.SetBytesProcessed(state.iterations() * (1 + 3 * picture.width()) * picture.height());
    state.counters["png_MiB"] = static_cast<double>(bytes) / (1 << 20);
    state.SetLabel(QStringLiteral("%1x%2").arg(picture.width()).arg(picture.height()).toStdString());
}

} // namespace

BENCHMARK(BM_EncodePng)->Name("BM_EncodePng/960x1000")->Args({960, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePng)->Name("BM_EncodePng/3840x4000")->Args({3840, 4000})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeFields)
    ->Name("BM_ComputeFields/960x1000")
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ComputeFields)
    ->Name("BM_ComputeFields/2000machines/960x1000")
    ->Arg(2000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PixelLoop)
    ->Name("BM_PixelLoop/relative/960x1000")
    ->Args({0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PixelLoop)
    ->Name("BM_PixelLoop/absolute/960x1000")
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_PixelLoop)
    ->Name("BM_PixelLoop/marked/960x1000")
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_FloorState)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemoryFloor)
    ->Name("BM_MemoryFloor/960x1000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_LeastTraffic)
    ->Name("BM_LeastTraffic/960x1000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WholeDrawing)
    ->Name("BM_WholeDrawing/3840x4000")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(3);
