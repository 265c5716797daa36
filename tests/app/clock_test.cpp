// The window and the report on a PC whose clock is not the plant's: run as it is, 10 minutes fast
// and 10 minutes slow (libfaketime) and in a time zone 8 hours off the server's (TZ), each run
// against the private server with a workroom and machines of its own. The plant's time is the
// server's: the start time, "现在", following, the stamp, the excursions and the default report's
// shift come out as with a true clock, and the difference is told once.
//
// ZUDAZU_CLOCK_CASE names the run (its workroom and machines); ZUDAZU_PC_CLOCK_AHEAD_MINUTES is
// how far the run's clock was set ahead of the true one.

#include "app/date_time_picker.h"
#include "app/main_form.h"
#include "common/hot_samples.h"
#include "common/own_dm.h"
#include "common/run_program.h"
#include "common/temp_home.h"
#include "common/test_db.h"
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
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

QString Minute(const QDateTime& T) {
    return T.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

class ClockTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        SetMessageBoxHandler([this](const QString& T) { messages.append(T); });
        Clean();
        QStringList machines;
        for (int i = 0; i < 8; ++i)
            machines.append(Machine(i));
        admin.InsertPlan(kRoom, 10000, machines, 4, 2000);
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        Clean();
    }
    void Clean() {
        admin.Exec(QStringLiteral("delete from machine_running_rec where machine_num like :p"),
                   {{QStringLiteral("p"), QString(kPrefix + QStringLiteral("%"))}});
        for (const char* table : {"workroom_plans", "workroom_plan_machines"})
            admin.Exec(QStringLiteral("delete from %1 where workroom = :w").arg(QString::fromLatin1(table)),
                       {{QStringLiteral("w"), kRoom}});
    }
    QString Machine(int I) const { return kPrefix + QString::number(101 + I); }
    // The server's clock, to the second, and how far its time zone is ahead of UTC.
    QDateTime ServerNow(int* UtcOffsetMinutes = nullptr) {
        const QStringList row =
            admin
                .Scalar(QStringLiteral("select concat(date_format(now(), '%Y-%m-%d %H:%i:%s'), '|', "
                                       "timestampdiff(second, utc_timestamp(), now()) / 60)"))
                .split(QLatin1Char('|'));
        if (UtcOffsetMinutes)
            // Rounded to whole quarter hours: the two calls may straddle a second.
            *UtcOffsetMinutes = static_cast<int>(std::lround(row.value(1).toDouble() / 15.0) * 15);
        return QDateTime::fromString(row.value(0), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    }
    static QString Case() {
        const QString c = qEnvironmentVariable("ZUDAZU_CLOCK_CASE");
        return c.isEmpty() ? QStringLiteral("true") : c;
    }
    // A number of the run's own: its machines and workroom.
    static int CaseNumber() {
        const QString c = Case();
        return c == QLatin1String("fast")   ? 2
               : c == QLatin1String("slow") ? 3
               : c == QLatin1String("zone") ? 4
                                            : 1;
    }

    const QString kRoom = QStringLiteral("时钟车间%1").arg(CaseNumber());
    const QString kPrefix = QStringLiteral("CK%1").arg(CaseNumber());
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    TAdminDb admin{db};
    TRunLogLifetime log;
    TAppConfigLifetime settings;
    TProcThreadPoolLifetime pool{2};
    QStringList messages;
};

// The difference the run should tell, in the words a shift reads: the PC's clock against the
// server's, in minutes (positive: the PC is fast).
QString ExpectedNote(int AheadMinutes) {
    if (AheadMinutes == 0)
        return QString();
    const int m = std::abs(AheadMinutes);
    const QString amount =
        m % 60 == 0 ? QStringLiteral("%1 小时").arg(m / 60) : QStringLiteral("%1 分钟").arg(m);
    return QStringLiteral("本机时钟比数据库服务器%1 %2")
        .arg(AheadMinutes > 0 ? QStringLiteral("快") : QStringLiteral("慢"), amount);
}

} // namespace

TEST_F(ClockTest, TheWindowAndTheReportGoByTheServersClock) {
    int serverZone = 0;
    const QDateTime server = ServerNow(&serverZone);
    ASSERT_TRUE(server.isValid());
    const int pcZone = QDateTime::currentDateTime().offsetFromUtc() / 60;
    const int ahead = qEnvironmentVariableIntValue("ZUDAZU_PC_CLOCK_AHEAD_MINUTES") + pcZone - serverZone;
    // The run's clock is what its name says (the environment took): within a minute.
    EXPECT_LE(std::abs(server.secsTo(QDateTime::currentDateTime()) - ahead * 60), 60)
        << "PC " << Minute(QDateTime::currentDateTime()).toStdString() << ", server "
        << Minute(server).toStdString();
    const QString note = ExpectedNote(ahead);

    // A live feed: the last 40 minutes to the minute before the server's, machine 0 hot for the
    // last 20 of them; machine 7 also has one sample two hours ahead of the server's clock.
    const QDateTime last =
        QDateTime(server.date(), QTime(server.time().hour(), server.time().minute())).addSecs(-60);
    const QDateTime hotFrom = last.addSecs(-19 * 60);
    QStringList rows;
    for (int m = -39; m <= 0; ++m) {
        const QDateTime t = last.addSecs(60 * m);
        for (int i = 0; i < 8; ++i) {
            const bool hot = i == 0 && t >= hotFrom;
            rows.append(
                HotOrNormalSample(Machine(i), t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), hot));
        }
    }
    rows.append(TAdminDb::Sample(
        Machine(7), server.addSecs(7200).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 28, 60));
    admin.InsertSamples(rows);

    TfmDM dm;
    TfmMain form(dm);
    form.FollowCheckMs = 200;
    form.StartConnectOnShow = true;
    form.resize(884, 608);
    form.show();
    // Connected: the keep-alive runs.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dm.tmKeepConnection.isActive(); }, 30000))
        << messages.join(QLatin1Char('|')).toStdString();
    QTest::qWait(200);
    const auto clockNotes = [&] {
        QStringList notes;
        for (const QString& n : form.Notifications())
            if (n.startsWith(QStringLiteral("本机时钟不准\n")))
                notes.append(n);
        return notes;
    };
    if (note.isEmpty()) {
        EXPECT_TRUE(clockNotes().isEmpty()) << clockNotes().join(QLatin1Char('|')).toStdString();
    } else {
        ASSERT_EQ(clockNotes().size(), 1) << form.Notifications().join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(clockNotes()[0].contains(note))
            << clockNotes()[0].toStdString() << " / " << note.toStdString();
    }
    // The start time is the server's minute.
    const auto isServerMinute = [&](const QDateTime& T, const QDateTime& Before, const QDateTime& After) {
        return Minute(T) == Minute(Before) || Minute(T) == Minute(After);
    };
    const QDateTime connected = ServerNow();
    EXPECT_TRUE(isServerMinute(form.dtpFrom->dateTime(), server, connected))
        << Minute(form.dtpFrom->dateTime()).toStdString();
    // And so the end of an animation, and the comparison's time a day before.
    EXPECT_TRUE(isServerMinute(form.dtpTo->dateTime(), server, connected))
        << Minute(form.dtpTo->dateTime()).toStdString();
    EXPECT_TRUE(isServerMinute(form.dtpCompare->dateTime().addDays(1), server, connected))
        << Minute(form.dtpCompare->dateTime()).toStdString();

    // The workroom chosen: drawn at that time; "现在" again at the server's minute.
    form.cbxWorkrooms->addItem(kRoom);
    form.cbxWorkrooms->setCurrentIndex(form.cbxWorkrooms->count() - 1);
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_TRUE(form.FieldsShown) << messages.join(QLatin1Char('|')).toStdString();
    const QDateTime before = ServerNow();
    form.sbtNowClick();
    const QDateTime after = ServerNow();
    ASSERT_TRUE(WaitForDrawing(form));
    EXPECT_TRUE(isServerMinute(form.dtpFrom->dateTime(), before, after))
        << Minute(form.dtpFrom->dateTime()).toStdString();

    // Following: the newest real minute, not the sample from the future; the stamp in its normal
    // colour, counting that sample.
    form.chkFollow->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbDateTime->text() == Minute(last) && form.FieldsShown; }, 15000))
        << form.lbDateTime->text().toStdString();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return form.lbFeed->text().startsWith(QStringLiteral("数据截至")); }, 5000));
    EXPECT_EQ(form.lbFeed->text(),
              QStringLiteral("数据截至 %1（1 条超前）").arg(last.toString(QStringLiteral("HH:mm"))));
    EXPECT_TRUE(form.lbFeed->toolTip().startsWith(QStringLiteral("1 条读数的时间晚于服务器时间")))
        << form.lbFeed->toolTip().toStdString();
    EXPECT_NE(form.lbFeed->palette().color(QPalette::Window), QColor(255, 191, 0))
        << "a live feed is not stale";
    // The hot machine is told, from within the twenty minutes around its first hot sample.
    const auto excursion = [&] {
        for (const QString& n : form.Notifications())
            if (n.startsWith(kRoom + QLatin1Char(' ') + Machine(0)))
                return n;
        return QString();
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return !excursion().isEmpty(); }, 15000))
        << form.Notifications().join(QLatin1Char('|')).toStdString();
    const QString start = excursion().section(QStringLiteral("自 "), 1).left(5);
    const QDateTime startAt(hotFrom.date(), QTime::fromString(start, QStringLiteral("HH:mm")));
    EXPECT_TRUE(startAt >= hotFrom.addSecs(-10 * 60) && startAt <= hotFrom) << excursion().toStdString();

    // Keep-alives read the clock again and tell nothing new.
    for (int i = 0; i < 2; ++i) {
        dm.tmKeepConnectionTimer();
        ASSERT_TRUE(WaitForKeepAlive(dm));
    }
    EXPECT_EQ(clockNotes().size(), note.isEmpty() ? 0 : 1);
    form.chkFollow->click();

    // The default report: the last whole shift by the server's clock (shifts at 00:00, 08:00 and
    // 16:00), and the difference said on the console.
    const QDateTime now = ServerNow();
    QDateTime to(now.date(), QTime(now.time().hour() / 8 * 8, 0));
    const QDateTime from = to.addSecs(-8 * 3600);
    QString out;
    RunProgram({QStringLiteral("--report=") + home.Path() + QStringLiteral("/report.csv"),
                QStringLiteral("--workroom=") + kRoom},
               out);
    EXPECT_TRUE(out.contains(Minute(from)) && out.contains(Minute(to))) << out.toStdString();
    if (!note.isEmpty())
        EXPECT_TRUE(out.contains(note)) << out.toStdString();
    else
        EXPECT_FALSE(out.contains(QStringLiteral("本机时钟"))) << out.toStdString();
}
