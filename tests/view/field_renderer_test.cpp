// The vectorised pixel loop against the plain per-cell rule (CellColors), pixel for pixel, in
// all four drawing modes, on random grids seeded with the values where the rule turns: the
// scale ends, the allowed region's bounds, values beyond the scales, and a value that is not a
// number.

#include "view/field_renderer.h"

#include "model/work_room_layout.h"
#include "support/thread_pool.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

void FillGrids(TWorkRoomMachineLayout& L, int W, int H, unsigned Seed) {
    L.GridWidth = W;
    L.GridHeight = H;
    L.TempGrid.resize(static_cast<size_t>(W) * H);
    L.RHGrid.resize(static_cast<size_t>(W) * H);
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

} // namespace

TEST(PixelLoop, EveryModeMatchesThePerCellRule) {
    TProcThreadPoolLifetime pool(2);
    TColorScales scales;
    const struct { int w, h; } sizes[] = {{1, 1}, {3, 7}, {255, 4}, {256, 3}, {257, 5}, {513, 9}, {960, 12}};
    for (const auto& size : sizes)
        for (const bool relative : {true, false})
            for (const bool mark : {false, true}) {
                TWorkRoomMachineLayout l;
                FillGrids(l, size.w, size.h, static_cast<unsigned>(size.w * 31 + size.h));
                QImage temp(size.w, size.h, QImage::Format_RGB32),
                    hum(size.w + 1, size.h, QImage::Format_RGB32);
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
                                    << (mark ? " marked" : "");
                EXPECT_EQ(hum.pixel(size.w, 0), QColor(Qt::magenta).rgb()) << "beyond the grid: untouched";
            }
}
