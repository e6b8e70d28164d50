// The fitted constants of a processed run as the command line reports them:
// JSON members "affinity", "offrate", "kinetics" and "warnings", and
// plain-text tables.
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "files/Json.h"
#include "workspace/Workspace.h"

namespace corvella {

// What the user switched on: the stages 2..9 and, per flow cell 1..4, the
// affinity and off-rate fits. The stages clear their own switches when they
// find nothing to work on, so a report keeps what was asked for beside what
// came out.
struct SwitchedOn {
    std::array<bool, kStageCount> stage{};
    std::array<bool, 5> fit{}, offrate{}, kinetics{};
};
SwitchedOn SwitchesOf(const Settings& s);
// Adds what `other` switched on.
void Merge(SwitchedOn& into, const SwitchedOn& other);

// A warning as a page's panel shows it: the page's name, the flow cell of
// the page's tab (0 for a page-wide warning) and the text.
struct PanelWarning {
    std::string page;
    int flowCell = 0;
    std::string text;
};
// Every panel warning of the run: the stages' pages, and the Fit and Offrate
// pages for each flow cell whose fit is, or was asked to be, on.
std::vector<PanelWarning> PanelWarnings(const Workspace& ws, const SwitchedOn& asked);

// A stage or fit that was switched on and gave nothing: which, and why.
struct EmptyResult {
    std::string what; // "Bound stage", "affinity fit of flow cell 2", ...
    std::string why;
};
std::vector<EmptyResult> EmptyResults(const Workspace& ws, const SwitchedOn& asked);

// Writes the four members (keys and values) into an open JSON object.
void WriteConstantsJson(JsonWriter& j, const Workspace& ws);
void WriteConstantsJson(JsonWriter& j, const Workspace& ws, const SwitchedOn& asked);
// The same with `leading` (the reads' warnings, say) first in "warnings".
void WriteConstantsJson(JsonWriter& j, const Workspace& ws, const SwitchedOn& asked,
                        const std::vector<PanelWarning>& leading);

// The affinity, off-rate and kinetics tables of every fitted flow cell, and
// a line for each fit that was asked for and gave no constant.
void PrintConstantTables(std::ostream& out, const Workspace& ws);
void PrintConstantTables(std::ostream& out, const Workspace& ws, const SwitchedOn& asked);

} // namespace corvella
