// How far a kinetic fit can be trusted: the profile intervals against a
// dense scan of the profile and against the truth of many simulated runs,
// and each flag's rule on curves made to trip it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fit/KineticModelFit.h"
#include "fit/KineticQuality.h"
#include "SimulatedCurves.h"

namespace corvella {
namespace {

using simulated::Data;
using simulated::Simulate;
using simulated::Titration;

bool HasFlag(const KineticQuality& q, const std::string& flag) {
    return std::find(q.flags.begin(), q.flags.end(), flag) != q.flags.end();
}

KineticModelFit Fit(const Data& d, KineticModelId id, const KineticModes& modes,
                    const KineticConstants& start) {
    return FitKineticModel(d.Curves(), id, modes, start);
}

TEST(KineticQuality, FQuantileAndRunsTest) {
    // F(0.95; 1, nu) from tables.
    EXPECT_NEAR(FQuantile95(1), 161.4476, 1e-3);
    EXPECT_NEAR(FQuantile95(5), 6.6079, 1e-4);
    EXPECT_NEAR(FQuantile95(30), 4.1709, 1e-4);
    EXPECT_NEAR(FQuantile95(1e6), 3.8415, 1e-3);

    // Signs that alternate, or come in two long runs, are not random; a
    // fair coin's are; too few of a sign cannot be judged.
    std::vector<double> alternating, blocks, coin;
    unsigned state = 12345;
    for (int i = 0; i < 400; ++i) {
        alternating.push_back(i % 2 ? 1.0 : -1.0);
        blocks.push_back(i < 200 ? 1.0 : -1.0);
        state = state * 1103515245u + 12345u;
        coin.push_back((state >> 16) & 1 ? 0.5 : -0.5);
    }
    EXPECT_LT(RunsTestP(alternating), 1e-6);
    EXPECT_LT(RunsTestP(blocks), 1e-6);
    EXPECT_GT(RunsTestP(coin), 0.001);
    EXPECT_EQ(RunsTestP({1, 1, 1, -1}), 1.0);
    EXPECT_EQ(RunsTestP({}), 1.0);
    // Zeros and NaN are left out rather than counted as a sign.
    std::vector<double> withZeros = coin;
    withZeros.insert(withZeros.begin() + 100, 50, 0.0);
    withZeros.push_back(std::nan(""));
    EXPECT_DOUBLE_EQ(RunsTestP(withZeros), RunsTestP(coin));
}

TEST(KineticQuality, MeasurableRangesFallBackToTheirDefaults) {
    const MeasurableRanges r = ParseMeasurableRanges("1e4 1e6", " 1e-4  0.1 ");
    EXPECT_EQ(r.kaLow, 1e4);
    EXPECT_EQ(r.kaHigh, 1e6);
    EXPECT_EQ(r.kdLow, 1e-4);
    EXPECT_EQ(r.kdHigh, 0.1);
    for (const char* bad : {"", "1e7 1e3", "0 1e7", "1e3", "1e3 1e7 1e9", "a b", "1e3 inf"}) {
        const MeasurableRanges d = ParseMeasurableRanges(bad, bad);
        EXPECT_EQ(d.kaLow, 1e3) << bad;
        EXPECT_EQ(d.kaHigh, 1e7) << bad;
        EXPECT_EQ(d.kdLow, 1e-5) << bad;
        EXPECT_EQ(d.kdHigh, 1) << bad;
    }
}

// Where the profile of `key` crosses `threshold` on `side`, by refits from
// the minimum on a grid of ln values out to `reach`, linearly between them.
double ScannedBound(KineticProfile& profile, const std::string& key, double threshold, int side,
                    double reach) {
    const double v0 = profile.ValueAtMinimum(key);
    constexpr int kSteps = 160;
    double lastD = 0, lastC = profile.MinimumChisq();
    for (int i = 1; i <= kSteps; ++i) {
        const double d = reach * i / kSteps;
        const double c = profile.HeldChisq(key, v0 * std::exp(side * d), true);
        if (c >= threshold) {
            const double at = lastD + (threshold - lastC) * (d - lastD) / (c - lastC);
            return v0 * std::exp(side * at);
        }
        lastD = d;
        lastC = c;
    }
    return std::nan("");
}

void ExpectIntervalsMatchTheScan(const Data& d, const KineticModelFit& fit,
                                 const KineticModes& modes, const char* what) {
    ASSERT_TRUE(fit.fitted) << what;
    const std::vector<ModelCurve> curves = d.Curves();
    const KineticQuality q = AssessKineticFit(curves, fit, modes, {});
    ASSERT_TRUE(q.assessed) << what;
    KineticProfile profile(curves, fit, modes);
    ASSERT_TRUE(profile.Ready()) << what;
    const double dof = static_cast<double>(profile.Points() - profile.Parameters());
    const double threshold = profile.MinimumChisq() * (1 + FQuantile95(dof) / dof);
    ASSERT_FALSE(q.ci95.empty());
    for (const KeyedInterval& k : q.ci95) {
        ASSERT_TRUE(k.ci.Closed()) << what << " " << k.key;
        const double v0 = profile.ValueAtMinimum(k.key);
        EXPECT_LT(k.ci.low, v0);
        EXPECT_GT(k.ci.high, v0);
        const double sides[2] = {k.ci.low, k.ci.high};
        for (int s = 0; s < 2; ++s) {
            const int side = s ? 1 : -1;
            const double reach = 1.5 * std::fabs(std::log(sides[s] / v0));
            const double scanned = ScannedBound(profile, k.key, threshold, side, reach);
            EXPECT_NEAR(sides[s] / scanned, 1.0, 0.02) << what << " " << k.key << " side " << side;
        }
    }
}

TEST(KineticQuality, IntervalsAgreeWithADenseScanOfTheProfile) {
    {
        // 1:1 with a baseline offset per curve (the closed form's fit).
        const std::vector<double> p = {2e5, 5e-3, 40};
        const Data d = Simulate(KineticModelId::OneToOne, p, Titration(p[1] / p[0]), 120, 400,
                                0.4, 7);
        KineticModes modes;
        const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {1e5, 1e-2, 30});
        ExpectIntervalsMatchTheScan(d, fit, modes, "1:1");
    }
    {
        // Two state: KD = kd1/ka1 kd2/(ka2 + kd2) is held through kd1 while
        // ka2 and kd2 move.
        const std::vector<double> p = {1e5, 2e-2, 5e-3, 2e-3, 50};
        const Data d = Simulate(KineticModelId::TwoState, p, Titration(1e-7), 200, 800, 0.3, 11,
                                {}, 2.0);
        KineticModes modes;
        const KineticModelFit fit = Fit(d, KineticModelId::TwoState, modes, {1e5, 1e-2, 40});
        ExpectIntervalsMatchTheScan(d, fit, modes, "two state");
    }
}

TEST(KineticQuality, IntervalsOfKdAndKDCoverTheTruth) {
    // 500 simulated 1:1 runs, noise 1 % of Rmax: the 95 % intervals hold
    // the truth in about 95 % of them.
    const std::vector<double> p = {1e5, 1e-2, 30};
    const std::vector<double> conc = Titration(p[1] / p[0]);
    int kd = 0, KD = 0, runs = 0;
    for (unsigned seed = 1; seed <= 500; ++seed) {
        const Data d = Simulate(KineticModelId::OneToOne, p, conc, 100, 300, 0.01 * p[2], seed,
                                {}, 2.0);
        KineticModes modes;
        const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {p[0], p[1], p[2]});
        const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
        const ConfidenceInterval* kdCi = q.Interval("koff");
        const ConfidenceInterval* KDCi = q.Interval("KD");
        ASSERT_TRUE(kdCi && KDCi) << seed;
        ++runs;
        kd += kdCi->low <= p[1] && p[1] <= kdCi->high;
        KD += KDCi->low <= p[1] / p[0] && p[1] / p[0] <= KDCi->high;
    }
    // 466 and 471 of 500 when written.
    EXPECT_GE(kd, 0.91 * runs) << kd;
    EXPECT_LE(kd, 0.98 * runs) << kd;
    EXPECT_GE(KD, 0.91 * runs) << KD;
    EXPECT_LE(KD, 0.98 * runs) << KD;
}

TEST(KineticQuality, EachFlagFiresOnWhatItDescribes) {
    const std::vector<double> p = {1e5, 1e-2, 30};
    KineticModes modes;
    {
        // A clean run: ok, t values of every shared parameter, a symmetric
        // correlation matrix with ones on its diagonal.
        const Data d = Simulate(KineticModelId::OneToOne, p, Titration(1e-7), 100, 300, 0.3, 3);
        const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {p[0], p[1], p[2]});
        const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
        EXPECT_EQ(q.Summary(), "ok");
        EXPECT_EQ(q.parameters, (std::vector<std::string>{"kon", "koff", "rmax"}));
        ASSERT_EQ(q.tValues.size(), 3u);
        EXPECT_NEAR(q.tValues[1].value, fit.value[1] / fit.error[1], 1e-9);
        ASSERT_EQ(q.correlation.size(), 3u);
        for (size_t a = 0; a < 3; ++a)
            for (size_t b = 0; b < 3; ++b)
                EXPECT_NEAR(q.correlation[a][b], a == b ? 1.0 : q.correlation[b][a], 1e-12);
        // The same fit outside ranges of the user's.
        const KineticQuality r = AssessKineticFit(d.Curves(), fit, modes,
                                                  ParseMeasurableRanges("1e6 1e8", "2e-2 1"));
        EXPECT_TRUE(HasFlag(r, "ka outside the measurable range"));
        EXPECT_TRUE(HasFlag(r, "kd outside the measurable range"));
        EXPECT_EQ(r.flags.size(), r.details.size());
    }
    {
        // Far below KD the association only bends with kd: ka and Rmax
        // move together (only their product is sure), and with a little
        // more noise neither is determined.
        for (double sd : {0.002, 0.05}) {
            const Data d =
                Simulate(KineticModelId::OneToOne, p, {1e-9, 2e-9, 4e-9}, 100, 300, sd, 5);
            const KineticModelFit fit =
                Fit(d, KineticModelId::OneToOne, modes, {p[0], p[1], p[2]});
            ASSERT_TRUE(fit.fitted);
            const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
            if (sd < 0.01) {
                EXPECT_GT(std::fabs(q.correlation[0][2]), 0.98);
                EXPECT_TRUE(HasFlag(q, "correlated: ka, Rmax")) << q.Summary();
            } else {
                EXPECT_TRUE(HasFlag(q, "not determined: Rmax")) << q.Summary();
                EXPECT_TRUE(HasFlag(q, "not determined: ka")) << q.Summary();
                EXPECT_FALSE(HasFlag(q, "not determined: kd")) << q.Summary();
            }
        }
    }
    {
        // Two kinds of sites fitted as one: the residuals wander.
        const std::vector<double> two = {1e5, 5e-2, 20, 1e5, 2e-3, 20};
        const Data d =
            Simulate(KineticModelId::HeterogeneousLigand, two, Titration(1e-7), 150, 600, 0.1, 9);
        const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {1e5, 1e-2, 40});
        const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
        EXPECT_TRUE(HasFlag(q, "systematic residuals")) << q.Summary();
    }
    {
        // Noise of a fifth of Rmax.
        const Data d = Simulate(KineticModelId::OneToOne, p, Titration(1e-7), 100, 300, 6, 13);
        const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {p[0], p[1], p[2]});
        const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
        EXPECT_TRUE(HasFlag(q, "residual SD above 10 % of Rmax")) << q.Summary();
    }
    {
        // Transport slower than binding: kt below ka Rmax.
        const std::vector<double> mt = {1e6, 1e-2, 30, 3e6};
        const Data d =
            Simulate(KineticModelId::MassTransport, mt, Titration(1e-8), 100, 300, 0.1, 17);
        const KineticModelFit fit = Fit(d, KineticModelId::MassTransport, modes, {1e6, 1e-2, 30});
        ASSERT_TRUE(fit.fitted);
        const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
        EXPECT_TRUE(HasFlag(q, "transport limited")) << q.Summary();
    }
    {
        // Nothing fitted, nothing assessed.
        KineticModelFit none;
        EXPECT_FALSE(AssessKineticFit({}, none, modes, {}).assessed);
    }
}

TEST(KineticQuality, LocalCapacitiesHaveNoIntervalAndStayOutOfTheCorrelations) {
    const std::vector<double> p = {1e5, 1e-2, 30};
    simulated::Planted planted;
    planted.rmax = {26, 28, 30, 32, 34};
    const Data d = Simulate(KineticModelId::OneToOne, p, Titration(1e-7), 100, 300, 0.3, 21,
                            planted, 1.0, 2);
    KineticModes modes;
    modes.localRmax = true;
    const KineticModelFit fit = Fit(d, KineticModelId::OneToOne, modes, {p[0], p[1], p[2]});
    ASSERT_TRUE(fit.fitted);
    const KineticQuality q = AssessKineticFit(d.Curves(), fit, modes, {});
    EXPECT_EQ(q.parameters, (std::vector<std::string>{"kon", "koff"}));
    EXPECT_EQ(q.Interval("rmax"), nullptr);
    ASSERT_NE(q.Interval("KD"), nullptr);
    EXPECT_TRUE(q.Interval("KD")->Closed());
    EXPECT_LT(q.Interval("koff")->low, p[1] * 1.05);
    EXPECT_GT(q.Interval("koff")->high, p[1] * 0.95);
}

} // namespace
} // namespace corvella
