/*
 * Tests AffinityModel, a steady-state binding fit in which each quantity is a[j] times scale[j]
 * over 1-based vectors and ia flags the entries the fit moves. A pooled point carries a
 * concentration, the sum and sum of squares of its replicates, their count and the index v of its
 * analyte's KD. Entry 1 is the shared Rmax, v+1 a local Rmax when local marks it, v+2 a
 * second-site KD and v+3 its Rmax2. Allocate must succeed before Evaluate, which fills chisq, a
 * packed gradient beta and a curvature alpha. The tests cover clamping, those derivatives, site
 * switching, a full fit and PercentBound.
 */
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "fit/Affinity.h"

namespace corvella {
namespace {

TEST(AffinityModel, ClampsKdsAgainstTheirRmaxAndNegativesToZero) {
    // All entries start at 1, so in the traced products only s[2] = 100 and the value set at a[3]
    // differ from 1.
    RealVector s = Vector(1, 5), a = Vector(1, 5);
    for (int j = 1; j <= 5; ++j)
        s[j] = a[j] = 1;
    s[2] = 100;
    a[3] = 0.5; // 1 * 100 * 0.5 = 50: kept
    AffinityModel::Clamp(a, s, 5);
    EXPECT_EQ(a[2], 1);
    a[3] = 0.6; // 60 > 55: KD pulled back to 55 / (100 * 0.6)
    AffinityModel::Clamp(a, s, 5);
    // After the pull-back, a[2] * 100 * 0.6 is exactly 55.
    EXPECT_DOUBLE_EQ(a[2], 55.0 / 60.0);
    a[2] = -1; // a negative KD with a negative Rmax passes the bound test first
    a[3] = -1;
    a[4] = -0.1;
    a[1] = -2;
    a[5] = 0.3;
    AffinityModel::Clamp(a, s, 5);
    // Every negative entry from 1 to 4 comes out at zero, whichever way its sign pairs with its
    // neighbour's, while the positive 0.3 at entry 5 is left alone.
    EXPECT_EQ(a[1], 0);
    EXPECT_EQ(a[2], 0);
    EXPECT_EQ(a[3], 0);
    EXPECT_EQ(a[4], 0);
    EXPECT_EQ(a[5], 0.3);
}

// Two analytes: analyte 1 two sites with a local fitted Rmax2, analyte 2 one
// site on the global Rmax.
struct TwoAnalytes {
    AffinityModel model;
    RealVector a = Vector(1, 9);
    IntegerVector ia = IntVector(1, 9);
    TwoAnalytes() {
        EXPECT_TRUE(model.Allocate(9));
        // Index 0 is unused; entry 1 is the shared Rmax 50, 2 analyte 1's KD 2e-6, 4 its second KD
        // 8e-5, 5 its local Rmax2 20 and 6 analyte 2's KD 5e-6, the rest held at scale 1.
        double scales[10] = {0, 50, 2e-6, 1, 8e-5, 20, 5e-6, 1, 1, 1};
        for (int j = 1; j <= 9; ++j) {
            model.scale[j] = scales[j];
            a[j] = 1.0;
        }
        // The fitted entries 2, 4, 5 and 6 start away from 1, so the values derived below differ
        // from the bare scales.
        a[2] = 1.1;
        a[4] = 0.9;
        a[5] = 1.2;
        a[6] = 0.8;
        ia[1] = ia[2] = ia[4] = ia[5] = ia[6] = 1;
        model.local[5] = 1;
        // A fixed seed makes every run of the tests see the same points.
        std::mt19937 gen(3);
        std::uniform_real_distribution<double> u(-2, 2);
        for (double c : {0.5e-6, 1e-6, 3e-6, 1e-5, 4e-5, 1.2e-4}) {
            for (int v : {2, 6}) {
                // Each mean lies on a one-site curve of capacity 30 and KD 4e-6, off by up to 2
                // either way.
                double mean = 30 * c / (c + 4e-6) + u(gen);
                // Analyte v = 2 gets six replicates and v = 6 five, so the two analytes weigh
                // differently in the sums.
                int n = 5 + (v == 2 ? 1 : 0);
                double s2 = 0;
                for (int k = 0; k < n; ++k)
                    s2 += (mean + 0.3 * (k - 2)) * (mean + 0.3 * (k - 2));
                // The replicates are mean + 0.3 (k - 2); their offsets sum to 0.3 n (n - 5) / 2,
                // zero for n = 5 and 0.9 for n = 6 (-2 - 1 + 0 + 1 + 2 + 3 = 3), which this sumY
                // adds to n * mean.
                model.points.push_back({c, n * mean + 0.3 * n * (n - 5) / 2.0, s2, double(n), v});
            }
        }
    }
    // Chi-square alone at p; the alpha and beta it fills are thrown away, which suits the finite
    // differences below.
    double Chisq(RealVector& p) {
        RealMatrix alpha = Matrix(1, 9, 1, 9);
        RealVector beta = Vector(1, 9);
        double chisq = 0;
        model.Evaluate(p, ia, 9, alpha, beta, chisq);
        return chisq;
    }
};

TEST(AffinityModel, GradientIsMinusHalfTheChiSquareSlope) {
    TwoAnalytes t;
    RealMatrix alpha = Matrix(1, 9, 1, 9);
    RealVector beta = Vector(1, 9);
    double chisq = 0;
    t.model.Evaluate(t.a, t.ia, 9, alpha, beta, chisq);
    // beta and alpha are packed: they hold only the fitted entries in order of j, so beta[3]
    // belongs to a[4] here.
    int packed = 0;
    for (int j = 1; j <= 9; ++j) {
        if (!t.ia[j]) continue;
        ++packed;
        RealVector up = Vector(1, 9), down = Vector(1, 9);
        for (int k = 1; k <= 9; ++k)
            up[k] = down[k] = t.a[k];
        // Central differences on the unscaled a, checked to 1e-5 relative to the slope plus 1e-5
        // absolute.
        const double h = 1e-6;
        up[j] += h;
        down[j] -= h;
        double slope = (t.Chisq(up) - t.Chisq(down)) / (2 * h);
        EXPECT_NEAR(beta[packed], -0.5 * slope, 1e-5 * (std::fabs(slope) + 1)) << "parameter " << j;
    }
    // Exactly the five flagged entries 1, 2, 4, 5 and 6 were compared.
    EXPECT_EQ(packed, 5);
    // Symmetric curvature with a positive diagonal.
    for (int j = 1; j <= 5; ++j) {
        EXPECT_GT(alpha[j][j], 0);
        for (int k = 1; k <= 5; ++k)
            EXPECT_EQ(alpha[j][k], alpha[k][j]);
    }
}

TEST(AffinityModel, CurvatureIsTheWeightedJacobianProduct) {
    // With zero sums a point's chi-square is n F^2, so the model value can be
    // recovered and differentiated independently.
    TwoAnalytes t;
    for (auto& p : t.model.points)
        p.sumY = p.sumY2 = 0;
    RealMatrix alpha = Matrix(1, 9, 1, 9);
    RealVector beta = Vector(1, 9);
    double chisq = 0;
    t.model.Evaluate(t.a, t.ia, 9, alpha, beta, chisq);
    // The points are copied before the loop replaces the model's list with one point at a time;
    // the list is not put back.
    auto pointsBackup = t.model.points;
    int fitted[5] = {1, 2, 4, 5, 6};
    double jtj[5][5] = {};
    for (const auto& p : pointsBackup) {
        // Each point is evaluated alone, so Chisq returns that point's n F^2 without the others.
        t.model.points = {p};
        double d[5];
        for (int q = 0; q < 5; ++q) {
            RealVector up = Vector(1, 9), down = Vector(1, 9);
            for (int k = 1; k <= 9; ++k)
                up[k] = down[k] = t.a[k];
            up[fitted[q]] += 1e-6;
            down[fitted[q]] -= 1e-6;
            // sqrt(chisq / n) gives |F| on either side of the step, and the difference quotient
            // its slope in that parameter.
            double fu = std::sqrt(t.Chisq(up) / p.n), fd = std::sqrt(t.Chisq(down) / p.n);
            d[q] = (fu - fd) / 2e-6;
        }
        for (int q = 0; q < 5; ++q)
            for (int r = 0; r < 5; ++r)
                jtj[q][r] += p.n * d[q] * d[r];
    }
    for (int q = 0; q < 5; ++q)
        for (int r = 0; r < 5; ++r)
            EXPECT_NEAR(alpha[q + 1][r + 1], jtj[q][r], 1e-5 * (std::fabs(jtj[q][r]) + 1e-3))
                << q << "," << r;
}

TEST(AffinityModel, OneSiteIgnoresTheSecondSiteParameters) {
    AffinityModel m;
    ASSERT_TRUE(m.Allocate(5));
    m.scale[1] = 10;
    m.scale[2] = 1e-6;
    m.scale[4] = 1e-7;
    m.scale[5] = 99;
    m.local[5] = 1;
    // One point at 1 uM with zero sums and a single replicate, on analyte v = 2.
    m.points.push_back({1e-6, 0, 0, 1, 2});
    RealVector a = Vector(1, 5);
    IntegerVector ia = IntVector(1, 5);
    for (int j = 1; j <= 5; ++j)
        a[j] = 1;
    // Only the shared Rmax and the first KD are fitted; a[4] is held and the second site stays out
    // of F.
    ia[1] = ia[2] = 1;
    RealMatrix alpha = Matrix(1, 5, 1, 5);
    RealVector beta = Vector(1, 5);
    double chisq = 0;
    m.Evaluate(a, ia, 5, alpha, beta, chisq);
    // F = 10 * 1e-6 / 2e-6 = 5, and chi-square of a zero-sum point is F^2.
    EXPECT_NEAR(chisq, 25, 1e-12);
    ia[4] = 1; // now two sites on a local Rmax2 of 99: F = 5 + 99 * 1e-6 / 1.1e-6
    m.Evaluate(a, ia, 5, alpha, beta, chisq);
    // Entry 5 is never flagged in ia, yet its scale 99 enters F once ia[4] turns the second site
    // on: 99 * 1e-6 / (1e-6 + 1e-7).
    double f = 5 + 99 / 1.1;
    EXPECT_NEAR(chisq, f * f, 1e-9);
}

TEST(AffinityModel, FitsTwoAnalytesOnAGlobalRmax) {
    AffinityModel m;
    ASSERT_TRUE(m.Allocate(9));
    // Analyte 1: KD 2uM, analyte 2: KD 30uM, shared Rmax 80.
    std::mt19937 gen(12);
    std::normal_distribution<double> noise(0, 1.0);
    // Concentrations double from 0.25 uM while under 300 uM: eleven steps up to 256 uM, each for
    // both analytes, so 22 points of four replicates.
    for (double c = 0.25e-6; c < 300e-6; c *= 2) {
        for (int v : {2, 6}) {
            double kd = v == 2 ? 2e-6 : 30e-6;
            double sum = 0, sum2 = 0;
            for (int k = 0; k < 4; ++k) {
                double y = 80 * c / (c + kd) + noise(gen);
                sum += y;
                sum2 += y * y;
            }
            m.points.push_back({c, sum, sum2, 4, v});
        }
    }
    // With every a[j] at 1 the fit starts from Rmax 60 and KDs of 5 uM and 10 uM against truths of
    // 80, 2 uM and 30 uM.
    m.scale[1] = 60;
    m.scale[2] = 5e-6;
    m.scale[6] = 10e-6;
    RealVector a = Vector(1, 9);
    IntegerVector ia = IntVector(1, 9);
    for (int j = 1; j <= 9; ++j)
        a[j] = 1;
    ia[1] = ia[2] = ia[6] = 1;
    RealMatrix covar = Matrix(1, 9, 1, 9), alpha = Matrix(1, 9, 1, 9);
    // alamda at -1 makes the first step open a run.
    double chisq = 0, alamda = -1;
    MarquardtEngine engine;
    FitRun run =
        IterateFit(engine, m, a, ia, 9, covar, alpha, chisq, alamda, kAffinityFitLimits);
    ASSERT_TRUE(run.Succeeded());
    // 88 raw replicates, with three fitted parameters taken off for the residual deviation.
    long long n = static_cast<long long>(m.points.size()) * 4;
    double sres = ResidualDeviation(chisq, n, 3);
    // Errors in real units from the covariance diagonal, the residual deviation and the entry's
    // scale.
    auto se = [&](int j) {
        return StandardError(covar[j][j], sres, m.scale[j], VarianceRule::NegativeUnusable);
    };
    EXPECT_NEAR(a[1] * m.scale[1], 80, 4 * se(1));
    EXPECT_NEAR(a[2] * m.scale[2], 2e-6, 4 * se(2));
    EXPECT_NEAR(a[6] * m.scale[6], 30e-6, 4 * se(6));
    EXPECT_LT(se(2), 0.2e-6);
    EXPECT_EQ(se(3), 0); // held
    // The simulated noise has standard deviation 1, so the residual deviation should land near it.
    EXPECT_NEAR(sres, 1.0, 0.2);
}

TEST(AffinityModel, RefusesToRunWithoutItsArrays) {
    AffinityModel m;
    RealVector a = Vector(1, 5), beta = Vector(1, 5);
    IntegerVector ia = IntVector(1, 5);
    RealMatrix alpha = Matrix(1, 5, 1, 5);
    double chisq = 0;
    // Evaluate on a model never allocated throws bad_alloc.
    EXPECT_THROW(m.Evaluate(a, ia, 5, alpha, beta, chisq), std::bad_alloc);
    // An injected allocation failure makes Allocate report false and leaves the model with no
    // parameters; the injection is reset before the count is read.
    FailAllocationAfter(1);
    EXPECT_FALSE(m.Allocate(5));
    FailAllocationAfter(0);
    EXPECT_EQ(m.ParameterCount(), 0);
}

TEST(PercentBound, SolvesTheBindingEquilibrium) {
    // 10 uM drug, 680 uM protein and KD 1 uM.
    const double dt = 10e-6, pt = 680e-6, kd = 1e-6;
    double pb = PercentBound(dt, pt, kd);
    // The bound concentration is that percentage of the drug total.
    double complex = pb / 100 * dt;
    // The bound amount satisfies (Dt - C)(Pt - C) / C = KD.
    EXPECT_NEAR((dt - complex) * (pt - complex) / complex, kd, 1e-12);
    // Protein at 680 times the KD binds nearly all the drug, yet never all of it.
    EXPECT_GT(pb, 99.8);
    EXPECT_LT(pb, 100);
    // The string form parses unit suffixes to the same result.
    EXPECT_DOUBLE_EQ(PercentBound("10uM", "680uM", kd), pb);
    // A weak binder is mostly free.
    EXPECT_NEAR(PercentBound("10uM", "680uM", 1.0), 100 * 680e-6 / (1 + 680e-6), 0.01);
}

TEST(PercentBound, NoDrugOrNoConcentrationGivesZero) {
    // Zero, empty or unparsable drug text and a zero protein total all give 0.
    EXPECT_EQ(PercentBound("0", "680uM", 1e-6), 0);
    EXPECT_EQ(PercentBound("", "680uM", 1e-6), 0);
    EXPECT_EQ(PercentBound("x", "680uM", 1e-6), 0);
    EXPECT_EQ(PercentBound("10uM", "0", 1e-6), 0);
}

TEST(PercentBound, ErrorIsTheLargerOneSidedChange) {
    const char* d = "10uM";
    const char* p = "50uM";
    double kd = 20e-6, e = 5e-6;
    // One-sided changes of the percentage for KD moved 5 uM up and down from 20 uM, with 10 uM
    // drug and 50 uM protein.
    double up = std::fabs(PercentBound(d, p, kd + e) - PercentBound(d, p, kd));
    double down = std::fabs(PercentBound(d, p, kd) - PercentBound(d, p, kd - e));
    EXPECT_GT(down, up); // the % bound is convex in KD
    // The reported error is the larger of the two, here the downward one.
    EXPECT_DOUBLE_EQ(PercentBoundError(d, p, kd, e), down);
    // A negative KD gives no error at all.
    EXPECT_EQ(PercentBoundError(d, p, -1.5, e), 0);
}

} // namespace
} // namespace corvella
