/*
 * Measures what part of a room's floor lies in the allowed climate and which machines are outside
 * it, and puts the result into words. A drawn layout is reduced to its reported readings and goes
 * the same way as raw rows: the plan is set on a coarse grid, the readings are applied, and each
 * cell of the field is tested. Every measurement changes the meter's own FLayout, so calls on one
 * meter must not overlap.
 */
#include "model/floor_state.h"

#include "model/climate.h"
#include "model/excursions.h"

#include <algorithm>
#include <atomic>
#include <cmath>

// 0 on the bounds and between them; otherwise a positive distance, so 36 against 25..35 gives 1.
double OutsideBy(double Value, double Low, double High) {
    return Value < Low ? Low - Value : Value > High ? Value - High : 0;
}

TOutsideMachine OutsideMachine(const QString& Name, double Temperature, double AbsHumidity) {
    TOutsideMachine m;
    m.Name = Name.trimmed();
    m.Temperature = Temperature;
    m.AbsHumidity = AbsHumidity;
    const double t = OutsideBy(Temperature, Climate::kAllowedTempLow, Climate::kAllowedTempHigh);
    const double ah = OutsideBy(AbsHumidity, Climate::kAllowedAbsHumLow, Climate::kAllowedAbsHumHigh);
    m.TempOutside = t > 0;
    m.AbsHumOutside = ah > 0;
    // Degrees and g/m3 are compared as plain numbers: 36.5 degC (1.5 over) with 22.0 g/m3 (0.3
    // over) gives 1.5.
    m.Excess = std::max(t, ah);
    return m;
}

QSize TFloorMeter::GridSize(const TRoomPlan& Plan) {
    const double w = std::max(1, Plan.Width), l = std::max(1, Plan.Length);
    // Cells are square and the longer side gets kFloorCells of them; a 40 by 20 room gets half as
    // many across its short side. The clamp keeps one cell in a very narrow room, and sides of 0
    // count as 1.
    const double cell = std::max(w, l) / kFloorCells;
    return QSize(std::clamp(static_cast<int>(std::lround(w / cell)), 1, static_cast<int>(kFloorCells)),
                 std::clamp(static_cast<int>(std::lround(l / cell)), 1, static_cast<int>(kFloorCells)));
}

TFloorMeter::TFloorMeter() {
    // Only the cells are counted: the grids are never written, and the readings the drawing has
    // already judged are not reported again.
    FLayout.DeferGrids = true;
    FLayout.LogImplausible = false;
}

TFloorState TFloorMeter::Measure(const TWorkRoomMachineLayout& Drawn) {
    if (Drawn.Plan().Machines.empty() || !Drawn.HasData())
        return {};
    TReadingRows rows;
    for (const TMachinePos& m : Drawn.Machines)
        if (m.Reported)
            rows.push_back({m.Name, m.Temperature, m.RH, false, false});
    return Measure(Drawn.Plan(), Drawn.LoadedTime, rows);
}

// OutsideCells is added to, not reset: one vector passed for many minutes counts how often each
// cell was outside. That needs the same grid each time, as cells are stored row by row. It is left
// untouched when the readings cannot be applied.
TFloorState TFloorMeter::Measure(const TRoomPlan& Plan, TDateTime Time, const TReadingRows& Rows,
                                 std::vector<uint32_t>* OutsideCells) {
    TFloorState state;
    const QSize grid = GridSize(Plan);
    FLayout.SetPlan(Plan, grid.width(), grid.height());
    if (!FLayout.ApplyReadings(Time, Rows))
        return state;
    state.Known = true;
    state.Cells = static_cast<int64_t>(grid.width()) * grid.height();
    const size_t w = static_cast<size_t>(grid.width());
    if (OutsideCells)
        OutsideCells->resize(static_cast<size_t>(state.Cells), 0);
    // Rows may be swept by several threads: each row counts into its own n, adds it once to the
    // atomic total, and writes only its own stretch of OutsideCells, sized beforehand.
    std::atomic<int64_t> inside{0};
    FLayout.SweepFieldRows(0, grid.height(), false, [&](int32_t Y, const double* Temp, const double* RH) {
        int64_t n = 0;
        uint32_t* out = OutsideCells ? OutsideCells->data() + static_cast<size_t>(Y) * w : nullptr;
        for (size_t x = 0; x < w; ++x) {
            const bool in =
                Climate::InAllowedRegion(Temp[x], TWorkRoomMachineLayout::AbsoluteHumidity(Temp[x], RH[x]));
            n += in ? 1 : 0;
            if (out && !in)
                ++out[x];
        }
        inside += n;
    });
    state.InsideCells = inside;
    for (const TMachinePos& m : FLayout.Machines) {
        if (!m.Reported)
            continue;
        TOutsideMachine o = OutsideMachine(m.Name, m.Temperature, m.AbsHumidity);
        if (o.Excess > 0)
            state.Outside.push_back(std::move(o));
    }
    // Furthest outside first, so that a shortened list keeps the worst machines; equal ones go by
    // name.
    std::stable_sort(state.Outside.begin(), state.Outside.end(),
                     [](const TOutsideMachine& A, const TOutsideMachine& B) {
                         return A.Excess != B.Excess ? A.Excess > B.Excess : A.Name < B.Name;
                     });
    return state;
}

QString OutsideMachineText(const TOutsideMachine& Machine) {
    QString text = Machine.Name;
    // Told apart from the bound it crossed: 21.737 g/m³ is "21.74", never the bound itself.
    const auto beside = [](double Value, double Low, double High) {
        // Called only for a value that is outside, so not above High means below Low.
        return ValueBesideBound(Value, Value > High ? High : Low, 1);
    };
    if (Machine.TempOutside)
        text += QStringLiteral(" %1℃").arg(
            beside(Machine.Temperature, Climate::kAllowedTempLow, Climate::kAllowedTempHigh));
    if (Machine.AbsHumOutside)
        text += QStringLiteral(" %1g/m³").arg(
            beside(Machine.AbsHumidity, Climate::kAllowedAbsHumLow, Climate::kAllowedAbsHumHigh));
    return text;
}

QString FloorStateText(const TFloorState& State, int MaxMachines) {
    if (!State.Known)
        return QString();
    QString text = QStringLiteral("容许区域 %1%").arg(State.SharePercent());
    if (State.Outside.empty())
        return text;
    QStringList names;
    // At least one machine is named even when MaxMachines is 0 or negative. With seven outside and
    // a maximum of three, the three worst are listed and the total of 7 follows.
    const int shown = std::min(static_cast<int>(State.Outside.size()), std::max(1, MaxMachines));
    for (int i = 0; i < shown; ++i)
        names.append(OutsideMachineText(State.Outside[static_cast<size_t>(i)]));
    text += QStringLiteral("　超限：") + names.join(QStringLiteral("，"));
    if (shown < static_cast<int>(State.Outside.size()))
        text += QStringLiteral(" …（共 %1 台）").arg(State.Outside.size());
    return text;
}
