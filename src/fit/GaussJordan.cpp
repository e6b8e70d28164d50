#include "fit/GaussJordan.h"

#include <cmath>
#include <utility>

namespace corvella {

int GaussJordan(RealMatrix& a, int n, RealMatrix& b, int m,
                std::vector<std::pair<int, int>>* pivots) {
    if (n < 0 || m < 0 || !a.Covers(n, n) || !b.Covers(n, m)) return kGaussSingular;
    IntegerVector indxc = IntVector(1, n);
    IntegerVector indxr = IntVector(1, n);
    IntegerVector ipiv = IntVector(1, n);
    if (!indxc || !indxr || !ipiv) return kGaussNoMemory;
    for (int j = 1; j <= n; ++j) ipiv[j] = 0;

    for (int i = 1; i <= n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j = 1; j <= n; ++j) {
            if (ipiv[j] == 1) continue;
            for (int k = 1; k <= n; ++k) {
                if (ipiv[k] == 0) {
                    // ">=" on purpose: ties go to the last candidate, and an
                    // all-zero remainder still yields a (zero) pivot.
                    double magnitude = std::fabs(a[j][k]);
                    if (magnitude >= big) {
                        big = magnitude;
                        irow = j;
                        icol = k;
                    }
                } else if (ipiv[k] > 1) {
                    return kGaussSingular;
                }
            }
        }
        // Only a remainder made entirely of NaN leaves no candidate.
        if (icol == 0) return kGaussSingular;
        ++ipiv[icol];
        if (irow != icol) {
            for (int l = 1; l <= n; ++l) std::swap(a[irow][l], a[icol][l]);
            for (int l = 1; l <= m; ++l) std::swap(b[irow][l], b[icol][l]);
        }
        if (pivots) pivots->emplace_back(irow, icol);
        indxr[i] = irow;
        indxc[i] = icol;
        if (a[icol][icol] == 0.0) return kGaussZeroPivot;
        double pivinv = 1.0 / a[icol][icol];
        a[icol][icol] = 1.0;
        for (int l = 1; l <= n; ++l) a[icol][l] *= pivinv;
        for (int l = 1; l <= m; ++l) b[icol][l] *= pivinv;
        for (int ll = 1; ll <= n; ++ll) {
            if (ll == icol) continue;
            double factor = a[ll][icol];
            a[ll][icol] = 0.0;
            for (int l = 1; l <= n; ++l) a[ll][l] -= a[icol][l] * factor;
            for (int l = 1; l <= m; ++l) b[ll][l] -= b[icol][l] * factor;
        }
    }
    for (int l = n; l >= 1; --l) {
        if (indxr[l] == indxc[l]) continue;
        for (int k = 1; k <= n; ++k) std::swap(a[k][indxr[l]], a[k][indxc[l]]);
    }
    return kGaussOk;
}

void CovarianceExpand(RealMatrix& covar, int ma, const IntegerVector& ia, int mfit) {
    if (ma < 1 || !covar.Covers(ma, ma) || !ia.Covers(1, ma)) return;
    if (mfit < 0) mfit = 0;
    if (mfit > ma) mfit = ma;
    for (int i = mfit + 1; i <= ma; ++i)
        for (int j = 1; j <= i; ++j) covar[i][j] = covar[j][i] = 0.0;
    int k = mfit;
    for (int j = ma; j >= 1 && k >= 1; --j) {
        if (!ia[j]) continue;
        for (int i = 1; i <= ma; ++i) std::swap(covar[i][k], covar[i][j]);
        for (int i = 1; i <= ma; ++i) std::swap(covar[k][i], covar[j][i]);
        --k;
    }
}

} // namespace corvella
