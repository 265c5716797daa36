#include "model/sample_store.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "sql/sql_db.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

std::string Shown(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz")).toStdString();
}

// A day of the past of its own (the server's clock must be past a window for the store to
// answer it), filled with a day of 三车间's samples: one a minute per machine at a second of
// its own, with machines that never report, machines silent for hours, zero temperatures and a
// machine number written in another letter case.
class SampleStoreTest : public ::testing::Test {
protected:
    const QDate day{2019, 3, 6};

    void SetUp() override {
        admin = std::make_unique<TAdminDb>(db);
        Clean();
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        layout.SetWorkroom(QStringLiteral("三车间"), 200, 200);
    }
    void TearDown() override { Clean(); }
    virtual void Clean() {
        admin->Exec(QStringLiteral("delete from machine_running_rec where rec_time >= '2019-03-05 23:00' and "
                                   "rec_time < '2019-03-07 01:00' and machine_num not like 'N%'"));
    }
    std::unique_ptr<TSQLQuery> Query() {
        auto q = std::make_unique<TSQLQuery>(&transaction);
        q->Options = TSQLQueryOption::sqoAutoCommit | TSQLQueryOption::sqoKeepOpenOnCommit;
        return q;
    }
    TDateTime At(int Minute, int Second = 0, int Ms = 0) const {
        return QDateTimeToDateTime(
            QDateTime(day, QTime(0, 0)).addMSecs((Minute * 60LL + Second) * 1000 + Ms));
    }

    // Writes the day's samples.
    void FillDay() {
        std::mt19937 random(20190306);
        std::uniform_real_distribution<double> noise(-1, 1);
        QStringList rows;
        for (int i = 0; i < layout.MachineCount; ++i) {
            if (i % 17 == 5)
                continue; // never reports
            QString name = layout.Machines[static_cast<size_t>(i)].Name;
            if (i == 9)
                name = name.toLower();       // the server groups it with nothing else, by its collation
            const int second = (i * 7) % 60; // machines 0 and 60 report on the minute: window bounds
            const int gapFrom = i % 5 == 0 ? (i * 37) % 1200 : -1; // silent for three hours
            for (int minute = 0; minute < 1440; ++minute) {
                if (gapFrom >= 0 && minute >= gapFrom && minute < gapFrom + 180)
                    continue;
                const double t = minute % 97 == i % 97
                                     ? 0 // a zero temperature: not a sample
                                     : 24 + 6 * std::sin(minute / 200.0 + i) + noise(random) / 3;
                const double rh = 60 + 8 * std::cos(minute / 150.0 + i) + noise(random);
                rows.append(TAdminDb::Sample(name,
                                             QDateTime(day, QTime(0, 0))
                                                 .addSecs(minute * 60LL + second)
                                                 .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                             t, rh));
            }
        }
        admin->InsertSamples(rows);
    }

    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    TWorkRoomMachineLayout layout;
};

} // namespace

// The averages of a hundred windows across the day, held in memory, against the server's own
// avg: the same machines in the same order, the same values to 1e-12.
TEST_F(SampleStoreTest, WindowAveragesEqualTheServers) {
    LoadSystemClientLibrary();
    FillDay();
    const QString machines = layout.QuotedMachineList();
    const TSampleStore store = PlantDb::SamplesOfSpan(transaction, machines, At(0), At(1439));
    EXPECT_GT(store.SampleCount(), 150000u);
    int withSilent = 0;
    for (int k = 0; k < 100; ++k) {
        // On the minute (windows ending on samples), on the half minute, and off by milliseconds.
        const TDateTime time = At(10 + k * 14, k % 3 == 1 ? 30 : 0, k % 3 == 2 ? 500 : 0);
        ASSERT_TRUE(store.Covers(machines, time)) << k;
        const TReadingRows server = PlantDb::ReadingsAverages(transaction, machines, time);
        const TReadingRows memory = store.Readings(time);
        ASSERT_EQ(memory.size(), server.size()) << "time " << Shown(time);
        if (static_cast<int>(server.size()) < layout.MachineCount - 8)
            ++withSilent;
        for (size_t i = 0; i < server.size(); ++i) {
            const TReadingRow &s = server[i], &m = memory[i];
            ASSERT_TRUE(TWorkRoomMachineLayout::SameMachineNumber(s.Name, m.Name))
                << s.Name.toStdString() << " / " << m.Name.toStdString() << " at " << Shown(time);
            EXPECT_NEAR(m.Temperature, s.Temperature, 1e-12) << s.Name.toStdString() << " at " << Shown(time);
            EXPECT_NEAR(m.RH, s.RH, 1e-12) << s.Name.toStdString() << " at " << Shown(time);
            EXPECT_EQ(m.TemperatureNull, s.TemperatureNull);
            EXPECT_EQ(m.RHNull, s.RHNull);
        }
    }
    EXPECT_GT(withSilent, 20) << "the gaps were not met";
}

// What the store does not hold it does not answer: other machines, windows reaching out of the
// span, and windows the server's clock had not passed when the samples were read.
TEST(SampleStore, CoversOnlyWhatWasRead) {
    const auto at = [](int Hour, int Minute) {
        return QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(Hour, Minute)));
    };
    const QString machines = QStringLiteral("'BF3001','BF3002'");
    const TSampleStore store = TSampleStore::Empty(machines, at(8, 0), at(16, 0), at(12, 0));
    const struct {
        const char* what;
        QString machines;
        TDateTime time;
        bool covered;
    } cases[] = {
        {"inside", machines, at(9, 0), true},
        {"the span's first time", machines, at(8, 0), true},
        {"other machines", QStringLiteral("'BF3001'"), at(9, 0), false},
        {"before the span", machines, at(7, 59), false},
        {"two minutes before the server's clock", machines, at(11, 48), true},
        {"ending after the server's clock less two minutes", machines, at(11, 49), false},
        {"after the server's clock", machines, at(14, 0), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(store.Covers(c.machines, c.time), c.covered) << c.what;
    EXPECT_FALSE(TSampleStore().Covers(QString(), at(9, 0))) << "nothing loaded";
}

// Samples added out of order and under numbers the server holds equal: one average each, and a
// window of NULL humidities averages to NULL as avg does.
TEST(SampleStore, AveragesAsTheServerGroups) {
    const auto at = [](int Minute, int Second) {
        return QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(8, Minute, Second)));
    };
    TSampleStore store =
        TSampleStore::Empty(QStringLiteral("'BF3001','BF3002'"), at(0, 0), at(59, 0), at(59, 0));
    store.Add(QStringLiteral("BF3001"), at(30, 0), 30, 60);
    store.Add(QStringLiteral("bf3001 "), at(20, 0), 20, 50);
    store.Add(QStringLiteral("BF3001"), at(19, 59), 99, 99); // just outside the window of 08:30
    store.Add(QStringLiteral("BF3002"), at(29, 0), 25, 0, true);
    store.Add(QStringLiteral("BF3001"), at(40, 1), 99, 99);
    const TReadingRows rows = store.Readings(at(30, 0));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].Name, QStringLiteral("BF3001")) << "named as first returned";
    EXPECT_EQ(rows[0].Temperature, 25);
    EXPECT_EQ(rows[0].RH, 55);
    EXPECT_EQ(rows[1].Temperature, 25);
    EXPECT_TRUE(rows[1].RHNull);
}

// The newest sample of each machine comes from the last entry of its index alone: ten machines
// of a whole day of samples each cost the server about ten index reads, not the day's rows,
// whatever it knows of the table's statistics.
// The newest samples' tests write machines of their own (NS…, NA…) and each removes only its
// own: the tests run side by side with the day's and with each other.
class NewestSamplesTest : public SampleStoreTest {
protected:
    void Clean() override {}
};

TEST_F(NewestSamplesTest, TheNewestSamplesAreOneIndexReadEach) {
    const auto clean = [&] {
        admin->Exec(QStringLiteral("delete from machine_running_rec where machine_num like 'NS%'"));
    };
    clean();
    QStringList machines, rows;
    for (int i = 0; i < 10; ++i) {
        machines.append(QStringLiteral("NS%1").arg(i + 1, 4, 10, QLatin1Char('0')));
        for (int minute = 0; minute < 1440 - i; ++minute)
            rows.append(TAdminDb::Sample(machines.back(),
                                         QDateTime(day, QTime(0, 0))
                                             .addSecs(minute * 60LL)
                                             .toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")),
                                         25, 60));
    }
    admin->InsertSamples(rows);
    machines.append(QStringLiteral("NS9999")); // no sample at all
    connection.ExecuteDirect(QStringLiteral("flush status"));
    const std::vector<std::pair<QString, TDateTime>> newest =
        PlantDb::NewestSamples(transaction, machines).Newest;
    ASSERT_EQ(newest.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(newest[static_cast<size_t>(i)].first, machines[i]);
        EXPECT_EQ(Shown(newest[static_cast<size_t>(i)].second), Shown(At(1439 - i)))
            << machines[i].toStdString();
    }
    const auto q = Query();
    q->SetSQL(QStringLiteral("select sum(variable_value) from information_schema.session_status "
                             "where variable_name like 'HANDLER_READ%'"));
    q->Open();
    EXPECT_LT(q->AsInteger(0), 200) << "index reads for 11 machines of 14 355 samples";
    clean();
}

// The newest samples go by the server's clock: a sample up to two minutes ahead of it is the
// feeder's clock a little fast and counts; one two hours ahead is left out, and counted.
TEST_F(NewestSamplesTest, TheNewestSamplesStopAtTheServersClock) {
    const auto clean = [&] {
        admin->Exec(QStringLiteral("delete from machine_running_rec where machine_num like 'NA00__'"));
    };
    clean();
    const auto q = Query();
    q->SetSQL(QStringLiteral("select date_format(now(), '%Y-%m-%d %H:%i:%s')"));
    q->Open();
    const QDateTime server = QDateTime::fromString(q->AsString(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    q->Close();
    ASSERT_TRUE(server.isValid());
    const struct {
        const char* Machine;
        int LastAheadSeconds; // of its last sample, against the server's clock
        bool Taken;
    } cases[] = {
        {"NA0001", -600, true}, {"NA0002", 60, true}, {"NA0003", 7200, false}, {"NA0004", 86400, false}};
    QStringList machines, rows;
    const auto text = [](const QDateTime& T) { return T.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    for (const auto& c : cases) {
        machines.append(QString::fromLatin1(c.Machine));
        rows.append(TAdminDb::Sample(machines.back(), text(server.addSecs(-3600)), 25, 60));
        rows.append(TAdminDb::Sample(machines.back(), text(server.addSecs(c.LastAheadSeconds)), 25, 60));
    }
    admin->InsertSamples(rows);
    const PlantDb::TNewestSamples newest = PlantDb::NewestSamples(transaction, machines);
    clean();
    ASSERT_EQ(newest.Newest.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(newest.Newest[i].first, QString::fromLatin1(c.Machine));
        EXPECT_EQ(Shown(newest.Newest[i].second),
                  Shown(QDateTimeToDateTime(server.addSecs(c.Taken ? c.LastAheadSeconds : -3600))))
            << c.Machine;
    }
    EXPECT_EQ(newest.Ahead, 2) << "the two samples hours ahead";
}
