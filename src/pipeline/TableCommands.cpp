// Model side of the sample grids' selection and of the tables' popup
// commands: hide, unhide, bold, fill, units, copy and paste.
#include <algorithm>

#include "ChangeScope.h"
#include "Pipeline.h"
#include "TableText.h"

namespace corvella {

namespace {

// A cell counts as void when "---" appears anywhere in its text; the selection, arrow, fill, units
// and paste code skips such cells.
bool IsVoid(const std::string& text) { return text.find("---") != std::string::npos; }

// Selection, arrow keys, fill and units act only on these two grids; any other grid name returns
// early.
bool IsSampleGrid(const std::string& grid) { return grid == "SchemeGrid" || grid == "MWGrid"; }

// A marker carries two states at once, selected and hidden; SelectedHidden answers true to both
// tests.
bool IsSelected(CellMarker m) { return m == CellMarker::Selected || m == CellMarker::SelectedHidden; }
bool IsHidden(CellMarker m) { return m == CellMarker::Hidden || m == CellMarker::SelectedHidden; }

// Adds the selection and keeps the hidden state: None becomes Selected, Hidden becomes
// SelectedHidden, and an already selected marker keeps its hidden state.
CellMarker WithSelection(CellMarker m) {
    return IsHidden(m) ? CellMarker::SelectedHidden : CellMarker::Selected;
}

// The selected cells of a grid in column-major order: column 1 rows 1..n,
// then column 2, ...
std::vector<Pipeline::GridCell> SelectedCells(const StringGrid& g) {
    // Column 0 and row 0 are never visited, and a marked cell that is void is left out.
    std::vector<Pipeline::GridCell> cells;
    for (int c = 1; c < g.ColCount(); ++c)
        for (int r = 1; r < g.RowCount(); ++r)
            if (IsSelected(g.Marker(c, r)) && !IsVoid(g.Cell(c, r))) cells.push_back({c, r});
    return cells;
}

} // namespace

// ---------------------------------------------------------------------------
// Selection

Pipeline::GridCell Pipeline::SchemeCellOf(int injection) const {
    const StringGrid& g = ws_.settings.SchemeGrid;
    // Injections are numbered down each column and then across, with n = RowCount() - 1 rows per
    // column: with n = 8, injection 11 gives column (10 / 8) + 1 = 2 and row (10 % 8) + 1 = 3. A
    // grid without data rows, or an injection outside 1..columns × n, gives the default GridCell.
    const int n = g.RowCount() - 1;
    if (n < 1 || injection < 1 || injection > (g.ColCount() - 1) * n) return {};
    return {(injection - 1) / n + 1, (injection - 1) % n + 1};
}

void Pipeline::ClearGridSelection(const std::string& grid) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    // Unknown grids and grids other than the two sample grids are left alone.
    if (!g || !IsSampleGrid(grid)) return;
    for (int c = 1; c < g->ColCount(); ++c)
        for (int r = 1; r < g->RowCount(); ++r) {
            const CellMarker m = g->Marker(c, r);
            // Only the selection is taken away; a hidden cell stays hidden.
            if (m == CellMarker::Selected) g->SetMarker(c, r, CellMarker::None);
            if (m == CellMarker::SelectedHidden) g->SetMarker(c, r, CellMarker::Hidden);
        }
    // The scheme grid's selection is shown as bold raw curves, so clearing it also clears the Bold
    // flag of every raw curve; the data plot is repainted only when a flag actually changed.
    if (grid != "SchemeGrid" || !ws_.loaded) return;
    CurveSet* raw = ws_.data.Stage(StageRaw);
    if (!raw) return;
    bool any = false;
    for (int c = 0; c < raw->Count(); ++c)
        if (raw->Flags(c) & flag::Bold) {
            raw->Flags(c) &= ~flag::Bold;
            any = true;
        }
    if (any) host_->RepaintDataPlot();
}

void Pipeline::SchemeGridMouseDown(const std::string& grid, int col, int row, bool shift, bool ctrl) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    // Row 0, column 0, cells outside the grid and void cells ignore the click.
    if (!g || !IsSampleGrid(grid) || col < 1 || row < 1 || !g->Inside(col, row) || IsVoid(g->Cell(col, row)))
        return;
    const int n = g->RowCount() - 1;
    // The clicked cell's index in the same column-major numbering as SchemeCellOf: with n = 8,
    // column 2 row 3 is 11.
    const int i = (col - 1) * n + row;
    // Shift with an anchor adds each non-void cell from the anchor's index to the clicked one
    // without clearing the rest of the selection; a negative anchor means there was no earlier
    // click.
    if (shift && ws_.selectionAnchor >= 0) {
        for (int j = ws_.selectionAnchor; j <= i; ++j) {
            const int c = (j - 1) / n + 1, r = (j - 1) % n + 1;
            if (j < 1 || IsVoid(g->Cell(c, r))) continue;
            g->SetMarker(c, r, WithSelection(g->Marker(c, r)));
        }
    } else if (ctrl) {
        const CellMarker m = g->Marker(col, row);
        // Indexed by the marker's numeric value, so the entries must follow CellMarker's declared
        // order; each entry is that marker with its selection flipped and its hidden state kept.
        static constexpr CellMarker kToggled[] = {CellMarker::Selected, CellMarker::SelectedHidden,
                                                  CellMarker::None, CellMarker::Hidden};
        g->SetMarker(col, row, kToggled[static_cast<int>(m)]);
    } else {
        // A plain click selects this cell alone.
        ClearGridSelection(grid);
        g->SetMarker(col, row, WithSelection(g->Marker(col, row)));
    }
    // Every accepted click, plain, shift or ctrl, becomes the anchor that the next shift-click and
    // arrow key start from.
    ws_.selectionAnchor = i;
}

Pipeline::GridCell Pipeline::SchemeGridArrow(const std::string& grid, Arrow key) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    // Without an anchor there is nothing to move from.
    if (!g || !IsSampleGrid(grid) || ws_.selectionAnchor < 0) return {};
    const int n = g->RowCount() - 1;
    const int count = (g->ColCount() - 1) * n;
    if (n < 1) return {};
    // Down and Up step one index, which wraps between the bottom of one column and the top of the
    // next; Right and Left step n, a whole column. With n = 8, Down from column 1 row 8 (index 8)
    // lands on index 9, column 2 row 1.
    const int step = key == Arrow::Down ? 1 : key == Arrow::Up ? -1 : key == Arrow::Right ? n : -n;
    // The old selection goes before the move, so an arrow key leaves at most one cell selected.
    ClearGridSelection(grid);
    auto cellOf = [n](int j) { return GridCell{(j - 1) / n + 1, (j - 1) % n + 1}; };
    int j = ws_.selectionAnchor + step;
    // Hidden and void cells are stepped over.
    while (j >= 1 && j <= count) {
        const GridCell at = cellOf(j);
        if (!IsHidden(g->Marker(at.col, at.row)) && !IsVoid(g->Cell(at.col, at.row))) break;
        j += step;
    }
    // When the walk leaves 1..count the anchor stays where it was and its cell is selected again.
    if (j >= 1 && j <= count) ws_.selectionAnchor = j;
    const int a = ws_.selectionAnchor;
    // The anchor can lie outside the grid when the grid has fewer cells than when the anchor was
    // set.
    if (a < 1 || a > count) return {};
    const GridCell at = cellOf(a);
    g->SetMarker(at.col, at.row, WithSelection(g->Marker(at.col, at.row)));
    return at;
}

void Pipeline::DataCurveDoubleClicked(int curve) {
    ChangeScope scope(*this);
    const CurveSet* raw = ws_.data.Stage(StageRaw);
    // The curve index must fall inside both the raw stage and the injection list that maps curves
    // to injections.
    if (!ws_.loaded || !raw || curve < 0 || curve >= raw->Count() ||
        static_cast<size_t>(curve) >= ws_.data.raw.injection.size())
        return;
    const GridCell at = SchemeCellOf(ws_.data.raw.injection[static_cast<size_t>(curve)]);
    // The old selection is cleared even when the injection has no cell in the grid.
    ClearGridSelection("SchemeGrid");
    if (at.col < 0) return;
    StringGrid& g = settings().SchemeGrid;
    g.SetMarker(at.col, at.row, WithSelection(g.Marker(at.col, at.row)));
    // Sets the anchor as a click on that cell would, so shift-click and arrows continue from it.
    ws_.selectionAnchor = (at.col - 1) * (g.RowCount() - 1) + at.row;
}

// ---------------------------------------------------------------------------
// Hide, unhide, bold, fill

namespace {

// Sets or clears a flag bit on every raw curve of the selected cells'
// injections. False without data.
bool FlagSelected(Workspace& ws, const std::vector<Pipeline::GridCell>& cells, int n, int bit, bool on) {
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!ws.loaded || !raw) return false;
    for (const Pipeline::GridCell& at : cells)
        for (int c : ws.RawCurvesOf((at.col - 1) * n + at.row)) {
            if (c >= raw->Count()) continue;
            if (on)
                raw->Flags(c) |= bit;
            else
                raw->Flags(c) &= ~bit;
        }
    return true;
}

// Hide and Unhide: the selected cells' markers in both sample grids, the
// hidden-injection bit of their curves, and a run from the raw stage.
void HideSelected(Pipeline& p, const std::string& grid, bool hide) {
    Settings& st = p.settings();
    StringGrid* g = GridOf(st, grid);
    if (!g) return;
    // The cells come from the named grid, but their markers are written into both sample grids at
    // the same positions, keeping the two alike; the cells stay selected.
    const std::vector<Pipeline::GridCell> cells = SelectedCells(*g);
    const CellMarker m = hide ? CellMarker::SelectedHidden : CellMarker::Selected;
    for (const Pipeline::GridCell& at : cells) {
        st.SchemeGrid.SetMarker(at.col, at.row, m);
        st.MWGrid.SetMarker(at.col, at.row, m);
    }
    // The flag bits change even while busy; only the pipeline run and the page refresh are skipped
    // then, or when there is no data.
    if (!FlagSelected(p.workspace(), cells, g->RowCount() - 1, flag::HiddenInjection, hide) ||
        p.workspace().busy)
        return;
    p.RunPipeline(StageRaw);
    p.host().RefreshActivePage();
}

} // namespace

// Hiding keeps no undo record, yet a redo must not replay an older edit
// over it.
void Pipeline::TableHide(const std::string& grid) {
    ChangeScope scope(*this);
    undo().DropRedo();
    HideSelected(*this, grid, true);
}

void Pipeline::TableUnhide(const std::string& grid) {
    ChangeScope scope(*this);
    undo().DropRedo();
    HideSelected(*this, grid, false);
}

void Pipeline::TableBold(const std::string& grid) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    if (!g) return;
    // Bold is only ever set here; clearing the scheme grid's selection is what takes it off again.
    if (!FlagSelected(ws_, SelectedCells(*g), g->RowCount() - 1, flag::Bold, true) || ws_.busy) return;
    RunPipeline(StageRaw);
    host_->RefreshActivePage();
}

void Pipeline::TableFill(const std::string& grid) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    // Fill copies within the selection, so it needs a click to have made one.
    if (!g || !IsSampleGrid(grid) || ws_.selectionAnchor < 0) return;
    // Only plainly selected cells take part: a hidden one keeps its text.
    std::vector<GridCell> cells;
    for (const GridCell& at : SelectedCells(*g))
        if (g->Marker(at.col, at.row) == CellMarker::Selected) cells.push_back(at);
    if (cells.empty()) return;
    // The source is the first selected cell in column-major order, the top of the leftmost
    // selected column; that cell is written with its own text and so adds no undo part.
    const std::string source = g->Cell(cells.front().col, cells.front().row);
    std::vector<UndoRecord> parts;
    for (const GridCell& at : cells) {
        const std::string before = g->Cell(at.col, at.row);
        if (grid == "SchemeGrid")
            SchemeGridSetEditText(at.col, at.row, source, false);
        else
            MWGridSetEditText(at.col, at.row, source, false);
        // The text is read back after the setter, so the part holds what the cell ended up with,
        // and a cell left unchanged adds nothing.
        if (g->Cell(at.col, at.row) != before)
            parts.push_back(CellRecord(grid, at.col, at.row, before, g->Cell(at.col, at.row)));
    }
    ws_.schemeDirty = true;
    // The whole fill is one undo record.
    RecordCellGroup(grid, std::move(parts));
}

// ---------------------------------------------------------------------------
// Units

void Pipeline::TableUnits(const std::string& grid, int unit) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    const ControlInfo* info = FindControl(grid);
    if (!g || !info || !IsSampleGrid(grid)) return;
    bool changed = false;
    for (const GridCell& at : SelectedCells(*g)) {
        // Out-of-range choices are clamped to 0..5, the values of None through Molar. Only the
        // unit letter changes: "250n" to Micro becomes "250u", and the number is not rescaled.
        const std::string text =
            ConvertUnits(g->Cell(at.col, at.row), static_cast<ConcentrationUnit>(std::clamp(unit, 0, 5)));
        // Cells already in the chosen unit add no record and do not mark the scheme dirty.
        if (text == g->Cell(at.col, at.row)) continue;
        // Undo brings back the page the grid is on.
        RecordCellEdit(info->page, info->stage, grid, at.col, at.row, text);
        if (grid == "SchemeGrid")
            SchemeGridSetEditText(at.col, at.row, text, false);
        else
            MWGridSetEditText(at.col, at.row, text, false);
        changed = true;
    }
    // New units are new concentrations: the next page change re-runs.
    if (changed) ws_.schemeDirty = true;
}

// ---------------------------------------------------------------------------
// Copy and paste

std::string Pipeline::TableCopy(const std::string& grid) const {
    // Column 0 is copied only for KmGrid and OffrateGrid; every other grid starts at column 1.
    const StringGrid* g = GridOf(ws_.settings, grid);
    if (!g) return {};
    // The result tables' names are part of what is copied.
    return GridText(*g, grid == "KmGrid" || grid == "OffrateGrid" ? 0 : 1);
}

int Pipeline::TablePaste(const std::string& grid, const std::string& text, int col, int row) {
    ChangeScope scope(*this);
    StringGrid* g = GridOf(settings(), grid);
    // The result tables take no paste: 0 cells written.
    if (!g || grid == "KmGrid" || grid == "OffrateGrid") return 0;
    // A paste never lands in row 0 or column 0; fields that run past the grid's last column or row
    // are dropped.
    const int startCol = std::max(1, col);
    int c = startCol, r = std::max(1, row);
    int written = 0;
    std::string field;
    std::vector<UndoRecord> parts;
    // Writes the collected field at (c, r) and empties it; a field that falls on a colour column,
    // a void cell or outside the grid is dropped, but the position still moves on.
    auto put = [&] {
        // Colour codes are set by the colour buttons, never typed.
        const bool colour = (grid == "CompoundGrid" && c == 3) || (grid == "LigandGrid" && c == 2);
        if (g->Inside(c, r) && !colour && !IsVoid(g->Cell(c, r))) {
            const std::string before = g->Cell(c, r);
            if (grid == "SchemeGrid") SchemeGridSetEditText(c, r, field, false);
            else if (grid == "MWGrid") MWGridSetEditText(c, r, field, false);
            else if (grid == "CompoundGrid") CompoundGridSetEditText(c, r, field, false);
            else if (grid == "LigandGrid") LigandGridSetEditText(c, r, field, false);
            if (g->Cell(c, r) != before) parts.push_back(CellRecord(grid, c, r, before, g->Cell(c, r)));
            // Counts each cell that took a field, including one whose text came out unchanged.
            ++written;
        }
        field.clear();
    };
    // TAB ends a field and moves right; a line feed ends it and returns to the starting column one
    // row down. Other control bytes and DEL are dropped, so a carriage return before a line feed
    // vanishes, while bytes from 128 up are kept. "1\t2\n3" pasted at (1, 1) writes 1 at (1, 1), 2
    // at (2, 1) and 3 at (1, 2).
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned char ch = static_cast<unsigned char>(text[k]);
        if (ch == '\t') {
            put();
            ++c;
        } else if (ch == '\n') {
            put();
            c = startCol;
            ++r;
        } else if (ch >= 32 && ch != 127) {
            field += static_cast<char>(ch);
        }
    }
    // The last field needs no line feed after it; a final line feed leaves
    // nothing behind.
    if (!text.empty() && text.back() != '\n') put();
    // A pasted scheme is a new scheme: the next page change re-runs.
    if (written > 0 && IsSampleGrid(grid)) ws_.schemeDirty = true;
    // All changed cells of the paste become one undo record.
    RecordCellGroup(grid, std::move(parts));
    return written;
}

} // namespace corvella
