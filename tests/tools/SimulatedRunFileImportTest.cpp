// The run-file import against the simulator's independent writer: every
// curve where the simulator says it should land.
#include <gtest/gtest.h>

#include <cstdio>

#include "files/LoadFile.h"
#include "simulate/Simulator.h"
#include "workspace/Workspace.h"

using namespace corvella;
using namespace corvella::sim;

namespace {

// Writes one run-file layout, imports it with ImportRunFile and checks each imported curve against
// the truth curve that Expected names as its source. clearMethod is set before the import. The
// file goes into the build folder under a per-call name and is removed before the first assertion,
// so a failing import leaves nothing behind.
void ExpectImported(const SimulatedRun& run, Layout layout, const std::string& name,
                    Workspace& ws) {
    std::string error;
    std::string path = std::string(CORVELLA_BINARY_DIR) + "/sim_import_" + name + ".blr";
    ASSERT_TRUE(WriteLayout(run, layout, path, &error)) << error;
    RecordingMessages msgs;
    ws.messages = &msgs;
    ws.loadOptions.clearMethod = true;
    bool ok = ImportRunFile(ws, path, true);
    std::remove(path.c_str());
    ASSERT_TRUE(ok);
    EXPECT_TRUE(msgs.entries.empty());
    ExpectedLoad want = Expected(run, layout);
    EXPECT_EQ(ws.spotMode, want.spotMode);
    if (want.setsFlowRate) EXPECT_DOUBLE_EQ(ws.data.flowRate, want.flowRate);
    const CurveSet& set = *ws.data.Stage(0);
    ASSERT_EQ(set.Count(), static_cast<int>(want.curves.size()));
    for (int c = 0; c < set.Count(); ++c) {
        const ExpectedCurve& e = want.curves[static_cast<size_t>(c)];
        const CurveTruth& truth = run.curves[static_cast<size_t>(e.source)];
        ASSERT_EQ(ws.data.raw.flowCell[static_cast<size_t>(c)], e.flowCell) << c;
        ASSERT_EQ(ws.data.raw.injection[static_cast<size_t>(c)], e.injection) << c;
        ASSERT_EQ(set.Points(c), e.points) << c;
        // Every 37th point is enough to catch a shifted or misordered curve without comparing each
        // point.
        for (int k = 0; k < e.points; k += 37) {
            // The file holds single precision.
            EXPECT_NEAR(set.Times(c)[k], truth.times[static_cast<size_t>(k)], 1e-3);
            // Both sides are cast to float before EXPECT_FLOAT_EQ, which allows 4 ULPs, so only a
            // value wrong beyond float rounding fails.
            EXPECT_FLOAT_EQ(static_cast<float>(set.Responses(c)[k]),
                            static_cast<float>(truth.responses[static_cast<size_t>(k)]));
        }
    }
}

} // namespace

TEST(SimulatedRunFile, CycleAndOlderLayoutsImportAsSimulated) {
    SimulatedRun run = Simulate(DemoSpec());
    // Separate workspaces, so the older layout is not imported over the first import's data.
    Workspace a, b;
    ExpectImported(run, Layout::RunFile, "cycles", a);
    // Only the cycle layout's import is checked for the temperature.
    EXPECT_DOUBLE_EQ(a.data.temperature, run.spec.temperature);
    ExpectImported(run, Layout::OlderRunFile, "older", b);
}

TEST(SimulatedRunFile, ThreeSpotRunImportsItsSamples) {
    RunSpec described = DemoSpec();
    described.spotInstrument = true;
    // With the spot instrument the run has three spots and spot 3 as reference; erasing cells 3
    // and 4 leaves each analyte binding only on cells below 3.
    described.flowCells = 3;
    described.referenceCell = 3;
    for (auto& a : described.analytes) a.cells.erase(4), a.cells.erase(3);
    ASSERT_EQ(Validate(described), "");
    SimulatedRun run = Simulate(described);
    Workspace ws;
    ExpectImported(run, Layout::RunFile, "spots", ws);
    // The scheme and the analytes come from the curves' keywords.
    const StringGrid& scheme = ws.settings.SchemeGrid;
    // One grid row is not used by samples, and the rest are filled in runs of rows: with 8 sample
    // rows the 10th non-empty cycle is looked up at Cell(2, 2).
    int rows = scheme.RowCount() - 1, sample = 0;
    for (const CycleTruth& cyc : run.cycles) {
        if (cyc.kind == SampleKind::Empty) continue;
        ++sample;
        EXPECT_EQ(scheme.Cell((sample - 1) / rows + 1, (sample - 1) % rows + 1), cyc.scheme) << sample;
    }
    // The compound grid holds one more row than there are analytes, with the names in the spec's
    // analyte order.
    ASSERT_EQ(ws.settings.CompoundGrid.RowCount(), static_cast<int>(described.analytes.size()) + 1);
    for (size_t a = 0; a < described.analytes.size(); ++a)
        EXPECT_EQ(ws.settings.CompoundGrid.Cell(1, static_cast<int>(a) + 1), described.analytes[a].name);
}

// A run large enough that the import decodes its curves on two threads.
TEST(SimulatedRunFile, ALargeRunImportsAsSimulated) {
    RunSpec spec = BenchmarkSpec();
    spec.analytes.resize(4);
    ASSERT_EQ(Validate(spec), "");
    SimulatedRun run = Simulate(spec);
    // Makes sure the run holds over 2^20 (1048576) points in all, so the test really covers a
    // large import.
    ASSERT_GT(run.curves.size() * static_cast<size_t>(run.PointsPerCurve()), size_t(1) << 20);
    Workspace ws;
    ExpectImported(run, Layout::RunFile, "large", ws);
}
