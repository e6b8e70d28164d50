/*
 * Tests how the Result stage turns pipeline output into plot groups, and how plot legends are
 * built. ResultBench loads six sampled curves (two flow cells by three injections) and fills the
 * scheme, molecular-weight, compound and ligand grids, so analyte names, concentrations and ligand
 * names are all known. Each test changes view modes, selectors or settings, then calls RunPipeline
 * or Result. It checks resultGroups through the Titles and Counts helpers, and checks the result
 * stage. BoundRecords writes hand-made records into a bound or fit stage, so concentration groups
 * and legends can be checked against known responses.
 */
#include <gtest/gtest.h>

#include "RunBuilder.h"
#include "pipeline/Result.h"

using namespace corvella;
using namespace corvella::test;

namespace {

// Two flow cells x three injections; injections 1 and 2 are analyte 1
// ("Aaa", 1uM and 2uM), injection 3 analyte 2 ("Bbb", 1uM).
struct ResultBench : Bench {
    // Curves are pushed injection-major, so curve index = (inj - 1) * 2 + (fc - 1). Flow cell 1
    // sits on even indices and flow cell 2 on odd ones, which the Filtered checks below rely on.
    // Each curve has ten points at t = 0..9 with response t * inj + fc.
    ResultBench() {
        std::vector<Curve> run;
        for (int inj = 1; inj <= 3; ++inj)
            for (int fc = 1; fc <= 2; ++fc)
                run.push_back(Sampled(fc, inj, 10, 0, 1, [=](double t) { return t * inj + fc; }));
        Load(ws, run);
        // Rebuilt after Load and before the SetCell calls below, which write into this grid.
        ws.RebuildSchemeGrid();
        Settings& s = ws.settings;
        // Column = injection. These concentrations come back in legend texts as "1.00uM" and
        // "2.00uM".
        s.SchemeGrid.SetCell(1, 1, "1uM");
        s.SchemeGrid.SetCell(1, 2, "2uM");
        s.SchemeGrid.SetCell(1, 3, "1uM");
        // Injections 1 and 2 map to analyte 1 and injection 3 to analyte 2. That gives the analyte
        // split of 4 and 2 curves seen in the view-mode test.
        s.MWGrid.SetCell(1, 1, "1");
        s.MWGrid.SetCell(1, 2, "1");
        s.MWGrid.SetCell(1, 3, "2");
        // Row 1 holds the analyte names and row 3 their colour codes. The 3 for Aaa reappears as a
        // legend colour, and the legend test later overwrites both codes.
        s.CompoundGrid.SetRowCount(3);
        s.CompoundGrid.SetCell(1, 1, "Aaa");
        s.CompoundGrid.SetCell(1, 2, "Bbb");
        s.CompoundGrid.SetCell(3, 1, "3");
        s.CompoundGrid.SetCell(3, 2, "5");
        // Row 1 names flow cells 1 and 2. These names make up the ligand group titles such as "1 -
        // Act".
        s.LigandGrid.SetCell(1, 1, "Act");
        s.LigandGrid.SetCell(1, 2, "Ref");
        s.LigandGrid.SetCell(2, 1, "7");
        s.LigandGrid.SetCell(2, 2, "9");
        // Without this flag no result stage or group is built.
        ws.resultShown = true;
    }
    // Titles and Counts summarise resultGroups in order, so one vector comparison checks the whole
    // grouping.
    std::vector<std::string> Titles() const {
        std::vector<std::string> t;
        for (const auto& g : ws.resultGroups)
            t.push_back(g.title);
        return t;
    }
    std::vector<int> Counts() const {
        std::vector<int> c;
        for (const auto& g : ws.resultGroups)
            c.push_back(g.CurveCount());
        return c;
    }
    // Stage-9 records: one per (injection, flow cell) with response `base + inj`.
    void BoundRecords(int stage, double base) {
        // The stage is released before it is allocated again, so records from an earlier call do
        // not remain. A failing ASSERT here returns only from this helper, not from the calling
        // test.
        data().ReleaseStages(stage);
        ASSERT_TRUE(ws.data.AllocateStage(stage, 6, bound::Slots));
        CurveSet& b = *ws.data.Stage(stage);
        for (int c = 0; c < 6; ++c) {
            // Same index order as the raw curves. For example, c = 3 gives inj 2, fc 2.
            const int inj = c / 2 + 1, fc = c % 2 + 1;
            b.Source(c) = c;
            b.Points(c) = bound::Slots;
            b.Times(c)[0] = ws.ConcentrationOf(inj);
            // With base 200, the first flow-cell-2 record (c = 1) gets response 201.
            b.Responses(c)[0] = base + inj;
            // Slots 1 to 3 carry injection, analyte and flow cell. Slot 3 is the one tests count
            // per flow cell.
            b.HideCodes(c)[1] = inj;
            b.HideCodes(c)[2] = ws.AnalyteOf(inj);
            b.HideCodes(c)[3] = fc;
            // Sets the BoundRecord bit and the low bit, and places fc - 1 from bit 4.
            b.Flags(c) = flag::BoundRecord | ((fc - 1) << 4) | 1;
        }
    }
    RunData& data() { return ws.data; }
};

} // namespace

// The first run groups by ligand: two groups of three curves. With ligand off there is one
// untitled group of six. With analyte on there are 4 and 2 curves (injections 1 and 2 against 3,
// each on two cells). With both on, groups go analyte-major, ligand-minor, giving 2, 2, 1 and 1.
TEST(ResultGroups, ViewModesDecideTheGroupsAndTheirTitles) {
    ResultBench b;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{"1 - Act", "2 - Ref"}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{3, 3}));
    EXPECT_EQ(b.ws.data.Count(StageResult), 6);
    EXPECT_EQ(b.ws.data.Stage(StageResult)->title, "Result");

    b.ws.showByLigand = false;
    b.pipe.RunPipeline(12);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{""}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{6}));

    b.ws.showByAnalyte = true;
    b.pipe.RunPipeline(12);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{"1 - Aaa", "2 - Bbb"}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{4, 2}));

    b.ws.showByLigand = true;
    b.pipe.RunPipeline(12);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{"1 - Act: Aaa", "2 - Ref: Aaa", "3 - Act: Bbb",
                                                    "4 - Ref: Bbb"}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{2, 2, 1, 1}));
    for (const auto& g : b.ws.resultGroups)
        EXPECT_EQ(g.kind, ResultKind::Time);
}

// A single remaining group gets no "n - " prefix. channelIndex 2 keeps only Ref, and analyteIndex
// 2 keeps only injection 3's two curves.
TEST(ResultGroups, SelectorsFilterAndASingleGroupStaysUnnumbered) {
    ResultBench b;
    b.ws.labels.channelIndex = 2;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{"Ref"}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{3}));

    b.ws.labels.channelIndex = 0;
    b.ws.analyteIndex = 2;
    b.ws.showByLigand = false;
    b.pipe.RunPipeline(12);
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{""}));
    EXPECT_EQ(b.Counts(), (std::vector<int>{2}));

    // Nothing passes: no groups and no result stage.
    b.ws.analyteIndex = 7;
    // No analyte 7 exists, so every curve is filtered out.
    b.pipe.RunPipeline(12);
    EXPECT_TRUE(b.ws.resultGroups.empty());
    EXPECT_FALSE(b.ws.data.HasStage(StageResult));
}

TEST(ResultGroups, NothingIsBuiltUntilTheResultPageIsShown) {
    ResultBench b;
    b.ws.resultShown = false;
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(b.ws.data.HasStage(StageResult));
    EXPECT_TRUE(b.ws.resultGroups.empty());
}

// Point 4 of curve 0 is dropped only in the result stage. Its slot 4 then holds the t = 5 point,
// and PointIndex keeps the raw index 5. Each group lists all six curves and marks the other flow
// cell's curves Filtered. Bold and Highlighted, set on curve 1, do not appear in the group flags.
TEST(ResultGroups, TimeCurvesDropHiddenPointsAndEachPlotFiltersOtherGroups) {
    ResultBench b;
    CurveSet& raw = *b.ws.data.Stage(0);
    raw.HideCodes(0)[4] = HideCodeForPage(0, 10); // hidden on the Fit page: still in stage 1
    raw.Flags(1) |= flag::Bold | flag::Highlighted;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.ws.data.HasStage(1));
    EXPECT_EQ(b.ws.data.Stage(1)->Points(0), 10);
    const CurveSet& out = *b.ws.data.Stage(StageResult);
    EXPECT_EQ(out.Points(0), 9);
    EXPECT_EQ(out.Times(0)[4], 5);
    EXPECT_EQ(out.PointIndex(0)[4], 5);
    EXPECT_EQ(out.Source(3), 3);

    ASSERT_EQ(b.ws.resultGroups.size(), 2u);
    const auto& fc1 = b.ws.resultGroups[0].flags;
    const auto& fc2 = b.ws.resultGroups[1].flags;
    ASSERT_EQ(fc1.size(), 6u);
    for (int c = 0; c < 6; ++c) {
        const bool onFc1 = c % 2 == 0;
        EXPECT_EQ((fc1[c] & flag::Filtered) == 0, onFc1) << c;
        EXPECT_EQ((fc2[c] & flag::Filtered) == 0, !onFc1) << c;
        EXPECT_EQ(fc2[c] & (flag::Bold | flag::Highlighted), 0) << c;
    }
}

// Result is called directly, so the hand-written records are what it reads. Flow cell 2 has fit on
// and takes StageFit records (base 200). Flow cell 1 takes StageBound records (base 100). Output
// puts flow cell 1's records c = 0, 2, 4 first (101, 102, 103), then c = 1, 3, 5 (201, 202, 203).
TEST(ResultGroups, ConcentrationGroupsTakeFitRecordsWhereTheFitIsOn) {
    ResultBench b;
    b.pipe.RunPipeline(0);
    b.ws.settings.BoundCheck = true;
    b.ws.showConcCurves = true;
    b.ws.showTimeCurves = false;
    b.ws.settings.flowCellFit[2].fit = true;
    b.BoundRecords(StageBound, 100);
    b.BoundRecords(StageFit, 200);
    Result(b.ws);
    ASSERT_EQ(b.ws.resultGroups.size(), 2u);
    EXPECT_EQ(b.ws.resultGroups[0].kind, ResultKind::Concentration);
    const CurveSet& out = *b.ws.data.Stage(StageResult);
    ASSERT_EQ(out.Count(), 6);
    // Flow cell 1 first (bound records), then flow cell 2 (fit records).
    EXPECT_EQ(out.Responses(0)[0], 101);
    EXPECT_EQ(out.Responses(3)[0], 201);
    EXPECT_EQ(out.HideCodes(4)[3], 2);
    EXPECT_EQ(out.Points(5), bound::Slots);

    // Bound off: no concentration curves, whatever the view mode says.
    b.ws.settings.BoundCheck = false;
    Result(b.ws);
    EXPECT_TRUE(b.ws.resultGroups.empty());
}

// Entries read "analyte - concentration" with two decimals, and labels read "Inj A<injection>:
// ...". There is one label per curve in each case. In the Ref group, curves 0, 2 and 4 are
// filtered, so its first entry is curve 1.
TEST(Legends, TimePlotTextsAndLabels) {
    ResultBench b;
    b.ws.showByLigand = false;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.ws.resultGroups.size(), 1u);
    const PlotLegend& l = b.ws.resultGroups[0].legend;
    ASSERT_EQ(l.entries.size(), 6u);
    EXPECT_EQ(l.entries[0].text, "Aaa - 1.00uM");
    EXPECT_EQ(l.entries[2].text, "Aaa - 2.00uM");
    EXPECT_EQ(l.entries[4].text, "Bbb - 1.00uM");
    EXPECT_EQ(l.entries[4].curve, 4);
    ASSERT_EQ(l.labels.size(), 6u);
    EXPECT_EQ(l.labels[0], "Inj A1: Aaa (1.00uM)");
    EXPECT_EQ(l.labels[5], "Inj A3: Bbb (1.00uM)");

    // Filtered curves get labels but no legend entries.
    b.ws.showByLigand = true;
    b.pipe.RunPipeline(12);
    EXPECT_EQ(b.ws.resultGroups[1].legend.entries.size(), 3u);
    EXPECT_EQ(b.ws.resultGroups[1].legend.labels.size(), 6u);
    EXPECT_EQ(b.ws.resultGroups[1].legend.entries[0].curve, 1);
}

TEST(Legends, ConcentrationPlotNamesCellsOrAnalytes) {
    ResultBench b;
    b.pipe.RunPipeline(0);
    // With base 0 each record's response equals its injection number.
    b.BoundRecords(StageBound, 0);
    std::vector<int> flags(6, 0);
    // One analyte (records of injections 1 and 2) on two flow cells.
    flags[4] = flags[5] = flag::Filtered;
    PlotLegend l = BuildLegend(b.ws, StageBound, flags, true);
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].text, "Act");
    EXPECT_EQ(l.entries[1].text, "Ref");
    // Curve 0 has response 1 and curve 2 has response 2 on flow cell 1.
    EXPECT_EQ(l.entries[0].curve, 2); // the larger response of the two
    EXPECT_EQ(l.entries[1].marker, 1);
    EXPECT_EQ(l.entries[0].colour, 3);

    // Two analytes on two flow cells: analyte with the cell in brackets.
    flags.assign(6, 0);
    l = BuildLegend(b.ws, StageBound, flags, true);
    ASSERT_EQ(l.entries.size(), 4u);
    EXPECT_EQ(l.entries[0].text, "Aaa [1]");
    EXPECT_EQ(l.entries[1].text, "Bbb [1]");
    EXPECT_EQ(l.entries[3].text, "Bbb [2]");

    // One flow cell: the analyte name alone; colour by flow cell / by
    // concentration from the analyte's colour code.
    flags = {0, flag::Filtered, 0, flag::Filtered, 0, flag::Filtered};
    b.ws.settings.CompoundGrid.SetCell(3, 1, "19"); // 16 + 3: by flow cell
    b.ws.settings.CompoundGrid.SetCell(3, 2, "37"); // 32 + 5: by concentration
    // Only flow cell 1's records (0, 2, 4) remain: one cell with two analytes.
    l = BuildLegend(b.ws, StageBound, flags, true);
    ASSERT_EQ(l.entries.size(), 2u);
    EXPECT_EQ(l.entries[0].text, "Aaa");
    EXPECT_EQ(l.entries[0].colour, 7);
    EXPECT_EQ(l.entries[1].colour, 1);

    // No records exist in that stage.
    EXPECT_TRUE(BuildLegend(b.ws, StageOffrate, flags, true).labels.empty());
}

// Each ligand's time group is followed by its concentration group. records[] is indexed by the
// flow cell in hide-code slot 3, so index 0 stays unused. The result stage holds the six time
// curves plus every bound record.
TEST(ResultGroups, BoundStageFeedsConcentrationGroupsAfterTheTimeGroups) {
    ResultBench b;
    b.ws.settings.BoundCheck = true;
    b.ws.showConcCurves = true;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.ws.data.HasStage(StageBound));
    EXPECT_EQ(b.Titles(), (std::vector<std::string>{"1 - Act", "2 - Act", "3 - Ref", "4 - Ref"}));
    ASSERT_EQ(b.ws.resultGroups.size(), 4u);
    EXPECT_EQ(b.ws.resultGroups[0].kind, ResultKind::Time);
    EXPECT_EQ(b.ws.resultGroups[1].kind, ResultKind::Concentration);
    // Each concentration group holds its flow cell's bound records.
    const CurveSet& bound = *b.ws.data.Stage(StageBound);
    int records[3] = {};
    for (int c = 0; c < bound.Count(); ++c)
        ++records[bound.HideCodes(c)[3]];
    ASSERT_GT(records[2], 0);
    EXPECT_EQ(b.Counts(), (std::vector<int>{3, records[1], 3, records[2]}));
    EXPECT_EQ(b.ws.data.Count(StageResult), 6 + records[1] + records[2]);
    const auto& legend = b.ws.resultGroups[3].legend.entries;
    ASSERT_FALSE(legend.empty());
    EXPECT_EQ(legend[0].text, "Aaa");
    EXPECT_EQ(legend[0].marker, 1);
}
