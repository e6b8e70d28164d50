// The instruments' exports, as the simulator writes them, load through
// LoadFile as the same run written as a flow-cell pair table does: every
// curve, the scheme and sample texts they carry, and the constants the
// whole chain fits from them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "JsonCompare.h"
#include "files/ConstantsReport.h"
#include "files/LoadFile.h"
#include "pipeline/Pipeline.h"
#include "simulate/Simulator.h"

using namespace corvella;
using namespace corvella::sim;
namespace fs = std::filesystem;

namespace {

// Seven cycles (a blank, five concentrations, a blank) on two cells, the
// injections all at 60 s: the results folder holds one cycle per row.
RunSpec SensorSpec() {
    RunSpec s;
    s.seed = 34;
    s.flowCells = 2;
    s.referenceCell = 1;
    s.jitter = 0;
    s.cellDelay = 0;
    s.spikeRate = 0;
    s.drift = 0;
    s.blankEvery = 0;
    s.emptyPositions = 0;
    s.standardSets = 0;
    s.noise = 0.2;
    s.interval = 1;
    s.runLength = 400;
    s.injectionStart = 60;
    s.injectionLength = 150;
    AnalyteSpec a;
    a.name = "A-1";
    a.mw = 300;
    a.stock = 1e-6;
    a.dilution = 2;
    a.steps = 5;
    a.cells[2] = {1e5, 0.01, 40, 0, 0, 0};
    s.analytes = {a};
    EXPECT_EQ(Validate(s), "");
    return s;
}

// Where each export's curves start: the exports shift every curve so that
// its association starts at 0; the cycle table keeps the times.
double ShiftOf(Layout l) { return l == Layout::CycleTable ? 0 : 60; }

struct Session {
    Workspace ws;
    RecordingMessages messages;
    Pipeline pipe{ws};
    Session() {
        ws.messages = &messages;
        ws.data.messages = &messages;
    }
    std::string Said() const {
        std::string s;
        for (const auto& m : messages.entries) s += m.caption + ": " + m.text + "\n";
        return s;
    }
};

class SensorExportsLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("corvella-sensorload-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        run_ = Simulate(SensorSpec());
        std::string error;
        fcPath_ = (dir_ / "run.fc.txt").string();
        ASSERT_TRUE(WriteLayout(run_, Layout::FlowCellPairTable, fcPath_, &error)) << error;
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // The file to load for a layout: one file of a folder, or the table.
    std::string Write(Layout l) {
        std::string error;
        const std::string path = (dir_ / ("run" + LayoutSuffix(l))).string();
        EXPECT_TRUE(WriteLayout(run_, l, path, &error)) << error;
        if (!IsFolderLayout(l)) return path;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(path)) names.push_back(e.path().string());
        std::sort(names.begin(), names.end());
        return names.back();
    }

    bool Load(Session& s, const std::string& path, DataFormat* format = nullptr) {
        const bool ok = LoadCommand(s.ws, path, format);
        if (ok) s.pipe.RunPipeline(0);
        return ok;
    }

    fs::path dir_;
    SimulatedRun run_;
    std::string fcPath_;
};

// The same changes in the same order as the command line's --set makes
// them, with the time boxes moved by the export's shift.
void ApplyChain(Session& s, double shift) {
    auto at = [&](double t) {
        std::ostringstream o;
        o << t - shift;
        return o.str();
    };
    const std::pair<std::string, std::string> sets[] = {
        {"ZeroCheck", "1"},       {"StartZeroBox", at(10)},  {"StopZeroBox", at(50)},
        {"Ref1Button", "1"},      {"BlankClosestButton", "1"}, {"BoundCheck", "1"},
        {"StartBoundBox", at(190)}, {"StopBoundBox", at(205)}, {"FitFcTab", "2"},
        {"FitCheck", "1"},        {"OffFcTab", "2"},          {"OffCheck", "1"},
        {"StartOffBox", at(215)}, {"KinCheck", "1"},          {"InjStartBox", at(60)},
    };
    for (const auto& [name, value] : sets)
        ASSERT_EQ(s.pipe.Apply(name, value, true), "") << name << "=" << value;
    if (s.ws.pendingStage < kNoPendingStage) s.pipe.DeferTimerFired();
    if ((s.ws.schemeDirty || s.ws.scaleDirty) && s.ws.loaded) s.pipe.RunPipeline(StageRaw);
}

std::string Constants(const Workspace& ws) {
    std::ostringstream json;
    JsonWriter j(json);
    j.BeginObject();
    WriteConstantsJson(j, ws);
    j.EndObject();
    return json.str();
}

// Copies what the export put into the scheme, the analyte map and the
// compound grid into a run read without them, through the core's one path.
void EnterSamplesOf(const Workspace& from, Session& to) {
    const Settings& f = from.settings;
    const int analytes = f.CompoundGrid.RowCount() - 1;
    ASSERT_EQ(to.pipe.Apply("NumCompoundBox", std::to_string(analytes), true), "");
    for (int r = 1; r <= analytes; ++r)
        ASSERT_EQ(to.pipe.Apply("CompoundGrid[" + std::to_string(r) + ",1]", f.CompoundGrid.Cell(1, r), true), "");
    const int rows = f.SchemeGrid.RowCount() - 1;
    for (int inj = 1; inj <= 7; ++inj) {
        const int col = (inj - 1) / rows + 1, row = (inj - 1) % rows + 1;
        const std::string n = std::to_string(inj);
        ASSERT_EQ(to.pipe.Apply("SchemeGrid[" + n + "]", f.SchemeGrid.Cell(col, row), true), "");
        ASSERT_EQ(to.pipe.Apply("MWGrid[" + n + "]", f.MWGrid.Cell(col, row), true), "");
    }
}

// The arrays under `key` left out (they hold no arrays of their own).
std::string Without(std::string json, const std::string& key) {
    for (size_t at; (at = json.find("\"" + key + "\":[")) != std::string::npos;)
        json.erase(at, json.find(']', at) - at + 1);
    return json;
}

} // namespace

TEST_F(SensorExportsLoad, EveryCurveIsThatOfTheFlowCellTable) {
    Session fc;
    ASSERT_TRUE(Load(fc, fcPath_)) << fc.Said();
    const CurveSet& ref = *fc.ws.data.Stage(0);
    for (Layout l : ExportLayouts()) {
        SCOPED_TRACE(LayoutName(l));
        Session s;
        DataFormat format = DataFormat::Unknown;
        ASSERT_TRUE(Load(s, Write(l), &format)) << s.Said();
        EXPECT_STREQ(FormatName(format), LayoutName(l).c_str());
        EXPECT_TRUE(s.messages.entries.empty()) << s.Said();
        const CurveSet& raw = *s.ws.data.Stage(0);
        ASSERT_EQ(raw.Count(), ref.Count());
        // The text layouts write the same digits; the raw files' float32
        // keeps about seven of a response of thousands.
        const double tol = l == Layout::SensorRawData ? 1e-3 : 1e-9;
        for (int c = 0; c < raw.Count(); ++c) {
            ASSERT_EQ(s.ws.data.raw.flowCell[size_t(c)], fc.ws.data.raw.flowCell[size_t(c)]) << c;
            ASSERT_EQ(s.ws.data.raw.injection[size_t(c)], fc.ws.data.raw.injection[size_t(c)]) << c;
            ASSERT_EQ(raw.Points(c), ref.Points(c)) << c;
            for (int k = 0; k < raw.Points(c); ++k) {
                ASSERT_NEAR(raw.Times(c)[k] + ShiftOf(l), ref.Times(c)[k], 1e-9) << c << " " << k;
                ASSERT_NEAR(raw.Responses(c)[k], ref.Responses(c)[k], tol) << c << " " << k;
            }
        }
        const Settings& st = s.ws.settings;
        // Sample texts became analytes where the files carry them.
        if (l == Layout::SensorResults) {
            EXPECT_EQ(st.CompoundGrid.Cell(1, 1), "Analyte 1");
        } else {
            ASSERT_EQ(st.NumCompoundBox, "2");
            EXPECT_EQ(st.CompoundGrid.Cell(1, 1), "Buffer");
            EXPECT_EQ(st.CompoundGrid.Cell(1, 2), "A-1");
            EXPECT_EQ(st.MWGrid.Cell(1, 1), "1");
            EXPECT_EQ(st.MWGrid.Cell(1, 2), "2");
            EXPECT_EQ(s.ws.analyteList, (std::vector<std::string>{"All analytes", "Buffer", "A-1"}));
        }
        // The folders fill a plate's eight rows; a blank is "0"; the
        // cycle table's closing numbers are no concentrations.
        if (IsFolderLayout(l)) {
            EXPECT_EQ(st.RowUpDown, 8);
            EXPECT_EQ(st.SchemeGrid.Cell(1, 1), "0");
            EXPECT_EQ(st.SchemeGrid.Cell(1, 2), "6.25e-8");
            EXPECT_EQ(st.SchemeGrid.Cell(1, 6), "1.00e-6");
        } else {
            EXPECT_EQ(st.SchemeGrid.Cell(1, 2), "");
        }
    }
}

TEST_F(SensorExportsLoad, TheWholeChainFitsTheSameConstants) {
    for (Layout l : ExportLayouts()) {
        SCOPED_TRACE(LayoutName(l));
        Session s;
        ASSERT_TRUE(Load(s, Write(l))) << s.Said();
        Session fc;
        ASSERT_TRUE(Load(fc, fcPath_)) << fc.Said();
        EnterSamplesOf(s.ws, fc);
        // The cycle table names no concentrations: both take the truth's.
        if (l == Layout::CycleTable) {
            for (Session* x : {&s, &fc})
                for (const CycleTruth& c : run_.cycles)
                    ASSERT_EQ(x->pipe.Apply("SchemeGrid[" + std::to_string(c.cycle) + "]", c.scheme, true), "");
        }
        ApplyChain(s, ShiftOf(l));
        ApplyChain(fc, 0);
        std::string a = Constants(s.ws), b = Constants(fc.ws);
        EXPECT_NE(a.find("\"KD\":1."), std::string::npos) << a;
        EXPECT_NE(a.find("\"kd\":1."), std::string::npos) << a;
        if (l == Layout::SensorRawData) {
            // The float32 responses move each curve's offset, a value near 0,
            // by more than 1e-4 of itself, and may tip the runs test of the
            // residuals either way: the shared constants compare.
            for (const char* key : {"curves", "flags"}) {
                a = Without(a, key);
                b = Without(b, key);
            }
        }
        EXPECT_EQ(test::JsonDifference(a, b), "") << a << "\n" << b;
    }
}

TEST_F(SensorExportsLoad, FolderChoicesAndDamageOnTheLoadPath) {
    // Six columns: the window's question, the command line's choice.
    // Columns 5 and 6 are copies of columns 1 and 2.
    RunSpec spec = SensorSpec();
    spec.flowCells = 4;
    run_ = Simulate(spec);
    const std::string path = Write(Layout::SensorResults);
    const fs::path folder = fs::path(path).parent_path();
    for (char row = 'A'; row <= 'G'; ++row)
        for (int c : {1, 2})
            fs::copy_file(folder / (row + std::to_string(c) + "Results.txt"),
                          folder / (row + std::to_string(c + 4) + "Results.txt"));

    Session refused;
    EXPECT_FALSE(Load(refused, path));
    EXPECT_FALSE(refused.ws.loaded);
    ASSERT_EQ(refused.messages.entries.size(), 1u);
    EXPECT_NE(refused.messages.entries[0].text.find("(1, 2, 3, 4, 5, 6)"), std::string::npos);

    Session chosen;
    chosen.ws.loadOptions.sensorColumns = {5, 2};
    ASSERT_TRUE(Load(chosen, path)) << chosen.Said();
    const CurveSet& raw = *chosen.ws.data.Stage(0);
    ASSERT_EQ(raw.Count(), 14);
    // Column 2 is flow cell 1, column 5 (the copy of column 1) flow cell 2.
    ASSERT_EQ(run_.curves[0].flowCell, 1);
    ASSERT_EQ(run_.curves[1].flowCell, 2);
    EXPECT_EQ(chosen.ws.data.raw.flowCell[1], 2);
    EXPECT_NEAR(raw.Responses(0)[100], run_.curves[1].responses[100], 6e-4);
    EXPECT_NEAR(raw.Responses(1)[100], run_.curves[0].responses[100], 6e-4);

    Session asked;
    asked.ws.chooseSensorColumns = [](const std::vector<int>&) { return std::vector<int>{2, 3, 4, 6}; };
    ASSERT_TRUE(Load(asked, path)) << asked.Said();
    EXPECT_EQ(asked.ws.data.Stage(0)->Count(), 28);

    // A damaged file is named; the rest loads, and the run is marked as
    // the command line judges damaged runs.
    {
        std::ofstream cut(folder / "C1Results.txt", std::ios::trunc);
        cut << "Conc1\t1E-06\t\r\nStart1\t60\t\r\nTime1\tData1\tFit1\t\r\n0\t1\t0\t\r\n1";
    }
    Session damaged;
    damaged.ws.loadOptions.sensorColumns = {1, 2};
    ASSERT_TRUE(Load(damaged, (folder / "A1Results.txt").string())) << damaged.Said();
    EXPECT_EQ(damaged.ws.data.Stage(0)->Count(), 13);
    ASSERT_EQ(damaged.messages.entries.size(), 1u);
    EXPECT_NE(damaged.messages.entries[0].text.find("C1Results.txt: line 5 holds no time and response"),
              std::string::npos)
        << damaged.Said();

    // A method kept over the load keeps its analytes: sample texts fill
    // only a compound grid that is still empty.
    Session kept;
    kept.ws.settings.CompoundGrid.SetCell(1, 1, "Mine");
    const std::string table = Write(Layout::CycleTable);
    ASSERT_TRUE(Load(kept, table)) << kept.Said();
    EXPECT_EQ(kept.ws.settings.CompoundGrid.RowCount(), 2);
    EXPECT_EQ(kept.ws.settings.CompoundGrid.Cell(1, 1), "Mine");
}
