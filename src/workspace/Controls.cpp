/*
 * Describes every scriptable control of the window in one static table. Each row pairs a
 * ControlInfo (name, kind, page, the stage a change re-runs from, and further fields) with a
 * getter that renders the control's current value from the Workspace. Lookups, radio groups, grid
 * resolution, cell naming, enabling rules with their reasons, and the text of what each kind
 * accepts are all answered from that table and the Settings.
 */
#include "Controls.h"

#include <algorithm>
#include <cstdlib>

#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "fit/KineticModel.h"

namespace corvella {

namespace {

using K = ControlKind;

// Checks and toggles report their state as "1" or "0".
std::string Bool(bool b) { return b ? "1" : "0"; }

const Settings::FlowCellFit& FitCell(const Workspace& ws) {
    // FitFcTab is clamped to 1..4, so an out-of-range tab reads flow cell 1 or 4 instead of
    // indexing past the array.
    return ws.settings.flowCellFit[static_cast<size_t>(std::clamp(ws.settings.FitFcTab, 1, 4))];
}
const Settings::FlowCellFit& OffCell(const Workspace& ws) {
    return ws.settings.flowCellFit[static_cast<size_t>(std::clamp(ws.settings.OffFcTab, 1, 4))];
}

// The off phase's start as the box shows it: the user's own text while it
// still reads as the value the stage uses (so typing is never rewritten),
// else the value the program set (a dragged line, a correction to the run,
// a method) in the box's picture.
std::string OffStartText(const Settings::FlowCellFit& f) {
    // The typed text is kept only while it parses back to offStart: "1.50" stays while offStart is
    // 1.5, but once a drag sets 2 the box shows 2 in the "0.00" picture.
    if (f.offStartTyped && ParseNumber(*f.offStartTyped, 0) == f.offStart) return *f.offStartTyped;
    return FormatPicture(f.offStart, "0.00");
}

// One table row: the control's description and how to read its value.
struct Row {
    ControlInfo info;
    // Grid rows have no getter, because their values are read cell by cell through CellValue.
    std::string (*get)(const Workspace&);
};

// Wraps an expression in a lambda without captures, so it converts to Row::get's plain function
// pointer; s is bound for the expression and marked as used.
#define GET(expr) [](const Workspace& w) -> std::string { const Settings& s = w.settings; (void)s; return expr; }

// Pages as the page control orders them; the tool bar's controls count as
// the Data page's.
const std::vector<Row>& Rows() {
    // The table is built once, on the first call, and its order is the order ControlTable and
    // RadioGroup return.
    static const std::vector<Row> rows = {
        // Tool bar and its control panel.
        {{"AnalyteListBox", K::List, PageData, StageResult, {}}, GET(std::to_string(w.analyteIndex))},
        {{"FcListBox", K::List, PageData, StageResult, {}, 0, 0, 4},
         GET(std::to_string(w.labels.channelIndex))},
        {{"ShowPointsCheck", K::Check, PageData, kNoRerun, {}}, GET(Bool(s.ShowPointsCheck))},
        {{"DespikeCheck", K::Check, PageData, StageRaw, {}}, GET(Bool(s.DespikeCheck))},
        {{"ShowLigandButton", K::Toggle, PageResult, StageResult, {}}, GET(Bool(w.showByLigand))},
        {{"ShowAnalyteButton", K::Toggle, PageResult, StageResult, {}}, GET(Bool(w.showByAnalyte))},
        {{"ShowConcButton", K::Toggle, PageResult, StageResult, {}}, GET(Bool(w.showConcCurves))},
        {{"ShowTimeButton", K::Toggle, PageResult, StageResult, {}}, GET(Bool(w.showTimeCurves))},
        // Data page.
        // A new row count can be undone: the cells move back with it.
        {{"RowUpDown", K::UpDown, PageData, StageRaw, {}, 0, 1, 20, true},
         GET(std::to_string(s.RowUpDown))},
        {{"RowCountBox", K::Edit, PageData, StageRaw, {}, 0, 0, 0, true},
         GET(std::to_string(s.RowUpDown))},
        {{"StockConcBox", K::Edit, PageData, StageDmso, {}, 0, 0, 0, true}, GET(s.StockConcBox)},
        {{"DilutionBox", K::Edit, PageData, StageDmso, {}, 0, 0, 0, true}, GET(s.DilutionBox)},
        {{"SchemeGrid", K::Grid, PageData, StageDmso, {}, 0, 0, 0, true}, nullptr},
        // Sets the time windows from the injections it finds (its own undo step).
        {{"FindInjectionButton", K::Command, PageData, StageZero, {}}, GET("0")},
        // Zero and Crop.
        {{"ZeroCheck", K::Check, PageZero, StageZero, {}}, GET(Bool(s.ZeroCheck))},
        {{"StartZeroBox", K::Edit, PageZero, StageZero, {}, 0, 0, 0, true}, GET(s.StartZeroBox)},
        {{"StopZeroBox", K::Edit, PageZero, StageZero, {}, 0, 0, 0, true}, GET(s.StopZeroBox)},
        {{"CropCheck", K::Check, PageCrop, StageCrop, {}}, GET(Bool(s.CropCheck))},
        {{"StartCropBox", K::Edit, PageCrop, StageCrop, {}, 0, 0, 0, true}, GET(s.StartCropBox)},
        {{"StopCropBox", K::Edit, PageCrop, StageCrop, {}, 0, 0, 0, true}, GET(s.StopCropBox)},
        // Align.
        {{"AlignCheck", K::Check, PageAlign, StageAlign, {}}, GET(Bool(s.AlignCheck))},
        {{"StartAlignBox", K::Edit, PageAlign, StageAlign, {}, 0, 0, 0, true}, GET(s.StartAlignBox)},
        {{"StopAlignBox", K::Edit, PageAlign, StageAlign, {}, 0, 0, 0, true}, GET(s.StopAlignBox)},
        {{"AlignUpDown", K::UpDown, PageAlign, StageAlign, {}}, GET(std::to_string(s.AlignUpDown))},
        // Typed injection times take effect at the next run from the start.
        {{"InjTimeBox", K::Edit, PageAlign, StageRaw, {}, 0, 0, 0, true}, GET(s.InjTimeBox)},
        {{"InjTimeUpDown", K::Arrows, PageAlign, kNoRerun, {}, 0, -1, 1}, GET("0")},
        {{"AutoCheck", K::Check, PageAlign, StageAlign, {}}, GET(Bool(s.AutoCheck))},
        {{"SingleCheck", K::Check, PageAlign, kNoRerun, {}}, GET(Bool(s.SingleCheck))},
        // Ref.
        {{"RefNoneButton", K::Radio, PageRef, StageRef, "Reference", 0}, GET(Bool(s.RefButton == 0))},
        {{"Ref1Button", K::Radio, PageRef, StageRef, "Reference", 1}, GET(Bool(s.RefButton == 1))},
        {{"Ref2Button", K::Radio, PageRef, StageRef, "Reference", 2}, GET(Bool(s.RefButton == 2))},
        {{"Ref3Button", K::Radio, PageRef, StageRef, "Reference", 3}, GET(Bool(s.RefButton == 3))},
        {{"Ref4Button", K::Radio, PageRef, StageRef, "Reference", 4}, GET(Bool(s.RefButton == 4))},
        {{"CurveRefButton", K::Radio, PageRef, StageRef, "Subtract", 0},
         GET(Bool(s.subtractMode == SubtractMode::Curve))},
        {{"JumpRefButton", K::Radio, PageRef, StageRef, "Subtract", 1},
         GET(Bool(s.subtractMode == SubtractMode::Jump))},
        {{"StopRefBox", K::Edit, PageRef, StageRef, {}, 0, 0, 0, true}, GET(s.StopRefBox)},
        // Dmso.
        {{"DMSOGroup", K::Group, PageDmso, StageDmso, {}, 0, 0, 3}, GET(std::to_string(s.DMSOGroup))},
        {{"StartDMSOBox", K::Edit, PageDmso, StageDmso, {}, 0, 0, 0, true}, GET(s.StartDMSOBox)},
        {{"StopDMSOBox", K::Edit, PageDmso, StageDmso, {}, 0, 0, 0, true}, GET(s.StopDMSOBox)},
        {{"InjEndBox", K::Edit, PageDmso, StageDmso, {}, 0, 0, 0, true}, GET(s.InjEndBox)},
        {{"DMSOFileBox", K::Edit, PageDmso, StageDmso, {}}, GET(s.DMSOFileBox)},
        // Blank.
        {{"BlankNoneButton", K::Radio, PageBlank, StageBlank, "Blanks", 0},
         GET(Bool(s.blankMode == BlankMode::None))},
        {{"BlankClosestButton", K::Radio, PageBlank, StageBlank, "Blanks", 1},
         GET(Bool(s.blankMode == BlankMode::Closest))},
        {{"BlankAverageButton", K::Radio, PageBlank, StageBlank, "Blanks", 2},
         GET(Bool(s.blankMode == BlankMode::Average))},
        // Compnd.
        {{"ScaleCheck", K::Check, PageCompound, StageScale, {}}, GET(Bool(s.ScaleCheck))},
        {{"ScaleBox", K::Edit, PageCompound, StageScale, {}, 0, 0, 0, true}, GET(s.ScaleBox)},
        {{"DivideMWCheck", K::Check, PageCompound, StageScale, {}}, GET(Bool(s.DivideMWCheck))},
        {{"NumCompoundBox", K::Edit, PageCompound, StageBlank, {}, 0, 0, 0, true}, GET(s.NumCompoundBox)},
        {{"CompoundUpDown", K::UpDown, PageCompound, StageBlank, {}, 0, 1, 100000},
         GET(std::to_string(s.CompoundUpDown))},
        {{"MWGrid", K::Grid, PageCompound, StageScale, {}, 0, 0, 0, true}, nullptr},
        {{"CompoundGrid", K::Grid, PageCompound, StageScale, {}, 0, 0, 0, true}, nullptr},
        {{"AnalyteColorButton", K::Colour, PageCompound, StageRaw, {}, 0, 0, 2},
         GET(std::to_string(s.AnalyteColorButton))},
        {{"LigandGrid", K::Grid, PageCompound, kNoRerun, {}, 0, 0, 0, true}, nullptr},
        {{"LigandColorButton", K::Colour, PageCompound, StageRaw, {}, 0, 0, 1},
         GET(std::to_string(s.LigandColorButton))},
        // Bound.
        {{"BoundCheck", K::Check, PageBound, StageBound, {}}, GET(Bool(s.BoundCheck))},
        {{"StartBoundBox", K::Edit, PageBound, StageBound, {}, 0, 0, 0, true}, GET(s.StartBoundBox)},
        {{"StopBoundBox", K::Edit, PageBound, StageBound, {}, 0, 0, 0, true}, GET(s.StopBoundBox)},
        // Fit: the per-flow-cell controls act on the flow cell of FitFcTab.
        {{"FitFcTab", K::Tab, PageFit, kNoRerun, {}, 0, 1, 4}, GET(std::to_string(s.FitFcTab))},
        {{"FitCheck", K::Check, PageFit, StageFit, {}}, GET(Bool(FitCell(w).fit))},
        {{"Rmax1Box", K::Edit, PageFit, StageFit, {}, 0, 0, 0, true}, GET(s.Rmax1Box)},
        {{"FloatCheck", K::Check, PageFit, StageFit, {}}, GET(Bool(FitCell(w).rmaxFitted))},
        {{"IndependentCheck", K::Check, PageFit, StageFit, {}}, GET(Bool(FitCell(w).allowLocal))},
        {{"CalcBoundCheck", K::Check, PageFit, StageFit, {}}, GET(Bool(FitCell(w).percentBound))},
        {{"DrugBox", K::Edit, PageFit, StageFit, {}, 0, 0, 0, true}, GET(FitCell(w).drug)},
        {{"ProteinBox", K::Edit, PageFit, StageFit, {}, 0, 0, 0, true}, GET(FitCell(w).protein)},
        {{"KmGrid", K::Grid, PageFit, StageFit, {}, 0, 0, 0, true}, nullptr},
        // Offrate, per flow cell of OffFcTab.
        {{"OffFcTab", K::Tab, PageOffrate, kNoRerun, {}, 0, 1, 4}, GET(std::to_string(s.OffFcTab))},
        {{"OffCheck", K::Check, PageOffrate, StageOffrate, {}}, GET(Bool(OffCell(w).offFit))},
        {{"StartOffBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(OffStartText(OffCell(w)))},
        {{"KinCheck", K::Check, PageOffrate, StageOffrate, {}}, GET(Bool(OffCell(w).kinFit))},
        {{"InjStartBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(OffCell(w).injStart)},
        // The kinetic model and its parameter modes: clicks, re-running the
        // stage while the flow cell's KinCheck is on.
        {{"KinModelGroup", K::Group, PageOffrate, StageOffrate, {}, 0, 0, kKineticModelCount - 1},
         GET(std::to_string(OffCell(w).kinModel))},
        {{"KinLocalCheck", K::Check, PageOffrate, StageOffrate, {}}, GET(Bool(OffCell(w).kinLocal))},
        {{"KinBulkGroup", K::Group, PageOffrate, StageOffrate, {}, 0, 0, 2},
         GET(std::to_string(OffCell(w).kinBulk))},
        {{"KinOffsetCheck", K::Check, PageOffrate, StageOffrate, {}}, GET(Bool(OffCell(w).kinOffset))},
        {{"KinDriftCheck", K::Check, PageOffrate, StageOffrate, {}}, GET(Bool(OffCell(w).kinDrift))},
        // Single cycle: its switch re-runs from the Bound stage, which leaves
        // the flow cell's titrations out; its boxes re-run the fits.
        {{"SckCheck", K::Check, PageOffrate, StageBound, {}}, GET(Bool(OffCell(w).sck))},
        {{"SckStartBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(OffCell(w).sckStarts)},
        {{"SckContactBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(OffCell(w).sckContact)},
        {{"SckConcBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(OffCell(w).sckConcs)},
        // The measurable ranges of ka and kd, for every flow cell.
        {{"KonRangeBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(s.KonRangeBox)},
        {{"KoffRangeBox", K::Edit, PageOffrate, StageOffrate, {}, 0, 0, 0, true},
         GET(s.KoffRangeBox)},
        {{"OffrateGrid", K::Grid, PageOffrate, kNoRerun, {}}, nullptr},
    };
    return rows;
}

#undef GET

// Linear search by name: the first match wins, and an unknown name gives nullptr.
const Row* FindRow(std::string_view name) {
    for (const Row& r : Rows())
        if (r.info.name == name) return &r;
    return nullptr;
}

bool ParseIndex(std::string_view text, int& out) {
    // Accepts only plain decimal digits, one to nine of them, so the value fits an int; a sign or
    // a space fails, and "007" reads as 7.
    if (text.empty() || text.size() > 9) return false;
    int v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    out = v;
    return true;
}

// At least one row, so a RowUpDown of 0 still maps injections without dividing by zero.
int SchemeRows(const Settings& s) { return std::max(1, s.RowUpDown); }

} // namespace

const std::vector<ControlInfo>& ControlTable() {
    // Copies the info part of Rows() once; pointers into this vector stay valid for the program's
    // life, and FindControl and RadioGroup hand them out.
    static const std::vector<ControlInfo> table = [] {
        std::vector<ControlInfo> t;
        for (const Row& r : Rows()) t.push_back(r.info);
        return t;
    }();
    return table;
}

const ControlInfo* FindControl(std::string_view name) {
    // The same linear search as FindRow, but it yields the public ControlInfo.
    for (const ControlInfo& c : ControlTable())
        if (c.name == name) return &c;
    return nullptr;
}

std::vector<const ControlInfo*> RadioGroup(std::string_view group) {
    std::vector<const ControlInfo*> out;
    for (const ControlInfo& c : ControlTable())
        if (c.kind == ControlKind::Radio && c.group == group) out.push_back(&c);
    return out;
}

StringGrid* GridOf(Settings& s, std::string_view grid) {
    // The non-const overload reuses the const one; the const_cast only strips a const that the
    // caller's s never had.
    return const_cast<StringGrid*>(GridOf(static_cast<const Settings&>(s), grid));
}

const StringGrid* GridOf(const Settings& s, std::string_view grid) {
    if (grid == "SchemeGrid") return &s.SchemeGrid;
    if (grid == "MWGrid") return &s.MWGrid;
    if (grid == "CompoundGrid") return &s.CompoundGrid;
    if (grid == "LigandGrid") return &s.LigandGrid;
    if (grid == "KmGrid") return &s.KmGrid;
    if (grid == "OffrateGrid") return &s.OffrateGrid;
    // The name of a control that is not a grid gives nullptr.
    return nullptr;
}

bool ParseCellName(const Workspace& ws, std::string_view name, CellAddress& cell,
                   std::string& error) {
    const size_t open = name.find('[');
    // Returns false when the name is not a cell reference at all. It returns true when it is one,
    // with error set if the index is bad, and error is written only on failure, so the caller must
    // start with it empty and test it.
    if (open == std::string_view::npos || open == 0 || name.back() != ']') return false;
    // The part before "[" must name a Grid control, so "RowUpDown[1]" is not a cell.
    const ControlInfo* grid = FindControl(name.substr(0, open));
    if (!grid || grid->kind != ControlKind::Grid) return false;
    cell.grid = grid;
    // The text between the brackets, as "2,3" of "KmGrid[2,3]".
    const std::string_view inside = name.substr(open + 1, name.size() - open - 2);
    const size_t comma = inside.find(',');
    // Dereferenced without a check, because each Grid-kind row in the table has an entry in
    // GridOf.
    const StringGrid& g = *GridOf(ws.settings, grid->name);
    const std::string gridName(grid->name);
    if (grid->name == "SchemeGrid" || grid->name == "MWGrid") {
        const int rows = SchemeRows(ws.settings);
        // Column 0 is left out, so injections run over (ColCount - 1) * rows cells.
        const int count = (g.ColCount() - 1) * rows;
        int injection = 0;
        if (comma != std::string_view::npos || !ParseIndex(inside, injection) || injection < 1 ||
            injection > count) {
            // The message quotes the current limit: 5 columns and 4 rows give 1 to 16.
            error = gridName + " takes an injection number from 1 to " + std::to_string(count) +
                    ", as " + gridName + "[13]";
            return true;
        }
        // Injections fill a column top to bottom before the next one: with 4 rows, injection 6 is
        // row 2, column 2.
        cell.row = (injection - 1) % rows + 1;
        cell.col = (injection - 1) / rows + 1;
        return true;
    }
    int row = 0, col = 0;
    // Row 0 is rejected, while column 0 is accepted.
    if (comma == std::string_view::npos || !ParseIndex(inside.substr(0, comma), row) ||
        !ParseIndex(inside.substr(comma + 1), col) || row < 1 || row >= g.RowCount() || col < 0 ||
        col >= g.ColCount()) {
        error = gridName + " takes a row from 1 to " + std::to_string(g.RowCount() - 1) +
                " and a column from 0 to " + std::to_string(g.ColCount() - 1) + ", as " +
                gridName + "[1,1]";
        return true;
    }
    cell.row = row;
    cell.col = col;
    return true;
}

std::string CellName(const Workspace& ws, std::string_view grid, int col, int row) {
    std::string name(grid);
    if (grid == "SchemeGrid" || grid == "MWGrid")
        return name + "[" + std::to_string((col - 1) * SchemeRows(ws.settings) + row) + "]";
    return name + "[" + std::to_string(row) + "," + std::to_string(col) + "]";
}

// The row is looked up again by c's name, so c must come from the table or share a name with a
// row.
std::string ControlValue(const Workspace& ws, const ControlInfo& c) {
    const Row* r = FindRow(c.name);
    // Grids and unknown names give empty text.
    return r && r->get ? r->get(ws) : std::string();
}

std::string CellValue(const Workspace& ws, const CellAddress& cell) {
    if (!cell.grid) return {};
    // Cell takes the column first, then the row.
    return GridOf(ws.settings, cell.grid->name)->Cell(cell.col, cell.row);
}

bool ControlEnabled(const Workspace& ws, const ControlInfo& c, std::string* why) {
    const Settings& s = ws.settings;
    // Writes the reason when asked and returns false; the reason names what would enable the
    // control.
    auto no = [&](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    const std::string_view n = c.name;
    // Enabling flags stored in Settings are read as they stand; nothing here recomputes them.
    if (n == "DespikeCheck" && !s.DespikeEnabled) return no("data to be loaded");
    if (n == "ShowPointsCheck" && !s.ShowPointsEnabled) return no("data to be loaded");
    // The injection-time controls follow AlignControlsEnabled, together with AlignUpDown.
    if ((n == "AlignUpDown" || n == "InjTimeBox" || n == "AutoCheck" || n == "InjTimeUpDown") &&
        !s.AlignControlsEnabled())
        return no("AlignCheck to be ticked");
    if (n == "StopRefBox" && !(s.RefOn() && s.subtractMode == SubtractMode::Jump))
        return no("a reference flow cell and JumpRefButton");
    if (n == "DMSOFileBox" && s.DMSOGroup != static_cast<int>(SolventMode::File))
        return no("DMSOGroup=3 (File)");
    if (n == "Rmax1Box" && !s.Rmax1BoxEnabled) return no("an analyte on the global Rmax");
    if (n == "FloatCheck" && !s.FloatCheckEnabled) return no("FitCheck and an analyte on the global Rmax");
    if (n == "IndependentCheck" && !s.IndependentCheckEnabled) return no("FitCheck to be ticked");
    // DrugBox and ProteinBox follow the Fit tab's flow cell rather than a stored flag.
    if ((n == "DrugBox" || n == "ProteinBox") && !FitCell(ws).percentBound)
        return no("CalcBoundCheck to be ticked");
    if (n == "LigandColorButton" && !s.LigandColorEnabled) return no("AnalyteColorButton=0");
    // FcListBox is off on Fit and Offrate, whose flow cell is chosen by their own tabs.
    if (n == "FcListBox" && (ws.activePage == PageFit || ws.activePage == PageOffrate))
        return no("a page other than Fit and Offrate");
    if (n == "OffrateGrid") return no("nothing: its cells are results");
    if (n == "FindInjectionButton" && !ws.loaded) return no("data to be loaded");
    // Any control without a rule above is enabled.
    return true;
}

std::string ControlTakes(const Workspace& ws, const ControlInfo& c) {
    auto range = [](int lo, int hi) {
        return "an integer from " + std::to_string(lo) + " to " + std::to_string(hi);
    };
    // Describes the values a script may set, one text per kind.
    switch (c.kind) {
    case ControlKind::Check:
    case ControlKind::Toggle: return "0 or 1";
    case ControlKind::Radio: return "1 (checking it unchecks the others of its group)";
    case ControlKind::Arrows: return "1 (the next arrow) or -1 (the previous arrow)";
    case ControlKind::Edit: return "any text";
    case ControlKind::Grid: return "cells";
    case ControlKind::Command: return "1 (runs it) or 0 (nothing)";
    case ControlKind::List:
        // The analyte list's range follows the loaded analytes: three give 0 to 2, and none gives
        // 0 to -1.
        if (c.name == "AnalyteListBox")
            return range(0, static_cast<int>(ws.analyteList.size()) - 1);
        // Other lists use the row's own bounds: FcListBox gives 0 to 4.
        return range(c.lo, c.hi);
    case ControlKind::UpDown:
        // AlignUpDown's upper bound is the settings' AlignUpDownMax, floored at 0.
        if (c.name == "AlignUpDown") return range(0, std::max(0, ws.settings.AlignUpDownMax));
        return range(c.lo, c.hi);
    case ControlKind::Group:
    case ControlKind::Colour:
    // Groups, colour buttons and tabs use the row's bounds: DMSOGroup gives 0 to 3.
    case ControlKind::Tab: return range(c.lo, c.hi);
    }
    // Reached only for a kind outside the switch.
    return {};
}

} // namespace corvella
