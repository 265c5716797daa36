#pragma once
// The plant service's run on its thread's timers: every few seconds it takes or renews the
// plant's lease; while it holds it, it watches every workroom up to the current minute (a
// minute or more at once after a pause: the watch reads the span). A standby checks the lease at
// the same pace and takes over once the active one's lease has lapsed (killed, frozen or cut
// off), looking back as the first watch of a workroom does, so that nothing is lost; the tables
// keep one row per excursion, so that nothing is doubled. While active it also sends the roster's
// messages (TNotifier) at every tick, and keeps the samples' rollups (TRollupKeeper) once a minute. Failures
// are logged once per outage and tried again at the next tick: the service never ends by itself.

#include "service/notifier.h"
#include "service/plant_watch.h"
#include "service/rollup_keeper.h"
#include "support/date_time.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>

class TSQLTransaction;

class TPlantService : public QObject {
    Q_OBJECT
public:
    struct TSettings {
        int LeaseSeconds = 30; // a lease not renewed for this long lapses
        int TickMs = 5000;     // the lease's and the watch's pace
        // The watch's clock (the plant's, PlantNow, unless a drill gives another).
        std::function<TDateTime()> Clock;
        // The messages to the roster's contacts, stepped at every tick while active; none
        // without.
        std::optional<TNotifier::TSettings> Messages;
    };
    TPlantService(TSQLTransaction& Transaction, const QString& Holder, TSettings Settings,
                  QObject* Parent = nullptr);
    ~TPlantService() override;

    void Start();
    // Gives the lease up (when the service ends).
    void Stop();
    bool Active() const { return FActive; }
    const QString& Holder() const { return FHolder; }
    // One tick: the lease, then the watch while active (the timer's work; tests call it).
    void Tick();

Q_SIGNALS:
    void ActiveChanged(bool Active);

private:
    TSQLTransaction& FTransaction;
    QString FHolder;
    TSettings FSettings;
    QTimer FTimer;
    bool FActive = false;
    bool FFailing = false;
    std::unique_ptr<TPlantWatch> FWatch;
    TDateTime FWatchedMinute = 0;
    std::unique_ptr<TNotifier> FNotifier;
    QStringList FToldErrors; // the messages' failures last logged
    bool FMessagesFailing = false;
    std::unique_ptr<TRollupKeeper> FRollups;
    TDateTime FRolledMinute = 0;
    bool FRollupsFailing = false;
    void StepWatch();
    void StepMessages();
    // The rollups, once a minute (their tables made at the first step): their failure (a login
    // without their grants, tables it may not make) stops them, not the watch.
    void StepRollups();
};
