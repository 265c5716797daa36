#pragma once
// The plant's samples of one floor plan's machines over a span of time, held in memory: the
// averages of any twenty-minute window inside the span come without the server, equal to what
// the readings query returns for that window (the same samples, bounds and order of
// summation). What the time slider draws from.

#include "model/work_room_layout.h"
#include "support/date_time.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

class TSampleStore {
public:
    // A store holds the samples of the machines in QuotedMachines (see QuotedMachineList) that
    // the readings query would average for any time from From to To: those from ten minutes
    // before From to ten minutes after To, temperatures of 0 left out (the plant's tables read
    // them, see PlantDb::SamplesOfSpan). The server's clock is read with them: windows reaching
    // beyond what it had stored are not answered.

    // True when the averages of Time are held for these machines: its window lies in the span
    // loaded and ended before the samples were read.
    bool Covers(const QString& QuotedMachines, TDateTime Time) const;
    // The rows the readings query returns for Time: one per machine with a sample in the window,
    // in the server's order of machine numbers, each named as the server names it.
    TReadingRows Readings(TDateTime Time) const;

    // Every sample held from From (included) to To (excluded), machine by machine in the
    // server's order, each in time order: its machine as the server names it, its time in
    // wall-clock milliseconds (WallClockMs), temperature and humidity (NaN where NULL).
    using TSampleVisitor =
        std::function<void(const QString& Machine, qint64 Ms, double Temperature, double RH)>;
    void ForEachSample(TDateTime From, TDateTime To, const TSampleVisitor& Visit) const;

    bool Empty() const { return FQuotedMachines.isEmpty(); }
    TDateTime From() const { return FFrom; }
    TDateTime To() const { return FTo; }
    size_t SampleCount() const;
    // The server's time when the samples were read.
    TDateTime ServerTime() const { return FServerTime; }

    // Stores one sample (the samples read,  in the server's order; tests). RHNull: the humidity is NULL.
    void Add(const QString& Machine, TDateTime Time, double Temperature, double RH, bool RHNull = false);
    // An empty store for these machines and this span, read at ServerTime (tests).
    static TSampleStore Empty(const QString& QuotedMachines, TDateTime From, TDateTime To,
                              TDateTime ServerTime);

private:
    struct TSeries {
        QString Name; // as the server first returned it
        std::vector<qint64> Ms;
        std::vector<double> Temperature;
        std::vector<double> RH; // NaN where the column is NULL
    };
    std::vector<TSeries> FSeries;
    QString FQuotedMachines;
    TDateTime FFrom = 0, FTo = 0, FServerTime = 0;
    qint64 FLowMs = 0, FHighMs = 0, FServerMs = 0;
};
