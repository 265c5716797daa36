// Two plant services (the program itself, `zudazu --serve`, from two per-user folders) against a
// server of the test's own, on a drill clock that runs a morning at 120 times real speed: the
// active one is killed (SIGKILL) or frozen (SIGSTOP); the standby takes the lease within 60 s,
// and the alarm table ends with each excursion of the morning once, with its true start (worked
// out from the raw samples), none lost and none doubled, also after the frozen one wakes up.

#include "common/hot_samples.h"
#include "common/own_server.h"
#include "common/receivers.h"
#include "common/temp_home.h"
#include "common/test_db.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/climate.h"
#include "plantdb/roster_store.h"
#include "service/plant_watch.h"
#include "session/alarm_board.h"
#include "support/plant_clock.h"
#include "test_paths.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>

namespace {

const QDate kDay(2015, 6, 15);
const QString kRoom = QStringLiteral("接管车间");
// Machine I hot over these minutes after 08:00 (each a morning excursion): one the first service
// sees, one in the gap, one the standby sees.
const struct { int From, To; } kHot[] = {{65, 74}, {80, 100}, {110, 140}};

QString Machine(int I) {
    return QStringLiteral("TK%1").arg(101 + I);
}

class ServiceTakeoverTest : public ::testing::Test {
protected:
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        admin = std::make_unique<TAdminDb>(server.Db);
        QStringList machines;
        for (int i = 0; i < 4; ++i)
            machines.append(Machine(i));
        admin->InsertPlan(kRoom, 10000, machines, 2, 4000);
        QStringList rows;
        for (int m = 0; m <= 240; ++m)
            for (int i = 0; i < 4; ++i) {
                const bool hot = i < 3 && m >= kHot[i].From && m <= kHot[i].To;
                rows.append(HotOrNormalSample(Machine(i),
                                              QDateTime(kDay, QTime(8, 0))
                                                  .addSecs(60 * m)
                                                  .toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                                              hot));
            }
        admin->InsertSamples(rows);
    }
    void TearDown() override {
        for (QProcess* p : {&a, &b}) {
            if (p->state() == QProcess::NotRunning)
                continue;
            ::kill(static_cast<pid_t>(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(10000);
        }
    }
    // A service from a per-user folder of its own, its drill clock at 09:00.
    void StartService(QProcess& Service, QTemporaryDir& Home, const QString& OptionFile = QString()) {
        const QString dir = Home.path() + QStringLiteral("/data/Varnholt/zudazu/");
        QDir().mkpath(dir);
        server.Db.WriteOptionFile(dir + QStringLiteral("zudazu.cnf"), OptionFile);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), Home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), Home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("ZUDAZU_SERVICE_CLOCK"),
                   kDay.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 09:00,120"));
        env.remove(QStringLiteral("DISPLAY"));
        Service.setProcessEnvironment(env);
        Service.setProcessChannelMode(QProcess::ForwardedChannels);
        Service.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QStringLiteral("--serve")});
        ASSERT_TRUE(Service.waitForStarted());
    }
    // True once the lease is Service's.
    bool Holds(const QProcess& Service) {
        return admin
            ->Scalar(QStringLiteral("select coalesce((select holder from climate_service_lease where id = 1 "
                                    "and expires_at > now(3)), '')"))
            .contains(QStringLiteral("/%1/").arg(Service.processId()));
    }
    void Drill(int Signal) {
        StartService(a, homeA);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(QTest::qWaitFor([&] { return Holds(a); }, 20000)) << "the first service took the lease";
        StartService(b, homeB);
        ASSERT_FALSE(HasFatalFailure());
        // The first service watches the first excursion (09:05-09:14 by its clock).
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return admin->Scalar(
                           QStringLiteral("select count(*) from climate_alarms where machine_num = '%1'")
                               .arg(Machine(0))) == QStringLiteral("1");
            },
            30000));
        EXPECT_FALSE(Holds(b)) << "a standby while the first one runs";
        QElapsedTimer stopped;
        ::kill(static_cast<pid_t>(a.processId()), Signal);
        stopped.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Holds(b); }, 70000)) << "the standby never took over";
        const qint64 takeover = stopped.elapsed();
        EXPECT_LE(takeover, 60000);
        std::printf("standby took over %.1f s after signal %d\n", takeover / 1000.0, Signal);
        if (Signal == SIGSTOP) {
            // The frozen one wakes up: it finds the lease taken and waits.
            ::kill(static_cast<pid_t>(a.processId()), SIGCONT);
            QTest::qWait(7000);
            EXPECT_TRUE(Holds(b));
        }
        // The standby's first watch looked back over the whole morning.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return admin->Scalar(
                           QStringLiteral("select count(*) from climate_alarms where workroom = '%1' and "
                                          "end_time is not null")
                               .arg(kRoom)) == QStringLiteral("3");
            },
            30000))
            << admin->Scalar(QStringLiteral("select group_concat(machine_num) from climate_alarms"))
                   .toStdString();
        const QString rows = admin->Scalar(QStringLiteral(
            "select group_concat(concat(machine_num, ' ', date_format(start_time, '%H:%i'), ' ', "
            "date_format(end_time, '%H:%i')) order by machine_num) from climate_alarms"));
        QStringList expected;
        for (int i = 0; i < 3; ++i) {
            const auto [start, end] = HotSpan(kHot[i].From, kHot[i].To);
            expected.append(QStringLiteral("%1 %2 %3")
                                .arg(Machine(i),
                                     QTime(8, 0).addSecs(60 * start).toString(QStringLiteral("HH:mm")),
                                     QTime(8, 0).addSecs(60 * end).toString(QStringLiteral("HH:mm"))));
        }
        EXPECT_EQ(rows, expected.join(QLatin1Char(','))) << "each excursion once, none lost";
        EXPECT_EQ(
            admin->Scalar(QStringLiteral("select count(*) from climate_alarm_log where action = 'raise'")),
            QStringLiteral("3"));
        // The first one gone for good, the standby ended the normal way: the lease is given back.
        a.kill();
        a.waitForFinished(10000);
        ::kill(static_cast<pid_t>(b.processId()), SIGTERM);
        ASSERT_TRUE(b.waitForFinished(20000));
        EXPECT_EQ(b.exitCode(), 0);
        EXPECT_EQ(admin->Scalar(QStringLiteral("select count(*) from climate_service_lease")),
                  QStringLiteral("0"));
    }

    TOwnServer server;
    std::unique_ptr<TAdminDb> admin;
    QTemporaryDir homeA, homeB;
    QProcess a, b;
};

} // namespace

TEST_F(ServiceTakeoverTest, AStandbyTakesOverFromAKilledService) {
    Drill(SIGKILL);
}

TEST_F(ServiceTakeoverTest, AStandbyTakesOverFromAFrozenService) {
    Drill(SIGSTOP);
}

namespace {

// The README's GRANT statements for one login ('zudazu_service' or 'zudazu_viewer').
QStringList ReadmeGrants(const QString& Login) {
    QFile readme(QStringLiteral(ZUDAZU_TEST_SOURCE_DIR "/../README.md"));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly));
    QStringList grants;
    for (const QString& line : QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'))) {
        const QString l = line.trimmed();
        if (l.startsWith(QLatin1String("GRANT ")) && l.contains(QStringLiteral("'%1'@").arg(Login)))
            grants.append(l.chopped(l.endsWith(QLatin1Char(';')) ? 1 : 0));
    }
    return grants;
}

} // namespace

// The logins the README gives are enough: the service with its grants (and no right to create
// tables) takes the lease and raises the morning's alarms; a viewer's PC reads them, acknowledges
// one and takes a machine out of service and back.
TEST_F(ServiceTakeoverTest, TheReadmesGrantsAreEnough) {
    const QString password = QStringLiteral("pw%1").arg(QDateTime::currentMSecsSinceEpoch());
    for (const QString& login : {QStringLiteral("zudazu_service"), QStringLiteral("zudazu_viewer")}) {
        admin->Exec(
            QStringLiteral("create or replace user '%1'@'%' identified by '%2'").arg(login, password));
        admin->Exec(QStringLiteral("create or replace user '%1'@'localhost' identified by '%2'")
                        .arg(login, password));
        const QStringList grants = ReadmeGrants(login);
        ASSERT_GE(grants.size(), 4) << login.toStdString();
        for (const QString& g : grants) {
            admin->Exec(g);
            admin->Exec(QString(g).replace(QStringLiteral("'@'%'"), QStringLiteral("'@'localhost'")));
        }
    }
    const auto options = [&](const QString& Login) {
        return QStringLiteral(
                   "[AppDB]\nhost=127.0.0.1\nport=%1\nuser=%2\npassword=%3\n\n[web]\nlisten=127.0.0.1:0\n")
            .arg(server.Db.Port)
            .arg(Login, password);
    };
    StartService(a, homeA, options(QStringLiteral("zudazu_service")));
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(QTest::qWaitFor([&] { return Holds(a); }, 20000))
        << "the service with its grants took the lease";
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return admin->Scalar(QStringLiteral("select count(*) from climate_alarms where workroom = '%1'")
                                     .arg(kRoom)) == QStringLiteral("3");
        },
        40000))
        << "the morning's alarms";
    QFile log(homeA.path() + QStringLiteral("/data/Varnholt/zudazu/service.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(QString::fromUtf8(log.readAll()).contains(QStringLiteral(" Error]")))
        << "no statement refused";

    // A viewer's PC.
    TTempHome viewerHome;
    QDir().mkpath(viewerHome.AppDir());
    server.Db.WriteOptionFile(viewerHome.AppDir() + QStringLiteral("zudazu.cnf"),
                              options(QStringLiteral("zudazu_viewer")));
    TfmDM dm;
    dm.ApplyConnectionSettings(&dm.AppDB);
    TAlarmBoard board(dm.Worker());
    board.Start(200);
    ASSERT_TRUE(QTest::qWaitFor([&] { return board.Known() && board.Alarms().size() >= 3; }, 10000));
    EXPECT_TRUE(board.ServiceRunning());
    QString refusal = QStringLiteral("-");
    const TActor by{QStringLiteral("viewer"), QStringLiteral("PC-9")};
    board.Act(
        board.Alarms().front().Id,
        [&](TAlarm& A) { return Acknowledge(A, by, PlantNow(), QStringLiteral("ok")); },
        [&](const QString& R) { refusal = R; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return refusal != QStringLiteral("-"); }, 10000));
    EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    for (bool out : {true, false}) {
        refusal = QStringLiteral("-");
        if (out)
            board.TakeOutOfService(Machine(3), by, QStringLiteral("传感器坏了"),
                                   [&](const QString& R) { refusal = R; });
        else
            board.PutBackInService(Machine(3), by, [&](const QString& R) { refusal = R; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return refusal != QStringLiteral("-"); }, 10000));
        EXPECT_TRUE(refusal.isEmpty()) << refusal.toStdString();
    }
}

// A step that fails half way (the log's table gone for a moment) loses nothing: the next step
// judges the workroom again and raises what the failed one could not write.
TEST_F(ServiceTakeoverTest, AStepThatFailsLosesNothing) {
    TfmDM dm;
    TTempHome home;
    QDir().mkpath(home.AppDir());
    server.Db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
    dm.ApplyConnectionSettings(&dm.AppDB);
    dm.AppDB.Open();
    TPlantWatch watch(dm.AppDBTran, [](TSQLTransaction&) { return QStringList{kRoom}; });
    const auto at = [](int Hour, int Minute) {
        return QDateTimeToDateTime(QDateTime(kDay, QTime(Hour, Minute)));
    };
    // The first excursion (09:05-09:14) raised by a step that works.
    EXPECT_EQ(watch.Step(at(9, 12)).Raised, 1);
    // The second (from 09:20) falls on a step that cannot write.
    admin->Exec(QStringLiteral("rename table climate_alarm_log to climate_alarm_log_away"));
    const TPlantWatch::TStepReport failed = watch.Step(at(9, 31));
    admin->Exec(QStringLiteral("rename table climate_alarm_log_away to climate_alarm_log"));
    EXPECT_FALSE(failed.Errors.isEmpty());
    EXPECT_EQ(failed.Raised, 0);
    const TPlantWatch::TStepReport next = watch.Step(at(9, 32));
    EXPECT_TRUE(next.Errors.isEmpty()) << next.Errors.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(next.Raised, 1) << "the second excursion, judged again";
    EXPECT_EQ(admin->Scalar(QStringLiteral("select count(*) from climate_alarms")), QStringLiteral("2"));
}

// The service itself, with a mail server in its option file and a roster of two places: the
// morning's first alarm reaches the first place by mail and by hook, and, left unacknowledged,
// the second place by mail once its 5 minutes (by the drill's clock) have passed.
TEST_F(ServiceTakeoverTest, TheServiceSendsTheRostersMessages) {
    const TTestCertificate certificate;
    const QString password = QStringLiteral("mailpw%1").arg(QDateTime::currentMSecsSinceEpoch());
    TReceiver mail(QStringLiteral("smtp_receiver.py"),
                   {QStringLiteral("--cert"), certificate.Cert(), QStringLiteral("--key"), certificate.Key(),
                    QStringLiteral("--password"), password});
    TReceiver hook(QStringLiteral("http_receiver.py"), {});
    ASSERT_NE(mail.Port, 0);
    ASSERT_NE(hook.Port, 0);
    TSQLConnection c{QStringLiteral("Admin")};
    TSQLTransaction t{&c};
    server.Db.Configure(c);
    c.Transaction = &t;
    c.Open();
    RosterStore::CreateTables(t);
    const TActor by{QStringLiteral("admin"), QStringLiteral("PC-1")};
    TContact leader{0,
                    QStringLiteral("班长"),
                    QStringLiteral("leader@plant.example"),
                    QStringLiteral("http://127.0.0.1:%1/ok").arg(hook.Port),
                    THookKind::ChatText,
                    true};
    TContact head{
        0,   QStringLiteral("车间主任"), QStringLiteral("head@plant.example"), QString(), THookKind::None,
        true};
    RosterStore::SaveContact(t, leader, by, PlantNow());
    RosterStore::SaveContact(t, head, by, PlantNow());
    RosterStore::SaveShift(
        t, QTime(0, 0),
        {{QTime(0, 0), 0, leader.Id, TAlarmPriority::Low}, {QTime(0, 0), 1, head.Id, TAlarmPriority::Low}},
        by, PlantNow());
    StartService(a, homeA,
                 server.Db.OptionFileText() +
                     QStringLiteral("\n[mail]\nhost=127.0.0.1\nport=%1\nuser=zudazu\npassword=%2\n"
                                    "from=climate@plant.example\nca=%3\n")
                         .arg(mail.Port)
                         .arg(password, certificate.Cert()));
    ASSERT_FALSE(HasFatalFailure());
    const auto received = [&](const QString& Recipient) {
        return mail.Kept(QStringLiteral(".rcpt")).count(Recipient.toUtf8());
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return received(QStringLiteral("leader@plant.example")) >= 1; }, 60000))
        << "the first place's mail";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !hook.Kept(QStringLiteral(".json")).isEmpty(); }, 10000));
    EXPECT_TRUE(QString::fromUtf8(hook.Kept(QStringLiteral(".json"))[0]).contains(Machine(0)));
    // 5 minutes by the drill's clock (120 times real speed) are 2.5 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return received(QStringLiteral("head@plant.example")) >= 1; }, 30000))
        << "escalated to the second place";
    const QList<QByteArray> mails = mail.Kept(QStringLiteral(".eml"));
    const QList<QByteArray> rcpts = mail.Kept(QStringLiteral(".rcpt"));
    for (int i = 0; i < mails.size(); ++i)
        if (rcpts[i] == "head@plant.example") {
            const QByteArray eml = mails[i];
            const QString text =
                QString::fromUtf8(QByteArray::fromBase64(eml.mid(eml.indexOf("\r\n\r\n") + 4)));
            EXPECT_TRUE(text.contains(QStringLiteral("未确认")))
                << "an escalation says so: " << text.toStdString();
            break;
        }
}
