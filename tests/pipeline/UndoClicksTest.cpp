// Clicks on switches are undo steps: on the demo run with its method, each
// click and its undo must leave the constants as they were before the click
// (what is shown is what was fitted), redo must give the click's constants
// again, and what a click cleared besides its own control (the solvent
// correction with the reference, the Fit table's choices with "Allow
// local") comes back with it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../JsonCompare.h"
#include "../ShownSession.h"
#include "pipeline/Results.h"
#include "workspace/Controls.h"

namespace corvella {
namespace {

const std::string kDemo = std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

struct Demo : test::ShownSession {
    Demo() {
        EXPECT_TRUE(Load(kDemo, true));
        Settle();
    }
    std::string Value(const std::string& name) const {
        return ControlValue(ws, *FindControl(name));
    }
    std::string Constants() {
        Settle();
        return test::ConstantsJson(ws);
    }
    bool Undo() {
        const bool done = pipe.Undo();
        Settle();
        return done;
    }
    bool Redo() {
        const bool done = pipe.Redo();
        Settle();
        return done;
    }
    // The column of the Fit table under a heading ("2", "L", "F", "Rmax").
    int Column(const std::string& heading) const {
        const StringGrid& g = ws.settings.KmGrid;
        for (int c = 0; c < g.ColCount(); ++c)
            if (g.Cell(c, 0) == heading) return c;
        return -1;
    }
    std::string Tick(const std::string& heading, int row, const std::string& text) {
        const int col = Column(heading);
        if (col < 0) return "no column " + heading;
        return Set("KmGrid[" + std::to_string(row) + "," + std::to_string(col) + "]", text);
    }
    // The analytes' fit choices of a flow cell, as one comparable text.
    std::string Choices(int fc) const {
        std::string s;
        const auto& cell = ws.settings.flowCellFit[static_cast<size_t>(fc)];
        for (const auto& [k, e] : cell.analyteFit)
            s += std::to_string(k) + ":" + std::to_string(e.options) + "/" +
                 std::to_string(e.heldRmax1) + "/" + std::to_string(e.heldRmax2) + " ";
        return s + (cell.allowLocal ? "local" : "");
    }
};

// One click, its undo and its redo: the value and the constants go back
// and forth with them, and the history keeps one step. `tab` is the flow
// cell the Fit and Offrate pages show.
void ExpectClickUndoneAndRedone(const std::string& name, const std::string& value, int tab = 2) {
    SCOPED_TRACE(name + "=" + value);
    Demo d;
    d.pipe.Apply("FitFcTab", std::to_string(tab), false);
    d.pipe.Apply("OffFcTab", std::to_string(tab), false);
    const std::string valueBefore = d.Value(name);
    const std::string before = d.Constants();
    ASSERT_EQ(d.Set(name, value), "");
    const std::string valueAfter = d.Value(name);
    ASSERT_NE(valueAfter, valueBefore);
    const std::string after = d.Constants();
    ASSERT_EQ(d.pipe.undo().Count(), 1u);

    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.Value(name), valueBefore);
    EXPECT_EQ(test::JsonDifference(before, d.Constants()), "");
    ASSERT_TRUE(d.Redo());
    EXPECT_EQ(d.Value(name), valueAfter);
    EXPECT_EQ(test::JsonDifference(after, d.Constants()), "");
    EXPECT_EQ(d.pipe.undo().Count(), 1u); // putting back recorded nothing
}

TEST(UndoClicks, EachSwitchGoesBackWithTheConstantsItGave) {
    for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
             {"ZeroCheck", "0"},       {"CropCheck", "1"},        {"DespikeCheck", "1"},
             {"ShowPointsCheck", "1"}, {"JumpRefButton", "1"},    {"Ref2Button", "1"},
             {"BlankAverageButton", "1"}, {"DMSOGroup", "0"},     {"ScaleCheck", "0"},
             {"BoundCheck", "0"},      {"FitCheck", "0"},         {"IndependentCheck", "1"},
             {"FloatCheck", "0"},      {"OffCheck", "0"},         {"KinCheck", "0"},
             {"AnalyteColorButton", "1"}})
        ExpectClickUndoneAndRedone(name, value);
    // A flow cell that fits nothing yet.
    ExpectClickUndoneAndRedone("FitCheck", "1", 1);
}

TEST(UndoClicks, TheReferenceTakesTheSolventCorrectionBackWithIt) {
    Demo d;
    ASSERT_EQ(d.Value("DMSOGroup"), "2"); // the demo's method corrects with poly2
    const std::string before = d.Constants();
    ASSERT_EQ(d.Set("RefNoneButton", "1"), "");
    ASSERT_EQ(d.Value("DMSOGroup"), "0"); // no reference, no solvent correction
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.Value("Ref1Button"), "1");
    EXPECT_EQ(d.Value("DMSOGroup"), "2");
    EXPECT_EQ(test::JsonDifference(before, d.Constants()), "");
    // Redo clicks again, and the correction goes off again with it.
    ASSERT_TRUE(d.Redo());
    EXPECT_EQ(d.Value("RefNoneButton"), "1");
    EXPECT_EQ(d.Value("DMSOGroup"), "0");
}

TEST(UndoClicks, UntickingAllowLocalFitOrBoundKeepsTheTablesChoicesForUndo) {
    for (const char* off : {"IndependentCheck", "FitCheck", "BoundCheck"}) {
        SCOPED_TRACE(off);
        Demo d;
        ASSERT_EQ(d.Set("FitFcTab", "2"), "");
        ASSERT_EQ(d.Set("IndependentCheck", "1"), "");
        d.Settle();
        d.pipe.ChangePage(PageFit); // the page shows the table as the fit left it
        // Analyte 1: two sites and a local fitted Rmax; analyte 2: a held Rmax.
        ASSERT_EQ(d.Tick("2", 1, "*"), "");
        d.Settle();
        d.pipe.ChangePage(PageData);
        d.pipe.ChangePage(PageFit);
        ASSERT_EQ(d.Tick("L", 1, "*"), "");
        const int rmax = d.Column("Rmax");
        ASSERT_GE(rmax, 0);
        const int row2 = d.ws.settings.KmGrid.RowCount() - 1; // analyte 2, below site 2 of analyte 1
        ASSERT_EQ(d.Set("KmGrid[" + std::to_string(row2) + "," + std::to_string(rmax) + "]", "35"), "");
        const std::string choices = d.Choices(2);
        const std::string before = d.Constants();
        ASSERT_NE(choices.find("local"), std::string::npos);

        ASSERT_EQ(d.Set(off, "0"), "");
        // Bound off takes the fit with it; putting the fit back must not
        // start its analytes afresh.
        ASSERT_TRUE(d.Choices(2) != choices || !d.ws.settings.flowCellFit[2].fit);
        ASSERT_TRUE(d.Undo());
        EXPECT_EQ(d.Choices(2), choices);
        EXPECT_EQ(d.Value("FitFcTab"), "2");
        // Two sites leave analyte 1's constants undetermined on this run: the
        // comparison holds where the fit determines them.
        EXPECT_EQ(test::JsonDifferenceWhereDetermined(before, d.Constants()), "");
    }
}

TEST(UndoClicks, ATickIsUndoneOnTheFlowCellItWasMadeOn) {
    Demo d;
    ASSERT_EQ(d.Set("FitFcTab", "3"), "");
    d.pipe.ChangePage(PageFit);
    const std::string cell2 = d.Choices(2), cell3 = d.Choices(3);
    const std::string before = d.Constants();
    ASSERT_EQ(d.Tick("2", 1, "*"), "");
    ASSERT_NE(d.Choices(3), cell3);
    ASSERT_EQ(d.pipe.undo().Count(), 1u);
    // The user looks at another flow cell before undoing.
    ASSERT_EQ(d.Set("FitFcTab", "2"), "");
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.Value("FitFcTab"), "3");
    EXPECT_EQ(d.Choices(3), cell3);
    EXPECT_EQ(d.Choices(2), cell2);
    EXPECT_EQ(test::JsonDifference(before, d.Constants()), "");
    ASSERT_TRUE(d.Redo());
    EXPECT_NE(d.Choices(3), cell3);
}

TEST(UndoClicks, ABoxOfOneFlowCellIsUndoneOnThatFlowCell) {
    Demo d;
    ASSERT_EQ(d.Set("FitFcTab", "2"), "");
    ASSERT_EQ(d.Set("CalcBoundCheck", "1"), "");
    ASSERT_EQ(d.Set("DrugBox", "5uM"), "");
    ASSERT_EQ(d.Set("FitFcTab", "3"), "");
    ASSERT_EQ(d.Set("CalcBoundCheck", "1"), "");
    // Typing into the same box on another flow cell is an edit of its own.
    ASSERT_EQ(d.Set("DrugBox", "7uM"), "");
    ASSERT_EQ(d.pipe.undo().Count(), 4u);
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.ws.settings.flowCellFit[3].drug, "10uM");
    EXPECT_EQ(d.ws.settings.flowCellFit[2].drug, "5uM");
    ASSERT_TRUE(d.Undo()); // CalcBoundCheck of flow cell 3
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.Value("FitFcTab"), "2");
    EXPECT_EQ(d.ws.settings.flowCellFit[2].drug, "10uM");
}

TEST(UndoClicks, ClicksAreStepsOfTheirOwnAndANewChangeDropsTheRedo) {
    Demo d;
    ASSERT_EQ(d.Set("DespikeCheck", "1"), "");
    ASSERT_EQ(d.Set("DespikeCheck", "0"), "");
    ASSERT_EQ(d.pipe.undo().Count(), 2u); // two clicks on one box: two steps
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(d.Value("DespikeCheck"), "1");
    ASSERT_TRUE(d.pipe.undo().CanRedo());
    // A click that changes nothing (Ref 1 is checked) is no step and keeps the redo.
    ASSERT_EQ(d.Set("Ref1Button", "1"), "");
    ASSERT_TRUE(d.pipe.undo().CanRedo());
    ASSERT_EQ(d.Set("ShowPointsCheck", "1"), "");
    EXPECT_FALSE(d.pipe.undo().CanRedo());
    EXPECT_FALSE(d.Redo());
    EXPECT_EQ(d.Value("DespikeCheck"), "1");
    // Hiding keeps no record, but a redo after it would replay an older edit.
    ASSERT_TRUE(d.Undo());
    ASSERT_TRUE(d.pipe.undo().CanRedo());
    d.pipe.TableHide("SchemeGrid");
    EXPECT_FALSE(d.pipe.undo().CanRedo());
}

TEST(UndoClicks, TheInjectionTimesArrowsAreUndoneOnTheirCurve) {
    Demo d;
    ASSERT_EQ(d.Value("AlignCheck"), "1");
    ASSERT_EQ(d.Set("AlignUpDown", "2"), "");
    const std::string before = d.Value("InjTimeBox");
    ASSERT_EQ(d.Set("InjTimeUpDown", "1"), "");
    ASSERT_EQ(d.Set("InjTimeUpDown", "1"), "");
    ASSERT_NE(d.Value("InjTimeBox"), before);
    ASSERT_EQ(d.Set("AlignUpDown", "0"), "");
    ASSERT_TRUE(d.Undo()); // both steps of the arrows: one record, as typing
    EXPECT_EQ(d.Value("AlignUpDown"), "2");
    EXPECT_EQ(d.Value("InjTimeBox"), before);
    EXPECT_FALSE(d.pipe.undo().CanUndo());
}

TEST(UndoClicks, FillAndPasteAreOneStepEach) {
    Demo d;
    d.pipe.ChangePage(PageData);
    const StringGrid& g = d.ws.settings.SchemeGrid;
    const std::string b1 = g.Cell(2, 1), b2 = g.Cell(2, 2), b3 = g.Cell(2, 3);
    ASSERT_EQ(d.pipe.TablePaste("SchemeGrid", "1uM\n2uM\n3uM\n", 2, 1), 3);
    ASSERT_EQ(d.pipe.undo().Count(), 1u);
    d.pipe.SchemeGridMouseDown("SchemeGrid", 2, 1, false, false);
    d.pipe.SchemeGridMouseDown("SchemeGrid", 2, 3, true, false);
    d.pipe.TableFill("SchemeGrid");
    EXPECT_EQ(g.Cell(2, 3), "1uM");
    ASSERT_EQ(d.pipe.undo().Count(), 2u);
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(g.Cell(2, 2), "2uM");
    EXPECT_EQ(g.Cell(2, 3), "3uM");
    ASSERT_TRUE(d.Undo());
    EXPECT_EQ(g.Cell(2, 1), b1);
    EXPECT_EQ(g.Cell(2, 2), b2);
    EXPECT_EQ(g.Cell(2, 3), b3);
    ASSERT_TRUE(d.Redo());
    EXPECT_EQ(g.Cell(2, 3), "3uM");
}

} // namespace
} // namespace corvella
