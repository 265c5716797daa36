#pragma once
// The plant's alarms in the application database, shared by every PC and the plant service:
// climate_alarms holds one row per excursion (kept unique by its workroom, machine, quantity,
// direction and true start, so that a restart, a takeover or a second service never writes a
// second row), climate_alarm_log every step taken on an alarm or a machine (append-only: who,
// when, what, the state before and after, the comment), climate_out_of_service the machines
// whose alarms are not raised. What a step does is decided by the alarm lifecycle; this writes
// it, a step and its log line in one transaction.

#include "alarm/alarm.h"
#include "alarm/alarm_figures.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class TSQLTransaction;

namespace AlarmStore {

// Creates whichever of the three tables is missing, in utf8mb4 (the schema script creates the
// same); asks nothing of a login when all three are there.
void CreateTables(TSQLTransaction& Transaction);

// Writes a new alarm with its raise (the log line of Raise): true, and Alarm.Id set. An alarm of
// the same excursion stored already (the same start, or one not ended that began no later) is
// left as it is: false, and Alarm is the stored one.
bool Raise(TSQLTransaction& Transaction, TAlarm& Alarm, const TAlarmAction& Action);
// A person's or the service's step on the alarm Id, taken on the stored row as it is now (held
// for the step, so that two PCs acting at once take their turns): the step's outcome; nothing is
// written for a refused step. A missing alarm is refused.
TAlarmStep Act(TSQLTransaction& Transaction, qint64 Id, const std::function<TAlarmStep(TAlarm&)>& Step);

// A lasting excursion's new peak: the row only (no step, no log line).
void NotePeak(TSQLTransaction& Transaction, qint64 Id, double Peak, TDateTime PeakTime);
// Alarms not yet ended, or still shelved, by start. (The readers find nothing, rather than
// fail, while the tables do not exist yet.)
std::vector<TAlarm> Open(TSQLTransaction& Transaction);
// The alarm Id; an empty one (Id 0) when there is none.
TAlarm Load(TSQLTransaction& Transaction, qint64 Id);
// An alarm's log, oldest first.
std::vector<TAlarmAction> Log(TSQLTransaction& Transaction, qint64 Id);
// What the figures of Workroom over From .. To are counted from: its alarms raised before To
// that had not ended by From, each with its log before To, and every machine's steps before To.
TAlarmHistory History(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From, TDateTime To);
// Changes whenever anything is written (the newest log line): a window asks it every few
// seconds and reads the list only when it changed.
qint64 ChangeMark(TSQLTransaction& Transaction);

struct TOutOfService {
    QString Machine;
    TDateTime Since = 0;
    TActor By;
    QString Reason;
};
// Takes Machine out of service for Reason (refused without one), logged; true when it was in.
bool TakeOutOfService(TSQLTransaction& Transaction, const QString& Machine, const TActor& By, TDateTime Now,
                      const QString& Reason);
// Puts it back, logged; true when it was out.
bool PutBackInService(TSQLTransaction& Transaction, const QString& Machine, const TActor& By, TDateTime Now);
std::vector<TOutOfService> OutOfService(TSQLTransaction& Transaction);

} // namespace AlarmStore

namespace ServiceLease {

// Creates the lease's table when it is missing (utf8mb4).
void CreateTable(TSQLTransaction& Transaction);
// Takes or renews the plant service's lease for Holder, for Seconds by the server's clock: true
// while Holder holds it (its own lease renewed, or a lapsed one taken over), false while another
// holder's lease runs. Who holds it and until when is in Current.
struct TLease {
    QString Holder;
    TDateTime Until = 0;
};
bool Hold(TSQLTransaction& Transaction, const QString& Holder, int Seconds, TLease* Current = nullptr);
// The lease as it stands: true while some service holds it (not lapsed), its holder in Current.
// False as well without the lease's table (no service has ever run).
bool Running(TSQLTransaction& Transaction, TLease* Current = nullptr);
// Gives the lease up (a service that ends), so that a standby need not wait for it to lapse.
void Release(TSQLTransaction& Transaction, const QString& Holder);

} // namespace ServiceLease
