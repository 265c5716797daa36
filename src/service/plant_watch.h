#pragma once
// The plant service's watch: every workroom that has a plan, minute by minute, with the rules the
// window's watch uses (TExcursionWatch and its settings), written into the alarm tables. The
// first minute of a workroom looks back kLookBackHours, so that an excursion under way gets its
// true start (one that began earlier still is "≤" that start), and so that what happened while no
// service ran is recorded; the tables keep one row per excursion, so a restart, a takeover or a
// second service writes nothing twice. Driven by whoever owns the clock: Step is given the minute.

#include "alarm/alarm.h"
#include "model/excursions.h"
#include "model/room_plan.h"
#include "support/date_time.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class TSQLTransaction;

// The workrooms the plant watch looks at: each machine position's workroom as the window's list
// names it, then every workroom with a stored plan; each once.
QStringList PlantWorkrooms(TSQLTransaction& Transaction);

class TPlantWatch {
public:
    // How far the first minute of a workroom looks back for an excursion's start.
    static constexpr int kLookBackHours = 12;

    // Workrooms: the names to watch (by default the plant's workroom list and the stored plans'
    // workrooms; those without a plan are left out).
    explicit TPlantWatch(TSQLTransaction& Transaction,
                         std::function<QStringList(TSQLTransaction&)> Workrooms = nullptr);
    ~TPlantWatch();

    // What a step did, for the log and the tests.
    struct TStepReport {
        int Workrooms = 0;  // watched
        int Raised = 0;     // new alarms written
        int Returned = 0;   // alarms returned
        int Skipped = 0;    // excursions of machines out of service
        QStringList Errors; // per workroom, what failed (the others went on)
    };
    // Watches every workroom up to Minute (the start of a minute, by the server's clock).
    TStepReport Step(TDateTime Minute);

private:
    struct TRoom;
    // Open: the alarms open as the step began.
    void StepRoom(TRoom& Room, TDateTime Minute, TStepReport& Report, const QSet<QString>& OutOfService,
                  const std::vector<TAlarm>& Open);
    // The workroom's flood calmed down at Calm: its flood alarm returns then.
    void EndFlood(TRoom& Room, TDateTime Calm, TDateTime Minute);
    void RaiseExcursion(TRoom& Room, const TExcursion& E, TDateTime Minute, TStepReport& Report,
                        const QSet<QString>& OutOfService);

    TSQLTransaction& FTransaction;
    std::function<QStringList(TSQLTransaction&)> FWorkrooms;
    std::map<QString, std::unique_ptr<TRoom>> FRooms;
    TRaiseCounter FCounter;
    TExcursionRules FRules;
    TPriorityRules FPriorities;
};
