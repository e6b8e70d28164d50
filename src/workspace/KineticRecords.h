// What the kinetic fits of the Offrate stage leave behind: one record per
// analyte that has sample curves on a flow cell whose KinCheck is on.
#pragma once

#include <vector>

#include "fit/KineticModelFit.h"
#include "fit/KineticQuality.h"

namespace corvella {

struct KineticCurveRecord {
    int source = -1;    // raw curve
    int injection = 0;  // its injection number
    double conc = 0;    // M: its concentration (that of its last injection)
    // The analyte's concentration over the curve as the model took it. Each
    // curve keeps its own: a single-cycle curve has several injections.
    ConcentrationProfile profile;
    // How far the fitted model has come towards the curve's equilibrium
    // response at the start of the Bound window; -1 while Bound is off or
    // where the model cannot say.
    double boundFraction = -1;
};

struct KineticRecord {
    int analyte = 0;
    InjectionWindow window;
    KineticModes modes; // as resolved from the flow cell's settings for this fit
    std::vector<KineticCurveRecord> curves; // in the input stage's order
    // A single-cycle fit: each curve a titration of injections at
    // injectionStarts, each `contact` seconds long; the first curve's
    // concentrations (M), and for each injection whether the model puts
    // that curve's response at its end within 90 % of the equilibrium at
    // its concentration.
    bool singleCycle = false;
    std::vector<double> injectionStarts;
    double contact = 0;
    std::vector<double> injectionConcs;
    std::vector<bool> steadyPerInjection;
    // The model's constants; fit.curves[k] holds what curve k has of its
    // own (Rmax when local, offset, bulk, drift).
    KineticModelFit fit;
    // How far the constants can be trusted (not assessed when not fitted).
    KineticQuality quality;
};

} // namespace corvella
