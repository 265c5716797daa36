// The main window's animation over a time range.
#include "app/main_form.h"

#include "app/animation_player.h"
#include "app/animation_recorder.h"
#include "app/application.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "data/dm.h"
#include "model/work_room_layout.h"
#include "support/message_box.h"

#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

// ---------------------------------------------------------------- animation

bool TfmMain::AnimationRunning() const {
    return FPlayer && FPlayer->Running();
}

void TfmMain::sbtStartAnimationClick() {
    if (AnimationRunning()) {
        FPlayer->Stop();
        return;
    }
    if (!FPlayer) {
        FPlayer = new TAnimationPlayer(this);
        FPlayer->TickCount = [this] { return TickCount(); };
        FPlayer->After = [this](int Milliseconds, std::function<void()> Step) {
            After(Milliseconds, std::move(Step));
        };
        // A frame ends when its drawing does: at once, or when its readings have arrived.
        const auto draw = [this](TDateTime Time, bool Extremes, TAnimationPlayer::TFrameDone Done) {
            FFrameDone = std::move(Done);
            try {
                DrawFields(Time, Extremes, false);
            } catch (...) {
                FFrameDone = nullptr;
                throw;
            }
        };
        FPlayer->DrawFrame = [draw](TDateTime Time, TAnimationPlayer::TFrameDone Done) {
            draw(Time, false, std::move(Done));
        };
        FPlayer->AbandonFrame = [this] {
            FFrameDone = nullptr;
            AbandonWorker();
            // The frame shown before the abandoned one stays: drawn again, clean of the waiting
            // note, from its readings, which are still the ones loaded.
            if (FShownFrame != 0)
                DrawFields(FShownFrame, false, false);
        };
        FPlayer->Failed = [](const QString& Error) {
            ReportError(Error,
                        ShiftMessage(QStringLiteral("动态显示因读取数据失败而停止。请稍后再点“动态显示”；"
                                                    "仍然失败请联系系统管理员。"),
                                     Error));
        };
        // Each frame as shown: the field images are handed over as they are (shared until the
        // next drawing), without the pointer's crosshair.
        FPlayer->KeepFrame = [this](TDateTime Time) {
            FShownFrame = Time;
            const QPoint crosshair = LastMousePos;
            ToggleCrosshair(crosshair);
            FRecorder->Add(imgTemp->Picture(), imgRH->Picture(), ViewCaption(), imgTemp->PictureRatio());
            ToggleCrosshair(crosshair);
        };
        FPlayer->FrameShown = [this](size_t Frame, int DelayMs) { FRecorder->SetDelay(Frame, DelayMs); };
        FPlayer->DrawEnd = [draw](TDateTime To, TAnimationPlayer::TFrameDone Done) {
            draw(To, true, std::move(Done));
        };
        FPlayer->Finished = [this](uint64_t Fastest, uint64_t Slowest, uint64_t Average, uint64_t Count) {
            AnimationEnded(Fastest, Slowest, Average, Count);
        };
    }
    FRecorder = std::make_unique<TAnimationRecorder>();
    FShownFrame = 0;
    const TDateTime from = dtpFrom->DateTime(), to = dtpTo->DateTime();
    // The slider shows where the animation is in its range.
    SetSliderSpan(std::min(from, to), std::max(from, to));
    AnimationStarted();
    FPlayer->Start(from, to);
}

// Off: the controls that would change the drawing and the context menus, each remembered as
// it was; on: each back as it was.
void TfmMain::SetDrawingControlsEnabled(bool Enabled) {
    if (!Enabled) {
        FControlsBeforeAnimation.clear();
        for (QWidget* w : std::initializer_list<QWidget*>{cbxWorkrooms, dtpFrom, dtpTo, sbtMarkSuitable,
                                                          rbRalitviveRH, rbAbsRH, sbtUpload, sldTime})
            FControlsBeforeAnimation.emplace_back(w, w->isEnabled());
        for (QAction* a : findChildren<QAction*>())
            FControlsBeforeAnimation.emplace_back(a, a->isEnabled());
    }
    for (const auto& [object, wasEnabled] : FControlsBeforeAnimation) {
        if (auto* w = qobject_cast<QWidget*>(object))
            w->setEnabled(Enabled && wasEnabled);
        else if (auto* a = qobject_cast<QAction*>(object))
            a->setEnabled(Enabled && wasEnabled);
    }
}

// The controls that would change the drawing are off while the animation plays; the start
// button stops it, and so does Esc.
void TfmMain::AnimationStarted() {
    SetDrawingControlsEnabled(false);
    sbtStartAnimation->setText(QStringLiteral("停止"));
    sbtStartAnimation->setToolTip(QStringLiteral("在当前帧之后停止动画（Esc）"));
    TApplication::SetEscapeHandler([this] {
        if (FPlayer)
            FPlayer->Stop();
    });
}

void TfmMain::AnimationEnded(uint64_t Fastest, uint64_t Slowest, uint64_t Average, uint64_t Count) {
    FFrameDone = nullptr;
    TApplication::SetEscapeHandler(nullptr);
    SetDrawingControlsEnabled(true);
    // A stopped run keeps its moment: the start time takes the frame left on screen, so that a
    // change of the drawing (or another run) goes on from there.
    if (FPlayer->Stopped() && FShownFrame != 0)
        dtpFrom->SetDateTime(FShownFrame);
    sldTime->setEnabled(FSliderFrom != 0);
    // There is an animation to save now.
    for (QAction* save : findChildren<QAction*>(QStringLiteral("actSaveAnimation")))
        save->setEnabled(true);
    sbtStartAnimation->setText(QStringLiteral("动态显示"));
    sbtStartAnimation->setToolTip(QString());
    if (Count > 0) {
        ShowDuration(QString::asprintf("刷新时间：%dms~%dms；平均：%dms", static_cast<int>(Fastest),
                                       static_cast<int>(Slowest), static_cast<int>(Average)));
        FStatisticsShown = true;
    }
}
