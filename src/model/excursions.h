#pragma once
// Excursions from the allowed climate, machine by machine, from the averages of one minute after
// another. A machine's temperature or absolute humidity that leaves the allowed range starts a
// candidate; it becomes an excursion once it has stayed outside for the minimum time, and that
// excursion ends only when the value is back inside by the margin, so that a value hovering at
// the edge makes one excursion. Nothing of it is stored anywhere: the samples are the record.

#include "support/date_time.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

struct TExcursionRules {
    int MinMinutes = 5;        // minutes outside before it counts
    double TempMargin = 0.5;   // degC back inside the range that end it
    double AbsHumMargin = 0.5; // g/m3 back inside the range that end it

    // The rules of the settings file ("超限.最短分钟", "超限.温度回差", "超限.绝对湿度回差"), each
    // missing or unusable one at its default.
    static TExcursionRules FromSettings();
};

enum class TExcursionQuantity { Temperature, AbsHumidity };

struct TExcursion {
    QString Machine;
    TExcursionQuantity Quantity = TExcursionQuantity::Temperature;
    bool High = true;    // above the range (else below it)
    TDateTime Start = 0; // the first minute outside
    TDateTime End = 0;   // the first minute back inside by the margin; 0 while it lasts
    double Peak = 0;     // the value furthest outside
    TDateTime PeakTime = 0;
    bool StartOpen = false; // already outside at the first minute watched: it began earlier
    bool Ongoing() const { return End == 0; }
    // Whole minutes from Start to End, or to Until while it lasts.
    int Minutes(TDateTime Until) const;
};

// "温度" or "绝对湿度"; the unit "℃" or "g/m³".
QString QuantityName(TExcursionQuantity Quantity);
QString QuantityUnit(TExcursionQuantity Quantity);
// A value shown against its bound with as many decimals (MinDecimals at least) as it takes to
// tell them apart in the right direction: 21.737 beside 21.7 is "21.74", never "21.7".
QString ValueBesideBound(double Value, double Bound, int MinDecimals = 1);
// "BF3070 温度 38.5℃（高于 35℃）" with the peak, told apart from the bound.
QString ExcursionText(const TExcursion& Excursion);

struct TReadingRow;
using TReadingRows = std::vector<TReadingRow>;

// One machine's averages of a minute as the watch takes them.
struct TMinuteValues {
    bool Has = false; // false: no row, or one that cannot be a reading
    double Temperature = 0, AbsHumidity = 0;
};

// A plan's machines, and each minute's rows matched to them the way the database groups
// machine numbers.
class TMinuteReader {
public:
    explicit TMinuteReader(const QStringList& Machines);
    const QStringList& Machines() const { return FMachines; }
    // The machine of that number, or -1.
    int IndexOf(const QString& Name) const;
    // Per machine, in order, its values in Rows.
    const std::vector<TMinuteValues>& Read(const TReadingRows& Rows);

private:
    QStringList FMachines;
    QHash<QString, int> FIndex;
    std::vector<TMinuteValues> FValues;
};

// Watches machines minute by minute.
class TExcursionWatch {
public:
    explicit TExcursionWatch(const TExcursionRules& Rules = {});

    // One minute of one machine, in time order for each machine: its averaged temperature and
    // absolute humidity, or HasValue false when it had no reading (a candidate is dropped then,
    // an excursion goes on).
    void Add(const QString& Machine, TDateTime Minute, bool HasValue, double Temperature, double AbsHumidity);
    // Every machine of Reader at Minute, from Rows; the values read (see TMinuteReader::Read).
    const std::vector<TMinuteValues>& Add(TMinuteReader& Reader, TDateTime Minute, const TReadingRows& Rows);

    // The excursions that ended, in the order they ended.
    const std::vector<TExcursion>& Ended() const { return FEnded; }
    // Those lasting at the last minute added, in the order they began.
    std::vector<TExcursion> Lasting() const;
    // Every excursion, ended or lasting, by start (then machine).
    std::vector<TExcursion> All() const;
    // The excursions that have become excursions since the last call (each once).
    std::vector<TExcursion> TakeNew();
    const TExcursionRules& Rules() const { return FRules; }

private:
    enum class TState { Inside, Candidate, Excursion };
    struct TTrack {
        TState State = TState::Inside;
        TExcursion Current;
        int Outside = 0; // minutes outside of a candidate
    };
    struct TMachine {
        bool Seen = false;
        TTrack Tracks[2];
    };
    void Step(const QString& Machine, TExcursionQuantity Quantity, TTrack& Track, TDateTime Minute,
              bool HasValue, double Value, bool First);
    TExcursionRules FRules;
    QHash<QString, int> FIndex;
    std::vector<QString> FNames;
    std::vector<TMachine> FMachines;
    std::vector<TExcursion> FEnded;
    std::vector<TExcursion> FNew;
};
