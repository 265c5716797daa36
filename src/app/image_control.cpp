#include "app/image_control.h"

#include "view/view_renderer.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>
#include <QRegion>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
    setMouseTracking(true);
    // The control paints every one of its pixels (the picture, the background around it), so
    // the panels behind it are not painted first: at a 4K screen that halved a repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

namespace {
qreal gScreenRatioForTests = 0;
}

void TImage::SetScreenRatioForTests(qreal Ratio) {
    gScreenRatioForTests = Ratio;
}

qreal TImage::NextPictureRatio() const {
    if (!FDevicePixels)
        return 1;
    return gScreenRatioForTests > 0 ? gScreenRatioForTests : devicePixelRatioF();
}

QSize TImage::WantedPictureSize() const {
    const qreal r = NextPictureRatio();
    return {std::max(1, qRound(width() * r)), std::max(1, qRound(height() * r))};
}

void TImage::NewPicture(bool Fill) {
    FPictureRatio = NextPictureRatio();
    const QSize size = WantedPictureSize();
    // Reusing the last picture's memory spares a page fault per 4 KiB of a fresh picture: at a
    // 4K screen some 3 800 per picture, a good part of an animation frame's time.
    QImage next;
    if (FSpare.size() == size && FSpare.format() == QImage::Format_RGB32 && FSpare.isDetached())
        next = std::move(FSpare);
    else
        // Unfilled, on huge pages where the system gives them: every pixel is painted next.
        next = NewLargeImage(size);
    FSpare = std::move(FPicture);
    FPicture = std::move(next);
    if (Fill)
        FPicture.fill(palette().color(QPalette::Window));
}

QPoint TImage::ToPicture(QPoint WidgetPos) const {
    return FPictureRatio == 1 ? WidgetPos
                              : QPoint(static_cast<int>(WidgetPos.x() * FPictureRatio),
                                       static_cast<int>(WidgetPos.y() * FPictureRatio));
}

QImage TImage::WidgetSizedPicture() const {
    if (FPictureRatio == 1 || FPicture.isNull())
        return FPicture;
    return FPicture.scaled(qRound(FPicture.width() / FPictureRatio),
                           qRound(FPicture.height() / FPictureRatio), Qt::IgnoreAspectRatio,
                           Qt::SmoothTransformation);
}

void TImage::paintEvent(QPaintEvent* /*Event*/) {
    QPainter p(this);
    // At the picture's ratio one picture pixel is one device pixel.
    const QRectF shown =
        FPicture.isNull() ? QRectF()
                          : QRectF(0, 0, FPicture.width() / FPictureRatio, FPicture.height() / FPictureRatio);
    if (!FPicture.isNull())
        p.drawImage(shown, FPicture);
    // Where the picture does not reach, the background the panel behind would show.
    const QRegion around = QRegion(rect()) - QRegion(shown.toAlignedRect());
    for (const QRect& r : around)
        p.fillRect(r, palette().color(QPalette::Window));
}

void TImage::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    Q_EMIT resized();
}

void TImage::enterEvent(QEnterEvent* Event) {
    QWidget::enterEvent(Event);
    Q_EMIT mouseEntered();
}

void TImage::leaveEvent(QEvent* Event) {
    QWidget::leaveEvent(Event);
    Q_EMIT mouseLeft();
}

void TImage::mouseMoveEvent(QMouseEvent* Event) {
    QWidget::mouseMoveEvent(Event);
    Q_EMIT mouseMoved(Event->position().toPoint());
}

void TImage::mousePressEvent(QMouseEvent* Event) {
    QWidget::mousePressEvent(Event);
    if (Event->button() == Qt::LeftButton)
        FPressedAt = Event->position().toPoint();
}

void TImage::mouseReleaseEvent(QMouseEvent* Event) {
    QWidget::mouseReleaseEvent(Event);
    // A click: released where it was pressed, give or take a hand's tremble.
    if (Event->button() == Qt::LeftButton && FPressedAt.x() >= 0 &&
        (Event->position().toPoint() - FPressedAt).manhattanLength() <= 4)
        Q_EMIT clicked(Event->position().toPoint());
    FPressedAt = QPoint(-1, -1);
}
