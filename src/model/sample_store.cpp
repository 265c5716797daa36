#include "model/sample_store.h"

#include "model/work_room_layout.h"

#include <QDateTime>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Samples may reach the server a little after their time: a window must have ended this long
// before the server's clock when the samples were read.
constexpr qint64 kLateSamplesMs = 2 * 60 * 1000;

} // namespace

TSampleStore TSampleStore::Empty(const QString& QuotedMachines, TDateTime From, TDateTime To,
                                 TDateTime ServerTime) {
    TSampleStore store;
    store.FQuotedMachines = QuotedMachines;
    store.FFrom = From;
    store.FTo = To;
    store.FLowMs = WallClockMs(From - kReadingsHalfWindow);
    store.FHighMs = WallClockMs(To + kReadingsHalfWindow);
    store.FServerTime = ServerTime;
    store.FServerMs = WallClockMs(ServerTime);
    return store;
}

void TSampleStore::Add(const QString& Machine, TDateTime Time, double Temperature, double RH, bool RHNull) {
    // The server groups the numbers that its collation holds equal: one series for each.
    auto it = std::find_if(FSeries.rbegin(), FSeries.rend(), [&](const TSeries& s) {
        return TWorkRoomMachineLayout::SameMachineNumber(s.Name, Machine);
    });
    TSeries* series = it == FSeries.rend() ? nullptr : &*it;
    if (!series) {
        FSeries.push_back({Machine, {}, {}, {}});
        series = &FSeries.back();
    }
    // Kept in time order (the server's rows come so: each is appended) for the windows'
    // binary search; a sample of the same time goes after those already there.
    const qint64 ms = WallClockMs(Time);
    const auto at =
        static_cast<size_t>(std::upper_bound(series->Ms.begin(), series->Ms.end(), ms) - series->Ms.begin());
    const auto offset = static_cast<std::ptrdiff_t>(at);
    series->Ms.insert(series->Ms.begin() + offset, ms);
    series->Temperature.insert(series->Temperature.begin() + offset, Temperature);
    series->RH.insert(series->RH.begin() + offset, RHNull ? std::numeric_limits<double>::quiet_NaN() : RH);
}

size_t TSampleStore::SampleCount() const {
    size_t n = 0;
    for (const TSeries& s : FSeries)
        n += s.Ms.size();
    return n;
}

void TSampleStore::ForEachSample(TDateTime From, TDateTime To, const TSampleVisitor& Visit) const {
    const qint64 low = WallClockMs(From), high = WallClockMs(To);
    for (const TSeries& s : FSeries)
        for (auto i = static_cast<size_t>(std::lower_bound(s.Ms.begin(), s.Ms.end(), low) - s.Ms.begin());
             i < s.Ms.size() && s.Ms[i] < high; ++i)
            Visit(s.Name, s.Ms[i], s.Temperature[i], s.RH[i]);
}

bool TSampleStore::Covers(const QString& QuotedMachines, TDateTime Time) const {
    if (Empty() || QuotedMachines != FQuotedMachines)
        return false;
    const qint64 low = WallClockMs(Time - kReadingsHalfWindow),
                 high = WallClockMs(Time + kReadingsHalfWindow);
    return low >= FLowMs && high <= FHighMs && high <= FServerMs - kLateSamplesMs;
}

TReadingRows TSampleStore::Readings(TDateTime Time) const {
    // The bounds exactly as the query's parameters reach the server, both included.
    const qint64 low = WallClockMs(Time - kReadingsHalfWindow),
                 high = WallClockMs(Time + kReadingsHalfWindow);
    TReadingRows rows;
    for (const TSeries& s : FSeries) {
        auto first = std::lower_bound(s.Ms.begin(), s.Ms.end(), low);
        double sumT = 0, sumRH = 0;
        int64_t n = 0, nRH = 0;
        for (size_t i = static_cast<size_t>(first - s.Ms.begin()); i < s.Ms.size() && s.Ms[i] <= high; ++i) {
            sumT += s.Temperature[i];
            ++n;
            // avg leaves NULLs out; a window of NULL humidities only averages to NULL.
            if (!std::isnan(s.RH[i])) {
                sumRH += s.RH[i];
                ++nRH;
            }
        }
        if (n == 0)
            continue;
        TReadingRow row;
        row.Name = s.Name;
        row.Temperature = sumT / static_cast<double>(n);
        row.RHNull = nRH == 0;
        row.RH = row.RHNull ? 0 : sumRH / static_cast<double>(nRH);
        rows.push_back(std::move(row));
    }
    return rows;
}
