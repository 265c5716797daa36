/*
 * Exercises extended-precision vectors and row-major matrices, from plain arithmetic up to solving
 * M*X=B. The solver works in place: it reduces M to a diagonal and overwrites B with X, so a check
 * that needs the original system must build it anew. Vector and matrix misuse is checked through
 * the thrown text, while a singular system is reported by a false result. The last test routes the
 * solver's trace lines into a shared list through a sink, which has to be detached again
 * afterwards.
 */
#include "math/kl_matrix.h"

#include "support/exception.h"

#include "common/error_of.h"
#include <gmock/gmock.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using ::testing::ElementsAre;

TEST(KlVector, DotSumsProductsInOrder) {
    EXPECT_EQ(TklVector::CreateFrom({1, 2, 3}).Dot(TklVector::CreateFrom({4, 5, 6})), 32);
    // Two empty vectors have equal dimensions, so this is a valid product whose empty sum is 0.
    EXPECT_EQ(TklVector::Create(0, 1).Dot(TklVector::Create(0, 2)), 0);
    // Extended precision: 1 + 2^-60 - 1 survives where a double would lose it.
    const TExtended tiny = 1.0L / (1ULL << 60);
    EXPECT_EQ(TklVector::CreateFrom({1, tiny, -1}).Dot(TklVector::CreateFrom({1, 1, 1})), tiny);
}

TEST(KlMatrix, ErrorsCarryTheirExactMessages) {
    const struct {
        const char* what;
        std::function<void()> call;
        // Compared as a whole, so rewording a thrown text needs the same change here.
        const char* message;
    } cases[] = {
        {"dot of dimensions 3 and 4", [] { (void)TklVector::Create(3, 1).Dot(TklVector::Create(4, 1)); },
         "Can't dot product two vectors of different dimensions"},
        {"vector of dimension -1", [] { (void)TklVector::Create(-1, 0); },
         "Dimensions should be no less than 0"},
        {"2x3 matrix times a vector of 2",
         [] { (void)TklMatrix::Create(2, 3, 1).MulVector(TklVector::Create(2, 1)); },
         "Maxtrix's col count must equal to vector's dimension when M*V"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.message) << c.what;
}

TEST(KlVector, CreateAndToString) {
    const TklVector empty = TklVector::Create(0, 5);
    EXPECT_EQ(empty.Dim(), 0);
    EXPECT_EQ(empty.ToString(), "[]");
    EXPECT_THAT(TklVector::Create(3, 2.5L).Data, ElementsAre(2.5L, 2.5L, 2.5L));
    EXPECT_EQ(TklVector::CreateFrom({1, -2}).ToString(), "[1.000000e+00 -2.000000e+00]");

    TklVector v = TklVector::CreateFrom({1, 2, 3});
    v.Swap(0, 2);
    v.SetItem(1, 7);
    // The swap gives 3, 2, 1, then index 1 becomes 7.
    EXPECT_THAT(v.Data, ElementsAre(3, 7, 1));
    v.Done();
    EXPECT_EQ(v.Dim(), 0);
}

TEST(KlMatrix, CreateFromPadsWithZeros) {
    const TklMatrix m = TklMatrix::CreateFrom(2, 2, {1, 2, 3});
    EXPECT_THAT(m.GetRow(0).Data, ElementsAre(1, 2));
    EXPECT_THAT(m.GetRow(1).Data, ElementsAre(3, 0));
    EXPECT_EQ(m.ToString(), "[ 1.000000e+00 2.000000e+00; 3.000000e+00 0.000000e+00]");
    // Longer input than the matrix holds: the rest is ignored.
    EXPECT_THAT(TklMatrix::CreateFrom(1, 2, {4, 5, 6}).Data, ElementsAre(4, 5));
}

TEST(KlMatrix, RowOperations) {
    TklMatrix m = TklMatrix::Create(3, 2, 0);
    m.SetRow(0, TklVector::CreateFrom({1, 2}));
    m.SetRow(2, TklVector::CreateFrom({5, 6, 99})); // only the first Cols elements
    m.SwapRows(0, 2);
    EXPECT_THAT(m.Data, ElementsAre(5, 6, 0, 0, 1, 2));
    // Row 0 gives 5*1 + 6*10 = 65 and row 2 gives 1*1 + 2*10 = 21.
    EXPECT_THAT(m.MulVector(TklVector::CreateFrom({1, 10})).Data, ElementsAre(65, 0, 21));
}

TEST(KlMatrix, FindPivotTakesLargestMagnitudeAndKeepsEarlierOnTies) {
    const TklMatrix m = TklMatrix::CreateFrom(4, 1, {1, -3, 3, 2});
    // Rows 1 and 2 tie at magnitude 3, so row 1 wins; the next search starts at row 2 and can't
    // see it.
    EXPECT_EQ(m.FindPivot(0, 0, 3), 1);
    EXPECT_EQ(m.FindPivot(0, 2, 3), 2);
    EXPECT_EQ(m.FindPivot(0, 0, 0), 0);
}

TEST(KlMatrix, Solve) {
    const struct {
        const char* what;
        int n;
        std::vector<TExtended> m;
        std::vector<TExtended> b;
        bool ok;
        std::vector<TExtended> x;
    } cases[] = {
        {"rows swapped by the pivot search", 2, {0, 1, 1, 0}, {2, 3}, true, {3, 2}},
        {"singular at the second column", 2, {1, 2, 2, 4}, {1, 1}, false, {}},
        {"identity leaves B alone", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, {7, -8, 9}, true, {7, -8, 9}},
        {"3x3 system", 3, {2, 1, -1, -3, -1, 2, -2, 1, 2}, {8, -11, -3}, true, {2, 3, -1}},
        {"zero in the last column needs no pivot search", 2, {1, 1, 1, 1}, {1, 2}, false, {}},
    };
    for (const auto& c : cases) {
        // Built afresh for each case, because Solve changes both M and B.
        TklMatrix m = TklMatrix::CreateFrom(c.n, c.n, c.m);
        TklVector b = TklVector::CreateFrom(c.b);
        EXPECT_EQ(m.Solve(b), c.ok) << c.what;
        if (!c.ok)
            continue;
        // Stops the test on a wrong size, since the loop below indexes b by c.n.
        ASSERT_EQ(b.Dim(), c.n) << c.what;
        for (int i = 0; i < c.n; ++i)
            EXPECT_NEAR(static_cast<double>(b.Data[i]), static_cast<double>(c.x[i]), 1e-15)
                << c.what << " x" << i;
        // M is left reduced to a diagonal.
        for (int r = 0; r < c.n; ++r)
            for (int col = 0; col < c.n; ++col)
                if (r != col) {
                    // Exactly zero, with no tolerance; the diagonal itself isn't checked and
                    // needn't be 1.
                    EXPECT_EQ(m.At(r, col), 0) << c.what;
                }
    }
}

TEST(KlMatrix, CubicRows) {
    // The powers of x from cube down to 1; the slope row holds their derivatives, so x = 2 gives
    // 3*4, 2*2, 1, 0.
    EXPECT_THAT(CubicValueRow(2).Data, ElementsAre(8, 4, 2, 1));
    EXPECT_THAT(CubicSlopeRow(2).Data, ElementsAre(12, 4, 1, 0));
    EXPECT_THAT(CubicSlopeRow(0).Data, ElementsAre(0, 0, 1, 0));
    EXPECT_THAT(CubicValueRow(-1).Data, ElementsAre(-1, 1, -1, 1));
}

namespace {
std::vector<std::string> traced;
void Collect(const std::string& line) {
    traced.push_back(line);
}
} // namespace

TEST(KlMatrix, SolveTracesItsSystemAndCheck) {
    traced.clear();
    // The sink outlives this call to Solve, so it is reset to null before the checks.
    SetTraceSink(&Collect);
    TklMatrix m = TklMatrix::CreateFrom(2, 2, {0, 1, 1, 0});
    TklVector b = TklVector::CreateFrom({2, 3});
    EXPECT_TRUE(m.Solve(b));
    SetTraceSink(nullptr);
    // M*X is computed with M as it was before the reduction: {0*3 + 1*2, 1*3 + 0*2} gives B back.
    EXPECT_THAT(traced, ElementsAre("M=[ 0.000000e+00 1.000000e+00; 1.000000e+00 0.000000e+00]",
                                    "B=[2.000000e+00 3.000000e+00]", "X=[3.000000e+00 2.000000e+00]",
                                    "M*X=[2.000000e+00 3.000000e+00]"));
    // Without a sink nothing is produced.
    traced.clear();
    TklMatrix again = TklMatrix::CreateFrom(2, 2, {0, 1, 1, 0});
    // Here b still holds the earlier solution {3, 2}, which serves as a new right-hand side; only
    // success and silence matter.
    EXPECT_TRUE(again.Solve(b));
    EXPECT_TRUE(traced.empty());
}
