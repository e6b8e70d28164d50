// Single-cycle titrations (SckCheck, per flow cell of OffFcTab): each sample
// curve of an analyte holds several injections at rising concentrations,
// described by their starts (SckStartBox), one contact time (SckContactBox)
// and the concentrations (SckConcBox; when empty, each curve's scheme
// concentration for its last injection and that divided by DilutionBox once
// more for each earlier one).
#pragma once

#include <string>
#include <vector>

#include "fit/KineticModel.h"
#include "workspace/KineticRecords.h"
#include "workspace/Settings.h"

namespace corvella {

struct SingleCycleDescription {
    std::vector<double> starts; // s, ascending
    double contact = 0;         // s
    std::vector<double> concs;  // M, one per start; empty: from the scheme
    double dilution = 0;        // the factor between injections when concs is empty
    std::string problem;        // why it cannot be fitted; empty when it can

    double LastEnd() const { return starts.empty() ? 0.0 : starts.back() + contact; }
    // The concentration profile of a curve whose scheme concentration is
    // `schemeConc`: C_k from start k for the contact time, 0 between.
    ConcentrationProfile Profile(double schemeConc) const;
    // The concentrations of that curve's injections, in order.
    std::vector<double> Concentrations(double schemeConc) const;
};

// Reads flow cell fc's description, checked on its own and against the
// curves' last time `lastTime`: the problem names the flow cell and says
// what is wrong (starts not ascending, an injection past the next start or
// the curves' end, a count of concentrations unlike the count of starts, a
// concentration that is not positive, no usable dilution).
SingleCycleDescription ReadSingleCycle(const Settings& s, int fc, double lastTime);

// What the Bound and Fit pages say of a single-cycle flow cell: its
// curves are left out of the bound values and the affinity fit.
std::string SingleCycleLeftOut(int fc);

// The Kinetics table's tip for a fitted titration: each injection, its
// concentration and whether the model has it reach steady state (within
// 90 % of the equilibrium at its end); empty for any other record.
std::string TitrationTip(const KineticRecord& r);

// A list box's text as one word of the method line ("0 360; 720" ->
// "0;360;720") and back ("0;360;720" -> "0 360 720").
std::string SingleCycleWord(const std::string& text);
std::string SingleCycleText(const std::string& word);

} // namespace corvella
