#pragma once
// An image control: shows its picture at the top-left corner and reports resizes and the
// pointer entering, moving over and leaving it. Code draws into Picture() directly
// (QImage::Format_RGB32) and calls update() to show the result. A control that draws in device
// pixels gets a picture of the screen's resolution (twice the widget's size at a scale of 2),
// shown pixel for pixel, so what is drawn into it stays sharp.

#include <QImage>
#include <QWidget>

class TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget* Parent);

    QImage& Picture() { return FPicture; }
    const QImage& Picture() const { return FPicture; }
    // Discards the picture and gives the control a new one of its own size in picture pixels.
    void NewPicture(bool Fill = true);

    // Pictures of the screen's resolution from the next NewPicture on (the field images).
    void SetDevicePixels(bool On) { FDevicePixels = On; }
    // Picture pixels per widget pixel: of the picture shown now, and of the next NewPicture.
    qreal PictureRatio() const { return FPictureRatio; }
    qreal NextPictureRatio() const;
    // The size NewPicture would give the picture now.
    QSize WantedPictureSize() const;
    // A point of the widget in the picture's pixels.
    QPoint ToPicture(QPoint WidgetPos) const;
    // The picture at the widget's own size (itself at a ratio of 1), for saved views.
    QImage WidgetSizedPicture() const;
    // Tests set the screen's ratio (0: the screen's own).
    static void SetScreenRatioForTests(qreal Ratio);

Q_SIGNALS:
    void resized();
    void mouseEntered();
    void mouseLeft();
    void mouseMoved(QPoint Pos);
    // Pressed and released with the left button in one place, at Pos (widget pixels).
    void clicked(QPoint Pos);

protected:
    void paintEvent(QPaintEvent* Event) override;
    void resizeEvent(QResizeEvent* Event) override;
    void enterEvent(QEnterEvent* Event) override;
    void leaveEvent(QEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;
    void mousePressEvent(QMouseEvent* Event) override;
    void mouseReleaseEvent(QMouseEvent* Event) override;

private:
    QImage FPicture;
    // The picture before the current one, drawn over again by the next NewPicture of its size
    // once nothing else holds it (an animation's recorder lets go of it after encoding).
    QImage FSpare;
    bool FDevicePixels = false;
    qreal FPictureRatio = 1;
    QPoint FPressedAt{-1, -1};
};
