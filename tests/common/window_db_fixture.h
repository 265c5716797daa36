#pragma once
// A test of the window against the private database server on a day of its own (tests run side
// by side): a home whose settings point at the server, the administrator's connection, the day's
// samples (Samples) written before the test and removed after it, and the data module opened.

#include "common/temp_home.h"
#include "common/test_db.h"
#include "data/dm.h"
#include "support/thread_pool.h"

#include <QDate>
#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

#include <memory>

class TWindowDbFixture : public ::testing::Test {
protected:
    explicit TWindowDbFixture(QDate Day) : day(Day) {}
    void SetUp() override {
        ASSERT_FALSE(HasFailure()) << "the test's database server is missing"; // skips the test's body
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        admin = std::make_unique<TAdminDb>(db);
        Clean();
        admin->InsertSamples(Samples());
        dm = std::make_unique<TfmDM>();
        dm->ApplyConnectionSettings();
        dm->AppDB.Open();
    }
    void TearDown() override {
        if (admin)
            Clean();
    }
    // The day's samples, as TAdminDb::Sample writes them.
    virtual QStringList Samples() const = 0;
    // Removes what the test wrote: the day's samples.
    virtual void Clean() {
        admin->Exec(
            QStringLiteral("delete from machine_running_rec where rec_time >= :a and rec_time < :b"),
            {{QStringLiteral("a"), Stamp(0, 0)},
             {QStringLiteral("b"),
              QDateTime(day.addDays(1), QTime(0, 0)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"))}});
    }
    // Each of 三车间's 120 machines at 12:00 and 12:05, warmer and more humid along its number.
    QStringList NoonSamples() const {
        QStringList rows;
        for (int i = 0; i < 120; ++i)
            for (int minute : {0, 5})
                rows.append(TAdminDb::Sample(QStringLiteral("BF%1").arg(3001 + i), Stamp(12, minute),
                                             22.0 + 0.08 * i + minute * 0.01, 55.0 + 0.2 * (i % 50)));
        return rows;
    }
    // A minute of the day as the database writes it ("yyyy-MM-dd hh:mm:ss"), and as a time.
    QString Stamp(int Hour, int Minute) const {
        return QDateTime(day, QTime(Hour, Minute)).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    }
    TDateTime Time(int Hour, int Minute) const {
        return QDateTimeToDateTime(QDateTime(day, QTime(Hour, Minute)));
    }

    QDate day;
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    TProcThreadPoolLifetime pool{4};
    std::unique_ptr<TAdminDb> admin;
    std::unique_ptr<TfmDM> dm;
};
