// The fitted constants as values: one record per analyte and flow cell for
// the affinity fit and for the off-rate fit, built from what stages 10 and 11
// leave behind. The result tables, the command line's report, the method
// file and the export all read these records and format them with the column
// functions of ResultTexts.h, so they cannot drift apart.
#pragma once

#include <string>
#include <vector>

#include "workspace/Workspace.h"

namespace corvella {

// What a result table column shows. The window picks widths and editors by
// role; the page handlers find the toggle columns by role.
enum class ResultColumn : int {
    Name,         // analyte name
    TwoSite,      // "2": "*" two sites, "#" on the second site's row
    Kd,           // "K^D"
    PercentBound, // "% Bound"
    Rmax,         // "Rmax" (editable: a typed value holds a local Rmax)
    Local,        // "L": the site has an Rmax of its own
    Fit,          // "F": that Rmax is fitted; "#" for a site on the global Rmax
    Offrate,      // "Offrate(1/s)"
    HalfLife,     // "t^ 1/2"
    SteadyState,  // "Steady state": "not at steady state" where the kinetics say so
    // The kinetics table. A model parameter's column is named by the
    // model's table entry (KineticColumnHeading); the 1:1 model's headings
    // are given.
    Ka,              // "kon": "ka(1/Ms)"
    KdRate,          // "koff": "kd(1/s)"
    KineticKD,       // "K^D" = kd / ka (the model's overall KD)
    KineticRmax,     // "rmax": "Rmax"
    KineticHalfLife, // "t^ 1/2" = ln 2 / kd
    ResidualSD,      // "Residual SD (RU)": how far the curves lie from the model
    Kt,               // "kt": mass transport
    Ka2,              // "kon2": the second rate constant of a richer model
    KdRate2,          // "koff2"
    KineticRmax2,     // "rmax2": the heterogeneous ligand's second site
    KineticKD2,       // "K^D2" = kd2 / ka2 of the second site
    KineticHalfLife2, // "t^ 1/2 (2)" = ln 2 / kd2 of the second site
    KineticQuality,   // "Quality": "ok" or the fit's flags
};

// What the kinetic model says of an analyte's bound values.
enum class SteadyState : int {
    Unknown,    // no kinetic fit, or no Bound window
    Reached,    // every curve at 90 % of its equilibrium or more at the Bound window's start
    NotReached, // some curve below that
};

// How a site's % bound is shown.
enum class BoundState : int {
    None,     // KD shown as 0: nothing to show
    Value,    // % bound of the fitted KD with its error
    BelowCap, // KD above the display cap: the % bound at the cap is an upper bound
};

// One binding site of an analyte on a flow cell, as the fit left it.
struct AffinitySite {
    double kd = 0;      // as fitted (or its start or held value)
    double kdError = 0; // -1: negative variance; 0: held
    double kdShown = 0; // kd, or minus the display cap when kd exceeds it
    double rmax = 0;    // the site's Rmax in the record (its own or the global one)
    double rmaxError = 0;
    bool rmaxLocal = false;  // the site uses an Rmax of its own
    bool rmaxFitted = false; // its "fit Rmax" option (used only when local)
    // Values the fit did not move: shown without an error. The KD is held
    // where its "fit KD1" option is off (a second site's KD is always
    // fitted); the Rmax where its own is held or, on the global Rmax, where
    // the flow cell's is.
    bool kdHeld = false;
    bool rmaxHeld = false;
    // % bound at this site's KD; at the cap (and without error) when the KD
    // is above it. Computed whether or not the flow cell shows % bound.
    BoundState bound = BoundState::None;
    double percentBound = 0;
    double percentBoundError = 0;

    bool AboveCap() const { return kdShown < 0; }
};

// One analyte on one flow cell.
struct AnalyteAffinity {
    int flowCell = 0;
    int analyte = 0;
    std::string name;
    // First stage 10 record of the analyte on the flow cell that is not
    // excluded (-1: none, and nothing below is meaningful), and how many
    // such records there are.
    int record = -1;
    int points = 0;
    // The fit options of the record's source curve (the fitopt bits): what
    // the method file stores, which may run ahead of the record's own
    // options until the next fit.
    int curveOptions = 0;
    bool twoSites = false;
    AffinitySite site1, site2; // site2 only with two sites
    // From the flow cell's kinetic fit, when its KinCheck is on.
    SteadyState steadyState = SteadyState::Unknown;
    // The 95 % profile-likelihood intervals of the fitted constants (none
    // fitted where the flow cell has no constants to show).
    AnalyteIntervals ci95;

    bool HasRecord() const { return record >= 0; }
    // The table's % bound comes from site 2 when its KD is the smaller.
    bool BoundFromSite2() const { return twoSites && site1.kd >= site2.kd; }
    const AffinitySite& BoundSite() const { return BoundFromSite2() ? site2 : site1; }
};

// The affinity results of one flow cell with the settings they were shown
// with.
struct FlowCellAffinity {
    int flowCell = 0;
    bool fit = false;
    bool percentBound = false;
    bool allowLocal = false;
    double rmax = 0;
    double rmaxError = 0;
    bool rmaxFitted = true;
    ProfiledInterval rmaxCi95; // of a fitted global Rmax
    bool kinetics = false; // the flow cell's KinCheck: the table has a Steady state column
    // The last fit of the flow cell gave nothing (too few points, too many
    // parameters, no convergence): the records hold starting values only.
    bool failed = false;
    // Some analyte has bound values on the flow cell: without any, the fit
    // had nothing to work on, and the flow cell's Rmax is a left-over.
    bool anyRecord = false;
    std::string drug, protein;
    std::vector<AnalyteAffinity> analytes; // analyte k at index k - 1

    // Whether there are fitted constants to show at all.
    bool HasConstants() const { return fit && !failed && anyRecord; }
};

// One row of the affinity table: analyte k, site 1 or 2.
struct AffinityTableRow {
    int analyte = 0;
    bool site2 = false;
};

// The record of stage 10 record `record` (no record: -1 or out of range),
// its % bound from `flowCell`'s drug and protein. Name and point count are
// left to the caller, who chose the record.
AnalyteAffinity AffinityOfRecord(const Workspace& ws, int flowCell, int record);

// Every analyte 1..CompoundUpDown on a flow cell (1..4).
FlowCellAffinity AffinityResults(const Workspace& ws, int flowCell);

// The columns of the affinity table for a flow cell's settings: Name, "2",
// K^D, then % Bound when it is calculated, then Rmax, L, F when local Rmax
// values are allowed, then Steady state while the flow cell fits kinetics.
std::vector<ResultColumn> AffinityColumns(bool percentBound, bool allowLocal,
                                          bool kinetics = false);
std::vector<ResultColumn> AffinityColumns(const FlowCellAffinity& cell);
// The columns KmGrid shows now (the Fit page's tab).
std::vector<ResultColumn> KmGridColumns(const Settings& s);
// The role of column `col` of KmGrid, or Name outside the table.
ResultColumn KmGridColumn(const Settings& s, int col);

// The affinity table's rows: one per analyte, a second one for an analyte
// with two sites.
std::vector<AffinityTableRow> AffinityRows(const FlowCellAffinity& cell);

// The analyte and site of row `row` of an affinity table as it was filled:
// a second site's row carries "#" in the "2" column, whatever the names say.
// False on the heading row and outside the table.
bool AffinityRowOf(const StringGrid& table, int row, AffinityTableRow& out);

// The off-rate fit of one analyte on one flow cell.
struct AnalyteOffrate {
    int flowCell = 0;
    int analyte = 0;
    std::string name;
    bool offFit = false;   // the flow cell's off-phase fit is on
    bool hasCurve = false; // the analyte has a stage 11 curve on the flow cell
    double koff = 0;       // per second
    double koffError = 0;  // -1: negative variance
    // A fit that was not made or failed leaves koff and its error at 0.
    bool Fitted() const { return koff != 0 || koffError != 0; }
    // Only a koff in this range is a rate worth a half-life.
    bool Plausible() const { return koff > 0 && koff < 0.99; }
    bool Shown() const { return offFit && hasCurve; }
    double HalfLife() const;
};

struct FlowCellOffrate {
    int flowCell = 0;
    bool offFit = false;
    std::vector<AnalyteOffrate> analytes; // analyte k at index k - 1
};

// Analytes 1..analytes on a flow cell (1..4).
FlowCellOffrate OffrateResults(const Workspace& ws, int flowCell, int analytes);
AnalyteOffrate AnalyteOffrateOf(const Workspace& ws, int flowCell, int analyte);

std::vector<ResultColumn> OffrateColumns();

// The kinetic fit of one analyte on one flow cell.
struct AnalyteKinetics {
    int flowCell = 0;
    int analyte = 0;
    std::string name;
    bool kinFit = false;    // the flow cell's KinCheck is on
    bool hasCurves = false; // the analyte has sample curves on the flow cell
    KineticRecord record;   // empty without curves
    // An affinity fit exists for the analyte on the flow cell, and what the
    // kinetic model says of the bound values it fitted.
    bool affinityFit = false;
    SteadyState steadyState = SteadyState::Unknown;

    bool Fitted() const { return record.fit.fitted; }
    bool Shown() const { return kinFit && hasCurves; }
};

struct FlowCellKinetics {
    int flowCell = 0;
    bool kinFit = false;
    // The model of the flow cell's fits (the one the records were fitted
    // with; without records, the one KinModelGroup asks for).
    KineticModelId model = KineticModelId::OneToOne;
    std::vector<AnalyteKinetics> analytes; // analyte k at index k - 1
};

// Analytes 1..CompoundUpDown on a flow cell (1..4).
FlowCellKinetics KineticsResults(const Workspace& ws, int flowCell);
// The steady-state verdict of a record (null: no record).
SteadyState SteadyStateOf(const KineticRecord* record);

// The kinetics table's columns for a model: Name, its rate constants, K^D
// (and K^D2 with a second site), its capacities, t^ 1/2 (and that of the
// second site), Residual SD; all from the model's table entry. The 1:1
// model's: Name, ka, kd, K^D, Rmax, t 1/2, Residual SD.
std::vector<ResultColumn> KineticsColumns(KineticModelId model = KineticModelId::OneToOne);

// The column of a model parameter by its JSON key ("kon", ... "rmax2"),
// Name for a key of none; and the key of a parameter column (null for
// other columns).
ResultColumn KineticParameterColumn(const char* key);
const char* KineticParameterKey(ResultColumn column);

} // namespace corvella
