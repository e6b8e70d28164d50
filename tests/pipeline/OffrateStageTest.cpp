#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "RunBuilder.h"
#include "data/NumberFormat.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Results.h"

namespace corvella::test {
namespace {

// Association from 60 s to the injection end, then dissociation.
struct Kinetics {
    double ka, koff, rmax, conc;
    double At(double t, double tEnd) const {
        const double kobs = ka * conc + koff, req = rmax * ka * conc / kobs;
        if (t < 60) return 0;
        if (t <= tEnd) return req * (1 - std::exp(-kobs * (t - 60)));
        return req * (1 - std::exp(-kobs * (tEnd - 60))) * std::exp(-koff * (t - tEnd));
    }
};

// Injection i: scheme row i of column 1 holds its concentration and analyte.
void Scheme(Workspace& ws, const std::vector<std::pair<double, int>>& injections, int analytes) {
    Settings& s = ws.settings;
    s.RowUpDown = 20;
    s.SchemeGrid.Resize(2, 21);
    s.MWGrid.Resize(2, 21);
    for (size_t i = 0; i < injections.size(); ++i) {
        s.SchemeGrid.SetCell(1, static_cast<int>(i) + 1, FormatExponent(injections[i].first, 6));
        s.MWGrid.SetCell(1, static_cast<int>(i) + 1, std::to_string(injections[i].second));
    }
    s.CompoundUpDown = analytes;
    s.CompoundGrid.Resize(2, analytes + 1);
    ws.InvalidateInjectionIndex();
}

TEST(OffrateStage, RecoversKoffPerAnalyteAndDrawsTheDecay) {
    const double tEnd = 180;
    std::mt19937 rng(21);
    std::normal_distribution<double> noise(0, 0.4);
    const double koffs[2] = {0.01, 0.003};
    std::vector<Curve> run;
    std::vector<std::pair<double, int>> injections;
    int inj = 0;
    for (int a = 0; a < 2; ++a)
        for (double f : {0.1, 0.3, 1.0, 3.0, 10.0}) {
            const Kinetics k{1e5, koffs[a], 40, f * koffs[a] / 1e5};
            ++inj;
            injections.push_back({k.conc, a + 1});
            run.push_back(
                Sampled(2, inj, 401, 0, 1, [&](double t) { return k.At(t, tEnd) + noise(rng); }));
            // The reference cell sees nothing.
            run.push_back(Sampled(1, inj, 401, 0, 1, [&](double) { return noise(rng); }));
        }
    Workspace ws;
    Load(ws, run);
    Scheme(ws, injections, 2);
    auto& cell = ws.settings.flowCellFit[2];
    cell.offFit = true;
    cell.offStartUserSet = true;
    cell.offStart = tEnd;
    ws.settings.OffFcTab = 2;
    Pipeline p(ws);
    p.RunPipeline(0);

    double koff = 0, error = 0;
    for (int a = 1; a <= 2; ++a) {
        ASSERT_TRUE(OffrateOf(ws, 2, a, koff, error)) << a;
        EXPECT_NEAR(koff, koffs[a - 1], 0.05 * koffs[a - 1]) << a;
        EXPECT_GT(error, 0);
        EXPECT_LT(error, 0.05 * koff);
    }
    // The reference cell's curves take no part.
    EXPECT_FALSE(OffrateOf(ws, 1, 1, koff, error));

    // Per analyte: five display copies, then five decays starting at t_end.
    const CurveSet& st = *ws.data.Stage(StageOffrate);
    EXPECT_EQ(st.Count(), 40);
    for (int c = 0; c < 5; ++c)
        EXPECT_EQ(st.Points(c), 401);
    for (int c = 5; c < 10; ++c) {
        ASSERT_GT(st.Points(c), 100);
        EXPECT_DOUBLE_EQ(st.Times(c)[0], tEnd);
        EXPECT_EQ(st.Flags(c) & flag::ColourMask, 3);
        // A fitted decay: every point on one exponential.
        const double* y = st.Responses(c);
        const double* t = st.Times(c);
        EXPECT_NEAR(y[50] / y[0], std::exp(-koffs[0] * (t[50] - t[0])), 0.02);
    }
    EXPECT_EQ(st.Points(20), 0);

    std::string a, b;
    OffrateTexts(ws, 2, 1, a, b);
    ASSERT_TRUE(OffrateOf(ws, 2, 1, koff, error));
    EXPECT_EQ(a.substr(0, a.find(' ')), FormatExponent(koff, 3));
    EXPECT_NE(a.find(" \xC2\xB1 "), std::string::npos);
    EXPECT_EQ(a.back(), '%');
    EXPECT_EQ(b.back(), 'm');
    FillOffrateTable(ws);
    EXPECT_EQ(ws.settings.OffrateGrid.Cell(0, 2), "Analyte 2");
    EXPECT_EQ(ws.settings.OffrateGrid.Cell(1, 1), a);

    // Off on the flow cell: the texts go.
    cell.offFit = false;
    OffrateTexts(ws, 2, 1, a, b);
    EXPECT_EQ(a, "");
}

TEST(OffrateResults, RecordsCarryTheFittedRateOfEachAnalyte) {
    // Analyte 1 dissociates at 0.004/s on flow cell 2; analyte 2 has only a
    // zero-concentration injection, so no curve; flow cell 3 is not fitted.
    const double tEnd = 180, koffTrue = 0.004;
    std::mt19937 rng(8);
    std::normal_distribution<double> noise(0, 0.3);
    std::vector<Curve> run;
    std::vector<std::pair<double, int>> injections;
    int inj = 0;
    for (double f : {0.3, 1.0, 3.0}) {
        const Kinetics k{1e5, koffTrue, 40, f * koffTrue / 1e5};
        injections.push_back({k.conc, 1});
        ++inj;
        run.push_back(Sampled(2, inj, 401, 0, 1, [&](double t) { return k.At(t, tEnd) + noise(rng); }));
        run.push_back(Sampled(3, inj, 401, 0, 1, [&](double t) { return k.At(t, tEnd) + noise(rng); }));
    }
    injections.push_back({0, 2});
    run.push_back(Sampled(2, ++inj, 401, 0, 1, [&](double) { return noise(rng); }));
    Workspace ws;
    Load(ws, run);
    Scheme(ws, injections, 2);
    ws.settings.CompoundGrid.SetCell(1, 1, "cpd1");
    auto& cell = ws.settings.flowCellFit[2];
    cell.offFit = cell.offStartUserSet = true;
    cell.offStart = tEnd;
    Pipeline p(ws);
    p.RunPipeline(0);

    const FlowCellOffrate r = OffrateResults(ws, 2, 2);
    EXPECT_TRUE(r.offFit);
    ASSERT_EQ(r.analytes.size(), 2u);
    const AnalyteOffrate& a = r.analytes[0];
    EXPECT_EQ(a.name, "cpd1");
    EXPECT_TRUE(a.hasCurve && a.Shown() && a.Fitted() && a.Plausible());
    EXPECT_NEAR(a.koff, koffTrue, 0.05 * koffTrue);
    EXPECT_GT(a.koffError, 0);
    EXPECT_DOUBLE_EQ(a.HalfLife(), std::log(2.0) / a.koff);
    double koff = 0, error = 0;
    ASSERT_TRUE(OffrateOf(ws, 2, 1, koff, error));
    EXPECT_EQ(a.koff, koff);
    EXPECT_EQ(a.koffError, error);

    const AnalyteOffrate& b = r.analytes[1];
    EXPECT_FALSE(b.hasCurve);
    EXPECT_EQ(OffrateText(b), "");
    EXPECT_EQ(OffrateNameText(b), "Analyte 2");
    const AnalyteOffrate off = AnalyteOffrateOf(ws, 3, 1);
    EXPECT_FALSE(off.offFit);
    EXPECT_FALSE(off.Shown());

    // The page's table is the records' texts.
    ws.settings.OffFcTab = 2;
    FillOffrateTable(ws);
    const StringGrid& g = ws.settings.OffrateGrid;
    EXPECT_EQ(g.Cell(1, 0), "Offrate(1/s)");
    EXPECT_EQ(g.Cell(0, 1), "cpd1");
    EXPECT_EQ(g.Cell(1, 1), OffrateText(a));
    EXPECT_EQ(g.Cell(2, 1), HalfLifeText(a));
    EXPECT_EQ(g.Cell(2, 1).back(), 'm'); // about 173 s
    EXPECT_EQ(g.Cell(1, 2), "");
}

TEST(OffrateStage, CutsTheDissociationPhaseAtTheInjectionEnd) {
    // Times 0..20; t_end 10: the line through points 3..8 is extrapolated to
    // 10, points from 12 on follow until the first negative response.
    Curve c = Sampled(2, 1, 21, 0, 1, [](double t) { return t <= 10 ? 2 * t : 30 - t; });
    c.r[15] = -1;
    c.codes.assign(21, 0);
    c.codes[13] = 2; // hidden from the off-rate copy
    Workspace ws;
    Load(ws, {c});
    Scheme(ws, {{1e-6, 1}}, 1);
    auto& cell = ws.settings.flowCellFit[2];
    cell.offFit = true;
    cell.offStartUserSet = true;
    cell.offStart = 10;
    Pipeline p(ws);
    p.RunPipeline(0);
    const CurveSet& st = *ws.data.Stage(StageOffrate);
    // The display copy (the hidden point left out), then the cut curve:
    // 12 replaced by the line's value at 10, 13 hidden, 14, then 15 < 0.
    EXPECT_EQ(st.Points(0), 20);
    ASSERT_EQ(st.Points(1), 2);
    EXPECT_DOUBLE_EQ(st.Times(1)[0], 10);
    EXPECT_NEAR(st.Responses(1)[0], 20, 1e-9);
    EXPECT_EQ(st.PointIndex(1)[0], st.PointIndex(0)[12]);
    EXPECT_DOUBLE_EQ(st.Times(1)[1], 14);
    // 2 points for 2 parameters: not fitted.
    double koff = 1, error = 1;
    ASSERT_TRUE(OffrateOf(ws, 2, 1, koff, error));
    EXPECT_EQ(koff, 0);
    EXPECT_EQ(error, 0);
}

TEST(OffrateStage, NeedsEnoughPointsBeforeTheEnd) {
    CurveSet set(2, 10);
    // Last point before t_end - 2 has index 2: p - lo = 2, no curve.
    for (int i = 0; i < 10; ++i)
        set.Append(0, i, 10 - i);
    Workspace ws;
    Curve c = Sampled(1, 1, 10, 0, 1, [](double t) { return 10 - t; });
    Load(ws, {c});
    Scheme(ws, {{1e-6, 1}}, 1);
    ws.settings.flowCellFit[1].offFit = true;
    ws.settings.flowCellFit[1].offStartUserSet = true;
    ws.settings.flowCellFit[1].offStart = 4.5;
    Pipeline p(ws);
    p.RunPipeline(0);
    const CurveSet& st = *ws.data.Stage(StageOffrate);
    EXPECT_EQ(st.Points(0), 10); // the display copy
    EXPECT_EQ(st.Points(1), 0);  // no dissociation curve
}

TEST(FitOffrate, TooFewPointsGiveNothing) {
    CurveSet set(2, 4);
    for (int c = 0; c < 2; ++c) {
        set.Append(c, 10, 5);
        set.Append(c, 12, 4);
    }
    const OffrateResult r = FitOffrate(set, 0, 2, 10);
    EXPECT_FALSE(r.fitted);
    EXPECT_EQ(r.koff, 0);
    EXPECT_DOUBLE_EQ(set.Responses(0)[1], 4);
}

TEST(OffrateStage, InjectionEndDefaultsAndClamps) {
    Settings s;
    PlaceInjectionEnds(s, 0, 400);
    for (int fc = 1; fc <= 4; ++fc)
        EXPECT_DOUBLE_EQ(s.flowCellFit[size_t(fc)].offStart, 100);
    s.flowCellFit[2].offStartUserSet = true;
    s.flowCellFit[2].offStart = 1000;
    s.flowCellFit[3].offStartUserSet = true;
    s.flowCellFit[3].offStart = -20;
    s.flowCellFit[1].offStart = 7;
    PlaceInjectionEnds(s, 0, 400);
    // The user's ends stay; the fits use them moved inside the curves, and
    // say why.
    EXPECT_DOUBLE_EQ(s.flowCellFit[2].offStart, 1000);
    EXPECT_DOUBLE_EQ(s.flowCellFit[2].offStartUsed, 385);
    EXPECT_DOUBLE_EQ(s.flowCellFit[3].offStartUsed, 5);
    EXPECT_NE(s.flowCellFit[2].offStartNote.find("1000.00"), std::string::npos)
        << s.flowCellFit[2].offStartNote;
    // With some end set by the user, the others keep theirs.
    EXPECT_DOUBLE_EQ(s.flowCellFit[1].offStartUsed, 7);
    EXPECT_TRUE(s.flowCellFit[1].offStartNote.empty());
    // Inside the curves again, the user's end is used as it stands.
    PlaceInjectionEnds(s, 0, 2000);
    EXPECT_DOUBLE_EQ(s.flowCellFit[2].offStartUsed, 1000);
    EXPECT_TRUE(s.flowCellFit[2].offStartNote.empty());
}

TEST(OffrateStage, DurationTexts) {
    EXPECT_EQ(FormatTime(17.333), "17.33s");
    EXPECT_EQ(FormatTime(std::log(2.0) / 0.001), "11.55m");
    EXPECT_EQ(FormatTime(7200), "2.00h");
    EXPECT_EQ(FormatTime(60), "1.00m");
}

TEST(OffratePage, TypedAndDraggedEndsAreTheUsers) {
    Workspace ws;
    Load(ws, {Sampled(2, 1, 50, 0, 1, [](double t) { return t; })});
    RecordingHost host;
    Pipeline p(ws, &host);
    ws.settings.OffFcTab = 3;
    StartOffBoxChange(p, "42");
    EXPECT_TRUE(ws.settings.flowCellFit[3].offStartUserSet);
    EXPECT_DOUBLE_EQ(ws.settings.flowCellFit[1].offStart, 42);
    EXPECT_TRUE(host.timerStarts.empty()); // off-phase fit off: no re-run
    ws.settings.flowCellFit[3].offFit = true;
    OffEndLineDragged(p, 37.5);
    EXPECT_DOUBLE_EQ(ws.settings.flowCellFit[3].offStart, 37.5);
    EXPECT_EQ(host.undoSteps.back(), "11 StartOffBox " + FormatNumber("", 37.5));
    EXPECT_EQ(host.timerStarts.size(), 1u);
    EXPECT_EQ(ws.pendingStage, StageOffrate);
}

} // namespace
TEST(OffratePage, WithoutTheFitItFiltersTheInputThroughItsOwnWords) {
    std::vector<Curve> run;
    std::vector<std::pair<double, int>> injections;
    for (int inj = 1; inj <= 4; ++inj) {
        injections.push_back({inj % 2 ? 1e-6 : 0.0, 1});
        for (int fc = 1; fc <= 3; ++fc)
            run.push_back(Sampled(fc, inj, 50, 0, 1, [&](double t) { return t * fc; }));
    }
    Workspace ws;
    Load(ws, run);
    Scheme(ws, injections, 1);
    ws.settings.OffFcTab = 2;
    Pipeline p(ws);
    p.RunPipeline(0);
    const int input = ws.data.PreviousStage(StageBound);
    const CurveSet& in = *ws.data.Stage(input);
    std::vector<int> before;
    for (int c = 0; c < in.Count(); ++c)
        before.push_back(in.Flags(c));

    OffratePageShow(ws);
    // The stage's own words are the other pages' too: they stay as they were.
    for (int c = 0; c < in.Count(); ++c)
        EXPECT_EQ(in.Flags(c), before[static_cast<size_t>(c)]) << c;
    // The page's words show the samples of the tab's flow cell only, with
    // the curves' other bits.
    ASSERT_EQ(ws.offrateDisplayFlags.size(), static_cast<size_t>(in.Count()));
    int shown = 0;
    for (int c = 0; c < in.Count(); ++c) {
        const int word = ws.offrateDisplayFlags[static_cast<size_t>(c)];
        const int src = in.Source(c);
        const bool sample = ws.data.raw.flowCell[static_cast<size_t>(src)] == 2 &&
                            ws.ConcentrationOf(ws.data.raw.injection[static_cast<size_t>(src)]) > 0;
        EXPECT_EQ((word & flag::Filtered) == 0, sample) << c;
        EXPECT_EQ(word & ~flag::Filtered, before[static_cast<size_t>(c)] & ~flag::Filtered) << c;
        shown += sample;
    }
    EXPECT_EQ(shown, 2);
    EXPECT_FALSE(ws.warnings[PageOffrate].visible);
}

} // namespace corvella::test
