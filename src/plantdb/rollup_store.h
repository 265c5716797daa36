#pragma once
// Each machine's samples summed per 10 minutes and per hour, in tables of the program's own
// (climate_rollup_10min, climate_rollup_hour): per bucket the count of samples and the sum,
// least and greatest of temperature, relative and absolute humidity, so that a long history is
// read as a few thousand rows instead of every sample. A sample counts as the readings query
// counts it: one of 0 ℃ is a sensor without a reading and is left out. A span is summed again
// from the samples whole (late samples join their bucket, a bucket whose samples are gone goes);
// the plant service keeps them (TRollupKeeper). climate_rollup_state holds how far back a keeper
// has summed.

#include "support/date_time.h"

#include <QString>
#include <QStringList>

#include <vector>

class TSQLTransaction;

enum class TRollupLevel { TenMinutes, Hour };

struct TRollup {
    QString Machine;
    TDateTime Bucket = 0; // its start
    qint64 Samples = 0;
    double TempSum = 0, TempMin = 0, TempMax = 0;
    double RHSum = 0, RHMin = 0, RHMax = 0;
    double AbsSum = 0, AbsMin = 0, AbsMax = 0;
};

namespace RollupStore {

// Creates whichever of the tables is missing, in utf8mb4 (the schema script creates the same).
void CreateTables(TSQLTransaction& Transaction);

// The bucket of a time at a level: its 10 minutes' or its hour's start.
TDateTime BucketOf(TDateTime Time, TRollupLevel Level);

// Sums the samples of Machines (plan numbers: QuotedMachineNumbers quotes them) from From to To
// (both whole hours; To not included) into both tables again, in one transaction: what was
// summed there before is replaced. Returns the samples summed.
qint64 RollUp(TSQLTransaction& Transaction, const QStringList& Machines, TDateTime From, TDateTime To);

// Machine's buckets at Level from From to To (To not included), in time order.
std::vector<TRollup> Read(TSQLTransaction& Transaction, const QString& Machine, TDateTime From, TDateTime To,
                          TRollupLevel Level);

// The time of the earliest sample of Machines (0: none).
TDateTime FirstSample(TSQLTransaction& Transaction, const QStringList& Machines);

// How far back the keeper named Key has summed (0: not yet), and its note of it.
TDateTime SummedBack(TSQLTransaction& Transaction, const QString& Key);
void SetSummedBack(TSQLTransaction& Transaction, const QString& Key, TDateTime Back);

} // namespace RollupStore
