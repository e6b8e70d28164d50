// Stage 11, the off-rate fit: dissociation phases cut at the injection end,
// one exponential decay per analyte and flow cell with a shared koff, the
// Offrate table and the model side of the Offrate page's controls.
#pragma once

#include <string>

#include "Pipeline.h"
#include "ResultTexts.h"

namespace corvella {

struct OffrateResult {
    double koff = 0;
    double error = 0;
    bool fitted = false; // false: too few points or no convergence (koff 0)
};

// The stage as the pipeline calls it.
StageOutcome RunOffrateStage(Pipeline& p);

// Defaults or clamps every flow cell's injection end to the input's range.
// `interval` is the curves' sampling interval: with Align on, a
// single-cycle flow cell whose first injection starts further than two of
// them from 0 is warned about (Align should lock onto that injection).
void PlaceInjectionEnds(Settings& s, double first, double last, double interval = 0);

// Fits stage 11 curves first..last-1 (dissociation curves starting at tEnd)
// and, when koff is plausible, replaces their points by the fitted decay.
OffrateResult FitOffrate(CurveSet& stage, int first, int last, double tEnd);

// koff and its error of analyte k on a flow cell, from the first stage 11
// curve of that analyte there; false when there is none.
bool OffrateOf(const Workspace& ws, int flowCell, int analyte, double& koff, double& error);

// The two table texts of one analyte on one flow cell (both empty when the
// flow cell's off-phase fit is off or the analyte has no curve there).
void OffrateTexts(const Workspace& ws, int flowCell, int analyte, std::string& koffText,
                  std::string& halfLifeText);

// The Offrate table for the flow cell of the page's tab (columns as
// OffrateColumns).
void FillOffrateTable(Workspace& ws);
void OffratePageShow(Workspace& ws);
// The warning the Offrate page shows for a flow cell (empty when none), as
// OffratePageShow would put it up on that flow cell's tab.
std::string OffrateWarningFor(const Workspace& ws, int flowCell);

// ---- Model side of the Offrate page's controls --------------------------
void OffCheckClick(Pipeline& p, bool checked);
// The user typed into StartOffBox.
void StartOffBoxChange(Pipeline& p, const std::string& text);
// The end line was dragged to `time` on the off-rate plot.
void OffEndLineDragged(Pipeline& p, double time);
void OffFcTabChange(Pipeline& p, int flowCell);

} // namespace corvella
