// The kinetic models that have no closed form (mass transport, bivalent
// analyte), integrated numerically.
#pragma once

#include <memory>

#include "fit/KineticModel.h"

namespace corvella {

// The numerically integrated model of `id`; nullptr when it is not one of
// them or not available.
std::unique_ptr<KineticModel> MakeOdeKineticModel(KineticModelId id);

} // namespace corvella
