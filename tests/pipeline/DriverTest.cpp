#include <gtest/gtest.h>

#include <stdexcept>

#include "RunBuilder.h"
#include "SchemeRun.h"
#include "data/NumberFormat.h"

namespace corvella::test {
namespace {

// Two injections on cells 1 and 2: a baseline of 1, a step of 4 (cell 1) or
// 10 (cell 2) after 20 s, sampled every second for 60 s.
std::vector<Curve> SmallRun() {
    std::vector<Curve> run;
    for (int inj = 1; inj <= 2; ++inj)
        for (int cell = 1; cell <= 2; ++cell)
            run.push_back(Sampled(cell, inj, 61, 0, 1, [=](double t) {
                return 1 + (t > 20 ? (cell == 1 ? 4.0 : 10.0) : 0.0);
            }));
    return run;
}

// ---- RunPipeline entry and end ------------------------------------------------

TEST(RunPipeline, OutOfRangeStartRunsOnlyTheEndActions) {
    Bench b;
    b.pipe.RunPipeline(0); // without data nothing happens at all
    EXPECT_FALSE(b.ws.saveMethodEnabled);
    Load(b.ws, SmallRun());
    b.ws.schemeDirty = b.ws.scaleDirty = true;
    b.pipe.RunPipeline(13);
    EXPECT_TRUE(b.ws.saveMethodEnabled);
    // Nothing read the edits: they still wait for their run.
    EXPECT_TRUE(b.ws.schemeDirty);
    EXPECT_TRUE(b.ws.scaleDirty);
    EXPECT_FALSE(b.ws.data.HasStage(1));
    EXPECT_TRUE(b.host.stageCursors.empty());
}

TEST(RunPipeline, EditedMarksClearOnlyByARunThatReadsThem) {
    Bench b;
    Load(b.ws, SmallRun());
    b.pipe.RunPipeline(0);
    for (int from : {StageFit, StageOffrate, StageResult, StageScale}) {
        b.ws.schemeDirty = b.ws.scaleDirty = true;
        b.pipe.RunPipeline(from);
        EXPECT_TRUE(b.ws.schemeDirty) << from;
        EXPECT_TRUE(b.ws.scaleDirty) << from;
    }
    b.pipe.RunPipeline(StageRaw);
    EXPECT_FALSE(b.ws.schemeDirty);
    EXPECT_FALSE(b.ws.scaleDirty);
}

TEST(RunPipeline, SwitchedOffStagesAreBridged) {
    Bench b;
    Load(b.ws, SmallRun());
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    for (int s = 2; s <= 4; ++s)
        EXPECT_FALSE(b.ws.data.HasStage(s)) << s;
    ASSERT_TRUE(b.ws.data.HasStage(5));
    EXPECT_EQ(b.ws.data.Count(5), 2);
    // Cursor per stage from 2 up, even where the stage is off (Align still
    // places its window, and so do the solvent, bound and fit stages), and
    // for the result stage.
    EXPECT_EQ(b.host.stageCursors, (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST(RunPipeline, DespikesTheCutCopyButNotTheRawData) {
    Bench b;
    auto run = SmallRun();
    run[0].r[40] += 50;
    Load(b.ws, run);
    b.ws.settings.DespikeCheck = true;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.data.Stage(0)->Responses(0)[40], 55);
    EXPECT_EQ(b.ws.data.Stage(1)->Responses(0)[40], 5);
}

TEST(RunPipeline, ARunOfTheSameSizesReusesEveryArray) {
    Bench b;
    Load(b.ws, SmallRun());
    Settings& st = b.ws.settings;
    st.ZeroCheck = st.CropCheck = st.AlignCheck = st.DespikeCheck = true;
    st.StartCropBox = "5";
    st.StopCropBox = "50";
    st.RefButton = 1;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty());
    ASSERT_TRUE(b.ws.data.HasStage(5));
    const unsigned long before = ZeroedBlocksAllocated();
    b.pipe.RunPipeline(0);
    EXPECT_EQ(ZeroedBlocksAllocated(), before);
    // A wider crop window changes the capacity of stage 3 and up: those are
    // made again, the stages below keep theirs.
    st.StopCropBox = "55";
    b.pipe.RunPipeline(0);
    EXPECT_EQ(ZeroedBlocksAllocated(), before + 4 * 3); // four arrays, stages 3-5
}

// A stage that changes one array of every curve shows its input's others;
// with a point hidden it copies them as before. The numbers are the same.
TEST(RunPipeline, StagesShowTheArraysTheyLeaveUnchanged) {
    for (bool hidden : {false, true}) {
        Bench b;
        auto run = SmallRun();
        if (hidden) {
            run[1].codes.assign(run[1].t.size(), 0);
            run[1].codes[30] = 11; // from Zero on
        }
        Load(b.ws, run);
        Settings& st = b.ws.settings;
        st.ZeroCheck = st.AlignCheck = true;
        st.StartZeroBox = "0";
        st.StopZeroBox = "10";
        b.pipe.RunPipeline(0);
        ASSERT_TRUE(b.messages.entries.empty());
        const RunData& d = b.ws.data;
        const CurveSet &raw = *d.Stage(0), &cut = *d.Stage(1), &zero = *d.Stage(2),
                       &align = *d.Stage(4);
        EXPECT_EQ(cut.Times(0), raw.Times(0));
        EXPECT_EQ(cut.Responses(0), raw.Responses(0));
        EXPECT_EQ(zero.Times(0) == cut.Times(0), !hidden);
        EXPECT_NE(zero.Responses(0), cut.Responses(0));
        // Align's input keeps every point it has, hidden one or not.
        EXPECT_EQ(align.Responses(0), zero.Responses(0));
        EXPECT_EQ(align.HideCodes(0) == raw.HideCodes(0), !hidden);
        // Zeroed on 0-10 s: the baseline of 1 is gone, the step stays.
        EXPECT_EQ(zero.Responses(1)[5], 0);
        EXPECT_EQ(zero.Responses(1)[40], 10);
        EXPECT_EQ(zero.Points(1), hidden ? 60 : 61);
        EXPECT_EQ(zero.Times(1)[30], hidden ? 31 : 30);
        EXPECT_EQ(align.Points(1), zero.Points(1));
    }
}

TEST(RunPipeline, LaterStagesPlugIn) {
    Bench b;
    Load(b.ws, SmallRun());
    std::vector<int> inputs;
    b.pipe.SetStage(StageDmso, [&](Pipeline& p) {
        inputs.push_back(p.data().PreviousStage(StageDmso));
        return StageOutcome::Continue;
    });
    b.ws.settings.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    b.pipe.ZeroCheckClick(false);
    EXPECT_EQ(inputs, (std::vector<int>{2, 1}));
}

// ---- The error trap -------------------------------------------------------------

TEST(ErrorTrap, FaultInAlignSwitchesItOffAndTheRunGoesOn) {
    Bench b;
    Load(b.ws, SmallRun());
    // A curve whose source points outside the raw attributes: Align cannot
    // look up its injection time.
    b.ws.data.Stage(0)->Source(3) = 99;
    Settings& st = b.ws.settings;
    st.AlignCheck = true;
    st.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(
        b.messages.entries[0].text,
        "An error occurred while Aligning the data.\nThe Align function has been turned off.");
    EXPECT_EQ(b.messages.entries[0].caption, "Error");
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::Warning);
    EXPECT_FALSE(st.AlignCheck);
    EXPECT_FALSE(st.AlignControlsEnabled());
    EXPECT_EQ(b.ws.tabCaptions[PageAlign], "Align");
    EXPECT_FALSE(b.ws.data.HasStage(4));
    EXPECT_TRUE(b.ws.data.HasStage(2));
    EXPECT_EQ(b.host.shownPages, std::vector<Page>{PageAlign});
    EXPECT_TRUE(b.ws.saveMethodEnabled);
}

TEST(ErrorTrap, EveryStageHasItsMessageAndSwitchOff) {
    struct Case {
        int stage;
        std::string message;
        std::function<void(Settings&)> on;
        std::function<bool(const Workspace&)> isOff;
    };
    const std::vector<Case> cases = {
        {StageZero,
         "An error occurred while Zeroing the data.\nThe Zero function has been turned off.",
         [](Settings& s) { s.ZeroCheck = true; },
         [](const Workspace& w) { return !w.settings.ZeroCheck; }},
        {StageCrop,
         "An error occurred while Cropping the data.\nThe Crop function has been turned off.",
         [](Settings& s) { s.CropCheck = true; },
         [](const Workspace& w) { return !w.settings.CropCheck; }},
        {StageRef,
         "An error occurred while Referencing the data.\nThe Reference function has been turned "
         "off.",
         [](Settings& s) { s.RefButton = 2; },
         [](const Workspace& w) { return w.settings.RefButton == 0; }},
        {StageBlank,
         "An error occurred while Blank correcting the data.\nThe Blank function has been turned "
         "off.",
         [](Settings& s) { s.blankMode = BlankMode::Closest; },
         [](const Workspace& w) { return w.settings.blankMode == BlankMode::None; }},
        {StageResult,
         "An error occurred while updating the Result page.\nThe results are not shown.",
         [](Settings&) {}, [](const Workspace& w) { return !w.resultShown; }},
    };
    for (const Case& c : cases) {
        Bench b;
        Load(b.ws, SmallRun());
        c.on(b.ws.settings);
        b.ws.resultShown = true;
        int calls = 0;
        b.pipe.SetStage(c.stage, [&](Pipeline& p) -> StageOutcome {
            if (c.isOff(p.workspace())) return StageOutcome::Continue;
            ++calls;
            throw std::runtime_error("fault");
        });
        b.pipe.RunPipeline(0);
        EXPECT_TRUE(b.Said(c.message)) << c.stage;
        EXPECT_TRUE(c.isOff(b.ws)) << c.stage;
        EXPECT_GE(calls, 1);
        EXPECT_TRUE(b.ws.saveMethodEnabled) << c.stage; // the run went on to its end
    }
}

TEST(ErrorTrap, StageThatFaultsWhateverItsSwitchSaysDoesNotRecurse) {
    Bench b;
    Load(b.ws, SmallRun());
    b.ws.settings.CropCheck = true;
    b.pipe.SetStage(StageCrop, [](Pipeline&) -> StageOutcome { throw std::out_of_range("x"); });
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(b.ws.settings.CropCheck);
    EXPECT_EQ(b.messages.entries.size(), 2u); // the run and the re-run from the switch-off
}

TEST(ErrorTrap, CutCopyFaultIsReportedAndTheRunGoesOn) {
    Bench b;
    Load(b.ws, SmallRun());
    b.ws.settings.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    // A fault after part of the copy was written.
    b.pipe.SetStage(StageCut, [](Pipeline& p) -> StageOutcome {
        p.data().Stage(StageCut)->Responses(0)[0] = 1e9;
        throw std::bad_alloc();
    });
    b.pipe.RunPipeline(0);
    EXPECT_FALSE(b.ws.data.HasStage(StageCut));
    EXPECT_TRUE(b.Said("An error occurred while cutting the data"));
    EXPECT_TRUE(b.ws.data.HasStage(2)); // Zero ran on the raw stage
    EXPECT_EQ(b.ws.data.Count(2), 4);
    EXPECT_LT(std::fabs(b.ws.data.Stage(2)->Responses(0)[0]), 100);
}

// ---- Deferred run -------------------------------------------------------------

TEST(DeferRun, WaitsForTheTimerAndRunsFromTheLowestStage) {
    Bench b;
    Load(b.ws, SmallRun());
    b.pipe.DeferRun(5);
    b.pipe.DeferRun(3);
    b.pipe.DeferRun(9);
    EXPECT_EQ(b.host.timerStarts, (std::vector<int>{2500, 2500, 2500}));
    EXPECT_EQ(b.host.timerStops, 3);
    EXPECT_EQ(b.ws.pendingStage, 3);
    EXPECT_TRUE(b.host.stageCursors.empty()); // nothing ran yet

    b.pipe.DeferTimerFired();
    EXPECT_EQ(b.host.stageCursors.front(), 3);
    EXPECT_EQ(b.host.refreshes, 1);
    EXPECT_EQ(b.ws.pendingStage, kNoPendingStage);

    b.pipe.DeferRun(4);
    EXPECT_EQ(b.host.timerStarts.back(), 1000);
    b.pipe.DeferTimerFired();
    b.host.stageCursors.clear();
    b.pipe.DeferTimerFired(); // nothing pending: no run, no refresh
    EXPECT_TRUE(b.host.stageCursors.empty());
    EXPECT_EQ(b.host.refreshes, 2);
}

TEST(DeferRun, RequestMadeDuringTheRunIsNotLost) {
    Bench b;
    Load(b.ws, SmallRun());
    bool once = true;
    b.host.onProcessMessages = [&] {
        if (once) b.pipe.DeferRun(4);
        once = false;
    };
    b.pipe.DeferRun(2);
    b.pipe.DeferTimerFired();
    EXPECT_EQ(b.ws.pendingStage, 4);
}

// A typed Zero window waits for the timer; a switch clicked before it fires
// runs at once from a later stage. That run must read the typed window: it
// does the waiting run first (and the timer then has nothing left to do).
TEST(DeferRun, ARunBeforeTheTimerDoesTheWaitingRunFirst) {
    Bench b;
    Load(b.ws, SmallRun());
    Settings& st = b.ws.settings;
    st.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    // Zero over 30-40 s: the step lies before the window, every curve ends
    // up below 0 before it.
    b.pipe.TimeBoxTyped(TimeBox::StartZero, "30");
    b.pipe.TimeBoxTyped(TimeBox::StopZero, "40");
    ASSERT_EQ(b.ws.pendingStage, StageZero);
    const int stops = b.host.timerStops;
    b.host.stageCursors.clear();
    b.pipe.RunPipeline(StageBound);
    EXPECT_EQ(b.host.stageCursors.front(), StageZero);
    EXPECT_EQ(b.ws.pendingStage, kNoPendingStage);
    EXPECT_GT(b.host.timerStops, stops);
    const CurveSet* zero = b.ws.data.Stage(StageZero);
    ASSERT_NE(zero, nullptr);
    EXPECT_NEAR(zero->Responses(1)[0], -10, 1e-9) << "the typed window was not applied";
    b.host.stageCursors.clear();
    b.pipe.DeferTimerFired();
    EXPECT_TRUE(b.host.stageCursors.empty());
}

// ---- Stage switches ---------------------------------------------------------------

TEST(Switches, ZeroOffReleasesAndRerunsFromTwo) {
    Bench b;
    Load(b.ws, SmallRun());
    b.pipe.ZeroCheckClick(true);
    EXPECT_EQ(b.ws.tabCaptions[PageZero], "ZERO");
    EXPECT_TRUE(b.ws.data.HasStage(2));
    b.host.stageCursors.clear();
    b.pipe.ZeroCheckClick(false);
    EXPECT_EQ(b.ws.tabCaptions[PageZero], "Zero");
    EXPECT_FALSE(b.ws.data.HasStage(2));
    EXPECT_EQ(b.host.stageCursors.front(), 2);
    EXPECT_EQ(b.host.shownPages.back(), PageZero);
}

TEST(Switches, BusyChangesFlagsButRunsNothing) {
    Bench b;
    Load(b.ws, SmallRun());
    b.ws.busy = true;
    b.pipe.CropCheckClick(true);
    b.pipe.AlignCheckClick(true);
    EXPECT_TRUE(b.ws.settings.CropCheck);
    EXPECT_EQ(b.ws.tabCaptions[PageCrop], "CROP");
    EXPECT_TRUE(b.ws.settings.AlignControlsEnabled());
    EXPECT_TRUE(b.host.stageCursors.empty());
    b.pipe.RefButtonClick(2); // the reference buttons ignore clicks while busy
    EXPECT_EQ(b.ws.settings.RefButton, 0);
}

TEST(Switches, ReferenceButtonsAndSubtractMode) {
    Bench b;
    Load(b.ws, SmallRun());
    b.pipe.RefButtonClick(1);
    EXPECT_EQ(b.ws.tabCaptions[PageRef], "REF");
    ASSERT_TRUE(b.ws.data.HasStage(5));
    const CurveSet* ref = b.ws.data.Stage(5);
    EXPECT_EQ(ref->Responses(0)[40], 11.0 - 5.0);
    // The injection end is placed in the middle of the range in either mode.
    EXPECT_EQ(b.ws.settings.StopRefBox, "30.00");
    b.pipe.TimeBoxTyped(TimeBox::StopRef, "20");
    EXPECT_TRUE(b.host.timerStarts.empty()); // Curve mode: the end does not matter
    b.pipe.SubtractModeClick(SubtractMode::Jump);
    EXPECT_EQ(b.ws.settings.subtractMode, SubtractMode::Jump);
    EXPECT_EQ(b.ws.settings.StopRefBox, "20");
    // The reference rises by 4 across 20 s: that jump is taken off up to 20 s only.
    ref = b.ws.data.Stage(5);
    EXPECT_NEAR(ref->Responses(0)[10], 1.0 + 4.0, 1e-12);
    EXPECT_EQ(ref->Responses(0)[40], 11.0);
    b.pipe.RefButtonClick(0);
    EXPECT_FALSE(b.ws.data.HasStage(5));
    EXPECT_EQ(b.ws.tabCaptions[PageRef], "Ref");
}

// ---- Time boxes and lines ----------------------------------------------------------

TEST(TimeBoxes, TypingMarksTheWindowAndDefersOnlyWhenTheStageIsOn) {
    Bench b;
    Load(b.ws, SmallRun());
    Settings& st = b.ws.settings;
    b.pipe.TimeBoxTyped(TimeBox::StartZero, "5");
    b.pipe.TimeBoxTyped(TimeBox::StartAlign, "7");
    EXPECT_EQ(st.StartZeroBox, "5");
    EXPECT_TRUE(st.userSetWindow[StageAlign]);
    EXPECT_TRUE(b.host.timerStarts.empty()); // both stages off
    st.ZeroCheck = st.AlignCheck = true;
    // A typed Zero time is applied as a typed Crop time is.
    b.pipe.TimeBoxTyped(TimeBox::StopZero, "9");
    EXPECT_EQ(b.host.timerStarts.size(), 1u);
    EXPECT_EQ(b.ws.pendingStage, StageZero);
    b.pipe.TimeBoxTyped(TimeBox::StopAlign, "19");
    EXPECT_EQ(b.ws.pendingStage, StageZero); // the lowest stage asked for
    b.pipe.DeferTimerFired();
    EXPECT_EQ(b.ws.pendingStage, kNoPendingStage);
    const size_t starts = b.host.timerStarts.size();
    // The Ref end box re-runs only in Jump mode with a reference cell.
    st.RefButton = 1;
    b.pipe.TimeBoxTyped(TimeBox::StopRef, "30");
    EXPECT_EQ(b.host.timerStarts.size(), starts);
    EXPECT_TRUE(st.userSetWindow[StageRef]);
    st.subtractMode = SubtractMode::Jump;
    b.pipe.TimeBoxTyped(TimeBox::StopRef, "31");
    EXPECT_EQ(b.host.timerStarts.size(), starts + 1);
    // A typed injection end makes the Dmso window the user's.
    st.userSetWindow[StageDmso] = false;
    b.pipe.TimeBoxTyped(TimeBox::InjEnd, "33");
    EXPECT_TRUE(st.userSetWindow[StageDmso]);
    // Nothing reacts while busy.
    b.ws.busy = true;
    st.userSetWindow[StageBound] = false;
    st.BoundCheck = true;
    b.pipe.TimeBoxTyped(TimeBox::StartBound, "3");
    EXPECT_FALSE(st.userSetWindow[StageBound]);
    EXPECT_EQ(b.host.timerStarts.size(), starts + 1);
}

TEST(TimeBoxes, DraggedLineWritesTheFormattedTimeAndRecordsUndo) {
    Bench b;
    Load(b.ws, SmallRun());
    Settings& st = b.ws.settings;
    st.CropCheck = true;
    b.pipe.TimeLineDragged(TimeBox::StartCrop, 12.3456);
    EXPECT_EQ(st.StartCropBox, FormatNumber("", 12.3456));
    EXPECT_EQ(b.host.undoSteps, std::vector<std::string>{"3 StartCropBox " + st.StartCropBox});
    EXPECT_EQ(b.ws.pendingStage, StageCrop);
    b.pipe.TimeLineDragged(TimeBox::StartBound, 4);
    EXPECT_TRUE(st.userSetWindow[StageBound]);
    EXPECT_EQ(b.host.timerStarts.size(), 1u); // Bound is off
}

// ---- Align page ------------------------------------------------------------------

struct AlignedRun : Bench {
    AlignedRun() {
        Load(ws, SmallRun());
        ws.settings.AlignCheck = true;
        pipe.RunPipeline(0);
    }
};

TEST(AlignPage, TypedInjectionTimeMovesTheCurveAtOnce) {
    AlignedRun b;
    b.pipe.AlignUpDownClick(1);
    EXPECT_EQ(b.ws.settings.AlignLabel, "2");
    const double old = b.ws.data.raw.injectionTime[1];
    const double t0 = b.ws.data.Stage(4)->Times(1)[0];
    b.pipe.InjTimeBoxChange("12");
    EXPECT_EQ(b.ws.data.raw.injectionTime[1], 12);
    EXPECT_DOUBLE_EQ(b.ws.data.Stage(4)->Times(1)[0], t0 + old - 12);
    EXPECT_EQ(b.ws.data.raw.autoAlign[1], 0);
    EXPECT_FALSE(b.ws.settings.AutoCheck);
    EXPECT_EQ(b.host.redraws, 1);
    EXPECT_TRUE(b.host.timerStarts.empty()); // no re-run
    b.pipe.RunPipeline(0);                   // the manual time survives a run
    EXPECT_EQ(b.ws.data.raw.injectionTime[1], 12);
}

TEST(AlignPage, RightArrowLowersTheInjectionTimeAndShiftsRight) {
    AlignedRun b;
    b.pipe.AlignUpDownClick(0);
    b.pipe.InjTimeBoxChange("20");
    const double t0 = b.ws.data.Stage(4)->Times(0)[0];
    b.pipe.InjTimeUpDownClick(true);
    EXPECT_DOUBLE_EQ(b.ws.data.raw.injectionTime[0], 19.9);
    EXPECT_DOUBLE_EQ(b.ws.data.Stage(4)->Times(0)[0], t0 + 0.1);
    EXPECT_EQ(b.ws.settings.InjTimeBox, FormatNumber("", 19.9));
    b.pipe.InjTimeUpDownClick(false);
    EXPECT_DOUBLE_EQ(b.ws.data.raw.injectionTime[0], 20);
    EXPECT_FALSE(b.ws.busy);
}

TEST(AlignPage, AutoCheckAndSelection) {
    AlignedRun b;
    b.pipe.AlignCurveDoubleClicked(3);
    EXPECT_EQ(b.ws.settings.AlignUpDown, 3);
    b.pipe.InjTimeBoxChange("5");
    b.pipe.AutoCheckClick(true);
    EXPECT_EQ(b.ws.data.raw.autoAlign[3], 1);
    EXPECT_EQ(b.ws.pendingStage, StageAlign);
    b.pipe.DeferTimerFired();
    EXPECT_NEAR(b.ws.data.raw.injectionTime[3], 19.9, 1e-9); // found again
    b.pipe.SingleCheckClick(true);
    EXPECT_TRUE(b.ws.settings.SingleCheck);
    EXPECT_EQ(b.host.shownPages.back(), PageAlign);
    b.pipe.AlignUpDownClick(40); // beyond the last curve
    EXPECT_EQ(b.ws.settings.AlignUpDown, 3);
}

} // namespace
} // namespace corvella::test

namespace corvella::test {
namespace {

// A reference the run cannot use switches itself off, and its handler runs
// every later stage anew without it: what that run's pages say stays, as a
// run from the start of the same settings says it (the run that failed used
// to forget the later pages' warnings on its way out).
TEST(RunPipeline, AReferenceThatSwitchesItselfOffKeepsTheLaterPagesOfItsRerun) {
    Bench b;
    Curve shortOne = Sampled(2, 2, 5, 0, 1, [](double) { return 3.0; });
    LoadWithScheme(b, {Flat(1, 1, 0), Flat(2, 1, 5), shortOne}, {"1uM", "2uM"}, {1, 1});
    Settings& st = b.ws.settings;
    st.CompoundUpDown = 1;
    st.BoundCheck = true;
    st.StartBoundBox = "10";
    st.StopBoundBox = "20";
    st.userSetWindow[StageBound] = true;
    b.pipe.RunPipeline(0);
    const std::string noPoints = "No data points in selected interval.";
    ASSERT_TRUE(b.ws.warnings[PageBound].visible);
    ASSERT_EQ(b.ws.warnings[PageBound].text, noPoints);
    // Injection 2 has no curve on flow cell 1.
    ASSERT_EQ(b.pipe.Apply("Ref1Button", "1", true), "");
    EXPECT_TRUE(b.Said("Reference curve not found.\n\nInjection 2 does not have curve for reference flow cell"));
    EXPECT_EQ(st.RefButton, 0);
    EXPECT_TRUE(b.ws.warnings[PageBound].visible);
    EXPECT_EQ(b.ws.warnings[PageBound].text, noPoints);
    const std::vector<double> bound = Responses(b.ws.data, StageBound, 0);
    // The same as a run from the start.
    b.pipe.RunPipeline(0);
    EXPECT_TRUE(b.ws.warnings[PageBound].visible);
    EXPECT_EQ(Responses(b.ws.data, StageBound, 0), bound);
}

} // namespace
} // namespace corvella::test
