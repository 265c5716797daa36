// The time slider under the fields: it spans the day of the drawn time (or the range of the
// animation that plays), one position a minute, and stands at the time drawn. Moving it draws
// the position it reached as soon as the window is free; positions passed meanwhile are not
// drawn. Its drawings come from the samples of its span, read once on the readings worker and
// averaged in memory exactly as the readings query averages them.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "data/dm.h"
#include "data/query_worker.h"
#include "model/sample_store.h"
#include "model/work_room_layout.h"
#include "session/floor_session.h"
#include "support/message_box.h"

#include <QComboBox>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace {

constexpr double kMinutesPerDay = 1440.0;
// A span read this recently is not read again for a time it does not hold (a time too near the
// server's clock): that time is drawn from the server instead.
constexpr uint64_t kSamplesFreshMs = 60000;

// The start of Time's day.
TDateTime DayOf(TDateTime Time) {
    return std::floor(Time + 0.5 / 86400000.0);
}

// What the label beside the slider says for a time.
QString SliderLabel(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("MM-dd HH:mm"));
}

} // namespace

TDateTime TfmMain::SliderTime(int Value) const {
    return FSliderFrom + Value / kMinutesPerDay;
}

TDateTime TfmMain::SliderTo() const {
    return SliderTime(sldTime->maximum());
}

void TfmMain::SetSliderSpan(TDateTime From, TDateTime To) {
    const QSignalBlocker block(sldTime);
    FSliderFrom = From;
    const int minutes = std::max(0, static_cast<int>(std::llround((To - From) * kMinutesPerDay)));
    sldTime->setRange(0, minutes);
    // Hours marked over a day, days over longer spans.
    sldTime->setTickInterval(minutes <= 2 * 1440 ? 60 : 1440);
    sldTime->setPageStep(minutes <= 2 * 1440 ? 60 : 1440);
}

void TfmMain::ShowOnSlider(TDateTime Time) {
    const bool inSpan = FSliderFrom != 0 && Time >= FSliderFrom - 1e-9 && Time <= SliderTo() + 1e-9;
    if (!inSpan && !AnimationRunning()) {
        const TDateTime day = DayOf(Time);
        SetSliderSpan(day, day + (kMinutesPerDay - 1) / kMinutesPerDay);
    }
    const QSignalBlocker block(sldTime);
    sldTime->setValue(static_cast<int>(std::llround((Time - FSliderFrom) * kMinutesPerDay)));
    lbSliderTime->setText(SliderLabel(Time));
    lbSliderTime->setToolTip(
        QStringLiteral("滑块范围：%1 ～ %2")
            .arg(DateTimeToQDateTime(FSliderFrom).toString(QStringLiteral("yyyy-MM-dd HH:mm")),
                 DateTimeToQDateTime(SliderTo()).toString(QStringLiteral("yyyy-MM-dd HH:mm"))));
    if (!AnimationRunning())
        sldTime->setEnabled(true);
}

void TfmMain::sldTimeChange(int Value) {
    if (AnimationRunning() || cbxWorkrooms->currentIndex() < 0)
        return;
    FSliderTarget = SliderTime(Value);
    // While the day's samples load, the label says so and the other times stay as drawn: the
    // window shows one time, and the newest position is drawn once they are there.
    lbSliderTime->setText(FSession->SamplesLoading() ? QStringLiteral("读取中…")
                                                     : SliderLabel(FSliderTarget));
    // A time picked by hand: following ends.
    LeaveFollowing();
    // The newest position is drawn once the window is free; the positions passed meanwhile
    // only move the target.
    if (FSliderPosted)
        return;
    FSliderPosted = true;
    QTimer::singleShot(0, this, [this] { RunReporting([this] { DrawSliderTarget(); }); });
}

void TfmMain::DrawSliderTarget() {
    FSliderPosted = false;
    // The samples of the span are on their way: their arrival draws the newest target.
    if (FSession->SamplesLoading() || AnimationRunning() || cbxWorkrooms->currentIndex() < 0)
        return;
    const TDateTime time = FSliderTarget;
    TWorkRoomMachineLayout& layout = *FLayout;
    if (layout.MachineCount > 0 && !FSamples->Covers(layout.QuotedMachineList(), time) &&
        (FSamples->From() != FSliderFrom || FSamples->To() != SliderTo() ||
         TickCount() - FSession->SamplesReadAt() > kSamplesFreshMs)) {
        LoadSliderSamples();
        return;
    }
    dtpFrom->SetDateTime(time);
    FFromSamples = true;
    DrawFields(time, true, false);
}

void TfmMain::LoadSliderSamples() {
    AbandonWorker();
    lbSliderTime->setText(QStringLiteral("读取中…"));
    FSession->LoadSamples(
        FSliderFrom, SliderTo(), TickCount(),
        [this] {
            RunReporting([this] {
                FFromSamples = true;
                dtpFrom->SetDateTime(FSliderTarget);
                DrawFields(FSliderTarget, true, false);
            });
        },
        [this](const QString& Error, bool Lost) {
            // Said like any failed drawing; the slider stays where the user left it.
            lbSliderTime->setText(SliderLabel(FSliderTarget));
            DrawingFailed(Error, Lost);
        });
}
