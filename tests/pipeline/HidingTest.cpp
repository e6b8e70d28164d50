// Taking data out and putting it back: the hide dialog's lists and checks,
// "Hide Curve", hidden points and bound values, and the binding plots'
// hover and double click.
#include <gtest/gtest.h>

#include <cmath>

#include "SchemeRun.h"
#include "pipeline/FitStage.h"
#include "pipeline/Hiding.h"

namespace corvella::test {
namespace {

// Two flow cells per injection, ten scheme rows, two named analytes:
// injections 1-3 analyte 1, 4-6 analyte 2, 11 (row 1 of column B) a blank.
struct HideRun {
    Bench b;
    HideRun() {
        std::vector<Curve> run;
        for (int inj : {1, 2, 3, 4, 5, 6, 11})
            for (int cell = 1; cell <= 2; ++cell)
                run.push_back(Sampled(cell, inj, 30, 0, 1, [=](double t) { return inj + cell + 0.1 * t; }));
        std::vector<std::string> scheme(11, "---");
        std::vector<int> analytes(11, 1);
        const char* conc[] = {"1uM", "2uM", "1uM", "5nM", "10nM", "5nM"};
        for (int i = 0; i < 6; ++i) {
            scheme[static_cast<size_t>(i)] = conc[i];
            analytes[static_cast<size_t>(i)] = i < 3 ? 1 : 2;
        }
        scheme[10] = "0";
        LoadWithScheme(b, run, scheme, analytes);
        Settings& st = b.ws.settings;
        st.CompoundGrid.Resize(4, 3);
        st.CompoundGrid.SetCell(1, 1, "cpd A");
        st.CompoundGrid.SetCell(1, 2, "cpd B");
        st.CompoundUpDown = 2;
        st.LigandGrid.SetCell(1, 1, "ref");
        st.LigandGrid.SetCell(1, 2, "kinase");
        b.pipe.RunPipeline(0);
    }
    std::vector<std::string> Texts(HideListBy by) const {
        std::vector<std::string> v;
        for (const HideItem& i : HideListItems(b.ws, by)) v.push_back(i.text);
        return v;
    }
    // Check the items whose text is given, then Hide or Show.
    int Apply(HideListBy by, const std::vector<std::string>& texts, bool hide) {
        const auto items = HideListItems(b.ws, by);
        std::vector<bool> checked;
        for (const HideItem& i : items)
            checked.push_back(std::find(texts.begin(), texts.end(), i.text) != texts.end());
        return HideListApply(b.ws, by, items, checked, hide);
    }
    CellMarker Marker(const StringGrid& g, int injection) const {
        const auto at = b.pipe.SchemeCellOf(injection);
        return g.Marker(at.col, at.row);
    }
    bool RawHidden(int c) const { return b.ws.data.Stage(0)->Flags(c) & flag::HiddenInjection; }
};

// Raw curve c's points that reach a stage.
int PointsIn(const Workspace& ws, int stage, int rawCurve) {
    const CurveSet* s = ws.data.Stage(stage);
    for (int c = 0; s && c < s->Count(); ++c)
        if (s->Source(c) == rawCurve) return s->Points(c);
    return -1;
}

} // namespace

// ---- The hide dialog ---------------------------------------------------------------

TEST(HideDialog, ListsEveryGroupingWithItsTexts) {
    HideRun r;
    EXPECT_EQ(r.Texts(HideListBy::Analyte), (std::vector<std::string>{"cpd A", "cpd B"}));
    EXPECT_EQ(r.Texts(HideListBy::Flowcell), (std::vector<std::string>{"ref", "kinase", "~Flow cell 3", "~Flow cell 4"}));
    const auto inj = r.Texts(HideListBy::Injection);
    // Void cells (injections 7-10) are left out; a label of three characters
    // is followed by fewer spaces.
    ASSERT_EQ(inj.size(), 7u);
    EXPECT_EQ(inj[0], "Inj A1      (1uM)");
    EXPECT_EQ(inj[5], "Inj A6      (5nM)");
    EXPECT_EQ(inj[6], "Inj B1      (0)");
    r.b.ws.settings.SchemeGrid.SetCell(0, 1, "10");
    EXPECT_EQ(r.Texts(HideListBy::Injection)[0], "Inj A10    (1uM)");
    const auto curves = r.Texts(HideListBy::Curve);
    ASSERT_EQ(curves.size(), 14u);
    EXPECT_EQ(curves.front(), "Curve 1");
    EXPECT_EQ(curves.back(), "Curve 14");
    // Each concentration once, largest first.
    EXPECT_EQ(r.Texts(HideListBy::Concentration),
              (std::vector<std::string>{"2.00uM", "1.00uM", "10.0nM", "5.00nM", "0"}));
}

TEST(HideDialog, HiddenGroupsAreMarkedAndShowBringsThemBack) {
    HideRun r;
    const int curvesBefore = r.b.ws.data.Count(1);
    // All six curves of analyte 2 (injections 4-6 on both cells).
    EXPECT_EQ(r.Apply(HideListBy::Analyte, {"cpd B"}, true), 6);
    EXPECT_EQ(r.Texts(HideListBy::Analyte), (std::vector<std::string>{"cpd A", "~cpd B"}));
    // The other lists see the same curves hidden.
    EXPECT_EQ(r.Texts(HideListBy::Injection)[3], "~Inj A4      (5nM)");
    EXPECT_EQ(r.Texts(HideListBy::Curve)[6], "~Curve 7");
    EXPECT_EQ(r.Texts(HideListBy::Curve)[5], "Curve 6");
    // Hiding again changes no curve.
    EXPECT_EQ(r.Apply(HideListBy::Analyte, {"~cpd B"}, true), 0);

    HideDialogClosed(r.b.pipe);
    EXPECT_EQ(r.b.ws.data.Count(1), curvesBefore - 6);
    for (int inj = 1; inj <= 6; ++inj) {
        const CellMarker want = inj >= 4 ? CellMarker::Hidden : CellMarker::None;
        EXPECT_EQ(r.Marker(r.b.ws.settings.SchemeGrid, inj), want) << inj;
        EXPECT_EQ(r.Marker(r.b.ws.settings.MWGrid, inj), want) << inj;
    }
    EXPECT_GE(r.b.host.refreshes, 1);

    EXPECT_EQ(r.Apply(HideListBy::Analyte, {"~cpd B"}, false), 6);
    HideDialogClosed(r.b.pipe);
    EXPECT_EQ(r.b.ws.data.Count(1), curvesBefore);
    EXPECT_EQ(r.Marker(r.b.ws.settings.SchemeGrid, 5), CellMarker::None);
    EXPECT_EQ(r.Texts(HideListBy::Analyte), (std::vector<std::string>{"cpd A", "cpd B"}));
}

TEST(HideDialog, ByFlowCellInjectionCurveAndConcentration) {
    HideRun r;
    EXPECT_EQ(r.Apply(HideListBy::Flowcell, {"ref"}, true), 7);
    for (int c = 0; c < 14; ++c) EXPECT_EQ(r.RawHidden(c), c % 2 == 0) << c;
    // Only cell 2 is left of each injection: no cell is marked.
    HideDialogClosed(r.b.pipe);
    EXPECT_EQ(r.Marker(r.b.ws.settings.SchemeGrid, 2), CellMarker::None);
    r.Apply(HideListBy::Flowcell, {"~ref"}, false);

    EXPECT_EQ(r.Apply(HideListBy::Injection, {"Inj A2      (2uM)"}, true), 2);
    EXPECT_TRUE(r.RawHidden(2) && r.RawHidden(3));
    EXPECT_EQ(r.Apply(HideListBy::Curve, {"Curve 1"}, true), 1);
    EXPECT_TRUE(r.RawHidden(0));
    EXPECT_FALSE(r.RawHidden(1));

    // A concentration whose curves are all hidden stays in the list, marked,
    // so that it can be shown again by the same list.
    EXPECT_EQ(r.Apply(HideListBy::Concentration, {"5.00nM"}, true), 4);
    const auto conc = r.Texts(HideListBy::Concentration);
    EXPECT_EQ(conc, (std::vector<std::string>{"~2.00uM", "1.00uM", "10.0nM", "~5.00nM", "0"}));
    EXPECT_EQ(r.Apply(HideListBy::Concentration, {"~5.00nM", "~2.00uM"}, false), 6);
    for (int c : {2, 3, 6, 7, 10, 11}) EXPECT_FALSE(r.RawHidden(c)) << c;
}

TEST(HideChecks, PlainAndShiftClicks) {
    HideChecks h;
    h.Reset(6);
    h.Click(1, false);
    EXPECT_EQ(h.checked, (std::vector<bool>{false, true, false, false, false, false}));
    // Shift below the last clicked: the items after it take its state.
    h.Click(3, true);
    EXPECT_EQ(h.checked, (std::vector<bool>{false, true, true, true, false, false}));
    // Shift above the last clicked item changes nothing.
    h.Click(0, true);
    EXPECT_EQ(h.checked, (std::vector<bool>{false, true, true, true, false, false}));
    EXPECT_EQ(h.lastClicked, 3);
    // A plain click unchecks one; Shift below the list runs to the last item
    // with the unchecked state.
    h.Click(2, false);
    h.Click(99, true);
    EXPECT_EQ(h.checked, (std::vector<bool>{false, true, false, false, false, false}));
    h.Reset(3);
    // Shift before any click acts as a plain click.
    h.Click(2, true);
    EXPECT_EQ(h.checked, (std::vector<bool>{false, false, true}));
}

// ---- Hide Curve ------------------------------------------------------------------

TEST(HideCurve, TogglesTheCurveAndKeepsItsCellInLine) {
    HideRun r;
    Settings& st = r.b.ws.settings;
    const auto at = r.b.pipe.SchemeCellOf(2); // raw curves 2 and 3
    ToggleCurveHidden(r.b.pipe, 2);
    EXPECT_TRUE(r.RawHidden(2));
    EXPECT_EQ(r.Marker(st.SchemeGrid, 2), CellMarker::None); // curve 3 is left
    EXPECT_EQ(PointsIn(r.b.ws, 1, 2), -1);
    st.SchemeGrid.SetMarker(at.col, at.row, CellMarker::Selected);
    st.MWGrid.SetMarker(at.col, at.row, CellMarker::Selected);
    ToggleCurveHidden(r.b.pipe, 3);
    EXPECT_EQ(r.Marker(st.SchemeGrid, 2), CellMarker::SelectedHidden);
    EXPECT_EQ(r.Marker(st.MWGrid, 2), CellMarker::SelectedHidden);
    // Taking one back: the injection shows again, and stays selected.
    ToggleCurveHidden(r.b.pipe, 3);
    EXPECT_FALSE(r.RawHidden(3));
    EXPECT_EQ(r.Marker(st.SchemeGrid, 2), CellMarker::Selected);
    EXPECT_EQ(PointsIn(r.b.ws, 1, 3), 30);
    // A curve that does not exist changes nothing.
    ToggleCurveHidden(r.b.pipe, 99);
    ToggleCurveHidden(r.b.pipe, -1);
    EXPECT_TRUE(r.RawHidden(2));
}

// ---- Hidden points ---------------------------------------------------------------

TEST(HidePoints, PointsHiddenOnTheZeroPageLeaveStageTwoOnAndComeBack) {
    HideRun r;
    r.b.ws.settings.ZeroCheck = true;
    r.b.ws.settings.StartZeroBox = "0";
    r.b.ws.settings.StopZeroBox = "5";
    r.b.ws.settings.CropCheck = true;
    r.b.ws.settings.StartCropBox = "0";
    r.b.ws.settings.StopCropBox = "29";
    r.b.pipe.RunPipeline(0);
    // Raw curve 1 (injection 1, cell 2) runs from 3.0 to 5.9; in stage 2 it
    // is zeroed. Points at t = 10..12 of the zeroed curve lie near 1.0..1.2.
    PointTarget t;
    t.stage = StageZero;
    t.flowCell = 2;
    t.analyte = 1;
    // Curves of analyte 1 on cell 2 (injections 1-3 and the blank, which
    // the analyte grid gives analyte 1 too) lie at the same zeroed values.
    EXPECT_EQ(HidePoints(r.b.pipe, t, 9.5, 0.5, 12.5, 1.5, true), 4 * 3);
    const int* codes = r.b.ws.data.Stage(0)->HideCodes(1);
    EXPECT_EQ(codes[10], 11);
    EXPECT_EQ(codes[12], 11);
    EXPECT_EQ(codes[9], 0);
    EXPECT_EQ(r.b.ws.data.Stage(0)->HideCodes(0)[10], 0); // cell 1 was filtered
    EXPECT_EQ(r.b.ws.data.Stage(0)->HideCodes(7)[10], 0); // analyte 2 too
    EXPECT_EQ(r.b.ws.data.Stage(0)->Points(1), 30);       // the data plot keeps them
    EXPECT_EQ(PointsIn(r.b.ws, 1, 1), 30);
    EXPECT_EQ(PointsIn(r.b.ws, 2, 1), 27);
    EXPECT_EQ(PointsIn(r.b.ws, 3, 1), 27);

    // A rectangle without width or height does nothing.
    EXPECT_EQ(HidePoints(r.b.pipe, t, 10, 0.5, 10, 1.5, false), 0);
    EXPECT_EQ(HidePoints(r.b.pipe, t, 9.5, 1, 12.5, 1, false), 0);
    EXPECT_EQ(PointsIn(r.b.ws, 2, 1), 27);
    // Hidden on the Crop page: from stage 3 on. The points already gone
    // from stage 2 are not there to be caught.
    PointTarget later = t;
    later.stage = StageCrop;
    EXPECT_EQ(HidePoints(r.b.pipe, later, 5.5, -1, 10.5, 1.5, true), 4 * 4);
    codes = r.b.ws.data.Stage(0)->HideCodes(1);
    EXPECT_EQ(codes[10], 11);
    EXPECT_EQ(codes[6], 10);
    EXPECT_EQ(PointsIn(r.b.ws, 2, 1), 27);
    EXPECT_EQ(PointsIn(r.b.ws, 3, 1), 23);

    // The hidden points have left the plots that hid them; Unhide over the
    // same area where they still show (the corners in the other order)
    // restores them.
    EXPECT_EQ(HidePoints(r.b.pipe, later, 10.5, 1.5, 5.5, -1, false), 0);
    EXPECT_EQ(HidePoints(r.b.pipe, t, 10.5, 1.5, 5.5, -1, false), 4 * 4);
    EXPECT_EQ(PointsIn(r.b.ws, 3, 1), 27);
    EXPECT_EQ(HidePoints(r.b.pipe, t, 12.5, 1.5, 9.5, 0.5, false), 0);
    t.stage = StageCut;
    EXPECT_EQ(HidePoints(r.b.pipe, t, 9.5, 3.5, 12.5, 14.5, false), 4 * 3);
    EXPECT_EQ(PointsIn(r.b.ws, 2, 1), 30);
    for (int j = 0; j < 30; ++j) EXPECT_EQ(r.b.ws.data.Stage(0)->HideCodes(1)[j], 0) << j;
}

TEST(HidePoints, OnlyTheCurvesThePlotShowsAndNothingWithoutTheStage) {
    HideRun r;
    PointTarget t;
    t.stage = StageCut;
    t.shownSources.assign(14, 0);
    t.shownSources[5] = 1; // injection 3, cell 2: 5.0 .. 7.9
    EXPECT_EQ(HidePoints(r.b.pipe, t, -1, 0, 100, 100, true), 30);
    EXPECT_LT(PointsIn(r.b.ws, 1, 5), 1);
    EXPECT_EQ(PointsIn(r.b.ws, 1, 4), 30);
    t.shownSources.clear();
    t.stage = StageBlank; // never ran
    EXPECT_EQ(HidePoints(r.b.pipe, t, -1, 0, 100, 100, true), 0);
    t.stage = 40;
    EXPECT_EQ(HidePoints(r.b.pipe, t, -1, 0, 100, 100, true), 0);
}

// The off-rate stage draws a dissociation phase's first point from a line
// and, once fitted, its points from the model: a rectangle over those hides
// nothing of the curve's own points.
TEST(HidePoints, OffratePlotHidesOnlyTheCurvesOwnPoints) {
    Bench b;
    std::vector<Curve> run;
    for (int inj = 1; inj <= 3; ++inj)
        run.push_back(Sampled(2, inj, 100, 0, 1, [=](double t) {
            const double a = 20.0 * inj;
            if (t < 49) return a;
            if (t < 52) return 0.5 * a; // a dip the line through the plateau passes over
            return a * std::exp(-0.05 * (t - 50));
        }));
    LoadWithScheme(b, run, {"1uM", "2uM", "3uM"}, {1, 1, 1});
    Settings& st = b.ws.settings;
    st.CompoundGrid.Resize(4, 2);
    st.CompoundUpDown = 1;
    auto& f = st.flowCellFit[2];
    f.offFit = true;
    f.offStartUserSet = true;
    f.offStart = 50;
    st.OffFcTab = 2;
    b.pipe.RunPipeline(0);
    const CurveSet* off = b.ws.data.Stage(StageOffrate);
    ASSERT_TRUE(off);
    ASSERT_GT(off->Count(), 3);
    PointTarget t;
    t.stage = StageOffrate;
    t.flowCell = 2;
    // Around (50, 60): the third curve's dissociation phase starts there.
    EXPECT_EQ(HidePoints(b.pipe, t, 49.5, 50, 50.5, 70, true), 0);
    for (int j = 0; j < 100; ++j) EXPECT_EQ(b.ws.data.Stage(0)->HideCodes(2)[j], 0) << j;
    // The curve's own points are hidden as anywhere else.
    EXPECT_EQ(HidePoints(b.pipe, t, 10.5, 59, 12.5, 61, true), 2);
    EXPECT_EQ(b.ws.data.Stage(0)->HideCodes(2)[11], 2);
}

// ---- Bound values -----------------------------------------------------------------

namespace {

// One flow cell (2, no reference), one analyte at ten concentrations on a
// one-site curve (Rmax 80, KD 1 uM), and an outlier at 3 uM.
struct BoundValues {
    Bench b;
    static constexpr double kRmax = 80, kKd = 1e-6;
    std::vector<double> conc;
    BoundValues() {
        std::vector<Curve> run;
        std::vector<std::string> scheme;
        for (int i = 0; i < 11; ++i) {
            const double c = i < 10 ? 0.1e-6 * std::pow(1.6, i) : 3e-6;
            conc.push_back(c);
            const double level = i < 10 ? kRmax * c / (kKd + c) : 20;
            // Noise that does not average out, so the fit has residuals.
            run.push_back(Sampled(2, i + 1, 30, 0, 1, [=](double t) {
                return level * (1 + 0.01 * std::sin(i + 0.1 * t)) + 0.3 * ((i * 7) % 3 - 1);
            }));
            char text[32];
            std::snprintf(text, sizeof text, "%.6guM", c * 1e6);
            scheme.push_back(text);
        }
        LoadWithScheme(b, run, scheme, std::vector<int>(11, 1));
        Settings& st = b.ws.settings;
        st.CompoundGrid.Resize(4, 2);
        st.CompoundGrid.SetCell(1, 1, "cpd A");
        st.CompoundUpDown = 1;
        st.BoundCheck = true;
        st.StartBoundBox = "10";
        st.StopBoundBox = "19";
        st.userSetWindow[StageBound] = true;
        st.flowCellFit[2].fit = true;
        st.FitFcTab = 2;
        for (auto& f : b.ws.data.raw.fit) f.options = fitopt::FitKd1;
        b.pipe.RunPipeline(0);
    }
    const CurveSet& Records() const { return *b.ws.data.Stage(StageBound); }
    double FittedKd() const { return b.ws.data.Stage(StageFit)->Times(0)[1]; }
    int RecordOf(int rawCurve) const {
        for (int r = 0; r < Records().Count(); ++r)
            if (Records().Source(r) == rawCurve) return r;
        return -1;
    }
};

// Least squares of a one-site curve through the records left in, each
// weighted by its number of points: Rmax solved for every KD, KD by golden
// section on log KD.
double IndependentKd(const CurveSet& records) {
    auto rss = [&](double logKd, double& rmax) {
        const double kd = std::pow(10.0, logKd);
        double sfy = 0, sff = 0;
        for (int r = 0; r < records.Count(); ++r) {
            if (records.Flags(r) & flag::HiddenBound) continue;
            const double n = records.HideCodes(r)[0], x = records.Times(r)[0];
            const double f = x / (kd + x);
            sfy += n * f * records.Responses(r)[0];
            sff += n * f * f;
        }
        rmax = sfy / sff;
        double s = 0;
        for (int r = 0; r < records.Count(); ++r) {
            if (records.Flags(r) & flag::HiddenBound) continue;
            const double n = records.HideCodes(r)[0], x = records.Times(r)[0];
            const double e = records.Responses(r)[0] - rmax * x / (kd + x);
            s += n * e * e;
        }
        return s;
    };
    double lo = -9, hi = -3, rmax = 0;
    const double g = (std::sqrt(5.0) - 1) / 2;
    for (int k = 0; k < 200 && hi - lo > 1e-13; ++k) {
        const double a = hi - g * (hi - lo), c = lo + g * (hi - lo);
        if (rss(a, rmax) < rss(c, rmax))
            hi = c;
        else
            lo = a;
    }
    return std::pow(10.0, (lo + hi) / 2);
}

} // namespace

TEST(BoundValues, ExcludingAnOutlierGivesTheKdOfAFitWithoutIt) {
    BoundValues v;
    ASSERT_EQ(v.Records().Count(), 11);
    const double withOutlier = v.FittedKd();
    // With the outlier the fit is poor and stops at its own tolerance sooner.
    EXPECT_NEAR(withOutlier / IndependentKd(v.Records()), 1, 1e-3);

    // A rectangle around the outlier on a log axis: 3 uM, 20 RU.
    PointTarget t;
    t.stage = StageFit;
    t.binding = true;
    t.logAxis = true;
    t.flowCell = 2;
    v.b.ws.activePage = PageFit;
    const int refreshes = v.b.host.refreshes;
    EXPECT_EQ(HidePoints(v.b.pipe, t, std::log10(2.9e-6), 15, std::log10(3.1e-6), 25, true), 1);
    EXPECT_TRUE(v.b.ws.data.Stage(0)->Flags(10) & flag::HiddenBound);
    // The bit reached the stages below the records, and the records.
    const CurveSet* below = v.b.ws.data.Stage(v.b.ws.data.PreviousStage(StageBound));
    ASSERT_TRUE(below);
    EXPECT_TRUE(below->Flags(10) & flag::HiddenBound);
    EXPECT_TRUE(v.Records().Flags(v.RecordOf(10)) & flag::HiddenBound);
    EXPECT_GT(v.b.host.refreshes, refreshes);
    const double without = v.FittedKd();
    EXPECT_NEAR(without / IndependentKd(v.Records()), 1, 1e-6);
    EXPECT_GT(std::fabs(without / withOutlier - 1), 0.05);
    EXPECT_NEAR(without, BoundValues::kKd, 0.05 * BoundValues::kKd);

    // On a linear axis the same rectangle in log units catches nothing.
    t.logAxis = false;
    EXPECT_EQ(HidePoints(v.b.pipe, t, std::log10(2.9e-6), 15, std::log10(3.1e-6), 25, false), 0);
    // Another flow cell's filter leaves it alone.
    t.flowCell = 3;
    EXPECT_EQ(HidePoints(v.b.pipe, t, 2.9e-6, 15, 3.1e-6, 25, false), 0);
    t.flowCell = 0;
    EXPECT_EQ(HidePoints(v.b.pipe, t, 2.9e-6, 15, 3.1e-6, 25, false), 1);
    // Back to the fit with the outlier (which starts from the last fit's
    // Rmax, so it stops at a slightly different point of its tolerance).
    EXPECT_NEAR(v.FittedKd() / withOutlier, 1, 1e-4);
}

TEST(BoundValues, DoubleClickTogglesAndHoverHighlights) {
    BoundValues v;
    v.b.ws.activePage = PageBound;
    const double before = v.FittedKd();
    const int r = v.RecordOf(10);
    bool hidden = false;
    EXPECT_EQ(BoundPlotDoubleClick(v.b.pipe, StageBound, r, hidden), 10);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(v.Records().Flags(r) & flag::HiddenBound);
    EXPECT_NE(v.FittedKd(), before);
    EXPECT_EQ(BoundPlotDoubleClick(v.b.pipe, StageBound, r, hidden), 10);
    EXPECT_FALSE(hidden);
    EXPECT_FALSE(v.b.ws.data.Stage(0)->Flags(10) & flag::HiddenBound);
    EXPECT_NEAR(v.FittedKd() / before, 1, 1e-4);
    EXPECT_NEAR(v.FittedKd() / IndependentKd(v.Records()), 1, 1e-3);
    EXPECT_EQ(BoundPlotDoubleClick(v.b.pipe, StageBound, -1, hidden), -1);

    // Hover: the record and the input plot's curve of the same raw curve.
    const int input = v.b.ws.data.PreviousStage(StageBound);
    bool changed = false;
    EXPECT_EQ(BoundPlotMouseOver(v.b.ws, StageBound, v.RecordOf(3), input, changed),
              "cpd A  [410nM]");
    EXPECT_TRUE(changed);
    const CurveSet& in = *v.b.ws.data.Stage(input);
    for (int c = 0; c < in.Count(); ++c)
        EXPECT_EQ((in.Flags(c) & flag::Highlighted) != 0, in.Source(c) == 3) << c;
    for (int q = 0; q < v.Records().Count(); ++q)
        EXPECT_EQ((v.Records().Flags(q) & flag::Highlighted) != 0, q == v.RecordOf(3)) << q;
    BoundPlotMouseOver(v.b.ws, StageBound, v.RecordOf(3), input, changed);
    EXPECT_FALSE(changed);
    // Off every point: no tip, no highlight.
    EXPECT_EQ(BoundPlotMouseOver(v.b.ws, StageBound, -1, input, changed), "");
    EXPECT_TRUE(changed);
    for (int c = 0; c < in.Count(); ++c) EXPECT_FALSE(in.Flags(c) & flag::Highlighted) << c;
}

} // namespace corvella::test
