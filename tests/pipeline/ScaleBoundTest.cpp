// Scaling (stage 8) and the bound records (stage 9).
#include <gtest/gtest.h>

#include <cmath>

#include "RunBuilder.h"
#include "pipeline/BlankScaleBound.h"

namespace corvella::test {
namespace {

Curve Flat(int cell, int inj, double level, int n = 30) {
    return Sampled(cell, inj, n, 0, 1, [=](double) { return level; });
}

void SetCell(StringGrid& g, int rows, int inj, const std::string& text) {
    g.SetCell((inj - 1) / rows + 1, (inj - 1) % rows + 1, text);
}

// Loads the curves with a scheme text and an analyte per injection.
void LoadWithScheme(Bench& b, const std::vector<Curve>& curves,
                    const std::vector<std::string>& scheme, const std::vector<int>& analytes = {}) {
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    Settings& st = b.ws.settings;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const int inj = static_cast<int>(i) + 1;
        SetCell(st.SchemeGrid, st.RowUpDown, inj, scheme[i]);
        if (i < analytes.size())
            SetCell(st.MWGrid, st.RowUpDown, inj, std::to_string(analytes[i]));
    }
}

// Two analytes named in the compound grid with their molecular weights.
void TwoAnalytes(Settings& st, const std::string& mw1, const std::string& mw2) {
    st.CompoundGrid.Resize(4, 3);
    st.CompoundGrid.SetCell(2, 1, mw1);
    st.CompoundGrid.SetCell(2, 2, mw2);
    st.CompoundUpDown = 2;
}

// ---- Stage 8 ---------------------------------------------------------------

TEST(ScaleFactor, EmptyBoxMultipliesByHundredAndZeroByOne) {
    Settings st;
    EXPECT_EQ(ScaleFactor(st), 1); // Multiply off
    st.ScaleCheck = true;
    for (auto [text, f] : {std::pair<const char*, double>{"", 100}, {"0", 1}, {"2,5", 2.5},
                           {"junk", 100}, {"-3", -3}}) {
        st.ScaleBox = text;
        EXPECT_EQ(ScaleFactor(st), f) << text;
    }
}

TEST(MolecularWeight, LooksTheAnalyteUpThroughBothGrids) {
    Settings st;
    st.RowUpDown = 10;
    st.MWGrid = StringGrid(3, 11);
    TwoAnalytes(st, "500", "250");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 1); // Divide off
    st.DivideMWCheck = true;
    SetCell(st.MWGrid, 10, 13, "2");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 250); // column 2, row 3
    EXPECT_EQ(MolecularWeightDivisor(st, 3), 500);  // empty cell: analyte 1
    SetCell(st.MWGrid, 10, 4, "7");
    EXPECT_EQ(MolecularWeightDivisor(st, 4), 500); // no such analyte: analyte 1
    SetCell(st.MWGrid, 10, 5, "0");
    EXPECT_EQ(MolecularWeightDivisor(st, 5), 500);
    EXPECT_EQ(MolecularWeightDivisor(st, 0), 500);
    EXPECT_EQ(MolecularWeightDivisor(st, 999), 500); // beyond the grid
    st.CompoundGrid.SetCell(2, 2, "0");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 1);
    st.CompoundGrid.SetCell(2, 2, "");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 1);
    st.MWGrid = StringGrid(3, 1); // no scheme rows at all
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 500);
}

TEST(ScaleStage, MultipliesDividesAndDropsPointsHiddenOnItsPage) {
    Bench b;
    Curve c = Flat(1, 2, 6);
    c.codes.assign(30, 0);
    c.codes[0] = 5; // hidden on the Compnd page
    c.codes[1] = 4; // hidden on the Bound page: still scaled
    LoadWithScheme(b, {Flat(1, 1, 3), c}, {"0", "1uM"}, {1, 2});
    TwoAnalytes(b.ws.settings, "300", "200");
    b.ws.settings.ScaleBox = "10";
    ScaleCheckClick(b.pipe, true, true);
    const RunData& d = b.ws.data;
    ASSERT_TRUE(d.HasStage(StageScale));
    EXPECT_EQ(Responses(d, StageScale, 0), std::vector<double>(30, 3 * 10 / 300.0));
    EXPECT_EQ(Responses(d, StageScale, 1), std::vector<double>(29, 6 * 10 / 200.0));
    EXPECT_EQ(d.Stage(StageScale)->HideCodes(1)[0], 4);
    EXPECT_EQ(Times(d, StageScale, 1).front(), 1);

    ScaleCheckClick(b.pipe, false, true);
    EXPECT_EQ(Responses(d, StageScale, 1).back(), 6 / 200.0);
    ScaleCheckClick(b.pipe, false, false);
    EXPECT_FALSE(d.HasStage(StageScale));
}

TEST(ScaleStage, TypingTheFactorWaitsForThePageChange) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 3)}, {"1uM"});
    b.ws.settings.ScaleCheck = true;
    b.pipe.RunPipeline(0);
    ScaleBoxChange(b.pipe, "2", true);
    EXPECT_TRUE(b.ws.scaleDirty);
    EXPECT_EQ(Responses(b.ws.data, StageScale, 0)[0], 300); // not re-run yet
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(b.ws.scaleDirty);
    EXPECT_EQ(Responses(b.ws.data, StageScale, 0)[0], 6);
    ScaleBoxChange(b.pipe, "5", false); // written by the program
    EXPECT_FALSE(b.ws.scaleDirty);
}

TEST(ScaleStage, AFaultSwitchesBothBoxesOff) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 3), Flat(1, 2, 3)}, {"0", "1uM"});
    b.ws.settings.ScaleCheck = b.ws.settings.DivideMWCheck = true;
    b.pipe.RunPipeline(0);
    b.ws.data.Stage(StageCut)->Source(0) = -4;
    b.pipe.RunPipeline(StageScale);
    EXPECT_TRUE(b.Said("An error occurred while Scaling the data.\nThe Scale function has been "
                       "turned off."));
    EXPECT_FALSE(b.ws.settings.ScaleCheck);
    EXPECT_FALSE(b.ws.settings.DivideMWCheck);
    EXPECT_FALSE(b.ws.data.HasStage(StageScale));
}

// ---- Group estimates ---------------------------------------------------------

GroupEstimate Estimate(const std::vector<double>& conc, const std::vector<double>& mean) {
    std::vector<double> logs;
    for (double c : conc) logs.push_back(std::log10(c));
    return EstimateGroup(conc.data(), logs.data(), mean.data(), static_cast<int>(conc.size()));
}

TEST(GroupEstimate, MidRangeResponsesGiveTheKD) {
    const GroupEstimate e = Estimate({1e-7, 1e-6, 1e-5}, {10, 50, 100});
    EXPECT_EQ(e.largest, 100);
    // Only 50 lies strictly between 10 and 90.
    EXPECT_DOUBLE_EQ(e.kd, (100 - 50) * 1e-6 / 50);
    // Two mid-range points are averaged.
    EXPECT_DOUBLE_EQ(Estimate({1e-6, 2e-6, 1e-5}, {25, 50, 100}).kd, (3e-6 + 2e-6) / 2);
}

TEST(GroupEstimate, WithoutMidRangeResponsesTheMeanLogConcentrationDecides) {
    // All above 0.9 x max: mean log -6.5, its integer part -6.
    EXPECT_DOUBLE_EQ(Estimate({1e-6, 1e-7}, {95, 100}).kd, 1e-6);
    // All below 0.1 x max except the max itself; the bounds are exclusive.
    EXPECT_DOUBLE_EQ(Estimate({1e-9, 1e-8, 1e-5}, {10, 90, 100}).kd, 1e-7);
    // Truncation towards zero, not down: mean log -0.5 gives 10^0.
    EXPECT_DOUBLE_EQ(Estimate({1, 0.1}, {5, 5}).kd, 1);
    // All means 0 or negative: the largest stays 0.
    const GroupEstimate e = Estimate({1e-6}, {-3});
    EXPECT_EQ(e.largest, 0);
    EXPECT_DOUBLE_EQ(e.kd, 1e-6);
    EXPECT_TRUE(e.valid);
    EXPECT_FALSE(EstimateGroup(nullptr, nullptr, nullptr, 0).valid);
}

// ---- Stage 9 -------------------------------------------------------------------

// Cells 1 and 2, injections: 1 blank, 2-4 analyte 1 at 1e-7, 1e-6, 1e-5,
// 5 analyte 2. Cell 2 alternates by 1 about 9, 49, 99 and 69, cell 1 is
// flat at -1, so with cell 1 as reference the means are 10, 50, 100, 70.
struct BoundRun {
    Bench b;
    BoundRun() {
        std::vector<Curve> run;
        const double level[] = {0, 9, 49, 99, 69};
        for (int inj = 1; inj <= 5; ++inj) {
            run.push_back(Flat(1, inj, -1));
            Curve c = Sampled(2, inj, 30, 0, 1, [&](double t) {
                return level[inj - 1] + (static_cast<int>(t) % 2 ? 1 : -1);
            });
            run.push_back(c);
        }
        run[5].flags |= flag::HiddenBound | flag::Bold;
        LoadWithScheme(b, run, {"0", "100nM", "1uM", "10uM", "2uM"}, {1, 1, 1, 1, 2});
        Settings& st = b.ws.settings;
        st.RefButton = 2; // reference cell 2 keeps cell 1 in stage 5
        st.BoundCheck = true;
        st.StartBoundBox = "10";
        st.StopBoundBox = "19";
        st.userSetWindow[StageBound] = true;
        for (auto& f : st.flowCellFit) f.fit = true;
    }
};

TEST(BoundStage, OneRecordPerSampleWithEverySlot) {
    BoundRun r;
    Bench& b = r.b;
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    const CurveSet* s = b.ws.data.Stage(StageBound);
    ASSERT_TRUE(s);
    // Blank, reference cell and analyte 2 (beyond the one analyte listed)
    // give no record.
    ASSERT_EQ(s->Count(), 3);
    const double conc[] = {1e-7, 1e-6, 1e-5};
    const double base[] = {10, 50, 100};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s->Points(k), 8);
        EXPECT_EQ(s->Source(k), 3 + 2 * k);
        const double* t = s->Times(k);
        const double* v = s->Responses(k);
        const int* h = s->HideCodes(k);
        // Ten points 10..19 alternating +1 -1 about the mean.
        const double m = base[k];
        EXPECT_DOUBLE_EQ(v[0], m);
        EXPECT_DOUBLE_EQ(v[4], 10 * m);
        EXPECT_DOUBLE_EQ(v[5], 5 * (m + 1) * (m + 1) + 5 * (m - 1) * (m - 1));
        EXPECT_DOUBLE_EQ(v[2], std::sqrt(10.0 / 9.0));
        EXPECT_DOUBLE_EQ(v[1], 100);
        EXPECT_DOUBLE_EQ(v[6], 50);
        EXPECT_EQ(v[3], 0);
        EXPECT_EQ(v[7], 0);
        EXPECT_DOUBLE_EQ(t[0], conc[k]);
        EXPECT_DOUBLE_EQ(t[3], std::log10(conc[k]));
        // Only 50 lies strictly inside (10, 90).
        EXPECT_DOUBLE_EQ(t[1], 1e-6);
        EXPECT_EQ(t[6], t[1]);
        EXPECT_EQ(t[2], 0);
        EXPECT_EQ(t[4], 0);
        EXPECT_EQ(t[7], 0);
        EXPECT_EQ(h[0], 10);
        EXPECT_EQ(h[1], 2 + k);
        EXPECT_EQ(h[2], 1);
        EXPECT_EQ(h[3], 2);
        for (int slot = 4; slot < 8; ++slot) EXPECT_EQ(h[slot], 0);
        const int expectedFlags = (k == 1 ? flag::HiddenBound : 0) | ((1 * 4 + 2 - 4) << 16) |
                                  (1 << 4) | flag::BoundRecord | 1;
        EXPECT_EQ(s->Flags(k), expectedFlags);
    }
    EXPECT_FALSE(b.ws.warnings[PageBound].visible);
    EXPECT_TRUE(b.ws.settings.flowCellFit[2].fit);
}

TEST(BoundStage, GroupsAreAnalyteAndFlowCell) {
    BoundRun r;
    Bench& b = r.b;
    b.ws.settings.CompoundUpDown = 2;
    b.ws.settings.RefButton = 0; // no reference: cell 1 gives records too
    b.pipe.RunPipeline(0);
    const CurveSet* s = b.ws.data.Stage(StageBound);
    ASSERT_EQ(s->Count(), 8);
    for (int k = 0; k < 8; ++k) {
        const int analyte = s->HideCodes(k)[2], cell = s->HideCodes(k)[3];
        SCOPED_TRACE(k);
        EXPECT_EQ(static_cast<unsigned>(s->Flags(k)) >> 16, static_cast<unsigned>(analyte * 4 + cell - 4));
        if (cell == 1) {
            // Responses -1 everywhere: no positive largest mean.
            EXPECT_EQ(s->Responses(k)[1], 0);
        } else if (analyte == 2) {
            EXPECT_DOUBLE_EQ(s->Responses(k)[1], 69); // its own group only
            EXPECT_DOUBLE_EQ(s->Times(k)[1], 1e-5);   // 10^trunc(log10 2e-6)
        } else {
            EXPECT_DOUBLE_EQ(s->Responses(k)[1], 99);
        }
    }
}

TEST(BoundStage, ColourFollowsTheColourMode) {
    BoundRun r;
    Bench& b = r.b;
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    st.LigandGrid.SetCell(2, 2, "6");
    st.AnalyteColorButton = 1;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.data.Stage(StageBound)->Flags(0) & 15, 6);
    st.AnalyteColorButton = 2;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.data.Stage(StageBound)->Flags(0) & 15, 1);
    st.AnalyteColorButton = 0;
    st.LigandColorButton = 1;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.data.Stage(StageBound)->Flags(0) & 15, 6); // the raw curve's colour
}

TEST(BoundStage, ASampleWithoutPointsInTheWindowIsSkippedWithAWarning) {
    BoundRun r;
    Bench& b = r.b;
    b.ws.settings.RefButton = 1;
    // Injection 3 on cell 2 has all its points hidden inside the window.
    CurveSet& raw = *b.ws.data.Stage(0);
    for (int j = 10; j < 20; ++j) raw.HideCodes(5)[j] = 12;
    b.pipe.RunPipeline(0);
    const CurveSet* s = b.ws.data.Stage(StageBound);
    ASSERT_EQ(s->Count(), 2);
    EXPECT_EQ(s->HideCodes(0)[1], 2);
    EXPECT_EQ(s->HideCodes(1)[1], 4);
    EXPECT_TRUE(b.ws.warnings[PageBound].visible);
    EXPECT_EQ(b.ws.warnings[PageBound].text, "No data points in selected interval.");
    for (int f = 1; f <= 4; ++f) EXPECT_FALSE(b.ws.settings.flowCellFit[f].fit);
    EXPECT_TRUE(b.ws.settings.BoundCheck);
}

TEST(BoundStage, NoKnownAnalyteGivesProvisionalRecords) {
    BoundRun r;
    Bench& b = r.b;
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    st.CompoundUpDown = 0; // no analyte listed: every sample counted, none kept
    b.pipe.RunPipeline(0);
    const CurveSet* s = b.ws.data.Stage(StageBound);
    ASSERT_TRUE(s);
    // One per curve off the reference cell, the blank included: more than
    // the four samples with an analyte.
    ASSERT_EQ(s->Count(), 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s->Times(k)[0], 1);
        EXPECT_EQ(s->Times(k)[3], 1);
        EXPECT_EQ(s->HideCodes(k)[0], 10);
        EXPECT_EQ(s->HideCodes(k)[1], k + 1);
        EXPECT_EQ(s->HideCodes(k)[3], 2);
        EXPECT_EQ(s->Source(k), 2 * k + 1);
    }
    EXPECT_EQ(s->HideCodes(4)[2], 2);
    EXPECT_DOUBLE_EQ(s->Responses(0)[0], 1);
    EXPECT_EQ(b.ws.warnings[PageBound].text, "No analytes found. Check concentrations");
    EXPECT_TRUE(b.ws.warnings[PageBound].visible);
    EXPECT_FALSE(b.ws.settings.flowCellFit[1].fit);
    EXPECT_TRUE(st.BoundCheck);
}

TEST(BoundStage, NoSampleAtAllSwitchesBoundOffAndClearsTheFitSettings) {
    BoundRun r;
    Bench& b = r.b;
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    for (int inj = 2; inj <= 5; ++inj) SetCell(st.MWGrid, st.RowUpDown, inj, "0");
    b.ws.data.raw.fit[3] = {1e-6, 50, 4};
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(st.BoundCheck);
    EXPECT_FALSE(b.ws.data.HasStage(StageBound));
    EXPECT_EQ(b.ws.data.raw.fit[3].options, 0);
    EXPECT_EQ(b.ws.data.raw.fit[3].value1, 0);
    EXPECT_FALSE(st.flowCellFit[3].fit);
    // The window is placed all the same.
    EXPECT_EQ(st.StartBoundBox, "10.00");
}

TEST(BoundStage, SwitchingOffClearsRecordsAndFitState) {
    BoundRun r;
    Bench& b = r.b;
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.ws.data.Count(StageBound), 3);
    b.ws.data.raw.fit[5] = {2e-6, 80, 0x41};
    b.pipe.BoundCheckClick(false);
    EXPECT_FALSE(b.ws.data.HasStage(StageBound));
    EXPECT_EQ(b.ws.data.raw.fit[5].options, 0);
    for (int f = 1; f <= 4; ++f) EXPECT_FALSE(b.ws.settings.flowCellFit[f].fit);
    EXPECT_EQ(b.ws.tabCaptions[PageBound], "Bound");
    b.pipe.BoundCheckClick(true);
    EXPECT_EQ(b.ws.data.Count(StageBound), 3);
    EXPECT_EQ(b.ws.tabCaptions[PageBound], "BOUND");
}

TEST(BoundStage, WindowFollowsTheInputUntilTheUserSetsIt) {
    BoundRun r;
    Bench& b = r.b;
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    st.userSetWindow[StageBound] = false;
    st.BoundCheck = false;
    b.pipe.RunPipeline(0);
    // 0..29 s: a quarter in, half before the end.
    EXPECT_EQ(st.StartBoundBox, "7.25");
    EXPECT_EQ(st.StopBoundBox, "14.50");
    b.pipe.BoundCheckClick(true);
    b.pipe.TimeBoxTyped(TimeBox::StartBound, "12");
    EXPECT_TRUE(st.userSetWindow[StageBound]);
    EXPECT_EQ(b.ws.pendingStage, StageBound);
    b.pipe.DeferTimerFired();
    EXPECT_EQ(st.StartBoundBox, "12.00");
    EXPECT_EQ(b.ws.data.Stage(StageBound)->HideCodes(0)[0], 3); // 12..14.5
    b.pipe.TimeLineDragged(TimeBox::StopBound, 20);
    ASSERT_FALSE(b.host.undoSteps.empty());
    EXPECT_EQ(b.host.undoSteps.back(), "9 StopBoundBox 20.00");
    b.pipe.DeferTimerFired();
    EXPECT_EQ(b.ws.data.Stage(StageBound)->HideCodes(0)[0], 9); // 12..20
}

TEST(BoundStage, AFaultSwitchesBoundAndFitOff) {
    BoundRun r;
    Bench& b = r.b;
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    b.ws.data.Stage(StageRef)->Source(2) = 1000;
    b.pipe.RunPipeline(StageBound);
    EXPECT_TRUE(b.Said("An error occurred while calculating the amount bound.\nThe Bound "
                       "function has been turned off."));
    EXPECT_FALSE(b.ws.settings.BoundCheck);
    EXPECT_FALSE(b.ws.settings.flowCellFit[2].fit);
    EXPECT_FALSE(b.ws.data.HasStage(StageBound));
}

} // namespace
} // namespace corvella::test
