#pragma once
// The floor plans in the application database, so that every PC draws the same: one row a
// workroom in workroom_plans (the room's size, the rows' places across it, the plan's revision,
// who saved it and when) and one row a machine in workroom_plan_machines (its number, row and
// place along the room). A plan is checked before it is saved and saved whole or not at all.

#include "model/room_plan.h"

#include <QString>
#include <QStringList>

class TSQLTransaction;

// Where the plan a workroom is drawn with comes from.
enum class TPlanSource { None, BuiltIn, Stored };

namespace PlanStore {

// Creates whichever of the two tables is missing, in utf8mb4 whatever the database's default
// (the schema script creates the same); asks nothing of a login when both are there.
void CreateTables(TSQLTransaction& Transaction);
// The stored plan of Workroom into Plan; false when none is stored (or the tables are missing).
// A plan of more than kMaxPlanMachines machines is read no further than one past the limit and
// raises Exception with its count.
bool Load(TSQLTransaction& Transaction, const QString& Workroom, TRoomPlan& Plan);
// The workrooms with a stored plan (none when the tables are missing).
QStringList StoredWorkrooms(TSQLTransaction& Transaction);
// The revision stored for Workroom (0: none), cheap enough to ask at every choice of it.
int32_t StoredRevision(TSQLTransaction& Transaction, const QString& Workroom);
// The plan to draw Workroom with: the stored one, else the one built into the program; None
// (Plan emptied) for neither. Known is a plan of Workroom found before: while the stored
// revision is still Known's, Known is taken again and no machine row is read.
TPlanSource Find(TSQLTransaction& Transaction, const QString& Workroom, TRoomPlan& Plan,
                 const TRoomPlan* Known = nullptr);

// Checks Plan (a refusal raises Exception with PlanRefusal's words and stores nothing), then
// replaces the stored plan of its workroom by it in one transaction, one revision on, saved by
// By; Plan gets the new revision and By. On any failure nothing of it is stored. A plan equal to
// the one stored (the same room and rows, machine for machine) is not stored again: false, and
// Plan gets the stored revision and saver.
bool Save(TSQLTransaction& Transaction, TRoomPlan& Plan, const QString& By);

// The machine numbers of Plan that have no sample at all in machine_running_rec, in plan order
// (a warning for whoever imports it: a number mistyped, or a sensor not yet connected).
QStringList MachinesWithoutReadings(TSQLTransaction& Transaction, const TRoomPlan& Plan);
// What an import says of them: "警告：2 台机台没有任何读数（机台号是否有误？）：BF8001，BF8002".
QString NoReadingsWarning(const QStringList& Machines);

} // namespace PlanStore
