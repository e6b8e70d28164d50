// What the kinetic fits of the Offrate stage leave behind: one record per
// analyte that has sample curves on a flow cell whose KinCheck is on.
#pragma once

#include <vector>

#include "fit/Kinetics.h"

namespace corvella {

struct KineticCurveRecord {
    int source = -1; // raw curve
    double conc = 0; // M
    // The curve's bulk shift during the injection (0 without the term).
    double bulk = 0, bulkError = 0;
    // Its baseline offset from the injection start on.
    double offset = 0, offsetError = 0;
    // How far the fitted model has come towards the curve's equilibrium
    // response at the start of the Bound window; -1 while Bound is off.
    double boundFraction = -1;
};

struct KineticRecord {
    int analyte = 0;
    InjectionWindow window;
    std::vector<KineticCurveRecord> curves; // in the input stage's order
    KineticFit fit;
};

} // namespace corvella
