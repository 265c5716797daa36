/*
 * Does dense vector and matrix arithmetic, solves linear systems in place by Gauss-Jordan
 * elimination, and can trace the solver as text. Elements lie in a flat array and indices aren't
 * range checked, so callers must pass valid ones. Solve chooses its rows with FindPivot and, while
 * a trace sink is installed, keeps a copy of M so that M*X can be printed for comparison with B.
 * The sink pointer is the one thing threads share, and it is atomic.
 */
#include "math/kl_matrix.h"

#include "support/exception.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <utility>

namespace {

std::atomic<TTraceSink> traceSink{nullptr};

// The format must hold exactly one long double conversion. snprintf returns the length the full
// text would need, so the count is capped at the 63 characters that fit.
void AppendNumber(std::string& out, const char* fmt, TExtended v) {
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, fmt, v);
    if (n > 0)
        out.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
}

} // namespace

TNumberArray ToNumberArray(std::span<const TExtended> A) {
    return TNumberArray(A.begin(), A.end());
}

// ---- TklVector ----

TklVector TklVector::Create(int32_t Dim, TExtended Value) {
    if (Dim < 0)
        throw Exception("Dimensions should be no less than 0");
    return TklVector{TNumberArray(static_cast<size_t>(Dim), Value)};
}

TklVector TklVector::CreateFrom(std::span<const TExtended> A) {
    return TklVector{ToNumberArray(A)};
}

void TklVector::Swap(int32_t I, int32_t J) {
    std::swap(Data[I], Data[J]);
}

TExtended TklVector::Dot(const TklVector& Other) const {
    if (Data.size() != Other.Data.size())
        throw Exception("Can't dot product two vectors of different dimensions");
    TExtended sum = 0;
    for (size_t i = 0; i < Data.size(); ++i)
        sum += Data[i] * Other.Data[i];
    return sum;
}

std::string TklVector::ToString() const {
    std::string s = "[";
    for (size_t i = 0; i < Data.size(); ++i) {
        if (i > 0)
            s += ' ';
        AppendNumber(s, "%Le", Data[i]);
    }
    s += ']';
    return s;
}

// ---- TklMatrix ----

TklMatrix TklMatrix::Create(int32_t Rows, int32_t Cols, TExtended Value) {
    // Both factors are widened before multiplying, so the product isn't formed in 32 bits.
    return TklMatrix{Rows, Cols, TNumberArray(static_cast<size_t>(Rows) * static_cast<size_t>(Cols), Value)};
}

TklMatrix TklMatrix::CreateFrom(int32_t Rows, int32_t Cols, std::span<const TExtended> A) {
    TklMatrix m{Rows, Cols, TNumberArray(static_cast<size_t>(Rows) * static_cast<size_t>(Cols), 0)};
    const size_t n = std::min(m.Data.size(), A.size());
    std::copy_n(A.begin(), n, m.Data.begin());
    return m;
}

TklVector TklMatrix::GetRow(int32_t I) const {
    const auto first = Data.begin() + static_cast<ptrdiff_t>(I) * Cols;
    return TklVector{TNumberArray(first, first + Cols)};
}

void TklMatrix::SetRow(int32_t I, std::span<const TExtended> A) {
    // A must hold at least Cols elements; the length isn't checked.
    std::copy_n(A.begin(), Cols, Data.begin() + static_cast<ptrdiff_t>(I) * Cols);
}

void TklMatrix::SwapRows(int32_t I, int32_t J) {
    for (int32_t c = 0; c < Cols; ++c)
        std::swap(At(I, c), At(J, c));
}

int32_t TklMatrix::FindPivot(int32_t Col, int32_t FromRow, int32_t ToRow) const {
    TExtended best = std::fabs(At(FromRow, Col));
    int32_t result = FromRow;
    for (int32_t i = FromRow + 1; i <= ToRow; ++i) {
        const TExtended v = std::fabs(At(i, Col));
        if (v > best) {
            best = v;
            result = i;
        }
    }
    return result;
}

TklVector TklMatrix::MulVector(const TklVector& V) const {
    if (V.Dim() != Cols)
        throw Exception("Maxtrix's col count must equal to vector's dimension when M*V");
    TklVector result{TNumberArray(static_cast<size_t>(Rows))};
    for (int32_t i = 0; i < Rows; ++i)
        result.Data[i] = GetRow(i).Dot(V);
    return result;
}

std::string TklMatrix::ToString() const {
    std::string s = "[";
    for (int32_t r = 0; r < Rows; ++r) {
        if (r > 0)
            s += ';';
        for (int32_t c = 0; c < Cols; ++c)
            AppendNumber(s, " %Le", At(r, c));
    }
    s += ']';
    return s;
}

// M must be square and B as long as M has rows. Each pivot row clears its column both below and
// above, so no back substitution is needed. For M = (2 1; 1 3) and B = (5, 10), column 0 uses f =
// 0.5 and gives row 1 = (0, 2.5), B = (5, 7.5); column 1 uses f = 0.4 and gives B = (2, 7.5);
// dividing by the diagonal 2 and 2.5 yields X = (1, 3).
bool TklMatrix::Solve(TklVector& B) {
    // The copy only serves the trace's check line M*X.
    const bool tracing = TraceEnabled();
    TklMatrix original;
    if (tracing) {
        original = CreateFrom(Rows, Cols, Data);
        Trace("M=%s", ToString());
        Trace("B=%s", B.ToString());
    }
    for (int32_t c = 0; c < Cols; ++c) {
        if (c < Cols - 1) {
            // Rows above c already served as pivots, so only c and below may be chosen. The last
            // column has no other row left to try.
            const int32_t p = FindPivot(c, c, Rows - 1);
            if (p != c) {
                SwapRows(c, p);
                // A row and its right-hand side are one equation, so they must move together.
                B.Swap(c, p);
            }
        }
        const TExtended pivot = At(c, c);
        // The pivot has the largest magnitude among the remaining rows, so 0 means none of them
        // can serve. The test is exact: a tiny pivot passes and the result may be inaccurate.
        if (pivot == 0)
            return false;
        for (int32_t r = 0; r < Rows; ++r) {
            if (r == c || At(r, c) == 0)
                continue;
            const TExtended f = At(r, c) / pivot;
            // Columns before c are already 0 in the pivot row. The factor is computed beforehand
            // because the first step overwrites the element it comes from.
            for (int32_t k = c; k < Cols; ++k)
                At(r, k) -= f * At(c, k);
            // Rounding could leave a small remainder, so the zero is stored outright.
            At(r, c) = 0;
            B.Data[r] -= f * B.Data[c];
        }
    }
    // No division by 0 here: each diagonal element passed the pivot test and later columns don't
    // change it.
    for (int32_t r = 0; r < Rows; ++r)
        B.Data[r] /= At(r, r);
    if (tracing) {
        Trace("X=%s", B.ToString());
        Trace("M*X=%s", original.MulVector(B).ToString());
    }
    return true;
}

TklVector CubicValueRow(TExtended x) {
    return TklVector{{x * x * x, x * x, x, 1}};
}

TklVector CubicSlopeRow(TExtended x) {
    return TklVector{{3 * x * x, 2 * x, 1, 0}};
}

// ---- trace ----

void SetTraceSink(TTraceSink Sink) {
    traceSink.store(Sink);
}

bool TraceEnabled() {
    return traceSink.load(std::memory_order_relaxed) != nullptr;
}

void Trace(const char* Fmt, const std::string& Arg) {
    // Loaded once, so the test and the call use the same pointer even if another thread changes
    // the sink in between.
    const TTraceSink sink = traceSink.load();
    if (!sink)
        return;
    // This call only measures; Fmt must take exactly one string argument.
    const int n = std::snprintf(nullptr, 0, Fmt, Arg.c_str());
    if (n < 0)
        return;
    std::string line(static_cast<size_t>(n), '\0');
    // The extra byte lets snprintf put its terminator where the string keeps its own.
    std::snprintf(line.data(), line.size() + 1, Fmt, Arg.c_str());
    sink(line);
}
