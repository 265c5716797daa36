// The alarm lifecycle as tables: each state against each step, shelving's limits and its end by
// itself, priorities, floods and chattering, and values told apart from their bounds.

#include "alarm/alarm.h"

#include "model/floor_state.h"

#include "common/qt_print.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds alarms by hand and drives the lifecycle, priority, flood and text functions with fixed
// times, so no clock, database or window takes part. A lifecycle function changes the alarm it is
// given and hands back a step: its Action is the record of the change, its Refusal the reason why
// nothing was done. TRaiseCounter remembers between calls; Note takes raises in time order and
// judges each, and FloodEnds is asked later whether a flood has calmed down. Times are counted in
// days, hence 1/1440 for a minute.
constexpr double kMinute = 1.0 / 1440;
const TDateTime kNow = 46000.5; // any time
const TActor kUser{QStringLiteral("lihua"), QStringLiteral("PC-3")};

// The rest keeps its defaults, and the tests lean on them: a new alarm must be unshelved and below
// high priority, or the refused shelvings and the first Reprioritize would fail.
TAlarm AlarmIn(TAlarmState State) {
    TAlarm a;
    a.Workroom = QStringLiteral("三车间");
    a.Machine = QStringLiteral("BF3070");
    a.State = State;
    return a;
}

} // namespace

// An alarm ends when it has both returned and been acknowledged, in either order: ActiveUnacked
// reaches Ended by way of ReturnedUnacked or of ActiveAcked. Shelving and commenting leave the
// state alone, and a comment is still taken after the end. Shelving from ActiveAcked has no row
// here; the next test does it.
TEST(AlarmLifecycle, EachStepFromEachState) {
    using S = TAlarmState;
    // Step is more than a label: the loop compares it with the Action written, so it must be spelt
    // the same, and the word "return" also selects the service as the expected actor.
    const struct {
        const char* Step;
        S From;
        std::function<TAlarmStep(TAlarm&)> Do;
        bool Done;
        S To;
    } cases[] = {
        {"acknowledge", S::ActiveUnacked, [](TAlarm& a) { return Acknowledge(a, kUser, kNow, QString()); },
         true, S::ActiveAcked},
        {"acknowledge", S::ReturnedUnacked, [](TAlarm& a) { return Acknowledge(a, kUser, kNow, QString()); },
         true, S::Ended},
        {"acknowledge", S::ActiveAcked, [](TAlarm& a) { return Acknowledge(a, kUser, kNow, QString()); },
         false, S::ActiveAcked},
        {"acknowledge", S::Ended, [](TAlarm& a) { return Acknowledge(a, kUser, kNow, QString()); }, false,
         S::Ended},
        {"return", S::ActiveUnacked, [](TAlarm& a) { return Return(a, kNow - kMinute, kNow); }, true,
         S::ReturnedUnacked},
        {"return", S::ActiveAcked, [](TAlarm& a) { return Return(a, kNow - kMinute, kNow); }, true, S::Ended},
        {"return", S::ReturnedUnacked, [](TAlarm& a) { return Return(a, kNow - kMinute, kNow); }, false,
         S::ReturnedUnacked},
        {"return", S::Ended, [](TAlarm& a) { return Return(a, kNow - kMinute, kNow); }, false, S::Ended},
        {"shelve", S::ActiveUnacked,
         [](TAlarm& a) { return Shelve(a, kUser, kNow, kNow + 60 * kMinute, QStringLiteral("空调检修")); },
         true, S::ActiveUnacked},
        {"shelve", S::ReturnedUnacked,
         [](TAlarm& a) { return Shelve(a, kUser, kNow, kNow + 60 * kMinute, QStringLiteral("空调检修")); },
         true, S::ReturnedUnacked},
        {"shelve", S::Ended,
         [](TAlarm& a) { return Shelve(a, kUser, kNow, kNow + 60 * kMinute, QStringLiteral("空调检修")); },
         false, S::Ended},
        {"comment", S::Ended, [](TAlarm& a) { return Comment(a, kUser, kNow, QStringLiteral("传感器已换")); },
         true, S::Ended},
        {"comment", S::ActiveAcked, [](TAlarm& a) { return Comment(a, kUser, kNow, QStringLiteral("  ")); },
         false, S::ActiveAcked},
    };
    for (const auto& c : cases) {
        TAlarm alarm = AlarmIn(c.From);
        const TAlarmStep step = c.Do(alarm);
        const std::string what = std::string(c.Step) + " from " + AlarmStateName(c.From).toStdString();
        EXPECT_EQ(step.Done(), c.Done) << what << ": " << step.Refusal.toStdString();
        EXPECT_EQ(alarm.State, c.To) << what;
        if (!c.Done) {
            EXPECT_FALSE(step.Action.has_value()) << what << ": a refused step writes nothing";
            continue;
        }
        ASSERT_TRUE(step.Action.has_value()) << what;
        EXPECT_EQ(step.Action->Action, QString::fromLatin1(c.Step)) << what;
        EXPECT_EQ(step.Action->From, c.From) << what;
        EXPECT_EQ(step.Action->To, c.To) << what;
        // Return is given two times, a minute apart; the action bears the second, kNow, and not
        // the earlier one.
        EXPECT_EQ(step.Action->At, kNow) << what;
        // The service returns; people acknowledge, shelve and comment.
        EXPECT_EQ(step.Action->By.Text(),
                  std::string(c.Step) == "return" ? TActor::Service().Text() : kUser.Text())
            << what;
    }
}

// 8 * 60 minutes is accepted and 8 * 60 + 5 refused; 0 and -10 fail because the end must lie after
// the start. Eight hours are a third of a day, which a binary fraction can't hold exactly, so a
// changed limit check must still take that row.
TEST(AlarmLifecycle, ShelvingHasAReasonAndALimitAndEndsByItself) {
    const struct {
        double Minutes;
        const char* Reason;
        bool Done;
    } cases[] = {
        {60, "空调检修", true}, {8 * 60, "换班前检修", true}, {8 * 60 + 5, "太久", false},
        {0, "没有时长", false}, {-10, "过去的时间", false},   {60, "", false},
        {60, "   ", false},
    };
    for (const auto& c : cases) {
        TAlarm alarm = AlarmIn(TAlarmState::ActiveUnacked);
        const TAlarmStep step =
            Shelve(alarm, kUser, kNow, kNow + c.Minutes * kMinute, QString::fromUtf8(c.Reason));
        EXPECT_EQ(step.Done(), c.Done) << c.Minutes << " " << c.Reason << ": " << step.Refusal.toStdString();
        EXPECT_EQ(alarm.Shelved(), c.Done) << c.Minutes << " " << c.Reason;
    }
    TAlarm alarm = AlarmIn(TAlarmState::ActiveAcked);
    ASSERT_TRUE(Shelve(alarm, kUser, kNow, kNow + 30 * kMinute, QStringLiteral(" 空调检修 ")).Done());
    EXPECT_EQ(alarm.ShelveReason, QStringLiteral("空调检修"));
    // ShelvingDue both asks and acts: before the end it returns no action and changes nothing, at
    // the end it lifts the shelving itself. The 30 minutes below are the very sum given to Shelve,
    // so the end time already counts as due.
    EXPECT_FALSE(ShelvingDue(alarm, kNow + 29 * kMinute).Action.has_value()) << "not yet";
    EXPECT_TRUE(alarm.Shelved());
    const TAlarmStep due = ShelvingDue(alarm, kNow + 30 * kMinute);
    ASSERT_TRUE(due.Action.has_value()) << "its time has come";
    EXPECT_EQ(due.Action->Action, QStringLiteral("unshelve"));
    EXPECT_EQ(due.Action->By.Text(), TActor::Service().Text());
    EXPECT_FALSE(alarm.Shelved());
    EXPECT_EQ(alarm.State, TAlarmState::ActiveAcked) << "shelving leaves the state as it was";
    EXPECT_FALSE(Unshelve(alarm, kUser, kNow).Done()) << "nothing to unshelve";
}

// Excess and duration can each raise the priority, and the sign of the excess doesn't matter. A
// temperature excess of 0.4 is Low at 5 minutes, but Medium at 30 and High at 120 by duration
// alone; -1.0 is Medium at 5 minutes by its size alone.
TEST(AlarmPriority, FromTheExcessAndTheDuration) {
    const TPriorityRules rules;
    const struct {
        TExcursionQuantity Quantity;
        double Excess;
        int Minutes;
        TAlarmPriority Expected;
    } cases[] = {
        {TExcursionQuantity::Temperature, 0.4, 5, TAlarmPriority::Low},
        {TExcursionQuantity::Temperature, -1.0, 5, TAlarmPriority::Medium},
        {TExcursionQuantity::Temperature, 3.0, 5, TAlarmPriority::High},
        {TExcursionQuantity::Temperature, 0.4, 30, TAlarmPriority::Medium},
        {TExcursionQuantity::Temperature, 0.4, 120, TAlarmPriority::High},
        {TExcursionQuantity::AbsHumidity, 0.9, 29, TAlarmPriority::Low},
        {TExcursionQuantity::AbsHumidity, 2.5, 5, TAlarmPriority::Medium},
        {TExcursionQuantity::AbsHumidity, -3.2, 5, TAlarmPriority::High},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PriorityOf(rules, c.Quantity, c.Excess, c.Minutes), c.Expected)
            << c.Excess << " " << c.Minutes;
    // A lasting alarm rises and never falls.
    TAlarm alarm = AlarmIn(TAlarmState::ActiveUnacked);
    EXPECT_TRUE(Reprioritize(alarm, TAlarmPriority::High, kNow).Action.has_value());
    EXPECT_EQ(alarm.Priority, TAlarmPriority::High);
    EXPECT_FALSE(Reprioritize(alarm, TAlarmPriority::Medium, kNow).Action.has_value());
    EXPECT_EQ(alarm.Priority, TAlarmPriority::High);
}

// Eleven raises within ten minutes flood the workroom: one flood alarm, the raises from the
// eleventh on without notices; another workroom goes on; the flood ends once it has calmed down.
// A watch that looks back over a night finds its raises all at once, in time order: a raise
// hours after a flood is no part of it, and the flood ended when it calmed down.
TEST(AlarmFlood, ARaiseLongAfterAFloodIsToldAndEndsIt) {
    // Twelve raises at one moment: the eleventh starts the flood. This test never calls FloodEnds,
    // so Note has to find by itself that the flood is over.
    TRaiseCounter counter;
    for (int i = 0; i < 12; ++i)
        counter.Note(QStringLiteral("三车间"), QStringLiteral("BF%1").arg(3001 + i),
                     TExcursionQuantity::Temperature, kNow);
    ASSERT_TRUE(counter.Flooding(QStringLiteral("三车间")));
    // Within the flood's ten minutes, still in it.
    const auto during = counter.Note(QStringLiteral("三车间"), QStringLiteral("BF3020"),
                                     TExcursionQuantity::Temperature, kNow + 5 * kMinute);
    EXPECT_TRUE(during.InFlood);
    EXPECT_EQ(during.FloodEnded, std::nullopt);
    const auto later = counter.Note(QStringLiteral("三车间"), QStringLiteral("BF3070"),
                                    TExcursionQuantity::Temperature, kNow + 11 * 60 * kMinute);
    // The old flood is settled before the new raise is judged. The other way round, this raise
    // would be silenced by a flood that calmed down more than ten hours before.
    EXPECT_FALSE(later.InFlood);
    EXPECT_FALSE(later.FloodBegins);
    // The end is dated back to when the window emptied, not to the raise that revealed it: at 10
    // minutes the count drops from thirteen to one.
    ASSERT_TRUE(later.FloodEnded.has_value());
    // The twelve raises at 0 leave the window at 10 min, and one is left.
    EXPECT_NEAR((*later.FloodEnded - kNow) / kMinute, 10, 1e-6);
    EXPECT_FALSE(counter.Flooding(QStringLiteral("三车间")));
}

TEST(AlarmFlood, ElevenWithinTenMinutesMakeOneFlood) {
    TRaiseCounter counter;
    int begins = 0, silent = 0;
    // Raises 0.6 minutes apart, the last at 8.4, so none leaves the window during the loop. Each
    // comes from another machine, which keeps chattering out. The eleventh, at 6.0 minutes, starts
    // the flood and is itself already silent.
    for (int i = 0; i < 15; ++i) {
        const auto v = counter.Note(QStringLiteral("三车间"), QStringLiteral("BF%1").arg(3001 + i),
                                    TExcursionQuantity::Temperature, kNow + i * 0.6 * kMinute);
        begins += v.FloodBegins;
        silent += v.InFlood;
        EXPECT_EQ(v.FloodBegins, i == 10) << i;
        EXPECT_FALSE(v.Chattering) << i;
    }
    EXPECT_EQ(begins, 1);
    EXPECT_EQ(silent, 5) << "the eleventh to the fifteenth";
    EXPECT_TRUE(counter.Flooding(QStringLiteral("三车间")));
    const auto other = counter.Note(QStringLiteral("一车间"), QStringLiteral("BF1001"),
                                    TExcursionQuantity::Temperature, kNow + 9 * kMinute);
    EXPECT_FALSE(other.InFlood);
    // The window holds five once the raise at 5.4 min has left it, at 15.4 min.
    EXPECT_EQ(counter.FloodEnds(QStringLiteral("三车间"), kNow + 10 * kMinute), std::nullopt);
    // Asked at 18 minutes, when a single raise is left, the answer is still 15.4: the end is
    // worked out from the times of the raises, not from the time of asking.
    const std::optional<TDateTime> calmed = counter.FloodEnds(QStringLiteral("三车间"), kNow + 18 * kMinute);
    ASSERT_TRUE(calmed.has_value());
    EXPECT_NEAR((*calmed - kNow) / kMinute, 15.4, 1e-6);
    EXPECT_EQ(counter.FloodEnds(QStringLiteral("三车间"), kNow + 19 * kMinute), std::nullopt) << "ended once";
    // Ten within ten minutes are no flood.
    TRaiseCounter calm;
    // Raises at 0 to 9 minutes make ten, one short of a flood. When the next comes at 10.5, the
    // one at 0 has gone, and the count is ten again.
    for (int i = 0; i < 10; ++i)
        EXPECT_FALSE(calm.Note(QStringLiteral("二车间"), QStringLiteral("BF%1").arg(2001 + i),
                               TExcursionQuantity::AbsHumidity, kNow + i * kMinute)
                         .InFlood);
    EXPECT_FALSE(calm.Note(QStringLiteral("二车间"), QStringLiteral("BF2011"),
                           TExcursionQuantity::AbsHumidity, kNow + 10.5 * kMinute)
                     .InFlood)
        << "the first has left the ten minutes";
}

// The third raise decides. With 0, 20 and 59 all three lie within 60 minutes; with 0, 30 and 61
// the first has left the hour and two remain.
TEST(AlarmFlood, ThreeRaisesOfOneMachineWithinAnHourChatter) {
    const struct {
        double Minutes[3];
        bool Chatters;
    } cases[] = {{{0, 20, 59}, true}, {{0, 30, 61}, false}, {{0, 1, 2}, true}};
    for (const auto& c : cases) {
        TRaiseCounter counter;
        bool last = false;
        for (double m : c.Minutes)
            last = counter
                       .Note(QStringLiteral("三车间"), QStringLiteral("BF3070"),
                             TExcursionQuantity::Temperature, kNow + m * kMinute)
                       .Chattering;
        EXPECT_EQ(last, c.Chatters) << c.Minutes[2];
        // The other quantity of the same machine is counted apart.
        EXPECT_FALSE(counter
                         .Note(QStringLiteral("三车间"), QStringLiteral("BF3070"),
                               TExcursionQuantity::AbsHumidity, kNow + c.Minutes[2] * kMinute)
                         .Chattering);
    }
}

// The rows agree with one rule: one decimal, and more only until the text no longer reads as the
// bound. 21.737 would be 21.7 at one decimal, so it becomes 21.74; 38.5 beside 35 needs just one.
// A value equal to its bound can't be told apart and stays at 35.0.
TEST(AlarmText, ValuesAreToldApartFromTheirBounds) {
    const struct {
        double Value, Bound;
        const char* Shown;
    } cases[] = {
        {21.737, 21.7, "21.74"},
        {24.97, 25, "24.97"},
        {25.04, 25, "25.04"},
        {38.5, 35, "38.5"},
        {16.0, 16.1, "16.0"},
        {35.0, 35, "35.0"},
        {21.7000004, 21.7, "21.7000004"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValueBesideBound(c.Value, c.Bound).toStdString(), c.Shown) << c.Value;
}

// The texts a shift reads say what the rule said: a value just outside is never shown as the
// bound itself.
TEST(AlarmText, ExcursionsAndOutsideMachinesAgreeWithTheRule) {
    // No bound is set on the excursion, yet the text names one: it follows from the quantity and
    // High, 25 for low temperature and 21.7 for high humidity.
    TExcursion cold;
    cold.Machine = QStringLiteral("BF3101");
    cold.Quantity = TExcursionQuantity::Temperature;
    cold.High = false;
    cold.Peak = 24.97;
    EXPECT_EQ(ExcursionText(cold), QStringLiteral("BF3101 温度 24.97℃（低于 25℃）"));
    TExcursion humid = cold;
    humid.Machine = QStringLiteral("BF3070");
    humid.Quantity = TExcursionQuantity::AbsHumidity;
    humid.High = true;
    humid.Peak = 21.7004;
    EXPECT_EQ(ExcursionText(humid), QStringLiteral("BF3070 绝对湿度 21.7004g/m³（高于 21.7g/m³）"));
    // Just the quantity that is out of bounds is named: 28 degrees is within, so the humidity
    // alone appears.
    EXPECT_EQ(OutsideMachineText(OutsideMachine(QStringLiteral("BF3070"), 28, 21.737)),
              QStringLiteral("BF3070 21.74g/m³"));
    EXPECT_EQ(OutsideMachineText(OutsideMachine(QStringLiteral("BF2024"), 24.96, 18)),
              QStringLiteral("BF2024 24.96℃"));
    EXPECT_EQ(OutsideMachineText(OutsideMachine(QStringLiteral("BF2025"), 38.46, 18)),
              QStringLiteral("BF2025 38.5℃"));
}
