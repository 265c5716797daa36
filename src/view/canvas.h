#pragma once
// Drawing primitives with the pixel conventions the floor-plan drawings are designed for:
// shapes cover the box from (X1, Y1) up to but excluding (X2, Y2), and text is placed by
// its top-left corner. The outline uses the painter's pen, the inside its brush.

#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QString>

namespace canvas {

inline void Ellipse(QPainter& p, int X1, int Y1, int X2, int Y2) {
    p.drawEllipse(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
}

inline void Rectangle(QPainter& p, int X1, int Y1, int X2, int Y2) {
    p.drawRect(QRect(X1, Y1, X2 - X1 - 1, Y2 - Y1 - 1));
}

// Fills with the brush only, no outline.
inline void FillRect(QPainter& p, int X1, int Y1, int X2, int Y2) {
    p.fillRect(QRect(QPoint(X1, Y1), QPoint(X2 - 1, Y2 - 1)), p.brush());
}

// Writes Text with its top-left corner at (X, Y) in the painter's pen colour.
inline void TextOut(QPainter& p, int X, int Y, const QString& Text) {
    p.drawText(X, Y + p.fontMetrics().ascent(), Text);
}

inline QSize TextExtent(const QPainter& p, const QString& Text) {
    const QFontMetrics fm = p.fontMetrics();
    return QSize(fm.horizontalAdvance(Text), fm.height());
}

} // namespace canvas
