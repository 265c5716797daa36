// Excursions while following the newest readings: each time the newest minute has been drawn,
// the samples since the last minute watched are read on the worker (an hour back at the start,
// so that an excursion under way is known with its start) and every machine's averages are
// judged minute by minute. A new excursion is told to the desktop once (the tray's message, or
// a notice in the window where the desktop has none) and written to the run log; the floor's
// line names the excursions until they end.

#include "app/main_form.h"

#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/shift_figures.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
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

constexpr double kMinute = 1.0 / 1440;
constexpr int kNoticeMs = 15000;

QString HourMinute(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("HH:mm"));
}

} // namespace

std::vector<TExcursion> TfmMain::LastingExcursions() const {
    if (!FWatch || FWatchFor != CurrentWorkroom() || !chkFollow->isChecked())
        return {};
    return FWatch->Lasting();
}

void TfmMain::StopWatchingExcursions() {
    FWatch.reset();
    FWatchFor.clear();
    FTold.clear();
    ShowFloorState();
}

void TfmMain::WatchExcursions(TDateTime Minute) {
    // Never in the way of a drawing: the next check tries again.
    if (!chkFollow->isChecked() || FLayout->MachineCount == 0 || Channel().Waiting() || FWaitingForReadings)
        return;
    const QString workroom = CurrentWorkroom();
    const bool first = !FWatch || FWatchFor != workroom || Minute < FWatchedUntil - kMinute / 2;
    if (first) {
        if (FWatchFor != workroom)
            FTold.clear();
        FWatch = std::make_unique<TExcursionWatch>(TExcursionRules::FromSettings());
        FWatchFor = workroom;
        FWatchedUntil = Minute - (kExcursionLookBackMinutes + 1) * kMinute;
    }
    if (Minute < FWatchedUntil + kMinute / 2)
        return;
    const TDateTime from = FWatchedUntil + kMinute;
    auto samples = std::make_shared<TSampleStore>();
    Channel().Request(
        [samples, machines = FLayout->QuotedMachineList(), from, Minute](TSQLTransaction& Transaction) {
            *samples = PlantDb::SamplesOfSpan(Transaction, machines, from, Minute);
        },
        [this, samples, from, Minute, workroom](const QString& Error, bool /*Lost*/) {
            // A failed read is tried again at the next check; another workroom starts anew.
            if (Error.isEmpty() && workroom == FWatchFor)
                RunReporting([&] { ExcursionSamplesArrived(*samples, from, Minute); });
        });
}

void TfmMain::ExcursionSamplesArrived(const TSampleStore& Samples, TDateTime From, TDateTime To) {
    if (!FWatch)
        return;
    // Each minute as the window draws it: the averages of the twenty minutes around it that the
    // server had.
    QStringList machines;
    for (const TMachinePos& m : FLayout->Machines)
        machines.append(m.Name);
    TMinuteReader reader(machines);
    const int minutes = static_cast<int>(std::lround((To - From) / kMinute)) + 1;
    for (int k = 0; k < minutes; ++k) {
        // Each minute from the first, not a sum of steps: the last is To exactly.
        const TDateTime t = k + 1 == minutes ? To : From + k * kMinute;
        FWatch->Add(reader, t, Samples.Readings(t));
        FWatchedUntil = t;
    }
    // What became an excursion and still lasts is told, once: a machine's quantity is told
    // again only after its excursion has ended (the look-back's ended ones are past).
    FWatch->TakeNew();
    const std::vector<TExcursion> lasting = FWatch->Lasting();
    const auto key = [](const TExcursion& E) {
        return QStringLiteral("%1/%2").arg(E.Machine).arg(static_cast<int>(E.Quantity));
    };
    QSet<QString> now;
    std::vector<TExcursion> news;
    for (const TExcursion& e : lasting) {
        now.insert(key(e));
        if (!FTold.contains(key(e)))
            news.push_back(e);
    }
    FTold = now;
    if (!news.empty()) {
        QStringList lines;
        for (const TExcursion& e : news)
            lines.append(QStringLiteral("%1，自 %2").arg(ExcursionText(e), HourMinute(e.Start)));
        const QString title = news.size() == 1
                                  ? QStringLiteral("%1 %2 超出容许范围").arg(FWatchFor, news[0].Machine)
                                  : QStringLiteral("%1 有 %2 处超出容许范围").arg(FWatchFor).arg(news.size());
        LogWarning(QStringLiteral("超限：%1 %2").arg(FWatchFor, lines.join(QStringLiteral("；"))));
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
