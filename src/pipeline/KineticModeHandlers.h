// The Kinetics tab's model selector and parameter modes, per flow cell of
// OffFcTab: KinModelGroup, KinLocalCheck, KinBulkGroup, KinOffsetCheck and
// KinDriftCheck. Each is a click: while the flow cell's KinCheck is on it
// re-runs the Offrate stage at once (as KinCheck's own click does); while
// it is off only the setting changes, for the fit that KinCheck starts.
#pragma once

#include "Pipeline.h"

namespace corvella {

// `model` is a KineticModelId's value (0..kKineticModelCount - 1).
void KinModelGroupClick(Pipeline& p, int model);
void KinLocalCheckClick(Pipeline& p, bool checked);
// 0 "Auto", 1 "None", 2 "Per curve".
void KinBulkGroupClick(Pipeline& p, int mode);
void KinOffsetCheckClick(Pipeline& p, bool checked);
void KinDriftCheckClick(Pipeline& p, bool checked);

// Single cycle: the switch re-runs from the Bound stage (whether the flow
// cell's titrations are left out of the bound values changes with it); a
// box of its description defers a re-run of the fits while it is on.
void SckCheckClick(Pipeline& p, bool checked);
// `field` is one of the flow cell's sckStarts, sckContact, sckConcs.
void SckBoxChange(Pipeline& p, std::string Settings::FlowCellFit::*field, const std::string& text);

} // namespace corvella
