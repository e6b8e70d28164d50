#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "../fit/DenseInverse.h"
#include "RunBuilder.h"
#include "fit/Affinity.h"
#include "pipeline/FitStage.h"
#include "pipeline/Hiding.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"

namespace corvella::test {
namespace {

// One bound record as the Bound stage would leave it.
struct BoundRec {
    int fc = 2;
    int analyte = 1;
    double conc = 1e-6;
    int n = 20;
    double sumY = 0, sumY2 = 0;
    int options = fitopt::FitKd1;
    bool excluded = false;
};

// n responses of `mean` with Gaussian noise, pooled into sum and sum of squares.
BoundRec Pooled(int fc, int analyte, double conc, double mean, double noise, std::mt19937& rng,
                int n = 20) {
    std::normal_distribution<double> d(0.0, noise);
    BoundRec r;
    r.fc = fc;
    r.analyte = analyte;
    r.conc = conc;
    r.n = n;
    for (int i = 0; i < n; ++i) {
        const double y = mean + (noise > 0 ? d(rng) : 0.0);
        r.sumY += y;
        r.sumY2 += y * y;
    }
    return r;
}

double OneSite(double rmax, double kd, double x) {
    return rmax * x / (x + kd);
}

// A loaded workspace with one raw curve per record and stage 9 holding the
// records with the group estimates of the Bound stage.
void BoundRun(Workspace& ws, const std::vector<BoundRec>& recs, int analytes) {
    std::vector<Curve> raw;
    for (size_t i = 0; i < recs.size(); ++i) {
        Curve c;
        c.flowCell = recs[i].fc;
        c.injection = static_cast<int>(i) + 1;
        c.t = {0};
        c.r = {0};
        raw.push_back(c);
    }
    Load(ws, raw);
    Settings& s = ws.settings;
    s.BoundCheck = true;
    s.CompoundUpDown = analytes;
    s.CompoundGrid.Resize(2, analytes + 1);
    for (int k = 1; k <= analytes; ++k)
        s.CompoundGrid.SetCell(1, k, "cpd" + std::to_string(k));
    const int n = static_cast<int>(recs.size());
    ws.data.AllocateStage(StageBound, n, bound::Slots);
    CurveSet& b = *ws.data.Stage(StageBound);
    for (int i = 0; i < n; ++i) {
        const BoundRec& r = recs[static_cast<size_t>(i)];
        double* t = b.Times(i);
        double* y = b.Responses(i);
        int* c = b.HideCodes(i);
        t[0] = r.conc;
        t[3] = std::log10(r.conc);
        y[0] = r.sumY / r.n;
        y[4] = r.sumY;
        y[5] = r.sumY2;
        c[0] = r.n;
        c[1] = i + 1;
        c[2] = r.analyte;
        c[3] = r.fc;
        b.Points(i) = bound::Slots;
        b.Source(i) = i;
        b.Flags(i) = flag::BoundRecord | ((r.fc - 1) << 4) |
                     ((r.analyte * 4 + r.fc - 4) << flag::GroupShift) |
                     (r.excluded ? flag::HiddenBound : 0);
        ws.data.raw.fit[static_cast<size_t>(i)].options = r.options;
    }
    for (int i = 0; i < n; ++i) {
        double max = 0, logs = 0;
        int m = 0;
        for (int j = 0; j < n; ++j) {
            if (b.HideCodes(j)[2] != b.HideCodes(i)[2] || b.HideCodes(j)[3] != b.HideCodes(i)[3])
                continue;
            max = std::max(max, b.Responses(j)[0]);
            logs += b.Times(j)[3];
            ++m;
        }
        b.Responses(i)[1] = max;
        b.Responses(i)[6] = max * 0.5;
        b.Times(i)[1] = b.Times(i)[6] = std::pow(10.0, std::trunc(logs / m));
    }
}

// Residual sum of squares of the fitted records of one flow cell, from the
// constants written back into stage 10.
double ResidualSum(const Workspace& ws, int fc) {
    const CurveSet& st = *ws.data.Stage(StageFit);
    double rss = 0;
    for (int r = 0; r < st.Count(); ++r) {
        if (st.HideCodes(r)[3] != fc) continue;
        const double* t = st.Times(r);
        const double* y = st.Responses(r);
        double f = OneSite(y[1], t[1], t[0]);
        if (st.HideCodes(r)[fitslot::Kd2Options] & 1) f += OneSite(y[6], t[6], t[0]);
        rss += y[5] - 2 * f * y[4] + st.HideCodes(r)[0] * f * f;
    }
    return rss;
}

int FirstRecord(const Workspace& ws, int fc, int analyte) {
    const CurveSet& st = *ws.data.Stage(StageFit);
    for (int r = 0; r < st.Count(); ++r)
        if (st.HideCodes(r)[3] == fc && st.HideCodes(r)[2] == analyte) return r;
    return -1;
}

const double kConcFactors[] = {0.1, 0.2, 0.4, 0.8, 1.6, 3.2, 6.4, 10.0};

TEST(FitStage, RecoversOneSiteConstantsAndTheirStandardErrors) {
    std::mt19937 rng(7);
    const double rmax = 80, kd[2] = {2.5e-6, 4e-8};
    std::vector<BoundRec> recs;
    for (int a = 0; a < 2; ++a)
        for (double f : kConcFactors)
            recs.push_back(
                Pooled(2, a + 1, f * kd[a], OneSite(rmax, kd[a], f * kd[a]), 0.01 * rmax, rng));
    Workspace ws;
    BoundRun(ws, recs, 2);
    ws.settings.flowCellFit[2].fit = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);

    EXPECT_TRUE(ws.settings.flowCellFit[2].fit);
    EXPECT_TRUE(ws.settings.flowCellFit[2].fitMessage.empty());
    const double fittedRmax = ws.settings.flowCellFit[2].rmax;
    EXPECT_NEAR(fittedRmax, rmax, 0.03 * rmax);

    // Independent covariance: finite-difference Jacobian over every raw point
    // (each record stands for n identical rows), parameters R, KD1, KD2.
    const CurveSet& st = *ws.data.Stage(StageFit);
    const double theta[3] = {fittedRmax, st.Times(FirstRecord(ws, 2, 1))[1],
                             st.Times(FirstRecord(ws, 2, 2))[1]};
    std::vector<std::vector<double>> jtj(3, std::vector<double>(3, 0.0));
    for (int r = 0; r < st.Count(); ++r) {
        const double x = st.Times(r)[0];
        const int a = st.HideCodes(r)[2];
        double g[3] = {0, 0, 0};
        for (int j : {0, a}) {
            double up[3] = {theta[0], theta[1], theta[2]}, dn[3] = {theta[0], theta[1], theta[2]};
            const double h = theta[j] * 1e-6;
            up[j] += h;
            dn[j] -= h;
            g[j] = (OneSite(up[0], up[a], x) - OneSite(dn[0], dn[a], x)) / (2 * h);
        }
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                jtj[size_t(i)][size_t(j)] += st.HideCodes(r)[0] * g[i] * g[j];
    }
    const auto cov = Inverse(jtj);
    const double s2 = ResidualSum(ws, 2) / (16 * 20 - 3);
    const double seR = std::sqrt(s2 * cov[0][0]);
    EXPECT_NEAR(ws.settings.flowCellFit[2].rmaxError, seR, 0.02 * seR);

    for (int a = 1; a <= 2; ++a) {
        const int r = FirstRecord(ws, 2, a);
        const double fitted = st.Times(r)[1], se = st.Times(r)[2];
        const double truth = kd[a - 1];
        EXPECT_NEAR(fitted, truth, 0.05 * truth) << "analyte " << a;
        EXPECT_LT(std::fabs(fitted - truth), 3 * se) << "analyte " << a;
        const double independent = std::sqrt(s2 * cov[size_t(a)][size_t(a)]);
        EXPECT_NEAR(se, independent, 0.02 * independent) << "analyte " << a;
        // Every record of the analyte carries the same constants.
        for (int q = 0; q < st.Count(); ++q)
            if (st.HideCodes(q)[2] == a) {
                EXPECT_DOUBLE_EQ(st.Times(q)[1], fitted);
                EXPECT_DOUBLE_EQ(st.Responses(q)[1], fittedRmax);
            }
    }
}

// Holding the Rmax after a fit: the held value has no standard error, in
// the flow cell's settings and in the records that use it (else the error
// of the earlier fit would be reported beside a value nobody fitted).
TEST(FitStage, HeldRmaxHasNoStandardError) {
    std::mt19937 rng(11);
    std::vector<BoundRec> recs;
    for (double f : kConcFactors)
        recs.push_back(Pooled(2, 1, f * 1e-6, OneSite(50, 1e-6, f * 1e-6), 0.5, rng));
    Workspace ws;
    BoundRun(ws, recs, 2);
    ws.settings.flowCellFit[2].fit = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ASSERT_GT(ws.settings.flowCellFit[2].rmaxError, 0);
    ws.settings.FitFcTab = 2;
    ASSERT_EQ(p.Apply("Rmax1Box", "45", true), "");
    p.RunPipeline(StageFit);
    EXPECT_EQ(ws.settings.flowCellFit[2].rmax, 45);
    EXPECT_EQ(ws.settings.flowCellFit[2].rmaxError, 0);
    const CurveSet& st = *ws.data.Stage(StageFit);
    for (int r = 0; r < st.Count(); ++r) {
        EXPECT_EQ(st.Responses(r)[1], 45);
        EXPECT_EQ(st.Responses(r)[2], 0);
        EXPECT_GT(st.Times(r)[2], 0); // KD1 is still fitted, with its error
    }
}

TEST(FitStage, TwoSiteDataAreFittedBetterByTwoSites) {
    std::mt19937 rng(11);
    const double r1 = 50, r2 = 40, kd1 = 1e-8, kd2 = 3e-6;
    std::vector<BoundRec> recs;
    for (double x = 1e-9; x < 2e-4; x *= 2.2)
        recs.push_back(Pooled(1, 1, x, OneSite(r1, kd1, x) + OneSite(r2, kd2, x), 0.5, rng));
    double rss[2];
    for (int two = 0; two < 2; ++two) {
        for (auto& r : recs)
            r.options = two ? fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax1 |
                                  fitopt::FitRmax1 | fitopt::LocalRmax2 | fitopt::FitRmax2
                            : fitopt::FitKd1;
        Workspace ws;
        BoundRun(ws, recs, 1);
        ws.settings.flowCellFit[1].fit = true;
        ws.settings.flowCellFit[1].rmaxFitted = !two;
        Pipeline p(ws);
        p.RunPipeline(StageFit);
        ASSERT_TRUE(ws.settings.flowCellFit[1].fitMessage.empty()) << two;
        rss[two] = ResidualSum(ws, 1);
        if (two) {
            const double* t = ws.data.Stage(StageFit)->Times(0);
            EXPECT_NEAR(std::min(t[1], t[6]), kd1, 0.2 * kd1);
            EXPECT_NEAR(std::max(t[1], t[6]), kd2, 0.2 * kd2);
        }
    }
    EXPECT_LT(rss[1], 0.5 * rss[0]);
}

TEST(FitStage, RefusesTooFewPointsAndTooManyParameters) {
    {
        Workspace ws;
        std::mt19937 rng(1);
        BoundRun(ws, {Pooled(1, 1, 1e-6, 10, 0, rng), Pooled(1, 1, 2e-6, 15, 0, rng)}, 1);
        ws.settings.flowCellFit[1].fit = true;
        Pipeline p(ws);
        p.RunPipeline(StageFit);
        EXPECT_TRUE(ws.warnings[PageFit].visible);
        EXPECT_EQ(ws.warnings[PageFit].text, "Not enough points for fit for flowcell 1.");
        // Nothing fitted: the starting value stays, the fit stays on.
        EXPECT_DOUBLE_EQ(ws.data.Stage(StageFit)->Times(0)[1],
                         ws.data.Stage(StageBound)->Times(0)[1]);
        EXPECT_TRUE(ws.settings.flowCellFit[1].fit);
    }
    {
        Workspace ws;
        std::mt19937 rng(1);
        std::vector<BoundRec> recs;
        for (double x : {1e-6, 2e-6, 4e-6})
            recs.push_back(Pooled(3, 1, x, 10 * x / 1e-6, 0, rng));
        for (auto& r : recs)
            r.options = fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax2 | fitopt::FitRmax2;
        BoundRun(ws, recs, 1);
        ws.settings.flowCellFit[3].fit = true;
        Pipeline p(ws);
        p.RunPipeline(StageFit);
        EXPECT_EQ(ws.warnings[PageFit].text, "More parameters than points in fit for flowcell 3.");
    }
}

TEST(FitStage, FailedFitSwitchesTheFlowCellOffAndClearsItsOptions) {
    // A KD that starts at 0 has no derivative: the curvature is singular.
    Workspace ws;
    std::mt19937 rng(3);
    std::vector<BoundRec> recs;
    for (double x : {1e-6, 2e-6, 4e-6, 8e-6})
        recs.push_back(Pooled(2, 1, x, 5 + x * 1e6, 0.1, rng));
    BoundRun(ws, recs, 1);
    for (int r = 0; r < 4; ++r)
        ws.data.Stage(StageBound)->Times(r)[1] = 0;
    ws.data.raw.fit[0].value1 = 3;
    ws.settings.flowCellFit[2].fit = true;
    ws.settings.flowCellFit[2].allowLocal = true;
    ws.settings.flowCellFit[2].rmaxFitted = false;
    ws.settings.flowCellFit[2].rmax = 10;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    EXPECT_EQ(ws.warnings[PageFit].text, "Fit failed for flowcell 2.");
    EXPECT_FALSE(ws.settings.flowCellFit[2].fit);
    EXPECT_FALSE(ws.settings.flowCellFit[2].allowLocal);
    for (int r = 0; r < 4; ++r) {
        EXPECT_EQ(ws.data.raw.fit[size_t(r)].options, 0);
        EXPECT_EQ(ws.data.raw.fit[size_t(r)].value1, 0);
        EXPECT_EQ(ws.data.Stage(StageFit)->HideCodes(r)[fitslot::Kd1Options], 0);
    }
}

TEST(FitStage, KdAboveTheCapIsShownAsALowerBound) {
    // Largest concentration 10 mM: the cap 100 x 0.01 = 1 is raised to 1.5.
    Workspace ws;
    std::mt19937 rng(5);
    std::vector<BoundRec> recs;
    for (double x : {1e-3, 2e-3, 4e-3, 1e-2})
        recs.push_back(Pooled(1, 1, x, OneSite(100, 2.0, x), 0.001, rng));
    BoundRun(ws, recs, 1);
    ws.settings.flowCellFit[1].fit = true;
    ws.settings.flowCellFit[1].rmaxFitted = false;
    ws.settings.flowCellFit[1].rmax = 100;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    const double* t = ws.data.Stage(StageFit)->Times(0);
    EXPECT_NEAR(t[1], 2.0, 0.05);
    EXPECT_DOUBLE_EQ(t[4], -1.5);
    ws.settings.FitFcTab = 1;
    FillAffinityTable(ws);
    EXPECT_EQ(ws.settings.KmGrid.Cell(2, 1), ">1.5M");
}

TEST(FitStage, ExcludedRecordsAndOtherCellsStayOutOfTheFit) {
    std::mt19937 rng(9);
    std::vector<BoundRec> recs;
    for (double f : kConcFactors)
        recs.push_back(Pooled(2, 1, f * 1e-6, OneSite(60, 1e-6, f * 1e-6), 0, rng));
    // An outlier excluded by the user and a wild record on another flow cell.
    BoundRec outlier = Pooled(2, 1, 5e-7, 500, 0, rng);
    outlier.excluded = true;
    recs.push_back(outlier);
    recs.push_back(Pooled(3, 1, 5e-7, 900, 0, rng));
    Workspace ws;
    BoundRun(ws, recs, 1);
    ws.settings.flowCellFit[2].fit = true;
    ws.settings.FitFcTab = 3;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    const CurveSet& st = *ws.data.Stage(StageFit);
    EXPECT_NEAR(st.Times(0)[1], 1e-6, 1e-9);
    EXPECT_NEAR(ws.settings.flowCellFit[2].rmax, 60, 0.01);
    // Records of cells other than the tab's are filtered from the plot.
    EXPECT_TRUE(st.Flags(0) & flag::Filtered);
    EXPECT_FALSE(st.Flags(9) & flag::Filtered);
}

// ---- Table texts and page controls ------------------------------------------------

// Stage 10 with fitted-looking records, for the table.
void TableRun(Workspace& ws, bool twoSites) {
    std::mt19937 rng(2);
    std::vector<BoundRec> recs = {Pooled(1, 1, 1e-6, 30, 0, rng), Pooled(1, 2, 1e-6, 30, 0, rng)};
    BoundRun(ws, recs, 3);
    Pipeline p(ws);
    ws.settings.flowCellFit[1].fit = false;
    p.RunPipeline(StageFit);
    CurveSet& st = *ws.data.Stage(StageFit);
    for (int r = 0; r < 2; ++r) {
        double* t = st.Times(r);
        double* y = st.Responses(r);
        t[1] = t[4] = 1.25e-5;
        t[2] = 8.4e-7;
        y[1] = 55;
        y[2] = 1.5;
        if (twoSites && r == 0) {
            st.HideCodes(r)[fitslot::Kd2Options] = 1;
            t[6] = t[5] = 2e-7;
            t[7] = 1e-8;
            y[6] = 20;
            y[7] = 0.25;
            st.HideCodes(r)[fitslot::Site2Options] = 3;
        }
    }
    ws.settings.flowCellFit[1].fit = true;
    ws.settings.flowCellFit[1].rmax = 70;
    ws.settings.flowCellFit[1].rmaxError = 2;
}

TEST(AffinityTable, RowsColumnsAndCellTexts) {
    Workspace ws;
    TableRun(ws, true);
    auto& cell = ws.settings.flowCellFit[1];
    cell.percentBound = true;
    cell.allowLocal = true;
    StringGrid g = AffinityTable(ws, 1);
    ASSERT_EQ(g.ColCount(), 7);
    EXPECT_EQ(g.Cell(3, 0), "% Bound");
    EXPECT_EQ(g.Cell(4, 0), "Rmax");
    // Analyte 1 has two sites (second row), analyte 2 one, analyte 3 none.
    ASSERT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.Cell(0, 1), "cpd1");
    EXPECT_EQ(g.Cell(1, 1), "*");
    EXPECT_EQ(g.Cell(2, 1), "12.5uM \xC2\xB1 0.84");
    EXPECT_EQ(g.Cell(0, 2), "");
    EXPECT_EQ(g.Cell(1, 2), "#");
    EXPECT_EQ(g.Cell(2, 2), "200nM \xC2\xB1 10.0");
    // KD1 >= KD2: the % bound comes from site 2, in brackets on its row.
    EXPECT_EQ(g.Cell(3, 1), "---");
    EXPECT_EQ(g.Cell(3, 2).substr(0, 2), "( ");
    EXPECT_EQ(g.Cell(3, 2).substr(g.Cell(3, 2).size() - 2), " )");
    // Site 1 global with the cell's fitted Rmax; site 2 local and fitted.
    EXPECT_EQ(g.Cell(4, 1), "70.00 \xC2\xB1 2.00");
    EXPECT_EQ(g.Cell(5, 1), "");
    EXPECT_EQ(g.Cell(6, 1), "#");
    EXPECT_EQ(g.Cell(4, 2), "20.00 \xC2\xB1 0.25");
    EXPECT_EQ(g.Cell(5, 2), "*");
    EXPECT_EQ(g.Cell(6, 2), "*");
    EXPECT_EQ(g.Cell(0, 4), "cpd3");
    EXPECT_EQ(g.Cell(2, 4), "");

    // With a drug concentration of 0 nothing is bound.
    cell.drug = "0";
    g = AffinityTable(ws, 1);
    EXPECT_EQ(g.Cell(3, 3), "0.00 \xC2\xB1 0.00");
    // Fit off: only names and the two-site marks.
    cell.fit = false;
    g = AffinityTable(ws, 1);
    EXPECT_EQ(g.Cell(2, 1), "");
    EXPECT_EQ(g.Cell(1, 1), "*");
}

TEST(AffinityTable, RmaxControlsFollowTheUseOfTheGlobalRmax) {
    Workspace ws;
    TableRun(ws, false);
    ws.settings.FitFcTab = 1;
    EXPECT_EQ(RmaxBoxText(ws, 1), "70.00 \xC2\xB1 2.00");
    FillAffinityTable(ws);
    EXPECT_TRUE(ws.settings.Rmax1BoxEnabled);
    // Every record local: the global Rmax is unused, so it is held.
    for (int r = 0; r < 2; ++r)
        ws.data.Stage(StageFit)->HideCodes(r)[fitslot::Site1Options] = 2;
    FillAffinityTable(ws);
    EXPECT_FALSE(ws.settings.Rmax1BoxEnabled);
    EXPECT_FALSE(ws.settings.flowCellFit[1].rmaxFitted);
    EXPECT_EQ(RmaxBoxText(ws, 1), "70.00");
    ws.settings.flowCellFit[1].fit = false;
    EXPECT_EQ(RmaxBoxText(ws, 1), "70.00");
    ws.settings.flowCellFit[1].rmaxFitted = true;
    EXPECT_EQ(RmaxBoxText(ws, 1), "");
}

// The bound records of these tests are made without curves to rebuild
// them from: the run from the Bound stage that a table click leaves waiting
// (and that the next run does first) would find nothing to bind.
void DropWaitingBoundRun(Workspace& ws) { ws.pendingStage = kNoPendingStage; }

TEST(FitPage, FitCheckAndTableTogglesEditTheCurvesFitSettings) {
    Workspace ws;
    std::mt19937 rng(4);
    std::vector<BoundRec> recs;
    for (double f : kConcFactors) {
        recs.push_back(Pooled(1, 1, f * 1e-6, OneSite(60, 1e-6, f * 1e-6), 0.3, rng));
        recs.back().options = 0;
    }
    BoundRun(ws, recs, 1);
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ws.settings.FitFcTab = 1;
    FitCheckClick(p, true);
    EXPECT_EQ(ws.data.raw.fit[0].options, fitopt::FitKd1);
    EXPECT_NEAR(ws.data.Stage(StageFit)->Times(0)[1], 1e-6, 5e-8);

    IndependentCheckClick(p, true);
    FillAffinityTable(ws);
    ASSERT_EQ(ws.settings.KmGrid.ColCount(), 6);
    KmGridMouseDown(p, 1, 1); // "2": two sites
    KmGridMouseDown(p, 4, 1); // "L": local fitted Rmax1
    EXPECT_EQ(ws.data.raw.fit[3].options,
              fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax1 | fitopt::FitRmax1);
    KmGridSetEditText(p, 3, 1, "42");
    EXPECT_EQ(ws.data.raw.fit[5].value1, 42);
    EXPECT_EQ(ws.data.raw.fit[5].options & (fitopt::LocalRmax1 | fitopt::FitRmax1),
              fitopt::LocalRmax1);
    // Allow local off clears every local option; on again restores none.
    DropWaitingBoundRun(ws);
    IndependentCheckClick(p, false);
    EXPECT_EQ(ws.data.raw.fit[0].options, fitopt::FitKd1 | fitopt::TwoSites);
    IndependentCheckClick(p, true);
    EXPECT_EQ(ws.data.raw.fit[0].options & fitopt::AnyRmax, 0);

    FitCheckClick(p, false);
    EXPECT_EQ(ws.data.raw.fit[0].options, 0);
    EXPECT_FALSE(ws.settings.flowCellFit[1].fit);
}

TEST(FitPage, HoverAndDoubleClickMarkTheRecord) {
    Workspace ws;
    std::mt19937 rng(4);
    BoundRun(ws, {Pooled(1, 1, 2.5e-6, 10, 0, rng), Pooled(1, 1, 5e-6, 12, 0, rng)}, 1);
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    bool changed = false;
    EXPECT_EQ(BoundPlotMouseOver(ws, StageFit, 1, -1, changed), "cpd1  [5.00uM]");
    EXPECT_TRUE(changed);
    EXPECT_TRUE(ws.data.Stage(StageFit)->Flags(1) & flag::Highlighted);
    EXPECT_EQ(BoundPlotMouseOver(ws, StageFit, -1, -1, changed), "");
    EXPECT_FALSE(ws.data.Stage(StageFit)->Flags(1) & flag::Highlighted);
    bool hidden = false;
    EXPECT_EQ(BoundPlotDoubleClick(p, StageFit, 0, hidden), 0);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(ws.data.Stage(StageRaw)->Flags(0) & flag::HiddenBound);
}

TEST(FitSettings, PerFlowCellNamesActOnTheTabsFlowCell) {
    Workspace ws;
    Pipeline p(ws);
    Settings& s = ws.settings;
    auto set = [&](const char* name, const char* value) { return p.Apply(name, value, true).empty(); };
    EXPECT_TRUE(set("FitFcTab", "3"));
    EXPECT_TRUE(set("FitCheck", "1"));
    EXPECT_TRUE(set("Rmax1Box", "12.5"));
    EXPECT_TRUE(s.flowCellFit[3].fit);
    EXPECT_FALSE(s.flowCellFit[1].fit);
    EXPECT_DOUBLE_EQ(s.flowCellFit[3].rmax, 12.5);
    EXPECT_FALSE(s.flowCellFit[3].rmaxFitted);
    EXPECT_EQ(ControlValue(ws, *FindControl("FloatCheck")), "0");
    EXPECT_FALSE(set("FitFcTab", "5"));
    EXPECT_FALSE(set("FitCheck", "maybe"));

    EXPECT_TRUE(set("OffFcTab", "2"));
    EXPECT_TRUE(set("OffCheck", "on"));
    EXPECT_TRUE(set("StartOffBox", "55"));
    EXPECT_TRUE(s.flowCellFit[2].offFit);
    EXPECT_TRUE(s.flowCellFit[2].offStartUserSet);
    // Flow cells that follow the data take the typed end too.
    EXPECT_DOUBLE_EQ(s.flowCellFit[4].offStart, 55);
    EXPECT_TRUE(set("OffFcTab", "4"));
    EXPECT_TRUE(set("StartOffBox", "70"));
    EXPECT_DOUBLE_EQ(s.flowCellFit[2].offStart, 55);
    EXPECT_DOUBLE_EQ(s.flowCellFit[1].offStart, 70);
}

TEST(FitStage, ErrorInTheStageSwitchesEveryFitOff) {
    // A record whose source curve does not exist is a fault of the data.
    Workspace ws;
    RecordingMessages messages;
    ws.messages = &messages;
    std::mt19937 rng(4);
    BoundRun(ws,
             {Pooled(1, 1, 1e-6, 10, 0, rng), Pooled(1, 1, 2e-6, 12, 0, rng),
              Pooled(1, 1, 4e-6, 14, 0, rng)},
             1);
    ws.data.Stage(StageBound)->Source(1) = 99;
    ws.settings.flowCellFit[1].fit = ws.settings.flowCellFit[4].fit = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries[0].text, kAffinityFitLimits.errorText);
    EXPECT_EQ(messages.entries[0].caption, "Error");
    for (const auto& f : ws.settings.flowCellFit)
        EXPECT_FALSE(f.fit);
}

// ---- Results as records -------------------------------------------------------------

TEST(AffinityResults, RecordsCarryTheFittedConstantsOfEachAnalyte) {
    // Analyte 1: two sites, each with a fitted Rmax of its own; analyte 2:
    // one site on the flow cell's fitted Rmax, one record excluded;
    // analyte 3: no record at all.
    std::mt19937 rng(3);
    const double r1 = 50, r2 = 40, kd1 = 1e-8, kd2 = 3e-6, rmax = 60, kdB = 2e-6;
    std::vector<BoundRec> recs;
    for (double x = 1e-9; x < 2e-4; x *= 2.2) {
        recs.push_back(Pooled(1, 1, x, OneSite(r1, kd1, x) + OneSite(r2, kd2, x), 0.3, rng));
        recs.back().options = fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax1 |
                              fitopt::FitRmax1 | fitopt::LocalRmax2 | fitopt::FitRmax2;
    }
    for (double f : kConcFactors)
        recs.push_back(Pooled(1, 2, f * kdB, OneSite(rmax, kdB, f * kdB), 0.3, rng));
    recs.push_back(Pooled(1, 2, 5e-6, 500, 0, rng));
    recs.back().excluded = true;
    Workspace ws;
    BoundRun(ws, recs, 3);
    auto& cell = ws.settings.flowCellFit[1];
    cell.fit = cell.percentBound = true;
    cell.drug = "10uM";
    cell.protein = "50uM";
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ASSERT_TRUE(cell.fitMessage.empty()) << cell.fitMessage;

    const FlowCellAffinity r = AffinityResults(ws, 1);
    EXPECT_TRUE(r.fit && r.percentBound);
    EXPECT_DOUBLE_EQ(r.rmax, cell.rmax);
    EXPECT_NEAR(r.rmax, rmax, 0.03 * rmax);
    ASSERT_EQ(r.analytes.size(), 3u);
    const CurveSet& st = *ws.data.Stage(StageFit);

    const AnalyteAffinity& a = r.analytes[0];
    ASSERT_TRUE(a.HasRecord());
    EXPECT_EQ(a.record, FirstRecord(ws, 1, 1));
    EXPECT_EQ(a.name, "cpd1");
    EXPECT_TRUE(a.twoSites);
    EXPECT_NEAR(std::min(a.site1.kd, a.site2.kd), kd1, 0.2 * kd1);
    EXPECT_NEAR(std::max(a.site1.kd, a.site2.kd), kd2, 0.2 * kd2);
    EXPECT_DOUBLE_EQ(a.site1.kd, st.Times(a.record)[1]);
    EXPECT_DOUBLE_EQ(a.site2.kdError, st.Times(a.record)[7]);
    EXPECT_GT(a.site1.kdError, 0);
    EXPECT_TRUE(a.site1.rmaxLocal && a.site1.rmaxFitted && a.site2.rmaxLocal && a.site2.rmaxFitted);
    EXPECT_NEAR(a.site1.rmax + a.site2.rmax, r1 + r2, 0.05 * (r1 + r2));
    EXPECT_GT(a.site2.rmaxError, 0);
    EXPECT_EQ(a.curveOptions, recs[0].options);
    // % bound at each site's own KD; the table takes the smaller KD's.
    for (const AffinitySite* site : {&a.site1, &a.site2}) {
        EXPECT_EQ(site->bound, BoundState::Value);
        EXPECT_DOUBLE_EQ(site->percentBound, PercentBound("10uM", "50uM", site->kd));
        EXPECT_DOUBLE_EQ(site->percentBoundError,
                         PercentBoundError("10uM", "50uM", site->kd, site->kdError));
    }
    EXPECT_EQ(a.BoundSite().kd, std::min(a.site1.kd, a.site2.kd));

    const AnalyteAffinity& b = r.analytes[1];
    ASSERT_TRUE(b.HasRecord());
    EXPECT_EQ(b.points, 8); // the excluded record does not count
    EXPECT_FALSE(b.twoSites);
    EXPECT_NEAR(b.site1.kd, kdB, 0.05 * kdB);
    EXPECT_FALSE(b.site1.rmaxLocal);
    EXPECT_DOUBLE_EQ(b.site1.rmax, cell.rmax);
    EXPECT_DOUBLE_EQ(b.site1.rmaxError, cell.rmaxError);
    EXPECT_DOUBLE_EQ(b.site1.kdShown, b.site1.kd);

    EXPECT_FALSE(r.analytes[2].HasRecord());
    EXPECT_EQ(r.analytes[2].points, 0);
    EXPECT_EQ(r.analytes[2].name, "cpd3");

    // The table is these records through the column texts.
    const StringGrid g = AffinityTable(ws, 1);
    ASSERT_EQ(g.RowCount(), 5);
    EXPECT_EQ(g.Cell(2, 1), KdText(a.site1));
    EXPECT_EQ(g.Cell(2, 2), KdText(a.site2));
    EXPECT_EQ(g.Cell(3, 1), PercentBoundText(a, false));
    EXPECT_EQ(g.Cell(3, 2), PercentBoundText(a, true));
    EXPECT_EQ(g.Cell(2, 3), KdText(b.site1));
    EXPECT_EQ(g.Cell(2, 4), "");
}

TEST(AffinityResults, KdAboveTheCapGivesAnUpperBoundForThePercentBound) {
    Workspace ws;
    std::mt19937 rng(5);
    std::vector<BoundRec> recs;
    for (double x : {1e-3, 2e-3, 4e-3, 1e-2})
        recs.push_back(Pooled(1, 1, x, OneSite(100, 2.0, x), 0.001, rng));
    BoundRun(ws, recs, 1);
    auto& cell = ws.settings.flowCellFit[1];
    cell.fit = cell.percentBound = true;
    cell.rmaxFitted = false;
    cell.rmax = 100;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    const AnalyteAffinity a = AffinityResults(ws, 1).analytes[0];
    EXPECT_NEAR(a.site1.kd, 2.0, 0.05);
    EXPECT_TRUE(a.site1.AboveCap());
    EXPECT_DOUBLE_EQ(a.site1.kdShown, -1.5);
    EXPECT_EQ(a.site1.bound, BoundState::BelowCap);
    EXPECT_DOUBLE_EQ(a.site1.percentBound, PercentBound(cell.drug, cell.protein, 1.5));
    EXPECT_EQ(a.site1.percentBoundError, 0);
    EXPECT_EQ(AffinityTable(ws, 1).Cell(3, 1), PercentBoundText(a, false));
    EXPECT_EQ(PercentBoundText(a, false).substr(0, 2), "< ");
}

// Two analytes on flow cell 1, fitted, with local Rmax values allowed.
void LocalTableRun(Workspace& ws, Pipeline& p) {
    std::mt19937 rng(4);
    std::vector<BoundRec> recs;
    for (int k = 1; k <= 2; ++k)
        for (double f : kConcFactors) {
            recs.push_back(Pooled(1, k, f * 1e-6, OneSite(60, 1e-6, f * 1e-6), 0.3, rng));
            recs.back().options = 0;
        }
    BoundRun(ws, recs, 2);
    p.RunPipeline(StageFit);
    ws.settings.FitFcTab = 1;
    FitCheckClick(p, true);
    IndependentCheckClick(p, true);
    FillAffinityTable(ws);
}

int OptionsOf(const Workspace& ws, int analyte) {
    // Records (and raw curves) 0..7 are analyte 1's, 8..15 analyte 2's.
    return ws.data.raw.fit[static_cast<size_t>(analyte == 1 ? 0 : 8)].options;
}

TEST(FitPage, TableClicksFindTheAnalyteWhateverItsName) {
    // An unnamed analyte used to be taken for the previous analyte's second
    // site, so a click on its row changed the other analyte's options.
    for (int unnamed : {1, 2}) {
        SCOPED_TRACE(unnamed);
        Workspace ws;
        Pipeline p(ws);
        LocalTableRun(ws, p);
        ws.settings.CompoundGrid.SetCell(1, unnamed, "");
        FillAffinityTable(ws);
        ASSERT_EQ(ws.settings.KmGrid.RowCount(), 3);
        KmGridMouseDown(p, 4, 2); // "L" of analyte 2
        EXPECT_EQ(OptionsOf(ws, 2), fitopt::FitKd1 | fitopt::LocalRmax1 | fitopt::FitRmax1);
        EXPECT_EQ(OptionsOf(ws, 1), fitopt::FitKd1);
        KmGridSetEditText(p, 3, 1, "42"); // Rmax of analyte 1
        EXPECT_EQ(ws.data.raw.fit[0].value1, 42);
        EXPECT_EQ(ws.data.raw.fit[8].value1, 0);
    }
}

TEST(FitPage, TableClicksActOnlyOnToggleColumnsByRole) {
    Workspace ws;
    Pipeline p(ws);
    LocalTableRun(ws, p);
    auto& cell = ws.settings.flowCellFit[1];
    EXPECT_EQ(KmGridColumns(ws.settings), AffinityColumns(false, true));
    // Name, K^D and Rmax cells are no toggles.
    for (int col : {0, 2, 3}) {
        KmGridMouseDown(p, col, 1);
        EXPECT_EQ(OptionsOf(ws, 1), fitopt::FitKd1) << col;
    }
    // With "% Bound" shown the toggles move one column to the right.
    CalcBoundCheckClick(p, true);
    ASSERT_TRUE(cell.percentBound);
    EXPECT_EQ(KmGridColumn(ws.settings, 3), ResultColumn::PercentBound);
    EXPECT_EQ(KmGridColumn(ws.settings, 5), ResultColumn::Local);
    KmGridMouseDown(p, 4, 1); // the Rmax cell now
    EXPECT_EQ(OptionsOf(ws, 1), fitopt::FitKd1);
    KmGridMouseDown(p, 5, 1);
    EXPECT_EQ(OptionsOf(ws, 1), fitopt::FitKd1 | fitopt::LocalRmax1 | fitopt::FitRmax1);
    // The table shows the records, which follow at the deferred re-run (from
    // the fit here: these bound records have no curves to be rebuilt from).
    DropWaitingBoundRun(ws);
    p.RunPipeline(StageFit);
    FillAffinityTable(ws);
    ASSERT_EQ(ws.settings.KmGrid.Cell(6, 1), "*");
    KmGridMouseDown(p, 6, 1); // "F" off again
    EXPECT_EQ(OptionsOf(ws, 1), fitopt::FitKd1 | fitopt::LocalRmax1);
    // A table filled under other settings is not clicked by the new layout.
    cell.percentBound = false;
    EXPECT_EQ(KmGridColumn(ws.settings, 4), ResultColumn::Name);
    KmGridMouseDown(p, 4, 2);
    EXPECT_EQ(OptionsOf(ws, 2), fitopt::FitKd1);
}

// Memory running out anywhere in the fit, in the stage's tables or in the
// engine's, is said once, in the stage's words, and turns every fit off.
TEST(FitStage, RunningOutOfMemorySaysSoOnceAndSwitchesEveryFitOff) {
    int failedRuns = 0;
    bool reachedTheEnd = false;
    for (int failing = 1; failing <= 60 && !reachedTheEnd; ++failing) {
        std::mt19937 rng(5);
        std::vector<BoundRec> recs;
        for (double f : kConcFactors)
            recs.push_back(Pooled(2, 1, f * 1e-6, OneSite(50, 1e-6, f * 1e-6), 0.5, rng));
        Workspace ws;
        RecordingMessages messages;
        ws.messages = &messages;
        BoundRun(ws, recs, 2);
        ws.settings.flowCellFit[2].fit = true;
        Pipeline p(ws);
        FailAllocationAfter(failing);
        p.RunPipeline(StageFit);
        FailAllocationAfter(0);
        if (messages.entries.empty()) {
            // Past the last allocation the fit simply succeeds.
            EXPECT_TRUE(ws.settings.flowCellFit[2].fit) << failing;
            EXPECT_TRUE(ws.settings.flowCellFit[2].fitMessage.empty()) << failing;
            reachedTheEnd = true;
            continue;
        }
        ++failedRuns;
        ASSERT_EQ(messages.entries.size(), 1u) << failing;
        EXPECT_EQ(messages.entries[0].text, kAffinityFitLimits.errorText) << failing;
        EXPECT_EQ(messages.entries[0].caption, "Error");
        EXPECT_EQ(messages.entries[0].icon, MessageIcon::Warning);
        for (const auto& f : ws.settings.flowCellFit)
            EXPECT_FALSE(f.fit) << failing;
    }
    EXPECT_TRUE(reachedTheEnd);
    // The stage's four tables, the engine's four and the solver's three.
    EXPECT_GE(failedRuns, 11);
}

// A held KD, a held Rmax and the % bound worked out from a held KD are
// values the fit did not move: they are shown without an error, where a
// fitted value beside them keeps its own.
TEST(AffinityTable, HeldValuesAreShownWithoutAnError) {
    std::mt19937 rng(5);
    std::vector<BoundRec> recs;
    for (int a = 1; a <= 2; ++a)
        for (double f : kConcFactors) {
            recs.push_back(Pooled(2, a, f * 1e-6, OneSite(50, 1e-6, f * 1e-6), 0.5, rng));
            if (a == 1) recs.back().options = 0; // KD1 held at its start
        }
    Workspace ws;
    BoundRun(ws, recs, 2);
    Settings::FlowCellFit& cell = ws.settings.flowCellFit[2];
    cell.fit = true;
    cell.rmaxFitted = false;
    cell.rmax = 48;
    cell.percentBound = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ASSERT_TRUE(cell.fitMessage.empty()) << cell.fitMessage;

    const FlowCellAffinity r = AffinityResults(ws, 2);
    EXPECT_TRUE(r.analytes[0].site1.kdHeld);
    EXPECT_FALSE(r.analytes[1].site1.kdHeld);
    EXPECT_TRUE(r.analytes[0].site1.rmaxHeld && r.analytes[1].site1.rmaxHeld);
    const StringGrid g = AffinityGrid(r); // Name, 2, K^D, % Bound
    const std::string pm = "\u00B1";
    EXPECT_EQ(g.Cell(2, 1).find(pm), std::string::npos) << g.Cell(2, 1);
    EXPECT_NE(g.Cell(2, 1).find("M"), std::string::npos) << g.Cell(2, 1);
    EXPECT_EQ(g.Cell(3, 1).find(pm), std::string::npos) << g.Cell(3, 1);
    EXPECT_NE(g.Cell(2, 2).find(pm), std::string::npos) << g.Cell(2, 2);
    EXPECT_NE(g.Cell(3, 2).find(pm), std::string::npos) << g.Cell(3, 2);
    EXPECT_EQ(RmaxBoxText(ws, 2), "48.00");
    EXPECT_EQ(FormatConcentration(1.25e-5), "12.5uM");
    EXPECT_EQ(FormatConcentration(-1.5e-4), ">150uM");
}

// A fit that gave nothing leaves its starting values in the records: none
// of them is shown as a constant. The option toggles stay, so that the
// user can change what made it fail, and the page shows why on the flow
// cell's own tab, whichever tab was looked at in between.
TEST(FitPage, AFitThatGaveNothingShowsNoConstantButItsReason) {
    std::mt19937 rng(2);
    std::vector<BoundRec> recs = {Pooled(1, 1, 1e-6, 10, 0, rng), Pooled(1, 1, 2e-6, 15, 0, rng)};
    for (double f : kConcFactors)
        recs.push_back(Pooled(2, 1, f * 1e-6, OneSite(50, 1e-6, f * 1e-6), 0.5, rng));
    Workspace ws;
    BoundRun(ws, recs, 1);
    ws.settings.flowCellFit[1].fit = ws.settings.flowCellFit[2].fit = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    const std::string reason = "Not enough points for fit for flowcell 1.";
    ASSERT_EQ(ws.settings.flowCellFit[1].fitMessage, reason);

    const FlowCellAffinity failed = AffinityResults(ws, 1);
    EXPECT_FALSE(failed.HasConstants());
    const StringGrid g = AffinityGrid(failed);
    EXPECT_EQ(g.Cell(0, 1), "cpd1");
    EXPECT_EQ(g.Cell(2, 1), "");
    EXPECT_EQ(RmaxBoxText(ws, 1), "");
    EXPECT_TRUE(AffinityResults(ws, 2).HasConstants());
    EXPECT_NE(AffinityGrid(AffinityResults(ws, 2)).Cell(2, 1), "");

    ASSERT_EQ(p.Apply("FitFcTab", "2", true), "");
    EXPECT_FALSE(ws.warnings[PageFit].visible);
    ASSERT_EQ(p.Apply("FitFcTab", "1", true), "");
    EXPECT_TRUE(ws.warnings[PageFit].visible);
    EXPECT_EQ(ws.warnings[PageFit].text, reason);
}

// With every analyte on an Rmax of its own, no record uses the flow cell's:
// it cannot be fitted and is held, as the table holds it, instead of
// making the fit fail.
TEST(FitStage, AGlobalRmaxNoAnalyteUsesIsHeld) {
    std::mt19937 rng(4);
    std::vector<BoundRec> recs;
    for (double f : kConcFactors) {
        recs.push_back(Pooled(2, 1, f * 1e-6, OneSite(50, 1e-6, f * 1e-6), 0.5, rng));
        recs.back().options = fitopt::FitKd1 | fitopt::LocalRmax1;
    }
    Workspace ws;
    BoundRun(ws, recs, 1);
    for (size_t c = 0; c < recs.size(); ++c)
        ws.data.raw.fit[c].value1 = 50;
    Settings::FlowCellFit& cell = ws.settings.flowCellFit[2];
    cell.fit = cell.allowLocal = true;
    cell.rmaxFitted = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    EXPECT_TRUE(cell.fitMessage.empty()) << cell.fitMessage;
    EXPECT_TRUE(cell.fit);
    EXPECT_FALSE(cell.rmaxFitted);
    EXPECT_NEAR(ws.data.Stage(StageFit)->Times(0)[1], 1e-6, 0.05e-6);
}

// The table's choices for an analyte are the method's: kept in the settings
// beside the flow cell's fit, they give every curve of the analyte on the
// flow cell what the edited curves got, in this run and in the next one.
TEST(FitPage, TheTablesChoicesAreKeptInTheSettings) {
    Workspace ws;
    std::mt19937 rng(4);
    std::vector<BoundRec> recs;
    for (double f : kConcFactors)
        recs.push_back(Pooled(1, 1, f * 1e-6, OneSite(60, 1e-6, f * 1e-6), 0.3, rng));
    BoundRun(ws, recs, 1);
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    ws.settings.FitFcTab = 1;
    auto same = [&](const char* step) {
        const CurveFitSettings want = CurveFitOptionsOf(ws.settings, 1, 1);
        for (size_t c = 0; c < recs.size(); ++c) {
            EXPECT_EQ(ws.data.raw.fit[c].options, want.options) << step << " curve " << c;
            if (want.options & fitopt::LocalRmax1) {
                EXPECT_EQ(ws.data.raw.fit[c].value1, want.value1) << step;
            }
        }
    };
    FitCheckClick(p, true);
    same("fit on");
    IndependentCheckClick(p, true);
    FillAffinityTable(ws);
    KmGridMouseDown(p, 1, 1); // "2"
    KmGridMouseDown(p, 4, 1); // "L"
    same("two sites, local fitted Rmax1");
    KmGridSetEditText(p, 3, 1, "42");
    same("held Rmax1");
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 1).options,
              fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax1);
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 1).value1, 42);
    DropWaitingBoundRun(ws);
    IndependentCheckClick(p, false);
    same("allow local off");
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 1).options, fitopt::FitKd1 | fitopt::TwoSites);
    // No options for a curve of no analyte or of another flow cell.
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 0).options, 0);
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 2, 1).options, 0);
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 0, 1).options, 0);
    // Off, and on again: every analyte starts afresh with its KD1 fitted.
    FitCheckClick(p, false);
    same("fit off");
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 1).options, 0);
    FitCheckClick(p, true);
    EXPECT_EQ(CurveFitOptionsOf(ws.settings, 1, 1).options, fitopt::FitKd1);
}

// The stage leaves each fitted flow cell's intervals beside its constants;
// the results carry them only while the records hold the values they were
// found around, and a flow cell without a fit has none.
TEST(AffinityResults, IntervalsFollowTheFitTheyCameFrom) {
    std::mt19937 rng(5);
    std::vector<BoundRec> recs;
    for (int k = 1; k <= 2; ++k)
        for (double f : kConcFactors)
            recs.push_back(Pooled(2, k, f * 1e-6, OneSite(60, k * 1e-6, f * 1e-6), 1.0, rng));
    recs.push_back(Pooled(3, 1, 1e-6, 20, 1.0, rng));
    Workspace ws;
    BoundRun(ws, recs, 2);
    ws.settings.flowCellFit[2].fit = true;
    Pipeline p(ws);
    p.RunPipeline(StageFit);
    const AffinityIntervals& stored = ws.affinityIntervals[2];
    ASSERT_TRUE(stored.assessed);
    EXPECT_EQ(stored.records, 16);
    EXPECT_EQ(stored.parameters, 3);
    EXPECT_NEAR(stored.rssMin, ResidualSum(ws, 2), 1e-9 * stored.rssMin);
    EXPECT_FALSE(ws.affinityIntervals[3].assessed);

    FlowCellAffinity cell = AffinityResults(ws, 2);
    ASSERT_TRUE(cell.rmaxCi95.fitted);
    EXPECT_LT(cell.rmaxCi95.ci.low, cell.rmax);
    EXPECT_GT(cell.rmaxCi95.ci.high, cell.rmax);
    for (const AnalyteAffinity& a : cell.analytes) {
        ASSERT_TRUE(a.ci95.kd.fitted) << a.analyte;
        EXPECT_LT(a.ci95.kd.ci.low, a.site1.kd);
        EXPECT_GT(a.ci95.kd.ci.high, a.site1.kd);
        EXPECT_FALSE(a.ci95.rmax1.fitted); // the flow cell's Rmax
        EXPECT_FALSE(a.ci95.kd2.fitted);
    }
    for (const AnalyteAffinity& a : AffinityResults(ws, 3).analytes)
        EXPECT_FALSE(a.ci95.kd.fitted);

    // A record whose KD changed since the fit: its analyte's interval is
    // not the one of the KD shown, the other analyte keeps its own.
    ws.data.Stage(StageFit)->Times(FirstRecord(ws, 2, 1))[1] *= 1.5;
    cell = AffinityResults(ws, 2);
    EXPECT_FALSE(cell.analytes[0].ci95.kd.fitted);
    EXPECT_TRUE(cell.analytes[1].ci95.kd.fitted);

    // The fit switched off: no intervals left behind.
    ws.settings.flowCellFit[2].fit = false;
    p.RunPipeline(StageFit);
    EXPECT_FALSE(ws.affinityIntervals[2].assessed);
    EXPECT_FALSE(AffinityResults(ws, 2).rmaxCi95.fitted);
}

} // namespace
} // namespace corvella::test
