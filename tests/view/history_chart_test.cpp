// The history chart over a span of many minutes per pixel: every minute's value is in the
// picture (a one-minute spike stays visible as a stroke to its height), and a day without
// readings stays a gap without a line.
#include "view/history_chart.h"

#include "model/machine_history.h"
#include "model/work_room_layout.h"

#include <QDateTime>
#include <QImage>

#include <gtest/gtest.h>

namespace {

// The line's red in a column of the temperature plot: the rows (from the plot's top) where it is.
std::vector<int> RedRows(const QImage& Image, const QRect& Plot, int X) {
    std::vector<int> rows;
    for (int y = Plot.top() + 1; y < Plot.bottom(); ++y) {
        const QRgb c = Image.pixel(X, y);
        if (qRed(c) > 150 && qGreen(c) < 130 && qBlue(c) < 130)
            rows.push_back(y - Plot.top());
    }
    return rows;
}

} // namespace

TEST(HistoryChart, ManyMinutesAPixelKeepTheirExtremesAndGaps) {
    TMachineHistory h;
    h.Machine = QStringLiteral("BF3070");
    h.From = QDateTimeToDateTime(QDateTime(QDate(2026, 3, 1), QTime(0, 0)));
    h.To = h.From + 60;
    const TDateTime spike = h.From + 20.5;
    for (int m = 0; m < 60 * 1440; ++m) {
        const TDateTime t = h.From + m / 1440.0;
        if (t >= h.From + 40 && t < h.From + 41)
            continue; // a day without readings
        const double temp = std::abs(t - spike) < 1e-6 ? 38.0 : 28.0;
        h.Points.push_back({t, temp, 60, TWorkRoomMachineLayout::AbsoluteHumidity(temp, 60)});
    }
    const QSize size(1000, 620);
    const QImage chart = RenderHistoryChart(size, HistoryChartFont(size), h, h.To);
    const THistoryGeometry g = HistoryGeometry(size, HistoryChartFont(size), h.From, h.To);
    const QRect plot = g.Plots[0];
    ASSERT_GT(static_cast<int>(h.Points.size()), 50 * plot.width()) << "many minutes a pixel";
    const int spikeX = g.XOf(spike + 0.5 / 1440);
    const std::vector<int> atSpike = RedRows(chart, plot, spikeX);
    const std::vector<int> flat = RedRows(chart, plot, g.XOf(h.From + 10));
    ASSERT_FALSE(atSpike.empty());
    ASSERT_FALSE(flat.empty());
    // The spike's column reaches well above the flat line; a flat column does not.
    EXPECT_LT(atSpike.front(), flat.front() - plot.height() / 4);
    EXPECT_GE(flat.front(), flat.back() - 4) << "a flat column is a line, not a band";
    // The day without readings has no line.
    EXPECT_TRUE(RedRows(chart, plot, g.XOf(h.From + 40.5)).empty());
}
