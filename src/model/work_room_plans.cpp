// The built-in floor plans. Only workroom 三车间 holds machines: two facing rows of 60
// covering machines. The other workrooms are known by name and have an empty floor.

#include "model/work_room_layout.h"

#include <algorithm>

namespace {

constexpr int32_t kRoomWidth = 40894;
constexpr int32_t kRoomLength = 121818;
constexpr int32_t kMachineCount = 120;
constexpr int32_t kRowLength = kMachineCount / 2;
constexpr int32_t kEndGapNear = 1530; // before the first slot, at Y = 0
constexpr int32_t kAisle = 1605;      // across both rows after the 32nd machine of a row
constexpr int32_t kEndGapFar = 1550;  // after the last slot
constexpr int32_t kFirstOffset = 500 + 525;
constexpr int32_t kLeftRowX = 11060;
constexpr int32_t kRightRowX = 29693;
constexpr int32_t kFirstNumber = 3001;

} // namespace

void TWorkRoomMachineLayout::BuildEmptyLayout(int32_t AKind) {
    Kind = AKind;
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
        // Same plan: machines and readings stay. Only a new grid size moves the machines'
        // cells, and grids computed for the old size are computed again from the readings.
        if (GridWidth != FPlacedGridWidth || GridHeight != FPlacedGridHeight) {
            PlaceMachines();
            if (HasData() && OnCompute)
                OnCompute(this);
        }
        return;
    }
    Kind = 3;
    LoadedTime = 0;
    OnCompute = [this](TWorkRoomMachineLayout* Sender) { ComputeFields(Sender); };
    RoomWidth = kRoomWidth;
    RoomLength = kRoomLength;
    MachineCount = kMachineCount;
    Machines.assign(kMachineCount, TMachinePos{});

    int32_t y = kEndGapNear + kFirstOffset;
    const int32_t pitch = (RoomLength - kEndGapNear - kAisle - kEndGapFar) / kRowLength;
    for (int32_t i = 0; i < kMachineCount; ++i) {
        TMachinePos& m = Machines[i];
        m.Name = QString::asprintf("BF%4d", kFirstNumber + i);
        m.LeftRow = i < kRowLength;
        m.X = m.LeftRow ? kLeftRowX : kRightRowX;
        m.Y = y;
        if (i < kRowLength - 1) {
            y += pitch;
            if (i == 31)
                y += kAisle;
        } else if (i > kRowLength - 1) {
            y -= pitch;
            if (i == 87)
                y -= kAisle;
        }
    }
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
