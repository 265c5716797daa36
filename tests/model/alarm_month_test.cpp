// The alarm figures of a generated month of the demo plant's 三车间 (its 120 machines; raises,
// acknowledgements by four people, returns, shelving, standing alarms, floods, machines out of
// service), written into the tables as the store writes them, on a server of the test's own: the
// figures the report reads (ShiftStore::Records) equal an independent count made with SQL over
// the same tables, for the month, a week and a shift.

#include "plantdb/alarm_store.h"
#include "plantdb/shift_store.h"

#include "common/own_server.h"
#include "common/qt_print.h"
#include "common/test_db.h"
#include "model/room_plan.h"
#include "report/report_tables.h"
#include "sql/sql_db.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

namespace {

// TDateTime counts in days, so n * kMinute shifts a time by n minutes.
constexpr double kMinute = 1.0 / 1440;
const QString kRoom = QStringLiteral("三车间");

// The quotes are part of the result, so the queries put their %1 and %2 bare: kFrom becomes
// '2030-06-01 00:00:00.000'.
QString Sql(TDateTime T) {
    return QStringLiteral("'%1'").arg(
        DateTimeToQDateTime(T).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")));
}

// SetUp fills the tables once per test through Generate, and the test then calls CheckSpan for one
// stretch of time after another. CheckSpan only reads, so the spans can be checked in any order.
class AlarmMonthTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        server = std::make_unique<TOwnServer>();
        admin = std::make_unique<TAdminDb>(server->Db);
        server->Db.Configure(connection);
        connection.Open();
        // The transaction was given the connection in its initializer; this sets the link in the
        // other direction, before the tables are created through it.
        connection.Transaction = &transaction;
        AlarmStore::CreateTables(transaction);
        ShiftStore::CreateTables(transaction);
        // Generate takes the machine names from the plan and inserts into both stores' tables, so
        // it has to come after all of these.
        ASSERT_TRUE(BuiltInPlan(kRoom, plan));
        Generate();
    }

    // A month of alarms: each machine's excursions as the lifecycle steps them, written in bulk.
    void Generate() {
        // The seed is fixed, so runs with the same standard library give the same month. A draw
        // added, dropped or moved changes everything generated after it.
        std::mt19937 random(20270103);
        const QStringList machines = PlanMachineNames(plan);
        const TActor people[] = {{QStringLiteral("zhang"), QStringLiteral("PC-1")},
                                 {QStringLiteral("wang"), QStringLiteral("PC-2")},
                                 {QStringLiteral("li"), QStringLiteral("PC-3")},
                                 {QStringLiteral("zhao"), QStringLiteral("PC-4")}};
        QStringList alarmRows, logRows;
        qint64 id = 0;
        // Alarm 0 stands for a line that belongs to no alarm: its alarm_id becomes null and its
        // workroom empty. Without States both state columns are null. All nine values go into one
        // arg call, so a percent sign inside a value is not taken for a placeholder.
        const auto log = [&](qint64 Alarm, const QString& Machine, const TAlarmAction& A, bool States) {
            logRows << QStringLiteral("(%1, '%2', '%3', %4, '%5', '%6', '%7', %8, %9, '')")
                           .arg(Alarm == 0 ? QStringLiteral("null") : QString::number(Alarm),
                                Alarm == 0 ? QString() : kRoom, Machine, Sql(A.At), A.By.User, A.By.Computer,
                                A.Action,
                                States ? QString::number(static_cast<int>(A.From)) : QStringLiteral("null"),
                                States ? QString::number(static_cast<int>(A.To)) : QStringLiteral("null"));
        };
        // Writes the alarm as it stands after its last step, so it must be called once the steps
        // are done. An End of 0 means still open and becomes null. The fixed values in the row are
        // start_open, peak_time, shelved_until and shelve_reason, so a shelving can be counted
        // from the log only.
        const auto store = [&](const TAlarm& A, bool Flood) {
            alarmRows
                << QStringLiteral(
                       "(%1, '%2', '%3', '%4', '%5', %6, 0, %7, %8, null, %9, %10, %11, %12, %13, null, '')")
                       .arg(A.Id)
                       .arg(kRoom, A.Machine,
                            Flood                                           ? QStringLiteral("flood")
                            : A.Quantity == TExcursionQuantity::Temperature ? QStringLiteral("temperature")
                                                                            : QStringLiteral("abs_humidity"),
                            Flood    ? QString()
                            : A.High ? QStringLiteral("high")
                                     : QStringLiteral("low"),
                            Sql(A.Start), A.End == 0 ? QStringLiteral("null") : Sql(A.End))
                       .arg(A.Peak)
                       .arg(A.Bound)
                       .arg(static_cast<int>(A.Priority))
                       .arg(static_cast<int>(A.State))
                       .arg(A.Notify ? 1 : 0)
                       .arg(A.Chattering ? 1 : 0);
        };
        // t moves on inside the body, after the test against kTo, so the last alarm may be raised
        // just past the month. The spans leave out their end, so it is not counted there.
        for (TDateTime t = kFrom; t < kTo;) {
            // The rate is per minute, with a mean gap of 12 minutes: 30 days * 1440 / 12 gives
            // about 3600 alarms.
            t += std::exponential_distribution<double>(1.0 / 12)(random) * kMinute; // one in 12 minutes
            TAlarm a;
            a.Id = ++id;
            a.Workroom = kRoom;
            // A few machines alarm far more often than the rest.
            const int m = random() % 4 == 0 ? static_cast<int>(random() % 6)
                                            : static_cast<int>(random() % machines.size());
            // A quarter of the draws go to the first six names. With 120 machines each of those
            // gets 1/24 + 1/160, about 4.8% of the alarms, and each other one about 0.6%, which
            // gives the ranking clear leaders.
            a.Machine = machines[m];
            a.Quantity =
                random() % 3 == 0 ? TExcursionQuantity::AbsHumidity : TExcursionQuantity::Temperature;
            a.High = random() % 5 != 0;
            // The excursion begins up to 19 minutes before its raise, so start_time and the raise
            // line's time differ. Counts of raises have to go by the log's time.
            a.Start = t - static_cast<int>(random() % 20) * kMinute;
            a.Peak = 36;
            a.Bound = 35;
            // Draws 0, 1 or 2, the three priorities CheckSpan goes through.
            a.Priority = static_cast<TAlarmPriority>(random() % 3);
            a.Notify = random() % 10 != 0;
            a.Chattering = random() % 15 == 0;
            if (random() % 60 == 0)
                a.Start -= 2;                             // began days before its raise: standing once raised
            // The times are drawn independently: acknowledgement after 1 to 60 minutes, return
            // after 5 to 184, shelving after 2. Any of them may be missing, and a return may come
            // before the acknowledgement.
            std::vector<std::pair<TDateTime, int>> steps; // 0 ack, 1 return, 2 shelve
            if (random() % 10 < 8)
                steps.emplace_back(t + (1 + random() % 60) * kMinute, 0);
            if (random() % 50 != 0)
                steps.emplace_back(t + (5 + random() % 180) * kMinute, 1);
            if (random() % 10 == 0)
                steps.emplace_back(t + 2 * kMinute, 2);
            // The lifecycle must be stepped in order of time. Pairs with equal times sort by their
            // code, so an acknowledgement at 2 minutes goes ahead of the shelving at 2 minutes.
            std::sort(steps.begin(), steps.end());
            const TAlarmStep raised = Raise(a, t);
            log(a.Id, a.Machine, *raised.Action, true);
            for (const auto& [at, what] : steps) {
                // Drawn for a return as well, although a return names nobody.
                const TActor& who = people[random() % 4];
                const TAlarmStep s = what == 0 ? Acknowledge(a, who, at, QString())
                                     : what == 1
                                         ? Return(a, at, at)
                                         : Shelve(a, who, at, at + 60 * kMinute, QStringLiteral("检修"));
                // With a random order a step may not apply to the state the alarm is in. Only a
                // step that was done and has an action gets a line, so the log matches the states
                // the alarm really went through.
                if (s.Done() && s.Action)
                    log(a.Id, a.Machine, *s.Action, true);
            }
            store(a, false);
        }
        // Floods: some overlap, one from before the month, one into the next.
        const std::pair<double, double> floods[] = {
            {-0.02, 0.03}, {3.5, 3.56}, {3.54, 3.6}, {12.2, 12.25}, {29.98, 30.1}};
        // The pairs are days from kFrom. The first flood is raised 28.8 minutes before the month,
        // so it adds to the month's flood time but not to its number of floods. The second and
        // third together cover 0.1 day, not 0.12. The last is raised inside the month and ends 2.4
        // hours after it.
        for (const auto& [from, to] : floods) {
            TAlarm f;
            f.Id = ++id;
            f.Workroom = kRoom;
            f.Flood = true;
            f.Start = kFrom + from;
            f.Bound = 10;
            f.Priority = TAlarmPriority::High;
            // Flood lines carry no machine, and their alarm rows have the quantity 'flood', which
            // keeps them out of the counts of machine alarms.
            log(f.Id, QString(), *Raise(f, f.Start).Action, true);
            if (f.Start + (to - from) < kTo + 1) {
                f.End = f.Start + (to - from);
                log(f.Id, QString(), *Return(f, f.End, f.End).Action, true);
            }
            store(f, true);
        }
        // Machines out of service and back.
        for (int k = 0; k < 12; ++k) {
            // The same machine can be drawn more than once, so whether it is out of service
            // depends on its last line, not on whether it has one.
            const QString m = machines[static_cast<qsizetype>(random() % machines.size())];
            const TDateTime out = kFrom + (random() % 30) + (random() % 1440) * kMinute;
            // The empty From and To are never written, since States is false. Two of three
            // machines get a line for coming back, up to 4999 minutes (about 3.5 days) later,
            // which may be after the month; for k = 0, 3, 6 and 9 there is none.
            log(0, m, {out, people[k % 4], QStringLiteral("out_of_service"), {}, {}, QString()}, false);
            if (k % 3 != 0)
                log(0, m,
                    {out + (random() % 5000) * kMinute,
                     people[k % 4],
                     QStringLiteral("in_service"),
                     {},
                     {},
                     QString()},
                    false);
        }
        // Batches of 500 rows keep a single statement from growing with the month; mid gives the
        // shorter rest in the last round.
        for (qsizetype at = 0; at < alarmRows.size(); at += 500)
            admin->Exec(
                QStringLiteral("insert into climate_alarms (id, workroom, machine_num, quantity, direction, "
                               "start_time, start_open, end_time, peak, peak_time, bound, priority, state, "
                               "notify, chattering, shelved_until, shelve_reason) values ") +
                alarmRows.mid(at, 500).join(QLatin1Char(',')));
        // The id column is left to the table. The queries use it to order lines of the same time,
        // so the rows are inserted in the order they were logged.
        for (qsizetype at = 0; at < logRows.size(); at += 500)
            admin->Exec(QStringLiteral(
                            "insert into climate_alarm_log (alarm_id, workroom, machine_num, at, user_name, "
                            "computer, action, from_state, to_state, comment) values ") +
                        logRows.mid(at, 500).join(QLatin1Char(',')));
        // The last id given, so the floods are included.
        alarms = static_cast<int>(id);
    }

    // Returns the query's single value as text; it also serves for averages and for lists joined
    // with group_concat.
    QString Count(const QString& Query) { return admin->Scalar(Query); }
    // Text that is not a number becomes 0.
    int Int(const QString& Query) { return Count(Query).toInt(); }

    // The figures of From .. To counted with SQL alone, checked against the report's.
    void CheckSpan(TDateTime From, TDateTime To) {
        // CheckSpan runs for several spans with the same expectations; the trace tells which span
        // a failure belongs to.
        SCOPED_TRACE(DateTimeToQDateTime(From).toString().toStdString() + " .. " +
                     DateTimeToQDateTime(To).toString().toStdString());
        const TShiftRecords records =
            ShiftStore::Records(transaction, kRoom, PlanMachineNames(plan), From, To);
        // Ends this CheckSpan only; the test still goes on to its other spans.
        ASSERT_TRUE(records.Read);
        const TAlarmFigures& f = records.Alarms;
        // A span includes From and leaves out To, so an event on the border of two adjoining spans
        // counts in just one of them.
        const QString f0 = Sql(From), t0 = Sql(To);
        // Begins at "from" and ends inside the where clause, so callers put their own select in
        // front and may append further "and" conditions. An alarm has one raise line, so the join
        // gives one row per alarm raised in the span. Service lines have a null alarm_id and drop
        // out.
        const QString machineRaises = QStringLiteral("from climate_alarm_log r join climate_alarms a on a.id "
                                                     "= r.alarm_id where a.workroom = '三车间' and "
                                                     "a.quantity in ('temperature', 'abs_humidity') and "
                                                     "r.action = 'raise' and r.at >= %1 and r.at < %2")
                                          .arg(f0, t0);
        EXPECT_EQ(f.Raised, Int(QStringLiteral("select count(*) ") + machineRaises));
        // Without this, a span with no alarms would pass by comparing zeros.
        EXPECT_GT(f.Raised, 0);
        for (int p = 0; p < 3; ++p)
            EXPECT_EQ(f.RaisedByPriority[p], Int(QStringLiteral("select count(*) ") + machineRaises +
                                                 QStringLiteral(" and a.priority = %1").arg(p)));
        EXPECT_EQ(f.RaisedSilently, Int(QStringLiteral("select count(*) ") + machineRaises +
                                        QStringLiteral(" and a.notify = 0")));
        // A day has 144 periods of ten minutes: the month has 4320 and the shift of a third of a
        // day 48.
        EXPECT_NEAR(f.PerTenMinutes, f.Raised / ((To - From) * 144), 1e-9);
        // Acknowledgements in the span, by whom, and how long after the raise.
        const QString acks = QStringLiteral("from climate_alarm_log k join climate_alarm_log r on r.alarm_id "
                                            "= k.alarm_id and r.action = 'raise' "
                                            "join climate_alarms a on a.id = k.alarm_id where a.workroom = "
                                            "'三车间' and k.action = 'acknowledge' "
                                            "and k.at >= %1 and k.at < %2")
                                 .arg(f0, t0);
        // The span limits the time of the acknowledgement, not of the raise: an alarm raised
        // before From and acknowledged after it counts here, with its full delay in the mean
        // below.
        EXPECT_EQ(f.Acknowledged, Int(QStringLiteral("select count(*) ") + acks));
        EXPECT_NEAR(f.MeanMinutesToAck,
                    Count(QStringLiteral("select avg(timestampdiff(microsecond, r.at, k.at)) / 60e6 ") + acks)
                        .toDouble(),
                    1e-3);
        // The map sorts by name as the query's "order by u" does, so both lists can be compared as
        // one text, such as li@PC-3=12. This needs By to read user@computer.
        std::map<QString, int> byWhom;
        for (const TAcknowledger& a : f.AckedBy)
            byWhom[a.By] = a.Count;
        const QString sqlByWhom =
            Count(QStringLiteral("select group_concat(concat(u, '=', n) order by u) from (select "
                                 "concat(k.user_name, '@', k.computer) u, count(*) n ") +
                  acks + QStringLiteral(" group by u) x"));
        QStringList mine;
        for (const auto& [who, n] : byWhom)
            mine << QStringLiteral("%1=%2").arg(who).arg(n);
        EXPECT_EQ(mine.join(QLatin1Char(',')), sqlByWhom);
        // States at the end: each alarm's last state line before it.
        const QString atEnd = QStringLiteral("from (select a.id, a.start_time, (select l.to_state from "
                                             "climate_alarm_log l where l.alarm_id = a.id and "
                                             "l.at < %1 order by l.at desc, l.id desc limit 1) s from "
                                             "climate_alarms a where a.workroom = '三车间' and "
                                             "a.quantity in ('temperature', 'abs_humidity') and exists "
                                             "(select 1 from climate_alarm_log r where "
                                             "r.alarm_id = a.id and r.action = 'raise' and r.at < %1)) x")
                                  .arg(t0);
        // As these three queries use the numbers, state 3 is finished, 0 and 2 still wait for an
        // acknowledgement, and 0 and 1 have not returned. The state comes from the log because the
        // alarm row holds only the state after the last step, which may lie after To.
        EXPECT_EQ(f.OpenAtEnd,
                  Int(QStringLiteral("select count(*) ") + atEnd + QStringLiteral(" where s <> 3")));
        EXPECT_EQ(f.UnackedAtEnd,
                  Int(QStringLiteral("select count(*) ") + atEnd + QStringLiteral(" where s in (0, 2)")));
        // Standing goes by the start of the excursion, not by the raise. An alarm raised half an
        // hour before To counts if its excursion began two days earlier and it has not returned.
        EXPECT_EQ(f.Standing,
                  Int(QStringLiteral("select count(*) ") + atEnd +
                      QStringLiteral(" where s in (0, 1) and start_time < %1 - interval 1 day").arg(t0)));
        // Counts alarms, not shelvings: an alarm shelved twice in the span would count once.
        EXPECT_EQ(f.Shelved,
                  Int(QStringLiteral("select count(distinct l.alarm_id) from climate_alarm_log l join "
                                     "climate_alarms a on a.id = l.alarm_id where a.workroom = '三车间' and "
                                     "l.action = 'shelve' and l.at >= %1 and l.at < %2")
                          .arg(f0, t0)));
        EXPECT_EQ(
            f.Floods,
            Int(QStringLiteral("select count(*) from climate_alarm_log r join climate_alarms a on a.id = "
                               "r.alarm_id where a.quantity = 'flood' and r.action = 'raise' and r.at >= "
                               "%1 and r.at < %2")
                    .arg(f0, t0)));
        // The flood time: the union of the flood rows' spans, clipped, by a sweep over minutes.
        const QStringList spans =
            Count(QStringLiteral("select group_concat(concat(timestampdiff(second, %1, start_time), "
                                 "':', timestampdiff(second, %1, coalesce(end_time, %2))) separator ' ') "
                                 "from climate_alarms where quantity = 'flood'")
                      .arg(f0, t0))
                .split(QLatin1Char(' '));
        // Rounded because the product of doubles can fall just under the whole number; a cut would
        // lose a second. The shift gives 28800.
        const int seconds = static_cast<int>(std::lround((To - From) * 86400));
        // One flag per second of the span. Overlapping floods set the same flag again, so shared
        // time counts once. Offsets before From are negative and are cut off at 0, later ones at
        // the span's length.
        std::vector<bool> flooded(static_cast<size_t>(seconds), false);
        for (const QString& s : spans)
            for (int k = std::max(0, s.section(QLatin1Char(':'), 0, 0).toInt());
                 k < std::min(seconds, s.section(QLatin1Char(':'), 1, 1).toInt()); ++k)
                flooded[static_cast<size_t>(k)] = true;
        EXPECT_NEAR(f.FloodShare, std::count(flooded.begin(), flooded.end(), true) / double(seconds), 1e-6);
        // The most frequent: each of the ten with its own count, none left out counted higher.
        const QStringList ranked =
            Count(QStringLiteral(
                      "select group_concat(concat(m, ' ', n) order by n desc separator ',') from (select "
                      "concat(a.machine_num, ' ', a.quantity, ' ', a.direction) m, count(*) n ") +
                  machineRaises + QStringLiteral(" group by m) x"))
                .split(QLatin1Char(','));
        // Must be fatal: the loop below uses the same index for both lists.
        ASSERT_EQ(f.MostFrequent.size(), std::min<size_t>(10, static_cast<size_t>(ranked.size())));
        // Turns the report's Chinese wording back into the words of the tables, so an entry can be
        // compared with a line of the query: 温度 at the start is temperature, 高 at the end is high,
        // and the rest is abs_humidity and low.
        const auto key = [](const TAlarmCount& C) {
            return QStringLiteral("%1 %2 %3")
                .arg(C.Machine,
                     C.What.startsWith(QStringLiteral("温度")) ? QStringLiteral("temperature")
                                                               : QStringLiteral("abs_humidity"),
                     C.What.endsWith(QStringLiteral("高")) ? QStringLiteral("high") : QStringLiteral("low"));
        };
        for (size_t k = 0; k < f.MostFrequent.size(); ++k) {
            // Only the count is compared by place, since entries with equal counts may come in
            // either order. The count is the text after the last space.
            EXPECT_EQ(f.MostFrequent[k].Count,
                      ranked[static_cast<qsizetype>(k)].section(QLatin1Char(' '), -1).toInt());
            // The entry itself is looked for in the whole list, wherever a tie has put it.
            EXPECT_TRUE(std::any_of(ranked.begin(), ranked.end(), [&](const QString& R) {
                return R == key(f.MostFrequent[k]) + QStringLiteral(" %1").arg(f.MostFrequent[k].Count);
            })) << key(f.MostFrequent[k]).toStdString();
        }
        // Several chattering alarms of one machine, quantity and direction make one entry.
        EXPECT_EQ(static_cast<int>(f.Chattering.size()),
                  Int(QStringLiteral("select count(distinct a.machine_num, a.quantity, a.direction) ") +
                      machineRaises + QStringLiteral(" and a.chattering = 1")));
        // Machines out of service at the end: those whose last step before it took them out.
        const QString outAtEnd =
            Count(QStringLiteral("select coalesce(group_concat(machine_num order by machine_num), '') from "
                                 "(select l.machine_num, (select "
                                 "l2.action from climate_alarm_log l2 where l2.alarm_id is null and "
                                 "l2.machine_num = l.machine_num and "
                                 "l2.at < %1 order by l2.at desc, l2.id desc limit 1) last from "
                                 "climate_alarm_log l where l.alarm_id is "
                                 "null group by l.machine_num) x where last = 'out_of_service'")
                      .arg(t0));
        // The figure has to be sorted by machine as the query is. A machine whose first service
        // line comes after To has no last step and is left out; with none out, both sides are
        // empty.
        EXPECT_EQ(f.OutOfServiceAtEnd.join(QLatin1Char(',')), outAtEnd);
        // Counts the steps, so a machine taken out twice counts twice here but at most once in the
        // list above.
        EXPECT_EQ(
            f.TakenOutOfService,
            Int(QStringLiteral("select count(*) from climate_alarm_log where alarm_id is null and action = "
                               "'out_of_service' and at >= %1 and at < %2")
                    .arg(f0, t0)));
        // The report's table holds the same numbers as its figures.
        const std::vector<TReportTable> tables = ShiftRecordTables(records);
        ASSERT_EQ(tables[0].Name, QStringLiteral("报警统计"));
        // Finds the row of a total: the second column must be empty, so a row of the same name
        // with something there is passed over.
        const auto cell = [&](const QString& What) {
            for (const auto& row : tables[0].Rows)
                if (std::get<QString>(row[0]) == What && std::get<QString>(row[1]).isEmpty())
                    return std::get<TReportNumber>(row[2]).Value;
            // No count or share can be negative, so a missing row fails the comparison.
            return -1.0;
        };
        EXPECT_EQ(cell(QStringLiteral("报警条数")), f.Raised);
        EXPECT_EQ(cell(QStringLiteral("确认次数")), f.Acknowledged);
        EXPECT_EQ(cell(QStringLiteral("结束时未结束")), f.OpenAtEnd);
        EXPECT_NEAR(cell(QStringLiteral("泛滥时间占比(%)")), 100 * f.FloodShare, 1e-9);
    }

    // kTo is initialised from kFrom and must stay below it. The month runs up to, but not
    // including, 1 July.
    const TDateTime kFrom = QDateTimeToDateTime(QDateTime(QDate(2030, 6, 1), QTime(0, 0)));
    const TDateTime kTo = kFrom + 30;
    // Members are destroyed in reverse order, so the server, declared first, outlives admin and
    // the connection that use it. For the same reason the transaction comes after its connection.
    std::unique_ptr<TOwnServer> server;
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    TRoomPlan plan;
    int alarms = 0;
};

} // namespace

TEST_F(AlarmMonthTest, TheReportsFiguresEqualAnIndependentCountFromTheTables) {
    // About 3600 are expected; the lower bound makes sure the month is large enough for the
    // comparison to mean something.
    EXPECT_GT(alarms, 3000);
    CheckSpan(kFrom, kTo);                                    // the month
    CheckSpan(kFrom + 3, kFrom + 10);                         // a week, with two overlapping floods
    // From 08:00 to 16:00 on 13 June. That day's flood ran from 04:48 to 06:00, so here the number
    // of floods and their share must both be zero.
    CheckSpan(kFrom + 12 + 8.0 / 24, kFrom + 12 + 16.0 / 24); // a shift
}
