// The Kinetics tab's model selector and parameter modes through Apply, as
// the window and `--set` change them: per flow cell of OffFcTab, checked
// against what each control takes, one undo step per click, and a re-fit
// only where the flow cell's kinetics are on.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "SimulatedRun.h"
#include "fit/KineticModel.h"
#include "pipeline/KineticsStage.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// Flow cell 1 the reference, one analyte at three concentrations on cells 2 and 3.
sim::SimulatedRun Run() {
    sim::RunSpec s;
    s.seed = 7;
    s.flowCells = 3;
    s.referenceCell = 1;
    s.noise = 0.2;
    s.drift = 0;
    s.jitter = 0;
    s.spikeRate = 0;
    s.emptyPositions = 0;
    s.standardSets = 0;
    s.blankEvery = 0;
    s.interval = 1;
    s.injectionStart = 40;
    s.injectionLength = 60;
    s.runLength = 200;
    sim::AnalyteSpec a;
    a.name = "A";
    a.mw = 300;
    a.stock = 1e-6;
    a.dilution = 3;
    a.steps = 3;
    a.cells = {{2, {1e5, 1e-2, 30, 0, 0, 0}}, {3, {2e5, 2e-2, 20, 0, 0, 0}}};
    s.analytes = {a};
    return sim::Simulate(s);
}

// Each control with its default and a value it can take besides.
const std::vector<std::pair<const char*, std::pair<const char*, const char*>>> kModes = {
    {"KinModelGroup", {"0", "3"}}, {"KinLocalCheck", {"0", "1"}}, {"KinBulkGroup", {"0", "2"}},
    {"KinOffsetCheck", {"1", "0"}}, {"KinDriftCheck", {"0", "1"}}};

std::string Value(const Bench& b, const char* name) { return ControlValue(b.ws, *FindControl(name)); }

void Loaded(Bench& b) {
    LoadSimulated(b, Run());
    b.pipe.RunPipeline(0);
}

} // namespace

TEST(KineticModeHandlers, EachControlActsOnTheFlowCellOfTheTab) {
    Bench b;
    Loaded(b);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "3", true), "");
    for (const auto& [name, values] : kModes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Value(b, name), values.first);
        ASSERT_EQ(b.pipe.Apply(name, values.second, true), "");
        EXPECT_EQ(Value(b, name), values.second);
    }
    const Settings& s = b.ws.settings;
    const auto& fc3 = s.flowCellFit[3];
    EXPECT_EQ(fc3.kinModel, 3);
    EXPECT_TRUE(fc3.kinLocal);
    EXPECT_EQ(fc3.kinBulk, 2);
    EXPECT_FALSE(fc3.kinOffset);
    EXPECT_TRUE(fc3.kinDrift);
    // The other flow cells keep their defaults, and their tab shows them.
    for (int fc : {1, 2, 4}) {
        const auto& f = s.flowCellFit[static_cast<size_t>(fc)];
        EXPECT_EQ(f.kinModel, 0) << fc;
        EXPECT_FALSE(f.kinLocal) << fc;
        EXPECT_EQ(f.kinBulk, 0) << fc;
        EXPECT_TRUE(f.kinOffset) << fc;
        EXPECT_FALSE(f.kinDrift) << fc;
    }
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    for (const auto& [name, values] : kModes) EXPECT_EQ(Value(b, name), values.first) << name;
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "3", true), "");
    for (const auto& [name, values] : kModes) EXPECT_EQ(Value(b, name), values.second) << name;
    // A reset brings the defaults back.
    b.ws.Reset();
    for (const auto& [name, values] : kModes) EXPECT_EQ(Value(b, name), values.first) << name;
}

TEST(KineticModeHandlers, AValueAControlCannotTakeIsRefusedAndChangesNothing) {
    Bench b;
    Loaded(b);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    const std::pair<const char*, const char*> refused[] = {
        {"KinModelGroup", "5"}, {"KinModelGroup", "-1"}, {"KinModelGroup", "1:1"},
        {"KinModelGroup", ""},  {"KinBulkGroup", "3"},   {"KinBulkGroup", "Auto"},
        {"KinLocalCheck", "2"}, {"KinOffsetCheck", "maybe"}, {"KinDriftCheck", ""}};
    const Settings::FlowCellFit before = b.ws.settings.flowCellFit[2];
    for (const auto& [name, value] : refused) {
        const std::string error = b.pipe.Apply(name, value, true);
        EXPECT_NE(error.find(std::string(name) + " takes "), std::string::npos)
            << name << "=" << value << ": " << error;
    }
    EXPECT_EQ(b.pipe.Apply("KinModelGroup", "9", true),
              "KinModelGroup takes an integer from 0 to 4, not \"9\"");
    EXPECT_EQ(b.pipe.Apply("KinBulkGroup", "3", true),
              "KinBulkGroup takes an integer from 0 to 2, not \"3\"");
    const Settings::FlowCellFit& after = b.ws.settings.flowCellFit[2];
    EXPECT_EQ(after.kinModel, before.kinModel);
    EXPECT_EQ(after.kinBulk, before.kinBulk);
    EXPECT_EQ(after.kinLocal, before.kinLocal);
    EXPECT_EQ(after.kinOffset, before.kinOffset);
    EXPECT_EQ(after.kinDrift, before.kinDrift);
    EXPECT_TRUE(b.host.undoSteps.empty());
    // Every model of the table can be chosen.
    for (int m = 0; m < kKineticModelCount; ++m)
        EXPECT_EQ(b.pipe.Apply("KinModelGroup", std::to_string(m), true), "") << m;
}

// With KinCheck on a click fits the flow cell's kinetics again at once (no
// timer); with it off only the setting changes.
TEST(KineticModeHandlers, AClickRefitsOnlyWhileTheKineticsAreOn) {
    Bench b;
    Loaded(b);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    for (const auto& [name, values] : kModes) {
        SCOPED_TRACE(name);
        b.ws.kinetics[2].clear();
        const size_t refreshes = static_cast<size_t>(b.host.refreshes);
        ASSERT_EQ(b.pipe.Apply(name, values.second, true), "");
        EXPECT_TRUE(b.ws.kinetics[2].empty());
        EXPECT_EQ(static_cast<size_t>(b.host.refreshes), refreshes);
        ASSERT_EQ(b.pipe.Apply(name, values.first, true), "");
    }
    ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    ASSERT_NE(KineticRecordOf(b.ws, 2, 1), nullptr);
    const size_t timers = b.host.timerStarts.size();
    for (const auto& [name, values] : kModes) {
        SCOPED_TRACE(name);
        b.ws.kinetics[2].clear();
        ASSERT_EQ(b.pipe.Apply(name, values.second, true), "");
        EXPECT_NE(KineticRecordOf(b.ws, 2, 1), nullptr);
        // The same value again is no change and no run.
        b.ws.kinetics[2].clear();
        ASSERT_EQ(b.pipe.Apply(name, values.second, true), "");
        EXPECT_TRUE(b.ws.kinetics[2].empty());
        ASSERT_EQ(b.pipe.Apply(name, values.first, true), "");
    }
    EXPECT_EQ(b.host.timerStarts.size(), timers);
}

// Each click is one undo step of the Offrate stage; undo puts the value
// back on the flow cell it was made on, whichever tab showed, and brings
// that flow cell to the front; redo makes it again.
TEST(KineticModeHandlers, UndoAndRedoPutEachClickBackOnItsFlowCell) {
    Bench b;
    Loaded(b);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "3", true), "");
    ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    for (const auto& [name, values] : kModes) {
        SCOPED_TRACE(name);
        ASSERT_EQ(b.pipe.Apply(name, values.second, true), "");
        EXPECT_EQ(b.host.undoSteps.back(),
                  std::to_string(StageOffrate) + " " + name + " " + values.second);
    }
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    const auto& fc3 = b.ws.settings.flowCellFit[3];
    // Last click first: the drift, then the offset, the bulk, local, the model.
    ASSERT_TRUE(b.pipe.Undo());
    EXPECT_FALSE(fc3.kinDrift);
    EXPECT_FALSE(fc3.kinOffset);
    EXPECT_EQ(b.ws.settings.OffFcTab, 3);
    EXPECT_EQ(ControlValue(b.ws, *FindControl("KinDriftCheck")), "0");
    ASSERT_TRUE(b.pipe.Undo());
    EXPECT_TRUE(fc3.kinOffset);
    ASSERT_TRUE(b.pipe.Undo());
    EXPECT_EQ(fc3.kinBulk, 0);
    ASSERT_TRUE(b.pipe.Undo());
    EXPECT_FALSE(fc3.kinLocal);
    ASSERT_TRUE(b.pipe.Undo());
    EXPECT_EQ(fc3.kinModel, 0);
    // The flow cell shown kept its own values all along.
    EXPECT_EQ(b.ws.settings.flowCellFit[2].kinModel, 0);
    // The refit followed: the records were made with the model put back.
    EXPECT_NE(KineticRecordOf(b.ws, 3, 1), nullptr);
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    ASSERT_TRUE(b.pipe.Redo());
    EXPECT_EQ(fc3.kinModel, 3);
    EXPECT_EQ(b.ws.settings.flowCellFit[2].kinModel, 0);
}

} // namespace corvella::test
