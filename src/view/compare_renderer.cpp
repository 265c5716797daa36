#include "view/compare_renderer.h"

#include "model/work_room_layout.h"
#include "view/machine_marks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

const QColor kFall(40, 90, 220);
const QColor kRise(220, 40, 40);

QString Stamp(TDateTime Time) {
    return DateTimeToQDateTime(Time).toString(QStringLiteral("MM-dd HH:mm"));
}

// The smallest of 1, 2 or 5 times a power of ten at or above Value (and at least Least).
double NiceCeiling(double Value, double Least) {
    const double v = std::max(Value, Least);
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (v <= f * power + 1e-12)
            return f * power;
    return 10 * power;
}

// A two-line note at a machine's cell: what and by how much.
void DrawChangeNote(QPainter& Painter, const TMachinePos& M, const QString& Caption, const QString& Value,
                    const QColor& Fill) {
    const QFontMetrics m = Painter.fontMetrics();
    const int w = std::max(m.horizontalAdvance(Caption), m.horizontalAdvance(Value)) + 6;
    const int h = 2 * m.height() + 2;
    const int left = M.LeftRow ? M.Col + 6 : M.Col - w - 6;
    // Inside the picture, also for a machine at its edge.
    const QSize image(Painter.device()->width(), Painter.device()->height());
    const int top = std::clamp(M.Row - m.height() / 2, 0, std::max(0, image.height() - h));
    const QRect box(std::clamp(left, 0, std::max(0, image.width() - w)), top, w, h);
    Painter.setPen(Qt::black);
    Painter.setBrush(Fill);
    Painter.drawRect(M.Col - 3, M.Row - 3, 6, 6);
    Painter.fillRect(box, Fill);
    Painter.setPen(Qt::white);
    Painter.drawText(box.adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignTop, Caption);
    Painter.drawText(box.adjusted(3, 1, -3, -1), Qt::AlignLeft | Qt::AlignBottom, Value);
}

} // namespace

QColor DifferenceColor(double Value, double Half) {
    if (!std::isfinite(Value))
        return QColor(0, 0, 0);
    const double f = std::clamp(Value / Half, -1.0, 1.0);
    const QColor& end = f < 0 ? kFall : kRise;
    const double a = std::fabs(f);
    const auto mix = [a](int e) { return static_cast<int>(std::lround(255 + (e - 255) * a)); };
    return QColor(mix(end.red()), mix(end.green()), mix(end.blue()));
}

void PaintDifferenceBar(QImage& Bar) {
    const int w = Bar.width();
    for (int x = 0; x < w; ++x) {
        const double v = w > 1 ? 2.0 * x / (w - 1) - 1 : 0;
        const QRgb c = DifferenceColor(v, 1).rgb();
        for (int y = 0; y < Bar.height(); ++y)
            Bar.setPixel(x, y, c);
    }
    QPainter p(&Bar);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(w / 2, 0, w / 2, Bar.height());
}

TDifferenceExtremes DifferenceExtremes(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                                       TQuantity Which) {
    TDifferenceExtremes e;
    const size_t n = std::min(A.Machines.size(), B.Machines.size());
    for (size_t i = 0; i < n; ++i) {
        const TMachinePos &a = A.Machines[i], &b = B.Machines[i];
        if (!a.Reported || !b.Reported)
            continue;
        const double d = QuantityOf(a, Which) - QuantityOf(b, Which);
        // Strict comparisons: of equal changes the first machine in plan order is named.
        if (d > 0 && d > e.RiseBy) {
            e.RiseBy = d;
            e.Rise = static_cast<int>(i);
        }
        if (d < 0 && d < e.FallBy) {
            e.FallBy = d;
            e.Fall = static_cast<int>(i);
        }
    }
    return e;
}

QString CompareTitle(TCompareMode Mode, bool Relative, bool Left, TDateTime TimeA, TDateTime TimeB) {
    const QString humidity = Relative ? QStringLiteral("相对湿度") : QStringLiteral("绝对湿度");
    switch (Mode) {
    case TCompareMode::Difference:
        return QStringLiteral("%1差（较 %2）").arg(Left ? QStringLiteral("温度") : humidity, Stamp(TimeB));
    case TCompareMode::Temperature:
        return QStringLiteral("温度场 %1").arg(Stamp(Left ? TimeA : TimeB));
    case TCompareMode::Humidity:
        break;
    }
    return QStringLiteral("%1场 %2").arg(humidity, Stamp(Left ? TimeA : TimeB));
}

TCompareCaption CompareCaption(TCompareMode Mode, bool Relative, TDateTime TimeA, TDateTime TimeB,
                               const TDifferenceScales& Scales) {
    TCompareCaption c;
    c.Time = TimeB;
    c.TempTitle = CompareTitle(Mode, Relative, true, TimeA, TimeB);
    c.HumTitle = CompareTitle(Mode, Relative, false, TimeA, TimeB);
    c.Difference = Mode == TCompareMode::Difference;
    if (!c.Difference) {
        const QString& allowed = Mode == TCompareMode::Temperature ? kTempAllowedText : kAbsHumAllowedText;
        c.TempAllowed = c.HumAllowed = allowed;
    }
    c.Temp = Scales.Temp;
    c.RH = Scales.RH;
    c.AbsRH = Scales.AbsRH;
    return c;
}

QString DrawCompare(TWorkRoomMachineLayout& A, TWorkRoomMachineLayout& B, const TColorScales& Colours,
                    const TFieldOptions& Options, TCompareMode Mode, QImage& TempImage, QImage& HumImage,
                    const QString& Workroom, TDateTime TimeA, TDateTime TimeB, TDifferenceScales& Scales) {
    const QColor pen = QGuiApplication::palette().color(QPalette::WindowText);
    QString note;
    if (A.MachineCount == 0)
        note = NoPlanText(Workroom);
    else if (!A.HasData())
        note = NoReadingsText(TimeA);
    else if (!B.HasData())
        note = NoReadingsText(TimeB);

    if (Mode != TCompareMode::Difference) {
        // Each time's own drawing; of each the chosen field is kept.
        const bool temp = Mode == TCompareMode::Temperature;
        QImage otherA(TempImage.size(), QImage::Format_RGB32), otherB(HumImage.size(), QImage::Format_RGB32);
        const QString noteA = temp ? DrawView(A, Colours, Options, TempImage, otherA, Workroom, TimeA)
                                   : DrawView(A, Colours, Options, otherA, TempImage, Workroom, TimeA);
        const QString noteB = temp ? DrawView(B, Colours, Options, HumImage, otherB, Workroom, TimeB)
                                   : DrawView(B, Colours, Options, otherB, HumImage, Workroom, TimeB);
        return !noteA.isEmpty() ? noteA : noteB;
    }

    // The difference of every cell, on scales fitted to the largest change.
    for (QImage* img : {&TempImage, &HumImage})
        img->fill(Options.Background);
    if (note.isEmpty()) {
        A.FillGrids();
        B.FillGrids();
        const int w = std::min({A.GridWidth, TempImage.width(), HumImage.width()});
        const int h = std::min({A.GridHeight, TempImage.height(), HumImage.height()});
        // Each cell's changes once: the scales need their largest, the pixels each.
        const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(std::max(0, h));
        std::vector<double> dt(cells), dh(cells);
        double maxT = 0, maxRH = 0, maxAH = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double ta, ra, tb, rb;
                A.GetValuesAt(QPoint(x, y), ta, ra);
                B.GetValuesAt(QPoint(x, y), tb, rb);
                const double dAH = TWorkRoomMachineLayout::AbsoluteHumidity(ta, ra) -
                                   TWorkRoomMachineLayout::AbsoluteHumidity(tb, rb);
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                dt[i] = ta - tb;
                dh[i] = Options.Relative ? ra - rb : dAH;
                maxT = std::max(maxT, std::fabs(ta - tb));
                maxRH = std::max(maxRH, std::fabs(ra - rb));
                maxAH = std::max(maxAH, std::fabs(dAH));
            }
        Scales.Temp = NiceCeiling(maxT, 0.5);
        Scales.RH = NiceCeiling(maxRH, 1);
        Scales.AbsRH = NiceCeiling(maxAH, 0.5);
        const double halfH = Options.Relative ? Scales.RH : Scales.AbsRH;
        for (int y = 0; y < h; ++y) {
            auto* t = reinterpret_cast<QRgb*>(TempImage.scanLine(y));
            auto* r = reinterpret_cast<QRgb*>(HumImage.scanLine(y));
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; ++x) {
                t[x] = DifferenceColor(dt[row + static_cast<size_t>(x)], Scales.Temp).rgb();
                r[x] = DifferenceColor(dh[row + static_cast<size_t>(x)], halfH).rgb();
            }
        }
    }
    const TQuantity humidity = Options.Relative ? TQuantity::RH : TQuantity::AbsHumidity;
    const struct {
        QImage* Image;
        TQuantity Which;
        const char* Unit;
    } panes[] = {{&TempImage, TQuantity::Temperature, "℃"},
                 {&HumImage, humidity, Options.Relative ? "%" : "g/ml"}};
    for (const auto& pane : panes) {
        QPainter p(pane.Image);
        p.setFont(Options.Font);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        DrawMachines(p, A);
        if (!note.isEmpty() || !Options.ShowExtremes)
            continue;
        const TDifferenceExtremes e = DifferenceExtremes(A, B, pane.Which);
        const auto value = [&](int I, double By) {
            const TMachinePos &a = A.Machines[static_cast<size_t>(I)],
                              &b = B.Machines[static_cast<size_t>(I)];
            return QStringLiteral("%1%2%3（%4→%5）")
                .arg(By > 0 ? QStringLiteral("+") : QString())
                .arg(By, 0, 'f', 1)
                .arg(QString::fromUtf8(pane.Unit))
                .arg(QuantityOf(b, pane.Which), 0, 'f', 1)
                .arg(QuantityOf(a, pane.Which), 0, 'f', 1);
        };
        if (e.Rise >= 0)
            DrawChangeNote(p, A.Machines[static_cast<size_t>(e.Rise)],
                           QStringLiteral("升高最多 %1").arg(A.Machines[static_cast<size_t>(e.Rise)].Name),
                           value(e.Rise, e.RiseBy), kRise.darker(130));
        if (e.Fall >= 0)
            DrawChangeNote(p, A.Machines[static_cast<size_t>(e.Fall)],
                           QStringLiteral("降低最多 %1").arg(A.Machines[static_cast<size_t>(e.Fall)].Name),
                           value(e.Fall, e.FallBy), kFall.darker(130));
    }
    if (!note.isEmpty())
        for (QImage* image : {&TempImage, &HumImage})
            WritePaneNote(*image, Options.Font, pen, note);
    return note;
}
