#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fit/AffinityIntervals.h"
#include "fit/BorderedMarquardt.h"
#include "fit/KineticQuality.h"

namespace corvella {
namespace {

// One analyte of a simulated flow cell: its KDs, its own Rmax values
// (none: it binds on the flow cell's Rmax) and its concentrations as
// multiples of KD1.
struct Analyte {
    double kd1 = 1e-6;
    bool local = false;
    double rmax1 = 80;
    bool twoSites = false;
    double kd2 = 0;
    double rmax2 = 0;
    double from = 0.05, factor = 2.5;
    int steps = 9;
};

struct Cell {
    int ma = 0;
    AffinityModel model;
    RealVector a, variance;
    IntegerVector ia;
    double chisq = 0;
};

// Bound records of 20 noisy values each, set up as the fit stage sets them
// up (scales at the starting values, a[j] = 1), then fitted and settled.
void FitCell(const std::vector<Analyte>& analytes, double globalRmax, unsigned seed, Cell& c) {
    const int ma = 4 * static_cast<int>(analytes.size()) + 1;
    c.ma = ma;
    ASSERT_TRUE(c.model.Allocate(ma));
    c.a = Vector(1, ma);
    c.variance = Vector(1, ma);
    c.ia = IntVector(1, ma);
    for (int j = 1; j <= ma; ++j) {
        c.a[j] = 1.0;
        c.ia[j] = 0;
    }
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 2.0);
    bool anyGlobal = false;
    for (size_t i = 0; i < analytes.size(); ++i) {
        const Analyte& an = analytes[i];
        const int v = 4 * static_cast<int>(i) + 2;
        const double r1 = an.local ? an.rmax1 : globalRmax;
        const double r2 = an.local ? an.rmax2 : globalRmax;
        anyGlobal = anyGlobal || !an.local;
        double x = an.kd1 * an.from;
        for (int s = 0; s < an.steps; ++s, x *= an.factor) {
            double sum = 0, sum2 = 0;
            for (int q = 0; q < 20; ++q) {
                double y = r1 * x / (x + an.kd1) + noise(gen);
                if (an.twoSites) y += r2 * x / (x + an.kd2);
                sum += y;
                sum2 += y * y;
            }
            c.model.points.push_back({x, sum, sum2, 20, v});
        }
        c.model.scale[v] = an.kd1 * 1.7;
        c.ia[v] = 1;
        if (an.local) {
            c.model.local[v + 1] = c.model.local[v + 3] = 1;
            c.model.scale[v + 1] = c.model.scale[v + 3] = r1 * 0.8;
            c.ia[v + 1] = 1;
        }
        if (an.twoSites) {
            c.model.scale[v + 2] = an.kd2 * 0.6;
            c.ia[v + 2] = 1;
            if (an.local) c.ia[v + 3] = 1;
        }
    }
    c.ia[1] = anyGlobal ? 1 : 0;
    c.model.scale[1] = anyGlobal ? globalRmax * 0.7 : 1.0;
    for (int restart = 0; restart < 3; ++restart) {
        BorderedMarquardtEngine engine;
        double alamda = -1;
        const FitRun run = IterateBorderedFit(engine, c.model, c.a, c.ia, ma, c.variance, c.chisq,
                                              alamda, kAffinityFitLimits);
        ASSERT_TRUE(run.Succeeded());
    }
}

// The sum of squares with parameter j held at `value`, every other fitted
// parameter of the flow cell refitted by the fit stage's engine from `warm`
// (which keeps the refit's values for the next point of a scan).
double RefitHolding(Cell& c, int j, double value, std::vector<double>& warm) {
    RealVector a = Vector(1, c.ma), variance = Vector(1, c.ma);
    IntegerVector ia = IntVector(1, c.ma);
    for (int i = 1; i <= c.ma; ++i) {
        a[i] = warm[static_cast<size_t>(i)];
        ia[i] = c.ia[i];
    }
    ia[j] = 0;
    a[j] = value / c.model.scale[j];
    const FitLimits tight{2000, 1e-12, ""};
    double chisq = 0;
    for (int restart = 0; restart < 2; ++restart) {
        BorderedMarquardtEngine engine;
        double alamda = -1;
        IterateBorderedFit(engine, c.model, a, ia, c.ma, variance, chisq, alamda, tight);
    }
    for (int i = 1; i <= c.ma; ++i)
        warm[static_cast<size_t>(i)] = a[i];
    return chisq;
}

// The threshold as the profiles must use it, worked out here on its own.
double Threshold(const Cell& c) {
    int p = 0;
    for (int j = 1; j <= c.ma; ++j)
        p += c.ia[j] != 0;
    const double dof = static_cast<double>(c.model.points.size()) - p;
    return c.chisq * (1 + FQuantile95(dof) / dof);
}

// One side of parameter j's interval by a dense scan: steps of 0.2 % out
// from the fitted value, a full refit at each, the crossing interpolated.
// NaN when the scan reaches `reach` times the fitted value first.
double ScanSide(Cell& c, int j, double dir, double reach) {
    const double value = c.a[j] * c.model.scale[j];
    const double threshold = Threshold(c);
    std::vector<double> warm(static_cast<size_t>(c.ma) + 1);
    for (int i = 1; i <= c.ma; ++i)
        warm[static_cast<size_t>(i)] = c.a[i];
    double uPrev = std::log(value), rssPrev = c.chisq;
    for (double u = uPrev + dir * 0.002; std::fabs(u - std::log(value)) <= std::log(reach);
         u += dir * 0.002) {
        const double rss = RefitHolding(c, j, std::exp(u), warm);
        if (rss >= threshold)
            return std::exp(uPrev + (u - uPrev) * (threshold - rssPrev) / (rss - rssPrev));
        uPrev = u;
        rssPrev = rss;
    }
    return NAN;
}

void ExpectAgrees(Cell& c, int j, const ProfiledInterval& pi, const std::string& what) {
    SCOPED_TRACE(what);
    ASSERT_TRUE(pi.fitted);
    EXPECT_NEAR(pi.value, c.a[j] * c.model.scale[j], 1e-12 * pi.value);
    const double low = ScanSide(c, j, -1, 20), high = ScanSide(c, j, 1, 20);
    ASSERT_TRUE(std::isfinite(low) && std::isfinite(high)) << "the scan found no crossing";
    EXPECT_NEAR(pi.ci.low, low, 0.02 * low);
    EXPECT_NEAR(pi.ci.high, high, 0.02 * high);
    EXPECT_LT(pi.ci.low, pi.value);
    EXPECT_GT(pi.ci.high, pi.value);
}

// A few analytes on the flow cell's Rmax: every profile refits the shared
// Rmax and through it every other analyte. Beside them one analyte has an
// Rmax of its own and one a held KD on the shared Rmax.
TEST(AffinityIntervals, GlobalRmaxAgreesWithADenseScan) {
    std::vector<Analyte> analytes(5);
    analytes[0].kd1 = 2e-7;
    analytes[1].kd1 = 3e-6;
    analytes[1].from = 0.2; // far from saturation: the shared Rmax matters
    analytes[1].steps = 5;
    analytes[2].kd1 = 1e-5;
    analytes[3] = {5e-7, true, 120};
    analytes[4].kd1 = 8e-7;
    Cell c;
    FitCell(analytes, 80, 7, c);
    // Held where it was fitted: it still pulls on the shared Rmax.
    c.ia[4 * 4 + 2] = 0;
    const AffinityIntervals iv = ProfileAffinityFit(c.model, c.a, c.ia, c.ma, c.variance);
    ASSERT_TRUE(iv.assessed);
    EXPECT_EQ(iv.records, 41);
    EXPECT_EQ(iv.parameters, 6);
    EXPECT_FALSE(iv.analytes[4].kd.fitted);
    ExpectAgrees(c, 4 * 3 + 2, iv.analytes[3].kd, "KD of the analyte with its own Rmax");
    ExpectAgrees(c, 4 * 3 + 3, iv.analytes[3].rmax1, "its Rmax");
    EXPECT_NEAR(iv.threshold, Threshold(c), 1e-9 * Threshold(c));
    for (int k = 0; k < 3; ++k) {
        ExpectAgrees(c, 4 * k + 2, iv.analytes[static_cast<size_t>(k)].kd,
                     "KD of analyte " + std::to_string(k + 1));
        // Rmax1 is the flow cell's; there is no second site.
        EXPECT_FALSE(iv.analytes[static_cast<size_t>(k)].rmax1.fitted);
        EXPECT_FALSE(iv.analytes[static_cast<size_t>(k)].kd2.fitted);
    }
    ExpectAgrees(c, 1, iv.rmax, "global Rmax");
}

// Analytes with Rmax values of their own: each profile is its own.
TEST(AffinityIntervals, LocalRmaxAgreesWithADenseScan) {
    std::vector<Analyte> analytes(2);
    analytes[0] = {4e-7, true, 60};
    analytes[1] = {2e-6, true, 110};
    analytes[1].from = 0.1;
    Cell c;
    FitCell(analytes, 80, 11, c);
    const AffinityIntervals iv = ProfileAffinityFit(c.model, c.a, c.ia, c.ma, c.variance);
    ASSERT_TRUE(iv.assessed);
    EXPECT_FALSE(iv.rmax.fitted);
    for (int k = 0; k < 2; ++k) {
        const AnalyteIntervals& ai = iv.analytes[static_cast<size_t>(k)];
        ExpectAgrees(c, 4 * k + 2, ai.kd, "KD of analyte " + std::to_string(k + 1));
        ExpectAgrees(c, 4 * k + 3, ai.rmax1, "Rmax1 of analyte " + std::to_string(k + 1));
    }
}

// A two-site analyte beside a one-site one, both on the flow cell's Rmax.
TEST(AffinityIntervals, TwoSitesAgreeWithADenseScan) {
    std::vector<Analyte> analytes(2);
    analytes[0].kd1 = 1e-7;
    analytes[0].twoSites = true;
    analytes[0].kd2 = 2e-5;
    analytes[0].from = 0.1;
    analytes[0].factor = 2.2;
    analytes[0].steps = 13;
    analytes[1].kd1 = 1e-6;
    Cell c;
    FitCell(analytes, 50, 5, c);
    const AffinityIntervals iv = ProfileAffinityFit(c.model, c.a, c.ia, c.ma, c.variance);
    ASSERT_TRUE(iv.assessed);
    ExpectAgrees(c, 2, iv.analytes[0].kd, "KD1");
    // The engine cannot hold KD2 alone (its flag is the second site), but on
    // one Rmax the two sites are alike: with the fitted KDs swapped, KD2's
    // profile is the scan of the first slot.
    const double kd1 = c.a[2] * c.model.scale[2], kd2 = c.a[4] * c.model.scale[4];
    c.a[2] = kd2 / c.model.scale[2];
    c.a[4] = kd1 / c.model.scale[4];
    ExpectAgrees(c, 2, iv.analytes[0].kd2, "KD2");
    EXPECT_FALSE(iv.analytes[0].rmax2.fitted);
    EXPECT_FALSE(iv.analytes[1].kd2.fitted);
}

// Concentrations far below KD bind in proportion: only Rmax / KD is
// determined, and nothing bounds KD (and its own Rmax) from above.
TEST(AffinityIntervals, NoSaturationLeavesTheUpperSideOpen) {
    std::vector<Analyte> analytes(2);
    analytes[0] = {5e-5, true, 90};
    analytes[0].from = 0.002;
    analytes[0].factor = 1.5;
    analytes[0].steps = 8;
    analytes[1] = {1e-6, true, 70};
    Cell c;
    FitCell(analytes, 80, 3, c);
    const AffinityIntervals iv = ProfileAffinityFit(c.model, c.a, c.ia, c.ma, c.variance);
    ASSERT_TRUE(iv.assessed);
    const AnalyteIntervals& flat = iv.analytes[0];
    ASSERT_TRUE(flat.kd.fitted);
    EXPECT_TRUE(std::isnan(flat.kd.ci.high));
    EXPECT_FALSE(flat.kd.ci.Closed());
    EXPECT_TRUE(std::isnan(flat.rmax1.ci.high));
    // The other analyte saturates and is bounded on both sides.
    EXPECT_TRUE(iv.analytes[1].kd.ci.Closed());
    EXPECT_TRUE(iv.analytes[1].rmax1.ci.Closed());
}

// No more records than fitted parameters: no threshold, nothing assessed,
// and nothing to read out of bounds.
TEST(AffinityIntervals, TooFewRecordsAssessNothing) {
    std::vector<Analyte> analytes(1);
    analytes[0] = {1e-6, true, 70};
    analytes[0].steps = 3;
    Cell c;
    FitCell(analytes, 80, 2, c);
    c.model.points.resize(2);
    const AffinityIntervals iv = ProfileAffinityFit(c.model, c.a, c.ia, c.ma, c.variance);
    EXPECT_FALSE(iv.assessed);
    RealVector shortVariance = Vector(1, 1);
    EXPECT_FALSE(ProfileAffinityFit(c.model, c.a, c.ia, c.ma, shortVariance).assessed);
}

} // namespace
} // namespace corvella
