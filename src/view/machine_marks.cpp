/*
 * Paints a room's machines, hints and notes over its picture, and finds the machine at a clicked
 * point. ShownNameRects decides which names have room; DrawMachines draws by its answer and
 * MachineAt hit-tests by it, so both need the same layout and the same font metrics to agree.
 * DrawHint and HintRect likewise share one placement rule and one values text. Notes are placed by
 * NotePixel, on a machine's dot or at a scaled room position, and their labels are then stacked
 * clear of each other within the given bounds.
 */
#include "view/machine_marks.h"

#include "view/canvas.h"
#include "view/view_renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QColor kReportedDot(128, 255, 0);

// A machine without a reading: a red ring of Radius around its dot, crossed.
void DrawSilentMark(QPainter& Canvas, const TMachinePos& M, int Radius) {
    const QPoint c = M.DotPixel();
    // The red pen must not outlast the mark: DrawMachines draws the next machine's outlines and
    // name with whatever pen is set.
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, false);
    Canvas.setBrush(Qt::NoBrush);
    Canvas.setPen(QPen(QColor(215, 0, 0), std::max(2, Radius / 3)));
    Canvas.drawEllipse(c, Radius, Radius);
    // About Radius divided by the square root of two, so the cross ends on the ring: Radius 10
    // gives 7, and a corner at (7, 7) lies 9.9 from the centre.
    const int d = Radius * 7 / 10;
    Canvas.drawLine(c + QPoint(-d, -d), c + QPoint(d, d));
    Canvas.drawLine(c + QPoint(-d, d), c + QPoint(d, -d));
    Canvas.restore();
}

QString HintValues(const TMachinePos& Pos) {
    return QString::asprintf("%.1f℃ %.1f%% %.1fg/ml", Pos.Temperature, Pos.RH, Pos.AbsHumidity);
}

// Marks the cell and writes Caption with the values under it, beside the cell. Shift moves only
// the text box, not the mark. The pen is put back at the end; the brush is not, so a caller sets
// its own afterwards.
void DrawHint(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption, bool Max, int Shift) {
    const QString text = HintValues(Pos);
    // The caption's wording picks the colours, so a caption that loses this phrase falls back to
    // the yellow or dark pair.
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
    // With Col 100 and w 80 the box starts at 106 when LeftRow is set, else at 14, ending 6 short
    // of the cell.
    const int left = Pos.LeftRow ? Pos.Col + 6 : Pos.Col - w - 6;
    const int top = Pos.Row - c.height() / 2 + Shift;
    canvas::FillRect(Canvas, left, top, left + w, top + c.height() + t.height());
    const QPen pen = Canvas.pen();
    Canvas.setPen(font);
    canvas::TextOut(Canvas, left, top, Caption);
    canvas::TextOut(Canvas, left, top + c.height(), text);
    Canvas.setPen(pen);
}

} // namespace

QRect MachineNameRect(const TMachinePos& Machine, QPainter& Canvas) {
    return MachineNameRect(Machine, Canvas.fontMetrics());
}

// The box lies 6 pixels right of the dot when LeftRow is set, else ends 6 pixels left of it,
// centred on the dot's height. Metrics must belong to the font the name is drawn in.
QRect MachineNameRect(const TMachinePos& Machine, const QFontMetrics& Metrics) {
    const QSize text(Metrics.horizontalAdvance(Machine.Name), Metrics.height());
    const QPoint dot = Machine.DotPixel();
    return QRect(Machine.LeftRow ? dot.x() + 6 : dot.x() - text.width() - 6, dot.y() - text.height() / 2,
                 text.width(), text.height());
}

void DrawMachine(QPainter& Canvas, const TMachinePos& Machine, bool WithName) {
    const QFontMetrics metrics = Canvas.fontMetrics();
    const QRect name = WithName ? MachineNameRect(Machine, metrics) : QRect();
    DrawMachine(Canvas, Machine, WithName ? &name : nullptr, metrics.ascent());
}

// A null Name leaves the name out. Ascent turns the box's top into the baseline that drawText
// expects, so it must come from the painter's current font.
void DrawMachine(QPainter& Canvas, const TMachinePos& Machine, const QRect* Name, int Ascent) {
    if (Machine.Reported)
        Canvas.setBrush(kReportedDot);
    else
        Canvas.setBrush(Qt::NoBrush);
    const QPoint dot = Machine.DotPixel();
    canvas::Ellipse(Canvas, dot.x() - 3, dot.y() - 3, dot.x() + 3, dot.y() + 3);
    // Keeps the dot's fill from carrying over to the cell mark drawn last.
    Canvas.setBrush(Qt::NoBrush);
    // Placed by its top-left corner, as canvas::TextOut places text.
    if (Name)
        Canvas.drawText(Name->x(), Name->y() + Ascent, Machine.Name);
    canvas::Rectangle(Canvas, Machine.Col - 3, Machine.Row - 3, Machine.Col + 3, Machine.Row + 3);
}

void DrawMachines(QPainter& Canvas, const TWorkRoomMachineLayout& Layout) {
    DrawMachines(Canvas, Layout, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// Draws the machines that may touch rows FromRow to ToRow - 1. Names are chosen over the whole
// layout, not per band, so neighbouring bands agree on which are shown.
void DrawMachines(QPainter& Canvas, const TWorkRoomMachineLayout& Layout, int FromRow, int ToRow) {
    // Names only where they fit: one that would overlap a name already drawn is left out, the
    // dot and the cell mark always stay. (Rows closer than the font would otherwise run
    // their names together.)
    // The font's metrics are made once for all machines.
    const QFontMetrics metrics = Canvas.fontMetrics();
    // What a machine paints reaches no further than its dot, its cell mark and its name, and a
    // glyph no further than a line of text beyond its box.
    const int silentRadius = std::max(5, metrics.height() / 3);
    // With a font height of 18 the silent radius is 6 and the reach 4 + max(18, 8) = 22.
    const int reach = 4 + std::max(metrics.height(), silentRadius + 2);
    const std::vector<QRect> names = ShownNameRects(Layout, metrics);
    for (size_t i = 0; i < Layout.Machines.size(); ++i) {
        const TMachinePos& m = Layout.Machines[i];
        const QRect& name = names[i];
        const bool fits = !name.isNull();
        const int py = m.DotPixel().y();
        const int top = std::min({py, m.Row, fits ? name.top() : py}) - reach;
        const int bottom = std::max({py, m.Row, fits ? name.bottom() : py}) + reach;
        // ToRow is exclusive: a machine whose top is 69 is skipped by a band ending at ToRow 69
        // and drawn by one starting there.
        if (bottom >= FromRow && top < ToRow) {
            DrawMachine(Canvas, m, fits ? &name : nullptr, metrics.ascent());
            if (Layout.HasData() && !m.Reported)
                DrawSilentMark(Canvas, m, silentRadius);
        }
    }
}

// Gives one entry per machine in the order of Layout.Machines, a null rectangle where the name is
// left out; callers index both lists together. Earlier machines win, and a name left out blocks no
// later one.
std::vector<QRect> ShownNameRects(const TWorkRoomMachineLayout& Layout, const QFontMetrics& Metrics) {
    // Names only where they fit: one that would overlap a name already drawn is left out.
    std::vector<QRect> shown, names;
    shown.reserve(Layout.Machines.size());
    names.reserve(Layout.Machines.size());
    for (const TMachinePos& m : Layout.Machines) {
        const QRect name = MachineNameRect(m, Metrics);
        const bool fits =
            std::none_of(names.begin(), names.end(), [&](const QRect& r) { return r.intersects(name); });
        if (fits)
            names.push_back(name);
        shown.push_back(fits ? name : QRect());
    }
    return shown;
}

// Returns an index into Layout.Machines, or -1. Dots take precedence over names, and names over
// cell marks.
int32_t MachineAt(const TWorkRoomMachineLayout& Layout, QPoint P, const QFontMetrics& Metrics) {
    const std::vector<TMachinePos>& machines = Layout.Machines;
    // The dots first: within reach of a finger's slip, the nearest.
    const int reach = std::max(8, Metrics.height() / 2);
    int32_t best = -1;
    // Squared distances spare the root, in 64 bits so that far points cannot overflow. A reach of
    // 10 still takes an offset of (6, 8), as 36 + 64 = 100; of equally near dots the later one
    // wins.
    qint64 bestDistance = static_cast<qint64>(reach) * reach;
    for (size_t i = 0; i < machines.size(); ++i) {
        const QPoint d = machines[i].DotPixel() - P;
        const qint64 distance = static_cast<qint64>(d.x()) * d.x() + static_cast<qint64>(d.y()) * d.y();
        if (distance <= bestDistance) {
            bestDistance = distance;
            best = static_cast<int32_t>(i);
        }
    }
    if (best >= 0)
        return best;
    // Then the names as drawn (one left out for overlapping another is not there to click).
    const std::vector<QRect> names = ShownNameRects(Layout, Metrics);
    for (size_t i = 0; i < names.size(); ++i)
        if (!names[i].isNull() && names[i].adjusted(-2, -2, 2, 2).contains(P))
            return static_cast<int32_t>(i);
    // A square of 9 pixels centred on the cell, one pixel wider on each side than the mark's
    // offsets of 3.
    for (size_t i = 0; i < machines.size(); ++i)
        if (QRect(machines[i].Col - 4, machines[i].Row - 4, 9, 9).contains(P))
            return static_cast<int32_t>(i);
    return -1;
}

void DrawMaxHint(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption, int Shift) {
    DrawHint(Canvas, Pos, Caption, true, Shift);
}

void DrawMinHint(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption, int Shift) {
    DrawHint(Canvas, Pos, Caption, false, Shift);
}

// The text box of DrawHint at Shift 0, without the cell mark. Its placement repeats DrawHint's, so
// the two must change together, and the painter must already have the hint's font.
QRect HintRect(QPainter& Canvas, const TMachinePos& Pos, const QString& Caption) {
    const QSize c = canvas::TextExtent(Canvas, Caption);
    const QSize t = canvas::TextExtent(Canvas, HintValues(Pos));
    const int w = std::max(c.width(), t.width());
    const int left = Pos.LeftRow ? Pos.Col + 6 : Pos.Col - w - 6;
    return QRect(left, Pos.Row - c.height() / 2, w, c.height() + t.height());
}

// A note naming a machine sits on that machine's dot; if no machine has the name, its room
// position is used instead.
QPoint NotePixel(const TWorkRoomMachineLayout& Layout, const TNoteMark& Note) {
    if (!Note.Machine.isEmpty())
        for (const TMachinePos& m : Layout.Machines)
            if (m.Name == Note.Machine)
                return m.DotPixel();
    // Without a room size there is no scale to divide by, and the note goes to (0, 0).
    if (Layout.RoomWidth <= 0 || Layout.RoomLength <= 0)
        return QPoint();
    const double scaleX = static_cast<double>(Layout.GridWidth) / Layout.RoomWidth;
    const double scaleY = static_cast<double>(Layout.GridHeight) / Layout.RoomLength;
    // A grid 400 wide over a room 20 wide gives 20 pixels per unit: X 7.26 lands on 145, and X 20
    // is held to the last column, 399. The inner max keeps clamp's upper bound from dropping below
    // 0 on an empty grid.
    return QPoint(
        std::clamp(static_cast<int>(std::lround(Note.X * scaleX)), 0, std::max(0, Layout.GridWidth - 1)),
        std::clamp(static_cast<int>(std::lround(Note.Y * scaleY)), 0, std::max(0, Layout.GridHeight - 1)));
}

void DrawNoteMarks(QPainter& Canvas, const TWorkRoomMachineLayout& Layout,
                   const std::vector<TNoteMark>& Notes, const QRect& Bounds) {
    if (Notes.empty())
        return;
    const QFontMetrics fm(Canvas.font());
    const int r = std::max(4, fm.height() / 4);
    std::vector<QRect> taken;
    Canvas.save();
    Canvas.setRenderHint(QPainter::Antialiasing, true);
    for (const TNoteMark& n : Notes) {
        const QPoint at = NotePixel(Layout, n);
        const QPolygon pin({QPoint(at.x(), at.y() - r), QPoint(at.x() + r, at.y()),
                            QPoint(at.x(), at.y() + r), QPoint(at.x() - r, at.y())});
        Canvas.setPen(QPen(kNoteInk, 1));
        Canvas.setBrush(kNotePin);
        Canvas.drawPolygon(pin);
        // The label to the right of the pin, or to its left where the right runs out of room;
        // moved down past the labels drawn before it.
        const QString text = fm.elidedText(n.Label, Qt::ElideRight, std::max(40, Bounds.width() / 2));
        QRect box(0, 0, fm.horizontalAdvance(text) + 6, fm.height() + 2);
        box.moveTopLeft(QPoint(at.x() + r + 3, at.y() - box.height() / 2));
        if (box.right() > Bounds.right())
            box.moveRight(at.x() - r - 3);
        // Moving below one label can run into another already checked, so the pass repeats until
        // nothing moves. It ends because each move goes further down and the labels are finite in
        // number.
        for (bool moved = true; moved;) {
            moved = false;
            for (const QRect& t : taken)
                if (t.intersects(box)) {
                    box.moveTop(t.bottom() + 1);
                    moved = true;
                }
        }
        if (box.left() < Bounds.left())
            box.moveLeft(Bounds.left());
        // Comes after the stacking, so staying inside Bounds outranks keeping clear of earlier
        // labels.
        if (box.bottom() > Bounds.bottom())
            box.moveBottom(Bounds.bottom());
        // Recorded only in its final place, so later labels avoid where it is really drawn.
        taken.push_back(box);
        Canvas.setBrush(kInfoBackground);
        Canvas.setPen(QPen(kNoteInk, 1));
        Canvas.drawRect(box.adjusted(0, 0, -1, -1));
        Canvas.setPen(Qt::black);
        Canvas.drawText(box, Qt::AlignCenter, text);
    }
    Canvas.restore();
}
