// Excursions while following the newest readings: each time the newest minute has been drawn,
// the session's watch judges the minutes since the last one watched. A new excursion is told to
// the desktop once (the tray's message, or a notice in the window where the desktop has none)
// and written to the run log; the floor's line names the excursions until they end.

#include "app/main_form.h"

#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/shift_figures.h"
#include "model/work_room_layout.h"
#include "session/floor_session.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/printable_text.h"
#include "support/run_log.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QSet>
#include <QStyle>
#include <QSystemTrayIcon>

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
    if (!News.empty()) {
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
