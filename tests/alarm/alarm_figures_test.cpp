// The alarm figures of a shift from a small history whose answers are counted by hand: raises at
// the span's edges, acknowledgements inside and after it, states as the log had them at the end,
// standing and shelved alarms, overlapping floods, and machines out of service.

#include "alarm/alarm_figures.h"

#include "common/qt_print.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace {

constexpr double kMinute = 1.0 / 1440;

TDateTime At(int Hour, int Minute = 0, int Day = 3) {
    return QDateTimeToDateTime(QDateTime(QDate(2027, 1, Day), QTime(Hour, Minute)));
}

const TActor kLi{QStringLiteral("li"), QStringLiteral("PC-1")},
    kWang{QStringLiteral("wang"), QStringLiteral("PC-2")};

TAlarmAction Line(TDateTime At, const QString& Action, TAlarmState From, TAlarmState To,
                  const TActor& By = TActor::Service()) {
    return {At, By, Action, From, To, QString()};
}

using S = TAlarmState;

// A machine's alarm raised at Raised, with the further lines given.
TLoggedAlarm Alarm(const QString& Machine, TDateTime Start, TDateTime Raised,
                   std::vector<TAlarmAction> More = {}, bool High = true) {
    TLoggedAlarm la;
    la.Alarm.Workroom = QStringLiteral("三车间");
    la.Alarm.Machine = Machine;
    la.Alarm.High = High;
    la.Alarm.Quantity = High ? TExcursionQuantity::Temperature : TExcursionQuantity::AbsHumidity;
    la.Alarm.Start = Start;
    la.Alarm.Priority = TAlarmPriority::Medium;
    la.Log.push_back(Line(Raised, QStringLiteral("raise"), S::ActiveUnacked, S::ActiveUnacked));
    for (const TAlarmAction& a : More)
        la.Log.push_back(a);
    la.Alarm.State = la.Log.back().To;
    return la;
}

TLoggedAlarm Flood(TDateTime Start, TDateTime End) {
    TLoggedAlarm la = Alarm(QString(), Start, Start);
    la.Alarm.Flood = true;
    la.Alarm.End = End;
    return la;
}

} // namespace

TEST(AlarmFiguresTest, AShiftsFiguresAreThoseCountedByHand) {
    TAlarmHistory h;
    // BF3001 twice: acknowledged by li after 10 min and ended; then by wang after 4 min, still active.
    h.Alarms.push_back(
        Alarm(QStringLiteral("BF3001"), At(8, 5), At(8, 10),
              {Line(At(8, 20), QStringLiteral("acknowledge"), S::ActiveUnacked, S::ActiveAcked, kLi),
               Line(At(9, 0), QStringLiteral("return"), S::ActiveAcked, S::Ended)}));
    h.Alarms.push_back(
        Alarm(QStringLiteral("BF3001"), At(9, 30), At(9, 30),
              {Line(At(9, 34), QStringLiteral("acknowledge"), S::ActiveUnacked, S::ActiveAcked, kWang)}));
    h.Alarms.back().Alarm.Chattering = true;
    // BF3002 raised before the shift, two days active, never acknowledged: open at both ends, standing.
    h.Alarms.push_back(Alarm(QStringLiteral("BF3002"), At(6, 0, 1), At(7, 0), {}, false));
    // Raised at the shift's end: the next shift's.
    h.Alarms.push_back(Alarm(QStringLiteral("BF3009"), At(15, 50), At(16, 0)));
    // BF3003: shelved in the shift, acknowledged only after it.
    TLoggedAlarm shelved =
        Alarm(QStringLiteral("BF3003"), At(10, 0), At(10, 0),
              {Line(At(10, 5), QStringLiteral("shelve"), S::ActiveUnacked, S::ActiveUnacked, kLi),
               Line(At(17, 0), QStringLiteral("acknowledge"), S::ActiveUnacked, S::ActiveAcked, kLi)});
    h.Alarms.push_back(shelved);
    // Floods 11:00–11:48 and 11:30–12:00 overlap (60 min); one from before the shift to 08:14.
    h.Alarms.push_back(Flood(At(11, 0), At(11, 48)));
    h.Alarms.push_back(Flood(At(11, 30), At(12, 0)));
    h.Alarms.push_back(Flood(At(7, 50), At(8, 14)));
    // Machines: BF3002 out in the shift, BF3004 out before it and back in it, a machine of another
    // workroom, and BF3005 out after the shift.
    const auto step = [](const QString& M, TDateTime T, const char* A) {
        return TMachineStep{M, {T, kLi, QString::fromLatin1(A), {}, {}, QString()}};
    };
    h.MachineSteps = {step(QStringLiteral("BF3004"), At(7, 0), "out_of_service"),
                      step(QStringLiteral("BF3002"), At(9, 0), "out_of_service"),
                      step(QStringLiteral("XY0001"), At(10, 0), "out_of_service"),
                      step(QStringLiteral("BF3004"), At(12, 0), "in_service"),
                      step(QStringLiteral("BF3005"), At(16, 30), "out_of_service")};
    const QStringList machines{QStringLiteral("BF3001"), QStringLiteral("BF3002"), QStringLiteral("BF3003"),
                               QStringLiteral("BF3004"), QStringLiteral("BF3005"), QStringLiteral("BF3009")};

    const TAlarmFigures f = ComputeAlarmFigures(h, machines, At(8), At(16));
    EXPECT_EQ(f.Raised, 3);
    EXPECT_EQ(f.RaisedByPriority[static_cast<int>(TAlarmPriority::Medium)], 3);
    EXPECT_DOUBLE_EQ(f.PerTenMinutes, 3.0 / 48);
    EXPECT_EQ(f.Acknowledged, 2);
    EXPECT_NEAR(f.MeanMinutesToAck, 7, 1e-6);
    ASSERT_EQ(f.AckedBy.size(), 2u);
    EXPECT_EQ(f.AckedBy[0].By, QStringLiteral("li@PC-1"));
    EXPECT_NEAR(f.AckedBy[0].MeanMinutes, 10, 1e-6);
    EXPECT_EQ(f.AckedBy[1].By, QStringLiteral("wang@PC-2"));
    EXPECT_NEAR(f.AckedBy[1].MeanMinutes, 4, 1e-6);
    EXPECT_EQ(f.OpenAtEnd, 3);    // BF3001's second, BF3002, BF3003
    EXPECT_EQ(f.UnackedAtEnd, 2); // BF3002, BF3003
    EXPECT_EQ(f.Standing, 1);
    EXPECT_EQ(f.Shelved, 1);
    EXPECT_EQ(f.Floods, 2);
    EXPECT_NEAR(f.FloodShare, 74.0 / 480, 1e-9);
    ASSERT_EQ(f.MostFrequent.size(), 2u);
    EXPECT_EQ(f.MostFrequent[0].Machine, QStringLiteral("BF3001"));
    EXPECT_EQ(f.MostFrequent[0].What, QStringLiteral("温度高"));
    EXPECT_EQ(f.MostFrequent[0].Count, 2);
    ASSERT_EQ(f.Chattering.size(), 1u);
    EXPECT_EQ(f.Chattering[0].Machine, QStringLiteral("BF3001"));
    EXPECT_EQ(f.TakenOutOfService, 1);
    EXPECT_EQ(f.OutOfServiceAtEnd, QStringList{QStringLiteral("BF3002")});
    // The rows: the shift's three by raise, after the one still open from before it.
    ASSERT_EQ(f.Rows.size(), 4u);
    EXPECT_EQ(f.Rows[0].Alarm.Machine, QStringLiteral("BF3002"));
    EXPECT_EQ(f.Rows[0].AckedBy, QString());
    EXPECT_EQ(f.Rows[1].AckedBy, QStringLiteral("li@PC-1"));
    EXPECT_NEAR(f.Rows[1].AckMinutes, 10, 1e-6);
    EXPECT_EQ(f.Rows[1].StateAtEnd, S::Ended);
    EXPECT_EQ(f.Rows[3].Alarm.Machine, QStringLiteral("BF3003"));
    EXPECT_TRUE(f.Rows[3].ShelvedInSpan);
    EXPECT_EQ(f.Rows[3].AckedBy, QString()) << "acknowledged only after the shift";
    EXPECT_EQ(f.Rows[3].StateAtEnd, S::ActiveUnacked);
}

TEST(AlarmFiguresTest, TheTenMostFrequentAreTheTopTenAndAnEmptyShiftHasNoMeanTime) {
    TAlarmHistory h;
    for (int m = 0; m < 12; ++m)
        for (int k = 0; k <= m; ++k)
            h.Alarms.push_back(
                Alarm(QStringLiteral("BF30%1").arg(m, 2, 10, QLatin1Char('0')), At(8, k), At(8, k)));
    const TAlarmFigures f = ComputeAlarmFigures(h, {}, At(8), At(16));
    ASSERT_EQ(f.MostFrequent.size(), 10u);
    EXPECT_EQ(f.MostFrequent.front().Machine, QStringLiteral("BF3011"));
    EXPECT_EQ(f.MostFrequent.front().Count, 12);
    EXPECT_EQ(f.MostFrequent.back().Count, 3);
    EXPECT_EQ(f.Raised, 78);
    EXPECT_EQ(f.MeanMinutesToAck, -1);
    const TAlarmFigures none = ComputeAlarmFigures({}, {}, At(8), At(16));
    EXPECT_EQ(none.Raised, 0);
    EXPECT_EQ(none.FloodShare, 0);
    EXPECT_TRUE(none.Rows.empty());
    (void)kMinute;
}
