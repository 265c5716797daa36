#include "service/plant_watch.h"

#include "model/climate.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "model/workroom_names.h"
#include "plantdb/alarm_store.h"
#include "plantdb/plan_store.h"
#include "plantdb/plant_db.h"
#include "support/printable_text.h"

#include <cmath>

namespace {

constexpr double kMinute = 1.0 / 1440;

// Machine numbers as the database compares them (letter case and trailing blanks aside).
QString MachineKey(const QString& Machine) {
    return TWorkRoomMachineLayout::MachineNumberKey(Machine);
}

QString ExcursionKey(const TExcursion& E) {
    return QStringLiteral("%1/%2/%3/%4")
        .arg(MachineKey(E.Machine))
        .arg(static_cast<int>(E.Quantity))
        .arg(E.High ? 1 : 0)
        .arg(WallClockMs(E.Start));
}

double BoundOf(TExcursionQuantity Quantity, bool High) {
    if (Quantity == TExcursionQuantity::Temperature)
        return High ? Climate::kAllowedTempHigh : Climate::kAllowedTempLow;
    return High ? Climate::kAllowedAbsHumHigh : Climate::kAllowedAbsHumLow;
}

} // namespace

QStringList PlantWorkrooms(TSQLTransaction& Transaction) {
    // By the names the window's list gives them ("B.三车间" is 三车间), which are the names
    // of the plans, the built-in and the stored.
    QStringList names;
    const auto add = [&names](const QString& Name) {
        if (!Name.isEmpty() && !names.contains(Name))
            names.append(Name);
    };
    for (const QString& position : PlantDb::WorkroomNames(Transaction))
        add(WorkroomDisplayName(position));
    for (const QString& w : PlanStore::StoredWorkrooms(Transaction))
        add(w);
    return names;
}

struct TPlantWatch::TRoom {
    TRoomPlan Plan;
    QStringList Machines;
    QString Quoted;
    std::unique_ptr<TExcursionWatch> Watch;
    TDateTime WatchedUntil = 0;
    size_t EndedSeen = 0;
    bool First = true;
    // Each excursion's alarm, and the priority and peak last written for it.
    std::map<QString, qint64> Ids;
    QHash<qint64, std::pair<TAlarmPriority, double>> Written;
    qint64 FloodId = 0;
};

TPlantWatch::TPlantWatch(TSQLTransaction& Transaction, std::function<QStringList(TSQLTransaction&)> Workrooms)
    : FTransaction(Transaction), FWorkrooms(Workrooms ? std::move(Workrooms) : PlantWorkrooms),
      FRules(TExcursionRules::FromSettings()), FPriorities(TPriorityRules::FromSettings()) {
    AlarmStore::CreateTables(FTransaction);
}

TPlantWatch::~TPlantWatch() = default;

TPlantWatch::TStepReport TPlantWatch::Step(TDateTime Minute) {
    TStepReport report;
    QSet<QString> outOfService;
    for (const AlarmStore::TOutOfService& m : AlarmStore::OutOfService(FTransaction))
        outOfService.insert(MachineKey(m.Machine));
    // The alarms open as the step begins, read once: the first look at a workroom and the end
    // of shelving go by them.
    const std::vector<TAlarm> open = AlarmStore::Open(FTransaction);
    const QStringList names = FWorkrooms(FTransaction);
    for (const QString& name : names) {
        try {
            std::unique_ptr<TRoom>& room = FRooms[name];
            TRoomPlan plan;
            const TPlanSource source =
                PlanStore::Find(FTransaction, name, plan, room ? &room->Plan : nullptr);
            if (source == TPlanSource::None || plan.Machines.empty()) {
                FRooms.erase(name);
                continue;
            }
            // A new plan (or the first): its machines are watched from the look-back again; the
            // tables keep what was raised before.
            if (!room || !(room->Plan == plan)) {
                room = std::make_unique<TRoom>();
                room->Plan = plan;
                for (const TPlanMachine& m : plan.Machines)
                    room->Machines.append(m.Name);
                room->Quoted = QuotedMachineNumbers(room->Machines);
            }
            ++report.Workrooms;
            StepRoom(*room, Minute, report, outOfService, open);
        } catch (const std::exception& e) {
            report.Errors.append(
                QStringLiteral("车间 %1：%2").arg(PrintableText(name), QString::fromUtf8(e.what())));
            // What the failed step had judged but not written is judged again: the workroom
            // starts over with its look-back, and the tables keep what was written once.
            FRooms.erase(name);
        }
    }
    // Shelving that has run out ends by itself.
    for (const TAlarm& a : open)
        if (a.Shelved() && WallClockMs(a.ShelvedUntil) <= WallClockMs(Minute))
            AlarmStore::Act(FTransaction, a.Id, [&](TAlarm& A) { return ShelvingDue(A, Minute); });
    return report;
}

void TPlantWatch::StepRoom(TRoom& Room, TDateTime Minute, TStepReport& Report,
                           const QSet<QString>& OutOfService, const std::vector<TAlarm>& Open) {
    const QString& name = Room.Plan.Workroom;
    if (Room.First) {
        Room.Watch = std::make_unique<TExcursionWatch>(FRules);
        Room.WatchedUntil = Minute - (kLookBackHours * 60 + 1) * kMinute;
    }
    if (Minute < Room.WatchedUntil + kMinute / 2)
        return;
    const TDateTime from = Room.WatchedUntil + kMinute;
    const TSampleStore samples = PlantDb::SamplesOfSpan(FTransaction, Room.Quoted, from, Minute);
    // Each minute as the window judges it: the averages of the twenty minutes around it.
    TMinuteReader reader(Room.Machines);
    const int minutes = static_cast<int>(std::lround((Minute - from) / kMinute)) + 1;
    for (int k = 0; k < minutes; ++k) {
        const TDateTime t = k + 1 == minutes ? Minute : from + k * kMinute;
        Room.Watch->Add(reader, t, samples.Readings(t));
        Room.WatchedUntil = t;
    }
    // An excursion is new as it first lasts; the step may have followed it further (a look-back
    // over hours): it is raised as it stands now, with its peak so far and, if over, its end.
    const std::vector<TExcursion> lastingNow = Room.Watch->Lasting();
    QHash<QString, const TExcursion*> latest;
    for (size_t i = Room.EndedSeen; i < Room.Watch->Ended().size(); ++i)
        latest.insert(ExcursionKey(Room.Watch->Ended()[i]), &Room.Watch->Ended()[i]);
    for (const TExcursion& e : lastingNow)
        latest.insert(ExcursionKey(e), &e);
    for (const TExcursion& e : Room.Watch->TakeNew()) {
        const TExcursion* now = latest.value(ExcursionKey(e), &e);
        RaiseExcursion(Room, *now, Minute, Report, OutOfService);
    }
    // Those that ended since the last step return.
    const std::vector<TExcursion>& ended = Room.Watch->Ended();
    for (; Room.EndedSeen < ended.size(); ++Room.EndedSeen) {
        const TExcursion& e = ended[Room.EndedSeen];
        const auto id = Room.Ids.find(ExcursionKey(e));
        if (id == Room.Ids.end())
            continue; // out of service when it began
        if (AlarmStore::Act(FTransaction, id->second, [&](TAlarm& A) {
                return Return(A, e.End, Minute);
            }).Done())
            ++Report.Returned;
        Room.Written.remove(id->second);
        Room.Ids.erase(id);
    }
    // Those that last: a higher peak is noted, a higher priority is a step of its own.
    QSet<qint64> lasting;
    for (const TExcursion& e : lastingNow) {
        const auto id = Room.Ids.find(ExcursionKey(e));
        if (id == Room.Ids.end())
            continue;
        lasting.insert(id->second);
        auto& [priority, peak] = Room.Written[id->second];
        if (e.Peak != peak) {
            AlarmStore::NotePeak(FTransaction, id->second, e.Peak, e.PeakTime);
            peak = e.Peak;
        }
        const TAlarmPriority now =
            PriorityOf(FPriorities, e.Quantity, e.Peak - BoundOf(e.Quantity, e.High), e.Minutes(Minute));
        if (now > priority) {
            AlarmStore::Act(FTransaction, id->second,
                            [&](TAlarm& A) { return Reprioritize(A, now, Minute); });
            priority = now;
        }
    }
    // The first look at a workroom: an alarm the tables hold open that no longer lasts ended
    // while no service watched; it returns at the look-back's start. A flood alarm left open is
    // this watch's while the look-back's raises still flood the workroom, and returns otherwise.
    if (Room.First)
        for (const TAlarm& a : Open) {
            if (a.Workroom != name || !a.Active() || a.End != 0 || lasting.contains(a.Id) ||
                a.Id == Room.FloodId)
                continue;
            if (a.Flood && FCounter.Flooding(name)) {
                Room.FloodId = a.Id;
                continue;
            }
            if (AlarmStore::Act(FTransaction, a.Id, [&](TAlarm& A) {
                    return Return(A, from, Minute);
                }).Done())
                ++Report.Returned;
        }
    if (const std::optional<TDateTime> calm = FCounter.FloodEnds(name, Minute))
        EndFlood(Room, *calm, Minute);
    Room.First = false;
}

void TPlantWatch::EndFlood(TRoom& Room, TDateTime Calm, TDateTime Minute) {
    if (Room.FloodId != 0)
        AlarmStore::Act(FTransaction, Room.FloodId, [&](TAlarm& A) { return Return(A, Calm, Minute); });
    Room.FloodId = 0;
}

void TPlantWatch::RaiseExcursion(TRoom& Room, const TExcursion& E, TDateTime Minute, TStepReport& Report,
                                 const QSet<QString>& OutOfService) {
    // A machine out of service (a dead sensor) raises nothing while it is.
    if (OutOfService.contains(MachineKey(E.Machine))) {
        ++Report.Skipped;
        return;
    }
    const QString& name = Room.Plan.Workroom;
    const TRaiseCounter::TVerdict verdict = FCounter.Note(name, E.Machine, E.Quantity, E.Start);
    if (verdict.FloodEnded)
        EndFlood(Room, *verdict.FloodEnded, Minute);
    TAlarm alarm;
    alarm.Workroom = name;
    alarm.Machine = E.Machine;
    alarm.Quantity = E.Quantity;
    alarm.High = E.High;
    alarm.Start = E.Start;
    alarm.StartOpen = E.StartOpen;
    alarm.Peak = E.Peak;
    alarm.PeakTime = E.PeakTime;
    alarm.Bound = BoundOf(E.Quantity, E.High);
    alarm.Priority = PriorityOf(FPriorities, E.Quantity, E.Peak - alarm.Bound, E.Minutes(Minute));
    alarm.Notify = !verdict.InFlood;
    alarm.Chattering = verdict.Chattering;
    const TAlarmStep raise = Raise(alarm, Minute);
    if (AlarmStore::Raise(FTransaction, alarm, *raise.Action))
        ++Report.Raised;
    Room.Written[alarm.Id] = {alarm.Priority, alarm.Peak};
    if (E.Ongoing()) {
        Room.Ids[ExcursionKey(E)] = alarm.Id;
    } else {
        // Over within the look-back: recorded, and returned at its end.
        if (AlarmStore::Act(FTransaction, alarm.Id, [&](TAlarm& A) {
                return Return(A, E.End, Minute);
            }).Done())
            ++Report.Returned;
        Room.Written.remove(alarm.Id);
    }
    if (verdict.FloodBegins) {
        TAlarm flood;
        flood.Workroom = name;
        flood.Flood = true;
        flood.Start = E.Start;
        flood.Peak = TRaiseCounter::kFloodCount + 1;
        flood.Bound = TRaiseCounter::kFloodCount;
        flood.Priority = TAlarmPriority::High;
        const TAlarmStep step = Raise(flood, Minute);
        if (AlarmStore::Raise(FTransaction, flood, *step.Action))
            ++Report.Raised;
        Room.FloodId = flood.Id;
    }
}
