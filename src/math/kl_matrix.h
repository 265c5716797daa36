#pragma once
// Small dense vectors and matrices of extended-precision numbers, and a Gauss-Jordan
// solver with partial pivoting. Used by the field interpolation to set up and solve its
// 4 x 4 cubic systems. No shared state: pool threads use it concurrently on their own values.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

using TExtended = long double;
using TNumberArray = std::vector<TExtended>;

TNumberArray ToNumberArray(std::span<const TExtended> A);

struct TklVector {
    TNumberArray Data;

    // Dim copies of Value; a negative Dim raises "Dimensions should be no less than 0".
    static TklVector Create(int32_t Dim, TExtended Value);
    static TklVector CreateFrom(std::span<const TExtended> A);
    static TklVector CreateFrom(std::initializer_list<TExtended> A) {
        return CreateFrom(std::span<const TExtended>(A.begin(), A.size()));
    }
    void Done() { Data.clear(); }

    int32_t Dim() const { return static_cast<int32_t>(Data.size()); }
    void SetItem(int32_t Index, TExtended Value) { Data[Index] = Value; }
    void Swap(int32_t I, int32_t J);
    TExtended Dot(const TklVector& Other) const;
    std::string ToString() const;
};

struct TklMatrix {
    int32_t Rows = 0;
    int32_t Cols = 0;
    TNumberArray Data; // row-major: element (r, c) at r * Cols + c

    static TklMatrix Create(int32_t Rows, int32_t Cols, TExtended Value);
    // Element k := A[k] while A lasts, 0 after that.
    static TklMatrix CreateFrom(int32_t Rows, int32_t Cols, std::span<const TExtended> A);
    static TklMatrix CreateFrom(int32_t Rows, int32_t Cols, std::initializer_list<TExtended> A) {
        return CreateFrom(Rows, Cols, std::span<const TExtended>(A.begin(), A.size()));
    }
    void Done() { Data.clear(); }

    TExtended& At(int32_t R, int32_t C) { return Data[static_cast<size_t>(R) * Cols + C]; }
    TExtended At(int32_t R, int32_t C) const { return Data[static_cast<size_t>(R) * Cols + C]; }

    TklVector GetRow(int32_t I) const;
    // Copies the first Cols elements of A into row I.
    void SetRow(int32_t I, std::span<const TExtended> A);
    void SetRow(int32_t I, const TklVector& V) { SetRow(I, std::span<const TExtended>(V.Data)); }
    void SwapRows(int32_t I, int32_t J);
    // Row in FromRow..ToRow with the largest magnitude in column Col; ties keep the earlier row.
    int32_t FindPivot(int32_t Col, int32_t FromRow, int32_t ToRow) const;
    TklVector MulVector(const TklVector& V) const;
    std::string ToString() const;

    // Solves M * X = B in place (B becomes X, M is reduced to a diagonal). False when a
    // pivot is exactly 0; M and B are then left as far as they were reduced.
    bool Solve(TklVector& B);
};

// (x^3, x^2, x, 1): dotted with (a, b, c, d) it gives the cubic's value at x.
TklVector CubicValueRow(TExtended x);
// (3x^2, 2x, 1, 0): dotted with (a, b, c, d) it gives the cubic's slope at x.
TklVector CubicSlopeRow(TExtended x);

// Diagnostic trace of the solver. Lines are formatted only while a sink is installed;
// without one (the normal case) tracing costs nothing.
using TTraceSink = void (*)(const std::string& Line);
void SetTraceSink(TTraceSink Sink);
bool TraceEnabled();
void Trace(const char* Fmt, const std::string& Arg);
