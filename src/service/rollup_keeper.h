#pragma once
// The plant service's rollups (RollupStore), minute by minute with bounded work: the last
// RecentHours are summed again from the samples at every step, so that a late or deleted
// sample there is in the sums within a minute; and a few hours at a time further back (about
// BackSamplesPerStep samples), from the recent hours down to the machines' first sample (the
// history's back-fill at the first start, its progress in the log), after which the walk starts
// again from the top, so that what changed further back is summed again too. Driven by whoever
// owns the clock.

#include "model/room_plan.h"
#include "support/date_time.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>

class TSQLTransaction;

class TRollupKeeper {
public:
    struct TSettings {
        int RecentHours = 2;
        // The samples a step sums further back, about: whole hours of every machine, at least one.
        qint64 BackSamplesPerStep = 100000;
        // The machines summed (by default every machine of the plans the plant watch watches).
        std::function<QStringList(TSQLTransaction&)> Machines;
        // Whose walk back climate_rollup_state holds.
        QString Key = QStringLiteral("plant");
    };
    TRollupKeeper(TSQLTransaction& Transaction, TSettings Settings);

    struct TReport {
        qint64 Recent = 0;     // samples summed in the recent hours
        qint64 Back = 0;       // samples summed further back
        TDateTime BackTo = 0;  // how far back the walk is now
        bool WalkDone = false; // this step reached the first sample
    };
    // One step at Minute (the server's clock): the recent hours, then a day further back.
    TReport Step(TDateTime Minute);

private:
    TSQLTransaction& FTransaction;
    TSettings FSettings;
    bool FTablesMade = false;
    std::map<QString, TRoomPlan> FPlans; // the plans found last, by workroom
    QStringList PlanMachines(TSQLTransaction& Transaction);
    bool FFilledTold = false;
    int FToldDaysLeft = -1;
};
