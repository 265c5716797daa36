/*
 * Keeps the climate alarms, their log, the machines taken out of service and a one-row service
 * lease in database tables. Each change runs inside InTransaction, so an alarm's row and its log
 * line are written by one unit of work. Raise creates an alarm or finds the stored one, Act loads
 * it under a lock, lets the caller's step decide, and writes the result back. The reading
 * functions turn rows into records through AlarmOfRow and ActionOfRow, which take fields by
 * position and so depend on the column lists. ServiceLease uses the same pattern to let one
 * service at a time hold the work.
 */
#include "plantdb/alarm_store.h"

#include "plantdb/in_transaction.h"
#include "plantdb/missing_tables.h"
#include "sql/sql_db.h"
#include "support/exception.h"

#include <algorithm>
#include <memory>

namespace {

// The unique key is the identity of an excursion, and Raise relies on it to turn a second insert
// into a no-op. A null end_time means that the excursion is still going on, which is what Raise
// looks for first. Four of the five key columns are bound by BindExcursion, the start time by its
// callers.
const QString kCreateAlarms = QStringLiteral(
    "create table if not exists climate_alarms ("
    "id bigint auto_increment primary key, workroom varchar(50) not null, machine_num varchar(20) not null, "
    "quantity varchar(20) not null, direction varchar(4) not null, start_time datetime not null, "
    "start_open tinyint not null, end_time datetime null, peak double not null, peak_time datetime null, "
    "bound double not null, priority tinyint not null, state tinyint not null, notify tinyint not null, "
    "chattering tinyint not null, shelved_until datetime null, shelve_reason varchar(200) not null default "
    "'', "
    "unique key one_per_excursion (workroom, machine_num, quantity, direction, start_time), "
    "key by_state (state, start_time)) default character set utf8mb4");
// A line with a null alarm_id records a machine's step, going out of or back into service, and its
// two states are null as well. The growing id gives the order in which lines were written, which
// the readers sort by. ChangeMark uses the highest one as its mark.
const QString kCreateLog = QStringLiteral(
    "create table if not exists climate_alarm_log ("
    "id bigint auto_increment primary key, alarm_id bigint null, workroom varchar(50) not null, "
    "machine_num varchar(20) not null, at datetime(3) not null, user_name varchar(64) not null, "
    "computer varchar(64) not null, action varchar(20) not null, from_state tinyint null, "
    "to_state tinyint null, comment varchar(500) not null default '', key by_alarm (alarm_id, id)) "
    "default character set utf8mb4");
// A machine is out of service exactly while it has a row here. The primary key allows one row per
// machine, and going back into service deletes it, so the past is found in climate_alarm_log
// alone.
const QString kCreateOutOfService = QStringLiteral(
    "create table if not exists climate_out_of_service ("
    "machine_num varchar(20) not null primary key, since datetime not null, user_name varchar(64) not null, "
    "computer varchar(64) not null, reason varchar(200) not null) default character set utf8mb4");

// The order is fixed by AlarmOfRow, which reads these as fields 0 to 16, and by Raise, which reads
// start_time as field 5. A column added in the middle shifts all fields after it, so both must
// change together.
const QString kAlarmColumns =
    QStringLiteral("id, workroom, machine_num, quantity, direction, start_time, start_open, end_time, peak, "
                   "peak_time, bound, "
                   "priority, state, notify, chattering, shelved_until, shelve_reason");

// These words are stored and belong to the unique key, so changing one would cut existing rows off
// from their excursions. The Flood and Delivery flags win over Quantity, which is consulted for
// the remaining alarms. AlarmOfRow translates the words back.
QString QuantityKey(const TAlarm& A) {
    if (A.Flood)
        return QStringLiteral("flood");
    if (A.Delivery)
        return QStringLiteral("delivery");
    return A.Quantity == TExcursionQuantity::Temperature ? QStringLiteral("temperature")
                                                         : QStringLiteral("abs_humidity");
}

// An alarm that is not of a machine has an empty direction, not null: the column refuses null, and
// a unique key in the database does not hold two nulls to be equal.
QString DirectionKey(const TAlarm& A) {
    return !A.OfMachine() ? QString() : A.High ? QStringLiteral("high") : QStringLiteral("low");
}

// The column widths: a longer text would be refused by a strict server, cut by another.
QString Fit(const QString& Text, qsizetype Chars) {
    // A shorter text comes back unchanged. The count is in UTF-16 units, of which a character
    // takes one or two, so the result never has more characters than a column of that width holds.
    return Text.left(Chars);
}

// The excursion's identity in a statement's :w, :m, :q and :d.
void BindExcursion(TSQLQuery& Q, const TAlarm& A) {
    // The cuts must be the same when a row is written and when it is looked up. A workroom name of
    // 60 characters is stored as its first 50, and is found again because the lookup cuts it too.
    Q.ParamByName(QStringLiteral("w")).SetAsString(Fit(A.Workroom, 50));
    Q.ParamByName(QStringLiteral("m")).SetAsString(Fit(A.Machine, 20));
    Q.ParamByName(QStringLiteral("q")).SetAsString(QuantityKey(A));
    Q.ParamByName(QStringLiteral("d")).SetAsString(DirectionKey(A));
}

// The counterpart of SetTimeOrNull: in the records 0 stands for "no time", in the table null does.
TDateTime TimeOrZero(const TSQLQuery& Q, int Field) {
    return Q.IsNull(Field) ? 0 : Q.AsFloat(Field);
}

// Expects the columns of kAlarmColumns, in that order, on the query's current row.
TAlarm AlarmOfRow(const TSQLQuery& Q) {
    TAlarm a;
    a.Id = Q.AsInteger(0);
    a.Workroom = Q.AsString(1);
    a.Machine = Q.AsString(2);
    const QString quantity = Q.AsString(3);
    a.Flood = quantity == QLatin1String("flood");
    a.Delivery = quantity == QLatin1String("delivery");
    // A flood or delivery row has no quantity of its own and comes back with Temperature, so the
    // two flags must be looked at before Quantity.
    a.Quantity = quantity == QLatin1String("abs_humidity") ? TExcursionQuantity::AbsHumidity
                                                           : TExcursionQuantity::Temperature;
    // Anything but "low" counts as high, so an alarm with the empty direction comes back with High
    // set. OfMachine has to be asked before High means anything.
    a.High = Q.AsString(4) != QLatin1String("low");
    a.Start = Q.AsFloat(5);
    a.StartOpen = Q.AsInteger(6) != 0;
    a.End = TimeOrZero(Q, 7);
    a.Peak = Q.AsFloat(8);
    a.PeakTime = TimeOrZero(Q, 9);
    a.Bound = Q.AsFloat(10);
    // A number outside the range is pulled to its nearer end before the cast, so a stored 7 is
    // read as priority 2 and a stored -1 as 0. The state below is held to 0 to 3 in the same way.
    a.Priority = static_cast<TAlarmPriority>(std::clamp<qint64>(Q.AsInteger(11), 0, 2));
    a.State = static_cast<TAlarmState>(std::clamp<qint64>(Q.AsInteger(12), 0, 3));
    a.Notify = Q.AsInteger(13) != 0;
    a.Chattering = Q.AsInteger(14) != 0;
    a.ShelvedUntil = TimeOrZero(Q, 15);
    a.ShelveReason = Q.AsString(16);
    return a;
}

// Writing 0 as a date would make an open excursion look ended, since Raise finds open ones by a
// null end_time.
void SetTimeOrNull(TParam& P, TDateTime Time) {
    if (Time == 0)
        P.Clear();
    else
        P.SetAsDateTime(Time);
}

// One line of the log; AlarmId 0 for a machine's step.
void AppendLog(TSQLTransaction& Transaction, qint64 AlarmId, const QString& Workroom, const QString& Machine,
               const TAlarmAction& Action, bool States) {
    // Opens no transaction of its own: the callers are already inside one, next to the change that
    // this line records.
    TSQLQuery q(&Transaction);
    q.SetSQL(QStringLiteral("insert into climate_alarm_log (alarm_id, workroom, machine_num, at, user_name, "
                            "computer, action, from_state, to_state, comment) "
                            "values (:a, :w, :m, :t, :u, :c, :x, :f, :s, :k)"));
    // History selects the machines' steps by this null.
    if (AlarmId == 0)
        q.ParamByName(QStringLiteral("a")).Clear();
    else
        q.ParamByName(QStringLiteral("a")).SetAsInteger(AlarmId);
    q.ParamByName(QStringLiteral("w")).SetAsString(Fit(Workroom, 50));
    q.ParamByName(QStringLiteral("m")).SetAsString(Fit(Machine, 20));
    q.ParamByName(QStringLiteral("t")).SetAsDateTime(Action.At);
    q.ParamByName(QStringLiteral("u")).SetAsString(Fit(Action.By.User, 64));
    q.ParamByName(QStringLiteral("c")).SetAsString(Fit(Action.By.Computer, 64));
    q.ParamByName(QStringLiteral("x")).SetAsString(Action.Action);
    // Without States the From and To of the action are ignored and stored as null. A machine's
    // step passes empty ones, which would otherwise be stored as if they were alarm states.
    if (States) {
        q.ParamByName(QStringLiteral("f")).SetAsInteger(static_cast<int>(Action.From));
        q.ParamByName(QStringLiteral("s")).SetAsInteger(static_cast<int>(Action.To));
    } else {
        q.ParamByName(QStringLiteral("f")).Clear();
        q.ParamByName(QStringLiteral("s")).Clear();
    }
    q.ParamByName(QStringLiteral("k")).SetAsString(Fit(Action.Comment, 500));
    q.ExecSQL();
}

// Writes the columns that change during an alarm's life. The excursion's identity, start_open and
// bound are left out, so a step that alters them in the record has no effect on the table.
void WriteRow(TSQLTransaction& Transaction, const TAlarm& A) {
    TSQLQuery q(&Transaction);
    q.SetSQL(
        QStringLiteral("update climate_alarms set end_time = :e, peak = :p, peak_time = :pt, priority = :r, "
                       "state = :s, notify = :n, chattering = :c, shelved_until = :su, shelve_reason = :sr "
                       "where id = :id"));
    SetTimeOrNull(q.ParamByName(QStringLiteral("e")), A.End);
    q.ParamByName(QStringLiteral("p")).SetAsFloat(A.Peak);
    SetTimeOrNull(q.ParamByName(QStringLiteral("pt")), A.PeakTime);
    q.ParamByName(QStringLiteral("r")).SetAsInteger(static_cast<int>(A.Priority));
    q.ParamByName(QStringLiteral("s")).SetAsInteger(static_cast<int>(A.State));
    q.ParamByName(QStringLiteral("n")).SetAsInteger(A.Notify ? 1 : 0);
    q.ParamByName(QStringLiteral("c")).SetAsInteger(A.Chattering ? 1 : 0);
    SetTimeOrNull(q.ParamByName(QStringLiteral("su")), A.ShelvedUntil);
    q.ParamByName(QStringLiteral("sr")).SetAsString(Fit(A.ShelveReason, 200));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(A.Id);
    q.ExecSQL();
}

// First is the field where the columns of kActionColumns begin. Log passes 0; History passes 1,
// because it puts alarm_id or machine_num in front, and then the time is field 1 and the comment
// field 7.
TAlarmAction ActionOfRow(const TSQLQuery& Q, int First) {
    TAlarmAction a;
    a.At = Q.AsFloat(First);
    a.By = {Q.AsString(First + 1), Q.AsString(First + 2)};
    a.Action = Q.AsString(First + 3);
    a.From = static_cast<TAlarmState>(std::clamp<qint64>(Q.AsInteger(First + 4), 0, 3));
    a.To = static_cast<TAlarmState>(std::clamp<qint64>(Q.AsInteger(First + 5), 0, 3));
    a.Comment = Q.AsString(First + 6);
    return a;
}

// Seven columns in the order ActionOfRow reads them. Put further columns in front and raise First,
// as History does.
const QString kActionColumns =
    QStringLiteral("at, user_name, computer, action, from_state, to_state, comment");

} // namespace

namespace AlarmStore {

// Each table's name goes with its statement. The statements say "if not exists", so a table that
// is already there keeps its columns: a column added above does not reach it this way.
void CreateTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction, {{QStringLiteral("climate_alarms"), kCreateAlarms},
                                      {QStringLiteral("climate_alarm_log"), kCreateLog},
                                      {QStringLiteral("climate_out_of_service"), kCreateOutOfService}});
}

// True when a new row was written, and then Action is logged. Otherwise the alarm was known
// already and nothing is logged. Either way Alarm is overwritten with the stored row, so the
// caller goes on with its id, state and start.
bool Raise(TSQLTransaction& Transaction, TAlarm& Alarm, const TAlarmAction& Action) {
    return InTransaction(Transaction, [&] {
        // The excursion is still open in the table (raised by a service that looked back further
        // or began earlier): that alarm is this one, whatever start this look-back found.
        TSQLQuery open(&Transaction);
        // Takes the oldest open alarm of this excursion's machine, quantity and direction, and
        // locks it, so that no other session changes it before this transaction ends.
        open.SetSQL(
            QStringLiteral("select ") + kAlarmColumns +
            QStringLiteral(" from climate_alarms where workroom = :w and machine_num = :m and quantity = :q "
                           "and direction = :d and end_time is null order by start_time limit 1 for update"));
        BindExcursion(open, Alarm);
        open.Open();
        // A day has 86400 seconds, so the stored start may lie up to one second after the new one.
        // A stored 08:00:05 matches a new start of 08:00:04.5, but not one of 08:00:03. An earlier
        // stored start matches however old it is. An open alarm that began later than that is a
        // different excursion, and the insert below goes ahead.
        if (!open.IsEmpty() && open.AsFloat(5) <= Alarm.Start + 1.0 / 86400) {
            Alarm = AlarmOfRow(open);
            return false;
        }
        open.Close();
        // The search above skips ended alarms, so an excursion that is stored with an end and the
        // same start is caught here, by the unique key.
        TSQLQuery q(&Transaction);
        // A duplicate changes nothing and counts no row.
        q.SetSQL(QStringLiteral(
            "insert into climate_alarms (workroom, machine_num, quantity, direction, start_time, "
            "start_open, end_time, peak, peak_time, bound, priority, state, notify, chattering, "
            "shelved_until, shelve_reason) values (:w, :m, :q, :d, :st, :so, :e, :p, :pt, :b, "
            ":r, :s, :n, :c, null, '') on duplicate key update id = id"));
        BindExcursion(q, Alarm);
        q.ParamByName(QStringLiteral("st")).SetAsDateTime(Alarm.Start);
        q.ParamByName(QStringLiteral("so")).SetAsInteger(Alarm.StartOpen ? 1 : 0);
        SetTimeOrNull(q.ParamByName(QStringLiteral("e")), Alarm.End);
        q.ParamByName(QStringLiteral("p")).SetAsFloat(Alarm.Peak);
        SetTimeOrNull(q.ParamByName(QStringLiteral("pt")), Alarm.PeakTime);
        q.ParamByName(QStringLiteral("b")).SetAsFloat(Alarm.Bound);
        q.ParamByName(QStringLiteral("r")).SetAsInteger(static_cast<int>(Alarm.Priority));
        q.ParamByName(QStringLiteral("s")).SetAsInteger(static_cast<int>(Alarm.State));
        q.ParamByName(QStringLiteral("n")).SetAsInteger(Alarm.Notify ? 1 : 0);
        q.ParamByName(QStringLiteral("c")).SetAsInteger(Alarm.Chattering ? 1 : 0);
        // Decides both the log line and the result, so raising the same excursion twice leaves one
        // "raise" line.
        const bool inserted = q.ExecSQL() == 1;
        // The row is read back by its unique key because a duplicate was stored by an earlier
        // raise: its id, state and priority are then the stored ones, not those passed in.
        TSQLQuery find(&Transaction);
        find.SetSQL(
            QStringLiteral("select ") + kAlarmColumns +
            QStringLiteral(" from climate_alarms where workroom = :w and machine_num = :m and quantity = :q "
                           "and direction = :d and start_time = :st"));
        BindExcursion(find, Alarm);
        find.ParamByName(QStringLiteral("st")).SetAsDateTime(Alarm.Start);
        find.Open();
        if (find.IsEmpty())
            throw Exception(QStringLiteral("报警写入后读不到：%1 %2").arg(Alarm.Workroom, Alarm.Machine));
        Alarm = AlarmOfRow(find);
        find.Close();
        // Must come after the row is read back, since Alarm.Id is the key that ties the line to
        // the alarm.
        if (inserted)
            AppendLog(Transaction, Alarm.Id, Alarm.Workroom, Alarm.Machine, Action, true);
        return inserted;
    });
}

// Step receives the alarm as stored, may change it, and returns what happened. The row stays
// locked from the select to the end of the transaction, so two users acting on one alarm take
// turns and the second decides on the first one's result.
TAlarmStep Act(TSQLTransaction& Transaction, qint64 Id, const std::function<TAlarmStep(TAlarm&)>& Step) {
    return InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("select ") + kAlarmColumns +
                 QStringLiteral(" from climate_alarms where id = :id for update"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        q.Open();
        if (q.IsEmpty()) {
            // An unknown id is answered with a refusal to show to the user, not with an exception,
            // and Step is not called.
            TAlarmStep refused;
            refused.Refusal = QStringLiteral("没有编号为 %1 的报警").arg(Id);
            return refused;
        }
        TAlarm alarm = AlarmOfRow(q);
        q.Close();
        const TAlarmStep step = Step(alarm);
        // Row and log line are written together or not at all. If Step refuses, or is done without
        // an Action, its changes to the local alarm are dropped, so a change that is to last must
        // come with an Action.
        if (step.Done() && step.Action) {
            WriteRow(Transaction, alarm);
            AppendLog(Transaction, alarm.Id, alarm.Workroom, alarm.Machine, *step.Action, true);
        }
        return step;
    });
}

// Alarms that still need attention: those not ended, and ended ones whose shelving has not been
// cleared. The earliest start comes first, and the id settles equal starts.
std::vector<TAlarm> Open(TSQLTransaction& Transaction) {
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select ") + kAlarmColumns +
                                   QStringLiteral(" from climate_alarms where state <> :ended or "
                                                  "shelved_until is not null order by start_time, id"));
    q->ParamByName(QStringLiteral("ended")).SetAsInteger(static_cast<int>(TAlarmState::Ended));
    std::vector<TAlarm> alarms;
    // Where the tables have not been created there are simply no alarms, so a reader can run
    // before CreateTables has.
    if (!OpenUnlessMissing(*q))
        return alarms;
    for (; !q->Eof(); q->Next())
        alarms.push_back(AlarmOfRow(*q));
    return alarms;
}

// An unknown id gives a default TAlarm, so the caller has to check what came back.
TAlarm Load(TSQLTransaction& Transaction, qint64 Id) {
    const auto q = ReadQuery(Transaction, QStringLiteral("select ") + kAlarmColumns +
                                              QStringLiteral(" from climate_alarms where id = :id"));
    q->ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    q->Open();
    return q->IsEmpty() ? TAlarm() : AlarmOfRow(*q);
}

// Sorted by id rather than by time, so lines with the same time keep the order in which they were
// written.
std::vector<TAlarmAction> Log(TSQLTransaction& Transaction, qint64 Id) {
    const auto q = ReadQuery(Transaction,
                             QStringLiteral("select ") + kActionColumns +
                                 QStringLiteral(" from climate_alarm_log where alarm_id = :id order by id"));
    q->ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    q->Open();
    std::vector<TAlarmAction> log;
    for (; !q->Eof(); q->Next())
        log.push_back(ActionOfRow(*q, 0));
    return log;
}

TAlarmHistory History(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From, TDateTime To) {
    // Membership is judged from the log, not from the row's present state. For 08:00 to 16:00, an
    // alarm that ended at 07:59 is left out and one that ended at exactly 08:00 is in, as is one
    // that never ended; one raised at exactly 16:00 is out. The alarm records carry today's
    // values, while their log lines stop before To.
    TAlarmHistory history;
    // The workroom's alarms raised before To that had not ended by From, and their lines before To.
    const QString alarms = QStringLiteral(
        "select a.id from climate_alarms a where a.workroom = :w "
        "and exists (select 1 from climate_alarm_log r where r.alarm_id = a.id and r.action = 'raise' and "
        "r.at < :to) "
        "and not exists (select 1 from climate_alarm_log e where e.alarm_id = a.id and e.to_state = :ended "
        "and e.at < :from)");
    // Both queries below contain the same subquery, so they share its four parameters and pick the
    // same set of alarms.
    const auto bind = [&](TSQLQuery& Q) {
        Q.ParamByName(QStringLiteral("w")).SetAsString(Fit(Workroom, 50));
        Q.ParamByName(QStringLiteral("to")).SetAsDateTime(To);
        Q.ParamByName(QStringLiteral("from")).SetAsDateTime(From);
        Q.ParamByName(QStringLiteral("ended")).SetAsInteger(static_cast<int>(TAlarmState::Ended));
    };
    {
        // The order by id is needed by the merge below, not just for display.
        const auto q = ReadQuery(Transaction, QStringLiteral("select ") + kAlarmColumns +
                                                  QStringLiteral(" from climate_alarms where id in (") +
                                                  alarms + QStringLiteral(") order by id"));
        bind(*q);
        // Without the table the whole history is empty, and the two later queries are not run.
        if (!OpenUnlessMissing(*q))
            return history;
        for (; !q->Eof(); q->Next())
            history.Alarms.push_back({AlarmOfRow(*q), {}});
    }
    {
        const auto q = ReadQuery(Transaction, QStringLiteral("select alarm_id, ") + kActionColumns +
                                                  QStringLiteral(" from climate_alarm_log where at < :to and "
                                                                 "alarm_id in (") +
                                                  alarms + QStringLiteral(") order by alarm_id, id"));
        bind(*q);
        q->Open();
        // Both lists are sorted by alarm id, so one forward pass joins them. With alarms 3, 5, 9
        // and lines for 3, 3, 9, the position stays on 3 for two lines, then passes 5, whose log
        // stays empty, and stops at 9.
        auto at = history.Alarms.begin();
        for (; !q->Eof(); q->Next()) {
            const qint64 id = q->AsInteger(0);
            while (at != history.Alarms.end() && at->Alarm.Id < id)
                ++at;
            // A line whose alarm is not in the list is skipped, and the position stays where it is
            // for the next line.
            if (at != history.Alarms.end() && at->Alarm.Id == id)
                at->Log.push_back(ActionOfRow(*q, 1));
        }
    }
    {
        // Neither From nor the workroom limits these steps. A machine taken out before From may
        // still be out during the period, and its line is stored with an empty workroom, so the
        // caller has to pick the machines it wants.
        const auto q =
            ReadQuery(Transaction, QStringLiteral("select machine_num, ") + kActionColumns +
                                       QStringLiteral(" from climate_alarm_log where alarm_id is null "
                                                      "and at < :to order by id"));
        q->ParamByName(QStringLiteral("to")).SetAsDateTime(To);
        q->Open();
        for (; !q->Eof(); q->Next())
            history.MachineSteps.push_back({q->AsString(0), ActionOfRow(*q, 1)});
    }
    return history;
}

// Overwrites the peak without comparing it to the stored one: the caller decides that it is a new
// extreme. No log line is written, so ChangeMark stays the same.
void NotePeak(TSQLTransaction& Transaction, qint64 Id, double Peak, TDateTime PeakTime) {
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("update climate_alarms set peak = :p, peak_time = :t where id = :id"));
        q.ParamByName(QStringLiteral("p")).SetAsFloat(Peak);
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(PeakTime);
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        return q.ExecSQL();
    });
}

// The highest log id, which rises with every logged step. A reader that keeps the last mark can
// tell from a different one that something happened, without loading the alarms. An empty log and
// a missing table both give 0.
qint64 ChangeMark(TSQLTransaction& Transaction) {
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select coalesce(max(id), 0) from climate_alarm_log"));
    return OpenUnlessMissing(*q) ? q->AsInteger(0) : 0;
}

bool TakeOutOfService(TSQLTransaction& Transaction, const QString& Machine, const TActor& By, TDateTime Now,
                      const QString& Reason) {
    // Checked before the transaction begins, so a refused reason touches no table.
    if (const QString refusal = ReasonRefusal(Reason); !refusal.isEmpty())
        throw Exception(refusal);
    return InTransaction(Transaction, [&] {
        // Looked up first, then written: a viewer's login needs no right to change the row.
        TSQLQuery find(&Transaction);
        find.SetSQL(
            QStringLiteral("select count(*) from climate_out_of_service where machine_num = :m for update"));
        // The name is trimmed and cut in the same way here, in the insert and in PutBackInService;
        // otherwise a name with blanks around it would miss its own row.
        find.ParamByName(QStringLiteral("m")).SetAsString(Fit(Machine.trimmed(), 20));
        find.Open();
        const bool out = find.AsInteger(0) > 0;
        find.Close();
        // The first entry stands: a second call changes neither its time, user nor reason, and
        // logs nothing.
        if (out)
            return false;
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral(
            "insert into climate_out_of_service (machine_num, since, user_name, computer, reason) "
            "values (:m, :t, :u, :c, :r)"));
        q.ParamByName(QStringLiteral("m")).SetAsString(Fit(Machine.trimmed(), 20));
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        q.ParamByName(QStringLiteral("u")).SetAsString(Fit(By.User, 64));
        q.ParamByName(QStringLiteral("c")).SetAsString(Fit(By.Computer, 64));
        q.ParamByName(QStringLiteral("r")).SetAsString(Fit(Reason.trimmed(), 200));
        q.ExecSQL();
        // Alarm id 0 and the final false store null for the alarm and for both states, which marks
        // the line as a machine's step.
        AppendLog(Transaction, 0, QString(), Machine.trimmed(),
                  TAlarmAction{Now, By, QStringLiteral("out_of_service"), {}, {}, Reason.trimmed()}, false);
        return true;
    });
}

// False when the machine was not out of service.
bool PutBackInService(TSQLTransaction& Transaction, const QString& Machine, const TActor& By, TDateTime Now) {
    return InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("delete from climate_out_of_service where machine_num = :m"));
        q.ParamByName(QStringLiteral("m")).SetAsString(Fit(Machine.trimmed(), 20));
        const bool back = q.ExecSQL() > 0;
        // The count of deleted rows tells whether there was anything to undo, so a needless call
        // leaves no line in the log.
        if (back)
            AppendLog(Transaction, 0, QString(), Machine.trimmed(),
                      TAlarmAction{Now, By, QStringLiteral("in_service"), {}, {}, QString()}, false);
        return back;
    });
}

// The machines out of service now, by number; earlier absences are found in the log.
std::vector<TOutOfService> OutOfService(TSQLTransaction& Transaction) {
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select machine_num, since, user_name, computer, reason "
                                              "from climate_out_of_service order by machine_num"));
    std::vector<TOutOfService> machines;
    if (!OpenUnlessMissing(*q))
        return machines;
    for (; !q->Eof(); q->Next())
        machines.push_back({q->AsString(0), q->AsFloat(1), {q->AsString(2), q->AsString(3)}, q->AsString(4)});
    return machines;
}

} // namespace AlarmStore

namespace ServiceLease {

// The statements below always use id 1, so the primary key keeps the table to a single lease.
void CreateTable(TSQLTransaction& Transaction) {
    CreateMissingTables(
        Transaction,
        {{QStringLiteral("climate_service_lease"),
          QStringLiteral("create table if not exists climate_service_lease (id tinyint not null primary key, "
                         "holder varchar(128) not null, renewed_at datetime(3) not null, "
                         "expires_at datetime(3) not null) default character set utf8mb4")}});
}

// True when Holder has the lease after the call. The same call takes it and renews it, so a
// service has to repeat it before Seconds run out.
bool Hold(TSQLTransaction& Transaction, const QString& Holder, int Seconds, TLease* Current) {
    return InTransaction(Transaction, [&] {
        // The one row, held for the decision: two services asking at once take their turns.
        TSQLQuery q(&Transaction);
        // Expiry is compared with the database's clock, here and in the statement that sets it, so
        // services on computers whose clocks differ still agree on who holds the lease.
        q.SetSQL(QStringLiteral("select holder, expires_at, expires_at < now(3) from climate_service_lease "
                                "where id = 1 for update"));
        q.Open();
        const bool none = q.IsEmpty();
        const QString holder = none ? QString() : q.AsString(0);
        // Without a row the lease is free; testing that first keeps the field from being read on
        // an empty result.
        const bool lapsed = none || q.AsInteger(2) != 0;
        TLease lease{holder, none ? 0 : q.AsFloat(1)};
        q.Close();
        const bool ours = holder == Holder || lapsed;
        if (ours) {
            // Inserts the row the first time and overwrites it afterwards. With 30 seconds, a
            // lease taken at 12:00:00 runs to 12:00:30, and a renewal at 12:00:20 moves that to
            // 12:00:50. Another service asking at 12:00:40 is refused, and at 12:00:51 it takes
            // over.
            TSQLQuery take(&Transaction);
            take.SetSQL(QStringLiteral(
                "insert into climate_service_lease (id, holder, renewed_at, expires_at) "
                "values (1, :h, now(3), now(3) + interval :s second) on duplicate key update "
                "holder = :h2, renewed_at = now(3), expires_at = now(3) + interval :s2 second"));
            take.ParamByName(QStringLiteral("h")).SetAsString(Fit(Holder, 128));
            take.ParamByName(QStringLiteral("h2")).SetAsString(Fit(Holder, 128));
            take.ParamByName(QStringLiteral("s")).SetAsInteger(Seconds);
            take.ParamByName(QStringLiteral("s2")).SetAsInteger(Seconds);
            take.ExecSQL();
            lease.Holder = Holder;
        }
        // After a refusal this names the service that holds the lease and when it runs out. Pass
        // null when that is of no interest.
        if (Current)
            *Current = lease;
        return ours;
    });
}

// Takes no lock and changes nothing. A missing table, no row and a lapsed lease all give false,
// and Current is then left as it was.
bool Running(TSQLTransaction& Transaction, TLease* Current) {
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select holder, expires_at from climate_service_lease "
                                              "where id = 1 and expires_at > now(3)"));
    if (!OpenUnlessMissing(*q) || q->IsEmpty())
        return false;
    if (Current)
        *Current = {q->AsString(0), q->AsFloat(1)};
    return true;
}

// The condition on the holder matters when the lease lapsed and another service took it: the late
// release then deletes nothing, and the new holder keeps its lease. After a proper release the
// next Hold finds no row and need not wait for the expiry.
void Release(TSQLTransaction& Transaction, const QString& Holder) {
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("delete from climate_service_lease where id = 1 and holder = :h"));
        q.ParamByName(QStringLiteral("h")).SetAsString(Fit(Holder, 128));
        return q.ExecSQL();
    });
}

} // namespace ServiceLease
