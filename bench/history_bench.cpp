// A machine's history chart over a year of per-minute samples (525 600 points) at 1000 x 620:
// its drawing alone, from the history in memory.
#include "bench_common.h"

#include "model/machine_history.h"
#include "view/history_chart.h"

#include <QPainter>

#include <cmath>

namespace {

TMachineHistory YearOfMinutes() {
    TMachineHistory h;
    h.Machine = QStringLiteral("BF3070");
    h.Workroom = QStringLiteral("三车间");
    h.From = QDateTimeToDateTime(QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    h.To = h.From + 365;
    h.Points.reserve(525600);
    for (int m = 0; m < 525600; ++m) {
        const double t = 28 + 3 * std::sin(m / 1440.0 * 6.283) + 0.4 * std::sin(m * 0.37);
        const double rh = 60 + 5 * std::cos(m / 1440.0 * 6.283) + 0.8 * std::sin(m * 0.11);
        h.Points.push_back({h.From + m / 1440.0, t, rh, TWorkRoomMachineLayout::AbsoluteHumidity(t, rh)});
    }
    return h;
}

void BM_HistoryChartYear(benchmark::State& State) {
    BenchApp();
    const TMachineHistory history = YearOfMinutes();
    const QSize size(1000, 620);
    const QFont font = HistoryChartFont(size);
    QImage image(size, QImage::Format_RGB32);
    for (auto _ : State) {
        QPainter p(&image);
        PaintHistoryChart(p, size, font, history, history.To);
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_HistoryChartYear)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
