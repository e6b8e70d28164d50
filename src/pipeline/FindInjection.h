// "Find injection": places the time windows of a run from where its
// injections start and end, instead of from fractions of the time range
// (which put Zero and Align over the injection's end on a typical run).
//
// It reads the curves in the raw time base (the cut copy, else the raw
// stage) and only ever runs when the user asks for it: a loaded method's
// windows stay as they are.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "workspace/Workspace.h"

namespace corvella {

class Pipeline;

// Where one flow cell's injection starts and ends, in the raw time base.
struct FlowCellInjection {
    int flowCell = 0;
    double start = 0, end = 0;
    int curves = 0; // the curves averaged
};

struct InjectionFinding {
    std::vector<FlowCellInjection> cells; // sample flow cells, in order
    double start = 0;     // the earliest start over the flow cells
    double end = 0;       // the latest end
    double interval = 0;  // the sampling interval of the averaged curves
    double firstTime = 0; // the earliest time of those curves
    std::string error;    // why nothing was found (cells then empty)
};

// Finds each sample flow cell's injection: where its sample curves rise and
// fall most steeply. The mean steepness of the curves after a light
// smoothing shows the two edges; each curve's own steepest step on either
// side of their middle then places its start and end, and the flow cell's
// are the means over the curves whose edges stand clear of their noise (the
// cycles' injections start a few seconds apart, which blurs the mean curve's
// own edges). A flow cell without sample curves (a run of blanks and
// solvent standards) uses every curve that had an injection.
InjectionFinding FindInjections(const Workspace& ws);

// The box texts a finding gives, in the order they are set: the Zero,
// Align and Bound windows, InjEndBox, then per flow cell InjStartBox and
// StartOffBox (the `int` is the flow cell for those, 0 for the others).
// With Align on, the boxes the aligned stages read are measured from the
// injection start.
struct FoundBox {
    std::string control;
    int flowCell = 0;
    std::string text;
};
std::vector<FoundBox> FoundBoxes(const InjectionFinding& found, bool alignOn);

// FindInjectionButton's click: finds the injections and sets the boxes as
// one change (one undo step when the user clicked). Returns what went wrong,
// or an empty text.
std::string FindInjectionClick(Pipeline& p, bool fromUser);

// Sets a per-flow-cell box (StartOffBox, InjStartBox) of flow cell `fc`
// through Apply, whichever flow cell the Offrate page's tab shows.
void ApplyOnFlowCell(Pipeline& p, int fc, const std::string& control, const std::string& text);

} // namespace corvella
