/*
 * Builds one machine's minute averages from its samples and answers questions about them: extremes
 * and mean, the point of a given minute, and the stretches without readings. Load finds the
 * machine in the list, then passes its samples in time order to AddSample, which sums them until
 * the minute changes; FinishSamples turns the sums into a point. The lookups rely on points that
 * are sorted, one per minute. HistorySpan stands apart and chooses the span to load.
 */
#include "model/machine_history.h"

#include "model/work_room_layout.h"
#include "model/workroom_names.h"
#include "sql/sql_db.h"
#include "support/exception.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A TDateTime counts days, so a minute is 1/1440 of one.
constexpr double kMinute = 1.0 / 1440.0;
constexpr qint64 kMsPerMinute = 60000;

} // namespace

// For a length of 1 day, a time drawn 6 hours ago shows the last 24 hours, and one drawn 3 days
// ago shows 12 hours on either side of it. The centred span cannot reach past Now, as Drawn is
// then more than the whole length back. A Drawn ahead of Now ends the span itself, so that it is
// still on the chart.
void HistorySpan(TDateTime Drawn, TDateTime Now, double Days, TDateTime& From, TDateTime& To) {
    if (Drawn > Now) {
        From = Drawn - Days;
        To = Drawn;
    } else if (Now - Drawn <= Days) {
        From = Now - Days;
        To = Now;
    } else {
        From = Drawn - Days / 2;
        To = Drawn + Days / 2;
    }
}

TMachineHistory::TStats TMachineHistory::Stats(TQuantity Which) const {
    TStats s;
    if (Points.empty())
        return s;
    // Starting from the infinities lets the first point set both bounds, whatever its sign.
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

// Both sides are compared as whole minutes, because a time held as a fraction of a day seldom
// matches another exactly. The binary search needs Points in time order.
int TMachineHistory::PointAt(TDateTime Time) const {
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
    // A reading covers its whole minute. After one at 10:00, the next at 10:04 leaves 10:01 to
    // 10:04 empty, 3 minutes against a limit of 2.5, and makes a gap; one at 10:03 leaves 2
    // minutes and makes none.
    for (const THistoryPoint& p : Points) {
        if (p.Minute - covered > gap)
            gaps.emplace_back(covered, p.Minute);
        covered = std::max(covered, p.Minute + kMinute);
    }
    if (end - covered > gap)
        gaps.emplace_back(covered, end);
    return gaps;
}

// A sample of another minute closes the one before it. Samples out of time order would give a
// minute two points and spoil the order PointAt searches by.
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
            // Derived from the averaged temperature and RH, not averaged over the samples' own
            // absolute humidities.
            p.AbsHumidity = TWorkRoomMachineLayout::AbsoluteHumidity(p.Temperature, p.RH);
            Points.push_back(p);
        }
    }
    // Cleared even when the minute was rejected, so nothing leaks into the next one and a second
    // call adds no point.
    FSumT = FSumRH = 0;
    FCount = 0;
}

TMachineHistory TMachineHistory::Load(TSQLQuery& Query, const QString& Machine, TDateTime From,
                                      TDateTime To) {
    TMachineHistory history;
    history.From = From;
    history.To = To;
    Query.SetSQL(QStringLiteral("select machine_num, machine_position from machines where machine_num = :m"));
    Query.ParamByName(QStringLiteral("m")).SetAsString(Machine.trimmed());
    Query.Open();
    // A machine missing from the list may still have samples: its number as asked, no workroom.
    const bool listed = !Query.IsEmpty();
    history.Machine = listed ? Query.AsString(0).trimmed() : Machine.trimmed();
    history.Workroom = listed ? WorkroomDisplayName(Query.AsString(1)) : QString();
    Query.Close();
    Query.SetSQL(
        QStringLiteral("select r.rec_time, r.temperature, r.RH, r.machine_num from machine_running_rec r "
                       "where (r.machine_num = :m) and (r.rec_time >= :d0) and (r.rec_time <= :d1) "
                       "and (r.temperature <> 0) and (r.RH is not null) order by r.rec_time"));
    // For a listed machine this is the list's spelling, not the one asked for.
    Query.ParamByName(QStringLiteral("m")).SetAsString(history.Machine);
    Query.ParamByName(QStringLiteral("d0")).SetAsDateTime(From);
    Query.ParamByName(QStringLiteral("d1")).SetAsDateTime(To);
    Query.Unidirectional = true;
    Query.Open();
    for (; !Query.Eof(); Query.Next()) {
        // Unlisted: named as its samples name it.
        if (!listed && history.Points.empty() && history.FCount == 0)
            history.Machine = Query.AsString(3).trimmed();
        history.AddSample(Query.AsFloat(0), Query.AsFloat(1), Query.AsFloat(2));
    }
    // No later sample closes the last minute, so it must be ended here, before Points is tested
    // below. A listed machine without readings returns an empty history instead of raising.
    history.FinishSamples();
    if (!listed && history.Points.empty())
        throw Exception(
            QStringLiteral("机台 %1 不在机台表（machines）中，这段时间也没有它的读数：请检查机台号")
                .arg(history.Machine));
    return history;
}
