// Interpolation of the temperature and relative-humidity grids from the two rows of
// machines. Across the room each facing pair defines one grid row by a cubic in the column
// index; along the room the rows between pairs are blended smoothly; the end walls are set a
// little cooler and drier than the nearest pair.

#include "model/work_room_layout.h"

#include "support/cpu_features.h"
#include "support/thread_pool.h"

#include <algorithm>
#include <limits>

#ifdef ZUDAZU_X86_DISPATCH
#include <immintrin.h>
#endif

namespace {

// At most this many threads per pass, the calling thread among them.
constexpr int32_t kMaxThreads = 4;
// Tasks per pass when there are more pairs than that: enough to share the work evenly.
constexpr int32_t kTasksPerPass = 32;
// Grid rows per task of a sweep: with a row at a time the threads take turns along the grids,
// and each one's reads and writes jump a row ahead at every step (twice the time).
constexpr int32_t kRowsPerBand = 16;

// The 4 x 4 system of one row's cubic: slope 0 at column 0, the two machines' values at their
// columns, slope 0 at column xD.
TklMatrix PairRowSystem(int32_t xL, int32_t xR, int32_t xD) {
    TklMatrix m = TklMatrix::Create(4, 4, 0);
    m.SetRow(0, CubicSlopeRow(0));
    m.SetRow(1, CubicValueRow(xL));
    m.SetRow(2, CubicValueRow(xR));
    m.SetRow(3, CubicSlopeRow(xD));
    return m;
}

// Coefficients (a, b, c, d) of the row's cubic through Left at xL and Right at xR. The solve
// fails only when both machines share a column (grids two columns wide or less); the row is
// then flat at the mean of the two values.
TklVector SolvePairRow(int32_t xL, int32_t xR, int32_t xD, TExtended Left, TExtended Right) {
    TklMatrix m = PairRowSystem(xL, xR, xD);
    TklVector b = TklVector::CreateFrom({0, Left, Right, 0});
    if (!m.Solve(b))
        b = TklVector::CreateFrom({0, 0, 0, (Left + Right) * 0.5L});
    return b;
}

// The cubic (a, b, c, d) at columns 0 .. W - 1: each cell is its dot product with
// (x^3, x^2, x, 1), term by term in that order and in extended precision, as TklVector::Dot
// computes it; only the result is rounded to double. One field at a time, so the four
// coefficients stay in registers.
void CubicRow(const TklVector& B, int32_t W, double* Out) {
    const TExtended c0 = B.Data[0], c1 = B.Data[1], c2 = B.Data[2], c3 = B.Data[3];
    for (int32_t j = 0; j < W; ++j) {
        const TExtended x = j;
        const TExtended x2 = x * x;
        const TExtended x3 = x2 * x;
        TExtended v = c0 * x3;
        v += c1 * x2;
        v += c2 * x;
        v += c3;
        Out[j] = static_cast<double>(v);
    }
}

// One blended row: R = (E - A) * S + A, cell by cell, in plain double arithmetic with no
// contraction into fused multiply-add (see CMakeLists.txt), so every build and every vector
// width gives the same cells.
void BlendRowPlain(const double* A, const double* E, double S, double* R, int32_t W) {
    for (int32_t j = 0; j < W; ++j)
        R[j] = (E[j] - A[j]) * S + A[j];
}

#ifdef ZUDAZU_X86_DISPATCH
// The same with AVX: four cells per step, the cells after the last whole step by the plain
// loop. Plain stores: the pixel loop reads the grids next, and at a window's size they are
// still in the cache then.
[[gnu::target("avx2")]] void BlendRowAvx2(const double* A, const double* E, double S, double* R, int32_t W) {
    const __m256d s = _mm256_set1_pd(S);
    int32_t j = 0;
    for (; j + 8 <= W; j += 8) {
        const __m256d a0 = _mm256_loadu_pd(A + j), a1 = _mm256_loadu_pd(A + j + 4);
        const __m256d e0 = _mm256_loadu_pd(E + j), e1 = _mm256_loadu_pd(E + j + 4);
        _mm256_storeu_pd(R + j, _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(e0, a0), s), a0));
        _mm256_storeu_pd(R + j + 4, _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(e1, a1), s), a1));
    }
    BlendRowPlain(A + j, E + j, S, R + j, W - j);
}

#endif

void BlendRow(const double* A, const double* E, double S, double* R, int32_t W) {
#ifdef ZUDAZU_X86_DISPATCH
    if (HaveAvx2()) {
        BlendRowAvx2(A, E, S, R, W);
        return;
    }
#endif
    BlendRowPlain(A, E, S, R, W);
}

} // namespace

void TWorkRoomMachineLayout::ComputeFields(TWorkRoomMachineLayout* /*Sender*/) {
    FillMissingReadings();
    FGridsFilled = false;
    PlanRows();
    const int32_t pairs = MachineCount / 2;
    if (GridWidth > 0 && GridHeight > 0 && pairs > 0) {
        // A task is a run of neighbouring pairs: with many pairs a task per pair has the threads
        // taking turns, each one's writes jumping a few rows at every step.
        const int32_t perTask = std::max(1, pairs / kTasksPerPass);
        const int32_t tasks = (pairs + perTask - 1) / perTask;
        DoParallel(
            [&](int32_t t) {
                for (int32_t k = t * perTask; k < std::min(pairs, (t + 1) * perTask); ++k)
                    ComputePairRow(k);
            },
            0, tasks - 1, kMaxThreads);
    }
    // The solved rows hold every field's extremes; a row with no source is zeros.
    const bool zeros =
        std::any_of(FRowSources.begin(), FRowSources.end(), [](const TRowSource& R) { return R.A < 0; });
    const auto bounds = [zeros](const TGrid& Solved, double& Low, double& High) {
        Low = zeros ? 0.0 : std::numeric_limits<double>::infinity();
        High = zeros ? 0.0 : -std::numeric_limits<double>::infinity();
        for (const double v : Solved) {
            Low = std::min(Low, v);
            High = std::max(High, v);
        }
    };
    bounds(FSolvedTemp, FBounds.TempLow, FBounds.TempHigh);
    bounds(FSolvedRH, FBounds.RHLow, FBounds.RHHigh);
    if (!DeferGrids)
        FillGrids();
}

bool TWorkRoomMachineLayout::FieldBounds(double& TempLow, double& TempHigh, double& RHLow,
                                         double& RHHigh) const {
    if (!RowsPlanned())
        return false;
    TempLow = FBounds.TempLow;
    TempHigh = FBounds.TempHigh;
    RHLow = FBounds.RHLow;
    RHHigh = FBounds.RHHigh;
    return true;
}

void TWorkRoomMachineLayout::PlanRows() {
    const int32_t w = std::max(0, GridWidth);
    const int32_t h = std::max(0, GridHeight);
    const int32_t pairs = MachineCount / 2;
    FPlannedWidth = GridWidth;
    FPlannedHeight = GridHeight;
    FRowSources.assign(static_cast<size_t>(h), TRowSource{});
    FSolvedSlot.assign(static_cast<size_t>(h), -1);
    // Without a pair no row is solved: every row is zeros.
    if (w == 0 || h == 0 || pairs == 0) {
        FSolvedTemp.clear();
        FSolvedRH.clear();
        return;
    }
    // The solved rows: both walls and each pair's row (pairs may share one on small grids).
    int32_t slots = 0;
    const auto solve = [&](int32_t Row) {
        int32_t& slot = FSolvedSlot[static_cast<size_t>(Row)];
        if (slot < 0) {
            slot = slots++;
            FRowSources[static_cast<size_t>(Row)] = {Row, -1, 0};
        }
    };
    solve(0);
    solve(h - 1);
    for (int32_t k = 0; k < pairs; ++k)
        solve(Machines[k].Row);
    FSolvedTemp.resize(static_cast<size_t>(slots) * static_cast<size_t>(w));
    FSolvedRH.resize(static_cast<size_t>(slots) * static_cast<size_t>(w));
    // The rows strictly between two solved rows are blends of them: between the top wall and
    // the first pair, between neighbouring pairs, and between the second-last pair and the
    // bottom wall (the last pair's own row among them). Later pairs win, in pair order.
    for (int32_t k = 0; k < pairs; ++k) {
        const int32_t a = k == 0 ? 0 : Machines[k - 1].Row;
        const int32_t e = k == pairs - 1 ? h - 1 : Machines[k].Row;
        for (int32_t r = a + 1; r < e; ++r) {
            // The smoothstep weight, in extended precision, rounded once.
            const TExtended tl = static_cast<TExtended>(r - a) / (e - a);
            FRowSources[static_cast<size_t>(r)] = {a, e, static_cast<double>((3 - 2 * tl) * tl * tl)};
        }
    }
}

void TWorkRoomMachineLayout::FieldRows(int32_t Y0, int32_t Y1, double* Temp, double* RH) const {
    const int32_t w = GridWidth;
    for (int32_t y = Y0; y < Y1; ++y) {
        const TRowSource& source = FRowSources[static_cast<size_t>(y)];
        double* t = Temp + static_cast<size_t>(y - Y0) * static_cast<size_t>(w);
        double* rh = RH + static_cast<size_t>(y - Y0) * static_cast<size_t>(w);
        if (source.A < 0) {
            std::fill(t, t + w, 0.0);
            std::fill(rh, rh + w, 0.0);
        } else if (source.E < 0) {
            std::copy(SolvedTemp(source.A), SolvedTemp(source.A) + w, t);
            std::copy(SolvedRH(source.A), SolvedRH(source.A) + w, rh);
        } else {
            BlendRow(SolvedTemp(source.A), SolvedTemp(source.E), source.S, t, w);
            BlendRow(SolvedRH(source.A), SolvedRH(source.E), source.S, rh, w);
        }
    }
}

void TWorkRoomMachineLayout::SweepFieldRows(int32_t FirstRow, int32_t EndRow, bool KeepGrids,
                                            const TRowVisitor& Visit) {
    const size_t w = static_cast<size_t>(std::max(0, GridWidth));
    const int32_t h = std::max(0, GridHeight);
    const size_t cells = w * static_cast<size_t>(h);
    const bool filled = FGridsFilled && TempGrid.size() >= cells && RHGrid.size() >= cells;
    if ((!filled && !RowsPlanned()) || (filled && !Visit))
        return;
    const bool intoGrids = !filled && KeepGrids;
    if (intoGrids) {
        TempGrid.resize(cells);
        RHGrid.resize(cells);
    }
    // Rows nobody visits are made only for the grids.
    const int32_t first = intoGrids ? 0 : std::clamp(FirstRow, 0, h);
    const int32_t end = intoGrids ? h : std::clamp(EndRow, first, h);
    const int32_t visitFrom = std::max(0, FirstRow), visitTo = std::min(h, EndRow);
    if (w > 0 && end > first) {
        const int32_t bands = (end - first + kRowsPerBand - 1) / kRowsPerBand;
        DoParallel(
            [&](int32_t Band) {
                std::vector<double> scratch(filled || intoGrids ? 0 : 2 * w);
                const int32_t y0 = first + Band * kRowsPerBand;
                for (int32_t y = y0; y < std::min(end, y0 + kRowsPerBand); ++y) {
                    const size_t at = static_cast<size_t>(y) * w;
                    double* temp = filled || intoGrids ? TempGrid.data() + at : scratch.data();
                    double* rh = filled || intoGrids ? RHGrid.data() + at : scratch.data() + w;
                    if (!filled)
                        FieldRows(y, y + 1, temp, rh);
                    if (Visit && y >= visitFrom && y < visitTo)
                        Visit(y, temp, rh);
                }
            },
            0, bands - 1, kMaxThreads);
    }
    if (intoGrids)
        FGridsFilled = true;
}

void TWorkRoomMachineLayout::FillMissingReadings() {
    // The next machine with a reading, as NextWithReading finds it while the pass is at i: the
    // machines after i are not filled yet, so it is the next one with a reading of its own.
    std::vector<int32_t> next(static_cast<size_t>(std::max(0, MachineCount)), -1);
    for (int32_t i = MachineCount - 1, after = -1; i >= 0; --i) {
        next[static_cast<size_t>(i)] = after;
        if (Machines[i].RH != 0)
            after = i;
    }
    // The previous one, as PrevWithReading finds it: filled machines among them.
    int32_t p = -1;
    for (int32_t i = 0; i < MachineCount; ++i) {
        TMachinePos& m = Machines[i];
        if (m.RH != 0) {
            p = i;
            continue;
        }
        const int32_t n = next[static_cast<size_t>(i)];
        if (p >= 0 && n >= 0) {
            m.Temperature = (Machines[n].Temperature + Machines[p].Temperature) * 0.5;
            m.RH = (Machines[n].RH + Machines[p].RH) * 0.5;
        } else if (p >= 0 || n >= 0) {
            const TMachinePos& from = Machines[p >= 0 ? p : n];
            m.Temperature = from.Temperature;
            m.RH = from.RH;
        }
        if (m.RH != 0)
            p = i;
    }
}

int32_t TWorkRoomMachineLayout::PrevWithReading(int32_t I) const {
    for (int32_t j = I - 1; j >= 0; --j)
        if (Machines[j].RH != 0)
            return j;
    return -1;
}

int32_t TWorkRoomMachineLayout::NextWithReading(int32_t I) const {
    for (int32_t j = I + 1; j < MachineCount; ++j)
        if (Machines[j].RH != 0)
            return j;
    return -1;
}

void TWorkRoomMachineLayout::ComputePairRow(int32_t K) {
    const int32_t n = MachineCount;
    const int32_t pairs = n / 2;
    const int32_t w = GridWidth;
    const int32_t h = GridHeight;
    const TMachinePos& left = Machines[K];
    const TMachinePos& right = Machines[n - 1 - K];
    const int32_t row = left.Row;
    const int32_t xL = Machines[0].Col;
    const int32_t xR = Machines[n - 1].Col;
    const int32_t xD = RoomLength - 1;

    // On grids with fewer rows than pairs several pairs share a row. Each cell gets exactly
    // one writer, the one whose write would come last if the tasks ran one after another in
    // pair order: a shared pair row goes to the last pair on it, wall row 0 to pair 0 unless
    // a later pair also sits on row 0, and wall row H - 1 to the last pair.
    const bool writeRow = K == pairs - 1 || Machines[K + 1].Row != row;
    const bool writeTopWall = K == 0 && (pairs == 1 || Machines[1].Row != 0);
    // With a single pair the bottom wall is its too, so no row stays unwritten.
    const bool writeBottomWall = K == pairs - 1;
    // A pair that writes nothing solves nothing: with many more pairs than rows, most of them.
    if (!writeRow && !writeTopWall && !writeBottomWall)
        return;
    const TklVector bt = SolvePairRow(xL, xR, xD, left.Temperature, right.Temperature);
    const TklVector br = SolvePairRow(xL, xR, xD, left.RH, right.RH);

    // The row's cells go straight to the first row this pair writes; the walls, 1 degC and
    // 0.5 % below the row, are made from it (the subtraction is exact in double). Where the
    // pair's own row is a wall row, the wall's value is the one that stays.
    double* const tempTop = SolvedTemp(0);
    double* const rhTop = SolvedRH(0);
    double* tempRow = SolvedTemp(row);
    double* rhRow = SolvedRH(row);
    double* tempBottom = SolvedTemp(h - 1);
    double* rhBottom = SolvedRH(h - 1);
    double* const tempOut = writeRow ? tempRow : writeTopWall ? tempTop : tempBottom;
    double* const rhOut = writeRow ? rhRow : writeTopWall ? rhTop : rhBottom;
    CubicRow(bt, w, tempOut);
    CubicRow(br, w, rhOut);
    const auto wall = [w](const double* From, double* To, double Off) {
        for (int32_t j = 0; j < w; ++j)
            To[j] = From[j] - Off;
    };
    if (writeTopWall && tempTop != tempOut) {
        wall(tempOut, tempTop, 1);
        wall(rhOut, rhTop, 0.5);
    }
    if (writeBottomWall && tempBottom != tempOut) {
        wall(tempOut, tempBottom, 1);
        wall(rhOut, rhBottom, 0.5);
    }
    if ((writeTopWall && tempTop == tempOut) || (writeBottomWall && tempBottom == tempOut)) {
        wall(tempOut, tempOut, 1);
        wall(rhOut, rhOut, 0.5);
    }
}
