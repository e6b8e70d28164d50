// Stage 12: the result curves and the groups of the Result page, and the
// legends every page builds for its plots.
#pragma once

#include <vector>

#include "Pipeline.h"
#include "workspace/ResultGroups.h"

namespace corvella {

// Registers the result stage with the driver.
void InstallResultStage(Pipeline& p);

// Builds stage 12 and ws.resultGroups from the final time curves and the
// bound or fitted records, by the view modes and the two selectors. Runs
// only while the Result page has been shown (ws.resultShown).
StageOutcome Result(Workspace& ws);

// Legend and per-curve labels of a plot drawing `stage` through `flags`
// (one word per curve; bit 10 hides a curve). Empty without a curve set.
PlotLegend BuildLegend(const Workspace& ws, int stage, const std::vector<int>& flags,
                       bool concentrationPlot);

} // namespace corvella
