#pragma once
// The plant service's messages: at each step it owes what the roster says is due (a new alarm's
// first message to the first of its shift's chain, an escalation to the next once its priority's
// period has passed unacknowledged), and hands the messages due to its senders: a few threads of
// its own, one contact and channel on each at a time, so that a receiver that refuses or hangs
// holds up nobody else. A contact gets at most one message a minute on a channel; more due by
// then go as one digest. A failed attempt is tried again later (30 s, then doubling up to
// 10 min), a refusal that cannot mend is given up at once; an alarm acknowledged, returned or
// shelved meanwhile is not messaged any more. Every message owed and every attempt is a row of
// climate_deliveries, written on the service's connection.

#include "alarm/escalation.h"
#include "plantdb/roster_store.h"
#include "service/delivery.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QThreadPool>

#include <map>
#include <memory>
#include <vector>

class TSQLTransaction;

class TNotifier {
public:
    struct TSettings {
        TMailServer Mail; // not configured: no mail is owed
        THookLimits Hooks;
        TEscalationTimes Times;
        int Senders = 4;
        int MaxAttempts = 8;
        int MinSecondsBetween = 60; // per contact and channel
    };
    struct TReport {
        int Owed = 0;   // messages newly owed
        int Handed = 0; // attempts handed to the senders
        int Sent = 0, Failed = 0, Dropped = 0;
        int ServiceAlarms = 0; // the service's own alarms raised
        QStringList Errors;    // this step's failures, one line each
    };

    TNotifier(TSQLTransaction& Transaction, TSettings Settings);
    // Waits for the attempts under way (each ends within its time limit) and writes what they came
    // to.
    ~TNotifier();

    // One step at Now (the plant's clock).
    TReport Step(TDateTime Now);
    // Waits until no attempt is under way (tests), at most TimeoutMs.
    bool WaitForSenders(int TimeoutMs);

private:
    struct TOutcome {
        std::vector<qint64> Deliveries;
        QString Key;
        TSendOutcome Result;
        TDateTime Ended = 0;
    };
    void Owe(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report);
    void Hand(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report);
    // The outcomes that came back since the last step, written; NoteContacts: and the service's
    // own alarms of contacts that keep failing, or work again.
    void Collect(TDateTime Now, const std::vector<TAlarm>& Open, TReport& Report, bool NoteContacts = true);
    // A contact's messages keep failing (kFailuresForAlarm in a row on a channel, or a refusal):
    // the service's own alarm, one while it lasts; returned once every channel of the contact
    // has gone through again.
    bool NoteFailing(const TContact& Contact, TDateTime Now, int Failures, const std::vector<TAlarm>& Open);
    void NoteWorking(const TContact& Contact, TDateTime Now, const std::vector<TAlarm>& Open);
    static constexpr int kFailuresForAlarm = 3;

    TSQLTransaction& FTransaction;
    TSettings FSettings;
    QThreadPool FPool;
    QMutex FLock; // guards FDone
    std::vector<TOutcome> FDone;
    // Per contact and channel ("id/channel"): an attempt under way, and when the last went out.
    QHash<QString, bool> FBusy;
    QHash<QString, TDateTime> FLastHanded;
    QHash<qint64, int> FAttempts;         // per delivery, as handed
    QHash<QString, qint64> FContactOf;    // sender key -> contact
    QHash<QString, int> FFailures;        // sender key -> failed attempts in a row
    std::map<qint64, TContact> FContacts; // as read at the start of the step
};
