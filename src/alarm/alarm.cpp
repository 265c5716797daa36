/*
 * Moves an alarm through its life, grades its urgency and counts raises to spot floods and
 * chattering. The transition functions check the current state first, change the alarm in place
 * and return a step holding either the action to record or a refusal text, so a refused request
 * leaves the alarm as it was. An alarm ends only when it has both returned and been acknowledged,
 * in either order; shelving, comments and priority changes leave the state alone. The raise
 * counter stands apart from the alarms: it keeps sorted raise times per workroom and per machine
 * and quantity, and must be told of every raise.
 */
#include "alarm/alarm.h"

#include "support/app_cfg.h"
#include "support/user_session.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace {

// One minute as a fraction of a day, the unit of TDateTime.
constexpr double kMinute = 1.0 / 1440;

TAlarmStep Refused(const QString& Why) {
    TAlarmStep step;
    step.Refusal = Why;
    return step;
}

// The action is built before the state is overwritten, so it holds both the old and the new state.
// Passing Alarm.State as To records an action that changes no state.
TAlarmStep Step(TAlarm& Alarm, const TActor& By, TDateTime Now, const QString& Action, TAlarmState To,
                const QString& Comment = QString()) {
    TAlarmStep step;
    step.Action = TAlarmAction{Now, By, Action, Alarm.State, To, Comment};
    Alarm.State = To;
    return step;
}

// The flood test comes before the delivery test, and both before the quantity, here and in the two
// text functions below; keep the order the same so one alarm is described consistently.
QString AlarmName(const TAlarm& Alarm) {
    if (Alarm.Flood)
        return QStringLiteral("%1 的报警泛滥").arg(Alarm.Workroom);
    if (Alarm.Delivery)
        return QStringLiteral("发给 %1 的报警消息").arg(Alarm.Machine);
    return QStringLiteral("%1 %2").arg(Alarm.Machine, QuantityName(Alarm.Quantity));
}

} // namespace

QString AlarmStateName(TAlarmState State) {
    switch (State) {
    case TAlarmState::ActiveUnacked:
        return QStringLiteral("报警中·未确认");
    case TAlarmState::ActiveAcked:
        return QStringLiteral("报警中·已确认");
    case TAlarmState::ReturnedUnacked:
        return QStringLiteral("已恢复·未确认");
    case TAlarmState::Ended:
        break;
    }
    return QStringLiteral("结束");
}

QString AlarmPriorityName(TAlarmPriority Priority) {
    switch (Priority) {
    case TAlarmPriority::High:
        return QStringLiteral("高");
    case TAlarmPriority::Medium:
        return QStringLiteral("中");
    case TAlarmPriority::Low:
        break;
    }
    return QStringLiteral("低");
}

QString AlarmWhatName(const TAlarm& A) {
    if (A.Flood)
        return QStringLiteral("报警泛滥");
    if (A.Delivery)
        return QStringLiteral("消息发送失败");
    return QuantityName(A.Quantity);
}

// The meaning of the numbers depends on the kind of alarm: for a flood Bound is the number of
// raises exceeded, for a delivery alarm Peak is the number of failed sends, otherwise both are
// measured values.
QString AlarmValueText(const TAlarm& A) {
    if (A.Flood)
        return QStringLiteral("10 分钟内超过 %1 条").arg(A.Bound);
    if (A.Delivery)
        return QStringLiteral("连续 %1 次发送失败").arg(std::lround(A.Peak));
    // The unit, %2, appears twice, after the value and after the bound. The first arg call fills
    // %1 to %3 together, which leaves %4 for the bound.
    return QStringLiteral("%1%2（%3 %4%2）")
        .arg(ValueBesideBound(A.Peak, A.Bound, A.Quantity == TExcursionQuantity::Temperature ? 1 : 2),
             QuantityUnit(A.Quantity), A.High ? QStringLiteral("高于") : QStringLiteral("低于"))
        .arg(A.Bound);
}

TActor TActor::Service() {
    return {QStringLiteral("zudazu"), QStringLiteral("报警服务")};
}

// Splits at the first @: "li@pc7" gives user "li" and computer "pc7". Without an @ the computer
// stays empty, and Text then shows the user alone.
TActor TActor::ThisUser() {
    const QString who = OsUserName();
    return {who.section(QLatin1Char('@'), 0, 0), who.section(QLatin1Char('@'), 1)};
}

QString TActor::Text() const {
    return Computer.isEmpty() ? User : User + QLatin1Char('@') + Computer;
}

TAlarmStep Raise(TAlarm& Alarm, TDateTime Now) {
    Alarm.State = TAlarmState::ActiveUnacked;
    TAlarmStep step;
    // Built by hand rather than through Step, since a new alarm has no earlier state to record:
    // both states are ActiveUnacked.
    step.Action = TAlarmAction{Now,
                               TActor::Service(),
                               QStringLiteral("raise"),
                               TAlarmState::ActiveUnacked,
                               TAlarmState::ActiveUnacked,
                               QString()};
    return step;
}

TAlarmStep Return(TAlarm& Alarm, TDateTime End, TDateTime Now) {
    if (!Alarm.Active())
        return Refused(QStringLiteral("%1 已经恢复").arg(AlarmName(Alarm)));
    Alarm.End = End;
    // The target is worked out from the state before Step changes it: an acknowledged alarm ends
    // here, an unacknowledged one still waits for Acknowledge to end it.
    return Step(Alarm, TActor::Service(), Now, QStringLiteral("return"),
                Alarm.State == TAlarmState::ActiveAcked ? TAlarmState::Ended : TAlarmState::ReturnedUnacked);
}

TAlarmStep Acknowledge(TAlarm& Alarm, const TActor& By, TDateTime Now, const QString& Comment) {
    switch (Alarm.State) {
    case TAlarmState::ActiveUnacked:
        return Step(Alarm, By, Now, QStringLiteral("acknowledge"), TAlarmState::ActiveAcked,
                    Comment.trimmed());
    case TAlarmState::ReturnedUnacked:
        return Step(Alarm, By, Now, QStringLiteral("acknowledge"), TAlarmState::Ended, Comment.trimmed());
    case TAlarmState::ActiveAcked:
    case TAlarmState::Ended:
        break;
    }
    return Refused(QStringLiteral("%1 已经确认过了").arg(AlarmName(Alarm)));
}

// All checks run before the first write. Shelving an alarm that is already shelved is allowed and
// replaces its end time and reason.
TAlarmStep Shelve(TAlarm& Alarm, const TActor& By, TDateTime Now, TDateTime Until, const QString& Reason) {
    if (Alarm.State == TAlarmState::Ended)
        return Refused(QStringLiteral("%1 已经结束，无需搁置").arg(AlarmName(Alarm)));
    if (const QString refusal = ReasonRefusal(Reason); !refusal.isEmpty())
        return Refused(refusal);
    if (Until <= Now)
        return Refused(QStringLiteral("搁置的结束时间应晚于现在"));
    // A minute's grace for a picker that shows whole minutes.
    if (Until - Now > (kMaxShelveMinutes + 1) * kMinute)
        return Refused(QStringLiteral("搁置最长 %1 小时").arg(kMaxShelveMinutes / 60));
    Alarm.ShelvedUntil = Until;
    Alarm.ShelveReason = Reason.trimmed();
    return Step(Alarm, By, Now, QStringLiteral("shelve"), Alarm.State,
                QStringLiteral("至 %1：%2")
                    .arg(DateTimeToQDateTime(Until).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                         Alarm.ShelveReason));
}

TAlarmStep Unshelve(TAlarm& Alarm, const TActor& By, TDateTime Now) {
    if (!Alarm.Shelved())
        return Refused(QStringLiteral("%1 没有被搁置").arg(AlarmName(Alarm)));
    Alarm.ShelvedUntil = 0;
    Alarm.ShelveReason.clear();
    return Step(Alarm, By, Now, QStringLiteral("unshelve"), Alarm.State);
}

// Meant to be called repeatedly: until the shelving runs out it returns an empty step, which is
// not a refusal. After that it unshelves in the service's name.
TAlarmStep ShelvingDue(TAlarm& Alarm, TDateTime Now) {
    // Compared in the database's milliseconds: a time read back from a table is whole seconds.
    if (!Alarm.Shelved() || WallClockMs(Alarm.ShelvedUntil) > WallClockMs(Now))
        return {};
    return Unshelve(Alarm, TActor::Service(), Now);
}

TAlarmStep Comment(TAlarm& Alarm, const TActor& By, TDateTime Now, const QString& Text) {
    if (Text.trimmed().isEmpty())
        return Refused(QStringLiteral("备注是空的"));
    return Step(Alarm, By, Now, QStringLiteral("comment"), Alarm.State, Text.trimmed());
}

// Priority only goes up, and only while the alarm is active; otherwise the step is empty. The
// comment must be composed before the new priority is stored, or it would show the same name
// twice.
TAlarmStep Reprioritize(TAlarm& Alarm, TAlarmPriority Priority, TDateTime Now) {
    if (Priority <= Alarm.Priority || !Alarm.Active())
        return {};
    const QString comment =
        QStringLiteral("%1 → %2").arg(AlarmPriorityName(Alarm.Priority), AlarmPriorityName(Priority));
    Alarm.Priority = Priority;
    return Step(Alarm, TActor::Service(), Now, QStringLiteral("priority"), Alarm.State, comment);
}

TPriorityRules TPriorityRules::FromSettings() {
    TPriorityRules r;
    r.TempMedium = ConfigNumber(QStringLiteral("报警.温度中"), r.TempMedium, 0, 20);
    r.TempHigh = ConfigNumber(QStringLiteral("报警.温度高"), r.TempHigh, 0, 20);
    r.AbsHumMedium = ConfigNumber(QStringLiteral("报警.绝对湿度中"), r.AbsHumMedium, 0, 20);
    r.AbsHumHigh = ConfigNumber(QStringLiteral("报警.绝对湿度高"), r.AbsHumHigh, 0, 20);
    // The cast drops a fraction, so 90.7 becomes 90. The upper limit is a week, 10080 minutes.
    r.MediumMinutes =
        static_cast<int>(ConfigNumber(QStringLiteral("报警.中分钟"), r.MediumMinutes, 1, 7 * 1440));
    r.HighMinutes = static_cast<int>(ConfigNumber(QStringLiteral("报警.高分钟"), r.HighMinutes, 1, 7 * 1440));
    return r;
}

// Size or duration alone is enough, and the higher grade is tested first. With TempMedium 2 and
// TempHigh 5, an excess of -3 is Medium by its size, but High once Minutes reaches HighMinutes.
TAlarmPriority PriorityOf(const TPriorityRules& Rules, TExcursionQuantity Quantity, double Excess,
                          int Minutes) {
    const bool temp = Quantity == TExcursionQuantity::Temperature;
    const double high = temp ? Rules.TempHigh : Rules.AbsHumHigh;
    const double medium = temp ? Rules.TempMedium : Rules.AbsHumMedium;
    const double excess = std::abs(Excess);
    if (excess >= high || Minutes >= Rules.HighMinutes)
        return TAlarmPriority::High;
    if (excess >= medium || Minutes >= Rules.MediumMinutes)
        return TAlarmPriority::Medium;
    return TAlarmPriority::Low;
}

// An empty result means the reason is acceptable. Length is measured after trimming, matching the
// trimmed text Shelve stores.
QString ReasonRefusal(const QString& Reason) {
    const QString r = Reason.trimmed();
    if (r.isEmpty())
        return QStringLiteral("请填写原因");
    if (r.size() > 200)
        return QStringLiteral("原因最长 200 个字");
    return QString();
}

// Removes times up to and including Before; the binary search needs Times in ascending order.
// Callers add 1e-9 day, about 0.09 ms, so that rounding does not keep a raise exactly one window
// old.
void TRaiseCounter::Drop(std::vector<TDateTime>& Times, TDateTime Before) {
    Times.erase(Times.begin(), std::upper_bound(Times.begin(), Times.end(), Before));
}

TRaiseCounter::TVerdict TRaiseCounter::Note(const QString& Workroom, const QString& Machine,
                                            TExcursionQuantity Quantity, TDateTime At) {
    TVerdict verdict;
    // Must run before this raise is inserted, so that a flood that calmed down earlier is closed
    // first. One call can therefore report both an old flood's end and a new one's beginning.
    verdict.FloodEnded = FloodEnds(Workroom, At);
    TRoom& room = FRooms[Workroom];
    // Raises come in time order; one a hair older than the last still counts in its place.
    room.Raises.insert(std::upper_bound(room.Raises.begin(), room.Raises.end(), At), At);
    Drop(room.Raises, At - kFloodMinutes * kMinute + 1e-9);
    if (!room.Flooding && static_cast<int>(room.Raises.size()) > kFloodCount) {
        room.Flooding = true;
        verdict.FloodBegins = true;
    }
    // True for the raise that starts the flood too, and it stays true below the starting count
    // until FloodEnds clears the flag.
    verdict.InFlood = room.Flooding;
    const QString key = Machine + QLatin1Char('\n') + QString::number(static_cast<int>(Quantity));
    std::vector<TDateTime>& chatter = FChatter[key];
    chatter.insert(std::upper_bound(chatter.begin(), chatter.end(), At), At);
    Drop(chatter, At - 60 * kMinute + 1e-9);
    // The count includes this raise, and reaching the limit is enough, whereas a flood needs more
    // than its limit.
    verdict.Chattering = static_cast<int>(chatter.size()) >= kChatterCount;
    return verdict;
}

bool TRaiseCounter::Flooding(const QString& Workroom) const {
    const auto it = FRooms.constFind(Workroom);
    return it != FRooms.constEnd() && it->Flooding;
}

// Gives the moment the flood calmed, which may lie before At, or nothing if there is no flood or
// it goes on. The flag is cleared on success, so each flood's end is reported once.
std::optional<TDateTime> TRaiseCounter::FloodEnds(const QString& Workroom, TDateTime At) {
    const auto it = FRooms.find(Workroom);
    if (it == FRooms.end() || !it->Flooding)
        return std::nullopt;
    // After the newest raise the window only empties: it holds no more than half once the
    // newest raise is in and the one before the newest half has left it.
    const std::vector<TDateTime>& raises = it->Raises;
    const size_t half = kFloodCount / 2;
    TDateTime calm = raises.empty() ? At : raises.back();
    // This raise is the newest that must leave the window. With a count of 10, a window of 10
    // minutes and raises at minutes 0 to 10, half is 5 and index 5 is minute 5, so calm comes at
    // minute 15, when only minutes 6 to 10 remain.
    if (raises.size() > half)
        calm = std::max(calm, raises[raises.size() - half - 1] + kFloodMinutes * kMinute);
    if (calm > At + 1e-9)
        return std::nullopt;
    it->Flooding = false;
    Drop(it->Raises, At - kFloodMinutes * kMinute + 1e-9);
    return calm;
}
