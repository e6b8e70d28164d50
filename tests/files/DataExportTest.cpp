/*
 * Tests that a workspace group is exported as text in the clamp, biosensor and binding layouts,
 * and that the written files load back. ExportBench loads four sampled curves, fills the scheme
 * grid and runs the pipeline. Each test then changes settings or stages and compares the text from
 * ExportGroup or ExportGroupToFile character by character. TempDir gives each test its own folder,
 * removed on destruction. Slurp and RawCurves read files and raw stages back so that results can
 * be compared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../pipeline/RunBuilder.h"
#include "files/DataExport.h"
#include "files/LoadFile.h"
#include "pipeline/FitStage.h"
#include "pipeline/Result.h"

using namespace corvella;
using namespace corvella::test;

namespace {

namespace fs = std::filesystem;

// Flow cells 1 and 2 x injections 1..2, with times and responses that the
// "0.00##" picture writes exactly. Injection 2 has no sample in the scheme.
struct ExportBench : Bench {
    // The scheme cells are set after RebuildSchemeGrid and before RunPipeline(0), so the result
    // stage is built with them. Cell (1,1) "2.5uM" becomes 2.50e-6 for both injection 1 columns in
    // the clamp header. Cell (1,2) "---" becomes 0.00e0 for injection 2.
    explicit ExportBench(std::vector<Curve> run = DefaultRun()) {
        Load(ws, run);
        ws.RebuildSchemeGrid();
        ws.settings.SchemeGrid.SetCell(1, 1, "2.5uM");
        ws.settings.SchemeGrid.SetCell(1, 2, "---");
        ws.showByLigand = false;
        ws.resultShown = true;
        pipe.RunPipeline(0);
    }
    // Injection is the outer loop, so curves come in the order (fc1,inj1), (fc2,inj1), (fc1,inj2),
    // (fc2,inj2). The clamp text shows four points at times 0 to 1.5 in steps of 0.5. For example,
    // fc 2, injection 1 at t = 1.5 gives 1.5*2 - 1 = 2.00.
    static std::vector<Curve> DefaultRun() {
        std::vector<Curve> run;
        for (int inj = 1; inj <= 2; ++inj)
            for (int fc = 1; fc <= 2; ++fc)
                run.push_back(Sampled(fc, inj, 4, 0, 0.5, [=](double t) { return t * fc - inj; }));
        return run;
    }
    // "201208" is the name prefix that the biosensor headers show, as in "201208a Fc=1 - 1_X". A
    // false return fails the test but the text is still returned.
    std::string Export(int group, ExportLayout layout) {
        std::ostringstream out;
        EXPECT_TRUE(ExportGroup(out, ws, group, layout, "201208", {}));
        return out.str();
    }
};

// The folder name joins the gtest random seed and the test name, so tests do not share a folder.
// remove_all clears anything a killed earlier run left behind.
struct TempDir {
    fs::path dir;
    TempDir() {
        dir = fs::temp_directory_path() /
              ("corvella-export-" +
               std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() { fs::remove_all(dir); }
    // Only joins the name under the folder and creates nothing, which the failed-write test relies
    // on with "no/such/dir.txt".
    std::string operator/(const std::string& name) const { return (dir / name).string(); }
};

// Reads the file as raw bytes; a file that cannot be opened yields an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Raw curves of a workspace as (flow cell, injection, times, responses).
struct RawCurve {
    int fc, inj;
    std::vector<double> t, r;
    // Compares all four members, so the round-trip test can compare flow cells and injections as
    // well as values.
    bool operator==(const RawCurve&) const = default;
};
// Flow cell and injection come from the raw arrays at the same index as the stage 0 curve. An
// empty list is returned when there is no raw stage.
std::vector<RawCurve> RawCurves(const Workspace& ws) {
    std::vector<RawCurve> out;
    const CurveSet* raw = ws.data.Stage(0);
    if (!raw) return out;
    for (int c = 0; c < raw->Count(); ++c)
        out.push_back({ws.data.raw.flowCell[c],
                       ws.data.raw.injection[c],
                       {raw->Times(c), raw->Times(c) + raw->Points(c)},
                       {raw->Responses(c), raw->Responses(c) + raw->Points(c)}});
    return out;
}

} // namespace

// InjEndBox reaches the Stop row unchanged as 60.125, while flowRate 30 is written with two
// decimals as 30.00. Each data row pairs a time and a response per curve in the DefaultRun order.
TEST(DataExport, ClampLayoutIsExact) {
    ExportBench b;
    b.ws.settings.InjEndBox = "60.125";
    b.ws.data.flowRate = 30;
    EXPECT_EQ(b.Export(0, ExportLayout::Clamp),
              "Vers 3.4 Data\n"
              "Conc1\t2.50e-6\t2.50e-6\t0.00e0\t0.00e0\n"
              "Start1\t0\t0\t0\t0\n"
              "Stop1\t60.125\t60.125\t60.125\t60.125\n"
              "Flow\t30.00\t30.00\t30.00\t30.00\n"
              "Time1\tData1\tTime2\tData2\tTime3\tData3\tTime4\tData4\n"
              "0.00\t-1.00\t0.00\t-1.00\t0.00\t-2.00\t0.00\t-2.00\n"
              "0.50\t-0.50\t0.50\t0.00\t0.50\t-1.50\t0.50\t-1.00\n"
              "1.00\t0.00\t1.00\t1.00\t1.00\t-1.00\t1.00\t0.00\n"
              "1.50\t0.50\t1.50\t2.00\t1.50\t-0.50\t1.50\t1.00\n");
}

TEST(DataExport, HiddenInjectionsAreLeftOutAndIndexesKept) {
    ExportBench b;
    // The injection was hidden after the result stage was built.
    b.ws.data.Stage(0)->Flags(1) |= flag::HiddenInjection;
    // Flagging raw curve 1 (fc 2, injection 1) drops its column. The remaining columns keep their
    // indexes 1, 3 and 4 instead of being renumbered.
    const std::string clamp = b.Export(0, ExportLayout::Clamp);
    EXPECT_NE(clamp.find("\nStart1\t0\t0\t0\n"), std::string::npos);
    EXPECT_EQ(clamp.find("\nFlow"), std::string::npos); // flow rate 0
    EXPECT_NE(clamp.find("\nTime1\tData1\tTime3\tData3\tTime4\tData4\n"), std::string::npos);

    // The biosensor header likewise lacks the Fc=2 - 1 pair.
    const std::string bio = b.Export(0, ExportLayout::Biosensor);
    EXPECT_EQ(bio.substr(0, bio.find('\n')),
              "201208a Fc=1 - 1_X\t201208a Fc=1 - 1_Y\t201208a Fc=1 - 2_X\t201208a Fc=1 - 2_Y\t"
              "201208a Fc=2 - 2_X\t201208a Fc=2 - 2_Y");
}

TEST(DataExport, ShorterCurvesLeaveASingleTab) {
    // Curve 0 keeps only times 0 and 0.5.
    auto run = ExportBench::DefaultRun();
    run[0].t.resize(2);
    run[0].r.resize(2);
    ExportBench b(run);
    const std::string bio = b.Export(0, ExportLayout::Biosensor);
    std::istringstream lines(bio);
    std::string line;
    // Reads the header and the rows for t = 0 and 0.5, so the fourth line is the t = 1.0 row.
    // There curve 0's two cells are empty, and the line starts with two tabs.
    for (int i = 0; i < 4; ++i)
        std::getline(lines, line);
    EXPECT_EQ(line, "\t\t1.00\t1.00\t1.00\t-1.00\t1.00\t0.00");
}

// Times and responses must come back exactly equal, which relies on values the export writes
// without loss.
TEST(DataExport, ExportsLoadBackWithTheSameCurves) {
    ExportBench b;
    TempDir tmp;
    for (ExportLayout layout : {ExportLayout::Biosensor, ExportLayout::Clamp}) {
        const std::string path = tmp / (layout == ExportLayout::Clamp ? "clamp.txt" : "bio.txt");
        ASSERT_TRUE(ExportGroupToFile(b.ws, 0, layout, path, {}));
        Workspace back;
        RecordingMessages quiet;
        back.messages = &quiet;
        back.data.messages = &quiet;
        ASSERT_TRUE(LoadFile(back, path, false)) << path;
        auto want = RawCurves(b.ws);
        auto got = RawCurves(back);
        ASSERT_EQ(got.size(), want.size()) << path;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].t, want[i].t) << path << " curve " << i;
            EXPECT_EQ(got[i].r, want[i].r) << path << " curve " << i;
            // Flow cell and injection are checked only for the biosensor layout, whose headers
            // name them, as in "Fc=1 - 2".
            if (layout == ExportLayout::Biosensor) {
                EXPECT_EQ(got[i].fc, want[i].fc) << i;
                EXPECT_EQ(got[i].inj, want[i].inj) << i;
            }
        }
    }
}

TEST(DataExport, FailedWriteKeepsTheOldFileAndSaysSo) {
    ExportBench b;
    TempDir tmp;
    // A missing folder fails the write, and the message names the path and the reason under the
    // caption "Save Error".
    EXPECT_FALSE(ExportGroupToFile(b.ws, 0, ExportLayout::Clamp, tmp / "no/such/dir.txt", {}));
    EXPECT_TRUE(b.Said("Failed to open file\n" + (tmp / "no/such/dir.txt") + "\nNo such folder"));
    ASSERT_EQ(b.messages.entries.back().caption, "Save Error");

    // A layout that does not suit the group is refused before any file is touched.
    const std::string path = tmp / "keep.txt";
    // The temporary stream is closed at the end of the statement, so "old" is on disk before the
    // exports run.
    std::ofstream(path) << "old";
    // Binding does not suit this time group, and group 5 does not exist.
    EXPECT_FALSE(ExportGroupToFile(b.ws, 0, ExportLayout::Binding, path, {}));
    EXPECT_FALSE(ExportGroupToFile(b.ws, 5, ExportLayout::Clamp, path, {}));
    EXPECT_EQ(Slurp(path), "old");

    // A file that is there is replaced only when the user says Yes.
    b.messages.entries.clear();
    // With answer false the overwrite question is declined. Exactly one question is recorded and
    // the file is unchanged.
    b.messages.answer = false;
    EXPECT_FALSE(ExportGroupToFile(b.ws, 0, ExportLayout::Clamp, path, {}));
    EXPECT_EQ(Slurp(path), "old");
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_TRUE(b.messages.entries[0].question);
    b.messages.answer = true;
    EXPECT_TRUE(ExportGroupToFile(b.ws, 0, ExportLayout::Clamp, path, {}));
    EXPECT_NE(Slurp(path), "old");
}

TEST(DataExport, GroupWithoutPointsWritesAnEmptyFile) {
    ExportBench b;
    // Setting every result curve to zero points leaves nothing to write. Export still succeeds, as
    // its EXPECT_TRUE would fail otherwise.
    CurveSet& out = *b.ws.data.Stage(StageResult);
    for (int c = 0; c < out.Count(); ++c)
        out.Points(c) = 0;
    EXPECT_EQ(b.Export(0, ExportLayout::Biosensor), "");
}

TEST(DataExport, BindingLayoutPerCellAndAnalyte) {
    ExportBench b;
    Settings& s = b.ws.settings;
    s.CompoundGrid.SetRowCount(3);
    s.CompoundGrid.SetCell(1, 1, "Aaa");
    s.CompoundGrid.SetCell(1, 2, "Bbb");
    s.BoundCheck = true;
    // Only flow cell 2 is fitted. In the expected text, the flow cell 1 record has no KD line.
    s.flowCellFit[2].fit = true;
    // Records: flow cells 1 and 2, analyte 1; flow cell 2 also analyte 2.
    b.ws.data.ReleaseStages(StageBound);
    ASSERT_TRUE(b.ws.data.AllocateStage(StageBound, 3, bound::Slots));
    CurveSet& rec = *b.ws.data.Stage(StageBound);
    const int cells[3] = {1, 2, 2}, analytes[3] = {1, 1, 2};
    // Slot meanings as used here: Times[0] holds the concentration and Responses[0] the response.
    // HideCodes[2] holds the analyte and HideCodes[3] the flow cell. For example, record 0 writes
    // 2.500e-6 and 10.13.
    for (int c = 0; c < 3; ++c) {
        rec.Source(c) = c;
        rec.Points(c) = bound::Slots;
        rec.Times(c)[0] = 2.5e-6 * (c + 1);
        rec.Responses(c)[0] = 10.125 + c;
        rec.HideCodes(c)[2] = analytes[c];
        rec.HideCodes(c)[3] = cells[c];
        rec.Flags(c) = flag::BoundRecord | 1;
    }
    // The hidden third record gets an "Excluded" column and an X in its row.
    rec.Flags(2) |= flag::HiddenBound;
    // The fit records are what a fitted flow cell shows.
    b.ws.data.AllocateStage(StageFit, 3, bound::Slots);
    CurveSet& fit = *b.ws.data.Stage(StageFit);
    for (int c = 0; c < 3; ++c) {
        fit.Source(c) = c;
        fit.Points(c) = bound::Slots;
        for (int j = 0; j < bound::Slots; ++j) {
            fit.Times(c)[j] = rec.Times(c)[j];
            fit.Responses(c)[j] = rec.Responses(c)[j];
            fit.HideCodes(c)[j] = rec.HideCodes(c)[j];
        }
        fit.Flags(c) = rec.Flags(c);
    }
    b.ws.showTimeCurves = false;
    b.ws.showConcCurves = true;
    Result(b.ws);
    ASSERT_EQ(b.ws.resultGroups.size(), 1u);
    ASSERT_EQ(b.ws.resultGroups[0].kind, ResultKind::Concentration);

    std::ostringstream out;
    // Texts are chosen by analyte: analyte 1's "---" KD2 means no KD2 line, while analyte 2 gets
    // both KD and KD2 lines.
    AffinityTextSource texts = [](int a, int f) {
        if (a == 1) return AffinityTexts{"1.0uM", "20.0", "---", "---"};
        return AffinityTexts{"2.0uM", "30.0", "9.0uM", "5.0"};
    };
    ASSERT_TRUE(ExportGroup(out, b.ws, 0, ExportLayout::Binding, "", texts));
    EXPECT_EQ(out.str(), "Aaa\nConc\tResponse\n2.500e-6\t10.13\n\n"
                         "Aaa\nConc\tResponse\n5.000e-6\t11.13\nKD\t1.0uM\tRmax\t20.0\n\n"
                         "Bbb\nConc\tResponse\tExcluded\n7.500e-6\t12.13\tX\n"
                         "KD\t2.0uM\tRmax\t30.0\nKD2\t9.0uM\tRmax2\t5.0\n\n");
    // Time layouts do not apply to a concentration group.
    std::ostringstream none;
    EXPECT_FALSE(ExportGroup(none, b.ws, 0, ExportLayout::Clamp, "", texts));
    EXPECT_EQ(none.str(), "");
}

TEST(DataExport, AffinityTextsAreTheTableCells) {
    // Two analytes on flow cell 2, each a one-site isotherm (Rmax 100).
    Bench b;
    std::vector<Curve> raw;
    const double concs[5] = {1e-7, 3e-7, 1e-6, 3e-6, 1e-5};
    // Ten injections on flow cell 2 with single zero points give the raw stage ten curves to hang
    // records on.
    for (int i = 0; i < 10; ++i) {
        Curve c;
        c.flowCell = 2;
        c.injection = i + 1;
        c.t = {0};
        c.r = {0};
        raw.push_back(c);
    }
    Load(b.ws, raw);
    Settings& s = b.ws.settings;
    s.BoundCheck = true;
    s.CompoundUpDown = 2;
    s.CompoundGrid.Resize(4, 3);
    s.CompoundGrid.SetCell(1, 1, "Aaa");
    s.CompoundGrid.SetCell(1, 2, "Bbb");
    ASSERT_TRUE(b.ws.data.AllocateStage(StageBound, 10, bound::Slots));
    CurveSet& rec = *b.ws.data.Stage(StageBound);
    // Analytes 1 and 2 each get five concentrations on a one-site curve y = 100x/(x+kd). With kd =
    // 1e-6, x = 1e-6 gives y = 50.
    for (int i = 0; i < 10; ++i) {
        const int analyte = i / 5 + 1;
        const double x = concs[i % 5], kd = analyte == 1 ? 1e-6 : 4e-6;
        const double y = 100 * x / (x + kd);
        rec.Times(i)[0] = x;
        rec.Times(i)[3] = std::log10(x);
        rec.Times(i)[1] = rec.Times(i)[6] = 1e-6;
        rec.Responses(i)[0] = y;
        rec.Responses(i)[4] = 20 * y;
        rec.Responses(i)[5] = 20 * y * y;
        rec.Responses(i)[1] = 100;
        rec.Responses(i)[6] = 50;
        rec.HideCodes(i)[0] = 20;
        rec.HideCodes(i)[1] = i + 1;
        rec.HideCodes(i)[2] = analyte;
        rec.HideCodes(i)[3] = 2;
        rec.Points(i) = bound::Slots;
        rec.Source(i) = i;
        rec.Flags(i) = flag::BoundRecord | (1 << 4) | ((analyte * 4 - 2) << flag::GroupShift);
        b.ws.data.raw.fit[static_cast<size_t>(i)].options = fitopt::FitKd1;
    }
    s.flowCellFit[2].fit = true;
    ASSERT_TRUE(BuildFitRecords(b.pipe));
    ASSERT_TRUE(FitFlowCell(b.ws, 2));

    // AffinityTableTexts is called with analyte then flow cell. Analyte 2 on flow cell 2 must
    // match the table cell (2, 2) and the Rmax box.
    const StringGrid table = AffinityTable(b.ws, 2);
    const AffinityTexts second = AffinityTableTexts(b.ws, 2, 2);
    EXPECT_EQ(second.kd1, table.Cell(2, 2));
    EXPECT_NE(second.kd1.find("uM"), std::string::npos) << second.kd1;
    EXPECT_EQ(second.rmax1, RmaxBoxText(b.ws, 2));
    EXPECT_EQ(second.kd2, "---");
    EXPECT_EQ(AffinityTableTexts(b.ws, 1, 2).kd1, table.Cell(2, 1));
    // Analyte 5 has no records and yields "---".
    EXPECT_EQ(AffinityTableTexts(b.ws, 5, 2).kd1, "---");
    EXPECT_EQ(AffinityTableTexts(b.ws, 1, 1).kd1, "---"); // no records on flow cell 1
}
