#include "fit/GaussJordan.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <utility>

namespace corvella {

namespace {

// row[1..count] -= pivot[1..count] * factor. Rows of a matrix never overlap,
// which lets the compiler process several elements at a time; every element
// still gets exactly the same single multiply and subtract.
void SubtractScaled(double* __restrict row, const double* __restrict pivot, double factor,
                    int count) {
    for (int l = 1; l <= count; ++l)
        row[l] -= pivot[l] * factor;
}

} // namespace

int GaussJordan(RealMatrix& a, int n, RealMatrix& b, int m,
                std::vector<std::pair<int, int>>* pivots) {
    if (n < 0 || m < 0 || !a.Covers(n, n) || !b.Covers(n, m)) return kGaussSingular;
    IntegerVector indxc = IntVector(1, n);
    IntegerVector indxr = IntVector(1, n);
    IntegerVector ipiv = IntVector(1, n);
    if (!indxc || !indxr || !ipiv) return kGaussNoMemory;
    for (int j = 1; j <= n; ++j)
        ipiv[j] = 0;

    // The columns not yet pivoted, in increasing order. A row is a pivot
    // candidate exactly when its index is such a column, so the search runs
    // over this list in both directions.
    std::vector<int> freeCols;
    try {
        freeCols.reserve(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
        return kGaussNoMemory;
    }
    for (int k = 1; k <= n; ++k)
        freeCols.push_back(k);

    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j : freeCols) {
            const double* row = a[j];
            for (int k : freeCols) {
                // ">=" on purpose: ties go to the last candidate in row-then-
                // column order, and an all-zero remainder still yields a
                // (zero) pivot.
                double magnitude = std::fabs(row[k]);
                if (magnitude >= big) {
                    big = magnitude;
                    irow = j;
                    icol = k;
                }
            }
        }
        // Only a remainder made entirely of NaN leaves no candidate. (A column
        // cannot be chosen twice, since only unpivoted ones are searched.)
        if (icol == 0) return kGaussSingular;
        freeCols.erase(std::find(freeCols.begin(), freeCols.end(), icol));
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 1; l <= n; ++l)
                std::swap(a[irow][l], a[icol][l]);
            for (int l = 1; l <= m; ++l)
                std::swap(b[irow][l], b[icol][l]);
        }
        if (pivots) pivots->emplace_back(irow, icol);
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0) return kGaussZeroPivot;
        double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 1; l <= n; ++l)
            a[icol][l] *= pivinv;
        for (int l = 1; l <= m; ++l)
            b[icol][l] *= pivinv;
        const double* pivotRow = a[icol];
        const double* pivotRhs = b[icol];
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol) continue;
            double factor = a[ll][icol];
            a[ll][icol] = 0.0;
            SubtractScaled(a[ll], pivotRow, factor, n);
            SubtractScaled(b[ll], pivotRhs, factor, m);
        }
    }
    for (int l = n; l >= 1; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 1; k <= n; ++k)
            std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return kGaussOk;
}

void CovarianceExpand(RealMatrix& covar, int ma, const IntegerVector& ia, int mfit) {
    if (ma < 1 || !covar.Covers(ma, ma) || !ia.Covers(1, ma)) return;
    if (mfit < 0) mfit = 0;
    if (mfit > ma) mfit = ma;
    for (int i = mfit + 1; i <= ma; ++i)
        for (int j = 1; j <= i; ++j)
            covar[i][j] = covar[j][i] = 0.0;
    int k = mfit;
    for (int j = ma; j >= 1 && k >= 1; --j) {
        if (!ia[j]) continue;
        for (int i = 1; i <= ma; ++i)
            std::swap(covar[i][k], covar[i][j]);
        for (int i = 1; i <= ma; ++i)
            std::swap(covar[k][i], covar[j][i]);
        --k;
    }
}

} // namespace corvella
