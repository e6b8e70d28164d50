// "Find injection" against the simulator's truth, and the boxes it sets as
// one undoable change.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "SimulatedRun.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "pipeline/FindInjection.h"
#include "simulate/Description.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// Applies the named preset through the simulator's own setting parser. A rejected name is a
// non-fatal failure that carries the parser's error text, and the spec is still returned as the
// parser left it.
sim::RunSpec Preset(const std::string& name) {
    sim::RunSpec spec;
    std::string error;
    EXPECT_TRUE(sim::ApplySetting(spec, "preset", name, &error)) << error;
    return spec;
}

// The mean injection start and end of each flow cell's curves, by the truth.
struct Truth {
    double start = 0, end = 0;
};
// Sums each flow cell's injection start and end over all simulated curves, then divides by that
// cell's curve count. For example, curves on cell 2 starting at 20 and 22 give a mean start of 21.
// A cell with no curves never gets an entry, so no division by zero can happen.
std::map<int, Truth> MeanInjections(const sim::SimulatedRun& run) {
    std::map<int, Truth> sum;
    std::map<int, int> count;
    for (const sim::CurveTruth& c : run.curves) {
        sum[c.flowCell].start += c.injectionStart;
        sum[c.flowCell].end += c.injectionEnd;
        ++count[c.flowCell];
    }
    for (auto& [fc, t] : sum) {
        t.start /= count[fc];
        t.end /= count[fc];
    }
    return sum;
}

// The boxes show times to a hundredth of a second.
constexpr double kBox = 0.006;

// Reads the box's current text back through the control table rather than the settings field. NAN
// is the fallback, so an unparsable box fails every EXPECT_NEAR that uses it.
double Box(const Workspace& ws, const char* name) {
    return ParseNumber(ControlValue(ws, *FindControl(name)), NAN);
}

// Each preset is simulated, loaded and run from stage 0 before the finder is called. The finder
// reads the run's workspace, so it sees the processed data. The allowed error is two sampling
// intervals around the simulator's mean times.
TEST(FindInjection, FindsEveryPresetsInjectionsWithinTwoSamplingIntervals) {
    for (const char* preset : {"demo", "plain", "bench"}) {
        SCOPED_TRACE(preset);
        const sim::RunSpec spec = Preset(preset);
        const sim::SimulatedRun run = sim::Simulate(spec);
        Bench b;
        LoadSimulated(b, run);
        b.pipe.RunPipeline(0);
        const InjectionFinding found = FindInjections(b.ws);
        ASSERT_EQ(found.error, "");
        EXPECT_NEAR(found.interval, spec.interval, 1e-9);
        const std::map<int, Truth> truth = MeanInjections(run);
        // The reference cell has no injection to find, so one finding is expected per remaining
        // flow cell.
        ASSERT_EQ(found.cells.size(), static_cast<size_t>(spec.flowCells - 1)); // all but the reference
        for (const FlowCellInjection& c : found.cells) {
            SCOPED_TRACE("Fc " + std::to_string(c.flowCell));
            EXPECT_NE(c.flowCell, spec.referenceCell);
            EXPECT_NEAR(c.start, truth.at(c.flowCell).start, 2 * spec.interval);
            EXPECT_NEAR(c.end, truth.at(c.flowCell).end, 2 * spec.interval);
        }
    }
}

// The run is declared before the bench, so it is simulated before the bench exists. SetUp then
// loads it, runs the pipeline and finds the injections once, and every test starts from that
// state.
struct Found : ::testing::Test {
    sim::SimulatedRun run = sim::Simulate(Preset("demo"));
    Bench b;
    InjectionFinding found;
    void SetUp() override {
        LoadSimulated(b, run);
        b.pipe.RunPipeline(0);
        found = FindInjections(b.ws);
        ASSERT_EQ(found.cells.size(), 3u);
    }
    // A linear search that throws for an absent flow cell. The test then fails instead of reading
    // past the findings.
    const FlowCellInjection& Cell(int fc) const {
        for (const auto& c : found.cells)
            if (c.flowCell == fc) return c;
        throw std::runtime_error("no such flow cell");
    }
    // Per-flow-cell fit settings are indexed directly by flow cell number.
    double OffStart(int fc) const { return b.ws.settings.flowCellFit[static_cast<size_t>(fc)].offStart; }
    std::string InjStart(int fc) const { return b.ws.settings.flowCellFit[static_cast<size_t>(fc)].injStart; }
};

TEST_F(Found, TheButtonSetsEveryWindowAsOneUndoableChange) {
    const double s = found.start, e = found.end, dt = found.interval;
    Settings& st = b.ws.settings;
    // Tab 3 is selected so that the Offrate page's start box has to show flow cell 3's end.
    st.OffFcTab = 3;
    // A snapshot of the box texts, compared after the undo.
    const std::map<std::string, std::string> before = {
        {"StartZeroBox", st.StartZeroBox}, {"StopZeroBox", st.StopZeroBox},
        {"StartAlignBox", st.StartAlignBox}, {"StopAlignBox", st.StopAlignBox},
        {"StartBoundBox", st.StartBoundBox}, {"StopBoundBox", st.StopBoundBox},
        {"InjEndBox", st.InjEndBox}};
    const double offBefore = OffStart(2);

    ASSERT_EQ(b.pipe.Apply("FindInjectionButton", "1", true), "");
    // The windows are set around the found start. With s = 100, Zero covers 80 to 100 and Align
    // covers 90 to 110.
    EXPECT_NEAR(Box(b.ws, "StartZeroBox"), s - 20, kBox);
    EXPECT_NEAR(Box(b.ws, "StopZeroBox"), s, kBox);
    EXPECT_NEAR(Box(b.ws, "StartAlignBox"), s - 10, kBox);
    EXPECT_NEAR(Box(b.ws, "StopAlignBox"), s + 10, kBox);
    EXPECT_NEAR(Box(b.ws, "InjEndBox"), e, kBox);
    // The Bound window: the last tenth of the association, inside every flow cell's.
    const double stop = Box(b.ws, "StopBoundBox"), start = Box(b.ws, "StartBoundBox");
    for (const auto& c : found.cells) {
        EXPECT_LE(stop, c.end - 2 * dt + kBox);
        EXPECT_GE(start, c.start + 0.85 * (c.end - c.start));
    }
    // The Bound window is about a tenth of the association minus two intervals. For example, s =
    // 100, e = 220 and dt = 1 give 12 - 2 = 10 s, within 2 s.
    EXPECT_NEAR(stop - start, 0.1 * (e - s) - 2 * dt, 2.0);
    for (int fc = 2; fc <= 4; ++fc) {
        EXPECT_NEAR(OffStart(fc), Cell(fc).end, kBox) << fc;
        EXPECT_NEAR(ParseNumber(InjStart(fc), NAN), Cell(fc).start, kBox) << fc;
    }
    // The Offrate page's boxes still show its tab's flow cell.
    EXPECT_NEAR(Box(b.ws, "StartOffBox"), Cell(3).end, kBox);
    // The command reads back "0" after it has run.
    EXPECT_EQ(ControlValue(b.ws, *FindControl("FindInjectionButton")), "0");

    // Every box change forms a single undo step, so a second Undo has nothing left and returns
    // false.
    ASSERT_EQ(b.pipe.undo().Count(), 1u);
    ASSERT_TRUE(b.pipe.Undo());
    for (const auto& [name, text] : before) EXPECT_EQ(ControlValue(b.ws, *FindControl(name)), text) << name;
    EXPECT_NEAR(OffStart(2), offBefore, 1e-9);
    EXPECT_EQ(InjStart(2), "");
    EXPECT_FALSE(b.pipe.Undo());

    ASSERT_TRUE(b.pipe.Redo());
    EXPECT_NEAR(Box(b.ws, "StopZeroBox"), s, kBox);
    EXPECT_NEAR(OffStart(4), Cell(4).end, kBox);
    EXPECT_NEAR(ParseNumber(InjStart(4), NAN), Cell(4).start, kBox);
}

// With Align on, the off start, injection end and Bound boxes count from each injection start. A
// cell from 100 to 220 s gets an off start of 120. With a shortest duration of 120 and dt = 1, the
// Bound window is 108 to 118.
TEST_F(Found, WithAlignOnTheAlignedStagesBoxesCountFromTheInjectionStart) {
    b.ws.settings.AlignCheck = true;
    ASSERT_EQ(b.pipe.Apply("FindInjectionButton", "1", true), "");
    // Zero and Align still read raw times.
    EXPECT_NEAR(Box(b.ws, "StopZeroBox"), found.start, kBox);
    EXPECT_NEAR(Box(b.ws, "StartAlignBox"), found.start - 10, kBox);
    double longest = 0, shortest = 1e9;
    for (const auto& c : found.cells) {
        longest = std::max(longest, c.end - c.start);
        shortest = std::min(shortest, c.end - c.start);
        EXPECT_EQ(InjStart(c.flowCell), "");
        EXPECT_NEAR(OffStart(c.flowCell), c.end - c.start, kBox);
    }
    EXPECT_NEAR(Box(b.ws, "InjEndBox"), longest, kBox);
    EXPECT_NEAR(Box(b.ws, "StopBoundBox"), shortest - 2 * found.interval, kBox);
    EXPECT_NEAR(Box(b.ws, "StartBoundBox"), 0.9 * shortest, kBox);
    // The simulated injections last 120 s.
    EXPECT_NEAR(longest, 120, 2 * found.interval);
}

// Neither a run nor a page change triggers the finder: no box changes and no undo step is added.
TEST_F(Found, ItNeverRunsByItself) {
    const std::string zero = b.ws.settings.StopZeroBox;
    b.pipe.RunPipeline(0);
    b.pipe.ChangePage(PageBound);
    EXPECT_EQ(b.ws.settings.StopZeroBox, zero);
    EXPECT_EQ(b.pipe.undo().Count(), 0u);
}

TEST(FindInjectionButton, IsACommandThatWaitsForData) {
    Bench b;
    const ControlInfo* c = FindControl("FindInjectionButton");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->kind, ControlKind::Command);
    EXPECT_EQ(c->page, PageData);
    EXPECT_EQ(ControlValue(b.ws, *c), "0");
    // Without data, a user request reports the button as disabled. A request with the flag false
    // reaches the finder, which reports that nothing is loaded.
    EXPECT_EQ(b.pipe.Apply("FindInjectionButton", "1", true),
              "FindInjectionButton is disabled now: it waits for data to be loaded");
    // Without data there is nothing to find even when asked from inside.
    EXPECT_EQ(b.pipe.Apply("FindInjectionButton", "1", false),
              "FindInjectionButton found nothing: no data are loaded");

    // Flat curves: loaded, enabled, but no injection to find; nothing changes.
    std::vector<Curve> flat;
    // Three injections on two cells, each flat at 5. The data are loaded but have no step to find.
    for (int inj = 1; inj <= 3; ++inj)
        for (int fc = 1; fc <= 2; ++fc)
            flat.push_back(Sampled(fc, inj, 100, 0, 1, [](double) { return 5.0; }));
    Load(b.ws, flat);
    b.ws.RebuildSchemeGrid();
    b.pipe.RunPipeline(0);
    const std::string zero = b.ws.settings.StopZeroBox;
    // Only "1" and "0" are accepted, and "0" does nothing. A search that finds nothing leaves the
    // boxes and the undo list untouched.
    EXPECT_EQ(b.pipe.Apply("FindInjectionButton", "2", true),
              "FindInjectionButton takes 1 (runs it) or 0 (nothing), not \"2\"");
    EXPECT_EQ(b.pipe.Apply("FindInjectionButton", "0", true), "");
    EXPECT_NE(b.pipe.Apply("FindInjectionButton", "1", true).find("found nothing"), std::string::npos);
    EXPECT_EQ(b.ws.settings.StopZeroBox, zero);
    EXPECT_EQ(b.pipe.undo().Count(), 0u);
}

} // namespace
} // namespace corvella::test
