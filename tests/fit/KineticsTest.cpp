// The 1:1 kinetic fit on sensorgrams made here from the model itself.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/Kinetics.h"
#include "DenseInverse.h"

namespace corvella {
namespace {

struct Titration {
    std::vector<std::vector<double>> t, y;
    std::vector<double> conc, bulk;
    InjectionWindow w{0, 120};

    std::vector<KineticCurve> Curves() const {
        std::vector<KineticCurve> c;
        for (size_t k = 0; k < t.size(); ++k)
            c.push_back({t[k].data(), y[k].data(), static_cast<int>(t[k].size()), conc[k]});
        return c;
    }
};

// Curves from -20 s to `end` every `dt` s, noise `sd`; `bulk` per curve
// during the injection.
Titration Make(const KineticConstants& k, const std::vector<double>& conc, double sd, unsigned seed,
               double dt = 0.5, double end = 400, std::vector<double> bulk = {}) {
    Titration r;
    r.conc = conc;
    r.bulk = bulk.empty() ? std::vector<double>(conc.size(), 0.0) : bulk;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, sd);
    for (size_t c = 0; c < conc.size(); ++c) {
        r.t.emplace_back();
        r.y.emplace_back();
        for (double t = -20; t <= end + 1e-9; t += dt) {
            double v = KineticResponse(k, conc[c], r.w, t);
            if (t >= r.w.t0 && t <= r.w.tEnd) v += r.bulk[c];
            r.t.back().push_back(t);
            r.y.back().push_back(v + (sd > 0 ? noise(rng) : 0.0));
        }
    }
    return r;
}

// Residual sum of squares of the model with bulk shifts, point by point.
double Rss(const Titration& d, const KineticConstants& k, const std::vector<double>& bulk,
           const std::vector<double>& offset) {
    double rss = 0;
    for (size_t c = 0; c < d.t.size(); ++c)
        for (size_t i = 0; i < d.t[c].size(); ++i) {
            const double t = d.t[c][i];
            if (t < d.w.t0) continue;
            double f = KineticResponse(k, d.conc[c], d.w, t);
            if (!bulk.empty() && t <= d.w.tEnd) f += bulk[c];
            if (!offset.empty()) f += offset[c];
            rss += (d.y[c][i] - f) * (d.y[c][i] - f);
        }
    return rss;
}

using test::Inverse;

const KineticConstants kTruth{2e5, 4e-3, 50}; // KD 20 nM
const std::vector<double> kConc{2e-9, 6e-9, 2e-8, 6e-8, 2e-7};

TEST(Kinetics, ExactCurvesGiveTheConstantsBackFromARoughStart) {
    const Titration d = Make(kTruth, kConc, 0, 1);
    const KineticFit fit = FitKinetics(d.Curves(), d.w, {kTruth.ka / 8, kTruth.kd * 2.5, 120});
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(fit.value.ka, kTruth.ka, 1e-6 * kTruth.ka);
    EXPECT_NEAR(fit.value.kd, kTruth.kd, 1e-6 * kTruth.kd);
    EXPECT_NEAR(fit.value.rmax, kTruth.rmax, 1e-6 * kTruth.rmax);
    EXPECT_NEAR(fit.KD, kTruth.kd / kTruth.ka, 1e-6 * fit.KD);
    EXPECT_NEAR(fit.HalfLife(), std::log(2.0) / kTruth.kd, 1e-3);
    EXPECT_LT(fit.residualSD, 1e-6);
    // Only the points from the injection start on are fitted.
    EXPECT_EQ(fit.points, static_cast<long long>(kConc.size()) * 801);
    EXPECT_EQ(fit.parameters, 3);
}

// The moments over runs of evenly spaced times must add up to the sums a
// point-by-point routine makes, whatever the time grid: gaps where points
// are hidden, uneven steps, points at the injection start and end.
TEST(Kinetics, ChiSquareIsThePointByPointSumOnAnyTimeGrid) {
    Titration d = Make(kTruth, kConc, 0.4, 2, 0.1, 400, {1.5, -0.5, 0.8, 2.0, -1.2});
    std::mt19937 rng(3);
    for (size_t c = 0; c < d.t.size(); ++c) {
        std::vector<double> t, y;
        for (size_t i = 0; i < d.t[c].size(); ++i) {
            // Hidden stretches and a jittered stretch.
            if ((i / 97) % 5 == 3 && c != 2) continue;
            double ti = d.t[c][i];
            if (i > 2000 && i < 2300)
                ti += 0.01 * std::uniform_real_distribution<double>(0, 1)(rng);
            t.push_back(ti);
            y.push_back(d.y[c][i]);
        }
        d.t[c] = t;
        d.y[c] = y;
    }
    KineticOptions both;
    both.bulk = both.offset = true;
    const KineticFit fit = FitKineticsOnce(d.Curves(), d.w, {1.5e5, 5e-3, 45}, both);
    ASSERT_TRUE(fit.fitted);
    ASSERT_EQ(fit.bulk.size(), kConc.size());
    ASSERT_EQ(fit.offset.size(), kConc.size());
    const double rss = Rss(d, fit.value, fit.bulk, fit.offset);
    EXPECT_NEAR(fit.chisq, rss, 1e-8 * rss);
    for (size_t c = 0; c < kConc.size(); ++c) {
        EXPECT_NEAR(fit.bulk[c], d.bulk[c], 4 * fit.bulkError[c]) << c;
        EXPECT_NEAR(fit.offset[c], 0, 4 * fit.offsetError[c]) << c;
    }
    EXPECT_NEAR(fit.value.ka, kTruth.ka, 0.03 * kTruth.ka);
}

// The standard errors come from the engine's covariance of the moment-built
// curvature; here the covariance is built again from a finite-difference
// Jacobian over every point, parameters ka, kd, Rmax and the bulk shifts
// and offsets of the curves.
TEST(Kinetics, StandardErrorsAgreeWithAFiniteDifferenceCovariance) {
    for (int terms = 0; terms < 3; ++terms) {
        KineticOptions o;
        o.offset = terms >= 1;
        o.bulk = terms >= 2;
        SCOPED_TRACE(terms);
        const size_t m = kConc.size();
        const Titration d =
            Make(kTruth, kConc, 0.5, 4, 0.5, 400,
                 o.bulk ? std::vector<double>{0.5, 0.2, -0.3, 0.1, 0.4} : std::vector<double>{});
        const KineticFit fit =
            FitKinetics(d.Curves(), d.w, KineticStart(d.Curves(), d.w, 3e-3, 0, 0), o);
        ASSERT_TRUE(fit.fitted);
        std::vector<double> theta = {fit.value.ka, fit.value.kd, fit.value.rmax};
        const size_t bulkAt = theta.size();
        if (o.bulk) theta.insert(theta.end(), fit.bulk.begin(), fit.bulk.end());
        const size_t offsetAt = theta.size();
        if (o.offset) theta.insert(theta.end(), fit.offset.begin(), fit.offset.end());
        const size_t p = theta.size();
        EXPECT_EQ(static_cast<int>(p), fit.parameters);
        auto model = [&](const std::vector<double>& th, size_t c, double t) {
            double f = KineticResponse({th[0], th[1], th[2]}, d.conc[c], d.w, t);
            if (o.bulk && t <= d.w.tEnd) f += th[bulkAt + c];
            if (o.offset) f += th[offsetAt + c];
            return f;
        };
        std::vector<std::vector<double>> jtj(p, std::vector<double>(p, 0.0));
        double rss = 0;
        long long n = 0;
        for (size_t c = 0; c < d.t.size(); ++c)
            for (size_t i = 0; i < d.t[c].size(); ++i) {
                const double t = d.t[c][i];
                if (t < d.w.t0) continue;
                ++n;
                const double r = d.y[c][i] - model(theta, c, t);
                rss += r * r;
                std::vector<double> g(p);
                for (size_t j = 0; j < p; ++j) {
                    const double h = std::max(std::fabs(theta[j]) * 1e-6, 1e-7);
                    std::vector<double> up = theta, dn = theta;
                    up[j] += h;
                    dn[j] -= h;
                    g[j] = (model(up, c, t) - model(dn, c, t)) / (2 * h);
                }
                for (size_t a = 0; a < p; ++a)
                    for (size_t b = 0; b < p; ++b)
                        jtj[a][b] += g[a] * g[b];
            }
        EXPECT_EQ(n, fit.points);
        EXPECT_NEAR(fit.chisq, rss, 1e-8 * rss);
        const auto cov = Inverse(jtj);
        const double s2 = rss / static_cast<double>(n - static_cast<long long>(p));
        EXPECT_NEAR(fit.residualSD, std::sqrt(s2), 1e-6 * std::sqrt(s2));
        auto independent = [&](size_t j) { return std::sqrt(s2 * cov[j][j]); };
        EXPECT_NEAR(fit.kaError, independent(0), 0.02 * independent(0));
        EXPECT_NEAR(fit.kdError, independent(1), 0.02 * independent(1));
        EXPECT_NEAR(fit.rmaxError, independent(2), 0.02 * independent(2));
        for (size_t c = 0; c < m && o.bulk; ++c)
            EXPECT_NEAR(fit.bulkError[c], independent(bulkAt + c), 0.02 * independent(bulkAt + c));
        for (size_t c = 0; c < m && o.offset; ++c)
            EXPECT_NEAR(fit.offsetError[c], independent(offsetAt + c),
                        0.02 * independent(offsetAt + c));
        // KD = kd / ka through the same covariance.
        const double KD = fit.value.kd / fit.value.ka;
        const double g0 = -KD / fit.value.ka, g1 = 1 / fit.value.ka;
        const double kdErr =
            std::sqrt(s2 * (g0 * g0 * cov[0][0] + g1 * g1 * cov[1][1] + 2 * g0 * g1 * cov[0][1]));
        EXPECT_NEAR(fit.KDError, kdErr, 0.02 * kdErr);
        // And the constants are where they were made.
        EXPECT_NEAR(fit.value.ka, kTruth.ka, 3 * fit.kaError);
        EXPECT_NEAR(fit.value.kd, kTruth.kd, 3 * fit.kdError);
    }
}

TEST(Kinetics, StartFindsKaWhenTheBoundValuesAreFarFromSteadyState) {
    const Titration d = Make(kTruth, kConc, 0.5, 5);
    // A KD from responses short of equilibrium: thirty times too high.
    const KineticConstants start = KineticStart(d.Curves(), d.w, 4.4e-3, 30 * 2e-8, 40);
    EXPECT_GT(start.ka, kTruth.ka / 2);
    EXPECT_LT(start.ka, kTruth.ka * 2);
    EXPECT_NEAR(start.rmax, kTruth.rmax, 0.5 * kTruth.rmax);
    EXPECT_DOUBLE_EQ(start.kd, 4.4e-3);
    // Without bound values the titration's middle stands for KD.
    const KineticConstants blind = KineticStart(d.Curves(), d.w, 4.4e-3, 0, 0);
    EXPECT_GT(blind.ka, kTruth.ka / 2);
    EXPECT_LT(blind.ka, kTruth.ka * 2);
}

TEST(Kinetics, DissociationStartIsTheLogLinearSlope) {
    const Titration d = Make(kTruth, kConc, 0, 6);
    EXPECT_NEAR(DissociationStart(d.Curves(), d.w.tEnd), kTruth.kd, 1e-9);
    // A curve without positive dissociation points counts 0.1.
    Titration flat = Make({2e5, 4e-3, 0}, {1e-8}, 0, 7);
    EXPECT_NEAR(DissociationStart(flat.Curves(), flat.w.tEnd), 0.1, 1e-12);
    EXPECT_EQ(DissociationStart({}, 100), 0.0);
}

TEST(Kinetics, EquilibriumFractionFollowsTheInjection) {
    const InjectionWindow w{10, 70};
    const KineticConstants k{1e5, 1e-2, 30};
    const double C = 1e-7, kobs = 1e5 * 1e-7 + 1e-2;
    EXPECT_EQ(EquilibriumFraction(k, C, w, 5), 0.0);
    EXPECT_NEAR(EquilibriumFraction(k, C, w, 40), 1 - std::exp(-kobs * 30), 1e-12);
    EXPECT_NEAR(EquilibriumFraction(k, C, w, 100),
                (1 - std::exp(-kobs * 60)) * std::exp(-1e-2 * 30), 1e-12);
    const double req = 30 * 1e5 * C / kobs;
    EXPECT_NEAR(KineticResponse(k, C, w, 40), req * EquilibriumFraction(k, C, w, 40), 1e-12);
}

TEST(Kinetics, WhatCannotBeFittedIsReportedAsNotFitted) {
    const Titration d = Make(kTruth, kConc, 0.2, 8);
    const KineticConstants start{1e5, 5e-3, 40};
    // The injection end before its start, and a start that is no start.
    EXPECT_FALSE(FitKinetics(d.Curves(), {100, 50}, start).fitted);
    EXPECT_FALSE(FitKinetics(d.Curves(), d.w, {0, 5e-3, 40}).fitted);
    EXPECT_FALSE(FitKinetics(d.Curves(), d.w, {1e5, NAN, 40}).fitted);
    // Too few points: five points for three parameters.
    Titration few = d;
    for (auto& t : few.t)
        t.resize(45);
    few.t.resize(1);
    few.conc.resize(1);
    EXPECT_FALSE(FitKinetics(few.Curves(), few.w, start).fitted);
    // Curves without a concentration are left out.
    Titration none = d;
    for (double& c : none.conc)
        c = 0;
    const KineticFit fit = FitKinetics(none.Curves(), none.w, start);
    EXPECT_FALSE(fit.fitted);
    EXPECT_EQ(fit.value.ka, 0);
    // Curves that only ever sit at zero pin down nothing: whatever the
    // engine makes of them, ka is not reported as determined.
    Titration zero = Make({2e5, 4e-3, 0}, kConc, 0, 9);
    const KineticFit flat = FitKinetics(zero.Curves(), zero.w, start);
    EXPECT_TRUE(!flat.fitted || !Determined(flat.value.ka, flat.kaError))
        << flat.value.ka << " " << flat.kaError;
}

TEST(Kinetics, DeterminedMeansAnErrorOfAtMostHalfTheValue) {
    EXPECT_TRUE(Determined(10, 5));
    EXPECT_FALSE(Determined(10, 5.01));
    EXPECT_FALSE(Determined(10, -1));
    EXPECT_FALSE(Determined(0, 0));
    EXPECT_TRUE(Determined(-4, 1));
}

} // namespace
} // namespace corvella
