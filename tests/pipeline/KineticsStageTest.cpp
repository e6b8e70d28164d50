// The kinetic fits of the Offrate stage on simulated runs, through the whole
// chain from sensorgrams, and the Offrate page's kinetics controls.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>

#include "../JsonCompare.h"
#include "SimulatedRun.h"
#include "data/NumberFormat.h"
#include "files/ConstantsReport.h"
#include "files/DataExport.h"
#include "files/Json.h"
#include "pipeline/FitStage.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

constexpr double kStart = kKineticStart, kDelay = kKineticDelay;

sim::RunSpec Spec(const std::map<int, sim::Interaction>& cells, double stock, double dilution,
                  int steps, double length, uint64_t seed = 21) {
    return KineticRunSpec(cells, stock, dilution, steps, length, seed);
}

// Loads the run with Zero and Ref, the Bound window `boundFrom`.. before the
// injection end, and the kinetics of cells 2-4 switched on through the
// controls with each cell's injection start and end.
void Prepare(Bench& b, const sim::SimulatedRun& run, double boundFrom) {
    LoadSimulated(b, run);
    Settings& st = b.ws.settings;
    st.BoundCheck = true;
    st.StartBoundBox = FormatPicture(boundFrom, "0.0");
    st.StopBoundBox = FormatPicture(kStart + run.spec.injectionLength - 2, "0.0");
    st.userSetWindow[StageBound] = true;
    for (int fc = 2; fc <= 4; ++fc) {
        const double t0 = kStart + kDelay * (fc - 1);
        ASSERT_EQ(b.pipe.Apply("OffFcTab", std::to_string(fc), true), "");
        ASSERT_EQ(
            b.pipe.Apply("StartOffBox", FormatPicture(t0 + run.spec.injectionLength, "0.0"), true),
            "");
        ASSERT_EQ(b.pipe.Apply("InjStartBox", FormatPicture(t0, "0.0"), true), "");
        ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    }
    b.pipe.RunPipeline(0);
}

// The same KD (100 nM) on three cells, at rates thirty times apart; five
// concentrations from 0.1 to 10 x KD.
const std::map<int, sim::Interaction> kCells = {
    {2, {1e5, 1e-2, 40, 0, 0, 0}}, {3, {3e4, 3e-3, 40, 0, 0, 0}}, {4, {3e5, 3e-2, 40, 0, 0, 0}}};

// Forty runs with noise of their own, so that no lucky draw carries it.
TEST(KineticsStage, OneToOneConstantsAreRecoveredOnEveryFlowCell) {
    for (uint64_t seed = 21; seed <= 60; ++seed) {
        SCOPED_TRACE(seed);
        const sim::SimulatedRun run =
            sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120, seed));
        Bench b;
        Prepare(b, run, 170);
        for (int fc = 2; fc <= 4; ++fc) {
            SCOPED_TRACE(fc);
            const sim::Interaction& truth = Truth(run, fc);
            ASSERT_GT(truth.ka, 0);
            // The highest concentration passes 60 % of its equilibrium.
            EXPECT_GT(1 - std::exp(-(truth.ka * 1e-6 + truth.kd) * 120), 0.6);
            const FlowCellKinetics cell = KineticsResults(b.ws, fc);
            ASSERT_EQ(cell.analytes.size(), 1u);
            const AnalyteKinetics& k = cell.analytes[0];
            ASSERT_TRUE(k.Fitted());
            ASSERT_EQ(k.record.curves.size(), 5u);
            const KineticModelFit& f = k.record.fit;
            EXPECT_NEAR(f.Value("kon"), truth.ka, 0.02 * truth.ka);
            EXPECT_NEAR(f.Value("koff"), truth.kd, 0.02 * truth.kd);
            EXPECT_NEAR(f.KD, truth.KD(), 0.02 * truth.KD());
            EXPECT_LT(std::fabs(f.Value("kon") - truth.ka), 3 * f.Error("kon"));
            EXPECT_LT(std::fabs(f.Value("koff") - truth.kd), 3 * f.Error("koff"));
            EXPECT_LT(std::fabs(f.KD - truth.KD()), 3 * f.KDError);
            EXPECT_NEAR(f.Value("rmax"), truth.rmax, 0.03 * truth.rmax);
            // The residual is the noise.
            EXPECT_NEAR(f.residualSD, 0.4, 0.04);
            // The table shows it in RU.
            EXPECT_EQ(KineticCellText(k, ResultColumn::ResidualSD), FormatPicture(f.residualSD, "0.000"));
            EXPECT_EQ(KineticsGrid(cell).Cell(6, 0), "Residual SD (RU)");
            // Every text is a number with its error.
            for (ResultColumn c : KineticsColumns()) {
                const std::string text = KineticCellText(k, c);
                EXPECT_FALSE(text.empty() || text == "-" || text == "not determined") << text;
            }
        }
    }
}

// Aligned curves start their injections at 0 whatever InjStartBox says.
// The injections start at times of their own (jitter, serial flow); the
// user has typed each curve's injection time on the Align page.
TEST(KineticsStage, AlignedCurvesAreFittedFromZero) {
    sim::RunSpec spec = Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120, 23);
    spec.jitter = 3;
    const sim::SimulatedRun run = sim::Simulate(spec);
    Bench b;
    LoadSimulated(b, run);
    Settings& st = b.ws.settings;
    st.AlignCheck = true;
    for (size_t c = 0; c < run.curves.size(); ++c) {
        b.ws.data.raw.autoAlign[c] = 0;
        b.ws.data.raw.injectionTime[c] = run.curves[c].injectionStart;
    }
    for (int fc = 2; fc <= 4; ++fc) {
        ASSERT_EQ(b.pipe.Apply("OffFcTab", std::to_string(fc), true), "");
        ASSERT_EQ(b.pipe.Apply("StartOffBox", "120", true), "");
        ASSERT_EQ(b.pipe.Apply("InjStartBox", "60", true), ""); // not used while aligned
        ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    }
    b.pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        EXPECT_EQ(InjectionStartOf(st, fc), 0.0);
        const KineticRecord* r = KineticRecordOf(b.ws, fc, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->fit.fitted);
        EXPECT_EQ(r->window.t0, 0.0);
        EXPECT_EQ(r->window.tEnd, 120.0);
        const sim::Interaction& truth = Truth(run, fc);
        EXPECT_NEAR(r->fit.Value("koff"), truth.kd, 0.02 * truth.kd);
        EXPECT_NEAR(r->fit.Value("kon"), truth.ka, 0.02 * truth.ka);
    }
    // Switched off, Align leaves the raw times, and the box counts again.
    st.AlignCheck = false;
    EXPECT_EQ(InjectionStartOf(st, 2), 60.0);
}

// Concentrations far below KD never come near equilibrium: the curves give
// kd and the product ka Rmax, but not ka and Rmax apart.
TEST(KineticsStage, ConcentrationsFarBelowKdGiveKdButSayKaAndRmaxAreNotDetermined) {
    const std::map<int, sim::Interaction> cells = {{2, {1e4, 1e-2, 400, 0, 0, 0}}}; // KD 1 uM
    // 5 to 50 nM: at most 5 % of KD.
    const sim::SimulatedRun run = sim::Simulate(Spec(cells, 5e-8, std::sqrt(10.0), 3, 60, 25));
    Bench b;
    LoadSimulated(b, run);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    ASSERT_EQ(b.pipe.Apply("StartOffBox", FormatPicture(kStart + kDelay + 60, "0.0"), true), "");
    ASSERT_EQ(b.pipe.Apply("InjStartBox", FormatPicture(kStart + kDelay, "0.0"), true), "");
    ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    b.pipe.RunPipeline(0);
    const AnalyteKinetics k = KineticsResults(b.ws, 2).analytes[0];
    ASSERT_TRUE(k.Fitted());
    const KineticModelFit& f = k.record.fit;
    EXPECT_NEAR(f.Value("koff"), 1e-2, 0.02 * 1e-2);
    EXPECT_TRUE(f.Error("kon") < 0 || f.Error("kon") > 0.5 * f.Value("kon")) << f.Error("kon") << " " << f.Value("kon");
    EXPECT_TRUE(f.Error("rmax") < 0 || f.Error("rmax") > 0.5 * f.Value("rmax")) << f.Error("rmax");
    EXPECT_EQ(KineticCellText(k, ResultColumn::Ka), "not determined");
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticRmax), "not determined");
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticKD), "not determined");
    EXPECT_NE(KineticCellText(k, ResultColumn::KdRate), "not determined");
    EXPECT_NE(KineticCellText(k, ResultColumn::KineticHalfLife), "not determined");
}

// The affinity row of an analyte whose curves were still rising when the
// Bound window opened says so; one that had levelled off does not.
TEST(KineticsStage, AffinityRowsSayWhenTheBoundValuesAreShortOfSteadyState) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    Prepare(b, run, 170);
    for (int fc = 2; fc <= 4; ++fc) {
        b.ws.settings.FitFcTab = fc;
        FitCheckClick(b.pipe, true);
    }
    // At 110 s into the injection the lowest concentration has reached
    // 1 - exp(-1.1 kd 110) of its equilibrium: 70 % on flow cell 2, 30 %
    // on 3, 97 % on 4.
    const SteadyState expected[5] = {SteadyState::Unknown, SteadyState::Unknown,
                                     SteadyState::NotReached, SteadyState::NotReached,
                                     SteadyState::Reached};
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        const FlowCellAffinity cell = AffinityResults(b.ws, fc);
        ASSERT_TRUE(cell.fit);
        EXPECT_TRUE(cell.kinetics);
        EXPECT_EQ(cell.analytes[0].steadyState, expected[fc]);
        const StringGrid g = AffinityGrid(cell);
        ASSERT_EQ(g.Cell(g.ColCount() - 1, 0), "Steady state");
        EXPECT_EQ(g.Cell(g.ColCount() - 1, 1),
                  expected[fc] == SteadyState::NotReached ? "not at steady state" : "");
        const AnalyteKinetics k = KineticsResults(b.ws, fc).analytes[0];
        EXPECT_TRUE(k.affinityFit);
        EXPECT_EQ(k.steadyState, expected[fc]);
        // The Fit page's table has the same column.
        b.ws.settings.FitFcTab = fc;
        EXPECT_EQ(KmGridColumns(b.ws.settings).back(), ResultColumn::SteadyState);
    }
    // The model's fraction is what the rule reads.
    const KineticRecord* r = KineticRecordOf(b.ws, 3, 1);
    ASSERT_NE(r, nullptr);
    double lowest = 1;
    for (const KineticCurveRecord& c : r->curves)
        lowest = std::min(lowest, c.boundFraction);
    EXPECT_NEAR(lowest, 1 - std::exp(-(3e4 * 1e-8 + 3e-3) * (170 - kStart - 2 * kDelay)), 0.03);
}

// The binding export carries the kinetic constants, as the kinetics table
// shows them, and the affinity table's mark.
TEST(KineticsStage, BindingExportCarriesTheKinetics) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    Prepare(b, run, 170);
    for (int fc = 2; fc <= 4; ++fc) {
        b.ws.settings.FitFcTab = fc;
        FitCheckClick(b.pipe, true);
    }
    b.ws.settings.flowCellFit[2].kinFit = false; // flow cell 2 without kinetics
    b.pipe.RunPipeline(StageOffrate);
    b.ws.showTimeCurves = false;
    b.ws.showConcCurves = true;
    b.ws.resultShown = true;
    b.pipe.RunPipeline(StageResult);
    // One concentration plot per flow cell: all of them together.
    std::ostringstream out;
    int groups = 0;
    for (size_t g = 0; g < b.ws.resultGroups.size(); ++g)
        if (b.ws.resultGroups[g].kind == ResultKind::Concentration) {
            ASSERT_TRUE(ExportGroup(out, b.ws, static_cast<int>(g), ExportLayout::Binding, "", {}));
            ++groups;
        }
    ASSERT_EQ(groups, 3);
    const std::string text = out.str();
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        const AnalyteKinetics k = KineticsResults(b.ws, fc).analytes[0];
        std::string line = "Kinetics";
        const char* labels[] = {"", "ka", "kd", "KD", "Rmax", "t1/2", "residual SD", "quality"};
        for (size_t c = 1; c < KineticsColumns().size(); ++c)
            line += std::string("\t") + labels[c] + "\t" + KineticCellText(k, KineticsColumns()[c]);
        EXPECT_EQ(text.find(line + "\n") != std::string::npos, fc != 2) << line << "\n" << text;
    }
    // Flow cell 3's KD line says what its affinity row says; 4 reached
    // steady state, 2 has no kinetics to judge by.
    const AffinityTexts t3 = AffinityTableTexts(b.ws, 1, 3), t4 = AffinityTableTexts(b.ws, 1, 4);
    EXPECT_NE(text.find("KD\t" + t3.kd1 + "\tRmax\t" + t3.rmax1 + "\tnot at steady state\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("KD\t" + t4.kd1 + "\tRmax\t" + t4.rmax1 + "\n"), std::string::npos);
    EXPECT_EQ(text.find("steady state"), text.rfind("steady state")) << "one mark only";
}

// Without KinCheck nothing of the kinetics shows, and with it the other
// fits give what they gave before.
TEST(KineticsStage, KinCheckLeavesTheOtherFitsAsTheyWere) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench off, on;
    for (Bench* b : {&off, &on}) {
        LoadSimulated(*b, run);
        Settings& st = b->ws.settings;
        st.BoundCheck = true;
        st.StartBoundBox = "170";
        st.StopBoundBox = "178";
        st.userSetWindow[StageBound] = true;
        for (int fc = 2; fc <= 4; ++fc) {
            auto& f = st.flowCellFit[static_cast<size_t>(fc)];
            f.offFit = true;
            f.offStartUserSet = true;
            f.offStart = 181;
            f.injStart = "61";
            f.kinFit = b == &on;
        }
        b->pipe.RunPipeline(0);
        for (int fc = 2; fc <= 4; ++fc) {
            st.FitFcTab = fc;
            FitCheckClick(b->pipe, true);
        }
    }
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        const AnalyteOffrate a = AnalyteOffrateOf(off.ws, fc, 1),
                             c = AnalyteOffrateOf(on.ws, fc, 1);
        EXPECT_EQ(a.koff, c.koff);
        EXPECT_EQ(a.koffError, c.koffError);
        const StringGrid ga = AffinityGrid(AffinityResults(off.ws, fc));
        const StringGrid gc = AffinityGrid(AffinityResults(on.ws, fc));
        ASSERT_EQ(ga.ColCount() + 1, gc.ColCount());
        for (int col = 0; col < ga.ColCount(); ++col)
            EXPECT_EQ(ga.Cell(col, 1), gc.Cell(col, 1));
        EXPECT_TRUE(off.ws.kinetics[static_cast<size_t>(fc)].empty());
        EXPECT_EQ(KineticCellText(KineticsResults(off.ws, fc).analytes[0], ResultColumn::Ka), "");
        // Starting from the off-rate koff, the kinetics land near it.
        const KineticRecord* r = KineticRecordOf(on.ws, fc, 1);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->fit.Value("koff"), c.koff, 0.1 * c.koff);
    }
    EXPECT_EQ(off.ws.tabCaptions[PageOffrate], on.ws.tabCaptions[PageOffrate]);
}

TEST(KineticsStage, ControlsActOnTheFlowCellOfTheTab) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    LoadSimulated(b, run);
    b.pipe.RunPipeline(0);
    Settings& st = b.ws.settings;
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "3", true), "");
    EXPECT_EQ(b.pipe.Apply("KinCheck", "yes", true), "");
    EXPECT_TRUE(st.flowCellFit[3].kinFit);
    EXPECT_FALSE(st.flowCellFit[2].kinFit);
    EXPECT_NE(b.pipe.Apply("KinCheck", "maybe", true), "");
    // The immediate run fitted flow cell 3 with an injection start of 0
    // (the box is empty).
    ASSERT_NE(KineticRecordOf(b.ws, 3, 1), nullptr);
    EXPECT_EQ(KineticRecordOf(b.ws, 3, 1)->window.t0, 0.0);
    EXPECT_EQ(KineticRecordOf(b.ws, 2, 1), nullptr);

    // A typed start waits for the timer, and is undone like StartOffBox.
    const size_t timers = b.host.timerStarts.size();
    ASSERT_EQ(b.pipe.Apply("InjStartBox", "60.8", true), "");
    EXPECT_EQ(st.flowCellFit[3].injStart, "60.8");
    EXPECT_EQ(st.InjStartBox, "60.8");
    EXPECT_EQ(st.flowCellFit[2].injStart, "");
    EXPECT_EQ(b.host.timerStarts.size(), timers + 1);
    EXPECT_EQ(b.host.undoSteps.back(), "11 InjStartBox 60.8");
    EXPECT_EQ(ControlValue(b.ws, *FindControl("InjStartBox")), "60.8");
    b.pipe.DeferTimerFired();
    EXPECT_DOUBLE_EQ(KineticRecordOf(b.ws, 3, 1)->window.t0, 60.8);
    EXPECT_TRUE(KineticRecordOf(b.ws, 3, 1)->fit.fitted);
    // The other tab shows its own box.
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    EXPECT_EQ(st.InjStartBox, "");
    EXPECT_EQ(ControlValue(b.ws, *FindControl("KinCheck")), "0");
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "3", true), "");
    EXPECT_EQ(st.InjStartBox, "60.8");
    // Typing with KinCheck off starts no run.
    ASSERT_EQ(b.pipe.Apply("KinCheck", "0", true), "");
    EXPECT_TRUE(b.ws.kinetics[3].empty());
    const size_t before = b.host.timerStarts.size();
    ASSERT_EQ(b.pipe.Apply("InjStartBox", "61", true), "");
    EXPECT_EQ(b.host.timerStarts.size(), before);
    // A reset forgets it all.
    b.ws.Reset();
    EXPECT_FALSE(st.flowCellFit[3].kinFit);
    EXPECT_EQ(st.flowCellFit[3].injStart, "");
}

// Memory running out in a kinetic fit is the Offrate stage's error: its
// message, and the stage's fits switched off.
TEST(KineticsStage, OutOfMemoryIsTheOffrateStagesError) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    LoadSimulated(b, run);
    b.pipe.SetThreads(1);
    b.ws.settings.flowCellFit[3].kinFit = true;
    b.pipe.RunPipeline(0);
    ASSERT_NE(KineticRecordOf(b.ws, 3, 1), nullptr);
    // No off-rate fit is on: the first block is the kinetic fit's.
    FailAllocationAfter(1);
    b.pipe.RunPipeline(StageOffrate);
    FailAllocationAfter(0);
    EXPECT_TRUE(b.Said("An error occurred while calculating the Offrate.\nThe Offrate function has "
                       "been turned off."));
    EXPECT_FALSE(b.ws.settings.flowCellFit[3].kinFit);
    EXPECT_TRUE(b.ws.kinetics[3].empty());
}

// The model the Offrate page draws is the fitted one, bulk shift included.
TEST(KineticsStage, ModelValuesFollowTheFit) {
    KineticRecord r;
    r.window = {10, 70};
    r.fit.fitted = true;
    r.fit.value = {1e5, 1e-2, 30};
    KineticCurveRecord c;
    c.source = 0;
    c.conc = 1e-7;
    c.profile = ConcentrationProfile::Injection(10, 70, 1e-7);
    r.curves = {c};
    CurveTerms terms;
    terms.bulk = 2.5;
    terms.offset = 0.3;
    r.fit.curves = {terms};
    const KineticConstants k{1e5, 1e-2, 30};
    EXPECT_EQ(KineticModelValue(r, 0, 5), 0.0);
    EXPECT_NEAR(KineticModelValue(r, 0, 40), KineticResponse(k, 1e-7, r.window, 40) + 2.5 + 0.3,
                1e-12);
    EXPECT_NEAR(KineticModelValue(r, 0, 90), KineticResponse(k, 1e-7, r.window, 90) + 0.3, 1e-12);
    EXPECT_EQ(KineticModelValue(r, 1, 40), 0.0);
    r.fit.fitted = false;
    EXPECT_EQ(KineticModelValue(r, 0, 40), 0.0);
}

// KinBulkGroup: Auto gives a bulk shift only where no reference was
// subtracted; None never, Per curve always. The other modes pass as set.
TEST(KineticsStage, ModesFollowTheFlowCellsSettings) {
    Settings s;
    s.RefButton = 1;
    EXPECT_FALSE(KineticModesOf(s, 2).bulk);
    EXPECT_TRUE(KineticModesOf(s, 1).bulk); // the reference cell itself
    s.RefButton = 0;
    EXPECT_TRUE(KineticModesOf(s, 2).bulk);
    s.flowCellFit[2].kinBulk = 1;
    EXPECT_FALSE(KineticModesOf(s, 2).bulk);
    s.RefButton = 1;
    s.flowCellFit[2].kinBulk = 2;
    EXPECT_TRUE(KineticModesOf(s, 2).bulk);
    const KineticModes defaults = KineticModesOf(s, 3);
    EXPECT_TRUE(defaults.offset);
    EXPECT_FALSE(defaults.localRmax || defaults.drift);
    s.flowCellFit[3].kinOffset = false;
    s.flowCellFit[3].kinLocal = true;
    s.flowCellFit[3].kinDrift = true;
    const KineticModes set = KineticModesOf(s, 3);
    EXPECT_FALSE(set.offset);
    EXPECT_TRUE(set.localRmax && set.drift);
}

// What the settings ask for reaches the fit: per-curve bulk shifts where
// Per curve is chosen on a referenced flow cell, no offsets where they are
// switched off, and the flow cells left alone fit as before, to the bit.
TEST(KineticsStage, ModesReachTheFitAndTheJson) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    Prepare(b, run, 170);
    auto terms = [&](int fc) { return KineticRecordOf(b.ws, fc, 1)->fit.curves; };
    for (int fc = 2; fc <= 4; ++fc) {
        ASSERT_NE(KineticRecordOf(b.ws, fc, 1), nullptr);
        ASSERT_TRUE(KineticRecordOf(b.ws, fc, 1)->fit.fitted);
        for (const CurveTerms& c : terms(fc)) {
            // The reference was subtracted: Auto fits no bulk shift.
            EXPECT_TRUE(std::isnan(c.bulk) && std::isnan(c.drift) && std::isnan(c.rmax));
            EXPECT_TRUE(std::isfinite(c.offset) && c.offsetError > 0);
        }
    }
    const double kon4 = KineticRecordOf(b.ws, 4, 1)->fit.Value("kon");
    b.ws.settings.flowCellFit[2].kinBulk = 2;
    b.ws.settings.flowCellFit[3].kinOffset = false;
    b.pipe.RunPipeline(StageOffrate);
    ASSERT_TRUE(KineticRecordOf(b.ws, 2, 1)->fit.fitted);
    ASSERT_TRUE(KineticRecordOf(b.ws, 3, 1)->fit.fitted);
    for (const CurveTerms& c : terms(2))
        EXPECT_TRUE(std::isfinite(c.bulk) && c.bulkError > 0);
    for (const CurveTerms& c : terms(3))
        EXPECT_TRUE(std::isnan(c.offset) && std::isnan(c.offsetError));
    EXPECT_TRUE(KineticRecordOf(b.ws, 2, 1)->modes.bulk);
    EXPECT_EQ(KineticRecordOf(b.ws, 4, 1)->fit.Value("kon"), kon4);

    std::ostringstream out;
    JsonWriter j(out);
    j.BeginObject();
    WriteConstantsJson(j, b.ws);
    j.EndObject();
    const JsonValue kinetics = *ParseJson(out.str()).Member("kinetics");
    ASSERT_EQ(kinetics.items.size(), 3u);
    for (const JsonValue& cell : kinetics.items) {
        const int fc = static_cast<int>(cell.Member("flowCell")->number);
        const JsonValue& a = cell.Member("analytes")->items[0];
        EXPECT_EQ(a.Member("model")->text, "1:1");
        const JsonValue* curves = a.Member("curves");
        ASSERT_NE(curves, nullptr);
        ASSERT_EQ(curves->items.size(), 5u);
        double injection = 0;
        for (const JsonValue& c : curves->items) {
            EXPECT_GT(c.Member("injection")->number, injection);
            injection = c.Member("injection")->number;
            EXPECT_EQ(c.Member("bulk")->kind == JsonValue::Number, fc == 2) << fc;
            EXPECT_EQ(c.Member("offset")->kind == JsonValue::Number, fc != 3) << fc;
            EXPECT_EQ(c.Member("drift")->kind, JsonValue::Null);
        }
    }
}

// The export's "Kinetics" line of another model names it and labels its
// parameters as the table of models does.
TEST(KineticsStage, BindingExportLabelsTheModelsParameters) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120));
    Bench b;
    Prepare(b, run, 170);
    b.ws.showTimeCurves = false;
    b.ws.showConcCurves = true;
    b.ws.resultShown = true;
    b.pipe.RunPipeline(StageResult);
    // Flow cell 3's record as a heterogeneous ligand's fit would leave it.
    KineticModelFit& f = b.ws.kinetics[3][0].fit;
    f.model = KineticModelId::HeterogeneousLigand;
    f.value = {2e5, 1e-2, 30, 5e4, 1e-3, 12};
    f.error = {2e3, 1e-4, 0.5, 1e3, 2e-5, 0.4};
    f.KD2 = 2e-8;
    f.KD2Error = 1e-9;
    std::ostringstream out;
    for (size_t g = 0; g < b.ws.resultGroups.size(); ++g) {
        if (b.ws.resultGroups[g].kind == ResultKind::Concentration) {
            ASSERT_TRUE(ExportGroup(out, b.ws, static_cast<int>(g), ExportLayout::Binding, "", {}));
        }
    }
    const AnalyteKinetics k = KineticsResults(b.ws, 3).analytes[0];
    std::string line = "Kinetics (heterogeneous ligand)";
    const char* labels[] = {"",     "ka1",   "kd1",   "ka2",      "kd2",      "KD",
                            "KD2",  "Rmax1", "Rmax2", "t1/2", "t1/2 (2)", "residual SD",
                            "quality"};
    const std::vector<ResultColumn> columns = KineticsColumns(KineticModelId::HeterogeneousLigand);
    ASSERT_EQ(columns.size(), std::size(labels));
    for (size_t c = 1; c < columns.size(); ++c)
        line += std::string("\t") + labels[c] + "\t" + KineticCellText(k, columns[c]);
    EXPECT_NE(out.str().find(line + "\n"), std::string::npos) << line << "\n" << out.str();
    EXPECT_NE(line.find(RateText(5e4, 1e3)), std::string::npos);
}

} // namespace
} // namespace corvella::test

namespace corvella::test {
namespace {

// A run that ends below the Offrate stage (a Crop window without points)
// takes the kinetic fits with it: they belonged to curves that no longer
// exist, and a method saved now and opened again has none.
TEST(KineticsStage, ARunThatEndsBelowTakesTheFitsWithIt) {
    const sim::SimulatedRun run = sim::Simulate(Spec(kCells, 1e-6, std::sqrt(10.0), 5, 120, 22));
    Bench b;
    Prepare(b, run, 170);
    ASSERT_NE(KineticRecordOf(b.ws, 2, 1), nullptr);
    ASSERT_EQ(b.pipe.Apply("StopCropBox", "-28", true), "");
    ASSERT_EQ(b.pipe.Apply("CropCheck", "1", true), "");
    EXPECT_EQ(KineticRecordOf(b.ws, 2, 1), nullptr);
    EXPECT_FALSE(KineticsResults(b.ws, 2).analytes.empty() &&
                 KineticsResults(b.ws, 2).analytes[0].Fitted());
    // A later kinetics control cannot bring them back over the failed Crop.
    ASSERT_EQ(b.pipe.Apply("KinBulkGroup", "2", true), "");
    EXPECT_EQ(KineticRecordOf(b.ws, 2, 1), nullptr);
    // A window with points fits them again.
    ASSERT_EQ(b.pipe.Apply("StopCropBox", "", true), "");
    ASSERT_EQ(b.pipe.Apply("CropCheck", "0", true), "");
    EXPECT_NE(KineticRecordOf(b.ws, 2, 1), nullptr);
}

} // namespace
} // namespace corvella::test
