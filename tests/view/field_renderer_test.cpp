// The vectorised pixel loop against the plain per-cell rule (CellColors), pixel for pixel, in
// all four drawing modes, on random grids seeded with the values where the rule turns: the
// scale ends, the allowed region's bounds, values beyond the scales, and a value that is not a
// number.

#include "view/field_renderer.h"

#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

namespace {

void FillGrids(TWorkRoomMachineLayout& L, int W, int H, unsigned Seed) {
    L.GridWidth = W;
    L.GridHeight = H;
    L.TempGrid.resize(static_cast<size_t>(W) * H);
    L.RHGrid.resize(static_cast<size_t>(W) * H);
    L.MarkGridsFilled(); // the cells below are the fields
    std::mt19937 random(Seed);
    std::uniform_real_distribution<double> temp(10, 50), rh(20, 110);
    // Temperatures and humidities where a colour or the marking changes.
    const double turns[] = {
        20, 40,  25,          35, 40, 90, 9.7, 29.7, 16.1, 21.7, 24.999999999999996, 35.000000000000007,
        -5, 200, std::nan("")};
    std::uniform_int_distribution<int> pick(0, 9), turn(0, static_cast<int>(std::size(turns)) - 1);
    for (size_t i = 0; i < L.TempGrid.size(); ++i) {
        L.TempGrid[i] = pick(random) == 0 ? turns[turn(random)] : temp(random);
        L.RHGrid[i] = pick(random) == 0 ? turns[turn(random)] : rh(random);
    }
}

// Both images of one grid against CellColors; the number of pixels that differ.
int WrongPixels(TWorkRoomMachineLayout& L, const TColorScales& Scales, bool Relative, bool Mark) {
    QImage temp(L.GridWidth, L.GridHeight, QImage::Format_RGB32),
        hum(L.GridWidth, L.GridHeight, QImage::Format_RGB32);
    PaintFieldPixels(L, Scales, Relative, Mark, L.GridWidth, L.GridHeight, temp, hum);
    int wrong = 0;
    for (int y = 0; y < L.GridHeight; ++y)
        for (int x = 0; x < L.GridWidth; ++x) {
            const size_t i = static_cast<size_t>(y) * L.GridWidth + x;
            TColor tc, hc;
            CellColors(Scales, L.TempGrid[i], L.RHGrid[i], Relative, Mark, tc, hc);
            wrong += temp.pixel(x, y) != CellPixel(tc);
            wrong += hum.pixel(x, y) != CellPixel(hc);
        }
    return wrong;
}

// Every value in [From, To] where Colour(value) changes, to the last bit: the first value of
// each new colour. Each channel moves one way along a scale, so a colour that is the same at
// both ends of a short interval stays the same inside it.
template <class F> std::vector<double> ColourChanges(F Colour, double From, double To) {
    std::vector<double> changes;
    const auto split = [&](auto&& self, double a, double b, TColor ca, TColor cb) -> void {
        if (ca == cb)
            return;
        const double mid = a + (b - a) / 2;
        if (mid <= a || mid >= b) {
            changes.push_back(b);
            return;
        }
        const TColor cm = Colour(mid);
        self(self, a, mid, ca, cm);
        self(self, mid, b, cm, cb);
    };
    const int steps = 20000;
    for (int k = 0; k < steps; ++k) {
        const double a = From + (To - From) * k / steps, b = From + (To - From) * (k + 1) / steps;
        split(split, a, b, Colour(a), Colour(b));
    }
    return changes;
}

} // namespace

// The tables behind the pixel loop settle whole ranges of values at once; at each value where
// a colour changes, and a few bits either side, they must give exactly what the rule gives.
TEST(PixelLoop, EveryColourChangeOfEveryScaleMatchesTheRuleToTheLastBit) {
    TProcThreadPoolLifetime pool(2);
    TColorScales scales;
    // T = 30 degC: the density factor of the absolute humidity, so RH sweeps it.
    const auto temp = [&](double v) { return scales.TempToColor(v); };
    const auto rh = [&](double v) { return scales.RHToColor(v); };
    const auto absolute = [&](double v) {
        return scales.AbsRHToColor(TWorkRoomMachineLayout::AbsoluteHumidity(30, v));
    };
    const auto marked = [&](double v) {
        TColor tc, hc;
        CellColors(scales, 30, v, true, true, tc, hc);
        return tc;
    };
    struct Case {
        const char* scale;
        std::function<TColor(double)> colour;
        double from, to;
        bool sweepTemp; // the values are temperatures (else relative humidities at 30 degC)
    };
    const Case cases[] = {{"temperature", temp, 19, 41, true},
                          {"relative humidity", rh, 39, 91, false},
                          {"absolute humidity", absolute, 20, 110, false},
                          {"allowed temperatures", temp, 24.9, 35.1, true},
                          {"allowed humidities", marked, 40, 90, false}};
    for (const Case& c : cases) {
        const std::vector<double> changes = ColourChanges(c.colour, c.from, c.to);
        ASSERT_GE(changes.size(), 2u) << c.scale;
        TWorkRoomMachineLayout l;
        l.GridHeight = 1;
        for (const double v : changes) {
            double below = v, above = v;
            for (int k = 0; k < 3; ++k) {
                below = std::nextafter(below, -1e300);
                above = std::nextafter(above, 1e300);
            }
            for (double x = below; x <= above; x = std::nextafter(x, 1e300)) {
                l.TempGrid.push_back(c.sweepTemp ? x : 30.0);
                l.RHGrid.push_back(c.sweepTemp ? 60.0 : x);
            }
        }
        l.GridWidth = static_cast<int>(l.TempGrid.size());
        l.MarkGridsFilled();
        for (const bool wide : {false, true}) {
            UseWidePixelLoop(wide);
            for (const bool relative : {true, false})
                for (const bool mark : {false, true})
                    EXPECT_EQ(WrongPixels(l, scales, relative, mark), 0)
                        << c.scale << (relative ? " relative" : " absolute") << (mark ? " marked" : "")
                        << (wide ? " AVX2" : " baseline");
        }
    }
}

TEST(PixelLoop, EveryModeMatchesThePerCellRule) {
    TProcThreadPoolLifetime pool(2);
    TColorScales scales;
    const struct {
        int w, h;
    } sizes[] = {{1, 1}, {3, 7}, {255, 4}, {256, 3}, {257, 5}, {513, 9}, {960, 12}, {37, 35}};
    for (const bool wide : {false, true})
        for (const auto& size : sizes)
            for (const bool relative : {true, false})
                for (const bool mark : {false, true}) {
                    TWorkRoomMachineLayout l;
                    FillGrids(l, size.w, size.h, static_cast<unsigned>(size.w * 31 + size.h));
                    QImage temp(size.w, size.h, QImage::Format_RGB32),
                        hum(size.w + 1, size.h, QImage::Format_RGB32);
                    UseWidePixelLoop(wide);
                    temp.fill(Qt::magenta);
                    hum.fill(Qt::magenta);
                    PaintFieldPixels(l, scales, relative, mark, size.w, size.h, temp, hum);
                    int wrong = 0;
                    for (int y = 0; y < size.h; ++y)
                        for (int x = 0; x < size.w; ++x) {
                            double t, rh;
                            l.GetValuesAt(QPoint(x, y), t, rh);
                            TColor tc, hc;
                            CellColors(scales, t, rh, relative, mark, tc, hc);
                            wrong += temp.pixel(x, y) != CellPixel(tc);
                            wrong += hum.pixel(x, y) != CellPixel(hc);
                        }
                    EXPECT_EQ(wrong, 0) << size.w << "x" << size.h << (relative ? " relative" : " absolute")
                                        << (mark ? " marked" : "") << (wide ? " AVX2" : " baseline");
                    EXPECT_EQ(hum.pixel(size.w, 0), QColor(Qt::magenta).rgb())
                        << "beyond the grid: untouched";
                }
}

// The colour tables are judged only for the values the field computation produced: cells that
// lie beyond them (grids written by hand afterwards, as a stale bound would leave them) still
// take the rule's colours. Scales of this test alone, so that no table of another test covers
// the whole scale already.
TEST(PixelLoop, CellsBeyondTheComputedValuesTakeTheRule) {
    TProcThreadPoolLifetime pool(2);
    TColorScales scales;
    scales.TempLow = 21.5;
    scales.TempHigh = 38.5;
    scales.RHLow = 41.5;
    scales.RHHigh = 88.5;
    scales.AbsRHLow = 10.5;
    scales.AbsRHHigh = 28.5;
    for (const bool relative : {true, false})
        for (const bool mark : {false, true}) {
            TWorkRoomMachineLayout l;
            l.SetWorkroom(QStringLiteral("三车间"), 300, 200);
            for (size_t i = 0; i < l.Machines.size(); ++i)
                l.SetReading(l.Machines[i].Name, 27 + 0.002 * i, 60 + 0.003 * i, 0);
            l.ComputeFields(&l);
            // The bounds are the grids' own extremes.
            double tl, th, rl, rh;
            ASSERT_TRUE(l.FieldBounds(tl, th, rl, rh));
            const auto [tMin, tMax] = std::minmax_element(l.TempGrid.begin(), l.TempGrid.end());
            const auto [rMin, rMax] = std::minmax_element(l.RHGrid.begin(), l.RHGrid.end());
            EXPECT_NEAR(*tMin, tl, 1e-12);
            EXPECT_NEAR(*tMax, th, 1e-12);
            EXPECT_NEAR(*rMin, rl, 1e-12);
            EXPECT_NEAR(*rMax, rh, 1e-12);
            EXPECT_EQ(WrongPixels(l, scales, relative, mark), 0) << "the computed fields";
            FillGrids(l, 300, 200, relative ? 5u : 6u);
            EXPECT_EQ(WrongPixels(l, scales, relative, mark), 0)
                << (relative ? "relative" : "absolute") << (mark ? " marked" : "")
                << ": cells beyond the bounds";
        }
}
