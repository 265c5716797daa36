#include "app/image_control.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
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
    FPicture = QImage(WantedPictureSize(), QImage::Format_RGB32);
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
    if (FPicture.isNull())
        return;
    QPainter p(this);
    // At the picture's ratio one picture pixel is one device pixel.
    p.drawImage(QRectF(0, 0, FPicture.width() / FPictureRatio, FPicture.height() / FPictureRatio), FPicture);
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
