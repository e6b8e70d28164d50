/*
 * Tests for Workspace's lookups from the settings grids, colour assignment, Reset and channel
 * labels. Each test builds a raw run with MakeRun, edits the grids or settings, and checks what
 * ConcentrationOf, AnalyteOf, AssignColours, Reset or ApplyChannelLabels then report. The scheme
 * grid holds injections column-major in columns of ten, and the colour tests read it back through
 * the low four bits of each curve's flags. MakeRun calls InvalidateInjectionIndex and
 * RebuildSchemeGrid after writing the injection and flow-cell numbers, before any test reads the
 * grid.
 */
#include <gtest/gtest.h>

#include "workspace/Workspace.h"

using namespace corvella;

namespace {

// A raw stage with one curve per (flow cell, injection) pair.
void MakeRun(Workspace& ws, int injections, int flowCells) {
    // Curves run flow cell fastest: with 2 flow cells, curve 0 is injection 1 flow cell 1, curve 1
    // is injection 1 flow cell 2, and curve 2 is injection 2 flow cell 1.
    int curves = injections * flowCells;
    ASSERT_TRUE(ws.data.AllocateStage(0, curves, 2));
    CurveSet* raw = ws.data.Stage(0);
    for (int c = 0; c < curves; ++c) {
        ws.data.raw.injection[c] = c / flowCells + 1;
        ws.data.raw.flowCell[c] = c % flowCells + 1;
        raw->Append(c, 0, 0);
        raw->Append(c, 1, 1);
    }
    // The injection numbers are written directly into raw, so the injection index is invalidated
    // before the scheme grid is rebuilt from it.
    ws.InvalidateInjectionIndex();
    ws.RebuildSchemeGrid();
}

} // namespace

TEST(Workspace, ConcentrationOfReadsTheSchemeColumnMajor) {
    Workspace ws;
    MakeRun(ws, 30, 2);
    StringGrid& g = ws.settings.SchemeGrid;
    // Cell(col, row): column 2 holds injections 11 to 20, so row 3 of it is injection 13.
    ASSERT_EQ(g.ColCount(), 4); // 30 injections in columns of 10
    g.SetCell(2, 3, "10nM");    // injection 13
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(13), 10e-9);
    g.SetCell(1, 1, "dmso");
    // Codes as checked here: "dmso" gives -1; unparsable text, an injection beyond the run or a
    // negative injection gives -2; an empty cell gives 0.
    EXPECT_EQ(ws.ConcentrationOf(1), -1);
    g.SetCell(1, 2, "x");
    EXPECT_EQ(ws.ConcentrationOf(2), -2);
    g.SetCell(1, 3, "");
    EXPECT_EQ(ws.ConcentrationOf(3), 0);
    EXPECT_EQ(ws.ConcentrationOf(31), -2); // no curve
    EXPECT_EQ(ws.ConcentrationOf(-1), -2);
}

TEST(Workspace, DilutionSteps) {
    Workspace ws;
    MakeRun(ws, 10, 1);
    StringGrid& g = ws.settings.SchemeGrid;
    ws.settings.StockConcBox = "10uM";
    ws.settings.DilutionBox = "2";
    // A bare integer is a dilution step counted from the stock: step 1 is 10uM, and step 3 is 10uM
    // / 2^2 = 2.5uM.
    g.SetCell(1, 1, "1");
    g.SetCell(1, 2, "3");
    // A value with a decimal point or a decimal comma is taken as a concentration as it stands,
    // not as a step.
    g.SetCell(1, 3, "3.0");
    g.SetCell(1, 4, "1,0");
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(1), 10e-6);
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(2), 2.5e-6);
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(3), 3.0);
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(4), 1.0);
    // A zero dilution factor or an empty stock box leaves a step with no concentration, read as 0.
    ws.settings.DilutionBox = "0";
    EXPECT_EQ(ws.ConcentrationOf(2), 0);
    ws.settings.DilutionBox = "2";
    ws.settings.StockConcBox = "";
    EXPECT_EQ(ws.ConcentrationOf(2), 0);
}

TEST(Workspace, HiddenInjectionsHaveNoConcentration) {
    Workspace ws;
    MakeRun(ws, 3, 2);
    ws.settings.SchemeGrid.SetCell(1, 2, "5uM");
    CurveSet* raw = ws.data.Stage(0);
    // With 2 flow cells, injection 2 is curves 2 and 3, so it loses its concentration only when
    // both are hidden.
    raw->Flags(2) |= flag::HiddenInjection;
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(2), 5e-6); // one curve still shows
    raw->Flags(3) |= flag::HiddenInjection;
    EXPECT_EQ(ws.ConcentrationOf(2), -2);
}

TEST(Workspace, AnalyteOfReadsIntegersOnly) {
    Workspace ws;
    MakeRun(ws, 12, 1);
    StringGrid& g = ws.settings.MWGrid;
    // An untouched MW grid cell reads as analyte 1.
    EXPECT_EQ(ws.AnalyteOf(5), 1); // default
    g.SetCell(2, 2, "2");
    // Injection 12 sits in column 2, row 2 of the ten-row layout.
    EXPECT_EQ(ws.AnalyteOf(12), 2);
    g.SetCell(2, 2, "---------");
    // Text that is not an integer, injection 0, and injections outside the grid all give analyte
    // 0.
    EXPECT_EQ(ws.AnalyteOf(12), 0);
    g.SetCell(2, 2, "1.5");
    EXPECT_EQ(ws.AnalyteOf(12), 0);
    EXPECT_EQ(ws.AnalyteOf(0), 0);
    EXPECT_EQ(ws.AnalyteOf(500), 0); // beyond the grid
}

TEST(Workspace, ColourModes) {
    Workspace ws;
    MakeRun(ws, 4, 2);
    Settings& s = ws.settings;
    auto colours = [&] {
        std::vector<int> c;
        // The colour is kept in the low four bits of each curve's flags.
        for (int i = 0; i < ws.data.Stage(0)->Count(); ++i) c.push_back(ws.data.Stage(0)->Flags(i) & 15);
        return c;
    };
    ws.AssignColours();
    EXPECT_EQ(colours(), std::vector<int>(8, 1));

    s.LigandColorButton = 1;
    s.LigandGrid.SetCell(2, 1, "3");
    s.LigandGrid.SetCell(2, 2, "4");
    ws.AssignColours();
    // Ligand colouring takes column 2 of the ligand grid at the curve's flow-cell row, and the
    // curves alternate flow cells 1 and 2.
    EXPECT_EQ(colours(), (std::vector<int>{3, 4, 3, 4, 3, 4, 3, 4}));

    // By concentration: distinct values in order of first appearance.
    s.AnalyteColorButton = 2;
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(1, 2, "2uM");
    s.SchemeGrid.SetCell(1, 3, "1uM");
    s.SchemeGrid.SetCell(1, 4, "");
    ws.AssignColours();
    // As these results show, the analyte button takes over from the ligand button. Injection 4's
    // empty cell reads as 0, which is a third distinct value and gets colour 3.
    EXPECT_EQ(colours(), (std::vector<int>{1, 1, 2, 2, 1, 1, 3, 3}));

    // By analyte: the colour column of the analyte's row.
    s.AnalyteColorButton = 1;
    s.CompoundGrid.SetRowCount(3);
    s.CompoundGrid.SetCell(3, 1, "5");
    s.CompoundGrid.SetCell(3, 2, "18"); // 18 & 15 = 2
    s.MWGrid.SetCell(1, 3, "2");
    ASSERT_TRUE(ws.data.AllocateStage(4, 8, 1));
    for (int c = 0; c < 8; ++c) ws.data.Stage(4)->Source(c) = 7 - c;
    ws.AssignColours();
    // MWGrid cell (1, 3) puts injection 3, which is curves 4 and 5, on analyte 2 and so on colour
    // 2; every other injection stays on analyte 1 and colour 5.
    EXPECT_EQ(colours(), (std::vector<int>{5, 5, 5, 5, 2, 2, 5, 5}));
    // Derived stages copy the colour of their source curve.
    EXPECT_EQ(ws.data.Stage(4)->Flags(3) & 15, 2);
    // Stage 4 curve 3 has source 7 - 3 = 4, which has colour 2; curve 0 has source 7, which has
    // colour 5.
    EXPECT_EQ(ws.data.Stage(4)->Flags(0) & 15, 5);
}

TEST(Workspace, ResetRestoresDefaults) {
    Workspace ws;
    Settings& s = ws.settings;
    s.ZeroCheck = s.BoundCheck = true;
    s.RefButton = 2;
    s.DMSOGroup = 2;
    s.ScaleBox = "3";
    s.StartZeroBox = "1";
    s.StopRefBox = "77";
    s.SchemeGrid.SetCell(1, 1, "5uM");
    s.MWGrid.SetCell(1, 1, "2");
    s.CompoundGrid.SetRowCount(4);
    ws.SetStageCaption(PageZero, true);
    EXPECT_EQ(ws.tabCaptions[PageZero], "ZERO");
    ws.pendingStage = 4;
    // Every setting changed above goes back to its default except StopRefBox, and the reset also
    // clears the stage captions and the pending stage.
    ws.Reset();
    EXPECT_FALSE(s.ZeroCheck);
    EXPECT_FALSE(s.BoundCheck);
    EXPECT_FALSE(s.RefOn());
    EXPECT_FALSE(s.DmsoOn());
    EXPECT_EQ(s.ScaleBox, "100");
    EXPECT_EQ(s.StartZeroBox, "");
    EXPECT_EQ(s.StopRefBox, "77"); // the reset leaves the reference end alone
    EXPECT_EQ(s.SchemeGrid.Cell(1, 1), "");
    EXPECT_EQ(s.MWGrid.Cell(1, 1), "1");
    EXPECT_EQ(s.CompoundGrid.RowCount(), 2);
    EXPECT_EQ(s.CompoundGrid.Cell(1, 1), "Analyte 1");
    EXPECT_EQ(ws.tabCaptions[PageZero], "Zero");
    EXPECT_EQ(ws.tabCaptions[PageCompound], "Compound");
    EXPECT_EQ(ws.pendingStage, kNoPendingStage);
    EXPECT_EQ(s.LigandGrid.Cell(1, 4), "Flow cell 4");
    EXPECT_EQ(s.flowCellFit[2].offStart, 40);
    EXPECT_EQ(s.flowCellFit[2].drug, "10uM");
}

TEST(Workspace, ChannelLabelsFollowSpotMode) {
    Workspace ws;
    ws.spotMode = true;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.labels.channelList,
              (std::vector<std::string>{"All Spot", "Spot 1", "Spot 2", "Spot R"}));
    EXPECT_FALSE(ws.labels.fourthReferenceShown);
    // In spot mode there are three spots, so the third ligand row becomes the reference spot and
    // the fourth row is emptied.
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 3), "Spot R");
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 4), "");
    ws.spotMode = false;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.labels.channelList[1], "Fc 1");
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 3), "Flow cell 3");
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 4), "Flow cell 4");
    EXPECT_TRUE(ws.labels.fourthReferenceShown);
}

