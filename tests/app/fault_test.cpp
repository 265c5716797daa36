// The window through a database outage, against a server of the test's own: a drawing asked
// for while the server is away gets one box and empty panes that say so, nothing of it is
// remembered, and once the server is back the next drawing works without a restart.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "common/hot_samples.h"
#include "common/own_dm.h"
#include "common/own_server.h"
#include "common/qt_print.h"
#include "common/window_wait.h"
#include "data/dm.h"
#include "model/climate.h"
#include "support/app_cfg.h"
#include "support/message_box.h"
#include "support/run_log.h"
#include "support/thread_pool.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace {

class WindowFaultTest : public ::testing::Test {
protected:
    // Yesterday: a day whose samples lie behind the server's clock, as a live feed's do.
    const QDate kDay = QDate::currentDate().addDays(-1);
    // The time label's text for kDay at Hour:Minute.
    QString Shown(int Hour, int Minute) const {
        return QDateTime(kDay, QTime(Hour, Minute)).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    }
    void SetUp() override {
        ZUDAZU_SKIP_WITHOUT_OWN_SERVER();
        QDir().mkpath(home.AppDir());
        server.Db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        AddSamples(QDateTime(kDay, QTime(12, 0)), [](int I) { return 22.0 + 0.05 * I; });
        SetMessageBoxHandler([this](const QString& t) { messages.append(t); });
        dm.ApplyConnectionSettings();
        dm.AppDB.Open();
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }
    // A sample at 60 % of each of the 120 machines at At, machine I at Temperature(I).
    void AddSamples(const QDateTime& At, const std::function<double(int)>& Temperature) {
        TAdminDb admin(server.Db);
        for (int i = 0; i < 120; ++i)
            admin.Exec(
                QStringLiteral("insert into machine_running_rec (machine_num, rec_time, temperature, RH) "
                               "values (:m, :t, :temp, 60)"),
                {{QStringLiteral("m"), QStringLiteral("BF%1").arg(3001 + i)},
                 {QStringLiteral("t"), At.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))},
                 {QStringLiteral("temp"), Temperature(i)}});
    }
    // The window at its design size with 三车间's fields of kDay 12:00 drawn.
    void ShowFieldsAtNoon(TfmMain& Form) {
        Form.resize(884, 608);
        Form.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&Form));
        Form.dtpFrom->SetDateTime(QDateTimeToDateTime(QDateTime(kDay, QTime(12, 0))));
        AskForADrawing(Form);
        ASSERT_TRUE(Form.FieldsShown);
    }
    // 三车间 chosen in the list, as the start-up leaves it (no drawing asked for).
    static void ChooseHall3(TfmMain& Form) {
        const QSignalBlocker block(Form.cbxWorkrooms);
        Form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        Form.cbxWorkrooms->setCurrentIndex(0);
    }
    // The user confirms the start time with Enter: the way a drawing is asked for.
    void AskForADrawing(TfmMain& Form) {
        Form.dtpFrom->setFocus();
        QTest::keyClick(Form.dtpFrom, Qt::Key_Return);
        ASSERT_TRUE(WaitForDrawing(Form));
    }
    // Share of the humidity image's pixels in the window's own background colour.
    static double BlankShare(const TfmMain& Form) {
        const QImage& img = Form.imgRH->Picture();
        const QRgb bg = Form.imgRH->palette().color(QPalette::Window).rgb();
        qint64 same = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                same += (img.pixel(x, y) & 0xFFFFFF) == (bg & 0xFFFFFF);
        return static_cast<double>(same) / (static_cast<double>(img.width()) * img.height());
    }

    TTempHome home;
    TOwnServer server;
    TRunLogLifetime log;
    TAppConfigLifetime settings;
    TProcThreadPoolLifetime pool{2};
    TfmDM dm;
    QStringList messages;
};

} // namespace

TEST_F(WindowFaultTest, AnOutageCostsOneBoxAndNoStaleFields) {
    TfmMain form(dm);
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        form.cbxWorkrooms->addItem(QStringLiteral("三车间"));
        form.cbxWorkrooms->setCurrentIndex(0);
    }
    ShowFieldsAtNoon(form);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_LT(BlankShare(form), 0.1);
    AppConfig()->SetValue(QStringLiteral("查看温湿度场.车间"), QStringLiteral("一车间"));

    server.Stop();
    form.dtpFrom->SetDateTime(QDateTimeToDateTime(QDateTime(kDay, QTime(12, 1))));
    AskForADrawing(form);
    ASSERT_EQ(messages.size(), 1) << "one box for the drawing that failed";
    EXPECT_TRUE(messages[0].startsWith(TfmMain::DrawingFailedText(true) + QStringLiteral("\n\n")))
        << "what happened and what to do, then the cause";
    EXPECT_FALSE(form.FieldsShown);
    EXPECT_GT(BlankShare(form), 0.9) << "the old fields are gone from under the new time";
    // Focus leaving the picker unchanged (as to a box) asks for nothing, also after an Enter
    // whose drawing failed.
    ASSERT_TRUE(form.dtpFrom->hasFocus());
    form.cbxWorkrooms->setFocus();
    QCoreApplication::processEvents();
    ASSERT_FALSE(form.dtpFrom->hasFocus());
    EXPECT_EQ(messages.size(), 1);
    // A workroom chosen during the outage is not remembered: it did not draw.
    form.cbxWorkrooms->setFocus();
    QTest::keyClick(form.cbxWorkrooms, Qt::Key_Down);
    ASSERT_TRUE(WaitForDrawing(form));
    ASSERT_EQ(form.cbxWorkrooms->currentIndex(), 1);
    EXPECT_EQ(AppConfig()->GetValue(QStringLiteral("查看温湿度场.车间")), QStringLiteral("一车间"));
    EXPECT_EQ(messages.size(), 2);
    QFile f(RunLogFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    const QString cause =
        messages[0].mid(TfmMain::DrawingFailedText(true).size() + 2).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_FALSE(cause.isEmpty());
    EXPECT_TRUE(text.contains(cause)) << "the box's cause is in the run log too";

    server.Start();
    {
        const QSignalBlocker block(form.cbxWorkrooms);
        form.cbxWorkrooms->setCurrentIndex(0);
    }
    AskForADrawing(form);
    EXPECT_TRUE(form.FieldsShown) << "drawing works again without a restart";
    EXPECT_EQ(messages.size(), 2);
    f.seek(0);
    EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("连接已恢复")));
}

// A server stopped by SIGSTOP: a drawing asked for meanwhile waits on the worker while the window
// goes on (the panes say that they wait, a keep-alive tick waits on its own thread). A server
// that stays silent past the read timeout costs one box that says why, and the drawing is made
// again once the server answers; one that goes on in time brings the drawing without the user
// asking again.
TEST_F(WindowFaultTest, ASilentServerLeavesTheWindowFree) {
    // The worker takes the read timeout of the application database's connection.
    dm.AppDB.ReadWriteTimeout = 3;
    TfmMain form(dm);
    ChooseHall3(form);
    form.resize(884, 608);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    const auto at = [this](int Minute) { return QDateTimeToDateTime(QDateTime(kDay, QTime(12, Minute))); };
    form.dtpFrom->SetDateTime(at(0));
    AskForADrawing(form);
    ASSERT_TRUE(form.FieldsShown);
    const QImage drawn = form.imgTemp->Picture().copy();

    for (const bool answersInTime : {false, true}) {
        SCOPED_TRACE(answersInTime ? "the server goes on in time" : "the server stays silent");
        messages.clear();
        server.Pause();
        form.dtpFrom->SetDateTime(at(answersInTime ? 2 : 1));
        form.dtpFromEditingDone();
        dm.AppDB.Tag = 0; // idle: the next tick sends its statement
        dm.tmKeepConnectionTimer();
        EXPECT_TRUE(dm.KeepAliveRunning()) << "the tick's statement waits on its own thread";
        QTest::qWait(answersInTime ? 1000 : 0);
        EXPECT_TRUE(form.WaitingForReadings());
        EXPECT_FALSE(form.FieldsShown) << "no read-out over the fields of another time";
        EXPECT_NE(form.imgTemp->Picture(), drawn) << "the panes say that they wait";
        if (answersInTime)
            server.Resume();
        ASSERT_TRUE(WaitForDrawing(form));
        if (!answersInTime)
            server.Resume();
        EXPECT_TRUE(WaitForKeepAlive(dm));
        if (answersInTime) {
            EXPECT_TRUE(form.FieldsShown) << "drawn once the server answered";
            EXPECT_EQ(form.lbDateTime->text(), Shown(12, 2));
            EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
        } else {
            ASSERT_EQ(messages.size(), 1) << "one box when the read timeout has passed";
            // The keep-alive has its answer: the drawing lost with the connection is made again.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return form.FieldsShown && !form.WaitingForReadings(); }, 10000))
                << "drawn again by itself once the server answered";
            EXPECT_EQ(form.lbDateTime->text(), Shown(12, 1));
            EXPECT_EQ(messages.size(), 1);
        }
    }
}

// A server paused for 75 s with the window idle, at the keep-alive's own period (30 s): the title says
// within a period and the wait for an answer (33 s) that the server does not answer, before any
// read timeout has passed; a drawing asked for meanwhile fails with the connection, and once the
// server answers again the title says so and the drawing is made again by itself, within a
// period.
TEST_F(WindowFaultTest, AnIdleWindowShowsASilentServerAndRedrawsOnceItAnswers) {
    // The drawing's read gives up after 6 s; the keep-alive's own statement waits as long.
    dm.AppDB.ReadWriteTimeout = 6;
    TfmMain form(dm);
    ChooseHall3(form);
    ShowFieldsAtNoon(form);
    ASSERT_FALSE(HasFatalFailure());
    const QString title = form.windowTitle();
    QStringList titles;
    QObject::connect(&form, &QWidget::windowTitleChanged, [&](const QString& T) { titles.append(T); });
    dm.tmKeepConnection.start();
    QTest::qWait(1000);
    EXPECT_EQ(form.windowTitle(), title) << "a server that answers changes nothing";

    QElapsedTimer paused;
    server.Pause();
    paused.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.windowTitle() != title; }, 40000));
    const qint64 shown = paused.elapsed();
    EXPECT_LE(shown, 35000);
    EXPECT_EQ(titles.value(0), QStringLiteral("三车间 — 数据库没有响应，正在等待"));
    EXPECT_TRUE(form.lbDateTime->toolTip().contains(QStringLiteral("没有响应")))
        << form.lbDateTime->toolTip().toStdString();

    form.dtpFrom->SetDateTime(QDateTimeToDateTime(QDateTime(kDay, QTime(12, 5))));
    form.Redraw();
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_FALSE(form.FieldsShown);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(TfmMain::DrawingFailedText(true))) << messages[0].toStdString();
    // The server stays paused for 75 s in all: the title says so the whole time.
    bool saidThroughout = true;
    while (paused.elapsed() < 75000) {
        QTest::qWait(500);
        saidThroughout = saidThroughout && form.windowTitle() != QStringLiteral("三车间");
    }
    EXPECT_TRUE(saidThroughout) << "the title went back while the server was still paused";

    server.Resume();
    QElapsedTimer back;
    back.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FieldsShown; }, 35000)) << "drawn again by itself";
    EXPECT_LE(back.elapsed(), 31000);
    EXPECT_EQ(form.lbDateTime->text(), Shown(12, 5));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.windowTitle() == QStringLiteral("三车间"); }, 5000))
        << form.windowTitle().toStdString();
    EXPECT_EQ(messages.size(), 1) << "no second box";
    QFile f(RunLogFileName());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString log = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(log.contains(QStringLiteral("没有响应"))) << "the silence is in the run log";
    EXPECT_TRUE(log.contains(QStringLiteral("重画"))) << "and the drawing made again";
    std::printf("title changed %.1f s after the pause; drawn again %.1f s after the server answered\n",
                shown / 1000.0, back.elapsed() / 1000.0);
}

// "跟随最新": a new minute is drawn without any input, the stamp says how far the data goes,
// and after an outage in which a drawing failed the view is drawn again by itself; a time the
// user picks ends following.
TEST_F(WindowFaultTest, FollowingDrawsNewMinutesAndComesBackAfterAnOutage) {
    // A live feed: its newest minute two minutes back, the next one a minute later.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime t0 = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(-120),
                    t1 = t0.addSecs(60);
    const auto label = [](const QDateTime& T) { return T.toString(QStringLiteral("yyyy-MM-dd HH:mm")); };
    const auto stamp = [](const QDateTime& T) -> QString {
        return QStringLiteral("数据截至 ") + T.toString(QStringLiteral("HH:mm"));
    };
    AddSamples(t0, [](int) { return 28.0; });
    TfmMain form(dm);
    ChooseHall3(form);
    form.FollowCheckMs = 200;
    ShowFieldsAtNoon(form);
    ASSERT_FALSE(HasFatalFailure());
    QTest::mouseClick(form.chkFollow, Qt::LeftButton);
    ASSERT_TRUE(form.chkFollow->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.lbFeed->isVisible(); }, 10000));
    EXPECT_EQ(form.lbFeed->text(), stamp(t0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbDateTime->text() == label(t0) && form.FieldsShown; }, 10000));

    AddSamples(t1, [](int) { return 30.0; });
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbDateTime->text() == label(t1) && form.FieldsShown; }, 10000))
        << form.lbDateTime->text().toStdString();
    EXPECT_EQ(form.dtpFrom->dateTime(), t1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.lbFeed->text() == stamp(t1); }, 5000));
    EXPECT_TRUE(messages.isEmpty());

    server.Stop();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbFeed->text().contains(QStringLiteral("连接中断")); }, 20000));
    // A drawing of another time fails meanwhile.
    form.dtpFrom->SetDateTime(QDateTimeToDateTime(QDateTime(kDay, QTime(12, 0))));
    form.Redraw();
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_FALSE(form.FieldsShown);
    EXPECT_EQ(messages.size(), 1);
    server.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FieldsShown; }, 30000)) << "drawn again by itself";
    EXPECT_EQ(form.lbDateTime->text(), label(t1));
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.lbFeed->text() == stamp(t1); }, 5000));

    form.dtpFrom->setFocus();
    QTest::keyClick(form.dtpFrom, Qt::Key_Return);
    EXPECT_FALSE(form.chkFollow->isChecked()) << "a time of the user's own ends following";
    ASSERT_TRUE(WaitForDrawing(form));
}

// Following the newest minute while BF3070 runs hot (45 degC in air of the same absolute
// humidity) for twenty minutes, then cools again: the desktop is told once, the floor's line
// names the excursion while it lasts and no longer once the machine is back by the margin.
TEST_F(WindowFaultTest, FollowingTellsOfAnExcursionOnceAndNamesItWhileItLasts) {
    TAdminDb admin(server.Db);
    admin.Exec(QStringLiteral("delete from machine_running_rec"), {});
    const QDateTime start(kDay.addDays(-1), QTime(13, 0));
    const auto minute = [&](int M, bool Hot) {
        QStringList rows;
        for (int i = 0; i < 120; ++i) {
            const bool hot = Hot && i == 69;
            rows.append(HotOrNormalSample(
                QStringLiteral("BF%1").arg(3001 + i),
                start.addSecs(60 * M).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), hot));
        }
        admin.InsertSamples(rows);
    };
    for (int m = 0; m <= 5; ++m)
        minute(m, false);
    TfmMain form(dm);
    ChooseHall3(form);
    form.FollowCheckMs = 100;
    form.resize(884, 608);
    form.show();
    form.chkFollow->click();
    bool named = false;
    // Each minute arrives once the one before has been drawn and judged.
    const auto judged = [&](int M) {
        const TDateTime t = QDateTimeToDateTime(start.addSecs(60 * M));
        return QTest::qWaitFor([&] { return std::abs(form.WatchedUntil() - t) < 1e-7 && form.FieldsShown; },
                               15000);
    };
    ASSERT_TRUE(judged(5));
    EXPECT_TRUE(form.Notifications().isEmpty());
    for (int m = 6; m < 46; ++m) {
        minute(m, m < 26);
        ASSERT_TRUE(judged(m)) << m;
        if (form.lbFloorState->text().startsWith(QStringLiteral("超限中：BF3070 温度 自 13:1"))) {
            named = true;
            EXPECT_EQ(form.LastingExcursions().size(), 1U) << m;
        }
        // Checks that find no newer minute tell nothing again.
        if (m == 20) {
            QTest::qWait(1500);
            EXPECT_EQ(form.Notifications().size(), 1);
        }
    }
    EXPECT_TRUE(named) << "the floor's line named the excursion while it lasted";
    ASSERT_EQ(form.Notifications().size(), 1) << form.Notifications().join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(
        form.Notifications()[0].startsWith(QStringLiteral("三车间 BF3070 超出容许范围\nBF3070 温度 ")))
        << form.Notifications()[0].toStdString();
    EXPECT_TRUE(form.LastingExcursions().empty());
    EXPECT_FALSE(form.lbFloorState->text().contains(QStringLiteral("超限中")))
        << form.lbFloorState->text().toStdString();
    EXPECT_TRUE(messages.isEmpty());
    // Following ends: nothing is watched any more.
    form.chkFollow->click();
    EXPECT_EQ(form.WatchedUntil(), 0);
}

// Five machines run hot for half an hour, then BF3070 as well: the floor's line names the new one
// first (the oldest would hide it behind "等 6 处"), and so does its tooltip.
TEST_F(WindowFaultTest, TheFloorLineNamesTheNewestExcursionFirst) {
    TAdminDb admin(server.Db);
    admin.Exec(QStringLiteral("delete from machine_running_rec"), {});
    const QDateTime start(kDay.addDays(-1), QTime(13, 0));
    QStringList rows;
    for (int m = 0; m <= 45; ++m)
        for (int i = 0; i < 120; ++i) {
            const bool hot = (i < 5) || (i == 69 && m >= 30);
            rows.append(HotOrNormalSample(
                QStringLiteral("BF%1").arg(3001 + i),
                start.addSecs(60 * m).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), hot));
        }
    admin.InsertSamples(rows);
    TfmMain form(dm);
    ChooseHall3(form);
    form.FollowCheckMs = 100;
    form.resize(884, 608);
    form.show();
    form.chkFollow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.LastingExcursions().size() == 6; }, 15000))
        << form.lbFloorState->text().toStdString();
    EXPECT_TRUE(form.lbFloorState->text().startsWith(QStringLiteral("超限中：BF3070 温度 自 13:")))
        << form.lbFloorState->text().toStdString();
    EXPECT_TRUE(form.lbFloorState->text().contains(QStringLiteral("等 6 处")));
    EXPECT_TRUE(form.lbFloorState->toolTip().startsWith(QStringLiteral("超限中：\nBF3070 温度 自 13:")))
        << form.lbFloorState->toolTip().toStdString();
}

// A feed whose newest sample is older than the setting (5 minutes) turns the stamp amber.
TEST_F(WindowFaultTest, AStoppedFeedTurnsTheStampAmber) {
    TAdminDb(server.Db).Exec(QStringLiteral("delete from machine_running_rec"), {});
    const QDateTime old = QDateTime::currentDateTime().addSecs(-10 * 60);
    AddSamples(old, [](int) { return 28.0; });
    TfmMain form(dm);
    ChooseHall3(form);
    form.FollowCheckMs = 200;
    form.show();
    form.chkFollow->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form.FieldsShown; }, 10000))
        << "following draws the newest minute";
    EXPECT_EQ(form.dtpFrom->dateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm")),
              old.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbFeed->text().contains(QStringLiteral("没有新数据")); }, 5000))
        << form.lbFeed->text().toStdString();
    EXPECT_TRUE(
        form.lbFeed->text().startsWith(QStringLiteral("数据截至 ") + old.toString(QStringLiteral("HH:mm"))));
    EXPECT_EQ(form.lbFeed->palette().color(QPalette::Window), QColor(255, 191, 0));
}
