/*
 * Keeps contacts, the roster of each shift, a log of edits and the queue of messages owed.
 * SaveContact and SaveShift check, write and log within one InTransaction call, so that an edit
 * and its log line stand or fall together. A message enters the queue through Owe, is handed out
 * by Due, and is then settled or put off by NoteAttempt, or ended by Drop. The time is the
 * caller's Now, not a clock read here. The readers run inside OrNothing and give an empty result
 * while their table is missing.
 */
#include "plantdb/roster_store.h"

#include "plantdb/in_transaction.h"
#include "plantdb/missing_tables.h"
#include "sql/sql_db.h"
#include "support/contact_address.h"
#include "support/exception.h"

#include <QStringList>

#include <algorithm>
#include <memory>

namespace {

// The key by_name backs up SaveContact's own check for a name in use: the check gives a readable
// message, the key also holds when two savers run at once.
const QString kCreateContacts = QStringLiteral(
    "create table if not exists climate_contacts ("
    "id bigint auto_increment primary key, name varchar(60) not null, mail varchar(254) not null default '', "
    "hook varchar(2000) not null default '', hook_kind tinyint not null default 0, active tinyint not null "
    "default 1, unique key by_name (name)) default character set utf8mb4");
// The primary key lets a contact stand once in a shift, while several contacts may share a
// position. Nothing ties contact_id to climate_contacts, so an entry can outlive its contact;
// ShiftText then shows the number.
const QString kCreateRoster =
    QStringLiteral("create table if not exists climate_roster ("
                   "shift_start time not null, position tinyint not null, contact_id bigint not null, "
                   "least_priority tinyint not null default 0, primary key (shift_start, contact_id)) "
                   "default character set utf8mb4");
// Before and after are kept as text rather than as ids, so a line still reads the same once a
// contact is renamed.
const QString kCreateRosterLog = QStringLiteral(
    "create table if not exists climate_roster_log ("
    "id bigint auto_increment primary key, at datetime(3) not null, user_name varchar(64) not null, "
    "computer varchar(64) not null, what varchar(100) not null, before_text text not null, "
    "after_text text not null) default character set utf8mb4");
// one_per_message is what lets Owe be called again without queuing a message twice. The key due
// starts with the two columns Due tests for one value (sent_at null, failed 0) and ends with the
// one it tests as a range. failed is 0 for a message still open or sent, 1 for one given up after
// an attempt, 2 for one dropped.
const QString kCreateDeliveries = QStringLiteral(
    "create table if not exists climate_deliveries ("
    "id bigint auto_increment primary key, alarm_id bigint not null, step tinyint not null, "
    "contact_id bigint not null, channel tinyint not null, queued_at datetime(3) not null, "
    "next_try datetime(3) not null, sent_at datetime(3) null, attempts int not null default 0, "
    "failed tinyint not null default 0, error varchar(500) not null default '', "
    "unique key one_per_message (alarm_id, step, contact_id, channel), key due (sent_at, failed, next_try)) "
    "default character set utf8mb4");

// Runs a reader; nothing (rather than a failure) while its table does not exist yet.
template <typename T, typename F> T OrNothing(F&& Read) {
    try {
        return Read();
    } catch (const ESQLError& e) {
        // An empty T stands for the missing table; other server errors go on to the caller
        // unchanged.
        if (MissingTable(e))
            return T();
        throw;
    }
}

// A contact as the log keeps it: a web hook's query (a robot's key) and login are left out.
QString ContactText(const TContact& C) {
    // Id 0 means no contact: SaveContact passes an empty one as the state before a new contact,
    // whose before text is then empty.
    if (C.Id == 0)
        return QString();
    const QString hook = HookWithoutKey(C.Hook);
    return QStringLiteral("%1 邮件=%2 钩子=%3 格式=%4%5")
        .arg(C.Name, C.Mail, hook)
        .arg(static_cast<int>(C.HookKind))
        .arg(C.Active ? QString() : QStringLiteral(" 停用"));
}

QString ShiftText(const std::vector<TRosterEntry>& Entries, const std::vector<TContact>& Contacts) {
    std::vector<TRosterEntry> sorted = Entries;
    // Sorted by position, then contact, so the same roster gives the same text whatever order its
    // entries came in: (2, 7), (1, 9), (1, 4) are written as contacts 4, 9, 7.
    std::sort(sorted.begin(), sorted.end(), [](const TRosterEntry& A, const TRosterEntry& B) {
        return std::tie(A.Position, A.Contact) < std::tie(B.Position, B.Contact);
    });
    QStringList parts;
    for (const TRosterEntry& e : sorted) {
        const auto c = std::find_if(Contacts.begin(), Contacts.end(),
                                    [&](const TContact& C) { return C.Id == e.Contact; });
        parts.append(
            QStringLiteral("%1:%2≥%3")
                .arg(e.Position)
                .arg(c == Contacts.end() ? QString::number(e.Contact) : c->Name, AlarmPriorityName(e.Least)));
    }
    return parts.join(QLatin1Char(' '));
}

// Opens no transaction of its own: it has to be called inside the one that makes the change, or
// the line could stay without the change.
void AppendLog(TSQLTransaction& Transaction, TDateTime Now, const TActor& By, const QString& What,
               const QString& Before, const QString& After) {
    TSQLQuery q(&Transaction);
    q.SetSQL(QStringLiteral("insert into climate_roster_log (at, user_name, computer, what, before_text, "
                            "after_text) values (:t, :u, :c, :w, :b, :a)"));
    q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
    // The names and What are cut to their columns' widths, so that an overlong one does not make
    // the insert, and with it the whole edit, fail.
    q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
    q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
    q.ParamByName(QStringLiteral("w")).SetAsString(What.left(100));
    q.ParamByName(QStringLiteral("b")).SetAsString(Before);
    q.ParamByName(QStringLiteral("a")).SetAsString(After);
    q.ExecSQL();
}

// Reads by position, in the order of kDeliveryColumns; a column added to one must be added to the
// other.
RosterStore::TDelivery DeliveryOfRow(const TSQLQuery& Q) {
    RosterStore::TDelivery d;
    d.Id = Q.AsInteger(0);
    d.Alarm = Q.AsInteger(1);
    d.Step = static_cast<int>(Q.AsInteger(2));
    d.Contact = Q.AsInteger(3);
    // 2 is the hook's number; other values read as mail.
    d.Channel = Q.AsInteger(4) == 2 ? RosterStore::TChannel::Hook : RosterStore::TChannel::Mail;
    d.Queued = Q.AsFloat(5);
    d.NextTry = Q.AsFloat(6);
    // A null sent_at, a message not sent, becomes 0.
    d.Sent = Q.IsNull(7) ? 0 : Q.AsFloat(7);
    d.Attempts = static_cast<int>(Q.AsInteger(8));
    // One column carries both flags, so a delivery is failed or dropped, not both.
    d.Failed = Q.AsInteger(9) == 1;
    d.Dropped = Q.AsInteger(9) == 2;
    d.Error = Q.AsString(10);
    return d;
}

const QString kDeliveryColumns = QStringLiteral(
    "id, alarm_id, step, contact_id, channel, queued_at, next_try, sent_at, attempts, failed, error");

} // namespace

namespace RosterStore {

void CreateTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction, {{QStringLiteral("climate_contacts"), kCreateContacts},
                                      {QStringLiteral("climate_roster"), kCreateRoster},
                                      {QStringLiteral("climate_roster_log"), kCreateRosterLog},
                                      {QStringLiteral("climate_deliveries"), kCreateDeliveries}});
}

// Leaves out climate_roster_log, which the delivery queue does not use. SaveContact and SaveShift
// write to it and fail without it, while Log reads as empty.
void CreateServiceTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction, {{QStringLiteral("climate_contacts"), kCreateContacts},
                                      {QStringLiteral("climate_roster"), kCreateRoster},
                                      {QStringLiteral("climate_deliveries"), kCreateDeliveries}});
}

std::vector<TContact> Contacts(TSQLTransaction& Transaction) {
    return OrNothing<std::vector<TContact>>([&] {
        const auto q = ReadQuery(
            Transaction,
            QStringLiteral(
                "select id, name, mail, hook, hook_kind, active from climate_contacts order by name"));
        q->Open();
        std::vector<TContact> contacts;
        // A hook_kind outside 0 to 2 is moved to the nearest end before the cast: 7 becomes 2, -1
        // becomes 0. The order of the braces is that of the select.
        for (; !q->Eof(); q->Next())
            contacts.push_back({q->AsInteger(0), q->AsString(1), q->AsString(2), q->AsString(3),
                                static_cast<THookKind>(std::clamp<qint64>(q->AsInteger(4), 0, 2)),
                                q->AsInteger(5) != 0});
        return contacts;
    });
}

// The start is read as hours and minutes, the form SaveShift writes. SaveShift compares these
// times with its own Shift, which therefore has to fall on a whole minute for the entries before
// the change to be found.
std::vector<TRosterEntry> Roster(TSQLTransaction& Transaction) {
    return OrNothing<std::vector<TRosterEntry>>([&] {
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select time_format(shift_start, '%H:%i'), position, "
                                                  "contact_id, least_priority from climate_roster "
                                                  "order by shift_start, position, contact_id"));
        q->Open();
        std::vector<TRosterEntry> roster;
        for (; !q->Eof(); q->Next())
            roster.push_back({QTime::fromString(q->AsString(0), QStringLiteral("HH:mm")),
                              static_cast<int>(q->AsInteger(1)), q->AsInteger(2),
                              static_cast<TAlarmPriority>(std::clamp<qint64>(q->AsInteger(3), 0, 2))});
        return roster;
    });
}

// Contact is changed in place: its texts are trimmed even when the save is then refused, and a new
// one (Id 0) receives its Id. An Id other than 0 updates that row.
void SaveContact(TSQLTransaction& Transaction, TContact& Contact, const TActor& By, TDateTime Now) {
    Contact.Name = Contact.Name.trimmed();
    Contact.Mail = Contact.Mail.trimmed();
    Contact.Hook = Contact.Hook.trimmed();
    if (const QString refusal = ContactRefusal(Contact); !refusal.isEmpty())
        throw Exception(refusal);
    InTransaction(Transaction, [&] {
        // One pass finds both the stored state, for the log, and a clash of names. The contact's
        // own row is told by its id first, so saving it under an unchanged name is no clash.
        TContact before;
        for (const TContact& c : Contacts(Transaction)) {
            if (c.Id == Contact.Id)
                before = c;
            else if (c.Name == Contact.Name)
                throw Exception(QStringLiteral("已有名为 %1 的联系人").arg(Contact.Name));
        }
        // An update of a deleted row would change nothing and raise nothing, so the absence is
        // reported here.
        if (Contact.Id != 0 && before.Id == 0)
            throw Exception(QStringLiteral("联系人 %1 已被删除").arg(Contact.Name));
        TSQLQuery q(&Transaction);
        q.SetSQL(Contact.Id == 0
                     ? QStringLiteral("insert into climate_contacts (name, mail, hook, hook_kind, active) "
                                      "values (:n, :m, :h, :k, :a)")
                     : QStringLiteral("update climate_contacts set name = :n, mail = :m, hook = :h, "
                                      "hook_kind = :k, active = :a where id = :id"));
        q.ParamByName(QStringLiteral("n")).SetAsString(Contact.Name);
        q.ParamByName(QStringLiteral("m")).SetAsString(Contact.Mail);
        q.ParamByName(QStringLiteral("h")).SetAsString(Contact.Hook);
        q.ParamByName(QStringLiteral("k")).SetAsInteger(static_cast<int>(Contact.HookKind));
        q.ParamByName(QStringLiteral("a")).SetAsInteger(Contact.Active ? 1 : 0);
        // The insert has no :id to bind.
        if (Contact.Id != 0)
            q.ParamByName(QStringLiteral("id")).SetAsInteger(Contact.Id);
        q.ExecSQL();
        // Has to come before AppendLog for two reasons: the log's insert draws an automatic id of
        // its own, which would then be the last one, and ContactText gives an empty text while Id
        // is 0.
        if (Contact.Id == 0)
            Contact.Id = LastInsertId(Transaction);
        AppendLog(Transaction, Now, By, QStringLiteral("联系人 %1").arg(Contact.Name), ContactText(before),
                  ContactText(Contact));
        return true;
    });
}

// Replaces the shift's whole roster by Entries; other shifts are untouched. With Entries empty,
// and no refusal, the shift is left without anyone.
void SaveShift(TSQLTransaction& Transaction, QTime Shift, const std::vector<TRosterEntry>& Entries,
               const TActor& By, TDateTime Now) {
    // The entries are copied and given Shift, so whatever start the caller left in them has no
    // effect.
    std::vector<TRosterEntry> entries = Entries;
    for (TRosterEntry& e : entries)
        e.ShiftStart = Shift;
    InTransaction(Transaction, [&] {
        // This one list serves the check and both log texts, so a contact is named alike before
        // and after.
        const std::vector<TContact> contacts = Contacts(Transaction);
        if (const QString refusal = RosterRefusal(entries, contacts); !refusal.isEmpty())
            throw Exception(refusal);
        // Gathered before the delete, which would otherwise leave the log's before text empty.
        std::vector<TRosterEntry> before;
        for (const TRosterEntry& e : Roster(Transaction))
            if (e.ShiftStart == Shift)
                before.push_back(e);
        const QString shift = Shift.toString(QStringLiteral("HH:mm"));
        TSQLQuery drop(&Transaction);
        // Everything goes first, so that a contact who stays on the shift does not meet his old
        // row's primary key, and entries taken out need no search.
        drop.SetSQL(QStringLiteral("delete from climate_roster where shift_start = :s"));
        drop.ParamByName(QStringLiteral("s")).SetAsString(shift);
        drop.ExecSQL();
        for (const TRosterEntry& e : entries) {
            TSQLQuery q(&Transaction);
            q.SetSQL(QStringLiteral(
                "insert into climate_roster (shift_start, position, contact_id, least_priority) "
                "values (:s, :p, :c, :l)"));
            q.ParamByName(QStringLiteral("s")).SetAsString(shift);
            q.ParamByName(QStringLiteral("p")).SetAsInteger(e.Position);
            q.ParamByName(QStringLiteral("c")).SetAsInteger(e.Contact);
            q.ParamByName(QStringLiteral("l")).SetAsInteger(static_cast<int>(e.Least));
            q.ExecSQL();
        }
        AppendLog(Transaction, Now, By, QStringLiteral("%1 班").arg(shift), ShiftText(before, contacts),
                  ShiftText(entries, contacts));
        return true;
    });
}

std::vector<TLogLine> Log(TSQLTransaction& Transaction) {
    return OrNothing<std::vector<TLogLine>>([&] {
        // Ordered by id, the order of writing, which also holds for lines with the same time.
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select at, user_name, computer, what, before_text, "
                                                  "after_text from climate_roster_log order by id"));
        q->Open();
        std::vector<TLogLine> log;
        for (; !q->Eof(); q->Next())
            log.push_back({q->AsFloat(0),
                           {q->AsString(1), q->AsString(2)},
                           q->AsString(3),
                           q->AsString(4),
                           q->AsString(5)});
        return log;
    });
}

// True only for the call that queued the message. A repeat keeps the first row as it is, with its
// times, attempts and outcome, so a caller may ask again for a message already sent without its
// being sent twice.
bool Owe(TSQLTransaction& Transaction, qint64 Alarm, int Step, qint64 Contact, TChannel Channel,
         TDateTime Now) {
    return InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        // A message owed already counts no row.
        q.SetSQL(
            QStringLiteral("insert into climate_deliveries (alarm_id, step, contact_id, channel, queued_at, "
                           "next_try) values (:a, :s, :c, :ch, :t, :t) on duplicate key update id = id"));
        q.ParamByName(QStringLiteral("a")).SetAsInteger(Alarm);
        q.ParamByName(QStringLiteral("s")).SetAsInteger(Step);
        q.ParamByName(QStringLiteral("c")).SetAsInteger(Contact);
        q.ParamByName(QStringLiteral("ch")).SetAsInteger(static_cast<int>(Channel));
        // The one :t fills both queued_at and next_try, so the message is due at once.
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        return q.ExecSQL() == 1;
    });
}

// The earliest queuing among an alarm's messages of step 0, whether sent or not. An alarm with
// messages of later steps only is not in the map.
std::map<qint64, TDateTime> FirstOwed(TSQLTransaction& Transaction) {
    return OrNothing<std::map<qint64, TDateTime>>([&] {
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select alarm_id, min(queued_at) from climate_deliveries "
                                                  "where step = 0 group by alarm_id"));
        q->Open();
        std::map<qint64, TDateTime> first;
        for (; !q->Eof(); q->Next())
            first[q->AsInteger(0)] = q->AsFloat(1);
        return first;
    });
}

// The highest step queued for an alarm, whatever became of its messages. An alarm with none is
// absent rather than 0, since 0 is a step itself.
std::map<qint64, int> StepsOwed(TSQLTransaction& Transaction) {
    return OrNothing<std::map<qint64, int>>([&] {
        const auto q =
            ReadQuery(Transaction,
                      QStringLiteral("select alarm_id, max(step) from climate_deliveries group by alarm_id"));
        q->Open();
        std::map<qint64, int> steps;
        for (; !q->Eof(); q->Next())
            steps[q->AsInteger(0)] = static_cast<int>(q->AsInteger(1));
        return steps;
    });
}

// The messages neither sent, given up nor dropped whose next try is Now or earlier, the first
// queued first. Reading does not mark them: a message stays due until NoteAttempt or Drop changes
// its row.
std::vector<TDelivery> Due(TSQLTransaction& Transaction, TDateTime Now) {
    return OrNothing<std::vector<TDelivery>>([&] {
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select ") + kDeliveryColumns +
                                       QStringLiteral(" from climate_deliveries where sent_at is null "
                                                      "and failed = 0 and next_try <= :t order by id"));
        q->ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        q->Open();
        std::vector<TDelivery> due;
        for (; !q->Eof(); q->Next())
            due.push_back(DeliveryOfRow(*q));
        return due;
    });
}

// Error and NextTry together choose the outcome. An empty Error marks the message sent; an Error
// with NextTry keeps it open; an Error without NextTry gives it up. After a failure at 10:00 with
// NextTry 10:05, sent_at is null and failed 0, so Due leaves the message out at 10:04 and returns
// it at 10:05.
void NoteAttempt(TSQLTransaction& Transaction, qint64 Id, TDateTime Now, const QString& Error,
                 std::optional<TDateTime> NextTry) {
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("update climate_deliveries set attempts = attempts + 1, error = :e, "
                                "sent_at = :s, next_try = :n, failed = :f where id = :id"));
        q.ParamByName(QStringLiteral("e")).SetAsString(Error.left(500));
        // An empty Error is the sign of success, so a failure has to come with some text, or the
        // message counts as sent.
        if (Error.isEmpty())
            q.ParamByName(QStringLiteral("s")).SetAsDateTime(Now);
        else
            q.ParamByName(QStringLiteral("s")).Clear();
        // next_try may not be null, so Now fills it when there is no further try; Due then passes
        // the row over by sent_at or failed.
        q.ParamByName(QStringLiteral("n")).SetAsDateTime(NextTry.value_or(Now));
        q.ParamByName(QStringLiteral("f")).SetAsInteger(!Error.isEmpty() && !NextTry ? 1 : 0);
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        q.ExecSQL();
        return true;
    });
}

// Ends a message without counting an attempt. The row stays, so Owe still finds it and does not
// queue the same message again.
void Drop(TSQLTransaction& Transaction, qint64 Id, const QString& Why) {
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("update climate_deliveries set failed = 2, error = :e where id = :id"));
        q.ParamByName(QStringLiteral("e")).SetAsString(Why.left(500));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        q.ExecSQL();
        return true;
    });
}

// Everything queued for Alarm in the order of queuing, including what was sent, given up or
// dropped, which Due leaves out.
std::vector<TDelivery> Deliveries(TSQLTransaction& Transaction, qint64 Alarm) {
    return OrNothing<std::vector<TDelivery>>([&] {
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select ") + kDeliveryColumns +
                                       QStringLiteral(" from climate_deliveries where alarm_id = :a "
                                                      "order by id"));
        q->ParamByName(QStringLiteral("a")).SetAsInteger(Alarm);
        q->Open();
        std::vector<TDelivery> all;
        for (; !q->Eof(); q->Next())
            all.push_back(DeliveryOfRow(*q));
        return all;
    });
}

} // namespace RosterStore
