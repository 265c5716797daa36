// Interpolation of the temperature and relative-humidity grids from the two rows of
// machines. Across the room each facing pair defines one grid row by a cubic in the column
// index; along the room the rows between pairs are blended smoothly; the end walls are set a
// little cooler and drier than the nearest pair.

#include "model/work_room_layout.h"

#include "support/thread_pool.h"

namespace {

// At most this many threads per pass, the calling thread among them.
constexpr int32_t kMaxThreads = 4;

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

} // namespace

void TWorkRoomMachineLayout::ComputeFields(TWorkRoomMachineLayout* /*Sender*/) {
    FillMissingReadings();
    const int32_t w = std::max(0, GridWidth);
    const int32_t h = std::max(0, GridHeight);
    const size_t cells = static_cast<size_t>(w) * static_cast<size_t>(h);
    TempGrid.resize(cells);
    RHGrid.resize(cells);
    const int32_t pairs = MachineCount / 2;
    if (cells == 0 || pairs == 0)
        return;
    DoParallel([this](int32_t k) { ComputePairRow(k); }, 0, pairs - 1, kMaxThreads);
    DoParallel([this](int32_t k) { BlendRows(k); }, 0, pairs - 1, kMaxThreads);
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

    // Each cell is the cubic's dot product with (x^3, x^2, x, 1), term by term in that order
    // and in extended precision, as TklVector::Dot computes it; only the result is rounded to
    // double. The walls take 1 degC and 0.5 % off the rounded value, which is exact in double.
    const TExtended t0 = bt.Data[0], t1 = bt.Data[1], t2 = bt.Data[2], t3 = bt.Data[3];
    const TExtended r0 = br.Data[0], r1 = br.Data[1], r2 = br.Data[2], r3 = br.Data[3];
    double* tempRow = TempGrid.data() + static_cast<size_t>(row) * w;
    double* rhRow = RHGrid.data() + static_cast<size_t>(row) * w;
    double* tempBottom = TempGrid.data() + static_cast<size_t>(h - 1) * w;
    double* rhBottom = RHGrid.data() + static_cast<size_t>(h - 1) * w;
    for (int32_t j = 0; j < w; ++j) {
        const TExtended x = j;
        const TExtended x2 = x * x;
        const TExtended x3 = x2 * x;
        TExtended tl = t0 * x3;
        tl += t1 * x2;
        tl += t2 * x;
        tl += t3;
        TExtended rl = r0 * x3;
        rl += r1 * x2;
        rl += r2 * x;
        rl += r3;
        const double t = static_cast<double>(tl);
        const double rh = static_cast<double>(rl);
        if (writeRow) {
            tempRow[j] = t;
            rhRow[j] = rh;
        }
        if (writeTopWall) {
            TempGrid[j] = t - 1;
            RHGrid[j] = rh - 0.5;
        }
        if (writeBottomWall) {
            tempBottom[j] = t - 1;
            rhBottom[j] = rh - 0.5;
        }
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
        // Plain double arithmetic the compiler vectorises; no contraction into fused
        // multiply-add (see CMakeLists.txt), so every build gives the same cells.
        for (int32_t j = 0; j < w; ++j) {
            tempR[j] = (tempE[j] - tempA[j]) * s + tempA[j];
            rhR[j] = (rhE[j] - rhA[j]) * s + rhA[j];
        }
    }
}
