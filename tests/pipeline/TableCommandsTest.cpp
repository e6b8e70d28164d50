// The sample grids' selection as mouse and keys drive it, and the tables'
// popup commands on the model: what each does to the cells, their markers,
// the curves' flag words and the dirty marks.
#include <gtest/gtest.h>

#include "SchemeRun.h"
#include "workspace/Controls.h"

using namespace corvella;
using namespace corvella::test;

namespace {

using Arrow = Pipeline::Arrow;

// Two flow cells per injection; the injections not listed are gaps in the
// run (void cells of the scheme). Ten scheme rows.
struct Desk : Bench {
    explicit Desk(const std::vector<int>& injections) {
        std::vector<Curve> run;
        for (int inj : injections)
            for (int cell = 1; cell <= 2; ++cell)
                run.push_back(Sampled(cell, inj, 40, 0, 1, [=](double t) { return inj + cell + 0.1 * t; }));
        Load(ws, run);
        ws.InvalidateInjectionIndex();
        ws.RebuildSchemeGrid();
        pipe.RunPipeline(0);
    }
    StringGrid& Scheme() { return ws.settings.SchemeGrid; }
    StringGrid& MW() { return ws.settings.MWGrid; }
    CellMarker Marker(int injection) {
        const auto at = pipe.SchemeCellOf(injection);
        return Scheme().Marker(at.col, at.row);
    }
    void Click(int injection, bool shift = false, bool ctrl = false) {
        const auto at = pipe.SchemeCellOf(injection);
        pipe.SchemeGridMouseDown("SchemeGrid", at.col, at.row, shift, ctrl);
    }
    std::vector<int> Selected() {
        std::vector<int> v;
        const int n = Scheme().RowCount() - 1;
        for (int c = 1; c < Scheme().ColCount(); ++c)
            for (int r = 1; r <= n; ++r) {
                const CellMarker m = Scheme().Marker(c, r);
                if (m == CellMarker::Selected || m == CellMarker::SelectedHidden) v.push_back((c - 1) * n + r);
            }
        return v;
    }
    int RawFlags(int injection) {
        const std::vector<int>& curves = ws.RawCurvesOf(injection);
        return curves.empty() ? -1 : ws.data.Stage(0)->Flags(curves.front());
    }
    // Raw curves that reach stage 1.
    int CurvesAfterCut() { return ws.data.Stage(1) ? ws.data.Stage(1)->Count() : 0; }
};

std::vector<int> Range(int from, int to) {
    std::vector<int> v;
    for (int i = from; i <= to; ++i) v.push_back(i);
    return v;
}

} // namespace

// ---- Selection -----------------------------------------------------------------

TEST(SchemeSelection, PlainShiftAndCtrlClicks) {
    Desk d(Range(1, 30));
    d.Click(5);
    EXPECT_EQ(d.Selected(), std::vector<int>({5}));
    EXPECT_EQ(d.ws.selectionAnchor, 5);
    // Shift: the anchor up to the cell, across the column boundary.
    d.Click(12, true);
    EXPECT_EQ(d.Selected(), Range(5, 12));
    // A Shift-click before the anchor adds nothing, but becomes the anchor.
    d.Click(3, true);
    EXPECT_EQ(d.Selected(), Range(5, 12));
    EXPECT_EQ(d.ws.selectionAnchor, 3);
    // Ctrl toggles one cell and keeps the rest.
    d.Click(7, false, true);
    d.Click(20, false, true);
    std::vector<int> expect = Range(5, 12);
    expect.erase(expect.begin() + 2);
    expect.push_back(20);
    EXPECT_EQ(d.Selected(), expect);
    // A plain click starts over.
    d.Click(25);
    EXPECT_EQ(d.Selected(), std::vector<int>({25}));
}

TEST(SchemeSelection, HiddenCellsKeepTheirMarkAndVoidCellsTakeNone) {
    Desk d({1, 2, 3, 5, 6});  // 4 is a gap, 7.. past the run
    const auto at4 = d.pipe.SchemeCellOf(4);
    ASSERT_EQ(d.Scheme().Cell(at4.col, at4.row), "---");
    d.Scheme().SetMarker(1, 2, CellMarker::Hidden);
    d.Click(2, false, true);
    EXPECT_EQ(d.Marker(2), CellMarker::SelectedHidden);
    d.Click(2, false, true);
    EXPECT_EQ(d.Marker(2), CellMarker::Hidden);
    // A click on a void cell or a heading does nothing, not even the anchor.
    d.Click(1);
    d.Click(4);
    d.pipe.SchemeGridMouseDown("SchemeGrid", 0, 3, false, false);
    d.pipe.SchemeGridMouseDown("SchemeGrid", 1, 0, false, false);
    EXPECT_EQ(d.ws.selectionAnchor, 1);
    EXPECT_EQ(d.Selected(), std::vector<int>({1}));
    // A range over the gap leaves the gap out and keeps hidden cells hidden.
    d.Click(6, true);
    EXPECT_EQ(d.Selected(), std::vector<int>({1, 2, 3, 5, 6}));
    EXPECT_EQ(d.Marker(2), CellMarker::SelectedHidden);
    EXPECT_EQ(d.Marker(4), CellMarker::None);
    // Clearing: selected cells lose the mark, hidden ones stay hidden.
    d.pipe.ClearGridSelection("SchemeGrid");
    EXPECT_TRUE(d.Selected().empty());
    EXPECT_EQ(d.Marker(2), CellMarker::Hidden);
}

TEST(SchemeSelection, ArrowsWalkOverHiddenAndVoidCells) {
    Desk d(Range(1, 30));
    d.Click(3);
    auto at = d.pipe.SchemeGridArrow("SchemeGrid", Arrow::Right);
    EXPECT_EQ(at.col, 2);
    EXPECT_EQ(at.row, 3);
    EXPECT_EQ(d.Selected(), std::vector<int>({13}));
    // 13 hidden: from 3 the walk goes on to 23.
    d.Click(3);
    d.Scheme().SetMarker(2, 3, CellMarker::Hidden);
    at = d.pipe.SchemeGridArrow("SchemeGrid", Arrow::Right);
    EXPECT_EQ(d.ws.selectionAnchor, 23);
    EXPECT_EQ(at.col, 3);
    EXPECT_EQ(d.Selected(), std::vector<int>({23}));
    // Down from the last row moves on to the next column's first.
    d.Click(10);
    d.pipe.SchemeGridArrow("SchemeGrid", Arrow::Down);
    EXPECT_EQ(d.Selected(), std::vector<int>({11}));
    // Walking off the grid keeps the anchor and its cell.
    d.Click(4);
    at = d.pipe.SchemeGridArrow("SchemeGrid", Arrow::Left);
    EXPECT_EQ(d.ws.selectionAnchor, 4);
    EXPECT_EQ(d.Selected(), std::vector<int>({4}));
    EXPECT_EQ(at.row, 4);
    // No anchor yet: nothing to walk from.
    Desk fresh(Range(1, 5));
    EXPECT_EQ(fresh.pipe.SchemeGridArrow("SchemeGrid", Arrow::Down).col, -1);
    EXPECT_TRUE(fresh.Selected().empty());
}

TEST(SchemeSelection, AWalkSkipsGapsOfTheRun) {
    Desk d({1, 2, 3, 23});  // 13 is a gap
    d.Click(3);
    d.pipe.SchemeGridArrow("SchemeGrid", Arrow::Right);
    EXPECT_EQ(d.Selected(), std::vector<int>({23}));
}

TEST(SchemeSelection, ClearingTheSchemesSelectionRemovesTheHighlight) {
    Desk d(Range(1, 12));
    d.Click(2);
    d.Click(3, false, true);
    d.pipe.TableBold("SchemeGrid");
    EXPECT_TRUE(d.RawFlags(2) & flag::Bold);
    EXPECT_TRUE(d.RawFlags(3) & flag::Bold);
    EXPECT_FALSE(d.RawFlags(4) & flag::Bold);
    // Stage 1 takes no highlight: only the data plot shows it.
    EXPECT_FALSE(d.ws.data.Stage(1)->Flags(2) & flag::Bold);
    const int repaints = d.host.dataRepaints;
    d.Click(7); // a plain click clears the selection first
    EXPECT_FALSE(d.RawFlags(2) & flag::Bold);
    EXPECT_EQ(d.host.dataRepaints, repaints + 1);
    d.pipe.ClearGridSelection("SchemeGrid"); // nothing highlighted: no repaint
    EXPECT_EQ(d.host.dataRepaints, repaints + 1);
}

TEST(SchemeSelection, ADoubleClickedDataCurveSelectsItsInjection) {
    Desk d(Range(1, 12));
    d.Click(2);
    d.Scheme().SetMarker(1, 9, CellMarker::Hidden);
    // Raw curve 16 is injection 9, flow cell 1.
    ASSERT_EQ(d.ws.data.raw.injection[16], 9);
    d.pipe.DataCurveDoubleClicked(16);
    EXPECT_EQ(d.Selected(), std::vector<int>({9}));
    EXPECT_EQ(d.Marker(9), CellMarker::SelectedHidden);
    EXPECT_EQ(d.ws.selectionAnchor, 9);
    d.pipe.DataCurveDoubleClicked(999); // no such curve
    EXPECT_EQ(d.Selected(), std::vector<int>({9}));
}

// ---- Hide, unhide, fill --------------------------------------------------------

TEST(TableCommands, HideAndUnhideMarkBothGridsAndTheCurves) {
    Desk d(Range(1, 12));
    const int all = d.CurvesAfterCut();
    d.Click(4);
    d.Click(5, true);
    d.pipe.TableHide("SchemeGrid");
    for (int inj : {4, 5}) {
        EXPECT_EQ(d.Marker(inj), CellMarker::SelectedHidden);
        const auto at = d.pipe.SchemeCellOf(inj);
        EXPECT_EQ(d.MW().Marker(at.col, at.row), CellMarker::SelectedHidden);
        EXPECT_TRUE(d.RawFlags(inj) & flag::HiddenInjection);
    }
    EXPECT_FALSE(d.RawFlags(6) & flag::HiddenInjection);
    EXPECT_EQ(d.CurvesAfterCut(), all - 4); // two injections, two flow cells
    EXPECT_GT(d.host.refreshes, 0);
    // Hiding again keeps them hidden and selected.
    d.pipe.TableHide("SchemeGrid");
    EXPECT_EQ(d.Marker(4), CellMarker::SelectedHidden);
    EXPECT_TRUE(d.RawFlags(4) & flag::HiddenInjection);
    // Unhide from the analyte grid, where the same cells are selected.
    d.MW().SetMarker(1, 4, CellMarker::SelectedHidden);
    d.MW().SetMarker(1, 5, CellMarker::Hidden);
    d.pipe.TableUnhide("MWGrid");
    EXPECT_EQ(d.Marker(4), CellMarker::Selected);
    EXPECT_FALSE(d.RawFlags(4) & flag::HiddenInjection);
    EXPECT_TRUE(d.RawFlags(5) & flag::HiddenInjection); // not selected there
    EXPECT_EQ(d.CurvesAfterCut(), all - 2);
}

TEST(TableCommands, FillCopiesTheFirstPlainlySelectedCell) {
    Desk d(Range(1, 12));
    SetSchemeCell(d.Scheme(), 10, 2, "10uM");
    SetSchemeCell(d.Scheme(), 10, 3, "5uM");
    SetSchemeCell(d.Scheme(), 10, 6, "1uM");
    // Nothing chosen yet: Fill waits for a first click.
    d.Scheme().SetMarker(1, 3, CellMarker::Selected);
    d.Scheme().SetMarker(1, 6, CellMarker::Selected);
    d.pipe.TableFill("SchemeGrid");
    EXPECT_EQ(d.Scheme().Cell(1, 6), "1uM");
    d.ws.schemeDirty = false;
    d.Click(2);
    d.Scheme().SetMarker(1, 2, CellMarker::SelectedHidden); // hidden: neither source nor target
    d.Scheme().SetMarker(1, 3, CellMarker::Selected);
    d.Scheme().SetMarker(1, 6, CellMarker::Selected);
    d.pipe.TableFill("SchemeGrid");
    EXPECT_EQ(d.Scheme().Cell(1, 2), "10uM");
    EXPECT_EQ(d.Scheme().Cell(1, 6), "5uM");
    EXPECT_TRUE(d.ws.schemeDirty);
    EXPECT_EQ(d.pipe.undo().Count(), 1u); // one step for every cell it filled
}

// ---- Units -----------------------------------------------------------------------

TEST(TableCommands, UnitsRewriteTheSelectedCells) {
    struct Case {
        const char* before;
        int unit;
        const char* after;
    };
    const Case cases[] = {
        {"10 nM", 3, "10 u"}, {"5", 3, "5u"},     {"5", 5, "5.0"},   {"2.5u", 5, "2.5"},
        {"1e-6", 5, "1e-6"},  {"3m", 0, "3"},     {"7p", 1, "7p"},   {"2 mM", 2, "2 n"},
        // "p" is looked for before "n", wherever they stand.
        {"4np", 4, "4nm"},    {"", 2, "n"},       {"x", 3, "xu"},
    };
    for (const Case& c : cases) {
        Desk d(Range(1, 3));
        SetSchemeCell(d.Scheme(), 10, 2, c.before);
        d.Click(2);
        d.pipe.TableUnits("SchemeGrid", c.unit);
        EXPECT_EQ(d.Scheme().Cell(1, 2), c.after) << c.before << " unit " << c.unit;
    }
}

TEST(TableCommands, UnitsAreUndoneCellByCellAndMarkTheSchemeChanged) {
    Desk d(Range(1, 12));
    SetSchemeCell(d.Scheme(), 10, 2, "10n");
    SetSchemeCell(d.Scheme(), 10, 3, "5u");
    SetSchemeCell(d.Scheme(), 10, 4, "2");
    d.ws.schemeDirty = false;
    d.Click(2);
    d.Click(4, true);
    d.pipe.TableUnits("SchemeGrid", 3);
    EXPECT_TRUE(d.ws.schemeDirty);
    // "5u" stays as it was: only the two changed cells are recorded.
    ASSERT_EQ(d.pipe.undo().Count(), 2u);
    EXPECT_EQ(d.Scheme().Cell(1, 4), "2u");
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Scheme().Cell(1, 4), "2");
    EXPECT_EQ(d.Scheme().Cell(1, 2), "10u");
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Scheme().Cell(1, 2), "10n");
    // On the analyte grid the analysis of the analytes must follow too.
    d.ws.scaleDirty = d.ws.schemeDirty = false;
    d.MW().SetMarker(1, 5, CellMarker::Selected);
    d.pipe.TableUnits("MWGrid", 5);
    EXPECT_EQ(d.MW().Cell(1, 5), "1.0");
    EXPECT_TRUE(d.ws.scaleDirty);
    EXPECT_TRUE(d.ws.schemeDirty);
    EXPECT_EQ(d.pipe.undo().Records().back().page, PageCompound);
}

// ---- Copy and paste --------------------------------------------------------------

TEST(TableCommands, CopyWritesTabsAndALineFeedAfterEveryRow) {
    Desk d({1, 2, 4});
    d.ws.settings.RowUpDown = 2;
    d.ws.RebuildSchemeGrid();  // 2 rows, columns A and B; injection 3 a gap
    SetSchemeCell(d.Scheme(), 2, 1, "1uM");
    SetSchemeCell(d.Scheme(), 2, 4, "x");
    EXPECT_EQ(d.pipe.TableCopy("SchemeGrid"), "1uM\t---\n\tx\n");
    // A result table keeps its name column.
    StringGrid& off = d.ws.settings.OffrateGrid;
    off.Resize(3, 3);
    off.SetCell(0, 1, "Analyte 1");
    off.SetCell(1, 1, "1.2e-3");
    off.SetCell(2, 1, "9.6m");
    off.SetCell(0, 2, "Analyte 2");
    EXPECT_EQ(d.pipe.TableCopy("OffrateGrid"), "Analyte 1\t1.2e-3\t9.6m\nAnalyte 2\t\t\n");
}

TEST(TableCommands, PasteFillsABlockWhateverTheLineEnds) {
    for (const std::string text : {"1\t2\n3\t4\n", "1\t2\r\n3\t4\r\n", "1\t2\n3\t4"}) {
        Desk d(Range(1, 30));
        d.ws.schemeDirty = false;
        EXPECT_EQ(d.pipe.TablePaste("SchemeGrid", text, 2, 4), 4);
        EXPECT_EQ(d.Scheme().Cell(2, 4), "1");
        EXPECT_EQ(d.Scheme().Cell(3, 4), "2");
        EXPECT_EQ(d.Scheme().Cell(2, 5), "3");
        EXPECT_EQ(d.Scheme().Cell(3, 5), "4");
        EXPECT_EQ(d.Scheme().Cell(2, 6), "");
        EXPECT_TRUE(d.ws.schemeDirty);
        EXPECT_EQ(d.pipe.undo().Count(), 1u); // one step for the block
    }
}

TEST(TableCommands, PasteDropsWhatFallsOutsideOrOnVoidCells) {
    Desk d({1, 2, 3, 5, 6, 7, 8, 9, 10, 11});  // 4 a gap; column C past the run
    // From a heading cell the block moves into the grid.
    EXPECT_EQ(d.pipe.TablePaste("SchemeGrid", "a\tb\tc\td\ne\tf\n", 0, 0), 3);
    EXPECT_EQ(d.Scheme().Cell(1, 1), "a");
    EXPECT_EQ(d.Scheme().Cell(2, 1), "b");
    EXPECT_EQ(d.Scheme().Cell(1, 2), "e");
    EXPECT_EQ(d.Scheme().Cell(2, 2), "---"); // injection 12 is past the run
    EXPECT_EQ(d.Scheme().ColCount(), 3);
    // Void cells refuse their field; the rest is written.
    EXPECT_EQ(d.pipe.TablePaste("SchemeGrid", "u\nv\nw\n", 1, 3), 2);
    EXPECT_EQ(d.Scheme().Cell(1, 3), "u");
    EXPECT_EQ(d.Scheme().Cell(1, 4), "---");
    EXPECT_EQ(d.Scheme().Cell(1, 5), "w");
    // Rows past the bottom are dropped.
    EXPECT_EQ(d.pipe.TablePaste("SchemeGrid", "p\nq\nr\n", 1, 9), 2);
    EXPECT_EQ(d.Scheme().Cell(1, 10), "q");
    // Result tables take no paste.
    const std::string km = d.ws.settings.KmGrid.Cell(0, 1);
    EXPECT_EQ(d.pipe.TablePaste("KmGrid", "zzz", 0, 1), 0);
    EXPECT_EQ(d.ws.settings.KmGrid.Cell(0, 1), km);
}

TEST(TableCommands, PastedAnalyteNamesReachTheOtherLists) {
    Desk d(Range(1, 3));
    ASSERT_EQ(d.pipe.Apply("NumCompoundBox", "2", true), "");
    d.ws.analyteIndex = 2;
    // Names and MWs; the colour column keeps its code.
    EXPECT_EQ(d.pipe.TablePaste("CompoundGrid", "Ibuprofen\t206.3\t9\nNaproxen\t230.3\n", 1, 1), 4);
    EXPECT_EQ(d.ws.settings.CompoundGrid.Cell(2, 1), "206.3");
    EXPECT_EQ(d.ws.settings.CompoundGrid.Cell(3, 1), "1");
    EXPECT_EQ(d.ws.settings.OffrateGrid.Cell(0, 2), "Naproxen");
    EXPECT_EQ(d.ws.analyteList[1], "Ibuprofen");
    EXPECT_EQ(d.ws.analyteIndex, 2);
}

// ---- Edits, dirty marks and undo of cells ------------------------------------------

TEST(GridEdits, ANewDilutionFactorDefersARunFromTheSolventStage) {
    Desk d(Range(1, 3));
    d.ws.schemeDirty = false;
    d.host.timerStarts.clear();
    ASSERT_EQ(d.pipe.Apply("DilutionBox", "3", true), "");
    EXPECT_TRUE(d.ws.schemeDirty);
    EXPECT_EQ(d.ws.pendingStage, StageDmso);
    EXPECT_EQ(d.host.timerStarts.size(), 1u);
}

TEST(GridEdits, TypingIntoACellMergesUntilARunAndTheRedoTailGoes) {
    Desk d(Range(1, 12));
    for (const char* t : {"1", "12", "12u"}) ASSERT_EQ(d.pipe.Apply("SchemeGrid[3]", t, true), "");
    ASSERT_EQ(d.pipe.undo().Count(), 1u);
    d.pipe.RunPipeline(StageDmso); // the next keys start a record of their own
    ASSERT_EQ(d.pipe.Apply("SchemeGrid[3]", "12uM", true), "");
    ASSERT_EQ(d.pipe.Apply("SchemeGrid[4]", "7", true), "");
    ASSERT_EQ(d.pipe.undo().Count(), 3u);
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Scheme().Cell(1, 3), "12u");
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Scheme().Cell(1, 3), "");
    EXPECT_TRUE(d.pipe.Redo());
    // Typing now drops the two records still to redo.
    ASSERT_EQ(d.pipe.Apply("SchemeGrid[5]", "9", true), "");
    EXPECT_EQ(d.pipe.undo().Count(), 2u);
    EXPECT_FALSE(d.pipe.Redo());
    EXPECT_EQ(d.Scheme().Cell(1, 4), "");
}
