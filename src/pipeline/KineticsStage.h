// The kinetic fits of the Offrate stage: for every flow cell whose KinCheck
// is on and every analyte, the flow cell's kinetic model (KinModelGroup)
// fitted over the analyte's sample curves of the stage the off-rate fit
// reads, from the injection start (0 on aligned curves, else InjStartBox)
// through the injection end of the Offrate page ("Inj end") to the end of
// the curves, with the per-curve terms the flow cell's modes ask for (by
// default a baseline offset, and a bulk shift during the injection on
// curves without a reference subtracted).
#pragma once

#include <string>

#include "Pipeline.h"

namespace corvella {

// Runs the fits and replaces ws.kinetics; called by the Offrate stage after
// its off-rate fits, whether those are on or not. Each fit's quality
// (intervals, correlations, flags) is assessed with it unless `assess` is
// false (the benchmark times the fits alone that way).
void RunKineticFits(Pipeline& p, bool assess = true);

// The injection start a flow cell's fits take: 0 while Align is on (the
// curves start their injections at 0), else InjStartBox (empty means 0).
double InjectionStartOf(const Settings& s, int flowCell);

// The parameter modes a flow cell's settings ask for: KinLocalCheck,
// KinBulkGroup (Auto: a bulk shift where no reference was subtracted from
// the flow cell's curves), KinOffsetCheck, KinDriftCheck.
KineticModes KineticModesOf(const Settings& s, int flowCell);

// R(t) / Req of curve `curve` of a fitted record: how far the model has come
// towards the equilibrium response of the curve's concentration (with the
// curve's own Rmax where it has one); 0 before the injection start, -1
// where the fit or the model cannot say. For the 1:1 model over one
// injection it is EquilibriumFraction.
double CurveEquilibriumFraction(const KineticRecord& r, size_t curve, double t);

// The record of analyte k on a flow cell, or null.
const KineticRecord* KineticRecordOf(const Workspace& ws, int flowCell, int analyte);

// The fitted model of curve `curve` of a record at time t, its own terms
// included (offset, bulk shift, drift; 0 before the injection start): what
// the Offrate page draws over the sensorgram.
double KineticModelValue(const KineticRecord& r, size_t curve, double t);

// ---- Model side of the Offrate page's kinetics controls ------------------
// KinCheck on the flow cell of OffFcTab: an immediate re-run from stage 11.
void KinCheckClick(Pipeline& p, bool checked);
// The user typed into InjStartBox: a deferred re-run while KinCheck is on.
// KonRangeBox, KoffRangeBox: the measurable ranges the flags compare with.
void KinRangeBoxChange(Pipeline& p, std::string Settings::*box, const std::string& text);
void InjStartBoxChange(Pipeline& p, const std::string& text);

} // namespace corvella
