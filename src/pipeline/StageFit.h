// A fit run as the fitting stages make it: the engine reports how the run
// ended, and the stage tells the user when memory ran out.
#pragma once

#include "fit/BorderedMarquardt.h"
#include "fit/Marquardt.h"

namespace corvella {

class MessageSink;

// IterateFit, then, when memory ran out, limits.errorText through `messages`
// (caption "Error", warning icon), before the stage turns the fit off.
FitRun IterateStageFit(MarquardtEngine& engine, MarquardtModel& model, RealVector& a,
                       const IntegerVector& ia, int ma, RealMatrix& covar, RealMatrix& alpha,
                       double& chisq, double& alamda, const FitLimits& limits,
                       MessageSink* messages);
FitRun IterateStageFit(BorderedMarquardtEngine& engine, BorderedModel& model, RealVector& a,
                       const IntegerVector& ia, int ma, RealVector& variance, double& chisq,
                       double& alamda, const FitLimits& limits, MessageSink* messages);

} // namespace corvella
