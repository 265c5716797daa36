#include "app/image_control.h"

#include <QMouseEvent>
#include <QPainter>

TImage::TImage(QWidget* Parent) : QWidget(Parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

void TImage::NewPicture(bool Fill) {
    FPicture = QImage(std::max(1, width()), std::max(1, height()), QImage::Format_RGB32);
    if (Fill)
        FPicture.fill(palette().color(QPalette::Window));
}

void TImage::paintEvent(QPaintEvent* /*Event*/) {
    if (FPicture.isNull())
        return;
    QPainter p(this);
    p.drawImage(0, 0, FPicture);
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
