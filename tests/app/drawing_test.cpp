/*
 * Checks the drawn fields, colour bars, mouse read-out and animation of the main window by calling
 * its handlers and then reading back pixels, label texts and tooltips. The read-out tests share a
 * fixture that fills the layout's grids by hand and paints them, so the expected value of a cell
 * is known beforehand. The animation tests replace the drawing, the clock and the wait of the
 * window with scripted ones, and judge a run by the list of drawings it asked for. Two tables of
 * plain cases cover the choice of cell colours and the rules for workroom names. The windows must
 * be shown and their events processed before sizes or visibility are read.
 */
#include "app/main_form.h"

#include "app/animation_player.h"
#include "app/animation_recorder.h"
#include "app/date_time_picker.h"
#include "app/image_control.h"
#include "common/own_dm.h"
#include "common/qt_print.h"
#include "common/seams.h"
#include "data/dm.h"
#include "model/work_room_layout.h"
#include "model/workroom_names.h"
#include "sql/sql_db.h"
#include "support/exception.h"
#include "view/field_renderer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QImageReader>
#include <QLabel>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// qRgb sets the alpha to 255, so comparing its result with QImage::pixel also demands an opaque
// pixel.
QRgb Pixel(TColor c) {
    return qRgb(Red(c), Green(c), Blue(c));
}

// A shown window whose layout holds hand-made grids of the temperature image's size, as after a
// drawing with readings.
class ReadOutTest : public ::testing::Test {
protected:
    // The order matters: the image sizes are read after the window is shown and laid out, the
    // grids take exactly that size, and they are marked filled before the pixels are painted from
    // them. FieldsShown comes last because the mouse handlers show nothing without it.
    void SetUp() override {
        form.resize(884, 608);
        form.show();
        QCoreApplication::processEvents();
        w = form.imgTemp->width();
        h = form.imgTemp->height();
        TWorkRoomMachineLayout& l = *form.Layout();
        l.GridWidth = w;
        l.GridHeight = h;
        // Every cell holds the same pair, so a read-out anywhere gives 28.4℃, 66.0% and 18.3g/ml
        // until a test changes a cell with SetCell.
        l.TempGrid.assign(static_cast<size_t>(w) * h, 28.4L);
        l.RHGrid.assign(static_cast<size_t>(w) * h, 66.0L);
        l.MarkGridsFilled();
        form.imgTemp->NewPicture();
        form.imgRH->NewPicture();
        // The two flags ask for relative humidity and for no green region. The second one matters:
        // 28.4℃ with 18.3g/ml lies inside the allowed region and would otherwise be painted green
        // throughout.
        PaintFieldPixels(l, form, true, false, w, h, form.imgTemp->Picture(), form.imgRH->Picture());
        form.FieldsShown = true;
    }
    // The grids are stored row by row, w cells to a row, so (10, 20) is index 20 * w + 10. Nothing
    // is checked: an x of w would silently change the first cell of the next row. The pictures
    // keep their old pixels until they are painted again.
    void SetCell(int x, int y, long double t, long double rh) {
        form.Layout()->TempGrid[static_cast<size_t>(y) * w + x] = t;
        form.Layout()->RHGrid[static_cast<size_t>(y) * w + x] = rh;
    }

    // Declared before the form, which takes a reference to it: members are built in this order and
    // destroyed in reverse, so the data module outlives the window.
    TfmDM dm;
    TfmMain form{dm};
    int w = 0, h = 0;
};

} // namespace

// The numbers hold for a window 884 pixels wide, where the temperature bar gets 436 columns; the
// width is asserted first because the columns checked below depend on it.
TEST(ColorBars, PaintedWithLabelsAndOneOptimumMark) {
    TfmDM dm;
    TfmMain form(dm);
    form.resize(884, 608);
    form.show();
    QCoreApplication::processEvents();
    ASSERT_EQ(form.imgTempColorBar->width(), 436);
    EXPECT_EQ(form.lbT0->text(), QStringLiteral("20.0℃ "));
    EXPECT_EQ(form.lbT1->text(), QStringLiteral("40.0℃ "));
    EXPECT_EQ(form.lbRH0->text(), QStringLiteral("40.0%"));
    EXPECT_EQ(form.lbRH1->text(), QStringLiteral("90.0%"));
    EXPECT_EQ(form.lbAbsRH0->text(), QStringLiteral(" 9.7g/ml"));
    EXPECT_EQ(form.lbAbsRH1->text(), QStringLiteral("29.7g/ml"));
    EXPECT_EQ(form.TempLow, 20);
    EXPECT_EQ(form.TempHigh, 40);
    EXPECT_EQ(form.AbsRHLow, 9.7);

    // Repainting twice still shows one mark, at the middle column.
    form.imgTempColorBarResize();
    // The mark inverts what lies under it, so a second painting without a fresh gradient would
    // cancel the first mark, and one at another column would leave two.
    form.imgTempColorBarResize();
    const QImage& bar = form.imgTempColorBar->Picture();
    ASSERT_EQ(bar.width(), 436);
    const QRgb left = bar.pixel(0, 0), right = bar.pixel(435, 0);
    EXPECT_EQ(left, qRgb(255, 64, 64));
    EXPECT_NEAR(qRed(right), 192, 2);
    EXPECT_NEAR(qBlue(right), 255, 2);
    // Where the dash is on, the gradient is inverted; nowhere else does that happen.
    int marked = 0;
    // A column counts when its red differs from its left neighbour's by more than 64; column 0 has
    // no left neighbour and uses column 1. A mark one pixel wide at 436 / 2 = 218 therefore shows
    // twice: at 218, where the inversion begins, and at 219, where the gradient resumes.
    for (int x = 0; x < bar.width(); ++x) {
        const QRgb here = bar.pixel(x, 0);
        const QRgb neighbour = bar.pixel(x == 0 ? 1 : x - 1, 0);
        if (std::abs(qRed(here) - qRed(neighbour)) > 64) {
            EXPECT_TRUE(x == 218 || x == 219) << x;
            ++marked;
        }
    }
    EXPECT_GT(marked, 0);
    // Inverted, not white: the XOR of the gradient's colour there.
    const QRgb mark = bar.pixel(218, 0), beside = bar.pixel(216, 0);
    // Inverting a channel gives 255 minus its value, so adding the two sides gets back the plain
    // gradient. Column 216 is used for comparison as it lies clear of the mark, and the 2 allows
    // for the gradient's own change over two columns.
    EXPECT_NEAR(255 - qRed(mark), qRed(beside), 2);
    EXPECT_NEAR(255 - qGreen(mark), qGreen(beside), 2);
    EXPECT_NEAR(255 - qBlue(mark), qBlue(beside), 2);
}

// Both ends of the ranges belong to the region, and a hundredth beyond any end is outside. The
// expected colours come from the same scales that CellColors receives, so the table checks which
// colour is chosen, not how a scale computes it.
TEST(FieldColors, AllowedRegionAndScales) {
    const TColorScales s;
    const TColor green = RGBToColor(0, 128, 0);
    EXPECT_TRUE(InAllowedRegion(25, 16.1));
    EXPECT_TRUE(InAllowedRegion(35, 21.7));
    EXPECT_FALSE(InAllowedRegion(35.01, 18));
    EXPECT_FALSE(InAllowedRegion(24.99, 18));
    EXPECT_FALSE(InAllowedRegion(30, 16.09));
    EXPECT_FALSE(InAllowedRegion(30, 21.71));

    const double insideRH = 70;  // at 30 degC: about 21.2 g/m3
    const double outsideRH = 90; // at 30 degC: about 27.3 g/m3
    // With marking on, a cell inside the region is green in both fields. The decision rests on
    // absolute humidity even while the relative one is shown: 90% at 30℃ is about 27.3, above
    // 21.7, so both fields keep their scale colours.
    const struct {
        const char* what;
        double t, rh;
        bool relative, mark;
        TColor temp, hum;
    } cases[] = {
        {"inside, marking", 30, insideRH, true, true, green, green},
        {"inside, no marking", 30, insideRH, true, false, s.TempToColor(30), s.RHToColor(insideRH)},
        {"outside, marking, relative shown", 30, outsideRH, true, true, s.TempToColor(30),
         s.RHToColor(outsideRH)},
        {"outside, marking, absolute shown", 30, outsideRH, false, true, s.TempToColor(30),
         s.AbsRHToColor(TWorkRoomMachineLayout::AbsoluteHumidity(30, outsideRH))},
        {"too warm", 35.01, 60, true, true, s.TempToColor(35.01), s.RHToColor(60)},
    };
    for (const auto& c : cases) {
        TColor tc = 0, hc = 0;
        CellColors(s, c.t, c.rh, c.relative, c.mark, tc, hc);
        EXPECT_EQ(tc, c.temp) << c.what;
        EXPECT_EQ(hc, c.hum) << c.what;
    }
}

TEST_F(ReadOutTest, PixelsFollowTheGrids) {
    // The humidity of 0.5% lies far below the bar's low end of 40%, so the painted pixel must also
    // agree with RHToColor off the scale. The neighbour at (11, 20) keeps 28.4℃ and shows that a
    // single cell changed.
    SetCell(10, 20, 25, 0.5);
    form.imgTemp->NewPicture();
    form.imgRH->NewPicture();
    PaintFieldPixels(*form.Layout(), form, true, false, w, h, form.imgTemp->Picture(), form.imgRH->Picture());
    EXPECT_EQ(form.imgTemp->Picture().pixel(10, 20), Pixel(form.TempToColor(25)));
    EXPECT_EQ(form.imgRH->Picture().pixel(10, 20), Pixel(form.RHToColor(0.5)));
    EXPECT_EQ(form.imgTemp->Picture().pixel(11, 20), Pixel(form.TempToColor(28.4)));
    // The humidity image is one column wider when the window's width is odd; that column stays unfilled.
}

TEST_F(ReadOutTest, CrosshairOnBothImagesLeavesNoTrace) {
    // Deep copies, with pixels of their own, so that nothing drawn on the form's pictures later
    // can reach them.
    const QImage temp = form.imgTemp->Picture().copy();
    const QImage hum = form.imgRH->Picture().copy();
    // The handlers take the image under the mouse as their argument; here the mouse enters on the
    // humidity image and later leaves from the temperature image, and the crosshair has to follow
    // on both.
    form.imgTempMouseEnter(form.imgRH);
    form.imgTempMouseMove(form.imgRH, QPoint(100, 80));
    EXPECT_EQ(form.LastMousePos, QPoint(100, 80));
    // Drawn at the same pixel on both images, in the crosshair's colour XOR the field.
    for (TImage* img : {form.imgTemp, form.imgRH}) {
        const QImage& now = img->Picture();
        const QImage& before = img == form.imgTemp ? temp : hum;
        int changedInRow = 0, changedInColumn = 0;
        // Each comparison adds 0 or 1, which counts the changed pixels along the row and the
        // column of the mouse. A third is enough because the lines are dotted and leave gaps
        // unchanged.
        for (int x = 0; x < w; ++x)
            changedInRow += now.pixel(x, 80) != before.pixel(x, 80);
        for (int y = 0; y < h; ++y)
            changedInColumn += now.pixel(100, y) != before.pixel(100, y);
        EXPECT_GT(changedInRow, w / 3) << "a dotted line across the image";
        EXPECT_GT(changedInColumn, h / 3) << "and one down it";
        EXPECT_EQ(now.pixel(300, 200), before.pixel(300, 200)) << "away from the lines";
    }
    // A second position, reached on the other image, means that two crosshairs must have been
    // undone by the end: the one at (100, 80) when the mouse moves and the one at (150, 120) when
    // it leaves. The pictures are then compared whole.
    form.imgTempMouseMove(form.imgTemp, QPoint(150, 120));
    form.imgTempMouseLeave(form.imgTemp);
    EXPECT_EQ(form.LastMousePos, QPoint(-1, -1));
    EXPECT_EQ(form.imgTemp->Picture(), temp);
    EXPECT_EQ(form.imgRH->Picture(), hum);
}

TEST_F(ReadOutTest, MarkersAndHint) {
    form.imgTempMouseEnter(form.imgTemp);
    form.imgTempMouseMove(form.imgTemp, QPoint(5, 5));
    EXPECT_EQ(form.imgTemp->toolTip(), QStringLiteral("28.4℃\n66.0%\n18.3g/ml"));
    EXPECT_EQ(form.lbTempIndicator->text(), QStringLiteral("28.4℃\n▲"));
    EXPECT_EQ(form.lbRHIndicator->text(), QStringLiteral("66.0%\n▲"));
    EXPECT_EQ(form.lbAbsRHIndicator->text(), QStringLiteral("18.3g/ml\n▲"));
    for (QLabel* m : {form.lbTempIndicator, form.lbRHIndicator, form.lbAbsRHIndicator})
        EXPECT_TRUE(m->isVisible());
    // The marker's centre stands over the value's place on its bar.
    const auto centre = [](QLabel* m) { return m->x() + m->width() / 2; };
    // Gives the x of a value on its bar, in the coordinates the labels use. For 28.4 on 20 to 40
    // the fraction is 0.42, and on a bar of 436 columns that is 183.12, rounded to 183 past the
    // bar's left edge.
    const auto place = [](TImage* bar, double v, double lo, double hi) {
        return bar->x() + static_cast<int>(std::nearbyint((v - lo) / (hi - lo) * bar->width()));
    };
    // One pixel of tolerance, since halving an odd label width in whole numbers loses half a
    // pixel.
    EXPECT_NEAR(centre(form.lbTempIndicator), place(form.imgTempColorBar, 28.4, 20, 40), 1);
    // The place is computed from the unrounded humidity, not from the 18.3 in the label. It lies
    // about 0.43 of the way from 9.7 to 29.7, hence left of the middle.
    const double a = TWorkRoomMachineLayout::AbsoluteHumidity(28.4, 66);
    EXPECT_NEAR(centre(form.lbAbsRHIndicator), place(form.imgAbsRHColorBar, a, 9.7, 29.7), 1);
    EXPECT_LT(centre(form.lbAbsRHIndicator), form.imgAbsRHColorBar->x() + form.imgAbsRHColorBar->width() / 2)
        << "a little left of the middle";
    EXPECT_EQ(form.lbTempIndicator->y(), 40) << "the vertical place stays the form's";

    // Out of the scale: marker hidden, hint still tells. At the scale's end: centred over it.
    SetCell(6, 5, 41, 40);
    // The changed cell is read without repainting, because the read-out takes its values from the
    // grids and not from the pixels. Its 41℃ is above the scale's 40 while its 40% is exactly the
    // low end, which still counts as on the scale.
    form.imgTempMouseMove(form.imgTemp, QPoint(6, 5));
    EXPECT_FALSE(form.lbTempIndicator->isVisible());
    EXPECT_TRUE(form.imgTemp->toolTip().startsWith(QStringLiteral("41.0℃")));
    EXPECT_TRUE(form.lbRHIndicator->isVisible());
    EXPECT_NEAR(centre(form.lbRHIndicator), form.imgRHColorBar->x(), 1);

    form.imgTempMouseLeave(form.imgTemp);
    for (QLabel* m : {form.lbTempIndicator, form.lbRHIndicator, form.lbAbsRHIndicator})
        EXPECT_FALSE(m->isVisible());
    EXPECT_EQ(form.imgTemp->toolTip(), QString());
}

TEST_F(ReadOutTest, NothingWithoutReadingsOrOutsideTheGrids) {
    const QImage temp = form.imgTemp->Picture().copy();
    // The grids stay filled, so this flag alone has to keep the crosshair, the markers and the
    // hint away.
    form.FieldsShown = false;
    form.imgTempMouseEnter(form.imgTemp);
    form.imgTempMouseMove(form.imgTemp, QPoint(10, 10));
    EXPECT_EQ(form.imgTemp->Picture(), temp);
    EXPECT_FALSE(form.lbTempIndicator->isVisible());
    EXPECT_EQ(form.imgTemp->toolTip(), QString());

    // The humidity image's column past the grids, and beyond the grids' rows.
    form.FieldsShown = true;
    // Draws a crosshair at a valid place first, so that the first move outside has something to
    // remove; the later ones start from a clean picture.
    form.imgTempMouseMove(form.imgTemp, QPoint(10, 10));
    // Valid cells run from 0 to w - 1 and from 0 to h - 1, so w and h are the first column and row
    // past the grids.
    for (QPoint outside : {QPoint(w, 10), QPoint(10, h), QPoint(w + 30, h + 30)}) {
        form.imgTempMouseMove(form.imgRH, outside);
        EXPECT_EQ(form.imgTemp->Picture(), temp) << "the earlier crosshair is gone, none drawn";
        EXPECT_EQ(form.LastMousePos, QPoint(-1, -1));
        EXPECT_FALSE(form.lbTempIndicator->isVisible());
        EXPECT_EQ(form.imgRH->toolTip(), QString());
    }
}

// The shown name is what follows the last dot: "x.y.z" gives "z", a name ending in a dot gives an
// empty text, and one without a dot stays whole.
TEST(WorkroomNames, Rules) {
    const struct {
        const char* position;
        const char* shown;
    } names[] = {
        {"A.一车间", "一车间"}, {"一车间", "一车间"}, {"x.y.z", "z"}, {"end.", ""}, {".三车间", "三车间"}};
    for (const auto& n : names)
        EXPECT_EQ(WorkroomDisplayName(QString::fromUtf8(n.position)), QString::fromUtf8(n.shown))
            << n.position;
    // Only the letters A to Z are matched regardless of case, so "ÄB" and "äb" differ by their
    // first letter although B and b match. Texts of different length are never the same.
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {{"Hall-A", "hall-a", true}, {"三车间", "三车间", true}, {"ÄB", "äb", false},
                 {"ab", "abc", false},       {"a1", "A1", true},         {"三车间", "四车间", false}};
    for (const auto& c : cases)
        EXPECT_EQ(SameTextAsciiCase(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
}

namespace {

// The animation's clock, driven by the test: each drawing takes a scripted time and either
// finds readings or not.
class AnimatedForm : private TOwnDataModule, public TfmMain {
public:
    // In milliseconds. It advances just by the waits and the scripted costs, which makes the gaps
    // between frames exact however fast the machine is.
    uint64_t now = 1000;
    std::vector<uint64_t> frameCosts; // per drawing, the last repeating
    // Asked once for each drawing that does not fail; false makes that drawing end without
    // readings.
    std::function<bool(TDateTime)> hasReadings = [](TDateTime) { return true; };
    // One call of DrawFields, failed ones included. The start is the clock before the drawing's
    // cost is added, so the difference between two starts is the full time from frame to frame.
    struct Frame {
        TDateTime time;
        bool extremes;
        uint64_t start;
    };
    std::vector<Frame> frames;
    int failAt = -1;                // the drawing with this index raises an error
    // The range runs from lostAt up to but not including lostAt + lostCount; with the defaults it
    // is empty and no drawing is lost.
    int lostAt = -1, lostCount = 0; // these drawings find the connection lost

    // Base classes are built in the order they are listed, so the TOwnDataModule part is complete
    // before TfmMain is given OwnDM.
    AnimatedForm() : TfmMain(OwnDM) {
        TickCount = [this] { return now; };
        // The wait between frames passes on the test's clock at once; the next frame still
        // comes from the event loop.
        After = [this](int ms, std::function<void()> step) {
            // The clock moves before the step is queued, so the next frame already sees the wait
            // as over. Queuing it instead of calling it lets other events in between frames, and
            // with the form as context the step is dropped if the form goes first.
            now += static_cast<uint64_t>(ms);
            QTimer::singleShot(0, this, std::move(step));
        };
    }
    // Starts the animation and runs the event loop until it has ended.
    void Play() {
        // Returns only when the run has ended, whether at its last frame or through an error.
        sbtStartAnimationClick();
        while (AnimationRunning())
            QCoreApplication::processEvents();
    }
    // Stands in for the window's drawing and does in order what the run relies on: it records the
    // call, fails if scripted to, then sets the time label, spends the cost and reports the end. A
    // failing call is recorded but leaves the clock and the labels as they were.
    void DrawFields(TDateTime Time, bool ShowExtremes, bool /*MarkAllowed*/) override {
        frames.push_back({Time, ShowExtremes, now});
        if (static_cast<int>(frames.size()) - 1 == failAt)
            throw Exception(QStringLiteral("读取温湿度数据失败"));
        const int i0 = static_cast<int>(frames.size()) - 1;
        if (i0 >= lostAt && i0 < lostAt + lostCount)
            throw EConnectionLost(QStringLiteral("数据库 vrh_work 读取结果失败：Lost connection"));
        lbDateTime->setText(DateTimeToQDateTime(Time).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        // Stops at the last cost: with four costs, the drawing of index 5 takes min(5, 3) = 3, the
        // fourth. Without costs the index is 0 and unused, and a drawing takes 10 ms.
        const size_t i = std::min(frames.size() - 1, frameCosts.empty() ? 0 : frameCosts.size() - 1);
        const uint64_t start = now;
        now += frameCosts.empty() ? 10 : frameCosts[i];
        // A time of 0 marks the layout as holding no readings for this frame.
        Layout()->LoadedTime = hasReadings(Time) ? Time : 0;
        lbMaxDuration->setText(QString::asprintf("刷新时间：%dms", static_cast<int>(now - start)));
        EndDrawing({Layout()->HasData(), QString(), false});
    }
};

// A TDateTime counts in days, so the tests add 3 for three days and 25.0 / 24 for 25 hours.
TDateTime Day(int Hour, int Minute) {
    return QDateTimeToDateTime(QDateTime(QDate(2024, 5, 1), QTime(Hour, Minute)));
}

} // namespace

// The step is a hundredth of the range but at least 15 minutes. 25 hours is where both agree, 1500
// / 100 = 15 minutes, and three days give 43.2 minutes. The counts allow one frame more because
// rounding may leave the last step just short of the end time.
TEST(Animation, FramesSteps) {
    const struct {
        const char* what;
        TDateTime from, to;
        size_t minFrames, maxFrames; // frames before the final drawing
        double step;                 // days; 0: none checked
    } cases[] = {
        {"same time", Day(8, 0), Day(8, 0), 1, 1, 0},
        {"two hours: 15 minute steps", Day(8, 0), Day(10, 0), 8, 9, 1.0 / 96},
        {"25 hours: still 15 minutes", Day(8, 0), Day(8, 0) + 25.0 / 24, 100, 101, 1.0 / 96},
        {"three days: a hundredth of the range", Day(8, 0), Day(8, 0) + 3, 100, 101, 3.0 / 100},
        {"start after the end: only the end", Day(10, 0), Day(8, 0), 0, 0, 0},
    };
    for (const auto& c : cases) {
        AnimatedForm form;
        form.dtpFrom->SetDateTime(c.from);
        form.dtpTo->SetDateTime(c.to);
        form.Play();
        ASSERT_GE(form.frames.size(), 1u) << c.what;
        // The final drawing is left out; the assertion before it keeps the subtraction from
        // wrapping round on an empty list.
        const size_t loopFrames = form.frames.size() - 1;
        EXPECT_GE(loopFrames, c.minFrames) << c.what;
        EXPECT_LE(loopFrames, c.maxFrames) << c.what;
        for (size_t i = 0; i < loopFrames; ++i) {
            EXPECT_FALSE(form.frames[i].extremes) << c.what;
            // Frames lie before the end time, except when both times are equal: the single frame
            // is then at the end itself, which the added 1e-9 lets through.
            EXPECT_LT(form.frames[i].time, std::max(c.to, c.from + 1e-9)) << c.what << " frame " << i;
            if (c.step > 0) {
                EXPECT_NEAR(form.frames[i].time, c.from + c.step * static_cast<double>(i), 1e-9) << c.what;
            }
        }
        EXPECT_EQ(form.frames.back().time, c.to) << c.what;
        EXPECT_TRUE(form.frames.back().extremes) << c.what;
    }
}

TEST(Animation, FrameTimesAndStatistics) {
    AnimatedForm form;
    form.dtpFrom->SetDateTime(Day(8, 0));
    form.dtpTo->SetDateTime(Day(9, 0));
    form.frameCosts = {80, 1200, 300, 40}; // the last repeats
    form.Play();
    // 08:00, 08:15, 08:30, 08:45, perhaps one just short of 09:00, and the final 09:00.
    ASSERT_GE(form.frames.size(), 5u);
    // The frames before the final drawing; the average counts these and leaves the final one out.
    // With four of them it is (80 + 1200 + 300 + 40) / 4 = 405, in whole milliseconds.
    const uint64_t n = form.frames.size() - 1;
    // An 80 ms frame waits until 500 ms have passed; a 1200 ms one is followed at once.
    EXPECT_EQ(form.frames[1].start - form.frames[0].start, 500u);
    EXPECT_EQ(form.frames[2].start - form.frames[1].start, 1200u);
    EXPECT_EQ(form.frames[3].start - form.frames[2].start, 500u);
    EXPECT_EQ(form.lbMaxDuration->text(),
              QStringLiteral("刷新时间：40ms~1200ms；平均：%1ms").arg((80 + 1200 + 300 + 40 * (n - 3)) / n));
    EXPECT_FALSE(form.lbMaxDuration->isHidden());

    // No frame with readings: the label keeps the final drawing's duration.
    AnimatedForm silent;
    // Frames without readings do not enter the statistics, so neither a range nor an average
    // replaces the plain duration.
    silent.hasReadings = [](TDateTime) { return false; };
    silent.frameCosts = {25};
    silent.dtpFrom->SetDateTime(Day(8, 0));
    silent.dtpTo->SetDateTime(Day(9, 0));
    silent.Play();
    EXPECT_EQ(silent.lbMaxDuration->text(), QStringLiteral("刷新时间：25ms"));
}

TEST(Animation, SavedAsGifWithTheShownTimes) {
    AnimatedForm form;
    form.resize(600, 400);
    form.dtpFrom->SetDateTime(Day(8, 0));
    form.dtpTo->SetDateTime(Day(9, 0));
    form.frameCosts = {80, 1200, 300, 40};
    form.Play();
    ASSERT_NE(form.LastAnimation(), nullptr);
    const std::vector<int> delays = form.LastAnimation()->Delays();
    ASSERT_GE(delays.size(), 5u);
    // A frame's delay is the time from its start to the next one's start, so the file plays at the
    // pace seen on screen: 80 ms of drawing filled up to 500, and 1200 as it was.
    EXPECT_EQ(delays[0], 500);
    EXPECT_EQ(delays[1], 1200);
    EXPECT_EQ(delays[2], 500);
    EXPECT_EQ(delays.back(), 500) << "the final picture shows for one frame time";

    // The folder is deleted with this object; the reader is declared after it and so closes the
    // file first.
    QTemporaryDir dir;
    const QString file = dir.path() + QStringLiteral("/animation.gif");
    form.SaveAnimation(file);
    QImageReader reader(file);
    ASSERT_TRUE(reader.canRead()) << reader.errorString().toStdString();
    EXPECT_EQ(reader.imageCount(), static_cast<int>(delays.size()));
    EXPECT_EQ(reader.size(), form.ViewPicture().size());
    for (size_t i = 0; i < delays.size(); ++i) {
        const QImage frame = reader.read();
        ASSERT_FALSE(frame.isNull()) << "frame " << i;
        // GIF stores delays in hundredths of a second; 500 and 1200 are multiples of 10 and come
        // back unchanged. The delay is asked after the read, when it belongs to the frame just
        // read.
        EXPECT_EQ(reader.nextImageDelay(), delays[i]) << "frame " << i;
    }
    // The frames carry their own times in the time label.
    EXPECT_EQ(form.lbDateTime->text(), QStringLiteral("2024-05-01 09:00"));
}

// The window goes on while the animation plays: events are handled between frames, the
// controls that would change the drawing are off, and the start button (or Esc) stops the run
// after the current frame, which stays on screen.
TEST(Animation, StopsAfterTheCurrentFrameAndKeepsTheWindowGoing) {
    for (const bool byEscape : {false, true}) {
        AnimatedForm form;
        form.dtpFrom->SetDateTime(Day(8, 0));
        form.dtpTo->SetDateTime(Day(8, 0) + 3); // 101 frames
        bool handledDuringRun = false;
        // Queued before the run starts, so it sees a running animation only if the event loop
        // turns before the run is over.
        QTimer::singleShot(0, &form, [&] { handledDuringRun = form.AnimationRunning(); });
        form.sbtStartAnimationClick();
        EXPECT_EQ(form.sbtStartAnimation->text(), QStringLiteral("停止"));
        for (QWidget* w :
             std::initializer_list<QWidget*>{form.cbxWorkrooms, form.dtpFrom, form.dtpTo,
                                             form.sbtMarkSuitable, form.rbRalitviveRH, form.rbAbsRH})
            EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
        // The stop is requested between frames, once three drawings are recorded and the next one
        // is still waiting in the event loop.
        while (form.frames.size() < 3)
            QCoreApplication::processEvents();
        EXPECT_TRUE(handledDuringRun) << "an event waited for the whole animation";
        if (byEscape)
            QTest::keyClick(form.imgTemp, Qt::Key_Escape);
        else
            form.sbtStartAnimation->click();
        while (form.AnimationRunning())
            QCoreApplication::processEvents();
        // The third frame stays: no drawing of the end time follows the stop.
        ASSERT_EQ(form.frames.size(), 3u) << (byEscape ? "Esc" : "停止");
        const TDateTime third = form.frames.back().time;
        // The step is 3 / 100 = 0.03 days, so the third frame is two steps in, 86.4 minutes after
        // 08:00, and the label reads 09:26.
        EXPECT_NEAR(third, Day(8, 0) + 2 * 0.03, 1e-9);
        EXPECT_FALSE(form.frames.back().extremes);
        EXPECT_EQ(form.lbDateTime->text(),
                  DateTimeToQDateTime(third).toString(QStringLiteral("yyyy-MM-dd hh:mm")));
        EXPECT_EQ(form.dtpFrom->DateTime(), third) << "the start time takes the moment";
        EXPECT_EQ(form.sbtStartAnimation->text(), QStringLiteral("动态显示"));
        EXPECT_TRUE(form.cbxWorkrooms->isEnabled());
        EXPECT_TRUE(form.dtpFrom->isEnabled());
        ASSERT_NE(form.LastAnimation(), nullptr);
        // The recording of a stopped run is kept, with the frames shown so far and no closing
        // picture.
        EXPECT_EQ(form.LastAnimation()->FrameCount(), 3u);
    }
}

// A drawing that fails in the middle of a run ends it: the error goes to its box and the window
// gets its controls back.
TEST(Animation, AFailingFrameEndsTheRunAndGivesTheControlsBack) {
    QStringList boxes;
    // Collects the texts of message boxes for as long as it lives; the list is declared first
    // because the seam refers to it.
    const TMessageBoxSeam seam([&](const QString& Text) { boxes.append(Text); });
    AnimatedForm form;
    form.dtpFrom->SetDateTime(Day(8, 0));
    form.dtpTo->SetDateTime(Day(8, 0) + 3);
    form.failAt = 2;
    form.Play();
    // The failing drawing is the third and counts, since DrawFields records a call before it
    // raises the error.
    EXPECT_EQ(form.frames.size(), 3u) << "no frame after the failing one";
    ASSERT_EQ(boxes.size(), 1);
    // What happened and what to do, then the cause.
    EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("动态显示因读取数据失败而停止。")))
        << boxes[0].toStdString();
    EXPECT_TRUE(boxes[0].contains(QStringLiteral("\n\n读取温湿度数据失败"))) << boxes[0].toStdString();
    EXPECT_EQ(form.sbtStartAnimation->text(), QStringLiteral("动态显示"));
    EXPECT_TRUE(form.cbxWorkrooms->isEnabled());
    EXPECT_TRUE(form.dtpFrom->isEnabled());
}

// A server that restarts during a run costs one frame a second try after a wait, not the run;
// a connection that stays lost ends the run with one box.
TEST(Animation, AFrameLostWithTheConnectionIsDrawnOnceMore) {
    QStringList boxes;
    const TMessageBoxSeam seam([&](const QString& Text) { boxes.append(Text); });
    const struct {
        const char* what;
        int lostCount;
        int boxes;
    } cases[] = {
        {"one lost frame", 1, 0},
        {"lost twice", 2, 1},
    };
    for (const auto& c : cases) {
        // The list is shared by the cases, so it is emptied before each run.
        boxes.clear();
        AnimatedForm form;
        form.dtpFrom->SetDateTime(Day(8, 0));
        form.dtpTo->SetDateTime(Day(8, 0) + 3);
        form.lostAt = 2;
        // With one loss, drawing 2 fails and drawing 3 repeats its time and succeeds, so the run
        // goes on. With two, the repeat fails as well and the run ends there with four drawings.
        form.lostCount = c.lostCount;
        form.Play();
        EXPECT_EQ(boxes.size(), c.boxes) << c.what;
        ASSERT_GE(form.frames.size(), 4u) << c.what;
        EXPECT_EQ(form.frames[3].time, form.frames[2].time) << c.what << ": the same frame once more";
        // A lost drawing adds nothing to the clock, so this gap comes from the wait before the
        // second try.
        EXPECT_GE(form.frames[3].start - form.frames[2].start,
                  static_cast<uint64_t>(TAnimationPlayer::kRetryMs))
            << c.what;
        if (c.boxes == 0)
            EXPECT_TRUE(form.frames.back().extremes) << c.what << ": the run reached its end";
        else
            EXPECT_EQ(form.frames.size(), 4u) << c.what << ": no frame after the second failure";
        EXPECT_EQ(form.sbtStartAnimation->text(), QStringLiteral("动态显示")) << c.what;
    }
}
