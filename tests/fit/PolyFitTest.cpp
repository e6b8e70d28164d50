/*
 * Tests PolyFit, a weighted least-squares polynomial fitter, against exact polynomials, an
 * independent normal-equation solve and a range of refused inputs. Every fit goes through
 * FitPoints, which copies std::vector data into 1-based RealVectors and gathers all of PolyFit's
 * outputs in a Fit. PolyValue and FittedDegree then read the coefficient store that PolyFit
 * filled. The tests check several things: a fit of degree m can be evaluated at any truncation
 * from 0 to m, each truncation is the lower-degree least-squares fit, evaluation past the fitted
 * degree or on a damaged store yields 0 or leaves outputs alone, and a refused refit marks the
 * store as holding no fit.
 */
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "fit/PolyFit.h"

namespace corvella {
namespace {

// PolyFit indexes its vectors from 1, so element i of the input lands at index i+1; an empty input
// gives Vector(1, 0).
RealVector From(const std::vector<double>& values) {
    RealVector v = Vector(1, static_cast<int>(values.size()));
    for (size_t i = 0; i < values.size(); ++i)
        v[static_cast<int>(i) + 1] = values[i];
    return v;
}

// nDeg starts at -1, so an untouched Fit never reads as a fitted degree; eps is both the tolerance
// passed in and the weighted RMS residual handed back.
struct Fit {
    int nDeg = -1;
    double eps = 0;
    int ierr = 0;
    RealVector r;
    PolyCoefficients a;
};

// w is taken by value because PolyFit may rewrite the weights, as it does for the unweighted
// marker.
Fit FitPoints(const std::vector<double>& x, const std::vector<double>& y, std::vector<double> w,
              int maxDeg, double eps = 0.0) {
    Fit f;
    RealVector xv = From(x), yv = From(y), wv = From(w);
    f.r = Vector(1, static_cast<int>(x.size()));
    f.eps = eps;
    // r receives the fitted value at each abscissa.
    PolyFit(static_cast<int>(x.size()), xv, yv, wv, maxDeg, f.nDeg, f.eps, f.r, f.ierr, f.a);
    return f;
}

// A negative first weight asks for an unweighted fit; NegativeFirstWeightMeansUnweighted shows
// PolyFit then sets every weight to 1.
std::vector<double> Unweighted(size_t n) {
    return std::vector<double>(n, -1.0);
}

// Weighted normal equations in the monomial basis, solved by Cramer's rule
// (degree <= 2), as an independent reference.
std::vector<double> NormalEquationFit(const std::vector<double>& x, const std::vector<double>& y,
                                      const std::vector<double>& w, int degree) {
    // m is the augmented system: m[r][c] sums w·x^(r+c) and column 3 sums w·y·x^r; its 3×4 size is
    // what limits the degree to 2.
    int n = degree + 1;
    double m[3][4] = {};
    for (size_t i = 0; i < x.size(); ++i)
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                m[r][c] += w[i] * std::pow(x[i], r + c);
            m[r][3] += w[i] * y[i] * std::pow(x[i], r);
        }
    // Rows and columns past n are padded with the identity, so for degree 1 the 3×3 determinant
    // reduces to m00·m11 − m01·m10.
    auto det = [&](int replace) {
        double s[3][3];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s[r][c] = r < n && c < n ? (c == replace ? m[r][3] : m[r][c]) : (r == c ? 1 : 0);
        return s[0][0] * (s[1][1] * s[2][2] - s[1][2] * s[2][1]) -
               s[0][1] * (s[1][0] * s[2][2] - s[1][2] * s[2][0]) +
               s[0][2] * (s[1][0] * s[2][1] - s[1][1] * s[2][0]);
    };
    // A replace of -1 matches no column, giving the system determinant; det(k) swaps the
    // right-hand side into column k, per Cramer's rule.
    double d = det(-1);
    std::vector<double> coeffs;
    for (int k = 0; k < n; ++k)
        coeffs.push_back(det(k) / d);
    return coeffs;
}

// Horner evaluation from the highest coefficient down: {2, 3} at x=4 gives s=3, then 3·4+2=14.
double Monomial(const std::vector<double>& c, double x) {
    double s = 0;
    for (size_t k = c.size(); k-- > 0;)
        s = s * x + c[k];
    return s;
}

TEST(PolyFit, RecoversAnExactLineAndQuadratic) {
    std::vector<double> x = {-1.5, 0, 0.5, 2, 3.25, 7};
    std::vector<double> line, quad;
    for (double t : x) {
        line.push_back(2 + 3 * t);
        quad.push_back(1 - 2 * t + 0.5 * t * t);
    }
    Fit l = FitPoints(x, line, Unweighted(x.size()), 1);
    ASSERT_EQ(l.ierr, kPolyOk);
    EXPECT_EQ(l.nDeg, 1);
    EXPECT_NEAR(l.eps, 0, 1e-12);
    // Entry 1 of the store follows the degree it is laid out for, 1 here; the refused quadratic
    // refit later finds 2 there.
    EXPECT_EQ(l.a.data[1], 1.0);
    EXPECT_EQ(FittedDegree(l.a), 1);
    for (double t : {-10.0, 0.0, 1.0, 42.0})
        EXPECT_NEAR(PolyValue(1, t, l.a), 2 + 3 * t, 1e-10);

    Fit q = FitPoints(x, quad, Unweighted(x.size()), 2);
    ASSERT_EQ(q.ierr, kPolyOk);
    EXPECT_EQ(q.nDeg, 2);
    RealVector yp = Vector(1, 3);
    for (double t : {-4.0, 1.0, 9.5}) {
        double y = 0;
        // The third derivative of a quadratic must come back as exactly 0, not merely as a small
        // number.
        PolyValue(2, 3, t, y, yp, q.a);
        EXPECT_NEAR(y, 1 - 2 * t + 0.5 * t * t, 1e-10);
        EXPECT_NEAR(yp[1], -2 + t, 1e-10);
        EXPECT_NEAR(yp[2], 1, 1e-10);
        EXPECT_EQ(yp[3], 0);
    }
    // For an exact quadratic, the fitted values in r equal the data points.
    for (int i = 1; i <= 6; ++i)
        EXPECT_NEAR(q.r[i], quad[static_cast<size_t>(i) - 1], 1e-12);
}

TEST(PolyFit, NoisyWeightedFitsMatchTheNormalEquations) {
    // A fixed seed keeps the noise and weights the same on every run, so the 1e-10 tolerances stay
    // stable.
    std::mt19937 gen(7);
    std::normal_distribution<double> noise(0, 0.3);
    std::uniform_real_distribution<double> weight(0.2, 3);
    std::vector<double> x, y, w;
    for (int i = 0; i < 25; ++i) {
        // 25 abscissae spaced 0.4 apart, from -3 to 6.6.
        double t = 0.4 * i - 3;
        x.push_back(t);
        y.push_back(0.7 + 1.3 * t - 0.25 * t * t + noise(gen));
        w.push_back(weight(gen));
    }
    for (int degree = 1; degree <= 2; ++degree) {
        Fit f = FitPoints(x, y, w, degree);
        ASSERT_EQ(f.ierr, kPolyOk);
        std::vector<double> ref = NormalEquationFit(x, y, w, degree);
        double sigma = 0;
        for (size_t i = 0; i < x.size(); ++i) {
            double fitted = Monomial(ref, x[i]);
            EXPECT_NEAR(f.r[static_cast<int>(i) + 1], fitted, 1e-10);
            EXPECT_NEAR(PolyValue(degree, x[i], f.a), fitted, 1e-10);
            sigma += w[i] * (y[i] - fitted) * (y[i] - fitted);
        }
        // eps is the weighted residual sum divided by the count of points, not by the sum of the
        // weights, then square-rooted.
        EXPECT_NEAR(f.eps, std::sqrt(sigma / static_cast<double>(x.size())), 1e-12);
        // Also away from the data.
        EXPECT_NEAR(PolyValue(degree, 11.0, f.a), Monomial(ref, 11.0), 1e-8);
    }
}

TEST(PolyFit, LowerTruncationsAreTheLowerDegreeFits) {
    // Orthogonality: the degree-1 part of a quadratic fit is the ordinary
    // least-squares line, and degree 0 is the mean.
    std::vector<double> x = {0, 1, 2, 3, 4, 5, 6};
    std::vector<double> y = {1.2, 0.9, 2.7, 2.2, 4.8, 5.1, 7.9};
    Fit q = FitPoints(x, y, Unweighted(x.size()), 2);
    ASSERT_EQ(q.ierr, kPolyOk);
    std::vector<double> line = NormalEquationFit(x, y, std::vector<double>(x.size(), 1.0), 1);
    for (double t : {-1.0, 2.5, 8.0})
        EXPECT_NEAR(PolyValue(1, t, q.a), Monomial(line, t), 1e-10);
    double mean = 0;
    for (double v : y)
        mean += v / static_cast<double>(y.size());
    // The degree-0 truncation is constant, so evaluating it at an arbitrary 123.0 must give the
    // mean.
    EXPECT_NEAR(PolyValue(0, 123.0, q.a), mean, 1e-12);
    RealVector yp = Vector(1, 2);
    // Both slots are pre-filled with 5 to prove that PolyValue overwrites them: the slope of the
    // line, then a second derivative of 0.
    yp[1] = yp[2] = 5;
    double v = 0;
    PolyValue(1, 2, 3.0, v, yp, q.a);
    EXPECT_NEAR(yp[1], line[1], 1e-10);
    EXPECT_EQ(yp[2], 0);
}

TEST(PolyFit, NegativeFirstWeightMeansUnweighted) {
    std::vector<double> x = {1, 2, 3, 4, 5};
    std::vector<double> y = {2.1, 3.9, 6.2, 7.8, 10.1};
    RealVector xv = From(x), yv = From(y), wv = From({-1, 7, 7, 7, 7}), r = Vector(1, 5);
    int nDeg = 0, ierr = 0;
    double eps = 0;
    PolyCoefficients a;
    PolyFit(5, xv, yv, wv, 1, nDeg, eps, r, ierr, a);
    ASSERT_EQ(ierr, kPolyOk);
    // The -1 marker is replaced in the caller's vector by all ones.
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(wv[i], 1.0);
    Fit ones = FitPoints(x, y, std::vector<double>(5, 1.0), 1);
    for (int i = 1; i <= 5; ++i)
        EXPECT_DOUBLE_EQ(r[i], ones.r[i]);
    EXPECT_DOUBLE_EQ(eps, ones.eps);
}

TEST(PolyFit, RefusesInvalidInput) {
    std::vector<double> x = {1, 2, 3}, y = {1, 2, 4};
    EXPECT_EQ(FitPoints(x, y, {1, 0, 1}, 1).ierr, kPolyInvalidInput);     // zero weight
    EXPECT_EQ(FitPoints(x, y, {1, -2, 1}, 1).ierr, kPolyInvalidInput);    // negative weight
    // The fit needs more points than the degree, so 3 points of degree 3 are refused.
    EXPECT_EQ(FitPoints(x, y, Unweighted(3), 3).ierr, kPolyInvalidInput); // N = MAXDEG
    EXPECT_EQ(FitPoints(x, y, Unweighted(3), -1).ierr, kPolyInvalidInput);
    EXPECT_EQ(FitPoints({}, {}, {}, 0).ierr, kPolyInvalidInput);
    // A negative tolerance is refused.
    EXPECT_EQ(FitPoints(x, y, Unweighted(3), 1, -0.05).ierr, kPolyInvalidInput);
    double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(FitPoints({1, nan, 3}, y, Unweighted(3), 1).ierr, kPolyInvalidInput);
    // Abscissae that cannot carry the degree: all equal for a line, two
    // distinct values for a quadratic.
    Fit flat = FitPoints({2, 2, 2, 2}, {1, 2, 3, 4}, Unweighted(4), 1);
    EXPECT_EQ(flat.ierr, kPolyInvalidInput);
    // A refused fit leaves FittedDegree at -1.
    EXPECT_EQ(FittedDegree(flat.a), -1);
    EXPECT_EQ(FitPoints({1, 1, 5, 5}, {1, 2, 3, 4}, Unweighted(4), 2).ierr, kPolyInvalidInput);

    // Vectors shorter than the count are refused rather than overrun.
    RealVector xv = From(x), yv = From(y), wv = From({-1, 1, 1}), r = Vector(1, 3);
    int nDeg = 0, ierr = 0;
    double eps = 0;
    PolyCoefficients a;
    // The count 5 exceeds the 3 elements held by each vector.
    PolyFit(5, xv, yv, wv, 1, nDeg, eps, r, ierr, a);
    EXPECT_EQ(ierr, kPolyInvalidInput);
    // A negative count stands for its magnitude.
    PolyFit(-3, xv, yv, wv, 1, nDeg, eps, r, ierr, a);
    EXPECT_EQ(ierr, kPolyOk);
}

TEST(PolyFit, ARefusedRefitLeavesNoStaleFitBehind) {
    // A line fitted to y = x² succeeds, which fills the store that the refit below reuses.
    Fit f = FitPoints({0, 1, 2, 3, 4, 5, 6, 7}, {0, 1, 4, 9, 16, 25, 36, 49}, Unweighted(8), 1);
    ASSERT_EQ(f.ierr, kPolyOk);
    // Re-using the store for a quadratic on too few points changes its
    // layout; the old numbers must not be read as a fit of the new one.
    RealVector x = From({1, 2}), y = From({1, 2}), w = From({-1, 1}), r = Vector(1, 2);
    int nDeg = 0, ierr = 0;
    double eps = 0;
    PolyFit(2, x, y, w, 2, nDeg, eps, r, ierr, f.a);
    EXPECT_EQ(ierr, kPolyInvalidInput);
    // The refused call still lays the store out for degree 2, yet FittedDegree reports no fit.
    EXPECT_EQ(f.a.data[1], 2.0);
    EXPECT_EQ(FittedDegree(f.a), -1);
    double v = -7;
    RealVector yp;
    // Evaluating a store with no fit leaves v at its old value; with 0 derivatives the empty yp is
    // not touched.
    PolyValue(0, 0, 1.0, v, yp, f.a);
    EXPECT_EQ(v, -7);
}

TEST(PolyFit, EvaluationOutsideTheFittedDegreeLeavesTheValue) {
    Fit f = FitPoints({0, 1, 2}, {1, 3, 5}, Unweighted(3), 1);
    ASSERT_EQ(f.ierr, kPolyOk);
    double v = 0;
    RealVector yp = Vector(1, 1);
    yp[1] = 4;
    // Asking for degree 2 from a line leaves both v and yp[1] unchanged; a degree of -1 does the
    // same.
    PolyValue(2, 1, 1.0, v, yp, f.a);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(yp[1], 4);
    v = 0;
    PolyValue(-1, 0, 1.0, v, yp, f.a);
    EXPECT_EQ(v, 0);
    // The scalar form returns 0 where the other form leaves its output alone.
    EXPECT_EQ(PolyValue(3, 1.0, f.a), 0);
}

TEST(PolyFit, CorruptStoresAreIgnored) {
    PolyCoefficients empty;
    EXPECT_EQ(PolyValue(0, 1.0, empty), 0);
    PolyCoefficients bad;
    // Entry 1 holding NaN or an implausibly large degree makes evaluation return 0.
    bad.data = {0, std::numeric_limits<double>::quiet_NaN(), 1, 2, 3};
    EXPECT_EQ(PolyValue(0, 1.0, bad), 0);
    bad.data = {0, 1e12, 1, 2, 3};
    EXPECT_EQ(PolyValue(0, 1.0, bad), 0);
    // Layout for degree 2 but cut short before the working area.
    Fit f = FitPoints({0, 1, 2, 3}, {1, 2, 5, 10}, Unweighted(4), 2);
    ASSERT_EQ(f.ierr, kPolyOk);
    // With the store truncated to 10 entries, evaluation returns 0, while FittedDegree still reads
    // 2.
    f.a.data.resize(10);
    EXPECT_EQ(PolyValue(2, 1.0, f.a), 0);
    EXPECT_EQ(FittedDegree(f.a), 2);
}

TEST(PolyFit, PositiveToleranceStopsAtTheFirstSufficientDegree) {
    std::vector<double> x = {0, 1, 2, 3, 4, 5};
    std::vector<double> y;
    for (double t : x)
        y.push_back(4 - 1.5 * t);
    // A positive tolerance stops the search at the first degree that meets it, so an exact line
    // stops at degree 1 even though up to 4 was allowed.
    Fit f = FitPoints(x, y, Unweighted(6), 4, 1e-6);
    EXPECT_EQ(f.ierr, kPolyOk);
    EXPECT_EQ(f.nDeg, 1);
    EXPECT_EQ(FittedDegree(f.a), 1);
    EXPECT_NEAR(PolyValue(1, 10.0, f.a), -11, 1e-10);

    std::vector<double> bumpy = {0, 3, -1, 4, -2, 5};
    Fit g = FitPoints(x, bumpy, Unweighted(6), 2, 1e-3);
    // When even the maximum degree misses the tolerance, the result is reported at that degree
    // with kPolyToleranceNotMet, and eps holds the residual actually reached.
    EXPECT_EQ(g.ierr, kPolyToleranceNotMet);
    EXPECT_EQ(g.nDeg, 2);
    EXPECT_GT(g.eps, 1e-3);
}

} // namespace
} // namespace corvella
