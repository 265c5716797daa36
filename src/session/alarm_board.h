#pragma once
// The plant's alarm list as a PC sees it: read from the alarm tables through a channel of the
// worker, again whenever their change mark moves (asked every few seconds, a single cheap
// statement), with whether a plant service holds the lease. Alarms raised after the board's
// first reading are new: each is handed out once (a board that starts finds the running ones
// known, so a restart tells nothing again). Steps (acknowledge, shelve, comment, a machine out of
// service or back) run one after another on a channel of their own, so that none replaces
// another, and are taken on the stored row: two PCs acting at once take their turns.

#include "alarm/alarm.h"
#include "plantdb/alarm_store.h"

#include <QObject>
#include <QSet>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <vector>

class TQueryWorker;
class TQueryChannel;

class TAlarmBoard : public QObject {
    Q_OBJECT
public:
    explicit TAlarmBoard(TQueryWorker& Worker, QObject* Parent = nullptr);
    ~TAlarmBoard() override;

    // Polls every PollMs from now on (and at once).
    void Start(int PollMs = 5000);
    void Poll();

    bool Known() const { return FKnown; }
    const std::vector<TAlarm>& Alarms() const { return FAlarms; }
    const std::vector<AlarmStore::TOutOfService>& OutOfService() const { return FOutOfService; }
    bool ServiceRunning() const { return FServiceRunning; }
    // The unacknowledged high alarms that are not shelved (the banner's), oldest first.
    std::vector<TAlarm> UnacknowledgedHigh() const;

    // A step on alarm Id; Done with the refusal or the error (empty: done).
    using TDone = std::function<void(const QString& Refusal)>;
    void Act(qint64 Id, std::function<TAlarmStep(TAlarm&)> Step, TDone Done);
    void TakeOutOfService(const QString& Machine, const TActor& By, const QString& Reason, TDone Done);
    void PutBackInService(const QString& Machine, const TActor& By, TDone Done);

Q_SIGNALS:
    // The list was read again; News: the alarms raised since the board's first reading, newest
    // first, each once (those raised during a flood left out).
    void Changed(const std::vector<TAlarm>& News);
    // A plant service began or stopped holding the lease (and at the first poll).
    void ServiceChanged(bool Running);
    // A poll failed (the server away): the list stays as last read.
    void PollFailed(const QString& Error);

private:
    void RunNextStep();
    using TStep = std::function<QString(TSQLTransaction&)>;
    void QueueStep(TStep Step, TDone Done);

    std::unique_ptr<TQueryChannel> FPolls, FSteps;
    QTimer FTimer;
    bool FKnown = false, FServiceRunning = false, FServiceKnown = false;
    qint64 FMark = -1;
    std::vector<TAlarm> FAlarms;
    std::vector<AlarmStore::TOutOfService> FOutOfService;
    QSet<qint64> FSeen;
    std::deque<std::pair<TStep, TDone>> FQueue;
    bool FStepRunning = false;
};
