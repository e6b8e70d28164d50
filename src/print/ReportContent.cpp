/*
 * Builds the report's text part from a workspace's settings and results. It makes the method
 * detail lines, the analyte and scheme grids, the ordered lists of flow cells (1..4) that have
 * each fit switched on, and the result tables. Every per-cell setting is read through CellFit. The
 * tables are filled by AddCell calls on a column index, and each call's position in the sequence
 * gives the row. Values come from the result functions and the same text formatters the window
 * uses, so nothing here draws or computes a constant.
 */
#include "print/ReportContent.h"

#include "data/NumberFormat.h"

#include "pipeline/KineticsStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"
#include "print/ReportSettings.h"
#include "workspace/Workspace.h"

#include <algorithm>

namespace corvella {

namespace {

// A string of only whitespace counts as blank.
bool Blank(const std::string& s) {
    return Trimmed(s).empty();
}

const Settings::FlowCellFit& CellFit(const Workspace& ws, int fc) {
    // The index is clamped to 0..4, so a flow cell of 7 reads entry 4.
    return ws.settings.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))];
}

std::string LigandName(const Workspace& ws, int fc) {
    // The ligand grid keeps names in column 1, one row per flow cell.
    return ws.settings.LigandGrid.Cell(1, fc);
}

// "Drug conc: (2) 10uM (3) 20uM": one entry per flow cell.
std::string PerCellLine(const Workspace& ws, const std::string& head,
                        bool (*on)(const Settings::FlowCellFit&),
                        std::string (*value)(const Settings::FlowCellFit&)) {
    // Only cells 1..4 whose `on` test passes add an entry; with none, the line is just the
    // heading.
    std::string line = head;
    for (int fc = 1; fc <= 4; ++fc)
        if (on(CellFit(ws, fc))) line += " (" + std::to_string(fc) + ") " + value(CellFit(ws, fc));
    return line;
}

} // namespace

std::vector<std::string> MethodDetailLines(const Workspace& ws, const std::string& experimentText) {
    const Settings& s = ws.settings;
    std::vector<std::string> lines;
    for (const std::string& line : TextLines(experimentText)) {
        // A line with a colon is kept only if something follows the first colon, so "Temperature:"
        // is dropped and "Temperature: 25" is kept. A line without a colon is kept unless blank.
        const size_t colon = line.find(':');
        const bool says =
            colon == std::string::npos ? !Blank(line) : !Blank(line.substr(colon + 1));
        if (says) lines.push_back(line);
    }
    if (!Blank(s.StockConcBox)) lines.push_back("Stock conc: " + s.StockConcBox);
    if (!Blank(s.DilutionBox)) lines.push_back("Dilution: " + s.DilutionBox);
    // Adds "head a to b" only when the stage's check box is on.
    auto window = [&](bool on, const char* head, const std::string& a, const std::string& b) {
        if (on) lines.push_back(std::string(head) + a + " to " + b);
    };
    // A window the stage had to move inside the curves is reported as used.
    auto used = [&](int stage, const std::string& box, double PlacedWindow::*value) {
        // The stage's placed value, formatted, replaces the typed box only when the stage placed
        // the window and left a note; otherwise the box text is printed as typed.
        const PlacedWindow& w = ws.placedWindows[static_cast<size_t>(stage)];
        return w.placed && !w.note.empty() ? FormatNumber("", w.*value) : box;
    };
    window(s.ZeroCheck, "Zero from ", s.StartZeroBox, s.StopZeroBox);
    window(s.CropCheck, "Crop from ", s.StartCropBox, s.StopCropBox);
    window(s.AlignCheck, "Align from ", used(StageAlign, s.StartAlignBox, &PlacedWindow::start),
           used(StageAlign, s.StopAlignBox, &PlacedWindow::stop));
    if (s.RefOn()) lines.push_back("Reference cell: " + std::to_string(s.RefButton));
    if (s.DmsoOn()) {
        std::string line = "DMSO from " + used(StageDmso, s.StartDMSOBox, &PlacedWindow::start) +
                           " to " + used(StageDmso, s.StopDMSOBox, &PlacedWindow::stop);
        // The injection end is added only when its box has text, and then it too may be replaced
        // by the placed value.
        if (!Blank(s.InjEndBox)) line += " end " + used(StageDmso, s.InjEndBox, &PlacedWindow::injEnd);
        // The DMSO mode is stored as an int; a mode other than the three named adds no suffix.
        switch (static_cast<SolventMode>(s.DMSOGroup)) {
        case SolventMode::Linear:
            line += " with linear fit";
            break;
        case SolventMode::Second:
            line += " with poly fit";
            break;
        case SolventMode::File:
            line += " with source " + s.DMSOFileBox;
            break;
        default:
            break;
        }
        lines.push_back(line);
    }
    // Any other blank mode adds no line.
    if (s.blankMode == BlankMode::Closest) lines.push_back("Blank: Closest");
    if (s.blankMode == BlankMode::Average) lines.push_back("Blank: Average");
    if (s.ScaleCheck) lines.push_back("Multiply: " + s.ScaleBox);
    if (s.DivideMWCheck) lines.push_back("Divide: MW");
    // Ligands the user named. A run of the three-spot instrument names its
    // spots; any other run, run files of the four-cell instrument included,
    // names flow cells.
    if (ws.spotMode) {
        static const char* const spots[3] = {"Spot 1", "Spot 2", "Spot R"};
        // Rows 1..3 of the ligand grid are the spots; a blank name or one equal to its default
        // label is skipped.
        for (int r = 1; r <= 3; ++r) {
            const std::string& name = LigandName(ws, r);
            if (!Blank(name) && name != spots[r - 1])
                lines.push_back(std::string(spots[r - 1]) + ": " + name);
        }
    } else {
        // A name such as "Flow cell 2" is the default and is left out; "Fc2: CA-II" would be
        // printed.
        for (int r = 1; r <= 4; ++r) {
            const std::string& name = LigandName(ws, r);
            if (!Blank(name) && name != "Flow cell " + std::to_string(r))
                lines.push_back("Fc" + std::to_string(r) + ": " + name);
        }
    }
    window(s.BoundCheck, "Bound from ", used(StageBound, s.StartBoundBox, &PlacedWindow::start),
           used(StageBound, s.StopBoundBox, &PlacedWindow::stop));
    auto percentOn = [](const Settings::FlowCellFit& f) { return f.percentBound; };
    bool anyPercent = false, anyOff = false;
    // These flags look at all four cells whether or not their affinity fit is on, unlike
    // PercentBoundCells.
    for (int fc = 1; fc <= 4; ++fc) {
        anyPercent = anyPercent || CellFit(ws, fc).percentBound;
        anyOff = anyOff || CellFit(ws, fc).offFit;
    }
    if (anyPercent) {
        lines.push_back(PerCellLine(ws, "Drug conc:", percentOn,
                                    [](const Settings::FlowCellFit& f) { return f.drug; }));
        lines.push_back(PerCellLine(ws, "Protein conc:", percentOn,
                                    [](const Settings::FlowCellFit& f) { return f.protein; }));
    }
    if (anyOff)
        lines.push_back(PerCellLine(
            ws, "Offrate time:", [](const Settings::FlowCellFit& f) { return f.offFit; },
            [](const Settings::FlowCellFit& f) {
                // The start the fits used, where it had to be moved.
                return FixedFourDigits(f.offStartNote.empty() ? f.offStart : f.offStartUsed, 2);
            }));
    // The first pass lists the injection starts of the multi-cycle cells. Its line is added only
    // if at least one was listed, so when every kinetic cell is single-cycle, only the
    // single-cycle lines appear.
    if (!KineticsCells(ws).empty()) {
        // A single-cycle flow cell's injections are its titration's.
        std::string line = "Kinetics injection start:";
        bool any = false;
        for (int fc : KineticsCells(ws)) {
            if (s.flowCellFit[static_cast<size_t>(fc)].sck) continue;
            line += " (" + std::to_string(fc) + ") " + FixedFourDigits(InjectionStartOf(s, fc), 2);
            any = true;
        }
        if (any) lines.push_back(line);
        for (int fc : KineticsCells(ws)) {
            const Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(fc)];
            if (!cell.sck) continue;
            // With no concentrations typed, the line says they come from the scheme.
            lines.push_back("Single cycle (" + std::to_string(fc) + "): injections at " + cell.sckStarts +
                            ", " + cell.sckContact + " s each" +
                            (cell.sckConcs.empty() ? std::string(", concentrations from the scheme")
                                                   : ", " + cell.sckConcs));
        }
    }
    return lines;
}

TextGrid AnalytesGrid(const Workspace& ws) {
    const StringGrid& g = ws.settings.CompoundGrid;
    TextGrid rows;
    // Every row is copied, heading row 0 included, as columns 0 to 2.
    for (int r = 0; r < g.RowCount(); ++r)
        rows.push_back({g.Cell(0, r), g.Cell(1, r), g.Cell(2, r)});
    return rows;
}

TextGrid InjectionsGrid(const Workspace& ws) {
    const StringGrid& scheme = ws.settings.SchemeGrid;
    const StringGrid& analytes = ws.settings.MWGrid;
    const bool several = ws.AnalyteCount() > 1;
    // A negative row count gives an empty grid instead of a huge allocation.
    TextGrid rows(static_cast<size_t>(std::max(0, scheme.RowCount())));
    for (int r = 0; r < scheme.RowCount(); ++r) {
        auto& row = rows[static_cast<size_t>(r)];
        for (int c = 0; c < scheme.ColCount(); ++c) {
            std::string text = scheme.Cell(c, r);
            // Row 0 and column 0 are headings and are copied unchanged.
            if (r > 0 && c > 0) {
                // A void cell holds no sample, so it has no analyte either.
                if (text.find("---") != std::string::npos)
                    text = "------";
                else if (several && analytes.Cell(c, r).find("---") == std::string::npos)
                    text = analytes.Cell(c, r) + " - " + text;
            }
            row.push_back(std::move(text));
        }
    }
    return rows;
}

std::vector<int> FitCells(const Workspace& ws) {
    std::vector<int> cells;
    // Cells come out in ascending order, which sets the order of the tables that use them.
    for (int fc = 1; fc <= 4; ++fc)
        if (CellFit(ws, fc).fit) cells.push_back(fc);
    return cells;
}

std::vector<int> PercentBoundCells(const Workspace& ws) {
    std::vector<int> cells;
    // A subset of FitCells: the affinity fit must be on as well as % bound.
    for (int fc : FitCells(ws))
        if (CellFit(ws, fc).percentBound) cells.push_back(fc);
    return cells;
}

std::vector<int> OffrateCells(const Workspace& ws) {
    std::vector<int> cells;
    for (int fc = 1; fc <= 4; ++fc)
        if (CellFit(ws, fc).offFit) cells.push_back(fc);
    return cells;
}

std::vector<int> KineticsCells(const Workspace& ws) {
    std::vector<int> cells;
    for (int fc = 1; fc <= 4; ++fc)
        if (CellFit(ws, fc).kinFit) cells.push_back(fc);
    return cells;
}

PrintTable FitResultsTable(const Workspace& ws, int flowCell) {
    const FlowCellAffinity cell = AffinityResults(ws, flowCell);
    PrintTable t("Fit results: " + LigandName(ws, flowCell));
    // One analyte with a second site adds the KD2 and Rmax2 columns for every row, filled for each
    // analyte from the second-site texts.
    const bool twoSites = std::any_of(cell.analytes.begin(), cell.analytes.end(),
                                      [](const AnalyteAffinity& a) { return a.twoSites; });
    t.AddCell(0, "Analyte");
    t.AddCell(1, "KD");
    t.AddCell(2, "Rmax");
    if (twoSites) {
        t.AddCell(3, "KD2");
        t.AddCell(4, "Rmax2");
    }
    // The steady-state column follows the last fit column: index 5 with two sites, otherwise 3.
    const int mark = twoSites ? 5 : 3;
    if (cell.kinetics) t.AddCell(mark, ColumnHeading(ResultColumn::SteadyState));
    for (const AnalyteAffinity& a : cell.analytes) {
        t.AddCell(0, a.name);
        t.AddCell(1, AffinityCellText(cell, a, false, ResultColumn::Kd));
        t.AddCell(2, AffinityCellText(cell, a, false, ResultColumn::Rmax));
        if (twoSites) {
            t.AddCell(3, AffinityCellText(cell, a, true, ResultColumn::Kd));
            t.AddCell(4, AffinityCellText(cell, a, true, ResultColumn::Rmax));
        }
        if (cell.kinetics)
            t.AddCell(mark, AffinityCellText(cell, a, false, ResultColumn::SteadyState));
    }
    return t;
}

PrintTable PercentBoundTable(const Workspace& ws, const std::vector<int>& flowCells) {
    PrintTable t("Percent Bound");
    // Column 0 holds the row titles: three headings, then the analyte names from CompoundGrid rows
    // 1 to CompoundUpDown.
    for (const char* head : {"[Protein]", "[Drug]", "Analyte"})
        t.AddCell(0, head);
    const int analytes = std::max(0, ws.settings.CompoundUpDown);
    for (int a = 1; a <= analytes; ++a)
        t.AddCell(0, ws.settings.CompoundGrid.Cell(1, a));
    int column = 1;
    // Flow cell columns start at 1 in the order given. Each one has protein, drug and ligand name
    // in the heading rows, then one % bound per analyte, taken from site 2 where BoundFromSite2
    // says so.
    for (int fc : flowCells) {
        const FlowCellAffinity cell = AffinityResults(ws, fc);
        t.AddCell(column, cell.protein);
        t.AddCell(column, cell.drug);
        t.AddCell(column, LigandName(ws, fc));
        for (const AnalyteAffinity& a : cell.analytes)
            t.AddCell(column,
                      AffinityCellText(cell, a, a.BoundFromSite2(), ResultColumn::PercentBound));
        ++column;
    }
    return t;
}

PrintTable OffrateTable(const Workspace& ws, int flowCell) {
    PrintTable t("Offrate: " + LigandName(ws, flowCell));
    t.AddCell(0, "Analyte");
    t.AddCell(1, "Offrate");
    t.AddCell(2, "Half-life");
    const FlowCellOffrate cell =
        OffrateResults(ws, flowCell, std::max(0, ws.settings.CompoundUpDown));
    for (const AnalyteOffrate& o : cell.analytes) {
        t.AddCell(0, Trimmed(OffrateNameText(o)));
        t.AddCell(1, OffrateText(o));
        t.AddCell(2, HalfLifeText(o));
    }
    return t;
}

namespace {

// A kinetics column's heading in the report: the model's name of a
// parameter ("ka", "kd2"), "KD", "Rmax", "Half-life".
std::string KineticReportHeading(KineticModelId model, ResultColumn column) {
    // The name, KD and half-life columns have fixed headings. Any other column uses the model's
    // own heading for its parameter key, for example "ka". If the column has no key or the model
    // has no match, it falls back to the common column heading.
    switch (column) {
    case ResultColumn::Name:
        return "Analyte";
    case ResultColumn::KineticKD:
        return "KD";
    case ResultColumn::KineticKD2:
        return "KD2";
    case ResultColumn::KineticHalfLife:
        return "Half-life";
    case ResultColumn::KineticHalfLife2:
        return "Half-life (2)";
    default:
        break;
    }
    if (const char* key = KineticParameterKey(column))
        for (const KineticParameter& p : KineticModelInfoOf(model).parameters)
            if (std::string(p.key) == key) return p.heading;
    return ColumnHeading(column);
}

} // namespace

PrintTable KineticsTable(const Workspace& ws, int flowCell) {
    const FlowCellKinetics cell = KineticsResults(ws, flowCell);
    std::string title = "Kinetics: " + LigandName(ws, flowCell);
    // The 1:1 model goes without saying, as it always has; another one is
    // named, which says in what units its second rate constant is.
    if (cell.model != KineticModelId::OneToOne)
        title += " (" + std::string(KineticModelInfoOf(cell.model).name) + ")";
    PrintTable t(title);
    // The model decides the columns; the first AddCell pass writes their headings as row 0, then
    // each analyte adds one row.
    const std::vector<ResultColumn> columns = KineticsColumns(cell.model);
    for (size_t c = 0; c < columns.size(); ++c)
        t.AddCell(static_cast<int>(c), KineticReportHeading(cell.model, columns[c]));
    for (const AnalyteKinetics& k : cell.analytes)
        for (size_t c = 0; c < columns.size(); ++c) {
            const std::string text = KineticCellText(k, columns[c]);
            // Only the first column's text is trimmed; the other cells keep the formatter's
            // padding.
            t.AddCell(static_cast<int>(c), c == 0 ? Trimmed(text) : text);
        }
    return t;
}

} // namespace corvella
