// The comparison of the drawn time with another: the switch "对比", the other time and the way
// (the difference, or the temperature or the humidity of both times side by side), on the
// slider's bar. While it is on, every drawing draws both times.

#include "app/main_form.h"

#include "app/date_time_picker.h"
#include "app/form_controls.h"
#include "app/image_control.h"
#include "model/work_room_layout.h"
#include "session/floor_session.h"
#include "support/message_box.h"
#include "support/plant_clock.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>

// Builds the switch, the other time's picker and the mode list on the slider's bar, and wires them
// so that a change ends in RedrawAsDrawn, which draws the same time again with the new choice. The
// picker and the list redraw only while the switch is on; turned off, they just hold their values
// for the next comparison.
void TfmMain::CreateCompareControls(int Left) {
    // The offsets below count from here: switch 0 to 56, picker 58 to 224, list 228 to 322, so the
    // group needs 328 design pixels from Left.
    const int left = Left + 6;
    chkCompare = Named(new QCheckBox(QStringLiteral("对比"), pnTimeline), "chkCompare");
    chkCompare->setToolTip(QStringLiteral("与另一时刻对比：差值（红为升高，蓝为降低），或两个时刻并排"));
    pnTimeline->AnchorChild(chkCompare, QRect(left, 4, 56, 22), false, true);
    dtpCompare = Named(new TDateTimePicker(pnTimeline), "dtpCompare");
    pnTimeline->AnchorChild(dtpCompare, QRect(left + 58, 3, 166, 24), false, true);
    cbxCompareMode = Named(new QComboBox(pnTimeline), "cbxCompareMode");
    cbxCompareMode->addItems(
        {QStringLiteral("差值"), QStringLiteral("温度并排"), QStringLiteral("湿度并排")});
    pnTimeline->AnchorChild(cbxCompareMode, QRect(left + 228, 3, 94, 24), false, true);
    dtpCompare->SetDateTime(PlantNow() - 1);
    // Read back from the picker, not from the clock, so that it equals what the picker holds.
    FCompareOpenedAt = dtpCompare->DateTime();
    connect(chkCompare, &QCheckBox::clicked, this, [this] { RunReporting([this] { chkCompareClick(); }); });
    connect(dtpCompare, &TDateTimePicker::editingDone, this, [this] {
        RunReporting([this] {
            if (CompareOn())
                RedrawAsDrawn();
        });
    });
    // Connected after the items are added, since filling an empty list already changes its index
    // from -1 to 0.
    connect(cbxCompareMode, &QComboBox::currentIndexChanged, this, [this] {
        RunReporting([this] {
            if (CompareOn())
                RedrawAsDrawn();
        });
    });
}

bool TfmMain::CompareOn() const {
    return chkCompare->isChecked();
}

// The cases follow the order in which the list was filled; index 0, and -1 for no choice, give the
// difference.
TCompareMode TfmMain::CompareMode() const {
    switch (cbxCompareMode->currentIndex()) {
    case 1:
        return TCompareMode::Temperature;
    case 2:
        return TCompareMode::Humidity;
    default:
        return TCompareMode::Difference;
    }
}

void TfmMain::chkCompareClick() {
    // PaintBars writes the titles only while comparing, so they must be put back here.
    if (!CompareOn()) {
        // The panes' own titles back.
        Panel4->SetCaption(QStringLiteral("温度场"));
        Panel5->SetCaption(QStringLiteral("湿度场"));
    }
    RedrawAsDrawn();
}

void TfmMain::PaintBars() {
    // Panes without fields keep the normal scales even in difference mode.
    const bool difference = CompareOn() && CompareMode() == TCompareMode::Difference && FieldsShown;
    const struct {
        TImage* Bar;
        QLabel *Low, *High;
        double Half;
        const char* Format;
    } bars[] = {{imgTempColorBar, lbT0, lbT1, FDifferenceScales.Temp, "%.1f℃"},
                {imgRHColorBar, lbRH0, lbRH1, FDifferenceScales.RH, "%.1f%%"},
                {imgAbsRHColorBar, lbAbsRH0, lbAbsRH1, FDifferenceScales.AbsRH, "%.1fg/ml"}};
    // The bars' pictures change only with the kind of drawing (the difference's gradient does
    // not depend on its scale); its ends' labels with every difference drawn.
    if (difference != FBarsShowDifference) {
        if (difference) {
            for (const auto& b : bars) {
                QImage& picture = b.Bar->Picture();
                // At least one pixel each way, because a QImage of zero width or height is null
                // and cannot be painted.
                picture =
                    QImage(std::max(1, b.Bar->width()), std::max(1, b.Bar->height()), QImage::Format_RGB32);
                PaintDifferenceBar(picture);
                b.Bar->update();
            }
        } else {
            imgTempColorBarResize();
            imgRHColorBarResize();
            imgAbsRHColorBarResize();
        }
        // Remembered so that the next drawing of the same kind skips the bars' pictures.
        FBarsShowDifference = difference;
    }
    // The scale is symmetric about zero: a temperature half range of 2.5 gives "-2.5℃" and
    // "+2.5℃". The plus is added by hand, as the format prints only a minus.
    if (difference)
        for (const auto& b : bars) {
            b.Low->setText(QString::asprintf(b.Format, -b.Half));
            b.High->setText(QStringLiteral("+") + QString::asprintf(b.Format, b.Half));
        }
    // Side-by-side modes need titles too, and these take both times, so they are written anew on
    // every call.
    if (CompareOn()) {
        Panel4->SetCaption(CompareTitle(CompareMode(), rbRalitviveRH->isChecked(), true,
                                        FSession->DrawnTime(), FSession->Options().CompareTime));
        Panel5->SetCaption(CompareTitle(CompareMode(), rbRalitviveRH->isChecked(), false,
                                        FSession->DrawnTime(), FSession->Options().CompareTime));
    }
}
