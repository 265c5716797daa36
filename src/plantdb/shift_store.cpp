/*
 * Keeps floor notes and shift handovers in the database, and gathers them with AlarmStore's alarms
 * into what a shift's handover or report needs. Adding, editing and removing a note each write the
 * change and its line in climate_note_log within one InTransaction call; a removed note keeps its
 * row and only gets a flag. A handover is inserted once per workroom and shift end, and its
 * signature columns are filled later, while they are still null. Reads select a fixed column list
 * and build their structs by column position. HandoverFacts and Records sit on top and differ in
 * how they treat a login that may not read a table: the first goes on with no notes, the second
 * names what it could not read.
 */
#include "plantdb/shift_store.h"

#include "plantdb/alarm_store.h"
#include "plantdb/in_transaction.h"
#include "plantdb/missing_tables.h"
#include "sql/sql_db.h"
#include "support/exception.h"

namespace {

// An existing table is left as it is by "if not exists", so a column added to this text does not
// reach a database that already has the table. The note's span is kept in whole seconds, while at
// keeps milliseconds.
const QString kCreateNotes = QStringLiteral(
    "create table if not exists climate_notes ("
    "id bigint auto_increment primary key, workroom varchar(50) not null, machine_num varchar(20) not null "
    "default '', x_mm int not null, y_mm int not null, time_from datetime not null, time_to datetime not "
    "null, body varchar(200) not null, user_name varchar(64) not null, computer varchar(64) not null, "
    "at datetime(3) not null, removed tinyint not null default 0, key by_room (workroom, time_from)) "
    "default character set utf8mb4");
// Both texts default to empty because an add has nothing before it and a remove has nothing after
// it. The key by_note serves NoteLog, which reads one note's lines in id order.
const QString kCreateNoteLog = QStringLiteral(
    "create table if not exists climate_note_log ("
    "id bigint auto_increment primary key, note_id bigint not null, at datetime(3) not null, "
    "user_name varchar(64) not null, computer varchar(64) not null, action varchar(10) not null, "
    "before_text varchar(400) not null default '', after_text varchar(400) not null default '', "
    "key by_note (note_id, id)) default character set utf8mb4");
// The unique key is what allows one handover per shift: a shift is known by its workroom and its
// end, so two rows with the same shift_to collide even if their shift_from differs. WriteHandover
// relies on the duplicate key error this raises. The signature columns are null until SignHandover
// fills them.
const QString kCreateHandovers = QStringLiteral(
    "create table if not exists climate_handovers ("
    "id bigint auto_increment primary key, workroom varchar(50) not null, shift_from datetime not null, "
    "shift_to datetime not null, body text not null, written_by_user varchar(64) not null, "
    "written_by_computer varchar(64) not null, written_at datetime(3) not null, signed_by_user "
    "varchar(64) null, signed_by_computer varchar(64) null, signed_at datetime(3) null, sign_comment "
    "varchar(500) not null default '', unique key one_per_shift (workroom, shift_to)) default character "
    "set utf8mb4");

// NoteOfRow reads these by position, 0 for id up to 11 for removed. A column added or moved here
// has to be added or moved there as well.
const QString kNoteColumns = QStringLiteral(
    "id, workroom, machine_num, x_mm, y_mm, time_from, time_to, body, user_name, computer, at, removed");

// Expects a row selected with kNoteColumns and the query standing on it; the caller checks for an
// empty result first.
TFloorNote NoteOfRow(const TSQLQuery& Q) {
    TFloorNote n;
    n.Id = Q.AsInteger(0);
    n.Workroom = Q.AsString(1);
    n.Machine = Q.AsString(2);
    n.X = static_cast<int32_t>(Q.AsInteger(3));
    n.Y = static_cast<int32_t>(Q.AsInteger(4));
    n.From = Q.AsFloat(5);
    n.To = Q.AsFloat(6);
    n.Text = Q.AsString(7);
    n.By = {Q.AsString(8), Q.AsString(9)};
    n.At = Q.AsFloat(10);
    n.Removed = Q.AsInteger(11) != 0;
    return n;
}

// HandoverOfRow reads these by position, 0 for id up to 11 for sign_comment, so the two change
// together.
const QString kHandoverColumns = QStringLiteral(
    "id, workroom, shift_from, shift_to, body, written_by_user, written_by_computer, written_at, "
    "signed_by_user, signed_by_computer, signed_at, sign_comment");

THandover HandoverOfRow(const TSQLQuery& Q) {
    THandover h;
    h.Id = Q.AsInteger(0);
    h.Workroom = Q.AsString(1);
    h.From = Q.AsFloat(2);
    h.To = Q.AsFloat(3);
    h.Text = Q.AsString(4);
    h.WrittenBy = {Q.AsString(5), Q.AsString(6)};
    h.WrittenAt = Q.AsFloat(7);
    // signed_at decides whether the handover is signed. While it is null, SignedBy and SignedAt
    // keep their defaults and the null user and computer columns are not read.
    if (!Q.IsNull(10)) {
        h.SignedBy = {Q.AsString(8), Q.AsString(9)};
        h.SignedAt = Q.AsFloat(10);
    }
    h.SignComment = Q.AsString(11);
    return h;
}

// Runs inside the caller's InTransaction, after the change it describes. Action has to fit the
// column's 10 characters; "add", "edit" and "remove" are the ones in use.
void AppendNoteLog(TSQLTransaction& Transaction, qint64 Note, TDateTime Now, const TActor& By,
                   const QString& Action, const QString& Before, const QString& After) {
    TSQLQuery q(&Transaction);
    q.SetSQL(QStringLiteral("insert into climate_note_log (note_id, at, user_name, computer, action, "
                            "before_text, after_text) values (:n, :t, :u, :c, :a, :b, :f)"));
    q.ParamByName(QStringLiteral("n")).SetAsInteger(Note);
    q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
    q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
    q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
    q.ParamByName(QStringLiteral("a")).SetAsString(Action);
    // Cut to the column's 400 characters, so a longer text is logged by its beginning only. left
    // counts UTF-16 units, which are never fewer than the characters the column counts, so the cut
    // text fits.
    q.ParamByName(QStringLiteral("b")).SetAsString(Before.left(400));
    q.ParamByName(QStringLiteral("f")).SetAsString(After.left(400));
    q.ExecSQL();
}

// The note's place, span and text in a statement's :w, :m, :x, :y, :f, :e and :b.
void BindNote(TSQLQuery& Q, const TFloorNote& N) {
    // Stored trimmed and cut to the column's length. EditNote compares the stored name with the
    // trimmed one for this reason.
    Q.ParamByName(QStringLiteral("w")).SetAsString(N.Workroom.trimmed().left(50));
    Q.ParamByName(QStringLiteral("m")).SetAsString(N.Machine.trimmed().left(20));
    Q.ParamByName(QStringLiteral("x")).SetAsInteger(N.X);
    Q.ParamByName(QStringLiteral("y")).SetAsInteger(N.Y);
    Q.ParamByName(QStringLiteral("f")).SetAsDateTime(N.From);
    Q.ParamByName(QStringLiteral("e")).SetAsDateTime(N.To);
    // The text is trimmed but not cut, unlike the names above. Both callers pass the note through
    // NoteRefusal before they bind it.
    Q.ParamByName(QStringLiteral("b")).SetAsString(N.Text.trimmed());
}

// Turns the refusal functions' convention into an exception: an empty string means allowed,
// anything else is the message the user gets.
void Refuse(const QString& Refusal) {
    if (!Refusal.isEmpty())
        throw Exception(Refusal);
}

// The note Id held for a change, or Id 0.
TFloorNote HeldNote(TSQLTransaction& Transaction, qint64 Id) {
    // "for update" locks the row until the transaction ends, so the text read here is still the
    // current one when the caller updates it and logs it as the text before. Call it only inside
    // InTransaction.
    TSQLQuery q(&Transaction);
    q.SetSQL(QStringLiteral("select ") + kNoteColumns +
             QStringLiteral(" from climate_notes where id = :id for update"));
    q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    q.Open();
    return q.IsEmpty() ? TFloorNote() : NoteOfRow(q);
}

} // namespace

namespace ShiftStore {

void CreateTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction, {{QStringLiteral("climate_notes"), kCreateNotes},
                                      {QStringLiteral("climate_note_log"), kCreateNoteLog},
                                      {QStringLiteral("climate_handovers"), kCreateHandovers}});
}

void AddNote(TSQLTransaction& Transaction, TFloorNote& Note, const TActor& By, TDateTime Now) {
    // Checked before the transaction begins, so a refused note touches neither the table nor the
    // caller's By and At.
    Refuse(NoteRefusal(Note));
    Note.By = By;
    Note.At = Now;
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral("insert into climate_notes (workroom, machine_num, x_mm, y_mm, time_from, "
                                "time_to, body, user_name, computer, at) values (:w, :m, :x, :y, :f, :e, :b, "
                                ":u, :c, :t)"));
        BindNote(q, Note);
        q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
        q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        q.ExecSQL();
        // Has to be read before the log line is written: climate_note_log has an auto_increment id
        // of its own, and its insert would replace the last insert id.
        Note.Id = LastInsertId(Transaction);
        AppendNoteLog(Transaction, Note.Id, Now, By, QStringLiteral("add"), QString(), NoteLogText(Note));
        return 0;
    });
}

void EditNote(TSQLTransaction& Transaction, TFloorNote& Note, const TActor& By, TDateTime Now) {
    // Checks the new values alone; the checks that need the stored note follow under its row lock.
    Refuse(NoteRefusal(Note));
    InTransaction(Transaction, [&] {
        const TFloorNote old = HeldNote(Transaction, Note.Id);
        if (old.Id == 0)
            throw Exception(QStringLiteral("没有第 %1 号备注").arg(Note.Id));
        if (old.Removed)
            throw Exception(QStringLiteral("第 %1 号备注已删除，不能再改").arg(Note.Id));
        // A note stays in its workroom for life. Surrounding blanks do not count as a move: " A "
        // against a stored "A" passes.
        if (old.Workroom != Note.Workroom.trimmed())
            throw Exception(
                QStringLiteral("第 %1 号备注属于%2，不能移到别的车间").arg(Note.Id).arg(old.Workroom));
        TSQLQuery q(&Transaction);
        // user_name, computer and at are overwritten, so the row shows who changed the note last;
        // who first wrote it remains in the log's "add" line. BindNote sets :w too, and here it
        // goes into the where clause instead of being assigned.
        q.SetSQL(
            QStringLiteral("update climate_notes set machine_num = :m, x_mm = :x, y_mm = :y, time_from = :f, "
                           "time_to = :e, body = :b, user_name = :u, computer = :c, at = :t "
                           "where id = :id and workroom = :w"));
        BindNote(q, Note);
        q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
        q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Note.Id);
        q.ExecSQL();
        AppendNoteLog(Transaction, Note.Id, Now, By, QStringLiteral("edit"), NoteLogText(old),
                      NoteLogText(Note));
        return 0;
    });
    // Set only after the transaction has gone through, so a refused or failed edit leaves the
    // caller's note with its former By and At.
    Note.By = By;
    Note.At = Now;
}

void RemoveNote(TSQLTransaction& Transaction, qint64 Id, const TActor& By, TDateTime Now) {
    InTransaction(Transaction, [&] {
        const TFloorNote old = HeldNote(Transaction, Id);
        if (old.Id == 0)
            throw Exception(QStringLiteral("没有第 %1 号备注").arg(Id));
        // Removing a note twice is no error: the second call changes nothing and adds no log line,
        // so the log keeps the one real removal. An unknown Id does throw.
        if (old.Removed)
            return 0;
        TSQLQuery q(&Transaction);
        // The row stays, so LoadNote still returns the note with Removed set and its log lines
        // still have a note to belong to. Notes filters it out.
        q.SetSQL(QStringLiteral("update climate_notes set removed = 1 where id = :id"));
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        q.ExecSQL();
        AppendNoteLog(Transaction, Id, Now, By, QStringLiteral("remove"), NoteLogText(old), QString());
        return 0;
    });
}

std::vector<TFloorNote> Notes(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                              TDateTime To) {
    // Picks the notes whose span touches From to To, both ends included. For a shift from 08:00 to
    // 20:00, a note from 06:00 to 08:00 is listed, and so is one starting at 20:00; one that ended
    // at 07:59 is not.
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select ") + kNoteColumns +
                                   QStringLiteral(" from climate_notes where workroom = :w and removed = 0 "
                                                  "and time_from <= :to and time_to >= :from "
                                                  "order by time_from, id"));
    q->ParamByName(QStringLiteral("w")).SetAsString(Workroom.left(50));
    q->ParamByName(QStringLiteral("from")).SetAsDateTime(From);
    q->ParamByName(QStringLiteral("to")).SetAsDateTime(To);
    std::vector<TFloorNote> notes;
    // A false from OpenUnlessMissing gives an empty list, the same as a table without matching
    // notes.
    if (!OpenUnlessMissing(*q))
        return notes;
    for (; !q->Eof(); q->Next())
        notes.push_back(NoteOfRow(*q));
    return notes;
}

std::vector<TFloorNote> ReadableNotes(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                                      TDateTime To) {
    try {
        return Notes(Transaction, Workroom, From, To);
    } catch (const ESQLError& e) {
        // A login without the right to read notes gets an empty list, which the caller cannot tell
        // from a span without notes; every other database error goes on up. Where the difference
        // matters, as in Records, Notes is called directly.
        if (AccessDenied(e))
            return {};
        throw;
    }
}

std::vector<TTimeNote> MachineNotes(TSQLTransaction& Transaction, const QString& Workroom,
                                    const QString& Machine, TDateTime From, TDateTime To) {
    std::vector<TTimeNote> notes;
    for (const TFloorNote& n : ReadableNotes(Transaction, Workroom, From, To))
        if (n.Machine.isEmpty() || n.Machine == Machine)
            notes.push_back({n.From, n.To, NoteLabel(n)});
    return notes;
}

TFloorNote LoadNote(TSQLTransaction& Transaction, qint64 Id) {
    const auto q = ReadQuery(Transaction, QStringLiteral("select ") + kNoteColumns +
                                              QStringLiteral(" from climate_notes where id = :id"));
    q->ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    // The caller gets a default note when there is no such row, and a removed note with Removed
    // set, since this query does not filter on it.
    if (!OpenUnlessMissing(*q) || q->IsEmpty())
        return TFloorNote();
    return NoteOfRow(*q);
}

std::vector<TNoteLogLine> NoteLog(TSQLTransaction& Transaction, qint64 Id) {
    const auto q = ReadQuery(Transaction, QStringLiteral("select note_id, at, user_name, computer, action, "
                                                         "before_text, after_text from climate_note_log "
                                                         "where note_id = :id order by id"));
    q->ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    std::vector<TNoteLogLine> log;
    if (!OpenUnlessMissing(*q))
        return log;
    // The fields are filled by position from the select above, so the order of its columns and of
    // these values must stay the same. Ordering by id gives the lines as they were inserted, even
    // where two have the same time.
    for (; !q->Eof(); q->Next())
        log.push_back({q->AsInteger(0),
                       q->AsFloat(1),
                       {q->AsString(2), q->AsString(3)},
                       q->AsString(4),
                       q->AsString(5),
                       q->AsString(6)});
    return log;
}

void WriteHandover(TSQLTransaction& Transaction, THandover& Handover, const TActor& By, TDateTime Now) {
    Refuse(HandoverRefusal(Handover.Text));
    // Written as a negated comparison, this refuses a shift whose end equals its start as well as
    // one that ends before it.
    if (Handover.Workroom.trimmed().isEmpty() || !(Handover.To > Handover.From))
        throw Exception(QStringLiteral("交接要属于一个车间的一个班次"));
    // There is no look beforehand whether the shift already has a handover: the insert itself
    // decides through the unique key, so of two people writing at once exactly one succeeds.
    try {
        InTransaction(Transaction, [&] {
            TSQLQuery q(&Transaction);
            q.SetSQL(
                QStringLiteral("insert into climate_handovers (workroom, shift_from, shift_to, body, "
                               "written_by_user, written_by_computer, written_at) values (:w, :f, :e, :b, "
                               ":u, :c, :t)"));
            q.ParamByName(QStringLiteral("w")).SetAsString(Handover.Workroom.trimmed().left(50));
            q.ParamByName(QStringLiteral("f")).SetAsDateTime(Handover.From);
            q.ParamByName(QStringLiteral("e")).SetAsDateTime(Handover.To);
            q.ParamByName(QStringLiteral("b")).SetAsString(Handover.Text);
            q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
            q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
            q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
            q.ExecSQL();
            Handover.Id = LastInsertId(Transaction);
            return 0;
        });
    } catch (const ESQLError& e) {
        if (e.Code != ServerError::kDuplicateKey)
            throw;
        // Passing the shift's end as both bounds finds exactly the handover that blocked the
        // insert, as Handovers filters on shift_to. The result may still be empty, for instance
        // when the table gives no such row by then, hence the plainer message.
        const std::vector<THandover> there =
            Handovers(Transaction, Handover.Workroom, Handover.To, Handover.To);
        throw Exception(there.empty()
                            ? QStringLiteral("这个班已经写过交接")
                            : QStringLiteral("这个班的交接已由 %1 于 %2 写好，不能再写")
                                  .arg(there.front().WrittenBy.Text(), MinuteText(there.front().WrittenAt)));
    }
    // Reached only after a successful insert; the caller's struct is brought in line with the
    // stored row.
    Handover.Workroom = Handover.Workroom.trimmed();
    Handover.WrittenBy = By;
    Handover.WrittenAt = Now;
}

THandover SignHandover(TSQLTransaction& Transaction, qint64 Id, const TActor& By, TDateTime Now,
                       const QString& Comment) {
    // Refused rather than cut, so the signer's words are never shortened silently. Blanks at the
    // ends do not count, as the trimmed text is what gets stored.
    if (Comment.trimmed().size() > 500)
        throw Exception(QStringLiteral("签收意见最长 500 个字"));
    return InTransaction(Transaction, [&] {
        TSQLQuery find(&Transaction);
        // The lock makes a second signer wait until the first one's transaction ends, and then see
        // that signature when SignRefusal is asked.
        find.SetSQL(QStringLiteral("select ") + kHandoverColumns +
                    QStringLiteral(" from climate_handovers where id = :id for update"));
        find.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        find.Open();
        THandover h = find.IsEmpty() ? THandover() : HandoverOfRow(find);
        find.Close();
        // An unknown Id arrives here as a default THandover, so SignRefusal has to answer for that
        // case too. Throwing here leaves the row unsigned.
        Refuse(SignRefusal(h, By));
        TSQLQuery q(&Transaction);
        // The condition on signed_at keeps a signature that is already there from being
        // overwritten, whatever the check above let through.
        q.SetSQL(QStringLiteral("update climate_handovers set signed_by_user = :u, signed_by_computer = :c, "
                                "signed_at = :t, sign_comment = :k where id = :id and signed_at is null"));
        q.ParamByName(QStringLiteral("u")).SetAsString(By.User.left(64));
        q.ParamByName(QStringLiteral("c")).SetAsString(By.Computer.left(64));
        q.ParamByName(QStringLiteral("t")).SetAsDateTime(Now);
        q.ParamByName(QStringLiteral("k")).SetAsString(Comment.trimmed());
        q.ParamByName(QStringLiteral("id")).SetAsInteger(Id);
        q.ExecSQL();
        // The returned handover is completed from the values just written rather than read again.
        h.SignedBy = By;
        h.SignedAt = Now;
        h.SignComment = Comment.trimmed();
        return h;
    });
}

std::vector<THandover> Handovers(TSQLTransaction& Transaction, const QString& Workroom, TDateTime From,
                                 TDateTime To) {
    // Filters on the shift's end alone, both bounds included. From 08:00 to 20:00 finds the shift
    // that ended at 08:00 and the one that ended at 20:00, but not one that began at 20:00.
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select ") + kHandoverColumns +
                                   QStringLiteral(" from climate_handovers where workroom = :w and "
                                                  "shift_to >= :from and shift_to <= :to order by shift_to"));
    q->ParamByName(QStringLiteral("w")).SetAsString(Workroom.trimmed().left(50));
    q->ParamByName(QStringLiteral("from")).SetAsDateTime(From);
    q->ParamByName(QStringLiteral("to")).SetAsDateTime(To);
    std::vector<THandover> list;
    if (!OpenUnlessMissing(*q))
        return list;
    for (; !q->Eof(); q->Next())
        list.push_back(HandoverOfRow(*q));
    return list;
}

THandover LoadHandover(TSQLTransaction& Transaction, qint64 Id) {
    const auto q = ReadQuery(Transaction, QStringLiteral("select ") + kHandoverColumns +
                                              QStringLiteral(" from climate_handovers where id = :id"));
    q->ParamByName(QStringLiteral("id")).SetAsInteger(Id);
    if (!OpenUnlessMissing(*q) || q->IsEmpty())
        return THandover();
    return HandoverOfRow(*q);
}

THandoverFacts HandoverFacts(TSQLTransaction& Transaction, const TRoomPlan& Plan, TDateTime From,
                             TDateTime To) {
    THandoverFacts facts;
    facts.Workroom = Plan.Workroom;
    facts.From = From;
    facts.To = To;
    // There is no lower bound on Start: an alarm from an earlier shift that is still open is
    // handed over too. One that starts exactly at To belongs to the next shift and is left out.
    for (const TAlarm& a : AlarmStore::Open(Transaction))
        if (a.Workroom == Plan.Workroom && a.Start < To)
            facts.Open.push_back(a);
    const QStringList machines = PlanMachineNames(Plan);
    // Matched by machine name against the plan, since these entries are not filtered by workroom
    // or by time here: a machine is listed whatever its Since.
    for (const AlarmStore::TOutOfService& m : AlarmStore::OutOfService(Transaction))
        if (machines.contains(m.Machine))
            facts.OutOfService.push_back({m.Machine, m.Since, m.Reason});
    facts.Notes = ReadableNotes(Transaction, Plan.Workroom, From, To);
    return facts;
}

TShiftRecords Records(TSQLTransaction& Transaction, const QString& Workroom, const QStringList& Machines,
                      TDateTime From, TDateTime To) {
    TShiftRecords r;
    QStringList denied;
    // Runs one read and, if access is denied, notes its name and goes on, so that one closed table
    // does not cost the report the others. Any other error ends Records.
    const auto read = [&](const QString& What, const auto& Read) {
        try {
            Read();
        } catch (const ESQLError& e) {
            if (!AccessDenied(e))
                throw;
            denied << What;
        }
    };
    read(QStringLiteral("报警"), [&] {
        r.Alarms =
            ComputeAlarmFigures(AlarmStore::History(Transaction, Workroom, From, To), Machines, From, To);
    });
    // Set outside the read because the assignment inside replaces the whole struct, and because a
    // denied read skips that assignment; either way the figures carry their span.
    r.Alarms.From = From;
    r.Alarms.To = To;
    // Calls Notes and not ReadableNotes, which would swallow the denial and leave it out of
    // Unreadable.
    read(QStringLiteral("备注"), [&] { r.Notes = Notes(Transaction, Workroom, From, To); });
    read(QStringLiteral("交接"), [&] { r.Handovers = Handovers(Transaction, Workroom, From, To); });
    // Set even when some reads were denied; Unreadable tells which ones. With notes and handovers
    // denied it reads 本账号无权读取备注、交接记录.
    r.Read = true;
    if (!denied.isEmpty())
        r.Unreadable = QStringLiteral("本账号无权读取%1记录").arg(denied.join(QStringLiteral("、")));
    return r;
}

} // namespace ShiftStore
