// Every layout the simulator writes loads through LoadFile as the truth says:
// curve count, flow cells, injection numbers, points, hide codes, file
// concentrations, flow rate and spot mode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "files/LoadFile.h"
#include "simulate/Simulator.h"

using namespace corvella;
using namespace corvella::sim;
namespace fs = std::filesystem;

namespace {

// Gives the data format LoadFile should report for each simulator layout; both run-file layouts
// map to the one RunFile format. A value outside the listed enumerators falls through to Unknown.
DataFormat FormatOf(Layout l) {
    switch (l) {
    case Layout::FlowCellPairTable:
        return DataFormat::FlowCellPairTable;
    case Layout::TitledPairTable:
        return DataFormat::TitledPairTable;
    case Layout::BarePairTable:
        return DataFormat::BarePairTable;
    case Layout::Version3Table:
        return DataFormat::Version3Table;
    case Layout::KeywordTable:
        return DataFormat::KeywordTable;
    case Layout::KeywordMultiChannel:
        return DataFormat::KeywordTableMulti;
    case Layout::RunFile:
    case Layout::OlderRunFile:
        return DataFormat::RunFile;
    case Layout::SensorResults:
        return DataFormat::SensorResults;
    case Layout::SensorRawData:
        return DataFormat::SensorRawData;
    case Layout::CycleTable:
        return DataFormat::CycleTable;
    }
    return DataFormat::Unknown;
}

// Only the three pair tables carry hide codes; every other layout is expected to load with all
// codes 0.
bool CarriesHideCodes(Layout l) {
    return l == Layout::FlowCellPairTable || l == Layout::TitledPairTable ||
           l == Layout::BarePairTable;
}

class SimulatedLoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // One folder per process and test, removed in TearDown with errors ignored.
        dir_ = fs::temp_directory_path() /
               ("corvella-simload-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    // Loads one layout and compares it curve by curve with the truth.
    void ExpectLoadsAsTruthSays(const SimulatedRun& run, Layout layout) {
        SCOPED_TRACE(LayoutName(layout));
        // The file name takes the layout's own suffix.
        std::string path = (dir_ / ("run" + LayoutSuffix(layout))).string(), error;
        ASSERT_TRUE(WriteLayout(run, layout, path, &error)) << error;

        Workspace ws;
        RecordingMessages messages;
        ws.messages = &messages;
        DataFormat format = DataFormat::Unknown;
        // LoadFile reports the format it detected through its last argument; that format is
        // checked before the result is.
        bool ok = LoadFile(ws, path, true, &format);
        EXPECT_EQ(format, FormatOf(layout));
        // A build that cannot read run files yet says so in exactly one message, and that case
        // skips instead of failing; any other message still fails below.
        if (!ok && format == DataFormat::RunFile && messages.entries.size() == 1 &&
            messages.entries[0].text == "This file type cannot be read yet")
            GTEST_SKIP() << "this build does not read run files yet";
        std::string said;
        for (auto& m : messages.entries)
            said += m.caption + ": " + m.text + "\n";
        ASSERT_TRUE(ok) << said;
        EXPECT_TRUE(messages.entries.empty()) << said;

        // Expected maps each loaded curve index to the truth curve it came from (source), with the
        // flow cell, injection number, point count and file concentration the loader should
        // assign, so loaded order need not match truth order.
        ExpectedLoad e = Expected(run, layout);
        const CurveSet* raw = ws.data.Stage(0);
        ASSERT_NE(raw, nullptr);
        ASSERT_EQ(raw->Count(), int(e.curves.size()));
        // Text tables round the numbers they print, so they get a fixed absolute tolerance; the
        // run file gets a relative one.
        const bool isText = FormatOf(layout) != DataFormat::RunFile;
        for (int i = 0; i < raw->Count(); ++i) {
            const ExpectedCurve& x = e.curves[size_t(i)];
            const CurveTruth& c = run.curves[size_t(x.source)];
            ASSERT_EQ(ws.data.raw.flowCell[size_t(i)], x.flowCell) << "curve " << i;
            ASSERT_EQ(ws.data.raw.injection[size_t(i)], x.injection) << "curve " << i;
            ASSERT_EQ(raw->Points(i), x.points) << "curve " << i;
            EXPECT_NEAR(ws.data.raw.fileConcentration[size_t(i)], x.fileConcentration,
                        1e-9 * x.fileConcentration);
            const double* t = raw->Times(i);
            const double* r = raw->Responses(i);
            const int* h = raw->HideCodes(i);
            for (int k = 0; k < x.points; ++k) {
                ASSERT_NEAR(t[k], c.times[size_t(k)], 1e-4) << "curve " << i << " point " << k;
                // For the run file the tolerance is 1e-6 of the response plus 1e-6: a response of
                // 100 may be off by 1.01e-4.
                double tol = isText ? 6e-4 : 1e-6 * std::fabs(c.responses[size_t(k)]) + 1e-6;
                ASSERT_NEAR(r[k], c.responses[size_t(k)], tol) << "curve " << i << " point " << k;
                int code = CarriesHideCodes(layout) ? c.hideCodes[size_t(k)] : 0;
                ASSERT_EQ(h[k], code) << "curve " << i << " point " << k;
            }
        }
        // Only some layouts carry a flow rate; where none does, the workspace value is left
        // unchecked.
        if (e.setsFlowRate) {
            EXPECT_DOUBLE_EQ(ws.data.flowRate, e.flowRate);
        }
        EXPECT_EQ(ws.spotMode, e.spotMode);
        EXPECT_TRUE(ws.loaded);
    }

    fs::path dir_;
};

// Builds a cut-down demo run with spikes hidden under code 11 and two hidden ranges, so the pair
// tables have hide codes to carry. With spots, the analyte interactions on cells 2 and 3 move to
// spots 1 and 2; the new map is built from the old entries before it replaces them.
SimulatedRun LoadRun(bool spots) {
    RunSpec s = DemoSpec();
    s.runLength = 150;
    s.interval = 0.5;
    s.injectionStart = 30;
    s.injectionLength = 60;
    s.spikeRate = 0.3;
    s.hideSpikeCode = 11;
    s.hides = {{3, 2, 10, 20, 10},
               {0, 0, 140, 142, 13}}; // hidden on the Crop page, then everywhere
    s.spotInstrument = spots;
    if (spots)
        for (AnalyteSpec& a : s.analytes)
            a.cells = {{1, a.cells[2]}, {2, a.cells[3]}};
    // An empty string from Validate means the spec can be simulated.
    EXPECT_EQ(Validate(s), "");
    return Simulate(s);
}

} // namespace

TEST_F(SimulatedLoad, EveryTextLayoutLoadsAsTheTruthSays) {
    SimulatedRun run = LoadRun(false);
    // Without spikes the hide-code check would only cover the two fixed ranges.
    ASSERT_FALSE(run.spikes.empty());
    for (Layout l : AllLayouts()) {
        // The run-file layouts have their own tests below.
        if (FormatOf(l) == DataFormat::RunFile) continue;
        ExpectLoadsAsTruthSays(run, l);
    }
}

TEST_F(SimulatedLoad, CycleRunFileLoadsAsTheTruthSays) {
    ExpectLoadsAsTruthSays(LoadRun(false), Layout::RunFile);
}

TEST_F(SimulatedLoad, OlderRunFileLoadsAsTheTruthSays) {
    ExpectLoadsAsTruthSays(LoadRun(false), Layout::OlderRunFile);
}

TEST_F(SimulatedLoad, ThreeSpotRunFileLoadsInSpotMode) {
    ExpectLoadsAsTruthSays(LoadRun(true), Layout::RunFile);
}

TEST_F(SimulatedLoad, ThreeSpotTextTablesLoadTheirThreeCells) {
    SimulatedRun run = LoadRun(true);
    ExpectLoadsAsTruthSays(run, Layout::FlowCellPairTable);
    ExpectLoadsAsTruthSays(run, Layout::KeywordMultiChannel);
}

TEST_F(SimulatedLoad, LargeRunFileReadThroughDifatSectors) {
    RunSpec s = DemoSpec();
    s.interval = 0.025; // 12000 points a curve: about 8 MB of segments
    ASSERT_EQ(Validate(s), "");
    SimulatedRun run = Simulate(s);
    // Builds the run-file bytes in memory without writing a file.
    std::string bytes = LayoutBytes(run, Layout::RunFile, nullptr);
    uint32_t difatSectors;
    // A 4-byte header field at byte 0x48, copied with memcpy so the read needs no alignment.
    std::memcpy(&difatSectors, bytes.data() + 0x48, 4);
    ASSERT_GT(difatSectors, 0u); // the FAT outgrew the header
    ExpectLoadsAsTruthSays(run, Layout::RunFile);
}
