#include "model/shift_figures.h"

#include "common/qt_print.h"
#include "model/floor_state.h"
#include "model/work_room_layout.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>

namespace {

// A small hall of eight machines and a day of their samples (one a minute, at second 30 of it,
// from 06:00 to 18:00), with known events around the shift 08:00 - 16:00:
//   T02  36.2 degC for 17 minutes: its averages are outside for 4 minutes only (too short);
//   T03  36.5 degC, then hovering about 35, then back to 30: one excursion;
//   T04  40 degC across the shift's start and again across its end;
//   T05  silent from 10:00 to 12:00;
//   T07  humid air (75 %) for 40 minutes: an excursion of absolute humidity.
// Warm air keeps its absolute humidity, so that the temperature's events are the temperature's.
// The figures are compared with values computed here straight from the samples.
class ShiftFiguresTest : public ::testing::Test {
protected:
    const QDate day{2033, 5, 10};
    TRoomPlan plan;
    struct TSample {
        qint64 Ms;
        double T, RH;
    };
    std::map<QString, std::vector<TSample>> samples; // by machine, in time order
    TSampleStore store;
    TDateTime from = 0, to = 0;

    TDateTime At(int Hour, int Minute, int Second = 0) const {
        return QDateTimeToDateTime(QDateTime(day, QTime(Hour, Minute, Second)));
    }
    static bool Between(int M, int H0, int M0, int H1, int M1) {
        return M >= H0 * 60 + M0 && M < H1 * 60 + M1;
    }

    void SetUp() override {
        plan.Workroom = QStringLiteral("测试间");
        plan.Width = 10000;
        plan.Length = 20000;
        plan.LeftX = 2000;
        plan.RightX = 8000;
        const int ys[] = {3000, 8000, 12000, 17000};
        for (int side = 0; side < 2; ++side)
            for (int k = 0; k < 4; ++k)
                plan.Machines.push_back(
                    {QStringLiteral("T%1").arg(side * 4 + k + 1, 2, 10, QLatin1Char('0')), side == 0, ys[k]});
        ASSERT_EQ(PlanRefusal(plan), QString());
        from = At(8, 0);
        to = At(16, 0);
        QStringList names;
        for (const TPlanMachine& m : plan.Machines)
            names.append(m.Name);
        store = TSampleStore::Empty(QuotedMachineNumbers(names), from - kExcursionLookBackMinutes / 1440.0,
                                    to, to + 1);
        for (int i = 0; i < 8; ++i) {
            const QString name = plan.Machines[static_cast<size_t>(i)].Name;
            for (int m = 6 * 60; m < 18 * 60; ++m) {
                double t = i == 1 ? 30 : 29.5 + 0.2 * i, rh = 62;
                if (i == 1 && Between(m, 9, 0, 9, 17))
                    t = 36.2;
                if (i == 2 && Between(m, 10, 0, 10, 30))
                    t = 36.5;
                if (i == 2 && Between(m, 10, 30, 12, 0))
                    t = 35 + 0.6 * std::sin(2 * std::numbers::pi * m / 40);
                if (i == 3 && (Between(m, 7, 30, 8, 30) || Between(m, 15, 40, 17, 0)))
                    t = 40;
                if (i == 4 && Between(m, 10, 0, 12, 0))
                    continue;
                // Warmer air of the same absolute humidity (18.8 g/m3), as a hot machine gives.
                if (t > 33)
                    rh = 100 * 18.8 / Climate::SaturatedDensity<double>(t);
                if (i == 6 && Between(m, 13, 0, 13, 40))
                    rh = 75;
                const TDateTime when = At(m / 60, m % 60, 30);
                samples[name].push_back({WallClockMs(when), t, rh});
                store.Add(name, when, t, rh);
            }
        }
    }

    // The average of a machine's samples in the twenty minutes around minute Time, if any.
    std::optional<std::pair<double, double>> Average(const QString& Machine, TDateTime Time) const {
        const qint64 low = WallClockMs(Time - 1.0 / 144), high = WallClockMs(Time + 1.0 / 144);
        double t = 0, rh = 0;
        int n = 0;
        for (const TSample& s : samples.at(Machine))
            if (s.Ms >= low && s.Ms <= high) {
                t += s.T;
                rh += s.RH;
                ++n;
            }
        if (n == 0)
            return std::nullopt;
        return std::pair{t / n, rh / n};
    }
    static TDateTime Minute(TDateTime Start, int K) { return Start + K / 1440.0; }
};

TEST_F(ShiftFiguresTest, MachinesFloorMapAndExcursionsAgreeWithTheSamples) {
    const TShiftFigures f = ComputeShiftFigures(plan, store, from, to, TExcursionRules());
    ASSERT_EQ(f.Minutes, 480);
    ASSERT_EQ(f.Machines.size(), 8U);

    // Per machine: the samples' own extremes and averages inside the shift, and the minutes
    // outside or silent from the averages.
    for (size_t i = 0; i < 8; ++i) {
        const TMachineShiftFigures& m = f.Machines[i];
        SCOPED_TRACE(m.Machine.toStdString());
        EXPECT_EQ(m.Machine, plan.Machines[i].Name);
        TQuantityStats t, rh, ah;
        for (const TSample& s : samples.at(m.Machine))
            if (s.Ms >= WallClockMs(from) && s.Ms < WallClockMs(to)) {
                t.Add(s.T);
                rh.Add(s.RH);
                ah.Add(TWorkRoomMachineLayout::AbsoluteHumidity(s.T, s.RH));
            }
        EXPECT_EQ(m.Samples, t.Count);
        for (const auto& [got, want] :
             {std::pair{&m.Temperature, &t}, std::pair{&m.RH, &rh}, std::pair{&m.AbsHumidity, &ah}}) {
            EXPECT_EQ(got->Count, want->Count);
            EXPECT_DOUBLE_EQ(got->Min, want->Min);
            EXPECT_DOUBLE_EQ(got->Max, want->Max);
            EXPECT_NEAR(got->Average(), want->Average(), 1e-12);
        }
        int outside = 0, silent = 0;
        for (int k = 0; k < 480; ++k) {
            const auto a = Average(m.Machine, Minute(from, k));
            if (!a)
                ++silent;
            else if (OutsideBy(a->first, 25, 35) > 0 ||
                     OutsideBy(TWorkRoomMachineLayout::AbsoluteHumidity(a->first, a->second), 16.1, 21.7) > 0)
                ++outside;
        }
        EXPECT_EQ(m.MinutesOutside, outside);
        EXPECT_EQ(m.MinutesSilent, silent);
    }
    // The fixture holds what it says.
    EXPECT_EQ(f.Machines[1].MinutesOutside, 4);
    EXPECT_GT(f.Machines[4].MinutesSilent, 90);
    EXPECT_EQ(f.Machines[4].Samples, 480 - 120);

    // The floor minute by minute, and the map, from the averages computed here.
    TWorkRoomMachineLayout layout;
    layout.LogImplausible = false;
    const QSize grid = TFloorMeter::GridSize(plan);
    ASSERT_EQ(f.MapSize, grid);
    layout.SetPlan(plan, grid.width(), grid.height());
    std::vector<int> outsideMinutes(static_cast<size_t>(grid.width() * grid.height()));
    int withFields = 0;
    for (int k = 0; k < 480; ++k) {
        TReadingRows rows;
        for (const TPlanMachine& m : plan.Machines)
            if (const auto a = Average(m.Name, Minute(from, k)))
                rows.push_back({m.Name, a->first, a->second, false, false});
        ASSERT_TRUE(layout.ApplyReadings(Minute(from, k), rows));
        ++withFields;
        int inside = 0;
        for (int y = 0; y < grid.height(); ++y)
            for (int x = 0; x < grid.width(); ++x) {
                double t, rh;
                layout.GetValuesAt(QPoint(x, y), t, rh);
                const bool in = OutsideBy(t, 25, 35) == 0 &&
                                OutsideBy(TWorkRoomMachineLayout::AbsoluteHumidity(t, rh), 16.1, 21.7) == 0;
                inside += in;
                outsideMinutes[static_cast<size_t>(y * grid.width() + x)] += !in;
            }
        ASSERT_DOUBLE_EQ(f.FloorShare[static_cast<size_t>(k)],
                         static_cast<double>(inside) / (grid.width() * grid.height()))
            << k;
    }
    EXPECT_EQ(f.MinutesWithFields, withFields);
    ASSERT_EQ(f.OutsideShare.size(), outsideMinutes.size());
    int cellsEverOutside = 0, cellsAlwaysOutside = 0;
    for (size_t c = 0; c < outsideMinutes.size(); ++c) {
        ASSERT_FLOAT_EQ(f.OutsideShare[c], static_cast<float>(outsideMinutes[c]) / withFields) << c;
        cellsEverOutside += outsideMinutes[c] > 0;
        cellsAlwaysOutside += outsideMinutes[c] == withFields;
    }
    // Some of the floor left the region at times; none of it all shift long.
    EXPECT_GT(cellsEverOutside, 0);
    EXPECT_EQ(cellsAlwaysOutside, 0);
    EXPECT_LT(f.AverageShare(), 1.0);
    EXPECT_GT(f.AverageShare(), 0.8);

    // The excursions: each starts at the first minute its averages are outside and ends at the
    // first minute they are back inside by the margin, found here by scanning the averages.
    struct TExpected {
        QString Machine;
        TExcursionQuantity Quantity;
        TDateTime Start;
        std::optional<TDateTime> End;
    };
    const auto value = [&](const QString& Machine, TExcursionQuantity Q, TDateTime T) {
        const auto a = Average(Machine, T);
        return Q == TExcursionQuantity::Temperature
                   ? a->first
                   : TWorkRoomMachineLayout::AbsoluteHumidity(a->first, a->second);
    };
    const auto scan = [&](const QString& Machine, TExcursionQuantity Q, TDateTime After) {
        const double low = Q == TExcursionQuantity::Temperature ? 25 : 16.1;
        const double high = Q == TExcursionQuantity::Temperature ? 35 : 21.7;
        int k = static_cast<int>(std::lround((After - from) * 1440));
        while (OutsideBy(value(Machine, Q, Minute(from, k)), low, high) == 0)
            ++k;
        const TDateTime start = Minute(from, k);
        for (; k < 480; ++k) {
            const double v = value(Machine, Q, Minute(from, k));
            if (v >= low + 0.5 && v <= high - 0.5)
                return TExpected{Machine, Q, start, Minute(from, k)};
        }
        return TExpected{Machine, Q, start, std::nullopt};
    };
    const auto T = TExcursionQuantity::Temperature;
    const std::vector<TExpected> expected = {
        scan(QStringLiteral("T04"), T, At(7, 0)),
        scan(QStringLiteral("T03"), T, At(9, 30)),
        scan(QStringLiteral("T07"), TExcursionQuantity::AbsHumidity, At(12, 30)),
        scan(QStringLiteral("T04"), T, At(15, 0)),
    };
    ASSERT_EQ(f.Excursions.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const TExcursion& e = f.Excursions[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(e.Machine, expected[i].Machine);
        EXPECT_EQ(e.Quantity, expected[i].Quantity);
        EXPECT_EQ(WallClockMs(e.Start), WallClockMs(expected[i].Start));
        ASSERT_EQ(e.Ongoing(), !expected[i].End.has_value());
        if (expected[i].End) {
            EXPECT_EQ(WallClockMs(e.End), WallClockMs(*expected[i].End));
        }
        EXPECT_FALSE(e.StartOpen);
    }
    // Across the start: seen beginning in the look-back; across the end: still lasting.
    EXPECT_LT(f.Excursions[0].Start, from);
    EXPECT_GT(f.Excursions[0].End, from);
    EXPECT_TRUE(f.Excursions[3].Ongoing());
    // T03 hovered: its averages crossed 35 several times while its one excursion lasted.
    int crossings = 0;
    for (TDateTime t = f.Excursions[1].Start; t + 1.0 / 1440 < f.Excursions[1].End; t += 1.0 / 1440)
        crossings += (value(QStringLiteral("T03"), T, t) > 35) !=
                     (value(QStringLiteral("T03"), T, t + 1.0 / 1440) > 35);
    EXPECT_GE(crossings, 4);
    EXPECT_DOUBLE_EQ(f.Excursions[1].Peak, value(QStringLiteral("T03"), T, f.Excursions[1].PeakTime));
}

} // namespace

// The ranking: the most minutes outside first; of equal minutes the worse temperature excess,
// then the worse humidity excess, then the more silent; equal machines in plan order. An
// excursion's excess is how far its peak went beyond the range's end it crossed.
TEST(ShiftFigures, MachinesAreRankedByTheirTimeOutsideAndWorstExcess) {
    TShiftFigures f;
    const struct {
        const char* Machine;
        int Outside, Silent;
    } machines[] = {{"BF1", 30, 0}, {"BF2", 30, 0}, {"BF3", 0, 100}, {"BF4", 0, 0},
                    {"BF5", 30, 0}, {"BF6", 0, 0},  {"BF7", 30, 5}};
    for (const auto& m : machines) {
        TMachineShiftFigures mf;
        mf.Machine = QString::fromLatin1(m.Machine);
        mf.MinutesOutside = m.Outside;
        mf.MinutesSilent = m.Silent;
        f.Machines.push_back(mf);
    }
    const auto excursion = [&](const char* Machine, TExcursionQuantity Q, bool High, double Peak) {
        TExcursion e;
        e.Machine = QString::fromLatin1(Machine);
        e.Quantity = Q;
        e.High = High;
        e.Peak = Peak;
        f.Excursions.push_back(e);
    };
    excursion("BF1", TExcursionQuantity::Temperature, true, 36.0); // 1.0 beyond 35
    excursion("bf2", TExcursionQuantity::Temperature, false,
              23.5); // 1.5 below 25, by its number in another case
    excursion("BF2", TExcursionQuantity::Temperature, true, 35.2); // the worse one counts
    excursion("BF5", TExcursionQuantity::AbsHumidity, true, 23.0); // 1.3 g beyond 21.7
    excursion("BF7", TExcursionQuantity::AbsHumidity, true, 23.0);
    excursion("BF9", TExcursionQuantity::Temperature, true, 50.0); // not a machine of the plan
    const std::vector<TMachineRank> r = RankMachines(f);
    QStringList order;
    for (const TMachineRank& m : r)
        order << m.Machine;
    EXPECT_EQ(order, (QStringList{QStringLiteral("BF2"), QStringLiteral("BF1"), QStringLiteral("BF7"),
                                  QStringLiteral("BF5"), QStringLiteral("BF3"), QStringLiteral("BF4"),
                                  QStringLiteral("BF6")}));
    EXPECT_NEAR(r[0].WorstTemp, 1.5, 1e-12);
    EXPECT_EQ(r[0].WorstAbsHum, 0);
    EXPECT_NEAR(r[2].WorstAbsHum, 1.3, 1e-12);
    EXPECT_EQ(r[4].MinutesSilent, 100);
}
