// The main window's start-up sequence: connecting, the first drawing, and the state of the
// connections afterwards.
#include "app/main_form.h"

#include "app/application.h"
#include "app/date_time_picker.h"
#include "data/connecting_thread.h"
#include "data/db_settings.h"
#include "data/dm.h"
#include "session/alarm_board.h"
#include "support/app_busy_ani.h"
#include "support/app_identity.h"
#include "support/command_line.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/run_log.h"
#include "update/bounded_run.h"
#include "update/updater.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QToolButton>

// ---------------------------------------------------------------- start-up

void TfmMain::showEvent(QShowEvent* Event) {
    TPanel::showEvent(Event);
    if (!FShownOnce) {
        FShownOnce = true;
        FormShow();
    }
}

void TfmMain::FormShow() {
    if (StartConnectOnShow)
        QCoreApplication::postEvent(this, new QEvent(WM_START_CONNECT));
}

bool TfmMain::event(QEvent* Event) {
    switch (static_cast<int>(Event->type())) {
    case WM_START_CONNECT:
        WMStartConnect();
        return true;
    case WM_DB_CONNECTING:
        WMDbConnecting();
        return true;
    case WM_DB_CONNECTED:
        WMDbConnected();
        return true;
    case WM_DB_CONNECT_FAILED:
        WMDbConnectFailed();
        return true;
    default:
        return TPanel::event(Event);
    }
}

void TfmMain::WMStartConnect() {
    repaint();
    FConnecting = true;
    // The client library is written and initialised here, in the main thread, before any
    // other thread uses it; the connecting thread then finds it loaded.
    try {
        FDM.PrepareClientLibrary();
    } catch (const std::exception& e) {
        const QString line =
            QString::asprintf("数据库[%s]连接失败：%s", FDM.AppDB.Name.toUtf8().constData(), e.what());
        LogError(line);
        FDM.SetConnectFailure(line);
        QCoreApplication::postEvent(this, new QEvent(WM_DB_CONNECT_FAILED));
        return;
    }
    FDM.StartConnecting(this);
}

void TfmMain::WMDbConnecting() {
    if (!FConnecting)
        return;
    AppBusy(true);
    // Every window is disabled meanwhile: Esc is the way out, and the time label says so.
    lbDateTime->setText(QStringLiteral("正在连接数据库…（按 Esc 取消）"));
    TApplication::SetEscapeHandler([this] {
        TApplication::SetEscapeHandler(nullptr);
        LogInfo(QStringLiteral("用户取消了数据库连接"));
        // The box comes at once; the thread ends on its own.
        if (FDM.CancelConnecting())
            QCoreApplication::postEvent(this, new QEvent(WM_DB_CONNECT_FAILED));
    });
}

bool TfmMain::EndConnecting() {
    if (!FConnecting)
        return false;
    FConnecting = false;
    TApplication::SetEscapeHandler(nullptr);
    // The label's caption until a drawing names its time.
    lbDateTime->setText(QStringLiteral("时间"));
    AppBusy(false);
    return true;
}

void TfmMain::WMDbConnected() {
    if (!EndConnecting())
        return;
    // The times the window opened with were the PC's "now": the first drawing takes the
    // plant's, read as the connections opened (the end of an animation and the comparison's
    // time the same way, unless they were set meanwhile).
    const TDateTime plantNow = PlantNow();
    const auto moveOpened = [&](TDateTimePicker* Picker, TDateTime Opened, TDateTime Now) {
        if (Picker->DateTime() == Opened)
            Picker->SetDateTime(Now);
    };
    moveOpened(dtpFrom, FOpenedAt, plantNow);
    moveOpened(dtpTo, FOpenedAt, plantNow);
    moveOpened(dtpCompare, FCompareOpenedAt, plantNow - 1);
    // The list comes from the worker; the first drawing follows once it has arrived and the
    // update check is done.
    // The plant's alarm list from now on, read on the worker (made with the connection's
    // settings).
    StartAlarmBoard();
    auto pending = std::make_shared<int>(2);
    const auto drawWhenReady = [this, pending] {
        if (--*pending > 0)
            return;
        if (cbxWorkrooms->currentIndex() >= 0)
            DrawFields(dtpFrom->DateTime(), true, false);
        else
            ShowEmptyPanes(QStringLiteral("请选择车间"));
    };
    connect(this, &TfmMain::WorkroomsLoaded, this, drawWhenReady, Qt::SingleShotConnection);
    LoadWorkrooms();
    sbtUpload->setVisible(HasSwitch(FUpdater->StartArguments, QStringLiteral("admin")));
    sbtPlan->setVisible(sbtUpload->isVisibleTo(this));
    Panel1->Realign();
    // A newer build unpacked and its restart script started: this run ends, at once, since the
    // script moves the new build over this program's file after about a second.
    if (!HasSwitch(FUpdater->StartArguments, QStringLiteral("skip-upgrade"))) {
        try {
            if (FUpdater->CheckForUpdate()) {
                close();
                return;
            }
        } catch (const ERunCancelled& e) {
            // The download was stopped: by the user (this build goes on), at its deadline (said
            // in a box, then this build goes on), or because the program is ending.
            LogWarning(QString::fromUtf8(e.what()));
            if (e.Why == TRunStop::Ending)
                return;
            if (e.Why == TRunStop::Deadline)
                ShowMessage(QString::fromUtf8(e.what()));
        } catch (const std::exception& e) {
            // A failed check leaves this build running: said once, then the window goes on.
            ReportError(QString::fromUtf8(e.what()),
                        ShiftMessage(QStringLiteral("检查新版本失败，本版本继续运行，可以照常使用；"
                                                    "如果每次启动都出现，请联系系统管理员。"),
                                     QString::fromUtf8(e.what())));
        }
    }
    drawWhenReady();
}

void TfmMain::WMDbConnectFailed() {
    if (!EndConnecting())
        return;
    // A login the server refused: the settings file needs mending, which no retry does.
    if (const QString refused = FDM.RefusedLogin(); !refused.isEmpty()) {
        ShowMessage(ShiftMessage(LoginRefusedText(refused), FDM.ConnectFailure()));
        ExitCode = 1;
        close();
        return;
    }
    // What happened and what to do, the cause the log records, and where the log is.
    const QString text = ShiftMessage(ConnectFailedText(), FDM.ConnectFailure());
    // A server that is back (or a cable plugged in) needs no restart: the user may try again.
    if (AskToRetry(text)) {
        LogInfo(QStringLiteral("用户选择重试连接数据库"));
        QCoreApplication::postEvent(this, new QEvent(WM_START_CONNECT));
        return;
    }
    // The program ends without its databases: a failure for whoever started it.
    ExitCode = 1;
    close();
}

QString TfmMain::LoginRefusedText(const QString& Connection) {
    return QStringLiteral(
               "数据库服务器拒绝了 [%1] 的登录：用户名或密码不对。\n"
               "请系统管理员检查数据库连接设置文件 %2 中 [%1] 的 user 和 password，改好后重新启动程序。")
        .arg(Connection, QDir::toNativeSeparators(DbConfigFile()));
}

QString TfmMain::ConnectFailedText() {
    return QStringLiteral("数据库连接失败，请查看程序日志。\n"
                          "请确认网络和数据库服务器正常后点“重试”；仍然失败请联系系统管理员。");
}

void TfmMain::ShowConnectionStatus(const QString& Status) {
    // A connection that stays away, or a server that does not answer, is shown here, not in a box
    // per keep-alive tick: in plain words in the title and, while following, in the stamp, with
    // the connections' names in the time label's tooltip.
    const bool wasAway = FConnectionLost;
    FConnectionLost = !Status.isEmpty();
    UpdateTitle();
    SetPlainToolTip(lbDateTime, Status);
    if (FConnectionLost) {
        if (chkFollow->isChecked())
            ShowFeedStamp(FDM.ServerSilent() ? QStringLiteral("数据库服务器没有响应，正在等待")
                                             : QStringLiteral("数据库连接中断，稍后自动重试"),
                          true);
        return;
    }
    // Back: the stamp is checked again at once rather than at the next period.
    if (wasAway && chkFollow->isChecked())
        RequestLastSamples();
}

void TfmMain::UpdateTitle() {
    // The platform adds the program's name once (the application's display name).
    QStringList parts;
    if (cbxWorkrooms->currentIndex() >= 0)
        parts.append(PlainLine(CurrentWorkroom()));
    if (FConnectionLost)
        parts.append(FDM.ServerSilent() ? QStringLiteral("数据库没有响应，正在等待")
                                        : QStringLiteral("连接中断，正在自动重连"));
    setWindowTitle(parts.isEmpty() ? GetApplicationName() : parts.join(QStringLiteral(" — ")));
}
