#include "fit/PolyFit.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

namespace corvella {

namespace {

// Reads an integer stored as a double; -1 when it is not a sane count.
int StoredInt(double v) {
    if (!(v >= 0.0 && v < 1e7)) return -1;
    return static_cast<int>(v + 0.5);
}

bool Finite(double v) {
    return std::isfinite(v);
}

} // namespace

void PolyFit(int n, const RealVector& x, const RealVector& y, RealVector& w, int maxDeg, int& nDeg,
             double& eps, RealVector& r, int& ierr, PolyCoefficients& a) {
    ierr = kPolyInvalidInput;
    const long long kCount = n < 0 ? -static_cast<long long>(n) : n;
    if (kCount == 0 || maxDeg < 0) return;
    const int m = maxDeg;
    // A store left by an earlier fit must not be read as a fit of the new
    // layout once A[1] has changed, so every refusal marks it as empty.
    auto refuse = [&a, m]() {
        size_t k3 = 3 * static_cast<size_t>(m) + 3;
        if (a.data.size() > k3) a.data[k3] = -1.0;
    };
    try {
        if (a.data.size() < 2) a.data.resize(2, 0.0);
        a.data[1] = m;
        if (kCount < static_cast<long long>(m) + 1) return refuse();
        // The store is addressed with int subscripts up to 3K + 3M + 3.
        if (3 * kCount + 3 * static_cast<long long>(m) + 4 > INT_MAX) return refuse();
        if (eps < 0.0) return refuse();
        const int k = static_cast<int>(kCount);
        if (!x.Covers(1, k) || !y.Covers(1, k) || !w.Covers(1, k) || !r.Covers(1, k))
            return refuse();
        if (!Finite(eps)) return refuse();
        for (int i = 1; i <= k; ++i)
            if (!Finite(x[i]) || !Finite(y[i]) || !Finite(w[i])) return refuse();
        if (w[1] < 0.0) {
            for (int i = 1; i <= k; ++i)
                w[i] = 1.0;
        } else {
            for (int i = 1; i <= k; ++i)
                if (w[i] <= 0.0) return refuse();
        }
        size_t needed = 3 * static_cast<size_t>(k) + 3 * static_cast<size_t>(m) + 4;
        if (a.data.size() < needed) a.data.resize(needed, 0.0);
    } catch (const std::bad_alloc&) {
        refuse();
        ierr = kPolyNoMemory;
        return;
    }

    const int k = static_cast<int>(kCount);
    double* A = a.data.data();
    const int k1 = m + 1;     // b_j at k1 + j
    const int k2 = 2 * m + 1; // c_j at k2 + 1 + j
    const int k3 = 3 * m + 3; // fitted degree; polynomial rows follow
    const int k4 = k3 + k;
    const int k5 = k4 + k; // residuals y - R
    for (int i = 2; i <= k5 + k; ++i)
        A[i] = 0.0;

    // The two polynomial rows swap roles at every degree: `older` holds
    // P_{j-2} and is overwritten with P_j, `newer` holds P_{j-1}.
    int older = k3, newer = k4;
    double sumW = 0.0, sumWY = 0.0;
    for (int i = 1; i <= k; ++i) {
        A[newer + i] = 1.0;
        sumW += w[i];
        sumWY += w[i] * y[i];
    }
    const double c0 = sumWY / sumW;
    A[k2 + 1] = c0;
    double sigma = 0.0;
    for (int i = 1; i <= k; ++i) {
        r[i] = c0;
        double e = y[i] - c0;
        A[k5 + i] = e;
        sigma += w[i] * e * e;
    }

    const double target = eps * eps * static_cast<double>(k);
    int degree = 0;
    bool met = eps > 0.0 && sigma <= target;
    double normNewer = sumW; // sum w P_{j-1}^2
    double normOlder = 0.0;  // sum w P_{j-2}^2
    for (int j = 1; j <= m && !met; ++j) {
        double sumWXP = 0.0;
        for (int i = 1; i <= k; ++i) {
            double p = A[newer + i];
            sumWXP += w[i] * x[i] * p * p;
        }
        const double alpha = sumWXP / normNewer;
        const double b = j >= 2 ? normNewer / normOlder : 0.0;
        double norm = 0.0, scale = 0.0;
        for (int i = 1; i <= k; ++i) {
            double lead = (x[i] - alpha) * A[newer + i];
            double tail = b * A[older + i];
            double p = lead - tail;
            A[older + i] = p;
            norm += w[i] * p * p;
            scale += w[i] * (lead * lead + tail * tail);
        }
        // A polynomial that cancels to rounding noise at every abscissa means
        // the points cannot determine this degree; its coefficient would be
        // noise divided by noise.
        if (!(norm > 1e-24 * scale) || !Finite(norm)) {
            A[k3] = -1.0;
            return;
        }
        double sumWEP = 0.0;
        for (int i = 1; i <= k; ++i)
            sumWEP += w[i] * A[k5 + i] * A[older + i];
        const double c = sumWEP / norm;
        sigma = 0.0;
        for (int i = 1; i <= k; ++i) {
            r[i] += c * A[older + i];
            double e = y[i] - r[i];
            A[k5 + i] = e;
            sigma += w[i] * e * e;
        }
        A[1 + j] = alpha;
        A[k1 + j] = b;
        A[k2 + 1 + j] = c;
        degree = j;
        normOlder = normNewer;
        normNewer = norm;
        std::swap(older, newer);
        if (eps > 0.0 && sigma <= target) met = true;
    }

    nDeg = degree;
    A[k3] = degree;
    ierr = (eps > 0.0 && !met) ? kPolyToleranceNotMet : kPolyOk;
    eps = std::sqrt(sigma / static_cast<double>(k));
}

void PolyValue(int l, int nDer, double x, double& yfit, RealVector& yp, PolyCoefficients& a) {
    if (l < 0 || a.data.size() < 2) return;
    const int m = StoredInt(a.data[1]);
    if (m < 0) return;
    const size_t k3 = 3 * static_cast<size_t>(m) + 3;
    if (a.data.size() <= k3) return;
    const int fitted = StoredInt(a.data[k3]);
    if (fitted < 0 || fitted > m || l > fitted) return;
    int nd = nDer > 0 ? nDer : 0;
    const int ndo = nd < l ? nd : l;
    // Two rows of ndo + 1 values: u_{k+1} and u_{k+2} with their derivatives.
    const size_t width = static_cast<size_t>(ndo) + 1;
    if (a.data.size() <= k3 + 2 * width) return;
    if (nd > 0 && !yp.Covers(1, nd)) return;

    double* A = a.data.data();
    const int k1 = m + 1;
    const int k2 = 2 * m + 1;
    for (int i = 1; i <= nd; ++i)
        yp[i] = 0.0;
    if (l == 0) {
        yfit = A[k2 + 1];
        return;
    }
    if (l == 1) {
        double c1 = A[k2 + 2];
        yfit = A[k2 + 1] + (x - A[2]) * c1;
        if (nd >= 1) yp[1] = c1;
        return;
    }
    // Backward recurrence: u_k = c_k + (x - alpha_{k+1}) u_{k+1} - b_{k+2} u_{k+2},
    // the value is u_0; the n-th derivative follows from differentiating it,
    // u_k^(n) = (x - alpha_{k+1}) u_{k+1}^(n) + n u_{k+1}^(n-1) - b_{k+2} u_{k+2}^(n).
    double* next = A + k3 + 1;          // u_{k+1}
    double* after = A + k3 + 1 + width; // u_{k+2}
    for (size_t d = 0; d < width; ++d)
        next[d] = after[d] = 0.0;
    for (int kk = l; kk >= 0; --kk) {
        const double dif = kk + 1 <= l ? x - A[1 + kk + 1] : 0.0;
        const double b = kk + 2 <= l ? A[k1 + kk + 2] : 0.0;
        // The new row replaces u_{k+2}, which is no longer needed.
        for (int d = ndo; d >= 0; --d) {
            double u = dif * next[d] - b * after[d];
            if (d == 0)
                u += A[k2 + 1 + kk];
            else
                u += d * next[d - 1];
            after[d] = u;
        }
        std::swap(next, after);
    }
    yfit = next[0];
    for (int d = 1; d <= ndo; ++d)
        yp[d] = next[d];
}

double PolyValue(int l, double x, PolyCoefficients& a) {
    double value = 0.0;
    RealVector none;
    PolyValue(l, 0, x, value, none, a);
    return value;
}

int FittedDegree(const PolyCoefficients& a) {
    if (a.data.size() < 2) return -1;
    const int m = StoredInt(a.data[1]);
    if (m < 0) return -1;
    const size_t k3 = 3 * static_cast<size_t>(m) + 3;
    if (a.data.size() <= k3) return -1;
    const int fitted = StoredInt(a.data[k3]);
    return fitted <= m ? fitted : -1;
}

} // namespace corvella
