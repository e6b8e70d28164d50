/*
 * Checks the 1-based vector and matrix storage and the Gauss-Jordan solver built on it. Storage
 * comes from Vector, IntVector and Matrix by index bounds. It is null on bad bounds or on an
 * allocation made to fail by FailAllocationAfter, and is released with FreeVector and FreeMatrix.
 * GaussJordan overwrites its matrix with the inverse and its right-hand sides with the solutions,
 * and can report the pivots it chose. CovarianceExpand spreads a packed covariance block over the
 * fitted indices.
 */
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "fit/FitStorage.h"
#include "fit/GaussJordan.h"

namespace corvella {
namespace {

// Copies nested rows into a 1-based matrix of the same shape. rows must hold at least one row, and
// every row as many entries as the first.
RealMatrix FromRows(const std::vector<std::vector<double>>& rows) {
    int n = static_cast<int>(rows.size());
    int m = static_cast<int>(rows[0].size());
    RealMatrix a = Matrix(1, n, 1, m);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j)
            a[i][j] = rows[i - 1][j - 1];
    return a;
}

TEST(FitStorage, VectorsAndMatricesAreAddressedByTheirBounds) {
    RealVector v = Vector(1, 5);
    ASSERT_TRUE(v);
    // A fresh vector reads zero at every index of its range.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(v[i], 0.0);
    v[5] = 2.5;
    // Covers holds only when the asked span lies inside the allocated bounds, so 1..6 fails on a
    // 1..5 vector.
    EXPECT_TRUE(v.Covers(1, 5));
    EXPECT_FALSE(v.Covers(1, 6));

    RealMatrix m = Matrix(1, 3, 1, 2);
    ASSERT_TRUE(m);
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 2; ++j)
            m[i][j] = 10 * i + j;
    // Rows must not overlap: writing one row leaves the others intact.
    EXPECT_EQ(m[1][2], 12);
    EXPECT_EQ(m[2][1], 21);
    EXPECT_EQ(m[3][2], 32);
    // For a matrix the arguments are the highest row and column, so a 3 by 2 matrix covers (3, 2)
    // but not (2, 3).
    EXPECT_TRUE(m.Covers(3, 2));
    EXPECT_FALSE(m.Covers(2, 3));

    // Freeing takes the lower bounds used at allocation and leaves the handle null.
    FreeMatrix(m, 1, 1);
    EXPECT_FALSE(m);
    FreeVector(v, 1);
    EXPECT_FALSE(v);
}

TEST(FitStorage, EmptyRangesAreLiveButBadBoundsAndFailuresAreNull) {
    // An empty range such as 1..0 still gives a live handle. A negative lower bound, an upper
    // bound more than one below the lower, or a negative column bound gives null.
    EXPECT_TRUE(Vector(1, 0));
    EXPECT_TRUE(Matrix(1, 0, 1, 1));
    EXPECT_FALSE(Vector(-1, 3));
    EXPECT_FALSE(Vector(5, 2));
    EXPECT_FALSE(Matrix(1, 2, 1, -4));

    // Counting starts at this call. With 2, the first allocation after it succeeds, the second
    // fails, and later ones succeed again. With 1 the very next one fails, and 0 switches the
    // failure off.
    FailAllocationAfter(2);
    EXPECT_TRUE(IntVector(1, 3));
    EXPECT_FALSE(IntVector(1, 3));
    EXPECT_TRUE(IntVector(1, 3)); // the failure happens once
    FailAllocationAfter(1);
    EXPECT_FALSE(Matrix(1, 2, 1, 2));
    FailAllocationAfter(0);
}

TEST(GaussJordan, SolvesAndInvertsAGeneralSystem) {
    std::vector<std::vector<double>> rows = {{2, 1, -1}, {-3, -1, 2}, {-2, 1, 2}};
    RealMatrix a = FromRows(rows);
    RealMatrix b = FromRows({{8, 1}, {-11, 0}, {-3, 0}});
    // On success a holds the inverse and b the solutions. The first column solves 2x + y - z = 8,
    // -3x - y + 2z = -11, -2x + y + 2z = -3, giving (2, 3, -1). The original entries are kept in
    // rows for the check below.
    ASSERT_EQ(GaussJordan(a, 3, b, 2), kGaussOk);
    EXPECT_NEAR(b[1][1], 2, 1e-12);
    EXPECT_NEAR(b[2][1], 3, 1e-12);
    EXPECT_NEAR(b[3][1], -1, 1e-12);
    // The second right-hand side is the first unit vector: its solution is
    // the first column of the inverse.
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(b[i][2], a[i][1], 1e-12);
    // The kept original times the returned inverse must give the identity to rounding.
    for (int i = 1; i <= 3; ++i)
        for (int j = 1; j <= 3; ++j) {
            double s = 0;
            for (int k = 1; k <= 3; ++k)
                s += rows[i - 1][k - 1] * a[k][j];
            EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-12) << i << "," << j;
        }
}

TEST(GaussJordan, UndoesTheColumnPermutationOfOffDiagonalPivots) {
    RealMatrix a = FromRows({{0, 3}, {3, 0}});
    RealMatrix b = FromRows({{6}, {9}});
    std::vector<std::pair<int, int>> pivots;
    ASSERT_EQ(GaussJordan(a, 2, b, 1, &pivots), kGaussOk);
    // Both elements have magnitude 3: the later one (row 2) wins.
    ASSERT_EQ(pivots.size(), 2u);
    EXPECT_EQ(pivots[0], std::make_pair(2, 1));
    // The pivots sit off the diagonal, so the solver must swap the columns back. The inverse of
    // [[0, 3], [3, 0]] is [[0, 1/3], [1/3, 0]], and 3y = 6, 3x = 9 gives (3, 2).
    EXPECT_NEAR(a[1][1], 0, 1e-15);
    EXPECT_NEAR(a[1][2], 1.0 / 3, 1e-15);
    EXPECT_NEAR(a[2][1], 1.0 / 3, 1e-15);
    EXPECT_NEAR(a[2][2], 0, 1e-15);
    EXPECT_NEAR(b[1][1], 3, 1e-14);
    EXPECT_NEAR(b[2][1], 2, 1e-14);
}

TEST(GaussJordan, TiesGoToTheLastCandidateInRowThenColumnOrder) {
    RealMatrix a = FromRows({{1, -1, 1}, {-1, 1, 1}, {1, 1, -1}});
    RealMatrix b = FromRows({{1}, {1}, {1}});
    std::vector<std::pair<int, int>> pivots;
    ASSERT_EQ(GaussJordan(a, 3, b, 1, &pivots), kGaussOk);
    ASSERT_EQ(pivots.size(), 3u);
    // Every entry has magnitude 1, so the first pivot is (3, 3), the last cell in row-then-column
    // order.
    EXPECT_EQ(pivots[0], std::make_pair(3, 3));
    // Solution of the system: x = (1, 1, 1).
    for (int i = 1; i <= 3; ++i)
        EXPECT_NEAR(b[i][1], 1, 1e-14);

    // On diag(2, -2) the magnitudes tie again: (2, 2) is taken first, then (1, 1), giving 4/2 = 2
    // and 4/-2 = -2.
    RealMatrix d = FromRows({{2, 0}, {0, -2}});
    RealMatrix e = FromRows({{4}, {4}});
    pivots.clear();
    ASSERT_EQ(GaussJordan(d, 2, e, 1, &pivots), kGaussOk);
    EXPECT_EQ(pivots[0], std::make_pair(2, 2));
    EXPECT_EQ(pivots[1], std::make_pair(1, 1));
    EXPECT_NEAR(e[1][1], 2, 1e-15);
    EXPECT_NEAR(e[2][1], -2, 1e-15);
}

TEST(GaussJordan, ReportsSingularMatrices) {
    RealMatrix a = FromRows({{1, 2}, {2, 4}});
    RealMatrix b = FromRows({{1}, {2}});
    // The second row is twice the first, so elimination meets a zero pivot.
    EXPECT_EQ(GaussJordan(a, 2, b, 1), kGaussZeroPivot);

    RealMatrix zero = FromRows({{0, 0}, {0, 0}});
    RealMatrix z = FromRows({{1}, {1}});
    EXPECT_EQ(GaussJordan(zero, 2, z, 1), kGaussZeroPivot);

    double nan = std::numeric_limits<double>::quiet_NaN();
    RealMatrix bad = FromRows({{nan, nan}, {nan, nan}});
    RealMatrix c = FromRows({{1}, {1}});
    // A matrix of NaN is reported as kGaussSingular, a different code from the zero pivots above.
    EXPECT_EQ(GaussJordan(bad, 2, c, 1), kGaussSingular);

    // A matrix too small for the order asked for is refused, not overrun.
    RealMatrix small = FromRows({{1, 0}, {0, 1}});
    RealMatrix r = FromRows({{1}, {1}});
    EXPECT_EQ(GaussJordan(small, 3, r, 1), kGaussSingular);

    RealMatrix ok = FromRows({{1, 0}, {0, 1}});
    RealMatrix rhs = FromRows({{1}, {1}});
    // The matrices are built before the failure is armed, so the allocation that fails is the
    // second one made inside GaussJordan.
    FailAllocationAfter(2);
    EXPECT_EQ(GaussJordan(ok, 2, rhs, 1), kGaussNoMemory);
    FailAllocationAfter(0);
}

TEST(CovarianceExpand, SpreadsThePackedBlockOverTheFittedIndices) {
    RealMatrix c = Matrix(1, 4, 1, 4);
    // The 99s stand for what the solve left outside the packed 2 by 2 block. Expansion must
    // overwrite them with zeros.
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            c[i][j] = 99; // leftovers of the solve
    c[1][1] = 1;
    c[1][2] = c[2][1] = 2;
    c[2][2] = 3;
    IntegerVector ia = IntVector(1, 4);
    ia[2] = 1;
    ia[4] = 1;
    // IntVector starts at zero, so only indices 2 and 4 are marked fitted. The packed (1,1), (1,2)
    // and (2,2) must land at (2,2), (2,4) and (4,4), with symmetry kept.
    CovarianceExpand(c, 4, ia, 2);
    double expected[5][5] = {};
    expected[2][2] = 1;
    expected[2][4] = expected[4][2] = 2;
    expected[4][4] = 3;
    for (int i = 1; i <= 4; ++i)
        for (int j = 1; j <= 4; ++j)
            EXPECT_EQ(c[i][j], expected[i][j]) << i << "," << j;
}

} // namespace
} // namespace corvella
