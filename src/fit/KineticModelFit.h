// The kinetic fit of one analyte's curves on a flow cell with any model of
// the table and the parameter modes the Kinetics tab sets: the rate
// constants shared by the curves; Rmax shared or per curve; and per curve,
// as chosen, a baseline offset, a bulk shift while the sample flows and a
// linear drift.
//
// The 1:1 model with a shared Rmax and no drift over one injection keeps
// its closed form with moment sums (Kinetics.h): its speed and its results
// are those it always had. Everything else is fitted with the shared
// parameters as ln(value / start) (positive, relative to their starts) and
// each curve's own terms in a block of their own, eliminated into the
// shared ones at every step; the closed-form models (1:1, heterogeneous
// ligand, two state) form the normal equations from moments over each
// phase, any other model point by point from its response and derivatives.
// The richer models start from the 1:1 fit of the same curves, from several
// starts on a thinned copy of the curves, the best of them then on every
// point. Each holds the 1:1 model as a limit and never ends above the 1:1
// fit of the same curves and modes: where those starts do, it is fitted
// again from next to that limit, and the lower chisq is kept.
#pragma once

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "fit/KineticModel.h"
#include "fit/Kinetics.h"

namespace corvella {

struct KineticModes {
    bool localRmax = false; // KinLocalCheck: Rmax (and Rmax2) per curve
    bool bulk = false;      // a bulk shift per curve while the sample flows
    bool offset = true;     // KinOffsetCheck: a baseline offset per curve
    bool drift = false;     // KinDriftCheck: a linear drift per curve, RU/s from the profile start
};

// One curve of the analyte: its points (KineticCurve::conc is the curve's
// concentration, that of its last injection) and its concentration profile.
struct ModelCurve {
    KineticCurve points;
    ConcentrationProfile profile;
};

inline constexpr double kNotFitted = std::numeric_limits<double>::quiet_NaN();

// What a curve has of its own; NaN (kNotFitted) for what the model and the
// modes do not fit, an error of -1 where its variance is not positive.
struct CurveTerms {
    double rmax = kNotFitted, rmaxError = kNotFitted;
    double rmax2 = kNotFitted, rmax2Error = kNotFitted;
    double offset = kNotFitted, offsetError = kNotFitted;
    double bulk = kNotFitted, bulkError = kNotFitted;
    double drift = kNotFitted, driftError = kNotFitted;
};

struct KineticModelFit {
    KineticModelId model = KineticModelId::OneToOne;
    bool fitted = false; // false: too few points, no convergence, a singular system, a solver failure
    FitStatus status = FitStatus::Singular;
    int iterations = 0;
    // One value and standard error per parameter of the model's table
    // entry; -1 where the variance is not positive. A capacity fitted per
    // curve shows the mean of the curves' values here, with an error of
    // kNotFitted (no error of its own).
    std::vector<double> value, error;
    // Site 1's KD (the model's overall KD) and, for the heterogeneous
    // ligand, site 2's; their errors through the covariance. The
    // heterogeneous ligand's sites are ordered: site 1 dissociates faster
    // (kd1 >= kd2).
    double KD = 0, KDError = 0;
    double KD2 = kNotFitted, KD2Error = kNotFitted;
    std::vector<CurveTerms> curves; // in the order given
    // The covariance of the model's parameters (value's order, their own
    // units, scaled by the residual variance: the diagonal is error^2),
    // where they are shared; kNotFitted in the rows and columns of a
    // capacity fitted per curve; empty when not fitted.
    std::vector<std::vector<double>> covariance;
    double chisq = 0;
    double residualSD = 0;
    long long points = 0;
    int parameters = 0; // every fitted parameter, per-curve terms included

    double Chi2() const { return residualSD * residualSD; }
    // ln 2 / kd of site 1 (the parameter "koff"), and of site 2 ("koff2")
    // for the heterogeneous ligand; 0 when not fitted.
    double HalfLife() const;
    double HalfLife2() const;
    // The value of the parameter with JSON key `key` (NaN when the model
    // has none).
    double Value(const char* key) const;
    double Error(const char* key) const;
};

// The response the fit gives curve `curve` at time t, its own terms
// included (offset, bulk while injecting, drift); 0 before the profile's
// start. The Offrate page draws it over the sensorgram.
double ModelCurveValue(const KineticModelFit& fit, const ConcentrationProfile& profile,
                       size_t index, double t);

// Fits the curves from a 1:1 start (KineticStart: ka, kd, Rmax), from which
// each richer model takes its own starting values.
KineticModelFit FitKineticModel(const std::vector<ModelCurve>& curves, KineticModelId model,
                                const KineticModes& modes, const KineticConstants& start);

// The same for a model object of the caller's, always point by point (never
// the moment-sum 1:1 closed form); its Info().id picks the starts.
KineticModelFit FitKineticModel(const std::vector<ModelCurve>& curves, const KineticModel& model,
                                const KineticModes& modes, const KineticConstants& start);

// The profile of a fit's residual sum of squares over one of its constants:
// the constant held at a value and every other parameter refitted. A held
// constant is a shared parameter by its JSON key ("kon", "koff", "rmax",
// "kt", ...) or a site's KD ("KD", "KD2": kd / ka of the site, held by
// holding that ratio). Each refit starts from the nearest point profiled
// before, moved along the valley the covariance at the minimum describes.
// The curves (and the arrays they point to) must outlive the profile.
class KineticProfile {
  public:
    KineticProfile(const std::vector<ModelCurve>& curves, const KineticModelFit& fit,
                   const KineticModes& modes);
    ~KineticProfile();
    KineticProfile(const KineticProfile&) = delete;
    KineticProfile& operator=(const KineticProfile&) = delete;

    // Whether the fit's minimum was found again (false: not fitted, or a
    // model that cannot be evaluated there).
    bool Ready() const;
    double MinimumChisq() const;
    long long Points() const;
    int Parameters() const; // every fitted parameter, per-curve terms included
    // Whether `key` can be held, and its value at the minimum.
    bool Holds(const std::string& key) const;
    double ValueAtMinimum(const std::string& key) const;
    // Its standard error relative to its value (that of ln value) from the
    // covariance at the minimum; NaN where the covariance does not say.
    double RelativeError(const std::string& key) const;
    // The covariance of the model's parameters at the minimum, as
    // KineticModelFit::covariance has it (NaN rows and columns for a
    // capacity fitted per curve); empty when not Ready.
    std::vector<std::vector<double>> Covariance() const;
    // The smallest chisq with `key` held at `value` (> 0); NaN where the
    // refit fails. `fresh`: from the minimum, ignoring earlier points.
    double HeldChisq(const std::string& key, double value, bool fresh = false);
    // Each curve's residuals at the minimum (data minus model, its own terms
    // included), from the profile start on, in the order of the curves
    // given (empty for a curve the fit could not use).
    std::vector<std::vector<double>> Residuals() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// The 1:1 closed form's result in this form.
KineticModelFit FromOneToOne(const KineticFit& fit, const std::vector<ModelCurve>& curves,
                             const KineticModes& modes);

} // namespace corvella
