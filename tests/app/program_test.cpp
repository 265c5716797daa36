#include "app/services.h"

#include "common/run_log_messages.h"
#include "common/temp_home.h"
#include "common/test_db.h"
#include "support/app_identity.h"
#include "support/exception.h"
#include "support/message_box.h"
#include "test_paths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include "common/qt_print.h"

#include "headless/command_options.h"

#include <QCommandLineParser>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// The path is built from the home because RunLogFileName() is empty once the services have
// stopped, while the log must still be read then. AppDir() has to end with a separator, as file
// names are appended directly.
QStringList LogMessages(const TTempHome& Home) {
    return RunLogMessages(Home.AppDir() + QStringLiteral("running.log"));
}

const QString kStart = QStringLiteral("程序开始运行");
const QString kEnd = QStringLiteral("程序结束运行");

} // namespace

TEST(Services, StartInOrderAndStopInReverse) {
    TTempHome home;
    {
        // The inner block ends the object's life before the checks below, so they see what its
        // destructor left behind.
        TServices services;
        EXPECT_EQ(LogMessages(home), QStringList{kStart});
        ASSERT_NE(UserSession(), nullptr);
        ASSERT_NE(AppConfig(), nullptr);
        ASSERT_NE(ProcThreadPool(), nullptr);
        // Set while the services run and looked for in the file after they stop, down to the UTF-8
        // bytes and the CRLF.
        AppConfig()->SetValue(QStringLiteral("查看温湿度场.车间"), QStringLiteral("三车间"));
    }
    EXPECT_EQ(ProcThreadPool(), nullptr);
    EXPECT_EQ(AppConfig(), nullptr);
    EXPECT_EQ(UserSession(), nullptr);
    EXPECT_EQ(RunLogFileName(), QString());
    EXPECT_EQ(LogMessages(home), (QStringList{kStart, kEnd}));
    QFile cfg(home.AppDir() + QStringLiteral("zudazu.cfg"));
    ASSERT_TRUE(cfg.open(QIODevice::ReadOnly));
    EXPECT_EQ(cfg.readAll(), QStringLiteral("查看温湿度场.车间=三车间\r\n").toUtf8());
}

TEST(Services, UnreadableSettingsStopStartUpAndUndoTheRest) {
    TTempHome home;
    // A directory takes the settings file's name, so the path exists but cannot be opened as a
    // file.
    ASSERT_TRUE(QDir().mkpath(home.AppDir() + QStringLiteral("zudazu.cfg")));
    try {
        TServices services;
        FAIL() << "started without a settings file";
    } catch (const Exception& e) {
        EXPECT_NE(QString::fromUtf8(e.what()).indexOf(QStringLiteral("zudazu.cfg")), -1) << e.what();
    }
    // A constructor that throws gets no destructor call for its object, so these empty values show
    // that the failed construction cleaned up after itself.
    EXPECT_EQ(UserSession(), nullptr);
    EXPECT_EQ(RunLogFileName(), QString());
    // The reason is on record between the two lines.
    const QStringList log = LogMessages(home);
    // Must stop the test on a mismatch, since log[1] is read below.
    ASSERT_EQ(log.size(), 3) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log.first(), kStart);
    EXPECT_NE(log[1].indexOf(QStringLiteral("zudazu.cfg")), -1) << log[1].toStdString();
    EXPECT_EQ(log.last(), kEnd);
}

// The program itself, on the offscreen platform, with its databases reachable: it starts, and
// the system's request to end (SIGTERM) closes it the normal way. A second copy stops at once
// and leaves the first one's log.
TEST(Program, RunsAndEndsWithBothLogLines) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "the system's request to end is a Unix signal; Windows ends a program with its window";
#endif
    TTempHome home;
    QDir().mkpath(home.AppDir());
    TTestDb::FromEnvironment().WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    first.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QStringLiteral("--skip-upgrade")});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor([&] { return LogMessages(home) == QStringList{kStart}; }, 20000));

    QProcess second;
    second.start(QStringLiteral(ZUDAZU_EXECUTABLE), {});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitCode(), 1);
    EXPECT_NE(QString::fromUtf8(second.readAllStandardError()).indexOf(QStringLiteral("running.log")), -1);
    EXPECT_EQ(LogMessages(home), QStringList{kStart}) << "the second copy must not touch the first one's log";

#ifndef Q_OS_WIN
    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
#endif
    ASSERT_TRUE(first.waitForFinished(20000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_EQ(LogMessages(home), (QStringList{kStart, kEnd}));
}

// On a file system whose locks fail with ENOLCK (flock preloaded to fail so) the program is no
// second copy of itself: it starts, says in its log that the one-copy check is off, and ends the
// normal way.
TEST(Program, AFileSystemWithoutLocksStartsTheProgram) {
#ifndef ZUDAZU_ENOLCK_FLOCK
    GTEST_SKIP() << "file locks of the Unix kind only";
#else
    TTempHome home;
    QDir().mkpath(home.AppDir());
    TTestDb::FromEnvironment().WriteOptionFile(home.AppDir() + QStringLiteral("zudazu.cnf"));
    QProcess program;
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ZUDAZU_ENOLCK_FLOCK));
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QStringLiteral("--skip-upgrade")});
    ASSERT_TRUE(program.waitForStarted());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList log = LogMessages(home);
            return log.size() >= 2 || program.state() == QProcess::NotRunning;
        },
        20000));
    ASSERT_EQ(program.state(), QProcess::Running) << "refused to start: exit " << program.exitCode();
    const QStringList log = LogMessages(home);
    EXPECT_EQ(log.value(0), kStart);
    EXPECT_TRUE(log.value(1).contains(QStringLiteral("不支持文件锁")))
        << log.join(QLatin1Char('|')).toStdString();
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(LogMessages(home).value(LogMessages(home).size() - 1), kEnd);
#endif
}

TEST(MessageBox, TextFromTheDatabaseIsShownAsPlainText) {
    // A version or a server's error can carry anything: markup must show as typed.
    const QString text = QStringLiteral("<h1>2099-01-01</h1> 更新被拒绝");
    const std::unique_ptr<QMessageBox> box = MakeMessageBox(text);
    EXPECT_EQ(box->text(), text);
    // The text reads back the same in any format; only this check rules out Qt's automatic
    // detection, which would take the h1 tag for rich text.
    EXPECT_EQ(box->textFormat(), Qt::PlainText);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
}

TEST(MessageBox, WithoutADisplayItGoesToStandardErrorAndTheProgramFails) {
    // The program with a database it cannot reach, on the offscreen platform: no box waits.
    TTempHome home;
    QDir().mkpath(home.AppDir());
    TTestDb::FromEnvironment().WriteOptionFile(
        home.AppDir() + QStringLiteral("zudazu.cnf"),
        QStringLiteral("[AppDB]\nhost=127.0.0.1\nport=1\n[ErpDB]\nhost=127.0.0.1\n"));
    QProcess p;
    p.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QStringLiteral("--skip-upgrade")});
    ASSERT_TRUE(p.waitForFinished(30000)) << "a box waited for an answer";
    EXPECT_NE(p.exitCode(), 0);
    EXPECT_TRUE(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("数据库连接失败")));
}

// The window without any display: one line in Chinese saying so and what works without one,
// and a failure for whoever started it (not Qt's abort in English).
TEST(Program, TheWindowWithoutADisplaySaysSo) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZUDAZU_EXECUTABLE), QStringList{});
    ASSERT_TRUE(p.waitForFinished(20000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString error = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(error, QStringLiteral(
                         "zudazu: 没有图形显示（未设置 DISPLAY），窗口无法打开；不开窗口时可用 --render 或 "
                         "--report，见 zudazu --help\n"));
#else
    GTEST_SKIP() << "a Windows program always has its desktop";
#endif
}

// Each mode's parser takes exactly the table's options of that mode: the others are unknown to
// it, so a mistyped or misplaced option is refused, not ignored.
TEST(Program, EachModeTakesTheOptionsOfItsTable) {
    for (const Command::TMode mode : {Command::kRender, Command::kPlan, Command::kReport}) {
        for (const Command::TOption& o : Command::Options()) {
            QCommandLineParser parser;
            Command::AddOptions(parser, mode);
            const QString argument = QStringLiteral("--") + QString::fromUtf8(o.Name) +
                                     (o.Value ? QStringLiteral("=x") : QString());
            const bool takes = (o.Modes & mode) != 0;
            EXPECT_EQ(parser.parse({QStringLiteral("zudazu"), argument}), takes) << mode << " " << o.Name;
            if (takes && o.Value) {
                EXPECT_EQ(parser.value(QString::fromUtf8(o.Name)), QStringLiteral("x")) << o.Name;
            }
        }
    }
}

TEST(Program, HelpAndVersionNeedNoDisplayNorDatabase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("ZUDAZU_DB_CONFIG"), QStringLiteral("/nonexistent/zudazu.cnf"));
    const struct {
        const char* argument;
        const char* expected;
    } cases[] = {{"--help", "用法：zudazu"}, {"--version", "zudazu 1.0.20"}};
    for (const auto& c : cases) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ZUDAZU_EXECUTABLE), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(p.waitForFinished(20000)) << c.argument;
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << c.argument;
        EXPECT_EQ(p.exitCode(), 0) << c.argument;
        // A pipe gets UTF-8 on every platform (a console on Windows wide text, whatever its code
        // page): under Wine in code page 936 the same.
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.expected))) << c.argument << ": " << out.toStdString();
        // Every option of the table is listed, with what it does.
        if (std::string(c.argument) == "--help") {
            for (const Command::TOption& o : Command::Options()) {
                EXPECT_TRUE(out.contains(QStringLiteral("  --") + QString::fromUtf8(o.Name)) &&
                            out.contains(QString::fromUtf8(o.Help)))
                    << o.Name;
            }
        }
#ifdef Q_OS_WIN
        if (std::string(c.argument) == "--help")
            EXPECT_TRUE(out.contains(QStringLiteral("%LOCALAPPDATA%\\Varnholt\\zudazu\\zudazu.cnf")))
                << out.toStdString();
#endif
        // The version is the stamp's date and time.
        if (std::string(c.argument) == "--version") {
            const QRegularExpressionMatch m =
                QRegularExpression(
                    QStringLiteral("^zudazu 1\\.0\\.(\\d{8})\\.(\\d{4}) \\((\\d{4})-(\\d\\d)-(\\d\\d) "
                                   "(\\d\\d):(\\d\\d):\\d\\d, [A-Z0-9]+\\)\\s*$"))
                    .match(out);
            ASSERT_TRUE(m.hasMatch()) << out.toStdString();
            EXPECT_EQ(m.captured(1), m.captured(3) + m.captured(4) + m.captured(5)) << out.toStdString();
            EXPECT_EQ(m.captured(2), m.captured(6) + m.captured(7)) << out.toStdString();
        }
    }
}
