#pragma once
// Who is told of an alarm, and when: the roster of each shift names a chain of contacts; the
// first of the chain hears of a new alarm at once, and each period the alarm stays active and
// unacknowledged it goes to the next. One acknowledgement (from any PC), the alarm's return,
// shelving, or a flood that silenced it stops every further message. Pure rules, no I/O.

#include "alarm/alarm.h"

#include <QList>
#include <QString>
#include <QTime>

#include <optional>
#include <vector>

// A contact of the plant's roster: a mail address, a web hook, or both.
enum class THookKind { None, Plain, ChatText };
struct TContact {
    qint64 Id = 0;
    QString Name;
    QString Mail;
    QString Hook;
    THookKind HookKind = THookKind::None;
    bool Active = true;
};

// One place of a shift's chain: the shift is the one that starts at ShiftStart and lasts to the
// next start of the roster; Position 0 is told first. Least: the lowest priority it is told of.
struct TRosterEntry {
    QTime ShiftStart;
    int Position = 0;
    qint64 Contact = 0;
    TAlarmPriority Least = TAlarmPriority::Low;
};

// Minutes an alarm of each priority may stay unacknowledged before it goes one place further
// (settings 报警.升级高分钟, 报警.升级中分钟, 报警.升级低分钟; defaults 5, 15 and 60).
struct TEscalationTimes {
    int HighMinutes = 5, MediumMinutes = 15, LowMinutes = 60;
    int Minutes(TAlarmPriority Priority) const;
    static TEscalationTimes FromSettings();
};

// The start of the shift that covers Time among the roster's starts: the latest start not after
// Time's clock time, or (before the day's first start) the day's last. Nothing without a roster.
std::optional<QTime> ShiftAt(const std::vector<TRosterEntry>& Roster, TDateTime Time);

// True while Alarm is to be messaged at all: active, unacknowledged, not shelved, not silenced
// by a flood.
bool AlarmWantsMessages(const TAlarm& Alarm);

// The step of the chain Alarm has reached at Now, when its first message went out at FirstSent:
// 0 at once, one more for each whole period since (its priority's period). Nothing when it is
// not to be messaged.
std::optional<int> EscalationStep(const TAlarm& Alarm, TDateTime FirstSent, TDateTime Now,
                                  const TEscalationTimes& Times);
// When Step falls due for an alarm first messaged at FirstSent.
TDateTime EscalationDue(const TAlarm& Alarm, TDateTime FirstSent, int Step, const TEscalationTimes& Times);

// The contacts of the shift's chain at Position Step that Alarm's priority reaches; empty past
// the chain's end. Shift: the shift's start (ShiftAt at the alarm's first message).
std::vector<qint64> ChainContacts(const std::vector<TRosterEntry>& Roster, QTime Shift, int Step,
                                  const TAlarm& Alarm);
// The last position of Shift's chain, -1 when it has none.
int ChainEnd(const std::vector<TRosterEntry>& Roster, QTime Shift);

// A chain as an administrator writes it: places separated by ";", a place's contacts by ",", a
// name followed by "≥中" or "≥高" told only of alarms of that priority or higher
// ("李华,值班群;车间主任;厂长≥高"). The entries of Shift; empty with Error set when a name is no
// contact of Contacts or a priority is wrong. An empty text is an empty chain.
std::vector<TRosterEntry> ParseChain(QTime Shift, const QString& Text, const std::vector<TContact>& Contacts,
                                     QString* Error);
// The chain of Shift written as ParseChain reads it.
QString ChainText(const std::vector<TRosterEntry>& Roster, QTime Shift,
                  const std::vector<TContact>& Contacts);

// Why a roster or a contact cannot be stored (empty when it can): a contact needs a name of at
// most 60 characters, a plain mail address or an http(s) web hook (or both); a roster entry a
// known, active contact and a position from 0 to 9; a shift names each contact once.
QString ContactRefusal(const TContact& Contact);
QString RosterRefusal(const std::vector<TRosterEntry>& Roster, const std::vector<TContact>& Contacts);
