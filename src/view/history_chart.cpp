#include "view/history_chart.h"

#include "model/climate.h"
#include "model/machine_history.h"
#include "view/view_renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace {

// Times are counted in days, so a minute is 1/1440 of one.
constexpr double kMinute = 1.0 / 1440.0;

struct TPlotDef {
    TQuantity Quantity;
    const char* Caption;
    const char* Unit;
    QColor Line;
    // The allowed band (Low < High), or none.
    double BandLow, BandHigh;
    // The range shown when the span has no reading.
    double EmptyLow, EmptyHigh;
};

// The index is shared with Plots and Headers of the geometry, so the order here is the order down
// the chart. Equal band bounds, as for relative humidity, mean that no band is drawn or counted
// into the range.
const TPlotDef kPlots[3] = {
    {TQuantity::Temperature, "温度", "℃", QColor(200, 40, 40), Climate::kAllowedTempLow,
     Climate::kAllowedTempHigh, 20, 40},
    {TQuantity::RH, "相对湿度", "%", QColor(20, 90, 200), 0, 0, 40, 90},
    {TQuantity::AbsHumidity, "绝对湿度", "g/ml", QColor(0, 130, 110), Climate::kAllowedAbsHumLow,
     Climate::kAllowedAbsHumHigh, 9.7, 29.7},
};

// A step of 1, 2 or 5 times a power of ten giving about Count steps over Range.
double NiceStep(double Range, int Count) {
    // Range must be above zero for the logarithm; the padding in PaintHistoryChart sees to that.
    // For a range of 11.6 and a count of 5, raw is 2.32 and power is 1, so 1 and 2 are too small
    // and the step is 5.
    const double raw = Range / std::max(1, Count);
    const double power = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double f : {1.0, 2.0, 5.0, 10.0})
        if (raw <= f * power)
            return f * power;
    // Reached only when rounding in the logarithm or the power leaves raw a little above ten times
    // power.
    return 10 * power;
}

// The time axis' step: the smallest of these that leaves MinPixels between labels.
double TimeStep(double SpanDays, int Width, int MinPixels) {
    // The steps must stay in rising order, as the first that fits is taken. One day over 800
    // pixels at 100 per label gives 1200 pixels for two-hour steps, too many, and 800 for
    // three-hour steps, which fit.
    const double steps[] = {15 * kMinute, 30 * kMinute, 1.0 / 24, 2.0 / 24, 3.0 / 24,
                            6.0 / 24,     12.0 / 24,    1.0,      2.0,      7.0};
    for (const double s : steps)
        if (SpanDays / s * MinPixels <= Width)
            return s;
    return 7.0;
}

QString Stamp(TDateTime Time, const char* Format) {
    return DateTimeToQDateTime(Time).toString(QString::fromLatin1(Format));
}

} // namespace

int THistoryGeometry::XOf(TDateTime Time) const {
    const QRect& r = Plots[0];
    // An empty or reversed span would divide by zero or run backwards, so its times fall on the
    // left edge.
    if (To <= From)
        return r.left();
    const double f = std::clamp((Time - From) / (To - From), 0.0, 1.0);
    // The last pixel column is width - 1 from the left, so To lands inside the plot and not one
    // pixel beyond it.
    return r.left() + static_cast<int>(std::lround(f * (r.width() - 1)));
}

TDateTime THistoryGeometry::TimeAt(int X) const {
    const QRect& r = Plots[0];
    // The inverse of XOf up to pixel rounding. An x outside the plot gives From or To, and a plot
    // one pixel wide gives From.
    const double f =
        r.width() > 1 ? std::clamp((X - r.left()) / static_cast<double>(r.width() - 1), 0.0, 1.0) : 0;
    return From + f * (To - From);
}

bool THistoryGeometry::OverPlots(QPoint P) const {
    return std::any_of(std::begin(Plots), std::end(Plots), [&](const QRect& r) { return r.contains(P); });
}

THistoryGeometry HistoryGeometry(QSize Size, const QFont& Font, TDateTime From, TDateTime To) {
    const QFontMetrics m(Font);
    THistoryGeometry g;
    g.From = From;
    g.To = To;
    const int line = m.height();
    // The left margin holds the value labels; the right one holds half a time label, because
    // labels are centred on their lines and the last may stand at the plot's edge.
    const int left = m.horizontalAdvance(QStringLiteral("100.0")) + 10;
    const int right = std::max(8, m.horizontalAdvance(QStringLiteral("00:00")) / 2 + 2);
    g.Title = QRect(0, 0, Size.width(), line * 3 / 2);
    // The time labels take a line at the bottom.
    const int top = g.Title.bottom() + 1;
    const int bottom = Size.height() - line - 6;
    // Three text lines are the least a plot gets, so in a very low window the plots run past the
    // bottom instead of collapsing. With a line of 20 and a height of 600, top is 30, bottom 574
    // and each 181, which leaves a plotting height of 149.
    const int each = std::max(3 * line, (bottom - top) / 3);
    for (int i = 0; i < 3; ++i) {
        const int y = top + i * each;
        g.Headers[i] = QRect(left, y, std::max(1, Size.width() - left - right), line + 2);
        g.Plots[i] = QRect(left, y + line + 2, std::max(1, Size.width() - left - right),
                           std::max(1, each - line - 2 - line / 2));
    }
    return g;
}

QFont HistoryChartFont(QSize Size) {
    // A chart of 1200 by 600 gets min(20, 24) = 20; the clamp keeps the text legible in small
    // charts.
    return ViewFont(std::clamp(std::min(Size.height() / 30, Size.width() / 50), 12, 28));
}

QString HistoryReadout(const TMachineHistory& History, int Point) {
    if (Point < 0 || Point >= static_cast<int>(History.Points.size()))
        return QString();
    const THistoryPoint& p = History.Points[static_cast<size_t>(Point)];
    // Beyond a day and a half the hour alone could mean more than one day, so the date is added.
    return QStringLiteral("%1  %2℃  %3%  %4g/ml")
        .arg(Stamp(p.Minute, History.To - History.From > 1.5 ? "MM-dd HH:mm" : "HH:mm"))
        .arg(p.Temperature, 0, 'f', 1)
        .arg(p.RH, 0, 'f', 1)
        .arg(p.AbsHumidity, 0, 'f', 1);
}

namespace {

// Title: the machine, its workroom and the span.
void PaintTitle(QPainter& Painter, const THistoryGeometry& G, const QFont& Font,
                const TMachineHistory& History) {
    QFont bold = Font;
    bold.setBold(true);
    Painter.setFont(bold);
    Painter.setPen(Qt::black);
    const char* spanFormat = "MM-dd HH:mm";
    Painter.drawText(
        G.Title.adjusted(6, 0, -6, 0), Qt::AlignLeft | Qt::AlignVCenter,
        QStringLiteral("%1%2 温湿度历史  %3 ～ %4")
            .arg(History.Machine,
                 History.Workroom.isEmpty() ? QString() : QStringLiteral("（%1）").arg(History.Workroom),
                 Stamp(History.From, spanFormat), Stamp(History.To, spanFormat)));
    Painter.setFont(Font);
}

// One quantity's plot in R: its allowed band, the gaps, the value grid, the line broken at
// every gap, and its caption with the span's figures in Header.
void PaintPlot(QPainter& Painter, const THistoryGeometry& G, const QFontMetrics& M, const TPlotDef& Def,
               const QRect& R, const QRect& Header, const TMachineHistory& History,
               const std::vector<std::pair<TDateTime, TDateTime>>& Gaps) {
    const TMachineHistory::TStats stats = History.Stats(Def.Quantity);
    // The range: the readings and the allowed band, a little room around them.
    double low = Def.EmptyLow, high = Def.EmptyHigh;
    if (stats.Count > 0) {
        low = stats.Min;
        high = stats.Max;
        if (Def.BandHigh > Def.BandLow) {
            low = std::min(low, Def.BandLow);
            high = std::max(high, Def.BandHigh);
        }
        const double pad = std::max((high - low) * 0.08, 0.5);
        low -= pad;
        high += pad;
    }
    const auto yOf = [&](double v) {
        return R.bottom() - static_cast<int>(std::lround((v - low) / (high - low) * (R.height() - 1)));
    };
    Painter.fillRect(R, QColor(252, 252, 252));
    if (Def.BandHigh > Def.BandLow) {
        const int y0 = std::clamp(yOf(Def.BandHigh), R.top(), R.bottom());
        const int y1 = std::clamp(yOf(Def.BandLow), R.top(), R.bottom());
        Painter.fillRect(QRect(R.left(), y0, R.width(), y1 - y0 + 1), QColor(214, 240, 214));
    }
    // The gaps: greyed and hatched, no line through them.
    for (const auto& [from, to] : Gaps) {
        const int x0 = G.XOf(from), x1 = std::max(G.XOf(to), x0 + 1);
        const QRect gap(x0, R.top(), x1 - x0, R.height());
        Painter.fillRect(gap, QColor(228, 228, 228));
        Painter.fillRect(gap, QBrush(QColor(200, 200, 200), Qt::BDiagPattern));
    }
    // Value grid and labels.
    const double step = NiceStep(high - low, std::max(3, R.height() / (M.height() + 8)));
    Painter.setPen(QColor(225, 225, 225));
    for (double v = std::ceil(low / step) * step; v <= high; v += step) {
        const int y = yOf(v);
        Painter.setPen(QColor(225, 225, 225));
        Painter.drawLine(R.left(), y, R.right(), y);
        Painter.setPen(QColor(90, 90, 90));
        Painter.drawText(QRect(0, y - M.height() / 2, R.left() - 4, M.height()),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(v, 'f', step < 1 ? 1 : 0));
    }
    // The line, broken at every gap. Where a pixel column holds more than one minute, its minutes
    // are one stroke from their least to their greatest value, joined to the columns beside it
    // by their first and last: never more strokes than the plot has pixels, whatever the span.
    Painter.setRenderHint(QPainter::Antialiasing, true);
    Painter.setPen(QPen(Def.Line, 1.6));
    QPainterPath path;
    TDateTime previous = -1;
    struct TColumn {
        int X = 0;
        double First = 0, Last = 0, Low = 0, High = 0;
        int Count = 0;
        bool AfterGap = false;
    } column;
    const auto stroke = [&](const TColumn& C) {
        const QPointF first(C.X, yOf(C.First));
        if (C.AfterGap)
            path.moveTo(first);
        else
            path.lineTo(first);
        if (C.Count > 1) {
            path.moveTo(C.X, yOf(C.Low));
            path.lineTo(C.X, yOf(C.High));
            path.moveTo(C.X, yOf(C.Last));
        }
    };
    const bool dense = History.Points.size() > static_cast<size_t>(std::max(1, R.width()));
    for (const THistoryPoint& p : History.Points) {
        const double v = QuantityOf(p, Def.Quantity);
        const int x = G.XOf(p.Minute + kMinute / 2);
        const bool gap = previous < 0 || p.Minute - previous > (TMachineHistory::kGapMinutes + 0.5) * kMinute;
        previous = p.Minute;
        if (!dense) {
            const QPointF at(x, yOf(v));
            if (gap)
                path.moveTo(at);
            else
                path.lineTo(at);
            continue;
        }
        if (column.Count > 0 && x == column.X && !gap) {
            column.Last = v;
            column.Low = std::min(column.Low, v);
            column.High = std::max(column.High, v);
            ++column.Count;
            continue;
        }
        if (column.Count > 0)
            stroke(column);
        column = TColumn{x, v, v, v, v, 1, gap};
    }
    if (dense && column.Count > 0)
        stroke(column);
    Painter.drawPath(path);
    Painter.setRenderHint(QPainter::Antialiasing, false);
    Painter.setPen(QColor(160, 160, 160));
    Painter.setBrush(Qt::NoBrush);
    Painter.drawRect(R.adjusted(0, 0, -1, -1));
    // The caption: what, the unit, and the span's minimum, average and maximum.
    Painter.setPen(Qt::black);
    const QString what =
        QStringLiteral("%1（%2）").arg(QString::fromUtf8(Def.Caption), QString::fromUtf8(Def.Unit));
    const QString numbers = stats.Count == 0 ? QStringLiteral("无读数")
                                             : QStringLiteral("最低 %1  平均 %2  最高 %3")
                                                   .arg(stats.Min, 0, 'f', 1)
                                                   .arg(stats.Average, 0, 'f', 1)
                                                   .arg(stats.Max, 0, 'f', 1);
    Painter.drawText(Header, Qt::AlignLeft | Qt::AlignVCenter, what);
    Painter.drawText(Header, Qt::AlignRight | Qt::AlignVCenter, numbers);
}

// The time axis under the last plot, with lines through all three; the drawn time marked.
void PaintTimeAxis(QPainter& Painter, const THistoryGeometry& G, const QFontMetrics& M,
                   const TMachineHistory& History) {
    const QRect& last = G.Plots[2];
    const double span = History.To - History.From;
    if (span > 0) {
        const double step =
            TimeStep(span, last.width(), M.horizontalAdvance(QStringLiteral("00-00 00:00")) + 12);
        const char* format = step >= 1 ? "MM-dd" : (span > 1.5 ? "MM-dd HH:mm" : "HH:mm");
        // Steps of whole hours or days start on the wall clock's own.
        for (double t = std::ceil(History.From / step - 1e-9) * step; t <= History.To + 1e-9; t += step) {
            const int x = G.XOf(t);
            Painter.setPen(QPen(QColor(210, 210, 210), 1, Qt::DotLine));
            for (const QRect& r : G.Plots)
                Painter.drawLine(x, r.top() + 1, x, r.bottom() - 1);
            Painter.setPen(QColor(90, 90, 90));
            const QString label = Stamp(t, format);
            const int w = M.horizontalAdvance(label);
            Painter.drawText(QRect(x - w / 2 - 2, last.bottom() + 3, w + 4, M.height()), Qt::AlignCenter,
                             label);
        }
    }
    if (History.Marked >= History.From && History.Marked <= History.To && History.Marked > 0) {
        const int x = G.XOf(History.Marked);
        Painter.setPen(QPen(QColor(150, 0, 0), 2, Qt::DashLine));
        for (const QRect& r : G.Plots)
            Painter.drawLine(x, r.top(), x, r.bottom());
    }
}

// The minute under the pointer: a line through the plots and its values in a box beside it.
void PaintReadout(QPainter& Painter, const THistoryGeometry& G, const QFontMetrics& M,
                  const TMachineHistory& History, int Hover) {
    const THistoryPoint& p = History.Points[static_cast<size_t>(Hover)];
    const int x = G.XOf(p.Minute + kMinute / 2);
    Painter.setPen(QPen(QColor(40, 40, 40), 1));
    for (const QRect& r : G.Plots)
        Painter.drawLine(x, r.top(), x, r.bottom());
    const QString text = HistoryReadout(History, Hover);
    const QSize box(M.horizontalAdvance(text) + 12, M.height() + 6);
    const QRect& top = G.Plots[0];
    // Right of the line, or left of it where the right has no room; inside the plot.
    int bx = x + 8 + box.width() <= top.right() ? x + 8 : x - 8 - box.width();
    bx = std::clamp(bx, top.left(), std::max(top.left(), top.right() - box.width()));
    const QRect boxRect(QPoint(bx, top.top() + 4), box);
    Painter.fillRect(boxRect, kInfoBackground);
    Painter.setPen(QColor(120, 120, 120));
    Painter.drawRect(boxRect.adjusted(0, 0, -1, -1));
    Painter.setPen(Qt::black);
    Painter.drawText(boxRect, Qt::AlignCenter, text);
}

// Each note's span shaded amber over the plots, its label at the top of the first plot, as long
// as its span or a third of the plot (labels that would overlap take the next line down).
void PaintNotes(QPainter& Painter, const THistoryGeometry& G, const QFontMetrics& M,
                const TMachineHistory& History) {
    std::vector<int> lineEnds; // per line of labels, the right end of its last label
    for (const TTimeNote& n : History.Notes) {
        if (n.To <= G.From || n.From >= G.To)
            continue;
        const int x0 = G.XOf(n.From), x1 = std::max(G.XOf(n.To), x0 + 1);
        for (const QRect& plot : G.Plots)
            Painter.fillRect(QRect(x0, plot.top(), x1 - x0, plot.height()),
                             QColor(kNotePin.red(), kNotePin.green(), kNotePin.blue(), 45));
        const QString label =
            M.elidedText(n.Label, Qt::ElideRight, std::max(x1 - x0, G.Plots[0].width() / 3));
        const int width = M.horizontalAdvance(label) + 6;
        const int left = std::min(x0, G.Plots[0].right() - width);
        size_t line = 0;
        while (line < lineEnds.size() && lineEnds[line] > left)
            ++line;
        if (line == lineEnds.size())
            lineEnds.push_back(0);
        lineEnds[line] = left + width;
        const QRect box(left, G.Plots[0].top() + 1 + static_cast<int>(line) * (M.height() + 2), width,
                        M.height());
        Painter.fillRect(box, kInfoBackground);
        Painter.setPen(kNoteInk);
        Painter.drawRect(box.adjusted(0, 0, -1, -1));
        Painter.drawText(box, Qt::AlignCenter, label);
    }
}

} // namespace

void PaintHistoryChart(QPainter& Painter, QSize Size, const QFont& Font, const TMachineHistory& History,
                       TDateTime Now, int Hover) {
    const THistoryGeometry g = HistoryGeometry(Size, Font, History.From, History.To);
    const QFontMetrics m(Font);
    Painter.save();
    Painter.fillRect(QRect(QPoint(0, 0), Size), Qt::white);
    Painter.setRenderHint(QPainter::Antialiasing, false);
    PaintTitle(Painter, g, Font, History);
    const auto gaps = History.Gaps(Now);
    for (int i = 0; i < 3; ++i)
        PaintPlot(Painter, g, m, kPlots[i], g.Plots[i], g.Headers[i], History, gaps);
    PaintTimeAxis(Painter, g, m, History);
    PaintNotes(Painter, g, m, History);
    if (History.Points.empty()) {
        Painter.setPen(QColor(90, 90, 90));
        Painter.drawText(g.Plots[1], Qt::AlignCenter, QStringLiteral("这段时间内没有读数"));
    }
    if (Hover >= 0 && Hover < static_cast<int>(History.Points.size()))
        PaintReadout(Painter, g, m, History, Hover);
    Painter.restore();
}

QImage RenderHistoryChart(QSize Size, const QFont& Font, const TMachineHistory& History, TDateTime Now) {
    // The new image's pixels are undefined until PaintHistoryChart fills the whole size with
    // white.
    QImage image(Size, QImage::Format_RGB32);
    QPainter p(&image);
    PaintHistoryChart(p, Size, Font, History, Now);
    p.end();
    return image;
}
