// The alarm board of two PCs against the private server: the alarms running when a board starts
// are known, not news; one raised afterwards is news once, on both; an acknowledgement on one PC
// shows on the other at its next poll; the service's lease is seen. Each test's alarms are of a
// workroom of its own (other suites write alarms of their own beside them).

#include "session/alarm_board.h"

#include "common/own_server.h"
#include "common/temp_home.h"
#include "common/test_db.h"
#include "common/until.h"
#include "common/window_db_fixture.h"
#include "data/query_worker.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace {

constexpr double kMinute = 1.0 / 1440;

class AlarmBoardDbTest : public TWindowDbFixture {
protected:
    AlarmBoardDbTest() : TWindowDbFixture(QDate(2014, 4, 4)) {}
    void SetUp() override {
        TWindowDbFixture::SetUp();
        if (HasFatalFailure())
            return;
        AlarmStore::CreateTables(dm->AppDBTran);
        ServiceLease::CreateTable(dm->AppDBTran);
    }
    QStringList Samples() const override { return {}; }
    void Clean() override {
        TWindowDbFixture::Clean();
        admin->Exec(QStringLiteral("delete from climate_alarm_log where workroom = :w"),
                    {{QStringLiteral("w"), kRoom}});
        admin->Exec(QStringLiteral("delete from climate_alarms where workroom = :w"),
                    {{QStringLiteral("w"), kRoom}});
    }
    // An alarm raised as the service raises it.
    qint64 RaiseHot(const QString& Machine, TAlarmPriority Priority) {
        TAlarm a;
        a.Workroom = kRoom;
        a.Machine = Machine;
        a.Start = Time(10, 0);
        a.Peak = 39;
        a.Bound = 35;
        a.Priority = Priority;
        const TAlarmStep step = Raise(a, Time(10, 5));
        EXPECT_TRUE(AlarmStore::Raise(dm->AppDBTran, a, *step.Action));
        return a.Id;
    }
    static std::vector<TAlarm> Ours(const std::vector<TAlarm>& All, const QString& Room) {
        std::vector<TAlarm> ours;
        for (const TAlarm& a : All)
            if (a.Workroom == Room)
                ours.push_back(a);
        return ours;
    }
    // Tests run side by side: a workroom of each test's own.
    const QString kRoom =
        QStringLiteral("看板 ") +
        QString::fromLatin1(::testing::UnitTest::GetInstance()->current_test_info()->name()).left(40);
};

} // namespace

TEST_F(AlarmBoardDbTest, TwoPCsSeeOneListAndOneAcknowledgement) {
    const qint64 running = RaiseHot(QStringLiteral("BD101"), TAlarmPriority::Low);
    TAlarmBoard pc1(dm->Worker()), pc2(dm->Worker());
    std::vector<TAlarm> news1, news2;
    QObject::connect(&pc1, &TAlarmBoard::Changed, [&](const std::vector<TAlarm>& N) {
        for (const TAlarm& a : Ours(N, kRoom))
            news1.push_back(a);
    });
    QObject::connect(&pc2, &TAlarmBoard::Changed, [&](const std::vector<TAlarm>& N) {
        for (const TAlarm& a : Ours(N, kRoom))
            news2.push_back(a);
    });
    pc1.Start(200);
    pc2.Start(200);
    ASSERT_TRUE(Until([&] { return pc1.Known() && pc2.Known(); }));
    ASSERT_EQ(Ours(pc1.Alarms(), kRoom).size(), 1u);
    EXPECT_EQ(Ours(pc1.Alarms(), kRoom)[0].Id, running);
    EXPECT_TRUE(news1.empty()) << "what runs when a PC starts is not news";

    const qint64 fresh = RaiseHot(QStringLiteral("BD102"), TAlarmPriority::High);
    ASSERT_TRUE(Until([&] { return !news1.empty() && !news2.empty(); }));
    EXPECT_EQ(news1.size(), 1u);
    EXPECT_EQ(news1[0].Id, fresh);
    EXPECT_EQ(news2[0].Id, fresh);
    const auto high = [&](const TAlarmBoard& B) { return Ours(B.UnacknowledgedHigh(), kRoom).size(); };
    EXPECT_EQ(high(pc2), 1u) << "the banner's alarm";

    QString refusal = QStringLiteral("-");
    const TActor by{QStringLiteral("lihua"), QStringLiteral("PC-1")};
    pc1.Act(
        fresh, [&](TAlarm& A) { return Acknowledge(A, by, Time(10, 6), QStringLiteral("看到了")); },
        [&](const QString& R) { refusal = R; });
    ASSERT_TRUE(Until([&] { return refusal != QStringLiteral("-"); }));
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    // The other PC: within a poll, the alarm is acknowledged and the banner gone.
    ASSERT_TRUE(Until([&] { return high(pc2) == 0; }));
    for (const TAlarm& a : Ours(pc2.Alarms(), kRoom))
        if (a.Id == fresh) {
            EXPECT_EQ(a.State, TAlarmState::ActiveAcked);
        }
    // A second acknowledgement on the other PC is refused, saying why.
    refusal = QStringLiteral("-");
    pc2.Act(
        fresh, [&](TAlarm& A) { return Acknowledge(A, by, Time(10, 7), QString()); },
        [&](const QString& R) { refusal = R; });
    ASSERT_TRUE(Until([&] { return refusal != QStringLiteral("-"); }));
    EXPECT_TRUE(refusal.contains(QStringLiteral("已经确认"))) << refusal.toStdString();
    EXPECT_EQ(news1.size(), 1u) << "nothing told twice";
    EXPECT_EQ(news2.size(), 1u);
}

// On a server of the test's own: the lease is the whole plant's, and a window that sees it held
// leaves the telling to the service; no other test may see this one's lease.
TEST(AlarmBoardLease, TheServicesLeaseIsSeen) {
    ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
    TOwnServer server;
    TTempHome home;
    QDir().mkpath(home.AppDir());
    server.Db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
    TfmDM dm;
    dm.ApplyConnectionSettings();
    dm.AppDB.Open();
    TAlarmBoard board(dm.Worker());
    std::vector<bool> states;
    QObject::connect(&board, &TAlarmBoard::ServiceChanged, [&](bool Running) { states.push_back(Running); });
    board.Start(200);
    ASSERT_TRUE(Until([&] { return !states.empty(); }));
    EXPECT_FALSE(states.back());
    ASSERT_TRUE(ServiceLease::Hold(dm.AppDBTran, QStringLiteral("test/1/a"), 30));
    EXPECT_FALSE(ServiceLease::Hold(dm.AppDBTran, QStringLiteral("test/2/b"), 30)) << "held by the first";
    ASSERT_TRUE(Until([&] { return states.size() == 2; }));
    EXPECT_TRUE(states.back());
    ServiceLease::Release(dm.AppDBTran, QStringLiteral("test/1/a"));
    ASSERT_TRUE(Until([&] { return states.size() == 3; }));
    EXPECT_FALSE(states.back());
}
