// The texts of the fitted constants, one function per result table column.
// The tables, the command line's report and the export all call these, so a
// constant reads the same everywhere.
#pragma once

#include <string>

#include "Results.h"

namespace corvella {

// A dissociation constant with its error: "12.5uM ± 0.84"; a negative value
// is a lower bound shown as ">150uM".
std::string FormatConcentration(double value, double error);
// The same without an error, for a value that was not fitted: "12.5uM".
std::string FormatConcentration(double value);

// A duration with its unit letter: "17.33s", "11.55m", "2.00h".
std::string FormatTime(double t);

// An Rmax as the Rmax box and the Rmax column show it: "70.00 ± 2.00" when
// fitted, "70.00" when held.
std::string FormatRmax(double value, double error, bool fitted);

// ---- Affinity table columns (row of `site` of analyte `a`) ----------------

// "2": "*" on the first row of a two-site analyte, "#" on its second row.
std::string TwoSiteText(const AnalyteAffinity& a, bool site2Row);
// K^D: the shown KD with the fitted KD's error; a held KD without one.
std::string KdText(const AffinitySite& site);
// The KD cell's tool tip: the site's 95 % interval, "95 % interval: 312.0nM
// – 598.0nM", a side that is not bounded as "not bounded"; empty where
// the KD has no interval (held, or no constants to show).
std::string KdIntervalTip(const AnalyteAffinity& a, bool site2Row);
// % Bound of the site the table uses: "12.34 ± 0.56", "< 99.00" for a KD
// above its cap; in "( … )" for a two-site analyte, whose other row shows
// "---".
std::string PercentBoundText(const AnalyteAffinity& a, bool site2Row);
// Rmax: the site's own Rmax when it is local, else the flow cell's.
std::string RmaxText(const FlowCellAffinity& cell, const AffinitySite& site);
// L: "*" for a local Rmax.
std::string LocalText(const AffinitySite& site);
// F: "*" for a fitted local Rmax, "#" where the global Rmax is used.
std::string FitText(const AffinitySite& site);
// Steady state: "not at steady state" on the analyte's first row when the
// kinetic model puts one of its curves below 90 % of its equilibrium
// response at the start of the Bound window.
std::string SteadyStateText(const AnalyteAffinity& a, bool site2Row);

// The text of one cell of the affinity table (columns as AffinityColumns).
// Empty where the flow cell's fit is off or the analyte has no record, the
// name and "2" columns apart; after a failed fit the constants' columns are
// empty and the option toggles stay.
std::string AffinityCellText(const FlowCellAffinity& cell, const AnalyteAffinity& a, bool site2Row,
                             ResultColumn column);

// The affinity table of a flow cell: the headings of AffinityColumns, then
// one row per AffinityRows entry.
StringGrid AffinityGrid(const FlowCellAffinity& cell);

// The heading of a result table column ("K^D", "t^ 1/2", ...).
std::string ColumnHeading(ResultColumn column);

// ---- Off-rate table columns ------------------------------------------------

// The name, "Analyte " + number when the name is empty.
std::string OffrateNameText(const AnalyteOffrate& o);
// "1.23e-3 ± 4.56%", "-" for no plausible koff, empty when not shown.
std::string OffrateText(const AnalyteOffrate& o);
// FormatTime of ln 2 / koff, "-" or empty as the off-rate text.
std::string HalfLifeText(const AnalyteOffrate& o);

// ---- Kinetics table columns ------------------------------------------------

// A rate constant with its relative error, as the off-rate column writes
// koff: "1.23e5 ± 4.56%".
std::string RateText(double value, double error);
// The heading of a kinetics table column for a model: a parameter's from
// the model's table entry, a rate with its unit ("ka(1/Ms)", "ka2(1/s)"),
// a capacity without (RU, as the sensorgrams); the others' ColumnHeading.
std::string KineticColumnHeading(KineticModelId model, ResultColumn column);
// A heading as plain text: without the "^" that marks a subscript
// ("K^D" -> "KD", "t^ 1/2" -> "t 1/2").
std::string PlainHeading(const std::string& heading);
// One cell of the kinetics table (columns as KineticsColumns of the record's
// model): empty where the flow cell's KinCheck is off, the analyte has no
// curve there or the model has no such column, "-" for a fit that was not
// made or failed, "not determined" for a constant whose error is more than
// half of it (or unusable), else the constant with its error. A capacity
// fitted per curve shows the curves' mean, marked "(mean)", without error.
std::string KineticCellText(const AnalyteKinetics& k, ResultColumn column);
// The kinetics table of a flow cell: headings, then one row per analyte.
// The Quality cell's tool tip: every 95 % interval, then each flag's
// numbers (empty when nothing was fitted).
std::string KineticQualityTip(const KineticRecord& r);
StringGrid KineticsGrid(const FlowCellKinetics& cell);

} // namespace corvella
