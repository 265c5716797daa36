// Interpolation of the temperature and relative-humidity grids from the two rows of
// machines. Across the room each facing pair defines one grid row by a cubic in the column
// index; along the room the rows between pairs are blended smoothly; the end walls are set a
// little cooler and drier than the nearest pair.

#include "model/work_room_layout.h"

#include "support/cpu_features.h"
#include "support/thread_pool.h"

#include <algorithm>

#ifdef ZUDAZU_X86_DISPATCH
#include <immintrin.h>
#endif

namespace {

// At most this many threads per pass, the calling thread among them.
constexpr int32_t kMaxThreads = 4;
// Tasks per pass when there are more pairs than that: enough to share the work evenly.
constexpr int32_t kTasksPerPass = 32;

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
    const int32_t w = std::max(0, GridWidth);
    const int32_t h = std::max(0, GridHeight);
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    TempGrid.resize(cells);
    RHGrid.resize(cells);
    const int32_t pairs = MachineCount / 2;
    if (cells == 0)
        return;
    // Without a pair no row is computed: the grids hold zeros, not what the memory held.
    if (pairs == 0) {
        std::fill(TempGrid.begin(), TempGrid.end(), 0.0);
        std::fill(RHGrid.begin(), RHGrid.end(), 0.0);
        return;
    }
    // A task is a run of neighbouring pairs: with many pairs a task per pair has the threads
    // taking turns along the grids, each one's writes jumping a few rows at every step.
    const int32_t perTask = std::max(1, pairs / kTasksPerPass);
    const int32_t tasks = (pairs + perTask - 1) / perTask;
    const auto run = [pairs, perTask](int32_t Task, const auto& Pair) {
        for (int32_t k = Task * perTask; k < std::min(pairs, (Task + 1) * perTask); ++k)
            Pair(k);
    };
    DoParallel([&](int32_t t) { run(t, [this](int32_t k) { ComputePairRow(k); }); }, 0, tasks - 1,
               kMaxThreads);
    DoParallel([&](int32_t t) { run(t, [this](int32_t k) { BlendRows(k); }); }, 0, tasks - 1, kMaxThreads);
}

void TWorkRoomMachineLayout::FillMissingReadings() {
    for (int32_t i = 0; i < MachineCount; ++i) {
        TMachinePos& m = Machines[i];
        if (m.RH != 0)
            continue;
        const int32_t p = PrevWithReading(i);
        const int32_t n = NextWithReading(i);
        if (p >= 0 && n >= 0) {
            m.Temperature = (Machines[n].Temperature + Machines[p].Temperature) * 0.5;
            m.RH = (Machines[n].RH + Machines[p].RH) * 0.5;
        } else if (p >= 0 || n >= 0) {
            const TMachinePos& from = Machines[p >= 0 ? p : n];
            m.Temperature = from.Temperature;
            m.RH = from.RH;
        }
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

    const TklVector bt = SolvePairRow(xL, xR, xD, left.Temperature, right.Temperature);
    const TklVector br = SolvePairRow(xL, xR, xD, left.RH, right.RH);

    // On grids with fewer rows than pairs several pairs share a row. Each cell gets exactly
    // one writer, the one whose write would come last if the tasks ran one after another in
    // pair order: a shared pair row goes to the last pair on it, wall row 0 to pair 0 unless
    // a later pair also sits on row 0, and wall row H - 1 to the last pair.
    const bool writeRow = K == pairs - 1 || Machines[K + 1].Row != row;
    const bool writeTopWall = K == 0 && (pairs == 1 || Machines[1].Row != 0);
    // With a single pair the bottom wall is its too, so no row stays unwritten.
    const bool writeBottomWall = K == pairs - 1;
    if (!writeRow && !writeTopWall && !writeBottomWall)
        return;

    // The row's cells go straight to the first row this pair writes; the walls, 1 degC and
    // 0.5 % below the row, are made from it (the subtraction is exact in double). Where the
    // pair's own row is a wall row, the wall's value is the one that stays.
    double* const tempTop = TempGrid.data();
    double* const rhTop = RHGrid.data();
    double* tempRow = TempGrid.data() + static_cast<size_t>(row) * w;
    double* rhRow = RHGrid.data() + static_cast<size_t>(row) * w;
    double* tempBottom = TempGrid.data() + static_cast<size_t>(h - 1) * w;
    double* rhBottom = RHGrid.data() + static_cast<size_t>(h - 1) * w;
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

void TWorkRoomMachineLayout::BlendRows(int32_t K) {
    const int32_t pairs = MachineCount / 2;
    const int32_t w = GridWidth;
    const int32_t a = K == 0 ? 0 : Machines[K - 1].Row;
    const int32_t e = K == pairs - 1 ? GridHeight - 1 : Machines[K].Row;
    if (e <= a + 1)
        return;
    const double* tempA = TempGrid.data() + static_cast<size_t>(a) * w;
    const double* tempE = TempGrid.data() + static_cast<size_t>(e) * w;
    const double* rhA = RHGrid.data() + static_cast<size_t>(a) * w;
    const double* rhE = RHGrid.data() + static_cast<size_t>(e) * w;
    for (int32_t r = a + 1; r < e; ++r) {
        // The smoothstep weight, in extended precision as before, rounded once.
        const TExtended tl = static_cast<TExtended>(r - a) / (e - a);
        const double s = static_cast<double>((3 - 2 * tl) * tl * tl);
        double* tempR = TempGrid.data() + static_cast<size_t>(r) * w;
        double* rhR = RHGrid.data() + static_cast<size_t>(r) * w;
        BlendRow(tempA, tempE, s, tempR, w);
        BlendRow(rhA, rhE, s, rhR, w);
    }
}
