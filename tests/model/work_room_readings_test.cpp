/*
 * Runs LoadReadings against a test database, from stored samples to averages, gap filling,
 * extremes and cached answers. The fixture writes samples through the admin object, while the
 * layout reads through its ReadReadings callback on a connection that a test can close to make
 * queries fail. LoadReadings fetches averages around the given time, ignores implausible ones,
 * stores the rest in the machines and calls OnCompute when there is something to draw. SetUp
 * therefore has to open the connection, set the callback and choose the hall before a test loads.
 * The name comparison is also tested alone, without a database.
 */
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "support/run_log.h"

#include <QFile>
#include <cmath>

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace {

const QString kHall3 = QStringLiteral("三车间");

// Day has to be the day of the test's fixture; on another day the load would look where the test
// has stored no samples.
TDateTime At(int Day, int Hour, int Minute, int Second = 0) {
    return QDateTimeToDateTime(QDateTime(QDate(2031, 1, Day), QTime(Hour, Minute, Second)));
}

// Each test works on its own day of 2031, so tests running side by side never meet.
class ReadingsTest : public ::testing::Test {
protected:
    explicit ReadingsTest(int Day) : day(Day) {}
    void SetUp() override {
        // The folder has to exist before the option file can be written into it.
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        // Rows left by an aborted run would otherwise be averaged into this one.
        Clean();
        // The model is given its queries: here on a connection of the test's own, counted.
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        // Counts before it asks, so a query that fails is counted as well. The lambda holds the
        // fixture's this pointer and must not be used after the fixture is gone.
        layout.ReadReadings = [this](const QString& Machines, TDateTime Time) {
            ++queries;
            return PlantDb::ReadingsAverages(transaction, Machines, Time);
        };
        layout.SetWorkroom(kHall3, 440, 467);
    }
    // Cleaning goes through admin, so it does not depend on connection, which some tests close.
    void TearDown() override { Clean(); }
    // Removes one day: midnight is included, the next midnight is not, so the neighbouring
    // fixture's rows stay. For day 2 the range is 2031-01-02 00:00:00 up to 2031-01-03 00:00:00.
    void Clean() {
        admin->Exec(
            QStringLiteral("delete from machine_running_rec where rec_time >= :a and rec_time < :b"),
            {{QStringLiteral("a"), QStringLiteral("2031-01-%1 00:00:00").arg(day, 2, 10, QLatin1Char('0'))},
             {QStringLiteral("b"),
              QStringLiteral("2031-01-%1 00:00:00").arg(day + 1, 2, 10, QLatin1Char('0'))}});
    }
    // The name is stored as given, with its case and trailing blanks, which the loose matching
    // tests need. Numbers are padded to two digits, so 9, 1, 0 becomes 09:01:00.
    void Sample(const char* Machine, int Hour, int Minute, int Second, double T, double RH) {
        admin->Exec(QStringLiteral("insert into machine_running_rec (machine_num, rec_time, temperature, RH) "
                                   "values (:m, :t, :temp, :rh)"),
                    {{QStringLiteral("m"), QString::fromLatin1(Machine)},
                     {QStringLiteral("t"), QStringLiteral("2031-01-%1 %2:%3:%4")
                                               .arg(day, 2, 10, QLatin1Char('0'))
                                               .arg(Hour, 2, 10, QLatin1Char('0'))
                                               .arg(Minute, 2, 10, QLatin1Char('0'))
                                               .arg(Second, 2, 10, QLatin1Char('0'))},
                     {QStringLiteral("temp"), T},
                     {QStringLiteral("rh"), RH}});
    }
    // Compares exactly with the names of the plan, so BF3012 must be asked for in upper case even
    // when its sample was stored as bf3012. The reference is valid only until the layout rebuilds
    // its machines.
    const TMachinePos& M(const char* Name) {
        for (const TMachinePos& m : layout.Machines)
            if (m.Name == QString::fromLatin1(Name))
                return m;
        throw Exception("no such machine");
    }

    int day;
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    // Declared after connection because it takes its address; members are destroyed in reverse
    // order, so the transaction goes first.
    TSQLTransaction transaction{&connection};
    int queries = 0;
    TWorkRoomMachineLayout layout;
};

// GoogleTest creates fixtures without arguments, so this class and the four below exist to supply
// the day. A new fixture needs a day that no other one uses.
class ReadingsWindowTest : public ReadingsTest {
protected:
    ReadingsWindowTest() : ReadingsTest(1) {}
};
class ReadingsCacheTest : public ReadingsTest {
protected:
    ReadingsCacheTest() : ReadingsTest(2) {}
};
class ReadingsEmptyTest : public ReadingsTest {
protected:
    ReadingsEmptyTest() : ReadingsTest(3) {}
};
class ReadingsExtremesTest : public ReadingsTest {
protected:
    ReadingsExtremesTest() : ReadingsTest(4) {}
};
class ReadingsPlausibleTest : public ReadingsTest {
protected:
    ReadingsPlausibleTest() : ReadingsTest(5) {}
};

} // namespace

TEST_F(ReadingsWindowTest, BoundsIncludedZeroTemperaturesLeftOut) {
    // Window for 12:00 is 11:50:00 .. 12:10:00, both ends included.
    Sample("BF3001", 11, 50, 0, 20, 50);
    Sample("BF3001", 12, 10, 0, 30, 70);
    Sample("BF3001", 11, 49, 59, 99, 99); // just outside
    Sample("BF3001", 12, 10, 1, 99, 99);  // just outside
    Sample("BF3001", 12, 0, 0, 0, 99);    // temperature 0: not a sample
    Sample("BF3120", 12, 0, 0, 26, 64);
    int computed = 0;
    // SetWorkroom has installed a handler. It is wrapped, not replaced, so that the call is
    // counted and the grids are still computed.
    const auto compute = layout.OnCompute;
    layout.OnCompute = [&](TWorkRoomMachineLayout* s) {
        ++computed;
        compute(s);
    };
    ASSERT_TRUE(layout.LoadReadings(At(1, 12, 0)));
    EXPECT_EQ(computed, 1);
    EXPECT_EQ(layout.LoadedTime, At(1, 12, 0));
    EXPECT_TRUE(layout.HasData());
    // (20 + 30) / 2 = 25 and (50 + 70) / 2 = 60. With the zero sample counted in, the temperature
    // would be 50 / 3 = 16.7.
    EXPECT_EQ(M("BF3001").Temperature, 25);
    EXPECT_EQ(M("BF3001").RH, 60);
    // Worked out from the averaged temperature and RH, not averaged over the humidities of the
    // single samples.
    EXPECT_DOUBLE_EQ(M("BF3001").AbsHumidity, TWorkRoomMachineLayout::AbsoluteHumidity(25, 60));
    EXPECT_TRUE(M("BF3001").Reported);
    EXPECT_EQ(M("BF3120").Temperature, 26);
    // Silent machines were filled from their neighbours for the fields, but did not report.
    EXPECT_FALSE(M("BF3050").Reported);
    EXPECT_NE(M("BF3050").RH, 0);
    // One value per grid cell, 440 columns by 467 rows.
    EXPECT_EQ(layout.TempGrid.size(), 440u * 467u);
}

TEST_F(ReadingsCacheTest, SameMinuteAnswersWithoutAQuery) {
    Sample("BF3010", 9, 0, 0, 22, 55);
    const TDateTime t = At(2, 9, 0);
    ASSERT_TRUE(layout.LoadReadings(t));
    EXPECT_EQ(queries, 1);

    // Times are counted in days, so 30 s is 30 / 86400. The offsets 59.9 and 61 stay clear of
    // exactly 60 s, where rounding could tip the result. The case that queries comes last because
    // a successful load moves LoadedTime, from which the next case would be measured.
    const struct {
        const char* what;
        double offsetSeconds;
        bool queries;
    } cases[] = {{"same time", 0, false},
                 {"30 s later", 30, false},
                 {"59.9 s later", 59.9, false},
                 {"61 s later", 61, true}};
    for (const auto& c : cases) {
        const int before = queries;
        EXPECT_TRUE(layout.LoadReadings(t + c.offsetSeconds / 86400)) << c.what;
        EXPECT_EQ(queries != before, c.queries) << c.what;
    }
}

TEST_F(ReadingsEmptyTest, NothingToLoad) {
    Sample("BF3001", 8, 0, 0, 0, 60); // only a zero temperature
    layout.LoadedTime = 0;
    int computed = 0;
    // Replaces the handler outright, since the only question is whether it gets called.
    layout.OnCompute = [&](TWorkRoomMachineLayout*) { ++computed; };
    EXPECT_FALSE(layout.LoadReadings(At(3, 8, 0)));
    EXPECT_FALSE(layout.LoadReadings(At(3, 20, 0))); // no sample at all
    EXPECT_EQ(computed, 0);
    EXPECT_EQ(layout.LoadedTime, 0);
    // The start values of the search are still in place: the minimum begins very high so that a
    // real reading replaces it, the maximum begins at 0.
    EXPECT_EQ(layout.MinTemp.Value, 2147483647.0);
    EXPECT_EQ(layout.MaxTemp.Value, 0);
    for (const TMachinePos& m : layout.Machines)
        ASSERT_EQ(m.RH, 0);

    // An empty floor plan asks nothing.
    layout.SetWorkroom(QStringLiteral("一车间"), 440, 467);
    const int before = queries;
    connection.Close(); // any query would now fail
    EXPECT_FALSE(layout.LoadReadings(At(3, 8, 0)));
    EXPECT_EQ(queries, before);
}

TEST_F(ReadingsExtremesTest, ExtremesOnlyAmongMachinesThatReported) {
    Sample("BF3002", 10, 0, 0, -3, 40);
    Sample("BF3003", 10, 0, 0, -5, 80);
    Sample("BF3004", 10, 0, 0, -5, 80);  // equal to BF3003: the first in result order keeps the place
    Sample("bf3005", 10, 0, 0, -41, 99); // below any sensor's range: no reading
    // A planted index that shows whether a load touches the extreme at all.
    layout.MaxTemp.Index = 7;
    ASSERT_TRUE(layout.LoadReadings(At(4, 10, 0)));
    EXPECT_EQ(M("BF3005").Reported, false) << "an implausible reading is no reading";
    // Index 2 is BF3003. BF3004 has the same -5, and only a strictly lower value takes the place.
    EXPECT_EQ(layout.MinTemp.Index, 2);
    EXPECT_EQ(layout.MinTemp.Value, -5);
    // All temperatures below 0: the maximum keeps its start value and its old machine.
    EXPECT_EQ(layout.MaxTemp.Value, 0);
    EXPECT_EQ(layout.MaxTemp.Index, 7);
    // 40 % at BF3002 is index 1; 80 % at BF3003 is index 2, and again BF3004 does not displace it.
    EXPECT_EQ(layout.MinRH.Index, 1);
    EXPECT_EQ(layout.MaxRH.Index, 2);
    EXPECT_EQ(layout.MaxRH.Value, 80);
    EXPECT_EQ(layout.GetMinRHPos().Name, QStringLiteral("BF3002"));
    // (Below 0 degC the absolute humidity formula goes negative too, so MaxAbsHum keeps its start.)
    for (const TExtreme* e : {&layout.MinTemp, &layout.MinRH, &layout.MaxRH, &layout.MinAbsHum})
        EXPECT_TRUE(layout.Machines[e->Index].Reported);

    // A failing query: readings cleared, nothing counts as loaded (a resize must not compute
    // fields from the cleared readings), the error reaches the caller.
    connection.Close();
    // An hour away from the loaded time, so the cache cannot answer and the closed connection is
    // really used.
    EXPECT_THROW(layout.LoadReadings(At(4, 11, 0)), Exception);
    EXPECT_FALSE(layout.HasData());
    EXPECT_EQ(M("BF3002").RH, 0);
    int computed = 0;
    layout.OnCompute = [&](TWorkRoomMachineLayout*) { ++computed; };
    // Same hall with a new size: after a successful load this would call for new fields, so a
    // count of 0 shows that the failed load left nothing to compute from.
    layout.SetWorkroom(kHall3, 300, 300);
    EXPECT_EQ(computed, 0);
}

TEST(MachineNumbers, MatchAsTheDatabaseGroupsThem) {
    // Two numbers are the same when they differ only in letter case or trailing blanks. A leading
    // blank or one more digit makes them different, so this is not a comparison by prefix.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"BF3012", "BF3012", true},   {"BF3012", "bf3012", true},
        {"BF3013", "BF3013 ", true},  {"BF3013", "bF3013   ", true},
        {"BF3013", " BF3013", false}, {"BF3013", "BF30130", false},
        {"BF3013", "BF3012", false},  {"", "", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            TWorkRoomMachineLayout::SameMachineNumber(QString::fromLatin1(c.a), QString::fromLatin1(c.b)),
            c.same)
            << "'" << c.a << "' '" << c.b << "'";
}

TEST_F(ReadingsPlausibleTest, ImplausibleReadingsCountAsSilentAndStoredNamesMatchLooselyOrNot) {
    // Started before the load, so that the message about implausible readings reaches the log file
    // read below.
    TRunLogLifetime log;
    Sample("BF3001", 9, 0, 0, 25, 60);
    Sample("BF3002", 9, 0, 0, -273, 50);  // below absolute zero
    Sample("BF3003", 9, 0, 0, 24, 500);   // RH over 100 %
    // Each value fits a double, but their sum of 2e308 exceeds the largest one, about 1.8e308.
    Sample("BF3004", 9, 0, 0, 1e308, 50); // the average overflows
    Sample("BF3004", 9, 1, 0, 1e308, 50);
    Sample("BF3005", 9, 0, 0, 91, 50);   // above the range
    Sample("BF3006", 9, 0, 0, 26, -0.5); // below the range
    Sample("BF3007", 9, 0, 0, 31, 0);    // a dead humidity sensor, on the warmest machine
    Sample("bf3012", 9, 0, 0, 30, 70);   // stored in lower case
    Sample("BF3013 ", 9, 0, 0, 20, 40);  // with a trailing blank
    ASSERT_TRUE(layout.LoadReadings(At(5, 9, 0)));
    for (const char* silent : {"BF3002", "BF3003", "BF3004", "BF3005", "BF3006", "BF3007"}) {
        EXPECT_FALSE(M(silent).Reported) << silent;
        // Silent machines may carry values filled in from their neighbours. These have to be
        // finite and within 0 to 100 %, which would fail if a rejected reading such as 500 % had
        // leaked in.
        EXPECT_TRUE(std::isfinite(M(silent).Temperature)) << silent;
        EXPECT_GE(M(silent).RH, 0) << silent;
        EXPECT_LE(M(silent).RH, 100) << silent;
    }
    const QStringList silent = layout.SilentMachines();
    for (const char* m : {"BF3002", "BF3003", "BF3004", "BF3005", "BF3006", "BF3007", "BF3008"})
        EXPECT_TRUE(silent.contains(QString::fromLatin1(m))) << m;
    for (const char* m : {"BF3001", "BF3012", "BF3013"})
        EXPECT_FALSE(silent.contains(QString::fromLatin1(m))) << m;
    // Only BF3001, BF3012 and BF3013 gave an accepted reading, which leaves 120 - 3 = 117 silent.
    EXPECT_EQ(silent.size(), layout.MachineCount - 3);
    EXPECT_TRUE(M("BF3012").Reported);
    EXPECT_EQ(M("BF3012").Temperature, 30);
    EXPECT_TRUE(M("BF3013").Reported);
    EXPECT_EQ(M("BF3013").RH, 40);
    // Extremes only among real readings: not at BF3007's 31 degC.
    EXPECT_EQ(layout.MaxTemp.Value, 30);
    EXPECT_EQ(layout.GetMaxTempPos().Name, QStringLiteral("BF3012"));
    // The accepted readings are 25/60, 30/70 and 20/40, so BF3012 holds both maxima and BF3013
    // both minima.
    EXPECT_EQ(layout.MinTemp.Value, 20);
    EXPECT_EQ(layout.MaxRH.Value, 70);
    EXPECT_EQ(layout.MinRH.Value, 40);
    for (const TExtreme* e : {&layout.MinTemp, &layout.MaxTemp, &layout.MinRH, &layout.MaxRH,
                              &layout.MinAbsHum, &layout.MaxAbsHum})
        EXPECT_TRUE(layout.Machines[e->Index].Reported);
    // One log line for the drawing, naming each machine.
    QFile f(RunLogFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // Only one load has run so far, so six rejected machines have to share one message.
    EXPECT_EQ(text.count(QStringLiteral("读数不可信")), 1) << text.toStdString();
    for (const char* m : {"BF3002", "BF3003", "BF3004", "BF3005", "BF3006", "BF3007"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(m))) << m;

    // Only implausible readings: nothing to draw.
    Clean();
    Sample("BF3001", 9, 0, 0, 200, 50);
    // Without this reset the load would ask for the time already loaded and be answered without a
    // query, so the new rows would never be read.
    layout.LoadedTime = 0;
    EXPECT_FALSE(layout.LoadReadings(At(5, 9, 0)));
}
