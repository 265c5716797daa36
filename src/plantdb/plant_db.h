#pragma once
// The plant's tables behind typed calls: every statement the program runs on the readings, the
// machine list and the build table is written in this library and nowhere above it (the floor
// plans' statements are in plan_store.h beside it). Each call runs on the transaction it is
// given (a worker channel's, or the data module's for the command line) in auto-commit, and
// raises Exception when the server refuses or is away.

#include "model/machine_history.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "support/date_time.h"

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

class TSQLTransaction;

namespace PlantDb {

// The server's clock ("select now()"), noted as the plant's (PlantNow).
TDateTime ServerNow(TSQLTransaction& Transaction);

// The readings query: per machine in QuotedMachines (QuotedMachineNumbers), the average
// temperature and relative humidity of the twenty minutes around Time, as the server groups
// them.
TReadingRows ReadingsAverages(TSQLTransaction& Transaction, const QString& QuotedMachines, TDateTime Time);

// The samples of the machines in QuotedMachines whose windows reach from From to To (the half
// window before From and after To included), with the server's clock at the time of reading.
TSampleStore SamplesOfSpan(TSQLTransaction& Transaction, const QString& QuotedMachines, TDateTime From,
                           TDateTime To);

// Samples up to this far ahead of the server's clock are the feeders' own clocks a little fast;
// later ones are from the future, whatever their cause.
constexpr int kAheadMarginMinutes = 2;

struct TNewestSamples {
    // For each machine with a sample no later than the margin past the server's clock: its
    // number and that sample's time.
    std::vector<std::pair<QString, TDateTime>> Newest;
    // The samples of the machines later than that, left out.
    qint64 Ahead = 0;
};
// The newest samples of Machines by the server's clock, one index read each (and one range
// read of what lies beyond the margin).
TNewestSamples NewestSamples(TSQLTransaction& Transaction, const QStringList& Machines);

// The machine's entry in the plant's machine list (its number and workroom), then its samples
// from From to To, both included, as minutes. A machine neither listed nor sampled raises.
TMachineHistory MachineHistory(TSQLTransaction& Transaction, const QString& Machine, TDateTime From,
                               TDateTime To);

// The first and the last sample of Machine (both 0: it has none), one index read each.
std::pair<TDateTime, TDateTime> SampleExtent(TSQLTransaction& Transaction, const QString& Machine);

// The workrooms of the plant's covering machines, as the machine list writes them, in the order
// of their first machine.
QStringList WorkroomNames(TSQLTransaction& Transaction);

} // namespace PlantDb
