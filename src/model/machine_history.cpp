/*
 * Gathers one machine's samples into minute averages and answers questions about them: extremes,
 * the point at a given time, the stretches without readings. Samples must arrive through AddSample
 * in time order, and FinishSamples must follow the last one, or its minute never reaches Points.
 * The point lookup and the gap search both rely on Points being in ascending order.
 */
#include "model/machine_history.h"

#include "model/work_room_layout.h"
#include "model/workroom_names.h"
#include "support/exception.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr double kMinute = 1.0 / 1440.0;
constexpr qint64 kMsPerMinute = 60000;

} // namespace

void HistorySpan(TDateTime Drawn, TDateTime Now, double Days, TDateTime& From, TDateTime& To) {
    if (Drawn > Now) {
        From = Drawn - Days;
        To = Drawn;
    } else if (Now - Drawn <= Days) {
        From = Now - Days;
        To = Now;
    } else {
        // Reached only when the drawn time is more than Days back, so the end stays before Now:
        // with Days 1 and Drawn two days ago, the span runs from 2.5 to 1.5 days ago.
        From = Drawn - Days / 2;
        To = Drawn + Days / 2;
    }
}

TMachineHistory::TStats TMachineHistory::Stats(TQuantity Which) const {
    TStats s;
    if (Points.empty())
        return s;
    s.Min = std::numeric_limits<double>::infinity();
    s.Max = -s.Min;
    double sum = 0;
    for (const THistoryPoint& p : Points) {
        const double v = QuantityOf(p, Which);
        s.Min = std::min(s.Min, v);
        s.Max = std::max(s.Max, v);
        sum += v;
    }
    s.Count = static_cast<int>(Points.size());
    s.Average = sum / s.Count;
    return s;
}

int TMachineHistory::PointAt(TDateTime Time) const {
    // Both sides are compared as whole minutes, so seconds in Time and rounding in the stored day
    // fractions do not matter.
    const qint64 minute = WallClockMs(Time) / kMsPerMinute;
    const auto it =
        std::lower_bound(Points.begin(), Points.end(), minute, [](const THistoryPoint& p, qint64 m) {
            return WallClockMs(p.Minute) / kMsPerMinute < m;
        });
    if (it == Points.end() || WallClockMs(it->Minute) / kMsPerMinute != minute)
        return -1;
    return static_cast<int>(it - Points.begin());
}

std::vector<std::pair<TDateTime, TDateTime>> TMachineHistory::Gaps(TDateTime Now) const {
    std::vector<std::pair<TDateTime, TDateTime>> gaps;
    // kGapMinutes whole minutes without a reading (half a minute spare for the rounding of days).
    const double gap = (kGapMinutes - 0.5) * kMinute;
    const TDateTime end = std::min(To, Now);
    TDateTime covered = From; // readings reach up to here
    // A point at 10:00 covers up to 10:01: a next point at 10:03 leaves 2 minutes, under the limit
    // of 2.5, while one at 10:04 leaves 3 and makes a gap.
    for (const THistoryPoint& p : Points) {
        if (p.Minute - covered > gap)
            gaps.emplace_back(covered, p.Minute);
        covered = std::max(covered, p.Minute + kMinute);
    }
    if (end - covered > gap)
        gaps.emplace_back(covered, end);
    return gaps;
}

void TMachineHistory::AddSample(TDateTime Time, double Temperature, double RH) {
    const qint64 minute = WallClockMs(Time) / kMsPerMinute;
    if (minute != FMinute)
        FinishSamples();
    FMinute = minute;
    FSumT += Temperature;
    FSumRH += RH;
    ++FCount;
}

void TMachineHistory::FinishSamples() {
    if (FCount > 0) {
        THistoryPoint p;
        p.Minute = static_cast<double>(FMinute) / 1440.0;
        p.Temperature = FSumT / FCount;
        p.RH = FSumRH / FCount;
        // A minute no sensor can read is a gap, as a machine without a reading is silent.
        if (TWorkRoomMachineLayout::PlausibleReading(p.Temperature, p.RH)) {
            // Computed from the minute's averaged temperature and humidity, not averaged over the
            // samples.
            p.AbsHumidity = TWorkRoomMachineLayout::AbsoluteHumidity(p.Temperature, p.RH);
            Points.push_back(p);
        }
    }
    FSumT = FSumRH = 0;
    FCount = 0;
}
