// The start-up sequence with its connecting thread, against the private server on the
// offscreen platform; the keep-alive; the busy indicator and the progress window.

#include "app/main_form.h"

#include "app/progress_form.h"
#include "common/own_dm.h"
#include "common/qt_print.h"
#include "common/seams.h"
#include "common/stand_in_ping.h"
#include "common/stored_build.h"
#include "common/temp_home.h"
#include "common/test_db.h"
#include "data/connecting_thread.h"
#include "data/dm.h"
#include "support/app_busy_ani.h"
#include "support/host_check.h"
#include "support/message_box.h"
#include "support/run_log.h"
#include "update/build_signature.h"
#include "update/updater.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "common/stalling_proxy.h"

#include <gtest/gtest.h>

namespace {

// A main window that records the start-up events it handles, and what the busy indicator
// showed at each.
class RecordingForm : public TfmMain {
public:
    // The start-up checks no update unless a test asks for it.
    explicit RecordingForm(TfmDM& DM, QStringList Arguments = {QStringLiteral("zudazu"),
                                                               QStringLiteral("--skip-upgrade")})
        : TfmMain(DM) {
        // Set in the constructor, so the arguments are in place before the window is shown and
        // start-up begins.
        Updater().StartArguments = std::move(Arguments);
    }
    // Filled in step with busyCounts: entry i of both belongs to the same event.
    std::vector<int> events;
    std::vector<int> busyCounts;
    bool event(QEvent* e) override {
        const int type = static_cast<int>(e->type());
        // These four are the window's own start-up events. As the tests below show, 1025 and 1026
        // open an attempt, 1027 ends a successful one and 1028 a failed one.
        const bool ours = type >= 1025 && type <= 1028;
        // The window handles the event first, so the count recorded below is the one the handling
        // left behind: 1 after 1026 means the indicator went up in it. Without an indicator -1 is
        // recorded.
        const bool handled = TfmMain::event(e);
        if (ours) {
            events.push_back(type);
            busyCounts.push_back(BusyIndicator() ? BusyIndicator()->BusyCount : -1);
        }
        return handled;
    }
};

// Picks the error lines out of the run log and cuts each after its first "] ", so that tests
// compare the message without time and level. A log that cannot be opened gives an empty list, the
// same as a log without errors.
QStringList ErrorLines() {
    QFile f(RunLogFileName());
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList errors;
    for (const QString& line :
         QString::fromUtf8(f.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
        if (line.contains(QStringLiteral(" Error] ")))
            errors.append(line.mid(line.indexOf(QStringLiteral("] ")) + 2));
    return errors;
}

// Runs the real start-up against the test server, with message boxes collected in messages instead
// of shown and with no pause between pings. Tests that need another server or login rewrite the
// option file before they call Start.
class StartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(home.AppDir());
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        // The handler holds this fixture's pointer, so TearDown has to remove it before the
        // fixture is destroyed.
        SetMessageBoxHandler([this](const QString& text) { messages.append(text); });
        // Without it the ten failed pings of an unreachable host would each be followed by a real
        // wait.
        SetPingPause([](int) {});
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetPingPause(nullptr);
    }
    // Shows the window and waits until start-up has ended one way or the other.
    void Start(RecordingForm& form) {
        // Has to be set before show(), which is what sets the connecting off.
        form.StartConnectOnShow = true;
        form.show();
        // Either ending stops the wait, so a test still has to check which of 1027 and 1028 came.
        // With a retry the first 1028 is not the end, and such a test waits by itself.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return std::find(form.events.begin(), form.events.end(), 1027) != form.events.end() ||
                       std::find(form.events.begin(), form.events.end(), 1028) != form.events.end();
            },
            30000));
        QTest::qWait(50); // let a thread that is finishing post anything it still would
    }

    // One box: the fixed first line, the cause the log records, and where the log is.
    void ExpectFailureBox(const QString& Cause) {
        // ASSERT, since the next line reads messages[0] and must not run on an empty list.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages[0], TfmMain::ConnectFailedText() + QStringLiteral("\n\n") + Cause +
                                   QStringLiteral("\n\n程序日志：") +
                                   QDir::toNativeSeparators(RunLogFileName()))
            << messages[0].toStdString();
    }

    // Members are destroyed in reverse order: dm goes before the busy indicator, the log and the
    // temporary home.
    TTempHome home;
    TTestDb db = TTestDb::FromEnvironment();
    TRunLogLifetime log;
    TAppBusyLifetime busy;
    TfmDM dm;
    QStringList messages;
};

} // namespace

TEST_F(StartupTest, ConnectedInOrder) {
    RecordingForm form(
        dm, {QStringLiteral("zudazu"), QStringLiteral("--skip-upgrade"), QStringLiteral("--admin=1")});
    // Even with --admin=1 the button stays hidden until start-up has run.
    EXPECT_TRUE(form.sbtUpload->isHidden());
    Start(form);
    EXPECT_FALSE(form.sbtUpload->isHidden()) << "started with --admin=1: the upload button shows";
    // No workroom saved: nothing is drawn, and the time label shows its caption again.
    EXPECT_EQ(form.lbDateTime->text(), QStringLiteral("时间"));
    EXPECT_EQ(form.events, (std::vector<int>{1025, 1026, 1027}));
    EXPECT_EQ(form.busyCounts, (std::vector<int>{0, 1, 0})) << "busy while connecting, not after";
    EXPECT_TRUE(dm.AppDB.Connected());
    EXPECT_TRUE(dm.ErpDB.Connected());
    EXPECT_TRUE(dm.tmKeepConnection.isActive());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_TRUE(ErrorLines().isEmpty());
    EXPECT_TRUE(form.isVisible());
}

// An administrator's window publishes the running build for the clients: one click on the
// upload button, sent to the window through the platform's input as a mouse's is, stores the
// signed program under this build's stamp.
TEST_F(StartupTest, AnAdministratorPublishesTheRunningBuildWithAClick) {
    TAdminDb admin(db);
    // The build table is shared by tests on the same server, so the named lock keeps them apart.
    // The server waits up to 60 seconds for it and answers 1 once it is held.
    ASSERT_EQ(admin.Scalar(QStringLiteral("select get_lock('zudazu_build_store', 60)")), QStringLiteral("1"));
    // A failed ASSERT leaves the test early, so the clean-up sits in a destructor. It is declared
    // after admin and therefore runs while admin still exists, and it deletes the rows before it
    // lets the next holder of the lock in.
    struct TClean {
        TAdminDb& Admin;
        ~TClean() {
            Admin.Exec(QStringLiteral("delete from desktop_app_files where app_name='zudazu'"));
            Admin.Scalar(QStringLiteral("select release_lock('zudazu_build_store')"));
        }
    } clean{admin};
    admin.Exec(QStringLiteral("delete from desktop_app_files where app_name='zudazu'"));
    // A fresh pair for each run: the secret half signs the program here, and the public half is
    // handed to the updater below to check it with.
    QByteArray pub, sec;
    GenerateSigningKeys(pub, sec);
#ifdef Q_OS_WIN
    const QString exe = home.Path() + QStringLiteral("/zudazu.exe");
#else
    const QString exe = home.Path() + QStringLiteral("/zudazu");
#endif
    // The content is only filler; what counts is that it is signed for this stamp, program name
    // and platform, the values it is published under.
    const QByteArray program = SignBuild(QByteArray(200000, 'p'), BuildStamp, AppName, TargetOS, sec);
    {
        // The inner block closes the file, so all bytes are on disk before the upload reads it.
        QFile f(exe);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(program), program.size());
    }
    TProgressFormLifetime progress;
    RecordingForm form(
        dm, {QStringLiteral("zudazu"), QStringLiteral("--skip-upgrade"), QStringLiteral("--admin=1")});
    // Makes the updater publish the signed file made above rather than the test's own executable.
    form.Updater().ExecutablePath = exe;
    form.Updater().UpdatePublicKey = pub;
    Start(form);
    // The click goes to the native window, which has to be on the screen before it can take input.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    ASSERT_TRUE(form.sbtUpload->isVisible());
    // The click below takes coordinates of the window, not of the button, so the button's centre
    // is mapped first.
    const QPoint at = form.sbtUpload->mapTo(&form, form.sbtUpload->rect().center());
    QTest::mouseClick(form.windowHandle(), Qt::LeftButton, {}, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !messages.isEmpty(); }, 30000)) << "no answer to the click";
    EXPECT_EQ(messages, QStringList{QStringLiteral("上传成功")});
    const TStoredBuild stored = ReadStoredBuild(dm);
    // Without this check an empty store would pass the next one, where both lists would be empty.
    EXPECT_GE(stored.Parts, 1);
    // Every stored part has to carry the stamp of the running build, however many parts there are.
    EXPECT_EQ(stored.Versions, QStringList(stored.Parts, BuildStamp));
    EXPECT_EQ(stored.Entries, 1);
    EXPECT_EQ(stored.EntryName, QFileInfo(exe).fileName());
    EXPECT_EQ(stored.Program, program) << "the stored build is the running program, byte for byte";
    EXPECT_TRUE(ErrorLines().isEmpty());
}

TEST_F(StartupTest, HostThatDoesNotAnswer) {
    StandInPing ping(home.Path() + QStringLiteral("/bin"));
    // The plan has one entry, and it serves all ten pings counted below.
    ping.Plan({QStringLiteral("1 unreachable")});
    RecordingForm form(dm);
    Start(form);
    EXPECT_EQ(form.events, (std::vector<int>{1025, 1026, 1028}));
    const QString line = QStringLiteral("数据库[AppDB]连接失败：PING服务器失败：连续 10 次没有应答");
    // The filter leaves other error lines aside; exactly one line may speak of the failed
    // connection.
    EXPECT_EQ(ErrorLines().filter(QStringLiteral("连接失败")), QStringList{line});
    EXPECT_EQ(ping.Args().size(), 10) << "ten failed pings of AppDB's host, none for ErpDB";
    EXPECT_FALSE(dm.AppDB.Connected());
    EXPECT_FALSE(dm.ErpDB.Connected());
    EXPECT_FALSE(dm.tmKeepConnection.isActive());
    ExpectFailureBox(line);
    EXPECT_FALSE(form.isVisible()) << "the window closes";
    EXPECT_TRUE(form.sbtUpload->isHidden());
    EXPECT_EQ(BusyIndicator()->BusyCount, 0);
}

TEST_F(StartupTest, ErpFailingAfterAppOpened) {
    // Only ErpDB's user is changed, so AppDB, which is opened first, still connects and the
    // failure comes at the second step.
    db.WriteOptionFile(
        home.AppDir() + QStringLiteral("zudazu.cnf"),
        db.OptionFileText().replace(QStringLiteral("user=vrhadm"), QStringLiteral("user=nobody")));
    RecordingForm form(dm);
    Start(form);
    EXPECT_EQ(form.events, (std::vector<int>{1025, 1026, 1028}));
    EXPECT_TRUE(dm.AppDB.Connected()) << "AppDB stays open";
    const QStringList errors = ErrorLines();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("数据库[ErpDB]连接失败："))) << errors[0].toStdString();
    // The server's refusal is logged, but the password must not get into the log with it.
    EXPECT_FALSE(errors[0].contains(db.ErpPassword));
    // A login the server refuses: the box names the settings to mend, and offers no retry.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(TfmMain::LoginRefusedText(QStringLiteral("ErpDB"))))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(QStringLiteral("zudazu.cnf 中 [ErpDB] 的 user 和 password")))
        << messages[0].toStdString();
    EXPECT_TRUE(messages[0].contains(errors[0])) << "the cause the log records";
    EXPECT_FALSE(form.isVisible());
    // A start that fails for good leaves 1 here; one that succeeds after a retry leaves 0.
    EXPECT_EQ(form.ExitCode, 1);
}

// A wrong password of AppDB: the same box for [AppDB], and "重试" is not offered (nothing but the
// settings file mends it).
TEST_F(StartupTest, ARefusedPasswordNamesTheSettingsAndOffersNoRetry) {
    db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"),
                       db.OptionFileText().replace(QStringLiteral("password=") + db.AppPassword,
                                                   QStringLiteral("password=wrong-one")));
    int retries = 0;
    // Should a retry be offered after all, it is counted and declined, so the test fails on the
    // count instead of trying again and again.
    SetRetryAnswer([&](const QString&) {
        ++retries;
        return false;
    });
    RecordingForm form(dm);
    Start(form);
    // The answer refers to the local counter, so it is taken out before the test ends.
    SetRetryAnswer(nullptr);
    EXPECT_EQ(retries, 0);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages[0].startsWith(TfmMain::LoginRefusedText(QStringLiteral("AppDB"))))
        << messages[0].toStdString();
    EXPECT_FALSE(messages[0].contains(QStringLiteral("wrong-one"))) << "no password in the box";
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.ExitCode, 1);
}

// A failed start offers "重试": once the server is found (here: the settings' port mended), the
// same window connects and goes on; "退出" (the answer above) ends it.
TEST_F(StartupTest, ARetryAfterAFailedStartConnects) {
    // Nothing listens on port 1: the server is away, not refusing a login.
    const QString erpPort = QStringLiteral("[ErpDB]\nhost=127.0.0.1\nport=%1\n").arg(db.Port);
    // If the option file's layout changed, replace() would find nothing and the start would simply
    // succeed; this check catches that first.
    ASSERT_TRUE(db.OptionFileText().contains(erpPort));
    db.WriteOptionFile(
        home.AppDir() + QStringLiteral("zudazu.cnf"),
        db.OptionFileText().replace(erpPort, QStringLiteral("[ErpDB]\nhost=127.0.0.1\nport=1\n")));
    int asked = 0;
    // The settings are mended before the answer is given, so the second attempt connects only if
    // it reads the option file again.
    SetRetryAnswer([&](const QString& Text) {
        ++asked;
        EXPECT_TRUE(Text.startsWith(TfmMain::ConnectFailedText())) << Text.toStdString();
        db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
        return true;
    });
    RecordingForm form(dm);
    form.StartConnectOnShow = true;
    form.show();
    // Start() is of no use here: it would return at the 1028 of the first attempt, while this test
    // needs the 1027 that follows.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return std::find(form.events.begin(), form.events.end(), 1027) != form.events.end(); }, 30000));
    SetRetryAnswer(nullptr);
    // The failed round and then the good one, both in the same window; the retry begins again at
    // 1025.
    EXPECT_EQ(form.events, (std::vector<int>{1025, 1026, 1028, 1025, 1026, 1027}));
    EXPECT_EQ(asked, 1);
    // One box for the failed round and none for the good one.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(dm.AppDB.Connected());
    EXPECT_TRUE(dm.ErpDB.Connected());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.ExitCode, 0);
}

TEST_F(StartupTest, StaysResponsiveWhileAHostAnswersSlowly) {
    StandInPing ping(home.Path() + QStringLiteral("/bin"));
    ping.Plan({StandInPing::Reply()});
    // Each ping takes 1.5 seconds and there are two hosts, hence about three seconds in all.
    ping.SetDelay(1.5);
    int ticks = 0;
    QTimer timer;
    // The timer fires only while the main thread's event loop turns, so the ticks measure how free
    // that thread is.
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(50);
    RecordingForm form(dm);
    Start(form);
    EXPECT_EQ(form.events.back(), 1027);
    // Three seconds at 50 ms give about 60 ticks; asking for half of them leaves room for a slow
    // machine.
    EXPECT_GE(ticks, 30) << "the main thread kept handling events during three seconds of pings";
}

TEST_F(StartupTest, KeepAliveAfterSixtyIdleSeconds) {
    TAdminDb admin(db);
    // The build store is shared with other tests: take it for the duration.
    ASSERT_EQ(admin.Scalar(QStringLiteral("select get_lock('zudazu_build_store', 60)")), QStringLiteral("1"));
    // With no build stored, the version check made by a tick has nothing to find at first.
    admin.Exec(QStringLiteral("delete from desktop_app_files where app_name='zudazu'"));
    // No window and no connecting thread here: both databases are opened by hand and the ticks are
    // called directly.
    dm.ApplyConnectionSettings();
    dm.AppDB.Open();
    dm.ErpDB.Open();
    TDateTime clock = QDateTimeToDateTime(QDateTime(QDate(2026, 12, 14), QTime(9, 0)));
    // The seam reads the local variable at each call, so assigning to clock moves the time for the
    // code under test.
    const TClockSeam clockSeam([&] { return clock; });
    const qint64 start = TfmDM::UnixTime(clock);
    ASSERT_TRUE(KeepAliveTick(dm)); // stamps 0: both get their statement
    EXPECT_EQ(dm.AppDB.Tag.load(), start);
    EXPECT_EQ(dm.ErpDB.Tag.load(), start);
    EXPECT_FALSE(dm.FNewVersionFound) << "nothing published";

    // Sixty seconds are not yet enough; the statement is due only once the idle time exceeds them.
    const struct {
        int idle;
        bool statement;
    } ticks[] = {{60, false}, {61, true}};
    qint64 last = start;
    for (const auto& t : ticks) {
        // Turns Unix seconds back into a TDateTime: 86400 seconds make a day, and 25569 is the day
        // number of 1970-01-01.
        clock = (static_cast<double>(last + t.idle) / 86400.0) + 25569;
        ASSERT_TRUE(KeepAliveTick(dm));
        // The tag holds the time of the last statement, so it equals the present moment only if
        // this tick ran one. At 60 s it must still show start.
        EXPECT_EQ(dm.AppDB.Tag.load() == static_cast<int32_t>(last + t.idle), t.statement) << t.idle << " s";
        EXPECT_EQ(dm.ErpDB.Tag.load() == static_cast<int32_t>(last + t.idle), t.statement) << t.idle << " s";
        // Moves on only after a statement: both ticks count from start, so they fall at start+60
        // and start+61, not at start+121.
        if (t.statement)
            last += t.idle;
    }

    // A newer build published meanwhile is noticed by the next idle check; then only SELECT 1.
    admin.Exec(
        QStringLiteral("insert into desktop_app_files values ('zudazu', :t, '2099-01-01 00:00:00', 0, 'x')"),
        {{QStringLiteral("t"), TargetOS}});
    // last is now start+61 and is not moved again, so this tick comes at start+122 and the one
    // below, with 122, at start+183; each is 61 seconds after the statement before it.
    clock = (static_cast<double>(last + 61) / 86400.0) + 25569;
    ASSERT_TRUE(KeepAliveTick(dm));
    EXPECT_TRUE(dm.FNewVersionFound);
    // The row is taken away so that the next tick finds no newer build, and the flag can be true
    // only because it was kept.
    admin.Exec(QStringLiteral("delete from desktop_app_files where app_name='zudazu'"));
    clock = (static_cast<double>(last + 122) / 86400.0) + 25569;
    ASSERT_TRUE(KeepAliveTick(dm));
    EXPECT_TRUE(dm.FNewVersionFound) << "never reset";
    EXPECT_EQ(dm.AppDB.Tag.load(), static_cast<int32_t>(last + 122));
    admin.Scalar(QStringLiteral("select release_lock('zudazu_build_store')"));
}

TEST(BusyIndicator, AnimationResource) {
    QFile f(QStringLiteral(":/busy.gif"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray bytes = f.readAll();
    // The buffer works on bytes itself and does not copy it, so bytes has to outlive the reader.
    QBuffer buffer(&bytes);
    QImageReader reader(&buffer, "gif");
    EXPECT_EQ(reader.size(), QSize(133, 63));
    EXPECT_EQ(reader.imageCount(), 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_FALSE(reader.read().isNull());
        // Asked after read(), when the delay belongs to the frame just read.
        EXPECT_EQ(reader.nextImageDelay(), 50) << "frame " << i;
    }
}

TEST(BusyIndicator, NestingWindowsAndCursor) {
    TAppBusyLifetime busy;
    // Three cases for the indicator: a window it has to disable and enable again, one that was
    // disabled before, and one never shown.
    QWidget open, alreadyDisabled, hidden;
    open.show();
    alreadyDisabled.setEnabled(false);
    alreadyDisabled.show();
    // Override cursors form a stack in Qt, so the indicator has to put its own on top and take off
    // only that one.
    QApplication::setOverrideCursor(Qt::WaitCursor); // another long operation's hourglass

    AppBusy(false); // nothing shown: no effect
    EXPECT_EQ(BusyIndicator()->BusyCount, 0);
    // Shown twice, so it takes two calls with false to bring it down; the first one only lowers
    // the count from 2 to 1.
    AppBusy(true);
    AppBusy(true);
    ASSERT_NE(BusyIndicator()->Overlay, nullptr);
    EXPECT_TRUE(BusyIndicator()->Overlay->isVisible());
    EXPECT_EQ(BusyIndicator()->Overlay->size(), QSize(133, 63));
    EXPECT_FALSE(open.isEnabled());
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::BlankCursor);
    AppBusy(false);
    EXPECT_NE(BusyIndicator()->Overlay, nullptr) << "one level still up";
    AppBusy(false);
    EXPECT_EQ(BusyIndicator()->Overlay, nullptr);
    EXPECT_TRUE(open.isEnabled());
    EXPECT_FALSE(alreadyDisabled.isEnabled()) << "left as it was";
    EXPECT_FALSE(hidden.isVisible());
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the earlier cursor comes back";

    // Taken down at the end even when shown two levels deep.
    AppBusy(true);
    AppBusy(true);
    EXPECT_FALSE(open.isEnabled());
    // With true it drops all levels at once, from 2 to 0, and enables the windows as a normal end
    // does.
    BusyIndicator()->BusyHide(true);
    EXPECT_EQ(BusyIndicator()->BusyCount, 0);
    EXPECT_TRUE(open.isEnabled());
    // Takes off the test's own hourglass; no cursor may remain then, or the indicator has left one
    // on the stack.
    QApplication::restoreOverrideCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // Centred by whole numbers: (1920-133)/2 gives 893 and (1080-63)/2 gives 508, the halves
    // dropped.
    EXPECT_EQ(TAppBusyDummyObject::OverlayPlace(QSize(1920, 1080), QSize(133, 63)), QPoint(893, 508));
    // An area smaller than the overlay gives a negative place. Division truncates toward zero, so
    // -33/2 is -16 and -13/2 is -6; rounding down would give -17 and -7.
    EXPECT_EQ(TAppBusyDummyObject::OverlayPlace(QSize(100, 50), QSize(133, 63)), QPoint(-16, -6));
}

TEST(ProgressWindow, DisabledWindowRules) {
    TProgressFormLifetime lifetime;
    // fmProgress is the shared window, usable here while the lifetime object above exists.
    EXPECT_EQ(fmProgress->size(), QSize(359, 110));
    EXPECT_EQ(fmProgress->lbPrompt->text(), QStringLiteral("正在更新，请稍候..."));
    EXPECT_FALSE(fmProgress->isVisible());
    QWidget main, alreadyDisabled;
    main.show();
    alreadyDisabled.setEnabled(false);
    alreadyDisabled.show();

    // false asks for a bar without a known length, which Qt shows when the maximum is 0.
    fmProgress->ShowProgress(QStringLiteral("检查更新..."), false);
    EXPECT_TRUE(fmProgress->isVisible());
    EXPECT_FALSE(main.isEnabled());
    EXPECT_EQ(fmProgress->pb->maximum(), 0) << "marquee";
    fmProgress->SetProgress(40);
    // Shown again without being hidden in between: the text changes, the bar gets its 0 to 100
    // range and the 40 set before is dropped.
    fmProgress->ShowProgress(QStringLiteral("发现新版本，正在更新..."), true);
    EXPECT_EQ(fmProgress->lbPrompt->text(), QStringLiteral("发现新版本，正在更新..."));
    EXPECT_EQ(fmProgress->pb->value(), 0);
    EXPECT_EQ(fmProgress->pb->maximum(), 100);
    // Only main is on the list. If the second show built the list anew, main, disabled by then,
    // would be missing and HideProgress would leave it disabled.
    EXPECT_EQ(fmProgress->DisabledForms().size(), 1) << "the second show disables nothing more";

    fmProgress->HideProgress();
    EXPECT_FALSE(fmProgress->isVisible());
    EXPECT_TRUE(main.isEnabled());
    EXPECT_FALSE(alreadyDisabled.isEnabled());
    fmProgress->HideProgress(); // while hidden: nothing to enable
    EXPECT_FALSE(alreadyDisabled.isEnabled());
}

TEST_F(StartupTest, AnUnknownHostEndsAtOnceSayingSo) {
    StandInPing ping(home.Path() + QStringLiteral("/bin"));
    // Unlike an unreachable host, which is asked ten times, a name that cannot be resolved ends
    // the attempt after one ping.
    ping.Plan({StandInPing::UnknownHost(QStringLiteral("no-such-db"))});
    RecordingForm form(dm);
    Start(form);
    EXPECT_EQ(form.events, (std::vector<int>{1025, 1026, 1028}));
    EXPECT_EQ(ping.Args().size(), 1) << "asking again would only repeat the lookup";
    const QStringList errors = ErrorLines().filter(QStringLiteral("连接失败"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("无法解析"))) << errors[0].toStdString();
    EXPECT_TRUE(errors[0].contains(StandInPing::UnknownHostText(QStringLiteral("no-such-db"))))
        << errors[0].toStdString();
    ExpectFailureBox(errors[0]);
}

TEST_F(StartupTest, EscapeEndsTheWaitForASlowHost) {
    StandInPing ping(home.Path() + QStringLiteral("/bin"));
    ping.Plan({StandInPing::Reply()});
    // Far longer than the limits below, so the window can close in time only because of Esc.
    ping.SetDelay(60);
    RecordingForm form(dm);
    form.StartConnectOnShow = true;
    form.show();
    // A count of 1 shows that the connecting is under way and there is a wait to break off.
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyIndicator()->BusyCount == 1; }, 5000));
    EXPECT_TRUE(form.lbDateTime->text().contains(QStringLiteral("Esc"))) << "the way out is shown";
    QElapsedTimer t;
    t.start();
    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    // The time runs from the key press to the closed window and must not depend on the ping's 60
    // seconds.
    EXPECT_LT(t.elapsed(), 3000);
    EXPECT_EQ(form.events.back(), 1028);
    // Cancelling takes the same path as a failure: 1028, one box with the cause from the log, and
    // exit code 1.
    ExpectFailureBox(QStringLiteral("数据库[AppDB]连接失败：已取消"));
    EXPECT_EQ(form.ExitCode, 1);
    EXPECT_EQ(BusyIndicator()->BusyCount, 0);
    EXPECT_FALSE(dm.AppDB.Connected());
}

// A server that accepts the connection but never greets: Esc shows the box at once, and the
// connecting thread ends with it instead of waiting out the connect timeout.
TEST_F(StartupTest, EscapeEndsAnOpenThatWaitsForTheServer) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the silent relay is written with POSIX sockets";
#else
    TStallingProxy silent(static_cast<quint16>(db.Port), 0);
    // Both sections lead to the silent port. The first arg() fills both places of %1; the two
    // passwords go in together in one call, so a percent sign in the first is not taken for a
    // place to fill.
    db.WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"),
                       QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=%1\nuser=root\npassword=%2\n"
                                      "[ErpDB]\nhost=127.0.0.1\nport=%1\nuser=vrhadm\npassword=%3\n")
                           .arg(silent.Port())
                           .arg(db.AppPassword, db.ErpPassword));
    StandInPing ping(home.Path() + QStringLiteral("/bin"));
    // The ping has to succeed, otherwise the attempt would end before the database is opened.
    ping.Plan({StandInPing::Reply()});
    RecordingForm form(dm);
    form.StartConnectOnShow = true;
    form.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return BusyIndicator()->BusyCount == 1; }, 5000));
    QTest::qWait(300); // the ping has answered; the open waits for the greeting
    QElapsedTimer t;
    t.start();
    QTest::keyClick(&form, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, 10000));
    EXPECT_LT(t.elapsed(), 1000);
    ExpectFailureBox(QStringLiteral("数据库[AppDB]连接失败：已取消"));
    EXPECT_EQ(form.ExitCode, 1);
    // The window may close before the thread has ended, so the thread gets a check of its own: one
    // second for the window, two more for the thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dm.Connecting(); }, 2000)) << "the open was broken off";
    EXPECT_LT(t.elapsed(), 3000);
#endif
}
