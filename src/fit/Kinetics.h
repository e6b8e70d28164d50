// The 1:1 binding model over whole sensorgrams: association and dissociation
// of one analyte at several concentrations, with ka, kd and Rmax shared by
// all of its curves and, optionally, a bulk shift per curve while the sample
// flows and a baseline offset per curve.
//
//   t0 <= t <= tEnd:  R = Req (1 - exp(-(ka C + kd)(t - t0))) + B + O
//   t > tEnd:         R = R(tEnd) exp(-kd (t - tEnd)) + O  (B left out)
//   Req = Rmax ka C / (ka C + kd)
//
// The fit runs on the Marquardt engine with scaled parameters (ka, kd and
// Rmax as relative values times their starting guesses). Its model routine
// does not visit the points one by one with exponentials: per curve and
// phase it sums a handful of moments of exp(-k tau) over the points, stepping
// the exponential from point to point on runs of evenly spaced times, and
// builds the normal equations from those moments. The sums are those of a
// point-by-point routine, so the curvature, the covariance and the standard
// errors are too.
#pragma once

#include <vector>

#include "fit/Marquardt.h"

namespace corvella {

// One sensorgram of the analyte: its points, times ascending, and its
// concentration in M (> 0). The arrays must outlive the fit.
struct KineticCurve {
    const double* t = nullptr;
    const double* y = nullptr;
    int n = 0;
    double conc = 0;
};

// Injection start and end of the curves, in their own time base.
struct InjectionWindow {
    double t0 = 0;
    double tEnd = 0;
};

struct KineticConstants {
    double ka = 0;   // 1/(M s)
    double kd = 0;   // 1/s
    double rmax = 0; // response units
};

struct KineticOptions {
    // A bulk shift of its own for every curve during the injection, for
    // curves whose refractive-index step was not taken off.
    bool bulk = false;
    // A baseline offset of its own for every curve, from t0 to its end:
    // zeroed curves still sit a little off zero (the noise of the zero
    // window, of the reference), and a model held to 0 reads that as
    // kinetics.
    bool offset = false;
};

// The stopping constants. The memory text is the off-rate stage's: the fit
// runs inside that stage's error guard.
inline constexpr FitLimits kKineticFitLimits{
    100, 1e-5,
    "An error occurred while calculating the Offrate.\nThe Offrate function has been turned off."};

struct KineticFit {
    bool fitted = false; // false: too few points, no convergence or a singular system
    FitStatus status = FitStatus::Singular;
    int iterations = 0;
    KineticConstants value; // all 0 when not fitted
    // Standard errors; -1 where the variance is not positive.
    double kaError = 0, kdError = 0, rmaxError = 0;
    double KD = 0, KDError = 0; // kd / ka in M, its error through the covariance
    // Per curve, in the order given; empty without the term.
    std::vector<double> bulk, bulkError;
    std::vector<double> offset, offsetError;
    double chisq = 0;      // sum of squared residuals
    double residualSD = 0; // sqrt(chisq / (points - parameters))
    long long points = 0;  // points the fit used (t >= t0)
    int parameters = 0;    // fitted parameters

    // chisq per degree of freedom (RU^2): the square of residualSD.
    double Chi2() const { return residualSD * residualSD; }
    double HalfLife() const;
};

// Whether a value is pinned down by the data: an error that is usable and
// at most half the value.
bool Determined(double value, double error);

// The model without the bulk term, at time t.
double KineticResponse(const KineticConstants& k, double conc, const InjectionWindow& w, double t);
// R(t) / Req: how far the curve has come towards its equilibrium response
// (0 before the injection; it falls again after the injection end).
double EquilibriumFraction(const KineticConstants& k, double conc, const InjectionWindow& w,
                           double t);

// The log-linear dissociation start of the off-rate fit: per curve, the
// slope of ln R on t - tEnd over its positive points from tEnd + 2 on (up to
// the first negative one), +0.1 for a curve with fewer than 2 of them; minus
// the mean slope.
double DissociationStart(const std::vector<KineticCurve>& curves, double tEnd);

// Starting values from kd (the off-rate fit's koff or DissociationStart)
// and the bound values' KD and Rmax (0 when not known): with kd held, ka is
// searched over five decades around kd / KD, on a thinned copy of the
// curves, with Rmax solved for each ka.
KineticConstants KineticStart(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                              double kd, double KD, double rmax);

// Fits the curves from `start`: first on a thinned copy of every curve,
// then on every point from where that fit ended. Throws std::bad_alloc
// when memory runs out.
KineticFit FitKinetics(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                       const KineticConstants& start, const KineticOptions& options = {});

// One fit on exactly the points given, without the thinned first pass.
KineticFit FitKineticsOnce(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                           const KineticConstants& start, const KineticOptions& options = {},
                           const FitLimits& limits = kKineticFitLimits);

} // namespace corvella
