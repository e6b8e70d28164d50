// The kinetic models that have no closed form, integrated numerically
// (OdeSolver.h): mass transport, where the analyte reaches the surface
// through a diffusion layer at rate kt, and the bivalent analyte, whose
// second arm binds a neighbouring ligand. Their parameter derivatives come
// from the solver's forward sensitivities, not from differences, so a fit
// gets them as accurately as the response itself.
#pragma once

#include "KineticModel.h"

#include <memory>

namespace corvella {

// The mass-transport model for KineticModelId::MassTransport, the bivalent
// analyte for KineticModelId::BivalentAnalyte, null for any other model.
// Each model object may be used from one thread at a time or from several:
// the solver memory is kept per thread.
std::unique_ptr<KineticModel> MakeOdeKineticModel(KineticModelId id);

} // namespace corvella
