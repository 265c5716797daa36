#include "view/compare_renderer.h"

#include "model/climate.h"
#include "model/work_room_layout.h"
#include "view/machine_marks.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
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
    // Least must be above zero: it keeps the logarithm finite and the result usable as a divisor
    // in DifferenceColor when nothing changed.
    const double v = std::max(Value, Least);
    // For 1.3 the power is 1 and the result 2; for 2.3 it is 2.5; for 7 it is 10; for 0.3 with
    // Least 0.5 the power is 0.1 and the result 0.5. The small tolerance absorbs rounding in f *
    // power.
    const double power = std::pow(10.0, std::floor(std::log10(v)));
    for (const double f : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (v <= f * power + 1e-12)
            return f * power;
    return 10 * power;
}

// A two-line note at a machine's cell: what and by how much; inside the pane of size Image, also
// for a machine at its edge.
void DrawChangeNote(QPainter& Painter, QSize Image, const TMachinePos& M, const QString& Caption,
                    const QString& Value, const QColor& Fill) {
    const QFontMetrics m = Painter.fontMetrics();
    const int w = std::max(m.horizontalAdvance(Caption), m.horizontalAdvance(Value)) + 6;
    const int h = 2 * m.height() + 2;
    const int left = M.LeftRow ? M.Col + 6 : M.Col - w - 6;
    const QSize& image = Image;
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

namespace {

// std::lround of a value at or above 0, inline: its whole part, one more from a half up (the
// fraction is exact below 2^52).
inline int RoundHalfUp(double Value) {
    const int whole = static_cast<int>(Value);
    return Value - whole >= 0.5 ? whole + 1 : whole;
}

// A difference's colour at A = |Value / Half| (clamped to 1) towards End: each channel mixed from
// white towards the end's.
inline QRgb MixedRgb(const int* End, double A) {
    const auto mix = [A](int e) { return RoundHalfUp(255 + (e - 255) * A); };
    return qRgb(mix(End[0]), mix(End[1]), mix(End[2]));
}

// The colours of kSteps equal steps of A towards each end: a step's colour where both its ends
// have the same one (every channel falls with A, so every A between has it too), else 0 and the
// exact mix decides.
class TDifferenceTable {
public:
    static constexpr int kSteps = 4096;
    TDifferenceTable() {
        const QColor* ends[] = {&kFall, &kRise};
        for (int s = 0; s < 2; ++s) {
            FEnd[s][0] = ends[s]->red();
            FEnd[s][1] = ends[s]->green();
            FEnd[s][2] = ends[s]->blue();
            for (int k = 0; k <= kSteps; ++k) {
                const QRgb low = MixedRgb(FEnd[s], static_cast<double>(k) / kSteps);
                const QRgb high = MixedRgb(FEnd[s], std::min(1.0, static_cast<double>(k + 1) / kSteps));
                FStep[s][k] = low == high ? low : 0;
            }
        }
    }
    QRgb operator()(double Value, double Half) const {
        if (!std::isfinite(Value))
            return qRgb(0, 0, 0);
        const double f = std::clamp(Value / Half, -1.0, 1.0);
        const int s = f < 0 ? 0 : 1;
        const double a = std::fabs(f);
        // (a times a power of two is exact: the step holds a.)
        const QRgb c = FStep[s][static_cast<int>(a * kSteps)];
        return c != 0 ? c : MixedRgb(FEnd[s], a);
    }

private:
    int FEnd[2][3];
    QRgb FStep[2][kSteps + 1];
};

const TDifferenceTable& DifferenceTable() {
    static const TDifferenceTable table;
    return table;
}

// DifferenceColor as a pixel, with no QColor made or read for it (it runs for every pixel of a
// comparison).
inline QRgb DifferenceRgb(double Value, double Half) {
    return DifferenceTable()(Value, Half);
}

// The largest changes of a difference, cell by cell, and the scales fitted to them.
struct TLargestChanges {
    double T = 0, RH = 0, AH = 0;
    void Add(double Ta, double Ra, double Tb, double Rb) {
        const double dAH = TWorkRoomMachineLayout::AbsoluteHumidity(Ta, Ra) -
                           TWorkRoomMachineLayout::AbsoluteHumidity(Tb, Rb);
        T = std::max(T, std::fabs(Ta - Tb));
        RH = std::max(RH, std::fabs(Ra - Rb));
        AH = std::max(AH, std::fabs(dAH));
    }
    TDifferenceScales Scales() const {
        TDifferenceScales s;
        s.Temp = NiceCeiling(T, 0.5);
        s.RH = NiceCeiling(RH, 1);
        s.AbsRH = NiceCeiling(AH, 0.5);
        return s;
    }
};

// The same largest changes with the absolute humidity's in double arithmetic and its error bound
// (the extended-precision rule costs most of a comparison): Exact tells whether the scale it
// gives is the exact rule's, which it is unless the largest change lies within the bound of a
// step of the scale.
struct TNearChanges {
    TLargestChanges Changes; // T and RH exact, AH near
    // The largest magnitudes of the values: each value's error bound grows with them, so theirs
    // bounds every one.
    double AbsT = 0, AbsRH = 0;
    void Add(double Ta, double Ra, double Tb, double Rb) {
        const double a = Climate::SaturatedDensity(Ta) * Ra * 0.01,
                     b = Climate::SaturatedDensity(Tb) * Rb * 0.01;
        Changes.T = std::max(Changes.T, std::fabs(Ta - Tb));
        Changes.RH = std::max(Changes.RH, std::fabs(Ra - Rb));
        Changes.AH = std::max(Changes.AH, std::fabs(a - b));
        AbsT = std::max({AbsT, std::fabs(Ta), std::fabs(Tb)});
        AbsRH = std::max({AbsRH, std::fabs(Ra), std::fabs(Rb)});
    }
    bool Exact() const {
        // Each side of a change within the field renderer's bound of the double evaluation.
        const double margin = 2 * (Climate::SaturatedDensityTerms(AbsT) * AbsRH * 0.01 + 1) * 1e-12;
        return NiceCeiling(std::max(0.0, Changes.AH - margin), 0.5) == NiceCeiling(Changes.AH + margin, 0.5);
    }
};

// What a difference's panes say is missing, or nothing.
QString DifferenceNote(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                       const QString& Workroom, TDateTime TimeA, TDateTime TimeB) {
    if (A.MachineCount == 0)
        return NoPlanText(Workroom);
    if (!A.HasData())
        return NoReadingsText(TimeA);
    if (!B.HasData())
        return NoReadingsText(TimeB);
    return QString();
}

// The two panes of a difference: the temperature's, and the humidity's the options ask for.
struct TDifferencePane {
    TQuantity Which;
    const char* Unit;
};
std::array<TDifferencePane, 2> DifferencePanes(bool Relative) {
    return {TDifferencePane{TQuantity::Temperature, "℃"},
            TDifferencePane{Relative ? TQuantity::RH : TQuantity::AbsHumidity, Relative ? "%" : "g/ml"}};
}

// A pane's machines (those of rows FromRow .. ToRow - 1, all for FromRow < 0) and, with Notes,
// its two change notes, as the difference paints them; Painter at the pane's top left.
void PaintDifferencePane(QPainter& Painter, QSize Pane, const TWorkRoomMachineLayout& A,
                         const TWorkRoomMachineLayout& B, const TFieldOptions& Options,
                         const TDifferencePane& What, bool Notes, int FromRow = -1, int ToRow = -1) {
    Painter.setFont(Options.Font);
    Painter.setPen(Qt::black);
    Painter.setBrush(Qt::NoBrush);
    if (FromRow < 0)
        DrawMachines(Painter, A);
    else
        DrawMachines(Painter, A, FromRow, ToRow);
    if (!Notes)
        return;
    const TDifferenceExtremes e = DifferenceExtremes(A, B, What.Which);
    const auto value = [&](int I, double By) {
        const TMachinePos &a = A.Machines[static_cast<size_t>(I)], &b = B.Machines[static_cast<size_t>(I)];
        return QStringLiteral("%1%2%3（%4→%5）")
            .arg(By > 0 ? QStringLiteral("+") : QString())
            .arg(By, 0, 'f', 1)
            .arg(QString::fromUtf8(What.Unit))
            .arg(QuantityOf(b, What.Which), 0, 'f', 1)
            .arg(QuantityOf(a, What.Which), 0, 'f', 1);
    };
    if (e.Rise >= 0)
        DrawChangeNote(Painter, Pane, A.Machines[static_cast<size_t>(e.Rise)],
                       QStringLiteral("升高最多 %1").arg(A.Machines[static_cast<size_t>(e.Rise)].Name),
                       value(e.Rise, e.RiseBy), kRise.darker(130));
    if (e.Fall >= 0)
        DrawChangeNote(Painter, Pane, A.Machines[static_cast<size_t>(e.Fall)],
                       QStringLiteral("降低最多 %1").arg(A.Machines[static_cast<size_t>(e.Fall)].Name),
                       value(e.Fall, e.FallBy), kFall.darker(130));
}

} // namespace

QColor DifferenceColor(double Value, double Half) {
    return QColor(DifferenceRgb(Value, Half));
}

void PaintDifferenceBar(QImage& Bar) {
    const int w = Bar.width();
    for (int x = 0; x < w; ++x) {
        // Runs from -1 at the left edge to 1 at the right: a width of 5 gives -1, -0.5, 0, 0.5, 1.
        // A bar one pixel wide takes 0 instead of dividing by zero.
        const double v = w > 1 ? 2.0 * x / (w - 1) - 1 : 0;
        const QRgb c = DifferenceColor(v, 1).rgb();
        for (int y = 0; y < Bar.height(); ++y)
            Bar.setPixel(x, y, c);
    }
    QPainter p(&Bar);
    p.setPen(QPen(Qt::black, 1, Qt::DashLine));
    p.drawLine(w / 2, 0, w / 2, Bar.height());
}

// Machines are paired by their index, so both layouts must list them in the same order; entries
// beyond the shorter list are ignored. The indexes returned are valid in both lists.
TDifferenceExtremes DifferenceExtremes(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                                       TQuantity Which) {
    TDifferenceExtremes e;
    const size_t n = std::min(A.Machines.size(), B.Machines.size());
    for (size_t i = 0; i < n; ++i) {
        const TMachinePos &a = A.Machines[i], &b = B.Machines[i];
        // A machine without a reading at either time has no change to rank.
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
        // Here Left chooses the quantity and both titles name B, the time compared against. In the
        // other modes Left chooses the time, and both panes show one quantity.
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
    // A difference has no allowed range to print, so both texts keep their defaults.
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
    const QString note = DifferenceNote(A, B, Workroom, TimeA, TimeB);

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
        TLargestChanges largest;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                double ta, ra, tb, rb;
                A.GetValuesAt(QPoint(x, y), ta, ra);
                B.GetValuesAt(QPoint(x, y), tb, rb);
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
                dt[i] = ta - tb;
                dh[i] = Options.Relative ? ra - rb
                                         : TWorkRoomMachineLayout::AbsoluteHumidity(ta, ra) -
                                               TWorkRoomMachineLayout::AbsoluteHumidity(tb, rb);
                largest.Add(ta, ra, tb, rb);
            }
        Scales = largest.Scales();
        const double halfH = Options.Relative ? Scales.RH : Scales.AbsRH;
        for (int y = 0; y < h; ++y) {
            auto* t = reinterpret_cast<QRgb*>(TempImage.scanLine(y));
            auto* r = reinterpret_cast<QRgb*>(HumImage.scanLine(y));
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(w);
            for (int x = 0; x < w; ++x) {
                t[x] = DifferenceRgb(dt[row + static_cast<size_t>(x)], Scales.Temp);
                r[x] = DifferenceRgb(dh[row + static_cast<size_t>(x)], halfH);
            }
        }
    }
    const auto panes = DifferencePanes(Options.Relative);
    QImage* images[] = {&TempImage, &HumImage};
    for (int k = 0; k < 2; ++k) {
        QPainter p(images[k]);
        PaintDifferencePane(p, images[k]->size(), A, B, Options, panes[static_cast<size_t>(k)],
                            note.isEmpty() && Options.ShowExtremes);
    }
    if (!note.isEmpty())
        for (QImage* image : {&TempImage, &HumImage})
            WritePaneNote(*image, Options.Font, pen, note);
    return note;
}

QString RenderDifferenceInBands(const TWorkRoomMachineLayout& A, const TWorkRoomMachineLayout& B,
                                const TFieldOptions& Options, const TViewCaption& Caption, TDateTime TimeA,
                                TDateTime TimeB, QSize FieldSize, int BandRows, TCompareCaption& Compare,
                                const std::function<void(const QImage& Band, int Rows)>& Take) {
    const QString note = DifferenceNote(A, B, Caption.Workroom, TimeA, TimeB);
    const int w = note.isEmpty() ? std::min(A.GridWidth, FieldSize.width()) : 0;
    const int h = note.isEmpty() ? std::min(A.GridHeight, FieldSize.height()) : 0;
    const size_t gridWidth = static_cast<size_t>(std::max(0, A.GridWidth));
    // Rows of both fields, a band at a time, as the grids would hold them.
    constexpr int kRows = 64;
    std::vector<double> ta(gridWidth * kRows), ra(ta.size()), tb(ta.size()), rb(ta.size());
    const auto rowsOf = [&](int Y0, int Y1) {
        A.FieldRows(Y0, Y1, ta.data(), ra.data());
        B.FieldRows(Y0, Y1, tb.data(), rb.data());
    };
    // The scales first: they need the largest change of every cell. The absolute humidity's is
    // found in double arithmetic, and again by the exact rule only when that cannot tell its
    // scale's step.
    const auto largestOf = [&](auto& Largest) {
        for (int y0 = 0; y0 < h; y0 += kRows) {
            const int y1 = std::min(h, y0 + kRows);
            rowsOf(y0, y1);
            for (int y = 0; y < y1 - y0; ++y)
                for (int x = 0; x < w; ++x) {
                    const size_t i = static_cast<size_t>(y) * gridWidth + static_cast<size_t>(x);
                    Largest.Add(ta[i], ra[i], tb[i], rb[i]);
                }
        }
    };
    TNearChanges near;
    largestOf(near);
    TDifferenceScales scales = near.Changes.Scales();
    if (!near.Exact()) {
        TLargestChanges exact;
        largestOf(exact);
        scales = exact.Scales();
    }
    if (!note.isEmpty())
        scales = TDifferenceScales();
    Compare = CompareCaption(TCompareMode::Difference, Options.Relative, TimeA, TimeB, scales);
    const double halfH = Options.Relative ? scales.RH : scales.AbsRH;

    const QSize size = ViewSize(FieldSize, FieldSize);
    const int top = ViewFieldsTop(), humLeft = FieldSize.width() + 1;
    QImage band(size.width(), std::max(1, std::min(BandRows, size.height())), QImage::Format_RGB32);
    const auto panes = DifferencePanes(Options.Relative);
    const TDifferenceTable& colour = DifferenceTable();
    const QRect paneRects[] = {QRect(QPoint(0, top), FieldSize), QRect(QPoint(humLeft, top), FieldSize)};
    const QColor pen = QGuiApplication::palette().color(QPalette::WindowText);
    for (int y0 = 0; y0 < size.height(); y0 += band.height()) {
        const int rows = std::min(band.height(), size.height() - y0);
        const QRect rowsRect(0, y0, size.width(), rows);
        band.fill(Options.Background);
        // The cells of this band's field rows.
        const int from = std::clamp(y0 - top, 0, h), to = std::clamp(y0 + rows - top, 0, h);
        for (int f0 = from; f0 < to; f0 += kRows) {
            const int f1 = std::min(to, f0 + kRows);
            rowsOf(f0, f1);
            for (int y = f0; y < f1; ++y) {
                auto* t = reinterpret_cast<QRgb*>(band.scanLine(top + y - y0));
                QRgb* r = t + humLeft;
                const size_t row = static_cast<size_t>(y - f0) * gridWidth;
                for (int x = 0; x < w; ++x) {
                    const size_t i = row + static_cast<size_t>(x);
                    t[x] = colour(ta[i] - tb[i], scales.Temp);
                    r[x] =
                        colour(Options.Relative ? ra[i] - rb[i]
                                                : TWorkRoomMachineLayout::AbsoluteHumidity(ta[i], ra[i]) -
                                                      TWorkRoomMachineLayout::AbsoluteHumidity(tb[i], rb[i]),
                               halfH);
                }
            }
        }
        QPainter p(&band);
        p.translate(0, -y0);
        p.setClipRect(rowsRect);
        PaintViewFrame(p, Caption, FieldSize, FieldSize, &Compare, y0 < top);
        for (int k = 0; k < 2; ++k) {
            const QRect clip = paneRects[k].intersected(rowsRect);
            if (clip.isEmpty())
                continue;
            p.save();
            p.setClipRect(clip);
            p.translate(paneRects[k].topLeft());
            PaintDifferencePane(p, FieldSize, A, B, Options, panes[static_cast<size_t>(k)],
                                note.isEmpty() && Options.ShowExtremes, clip.top() - top,
                                clip.bottom() + 1 - top);
            if (!note.isEmpty())
                WritePaneNote(p, QRect(QPoint(0, 0), FieldSize), Options.Font, pen, note);
            p.restore();
        }
        p.end();
        Take(band, rows);
    }
    return note;
}
