// Scaling (stage 8) and the bound records (stage 9).
#include <gtest/gtest.h>

#include <cmath>

#include "SchemeRun.h"
#include "pipeline/BlankScaleBound.h"

namespace corvella::test {
namespace {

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
    st.MWGrid = StringGrid(3, 11); // ten scheme rows
    TwoAnalytes(st, "500", "250");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 1); // Divide off
    st.DivideMWCheck = true;
    SetSchemeCell(st.MWGrid, 10, 13, "2");
    SetSchemeCell(st.MWGrid, 10, 4, "7");
    EXPECT_EQ(MolecularWeightDivisor(st, 13), 250); // column 2, row 3
    // An empty cell, an unknown analyte, a bad injection: analyte 1.
    for (int inj : {3, 4, 0, 999}) EXPECT_EQ(MolecularWeightDivisor(st, inj), 500) << inj;
    for (const char* mw : {"0", "", "-5"}) {
        st.CompoundGrid.SetCell(2, 2, mw);
        EXPECT_EQ(MolecularWeightDivisor(st, 13), 1) << mw; // not divided
    }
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

// ---- Group estimates ---------------------------------------------------------

GroupEstimate Estimate(const std::vector<double>& conc, const std::vector<double>& mean) {
    std::vector<double> logs;
    for (double c : conc) logs.push_back(std::log10(c));
    return EstimateGroup(conc.data(), logs.data(), mean.data(), static_cast<int>(conc.size()));
}

TEST(GroupEstimate, MidRangeMeansGiveTheKDOtherwiseTheMeanLogConcentration) {
    const GroupEstimate e = Estimate({1e-7, 1e-6, 1e-5}, {10, 50, 100});
    EXPECT_EQ(e.largest, 100);
    EXPECT_DOUBLE_EQ(e.kd, (100 - 50) * 1e-6 / 50); // only 50 lies strictly inside (10, 90)
    EXPECT_DOUBLE_EQ(Estimate({1e-6, 2e-6, 1e-5}, {25, 50, 100}).kd, (3e-6 + 2e-6) / 2);
    // Nothing mid-range: 10 to the integer part of the mean log concentration.
    EXPECT_DOUBLE_EQ(Estimate({1e-6, 1e-7}, {95, 100}).kd, 1e-6);      // -6.5
    EXPECT_DOUBLE_EQ(Estimate({1e-9, 1e-8, 1e-5}, {10, 90, 100}).kd, 1e-7); // bounds exclusive
    EXPECT_DOUBLE_EQ(Estimate({1, 0.1}, {5, 5}).kd, 1); // towards zero, not down
    const GroupEstimate negative = Estimate({1e-6}, {-3});
    EXPECT_EQ(negative.largest, 0);
    EXPECT_DOUBLE_EQ(negative.kd, 1e-6);
    EXPECT_FALSE(EstimateGroup(nullptr, nullptr, nullptr, 0).valid);
}

// ---- Stage 9 -------------------------------------------------------------------

// Cells 1 (reference) and 2; injection 1 a blank, 2-4 analyte 1 at 1e-7,
// 1e-6 and 1e-5, 5 analyte 2. Cell 2 alternates by 1 about 9, 49, 99 and 69
// and cell 1 is flat at -1, so the referenced means are 10, 50, 100 and 70.
struct BoundRun {
    Bench b;
    BoundRun() {
        std::vector<Curve> run;
        const double level[] = {0, 9, 49, 99, 69};
        for (int inj = 1; inj <= 5; ++inj) {
            run.push_back(Flat(1, inj, -1));
            run.push_back(Sampled(2, inj, 30, 0, 1, [&](double t) {
                return level[inj - 1] + (static_cast<int>(t) % 2 ? 1 : -1);
            }));
        }
        run[5].flags |= flag::HiddenBound | flag::Bold;
        LoadWithScheme(b, run, {"0", "100nM", "1uM", "10uM", "2uM"}, {1, 1, 1, 1, 2});
        Settings& st = b.ws.settings;
        st.RefButton = 1;
        st.BoundCheck = true;
        st.StartBoundBox = "10";
        st.StopBoundBox = "19";
        st.userSetWindow[StageBound] = true;
        for (auto& f : st.flowCellFit) f.fit = true;
    }
};

TEST(BoundStage, OneRecordPerSampleWithEverySlot) {
    BoundRun r;
    r.b.pipe.RunPipeline(0);
    const CurveSet* s = r.b.ws.data.Stage(StageBound);
    // Blank, reference cell and analyte 2 (beyond the one analyte listed): no record.
    ASSERT_EQ(s->Count(), 3);
    const double conc[] = {1e-7, 1e-6, 1e-5}, m[] = {10, 50, 100};
    for (int k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(s->Points(k), 8);
        EXPECT_EQ(s->Source(k), 3 + 2 * k);
        const double* t = s->Times(k);
        const double* v = s->Responses(k);
        // Window 10..19: ten points alternating by 1 about the mean. Only the
        // 50 lies strictly inside (10, 90), so the group's KD is 1e-6.
        const double sumSq = 5 * (m[k] + 1) * (m[k] + 1) + 5 * (m[k] - 1) * (m[k] - 1);
        const std::vector<double> responses{m[k], 100, std::sqrt(10.0 / 9.0), 0, 10 * m[k], sumSq, 50, 0};
        const std::vector<double> times{conc[k], 1e-6, 0, std::log10(conc[k]), 0, 0, 1e-6, 0};
        for (int i = 0; i < 8; ++i) {
            EXPECT_NEAR(v[i], responses[i], 1e-12 * std::fabs(responses[i])) << i;
            EXPECT_NEAR(t[i], times[i], 1e-12 * std::fabs(times[i])) << i;
        }
        EXPECT_EQ(std::vector<int>(s->HideCodes(k), s->HideCodes(k) + 8),
                  (std::vector<int>{10, 2 + k, 1, 2, 0, 0, 0, 0}));
        // Bit 9 comes along, bold does not; group 1*4+2-4, cell 2 - 1, colour 1.
        EXPECT_EQ(s->Flags(k), (k == 1 ? flag::HiddenBound : 0) | (2 << 16) | (1 << 4) |
                                   flag::BoundRecord | 1);
    }
    EXPECT_FALSE(r.b.ws.warnings[PageBound].visible);
    EXPECT_TRUE(r.b.ws.settings.flowCellFit[2].fit);
}

TEST(BoundStage, ASampleWithoutPointsInTheWindowIsSkippedWithAWarning) {
    BoundRun r;
    for (int j = 10; j < 20; ++j) r.b.ws.data.Stage(0)->HideCodes(5)[j] = 12;
    r.b.pipe.RunPipeline(0);
    const CurveSet* s = r.b.ws.data.Stage(StageBound);
    ASSERT_EQ(s->Count(), 2);
    EXPECT_EQ(s->HideCodes(1)[1], 4);
    EXPECT_TRUE(r.b.ws.warnings[PageBound].visible);
    EXPECT_EQ(r.b.ws.warnings[PageBound].text, "No data points in selected interval.");
    EXPECT_FALSE(r.b.ws.settings.flowCellFit[2].fit);
}

TEST(BoundStage, NoKnownAnalyteGivesProvisionalRecordsForEveryCurve) {
    BoundRun r;
    r.b.ws.settings.CompoundUpDown = 0; // every sample counted, none kept
    r.b.pipe.RunPipeline(0);
    const CurveSet* s = r.b.ws.data.Stage(StageBound);
    // One per curve off the reference cell, the blank included: more records
    // than samples with an analyte.
    ASSERT_EQ(s->Count(), 5);
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(s->Times(k)[0], 1);
        EXPECT_EQ(s->Times(k)[3], 1);
        EXPECT_EQ(std::vector<int>(s->HideCodes(k), s->HideCodes(k) + 4),
                  (std::vector<int>{10, k + 1, k == 4 ? 2 : 1, 2}));
    }
    EXPECT_DOUBLE_EQ(s->Responses(0)[0], 1);
    EXPECT_EQ(r.b.ws.warnings[PageBound].text, "No analytes found. Check concentrations");
    EXPECT_FALSE(r.b.ws.settings.flowCellFit[1].fit);
    // Without any sample Bound switches itself off.
    for (int inj = 2; inj <= 5; ++inj) SetSchemeCell(r.b.ws.settings.MWGrid, 10, inj, "0");
    r.b.pipe.RunPipeline(0);
    EXPECT_FALSE(r.b.ws.settings.BoundCheck);
    EXPECT_FALSE(r.b.ws.data.HasStage(StageBound));
}

TEST(BoundStage, SwitchingOffClearsRecordsAndFitState) {
    BoundRun r;
    r.b.pipe.RunPipeline(0);
    r.b.ws.data.raw.fit[5] = {2e-6, 80, 0x41};
    r.b.pipe.BoundCheckClick(false);
    EXPECT_FALSE(r.b.ws.data.HasStage(StageBound));
    EXPECT_EQ(r.b.ws.data.raw.fit[5].options, 0);
    EXPECT_EQ(r.b.ws.data.raw.fit[5].value1, 0);
    EXPECT_FALSE(r.b.ws.settings.flowCellFit[4].fit);
    r.b.pipe.BoundCheckClick(true);
    EXPECT_EQ(r.b.ws.data.Count(StageBound), 3);
}

} // namespace
} // namespace corvella::test
