#pragma once
// An image control: shows its picture unscaled at the top-left corner and reports resizes and
// the pointer entering, moving over and leaving it. Code draws into Picture() directly
// (QImage::Format_RGB32) and calls update() to show the result.

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* Parent);

    QImage& Picture() { return FPicture; }
    const QImage& Picture() const { return FPicture; }
    // Discards the picture and gives the control a new one of its own size.
    void NewPicture(bool Fill = true);

Q_SIGNALS:
    void resized();
    void mouseEntered();
    void mouseLeft();
    void mouseMoved(QPoint Pos);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    QImage FPicture;
};
