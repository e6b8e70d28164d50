// Levenberg-Marquardt nonlinear least squares with parameters that can be
// held, and the iteration protocol that the affinity and off-rate fits share.
//
// Both fits pass scaled parameters: a[j] starts at 1.0 and the model uses
// a[j] * scale[j]. The engine never looks at the scales; the model routines
// and the standard errors do.
#pragma once

#include <vector>

#include "fit/FitStorage.h"

namespace corvella {

// A fit's model. At the parameters a[1..ma] it sets alpha (the curvature,
// packed over the fitted parameters in index order), beta (the gradient,
// packed likewise) and chisq, summed over all of its data. It may clamp a in
// place; the clamped values are what the engine keeps.
class MarquardtModel {
  public:
    virtual ~MarquardtModel() = default;
    virtual void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                          RealVector& beta, double& chisq) = 0;
};

// Accumulates the normal equations of a model routine: construct it at the
// start of Evaluate (it zeroes alpha, beta and chisq), add every data point
// with the model value and its partial derivatives dyda[1..ma] (entries of
// held parameters are ignored), then call Finish to mirror the triangle.
class NormalSums {
  public:
    NormalSums(const IntegerVector& ia, int ma, RealMatrix& alpha, RealVector& beta, double& chisq);
    // One measured value y.
    void Add(double f, const RealVector& dyda, double y);
    // A point standing for n raw values with sum sumY and sum of squares sumY2.
    void AddPooled(double f, const RealVector& dyda, double sumY, double sumY2, double n);
    // The same for a model whose value depends on only a few parameters:
    // deriv[i] is the partial derivative by parameter index[i] (distinct
    // indices in 1..ma); every other derivative is zero. Costs count^2
    // instead of mfit^2 per point.
    void AddPooled(double f, const int* index, const double* deriv, int count, double sumY,
                   double sumY2, double n);
    void Finish();
    int Fitted() const { return mfit_; }

  private:
    void AddCurvature(const RealVector& dyda, double weight, double residual);
    const IntegerVector& ia_;
    std::vector<int> packed_; // packed position of each parameter, 0 when held
    int ma_;
    int mfit_ = 0;
    RealMatrix& alpha_;
    RealVector& beta_;
    double& chisq_;
};

// One engine instance with its own state; serves one fit at a time.
class MarquardtEngine {
  public:
    // One step. alamda < 0 starts a run (initialisation, then a first step);
    // alamda > 0 is the damping of a further step; alamda = 0 closes the run
    // and leaves in covar the covariance over all ma parameters (zero rows
    // and columns for held ones). After a singular system, an allocation
    // failure or arguments that do not fit together, alamda is -1 and the
    // engine state is released; a and chisq keep their values.
    // A rejected trial leaves a as it was and returns the chisq of the last
    // accepted point.
    void MarquardtStep(MarquardtModel& model, RealVector& a, const IntegerVector& ia, int ma,
                       RealMatrix& covar, RealMatrix& alpha, double& chisq, double& alamda);

    // Drops a run without the closing call.
    void Discard();
    bool IsOpen() const { return open_; }
    // The last run failed because memory ran out.
    bool OutOfMemory() const { return outOfMemory_; }

  private:
    void Fail(double& alamda, bool outOfMemory);
    bool open_ = false;
    bool outOfMemory_ = false;
    int mfit_ = 0;
    int ma_ = 0;
    double ochisq_ = 0.0;
    RealVector atry_, beta_, da_;
    RealMatrix oneda_;
};

// The stopping constants of a fit and the text that reports a failure of
// memory, as the stage's own error guard words it.
struct FitLimits {
    int iterationCap;
    double tolerance;
    const char* errorText;
};

inline constexpr FitLimits kAffinityFitLimits{
    1000, 1e-6,
    "An error occurred while calculating the fit.\nThe Fit function has been turned off."};
inline constexpr FitLimits kOffrateFitLimits{
    100, 1e-4,
    "An error occurred while calculating the Offrate.\nThe Offrate function has been turned off."};

enum class FitStatus {
    Converged,    // closing call made: covar holds the covariance
    IterationCap, // the counter reached the cap (engine still open)
    DampingLimit, // alamda reached 1e20 (engine still open)
    Singular,     // singular curvature (engine released)
    OutOfMemory,  // allocation failed (engine released)
};

struct FitRun {
    FitStatus status = FitStatus::Singular;
    int iterations = 0;
    bool Succeeded() const { return status == FitStatus::Converged; }
};

// The iteration protocol that every engine runs under. `step` makes one call
// of the engine's MarquardtStep with the current chisq and alamda; the
// engine reports OutOfMemory() after a failed call.
template <typename Engine, typename Step>
FitRun IterateSteps(Engine& engine, Step step, double& chisq, double& alamda,
                    const FitLimits& limits) {
    FitRun run;
    alamda = -1.0;
    step();
    double previous = 0.0;
    for (;;) {
        if (alamda > 0.0 && chisq < previous && (previous - chisq) / chisq <= limits.tolerance)
            break;
        // A model that meets every point exactly cannot improve any further;
        // without this the damping would run up to its limit and an exact fit
        // would be reported as a failure.
        if (alamda > 0.0 && chisq == 0.0) break;
        if (run.iterations >= limits.iterationCap || alamda >= 1e20 || alamda <= 0.0) break;
        previous = chisq;
        step();
        ++run.iterations;
    }

    if (alamda < 0.0) {
        run.status = engine.OutOfMemory() ? FitStatus::OutOfMemory : FitStatus::Singular;
    } else if (run.iterations >= limits.iterationCap) {
        run.status = FitStatus::IterationCap;
    } else if (alamda >= 1e20) {
        run.status = FitStatus::DampingLimit;
    } else {
        alamda = 0.0;
        step();
        if (alamda < 0.0)
            run.status = engine.OutOfMemory() ? FitStatus::OutOfMemory : FitStatus::Singular;
        else
            run.status = FitStatus::Converged;
    }
    return run;
}

// Drives one run of an engine to convergence and, on success, makes the
// closing call. A failed run that is still open is left to the caller, who
// either closes it (MarquardtStep with alamda = 0) or discards it. The engine
// says nothing itself: telling the user (limits.errorText when memory ran
// out) is the calling stage's business.
FitRun IterateFit(MarquardtEngine& engine, MarquardtModel& model, RealVector& a,
                  const IntegerVector& ia, int ma, RealMatrix& covar, RealMatrix& alpha,
                  double& chisq, double& alamda, const FitLimits& limits);

// Residual standard deviation sqrt(chisq / (n - p)); 0 when n - p < 1.
double ResidualDeviation(double chisq, long long n, int p);

// Which variances cannot give a standard error.
enum class VarianceRule {
    NegativeUnusable,    // affinity fit: a zero variance (held parameter) gives 0
    NonPositiveUnusable, // off-rate fit
};

// Standard error of the reported value a[j] * scale from the variance
// covar[j][j] of the relative parameter; -1 when the variance is unusable.
double StandardError(double variance, double residualDeviation, double scale, VarianceRule rule);

} // namespace corvella
