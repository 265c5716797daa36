// Following the newest readings: while "跟随最新" is on, the session checks the newest sample
// time of the workroom's machines every FollowCheckMs, and the view is drawn again as soon as a
// newer minute has arrived, or once the server answers again after a failed drawing. The stamp beside the
// switch says how far the data goes, in amber when the newest sample is older than the setting allows. The
// same answer gives each silent machine's last sample time for the count's tooltip.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "plantdb/plant_db.h"
#include "session/floor_session.h"
#include "support/app_cfg.h"
#include "support/message_box.h"
#include "support/plain_text.h"
#include "support/plant_clock.h"
#include "support/printable_text.h"
#include "support/run_log.h"
#include "view/view_renderer.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>

#include <cmath>

namespace {

QString HourMinute(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("HH:mm"));
}

} // namespace

int TfmMain::StaleMinutes() {
    return StaleFeedMinutes();
}

void TfmMain::chkFollowClick() {
    if (chkFollow->isChecked()) {
        FFollowTimer.start(FollowCheckMs);
        RequestLastSamples();
    } else {
        FFollowTimer.stop();
        lbFeed->hide();
        StopWatchingExcursions();
    }
}

void TfmMain::LeaveFollowing() {
    if (!chkFollow->isChecked())
        return;
    chkFollow->setChecked(false);
    chkFollowClick();
}

void TfmMain::RequestLastSamples() {
    // Never in the way of a drawing: the worker serves only its newest request.
    if (AnimationRunning() || FWaitingForReadings || Channel().Waiting() || cbxWorkrooms->currentIndex() < 0)
        return;
    FSession->CheckNewest(CurrentWorkroom(), imgTemp->WantedPictureSize());
}

void TfmMain::FeedChecked(TDateTime Newest, const QString& Error) {
    if (!Error.isEmpty()) {
        // The server is away: said in the stamp, and the next check tries again.
        if (chkFollow->isChecked())
            ShowFeedStamp(QStringLiteral("数据库连接中断，稍后自动重试"), true);
        return;
    }
    ShowSilentMachines(FieldsShown ? FLayout->SilentMachines() : QStringList());
    if (!chkFollow->isChecked())
        return;
    // Samples later than the server's clock are neither followed nor taken for the data's age
    // (the session left them out): counted in the stamp, said whole in its tooltip, and told to
    // the log once per workroom.
    const qint64 ahead = FSession->AheadSamples();
    const QString aheadWords =
        ahead > 0 ? QStringLiteral(
                        "%1 条读数的时间晚于服务器时间（超前 %2 分钟以上），跟随最新和数据时间不计这些读数；"
                        "请检查写入读数的电脑的时钟")
                        .arg(ahead)
                        .arg(PlantDb::kAheadMarginMinutes)
                  : QString();
    if (ahead > 0 && !FAheadTold.contains(CurrentWorkroom())) {
        FAheadTold.insert(CurrentWorkroom());
        LogWarning(QStringLiteral("车间 %1：%2").arg(PrintableText(CurrentWorkroom()), aheadWords));
    }
    const QString aheadMark = ahead > 0 ? QStringLiteral("%1 条超前").arg(ahead) : QString();
    if (Newest == 0) {
        ShowFeedStamp(ahead > 0 ? QStringLiteral("没有服务器时间以前的读数（%1）").arg(aheadMark)
                                : QStringLiteral("没有任何读数"),
                      true, aheadWords);
        return;
    }
    const TDateTime now = PlantNow();
    const bool stale = now - Newest > StaleMinutes() / 1440.0;
    QStringList details;
    if (stale)
        details.append(QStringLiteral("已 %1 分钟没有新数据").arg(static_cast<int>((now - Newest) * 1440)));
    if (ahead > 0)
        details.append(aheadMark);
    ShowFeedStamp(
        details.isEmpty()
            ? QStringLiteral("数据截至 %1").arg(HourMinute(Newest))
            : QStringLiteral("数据截至 %1（%2）").arg(HourMinute(Newest), details.join(QStringLiteral("，"))),
        stale, aheadWords);
}

void TfmMain::NewestMinute(TDateTime Minute, bool Drawn) {
    if (!chkFollow->isChecked())
        return;
    if (Drawn) {
        // The newest minute is drawn: its machines are judged up to it.
        WatchExcursions(Minute);
        return;
    }
    dtpFrom->SetDateTime(Minute);
    DrawFields(Minute, true, FSession->Options().MarkAllowed);
}

void TfmMain::ShowFeedStamp(const QString& Text, bool Warning, const QString& Tip) {
    lbFeed->setText(Text);
    SetPlainToolTip(lbFeed, Tip);
    QPalette p = lbFeed->palette();
    p.setColor(QPalette::Window, Warning ? QColor(255, 191, 0) : kInfoBackground);
    p.setColor(QPalette::WindowText, Qt::black);
    lbFeed->setPalette(p);
    lbFeed->setAutoFillBackground(true);
    Panel4->ResizeAnchored(lbFeed, lbFeed->sizeHint());
    lbFeed->show();
}
