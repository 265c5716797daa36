#pragma once
// A workroom's floor plan as data: the room's size, the two facing rows' places across it, and
// each machine's number, row and place along the room, in the form the field computation
// works on (every machine faces one of the other row at the same place, the pairs at increasing
// places). Plans are checked before use, written to and read from CSV for administrators, and
// turned into a layout's machines.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

struct TPlanMachine {
    QString Name;        // machine number as machine_num holds it
    bool LeftRow = true; // the row nearer X = 0
    int32_t Y = 0;       // mm along the room
};

struct TRoomPlan {
    QString Workroom;
    int32_t Width = 0, Length = 0; // mm across and along
    int32_t LeftX = 0, RightX = 0; // the rows' places across, mm
    std::vector<TPlanMachine> Machines;
    int32_t Revision = 0; // counted up at every save (0: never saved)
    QString SavedBy;      // who saved it last

    // The same room and rows (revision and saver aside).
    bool operator==(const TRoomPlan& Other) const;
};

// The most machines a plan may have. Assigning readings and drawing are linear in the machines,
// but every client draws a plan at every minute it shows: far beyond any workroom's size, a plan
// written into the tables would stall them all.
constexpr int32_t kMaxPlanMachines = 10000;

// Where Machine of Plan stands across the room: its row's place, mm.
inline int32_t MachineX(const TRoomPlan& Plan, const TPlanMachine& Machine) {
    return Machine.LeftRow ? Plan.LeftX : Plan.RightX;
}

// The plan's machine numbers, in its order.
QStringList PlanMachineNames(const TRoomPlan& Plan);

// What makes a plan unusable, naming the machine and the rule; empty when the plan can be used.
QString PlanRefusal(const TRoomPlan& Plan);
// The first character of Text that a machine number (or the name of who saved a plan) may not
// hold, in words ("“'”", "U+000A"); empty when there is none. Such text goes into statements
// as quoted text and into one-line places: no character may end or escape the quotes, and none
// may be invisible or break the line.
QString ForbiddenCharacter(const QString& Text);

// The plan built into the program for Workroom (三车间's two facing rows of 60 machines); false
// for a workroom without one.
bool BuiltInPlan(const QString& Workroom, TRoomPlan& Plan);

// The plan as CSV: a line "room,<width>,<length>,<left row x>,<right row x>" (mm), then
// "machine,side,position" and a line per machine ("BF3001,L,2555"), left row first, each row
// in increasing position.
QByteArray PlanCsv(const TRoomPlan& Plan);
// PlanCsv with a first comment line saying whose plan it is and where it came from
// ("# 三车间 第 2 版，zhang@PC-07 保存" or "# 三车间 程序内置的平面图"), which ParsePlanCsv skips.
QByteArray PlanFileText(const TRoomPlan& Plan);
// Reads the plan file at Path for Workroom and checks it: a file that cannot be read, a line
// that is wrong and a plan that cannot be used each raise Exception naming the file and what is
// wrong.
TRoomPlan ReadPlanFile(const QString& Path, const QString& Workroom);
// Reads such a file for Workroom; raises Exception naming the line and what is wrong with it.
// The plan it returns is not checked (see PlanRefusal).
TRoomPlan ParsePlanCsv(const QByteArray& Csv, const QString& Workroom);
