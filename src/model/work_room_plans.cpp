// The built-in floor plans. Only workroom 三车间 holds machines: two facing rows of 60
// covering machines (its plan is BuiltInPlan's). The other workrooms are known by name and
// have an empty floor.

#include "model/work_room_layout.h"

#include "model/room_plan.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <algorithm>

void TWorkRoomMachineLayout::BuildEmptyLayout(int32_t AKind) {
    Kind = AKind;
    FPlan = TRoomPlan();
    MachineCount = 0;
    Machines.clear();
    // The extremes refer to the old machine list; without this a repeated load for the
    // same minute would answer "loaded" and let callers read them.
    LoadedTime = 0;
}

void TWorkRoomMachineLayout::BuildLayout1() {
    BuildEmptyLayout(1);
}
void TWorkRoomMachineLayout::BuildLayout2() {
    BuildEmptyLayout(2);
}
void TWorkRoomMachineLayout::BuildLayout4() {
    BuildEmptyLayout(4);
}
void TWorkRoomMachineLayout::BuildLayout5() {
    BuildEmptyLayout(5);
}
void TWorkRoomMachineLayout::BuildLayout6() {
    BuildEmptyLayout(6);
}
void TWorkRoomMachineLayout::BuildLayout7() {
    BuildEmptyLayout(7);
}

void TWorkRoomMachineLayout::BuildLayout3() {
    if (Kind == 3) {
        KeepPlan();
        return;
    }
    TRoomPlan plan;
    BuiltInPlan(QStringLiteral("三车间"), plan);
    ApplyPlan(plan, 3);
}

void TWorkRoomMachineLayout::KeepPlan() {
    // Same plan: machines and readings stay. Only a new grid size moves the machines' cells,
    // and grids computed for the old size are computed again from the readings.
    if (GridWidth != FPlacedGridWidth || GridHeight != FPlacedGridHeight) {
        PlaceMachines();
        if (HasData() && OnCompute)
            OnCompute(this);
    }
}

void TWorkRoomMachineLayout::SetPlan(const TRoomPlan& Plan, int32_t AGridWidth, int32_t AGridHeight) {
    // The plan built already was checked when it was built: every drawing comes this way.
    const bool same = Kind == kPlanKind && FPlan == Plan;
    if (!same)
        if (const QString refusal = PlanRefusal(Plan); !refusal.isEmpty())
            throw Exception(
                QStringLiteral("车间 %1 的平面图不可用：%2").arg(PrintableText(Plan.Workroom), refusal));
    GridWidth = AGridWidth;
    GridHeight = AGridHeight;
    if (same)
        KeepPlan();
    else
        ApplyPlan(Plan, kPlanKind);
}

void TWorkRoomMachineLayout::SetNoPlan(int32_t AGridWidth, int32_t AGridHeight) {
    GridWidth = AGridWidth;
    GridHeight = AGridHeight;
    BuildEmptyLayout(0);
}

void TWorkRoomMachineLayout::ApplyPlan(const TRoomPlan& Plan, int32_t AKind) {
    Kind = AKind;
    FPlan = Plan;
    LoadedTime = 0;
    OnCompute = [this](TWorkRoomMachineLayout* Sender) { ComputeFields(Sender); };
    RoomWidth = Plan.Width;
    RoomLength = Plan.Length;
    MachineCount = static_cast<int32_t>(Plan.Machines.size());
    Machines.clear();
    // The field computation's order: the left row from the near wall, then the right row from
    // the far wall, so that machine i faces machine MachineCount - 1 - i.
    std::vector<TMachinePos> right;
    for (const TPlanMachine& p : Plan.Machines) {
        TMachinePos m;
        m.Name = p.Name.trimmed();
        m.LeftRow = p.LeftRow;
        m.X = MachineX(Plan, p);
        m.Y = p.Y;
        // The label stands towards the machine's wall, closer in a room whose rows stand near it.
        const int32_t wall = p.LeftRow ? Plan.LeftX : Plan.Width - Plan.RightX;
        m.TagOffset = std::min(TMachinePos::kTagOffset, wall * 3 / 4);
        (p.LeftRow ? Machines : right).push_back(m);
    }
    Machines.insert(Machines.end(), right.rbegin(), right.rend());
    PlaceMachines();
}

void TWorkRoomMachineLayout::PlaceMachines() {
    const double scaleX = static_cast<double>(GridWidth) / RoomWidth;
    const double scaleY = static_cast<double>(GridHeight) / RoomLength;
    for (TMachinePos& m : Machines) {
        m.PlaceOnGrid(scaleX, scaleY);
        // A machine near the far wall rounds onto the cell past the last one on small grids.
        m.Col = std::clamp(m.Col, 0, std::max(0, GridWidth - 1));
        m.Row = std::clamp(m.Row, 0, std::max(0, GridHeight - 1));
    }
    FPlacedGridWidth = GridWidth;
    FPlacedGridHeight = GridHeight;
}
