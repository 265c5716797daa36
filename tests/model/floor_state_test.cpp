/*
 * Measures how much of a room's floor lies inside the permitted climate and which machines read
 * outside it. TFloorMeter takes either a plan with readings or a layout that already holds them,
 * and returns a TFloorState that FloorStateText puts into words. The first test checks shares,
 * machine lists and texts for chosen readings; the second measures one set of readings through
 * three drawings and recounts the cells independently.
 */
#include "model/floor_state.h"

#include "common/qt_print.h"

#include <gtest/gtest.h>

namespace {

TRoomPlan Plant3() {
    TRoomPlan plan;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // plan cannot do.
    EXPECT_TRUE(BuiltInPlan(QStringLiteral("三车间"), plan));
    return plan;
}

// Every machine at the same reading but those named.
TReadingRows Rows(const TRoomPlan& Plan, double T, double RH,
                  const std::map<QString, std::pair<double, double>>& Own = {}) {
    TReadingRows rows;
    for (const TPlanMachine& m : Plan.Machines) {
        // Looked up by the exact name, so an entry of Own whose name is not in the plan has no
        // effect.
        const auto own = Own.find(m.Name);
        rows.push_back(own == Own.end()
                           ? TReadingRow{m.Name, T, RH, false, false}
                           : TReadingRow{m.Name, own->second.first, own->second.second, false, false});
    }
    return rows;
}

TEST(FloorMeterTest, TheShareInsideAndTheMachinesOutside) {
    const TRoomPlan plan = Plant3();
    TFloorMeter meter;
    const struct {
        const char* Name;
        TReadingRows Rows;
        // -1 asks only for a share above 80 and below 100, for the cases with one or two machines
        // out; an empty Text is not compared.
        int Percent;
        QString Text;
    } cases[] = {
        {"all inside, the cooler walls too", Rows(plan, 30, 62), 100, QStringLiteral("容许区域 100%")},
        {"all too hot", Rows(plan, 40, 40), 0, QString()},
        {"two machines out, the worse first",
         Rows(plan, 30, 62, {{QStringLiteral("BF3071"), {37.9, 45}}, {QStringLiteral("BF3070"), {38.5, 44}}}),
         -1, QString()},
        {"too dry", Rows(plan, 30, 62, {{QStringLiteral("BF3010"), {30, 40}}}), -1, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // One meter serves all cases at the same time 45000 with different rows, so an answer
        // remembered by time alone would fail here.
        const TFloorState s = meter.Measure(plan, 45000, c.Rows);
        ASSERT_TRUE(s.Known);
        EXPECT_EQ(s.Cells, TFloorMeter::GridSize(plan).width() * TFloorMeter::GridSize(plan).height());
        if (c.Percent >= 0) {
            EXPECT_EQ(s.SharePercent(), c.Percent);
        } else {
            EXPECT_TRUE(s.SharePercent() > 80 && s.SharePercent() < 100) << s.SharePercent();
        }
        if (!c.Text.isEmpty()) {
            EXPECT_EQ(FloorStateText(s), c.Text);
        }
    }
    // The checks from here on pick cases by index and so depend on the order of the table.
    const TFloorState hot = meter.Measure(plan, 45000, cases[1].Rows);
    EXPECT_EQ(hot.Outside.size(), 120U);
    // The 2 limits how many machines are named; the total in brackets still counts all 120.
    EXPECT_EQ(FloorStateText(hot, 2),
              QStringLiteral("容许区域 0%　超限：BF3001 40.0℃，BF3002 40.0℃ …（共 120 台）"));
    const TFloorState two = meter.Measure(plan, 45000, cases[2].Rows);
    ASSERT_EQ(two.Outside.size(), 2U);
    // Compares from the wide space on, because the share before it is not a fixed number in this
    // case.
    EXPECT_EQ(FloorStateText(two).mid(FloorStateText(two).indexOf(QStringLiteral("　"))),
              QStringLiteral("　超限：BF3070 38.5℃，BF3071 37.9℃"));
    const TFloorState dry = meter.Measure(plan, 45000, cases[3].Rows);
    ASSERT_EQ(dry.Outside.size(), 1U);
    // 30 degrees is in range, but at 40 % it holds 12.1 g/m³, below the lower limit of 16.1, so
    // only the humidity flag is set.
    EXPECT_TRUE(dry.Outside[0].AbsHumOutside && !dry.Outside[0].TempOutside);
    EXPECT_TRUE(FloorStateText(dry).endsWith(QStringLiteral("超限：BF3010 12.1g/m³")));
    // No machine of the plan with a reading: nothing to measure.
    EXPECT_FALSE(meter.Measure(plan, 45000, {{QStringLiteral("XX1"), 30, 62, false, false}}).Known);
    EXPECT_EQ(FloorStateText(TFloorState()), QString());
}

// The floor grid depends on the room only: a drawing of any size measures the same floor, and
// its count is that of every cell of the room's grid counted here.
TEST(FloorMeterTest, EveryDrawingOfATimeMeasuresTheSameFloor) {
    const TRoomPlan plan = Plant3();
    std::map<QString, std::pair<double, double>> own;
    // Every seventh machine, 18 in all, gets 33 to 36.57 degrees. From index 70 on (33 + 2.1 =
    // 35.1) the temperature alone is over 35, so some machines are surely outside.
    for (int i = 0; i < 120; i += 7)
        own[plan.Machines[static_cast<size_t>(i)].Name] = {33 + i * 0.03, 70};
    const TReadingRows rows = Rows(plan, 31, 60, own);
    TFloorMeter meter;
    std::vector<int64_t> inside;
    for (const QSize size : {QSize(300, 400), QSize(961, 1000), QSize(40, 30)}) {
        TWorkRoomMachineLayout drawn;
        drawn.SetPlan(plan, size.width(), size.height());
        ASSERT_TRUE(drawn.ApplyReadings(45000, rows));
        const TFloorState s = meter.Measure(drawn);
        ASSERT_TRUE(s.Known);
        inside.push_back(s.InsideCells);
        EXPECT_FALSE(s.Outside.empty());
    }
    EXPECT_EQ(inside[0], inside[1]);
    EXPECT_EQ(inside[0], inside[2]);
    // With a layout exactly as large as the floor grid, each pixel is one cell and can be counted
    // directly.
    const QSize grid = TFloorMeter::GridSize(plan);
    TWorkRoomMachineLayout floor;
    floor.SetPlan(plan, grid.width(), grid.height());
    ASSERT_TRUE(floor.ApplyReadings(45000, rows));
    int64_t count = 0;
    for (int y = 0; y < grid.height(); ++y)
        for (int x = 0; x < grid.width(); ++x) {
            double t, rh;
            floor.GetValuesAt(QPoint(x, y), t, rh);
            const double ah = TWorkRoomMachineLayout::AbsoluteHumidity(t, rh);
            // Both limits belong to the range, and a cell counts only when temperature and
            // absolute humidity are both inside.
            count += t >= 25 && t <= 35 && ah >= 16.1 && ah <= 21.7;
        }
    EXPECT_EQ(inside[0], count);
    // Rules out an empty or a full floor, where equal counts would prove little.
    EXPECT_GT(count, 0);
    EXPECT_LT(count, grid.width() * grid.height());
}

} // namespace
