#pragma once
// Who the plant service tells of alarms, and what it told them, in the application database:
// climate_contacts (a name, a mail address and/or a web hook), climate_roster (each shift's chain
// of contacts), climate_roster_log (every change to either: who, when, the text before and after;
// append-only) and climate_deliveries (one row per message owed: an alarm's step to a contact on
// a channel, unique, so that a takeover or a second service never sends it twice; its attempts
// and outcome).

#include "alarm/escalation.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

class TSQLTransaction;

namespace RosterStore {

// Creates whichever of the four tables is missing, in utf8mb4.
void CreateTables(TSQLTransaction& Transaction);
// The same for the three the plant service uses (its login neither reads nor writes the log, and
// so cannot see it).
void CreateServiceTables(TSQLTransaction& Transaction);

std::vector<TContact> Contacts(TSQLTransaction& Transaction);
std::vector<TRosterEntry> Roster(TSQLTransaction& Transaction);

// Stores Contact (a new one when its Id is 0: Id set), logged with its text before and after.
// Refused (Exception with ContactRefusal's words) when it is not valid, or its name is taken.
void SaveContact(TSQLTransaction& Transaction, TContact& Contact, const TActor& By, TDateTime Now);
// Replaces the chain of the shift starting at Shift with Entries (their ShiftStart is Shift),
// logged with the chain before and after; refused (RosterRefusal's words) when not valid.
void SaveShift(TSQLTransaction& Transaction, QTime Shift, const std::vector<TRosterEntry>& Entries,
               const TActor& By, TDateTime Now);

struct TLogLine {
    TDateTime At = 0;
    TActor By;
    QString What, Before, After;
};
std::vector<TLogLine> Log(TSQLTransaction& Transaction);

// The channels a message goes by.
enum class TChannel { Mail = 1, Hook = 2 };

struct TDelivery {
    qint64 Id = 0;
    qint64 Alarm = 0;
    int Step = 0;
    qint64 Contact = 0;
    TChannel Channel = TChannel::Mail;
    TDateTime Queued = 0, NextTry = 0, Sent = 0;
    int Attempts = 0;
    bool Failed = false;  // given up on
    bool Dropped = false; // no longer wanted
    QString Error;
};

// Owes Alarm's Step to Contact on Channel at Now: true when this call made the row (the caller
// sends it), false when it was owed already.
bool Owe(TSQLTransaction& Transaction, qint64 Alarm, int Step, qint64 Contact, TChannel Channel,
         TDateTime Now);
// When each alarm's first message was owed.
std::map<qint64, TDateTime> FirstOwed(TSQLTransaction& Transaction);
// The highest step owed for each alarm.
std::map<qint64, int> StepsOwed(TSQLTransaction& Transaction);
// Messages not sent and not given up on whose next try is due by Now, oldest first.
std::vector<TDelivery> Due(TSQLTransaction& Transaction, TDateTime Now);
// The outcome of an attempt: sent (Error empty), to be tried again at NextTry, or given up.
void NoteAttempt(TSQLTransaction& Transaction, qint64 Id, TDateTime Now, const QString& Error,
                 std::optional<TDateTime> NextTry);
// A message no longer wanted (its alarm acknowledged, returned or shelved before it went): not
// sent, not failed, with Why.
void Drop(TSQLTransaction& Transaction, qint64 Id, const QString& Why);
std::vector<TDelivery> Deliveries(TSQLTransaction& Transaction, qint64 Alarm);

} // namespace RosterStore
