// The main window's saved view and its hover read-out over the field images.
#include "app/main_form.h"

#include "app/animation_recorder.h"
#include "app/image_control.h"
#include "data/progress_view.h"
#include "model/work_room_layout.h"
#include "report/shift_report.h"
#include "session/floor_session.h"
#include "support/exception.h"
#include "support/run_log.h"
#include "support/safe_save.h"
#include "update/work_cleanup.h"
#include "view/view_renderer.h"

#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QRadioButton>
#include <QTemporaryFile>
#include <QToolTip>
#include <QUrl>

// ---------------------------------------------------------------- saving the view

TViewCaption TfmMain::ViewCaption() const {
    TViewCaption caption;
    caption.Workroom = CurrentWorkroom();
    caption.Time = FSession->DrawnTime();
    caption.HasData = FieldsShown;
    caption.Relative = rbRalitviveRH->isChecked();
    caption.Silent = FieldsShown ? static_cast<int>(FLayout->SilentMachines().size()) : 0;
    const TFloorLine line = FloorLine();
    caption.FloorLine = line.Text;
    caption.Alarm = line.Alarm;
    return caption;
}

QImage TfmMain::ViewPicture() {
    // The view renderer composes the picture from the field images as drawn; the pointer's
    // crosshair is taken off them for it.
    const QPoint crosshair = LastMousePos;
    ToggleCrosshair(crosshair);
    const TCompareCaption compare =
        CompareCaption(CompareMode(), rbRalitviveRH->isChecked(), FSession->DrawnTime(),
                       FSession->Options().CompareTime, FDifferenceScales);
    const QImage picture = RenderView(ViewCaption(), imgTemp->WidgetSizedPicture(),
                                      imgRH->WidgetSizedPicture(), CompareOn() ? &compare : nullptr);
    ToggleCrosshair(crosshair);
    return picture;
}

void TfmMain::SaveView(const QString& FileName) {
    SavePicture(ViewPicture(), FileName);
}

void TfmMain::SaveAnimation(const QString& FileName) {
    if (!FRecorder || AnimationRunning())
        throw Exception(QStringLiteral("还没有播放过动画"));
    // The frames still being encoded, then the file, with the progress window meanwhile.
    TProgressView* progress = ProgressView();
    const int total = static_cast<int>(FRecorder->FrameCount());
    // The progress view is hidden by a destructor, so it goes away on a normal return and also
    // when Finish or SaveFileSafely throws. A null view is allowed throughout: the saving then
    // runs without progress.
    struct TClose {
        TProgressView* View;
        ~TClose() {
            if (View)
                View->HideProgress();
        }
    } closer{progress};
    // Nine tenths for the frames, the last tenth for writing the file.
    if (progress)
        progress->ShowProgress(QStringLiteral("正在保存动画…"), true);
    // Progress runs from 0 to 90 here: with 40 frames, 10 done gives 90 * 10 / 40 = 22. The check
    // on total keeps an empty recorder from dividing by zero. Writing the file then goes on from
    // 90, so half of the bytes written shows as 95.
    const QByteArray& gif = FRecorder->Finish([progress, total](int Done, int) {
        if (progress && total > 0)
            progress->SetProgress(90 * Done / total);
    });
    SaveFileSafely(FileName, gif, [progress](qsizetype Done, qsizetype Total) {
        if (progress && Total > 0)
            progress->SetProgress(90 + static_cast<int>(10 * Done / Total));
    });
}

void TfmMain::SaveAnimationAs() {
    if (!FRecorder || AnimationRunning())
        throw Exception(QStringLiteral("还没有播放过动画"));
    const QString name = QFileDialog::getSaveFileName(this, QStringLiteral("保存动画"),
                                                      CurrentWorkroom() + QStringLiteral(".gif"),
                                                      QStringLiteral("GIF (*.gif)"));
    if (!name.isEmpty())
        SaveAnimation(name);
}

QString TfmMain::DefaultFileName(const QString& Ending) const {
    // The drawn workroom and time, with no colon (Windows refuses one in a file name).
    return QStringLiteral("%1 %2%3").arg(
        CurrentWorkroom(), lbDateTime->text().replace(QLatin1Char(':'), QLatin1Char('-')), Ending);
}

void TfmMain::SaveViewAs() {
    const QString name =
        QFileDialog::getSaveFileName(this, QStringLiteral("保存图片"),
                                     DefaultFileName(QStringLiteral(".png")), QStringLiteral("PNG (*.png)"));
    if (!name.isEmpty())
        SaveView(name);
}

QString TfmMain::PrintView() {
    const QImage picture = ViewPicture();
    // Among the program's work files: one a crash leaves is removed at a later start.
    QTemporaryFile file(PrintPageTemplate(QDir::tempPath()));
    file.setAutoRemove(false);
    if (!file.open())
        throw Exception(QStringLiteral("不能在临时文件夹 %1 中写打印文件：%2")
                            .arg(QDir::toNativeSeparators(QDir::tempPath()),
                                 FileFailureText(file, QDir::tempPath() + QStringLiteral("/print.pdf"))));
    const QByteArray pdf = PicturePdf(
        picture,
        QStringLiteral("%1  %2").arg(
            CurrentWorkroom(),
            DateTimeToQDateTime(FSession->DrawnTime()).toString(QStringLiteral("yyyy-MM-dd hh:mm"))));
    const QString name = file.fileName();
    if (file.write(pdf) != pdf.size() || !file.flush()) {
        // A full temporary folder in the words every other full disk is said in.
        const QString error = FileFailureText(file, name);
        file.close();
        QFile::remove(name);
        throw Exception(
            QStringLiteral("打印文件 %1 没有写完：%2").arg(QDir::toNativeSeparators(name), error));
    }
    file.close();
    const auto open = OpenPrintPage ? OpenPrintPage : [](const QString& FileName) {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
        // The desktop opens a file through xdg-open, which starts whether or not any program
        // takes PDF files: asked first, so that a PC without a viewer hears where the page is.
        QProcess query;
        query.start(QStringLiteral("xdg-mime"),
                    {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("application/pdf")});
        if (!query.waitForFinished(3000) || query.exitCode() != 0 ||
            query.readAllStandardOutput().trimmed().isEmpty())
            return false;
#endif
        return QDesktopServices::openUrl(QUrl::fromLocalFile(FileName));
    };
    if (!open(name))
        throw Exception(QStringLiteral("打印页已写成 %1，但没有程序能打开它；请用 PDF 阅读器打开后打印。")
                            .arg(QDir::toNativeSeparators(name)));
    LogInfo(QStringLiteral("打印页：%1").arg(name));
    return name;
}

// ---------------------------------------------------------------- hover read-out

void TfmMain::ToggleCrosshair(QPoint P) {
    // XOR with yellow inverts red and green and leaves blue: a pixel (200, 100, 50) becomes (55,
    // 155, 50), and a second call with the same point restores it. Callers therefore pair their
    // calls on the same picture. Antialiasing is off because partly covered pixels would not come
    // back exactly. The point (-1, -1) stands for no crosshair and is skipped.
    for (TImage* img : {imgTemp, imgRH}) {
        QImage& picture = img->Picture();
        if (picture.isNull() || P.x() < 0 || P.y() < 0 || P.x() > picture.width() || P.y() > picture.height())
            continue;
        QPainter p(&picture);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(QColor(255, 255, 0), qRound(3 * img->PictureRatio()), Qt::DotLine));
        p.drawLine(0, P.y(), picture.width(), P.y());
        p.drawLine(P.x(), 0, P.x(), picture.height());
        p.end();
        img->update();
    }
}

void TfmMain::imgTempMouseEnter(TImage* /*Sender*/) {
    if (!FieldsShown)
        return;
    // The markers are shown empty here; the next mouse move gives them text and place, or hides
    // those whose value is off the scale.
    for (QLabel* marker : {lbTempIndicator, lbRHIndicator, lbAbsRHIndicator}) {
        marker->setText(QString());
        marker->show();
    }
}

void TfmMain::imgTempMouseLeave(TImage* Sender) {
    FPointerImage = nullptr;
    HideReadout(Sender);
}

// The old crosshair is erased before LastMousePos is reset, as its position is needed for that.
// FPointerImage is left alone: only a real leave clears it, so a pointer resting outside the cells
// is still remembered for the next drawing.
void TfmMain::HideReadout(TImage* Sender) {
    ToggleCrosshair(LastMousePos);
    LastMousePos = QPoint(-1, -1);
    for (QLabel* marker : {lbTempIndicator, lbRHIndicator, lbAbsRHIndicator})
        marker->hide();
    Sender->setToolTip(QString());
    QToolTip::hideText();
}

void TfmMain::imgTempMouseMove(TImage* Sender, QPoint Pos) {
    // Where the pointer rests: the read-out comes back there after the next drawing.
    FPointerImage = Sender;
    FPointerPos = Pos;
    if (!FieldsShown) {
        Sender->setToolTip(QString());
        return;
    }
    // The cell under the pointer: grids and pictures count device pixels on a scaled screen.
    const QPoint cell = Sender->ToPicture(Pos);
    // Outside the cells of the last drawing (the humidity image's extra column, or an image
    // grown since): nothing is read and nothing shown.
    if (!FLayout->InsideGrids(cell)) {
        HideReadout(Sender);
        return;
    }
    ToggleCrosshair(LastMousePos);
    LastMousePos = cell;
    ToggleCrosshair(LastMousePos);

    double t = 0, rh = 0;
    FLayout->GetValuesAt(cell, t, rh);
    const double a = TWorkRoomMachineLayout::AbsoluteHumidity(t, rh);
    const struct {
        QLabel* Marker;
        double Value, Low, High;
        TImage* Bar;
        const char* Format;
    } markers[] = {
        {lbTempIndicator, t, TempLow, TempHigh, imgTempColorBar, "%.1f℃\n▲"},
        {lbRHIndicator, rh, RHLow, RHHigh, imgRHColorBar, "%.1f%%\n▲"},
        {lbAbsRHIndicator, a, AbsRHLow, AbsRHHigh, imgAbsRHColorBar, "%.1fg/ml\n▲"},
    };
    for (const auto& m : markers) {
        const bool inRange = m.Low <= m.Value && m.Value <= m.High;
        m.Marker->setVisible(inRange);
        if (!inRange)
            continue;
        m.Marker->setText(QString::asprintf(m.Format, m.Value));
        m.Marker->adjustSize();
        const int place =
            static_cast<int>(std::nearbyint((m.Value - m.Low) / (m.High - m.Low) * m.Bar->width()));
        m.Marker->move(m.Bar->x() + place - m.Marker->width() / 2, m.Marker->y());
    }
    QString hint = QString::asprintf("%.1f℃\n%.1f%%\n%.1fg/ml", t, rh, a);
    // A comparison reads both times and their difference; the bars' markers belong to one time.
    if (CompareOn() && FCompareLayout->InsideGrids(cell)) {
        double tb = 0, rhb = 0;
        FCompareLayout->GetValuesAt(cell, tb, rhb);
        const double ab = TWorkRoomMachineLayout::AbsoluteHumidity(tb, rhb);
        const auto stamp = [](TDateTime Time) {
            return DateTimeToQDateTime(Time).toString(QStringLiteral("MM-dd HH:mm"));
        };
        hint = QStringLiteral("%1：%2\n%3：%4\n差：%5")
                   .arg(stamp(FSession->DrawnTime()), QString::asprintf("%.1f℃ %.1f%% %.1fg/ml", t, rh, a),
                        stamp(FSession->Options().CompareTime),
                        QString::asprintf("%.1f℃ %.1f%% %.1fg/ml", tb, rhb, ab),
                        QString::asprintf("%+.1f℃ %+.1f%% %+.1fg/ml", t - tb, rh - rhb, a - ab));
        for (QLabel* marker : {lbTempIndicator, lbRHIndicator, lbAbsRHIndicator})
            marker->hide();
    }
    Sender->setToolTip(hint);
    QToolTip::showText(Sender->mapToGlobal(Pos), hint, Sender);
}
