#pragma once
// How much of a workroom's floor lies in the allowed climate at one time, and which machines'
// own averages do not. The fields of the time's readings are computed once more on a floor
// grid whose size depends on the room alone, so that every picture of that time, whatever its
// size, and the shift report's minutes give the same share.

#include "model/room_plan.h"
#include "model/work_room_layout.h"

#include <QSize>
#include <QString>

#include <cstdint>
#include <vector>

// How far Value lies outside Low .. High (0 inside, bounds included).
double OutsideBy(double Value, double Low, double High);

// A machine whose own averages lie outside the allowed region.
struct TOutsideMachine {
    QString Name;
    double Temperature = 0; // degC
    double AbsHumidity = 0; // g/m3
    bool TempOutside = false;
    bool AbsHumOutside = false;
    double Excess = 0; // the larger of how far each is outside, degC or g/m3
};

// The machine's averages against the allowed region; Excess 0 when inside.
TOutsideMachine OutsideMachine(const QString& Name, double Temperature, double AbsHumidity);

struct TFloorState {
    bool Known = false;      // the fields were computed: some machine had a reading
    int64_t Cells = 0;       // of the floor grid
    int64_t InsideCells = 0; // inside the allowed region
    // The machines with readings of their own outside the region, worst first (then by number).
    std::vector<TOutsideMachine> Outside;
    // Whole percent inside, rounded down: 100 only when every cell is inside.
    int SharePercent() const { return Cells > 0 ? static_cast<int>(InsideCells * 100 / Cells) : 0; }
    double Share() const {
        return Cells > 0 ? static_cast<double>(InsideCells) / static_cast<double>(Cells) : 0;
    }
};

// Measures floors; holds the floor grid's layout between measurements of one plan.
class TFloorMeter {
public:
    // The floor grid of a room: its longer side kFloorCells cells, the other in proportion.
    static constexpr int32_t kFloorCells = 500;
    static QSize GridSize(const TRoomPlan& Plan);

    TFloorMeter();
    // The floor of a drawn layout: its plan and its machines' own readings (an empty state for
    // a layout without a plan or without readings).
    TFloorState Measure(const TWorkRoomMachineLayout& Drawn);
    // The floor of Plan with Rows read for Time. OutsideCells, when given, holds a counter per
    // cell of GridSize (row-major) and gains one for every cell outside the region.
    TFloorState Measure(const TRoomPlan& Plan, TDateTime Time, const TReadingRows& Rows,
                        std::vector<uint32_t>* OutsideCells = nullptr);

private:
    TWorkRoomMachineLayout FLayout;
};

// "容许区域 88%　超限：BF3070 38.5℃，BF3071 37.9℃ …": at most MaxMachines machines named, the
// rest as "…（共 N 台）"; empty for an unknown floor.
QString FloorStateText(const TFloorState& State, int MaxMachines = 5);
// One machine as that line names it: "BF3070 38.5℃", "BF3012 22.4g/m³", or both values.
QString OutsideMachineText(const TOutsideMachine& Machine);
