// 95 % profile-likelihood intervals of a flow cell's affinity fit.
//
// The interval of a parameter holds it at a value, refits every other
// fitted parameter of the flow cell and finds on each side where the
// residual sum of squares reaches RSS_min (1 + F(0.95; 1, n - p) / (n - p)),
// n the bound records fitted and p the fitted parameters. A side that does
// not reach the threshold within six decades of the fitted value is open.
//
// The analytes meet only in the global Rmax. Holding R, every analyte refits
// on its own; the sum of their refitted sums of squares, tabulated once over
// R's own interval, stands in for all other analytes while one analyte's
// parameter is profiled, so that each profile point refits one analyte and R
// instead of the whole flow cell. While the sum of squares stays below the
// threshold, R cannot leave its own interval, so the table covers every R a
// crossing can have.
#pragma once

#include <vector>

#include "fit/Affinity.h"
#include "fit/KineticQuality.h"

namespace corvella {

// One parameter's interval; `fitted` false for one the fit held or does not
// have (the JSON's null). `value` is the fitted value it was found around.
struct ProfiledInterval {
    bool fitted = false;
    double value = 0;
    ConfidenceInterval ci;
};

struct AnalyteIntervals {
    ProfiledInterval kd, kd2, rmax1, rmax2;
};

struct AffinityIntervals {
    // False when there is nothing to assess: no records, or no more records
    // than fitted parameters.
    bool assessed = false;
    int records = 0;    // n
    int parameters = 0; // p
    double rssMin = 0;
    double threshold = 0;
    ProfiledInterval rmax;                  // the flow cell's global Rmax
    std::vector<AnalyteIntervals> analytes; // analyte k at k - 1
};

// The intervals of a converged fit of `model` at a[1..ma] (ia: the fitted
// flags; variance: the covariance diagonal of the scaled parameters, which
// only sets the first step of each search).
AffinityIntervals ProfileAffinityFit(const AffinityModel& model, const RealVector& a,
                                     const IntegerVector& ia, int ma, const RealVector& variance);

} // namespace corvella
