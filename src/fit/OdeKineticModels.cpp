// Placeholder until the integrated models are built: none available.
#include "fit/OdeKineticModels.h"

namespace corvella {

std::unique_ptr<KineticModel> MakeOdeKineticModel(KineticModelId) {
    return nullptr;
}

} // namespace corvella
