#include "model/work_room_layout.h"

#include "support/thread_pool.h"

#include "common/qt_print.h"
#include "common/spread_pairs.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// This hall has 120 machines: 0 to 59 down the left row and 60 to 119 back up the right one, so
// machine k faces machine 119 - k.
const QString kHall3 = QStringLiteral("三车间");

// Readings that differ from pair to pair, so that rows can be told apart.
void SetDistinctReadings(TWorkRoomMachineLayout& l) {
    // Humidity repeats after 37 machines (index 36 gets 57.2, index 37 gets 50 again), so it stays
    // in range however many machines there are.
    for (int i = 0; i < l.MachineCount; ++i)
        l.SetReading(l.Machines[i].Name, 20 + 0.1 * i, 50 + 0.2 * (i % 37), 0);
}

// One temperature per side makes the curves of all pairs equal. Humidity is 30 above it on both
// sides, so a pair's humidity curve is its temperature curve plus 30.
void SetUniformReadings(TWorkRoomMachineLayout& l, double left, double right) {
    for (int i = 0; i < l.MachineCount; ++i) {
        const double t = l.Machines[i].LeftRow ? left : right;
        l.SetReading(l.Machines[i].Name, t, t + 30, 0);
    }
}

long double Cell(const TGrid& grid, const TWorkRoomMachineLayout& l, int col, int row) {
    return grid[static_cast<size_t>(row) * l.GridWidth + col];
}

// The interpolation run one task after another in pair order, every task writing all its
// rows: the result a parallel run must reproduce whatever the grid size. Curves in extended
// precision through TklVector::Dot, cells stored as double, blends in double.
void SerialReference(TWorkRoomMachineLayout& l, TGrid& temp, TGrid& rh) {
    const int n = l.MachineCount, pairs = n / 2, w = l.GridWidth, h = l.GridHeight;
    temp.assign(static_cast<size_t>(w) * h, 0);
    rh.assign(static_cast<size_t>(w) * h, 0);
    const int xL = l.Machines[0].Col, xR = l.Machines[n - 1].Col, xD = l.RoomLength - 1;
    // Finds the cubic of one row from four conditions: level at column 0 and at xD, equal to a at
    // xL and to b at xR.
    auto solve = [&](long double a, long double b) {
        TklMatrix m = TklMatrix::Create(4, 4, 0);
        m.SetRow(0, CubicSlopeRow(0));
        m.SetRow(1, CubicValueRow(xL));
        m.SetRow(2, CubicValueRow(xR));
        m.SetRow(3, CubicSlopeRow(xD));
        TklVector v = TklVector::CreateFrom({0, a, b, 0});
        // When xL equals xR, two rows of the system are the same and it has no unique solution.
        // The curve then becomes the constant (a + b) / 2: with only the last coefficient set, Dot
        // yields it at any column.
        if (!m.Solve(v))
            v = TklVector::CreateFrom({0, 0, 0, (a + b) * 0.5L});
        return v;
    };
    // Pairs are written in ascending order, and where several share a row the last one written
    // stays. A parallel run has to arrive at the same winner.
    for (int k = 0; k < pairs; ++k) {
        const TMachinePos& a = l.Machines[k];
        const TMachinePos& b = l.Machines[n - 1 - k];
        const TklVector bt = solve(a.Temperature, b.Temperature), br = solve(a.RH, b.RH);
        for (int j = 0; j < w; ++j) {
            const size_t c = static_cast<size_t>(a.Row) * w + j;
            temp[c] = static_cast<double>(bt.Dot(CubicValueRow(j)));
            rh[c] = static_cast<double>(br.Dot(CubicValueRow(j)));
            // The top wall takes the first pair's row less 1 degree and 0.5 % humidity. The value
            // is read back from the grid, so a pair lying on row 0 is itself lowered, until a
            // later pair on that row overwrites it.
            if (k == 0) {
                temp[j] = temp[c] - 1;
                rh[j] = rh[c] - 0.5;
            }
            if (k == pairs - 1) {
                temp[static_cast<size_t>(h - 1) * w + j] = temp[c] - 1;
                rh[static_cast<size_t>(h - 1) * w + j] = rh[c] - 0.5;
            }
        }
    }
    // The blend needs finished curve rows and walls as end points, hence a second pass. Gap k ends
    // at pair k, except that the last gap ends at the bottom wall. The last pair's own row
    // therefore lies inside that gap and is replaced by the blend.
    for (int k = 0; k < pairs; ++k) {
        const int a = k == 0 ? 0 : l.Machines[k - 1].Row;
        const int e = k == pairs - 1 ? h - 1 : l.Machines[k].Row;
        // Both end rows stay as they are. If a and e are equal or adjacent the body does not run,
        // so e - a is at least 2 in the division.
        for (int r = a + 1; r < e; ++r) {
            const long double t = static_cast<long double>(r - a) / (e - a);
            // The weight is level at both ends, so neighbouring gaps join without a kink. It is
            // rounded to double before the blend, because the results are compared for exact
            // equality.
            const double s = static_cast<double>((3 - 2 * t) * t * t);
            for (int j = 0; j < w; ++j) {
                for (TGrid* g : {&temp, &rh}) {
                    auto& v = *g;
                    v[static_cast<size_t>(r) * w + j] =
                        (v[static_cast<size_t>(e) * w + j] - v[static_cast<size_t>(a) * w + j]) * s +
                        v[static_cast<size_t>(a) * w + j];
                }
            }
        }
    }
}

class FieldsTest : public ::testing::Test {
protected:
    // The computation runs on a real pool of four threads, as in the program.
    TProcThreadPoolLifetime pool{4};
};

} // namespace

TEST_F(FieldsTest, PairRowCurveThroughBothMachines) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetUniformReadings(l, 25, 30);
    l.ComputeFields(&l);
    ASSERT_EQ(l.TempGrid.size(), 440u * 467u);
    ASSERT_EQ(l.RHGrid.size(), 440u * 467u);

    const int row = l.Machines[20].Row;
    // The slope condition far out at 121817 makes the cubic term almost vanish, leaving about d +
    // b * col^2. From 5 = b * (319^2 - 119^2), b is 5.708e-5; column 0 then has 25 - 0.81 = 24.19
    // and column 439 about 24.19 + 11.0 = 35.19.
    const struct {
        int col;
        double temp;
        double tolerance;
    } cases[] = {{0, 24.1907, 1e-4}, {119, 25, 1e-12}, {319, 30, 1e-12}, {439, 35.1855, 1e-4}};
    for (const auto& c : cases) {
        EXPECT_NEAR(static_cast<double>(Cell(l.TempGrid, l, c.col, row)), c.temp, c.tolerance)
            << "col " << c.col;
        EXPECT_NEAR(static_cast<double>(Cell(l.RHGrid, l, c.col, row)), c.temp + 30, c.tolerance)
            << "col " << c.col;
    }
}

TEST_F(FieldsTest, CurveIsFlatAtTheLeftWall) {
    // The system of a row at 440 columns: xL 119, xR 319, xD 121817.
    TklMatrix m = TklMatrix::Create(4, 4, 0);
    // At column 0 the slope of a cubic is its linear coefficient alone, so this row states c = 0.
    // The exact comparison below checks that elimination brings no rounding error into it.
    m.SetRow(0, CubicSlopeRow(0));
    m.SetRow(1, CubicValueRow(119));
    m.SetRow(2, CubicValueRow(319));
    m.SetRow(3, CubicSlopeRow(121817));
    TklVector b = TklVector::CreateFrom({0, 25, 30, 0});
    ASSERT_TRUE(m.Solve(b));
    EXPECT_EQ(b.Data[2], 0); // linear coefficient c exactly 0
}

TEST_F(FieldsTest, WallRowsFollowTheNearestPair) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetUniformReadings(l, 25, 30);
    l.ComputeFields(&l);
    const int first = l.Machines[0].Row;
    // The last pair's row cannot be read for the bottom wall, as the blend has replaced it, so
    // pair 1 stands in.
    const int inner = l.Machines[1].Row; // every pair has the same curve here
    for (int j = 0; j < 440; ++j) {
        EXPECT_EQ(Cell(l.TempGrid, l, j, 0), Cell(l.TempGrid, l, j, first) - 1) << j;
        EXPECT_EQ(Cell(l.RHGrid, l, j, 0), Cell(l.RHGrid, l, j, first) - 0.5L) << j;
        EXPECT_EQ(Cell(l.TempGrid, l, j, 466), Cell(l.TempGrid, l, j, inner) - 1) << j;
        EXPECT_EQ(Cell(l.RHGrid, l, j, 466), Cell(l.RHGrid, l, j, inner) - 0.5L) << j;
    }
}

TEST_F(FieldsTest, PairRowsCarryTheirMachinesValues) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetDistinctReadings(l);
    l.ComputeFields(&l);
    // The last pair's row is blended over (its values reach the grid through the bottom wall).
    for (int k = 0; k < 59; ++k) {
        const TMachinePos& a = l.Machines[k];
        const TMachinePos& b = l.Machines[119 - k];
        EXPECT_NEAR(static_cast<double>(Cell(l.TempGrid, l, a.Col, a.Row)), a.Temperature, 1e-9) << k;
        EXPECT_NEAR(static_cast<double>(Cell(l.TempGrid, l, b.Col, b.Row)), b.Temperature, 1e-9) << k;
        EXPECT_NEAR(static_cast<double>(Cell(l.RHGrid, l, a.Col, a.Row)), a.RH, 1e-9) << k;
        EXPECT_NEAR(static_cast<double>(Cell(l.RHGrid, l, b.Col, b.Row)), b.RH, 1e-9) << k;
    }
}

TEST_F(FieldsTest, BlendBetweenPairRowsIsSmoothstep) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetDistinctReadings(l);
    l.ComputeFields(&l);
    int checked = 0;
    for (int k = 1; k < 59; ++k) {
        const int a = l.Machines[k - 1].Row, e = l.Machines[k].Row;
        // Only a gap divisible by 4 has rows exactly at its quarter and half: for a gap of 8 these
        // are a + 2 and a + 4.
        if ((e - a) % 4 != 0)
            continue;
        for (int j : {0, 119, 200, 439}) {
            const long double top = Cell(l.TempGrid, l, j, a), bottom = Cell(l.TempGrid, l, j, e);
            EXPECT_NEAR(static_cast<double>(Cell(l.TempGrid, l, j, a + (e - a) / 2)),
                        static_cast<double>((top + bottom) / 2), 1e-12);
            // A quarter of the way down the weight is (3 - 2 * 0.25) * 0.25^2 = 0.15625, where a
            // straight blend would give 0.25.
            EXPECT_NEAR(static_cast<double>(Cell(l.TempGrid, l, j, a + (e - a) / 4)),
                        static_cast<double>(top + (bottom - top) * 0.15625L), 1e-12);
        }
        // Without this count the test would pass even if each gap had been skipped.
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no pair gap divisible by 4 at this grid size";
}

TEST_F(FieldsTest, GapFillingTakesArrayNeighbours) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    l.SetReading(QStringLiteral("BF3005"), 24, 60, 0); // index 4
    l.SetReading(QStringLiteral("BF3009"), 28, 68, 0); // index 8
    // The search leaves out the machine it starts from, so machine 4, though it has a reading,
    // finds none before it and gets -1.
    EXPECT_EQ(l.PrevWithReading(6), 4);
    EXPECT_EQ(l.NextWithReading(6), 8);
    EXPECT_EQ(l.PrevWithReading(4), -1);
    EXPECT_EQ(l.NextWithReading(8), -1);
    l.FillMissingReadings();
    // Filled values count as neighbours for the next machine: 5 is the mean of 24 and 28, 6 the
    // mean of that 26 and 28, 7 the mean of 27 and 28, or 27.5. Machines with a reading on one
    // side only, such as 0 and 119, copy it.
    const struct {
        int index;
        double t, rh;
    } cases[] = {
        {0, 24, 60}, {3, 24, 60}, {5, 26, 64}, {6, 27, 66}, {7, 27.5, 67}, {9, 28, 68}, {119, 28, 68},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(l.Machines[c.index].Temperature, c.t) << c.index;
        EXPECT_EQ(l.Machines[c.index].RH, c.rh) << c.index;
    }
    // Filled machines did not report.
    EXPECT_FALSE(l.Machines[5].Reported);
    EXPECT_TRUE(l.Machines[4].Reported);
}

// The one pass fills every machine as the scan for the nearest machines with a reading does at
// each step (machines filled before counting): readings at random places, runs of silent ones,
// and a pair of readings whose mean humidity is 0 (which leaves the filled machine silent).
TEST_F(FieldsTest, GapFillingInOnePassEqualsTheScanAtEachStep) {
    uint32_t seed = 7;
    const auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 20; ++round) {
        TWorkRoomMachineLayout fast, scan;
        fast.SetWorkroom(kHall3, 200, 300);
        scan.SetWorkroom(kHall3, 200, 300);
        const unsigned share = 1 + static_cast<unsigned>(round % 5) * 20; // percent with a reading
        for (int i = 0; i < fast.MachineCount; ++i)
            if (random() % 100 < share) {
                const double t = 20 + random() % 100 * 0.1,
                             rh = round == 0 ? (i % 2 ? 5 : -5) : 40 + random() % 50;
                fast.SetReading(fast.Machines[i].Name, t, rh, 0);
                scan.SetReading(scan.Machines[i].Name, t, rh, 0);
            }
        fast.FillMissingReadings();
        for (int i = 0; i < scan.MachineCount; ++i) {
            TMachinePos& m = scan.Machines[i];
            if (m.RH != 0)
                continue;
            const int p = scan.PrevWithReading(i), n = scan.NextWithReading(i);
            if (p >= 0 && n >= 0) {
                m.Temperature = (scan.Machines[n].Temperature + scan.Machines[p].Temperature) * 0.5;
                m.RH = (scan.Machines[n].RH + scan.Machines[p].RH) * 0.5;
            } else if (p >= 0 || n >= 0) {
                m.Temperature = scan.Machines[p >= 0 ? p : n].Temperature;
                m.RH = scan.Machines[p >= 0 ? p : n].RH;
            }
        }
        for (int i = 0; i < scan.MachineCount; ++i) {
            EXPECT_EQ(fast.Machines[i].Temperature, scan.Machines[i].Temperature) << round << " " << i;
            EXPECT_EQ(fast.Machines[i].RH, scan.Machines[i].RH) << round << " " << i;
        }
    }
}

TEST_F(FieldsTest, NoReadingsLeaveEveryMachineAtZero) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    l.FillMissingReadings();
    for (const TMachinePos& m : l.Machines) {
        EXPECT_EQ(m.Temperature, 0);
        EXPECT_EQ(m.RH, 0);
    }
}

// The fields made row by row (as a drawing makes them, grids deferred) and then the grids
// written from them, against the serial reference.
void ExpectDeferredRowsMatch(TWorkRoomMachineLayout& l, const TGrid& temp, const TGrid& rh,
                             const std::string& what) {
    l.DeferGrids = true;
    l.TempGrid.assign(l.TempGrid.size(), std::nan("")); // what the grids held must not count
    l.ComputeFields(&l);
    EXPECT_FALSE(l.GridsFilled()) << what;
    EXPECT_FALSE(l.InsideGrids(QPoint(0, 0))) << what << ": no read-out from unwritten grids";
    const size_t w = static_cast<size_t>(l.GridWidth);
    std::vector<double> t(w), r(w);
    // Single rows are asked for from the bottom up, so a row cannot lean on the one above having
    // been made first.
    for (int y = l.GridHeight - 1; y >= 0; --y) {
        l.FieldRows(y, y + 1, t.data(), r.data());
        ASSERT_TRUE(std::equal(t.begin(), t.end(), temp.begin() + static_cast<std::ptrdiff_t>(y * w)))
            << what << " row " << y;
        ASSERT_TRUE(std::equal(r.begin(), r.end(), rh.begin() + static_cast<std::ptrdiff_t>(y * w)))
            << what << " row " << y;
    }
    // Each cell has to be written now: a NaN left in the temperatures would fail the comparison,
    // as it equals nothing, itself included.
    l.FillGrids();
    EXPECT_TRUE(l.GridsFilled());
    EXPECT_EQ(l.TempGrid, temp) << what;
    EXPECT_EQ(l.RHGrid, rh) << what;
    l.DeferGrids = false;
}

TEST_F(FieldsTest, AnyGridSizeMatchesTheSerialRunAndStaysFinite) {
    // Small grids put several pairs on one row (and machines near the far wall past the last
    // row before they are kept inside); two columns or fewer make the solve fail.
    const struct {
        int w, h;
    } sizes[] = {{440, 467}, {960, 1000}, {440, 30}, {100, 61}, {3, 5}, {2, 10}, {1, 1}, {50, 2}, {7, 100}};
    for (const auto& s : sizes) {
        TWorkRoomMachineLayout l;
        l.SetWorkroom(kHall3, s.w, s.h);
        // SerialReference indexes the grids with these positions unchecked, so they are verified
        // before it runs.
        for (const TMachinePos& m : l.Machines) {
            ASSERT_GE(m.Col, 0);
            ASSERT_LT(m.Col, s.w) << m.Name.toStdString();
            ASSERT_GE(m.Row, 0);
            ASSERT_LT(m.Row, s.h) << m.Name.toStdString();
        }
        SetDistinctReadings(l);
        TGrid temp, rh;
        SerialReference(l, temp, rh);
        // The order in which threads finish may differ from run to run, so one match proves
        // little.
        for (int round = 0; round < 20; ++round) {
            l.ComputeFields(&l);
            ASSERT_EQ(l.TempGrid, temp) << s.w << "x" << s.h << " round " << round;
            ASSERT_EQ(l.RHGrid, rh) << s.w << "x" << s.h << " round " << round;
        }
        ExpectDeferredRowsMatch(l, temp, rh, std::to_string(s.w) + "x" + std::to_string(s.h));
        // Equality with the reference does not rule out infinities, as two of the same sign
        // compare equal.
        for (size_t i = 0; i < temp.size(); ++i)
            ASSERT_TRUE(std::isfinite(static_cast<double>(temp[i])) &&
                        std::isfinite(static_cast<double>(rh[i])))
                << s.w << "x" << s.h << " cell " << i;
    }
}

TEST_F(FieldsTest, ManyPairsMatchTheSerialRun) {
    // More pairs than the pool's tasks per pass, in runs of neighbouring pairs with a shorter
    // last run; some pairs share a row, some rows lie between pairs.
    for (const int pairs : {150, 301}) {
        TWorkRoomMachineLayout l;
        SpreadPairs(l, 300, 400, pairs);
        // With readings that differ per pair, a shared row won by the wrong pair shows up as a
        // mismatch.
        SetDistinctReadings(l);
        TGrid temp, rh;
        SerialReference(l, temp, rh);
        l.ComputeFields(&l);
        EXPECT_EQ(l.TempGrid, temp) << pairs << " pairs";
        EXPECT_EQ(l.RHGrid, rh) << pairs << " pairs";
        ExpectDeferredRowsMatch(l, temp, rh, std::to_string(pairs) + " pairs");
    }
}

TEST_F(FieldsTest, FailedSolveGivesAFlatRowAtTheMean) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 2, 467);
    // At 2 columns over 40894, X 11060 gives 0.54 and X 29693 gives 1.45; both round to column 1.
    // One column cannot hold both 25 and 30, so the solve fails.
    ASSERT_EQ(l.Machines[0].Col, l.Machines[119].Col);
    SetUniformReadings(l, 25, 30);
    l.TempGrid.assign(2 * 467, std::nanl("")); // stale memory must not survive
    l.RHGrid.assign(2 * 467, std::nanl(""));
    l.ComputeFields(&l);
    const int row = l.Machines[10].Row;
    for (int j = 0; j < 2; ++j) {
        EXPECT_EQ(Cell(l.TempGrid, l, j, row), 27.5L);
        EXPECT_EQ(Cell(l.RHGrid, l, j, row), 57.5L);
    }
    for (size_t i = 0; i < l.TempGrid.size(); ++i)
        ASSERT_FALSE(std::isnan(static_cast<double>(l.TempGrid[i]))) << i;
}

TEST_F(FieldsTest, NewGridSizeMovesMachinesAndRecomputesLoadedGrids) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetDistinctReadings(l);
    l.OnCompute(&l);
    // Set by hand to stand for loaded readings. The change of size has to keep it and refresh the
    // grids by itself.
    l.LoadedTime = 45000.5;

    l.SetWorkroom(kHall3, 120, 40);
    EXPECT_EQ(l.LoadedTime, 45000.5);
    ASSERT_EQ(l.TempGrid.size(), 120u * 40u);

    TWorkRoomMachineLayout fresh;
    fresh.SetWorkroom(kHall3, 120, 40);
    SetDistinctReadings(fresh);
    fresh.OnCompute(&fresh);
    for (int i = 0; i < 120; ++i) {
        EXPECT_EQ(l.Machines[i].Col, fresh.Machines[i].Col) << i;
        EXPECT_EQ(l.Machines[i].Row, fresh.Machines[i].Row) << i;
        EXPECT_EQ(l.Machines[i].Temperature, fresh.Machines[i].Temperature) << i;
    }
    EXPECT_EQ(l.TempGrid, fresh.TempGrid);
    EXPECT_EQ(l.RHGrid, fresh.RHGrid);

    // Nothing loaded: the machines move, no computation runs.
    TWorkRoomMachineLayout idle;
    idle.SetWorkroom(kHall3, 440, 467);
    idle.SetWorkroom(kHall3, 120, 40);
    EXPECT_TRUE(idle.TempGrid.empty());
    EXPECT_EQ(idle.Machines[59].Row, fresh.Machines[59].Row);
}

TEST_F(FieldsTest, GetValuesAtReadsTheCell) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 440, 467);
    SetDistinctReadings(l);
    l.ComputeFields(&l);
    double t = 0, rh = 0;
    const TMachinePos& m = l.Machines[30];
    l.GetValuesAt(QPoint(m.Col, m.Row), t, rh);
    EXPECT_NEAR(t, m.Temperature, 1e-9);
    EXPECT_NEAR(rh, m.RH, 1e-9);
    l.GetValuesAt(QPoint(439, 466), t, rh);
    EXPECT_EQ(t, static_cast<double>(l.TempGrid.back()));
    EXPECT_EQ(rh, static_cast<double>(l.RHGrid.back()));
}

// Grids are not zero-filled when they grow: a plan without a pair of machines computes no row,
// and its grids must hold zeros rather than whatever the memory held.
TEST_F(FieldsTest, WithoutAPairTheGridsHoldZeros) {
    TWorkRoomMachineLayout l;
    l.SetWorkroom(kHall3, 4, 5);
    // Half of 1 in integer division is 0 pairs, so no curve, wall or gap is computed.
    l.MachineCount = 1;
    l.TempGrid.assign(20, std::nan(""));
    l.RHGrid.assign(20, std::nan(""));
    l.ComputeFields(&l);
    ASSERT_EQ(l.TempGrid.size(), 20u);
    for (size_t i = 0; i < l.TempGrid.size(); ++i) {
        EXPECT_EQ(l.TempGrid[i], 0.0) << i;
        EXPECT_EQ(l.RHGrid[i], 0.0) << i;
    }
}
