/*
 * Serves the affinity model to both fit engines and computes the % bound shown with its results.
 * Allocate must size scale and local before either Evaluate runs; both Evaluate overloads pass
 * through Accumulate, which clamps the trial, computes each point's model value and its
 * derivatives for the five parameters it touches, and feeds them to whichever sums object the
 * engine supplied. PercentBound solves 1:1 binding for the bound complex, and PercentBoundError
 * measures how far that moves when kd is shifted.
 */
#include "fit/Affinity.h"

#include <cmath>
#include <new>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

bool AffinityModel::Allocate(int parameterCount) {
    points.clear();
    count_ = 0;
    scale = Vector(1, parameterCount);
    local = IntVector(1, parameterCount);
    // Both arrays are released together and count_ stays 0, so a half-allocated model makes
    // Accumulate throw rather than read short arrays.
    if (!scale || !local) {
        scale.Release();
        local.Release();
        return false;
    }
    for (int j = 1; j <= parameterCount; ++j) {
        scale[j] = 1.0;
        local[j] = 0;
    }
    count_ = parameterCount;
    return true;
}

void AffinityModel::Clamp(RealVector& a, const RealVector& scale, int ma) {
    // Pairs run (KD at even i, its Rmax at i+1); e.g. scale 1, KD 6, Rmax 11 gives 66 > 55, so KD
    // becomes 55 / 11 = 5.
    for (int i = 2; i + 1 <= ma; i += 2)
        if (a[i] * scale[i] * a[i + 1] > 55.0) a[i] = 55.0 / (scale[i] * a[i + 1]);
    for (int i = 2; i <= ma; i += 2)
        if (a[i] < 0.0) a[i] = 0.0;
    // Odd indices include 1, so the global Rmax is clamped at 0 as well.
    for (int j = 1; j <= ma; j += 2)
        if (a[j] < 0.0) a[j] = 0.0;
}

namespace {

// x / (x + kd), 0 where both vanish (a zero concentration binds nothing).
double Occupancy(double x, double kd) {
    double d = x + kd;
    return d != 0.0 ? x / d : 0.0;
}

double Slope(double x, double kd) {
    double d = x + kd;
    return d != 0.0 ? x / (d * d) : 0.0;
}

} // namespace

template <typename Sums>
void AffinityModel::Accumulate(RealVector& a, const IntegerVector& ia, int ma, Sums& sums) {
    // Without its own arrays the model cannot be evaluated; the fit stage's
    // error guard reports this like any other failure of memory.
    if (ma > count_ || !scale.Covers(1, ma) || !local.Covers(1, ma)) throw std::bad_alloc();
    Clamp(a, scale, ma);
    const double* s = &scale[0];
    const double rmax = a[1] * s[1];
    for (const AffinityPoint& p : points) {
        const int v = p.v;
        if (v < 2 || v + 3 > ma || v % 4 != 2) continue;
        const double x = p.x;
        const double kd1 = a[v] * s[v];
        const double kd2 = a[v + 2] * s[v + 2];
        const bool local1 = local[v + 1] != 0;
        const bool local2 = local[v + 3] != 0;
        // A second site exists only while KD2 is being fitted; otherwise occ2 is 0 and the KD2 and
        // Rmax2 derivatives stay 0.
        const bool twoSites = ia[v + 2] != 0;
        const double r1 = local1 ? a[v + 1] * s[v + 1] : rmax;
        const double r2 = local2 ? a[v + 3] * s[v + 3] : rmax;
        const double occ1 = Occupancy(x, kd1);
        const double occ2 = twoSites ? Occupancy(x, kd2) : 0.0;
        const double f = r1 * occ1 + r2 * occ2;

        // Slot 0 is the global Rmax, which gets a derivative only through sites that do not use
        // their own Rmax.
        int index[5] = {1, v, v + 1, v + 2, v + 3};
        double deriv[5] = {0, 0, 0, 0, 0};
        if (!local1) deriv[0] += s[1] * occ1;
        if (twoSites && !local2) deriv[0] += s[1] * occ2;
        // The derivative of r1 * x / (x + kd) by the stored a[v] is -r1 * x / (x + kd)^2, times
        // the scale.
        deriv[1] = -r1 * s[v] * Slope(x, kd1);
        if (local1) deriv[2] = s[v + 1] * occ1;
        if (twoSites) {
            deriv[3] = -r2 * s[v + 2] * Slope(x, kd2);
            if (local2) deriv[4] = s[v + 3] * occ2;
        }
        // The totals of the n responses are passed so the point counts as n pooled observations
        // rather than one mean.
        sums.AddPooled(f, index, deriv, 5, p.sumY, p.sumY2, p.n);
    }
    sums.Finish();
}

void AffinityModel::Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                             RealVector& beta, double& chisq) {
    NormalSums sums(ia, ma, alpha, beta, chisq);
    Accumulate(a, ia, ma, sums);
}

void AffinityModel::Evaluate(RealVector& a, const IntegerVector& ia, int ma,
                             BorderedNormals& normals, double& chisq) {
    normals.Begin(chisq);
    Accumulate(a, ia, ma, normals);
}

double PercentBound(double drug, double protein, double kd) {
    // Marker values (no sample, solvent) are not concentrations.
    if (!(drug > 0.0) || protein < 0.0) return 0.0;
    // The bound complex c solves c^2 - b*c + drug*protein = 0; drug 1, protein 1, kd 0 gives b 2,
    // disc 0, c 1, so 100%.
    const double b = drug + kd + protein;
    const double disc = b * b - 4.0 * drug * protein;
    if (!(disc >= 0.0)) return 0.0;
    const double root = std::sqrt(disc);
    double result = 100.0 * ((b + root) / 2.0) / drug;
    // The larger root is tried first; outside 0..100 the smaller one is taken.
    if (result < 0.0 || result > 100.0) result = 100.0 * ((b - root) / 2.0) / drug;
    return result;
}

double PercentBound(std::string_view drugText, std::string_view proteinText, double kd) {
    return PercentBound(ParseConcentration(drugText), ParseConcentration(proteinText), kd);
}

double PercentBoundError(std::string_view drugText, std::string_view proteinText, double kd,
                         double e) {
    // Shifting kd by e both ways uses kd - e, which can be negative when e > kd.
    if (kd < 0.0) return 0.0;
    const double at = PercentBound(drugText, proteinText, kd);
    const double up = std::fabs(PercentBound(drugText, proteinText, kd + e) - at);
    const double down = std::fabs(at - PercentBound(drugText, proteinText, kd - e));
    return up > down ? up : down;
}

} // namespace corvella
