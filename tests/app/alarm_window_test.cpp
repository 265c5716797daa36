// Two PCs' windows and the plant watch against a server of the test's own, on a live feed: a hot
// machine raises one high alarm, which both windows tell once and show in their banners; an
// acknowledgement from one window's list ends the other's banner within 5 s; following switched
// on and off and a window started anew tell nothing again.

#include "app/alarm_form.h"
#include "app/main_form.h"

#include "common/hot_samples.h"
#include "common/own_server.h"
#include "common/temp_home.h"
#include "model/climate.h"
#include "plantdb/alarm_store.h"
#include "service/plant_watch.h"
#include "session/alarm_board.h"
#include "support/app_cfg.h"
#include "support/message_box.h"
#include "support/run_log.h"
#include "support/thread_pool.h"
#include "support/user_session.h"

#include "data/dm.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

class AlarmWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        QDir().mkpath(home.AppDir());
        server.Db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        SetMessageBoxHandler([this](const QString& T) { messages.append(T); });
        // A live feed of 三车间: the last 30 minutes, BF3070 at 45 degC for the last 20 of them.
        const QDateTime now = QDateTime::currentDateTime();
        last = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(-60);
        TAdminDb admin(server.Db);
        QStringList rows;
        for (int m = -29; m <= 0; ++m)
            for (int i = 0; i < 120; ++i) {
                const bool hot = i == 69 && m >= -19;
                rows.append(HotOrNormalSample(
                    QStringLiteral("BF%1").arg(3001 + i),
                    last.addSecs(60 * m).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), hot));
            }
        admin.InsertSamples(rows);
        service.ApplyConnectionSettings(&service.AppDB);
        service.AppDB.Open();
        AlarmStore::CreateTables(service.AppDBTran);
        ServiceLease::CreateTable(service.AppDBTran);
        ASSERT_TRUE(ServiceLease::Hold(service.AppDBTran, QStringLiteral("test/1/service"), 600));
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }
    // A PC: its data module connected, its window with the alarm list read every 300 ms.
    std::unique_ptr<TfmMain> NewWindow(TfmDM& Dm) {
        Dm.ApplyConnectionSettings(&Dm.AppDB);
        Dm.AppDB.Open();
        auto form = std::make_unique<TfmMain>(Dm);
        form->AlarmPollMs = 300;
        form->resize(884, 608);
        form->show();
        form->StartAlarmBoard();
        EXPECT_TRUE(QTest::qWaitFor([&] { return form->AlarmBoard()->Known(); }, 10000));
        return form;
    }
    static int AlarmNotices(const TfmMain& Form) {
        int n = 0;
        for (const QString& t : Form.Notifications())
            n += t.startsWith(QStringLiteral("三车间 BF3070 超出容许范围"));
        return n;
    }

    TTempHome home;
    TOwnServer server;
    TRunLogLifetime log;
    TAppConfigLifetime settings;
    TUserSessionLifetime session;
    TProcThreadPoolLifetime pool{2};
    TfmDM service, pc1, pc2, pc3;
    QDateTime last;
    QStringList messages;
};

} // namespace

TEST_F(AlarmWindowTest, OneAlarmOnTwoPCsAcknowledgedOnceAndToldOnce) {
    const std::unique_ptr<TfmMain> one = NewWindow(pc1), two = NewWindow(pc2);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return one->lbAlarmService->text() == QStringLiteral("全厂报警服务运行中"); }, 5000))
        << one->lbAlarmService->text().toStdString();
    EXPECT_FALSE(one->lbAlarmBanner->isVisible());

    // The service's minute.
    TPlantWatch watch(service.AppDBTran,
                      [](TSQLTransaction&) { return QStringList{QStringLiteral("三车间")}; });
    const auto step = watch.Step(QDateTimeToDateTime(last));
    ASSERT_TRUE(step.Errors.isEmpty()) << step.Errors.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(step.Raised, 1);
    const std::vector<TAlarm> open = AlarmStore::Open(service.AppDBTran);
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].Priority, TAlarmPriority::High) << "10 degC beyond the bound";

    for (TfmMain* form : {one.get(), two.get()}) {
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return AlarmNotices(*form) == 1 && form->lbAlarmBanner->isVisible(); }, 5000))
            << form->Notifications().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(form->lbAlarmBanner->text().contains(QStringLiteral("BF3070")))
            << form->lbAlarmBanner->text().toStdString();
        EXPECT_TRUE(form->lbAlarmBanner->text().contains(QStringLiteral("高优先级报警未确认")));
    }

    // Acknowledged from the first PC's list.
    one->sbtAlarmsClick();
    ASSERT_NE(one->AlarmForm(), nullptr);
    TfmAlarms& list = *one->AlarmForm();
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.tblAlarms->rowCount() == 1; }, 5000));
    list.Select(open[0].Id);
    EXPECT_EQ(list.Selected().Id, open[0].Id);
    EXPECT_EQ(list.tblAlarms->item(0, 3)->text(), QStringLiteral("BF3070"));
    QString refusal = QStringLiteral("-");
    QElapsedTimer acknowledged;
    acknowledged.start();
    list.Acknowledge(QStringLiteral("空调检修中"), [&](const QString& R) { refusal = R; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusal != QStringLiteral("-"); }, 5000));
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !two->lbAlarmBanner->isVisible(); }, 5000))
        << "the other PC's banner stays";
    const qint64 seen = acknowledged.elapsed();
    EXPECT_LE(seen, 5000);
    std::printf("the acknowledgement showed on the other PC after %lld ms\n", static_cast<long long>(seen));
    EXPECT_FALSE(one->lbAlarmBanner->isVisible());
    // The log: raised, acknowledged (and the priority's rise as the peak grew, by the service).
    std::vector<TAlarmAction> log;
    for (const TAlarmAction& a : AlarmStore::Log(service.AppDBTran, open[0].Id))
        if (a.Action != QLatin1String("priority"))
            log.push_back(a);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].Action, QStringLiteral("acknowledge"));
    EXPECT_EQ(log[1].By.Text(), OsUserName());
    EXPECT_EQ(log[1].Comment, QStringLiteral("空调检修中"));

    // The machine out of service from the list, and back: listed while it is.
    refusal = QStringLiteral("-");
    list.TakeMachineOutOfService(QStringLiteral("传感器坏了"), [&](const QString& R) { refusal = R; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.tblOutOfService->rowCount() == 1; }, 5000))
        << refusal.toStdString();
    EXPECT_EQ(list.tblOutOfService->item(0, 0)->text(), QStringLiteral("BF3070"));
    EXPECT_EQ(list.tblOutOfService->item(0, 1)->text(), QStringLiteral("传感器坏了"));
    list.tblOutOfService->selectRow(0);
    refusal = QStringLiteral("-");
    list.PutMachineBack([&](const QString& R) { refusal = R; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.tblOutOfService->rowCount() == 0; }, 5000))
        << refusal.toStdString();
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();

    // Following on and off, and the next minutes of the service: nothing told again.
    two->chkFollow->click();
    QTest::qWait(1500);
    two->chkFollow->click();
    watch.Step(QDateTimeToDateTime(last));
    QTest::qWait(1000);
    EXPECT_EQ(AlarmNotices(*one), 1);
    EXPECT_EQ(AlarmNotices(*two), 1);
    // A window started anew finds the alarm known.
    const std::unique_ptr<TfmMain> three = NewWindow(pc3);
    QTest::qWait(1000);
    EXPECT_EQ(AlarmNotices(*three), 0) << three->Notifications().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(three->AlarmBoard()->Alarms().size(), 1u);

    // Each PC has drawn, read its alarm list and kept its connection alive on one connection to
    // the application database; with the service's, four in all.
    QSignalSpy answered(&pc1, &TfmDM::ServerAnswered);
    pc1.tmKeepConnectionTimer();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answered.count() == 1; }, 5000));
    TSQLQuery q(&service.AppDBTran);
    q.Options = static_cast<uint32_t>(TSQLQueryOption::sqoAutoCommit);
    q.SetSQL(QStringLiteral("select count(*) from information_schema.processlist "
                            "where user = 'root' and db = 'vrh_work'"));
    q.Open();
    EXPECT_EQ(q.AsInteger(0), 4);
}
