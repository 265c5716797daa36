/*
 * Checks the machine layout of a workroom and the pictures drawn from it. The first tests work on
 * plain values: the humidity formula, the rounding of plan positions to grid cells, the plan of
 * hall 3, the matching of machine names, and what a change of hall keeps or resets. Tests that
 * store readings first call SetWorkroom, because that call creates the machines. The drawing tests
 * paint a single machine into a white image and read pixels back. The last test paints on a device
 * that records text rectangles, so overlapping names are found by geometry instead of by pixels.
 */
#include "model/work_room_layout.h"

#include "support/exception.h"

#include <QImage>
#include <QPainter>

#include "common/qt_print.h"

#include "common/error_of.h"
#include "view/machine_marks.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

namespace {

// The only hall in these tests whose plan holds machines. The lookup is exact: with a trailing
// blank the same name is unknown.
const QString kHall3 = QStringLiteral("三车间");

// A new QImage holds uninitialized pixels, so the fill is needed before anything can be compared
// with white. RGB32 pixels read back opaque, as qRgb values do.
QImage WhiteImage(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
}

// True when any pixel inside the box differs from white.
bool HasInk(const QImage& img, int x1, int y1, int x2, int y2) {
    // x2 and y2 are exclusive, and the box is clipped to the image, so a box that runs over an
    // edge is searched only where pixels exist.
    for (int y = std::max(0, y1); y < std::min(img.height(), y2); ++y)
        for (int x = std::max(0, x1); x < std::min(img.width(), x2); ++x)
            if (img.pixel(x, y) != qRgb(255, 255, 255))
                return true;
    return false;
}

} // namespace

TEST(AbsoluteHumidity, Examples) {
    // Humidity 0 has to give exactly 0, below freezing as well as at 40 degC, hence the tolerance
    // of 0 in those rows.
    const struct {
        double t, rh, expected, tolerance;
    } cases[] = {
        {30, 65, 19.6992, 1e-4}, {20, 100, 17.2588, 1e-4}, {25, 0, 0, 0}, {-10, 0, 0, 0}, {40, 0, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(TWorkRoomMachineLayout::AbsoluteHumidity(c.t, c.rh), c.expected, c.tolerance)
            << c.t << " degC " << c.rh << " %";
    // 19.6992 shown with one decimal, the precision the hint labels use.
    EXPECT_EQ(QString::asprintf("%.1f", TWorkRoomMachineLayout::AbsoluteHumidity(30, 65)),
              QStringLiteral("19.7"));
}

// Col is X times ScaleX and Row is Y times ScaleY, rounded. With 440 cells over 40894 mm, 11060
// gives 119.0 and 29693 gives 319.48, so the columns are 119 and 319. Rounding halves away from
// zero, as std::round does, would turn 2.5 into 3 and fail the third case.
TEST(MachinePos, PlaceOnGridRoundsHalvesToEven) {
    const struct {
        int32_t x, y;
        double sx, sy;
        int32_t col, row;
    } cases[] = {
        {11060, 0, 440.0 / 40894, 1, 119, 0},
        {29693, 0, 440.0 / 40894, 1, 319, 0},
        {5, 7, 0.5, 0.5, 2, 4}, // 2.5 -> 2, 3.5 -> 4
        {3, 1, 0.5, 1.5, 2, 2}, // 1.5 -> 2, 1.5 -> 2
    };
    for (const auto& c : cases) {
        TMachinePos m;
        m.X = c.x;
        m.Y = c.y;
        m.PlaceOnGrid(c.sx, c.sy);
        EXPECT_EQ(m.Col, c.col) << "X " << c.x;
        EXPECT_EQ(m.Row, c.row) << "Y " << c.y;
        EXPECT_EQ(m.ScaleX, c.sx);
        EXPECT_EQ(m.ScaleY, c.sy);
    }
}

TEST(WorkRoomLayout, CreatedEmpty) {
    const TWorkRoomMachineLayout l;
    // -1 stands for no hall yet; the known halls are numbered 1 to 7.
    EXPECT_EQ(l.Kind, -1);
    EXPECT_EQ(l.LoadedTime, 0);
    EXPECT_FALSE(l.HasData());
    EXPECT_EQ(l.MachineCount, 0);
    EXPECT_EQ(l.MinTemp.Index, 0);
    // No handler is set until SetWorkroom builds hall 3.
    EXPECT_FALSE(l.OnCompute);
}

// Numbering runs along the left row from index 0 to 59 and comes back along the right row from 60
// to 119, so machine k stands opposite machine 119 - k. The listed positions work out at 1952 mm
// per machine, (63067 - 2555) / 31, with a wider gap of 3557 mm between 31 and 32, mirrored
// between 87 and 88.
TEST(WorkRoomLayout, PlanOfHall3) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    ASSERT_EQ(l.Kind, 3);
    ASSERT_EQ(l.MachineCount, 120);
    ASSERT_EQ(l.Machines.size(), 120u);
    EXPECT_TRUE(l.OnCompute);
    EXPECT_EQ(l.RoomWidth, 40894);
    EXPECT_EQ(l.RoomLength, 121818);
    EXPECT_EQ(l.Machines[0].Name, QStringLiteral("BF3001"));
    EXPECT_EQ(l.Machines[119].Name, QStringLiteral("BF3120"));

    const struct {
        int index;
        int32_t x, y;
        bool left;
    } machines[] = {
        {0, 11060, 2555, true},    {31, 11060, 63067, true},   {32, 11060, 66624, true},
        {59, 11060, 119328, true}, {60, 29693, 119328, false}, {87, 29693, 66624, false},
        {88, 29693, 63067, false}, {119, 29693, 2555, false},
    };
    for (const auto& m : machines) {
        const TMachinePos& p = l.Machines[m.index];
        EXPECT_EQ(p.X, m.x) << p.Name.toStdString();
        EXPECT_EQ(p.Y, m.y) << p.Name.toStdString();
        EXPECT_EQ(p.LeftRow, m.left) << p.Name.toStdString();
    }
    // The tag lies 8250 mm outwards from the machine: 11060 - 8250 = 2810 on the left, 29693 +
    // 8250 = 37943 on the right. Y stays the same.
    EXPECT_EQ(l.Machines[0].TagPoint(), QPoint(2810, 2555));
    EXPECT_EQ(l.Machines[119].TagPoint(), QPoint(37943, 2555));

    // Collects the grid rows of the left side to show that none is used twice. Neighbours are 1952
    // * 467 / 121818, about 7.5 cells, apart, too far for rounding to merge them.
    std::set<int32_t> rows;
    for (int k = 0; k < 60; ++k) {
        const TMachinePos& a = l.Machines[k];
        const TMachinePos& b = l.Machines[119 - k];
        EXPECT_EQ(a.Col, 119);
        EXPECT_EQ(b.Col, 319);
        EXPECT_EQ(a.Y, b.Y) << "pair " << k;
        EXPECT_EQ(a.Row, b.Row) << "pair " << k;
        if (k > 0) {
            EXPECT_GT(a.Row, l.Machines[k - 1].Row) << "pair " << k;
        }
        EXPECT_EQ(a.Temperature, 0);
        EXPECT_EQ(a.RH, 0);
        rows.insert(a.Row);
    }
    EXPECT_EQ(rows.size(), 60u);
    // 2555 * 467 / 121818 = 9.8 rounds to 10, and 119328 * 467 / 121818 = 457.45 rounds to 457.
    EXPECT_EQ(l.Machines[0].Row, 10);
    EXPECT_EQ(l.Machines[59].Row, 457);
}

TEST(WorkRoomLayout, QuotedMachineList) {
    TWorkRoomMachineLayout l;
    EXPECT_EQ(l.QuotedMachineList(), QString());
    l.SetWorkroom(kHall3, 440, 467);
    const QString list = l.QuotedMachineList();
    EXPECT_TRUE(list.startsWith(QStringLiteral("'BF3001','BF3002',")));
    EXPECT_TRUE(list.endsWith(QStringLiteral(",'BF3120'")));
    EXPECT_FALSE(list.contains(QLatin1Char(' ')));
    // A comma stands between names and none at the end: 120 names, 119 commas.
    EXPECT_EQ(list.count(QLatin1Char(',')), 119);

    // The vector and MachineCount are separate fields, so both have to be cut to 2 to stay in
    // step.
    l.Machines.resize(2);
    l.MachineCount = 2;
    // The list goes into SQL text, where an apostrophe inside a literal is written twice; a single
    // one would end the literal early.
    l.Machines[1].Name = QStringLiteral("O'B");
    EXPECT_EQ(l.QuotedMachineList(), QStringLiteral("'BF3001','O''B'"));
}

TEST(WorkRoomLayout, UnknownWorkroomRaisesAndKeepsTheLayout) {
    // A trailing blank is not forgiven here, unlike in machine names, and an Arabic digit does not
    // stand in for the Chinese numeral.
    const QString names[] = {QStringLiteral("八车间"), QStringLiteral("三车间 "), QStringLiteral(""),
                             QStringLiteral("3车间")};
    for (const QString& name : names) {
        TWorkRoomMachineLayout l;
        l.SetWorkroom(kHall3, 440, 467);
        EXPECT_EQ(ErrorOf([&] { l.SetWorkroom(name, 100, 50); }), "未知的车间布局：" + name.toStdString());
        EXPECT_EQ(l.GridWidth, 100); // stored before the name is looked up
        EXPECT_EQ(l.GridHeight, 50);
        // The machines are still those of hall 3 while the grid size is already the new one; a
        // caller that catches the error holds this mixture.
        EXPECT_EQ(l.Kind, 3);
        EXPECT_EQ(l.MachineCount, 120);
    }
}

TEST(WorkRoomLayout, SetReadingMatchesNamesAsTheDatabaseGroupsThem) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    // Letter case and trailing blanks are ignored, a leading blank counts. The result is the index
    // into Machines, or -1 when no machine matches.
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"BF3001", 0},   {"BF3120", 119}, {"bf3001", 0}, {"BF3001 ", 0},
                 {" BF3001", -1}, {"BF9999", -1},  {"", -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(l.SetReading(QString::fromUtf8(c.name), 25, 60, 14), c.index) << c.name;
        if (c.index >= 0) {
            EXPECT_EQ(l.Machines[c.index].Temperature, 25);
            EXPECT_EQ(l.Machines[c.index].RH, 60);
            EXPECT_EQ(l.Machines[c.index].AbsHumidity, 14);
            EXPECT_TRUE(l.Machines[c.index].Reported);
        }
    }
    EXPECT_EQ(l.Machines[1].RH, 0); // nothing else stored

    // Temperature, RH and the Reported flag are reset but AbsHumidity is not, so a nonzero
    // AbsHumidity does not prove that a machine has a current reading.
    l.ClearReadings();
    EXPECT_EQ(l.Machines[0].Temperature, 0);
    EXPECT_EQ(l.Machines[0].RH, 0);
    EXPECT_EQ(l.Machines[0].AbsHumidity, 14); // kept
    EXPECT_FALSE(l.Machines[0].Reported);
}

TEST(WorkRoomLayout, SameHallAgainKeepsReadingsAndLoadedTime) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    l.SetReading(QStringLiteral("BF3005"), 24, 61, 13);
    l.LoadedTime = 45000.5;
    // Hall and size are both unchanged, so the machines must not be rebuilt; otherwise a repeated
    // call would lose the readings already loaded.
    l.SetWorkroom(kHall3, 440, 467);
    EXPECT_EQ(l.LoadedTime, 45000.5);
    EXPECT_EQ(l.Machines[4].Temperature, 24);
    EXPECT_EQ(l.Machines[4].RH, 61);

    // Another hall and back: built anew.
    l.SetWorkroom(QStringLiteral("一车间"), 440, 467);
    l.SetWorkroom(kHall3, 440, 467);
    EXPECT_EQ(l.LoadedTime, 0);
    EXPECT_EQ(l.Machines[4].RH, 0);
}

TEST(WorkRoomLayout, EmptyHallsClearTheMachinesAndTheLoadedTime) {
    const char* names[] = {"一车间", "二车间", "四车间", "五车间", "六车间", "七车间"};
    int kind = 0;
    for (const char* name : names) {
        // Counts 1, 2, 4, 5, 6, 7 along with the names: the step after 2 is 2, which skips hall 3,
        // the one with machines.
        kind += kind == 2 ? 2 : 1;
        TWorkRoomMachineLayout l;
        l.SetWorkroom(kHall3, 440, 467);
        l.LoadedTime = 45000.5;
        // A valid index in hall 3 that points past the end once the list is emptied, so the change
        // of hall has to cope with a stale extreme.
        l.MaxTemp.Index = 119;
        l.SetWorkroom(QString::fromUtf8(name), 440, 467);
        EXPECT_EQ(l.Kind, kind) << name;
        EXPECT_EQ(l.MachineCount, 0) << name;
        EXPECT_TRUE(l.Machines.empty()) << name;
        EXPECT_EQ(l.QuotedMachineList(), QString()) << name;
        EXPECT_FALSE(l.HasData()) << name;
        EXPECT_TRUE(l.OnCompute) << name; // left as it was
    }
}

TEST(WorkRoomLayout, ExtremeGettersCopyTheMachine) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    l.SetReading(QStringLiteral("BF3010"), 31, 70, 21);
    // An extreme holds the value first, then the index into Machines; index 9 is BF3010.
    l.MaxTemp = {31, 9};
    l.MinAbsHum = {21, 9};
    TMachinePos copy = l.GetMaxTempPos();
    EXPECT_EQ(copy.Name, QStringLiteral("BF3010"));
    EXPECT_EQ(copy.Temperature, 31);
    // The getter returns a copy, so a change to it must not reach the layout.
    copy.Temperature = 99;
    EXPECT_EQ(l.Machines[9].Temperature, 31);
    EXPECT_EQ(l.GetMinAbsHumPos().Name, QStringLiteral("BF3010"));
}

class DrawingTest : public ::testing::Test {
protected:
    // A machine whose dot lies at (150, 100) and whose cell is (150, 100), at 1 px per mm.
    TMachinePos Machine(bool left, bool reported) const {
        TMachinePos m;
        m.Name = QStringLiteral("BF3001");
        m.LeftRow = left;
        // The tag is 8250 mm outwards from X, so X is shifted inwards by as much: 8400 - 8250 =
        // 150 for the left row, -8100 + 8250 = 150 for the right. Either way the dot lands on the
        // same pixel.
        m.X = left ? 150 + 8250 : 150 - 8250;
        m.Y = 100;
        m.ScaleX = m.ScaleY = 1;
        m.Col = 150;
        m.Row = 100;
        m.RH = reported ? 60 : 55; // a gap-filled machine has an RH too
        m.Reported = reported;
        return m;
    }
};

TEST_F(DrawingTest, DotIsFilledOnlyForReportedMachines) {
    for (bool reported : {true, false}) {
        QImage img = WhiteImage(300, 200);
        {
            // The inner scope ends the painter, and with it the drawing on the image, before
            // pixels are read.
            QPainter p(&img);
            DrawMachine(p, Machine(true, reported));
        }
        const QRgb centre = img.pixel(150, 100);
        // Reported decides the fill, not RH: the machine that did not report has RH 55 and its
        // centre still stays white.
        EXPECT_EQ(centre, reported ? qRgb(128, 255, 0) : qRgb(255, 255, 255));
        // The outline is drawn either way, with the caller's pen (black by default).
        EXPECT_TRUE(HasInk(img, 147, 97, 154, 104));
    }
}

TEST_F(DrawingTest, NameGoesToTheSideFacingTheMiddle) {
    for (bool left : {true, false}) {
        QImage img = WhiteImage(300, 200);
        TMachinePos m = Machine(left, true);
        int textWidth = 0;
        {
            QPainter p(&img);
            // Measured with the same painter and font that draw the name, so the boxes searched
            // below are as wide as the text.
            textWidth = p.fontMetrics().horizontalAdvance(m.Name);
            DrawMachine(p, m);
        }
        // Both boxes keep 6 px away from the dot's centre at x = 150, so its outline is not taken
        // for text. The left row has its name on the right of the dot, the right row on the left.
        const bool inkRight = HasInk(img, 156, 80, 156 + textWidth, 120);
        const bool inkLeft = HasInk(img, 144 - textWidth, 80, 144, 120);
        EXPECT_EQ(inkRight, left) << "left row " << left;
        EXPECT_EQ(inkLeft, !left) << "left row " << left;
    }
}

// The hint functions get only painter, machine and caption, and the machine's readings are the
// same in each case, so the caption text itself selects the colours. Rewording a caption means
// changing it in the drawing code and here.
TEST_F(DrawingTest, HintColours) {
    TWorkRoomMachineLayout l;
    const struct {
        bool max;
        const char* caption;
        QRgb brush;
        QRgb font;
    } cases[] = {
        {true, "最高温度点", qRgb(255, 255, 0), qRgb(0, 0, 0)},
        {true, "最高绝对湿度点", qRgb(0, 128, 0), qRgb(0, 0, 0)},
        {false, "最低温度点", qRgb(32, 32, 32), qRgb(192, 192, 192)},
        {false, "最低绝对湿度点", qRgb(240, 240, 240), qRgb(0, 0, 0)},
    };
    for (const auto& c : cases) {
        for (bool left : {true, false}) {
            QImage img = WhiteImage(400, 200);
            TMachinePos m = Machine(left, true);
            m.Temperature = 25.25;
            m.AbsHumidity = 14.04;
            const QString caption = QString::fromUtf8(c.caption);
            int w = 0;
            int lineHeight = 0;
            {
                QPainter p(&img);
                // The second line of the label. The box is as wide as the wider of the two lines,
                // so this format has to match the one in the hint, or w and the box edges computed
                // from it would be off.
                const QString text = QString::asprintf("%.1f℃ %.1f%% %.1fg/ml", 25.25, 60.0, 14.04);
                w = std::max(p.fontMetrics().horizontalAdvance(caption),
                             p.fontMetrics().horizontalAdvance(text));
                lineHeight = p.fontMetrics().height();
                if (c.max)
                    DrawMaxHint(p, m, caption);
                else
                    DrawMinHint(p, m, caption);
            }
            // The marker square at the machine's cell, filled with the brush.
            EXPECT_EQ(img.pixel(149, 100), c.brush) << c.caption;
            // For the left row the box begins 6 px right of the centre, at 156. For the right row
            // it ends 6 px left of it, so it begins at 144 - w. It is two lines high, with the
            // first line centred on the machine's row.
            const int boxLeft = left ? 156 : 150 - w - 6;
            const int top = 100 - lineHeight / 2;
            // The label box: background in the brush colour, text in the font colour.
            EXPECT_EQ(img.pixel(boxLeft, top + 2 * lineHeight - 1), c.brush) << c.caption << " left " << left;
            // boxLeft + w is the first column beyond the box and must still be white.
            EXPECT_EQ(img.pixel(boxLeft + w, top + lineHeight), qRgb(255, 255, 255))
                << "box ends at its width";
            // Antialiasing can blend the edges of glyphs with the background, so a single pixel in
            // the pure font colour is enough.
            bool fontSeen = false;
            for (int y = top; y < top + 2 * lineHeight && !fontSeen; ++y)
                for (int x = boxLeft; x < boxLeft + w && !fontSeen; ++x)
                    fontSeen = img.pixel(x, y) == c.font;
            EXPECT_TRUE(fontSeen) << c.caption;
        }
    }
}

namespace {

// A paint device that records where text is drawn, and draws nothing.
class TTextRecorder : public QPaintDevice {
public:
    // The engine only stores the pointer and first uses it in drawTextItem, so it may be handed
    // over while the device is still being built.
    explicit TTextRecorder(QSize Size) : FSize(Size), FEngine(this) {}
    // Qt asks for a non-const engine through a const method. The engine is a member, so it lives
    // as long as the device and callers must not delete it.
    QPaintEngine* paintEngine() const override { return const_cast<TEngine*>(&FEngine); }
    // One rectangle per text item, in drawing order.
    std::vector<QRectF> Texts;

protected:
    // Fixed values keep the device the same on any screen: 96 dpi and a pixel ratio of 1. Qt
    // expects the scaled ratio multiplied by devicePixelRatioFScale(), so for a ratio of 1 that
    // factor itself is returned.
    int metric(PaintDeviceMetric M) const override {
        switch (M) {
        case PdmWidth:
            return FSize.width();
        case PdmHeight:
            return FSize.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        case PdmDepth:
            return 32;
        default:
            return 0;
        }
    }

private:
    // Accepts shapes and pixmaps without drawing them and keeps only text. begin has to return
    // true, or QPainter would not become active and no text would arrive.
    class TEngine : public QPaintEngine {
    public:
        explicit TEngine(TTextRecorder* Owner) : FOwner(Owner) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        // P is the left end of the baseline, so the top edge is P.y() minus the ascent. The height
        // is that of the whole font line, whichever letters the name has.
        void drawTextItem(const QPointF& P, const QTextItem& Item) override {
            const QFontMetricsF m(Item.font());
            FOwner->Texts.emplace_back(P.x(), P.y() - m.ascent(), m.horizontalAdvance(Item.text()),
                                       m.height());
        }
        Type type() const override { return User; }

    private:
        TTextRecorder* FOwner;
    };
    QSize FSize;
    TEngine FEngine;
};

} // namespace

TEST(WorkRoomLayout, MachineNamesOnlyWhereTheyFit) {
    // Neighbours 1952 mm apart in a room of 121818 mm are about 38 px apart at height 2400, enough
    // for a 16 px font. At 467 it is 7.5 px and at 300 only 4.8 px, so some names have to be left
    // out.
    const struct {
        int w, h;
        bool all;
    } sizes[] = {{440, 2400, true}, {440, 467, false}, {300, 300, false}};
    for (const auto& s : sizes) {
        TWorkRoomMachineLayout l;
        l.SetWorkroom(kHall3, s.w, s.h);
        TTextRecorder device(QSize(s.w, s.h));
        {
            QPainter p(&device);
            QFont font(QStringLiteral("Noto Sans CJK SC"));
            // A size in pixels, so that the line height does not depend on the dpi of the device.
            font.setPixelSize(16);
            p.setFont(font);
            DrawMachines(p, l);
        }
        // No two names overlap, whatever the size.
        for (size_t i = 0; i < device.Texts.size(); ++i)
            for (size_t j = i + 1; j < device.Texts.size(); ++j)
                ASSERT_FALSE(device.Texts[i].adjusted(0.5, 0.5, -0.5, -0.5).intersects(device.Texts[j]))
                    << s.w << "x" << s.h << ": names " << i << " and " << j;
        // The overlap check would also pass if no name were drawn at all, so the count is checked
        // too: all 120 names at the tall size, fewer at the others.
        if (s.all)
            EXPECT_EQ(device.Texts.size(), l.Machines.size())
                << "room for every name at " << s.w << "x" << s.h;
        else
            EXPECT_LT(device.Texts.size(), l.Machines.size())
                << "rows too close for every name at " << s.w << "x" << s.h;
    }
}
