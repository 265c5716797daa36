/*
 * Replays each alarm's log against a half-open span to tally what was raised, acknowledged,
 * shelved and left open. One pass over the alarms fills the counters, rows and flood intervals;
 * means, rankings and the flood share follow because they need the finished tallies, and the
 * machines' service state comes from its own list of steps. RaisedAt and StateAt supply the times
 * and states, so logs must be in time order. The text lines are written from the finished figures
 * alone.
 */
#include "alarm/alarm_figures.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

namespace {

const QString kRaise = QStringLiteral("raise");
const QString kAcknowledge = QStringLiteral("acknowledge");
const QString kShelve = QStringLiteral("shelve");

// The end is excluded, so a step at exactly 16:00 counts in the shift that begins then, not in the
// one that ends.
bool InSpan(TDateTime At, TDateTime From, TDateTime To) {
    return At >= From && At < To;
}

// Counts by machine and what, most first (then by machine and what, for a stable order).
std::vector<TAlarmCount> Sorted(const std::map<std::pair<QString, QString>, int>& Counts) {
    std::vector<TAlarmCount> list;
    for (const auto& [key, count] : Counts)
        list.push_back({key.first, key.second, count});
    std::stable_sort(list.begin(), list.end(),
                     [](const TAlarmCount& A, const TAlarmCount& B) { return A.Count > B.Count; });
    return list;
}

} // namespace

// Start can lie well before the raise line, as the excursion's true beginning; counting by it
// could move an alarm into an earlier shift.
TDateTime TLoggedAlarm::RaisedAt() const {
    for (const TAlarmAction& a : Log)
        if (a.Action == kRaise)
            return a.At;
    return Alarm.Start;
}

// The last line before Time wins, whatever its action. The comparison is strict to agree with
// InSpan: a shift ending at 16:00 does not yet see an acknowledgement made at exactly 16:00.
TAlarmState TLoggedAlarm::StateAt(TDateTime Time) const {
    TAlarmState state = TAlarmState::ActiveUnacked;
    for (const TAlarmAction& a : Log)
        if (a.At < Time)
            state = a.To;
    return state;
}

const TAlarmAction* TLoggedAlarm::FirstAcknowledgement() const {
    for (const TAlarmAction& a : Log)
        if (a.Action == kAcknowledge)
            return &a;
    return nullptr;
}

QString AlarmCountWhat(const TAlarm& A) {
    if (!A.OfMachine())
        return AlarmWhatName(A);
    return AlarmWhatName(A) + (A.High ? QStringLiteral("高") : QStringLiteral("低"));
}

TAlarmFigures ComputeAlarmFigures(const TAlarmHistory& History, const QStringList& Machines, TDateTime From,
                                  TDateTime To) {
    TAlarmFigures f;
    f.From = From;
    f.To = To;
    std::map<std::pair<QString, QString>, int> counts, chattering;
    struct TAcks {
        int Count = 0;
        double Minutes = 0;
    };
    std::map<QString, TAcks> acks;
    double ackMinutes = 0;
    std::vector<std::pair<TDateTime, TDateTime>> floods;
    for (const TLoggedAlarm& la : History.Alarms) {
        const TAlarm& a = la.Alarm;
        const TDateTime raised = la.RaisedAt();
        if (a.Flood) {
            if (InSpan(raised, From, To))
                ++f.Floods;
            // A flood still lasting (End 0) or ending after the span is cut at To. One whose alarm
            // was raised at To or later is left out, even if its Start lies inside the span.
            const TDateTime end = a.End > 0 ? std::min(a.End, To) : To;
            if (a.Start < To && end > From && raised < To)
                floods.emplace_back(std::max(a.Start, From), end);
            continue;
        }
        if (!a.OfMachine())
            continue;
        const bool raisedHere = InSpan(raised, From, To);
        const TAlarmState atEnd = la.StateAt(To);
        // An alarm raised at exactly From belongs to raisedHere, so the two flags are never both
        // true.
        const bool openAtStart = raised < From && la.StateAt(From) != TAlarmState::Ended;
        if (raisedHere) {
            ++f.Raised;
            ++f.RaisedByPriority[static_cast<int>(a.Priority)];
            f.RaisedSilently += a.Notify ? 0 : 1;
            const std::pair key{a.Machine, AlarmCountWhat(a)};
            ++counts[key];
            if (a.Chattering)
                ++chattering[key];
        }
        // StateAt answers active and unacknowledged before the first line, so without the test of
        // raised an alarm of a later shift would count as open.
        if (raised < To && atEnd != TAlarmState::Ended) {
            ++f.OpenAtEnd;
            f.UnackedAtEnd +=
                atEnd == TAlarmState::ActiveUnacked || atEnd == TAlarmState::ReturnedUnacked ? 1 : 0;
            // Measured from the excursion's start, not from the raise; a returned alarm still
            // waiting for its acknowledgement is not standing.
            if ((atEnd == TAlarmState::ActiveUnacked || atEnd == TAlarmState::ActiveAcked) &&
                To - a.Start > kStandingDays)
                ++f.Standing;
        }
        // A flag, not a counter: an alarm shelved three times in the span adds one.
        bool shelved = false;
        for (const TAlarmAction& line : la.Log) {
            if (!InSpan(line.At, From, To))
                continue;
            if (line.Action == kAcknowledge) {
                // The raise may precede the span: raised at 07:50 and acknowledged at 08:05, an
                // alarm adds 15 minutes to the shift that starts at 08:00.
                const double minutes = (line.At - raised) * 1440;
                ++f.Acknowledged;
                ackMinutes += minutes;
                TAcks& who = acks[line.By.Text()];
                ++who.Count;
                who.Minutes += minutes;
            } else if (line.Action == kShelve) {
                shelved = true;
            }
        }
        f.Shelved += shelved ? 1 : 0;
        if (raisedHere || openAtStart) {
            TAlarmRow row;
            row.Alarm = a;
            row.RaisedAt = raised;
            row.StateAtEnd = atEnd;
            row.ShelvedInSpan = shelved;
            // Unlike the counters above, a row also shows an acknowledgement made before From; one
            // at To or later leaves the row's defaults.
            if (const TAlarmAction* ack = la.FirstAcknowledgement(); ack && ack->At < To) {
                row.AckedBy = ack->By.Text();
                row.AckMinutes = (ack->At - raised) * 1440;
            }
            f.Rows.push_back(row);
        }
    }
    if (f.Acknowledged > 0)
        f.MeanMinutesToAck = ackMinutes / f.Acknowledged;
    // An entry of acks is created together with its first count, so the division never meets zero.
    for (const auto& [who, a] : acks)
        f.AckedBy.push_back({who, a.Count, a.Minutes / a.Count});
    std::stable_sort(f.AckedBy.begin(), f.AckedBy.end(),
                     [](const TAcknowledger& A, const TAcknowledger& B) { return A.Count > B.Count; });
    f.MostFrequent = Sorted(counts);
    if (f.MostFrequent.size() > 10)
        f.MostFrequent.resize(10);
    f.Chattering = Sorted(chattering);
    std::stable_sort(f.Rows.begin(), f.Rows.end(),
                     [](const TAlarmRow& A, const TAlarmRow& B) { return A.RaisedAt < B.RaisedAt; });

    // The time in flood: the union of the flood alarms' spans within the span.
    std::sort(floods.begin(), floods.end());
    double inFlood = 0;
    TDateTime reached = From;
    // With the intervals in order of start, reached marks how far time is already counted, so an
    // overlap is added once: 08:10 to 08:30 and 08:20 to 08:40 give 20 + 10 = 30 minutes. An
    // interval wholly inside counted time adds nothing.
    for (const auto& [start, end] : floods) {
        const TDateTime s = std::max(start, reached);
        if (end > s) {
            inFlood += end - s;
            reached = end;
        }
    }
    // An empty or reversed span leaves both figures at 0 instead of dividing by zero. Twelve
    // raises in 8 h give 12 / 48 = 0.25.
    if (To > From) {
        // Times are days in a double: the span in whole milliseconds, so that 8 h are 48 tens.
        const double ms = std::round((To - From) * 86400000.0);
        f.FloodShare = std::min(1.0, std::round(inFlood * 86400000.0) / ms);
        f.PerTenMinutes = f.Raised / (ms / 600000.0);
    }

    // The machines out of service: the workroom's, by their steps before the end.
    const QSet<QString> ours(Machines.begin(), Machines.end());
    std::map<QString, bool> out;
    // The last step before To decides, so the steps must come oldest first. Steps before From
    // still settle which machines are out at the end, but do not count as taken out in the span.
    for (const TMachineStep& s : History.MachineSteps) {
        if (!ours.contains(s.Machine) || s.Action.At >= To)
            continue;
        const bool takenOut = s.Action.Action == QLatin1String("out_of_service");
        out[s.Machine] = takenOut;
        if (takenOut && s.Action.At >= From)
            ++f.TakenOutOfService;
    }
    for (const auto& [machine, isOut] : out)
        if (isOut)
            f.OutOfServiceAtEnd.append(machine);
    return f;
}

QStringList AlarmFiguresLines(const TAlarmFigures& F) {
    const auto one = [](double V) { return QString::number(V, 'f', 1); };
    QStringList lines;
    lines << QStringLiteral("报警 %1 条（高 %2、中 %3、低 %4；泛滥中记录 %5 条），每 10 分钟 %6 条")
                 .arg(F.Raised)
                 .arg(F.RaisedByPriority[static_cast<int>(TAlarmPriority::High)])
                 .arg(F.RaisedByPriority[static_cast<int>(TAlarmPriority::Medium)])
                 .arg(F.RaisedByPriority[static_cast<int>(TAlarmPriority::Low)])
                 .arg(F.RaisedSilently)
                 .arg(QString::number(F.PerTenMinutes, 'f', 2));
    QStringList who;
    for (const TAcknowledger& a : F.AckedBy)
        who << QStringLiteral("%1 %2 次，平均 %3 分钟").arg(a.By).arg(a.Count).arg(one(a.MeanMinutes));
    // Without acknowledgements the mean is -1 and must not be printed.
    lines << (F.Acknowledged == 0 ? QStringLiteral("确认 0 次")
                                  : QStringLiteral("确认 %1 次，平均用时 %2 分钟（%3）")
                                        .arg(F.Acknowledged)
                                        .arg(one(F.MeanMinutesToAck), who.join(QStringLiteral("；"))));
    lines << QStringLiteral("结束时未结束 %1 条（未确认 %2 条），持续超过 24 小时 %3 条，期间搁置 %4 条")
                 .arg(F.OpenAtEnd)
                 .arg(F.UnackedAtEnd)
                 .arg(F.Standing)
                 .arg(F.Shelved);
    lines << QStringLiteral("报警泛滥 %1 次，占时间 %2%")
                 .arg(F.Floods)
                 .arg(QString::number(100 * F.FloodShare, 'f', 1));
    lines << QStringLiteral("停用机台：期间停用 %1 台；结束时停用 %2")
                 .arg(F.TakenOutOfService)
                 .arg(F.OutOfServiceAtEnd.isEmpty() ? QStringLiteral("无")
                                                    : F.OutOfServiceAtEnd.join(QStringLiteral("、")));
    const auto counts = [](const std::vector<TAlarmCount>& List) {
        QStringList parts;
        for (const TAlarmCount& c : List)
            parts << QStringLiteral("%1 %2 %3 次").arg(c.Machine, c.What).arg(c.Count);
        return parts.isEmpty() ? QStringLiteral("无") : parts.join(QStringLiteral("，"));
    };
    lines << QStringLiteral("最常见：") + counts(F.MostFrequent);
    lines << QStringLiteral("抖动：") + counts(F.Chattering);
    return lines;
}
