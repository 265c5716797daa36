#pragma once
// One machine's climate over a span of time, minute by minute: what the history chart beside
// the fields shows and the command line renders. Each minute with samples holds their average
// (temperatures of 0 left out, as the readings query leaves them out); a minute whose average no
// sensor can read, or without samples, is a gap.

#include "model/note_mark.h"
#include "model/quantity.h"
#include "support/date_time.h"

#include <QString>

#include <vector>

struct THistoryPoint {
    TDateTime Minute = 0; // the start of the minute
    double Temperature = 0;
    double RH = 0;
    double AbsHumidity = 0;
};

struct TMachineHistory {
    QString Machine;  // the machine number as the plant's machine list writes it
    QString Workroom; // its workroom as the window lists it
    TDateTime From = 0, To = 0;
    TDateTime Marked = 0;              // the drawn time, marked on the chart (0: none)
    std::vector<THistoryPoint> Points; // in time order, one per minute with a reading
    std::vector<TTimeNote> Notes;      // the notes of the machine (or of its floor) in the span

    // This many minutes or more without a reading make a gap.
    static constexpr int kGapMinutes = 3;

    struct TStats {
        double Min = 0, Average = 0, Max = 0;
        int Count = 0; // minutes with a reading; 0: the others are meaningless
    };
    TStats Stats(TQuantity Which) const;
    // The point of Time's minute, or -1 when that minute has no reading.
    int PointAt(TDateTime Time) const;
    // The spans without readings (from, to), the span's ends included when nothing was read
    // there; a span running into the future counts only up to Now.
    std::vector<std::pair<TDateTime, TDateTime>> Gaps(TDateTime Now) const;

    // Points from samples in time order (as the plant's tables give them): each minute's average.
    void AddSample(TDateTime Time, double Temperature, double RH);
    // Ends the minute being averaged (after the last AddSample).
    void FinishSamples();

private:
    qint64 FMinute = -1; // the minute being averaged, in minutes of the wall clock
    double FSumT = 0, FSumRH = 0;
    int FCount = 0;
};

// The lengths a history may span: as the command line's --span names them, as the window's
// list offers them.
struct THistorySpanChoice {
    const char* Option;
    const char* Caption;
    double Days;
};
inline constexpr THistorySpanChoice kHistorySpans[] = {
    {"8h", "8 小时", 8.0 / 24}, {"24h", "24 小时", 1}, {"7d", "7 天", 7}};

// The span the history shows for a drawn time and a length in days: the length up to the
// present when the drawn time lies within it, otherwise centred on the drawn time.
void HistorySpan(TDateTime Drawn, TDateTime Now, double Days, TDateTime& From, TDateTime& To);
