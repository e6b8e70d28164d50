/*
 * Runs a Marquardt fit for a fitting stage, in two overloads: one for the plain engine with
 * covariance and curvature matrices, one for the bordered engine with a variance vector. When the
 * run ends out of memory, each shows limits.errorText in a warning box captioned "Error". Each
 * then returns the run unchanged, so the calling stage decides what follows.
 */
#include "StageFit.h"

#include "data/Messages.h"

namespace corvella {

FitRun IterateStageFit(MarquardtEngine& engine, MarquardtModel& model, RealVector& a,
                       const IntegerVector& ia, int ma, RealMatrix& covar, RealMatrix& alpha,
                       double& chisq, double& alamda, const FitLimits& limits,
                       MessageSink* messages) {
    const FitRun run = IterateFit(engine, model, a, ia, ma, covar, alpha, chisq, alamda, limits);
    // Other end states, including a fit that did not converge, pass back silently.
    if (run.status == FitStatus::OutOfMemory)
        ShowMessage(messages, limits.errorText, "Error", MessageIcon::Warning);
    return run;
}

FitRun IterateStageFit(BorderedMarquardtEngine& engine, BorderedModel& model, RealVector& a,
                       const IntegerVector& ia, int ma, RealVector& variance, double& chisq,
                       double& alamda, const FitLimits& limits, MessageSink* messages) {
    const FitRun run =
        IterateBorderedFit(engine, model, a, ia, ma, variance, chisq, alamda, limits);
    if (run.status == FitStatus::OutOfMemory)
        ShowMessage(messages, limits.errorText, "Error", MessageIcon::Warning);
    return run;
}

} // namespace corvella
