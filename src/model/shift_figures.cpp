/*
 * Condenses a store's samples into a workroom's shift figures and ranks its machines from them.
 * ComputeShiftFigures goes over the span twice: once over the raw samples for each machine's
 * statistics, then minute by minute over the window averages for time outside, silence, floor
 * share and excursions. Both passes address machines by their position in the plan. RankMachines
 * needs nothing but the finished figures.
 */
#include "model/shift_figures.h"

#include "model/climate.h"
#include "model/floor_state.h"
#include "model/work_room_layout.h"

#include <QHash>

#include <algorithm>
#include <cmath>
#include <limits>

// The first value sets both extremes: Min and Max start at 0, so temperatures of 22 and 24 would
// otherwise keep a minimum of 0. A NaN would stay in Sum for good, so callers filter it out first.
void TQuantityStats::Add(double Value) {
    Min = Count == 0 ? Value : std::min(Min, Value);
    Max = Count == 0 ? Value : std::max(Max, Value);
    Sum += Value;
    ++Count;
}

double TShiftFigures::AverageShare() const {
    double sum = 0;
    int n = 0;
    for (const double s : FloorShare)
        if (!std::isnan(s)) {
            sum += s;
            ++n;
        }
    // Minutes without fields count in neither sum nor divisor: shares of 1, NaN and 0.5 average
    // 0.75.
    return n > 0 ? sum / n : 0;
}

TShiftFigures ComputeShiftFigures(const TRoomPlan& Plan, const TSampleStore& Samples, TDateTime From,
                                  TDateTime To, const TExcursionRules& Rules,
                                  const std::function<void(int Done, int Total)>& Progress) {
    TShiftFigures f;
    f.Workroom = Plan.Workroom;
    f.From = From;
    f.To = To;
    f.Rules = Rules;
    // Times are in days, so 1440 turns the difference into minutes. The small addend keeps a
    // rounding residue such as 479.9999999 from losing a minute of 480; a reversed span gives 0.
    f.Minutes = std::max(0, static_cast<int>(std::floor((To - From) * 1440 + 1e-6)));
    QStringList names;
    for (const TPlanMachine& m : Plan.Machines) {
        TMachineShiftFigures figures;
        figures.Machine = m.Name.trimmed();
        f.Machines.push_back(figures);
        names.append(figures.Machine);
    }
    // Built from the names in plan order, so the reader's indices also address f.Machines.
    TMinuteReader reader(names);

    // The samples themselves, inside the span.
    Samples.ForEachSample(From, To, [&](const QString& Machine, qint64, double T, double RH) {
        // A sample of a machine outside the plan, or without a usable humidity, is dropped whole,
        // so the three statistics share one count.
        const int i = reader.IndexOf(Machine);
        if (i < 0 || std::isnan(RH) || !TWorkRoomMachineLayout::PlausibleReading(T, RH))
            return;
        TMachineShiftFigures& m = f.Machines[static_cast<size_t>(i)];
        ++m.Samples;
        m.Temperature.Add(T);
        m.RH.Add(RH);
        m.AbsHumidity.Add(TWorkRoomMachineLayout::AbsoluteHumidity(T, RH));
    });

    // Minute by minute, the look-back first (for the excursions only).
    TExcursionWatch watch(Rules);
    TFloorMeter meter;
    f.MapSize = TFloorMeter::GridSize(Plan);
    std::vector<uint32_t> outside(static_cast<size_t>(f.MapSize.width()) *
                                  static_cast<size_t>(f.MapSize.height()));
    // A minute that is never measured stays NaN, which AverageShare skips; 0 would read as a floor
    // wholly outside.
    f.FloorShare.assign(static_cast<size_t>(f.Minutes), std::numeric_limits<double>::quiet_NaN());
    // For a span of 480 minutes this makes 540 steps, of which the 60 negative ones feed the watch
    // alone. Computing the time from k keeps rounding errors from adding up.
    for (int k = -kExcursionLookBackMinutes; k < f.Minutes; ++k) {
        const TDateTime t = From + k / 1440.0;
        const TReadingRows rows = Samples.Readings(t);
        const std::vector<TMinuteValues>& values = watch.Add(reader, t, rows);
        if (k < 0)
            continue;
        for (size_t i = 0; i < f.Machines.size(); ++i) {
            if (!values[i].Has)
                ++f.Machines[i].MinutesSilent;
            else if (OutsideMachine(QString(), values[i].Temperature, values[i].AbsHumidity).Excess > 0)
                ++f.Machines[i].MinutesOutside;
        }
        const TFloorState state = meter.Measure(Plan, t, rows, &outside);
        if (state.Known) {
            f.FloorShare[static_cast<size_t>(k)] = state.Share();
            ++f.MinutesWithFields;
        }
        // An exception raised here leaves the function, so no partly filled figures are returned.
        if (Progress)
            Progress(k + 1, f.Minutes);
    }
    f.OutsideShare.resize(outside.size());
    // The counts become shares: 120 minutes outside of 480 with fields give 0.25.
    for (size_t c = 0; c < outside.size(); ++c)
        f.OutsideShare[c] =
            f.MinutesWithFields > 0 ? static_cast<float>(outside[c]) / f.MinutesWithFields : 0.0F;
    // Drops excursions that ended during the look-back, even exactly at From; End is consulted
    // only for finished ones.
    for (const TExcursion& e : watch.All())
        if (e.Start < To && (e.Ongoing() || e.End > From))
            f.Excursions.push_back(e);
    return f;
}

std::vector<TMachineRank> RankMachines(const TShiftFigures& Figures) {
    std::vector<TMachineRank> ranks;
    ranks.reserve(Figures.Machines.size());
    QHash<QString, size_t> index;
    for (const TMachineShiftFigures& m : Figures.Machines) {
        // Keyed by normalised number, so differences in case or trailing blanks don't separate an
        // excursion from its machine.
        index.insert(TWorkRoomMachineLayout::MachineNumberKey(m.Machine), ranks.size());
        ranks.push_back({m.Machine, m.MinutesOutside, 0, 0, m.MinutesSilent});
    }
    for (const TExcursion& e : Figures.Excursions) {
        const auto it = index.constFind(TWorkRoomMachineLayout::MachineNumberKey(e.Machine));
        if (it == index.constEnd())
            continue;
        TMachineRank& r = ranks[*it];
        const bool temperature = e.Quantity == TExcursionQuantity::Temperature;
        const double low = temperature ? Climate::kAllowedTempLow : Climate::kAllowedAbsHumLow;
        const double high = temperature ? Climate::kAllowedTempHigh : Climate::kAllowedAbsHumHigh;
        // How far the peak lies beyond the limit on its own side: a high peak of 32 against a
        // limit of 30 gives 2. A peak within the limit gives 0.
        const double excess = std::max(0.0, e.High ? e.Peak - high : low - e.Peak);
        double& worst = temperature ? r.WorstTemp : r.WorstAbsHum;
        worst = std::max(worst, excess);
    }
    // The stable sort is what leaves full ties in plan order.
    std::stable_sort(ranks.begin(), ranks.end(), [](const TMachineRank& A, const TMachineRank& B) {
        if (A.MinutesOutside != B.MinutesOutside)
            return A.MinutesOutside > B.MinutesOutside;
        if (A.WorstTemp != B.WorstTemp)
            return A.WorstTemp > B.WorstTemp;
        if (A.WorstAbsHum != B.WorstAbsHum)
            return A.WorstAbsHum > B.WorstAbsHum;
        return A.MinutesSilent > B.MinutesSilent;
    });
    return ranks;
}
