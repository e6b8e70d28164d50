#include "KineticModeHandlers.h"

#include "OffrateStage.h"
#include "fit/KineticModel.h"

namespace corvella {

namespace {

// Sets one field of the shown flow cell's kinetics settings; a value that
// moved re-fits that flow cell's kinetics when they are on. A click that
// leaves the value as it was (a ticked box ticked again) runs nothing.
template <typename T>
void SetKineticMode(Pipeline& p, T Settings::FlowCellFit::*field, T value) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(s.OffFcTab)];
    if (cell.*field == value) return;
    cell.*field = value;
    if (!cell.kinFit) return;
    if (p.workspace().loaded) p.RunPipeline(StageOffrate);
    OffratePageShow(p.workspace());
    p.host().RefreshActivePage();
}

} // namespace

void KinModelGroupClick(Pipeline& p, int model) {
    // The control table keeps other values out; a caller past it changes nothing.
    if (model < 0 || model >= kKineticModelCount) return;
    SetKineticMode(p, &Settings::FlowCellFit::kinModel, model);
}

void KinLocalCheckClick(Pipeline& p, bool checked) {
    SetKineticMode(p, &Settings::FlowCellFit::kinLocal, checked);
}

void KinBulkGroupClick(Pipeline& p, int mode) {
    if (mode < 0 || mode > 2) return;
    SetKineticMode(p, &Settings::FlowCellFit::kinBulk, mode);
}

void KinOffsetCheckClick(Pipeline& p, bool checked) {
    SetKineticMode(p, &Settings::FlowCellFit::kinOffset, checked);
}

void KinDriftCheckClick(Pipeline& p, bool checked) {
    SetKineticMode(p, &Settings::FlowCellFit::kinDrift, checked);
}

void SckCheckClick(Pipeline& p, bool checked) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(s.OffFcTab)];
    if (cell.sck == checked) return;
    cell.sck = checked;
    if (p.workspace().loaded) p.RunPipeline(StageBound);
    OffratePageShow(p.workspace());
    p.host().RefreshActivePage();
}

void SckBoxChange(Pipeline& p, std::string Settings::FlowCellFit::*field, const std::string& text) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(s.OffFcTab)];
    cell.*field = text;
    if (cell.sck && (cell.kinFit || cell.offFit)) p.DeferRun(StageOffrate);
}

} // namespace corvella
