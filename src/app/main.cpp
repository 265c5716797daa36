// Program entry: the application object, the program's own services, the data module and the
// main window, in that order; the message loop; then everything torn down in reverse.

#include "app/application.h"
#include "app/main_form.h"
#include "app/services.h"
#include "app/termination.h"
#include "data/dm.h"
#include "headless/command_options.h"
#include "headless/headless_render.h"
#include "headless/plan_command.h"
#include "headless/report_command.h"
#include "headless/roster_command.h"
#include "headless/serve_command.h"
#include "headless/shift_command.h"
#include "support/console_text.h"
#include "support/message_box.h"
#include "support/no_core_dump.h"
#include "support/offscreen_fonts.h"
#include "support/printable_text.h"
#include "support/process_end.h"
#include "update/installed_entry.h"
#include "update/work_cleanup.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QTranslator>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// A start-up failure is shown in a box when there is a screen to show it on; it always goes
// to standard error too, for scripts and for runs without a display.
void ReportStartupFailure(const QString& Message) {
    ConsolePrintf(stderr, "zudazu: %s\n", PrintableLines(Message).toUtf8().constData());
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        ShowMessage(Message);
}

} // namespace

// --help and --version answer without a display, a database or any file.
namespace {
// Where the database settings are looked for, as the platform writes the per-user folder.
#ifdef Q_OS_WIN
const QString kSettingsPath = QStringLiteral("%LOCALAPPDATA%\\Varnholt\\zudazu\\zudazu.cnf");
#else
const QString kSettingsPath = QStringLiteral("~/.local/share/Varnholt/zudazu/zudazu.cnf");
#endif

int AnswerHelpOrVersion(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version" || a == "-v") {
            ConsolePrintf(stdout, "zudazu %s (%s, %s)\n", ProgramVersion.toUtf8().constData(),
                          BuildStamp.toUtf8().constData(), TargetOS.toUtf8().constData());
            return 0;
        }
        if (a == "--help" || a == "-h") {
            WriteConsoleText(
                stdout,
                QStringLiteral(
                    "用法：zudazu [--admin] [--skip-upgrade] [--full-screen]\n"
                    "      zudazu --render=OUT.png --workroom=车间 --time=\"yyyy-mm-dd hh:nn\" "
                    "[--size=宽x高]\n"
                    "             [--absolute] [--mark] [--hatch-silent] [--csv=OUT.csv] "
                    "[--machines=机台.csv]\n"
                    "             [--compare=对比时间 [--compare-mode=difference|temperature|humidity]]\n"
                    "      zudazu --render=OUT.gif --workroom=车间 --time=开始时间 --to=结束时间 "
                    "[--size=宽x高]\n"
                    "      zudazu --render=OUT.png --history=机台号 --time=时间 [--span=8h|24h|7d] "
                    "[--to=结束时间] "
                    "[--size=宽x高]\n"
                    "      zudazu --import-plan=平面图.csv --workroom=车间\n"
                    "      zudazu --export-plan=平面图.csv --workroom=车间\n"
                    "      zudazu --report=班报.pdf|班报.xlsx|班报.csv --workroom=车间 [--time=开始时间 "
                    "--to=结束时间]\n"
                    "\n") +
                    Command::OptionsHelp() + QStringLiteral("  --help, --version\n\n") +
                    QStringLiteral("数据库连接设置：%1（或 ZUDAZU_DB_CONFIG）\n").arg(kSettingsPath));
            return 0;
        }
    }
    return -1;
}
} // namespace

namespace {
// The window program: its message loop, then everything torn down in reverse.
int RunWindow(int& argc, char** argv) {
    TApplication app(argc, argv);
    // Chinese throughout: Qt's own dialogs and the calendar too.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    QTranslator qtTranslations;
    if (qtTranslations.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(&qtTranslations);
    // At once: a request to end that comes during start-up is handled when the loop starts.
    InstallTerminationHandler();
    std::optional<TServices> services;
    try {
        services.emplace();
    } catch (const std::exception& e) {
        ReportStartupFailure(QString::fromUtf8(e.what()));
        return 1;
    }
    // What a run that ended in the middle of an update or a print left behind.
    CleanUpWorkFiles(QCoreApplication::applicationFilePath());
    // After an update the list of installed programs shows the version that runs.
    RecordRunningVersion(QCoreApplication::applicationFilePath(), ProgramVersion);
    auto dm = std::make_unique<TfmDM>();
    auto form = std::make_unique<TfmMain>(*dm);
    // Without a window manager (a bare X server) maximising does nothing: fill the screen first.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        form->setGeometry(screen->availableGeometry());
    form->StartConnectOnShow = true;
    form->showMaximized();
    const int rc = std::max(TApplication::exec(), form->ExitCode);
    // The services go first; the window and the data module after them.
    services.reset();
    form.reset();
    dm.reset();
    return rc;
}

} // namespace

namespace {

QtMessageHandler QtOwnHandler = nullptr;

// Qt's messages, but for one that every run without a session's runtime folder would print
// (Qt takes a folder of its own then, which is all the program needs).
void QuietMessages(QtMsgType Type, const QMessageLogContext& Context, const QString& Message) {
    if (Type == QtWarningMsg && Message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set")))
        return;
    if (QtOwnHandler)
        QtOwnHandler(Type, Context, Message);
    else
        ConsolePrintf(stderr, "%s\n", Message.toUtf8().constData());
}

// The window needs a display: without one it says so in one line (Qt would abort with its own
// message in English).
bool WindowCanOpen() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x = platform.isEmpty() || platform.startsWith("xcb");
    const bool wayland = platform.isEmpty() || platform.startsWith("wayland");
    if ((x && !qEnvironmentVariableIsEmpty("DISPLAY")) ||
        (wayland && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")))
        return true;
    if (x || wayland) {
        ConsolePrintf(
            stderr, "zudazu: %s\n",
            QStringLiteral("没有图形显示（未设置 DISPLAY），窗口无法打开；不开窗口时可用 --render 或 "
                           "--report，见 zudazu --help")
                .toUtf8()
                .constData());
        return false;
    }
#endif
    return true;
}

} // namespace

int main(int argc, char** argv) {
    // Before any password is read.
    KeepOutOfCoreDumps();
    QtOwnHandler = qInstallMessageHandler(QuietMessages);
#ifdef Q_OS_WIN
    // A window program has no console of its own: started from one (the command line, a
    // script), it writes its answers and errors there.
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        std::freopen("CONOUT$", "w", stdout);
        std::freopen("CONOUT$", "w", stderr);
    }
#endif
    if (const int answered = AnswerHelpOrVersion(argc, argv); answered >= 0)
        return answered;
    // The plant service draws its web view's pictures without a window, as the render does.
    if (IsServeCommandLine(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        UseSystemFontsWhenOffscreen();
        QGuiApplication app(argc, argv);
        return RunServeCommand(QGuiApplication::arguments());
    }
    // Nor does the roster of the messages.
    if (IsRosterCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        return RunRosterCommand(QCoreApplication::arguments());
    }
    // Nor do the notes and handovers.
    if (IsShiftCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        return RunShiftCommand(QCoreApplication::arguments());
    }
    // The plans' import and export draw nothing: no display, no fonts.
    if (IsPlanCommandLine(argc, argv)) {
        QCoreApplication app(argc, argv);
        return RunPlanCommand(QCoreApplication::arguments());
    }
    // The render draws without a window: no widget, no display server (the offscreen platform
    // brings the fonts).
    if (IsRenderCommandLine(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        UseSystemFontsWhenOffscreen();
        QGuiApplication app(argc, argv);
        return RunHeadlessRender(QGuiApplication::arguments());
    }
    // The shift report paints its pages without a window, as the render does.
    if (IsReportCommandLine(argc, argv)) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        UseSystemFontsWhenOffscreen();
        QGuiApplication app(argc, argv);
        return RunReportCommand(QGuiApplication::arguments());
    }
    if (!WindowCanOpen())
        return 1;
    return EndProcess(RunWindow(argc, argv));
}
