/*
 * Paints a shift's figures in two pictures: the floor share over time, and a map of the room
 * coloured by outside share with its machines on top. OutsideShareColor is the one colour scale,
 * used for the map's pixels and for its key, so the two cannot drift apart. Both painters work
 * from back to front inside a save and restore pair, and take margins, dots and line widths from
 * the font's height. FloorShare must hold an entry for each of Minutes, and OutsideShare one for
 * each pixel of MapSize.
 */
#include "view/report_pages.h"

#include <QDateTime>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

QColor OutsideShareColor(double Share) {
    const double s = std::clamp(Share, 0.0, 1.0);
    // White to yellow over the first fifth, yellow to red to deep red after it.
    if (s <= 0)
        return QColor(255, 255, 255);
    // Blue starts at 230, not 255, so that even a tiny share stands apart from the white of none.
    // A share of 0.1 gives 230 - 115 = 115.
    if (s < 0.2)
        return QColor(255, 255, static_cast<int>(std::lround(230 - 230 * s / 0.2)));
    // Only green falls here: a share of 0.3 gives 255 - 63.75, rounded to 191.
    if (s < 0.6)
        return QColor(255, static_cast<int>(std::lround(255 - 255 * (s - 0.2) / 0.4)), 0);
    return QColor(static_cast<int>(std::lround(255 - 115 * (s - 0.6) / 0.4)), 0, 0);
}

QImage OutsideShareImage(const TShiftFigures& Figures) {
    QImage image(Figures.MapSize, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        // RGB32 holds one QRgb per pixel, which is what makes this cast valid.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // The shares lie row after row; the cast to size_t comes first so that the product is not
        // formed in int.
        for (int x = 0; x < image.width(); ++x)
            line[x] =
                OutsideShareColor(Figures.OutsideShare[static_cast<size_t>(y) * image.width() + x]).rgb();
    }
    return image;
}

void PaintFloorShareChart(QPainter& Painter, const QRect& Rect, const TShiftFigures& Figures,
                          const QFont& Font) {
    Painter.save();
    Painter.setFont(Font);
    const QFontMetrics fm(Font);
    // Room for the widest label and half a line; the labels' boxes end a quarter line short of the
    // plot.
    const int labelW = fm.horizontalAdvance(QStringLiteral("100%")) + fm.height() / 2;
    const QRect plot = Rect.adjusted(labelW, fm.height() / 2, -fm.height(), -fm.height() * 3 / 2);
    Painter.fillRect(plot, QColor(250, 250, 250));
    // The share's levels.
    Painter.setPen(QPen(QColor(200, 200, 200), 0));
    for (int level = 0; level <= 100; level += 25) {
        const int y = plot.bottom() - plot.height() * level / 100;
        Painter.drawLine(plot.left(), y, plot.right(), y);
        Painter.setPen(Qt::black);
        Painter.drawText(QRect(Rect.left(), y - fm.height() / 2, labelW - fm.height() / 4, fm.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1%").arg(level));
        Painter.setPen(QPen(QColor(200, 200, 200), 0));
    }
    // The shift's hours.
    const int minutes = std::max(1, Figures.Minutes);
    const auto xOf = [&](double Minute) { return plot.left() + plot.width() * Minute / minutes; };
    const QDateTime from = DateTimeToQDateTime(Figures.From);
    // Minutes from the start to the first full hour: 20 for a start at 07:40, 0 for one at 08:00.
    const int firstHour = (60 - from.time().minute()) % 60;
    // Every hour gets a line, but long shifts get fewer captions: twelve hours are 720 minutes, so
    // one every 120, counted from the first full hour.
    const int step = minutes > 16 * 60 ? 240 : minutes > 8 * 60 ? 120 : 60;
    for (int m = firstHour; m <= minutes; m += 60) {
        const double x = xOf(m);
        Painter.setPen(QPen(QColor(220, 220, 220), 0));
        Painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if ((m - firstHour) % step == 0) {
            Painter.setPen(Qt::black);
            Painter.drawText(QRectF(x - 100, plot.bottom() + fm.height() / 4.0, 200, fm.height()),
                             Qt::AlignCenter, from.addSecs(60LL * m).toString(QStringLiteral("hh:mm")));
        }
    }
    // The share, minute by minute, with gaps where no field was computed.
    QPainterPath line, area;
    // True while a run of minutes with values is being drawn; lastX is where that run's area drops
    // back to the base line.
    bool open = false;
    double lastX = 0;
    for (int k = 0; k < Figures.Minutes; ++k) {
        const double s = Figures.FloorShare[static_cast<size_t>(k)];
        // NaN marks a minute without a field. It ends the run, and the next value starts a new
        // subpath, so that no line bridges the gap.
        if (std::isnan(s)) {
            if (open) {
                area.lineTo(lastX, plot.bottom());
                area.closeSubpath();
            }
            open = false;
            continue;
        }
        // A minute stands at its middle: with 480 minutes on a plot 960 wide, the first lies 1
        // pixel from the left edge.
        const QPointF p(xOf(k + 0.5), plot.bottom() - plot.height() * s);
        if (!open) {
            line.moveTo(p);
            area.moveTo(p.x(), plot.bottom());
            area.lineTo(p);
        } else {
            line.lineTo(p);
            area.lineTo(p);
        }
        open = true;
        lastX = p.x();
    }
    // A run that lasts to the shift's end is still unclosed after the loop.
    if (open) {
        area.lineTo(lastX, plot.bottom());
        area.closeSubpath();
    }
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.fillPath(area, QColor(190, 220, 190));
    Painter.strokePath(line, QPen(QColor(0, 110, 0), std::max(1.0, fm.height() / 12.0)));
    if (Figures.MinutesWithFields > 0) {
        const double y = plot.bottom() - plot.height() * Figures.AverageShare();
        Painter.setPen(QPen(QColor(0, 0, 160), std::max(1.0, fm.height() / 16.0), Qt::DashLine));
        Painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QPen(Qt::black, 0));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(plot);
    Painter.restore();
}

void PaintOutsideMap(QPainter& Painter, const QRect& Rect, const TShiftFigures& Figures,
                     const TRoomPlan& Plan, const QFont& Font) {
    Painter.save();
    Painter.setFont(Font);
    const QFontMetrics fm(Font);
    // The key takes a strip on the right; the room fills what is left in its proportions.
    const int keyW = fm.horizontalAdvance(QStringLiteral("100%")) + fm.height() * 2;
    const QRect room = Rect.adjusted(0, 0, -keyW, 0);
    // The smaller ratio keeps the whole room inside: a plan of 100 x 50 in 600 x 400 gives min(6,
    // 8) = 6, a map of 600 x 300.
    const double scale = std::min(room.width() / std::max(1.0, double(Plan.Width)),
                                  room.height() / std::max(1.0, double(Plan.Length)));
    const QRectF map(room.left(), room.top(), Plan.Width * scale, Plan.Length * scale);
    Painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Painter.drawImage(map, OutsideShareImage(Figures));
    Painter.setPen(QPen(Qt::black, 0));
    Painter.drawRect(map);
    // The machines: a dot each, and the name of those whose averages were outside the region for
    // some minutes.
    std::vector<int> outside(Plan.Machines.size());
    // Figures are matched to the plan's machines by index, so both must be in the same order;
    // machines beyond the figures keep 0.
    for (size_t i = 0; i < Plan.Machines.size() && i < Figures.Machines.size(); ++i)
        outside[i] = Figures.Machines[i].MinutesOutside;
    QFont small = Font;
    // Font needs a size set in pixels: for one set in points pixelSize() is -1, and the names
    // would fall to the minimum of 6.
    small.setPixelSize(std::max(6, Font.pixelSize() * 3 / 4));
    Painter.setFont(small);
    const QFontMetrics sm(small);
    const double r = std::max(1.5, fm.height() / 8.0);
    Painter.setRenderHint(QPainter::Antialiasing);
    for (size_t i = 0; i < Plan.Machines.size(); ++i) {
        const TPlanMachine& m = Plan.Machines[i];
        const QPointF at(map.left() + MachineX(Plan, m) * scale, map.top() + m.Y * scale);
        Painter.setPen(Qt::NoPen);
        Painter.setBrush(outside[i] > 0 ? QColor(0, 0, 200) : QColor(60, 60, 60));
        Painter.drawEllipse(at, r, r);
        if (outside[i] > 0) {
            Painter.setPen(QColor(0, 0, 200));
            const QString name = m.Name.trimmed();
            const double w = sm.horizontalAdvance(name);
            // Names go right of the dot for the left row and left of it otherwise, there moved by
            // their own width so that they end before the dot.
            const QPointF text = m.LeftRow ? QPointF(at.x() + 2 * r, at.y() + sm.ascent() / 2.0)
                                           : QPointF(at.x() - 2 * r - w, at.y() + sm.ascent() / 2.0);
            // On a light box: the names stand over the map's deepest reds.
            Painter.fillRect(QRectF(text.x() - 1, text.y() - sm.ascent(), w + 2, sm.height()),
                             QColor(255, 255, 255, 210));
            Painter.drawText(text, name);
        }
    }
    Painter.setRenderHint(QPainter::Antialiasing, false);
    // The key: the colours from 0 to 100 % of the minutes with fields.
    Painter.setFont(Font);
    // Placed from the map's real right edge, so the key stays beside a map narrower than its
    // space.
    const QRect key(static_cast<int>(map.right()) + fm.height(), Rect.top() + fm.height(), fm.height(),
                    std::min(Rect.height() - 2 * fm.height(), fm.height() * 12));
    for (int y = 0; y < key.height(); ++y) {
        Painter.setPen(OutsideShareColor(1.0 - static_cast<double>(y) / std::max(1, key.height() - 1)));
        Painter.drawLine(key.left(), key.top() + y, key.right(), key.top() + y);
    }
    Painter.setPen(QPen(Qt::black, 0));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(key);
    for (int level = 0; level <= 100; level += 50) {
        // Uses height - 1 as the colours do: in a key 121 high, 50% stands 60 above the bottom, on
        // the line coloured for 0.5.
        const int y = key.bottom() - (key.height() - 1) * level / 100;
        Painter.drawText(QRect(key.right() + fm.height() / 4, y - fm.height() / 2, keyW, fm.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("%1%").arg(level));
    }
    Painter.restore();
}
