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

// A constant as the reports give it: none (JSON null), or a value with its
// standard error where the fit gave one. A held value (one the fit did not
// move) has no error.
struct ReportedConstant {
    bool present = false;
    double value = 0;
    bool held = false;
    bool hasError = false;
    double error = 0;
};

// One line of the constants table: a flow cell and an analyte of a run,
// with the constants the JSON's "affinity", "offrate" and "kinetics" give
// it. KD and Rmax are the affinity fit's (its first site; Rmax the kinetic
// fit's where the flow cell has no affinity entry), koff the off-rate fit's
// (the kinetic fit's where the flow cell has no off-rate fit), kon and the
// kinetic KD the kinetic fit's. `warnings` are the texts of the run's
// page-wide warnings, and of those of the flow cell.
struct ConstantsRow {
    int flowCell = 0; // 0: the run has no flow cell with a fit
    int analyte = 0;  // 0: the flow cell has no analyte
    std::string name;
    ReportedConstant kd, rmax, koff, kon, kineticKD;
    std::vector<std::string> warnings;
};
// A row per flow cell and analyte of the JSON's entries, flow cells and
// analytes in ascending order; one row for a flow cell without analytes, and
// one (flow cell 0) for a run without fits. `leading` as below.
std::vector<ConstantsRow> ConstantsRows(const Workspace& ws, const SwitchedOn& asked,
                                        const std::vector<PanelWarning>& leading);

// The constants table: tab-separated, a header line, numbers in SI units as
// "%.6g", an empty cell for what was not fitted (a held value included, and
// an error the fit could not estimate) and the warnings joined with "; ".
extern const char* const kConstantsTableHeader; // without its line feed
void WriteConstantsTableRow(std::ostream& out, const std::string& file, const ConstantsRow& row);
// The line of a file that gave no results: its name, `why` in the warnings.
void WriteConstantsTableFailure(std::ostream& out, const std::string& file, const std::string& why);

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
