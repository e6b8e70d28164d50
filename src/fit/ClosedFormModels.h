// The closed-form models' constructors, for the factory, and the one 1:1
// site that the heterogeneous ligand is made of.
#pragma once

#include <memory>

#include "fit/KineticModel.h"

namespace corvella {

namespace phases {
struct Dual;
struct PhaseSum;
} // namespace phases

// One 1:1 site over a phase at concentration conc, starting from r0.
void OneToOneSite(const phases::Dual& ka, const phases::Dual& kd, const phases::Dual& rmax,
                  const phases::Dual& r0, double conc, phases::PhaseSum& out);

std::unique_ptr<KineticModel> MakeOneToOneModel();
std::unique_ptr<KineticModel> MakeHeterogeneousModel();
std::unique_ptr<KineticModel> MakeTwoStateModel();

} // namespace corvella
