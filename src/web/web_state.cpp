/*
 * Answers the page makers' questions about one plant snapshot and works out a room's derived
 * figures. The lookups scan the snapshot's rooms and alarms in order and hand back raw pointers
 * into it, so a caller must keep the snapshot alive while using them. MeasureWebRoom fills in a
 * room from its plan and rows, which must be set before it is called.
 */
#include "web/web_state.h"

#include <algorithm>
#include <cmath>

const TWebRoom* TWebPlant::Room(const QString& Workroom) const {
    for (const auto& r : Rooms)
        if (r->Workroom == Workroom)
            return r.get();
    return nullptr;
}

// Number receives the plan's own spelling of the machine, and is left untouched when nothing
// matches.
const TWebRoom* TWebPlant::RoomOfMachine(const QString& Machine, QString* Number) const {
    const QString key = TWorkRoomMachineLayout::MachineNumberKey(Machine);
    if (key.isEmpty())
        return nullptr;
    for (const auto& r : Rooms)
        for (const TPlanMachine& m : r->Plan.Machines)
            if (TWorkRoomMachineLayout::MachineNumberKey(m.Name) == key) {
                if (Number)
                    *Number = m.Name;
                return r.get();
            }
    return nullptr;
}

double TWebPlant::AgeMinutes(TDateTime Newest) const {
    // In whole seconds: a day's fraction of five minutes is a hair under five.
    return Newest > 0 && ReadAt > Newest ? std::round((ReadAt - Newest) * 86400.0) / 60.0 : 0;
}

bool TWebPlant::Stale(TDateTime Newest) const {
    // Newest is tested by itself because AgeMinutes gives 0 without samples, which would pass as
    // fresh. With StaleMinutes at 5, a sample 300 s old is still fresh and one 301 s old is stale.
    return !Error.isEmpty() || Newest <= 0 || AgeMinutes(Newest) > StaleMinutes;
}

std::vector<const TAlarm*> TWebPlant::AlarmsOf(const QString& Workroom, const QString& Machine) const {
    std::vector<const TAlarm*> out;
    const QString key = TWorkRoomMachineLayout::MachineNumberKey(Machine);
    for (const TAlarm& a : Alarms) {
        if (!Workroom.isEmpty() && a.Workroom != Workroom)
            continue;
        // A Machine whose key is empty, as by default, switches this filter off.
        if (!key.isEmpty() && TWorkRoomMachineLayout::MachineNumberKey(a.Machine) != key)
            continue;
        out.push_back(&a);
    }
    return out;
}

void MeasureWebRoom(TWebRoom& Room) {
    // Cleared first, so that an early return leaves no figures from an earlier measurement.
    Room.Silent.clear();
    Room.Extremes.clear();
    Room.Floor = TFloorState();
    if (!Room.HasPlan || Room.Rows.empty() || Room.Minute <= 0 || !PlanRefusal(Room.Plan).isEmpty())
        return;
    TFloorMeter meter;
    Room.Floor = meter.Measure(Room.Plan, Room.Minute, Room.Rows);
    TWorkRoomMachineLayout layout;
    layout.LogImplausible = false;
    layout.DeferGrids = true; // the machines' values and the extremes only
    const QSize grid = TFloorMeter::GridSize(Room.Plan);
    layout.SetPlan(Room.Plan, grid.width(), grid.height());
    // On this return Floor is already measured, while Silent and Extremes stay empty.
    if (!layout.ApplyReadings(Room.Minute, Room.Rows))
        return;
    Room.Silent = layout.SilentMachines();
    const auto add = [&](const char* What, const TExtreme& E, const char* Unit) {
        // at() throws on an index outside the machines; a negative one turns into a huge size_t
        // and throws too.
        Room.Extremes.push_back({QString::fromUtf8(What),
                                 layout.Machines.at(static_cast<size_t>(E.Index)).Name, E.Value,
                                 QString::fromUtf8(Unit)});
    };
    add("最高温度", layout.MaxTemp, "℃");
    add("最低温度", layout.MinTemp, "℃");
    add("最高相对湿度", layout.MaxRH, "%");
    add("最低相对湿度", layout.MinRH, "%");
    add("最高绝对湿度", layout.MaxAbsHum, "g/ml");
    add("最低绝对湿度", layout.MinAbsHum, "g/ml");
}
