// Excursions while following the newest readings: each time the newest minute has been drawn,
// the session's watch judges the minutes since the last one watched. A new excursion is told to
// the desktop once (the tray's message, or a notice in the window where the desktop has none)
// and written to the run log; the floor's line names the excursions until they end.

#include "app/main_form.h"

#include "app/alarm_form.h"
#include "app/form_controls.h"
#include "app/roster_form.h"
#include "app/shift_form.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/shift_figures.h"
#include "model/work_room_layout.h"
#include "session/alarm_board.h"
#include "session/floor_session.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "view/view_renderer.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QSet>
#include <QStyle>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kNoticeMs = 15000;

QString HourMinute(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("HH:mm"));
}

} // namespace

std::vector<TExcursion> TfmMain::LastingExcursions() const {
    if (!chkFollow->isChecked())
        return {};
    return FSession->LastingExcursions(CurrentWorkroom());
}

void TfmMain::StopWatchingExcursions() {
    FSession->StopWatchingExcursions();
    ShowFloorState();
}

void TfmMain::WatchExcursions(TDateTime Minute) {
    // Never in the way of a drawing: the next check tries again.
    if (!chkFollow->isChecked() || FWaitingForReadings)
        return;
    FSession->WatchExcursions(Minute);
}

void TfmMain::ExcursionsChecked(const QString& Workroom, const std::vector<TExcursion>& News) {
    // With a plant service running, its alarm list tells of new excursions, once for every PC;
    // the window's own watch then only names them in the floor's line.
    if (!News.empty() && !(FAlarmBoard && FAlarmBoard->ServiceRunning())) {
        QStringList lines;
        for (const TExcursion& e : News)
            lines.append(QStringLiteral("%1，自 %2").arg(ExcursionText(e), HourMinute(e.Start)));
        const QString title = News.size() == 1
                                  ? QStringLiteral("%1 %2 超出容许范围").arg(Workroom, News[0].Machine)
                                  : QStringLiteral("%1 有 %2 处超出容许范围").arg(Workroom).arg(News.size());
        LogWarning(QStringLiteral("超限：%1 %2").arg(Workroom, lines.join(QStringLiteral("；"))));
        Notify(title, lines.join(QLatin1Char('\n')));
    }
    ShowFloorState();
}

void TfmMain::Notify(const QString& Title, const QString& Text) {
    FNotifications.append(Title + QLatin1Char('\n') + Text);
    if (QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
        if (!FTray) {
            QIcon icon = QApplication::windowIcon();
            if (icon.isNull())
                icon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
            FTray = new QSystemTrayIcon(icon, this);
            FTray->setToolTip(PlainToolTip(windowTitle()));
            FTray->show();
        }
        FTray->showMessage(PlainLine(Title), PrintableLines(Text), QSystemTrayIcon::Warning, kNoticeMs);
        return;
    }
    // No tray: the notice over the fields, for a while.
    lbNotice->setText(
        QStringLiteral("<b>%1</b><br>%2")
            .arg(PlainLine(Title).toHtmlEscaped(),
                 PrintableLines(Text).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    lbNotice->adjustSize();
    lbNotice->move(width() - lbNotice->width() - 12, pnFloorState->geometry().bottom() + 30);
    lbNotice->raise();
    lbNotice->show();
    FNoticeTimer.start(kNoticeMs);
}

// ---------------------------------------------------------------- the plant's alarm list

void TfmMain::ShowAlarmService(bool Running) {
    lbAlarmService->setText(Running ? QStringLiteral("全厂报警服务运行中")
                                    : QStringLiteral("本机监视：未连接全厂报警服务"));
    SetPlainToolTip(
        lbAlarmService,
        Running ? QStringLiteral("报警由全厂报警服务判断并记录，所有电脑看到同一份报警列表")
                : QStringLiteral("没有运行中的全厂报警服务（zudazu --serve）：本窗口跟随最新时自己判断超限，"
                                 "只在本机提示"));
    SetColors(lbAlarmService, Running ? palette().color(QPalette::WindowText) : QColor(160, 90, 0),
              kInfoBackground);
}

void TfmMain::AlarmsChanged(const std::vector<TAlarm>& News) {
    // The banner: every unacknowledged high alarm that is not shelved, until it is acknowledged.
    const std::vector<TAlarm> high = FAlarmBoard->UnacknowledgedHigh();
    if (high.empty()) {
        lbAlarmBanner->hide();
    } else {
        const TAlarm& newest = *std::max_element(
            high.begin(), high.end(), [](const TAlarm& A, const TAlarm& B) { return A.Start < B.Start; });
        const QStringList row = TfmAlarms::RowTexts(newest);
        lbAlarmBanner->setText(
            QStringLiteral(
                "高优先级报警未确认：%1 %2 %3 %4 自 %5%6　<a href=\"alarms\" style=\"color:white\">处理…</a>")
                .arg(row[2].toHtmlEscaped(), row[3].toHtmlEscaped(), row[4].toHtmlEscaped(),
                     row[6].toHtmlEscaped(), row[5].toHtmlEscaped(),
                     high.size() > 1 ? QStringLiteral("（共 %1 条）").arg(high.size()) : QString()));
        lbAlarmBanner->show();
    }
    Realign();
    // New alarms are told once, the newest first.
    if (News.empty())
        return;
    QStringList lines;
    for (const TAlarm& a : News) {
        const QStringList row = TfmAlarms::RowTexts(a);
        lines.append(
            QStringLiteral("%1 %2 %3 %4，自 %5（%6）").arg(row[2], row[3], row[4], row[6], row[5], row[0]));
    }
    const TAlarm& first = News.front();
    const QString title =
        News.size() == 1 ? QStringLiteral("%1 %2 超出容许范围")
                               .arg(first.Workroom, first.OfMachine() ? first.Machine : AlarmWhatName(first))
                         : QStringLiteral("%1 等 %2 条新报警").arg(first.Workroom).arg(News.size());
    LogWarning(QStringLiteral("报警：%1").arg(lines.join(QStringLiteral("；"))));
    Notify(title, lines.join(QLatin1Char('\n')));
}

void TfmMain::StartAlarmBoard() {
    if (FAlarmBoard)
        return;
    FAlarmBoard = std::make_unique<TAlarmBoard>(FDM.Worker());
    connect(FAlarmBoard.get(), &TAlarmBoard::Changed, this,
            [this](const std::vector<TAlarm>& News) { RunReporting([&] { AlarmsChanged(News); }); });
    connect(FAlarmBoard.get(), &TAlarmBoard::ServiceChanged, this,
            [this](bool Running) { ShowAlarmService(Running); });
    FAlarmBoard->Start(AlarmPollMs);
}

void TfmMain::sbtAlarmsClick() {
    // Before the connections are open there is no list to show.
    if (!FAlarmBoard)
        return;
    if (!FAlarmForm) {
        FAlarmForm = new TfmAlarms(this, *FAlarmBoard);
        connect(FAlarmForm, &TfmAlarms::RosterAsked, this, [this] {
            auto* roster = new TfmRoster(FAlarmForm, FDM.Worker());
            roster->setAttribute(Qt::WA_DeleteOnClose);
            roster->show();
        });
        connect(FAlarmForm, &TfmAlarms::ShiftAsked, this, [this] { ShowShift(FAlarmForm); });
    }
    FAlarmForm->setAttribute(Qt::WA_DeleteOnClose);
    FAlarmForm->show();
    FAlarmForm->raise();
    FAlarmBoard->Poll();
}

TfmShift* TfmMain::ShowShift(QWidget* Parent) {
    // The shift of the workroom shown: its plan is the one drawn.
    if (!FSession->PlanKnownFor(CurrentWorkroom()) || FSession->PlanSource() == TPlanSource::None) {
        ShowMessage(NoPlanText(CurrentWorkroom()));
        return nullptr;
    }
    auto* shift = new TfmShift(Parent, FDM.Worker(), FSession->Plan(), PlantNow());
    shift->setAttribute(Qt::WA_DeleteOnClose);
    // A note stored there is pinned on this view's pictures at once.
    connect(shift, &TfmShift::NoteStored, this, [this](const TFloorNote& Note) {
        FSession->NoteStored(Note);
        RedrawAsDrawn();
    });
    shift->show();
    return shift;
}

TfmAlarms* TfmMain::AlarmForm() const {
    return FAlarmForm;
}
