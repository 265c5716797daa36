/*
 * Sums raw samples into one row a machine and bucket, in a 10-minute table and an hour table, by
 * statements that run wholly in the server: no sample passes through the program. RollUp deletes a
 * span's rows and inserts them again from machine_running_rec, and Read hands rows back as
 * TRollup. Both choose their table through TableOf, so a level means the same table in writing and
 * in reading. SummedBack and SetSummedBack keep one date a keeper; RollUp itself neither reads nor
 * moves it.
 */
#include "plantdb/rollup_store.h"

#include "model/work_room_layout.h"
#include "plantdb/in_transaction.h"
#include "plantdb/missing_tables.h"
#include "sql/sql_db.h"

#include <cmath>

namespace {

// Sums and counts are kept rather than averages because they can be joined: 10 samples summing to
// 250 and 30 summing to 690 give 940 / 40 = 23.5, where the mean of the two averages would be 24.
// The primary key refuses a second row for a bucket, so RollUp has to delete before it inserts.
QString CreateRollup(const char* Table) {
    return QStringLiteral(
               "create table if not exists %1 (machine_num varchar(20) not null, bucket datetime not null, "
               "samples int not null, temp_sum double not null, temp_min double not null, temp_max double "
               "not "
               "null, rh_sum double not null, rh_min double not null, rh_max double not null, ah_sum double "
               "not null, ah_min double not null, ah_max double not null, primary key (machine_num, bucket)) "
               "default character set utf8mb4")
        .arg(QString::fromLatin1(Table));
}

const QString kCreateState = QStringLiteral(
    "create table if not exists climate_rollup_state (keeper varchar(40) not null primary key, "
    "summed_back datetime not null) default character set utf8mb4");

// The name goes into the statement's text, since a table name cannot be a bound parameter.
const char* TableOf(TRollupLevel Level) {
    return Level == TRollupLevel::Hour ? "climate_rollup_hour" : "climate_rollup_10min";
}

// A sample's bucket as the server writes it, on the calendar (no time zone in between).
const char* BucketExpression(TRollupLevel Level) {
    // 14:37:25 gives 14:00:00 for the hour; for 10 minutes, 37 div 10 * 10 = 30 is added, so
    // 14:30:00. BucketOf must cut time at the same places.
    return Level == TRollupLevel::Hour
               ? "cast(date_format(rec_time, '%Y-%m-%d %H:00:00') as datetime)"
               : "cast(date_format(rec_time, '%Y-%m-%d %H:00:00') as datetime) + interval "
                 "(minute(rec_time) div 10 * 10) minute";
}

// The absolute humidity of a sample in the server's double arithmetic: the program's rule
// (SaturatedDensity times the relative humidity), with its coefficients.
const char* kAbsolute =
    "(((0.0005533 * temperature - 0.01161) * temperature + 0.834) * temperature + 0.7964) * RH / 100";

} // namespace

namespace RollupStore {

void CreateTables(TSQLTransaction& Transaction) {
    CreateMissingTables(Transaction,
                        {{QStringLiteral("climate_rollup_10min"), CreateRollup("climate_rollup_10min")},
                         {QStringLiteral("climate_rollup_hour"), CreateRollup("climate_rollup_hour")},
                         {QStringLiteral("climate_rollup_state"), kCreateState}});
}

// Counts whole buckets since day zero, 24 or 144 a day, and turns the count back into a time:
// 12:07 is 72.7 ten-minute buckets into its day, floored to 72, and 72 / 144 = 0.5 is 12:00.
TDateTime BucketOf(TDateTime Time, TRollupLevel Level) {
    const double per = Level == TRollupLevel::Hour ? 24.0 : 144.0;
    // (A hair of a second keeps a bucket's own start in it against the day fraction's rounding.)
    return std::floor(Time * per + 1e-7) / per;
}

// Whole hours matter because the delete goes by bucket start and the insert by sample time. With
// From at 10:05 the 10:00 bucket would stay, and the samples from 10:05 on would be inserted as a
// second 10:00 row, which the primary key refuses.
qint64 RollUp(TSQLTransaction& Transaction, const QStringList& Machines, TDateTime From, TDateTime To) {
    // An empty list would leave "in ()", which the server rejects as a syntax error.
    if (Machines.isEmpty() || To <= From)
        return 0;
    const QString machines = QuotedMachineNumbers(Machines);
    // Both levels are replaced in the one transaction, so a failure halfway does not leave a span
    // deleted but not summed.
    return InTransaction(Transaction, [&] {
        qint64 summed = 0;
        for (const TRollupLevel level : {TRollupLevel::TenMinutes, TRollupLevel::Hour}) {
            const QString table = QString::fromLatin1(TableOf(level));
            TSQLQuery drop(&Transaction);
            drop.SetSQL(
                QStringLiteral("delete from %1 where machine_num in (%2) and bucket >= :f and bucket < :t")
                    .arg(table, machines));
            drop.ParamByName(QStringLiteral("f")).SetAsDateTime(From);
            drop.ParamByName(QStringLiteral("t")).SetAsDateTime(To);
            drop.ExecSQL();
            TSQLQuery sum(&Transaction);
            // The inner select names each sample's bucket b and its absolute humidity ah, so the
            // outer one can group and sum without repeating the expressions. The test on
            // temperature also drops a null one, as a comparison with null is not true.
            sum.SetSQL(
                QStringLiteral(
                    "insert into %1 (machine_num, bucket, samples, temp_sum, temp_min, temp_max, rh_sum, "
                    "rh_min, "
                    "rh_max, ah_sum, ah_min, ah_max) select machine_num, b, count(*), sum(temperature), "
                    "min(temperature), max(temperature), sum(RH), min(RH), max(RH), sum(ah), min(ah), "
                    "max(ah) from "
                    "(select machine_num, %2 b, temperature, RH, (%3) ah from machine_running_rec where "
                    "machine_num in (%4) and rec_time >= :f and rec_time < :t and temperature <> 0) s group "
                    "by "
                    "machine_num, b")
                    .arg(table, QString::fromLatin1(BucketExpression(level)), QString::fromLatin1(kAbsolute),
                         machines));
            sum.ParamByName(QStringLiteral("f")).SetAsDateTime(From);
            sum.ParamByName(QStringLiteral("t")).SetAsDateTime(To);
            sum.ExecSQL();
            // Both levels sum the same samples, so they are counted at one level only. The sum
            // over no rows is null, which coalesce turns into 0.
            if (level == TRollupLevel::Hour) {
                TSQLQuery count(&Transaction);
                count.SetSQL(QStringLiteral("select coalesce(sum(samples), 0) from climate_rollup_hour where "
                                            "machine_num in (%1) and bucket >= :f and bucket < :t")
                                 .arg(machines));
                count.ParamByName(QStringLiteral("f")).SetAsDateTime(From);
                count.ParamByName(QStringLiteral("t")).SetAsDateTime(To);
                count.Open();
                summed = count.AsInteger(0);
            }
        }
        return summed;
    });
}

// A bucket without samples has no row, so gaps are simply absent from the result. With To left
// out, adjoining spans share no bucket.
std::vector<TRollup> Read(TSQLTransaction& Transaction, const QString& Machine, TDateTime From, TDateTime To,
                          TRollupLevel Level) {
    const auto q = ReadQuery(
        Transaction,
        QStringLiteral(
            "select machine_num, bucket, samples, temp_sum, temp_min, temp_max, rh_sum, rh_min, rh_max, "
            "ah_sum, ah_min, ah_max from %1 where machine_num = :m and bucket >= :f and bucket < :t "
            "order by bucket")
            .arg(QString::fromLatin1(TableOf(Level))));
    q->ParamByName(QStringLiteral("m")).SetAsString(Machine);
    q->ParamByName(QStringLiteral("f")).SetAsDateTime(From);
    q->ParamByName(QStringLiteral("t")).SetAsDateTime(To);
    std::vector<TRollup> rows;
    if (!OpenUnlessMissing(*q))
        return rows;
    // Filled by position: the select's columns and TRollup's fields must keep the same order.
    for (; !q->Eof(); q->Next())
        rows.push_back({q->AsString(0), q->AsFloat(1), q->AsInteger(2), q->AsFloat(3), q->AsFloat(4),
                        q->AsFloat(5), q->AsFloat(6), q->AsFloat(7), q->AsFloat(8), q->AsFloat(9),
                        q->AsFloat(10), q->AsFloat(11)});
    return rows;
}

// Samples of temperature 0 count here, though RollUp leaves them out, so the time returned may lie
// before the first bucket.
TDateTime FirstSample(TSQLTransaction& Transaction, const QStringList& Machines) {
    if (Machines.isEmpty())
        return 0;
    // The least of each machine's first sample: one index read a machine.
    const auto q =
        ReadQuery(Transaction, QStringLiteral("select min(rec_time) from machine_running_rec where "
                                              "machine_num in (%1)")
                                   .arg(QuotedMachineNumbers(Machines)));
    q->Open();
    // min over no rows still yields one row, holding null, so the test is for null and not for the
    // end of the rows.
    return q->IsNull(0) ? 0 : q->AsFloat(0);
}

TDateTime SummedBack(TSQLTransaction& Transaction, const QString& Key) {
    const auto q = ReadQuery(
        Transaction, QStringLiteral("select summed_back from climate_rollup_state where keeper = :k"));
    q->ParamByName(QStringLiteral("k")).SetAsString(Key);
    // A missing table and a keeper without a row both read as 0.
    if (!OpenUnlessMissing(*q) || q->Eof())
        return 0;
    return q->AsFloat(0);
}

// Overwrites the keeper's date with Back, whether earlier or later. It runs apart from RollUp's
// transaction: noted after the sum, a failure in between means only that the span is summed again,
// with its rows replaced; noted before, the date would claim a span not yet summed.
void SetSummedBack(TSQLTransaction& Transaction, const QString& Key, TDateTime Back) {
    InTransaction(Transaction, [&] {
        TSQLQuery q(&Transaction);
        q.SetSQL(QStringLiteral(
            "insert into climate_rollup_state (keeper, summed_back) values (:k, :b) on duplicate "
            "key update summed_back = values(summed_back)"));
        q.ParamByName(QStringLiteral("k")).SetAsString(Key);
        q.ParamByName(QStringLiteral("b")).SetAsDateTime(Back);
        q.ExecSQL();
        return 0;
    });
}

} // namespace RollupStore
