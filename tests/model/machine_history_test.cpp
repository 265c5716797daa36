#include "model/machine_history.h"

#include "common/qt_print.h"
#include "model/work_room_layout.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

TDateTime At(int Hour, int Minute, int Second = 0) {
    return QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(Hour, Minute, Second)));
}

} // namespace

// Samples become one point a minute, their average; a minute no sensor can read is no point;
// the statistics and the read-out's minute come from the points.
TEST(MachineHistory, MinutesAveragedAndImplausibleMinutesLeftOut) {
    TMachineHistory h;
    h.From = At(8, 0);
    h.To = At(9, 0);
    h.AddSample(At(8, 0, 10), 20, 50);
    h.AddSample(At(8, 0, 50), 22, 54);
    h.AddSample(At(8, 1, 0), 30, 0); // 0 % relative humidity: no reading
    h.AddSample(At(8, 2, 30), 26, 60);
    h.FinishSamples();
    ASSERT_EQ(h.Points.size(), 2u);
    EXPECT_EQ(h.Points[0].Minute, At(8, 0));
    EXPECT_EQ(h.Points[0].Temperature, 21);
    EXPECT_EQ(h.Points[0].RH, 52);
    EXPECT_DOUBLE_EQ(h.Points[0].AbsHumidity, TWorkRoomMachineLayout::AbsoluteHumidity(21, 52));
    EXPECT_NEAR(h.Points[1].Minute, At(8, 2), 1e-9);
    const TMachineHistory::TStats t = h.Stats(TQuantity::Temperature);
    EXPECT_EQ(t.Count, 2);
    EXPECT_EQ(t.Min, 21);
    EXPECT_EQ(t.Max, 26);
    EXPECT_EQ(t.Average, 23.5);
    EXPECT_EQ(h.PointAt(At(8, 0, 40)), 0);
    EXPECT_EQ(h.PointAt(At(8, 2, 59)), 1);
    EXPECT_EQ(h.PointAt(At(8, 1, 0)), -1);
    EXPECT_EQ(TMachineHistory().Stats(TQuantity::RH).Count, 0);
}

// Three minutes or more without a reading are a gap; the span's ends count, and a span that
// runs into the future only up to now.
TEST(MachineHistory, GapsWhereTheMachineWasSilent) {
    TMachineHistory h;
    h.From = At(8, 0);
    h.To = At(9, 0);
    for (const int minute : {0, 1, 2, /* two missing */ 5, 6, /* three missing */ 10, 11, 30})
        h.AddSample(At(8, minute, 5), 25, 60);
    h.FinishSamples();
    const auto gaps = h.Gaps(At(8, 40));
    ASSERT_EQ(gaps.size(), 3u);
    EXPECT_NEAR(gaps[0].first, At(8, 7), 1e-9);
    EXPECT_NEAR(gaps[0].second, At(8, 10), 1e-9);
    EXPECT_NEAR(gaps[1].first, At(8, 12), 1e-9);
    EXPECT_NEAR(gaps[1].second, At(8, 30), 1e-9);
    EXPECT_NEAR(gaps[2].first, At(8, 31), 1e-9);
    EXPECT_NEAR(gaps[2].second, At(8, 40), 1e-9) << "up to now, not the span's end";

    TMachineHistory silent;
    silent.From = At(8, 0);
    silent.To = At(9, 0);
    ASSERT_EQ(silent.Gaps(At(12, 0)).size(), 1u);
    EXPECT_EQ(silent.Gaps(At(12, 0))[0], std::make_pair(At(8, 0), At(9, 0)));
}

TEST(MachineHistory, SpanAroundTheDrawnTime) {
    const struct {
        const char* what;
        TDateTime drawn, now;
        double days;
        TDateTime from, to;
    } cases[] = {
        {"within the last day: the day up to now", At(10, 0), At(17, 0), 1, At(17, 0) - 1, At(17, 0)},
        {"three days ago: centred", At(10, 0) - 3, At(17, 0), 1, At(10, 0) - 3.5, At(10, 0) - 2.5},
        {"eight hours, drawn five hours ago", At(12, 0), At(17, 0), 8.0 / 24, At(9, 0), At(17, 0)},
        {"in the future: up to the drawn time", At(18, 0), At(17, 0), 1, At(18, 0) - 1, At(18, 0)},
    };
    for (const auto& c : cases) {
        TDateTime from = 0, to = 0;
        HistorySpan(c.drawn, c.now, c.days, from, to);
        EXPECT_NEAR(from, c.from, 1e-9) << c.what;
        EXPECT_NEAR(to, c.to, 1e-9) << c.what;
    }
}
