// The samples' rollups: each bucket's count, sums, least and greatest equal what the samples
// themselves give, computed here from the rows as written; a late sample joins its bucket and a
// deleted one leaves it when the span is summed again; the service's keeper sums the recent hours
// at every step and walks back through the history with bounded steps.
#include "plantdb/rollup_store.h"
#include "service/rollup_keeper.h"

#include "common/qt_print.h"
#include "common/test_db.h"
#include "sql/sql_db.h"

#include <QDateTime>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace {

const QDate kDay(2013, 4, 10);

struct TSample {
    QString Machine;
    QDateTime At;
    double T = 0, RH = 0;
};

// The buckets of Samples at Level, summed here: the same rule (0 ℃ left out), the absolute
// humidity by the program's coefficients in double arithmetic.
std::map<std::pair<QString, QDateTime>, TRollup> Expected(const std::vector<TSample>& Samples,
                                                          TRollupLevel Level) {
    std::map<std::pair<QString, QDateTime>, TRollup> out;
    for (const TSample& s : Samples) {
        if (s.T == 0)
            continue;
        const QTime t = s.At.time();
        const QDateTime bucket(s.At.date(), Level == TRollupLevel::Hour
                                                ? QTime(t.hour(), 0)
                                                : QTime(t.hour(), t.minute() / 10 * 10));
        const double ah = (((0.0005533 * s.T - 0.01161) * s.T + 0.834) * s.T + 0.7964) * s.RH / 100;
        TRollup& r = out[{s.Machine, bucket}];
        if (r.Samples == 0) {
            r.Machine = s.Machine;
            r.Bucket = QDateTimeToDateTime(bucket);
            r.TempMin = r.TempMax = s.T;
            r.RHMin = r.RHMax = s.RH;
            r.AbsMin = r.AbsMax = ah;
        }
        ++r.Samples;
        r.TempSum += s.T;
        r.RHSum += s.RH;
        r.AbsSum += ah;
        r.TempMin = std::min(r.TempMin, s.T);
        r.TempMax = std::max(r.TempMax, s.T);
        r.RHMin = std::min(r.RHMin, s.RH);
        r.RHMax = std::max(r.RHMax, s.RH);
        r.AbsMin = std::min(r.AbsMin, ah);
        r.AbsMax = std::max(r.AbsMax, ah);
    }
    return out;
}

class RollupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Tests run side by side: each has machines of its own.
        const QString test =
            QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name());
        prefix = test.startsWith(QStringLiteral("TheKeeper")) ? QStringLiteral("RUK") : QStringLiteral("RUB");
        admin = std::make_unique<TAdminDb>(db);
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        RollupStore::CreateTables(transaction);
        Clean();
    }
    void TearDown() override { Clean(); }
    void Clean() {
        const std::vector<std::pair<QString, QVariant>> p{
            {QStringLiteral("p"), QString(prefix + QStringLiteral("%"))}};
        for (const char* table : {"machine_running_rec", "climate_rollup_10min", "climate_rollup_hour"})
            admin->Exec(
                QStringLiteral("delete from %1 where machine_num like :p").arg(QString::fromLatin1(table)),
                p);
        admin->Exec(QStringLiteral("delete from climate_rollup_state where keeper = 'rollup test'"));
    }
    QStringList Machines() const {
        return {prefix + QStringLiteral("01"), prefix + QStringLiteral("02"), prefix + QStringLiteral("03")};
    }
    TDateTime At(int Hour, int Minute = 0, int Day = 0) const {
        return QDateTimeToDateTime(QDateTime(kDay.addDays(Day), QTime(Hour, Minute)));
    }
    // A sample a minute of each machine from Day's From hour to its To hour; now and then a 0 ℃
    // sample (a sensor without a reading), and values that change with the minute.
    void Write(int Day, int From, int To) {
        QStringList rows;
        for (int m = From * 60; m < To * 60; ++m)
            for (int i = 0; i < 3; ++i) {
                TSample s{Machines()[i], QDateTime(kDay.addDays(Day), QTime(m / 60, m % 60)),
                          (m * 7 + i * 13) % 97 == 0 ? 0.0 : 24 + 0.013 * ((m * 31 + i * 7) % 400),
                          50 + 0.021 * ((m * 17 + i * 5) % 700)};
                samples.push_back(s);
                rows.append(TAdminDb::Sample(s.Machine, s.At.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                             s.T, s.RH));
            }
        admin->InsertSamples(rows);
    }
    // A sample written late, into the table and the test's own list.
    void AddLate(const TSample& S) {
        samples.push_back(S);
        admin->InsertSamples(
            {TAdminDb::Sample(S.Machine, S.At.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), S.T, S.RH)});
    }
    // Machine's samples from From up to To (To itself when equal to From) deleted from both.
    void Delete(const QString& Machine, const QDateTime& From, const QDateTime& To) {
        const QString stamp = QStringLiteral("yyyy-MM-dd HH:mm:ss");
        admin->Exec(
            QStringLiteral("delete from machine_running_rec where machine_num = :m and rec_time >= :f and "
                           "(rec_time < :t or rec_time = :f)"),
            {{QStringLiteral("m"), Machine},
             {QStringLiteral("f"), From.toString(stamp)},
             {QStringLiteral("t"), To.toString(stamp)}});
        std::erase_if(samples, [&](const TSample& S) {
            return S.Machine == Machine && S.At >= From && (S.At < To || S.At == From);
        });
    }
    // Every bucket of the tables over the samples' days equals the samples' own.
    void ExpectTheSamples(const char* When) {
        SCOPED_TRACE(When);
        for (const TRollupLevel level : {TRollupLevel::TenMinutes, TRollupLevel::Hour}) {
            const auto expected = Expected(samples, level);
            size_t found = 0;
            for (const QString& m : Machines())
                for (const TRollup& r : RollupStore::Read(transaction, m, At(0, 0, -1), At(0, 0, 5), level)) {
                    ++found;
                    const auto it = expected.find({r.Machine, DateTimeToQDateTime(r.Bucket)});
                    ASSERT_NE(it, expected.end())
                        << r.Machine.toStdString() << " " << MinuteText(r.Bucket).toStdString();
                    const TRollup& e = it->second;
                    EXPECT_EQ(r.Samples, e.Samples);
                    EXPECT_NEAR(r.TempSum, e.TempSum, 1e-9);
                    EXPECT_NEAR(r.RHSum, e.RHSum, 1e-9);
                    EXPECT_NEAR(r.AbsSum, e.AbsSum, 1e-9);
                    EXPECT_EQ(r.TempMin, e.TempMin);
                    EXPECT_EQ(r.TempMax, e.TempMax);
                    EXPECT_EQ(r.RHMin, e.RHMin);
                    EXPECT_EQ(r.RHMax, e.RHMax);
                    EXPECT_NEAR(r.AbsMin, e.AbsMin, 1e-12);
                    EXPECT_NEAR(r.AbsMax, e.AbsMax, 1e-12);
                }
            EXPECT_EQ(found, expected.size()) << (level == TRollupLevel::Hour ? "hours" : "10 minutes");
        }
    }

    QString prefix;
    TTestDb db = TTestDb::FromEnvironment();
    std::unique_ptr<TAdminDb> admin;
    TSQLConnection connection{QStringLiteral("AppDB")};
    TSQLTransaction transaction{&connection};
    std::vector<TSample> samples;
};

} // namespace

// Summed from the samples, and summed again after late and deleted samples.
TEST_F(RollupTest, TheBucketsAreTheSamplesOwn) {
    Write(0, 8, 11);
    EXPECT_EQ(RollupStore::RollUp(transaction, Machines(), At(8), At(11)),
              std::count_if(samples.begin(), samples.end(), [](const TSample& s) { return s.T != 0; }));
    ExpectTheSamples("summed");
    // A late sample into 08:20's bucket, and 09:30's bucket of the first machine deleted whole.
    AddLate({Machines()[1], QDateTime(kDay, QTime(8, 24, 30)), 41.5, 33.25});
    Delete(Machines()[0], QDateTime(kDay, QTime(9, 30)), QDateTime(kDay, QTime(9, 40)));
    RollupStore::RollUp(transaction, Machines(), At(8), At(11));
    ExpectTheSamples("summed again");
    EXPECT_TRUE(RollupStore::Read(transaction, Machines()[0], At(9, 30), At(9, 40), TRollupLevel::TenMinutes)
                    .empty());
    EXPECT_EQ(RollupStore::Read(transaction, Machines()[1], At(8, 20), At(8, 30), TRollupLevel::TenMinutes)
                  .at(0)
                  .TempMax,
              41.5);
    // A span summed alone leaves the others as they were.
    RollupStore::RollUp(transaction, {Machines()[2]}, At(8), At(9));
    ExpectTheSamples("one machine's hour again");
}

// The keeper: the recent hours at every step (a late and a deleted sample there are in the sums
// after the next one), and the history back to the first sample in bounded steps, then the walk
// from the top again.
TEST_F(RollupTest, TheKeeperSumsTheRecentHoursAndWalksBack) {
    Write(0, 0, 24);
    Write(1, 0, 24);
    Write(2, 0, 12);
    TRollupKeeper::TSettings settings;
    settings.Key = QStringLiteral("rollup test");
    settings.Machines = [this](TSQLTransaction&) { return Machines(); };
    settings.BackSamplesPerStep = 3 * 60 * 6; // six hours of the three machines a step
    TRollupKeeper keeper(transaction, settings);
    TDateTime now = At(11, 59, 2);
    int steps = 0;
    bool done = false;
    for (; steps < 30 && !done; ++steps, now += 1.0 / 1440)
        done = keeper.Step(now).WalkDone;
    // Three recent hours, then 2 days and 9 hours back in steps of six hours: 10 steps and the last.
    EXPECT_TRUE(done);
    EXPECT_EQ(steps, 11);
    ExpectTheSamples("walked back");
    // Late and deleted samples of the recent hours: in the sums after one step.
    AddLate({Machines()[2], QDateTime(kDay.addDays(2), QTime(11, 41)), 39.0, 45.5});
    const QDateTime gone(kDay.addDays(2), QTime(10, 15));
    Delete(Machines()[1], gone, gone);
    const TRollupKeeper::TReport r = keeper.Step(now);
    EXPECT_FALSE(r.WalkDone); // the walk has begun again from the top
    ExpectTheSamples("a step after late and deleted samples");
    // A sample deleted far back is summed again when the walk passes it.
    const QDateTime farBack(kDay, QTime(3, 7));
    Delete(Machines()[0], farBack, farBack);
    for (int i = 0; i < 12 && !keeper.Step(now).WalkDone; ++i)
        now += 1.0 / 1440;
    ExpectTheSamples("the walk passed again");
}
