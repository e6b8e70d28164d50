// The kinetic map: every analyte's kinetic fit on every flow cell as one
// point of log ka against log kd, so that a run's interactions can be
// compared at a glance; lines of equal KD = kd / ka run diagonally across.
// What the map shows is collected here, without a window: the Offrate
// page's Map tab, the Result page, the report and the command line's
// --map all draw these points.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fit/KineticQuality.h"
#include "workspace/Workspace.h"

namespace corvella {

struct KineticMapPoint {
    int flowCell = 0;
    int analyte = 0;  // 1..CompoundUpDown
    std::string name; // the analyte's name in CompoundGrid (may be empty)
    double ka = 0;    // 1/(M s): the fit's "kon"
    double kd = 0;    // 1/s: its "koff"
    double KD = 0;    // M: the model's overall KD
    // The 95 % intervals of the fit's quality; NaN on an open side, and on
    // both while the fit has not been assessed.
    ConfidenceInterval kaCi, kdCi, KDCi;
    // The fit carries a quality flag: the map draws the point open.
    bool flagged = false;

    // The name to show: the analyte's name, or "Analyte N" without one.
    std::string Label() const;
};

// The points of every flow cell whose KinCheck is on, flow cell by flow
// cell and analyte by analyte: one per analyte with a converged fit whose
// ka and kd are positive and finite (a log axis has no place for others).
std::vector<KineticMapPoint> KineticMapPoints(const Workspace& ws);

// The flow cells that have points, in order.
std::vector<int> KineticMapFlowCells(const std::vector<KineticMapPoint>& points);

// Whether the map has a place on the Result page and in the report: the
// data are loaded and some flow cell fits kinetics.
bool KineticMapShown(const Workspace& ws);

// The legend's name of a flow cell, as its plots are titled: its ligand in
// LigandGrid, or "Flow Cell N" without one.
std::string KineticMapFlowCellName(const Workspace& ws, int flowCell);

// The label of the line KD = 10^decade M, in the unit the program gives a
// concentration of that size: "1 pM", "10 nM", "100 µM", "1 mM", "10 M";
// below a picomolar in molar exponent form ("1e-13 M").
std::string KineticMapKdLabel(int decade);

// The map's data as a tab-separated table: a heading line, then one line
// per point with analyte, name, flow cell, ka, kd, KD, ka low, ka high,
// kd low, kd high, KD low, KD high (1/(M s), 1/s, M); an open side of an
// interval is an empty cell.
void WriteKineticMapTable(std::ostream& out, const std::vector<KineticMapPoint>& points);

// The same into a file, as "Save data" writes its exports: an existing file
// is replaced only when the user agrees, and only once the new one is
// complete; "Save Error" says why it could not be written (false).
bool ExportKineticMapToFile(Workspace& ws, const std::vector<KineticMapPoint>& points,
                            const std::string& path);

} // namespace corvella
