// The texts of the report's text part, without any drawing: the method
// details, the analytes and injections grids and the result tables. The
// result tables take their cells from the same column functions as the
// window's tables and the command line's, so a constant reads the same on
// paper.
#pragma once

#include <string>
#include <vector>

#include "print/PrintTable.h"

namespace corvella {

class Workspace;

// Rows of texts, row 0 and column 0 the headings.
using TextGrid = std::vector<std::vector<std::string>>;

// The method details, one line each: the experiment text's lines that say
// something, then each switched-on stage with its settings, the ligand
// names that differ from their defaults, the % bound concentrations, the
// off-rate start times and the injection starts of the kinetic fits.
std::vector<std::string> MethodDetailLines(const Workspace& ws, const std::string& experimentText);

// The analyte list: CompoundGrid's heading row and analyte rows, columns
// number, "Name" and "MW".
TextGrid AnalytesGrid(const Workspace& ws);

// The sample scheme as printed: SchemeGrid with its headings, a void cell as
// "------" and, with more than one analyte, each sample cell as
// "analyte - text".
TextGrid InjectionsGrid(const Workspace& ws);

// The flow cells (1..4) whose affinity fit is on; of those, the ones that
// also calculate % bound; the ones whose off-phase fit is on.
std::vector<int> FitCells(const Workspace& ws);
std::vector<int> PercentBoundCells(const Workspace& ws);
std::vector<int> OffrateCells(const Workspace& ws);
// The flow cells whose kinetic fit (KinCheck) is on.
std::vector<int> KineticsCells(const Workspace& ws);

// "Fit results: " + ligand name: Analyte, KD, Rmax (and KD2, Rmax2 when an
// analyte of the flow cell has a second site, and "Steady state" when the
// flow cell fits kinetics), one row per analyte.
PrintTable FitResultsTable(const Workspace& ws, int flowCell);
// "Percent Bound": the row titles, then a column per flow cell of
// `flowCells` with its protein and drug concentrations, ligand name and the
// % bound of each analyte.
PrintTable PercentBoundTable(const Workspace& ws, const std::vector<int>& flowCells);
// "Offrate: " + ligand name: Analyte, Offrate, Half-life.
PrintTable OffrateTable(const Workspace& ws, int flowCell);
// "Kinetics: " + ligand name (and the model's name, for a model other than
// 1:1): Analyte, the model's rates, KD (KD2), its capacities, Half-life
// (that of the second site), Residual SD, with the texts of the kinetics
// table. For 1:1: Analyte, ka, kd, KD, Rmax, Half-life, Residual SD (RU).
PrintTable KineticsTable(const Workspace& ws, int flowCell);

} // namespace corvella
