#include "fit/ClosedFormModels.h"
#include "fit/OdeKineticModels.h"

namespace corvella {

// The closed forms are built here; mass transport and the bivalent analyte
// are integrated numerically and may be missing (nullptr): the fit then
// reports the model as not fitted.
std::unique_ptr<KineticModel> MakeKineticModel(KineticModelId id) {
    switch (id) {
    case KineticModelId::OneToOne:
        return MakeOneToOneModel();
    case KineticModelId::HeterogeneousLigand:
        return MakeHeterogeneousModel();
    case KineticModelId::TwoState:
        return MakeTwoStateModel();
    case KineticModelId::MassTransport:
    case KineticModelId::BivalentAnalyte:
        return MakeOdeKineticModel(id);
    }
    return nullptr;
}

} // namespace corvella
