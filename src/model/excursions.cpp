/*
 * Turns averages of one minute after another into excursions. The reader matches each minute's
 * rows to the plan's machines and converts them to temperature and absolute humidity; the watch
 * then passes both quantities of a machine through separate tracks in Step. A track holds its
 * excursion while it lasts; a copy goes to FNew when it is confirmed and another to FEnded when it
 * closes. Start, peak and the minute count all rely on a machine's minutes arriving in time order.
 */
#include "model/excursions.h"

#include "model/climate.h"
#include "model/work_room_layout.h"
#include "support/app_cfg.h"
#include "support/run_log.h"

#include <algorithm>
#include <cmath>

namespace {

struct TRange {
    double Low, High, Margin;
};

TRange RangeOf(const TExcursionRules& Rules, TExcursionQuantity Quantity) {
    return Quantity == TExcursionQuantity::Temperature
               ? TRange{Climate::kAllowedTempLow, Climate::kAllowedTempHigh, Rules.TempMargin}
               : TRange{Climate::kAllowedAbsHumLow, Climate::kAllowedAbsHumHigh, Rules.AbsHumMargin};
}

} // namespace

// The margin limits keep an excursion able to end: 5 degC leaves exactly 30 between 25 and 35, and
// 2.5 g/m3 leaves 18.6 to 19.2. A margin over half the width of its range would leave no value
// that closes one.
TExcursionRules TExcursionRules::FromSettings() {
    TExcursionRules rules;
    rules.MinMinutes =
        static_cast<int>(ConfigNumber(QStringLiteral("超限.最短分钟"), rules.MinMinutes, 1, 24 * 60));
    rules.TempMargin = ConfigNumber(QStringLiteral("超限.温度回差"), rules.TempMargin, 0, 5);
    rules.AbsHumMargin = ConfigNumber(QStringLiteral("超限.绝对湿度回差"), rules.AbsHumMargin, 0, 2.5);
    return rules;
}

int TExcursion::Minutes(TDateTime Until) const {
    return static_cast<int>(std::lround(((Ongoing() ? Until : End) - Start) * 1440));
}

QString QuantityName(TExcursionQuantity Quantity) {
    return Quantity == TExcursionQuantity::Temperature ? QStringLiteral("温度") : QStringLiteral("绝对湿度");
}

QString QuantityUnit(TExcursionQuantity Quantity) {
    return Quantity == TExcursionQuantity::Temperature ? QStringLiteral("℃") : QStringLiteral("g/m³");
}

// Default rules will do here, since only the bounds are used and the margins play no part in the
// text.
QString ExcursionText(const TExcursion& Excursion) {
    const TRange r = RangeOf({}, Excursion.Quantity);
    const QString unit = QuantityUnit(Excursion.Quantity);
    return QStringLiteral("%1 %2 %3%4（%5 %6%4）")
        .arg(Excursion.Machine, QuantityName(Excursion.Quantity))
        .arg(ValueBesideBound(Excursion.Peak, Excursion.High ? r.High : r.Low,
                              Excursion.Quantity == TExcursionQuantity::Temperature ? 1 : 2))
        .arg(unit, Excursion.High ? QStringLiteral("高于") : QStringLiteral("低于"))
        .arg(Excursion.High ? r.High : r.Low);
}

TMinuteReader::TMinuteReader(const QStringList& Machines) : FMachines(Machines) {
    // Two names with the same key share one entry and the later position takes it, so readings go
    // to that one.
    for (qsizetype i = 0; i < Machines.size(); ++i)
        FIndex.insert(TWorkRoomMachineLayout::MachineNumberKey(Machines[i]), static_cast<int>(i));
    FValues.resize(static_cast<size_t>(Machines.size()));
}

int TMinuteReader::IndexOf(const QString& Name) const {
    return FIndex.value(TWorkRoomMachineLayout::MachineNumberKey(Name), -1);
}

const std::vector<TMinuteValues>& TMinuteReader::Read(const TReadingRows& Rows) {
    // Cleared first, so that a machine without a row this minute does not keep its values from the
    // last one. The next Read overwrites the returned vector.
    std::fill(FValues.begin(), FValues.end(), TMinuteValues());
    for (const TReadingRow& row : Rows) {
        const int i = IndexOf(row.Name);
        // A NULL average or one no sensor can read is no reading, as the drawing takes it.
        if (i < 0 || row.TemperatureNull || row.RHNull ||
            !TWorkRoomMachineLayout::PlausibleReading(row.Temperature, row.RH))
            continue;
        FValues[static_cast<size_t>(i)] = {true, row.Temperature,
                                           TWorkRoomMachineLayout::AbsoluteHumidity(row.Temperature, row.RH)};
    }
    return FValues;
}

const std::vector<TMinuteValues>& TExcursionWatch::Add(TMinuteReader& Reader, TDateTime Minute,
                                                       const TReadingRows& Rows) {
    const std::vector<TMinuteValues>& values = Reader.Read(Rows);
    // Machines without a reading are passed on too, since that is what drops their candidates.
    for (size_t i = 0; i < values.size(); ++i)
        Add(Reader.Machines()[static_cast<qsizetype>(i)], Minute, values[i].Has, values[i].Temperature,
            values[i].AbsHumidity);
    return values;
}

TExcursionWatch::TExcursionWatch(const TExcursionRules& Rules) : FRules(Rules) {
    // The first minute outside already counts as 1, so a lower minimum would act as 1 anyway;
    // raising it makes Rules() report what is applied.
    FRules.MinMinutes = std::max(1, FRules.MinMinutes);
}

void TExcursionWatch::Add(const QString& Machine, TDateTime Minute, bool HasValue, double Temperature,
                          double AbsHumidity) {
    const QString key = TWorkRoomMachineLayout::MachineNumberKey(Machine);
    auto it = FIndex.constFind(key);
    if (it == FIndex.cend()) {
        // The index is the size before growing, and FMachines and FNames grow together, so one
        // index serves both.
        it = FIndex.insert(key, static_cast<int>(FMachines.size()));
        FMachines.emplace_back();
        FNames.push_back(Machine.trimmed());
    }
    // References are taken only after the vectors have grown, as growing may move their elements.
    TMachine& m = FMachines[static_cast<size_t>(*it)];
    const QString& name = FNames[static_cast<size_t>(*it)];
    // Seen is set even by a minute without a reading, so StartOpen can be true only when the very
    // first minute added is already outside.
    const bool first = !m.Seen;
    m.Seen = true;
    Step(name, TExcursionQuantity::Temperature, m.Tracks[0], Minute, HasValue, Temperature, first);
    Step(name, TExcursionQuantity::AbsHumidity, m.Tracks[1], Minute, HasValue, AbsHumidity, first);
}

void TExcursionWatch::Step(const QString& Machine, TExcursionQuantity Quantity, TTrack& Track,
                           TDateTime Minute, bool HasValue, double Value, bool First) {
    const TRange r = RangeOf(FRules, Quantity);
    // With a minimum of 5, four minutes outside and then a gap mean that five more are needed.
    if (!HasValue) {
        // Without a reading nothing is known: a candidate has not stayed outside, an excursion
        // has not come back.
        if (Track.State == TState::Candidate)
            Track.State = TState::Inside;
        return;
    }
    // Strict comparisons, so a value exactly on a bound, such as 35 degC, is inside.
    const bool high = Value > r.High, low = Value < r.Low;
    const auto further = [&](TExcursion& E) {
        // An equal value does not replace the peak, so PeakTime stays at the first minute that
        // reached it.
        if (E.High ? Value > E.Peak : Value < E.Peak) {
            E.Peak = Value;
            E.PeakTime = Minute;
        }
    };
    switch (Track.State) {
    case TState::Inside:
        if (!high && !low)
            return;
        Track.State = TState::Candidate;
        // Starts at 0 because the case below counts this same minute. With a minimum of 5, minutes
        // 10:00 to 10:04 outside confirm the excursion at 10:04, with its start at 10:00.
        Track.Outside = 0;
        Track.Current = TExcursion{Machine, Quantity, high, Minute, 0, Value, Minute, First};
        [[fallthrough]];
    case TState::Candidate:
        if (!(Track.Current.High ? high : low)) {
            // Back inside (or across to the other side) before it counted: not an excursion.
            Track.State = TState::Inside;
            // A jump from 36 to 24 degC starts a new candidate on the low side in the same minute.
            // The state is already Inside, so the call goes one level deep; First is false because
            // an earlier minute was seen.
            if (high || low)
                Step(Machine, Quantity, Track, Minute, HasValue, Value, false);
            return;
        }
        further(Track.Current);
        if (++Track.Outside >= FRules.MinMinutes) {
            Track.State = TState::Excursion;
            // A copy as of this minute: later peaks and the end reach only the track.
            FNew.push_back(Track.Current);
        }
        return;
    case TState::Excursion:
        // Both sides are tested: with a margin of 0.5 a high temperature ends between 25.5 and
        // 34.5, so 34.8 keeps it going, and so does a drop straight to 24.
        if (Value >= r.Low + r.Margin && Value <= r.High - r.Margin) {
            Track.Current.End = Minute;
            FEnded.push_back(Track.Current);
            Track.State = TState::Inside;
            return;
        }
        further(Track.Current);
        return;
    }
}

std::vector<TExcursion> TExcursionWatch::Lasting() const {
    std::vector<TExcursion> lasting;
    for (const TMachine& m : FMachines)
        for (const TTrack& t : m.Tracks)
            if (t.State == TState::Excursion)
                lasting.push_back(t.Current);
    // For equal starts the stable sort keeps the order in which machines were first added,
    // temperature before humidity.
    std::stable_sort(lasting.begin(), lasting.end(),
                     [](const TExcursion& A, const TExcursion& B) { return A.Start < B.Start; });
    return lasting;
}

std::vector<TExcursion> TExcursionWatch::All() const {
    std::vector<TExcursion> all = FEnded;
    const std::vector<TExcursion> lasting = Lasting();
    all.insert(all.end(), lasting.begin(), lasting.end());
    std::stable_sort(all.begin(), all.end(), [](const TExcursion& A, const TExcursion& B) {
        return A.Start != B.Start ? A.Start < B.Start : A.Machine < B.Machine;
    });
    return all;
}

std::vector<TExcursion> TExcursionWatch::TakeNew() {
    std::vector<TExcursion> taken;
    // The swap empties FNew, which is what hands each excursion over once, even one that has ended
    // meanwhile.
    taken.swap(FNew);
    return taken;
}

QString ValueBesideBound(double Value, double Bound, int MinDecimals) {
    // Both numbers are rounded alike before comparing: 35.04 against 35 ties at one decimal and
    // differs at two, giving "35.04". Equal values return at once with the fewest decimals.
    for (int decimals = std::max(0, MinDecimals); decimals <= 6; ++decimals) {
        const double scale = std::pow(10.0, decimals);
        const double v = std::round(Value * scale) / scale, b = std::round(Bound * scale) / scale;
        // Told apart the way the rule tells them: above stays above, below stays below.
        if ((Value > Bound && v > b) || (Value < Bound && v < b) || Value == Bound)
            return QString::number(Value, 'f', decimals);
    }
    // Reached when six decimals still do not separate them, or when Value is not a number.
    return QString::number(Value, 'g', 12);
}
