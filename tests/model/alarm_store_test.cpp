// The alarm tables against the private server: created when missing in utf8mb4, one row per
// excursion however often it is raised, steps taken on the stored row with their log lines,
// table text kept exactly, machines out of service, and a change mark that moves with every
// write. Each test on a workroom of its own.

#include "plantdb/alarm_store.h"
#include "plantdb/rollup_store.h"
#include "plantdb/roster_store.h"
#include "plantdb/shift_store.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/sql_db.h"

#include <gtest/gtest.h>

namespace {

constexpr double kMinute = 1.0 / 1440;

class AlarmStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        for (TSQLConnection* c : {&connection, &other}) {
            db.Configure(*c);
            c->Open();
        }
        connection.Transaction = &transaction;
        other.Transaction = &otherTransaction;
        AlarmStore::CreateTables(transaction);
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        admin->Exec(QStringLiteral("delete from climate_alarm_log where workroom = :w or machine_num = :m"),
                    {{QStringLiteral("w"), kRoom}, {QStringLiteral("m"), kMachine}});
        admin->Exec(QStringLiteral("delete from climate_alarms where workroom = :w"),
                    {{QStringLiteral("w"), kRoom}});
        admin->Exec(QStringLiteral("delete from climate_out_of_service where machine_num = :m"),
                    {{QStringLiteral("m"), kMachine}});
    }
    TAlarm Hot(const QString& Machine, TDateTime Start) const {
        TAlarm a;
        a.Workroom = kRoom;
        a.Machine = Machine;
        a.Quantity = TExcursionQuantity::Temperature;
        a.High = true;
        a.Start = Start;
        a.Peak = 38.25;
        a.PeakTime = Start + 3 * kMinute;
        a.Bound = 35;
        a.Priority = TAlarmPriority::Medium;
        return a;
    }
    // Raised as the service raises it.
    bool RaiseOn(TSQLTransaction& Transaction, TAlarm& Alarm) {
        TAlarm copy = Alarm;
        const TAlarmStep step = ::Raise(copy, kNow);
        const bool raised = AlarmStore::Raise(Transaction, copy, *step.Action);
        Alarm = copy;
        return raised;
    }

    // Tests run side by side: each has a workroom and a machine of its own.
    const QString kRoom =
        QStringLiteral("报警测试 ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).left(40);
    const QString kMachine = QStringLiteral("AS9%1").arg(qHash(kRoom) % 100000, 5, 10, QLatin1Char('0'));
    const TDateTime kNow = QDateTimeToDateTime(QDateTime(QDate(2031, 3, 3), QTime(10, 0)));
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")}, other{QStringLiteral("Other")};
    TSQLTransaction transaction{&connection}, otherTransaction{&other};
};

} // namespace

// In a database whose default is latin1 the program makes the tables in utf8mb4, column for
// column as the schema script makes them (the private server's own came from the script), and
// a second call changes nothing.
TEST_F(AlarmStoreTest, TheTablesAreTheSchemaScriptsInUtf8mb4) {
    const QString scratch = QStringLiteral("zudazu_alarm_tables_test");
    admin->Exec(QStringLiteral("drop database if exists %1").arg(scratch));
    admin->Exec(QStringLiteral("create database %1 character set latin1").arg(scratch));
    {
        TSQLConnection c{QStringLiteral("Scratch")};
        TSQLTransaction t{&c};
        db.Configure(c);
        c.DatabaseName = scratch;
        c.Transaction = &t;
        c.Open();
        AlarmStore::CreateTables(t);
        AlarmStore::CreateTables(t);
        ServiceLease::CreateTable(t);
        RosterStore::CreateTables(t);
        ShiftStore::CreateTables(t);
        RollupStore::CreateTables(t);
    }
    const auto columns = [&](const QString& Schema) {
        return admin->Scalar(
            QStringLiteral(
                "select group_concat(concat_ws(' ', table_name, column_name, column_type, is_nullable, "
                "coalesce(column_default, '-'), coalesce(character_set_name, '-')) "
                "order by table_name, ordinal_position separator '\n') from information_schema.columns "
                "where table_schema = '%1' and table_name like 'climate\\_%'")
                .arg(Schema));
    };
    const QString made = columns(scratch), script = columns(QStringLiteral("vrh_work"));
    admin->Exec(QStringLiteral("drop database if exists %1").arg(scratch));
    EXPECT_FALSE(made.isEmpty());
    EXPECT_EQ(made, script);
    for (const QString& line : made.split(QLatin1Char('\n')))
        EXPECT_FALSE(line.contains(QStringLiteral("latin1"))) << line.toStdString();
}

// Two services (two connections) raise the same excursion, one twice: one row, one raise in
// its log, and each gets the stored alarm back; so does a restart whose look-back found a later
// start for it.
TEST_F(AlarmStoreTest, AnExcursionIsOneRowHoweverOftenItIsRaised) {
    TAlarm first = Hot(QStringLiteral("BF3070"), kNow - 20 * kMinute);
    TAlarm second = first, again = first;
    EXPECT_TRUE(RaiseOn(transaction, first));
    EXPECT_GT(first.Id, 0);
    EXPECT_FALSE(RaiseOn(otherTransaction, second));
    EXPECT_FALSE(RaiseOn(transaction, again));
    EXPECT_EQ(second.Id, first.Id);
    EXPECT_EQ(again.Id, first.Id);
    EXPECT_EQ(
        admin->Scalar(QStringLiteral("select count(*) from climate_alarms where workroom = '%1'").arg(kRoom)),
        QStringLiteral("1"));
    const std::vector<TAlarmAction> log = AlarmStore::Log(transaction, first.Id);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].Action, QStringLiteral("raise"));
    // Another quantity or direction is another excursion; a later start while this one is open
    // is this one as another look-back found it, and another excursion once this one has ended.
    TAlarm humid = first;
    humid.Quantity = TExcursionQuantity::AbsHumidity;
    TAlarm low = first;
    low.High = false;
    for (TAlarm* a : {&humid, &low})
        EXPECT_TRUE(RaiseOn(transaction, *a));
    TAlarm later = first;
    later.Start += 5 * kMinute;
    EXPECT_FALSE(RaiseOn(transaction, later));
    EXPECT_EQ(later.Id, first.Id);
    ASSERT_TRUE(AlarmStore::Act(transaction, first.Id, [&](TAlarm& A) {
                    return Return(A, kNow - 2 * kMinute, kNow);
                }).Done());
    TAlarm next = first;
    next.Id = 0;
    next.Start = kNow;
    EXPECT_TRUE(RaiseOn(transaction, next));
    EXPECT_NE(next.Id, first.Id);
    // Read back as written.
    const TAlarm stored = AlarmStore::Load(transaction, first.Id);
    EXPECT_EQ(stored.Machine, QStringLiteral("BF3070"));
    EXPECT_EQ(stored.Workroom, kRoom);
    EXPECT_NEAR(stored.Start, first.Start, 1e-7);
    EXPECT_EQ(stored.Peak, 38.25);
    EXPECT_EQ(stored.Bound, 35);
    EXPECT_EQ(stored.Priority, TAlarmPriority::Medium);
    EXPECT_EQ(stored.State, TAlarmState::ReturnedUnacked);
    EXPECT_NEAR(stored.End, kNow - 2 * kMinute, 1e-7);
}

// Steps are taken on the row as stored: an acknowledgement on one PC is seen by the next step
// on another, a second acknowledgement is refused, the service's return ends an acknowledged
// alarm; every step has its log line, with the actor and the comment exactly as typed.
TEST_F(AlarmStoreTest, StepsAreTakenOnTheStoredRowAndLogged) {
    TAlarm alarm = Hot(QStringLiteral("BF3101"), kNow - 10 * kMinute);
    ASSERT_TRUE(RaiseOn(transaction, alarm));
    const qint64 mark = AlarmStore::ChangeMark(transaction);
    const TActor a{QStringLiteral("lihua"), QStringLiteral("PC-3")},
        b{QStringLiteral("王工"), QStringLiteral("PC-7")};
    const QString comment = QStringLiteral("空调 BF'3101\"; drop table climate_alarms; -- <b>检修</b>");
    const TAlarmStep ack =
        AlarmStore::Act(transaction, alarm.Id, [&](TAlarm& A) { return Acknowledge(A, a, kNow, comment); });
    EXPECT_TRUE(ack.Done()) << ack.Refusal.toStdString();
    EXPECT_GT(AlarmStore::ChangeMark(transaction), mark);
    const TAlarmStep twice = AlarmStore::Act(otherTransaction, alarm.Id,
                                             [&](TAlarm& A) { return Acknowledge(A, b, kNow, QString()); });
    EXPECT_FALSE(twice.Done()) << "acknowledged on the other PC already";
    const TAlarmStep back = AlarmStore::Act(otherTransaction, alarm.Id,
                                            [&](TAlarm& A) { return Return(A, kNow, kNow + kMinute); });
    EXPECT_TRUE(back.Done()) << back.Refusal.toStdString();
    const TAlarm stored = AlarmStore::Load(transaction, alarm.Id);
    EXPECT_EQ(stored.State, TAlarmState::Ended);
    EXPECT_NEAR(stored.End, kNow, 1e-7);
    const std::vector<TAlarmAction> log = AlarmStore::Log(transaction, alarm.Id);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1].Action, QStringLiteral("acknowledge"));
    EXPECT_EQ(log[1].By.Text(), QStringLiteral("lihua@PC-3"));
    EXPECT_EQ(log[1].Comment, comment);
    EXPECT_EQ(log[1].From, TAlarmState::ActiveUnacked);
    EXPECT_EQ(log[1].To, TAlarmState::ActiveAcked);
    EXPECT_EQ(log[2].Action, QStringLiteral("return"));
    EXPECT_EQ(log[2].To, TAlarmState::Ended);
    // An ended alarm leaves the open list; a missing one is refused.
    for (const TAlarm& open : AlarmStore::Open(transaction))
        EXPECT_NE(open.Id, alarm.Id);
    EXPECT_FALSE(AlarmStore::Act(transaction, 0, [&](TAlarm& A) {
                     return Acknowledge(A, a, kNow, QString());
                 }).Done());
}

TEST_F(AlarmStoreTest, ShelvingIsStoredAndEndsByItself) {
    TAlarm alarm = Hot(QStringLiteral("BF3102"), kNow - 10 * kMinute);
    ASSERT_TRUE(RaiseOn(transaction, alarm));
    const TActor a{QStringLiteral("lihua"), QStringLiteral("PC-3")};
    ASSERT_TRUE(AlarmStore::Act(transaction, alarm.Id, [&](TAlarm& A) {
                    return Shelve(A, a, kNow, kNow + 60 * kMinute, QStringLiteral("空调检修"));
                }).Done());
    TAlarm stored = AlarmStore::Load(transaction, alarm.Id);
    EXPECT_TRUE(stored.Shelved());
    EXPECT_EQ(stored.ShelveReason, QStringLiteral("空调检修"));
    const TAlarmStep early = AlarmStore::Act(transaction, alarm.Id,
                                             [&](TAlarm& A) { return ShelvingDue(A, kNow + 59 * kMinute); });
    EXPECT_FALSE(early.Action.has_value());
    EXPECT_TRUE(AlarmStore::Load(transaction, alarm.Id).Shelved());
    const TAlarmStep due = AlarmStore::Act(transaction, alarm.Id,
                                           [&](TAlarm& A) { return ShelvingDue(A, kNow + 60 * kMinute); });
    EXPECT_TRUE(due.Action.has_value());
    stored = AlarmStore::Load(transaction, alarm.Id);
    EXPECT_FALSE(stored.Shelved());
    EXPECT_EQ(AlarmStore::Log(transaction, alarm.Id).size(), 3u) << "raise, shelve, unshelve";
}

TEST_F(AlarmStoreTest, MachinesGoOutOfServiceWithAReasonAndComeBack) {
    const TActor a{QStringLiteral("lihua"), QStringLiteral("PC-3")};
    EXPECT_THROW(AlarmStore::TakeOutOfService(transaction, kMachine, a, kNow, QStringLiteral(" ")),
                 Exception);
    EXPECT_TRUE(AlarmStore::TakeOutOfService(transaction, kMachine, a, kNow, QStringLiteral("传感器坏了")));
    EXPECT_FALSE(AlarmStore::TakeOutOfService(otherTransaction, kMachine, a, kNow, QStringLiteral("又一次")))
        << "out already";
    std::vector<AlarmStore::TOutOfService> out;
    for (const auto& m : AlarmStore::OutOfService(transaction))
        if (m.Machine == kMachine)
            out.push_back(m);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].Reason, QStringLiteral("传感器坏了"));
    EXPECT_EQ(out[0].By.Text(), QStringLiteral("lihua@PC-3"));
    EXPECT_TRUE(AlarmStore::PutBackInService(transaction, kMachine, a, kNow + kMinute));
    EXPECT_FALSE(AlarmStore::PutBackInService(transaction, kMachine, a, kNow + kMinute));
    EXPECT_EQ(admin->Scalar(QStringLiteral("select group_concat(action order by id) from climate_alarm_log "
                                           "where machine_num = '%1'")
                                .arg(kMachine)),
              QStringLiteral("out_of_service,in_service"));
}
