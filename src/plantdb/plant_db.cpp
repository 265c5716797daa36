#include "plantdb/plant_db.h"

#include "model/workroom_names.h"
#include "sql/server_clock.h"
#include "sql/sql_db.h"
#include "support/exception.h"

#include <QDateTime>

namespace {

// A read on Transaction that commits itself and keeps its rows through that commit.
std::unique_ptr<TSQLQuery> ReadQuery(TSQLTransaction& Transaction) {
    auto q = std::make_unique<TSQLQuery>(&Transaction);
    q->Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
    q->ReadOnly = true;
    return q;
}

} // namespace

namespace PlantDb {

TDateTime ServerNow(TSQLTransaction& Transaction) {
    return ReadServerClock(Transaction);
}

TReadingRows ReadingsAverages(TSQLTransaction& Transaction, const QString& QuotedMachines, TDateTime Time) {
    const auto q = ReadQuery(Transaction);
    q->SetSQL(QStringLiteral("select r.machine_num, avg(r.temperature), avg(r.RH) from machine_running_rec r "
                             "where (r.rec_time >= :d0) and (r.rec_time <= :d1)   and (machine_num in (") +
              QuotedMachines + QStringLiteral("))") + QStringLiteral("   and (r.temperature <> 0)") +
              QStringLiteral(" group by r.machine_num"));
    q->ParamByName(QStringLiteral("d0")).SetAsDateTime(Time - kReadingsHalfWindow);
    q->ParamByName(QStringLiteral("d1")).SetAsDateTime(Time + kReadingsHalfWindow);
    q->Open();
    TReadingRows rows;
    for (; !q->Eof(); q->Next()) {
        TReadingRow row;
        row.Name = q->AsString(0);
        row.TemperatureNull = q->IsNull(1);
        row.RHNull = q->IsNull(2);
        row.Temperature = row.TemperatureNull ? 0 : q->AsFloat(1);
        row.RH = row.RHNull ? 0 : q->AsFloat(2);
        rows.push_back(std::move(row));
    }
    return rows;
}

TSampleStore SamplesOfSpan(TSQLTransaction& Transaction, const QString& QuotedMachines, TDateTime From,
                           TDateTime To) {
    TSampleStore store = TSampleStore::Empty(QuotedMachines, From, To, ServerNow(Transaction));
    if (QuotedMachines.isEmpty())
        return store;
    // The readings query's samples, ordered as the server groups them: by machine number in its
    // collation, then by time (the index's order, in which it sums them).
    const auto q = ReadQuery(Transaction);
    q->SetSQL(
        QStringLiteral("select r.machine_num, r.rec_time, r.temperature, r.RH from machine_running_rec r "
                       "where (r.rec_time >= :d0) and (r.rec_time <= :d1) and (machine_num in (") +
        QuotedMachines + QStringLiteral(")) and (r.temperature <> 0) order by r.machine_num, r.rec_time"));
    q->ParamByName(QStringLiteral("d0")).SetAsDateTime(From - kReadingsHalfWindow);
    q->ParamByName(QStringLiteral("d1")).SetAsDateTime(To + kReadingsHalfWindow);
    q->Unidirectional = true;
    q->Open();
    for (; !q->Eof(); q->Next())
        store.Add(q->AsString(0), q->AsFloat(1), q->AsFloat(2), q->AsFloat(3), q->IsNull(3));
    return store;
}

TNewestSamples NewestSamples(TSQLTransaction& Transaction, const QStringList& Machines) {
    TNewestSamples newest;
    if (Machines.isEmpty())
        return newest;
    // A table of the numbers, and for each the last index entry of its samples: a loose scan
    // of "group by" would be the server's choice only with the table's statistics at hand.
    QStringList rows;
    for (const QString& m : Machines)
        rows.append(QStringLiteral("select ") + QuotedMachineNumbers({m}) + QStringLiteral(" as n"));
    const auto q = ReadQuery(Transaction);
    // The server's own clock bounds them: a PC's clock plays no part.
    const QString ahead = QStringLiteral("now() + interval %1 minute").arg(kAheadMarginMinutes);
    // Read backwards from each machine's last index entry, past any sample from the future.
    q->SetSQL(
        QStringLiteral("select m.n, date_format((select r.rec_time from machine_running_rec r "
                       "where r.machine_num = m.n and r.rec_time <= %1 order by r.rec_time desc limit 1), "
                       "'%Y%m%d%H%i%s') from (")
            .arg(ahead) +
        rows.join(QStringLiteral(" union all ")) + QStringLiteral(") m"));
    q->Open();
    for (; !q->Eof(); q->Next()) {
        const QDateTime at = QDateTime::fromString(q->AsString(1), QStringLiteral("yyyyMMddHHmmss"));
        if (at.isValid())
            newest.Newest.emplace_back(q->AsString(0).trimmed(), QDateTimeToDateTime(at));
    }
    q->Close();
    // The numbers written out, so that the server reads one index range per machine (a
    // correlated count would read every sample of the machine).
    q->SetSQL(QStringLiteral("select count(*) from machine_running_rec where machine_num in (") +
              QuotedMachineNumbers(Machines) + QStringLiteral(") and rec_time > ") + ahead);
    q->Open();
    newest.Ahead = q->AsInteger(0);
    return newest;
}

TMachineHistory MachineHistory(TSQLTransaction& Transaction, const QString& Machine, TDateTime From,
                               TDateTime To) {
    TMachineHistory history;
    history.From = From;
    history.To = To;
    const auto q = ReadQuery(Transaction);
    q->SetSQL(QStringLiteral("select machine_num, machine_position from machines where machine_num = :m"));
    q->ParamByName(QStringLiteral("m")).SetAsString(Machine.trimmed());
    q->Open();
    // A machine missing from the list may still have samples: its number as asked, no workroom.
    const bool listed = !q->IsEmpty();
    history.Machine = listed ? q->AsString(0).trimmed() : Machine.trimmed();
    history.Workroom = listed ? WorkroomDisplayName(q->AsString(1)) : QString();
    q->Close();
    q->SetSQL(
        QStringLiteral("select r.rec_time, r.temperature, r.RH, r.machine_num from machine_running_rec r "
                       "where (r.machine_num = :m) and (r.rec_time >= :d0) and (r.rec_time <= :d1) "
                       "and (r.temperature <> 0) and (r.RH is not null) order by r.rec_time"));
    q->ParamByName(QStringLiteral("m")).SetAsString(history.Machine);
    q->ParamByName(QStringLiteral("d0")).SetAsDateTime(From);
    q->ParamByName(QStringLiteral("d1")).SetAsDateTime(To);
    q->Unidirectional = true;
    q->Open();
    bool first = true;
    for (; !q->Eof(); q->Next()) {
        // Unlisted: named as its samples name it.
        if (!listed && std::exchange(first, false))
            history.Machine = q->AsString(3).trimmed();
        history.AddSample(q->AsFloat(0), q->AsFloat(1), q->AsFloat(2));
    }
    history.FinishSamples();
    if (!listed && history.Points.empty()) {
        // Readings at other times: the span is what is wrong, and where they are is said.
        const auto [firstSample, lastSample] = SampleExtent(Transaction, history.Machine);
        if (firstSample > 0)
            throw Exception(
                QStringLiteral(
                    "机台 %1 不在机台表（machines）中，在 %2 到 %3 之间没有读数：它的读数从 %4 到 %5")
                    .arg(history.Machine, MinuteText(From), MinuteText(To), MinuteText(firstSample),
                         MinuteText(lastSample)));
        throw Exception(
            QStringLiteral("机台 %1 不在机台表（machines）中，这段时间也没有它的读数：请检查机台号")
                .arg(history.Machine));
    }
    return history;
}

QStringList WorkroomNames(TSQLTransaction& Transaction) {
    const auto q = ReadQuery(Transaction);
    q->SetSQL(QStringLiteral("select machine_position from machines where machine_class='包覆机' "
                             "group by machine_position order by min(machine_num)"));
    q->Open();
    QStringList names;
    for (; !q->Eof(); q->Next())
        names.append(q->AsString(0));
    return names;
}

std::pair<TDateTime, TDateTime> SampleExtent(TSQLTransaction& Transaction, const QString& Machine) {
    std::pair<TDateTime, TDateTime> extent{0, 0};
    for (const char* order : {"asc", "desc"}) {
        const auto q = ReadQuery(Transaction);
        q->SetSQL(QStringLiteral("select rec_time from machine_running_rec where machine_num = :m order by "
                                 "rec_time %1 limit 1")
                      .arg(QString::fromLatin1(order)));
        q->ParamByName(QStringLiteral("m")).SetAsString(Machine);
        q->Open();
        if (!q->Eof())
            (order[0] == 'a' ? extent.first : extent.second) = q->AsFloat(0);
    }
    return extent;
}

} // namespace PlantDb
