// Stage 10, the affinity fit: the fit input records built from the bound
// records, one least-squares problem per flow cell, the affinity table and
// the model side of the Fit page's controls.
#pragma once

#include <string>

#include "Pipeline.h"

namespace corvella {

// Slots of a fit record's codes (hide-code) array that hold its options.
namespace fitslot {
constexpr int Kd1Options = 4;   // bit 0: KD1 fitted
constexpr int Site1Options = 5; // bit 0: fitted, bit 1: local
constexpr int Kd2Options = 6;   // bit 0: two sites
constexpr int Site2Options = 7; // bit 0: fitted, bit 1: local
} // namespace fitslot

// Option bits of a curve's fit settings.
namespace fitopt {
constexpr int FitKd1 = 0x04;
constexpr int TwoSites = 0x08;
constexpr int FitRmax1 = 0x10;
constexpr int FitRmax2 = 0x20;
constexpr int LocalRmax1 = 0x40;
constexpr int LocalRmax2 = 0x80;
constexpr int AnyRmax = FitRmax1 | FitRmax2 | LocalRmax1 | LocalRmax2;
} // namespace fitopt

// The stage as the pipeline calls it.
StageOutcome RunFitStage(Pipeline& p);

// The fit options a curve of analyte `analyte` on flow cell `flowCell` takes
// from the settings: none while the flow cell's fit is off or for a curve
// of no analyte; else the analyte's entry of the Fit page's table (KD1
// fitted only without one), without local Rmax options unless the flow cell
// allows them.
CurveFitSettings CurveFitOptionsOf(const Settings& s, int flowCell, int analyte);
// Gives every raw curve the options of its flow cell and analyte. Runs after
// every load: the options belong to the method, the curves to the run.
void ApplyFitSettingsToCurves(Workspace& ws);

// Rebuilds stage 10 from stage 9 (same count and order). False when stage 9
// is missing or stage 10 cannot be allocated.
bool BuildFitRecords(Pipeline& p);

// Fits one flow cell (1..4) on the records of stage 10. False when nothing
// was fitted (too few points, too many parameters, or a failed fit); the
// reason is in the flow cell's fitMessage and the Fit page's warning panel.
bool FitFlowCell(Workspace& ws, int flowCell);

// The affinity table (KmGrid) for the flow cell of the Fit page's tab; also
// decides whether the Rmax controls are enabled.
void FillAffinityTable(Workspace& ws);
// The same table for any flow cell, without touching the Rmax controls.
StringGrid AffinityTable(const Workspace& ws, int flowCell);

// The Rmax box text of a flow cell.
std::string RmaxBoxText(const Workspace& ws, int flowCell);

// The warning a flow cell's Fit page shows (empty when none).
std::string FitWarningFor(const Workspace& ws, int flowCell);

// Fit page refresh: table, Rmax box, control states, caption, visibility.
void FitPageShow(Workspace& ws);

// ---- Model side of the Fit page's controls (flow cell of FitFcTab) ------
void FitCheckClick(Pipeline& p, bool checked);
void Rmax1BoxChange(Pipeline& p, const std::string& text);
void FloatCheckClick(Pipeline& p, bool checked);
void IndependentCheckClick(Pipeline& p, bool checked);
void CalcBoundCheckClick(Pipeline& p, bool checked);
void DrugBoxChange(Pipeline& p, const std::string& drug, const std::string& protein);
// A click on a cell of KmGrid: toggles "2", "L" and "F" cells.
void KmGridMouseDown(Pipeline& p, int col, int row);
// A typed Rmax in the table.
void KmGridSetEditText(Pipeline& p, int col, int row, const std::string& text);
// Plugs stages 10 and 11 into a pipeline.
void InstallFitStages(Pipeline& p);

} // namespace corvella
