// The plant watch against the private server, minute by minute on a clock of the test's own: a
// workroom of twelve machines on a day of its own. A hot machine raises one alarm with the true
// start and end that the samples give (worked out here from the raw samples), however often the
// watch restarts and however many watches run; a machine out of service raises nothing; twelve
// machines hot at once are one flood.

#include "service/plant_watch.h"

#include "common/hot_samples.h"
#include "common/qt_print.h"
#include "common/test_db.h"
#include "model/climate.h"
#include "plantdb/alarm_store.h"
#include "sql/sql_db.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

constexpr double kMinute = 1.0 / 1440;

class PlantWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        AlarmStore::CreateTables(transaction);
        Clean();
        QStringList machines;
        for (int i = 0; i < 12; ++i)
            machines.append(Machine(i));
        admin->InsertPlan(kRoom, 20000, machines, 6, 3000);
    }
    void TearDown() override { Clean(); }
    void Clean() {
        const std::vector<std::pair<QString, QVariant>> w{{QStringLiteral("w"), kRoom}};
        admin->Exec(QStringLiteral("delete from machine_running_rec where machine_num like :p"),
                    {{QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
        admin->Exec(
            QStringLiteral("delete from climate_alarm_log where workroom = :w or machine_num like :p"),
            {{QStringLiteral("w"), kRoom}, {QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
        admin->Exec(QStringLiteral("delete from climate_alarms where workroom = :w"), w);
        admin->Exec(QStringLiteral("delete from climate_out_of_service where machine_num like :p"),
                    {{QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
        admin->Exec(QStringLiteral("delete from machines where machine_num like :p"),
                    {{QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                        w);
    }
    QString Machine(int I) const { return kPrefix + QString::number(101 + I); }
    TDateTime At(int Hour, int Minute) const {
        return QDateTimeToDateTime(QDateTime(kDay, QTime(Hour, Minute)));
    }
    // A sample a minute for every machine from 08:00 to 12:00, 28 degC and 60 %; Hot(I, Minute)
    // machines at 45 degC in air of the same absolute humidity.
    void WriteSamples(const std::function<bool(int, int)>& Hot) {
        QStringList rows;
        for (int m = 0; m <= 240; ++m)
            for (int i = 0; i < 12; ++i) {
                const bool hot = Hot(i, m);
                rows.append(HotOrNormalSample(Machine(i),
                                              QDateTime(kDay, QTime(8, 0))
                                                  .addSecs(60 * m)
                                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                              hot));
            }
        admin->InsertSamples(rows);
    }
    std::vector<TAlarm> Alarms() {
        std::vector<TAlarm> alarms;
        const QString ids = admin->Scalar(
            QStringLiteral("select group_concat(id order by id) from climate_alarms where workroom = '%1'")
                .arg(kRoom));
        for (const QString& id : ids.split(QLatin1Char(','), Qt::SkipEmptyParts))
            alarms.push_back(AlarmStore::Load(transaction, id.toLongLong()));
        return alarms;
    }
    TPlantWatch NewWatch() {
        return TPlantWatch(transaction, [this](TSQLTransaction&) { return QStringList{kRoom}; });
    }

    // Each test on a day, a workroom and machines of its own.
    const int kCase = ::testing::UnitTest::GetInstance()->current_test_info()->line() % 89;
    const QDate kDay = QDate(2016, 1, 1).addDays(kCase);
    const QString kRoom = QStringLiteral("监视测试车间%1").arg(kCase);
    const QString kPrefix = QStringLiteral("PW%1").arg(kCase, 2, 10, QLatin1Char('0'));
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
};

} // namespace

// The plant's machines name their workroom with a building before it ("B.三车间"); the plans,
// built-in and stored, go by the workroom's own name, as the window's list shows it.
TEST_F(PlantWatchTest, TheWatchedWorkroomsAreNamedAsTheirPlans) {
    const QString unplanned = kRoom + QStringLiteral("乙");
    const QString planned = QStringLiteral("Q.") + kRoom, other = QStringLiteral("R.") + unplanned;
    for (const auto& [machine, position] :
         {std::pair{Machine(0), planned}, std::pair{Machine(1), planned}, std::pair{Machine(20), other}})
        admin->Exec(QStringLiteral("insert into machines (machine_num, machine_class, machine_position) "
                                   "values (:m, '包覆机', :p)"),
                    {{QStringLiteral("m"), QVariant(machine)}, {QStringLiteral("p"), QVariant(position)}});
    const QStringList names = PlantWorkrooms(transaction);
    EXPECT_EQ(names.count(kRoom), 1) << names.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(names.count(unplanned), 1) << names.join(QLatin1Char(',')).toStdString();
    for (const QString& name : names)
        EXPECT_FALSE(name.contains(QLatin1Char('.'))) << name.toStdString();
}

TEST_F(PlantWatchTest, AHotMachineIsOneAlarmWithItsTrueStartThroughRestartsAndASecondWatch) {
    // Machine 0 hot 10:00-10:39; machine 1 as well, but out of service.
    WriteSamples([](int I, int M) { return I <= 1 && M >= 120 && M <= 159; });
    ASSERT_TRUE(AlarmStore::TakeOutOfService(transaction, Machine(1),
                                             {QStringLiteral("lihua"), QStringLiteral("PC-3")}, At(9, 0),
                                             QStringLiteral("传感器坏了")));
    const auto [start, end] = HotSpan(120, 159);
    ASSERT_GT(start, 0);
    ASSERT_GT(end, start);

    // One watch from 10:05 to 10:30, then a restart (a new watch) and a second watch beside it.
    int raised = 0, skipped = 0;
    {
        TPlantWatch first = NewWatch();
        for (int m = 125; m <= 150; ++m) {
            const auto r = first.Step(At(8, 0) + m * kMinute);
            EXPECT_TRUE(r.Errors.isEmpty()) << r.Errors.join(QLatin1Char('|')).toStdString();
            raised += r.Raised;
            skipped += r.Skipped;
        }
    }
    EXPECT_EQ(raised, 1);
    EXPECT_EQ(skipped, 1) << "the machine out of service";
    TPlantWatch restarted = NewWatch(), second = NewWatch();
    for (int m = 151; m <= 200; ++m)
        for (TPlantWatch* w : {&restarted, &second}) {
            const auto r = w->Step(At(8, 0) + m * kMinute);
            EXPECT_EQ(r.Raised, 0) << m << ": raised once already";
        }
    const std::vector<TAlarm> alarms = Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    const TAlarm& a = alarms[0];
    EXPECT_EQ(a.Machine, Machine(0));
    EXPECT_EQ(a.Quantity, TExcursionQuantity::Temperature);
    EXPECT_TRUE(a.High);
    EXPECT_FALSE(a.StartOpen);
    EXPECT_EQ(DateTimeToQDateTime(a.Start), QDateTime(kDay, QTime(8, 0)).addSecs(60 * start));
    EXPECT_EQ(DateTimeToQDateTime(a.End), QDateTime(kDay, QTime(8, 0)).addSecs(60 * end));
    EXPECT_EQ(a.State, TAlarmState::ReturnedUnacked);
    EXPECT_NEAR(a.Peak, 45, 1e-9);
    EXPECT_EQ(a.Bound, 35);
    EXPECT_TRUE(a.Notify);
    // Its log: raised once, returned once (the two watches took their turns on the row).
    std::vector<QString> steps;
    for (const TAlarmAction& x : AlarmStore::Log(transaction, a.Id))
        if (x.Action != QLatin1String("priority"))
            steps.push_back(x.Action);
    EXPECT_EQ(steps, (std::vector<QString>{QStringLiteral("raise"), QStringLiteral("return")}));
}

// An excursion that came and went while no watch ran is recorded when one starts, returned.
TEST_F(PlantWatchTest, WhatHappenedWhileNoWatchRanIsRecorded) {
    WriteSamples([](int I, int M) { return I == 5 && M >= 30 && M <= 59; });
    TPlantWatch watch = NewWatch();
    const auto r = watch.Step(At(11, 0));
    EXPECT_TRUE(r.Errors.isEmpty()) << r.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(r.Workrooms, 1);
    EXPECT_EQ(r.Raised, 1);
    EXPECT_EQ(r.Returned, 1);
    const std::vector<TAlarm> alarms = Alarms();
    ASSERT_EQ(alarms.size(), 1u);
    EXPECT_EQ(alarms[0].Machine, Machine(5));
    EXPECT_EQ(alarms[0].State, TAlarmState::ReturnedUnacked);
    const auto [start, end] = HotSpan(30, 59);
    EXPECT_EQ(DateTimeToQDateTime(alarms[0].Start), QDateTime(kDay, QTime(8, 0)).addSecs(60 * start));
    EXPECT_EQ(DateTimeToQDateTime(alarms[0].End), QDateTime(kDay, QTime(8, 0)).addSecs(60 * end));
    // Its peak and priority are the whole excursion's, not those it had when it first lasted.
    EXPECT_NEAR(alarms[0].Peak, 45, 1e-9);
    EXPECT_EQ(alarms[0].Priority, TAlarmPriority::High);
}

// A service started late looks back over a flood that is long over and one machine hot since:
// the flood alarm is recorded and returned as it calmed down, and the newer alarm is told.
TEST_F(PlantWatchTest, AnAlarmHoursAfterAFloodInTheLookBackIsTold) {
    WriteSamples([](int I, int M) { return (I < 11 && M >= 10 && M < 60) || (I == 11 && M >= 180); });
    TPlantWatch watch = NewWatch();
    watch.Step(At(11, 40));
    const std::vector<TAlarm> alarms = Alarms();
    ASSERT_EQ(alarms.size(), 13u) << "eleven, the flood and the twelfth";
    TDateTime floodStart = 0;
    for (const TAlarm& a : alarms)
        if (a.Flood) {
            floodStart = a.Start;
            EXPECT_NE(a.End, 0) << "returned";
            EXPECT_LT(a.End, At(9, 0)) << qPrintable(DateTimeToQDateTime(a.End).toString());
            EXPECT_NEAR((a.End - a.Start) / kMinute, 10, 1e-6);
        }
    ASSERT_NE(floodStart, 0);
    const auto newest =
        std::find_if(alarms.begin(), alarms.end(), [&](const TAlarm& a) { return a.Machine == Machine(11); });
    ASSERT_NE(newest, alarms.end());
    EXPECT_TRUE(newest->Notify);
    EXPECT_TRUE(newest->Active());
    EXPECT_EQ(newest->End, 0);
}

// Twelve machines hot at once: twelve alarms and one flood alarm; the eleventh and twelfth are
// recorded without notices. A watch started anew raises nothing twice; one whose look-back finds
// no flood (here: the samples gone) returns the flood alarm the first one left open.
TEST_F(PlantWatchTest, TwelveAtOnceAreOneFlood) {
    WriteSamples([](int, int M) { return M >= 60; });
    {
        TPlantWatch watch = NewWatch();
        for (int m = 60; m <= 63; ++m)
            watch.Step(At(8, 0) + m * kMinute);
    }
    const auto count = [&](bool Open) {
        int floods = 0, machines = 0, silent = 0;
        for (const TAlarm& a : Alarms()) {
            if (a.Flood) {
                ++floods;
                EXPECT_EQ(a.Priority, TAlarmPriority::High);
                EXPECT_EQ(a.End == 0, Open);
                continue;
            }
            ++machines;
            silent += !a.Notify;
        }
        EXPECT_EQ(floods, 1);
        EXPECT_EQ(machines, 12);
        EXPECT_EQ(silent, 2);
    };
    count(true);
    {
        TPlantWatch restarted = NewWatch();
        EXPECT_EQ(restarted.Step(At(8, 0) + 64 * kMinute).Raised, 0);
    }
    count(true);
    admin->Exec(QStringLiteral("delete from machine_running_rec where machine_num like :p"),
                {{QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
    TPlantWatch later = NewWatch();
    EXPECT_EQ(later.Step(At(8, 0) + 100 * kMinute).Raised, 0);
    count(false);
}
