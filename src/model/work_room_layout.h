#pragma once
// The model of one workroom: where each machine stands on the floor, the last loaded
// reading of each machine, the extreme machines of that reading, and the temperature and
// relative-humidity grids interpolated over the floor (one cell per pixel of the field images).

#include "math/kl_matrix.h"
#include "model/climate.h"
#include "model/grid_allocator.h"
#include "model/room_plan.h"
#include "support/date_time.h"

#include <QHash>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

// One machine of a workroom and its last reading. A value type: the extreme getters hand out copies.
struct TMachinePos {
    QString Name;                // machine number as stored in machine_num, e.g. BF3001
    bool LeftRow = false;        // row nearer X = 0: labels go to the right of the point
    int32_t X = 0;               // mm across the width
    int32_t Y = 0;               // mm along the length
    int32_t Col = 0;             // grid column of X
    int32_t Row = 0;             // grid row of Y
    double ScaleX = 0;           // columns per mm used for Col
    double ScaleY = 0;           // rows per mm used for Row
    double Temperature = 0;      // degC; 0 = no reading
    double RH = 0;               // %; exactly 0 marks a machine without reading for gap filling
    double AbsHumidity = 0;      // g/m3
    TNumberArray SpareA, SpareB; // always empty
    // True only while the values come from a reading stored by SetReading since the last
    // ClearReadings. Gap filling gives silent machines values too; this keeps them apart.
    bool Reported = false;
    // How far the label point stands from the machine towards its side wall, mm.
    static constexpr int32_t kTagOffset = 8250;
    int32_t TagOffset = kTagOffset;

    // Col := X * ScaleX and Row := Y * ScaleY, each to the nearest integer, halves to even.
    void PlaceOnGrid(double AScaleX, double AScaleY);
    // The machine's label point in mm, TagOffset towards its side wall.
    QPoint TagPoint() const;
    // Where its dot is drawn: the label point in grid pixels.
    QPoint DotPixel() const;
};

// A value of an extreme and the index of the machine that holds it.
struct TExtreme {
    double Value = 0;
    int32_t Index = 0;
};

// 'BF3001','BF3002',... for an SQL "in" list. The numbers are a plan's, which holds no quote
// or backslash (PlanRefusal); a quote is doubled all the same.
QString QuotedMachineNumbers(const QStringList& Names);

// Half of the twenty-minute window around a drawn time, in days.
inline constexpr double kReadingsHalfWindow = 1.0 / 144.0;

// One machine's averages as the readings query returns them (a NULL average flagged).
struct TReadingRow {
    QString Name;
    double Temperature = 0;
    double RH = 0;
    bool TemperatureNull = false;
    bool RHNull = false;
};
using TReadingRows = std::vector<TReadingRow>;

// One field grid: a double per cell, each written by the field computation (a grid that grows
// is not zero-filled first).
using TGrid = std::vector<double, TGridAllocator<double>>;

class TWorkRoomMachineLayout {
public:
    using TNotifyEvent = std::function<void(TWorkRoomMachineLayout* Sender)>;
    // The readings query for the machines in QuotedMachines (see QuotedMachineList) and the
    // twenty minutes around Time: its rows as the server returns them.
    using TReadingsSource = std::function<TReadingRows(const QString& QuotedMachines, TDateTime Time)>;

    TWorkRoomMachineLayout() = default;
    TWorkRoomMachineLayout(const TWorkRoomMachineLayout&) = delete;
    TWorkRoomMachineLayout& operator=(const TWorkRoomMachineLayout&) = delete;
    virtual ~TWorkRoomMachineLayout() = default;

    int32_t Kind = -1;
    TNotifyEvent OnCompute;
    // Where LoadReadings gets its readings: the program gives it the plant's tables through a
    // connection, tests a connection of their own.
    TReadingsSource ReadReadings;
    int32_t RoomWidth = 0;
    int32_t RoomLength = 0;
    int32_t GridWidth = 0;
    int32_t GridHeight = 0;
    TDateTime LoadedTime = 0;
    int32_t MachineCount = 0;
    std::vector<TMachinePos> Machines;
    TExtreme MinTemp, MaxTemp, MinRH, MaxRH, MinAbsHum, MaxAbsHum;
    // Row-major, GridWidth x GridHeight. Each row's curve is solved and evaluated in extended
    // precision; the cells are stored as double, which is what every reader takes.
    TGrid TempGrid;
    TGrid RHGrid;

    // Stores the grid size, then builds the named floor plan; an unknown name raises
    // "未知的车间布局：<name>".
    void SetWorkroom(const QString& Name, int32_t AGridWidth, int32_t AGridHeight);
    // Stores the grid size, then builds Plan's machines (Kind kPlanKind); a plan the field
    // computation cannot use raises with the reason (PlanRefusal) and leaves the layout as it was.
    // The plan already built (the same workroom, room and machines) keeps its machines and
    // readings: only a new grid size places them again.
    static constexpr int32_t kPlanKind = 100;
    void SetPlan(const TRoomPlan& Plan, int32_t AGridWidth, int32_t AGridHeight);
    // Stores the grid size and an empty floor (Kind 0): a workroom without a plan.
    void SetNoPlan(int32_t AGridWidth, int32_t AGridHeight);
    // The plan the machines were built from (empty for an empty floor).
    const TRoomPlan& Plan() const { return FPlan; }
    // Loads the per-machine averages of the twenty minutes around Time through ReadReadings
    // and computes the grids. False when there is nothing to load (no machines, or no
    // rows in the window); true at once for a time within the minute already loaded.
    bool LoadReadings(TDateTime Time);
    // True when the readings of Time's minute are loaded: LoadReadings would run no query.
    bool ReadingsLoadedFor(TDateTime Time) const;
    // Stores Rows, read for Time, as LoadReadings does after its query: the machines' values,
    // the extremes, the grids. False when no row belongs to a machine of the plan. Rows that
    // cannot be readings are written to the run log unless LogImplausible is off.
    bool LogImplausible = true;
    bool ApplyReadings(TDateTime Time, const TReadingRows& Rows);
    bool HasData() const { return LoadedTime > 0; }
    // The bands of grid rows (first, last) around the pairs neither of whose machines has a
    // reading of its own in the readings loaded: each from half way to the pair before to half
    // way to the pair after (the walls at the ends); neighbouring bands joined. None before
    // readings are loaded.
    std::vector<std::pair<int32_t, int32_t>> SilentPairBands() const;
    // The numbers of the machines without a plausible reading of their own in the readings
    // loaded (none before readings are loaded), in plan order.
    QStringList SilentMachines() const;
    // No range check: P must lie inside the grids.
    void GetValuesAt(QPoint P, double& Temp, double& RH) const {
        const size_t i =
            static_cast<size_t>(P.y()) * static_cast<size_t>(GridWidth) + static_cast<size_t>(P.x());
        Temp = TempGrid[i];
        RH = RHGrid[i];
    }
    // True when P is a cell of the grids as last computed (and written).
    bool InsideGrids(QPoint P) const {
        return FGridsFilled && P.x() >= 0 && P.y() >= 0 && P.x() < GridWidth && P.y() < GridHeight &&
               static_cast<size_t>(GridWidth) * static_cast<size_t>(GridHeight) <= TempGrid.size();
    }

    TMachinePos GetMinTempPos() const { return Machines.at(MinTemp.Index); }
    TMachinePos GetMaxTempPos() const { return Machines.at(MaxTemp.Index); }
    TMachinePos GetMinRHPos() const { return Machines.at(MinRH.Index); }
    TMachinePos GetMaxRHPos() const { return Machines.at(MaxRH.Index); }
    TMachinePos GetMinAbsHumPos() const { return Machines.at(MinAbsHum.Index); }
    TMachinePos GetMaxAbsHumPos() const { return Machines.at(MaxAbsHum.Index); }

    // The index of the machine of that number (as SameMachineNumber compares), or -1.
    int32_t IndexOf(const QString& Name) const;
    // Every machine's index by its number's key (MachineNumberKey), the first of a number as
    // IndexOf finds it: for finding many numbers at once.
    QHash<QString, int32_t> MachineIndex() const;

    void ClearReadings();
    // Stores a reading of the machine's own in it.
    static void StoreReading(TMachinePos& Machine, double Temperature, double RH, double AbsHumidity);
    // Stores the values in the first machine whose name matches Name the way the database
    // groups machine numbers (letter case and trailing blanks ignored); its index, or -1.
    int32_t SetReading(const QString& Name, double Temperature, double RH, double AbsHumidity);
    // True when both averages can be real: finite, -40..90 degC, more than 0 and at most 100 %
    // relative humidity (0 % is no humidity reading: the machine counts as silent).
    static bool PlausibleReading(double Temperature, double RH);
    // Two machine numbers name the same machine for the database: ASCII letter case and
    // trailing blanks do not count.
    static bool SameMachineNumber(const QString& A, const QString& B);
    // The number with trailing blanks removed and ASCII letters in upper case: two numbers have
    // the same key exactly when SameMachineNumber holds them the same.
    static QString MachineNumberKey(const QString& Name);
    // 'BF3001','BF3002',... for an SQL "in" list; empty without machines.
    QString QuotedMachineList() const;

    // Grams of water per cubic metre, evaluated in extended precision (inline: it runs for every
    // pixel of the absolute humidity image).
    static double AbsoluteHumidity(double Temperature, double RH) {
        return static_cast<double>(Climate::SaturatedDensity<TExtended>(Temperature) * RH / 100);
    }

    // Field computation of the two-row floor plan (the OnCompute handler it installs): the rows
    // of the facing pairs and the end walls are solved, and every other row is a blend of the
    // two around it. The grids are written then, unless DeferGrids.
    void ComputeFields(TWorkRoomMachineLayout* Sender);
    // Gives each machine without a reading (RH 0) the mean of the nearest machines before and
    // after it in plan order that have one (a machine filled before counts as having one), or
    // the value of the one that exists; in one pass over the machines.
    void FillMissingReadings();
    int32_t PrevWithReading(int32_t I) const;
    int32_t NextWithReading(int32_t I) const;

    // Set by a drawing that writes the grids itself while it paints them (FieldRows): the field
    // computation then solves the pairs' rows only, and the grids' cells stay unwritten until
    // the drawing (or FillGrids) writes them. A drawing that needs no grids never touches them.
    bool DeferGrids = false;
    // True when every cell of the grids holds the fields as last computed.
    bool GridsFilled() const { return FGridsFilled; }
    // True when the fields are computed for the current grid size: FieldRows may be asked.
    bool RowsPlanned() const { return FPlannedWidth == GridWidth && FPlannedHeight == GridHeight; }
    // The cells of grid rows Y0 .. Y1 - 1 into Temp and RH (GridWidth doubles a row), exactly as
    // the grids hold them once written. Any thread, once the fields are computed.
    void FieldRows(int32_t Y0, int32_t Y1, double* Temp, double* RH) const;
    // The least and the greatest cell of each field as last computed, up to the rounding of a
    // blend (every cell is a solved row's or lies between two of them); false before the
    // fields are computed for the current grid size.
    bool FieldBounds(double& TempLow, double& TempHigh, double& RHLow, double& RHHigh) const;
    // What a sweep hands out: a grid row's cells, on the pool thread that has them.
    using TRowVisitor = std::function<void(int32_t Y, const double* Temp, const double* RH)>;
    // One pass over the fields in bands of rows spread over the process-wide pool, handing rows
    // FirstRow .. EndRow - 1 to Visit: read from the grids when they are written; else made by
    // FieldRows, into the grids when KeepGrids (all of their rows, which are then written),
    // into a row of scratch otherwise (the grids are never touched). Nothing without a plan.
    void SweepFieldRows(int32_t FirstRow, int32_t EndRow, bool KeepGrids, const TRowVisitor& Visit);
    // Marks grids whose cells were set by hand as written (tests).
    void MarkGridsFilled() { FGridsFilled = true; }
    // Writes every cell of the grids if they are not written yet.
    void FillGrids() { SweepFieldRows(0, 0, true, {}); }

private:
    // Where the cells of one grid row come from: a copy of solved row A (E < 0), a blend of
    // solved rows A and E with weight S, or zeros (A < 0: a plan without a pair).
    struct TRowSource {
        int32_t A = -1;
        int32_t E = -1;
        double S = 0;
    };
    void ComputePairRow(int32_t K);
    void PlanRows();
    // The solved row of grid row Row (a pair's row or a wall), GridWidth cells.
    double* SolvedTemp(int32_t Row) { return FSolvedTemp.data() + SolvedOffset(Row); }
    double* SolvedRH(int32_t Row) { return FSolvedRH.data() + SolvedOffset(Row); }
    const double* SolvedTemp(int32_t Row) const { return FSolvedTemp.data() + SolvedOffset(Row); }
    const double* SolvedRH(int32_t Row) const { return FSolvedRH.data() + SolvedOffset(Row); }
    size_t SolvedOffset(int32_t Row) const {
        return static_cast<size_t>(FSolvedSlot[static_cast<size_t>(Row)]) * static_cast<size_t>(GridWidth);
    }
    std::vector<TRowSource> FRowSources; // one per grid row
    std::vector<int32_t> FSolvedSlot;    // per grid row: its place among the solved rows, or -1
    TGrid FSolvedTemp, FSolvedRH;
    bool FGridsFilled = false;
    struct TBounds {
        double TempLow, TempHigh, RHLow, RHHigh;
    } FBounds{};
    int32_t FPlannedWidth = -1;
    int32_t FPlannedHeight = -1;

    // Extremes reset, readings cleared and nothing loaded: the state before rows are stored.
    // False when the plan has no machines.
    bool StartLoading();
    void BuildLayout1();
    void BuildLayout2();
    void BuildLayout3();
    void BuildLayout4();
    void BuildLayout5();
    void BuildLayout6();
    void BuildLayout7();
    void BuildEmptyLayout(int32_t AKind);
    // The machines of a plan that PlanRefusal accepts, as Kind.
    void ApplyPlan(const TRoomPlan& Plan, int32_t AKind);
    // The plan stays: machines placed again for a new grid size, the fields computed again.
    void KeepPlan();
    TRoomPlan FPlan;
    // Places every machine on the current grid, keeping each cell inside it.
    void PlaceMachines();

    // The grid size the machines' cells were computed for.
    int32_t FPlacedGridWidth = 0;
    int32_t FPlacedGridHeight = 0;
};
