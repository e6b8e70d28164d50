#include <algorithm>
#include <cmath>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "fit/Affinity.h"
#include "fit/BorderedMarquardt.h"

namespace corvella {
namespace {

// A flow cell's affinity problem, set up as the fit stage sets it up: scales
// are the starting values, every a[j] starts at 1.
struct Problem {
    int ma = 0;
    AffinityModel model;
    RealVector a;
    IntegerVector ia;
};

struct Shape {
    int analytes;
    bool twoSites;
    bool local; // odd analytes use Rmax values of their own
};

std::string Name(const Shape& s) {
    return std::to_string(s.analytes) + (s.twoSites ? " analytes, two sites, " : " analytes, ") +
           (s.local ? "local Rmax" : "global Rmax");
}

// Simulated bound records: 9 concentrations (13 with two sites) of 20
// noisy points each per analyte, KDs spread over two decades.
void Simulate(const Shape& shape, unsigned seed, Problem& p) {
    const int ma = 4 * shape.analytes + 1;
    p.ma = ma;
    ASSERT_TRUE(p.model.Allocate(ma));
    p.a = Vector(1, ma);
    p.ia = IntVector(1, ma);
    for (int j = 1; j <= ma; ++j)
        p.a[j] = 1.0;
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> logKd(-7.0, -5.0), level(40, 120), guess(-0.7, 0.7);
    std::normal_distribution<double> noise(0, 1.0);
    const double globalRmax = 80;
    bool anyGlobal = false;
    double largest = 0;
    for (int k = 1; k <= shape.analytes; ++k) {
        const int v = 4 * k - 2;
        const bool local = shape.local && k % 2 == 1;
        anyGlobal = anyGlobal || !local;
        const double kd1 = std::pow(10.0, logKd(gen));
        const double kd2 = kd1 * 80;
        const double r1 = local ? level(gen) : globalRmax;
        const double r2 = local ? 0.6 * r1 : globalRmax;
        const int steps = shape.twoSites ? 13 : 9;
        double top = 0;
        for (int i = 0; i < steps; ++i) {
            const double c = kd1 * 0.04 * std::pow(2.5, i);
            double sum = 0, sum2 = 0;
            for (int n = 0; n < 20; ++n) {
                double y = r1 * c / (c + kd1) + noise(gen);
                if (shape.twoSites) y += r2 * c / (c + kd2);
                sum += y;
                sum2 += y * y;
            }
            top = std::max(top, sum / 20);
            p.model.points.push_back({c, sum, sum2, 20, v});
        }
        largest = std::max(largest, top);
        // Starting values as the stage makes them: a rough estimate, the
        // second site five times above it and the first five times below.
        const double estimate = kd1 * std::exp(guess(gen));
        p.model.scale[v] = shape.twoSites ? estimate * 0.2 : estimate;
        p.ia[v] = 1;
        if (local) {
            p.model.local[v + 1] = 1;
            p.ia[v + 1] = 1;
            p.model.scale[v + 1] = shape.twoSites ? top * 0.5 : top;
        }
        if (shape.twoSites) {
            p.model.scale[v + 2] = estimate * 5;
            p.ia[v + 2] = 1;
            if (local) {
                p.model.local[v + 3] = 1;
                p.ia[v + 3] = 1;
                p.model.scale[v + 3] = top * 0.5;
            }
        }
    }
    // One analyte of the larger runs keeps its KD held.
    if (shape.analytes >= 8) p.ia[4 * 3 - 2] = 0;
    p.ia[1] = anyGlobal ? 1 : 0;
    p.model.scale[1] = anyGlobal ? largest * 0.5 : 1.0;
}

bool Close(double x, double y) {
    return std::fabs(x - y) <= 1e-9 * std::max(std::fabs(x), std::fabs(y));
}

long long RawPoints(const AffinityModel& m) {
    long long n = 0;
    for (const auto& p : m.points)
        n += static_cast<long long>(p.n);
    return n;
}

int Fitted(const IntegerVector& ia, int ma) {
    int n = 0;
    for (int j = 1; j <= ma; ++j)
        n += ia[j] != 0;
    return n;
}

// Every value, standard error, chi-square and iteration count of the
// bordered engine against the dense solve, on the same problems.
TEST(BorderedMarquardt, AgreesWithTheDenseSolve) {
    int converged = 0, compared = 0;
    for (int analytes : {1, 2, 8, 40})
        for (bool twoSites : {false, true})
            for (bool local : {false, true}) {
                const Shape shape{analytes, twoSites, local};
                SCOPED_TRACE(Name(shape));
                Problem dense, bordered;
                const unsigned seed = static_cast<unsigned>(analytes * 4 + twoSites * 2 + local);
                Simulate(shape, seed, dense);
                Simulate(shape, seed, bordered);
                const int ma = dense.ma;

                MarquardtEngine denseEngine;
                RealMatrix covar = Matrix(1, ma, 1, ma), alpha = Matrix(1, ma, 1, ma);
                double denseChisq = 0, denseLamda = -1;
                const FitRun d = IterateFit(denseEngine, dense.model, dense.a, dense.ia, ma, covar,
                                            alpha, denseChisq, denseLamda, kAffinityFitLimits);

                BorderedMarquardtEngine engine;
                RealVector variance = Vector(1, ma);
                double chisq = 0, alamda = -1;
                const FitRun b =
                    IterateBorderedFit(engine, bordered.model, bordered.a, bordered.ia, ma,
                                       variance, chisq, alamda, kAffinityFitLimits);

                ASSERT_EQ(b.status, d.status);
                EXPECT_EQ(b.iterations, d.iterations);
                EXPECT_TRUE(Close(chisq, denseChisq)) << chisq << " " << denseChisq;
                converged += d.Succeeded();
                ++compared;
                const long long n = RawPoints(dense.model);
                const int nfit = Fitted(dense.ia, ma);
                const double sd = ResidualDeviation(denseChisq, n, nfit);
                const double sb = ResidualDeviation(chisq, n, nfit);
                for (int j = 1; j <= ma; ++j) {
                    const double s = dense.model.scale[j];
                    EXPECT_TRUE(Close(bordered.a[j] * s, dense.a[j] * s))
                        << "parameter " << j << ": " << bordered.a[j] << " " << dense.a[j];
                    if (!d.Succeeded()) continue;
                    const double seDense =
                        StandardError(covar[j][j], sd, s, VarianceRule::NegativeUnusable);
                    const double seBordered =
                        StandardError(variance[j], sb, s, VarianceRule::NegativeUnusable);
                    EXPECT_TRUE(Close(seBordered, seDense))
                        << "error of parameter " << j << ": " << seBordered << " " << seDense;
                    if (!dense.ia[j]) {
                        EXPECT_EQ(variance[j], 0.0) << j;
                    }
                }
            }
    EXPECT_EQ(compared, 16);
    // The comparison is of fits that end, not of fits that give up.
    EXPECT_GE(converged, 14);
}

// The flow cell's Rmax fitted while every analyte uses its own: its column
// of the curvature is zero, and both solves call the system singular.
TEST(BorderedMarquardt, AnUnusedFittedRmaxIsSingularAsInTheDenseSolve) {
    Problem p;
    Simulate({3, false, true}, 11, p);
    p.model.local[4 * 2 - 1] = 1; // analyte 2 local as well: nothing uses the global Rmax
    p.ia[4 * 2 - 1] = 1;
    p.model.scale[4 * 2 - 1] = 80;
    p.ia[1] = 1;
    BorderedMarquardtEngine engine;
    RealVector variance = Vector(1, p.ma);
    double chisq = 0, alamda = -1;
    engine.MarquardtStep(p.model, p.a, p.ia, p.ma, variance, chisq, alamda);
    EXPECT_EQ(alamda, -1.0);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_FALSE(engine.OutOfMemory());
    EXPECT_GT(chisq, 0);
    for (int j = 1; j <= p.ma; ++j)
        EXPECT_EQ(p.a[j], 1.0) << j;

    Problem q;
    Simulate({3, false, true}, 11, q);
    q.model.local[4 * 2 - 1] = 1;
    q.ia[4 * 2 - 1] = 1;
    q.model.scale[4 * 2 - 1] = 80;
    q.ia[1] = 1;
    MarquardtEngine dense;
    RealMatrix covar = Matrix(1, q.ma, 1, q.ma), alpha = Matrix(1, q.ma, 1, q.ma);
    double denseChisq = 0, denseLamda = -1;
    dense.MarquardtStep(q.model, q.a, q.ia, q.ma, covar, alpha, denseChisq, denseLamda);
    EXPECT_EQ(denseLamda, -1.0);
}

TEST(BorderedMarquardt, RunningOutOfMemoryIsAStatus) {
    int failures = 0;
    for (int failing = 1; failing <= 20; ++failing) {
        Problem p;
        Simulate({4, true, true}, 5, p);
        BorderedMarquardtEngine engine;
        RealVector variance = Vector(1, p.ma);
        double chisq = 0, alamda = -1;
        FailAllocationAfter(failing);
        const FitRun run = IterateBorderedFit(engine, p.model, p.a, p.ia, p.ma, variance, chisq,
                                              alamda, kAffinityFitLimits);
        FailAllocationAfter(0);
        if (run.status != FitStatus::OutOfMemory) {
            EXPECT_TRUE(run.Succeeded()) << failing;
            break;
        }
        ++failures;
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_EQ(alamda, -1.0);
        for (int j = 1; j <= p.ma; ++j)
            EXPECT_EQ(p.a[j], 1.0) << j;
    }
    // The layout's two tables, two sets of sums of three, trial, step and work.
    EXPECT_EQ(failures, 11);
}

TEST(BorderedMarquardt, MisusedCallsFailInsteadOfCrashing) {
    Problem p;
    Simulate({2, false, false}, 3, p);
    BorderedMarquardtEngine engine;
    RealVector variance = Vector(1, p.ma), small = Vector(1, 2);
    double chisq = 0, alamda = 0; // closing call without a run
    engine.MarquardtStep(p.model, p.a, p.ia, p.ma, variance, chisq, alamda);
    EXPECT_EQ(alamda, -1);
    alamda = 0.5; // step without a run
    engine.MarquardtStep(p.model, p.a, p.ia, p.ma, variance, chisq, alamda);
    EXPECT_EQ(alamda, -1);
    alamda = -1; // a variance vector too short for the parameters
    engine.MarquardtStep(p.model, p.a, p.ia, p.ma, small, chisq, alamda);
    EXPECT_EQ(alamda, -1);
    EXPECT_FALSE(engine.IsOpen());
}

// A model whose point reaches into two blocks breaks the layout the engine
// relies on; that is a fault of the model, and it says so.
TEST(BorderedNormals, APointThatCouplesTwoBlocksIsRefused) {
    struct Pairs : BorderedModel {
        int GroupOf(int j) const override { return j <= 1 ? 0 : (j + 1) / 2; }
        void Evaluate(RealVector&, const IntegerVector&, int, BorderedNormals& normals,
                      double& chisq) override {
            normals.Begin(chisq);
            const int index[3] = {1, 2, 4}; // blocks 1 and 2
            const double deriv[3] = {1, 1, 1};
            normals.AddPooled(0.5, index, deriv, 3, 1, 1, 1);
            normals.Finish();
        }
    } model;
    RealVector a = Vector(1, 5), variance = Vector(1, 5);
    IntegerVector ia = IntVector(1, 5);
    for (int j = 1; j <= 5; ++j) {
        a[j] = 1;
        ia[j] = 1;
    }
    BorderedMarquardtEngine engine;
    double chisq = 0, alamda = -1;
    EXPECT_THROW(engine.MarquardtStep(model, a, ia, 5, variance, chisq, alamda),
                 std::invalid_argument);
}

} // namespace
} // namespace corvella
