#pragma once
// The figures of a workroom over a span of time (a shift), from its samples held in memory:
// per machine the lowest, average and highest reading and the minutes its averages spent
// outside the allowed region or without a reading; per minute the share of the floor inside the
// region; per cell of the floor grid the share of those minutes it spent outside; and the
// excursions. The minutes are the span's whole minutes, each judged on the twenty-minute
// averages the window draws for it.

#include "model/excursions.h"
#include "model/room_plan.h"
#include "model/sample_store.h"

#include <QSize>
#include <QString>

#include <functional>
#include <vector>

struct TQuantityStats {
    int Count = 0;
    double Min = 0, Max = 0, Sum = 0;
    void Add(double Value);
    double Average() const { return Count > 0 ? Sum / Count : 0; }
};

struct TMachineShiftFigures {
    QString Machine;                             // the plan's number
    int Samples = 0;                             // samples that can be readings, inside the span
    TQuantityStats Temperature, RH, AbsHumidity; // of those samples
    int MinutesOutside = 0;                      // minutes whose averages lie outside the allowed region
    int MinutesSilent = 0;                       // minutes without an average that can be a reading
};

struct TShiftFigures {
    QString Workroom;
    TDateTime From = 0, To = 0;
    int Minutes = 0; // whole minutes from From to To
    TExcursionRules Rules;
    std::vector<TMachineShiftFigures> Machines; // in plan order
    // Per minute, the floor's share inside the region (0..1); NaN for a minute without fields.
    std::vector<double> FloorShare;
    int MinutesWithFields = 0;
    // The floor grid (TFloorMeter::GridSize) and, per cell (row-major), the share of the minutes
    // with fields that it spent outside the region.
    QSize MapSize;
    std::vector<float> OutsideShare;
    // The excursions that reach into the span, by start; one that began before the span keeps
    // its start when the look-back saw it begin.
    std::vector<TExcursion> Excursions;
    // The mean of FloorShare over the minutes with fields (0 without any).
    double AverageShare() const;
};

// A machine's place among the workroom's over a span: the minutes its averages spent outside the
// allowed region, how far its worst excursion went beyond the range (per quantity, in its unit; 0
// for none) and the minutes without a reading.
struct TMachineRank {
    QString Machine;
    int MinutesOutside = 0;
    double WorstTemp = 0, WorstAbsHum = 0;
    int MinutesSilent = 0;
};
// The machines of Figures ranked: the most minutes outside first, then the worst excess of
// temperature, then of absolute humidity, then the most minutes silent; equal ones in plan order.
std::vector<TMachineRank> RankMachines(const TShiftFigures& Figures);

// Minutes watched before the span, so that an excursion lasting into it is known with its start.
inline constexpr int kExcursionLookBackMinutes = 60;

// The figures of Plan from Samples (loaded from kExcursionLookBackMinutes before From to To).
// Progress, when given, is called with the minutes done and their number, and may raise to stop.
TShiftFigures ComputeShiftFigures(const TRoomPlan& Plan, const TSampleStore& Samples, TDateTime From,
                                  TDateTime To, const TExcursionRules& Rules,
                                  const std::function<void(int Done, int Total)>& Progress = {});
