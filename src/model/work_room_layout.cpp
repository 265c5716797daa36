#include "model/work_room_layout.h"

#include "model/canvas.h"
#include "support/exception.h"
#include "support/printable_text.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

int32_t RoundHalfEven(double v) {
    return static_cast<int32_t>(std::nearbyint(v));
}

const QColor kReportedDot(128, 255, 0);

} // namespace

// ---- TMachinePos ----

void TMachinePos::PlaceOnGrid(double AScaleX, double AScaleY) {
    ScaleX = AScaleX;
    ScaleY = AScaleY;
    Col = RoundHalfEven(X * AScaleX);
    Row = RoundHalfEven(Y * AScaleY);
}

QPoint TMachinePos::TagPoint() const {
    return LeftRow ? QPoint(X - TagOffset, Y) : QPoint(X + TagOffset, Y);
}

QPoint TMachinePos::DotPixel() const {
    const QPoint tag = TagPoint();
    return QPoint(RoundHalfEven(tag.x() * ScaleX), RoundHalfEven(tag.y() * ScaleY));
}

QRect TMachinePos::NameRect(QPainter& Canvas) const {
    return NameRect(Canvas.fontMetrics());
}

QRect TMachinePos::NameRect(const QFontMetrics& Metrics) const {
    const QSize text(Metrics.horizontalAdvance(Name), Metrics.height());
    const QPoint tag = TagPoint();
    const int px = RoundHalfEven(tag.x() * ScaleX);
    const int py = RoundHalfEven(tag.y() * ScaleY);
    return QRect(LeftRow ? px + 6 : px - text.width() - 6, py - text.height() / 2, text.width(),
                 text.height());
}

void TMachinePos::DrawMachine(QPainter& Canvas, bool WithName) const {
    const QFontMetrics metrics = Canvas.fontMetrics();
    const QRect name = WithName ? NameRect(metrics) : QRect();
    DrawMachine(Canvas, WithName ? &name : nullptr, metrics.ascent());
}

void TMachinePos::DrawMachine(QPainter& Canvas, const QRect* Name, int Ascent) const {
    if (Reported)
        Canvas.setBrush(kReportedDot);
    else
        Canvas.setBrush(Qt::NoBrush);
    const QPoint tag = TagPoint();
    const int px = RoundHalfEven(tag.x() * ScaleX);
    const int py = RoundHalfEven(tag.y() * ScaleY);
    canvas::Ellipse(Canvas, px - 3, py - 3, px + 3, py + 3);
    Canvas.setBrush(Qt::NoBrush);
    // Placed by its top-left corner, as canvas::TextOut places text.
    if (Name)
        Canvas.drawText(Name->x(), Name->y() + Ascent, this->Name);
    canvas::Rectangle(Canvas, Col - 3, Row - 3, Col + 3, Row + 3);
}

namespace {
// A machine without a reading: a red ring of Radius around its dot, crossed.
void DrawSilentMark(QPainter& Canvas, const TMachinePos& M, int Radius) {
    const QPoint tag = M.TagPoint();
    const QPoint c(RoundHalfEven(tag.x() * M.ScaleX), RoundHalfEven(tag.y() * M.ScaleY));
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(QPen(QColor(215, 0, 0), std::max(2, Radius / 3)));
    Canvas.drawEllipse(c, Radius, Radius);
    const int d = Radius * 7 / 10;
    Canvas.drawLine(c + QPoint(-d, -d), c + QPoint(d, d));
    Canvas.drawLine(c + QPoint(-d, d), c + QPoint(d, -d));
    Canvas.restore();
}
} // namespace

// ---- TWorkRoomMachineLayout ----

void TWorkRoomMachineLayout::SetWorkroom(const QString& Name, int32_t AGridWidth, int32_t AGridHeight) {
    GridWidth = AGridWidth;
    GridHeight = AGridHeight;
    using Builder = void (TWorkRoomMachineLayout::*)();
    static const struct {
        const char* Name;
        Builder Build;
    } builders[] = {
        {"一车间", &TWorkRoomMachineLayout::BuildLayout1}, {"二车间", &TWorkRoomMachineLayout::BuildLayout2},
        {"三车间", &TWorkRoomMachineLayout::BuildLayout3}, {"四车间", &TWorkRoomMachineLayout::BuildLayout4},
        {"五车间", &TWorkRoomMachineLayout::BuildLayout5}, {"六车间", &TWorkRoomMachineLayout::BuildLayout6},
        {"七车间", &TWorkRoomMachineLayout::BuildLayout7},
    };
    for (const auto& b : builders) {
        if (Name == QString::fromUtf8(b.Name)) {
            (this->*b.Build)();
            return;
        }
    }
    throw Exception(QStringLiteral("未知的车间布局：%1").arg(PrintableText(Name, kShownValueChars)));
}

void TWorkRoomMachineLayout::DrawMachines(QPainter& Canvas) const {
    DrawMachines(Canvas, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

void TWorkRoomMachineLayout::DrawMachines(QPainter& Canvas, int FromRow, int ToRow) const {
    // Names only where they fit: one that would overlap a name already drawn is left out, the
    // dot and the cell mark always stay. (Rows closer than the font would otherwise run
    // their names together.)
    // The font's metrics are made once for all machines.
    const QFontMetrics metrics = Canvas.fontMetrics();
    // What a machine paints reaches no further than its dot, its cell mark and its name, and a
    // glyph no further than a line of text beyond its box.
    const int silentRadius = std::max(5, metrics.height() / 3);
    const int reach = 4 + std::max(metrics.height(), silentRadius + 2);
    const std::vector<QRect> names = ShownNameRects(metrics);
    for (size_t i = 0; i < Machines.size(); ++i) {
        const TMachinePos& m = Machines[i];
        const QRect& name = names[i];
        const bool fits = !name.isNull();
        const int py = RoundHalfEven(m.TagPoint().y() * m.ScaleY);
        const int top = std::min({py, m.Row, fits ? name.top() : py}) - reach;
        const int bottom = std::max({py, m.Row, fits ? name.bottom() : py}) + reach;
        if (bottom >= FromRow && top < ToRow) {
            m.DrawMachine(Canvas, fits ? &name : nullptr, metrics.ascent());
            if (HasData() && !m.Reported)
                DrawSilentMark(Canvas, m, silentRadius);
        }
    }
}

std::vector<QRect> TWorkRoomMachineLayout::ShownNameRects(const QFontMetrics& Metrics) const {
    // Names only where they fit: one that would overlap a name already drawn is left out.
    std::vector<QRect> shown, names;
    shown.reserve(Machines.size());
    names.reserve(Machines.size());
    for (const TMachinePos& m : Machines) {
        const QRect name = m.NameRect(Metrics);
        const bool fits =
            std::none_of(names.begin(), names.end(), [&](const QRect& r) { return r.intersects(name); });
        if (fits)
            names.push_back(name);
        shown.push_back(fits ? name : QRect());
    }
    return shown;
}

int32_t TWorkRoomMachineLayout::MachineAt(QPoint P, const QFontMetrics& Metrics) const {
    // The dots first: within reach of a finger's slip, the nearest.
    const int reach = std::max(8, Metrics.height() / 2);
    int32_t best = -1;
    qint64 bestDistance = static_cast<qint64>(reach) * reach;
    for (size_t i = 0; i < Machines.size(); ++i) {
        const QPoint d = Machines[i].DotPixel() - P;
        const qint64 distance = static_cast<qint64>(d.x()) * d.x() + static_cast<qint64>(d.y()) * d.y();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    if (best >= 0)
        return best;
    // Then the names as drawn (one left out for overlapping another is not there to click).
    const std::vector<QRect> names = ShownNameRects(Metrics);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].isNull() && names[i].adjusted(-2, -2, 2, 2).contains(P))
            return static_cast<int32_t>(i);
    for (size_t i = 0; i < Machines.size(); ++i)
        if (QRect(Machines[i].Col - 4, Machines[i].Row - 4, 9, 9).contains(P))
            return static_cast<int32_t>(i);
    return -1;
}

int32_t TWorkRoomMachineLayout::IndexOf(const QString& Name) const {
    for (size_t i = 0; i < Machines.size(); ++i)
        if (SameMachineNumber(Machines[i].Name, Name))
            return static_cast<int32_t>(i);
    return -1;
}

QHash<QString, int32_t> TWorkRoomMachineLayout::MachineIndex() const {
    QHash<QString, int32_t> index;
    index.reserve(static_cast<qsizetype>(Machines.size()));
    // The first machine of a number wins, as IndexOf finds it: the last one written.
    for (size_t i = Machines.size(); i-- > 0;)
        index[MachineNumberKey(Machines[i].Name)] = static_cast<int32_t>(i);
    return index;
}

std::vector<std::pair<int32_t, int32_t>> TWorkRoomMachineLayout::SilentPairBands() const {
    std::vector<std::pair<int32_t, int32_t>> bands;
    const int32_t n = MachineCount, pairs = n / 2;
    if (!HasData() || GridHeight <= 0 || static_cast<int32_t>(Machines.size()) < n)
        return bands;
    for (int32_t k = 0; k < pairs; ++k) {
        if (Machines[k].Reported || Machines[n - 1 - k].Reported)
            continue;
        const int32_t row = Machines[k].Row;
        const int32_t first = k == 0 ? 0 : (Machines[k - 1].Row + row + 1) / 2;
        const int32_t last = k == pairs - 1 ? GridHeight - 1 : (row + Machines[k + 1].Row) / 2;
        const int32_t a = std::clamp(first, 0, GridHeight - 1), b = std::clamp(last, 0, GridHeight - 1);
        if (!bands.empty() && a <= bands.back().second + 1)
            bands.back().second = std::max(bands.back().second, b);
        else if (a <= b)
            bands.emplace_back(a, b);
    }
    return bands;
}

QStringList TWorkRoomMachineLayout::SilentMachines() const {
    QStringList silent;
    if (HasData())
        for (const TMachinePos& m : Machines)
            if (!m.Reported)
                silent.append(m.Name.trimmed());
    return silent;
}

void TWorkRoomMachineLayout::DrawMaxHint(const TMachinePos& Pos, QPainter& Canvas, const QString& Caption,
                                         int Shift) const {
    DrawHint(Pos, Canvas, Caption, true, Shift);
}

void TWorkRoomMachineLayout::DrawMinHint(const TMachinePos& Pos, QPainter& Canvas, const QString& Caption,
                                         int Shift) const {
    DrawHint(Pos, Canvas, Caption, false, Shift);
}

namespace {
QString HintValues(const TMachinePos& Pos) {
    return QString::asprintf("%.1f℃ %.1f%% %.1fg/ml", Pos.Temperature, Pos.RH, Pos.AbsHumidity);
}
} // namespace

QRect TWorkRoomMachineLayout::HintRect(const TMachinePos& Pos, QPainter& Canvas,
                                       const QString& Caption) const {
    const QSize c = canvas::TextExtent(Canvas, Caption);
    const QSize t = canvas::TextExtent(Canvas, HintValues(Pos));
    const int w = std::max(c.width(), t.width());
    const int left = Pos.LeftRow ? Pos.Col + 6 : Pos.Col - w - 6;
    return QRect(left, Pos.Row - c.height() / 2, w, c.height() + t.height());
}

void TWorkRoomMachineLayout::DrawHint(const TMachinePos& Pos, QPainter& Canvas, const QString& Caption,
                                      bool Max, int Shift) const {
    const QString text = HintValues(Pos);
    const bool absolute = Caption.contains(QStringLiteral("绝对湿度"));
    QColor brush, font;
    if (Max) {
        brush = absolute ? QColor(0, 128, 0) : QColor(255, 255, 0);
        font = Qt::black;
    } else {
        brush = absolute ? QColor(240, 240, 240) : QColor(32, 32, 32);
        font = absolute ? QColor(Qt::black) : QColor(192, 192, 192);
    }
    Canvas.setBrush(brush);
    canvas::Rectangle(Canvas, Pos.Col - 3, Pos.Row - 3, Pos.Col + 3, Pos.Row + 3);
    const QSize c = canvas::TextExtent(Canvas, Caption);
    const QSize t = canvas::TextExtent(Canvas, text);
    const int w = std::max(c.width(), t.width());
    const int left = Pos.LeftRow ? Pos.Col + 6 : Pos.Col - w - 6;
    const int top = Pos.Row - c.height() / 2 + Shift;
    canvas::FillRect(Canvas, left, top, left + w, top + c.height() + t.height());
    const QPen pen = Canvas.pen();
    Canvas.setPen(font);
    canvas::TextOut(Canvas, left, top, Caption);
    canvas::TextOut(Canvas, left, top + c.height(), text);
    Canvas.setPen(pen);
}

void TWorkRoomMachineLayout::ClearReadings() {
    for (TMachinePos& m : Machines) {
        m.Temperature = 0;
        m.RH = 0;
        m.Reported = false;
    }
}

bool TWorkRoomMachineLayout::PlausibleReading(double Temperature, double RH) {
    // The comparisons are false for NaN, so a non-finite average never passes. A relative
    // humidity of exactly 0 is what a machine without a humidity sensor reading records.
    return Temperature >= -40 && Temperature <= 90 && RH > 0 && RH <= 100;
}

QString TWorkRoomMachineLayout::MachineNumberKey(const QString& Name) {
    qsizetype n = Name.size();
    while (n > 0 && Name[n - 1] == QLatin1Char(' '))
        --n;
    QString key = Name.left(n);
    for (QChar& c : key)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    return key;
}

bool TWorkRoomMachineLayout::SameMachineNumber(const QString& A, const QString& B) {
    const auto trimmed = [](const QString& S) {
        qsizetype n = S.size();
        while (n > 0 && S[n - 1] == QLatin1Char(' '))
            --n;
        return QStringView(S).left(n);
    };
    const QStringView a = trimmed(A), b = trimmed(B);
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        const char16_t x = a[i].unicode(), y = b[i].unicode();
        const auto lower = [](char16_t c) {
            return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c;
        };
        if (lower(x) != lower(y))
            return false;
    }
    return true;
}

int32_t TWorkRoomMachineLayout::SetReading(const QString& Name, double Temperature, double RH,
                                           double AbsHumidity) {
    const int32_t i = IndexOf(Name);
    if (i >= 0)
        StoreReading(Machines[static_cast<size_t>(i)], Temperature, RH, AbsHumidity);
    return i;
}

void TWorkRoomMachineLayout::StoreReading(TMachinePos& Machine, double Temperature, double RH,
                                          double AbsHumidity) {
    Machine.Temperature = Temperature;
    Machine.RH = RH;
    Machine.AbsHumidity = AbsHumidity;
    Machine.Reported = true;
}

QString TWorkRoomMachineLayout::QuotedMachineList() const {
    QStringList names;
    names.reserve(static_cast<qsizetype>(Machines.size()));
    for (const TMachinePos& m : Machines)
        names.append(m.Name);
    return QuotedMachineNumbers(names);
}

QString QuotedMachineNumbers(const QStringList& Names) {
    QString list;
    for (const QString& name : Names) {
        QString quoted = name;
        quoted.replace(QLatin1Char('\''), QLatin1String("''"));
        if (!list.isEmpty())
            list += QLatin1Char(',');
        list += QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return list;
}
