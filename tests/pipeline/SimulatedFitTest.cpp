// The whole chain from simulated sensorgrams to constants, against the
// constants the runs were simulated with.
#include <gtest/gtest.h>

#include <cmath>

#include <sstream>

#include "SimulatedRun.h"
#include "data/NumberFormat.h"
#include "files/ConstantsReport.h"
#include "files/DataExport.h"
#include "files/MethodFile.h"
#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Results.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// The injection runs from 60 s to 460 s. The bound window below (400-455 s) ends just before 460
// s, and the off-rate fits start at 460 s.
constexpr double kInjectionStart = 60, kInjectionLength = 400;

// Long injections that come close to steady state, noise 1 % of Rmax.
sim::RunSpec Spec(const std::map<int, sim::Interaction>& cells) {
    // Seed 11 makes each run repeat exactly. Drift, jitter, cell delay, spikes and solvent
    // mismatch are zeroed, leaving noise and baseline spread. Nine steps halving from 2 uM go down
    // to 2e-6 / 2^8 ≈ 7.8 nM.
    sim::RunSpec s;
    s.seed = 11;
    s.flowCells = 4;
    s.referenceCell = 1;
    s.noise = 0.4;
    s.baselineSpread = 25;
    s.drift = 0;
    s.jitter = 0;
    s.cellDelay = 0;
    s.spikeRate = 0;
    s.solventMismatch = 0;
    s.emptyPositions = 1;
    s.standardSets = 1;
    s.solventLevels = {4.5, 5.0, 5.5};
    s.blankEvery = 4;
    s.interval = 1;
    // 800 s leaves 340 s of dissociation after the injection ends at 460 s.
    s.runLength = 800;
    s.injectionStart = kInjectionStart;
    s.injectionLength = kInjectionLength;
    sim::AnalyteSpec a;
    a.name = "A";
    a.mw = 400;
    a.stock = 2e-6;
    a.dilution = 2;
    a.steps = 9;
    a.cells = cells;
    s.analytes = {a};
    return s;
}

// The shared loading plus Blank, Bound and the off-rate fits of cells 2-4.
void LoadForFits(Bench& b, const sim::SimulatedRun& run) {
    // Flow cell 1 is the reference (LoadSimulated sets RefButton to 1), so only cells 2-4 get
    // off-rate fits. flowCellFit is indexed by the flow-cell number itself.
    LoadSimulated(b, run);
    Settings& st = b.ws.settings;
    st.blankMode = BlankMode::Closest;
    st.BoundCheck = true;
    st.StartBoundBox = "400";
    st.StopBoundBox = "455";
    st.userSetWindow[StageBound] = true;
    for (int fc = 2; fc <= 4; ++fc) {
        auto& f = st.flowCellFit[static_cast<size_t>(fc)];
        f.offFit = true;
        f.offStartUserSet = true;
        f.offStart = kInjectionStart + kInjectionLength;
    }
}

// The whole pipeline runs once before any fit is switched on. Each cell's fit is then turned on by
// selecting its tab and clicking the fit check.
void FitEveryCell(Bench& b) {
    b.pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4; ++fc) {
        b.ws.settings.FitFcTab = fc;
        FitCheckClick(b.pipe, true);
    }
}

// The simulated KDs are kd/ka: 0.01/1e5 = 100 nM on cell 2, 0.02/1e5 = 200 nM on cell 3, and
// 0.03/2e5 = 150 nM on cell 4. The Rmax values are 40, 60 and 30.
TEST(SimulatedFit, OneToOneConstantsAreRecovered) {
    const std::map<int, sim::Interaction> cells = {{2, {1e5, 0.01, 40, 0, 0, 0}},
                                                   {3, {1e5, 0.02, 60, 0, 0, 0}},
                                                   {4, {2e5, 0.03, 30, 0, 0, 0}}};
    const sim::SimulatedRun run = sim::Simulate(Spec(cells));
    Bench b;
    LoadForFits(b, run);
    FitEveryCell(b);
    ASSERT_TRUE(b.ws.data.HasStage(StageFit));
    const CurveSet& st = *b.ws.data.Stage(StageFit);
    for (const auto& [fc, truth] : cells) {
        SCOPED_TRACE(fc);
        const auto& cell = b.ws.settings.flowCellFit[static_cast<size_t>(fc)];
        ASSERT_TRUE(cell.fit);
        EXPECT_EQ(FitWarningFor(b.ws, fc), "");
        EXPECT_NEAR(cell.rmax, truth.rmax, 0.03 * truth.rmax);
        int r = 0;
        // Each fit row is matched to its flow cell through HideCodes[3]. On that row, Times[1] is
        // read as the KD and Times[2] as its standard error.
        while (r < st.Count() && st.HideCodes(r)[3] != fc)
            ++r;
        ASSERT_LT(r, st.Count());
        const double kd = st.Times(r)[1], se = st.Times(r)[2];
        EXPECT_NEAR(kd, truth.KD(), 0.05 * truth.KD());
        EXPECT_GT(se, 0);
        // The KD must pass both checks: within 5 % of the truth and within three of its own
        // standard errors.
        EXPECT_LT(std::fabs(kd - truth.KD()), 3 * se);

        double koff = 0, error = 0;
        // The fitted koff for analyte 1 is compared with the simulated dissociation rate kd, not
        // with the equilibrium constant KD().
        ASSERT_TRUE(OffrateOf(b.ws, fc, 1, koff, error));
        EXPECT_NEAR(koff, truth.kd, 0.05 * truth.kd);
        EXPECT_GT(error, 0);
    }

    // The command line's report carries the same constants and texts.
    std::ostringstream json;
    // The writer is wrapped in an object so the report is complete. The checks below search for
    // exact substrings in the writer's output.
    JsonWriter j(json);
    j.BeginObject();
    WriteConstantsJson(j, b.ws);
    j.EndObject();
    const std::string text = json.str();
    EXPECT_NE(text.find("\"affinity\":[{\"flowCell\":2,"), std::string::npos);
    // Every cell here is one-site and percentBound is not set, so kd2 and percentBound are both
    // written as null.
    EXPECT_NE(text.find("\"twoSites\":false,\"kd2\":null"), std::string::npos);
    EXPECT_NE(text.find("\"percentBound\":null"), std::string::npos);
    // The expected cells row is the compound name, an empty column, then the KD text from the
    // cell-2 affinity table.
    const std::string kdCell =
        b.ws.data.Stage(StageFit)->Count() > 0 ? AffinityTable(b.ws, 2).Cell(2, 1) : std::string();
    const std::string name = b.ws.settings.CompoundGrid.Cell(1, 1);
    EXPECT_NE(text.find("\"cells\":[[\"" + name + "\",\"\",\"" + kdCell + "\"]]"),
              std::string::npos)
        << kdCell;
    std::string koffText, halfLife;
    OffrateTexts(b.ws, 3, 1, koffText, halfLife);
    EXPECT_NE(text.find("\"koffText\":\"" + koffText + "\",\"halfLifeText\":\"" + halfLife),
              std::string::npos);
    EXPECT_NE(text.find("\"warnings\":[]"), std::string::npos);

    std::ostringstream tables;
    PrintConstantTables(tables, b.ws);
    EXPECT_NE(tables.str().find("Affinity, flow cell 4"), std::string::npos);
    EXPECT_NE(tables.str().find(koffText), std::string::npos);
}

// Cell 2 binds at two sites, with KD1 = 0.01/1e6 = 10 nM and KD2 = 0.02/2e4 = 1 uM. The same run
// is fitted twice, each time in a fresh bench. The second pass switches on TwoSites for every
// curve and reruns from StageFit.
TEST(SimulatedFit, TwoSitesFitATwoSiteInteractionBetter) {
    const std::map<int, sim::Interaction> cells = {{2, {1e6, 0.01, 30, 2e4, 0.02, 40}}};
    const sim::SimulatedRun run = sim::Simulate(Spec(cells));
    double rss[2] = {0, 0};
    for (int two = 0; two < 2; ++two) {
        Bench b;
        LoadForFits(b, run);
        b.pipe.RunPipeline(0);
        b.ws.settings.FitFcTab = 2;
        FitCheckClick(b.pipe, true);
        if (two) {
            for (auto& f : b.ws.data.raw.fit)
                f.options |= fitopt::TwoSites;
            b.pipe.RunPipeline(StageFit);
        }
        ASSERT_TRUE(b.ws.settings.flowCellFit[2].fit) << two;
        const CurveSet& st = *b.ws.data.Stage(StageFit);
        for (int r = 0; r < st.Count(); ++r) {
            if (st.HideCodes(r)[3] != 2) continue;
            const double* t = st.Times(r);
            const double* y = st.Responses(r);
            // This uses Σ(y−f)² = Σy² − 2fΣy + nf², with f the model at concentration t[0]. It
            // reads y[5] as Σy², y[4] as Σy and HideCodes[0] as n.
            double f = y[1] * t[0] / (t[0] + t[1]);
            if (two) f += y[6] * t[0] / (t[0] + t[6]);
            rss[two] += y[5] - 2 * f * y[4] + st.HideCodes(r)[0] * f * f;
        }
    }
    EXPECT_LT(rss[1], rss[0]);
}

// The number is written inside a one-element array and the brackets are cut off. For example,
// "[x]" becomes "x". The result matches how the report formats the same number.
std::string JsonNumber(double v) {
    std::ostringstream out;
    JsonWriter j(out);
    j.BeginArray();
    j.Number(v);
    j.EndArray();
    const std::string text = out.str();
    return text.substr(1, text.size() - 2);
}

// The result has the same form as the report's cells rows: every cell quoted, commas and no
// spaces.
std::string JsonRow(const StringGrid& g, int row) {
    std::string text = "[";
    for (int c = 0; c < g.ColCount(); ++c)
        text += (c ? ",\"" : "\"") + g.Cell(c, row) + "\"";
    return text + "]";
}

// One run, every way out: the page tables, the command line's JSON, the
// method file and the binding export show the same constants.
TEST(SimulatedFit, TablesReportMethodFileAndExportAgree) {
    const std::map<int, sim::Interaction> cells = {{2, {1e5, 0.01, 40, 0, 0, 0}},
                                                   {3, {1e5, 0.02, 60, 0, 0, 0}},
                                                   {4, {2e5, 0.03, 30, 0, 0, 0}}};
    const sim::SimulatedRun run = sim::Simulate(Spec(cells));
    Bench b;
    LoadForFits(b, run);
    FitEveryCell(b);
    Workspace& ws = b.ws;
    // Flow cell 2 with two sites, 3 with % bound, 4 with local Rmax columns.
    for (size_t c = 0; c < ws.data.raw.fit.size(); ++c)
        if (ws.data.raw.flowCell[c] == 2) ws.data.raw.fit[c].options |= fitopt::TwoSites;
    ws.settings.flowCellFit[3].percentBound = true;
    ws.settings.flowCellFit[4].allowLocal = true;
    // The pipeline reruns from StageFit, so the blank and bound stages are not redone.
    b.pipe.RunPipeline(StageFit);

    std::ostringstream json;
    JsonWriter j(json);
    j.BeginObject();
    WriteConstantsJson(j, ws);
    j.EndObject();
    const std::string report = json.str();
    std::ostringstream method;
    // A fixed stamp keeps the method file the same from run to run.
    WriteMethod(method, ws, false, MethodStamp{"12:00:00", "01/01/2026", "260101"});
    const std::string file = method.str();

    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        ASSERT_TRUE(ws.settings.flowCellFit[static_cast<size_t>(fc)].fit);
        // FitFcTab picks which cell FillAffinityTable writes into KmGrid. The grid is refilled on
        // each pass, so it must be read within the same pass.
        ws.settings.FitFcTab = fc;
        FillAffinityTable(ws);
        const StringGrid& g = ws.settings.KmGrid;
        const AnalyteAffinity a = AffinityResults(ws, fc).analytes[0];
        ASSERT_TRUE(a.HasRecord());
        ASSERT_EQ(a.twoSites, fc == 2);
        // The grid has a heading row plus one row per site: 3 rows for two sites, 2 for one.
        ASSERT_EQ(g.RowCount(), fc == 2 ? 3 : 2);
        EXPECT_EQ(g.Cell(2, 1), KdText(a.site1));

        std::string rows = JsonRow(g, 1);
        if (a.twoSites) rows += "," + JsonRow(g, 2);
        EXPECT_NE(report.find("\"cells\":[" + rows + "]"), std::string::npos) << rows;
        EXPECT_NE(report.find("\"kd\":" + JsonNumber(a.site1.kd) + ",\"kdError\":" +
                              JsonNumber(a.site1.kdError)),
                  std::string::npos);

        const std::string kdLine = "KD1 " + FormatPicture(a.site1.kd, "0.000e-0") + " Rmax1 " +
                                   FormatPicture(a.site1.rmax, "0.000") + " (G)";
        const size_t at = file.find(kdLine);
        ASSERT_NE(at, std::string::npos) << kdLine << "\n" << file;
        const std::string line = file.substr(at, file.find('\n', at) - at);
        if (fc == 3) {
            // The table's % bound is the file's, to its two decimals.
            const std::string pb = line.substr(line.find("%Bound ") + 7);
            EXPECT_EQ(g.Cell(3, 1).substr(0, pb.size() + 1), pb + " ");
        }
        if (a.twoSites) {
            EXPECT_NE(file.find("KD2 " + FormatPicture(a.site2.kd, "0.000e-0")), std::string::npos);
        }

        const AffinityTexts exported = AffinityTableTexts(ws, 1, fc);
        EXPECT_EQ(exported.kd1, g.Cell(2, 1));
        // Cell 4 has local Rmax columns, so its Rmax1 text is taken from table column 3. The other
        // cells take it from the Rmax box text.
        EXPECT_EQ(exported.rmax1, fc == 4 ? g.Cell(3, 1) : RmaxBoxText(ws, fc));
        EXPECT_EQ(exported.kd2, a.twoSites ? g.Cell(2, 2) : "---");

        // The off-rate table is filled for the tab's cell, in the same way as the affinity table.
        ws.settings.OffFcTab = fc;
        FillOffrateTable(ws);
        const StringGrid& off = ws.settings.OffrateGrid;
        const AnalyteOffrate o = AnalyteOffrateOf(ws, fc, 1);
        ASSERT_TRUE(o.Plausible());
        EXPECT_EQ(off.Cell(1, 1), OffrateText(o));
        // The report's koff entry must carry the value, its error and both table texts, in this
        // order.
        EXPECT_NE(report.find("\"koff\":" + JsonNumber(o.koff) + ",\"koffError\":" +
                              JsonNumber(o.koffError) + ",\"koffText\":\"" + off.Cell(1, 1) +
                              "\",\"halfLifeText\":\"" + off.Cell(2, 1) + "\""),
                  std::string::npos);
    }
}

} // namespace
} // namespace corvella::test
