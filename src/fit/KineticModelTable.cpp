/*
 * Evaluates a curve's stepwise concentration profile and holds the table of kinetic models, each
 * with its parameters' keys, headings, units and capacity flags. At() gives the concentration of
 * the last step begun by t, and Injecting() says whether a step of positive concentration covers
 * t. A model id indexes the table directly, so the table's order must follow the enum's values.
 */
#include "KineticModel.h"

namespace corvella {

// Keeps the last step whose start is at or before t, so starts must ascend: with starts {0, 60}
// and concs {0, 50}, t = 30 gives 0 and t = 90 gives 50. Before the first start it gives 0.
double ConcentrationProfile::At(double t) const {
    double c = 0;
    for (size_t k = 0; k < start.size() && k < conc.size() && start[k] <= t; ++k)
        c = conc[k];
    return c;
}

bool ConcentrationProfile::Injecting(double t) const {
    for (size_t k = 0; k < start.size() && k < conc.size(); ++k) {
        // The last step has no next start, so it runs on without end. Both bounds are inclusive,
        // so the next step's start still counts for this step.
        const double end = k + 1 < start.size() ? start[k + 1] : start[k] + 1e300;
        if (conc[k] > 0 && start[k] <= t && t <= end) return true;
    }
    return false;
}

// Built once, on the first call.
const std::vector<KineticModelInfo>& KineticModelTable() {
    // The second rate constants differ in kind by model: a second site's
    // ka (1/Ms), a conformational change (1/s), the analyte's second arm
    // binding a neighbouring ligand (1/RUs).
    static const std::vector<KineticModelInfo> table = {
        {KineticModelId::OneToOne,
         "1:1",
         {{"kon", "ka", "1/Ms", false}, {"koff", "kd", "1/s", false}, {"rmax", "Rmax", "RU", true}},
         false},
        {KineticModelId::MassTransport,
         "mass transport",
         {{"kon", "ka", "1/Ms", false},
          {"koff", "kd", "1/s", false},
          {"rmax", "Rmax", "RU", true},
          {"kt", "kt", "RU/Ms", false}},
         false},
        {KineticModelId::HeterogeneousLigand,
         "heterogeneous ligand",
         {{"kon", "ka1", "1/Ms", false},
          {"koff", "kd1", "1/s", false},
          {"rmax", "Rmax1", "RU", true},
          {"kon2", "ka2", "1/Ms", false},
          {"koff2", "kd2", "1/s", false},
          {"rmax2", "Rmax2", "RU", true}},
         true},
        {KineticModelId::TwoState,
         "two state",
         {{"kon", "ka1", "1/Ms", false},
          {"koff", "kd1", "1/s", false},
          {"kon2", "ka2", "1/s", false},
          {"koff2", "kd2", "1/s", false},
          {"rmax", "Rmax", "RU", true}},
         false},
        {KineticModelId::BivalentAnalyte,
         "bivalent analyte",
         {{"kon", "ka1", "1/Ms", false},
          {"koff", "kd1", "1/s", false},
          {"kon2", "ka2", "1/RUs", false},
          {"koff2", "kd2", "1/s", false},
          {"rmax", "Rmax", "RU", true}},
         false},
    };
    return table;
}

KineticModelId KineticModelFromIndex(int index) {
    // An index outside the table gives the 1:1 model instead of failing.
    return index >= 0 && index < kKineticModelCount ? static_cast<KineticModelId>(index)
                                                    : KineticModelId::OneToOne;
}

const KineticModelInfo& KineticModelInfoOf(KineticModelId id) {
    // Passing the id through KineticModelFromIndex keeps an out-of-range id from indexing past the
    // table.
    return KineticModelTable()[static_cast<size_t>(KineticModelFromIndex(static_cast<int>(id)))];
}

} // namespace corvella
