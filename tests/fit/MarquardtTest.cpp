/*
 * Exercises the Levenberg-Marquardt engine through small models that fill the normal sums: an
 * exponential decay, a binding isotherm, and a model that replays scripted chi-squares. A run
 * opens with a step at alamda -1 and goes on with steps that accept or reject one trial. It closes
 * with a step at alamda 0 that leaves the covariance in covar. IterateFit and IterateStageFit
 * drive this loop under FitLimits and report a FitStatus. Parameters are fitted in scaled units,
 * the model multiplying each a[j] and its derivative by scale[j]. Errors are checked against a
 * finite-difference Jacobian, alongside allocation failures, singular curvature, misuse and the
 * pooling of NormalSums.
 */
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "data/Messages.h"
#include "fit/Marquardt.h"
#include "pipeline/StageFit.h"

namespace corvella {
namespace {

// y = A exp(-k t); parameter 1 is A, parameter 2 is k, both scaled.
class ExponentialModel : public MarquardtModel {
  public:
    std::vector<double> t, y;
    // Multipliers from the fitted a[j] to A and k. Index 0 is unused since parameters are 1-based.
    // Because a[j] starts at 1, each scale is also the starting guess.
    double scale[3] = {0, 1, 1};
    bool wrongWay = false; // reverses the gradient so every step goes uphill
    // Counts Evaluate calls, so tests can count the start and each trial.
    int calls = 0;
    RealVector dyda = Vector(1, 2); // allocated up front: tests make allocations fail

    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override {
        ++calls;
        // NormalSums accumulates curvature alpha, gradient beta and chisq over only the parameters
        // that ia marks as fitted.
        NormalSums sums(ia, ma, alpha, beta, chisq);
        double amp = a[1] * scale[1], k = a[2] * scale[2];
        for (size_t i = 0; i < t.size(); ++i) {
            double e = std::exp(-k * t[i]);
            // Derivatives are taken with respect to the scaled parameters, so each carries its
            // scale by the chain rule.
            dyda[1] = e * scale[1];
            dyda[2] = -amp * t[i] * e * scale[2];
            sums.Add(amp * e, dyda, y[i]);
        }
        sums.Finish();
        // The flip runs over 1..Fitted(), the packed gradient indices, and only after Finish has
        // closed the sums.
        if (wrongWay)
            for (int j = 1; j <= sums.Fitted(); ++j)
                beta[j] = -beta[j];
    }
};

// Req = Rmax C / (C + KD); parameter 1 is Rmax, parameter 2 is KD.
class IsothermModel : public MarquardtModel {
  public:
    std::vector<double> c, y;
    double scale[3] = {0, 1, 1};
    bool ignoreKd = false; // the model no longer depends on parameter 2
    RealVector dyda = Vector(1, 2);

    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override {
        NormalSums sums(ia, ma, alpha, beta, chisq);
        double rmax = a[1] * scale[1], kd = ignoreKd ? 1e-6 : a[2] * scale[2];
        for (size_t i = 0; i < c.size(); ++i) {
            double f = rmax * c[i] / (c[i] + kd);
            dyda[1] = scale[1] * c[i] / (c[i] + kd);
            // With ignoreKd this derivative is zero at every point, so the second row and column
            // of alpha are zero and the curvature cannot be inverted.
            dyda[2] = ignoreKd ? 0.0 : -rmax * c[i] * scale[2] / ((c[i] + kd) * (c[i] + kd));
            sums.Add(f, dyda, y[i]);
        }
        sums.Finish();
    }
};

// Returns scripted chi-squares with a unit curvature and zero gradient, so the
// accept/reject sequence is fully under the test's control.
class ScriptedModel : public MarquardtModel {
  public:
    std::vector<double> values;
    size_t next = 0;
    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override {
        // The step solves against a zero gradient, so a never moves and only the replayed chisq
        // decides acceptance.
        for (int j = 1; j <= ma; ++j) {
            for (int k = 1; k <= ma; ++k)
                alpha[j][k] = j == k ? 1.0 : 0.0;
            beta[j] = 0.0;
        }
        // Values are consumed one per call. Once the script runs out the last value repeats, so
        // every later trial ties and is rejected.
        chisq = next < values.size() ? values[next++] : values.back();
    }
};

// Two parameters, both fitted and both at 1, so each real start is its model's scale. alamda -1
// makes the first step open a run.
struct Problem {
    RealVector a = Vector(1, 2);
    IntegerVector ia = IntVector(1, 2);
    RealMatrix covar = Matrix(1, 2, 1, 2);
    RealMatrix alpha = Matrix(1, 2, 1, 2);
    double chisq = 0, alamda = -1;
    Problem() {
        a[1] = a[2] = 1.0;
        ia[1] = ia[2] = 1;
    }
};

// 60 points at t = 0, 2, ..., 118 from A = 80 and k = 0.03, with Gaussian noise of SD 0.4,
// reproducible by seed.
ExponentialModel NoisyDecay(unsigned seed) {
    ExponentialModel m;
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 0.4);
    for (int i = 0; i < 60; ++i) {
        double t = 2.0 * i;
        m.t.push_back(t);
        m.y.push_back(80.0 * std::exp(-0.03 * t) + noise(gen));
    }
    return m;
}

// Concentrations start at 0.1 µM and grow by 1.6 while below 60 µM: 14 levels up to about 45 µM,
// each measured twice. That gives 28 points from Rmax 42 and KD 3.5 µM with noise SD 0.8.
IsothermModel NoisyIsotherm(unsigned seed) {
    IsothermModel m;
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0, 0.8);
    for (double conc = 0.1e-6; conc < 60e-6; conc *= 1.6) {
        for (int rep = 0; rep < 2; ++rep) {
            m.c.push_back(conc);
            m.y.push_back(42.0 * conc / (conc + 3.5e-6) + noise(gen));
        }
    }
    return m;
}

// Standard errors from a central-difference Jacobian in absolute units:
// sqrt(s^2 [(J'J)^-1]_jj) with s^2 = chisq / (n - 2).
std::vector<double> FiniteDifferenceErrors(const std::function<double(double, double, double)>& f,
                                           const std::vector<double>& x,
                                           const std::vector<double>& y, double p1, double p2,
                                           std::vector<double>* gradient = nullptr) {
    // Accumulates J'J, J'r and the residual sum of squares in absolute units. Each step is 1e-6 of
    // its parameter, so both parameters must be nonzero.
    double jtj[2][2] = {}, jtr[2] = {}, chisq = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        double h1 = 1e-6 * std::fabs(p1), h2 = 1e-6 * std::fabs(p2);
        double d1 = (f(x[i], p1 + h1, p2) - f(x[i], p1 - h1, p2)) / (2 * h1);
        double d2 = (f(x[i], p1, p2 + h2) - f(x[i], p1, p2 - h2)) / (2 * h2);
        double r = y[i] - f(x[i], p1, p2);
        jtj[0][0] += d1 * d1;
        jtj[0][1] += d1 * d2;
        jtj[1][1] += d2 * d2;
        jtr[0] += d1 * r;
        jtr[1] += d2 * r;
        chisq += r * r;
    }
    // The 2 by 2 inverse in closed form is [[j11, -j01], [-j01, j00]] / det, so the diagonal
    // needed is j11/det and j00/det.
    double det = jtj[0][0] * jtj[1][1] - jtj[0][1] * jtj[0][1];
    double s2 = chisq / static_cast<double>(x.size() - 2);
    if (gradient) *gradient = {jtr[0], jtr[1]};
    return {std::sqrt(s2 * jtj[1][1] / det), std::sqrt(s2 * jtj[0][0] / det)};
}

TEST(Marquardt, FitsAnExponentialDecayWithTheRightErrors) {
    ExponentialModel m = NoisyDecay(11);
    m.scale[1] = 50; // starting guesses well away from 80 and 0.03
    m.scale[2] = 0.05;
    MarquardtEngine engine;
    Problem p;
    FitRun run = IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda,
                            kOffrateFitLimits);
    ASSERT_TRUE(run.Succeeded());
    // A successful IterateFit leaves the engine closed.
    EXPECT_FALSE(engine.IsOpen());
    double amp = p.a[1] * m.scale[1], k = p.a[2] * m.scale[2];
    auto f = [](double t, double A, double kk) { return A * std::exp(-kk * t); };
    std::vector<double> grad;
    std::vector<double> se = FiniteDifferenceErrors(f, m.t, m.y, amp, k, &grad);
    // At the minimum the gradient is nil compared to its scale.
    EXPECT_LT(std::fabs(grad[0]), 1e-3 * 60);
    EXPECT_LT(std::fabs(grad[1]), 1e-3 * 60 * 80 * 60);
    // covar is in scaled units. StandardError multiplies sqrt(covar_jj) by the residual deviation
    // and by |scale_j| to return to absolute units.
    double sres = ResidualDeviation(p.chisq, 60, 2);
    double seA = StandardError(p.covar[1][1], sres, m.scale[1], VarianceRule::NonPositiveUnusable);
    double seK = StandardError(p.covar[2][2], sres, m.scale[2], VarianceRule::NonPositiveUnusable);
    // Agreement to 0.1 % shows the engine's covariance, once unscaled, equals s^2 (J'J)^-1.
    EXPECT_NEAR(seA / se[0], 1.0, 1e-3);
    EXPECT_NEAR(seK / se[1], 1.0, 1e-3);
    EXPECT_NEAR(amp, 80, 5 * seA);
    EXPECT_NEAR(k, 0.03, 5 * seK);
    // covar is symmetric and its off-diagonal matches the correlation sign:
    // amplitude and rate are positively correlated for a decay.
    EXPECT_DOUBLE_EQ(p.covar[1][2], p.covar[2][1]);
    EXPECT_GT(p.covar[1][2], 0);
}

TEST(Marquardt, FitsABindingIsothermWithTheRightErrors) {
    IsothermModel m = NoisyIsotherm(3);
    m.scale[1] = 20;    // Rmax start
    m.scale[2] = 10e-6; // KD start
    MarquardtEngine engine;
    Problem p;
    FitRun run = IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda,
                            kAffinityFitLimits);
    ASSERT_TRUE(run.Succeeded());
    double rmax = p.a[1] * m.scale[1], kd = p.a[2] * m.scale[2];
    auto f = [](double c, double r, double k) { return r * c / (c + k); };
    std::vector<double> se = FiniteDifferenceErrors(f, m.c, m.y, rmax, kd);
    long long n = static_cast<long long>(m.c.size());
    double sres = ResidualDeviation(p.chisq, n, 2);
    double seR = StandardError(p.covar[1][1], sres, m.scale[1], VarianceRule::NegativeUnusable);
    double seKd = StandardError(p.covar[2][2], sres, m.scale[2], VarianceRule::NegativeUnusable);
    EXPECT_NEAR(seR / se[0], 1.0, 1e-3);
    EXPECT_NEAR(seKd / se[1], 1.0, 1e-3);
    EXPECT_NEAR(rmax, 42, 5 * seR);
    EXPECT_NEAR(kd, 3.5e-6, 5 * seKd);
}

TEST(Marquardt, HeldParametersStayPutAndGetNoCovariance) {
    IsothermModel m = NoisyIsotherm(5);
    m.scale[1] = 42;
    m.scale[2] = 1e-6;
    MarquardtEngine engine;
    Problem p;
    // Holding a[1] at 1 fixes Rmax at its scale, 42, the true value.
    p.ia[1] = 0;
    FitRun run = IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda,
                            kAffinityFitLimits);
    ASSERT_TRUE(run.Succeeded());
    EXPECT_EQ(p.a[1], 1.0);
    // A held parameter's row and column of covar are zero.
    EXPECT_EQ(p.covar[1][1], 0);
    EXPECT_EQ(p.covar[1][2], 0);
    EXPECT_EQ(p.covar[2][1], 0);
    ASSERT_GT(p.covar[2][2], 0);
    // One fitted parameter: its error is s / sqrt(sum of squared derivatives).
    double kd = p.a[2] * m.scale[2];
    double sum = 0;
    for (double c : m.c) {
        double d = -42 * c / ((c + kd) * (c + kd));
        sum += d * d;
    }
    long long n = static_cast<long long>(m.c.size());
    // One parameter is fitted, so the degrees of freedom are n - 1.
    double sres = ResidualDeviation(p.chisq, n, 1);
    EXPECT_NEAR(StandardError(p.covar[2][2], sres, m.scale[2], VarianceRule::NegativeUnusable),
                sres / std::sqrt(sum), 1e-4 * sres / std::sqrt(sum));
    // Under NegativeUnusable a zero variance gives an error of 0, not the -1 marker.
    EXPECT_EQ(StandardError(p.covar[1][1], sres, m.scale[1], VarianceRule::NegativeUnusable), 0);
}

TEST(Marquardt, ARejectedStepKeepsThePointAndRaisesTheDamping) {
    ExponentialModel m = NoisyDecay(2);
    m.scale[1] = 70;
    m.scale[2] = 0.02;
    m.wrongWay = true;
    MarquardtEngine engine;
    Problem p;
    // wrongWay makes the opening trial rejected, so a keeps its start and the damping ends at
    // 0.01.
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    const double start = p.chisq;
    EXPECT_EQ(m.calls, 2); // the start and one trial
    EXPECT_DOUBLE_EQ(p.alamda, 0.01);
    EXPECT_EQ(p.a[1], 1.0);
    EXPECT_EQ(p.a[2], 1.0);
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    // A second rejection multiplies the damping by ten and keeps chisq at the start value.
    EXPECT_DOUBLE_EQ(p.alamda, 0.1);
    EXPECT_EQ(p.chisq, start);
    EXPECT_EQ(p.a[1], 1.0);

    // Driven to the end, a run that never improves fails at the damping limit.
    Problem q;
    // From 0.01 after the opening rejection, 22 more tenfold rises reach 1e20 and end the run. A
    // failed run leaves the engine open until Discard.
    FitRun run = IterateFit(engine, m, q.a, q.ia, 2, q.covar, q.alpha, q.chisq, q.alamda,
                            kAffinityFitLimits);
    EXPECT_EQ(run.status, FitStatus::DampingLimit);
    EXPECT_GE(q.alamda, 1e20);
    EXPECT_GE(run.iterations, 22);
    EXPECT_LE(run.iterations, 23);
    EXPECT_TRUE(engine.IsOpen());
    engine.Discard();
    EXPECT_FALSE(engine.IsOpen());
}

TEST(Marquardt, ConvergesOnlyOnAnAcceptedSmallImprovement) {
    ScriptedModel m;
    // start, accepted, tie (rejected), accepted by 2e-7 relative
    m.values = {100, 50, 50, 49.99999};
    MarquardtEngine engine;
    Problem p;
    // The opening step evaluates 100 and accepts 50 without counting an iteration. Iteration 1
    // rejects the tie and iteration 2 accepts 49.99999, a relative gain of 2e-7. That gain is
    // within the tolerance, so the run converges after four model calls.
    FitRun run = IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda,
                            kAffinityFitLimits);
    EXPECT_EQ(run.status, FitStatus::Converged);
    EXPECT_EQ(run.iterations, 2);
    EXPECT_EQ(m.next, 4u);
    EXPECT_DOUBLE_EQ(p.chisq, 49.99999);

    // The same improvement is not small enough for a tighter tolerance; a
    // run of rejections then ends at the cap.
    ScriptedModel strict;
    strict.values = {100, 50, 50, 49.99999, 60};
    Problem q;
    // An iteration cap of 6 and a tolerance of 1e-8, below the 2e-7 gain.
    FitLimits limits{6, 1e-8, "unused"};
    // After 49.99999 is accepted without converging, each repeated 60 is rejected and the best
    // chisq is kept until iteration 6.
    FitRun capped = IterateFit(engine, strict, q.a, q.ia, 2, q.covar, q.alpha, q.chisq, q.alamda,
                               limits);
    EXPECT_EQ(capped.status, FitStatus::IterationCap);
    EXPECT_EQ(capped.iterations, 6);
    EXPECT_DOUBLE_EQ(q.chisq, 49.99999);
}

TEST(Marquardt, StopsAtTheIterationCapAndCanStillBeClosed) {
    ExponentialModel m = NoisyDecay(8);
    m.scale[1] = 10;
    m.scale[2] = 0.2;
    MarquardtEngine engine;
    Problem p;
    FitLimits limits{2, 1e-12, "unused"};
    // The opening call already makes one trial, so a cap of two iterations gives three trials.
    FitRun run =
        IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda, limits);
    EXPECT_EQ(run.status, FitStatus::IterationCap);
    EXPECT_EQ(run.iterations, 2);
    EXPECT_EQ(m.calls, 4); // start + three trials
    ASSERT_TRUE(engine.IsOpen());
    // A closing call with alamda 0 is still accepted on the open engine. It fills covar, keeps
    // alamda at 0 and closes the engine.
    p.alamda = 0;
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    EXPECT_EQ(p.alamda, 0);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_GT(p.covar[1][1], 0);
}

TEST(Marquardt, AnExactFitIsASuccess) {
    ExponentialModel m;
    // The data are the model at its starting values, so chisq is zero from the start. The run must
    // still end as Converged with zero residual deviation.
    for (int i = 0; i < 10; ++i) {
        m.t.push_back(i);
        m.y.push_back(5 * std::exp(-0.5 * i));
    }
    m.scale[1] = 5;
    m.scale[2] = 0.5;
    MarquardtEngine engine;
    Problem p;
    FitRun run = IterateFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda,
                            kOffrateFitLimits);
    EXPECT_EQ(run.status, FitStatus::Converged);
    EXPECT_EQ(p.chisq, 0);
    EXPECT_EQ(ResidualDeviation(p.chisq, 10, 2), 0);
}

TEST(Marquardt, ASingularCurvatureEndsTheRunAtOnce) {
    IsothermModel m = NoisyIsotherm(1);
    m.scale[1] = 30;
    m.ignoreKd = true;
    MarquardtEngine engine;
    Problem p;
    // With a singular curvature the opening step fails. alamda goes back to -1 and the engine
    // closes without an out-of-memory mark. a is untouched and chisq holds the start's value.
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    EXPECT_EQ(p.alamda, -1.0);
    EXPECT_FALSE(engine.IsOpen());
    EXPECT_FALSE(engine.OutOfMemory());
    EXPECT_EQ(p.a[1], 1.0);
    EXPECT_GT(p.chisq, 0);

    Problem q;
    RecordingMessages messages;
    // Through IterateStageFit the same failure is Singular after zero iterations and, unlike
    // running out of memory, posts no message.
    FitRun run = IterateStageFit(engine, m, q.a, q.ia, 2, q.covar, q.alpha, q.chisq, q.alamda,
                                 kAffinityFitLimits, &messages);
    EXPECT_EQ(run.status, FitStatus::Singular);
    EXPECT_EQ(run.iterations, 0);
    EXPECT_TRUE(messages.entries.empty());
}

TEST(Marquardt, RunningOutOfMemoryIsReportedNotFatal) {
    // Allocations 1-4 are the engine's own, 5-7 the solver's work vectors.
    for (int failing = 1; failing <= 7; ++failing) {
        IsothermModel m = NoisyIsotherm(4);
        m.scale[1] = 30;
        m.scale[2] = 5e-6;
        MarquardtEngine engine;
        Problem p;
        RecordingMessages messages;
        FailAllocationAfter(failing);
        FitRun run = IterateStageFit(engine, m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq,
                                     p.alamda, kAffinityFitLimits, &messages);
        // Disarmed right after the run, so the checks and the next pass allocate normally.
        FailAllocationAfter(0);
        EXPECT_EQ(run.status, FitStatus::OutOfMemory) << failing;
        EXPECT_FALSE(engine.IsOpen());
        EXPECT_EQ(p.a[1], 1.0);
        // Whichever allocation fails, exactly one warning is posted.
        ASSERT_EQ(messages.entries.size(), 1u) << failing;
        EXPECT_EQ(
            messages.entries[0].text,
            "An error occurred while calculating the fit.\nThe Fit function has been turned off.");
        EXPECT_EQ(messages.entries[0].caption, "Error");
        EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
    }
}

TEST(Marquardt, MisusedCallsFailInsteadOfCrashing) {
    IsothermModel m = NoisyIsotherm(6);
    MarquardtEngine engine;
    Problem p;
    p.alamda = 0; // closing call without a run
    // Each misuse is answered by setting alamda to -1 and leaving no run open.
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    EXPECT_EQ(p.alamda, -1);
    p.alamda = 0.5; // step without a run
    engine.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    EXPECT_EQ(p.alamda, -1);
    p.alamda = -1; // more parameters than the arrays hold
    engine.MarquardtStep(m, p.a, p.ia, 3, p.covar, p.alpha, p.chisq, p.alamda);
    EXPECT_EQ(p.alamda, -1);
    EXPECT_FALSE(engine.IsOpen());
}

TEST(Marquardt, EngineInstancesKeepTheirOwnState) {
    // Applies count steps to one engine, model and problem. The first opens the run because
    // Problem starts alamda at -1.
    auto steps = [](MarquardtEngine& e, ExponentialModel& m, Problem& p, int count) {
        for (int i = 0; i < count; ++i)
            e.MarquardtStep(m, p.a, p.ia, 2, p.covar, p.alpha, p.chisq, p.alamda);
    };
    ExponentialModel decay = NoisyDecay(9);
    decay.scale[1] = 40;
    decay.scale[2] = 0.06;
    // An identical copy, with the same seed and scales, stepped alone on the reference engine.
    ExponentialModel alone = NoisyDecay(9);
    alone.scale[1] = 40;
    alone.scale[2] = 0.06;

    MarquardtEngine first, other, reference;
    Problem p, r;
    steps(first, decay, p, 1);
    IsothermModel iso = NoisyIsotherm(7);
    iso.scale[1] = 30;
    iso.scale[2] = 2e-6;
    Problem q;
    // A whole isotherm fit on a second engine, between the first engine's steps.
    ASSERT_TRUE(IterateFit(other, iso, q.a, q.ia, 2, q.covar, q.alpha, q.chisq, q.alamda,
                           kAffinityFitLimits)
                    .Succeeded());
    steps(first, decay, p, 5);
    steps(reference, alone, r, 6);
    // Exact equality shows that six steps on first, interrupted by other, match six steps on
    // reference. No run state is shared between instances.
    EXPECT_EQ(p.a[1], r.a[1]);
    EXPECT_EQ(p.a[2], r.a[2]);
    EXPECT_EQ(p.chisq, r.chisq);
    EXPECT_EQ(p.alamda, r.alamda);
}

TEST(NormalSums, PooledPointsEqualTheirRawValues) {
    // Three replicate groups of raw values at three abscissae.
    std::vector<std::vector<double>> groups = {{1.0, 1.3, 0.8}, {2.1, 2.4}, {2.9, 3.3, 3.0, 3.1}};
    std::vector<double> x = {1, 2, 3};
    IntegerVector ia = IntVector(1, 3);
    ia[1] = 1;
    ia[3] = 1; // parameter 2 held
    auto fill = [&](bool pooled, RealMatrix& alpha, RealVector& beta, double& chisq) {
        NormalSums sums(ia, 3, alpha, beta, chisq);
        RealVector d = Vector(1, 3);
        for (size_t g = 0; g < groups.size(); ++g) {
            double f = 0.9 * x[g] + 0.2;
            d[1] = x[g];
            d[2] = 1e6; // must be ignored
            d[3] = 1.0;
            if (pooled) {
                double s = 0, s2 = 0;
                for (double v : groups[g]) {
                    s += v;
                    s2 += v * v;
                }
                // AddPooled takes a group's count n, sum s and sum of squares s2 at one model
                // value f. Since sum (v - f)^2 = s2 - 2 f s + n f^2 and every replicate has the
                // same derivatives, it must match n separate Adds.
                sums.AddPooled(f, d, s, s2, static_cast<double>(groups[g].size()));
            } else {
                for (double v : groups[g])
                    sums.Add(f, d, v);
            }
        }
        sums.Finish();
        // Parameters 1 and 3 are fitted and occupy packed indices 1 and 2 of alpha and beta.
        EXPECT_EQ(sums.Fitted(), 2);
    };
    RealMatrix a1 = Matrix(1, 3, 1, 3), a2 = Matrix(1, 3, 1, 3);
    RealVector b1 = Vector(1, 3), b2 = Vector(1, 3);
    double c1 = 0, c2 = 0;
    fill(true, a1, b1, c1);
    fill(false, a2, b2, c2);
    for (int j = 1; j <= 2; ++j) {
        EXPECT_NEAR(b1[j], b2[j], 1e-12);
        for (int k = 1; k <= 2; ++k)
            EXPECT_NEAR(a1[j][k], a2[j][k], 1e-12);
    }
    EXPECT_EQ(a1[1][2], a1[2][1]);
    // For parameter 1 the derivative is x, so packed (1,1) sums x^2 over points: 3 at x = 1, 2 at
    // x = 2 and 4 at x = 3 give 3 + 8 + 36 = 47.
    EXPECT_NEAR(a1[1][1], 3 * 1 + 2 * 4 + 4 * 9, 1e-12);
    EXPECT_NEAR(c1, c2, 1e-12);
}

TEST(StandardErrors, MarkersAndDegreesOfFreedom) {
    // ResidualDeviation is sqrt(chisq / (n - p)), so 8 / (3 - 2) gives sqrt(8) and 8 / (5 - 1)
    // gives sqrt(2). With n - p = 0 it returns 0.
    EXPECT_EQ(ResidualDeviation(8.0, 3, 2), std::sqrt(8.0));
    EXPECT_EQ(ResidualDeviation(8.0, 2, 2), 0);
    EXPECT_EQ(ResidualDeviation(8.0, 5, 1), std::sqrt(2.0));
    // StandardError returns sqrt(variance) times the residual deviation times |scale|, e.g.
    // sqrt(4) 2 3 = 12. A negative variance gives -1. A zero variance gives 0 under
    // NegativeUnusable but -1 under NonPositiveUnusable.
    EXPECT_EQ(StandardError(-1e-9, 1, 1, VarianceRule::NegativeUnusable), -1);
    EXPECT_EQ(StandardError(0, 2, 3, VarianceRule::NegativeUnusable), 0);
    EXPECT_EQ(StandardError(0, 2, 3, VarianceRule::NonPositiveUnusable), -1);
    EXPECT_DOUBLE_EQ(StandardError(4, 2, 3, VarianceRule::NonPositiveUnusable), 12);
    // A negative starting guess does not make the error negative.
    EXPECT_DOUBLE_EQ(StandardError(4, 2, -3, VarianceRule::NegativeUnusable), 12);
}

} // namespace
} // namespace corvella
