// Floor sessions against the private server: two views on two workrooms side by side, each
// reading through its own channel, each drawing its own frames; within one session the newest
// request wins.

#include "session/floor_session.h"

#include "common/until.h"
#include "common/window_db_fixture.h"
#include "plantdb/plant_db.h"
#include "view/color_scale.h"
#include "view/view_renderer.h"

#include <QGuiApplication>
#include <QImage>
#include <QPalette>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <map>

namespace {

// Each test on a day of its own, with a small stored plan of two rows of four machines of its own.
class FloorSessionDbTest : public TWindowDbFixture {
protected:
    FloorSessionDbTest(int Day, const char* Room) : FloorSessionDbTest(QDate(2035, 7, Day), Room) {}
    FloorSessionDbTest(const QDate& Day, const char* Room)
        : TWindowDbFixture(Day), kRoom(QString::fromUtf8(Room)) {}
    void SetUp() override {
        TWindowDbFixture::SetUp();
        if (HasFatalFailure())
            return;
        QStringList machines;
        for (int i = 0; i < 8; ++i)
            machines.append(RoomMachine(i));
        admin->InsertPlan(kRoom, 10000, machines, 4, 2000);
    }
    void Clean() override {
        TWindowDbFixture::Clean();
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin->Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                        {{QStringLiteral("w"), kRoom}});
    }
    QString RoomMachine(int I) const { return QStringLiteral("QS%1%2").arg(day.day()).arg(101 + I); }
    // 三车间 at noon (two samples a machine), and the small room's machines once each, hotter.
    QStringList Samples() const override {
        QStringList rows = NoonSamples();
        for (int i = 0; i < 8; ++i)
            rows.append(TAdminDb::Sample(RoomMachine(i), Stamp(12, 2), 30.0 + 0.5 * i, 40.0 + i));
        return rows;
    }

    // The picture a view draws of Layout.
    static QImage Frame(TWorkRoomMachineLayout& Layout, const QString& Workroom, TDateTime Time, QSize Size) {
        const TColorScales scales;
        TFieldOptions options;
        options.ShowExtremes = true;
        options.Background = QGuiApplication::palette().color(QPalette::Window);
        QImage temp(Size, QImage::Format_RGB32), hum(Size, QImage::Format_RGB32);
        DrawView(Layout, scales, options, temp, hum, Workroom, Time);
        return temp;
    }
    const QString kRoom;
};

class TwoSessionsDbTest : public FloorSessionDbTest {
protected:
    TwoSessionsDbTest() : FloorSessionDbTest(7, "会话车间") {}
};

class WatchDbTest : public FloorSessionDbTest {
protected:
    WatchDbTest() : FloorSessionDbTest(9, "会话三车间") {}
};

class FollowDbTest : public FloorSessionDbTest {
protected:
    // A day of the past: the newest samples go by the server's clock.
    FollowDbTest() : FloorSessionDbTest(QDate(2017, 7, 10), "会话四车间") {}
};

class OneSessionDbTest : public FloorSessionDbTest {
protected:
    OneSessionDbTest() : FloorSessionDbTest(8, "会话二车间") {}
};

TEST_F(TwoSessionsDbTest, TwoSessionsOnTwoWorkroomsEachDrawTheirOwnFrames) {
    TFloorSession hall(*dm), room(*dm);
    QSignalSpy hallReady(&hall, &TFloorSession::Ready), roomReady(&room, &TFloorSession::Ready);
    QSignalSpy hallFailed(&hall, &TFloorSession::Failed), roomFailed(&room, &TFloorSession::Failed);
    const QSize hallSize(300, 280), roomSize(200, 300);
    // Both asked before either is answered: neither replaces the other.
    hall.Prepare(QStringLiteral("三车间"), Time(12, 0), hallSize);
    room.Prepare(kRoom, Time(12, 0), roomSize);
    EXPECT_TRUE(hall.Busy());
    EXPECT_TRUE(room.Busy());
    ASSERT_TRUE(Until([&] { return !hall.Busy() && !room.Busy(); }));
    ASSERT_EQ(hallFailed.count(), 0) << hallFailed.value(0).value(0).toString().toStdString();
    ASSERT_EQ(roomFailed.count(), 0) << roomFailed.value(0).value(0).toString().toStdString();
    EXPECT_EQ(hallReady.count(), 1);
    EXPECT_EQ(roomReady.count(), 1);
    EXPECT_EQ(hall.PlanSource(), TPlanSource::BuiltIn);
    EXPECT_EQ(room.PlanSource(), TPlanSource::Stored);
    EXPECT_EQ(hall.Layout().MachineCount, 120);
    EXPECT_EQ(room.Layout().MachineCount, 8);
    ASSERT_TRUE(hall.Layout().ReadingsLoadedFor(Time(12, 0)));
    ASSERT_TRUE(room.Layout().ReadingsLoadedFor(Time(12, 0)));

    // The readings are the raw samples' averages: 三车间's hottest is BF3120 at the mean of its
    // two samples, the small room's QS8108 at its one.
    const auto hot = [](TWorkRoomMachineLayout& L) {
        const TExtreme& e = L.MaxTemp;
        return std::pair{L.Machines[static_cast<size_t>(e.Index)].Name, e.Value};
    };
    EXPECT_EQ(hot(hall.Layout()).first, QStringLiteral("BF3120"));
    EXPECT_NEAR(hot(hall.Layout()).second, (22.0 + 0.08 * 119 + 22.0 + 0.08 * 119 + 0.05) / 2, 1e-4);
    EXPECT_EQ(hot(room.Layout()).first, RoomMachine(7));
    EXPECT_NEAR(hot(room.Layout()).second, 33.5, 1e-4);

    // Each session's frame is the picture of its own workroom: equal to one drawn from a layout
    // given the same plan and the server's averages directly, and the two differ.
    for (auto [session, size] : {std::pair{&hall, hallSize}, std::pair{&room, roomSize}}) {
        TWorkRoomMachineLayout direct;
        session->UsePlan(direct, size);
        TSQLConnection connection(QStringLiteral("Direct"));
        TSQLTransaction transaction(&connection);
        db.Configure(connection);
        connection.Transaction = &transaction;
        connection.Open();
        ASSERT_TRUE(direct.ApplyReadings(
            Time(12, 0), PlantDb::ReadingsAverages(transaction, direct.QuotedMachineList(), Time(12, 0))));
        const QString workroom = session->Workroom();
        EXPECT_EQ(Frame(session->Layout(), workroom, Time(12, 0), size),
                  Frame(direct, workroom, Time(12, 0), size))
            << workroom.toStdString();
    }

    // Asked again for a time already held, a session is ready at once and reads nothing.
    hall.Prepare(QStringLiteral("三车间"), Time(12, 0), hallSize);
    EXPECT_EQ(hallReady.count(), 2);
    EXPECT_FALSE(hall.Busy());
}

// The watch of a session judges every minute from the raw samples: 三车间's machines BF3001 to
// BF3038 read below 25 ℃ (22 ℃ + 0.08 ℃ a machine) from 11:50, the first minute whose window
// holds a sample; each excursion is told once.
TEST_F(WatchDbTest, TheWatchTellsEachExcursionOnceWithItsStart) {
    TFloorSession session(*dm);
    std::vector<std::pair<QString, std::vector<TExcursion>>> checks;
    QObject::connect(&session, &TFloorSession::Excursions,
                     [&](const QString& Workroom, const std::vector<TExcursion>& News) {
                         checks.emplace_back(Workroom, News);
                     });
    session.PrepareNow(QStringLiteral("三车间"), Time(12, 10), QSize(200, 200));
    session.WatchExcursions(Time(12, 10));
    ASSERT_TRUE(Until([&] { return !checks.empty(); }));
    QStringList cold;
    for (const TExcursion& e : checks[0].second) {
        if (e.Quantity != TExcursionQuantity::Temperature)
            continue;
        cold.append(e.Machine);
        EXPECT_FALSE(e.High) << e.Machine.toStdString();
        EXPECT_NEAR(e.Start, Time(11, 50), 1e-7) << e.Machine.toStdString(); // within 10 ms
        EXPECT_FALSE(e.StartOpen) << e.Machine.toStdString();
    }
    QStringList expected;
    for (int i = 0; 22.0 + 0.08 * i + 0.05 < 25.0 || 22.0 + 0.08 * i < 25.0; ++i)
        expected.append(QStringLiteral("BF%1").arg(3001 + i));
    cold.sort();
    EXPECT_EQ(cold, expected);
    EXPECT_EQ(checks[0].first, QStringLiteral("三车间"));
    EXPECT_EQ(session.WatchedUntil(), Time(12, 10));
    EXPECT_EQ(session.LastingExcursions(QStringLiteral("三车间")).size(), checks[0].second.size());
    EXPECT_TRUE(session.LastingExcursions(QStringLiteral("二车间")).empty());
    // The next minute tells nothing new: the same excursions still last.
    session.WatchExcursions(Time(12, 11));
    ASSERT_TRUE(Until([&] { return checks.size() == 2; }));
    EXPECT_TRUE(checks[1].second.empty());
    EXPECT_EQ(session.WatchedUntil(), Time(12, 11));
}

// A check of the newest readings finds the newest sample of the workroom's machines (the small
// room's at 12:02) and says whether the view's drawing is of that minute and worked.
TEST_F(FollowDbTest, TheNewestMinuteIsDrawnOnceAndThenJudged) {
    TFloorSession session(*dm);
    std::vector<std::pair<TDateTime, QString>> feeds;
    std::vector<std::pair<TDateTime, bool>> minutes;
    QObject::connect(&session, &TFloorSession::FeedChecked,
                     [&](TDateTime Newest, const QString& Error) { feeds.emplace_back(Newest, Error); });
    QObject::connect(&session, &TFloorSession::NewestMinute,
                     [&](TDateTime Minute, bool Drawn) { minutes.emplace_back(Minute, Drawn); });
    const struct {
        const char* What;
        bool Drawn;    // the view's drawing is of 12:02
        bool DrawnOk;  // and it worked
        bool Expected; // the check counts the minute as drawn
    } cases[] = {
        {"nothing drawn yet", false, false, false},
        {"12:02 drawn", true, true, true},
        {"12:02's drawing failed", true, false, false},
    };
    for (const auto& c : cases) {
        feeds.clear();
        minutes.clear();
        if (c.Drawn) {
            session.DrawingStarted(Time(12, 2));
            session.DrawingEnded(c.DrawnOk);
        }
        session.CheckNewest(kRoom, QSize(200, 200));
        ASSERT_TRUE(Until([&] { return !minutes.empty(); })) << c.What;
        ASSERT_EQ(feeds.size(), 1u) << c.What;
        EXPECT_TRUE(feeds[0].second.isEmpty()) << c.What << ": " << feeds[0].second.toStdString();
        EXPECT_NEAR(feeds[0].first, Time(12, 2), 1e-7) << c.What;
        EXPECT_NEAR(minutes[0].first, Time(12, 2), 1e-7) << c.What;
        EXPECT_EQ(minutes[0].second, c.Expected) << c.What;
    }
    EXPECT_EQ(session.NewestSampleText(RoomMachine(3)),
              QDateTime(day, QTime(12, 2)).toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    EXPECT_TRUE(session.NewestSampleText(QStringLiteral("BF3001")).isEmpty()) << "not a machine of this room";
}

TEST_F(OneSessionDbTest, WithinASessionTheNewestRequestWins) {
    TFloorSession session(*dm);
    QSignalSpy ready(&session, &TFloorSession::Ready);
    session.Prepare(QStringLiteral("三车间"), Time(9, 0), QSize(200, 200));
    session.Prepare(QStringLiteral("三车间"), Time(12, 5), QSize(200, 200));
    ASSERT_TRUE(Until([&] { return !session.Busy(); }));
    ASSERT_EQ(ready.count(), 1);
    EXPECT_EQ(ready.value(0).value(0).toDouble(), Time(12, 5));
    EXPECT_TRUE(session.Layout().ReadingsLoadedFor(Time(12, 5)));
    // Given up: nothing follows.
    session.Prepare(QStringLiteral("三车间"), Time(12, 30), QSize(200, 200));
    session.Abandon();
    QTest::qWait(300);
    EXPECT_EQ(ready.count(), 1);
    // A workroom whose stored plan cannot be used fails with the plan's reason.
    QSignalSpy failed(&session, &TFloorSession::Failed);
    admin->Exec(QStringLiteral("delete from workroom_plan_machines where workroom = :w and machine_num = :m"),
                {{QStringLiteral("w"), kRoom}, {QStringLiteral("m"), RoomMachine(7)}});
    session.Prepare(kRoom, Time(12, 0), QSize(200, 200));
    ASSERT_TRUE(Until([&] { return failed.count() > 0; }));
    EXPECT_TRUE(failed.value(0).value(0).toString().contains(QStringLiteral("奇数")))
        << failed.value(0).value(0).toString().toStdString();
    EXPECT_FALSE(failed.value(0).value(2).toBool()) << "the plan failed, not the readings";
}

} // namespace
