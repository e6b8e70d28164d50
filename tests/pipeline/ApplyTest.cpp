// Controls set by name through the one path for changes, and the undo
// history driven as typing drives it: one Apply per key, with the text after
// the key.
#include <gtest/gtest.h>

#include <set>

#include "RunBuilder.h"
#include "pipeline/BlankScaleBound.h"
#include "pipeline/FitStage.h"
#include "workspace/Controls.h"

using namespace corvella;
using namespace corvella::test;

namespace {

// Four flow cells, cell 1 the reference: a step at 60 s on every curve,
// bigger on the sample cells, with a slow drift.
std::vector<Curve> RefRun(int injections = 3) {
    std::vector<Curve> run;
    for (int inj = 1; inj <= injections; ++inj)
        for (int cell = 1; cell <= 4; ++cell)
            run.push_back(Sampled(cell, inj, 201, 0, 1, [=](double t) {
                return 5.0 * cell + inj + (t > 60 ? 3.0 + 10.0 * (cell - 1) + 0.02 * t : 0.0);
            }));
    return run;
}

// Records what the observer hears, besides the calls the driver makes.
struct ObservingHost : RecordingHost {
    std::vector<std::string> changed;
    std::vector<Page> pageStates, pagesChanged;
    std::vector<int> recomputed;
    void SettingChanged(const std::string& name) override { changed.push_back(name); }
    void PageStateChanged(Page page) override { pageStates.push_back(page); }
    void PageChanged(Page page) override { pagesChanged.push_back(page); }
    void StagesRecomputed(int from) override { recomputed.push_back(from); }
    bool Heard(const std::string& name) const {
        return std::find(changed.begin(), changed.end(), name) != changed.end();
    }
};

struct Desk {
    Workspace ws;
    RecordingMessages messages;
    ObservingHost host;
    Pipeline pipe{ws, &host};
    explicit Desk(int injections = 3) {
        ws.messages = &messages;
        ws.data.messages = &messages;
        Load(ws, RefRun(injections));
        ws.InvalidateInjectionIndex();
        ws.RebuildSchemeGrid();
        pipe.RunPipeline(0);
    }
    std::string Set(const std::string& name, const std::string& text) {
        return pipe.Apply(name, text, true);
    }
    // Types `text` one key at a time into an edit box.
    void Type(const std::string& name, const std::string& text) {
        for (size_t k = 1; k <= text.size(); ++k) ASSERT_EQ(Set(name, text.substr(0, k)), "");
    }
    std::string Value(const std::string& name) const {
        return ControlValue(ws, *FindControl(name));
    }
};

std::vector<double> StageResponses(const Workspace& ws, int stage) {
    std::vector<double> all;
    const CurveSet* s = ws.data.Stage(stage);
    if (!s) return all;
    for (int c = 0; c < s->Count(); ++c) all.insert(all.end(), s->Responses(c), s->Responses(c) + s->Points(c));
    return all;
}

} // namespace

// ---- The control table -------------------------------------------------------

TEST(ControlTable, TagsAreTheStagesTheirEditsRerunFrom) {
    const std::pair<const char*, int> tags[] = {
        {"StartZeroBox", 2},  {"StopZeroBox", 2},  {"StartCropBox", 3},   {"StopCropBox", 3},
        {"StartAlignBox", 4}, {"StopAlignBox", 4}, {"StopRefBox", 5},     {"StartDMSOBox", 6},
        {"StopDMSOBox", 6},   {"InjEndBox", 6},    {"StockConcBox", 6},   {"DilutionBox", 6},
        {"SchemeGrid", 6},    {"NumCompoundBox", 7}, {"ScaleBox", 8},     {"MWGrid", 8},
        {"CompoundGrid", 8},  {"StartBoundBox", 9}, {"StopBoundBox", 9},  {"Rmax1Box", 10},
        {"DrugBox", 10},      {"ProteinBox", 10},  {"KmGrid", 10},        {"StartOffBox", 11},
        {"InjTimeBox", 0},    {"LigandGrid", -1},  {"InjStartBox", 11},
        {"RowCountBox", 0},   {"RowUpDown", 0},    {"SckStartBox", 11},
        {"SckContactBox", 11}, {"SckConcBox", 11}, {"KonRangeBox", 11}, {"KoffRangeBox", 11},
    };
    for (auto [name, stage] : tags) {
        const ControlInfo* c = FindControl(name);
        ASSERT_NE(c, nullptr) << name;
        EXPECT_EQ(c->stage, stage) << name;
        EXPECT_TRUE(c->undoable) << name;
    }
    // The twenty-seven edit boxes that record undo steps, the row count's box
    // and arrows (a new layout of the scheme), and the five grids.
    int boxes = 0, grids = 0;
    for (const ControlInfo& c : ControlTable())
        if (c.undoable) (c.kind == ControlKind::Grid ? grids : boxes)++;
    EXPECT_EQ(boxes, 29);
    EXPECT_EQ(grids, 5);
}

TEST(ControlTable, EveryControlHasAHandlerAndAValue) {
    Desk d;
    std::set<std::string> names;
    for (const ControlInfo& c : ControlTable()) {
        EXPECT_TRUE(names.insert(std::string(c.name)).second) << "twice: " << c.name;
        if (c.kind == ControlKind::Grid) continue;
        // Setting a control to what it shows is always allowed without a
        // user, and reaches a handler.
        std::string value = ControlValue(d.ws, c);
        if (c.kind == ControlKind::Radio) value = "1";
        if (c.kind == ControlKind::Arrows) value = "1";
        EXPECT_EQ(d.pipe.Apply(std::string(c.name), value, false), "") << c.name;
    }
    for (const char* radio : {"RefNoneButton", "Ref1Button", "Ref4Button", "CurveRefButton",
                              "JumpRefButton", "BlankNoneButton", "BlankClosestButton",
                              "BlankAverageButton"})
        EXPECT_EQ(FindControl(radio)->kind, ControlKind::Radio) << radio;
}

// ---- Radio buttons and the stages they switch --------------------------------

TEST(Apply, RadioButtonsCheckOneOfTheirGroup) {
    Desk d;
    EXPECT_EQ(d.Set("Ref2Button", "1"), "");
    EXPECT_EQ(d.Value("Ref2Button"), "1");
    EXPECT_EQ(d.Value("RefNoneButton"), "0");
    EXPECT_EQ(d.ws.tabCaptions[PageRef], "REF");
    // Unchecking the checked one is no way to choose: the message names the
    // buttons that share its group.
    const std::string error = d.Set("Ref2Button", "0");
    EXPECT_NE(error.find("RefNoneButton, Ref1Button, Ref3Button, Ref4Button"), std::string::npos)
        << error;
    EXPECT_EQ(d.ws.settings.RefButton, 2);
    // Unchecking one that is not checked changes nothing.
    EXPECT_EQ(d.Set("Ref3Button", "0"), "");
    EXPECT_EQ(d.ws.settings.RefButton, 2);
    // Blanks need a sample to subtract them from.
    ASSERT_EQ(d.Set("SchemeGrid[2]", "1uM"), "");
    EXPECT_EQ(d.Set("BlankClosestButton", "1"), "");
    EXPECT_EQ(d.ws.settings.blankMode, BlankMode::Closest);
    EXPECT_EQ(d.Value("BlankNoneButton"), "0");
}

TEST(Apply, ReferenceAndJumpGiveTheStageTheHandlersGive) {
    Desk byName, byApi;
    for (Desk* d : {&byName, &byApi}) d->ws.settings.userSetWindow.fill(false);
    ASSERT_EQ(byName.Set("Ref2Button", "1"), "");
    ASSERT_EQ(byName.Set("JumpRefButton", "1"), "");
    byApi.pipe.RefButtonClick(2);
    byApi.pipe.SubtractModeClick(SubtractMode::Jump);
    ASSERT_TRUE(byName.ws.data.HasStage(StageRef));
    EXPECT_EQ(byName.ws.data.Count(StageRef), 9);
    EXPECT_EQ(StageResponses(byName.ws, StageRef), StageResponses(byApi.ws, StageRef));
    EXPECT_EQ(byName.ws.settings.StopRefBox, byApi.ws.settings.StopRefBox);
}

TEST(Apply, TimeBoxesDeferTheirStageAndMarkTheWindowAsTheUsers) {
    Desk d;
    ASSERT_EQ(d.Set("AlignCheck", "1"), "");
    d.host.timerStarts.clear();
    ASSERT_EQ(d.Set("StartAlignBox", "55"), "");
    EXPECT_TRUE(d.ws.settings.userSetWindow[StageAlign]);
    EXPECT_EQ(d.ws.pendingStage, StageAlign);
    EXPECT_EQ(d.host.timerStarts.size(), 1u);
    d.pipe.DeferTimerFired();
    EXPECT_EQ(d.ws.pendingStage, kNoPendingStage);
    // The run leaves the user's text as it was typed.
    EXPECT_EQ(d.Value("StartAlignBox"), "55");
    EXPECT_EQ(d.ws.placedWindows[StageAlign].start, 55);
}

// ---- Bad input ---------------------------------------------------------------

TEST(Apply, RefusesWhatAControlCannotTakeAndChangesNothing) {
    Desk d;
    struct Case {
        const char* name;
        const char* value;
        const char* says;
    };
    const Case cases[] = {
        {"NoSuchBox", "1", "no control is named NoSuchBox"},
        {"ZeroCheck", "2", "ZeroCheck takes 0 or 1"},
        {"RowUpDown", "ten", "RowUpDown takes an integer from 1 to 20"},
        {"RowUpDown", "21", "RowUpDown takes an integer from 1 to 20"},
        {"DMSOGroup", "4", "DMSOGroup takes an integer from 0 to 3"},
        {"FitFcTab", "0", "FitFcTab takes an integer from 1 to 4"},
        {"SchemeGrid[0]", "1uM", "SchemeGrid takes an injection number from 1 to"},
        {"SchemeGrid[500]", "1uM", "SchemeGrid takes an injection number"},
        {"CompoundGrid[2,1]", "x", "CompoundGrid takes a row from 1 to 1"},
        {"CompoundGrid[1,3]", "5", "colour column follows AnalyteColorButton"},
        {"LigandGrid[1,2]", "5", "colour column follows LigandColorButton"},
        {"OffrateGrid[1,1]", "1", "holds results"},
        {"SchemeGrid", "1uM", "is a grid"},
        // Curve subtraction takes no injection end.
        {"StopRefBox", "80", "StopRefBox is disabled now"},
        {"InjTimeBox", "3", "InjTimeBox is disabled now: it waits for AlignCheck"},
    };
    const std::string before = d.Value("StartZeroBox") + d.Value("RowUpDown");
    for (const Case& c : cases) {
        const std::string error = d.Set(c.name, c.value);
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
    }
    EXPECT_EQ(d.Value("StartZeroBox") + d.Value("RowUpDown"), before);
    EXPECT_EQ(d.ws.settings.CompoundGrid.Cell(3, 1), "1");
    EXPECT_EQ(d.pipe.undo().Count(), 0u);
}

TEST(Apply, VoidSchemeCellsTakeNothingAndTypedDashesBecomeX) {
    Desk d(3); // 3 injections: the rest of column A is void
    EXPECT_NE(d.Set("SchemeGrid[5]", "1uM").find("no injection of the run stands there"),
              std::string::npos);
    // An injection without a sample concentration has a void analyte cell
    // too, for another reason, which the message gives.
    d.ws.settings.MWGrid.SetCell(1, 1, "---------");
    const std::string error = d.Set("MWGrid[1]", "2");
    EXPECT_NE(error.find("holds no sample concentration"), std::string::npos) << error;
    d.ws.schemeDirty = false;
    ASSERT_EQ(d.Set("SchemeGrid[2]", "---"), "");
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(1, 2), "x");
    EXPECT_TRUE(d.ws.schemeDirty);
}

// ---- Undo and redo -----------------------------------------------------------

TEST(Undo, TypingMergesIntoOneRecordUntilARunClosesIt) {
    {
        Desk d;
        d.ws.settings.StartZeroBox = "7";
        d.Type("StartZeroBox", "123");
        ASSERT_EQ(d.pipe.undo().Count(), 1u);
        EXPECT_TRUE(d.pipe.Undo());
        EXPECT_EQ(d.Value("StartZeroBox"), "7"); // from before the first key
    }
    {
        Desk d;
        d.ws.settings.StartZeroBox = "7";
        d.Type("StartZeroBox", "12");
        d.pipe.RunPipeline(StageZero); // the deferred run fired after "2"
        ASSERT_EQ(d.Set("StartZeroBox", "123"), "");
        ASSERT_EQ(d.pipe.undo().Count(), 2u);
        EXPECT_TRUE(d.pipe.Undo());
        EXPECT_EQ(d.Value("StartZeroBox"), "12"); // only the "3" is undone
    }
}

TEST(Undo, RedoPutsTheNewTextBackAndTypingDropsTheRedoTail) {
    Desk d;
    d.Type("StartCropBox", "30");
    ASSERT_EQ(d.Set("CropCheck", "1"), ""); // a run: the next edit starts anew
    d.Type("StopCropBox", "150");
    ASSERT_EQ(d.pipe.undo().Count(), 3u); // the click is a step of its own
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Value("CropCheck"), "0");
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.Value("StartCropBox"), "");
    EXPECT_TRUE(d.pipe.Redo());
    EXPECT_EQ(d.Value("StartCropBox"), "30");
    EXPECT_EQ(d.pipe.undo().Position(), 1u);
    // The redo re-ran the pipeline from the Crop stage.
    EXPECT_EQ(d.host.recomputed.back(), StageCrop);
    EXPECT_TRUE(d.pipe.Redo());
    EXPECT_EQ(d.Value("CropCheck"), "1");
    d.Type("StartZeroBox", "5");
    EXPECT_EQ(d.pipe.undo().Count(), 3u);
    EXPECT_FALSE(d.pipe.Redo());
    EXPECT_EQ(d.Value("StopCropBox"), "");
}

TEST(Undo, BringsTheEditsPageToTheFront) {
    Desk d;
    d.pipe.ChangePage(PageZero);
    d.Type("StartZeroBox", "4");
    d.pipe.ChangePage(PageBound);
    d.host.pagesChanged.clear();
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.activePage, PageZero);
    ASSERT_EQ(d.host.pagesChanged.size(), 1u);
    EXPECT_EQ(d.host.pagesChanged[0], PageZero);
}

TEST(Undo, LigandNamesComeBackWithoutARunAndNothingToUndoChangesNothing) {
    Desk d;
    d.host.changed.clear();
    EXPECT_FALSE(d.pipe.Undo());
    EXPECT_FALSE(d.pipe.Redo());
    EXPECT_TRUE(d.host.changed.empty());
    ASSERT_EQ(d.Set("LigandGrid[2,1]", "CA-II"), "");
    d.host.recomputed.clear();
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.LigandGrid.Cell(1, 2), "Flow cell 2");
    EXPECT_TRUE(d.host.recomputed.empty());
}

TEST(Undo, ASchemeCellPutBackGoesThroughTheCellsHandler) {
    Desk d;
    ASSERT_EQ(d.Set("SchemeGrid[2]", "5uM"), "");
    d.pipe.RunPipeline(0);
    ASSERT_FALSE(d.ws.schemeDirty);
    // The re-run from the record's stage starts with the scheme marked as
    // edited, as the cell's own handler marks it.
    bool dirtyWhenTheRunStarted = false;
    d.host.onProcessMessages = [&] { dirtyWhenTheRunStarted = d.ws.schemeDirty; };
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(1, 2), "");
    EXPECT_TRUE(dirtyWhenTheRunStarted);
    EXPECT_EQ(d.host.recomputed.back(), StageDmso);
    EXPECT_EQ(d.pipe.undo().Count(), 1u); // putting back records nothing
}

TEST(Undo, CellsBeyondColumnNinetyNineKeepTheirAddress) {
    Desk d(130); // one scheme row: injection 130 sits in column 130
    ASSERT_EQ(d.Set("RowUpDown", "1"), "");
    ASSERT_EQ(d.Set("SchemeGrid[130]", "2uM"), "");
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(130, 1), "2uM");
    EXPECT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(130, 1), "");
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(30, 2), "");
}

TEST(Undo, ANewLoadForgetsTheHistory) {
    Desk d;
    d.Type("StartZeroBox", "9");
    ASSERT_TRUE(d.pipe.undo().CanUndo());
    Load(d.ws, RefRun(2));
    EXPECT_FALSE(d.pipe.undo().CanUndo());
    EXPECT_FALSE(d.pipe.Undo());
}

// ---- The observer ------------------------------------------------------------

TEST(Observer, HearsEveryControlAndPageThatAChangeMoved) {
    Desk d;
    ASSERT_EQ(d.Set("ZeroCheck", "1"), "");
    EXPECT_TRUE(d.host.Heard("ZeroCheck"));
    EXPECT_NE(std::find(d.host.pageStates.begin(), d.host.pageStates.end(), PageZero),
              d.host.pageStates.end());
    // The Align check box enables the per-curve controls of its page.
    d.host.pageStates.clear();
    ASSERT_EQ(d.Set("AlignCheck", "1"), "");
    EXPECT_NE(std::find(d.host.pageStates.begin(), d.host.pageStates.end(), PageAlign),
              d.host.pageStates.end());
    // A Ref run writes the injection end it placed into its box.
    d.host.changed.clear();
    ASSERT_EQ(d.Set("Ref1Button", "1"), "");
    EXPECT_TRUE(d.host.Heard("StopRefBox"));
    EXPECT_TRUE(d.host.Heard("Ref1Button"));
    EXPECT_TRUE(d.host.Heard("RefNoneButton"));
    EXPECT_FALSE(d.host.Heard("StartZeroBox"));
    EXPECT_EQ(d.host.recomputed.back(), StageRef);
}

// ---- Nested runs -------------------------------------------------------------

TEST(NestedRuns, QueuedInputRunsItsHandlerBeforeTheWork) {
    Desk nested, plain;
    plain.pipe.ZeroCheckClick(true);
    plain.pipe.RunPipeline(StageCrop);
    bool once = true;
    nested.host.onProcessMessages = [&] {
        if (!once) return;
        once = false;
        ASSERT_EQ(nested.Set("ZeroCheck", "1"), "");
    };
    nested.pipe.RunPipeline(StageCrop);
    EXPECT_EQ(StageResponses(nested.ws, StageZero), StageResponses(plain.ws, StageZero));
    EXPECT_EQ(StageResponses(nested.ws, StageCut), StageResponses(plain.ws, StageCut));
}

TEST(NestedRuns, QueuedInputThatLoadsOtherDataEndsTheRunItInterrupted) {
    Desk d;
    d.ws.settings.ZeroCheck = true;
    bool once = true;
    d.host.onProcessMessages = [&] {
        if (!once) return;
        once = false;
        Load(d.ws, RefRun(1)); // fewer, shorter curves
        d.ws.InvalidateInjectionIndex();
        d.pipe.RunPipeline(0);
    };
    d.pipe.RunPipeline(StageZero);
    ASSERT_TRUE(d.ws.data.HasStage(StageZero));
    EXPECT_EQ(d.ws.data.Count(StageZero), 4);
    EXPECT_TRUE(d.messages.entries.empty());
}

TEST(NestedRuns, AStageFaultSwitchesOffAndReRunsWhileInputReplacesTheData) {
    Desk d;
    d.ws.settings.ScaleCheck = true;
    int calls = 0, faults = 0;
    const Pipeline::StageEntry scale = d.pipe.StageAt(StageScale);
    // A Scale stage that faults once; its switch-off re-runs from Scale, and
    // that nested run lets queued input load another run first.
    d.pipe.SetStage(StageScale, [&, scale](Pipeline& p) {
        if (calls++ == 0) {
            ++faults;
            throw std::runtime_error("fault");
        }
        return scale.run(p);
    });
    bool once = true;
    d.host.onProcessMessages = [&] {
        if (faults == 0 || !once) return;
        once = false;
        Load(d.ws, RefRun(2));
        d.ws.InvalidateInjectionIndex();
    };
    d.pipe.RunPipeline(0);
    EXPECT_EQ(faults, 1);
    EXPECT_EQ(calls, 2); // the outer run did not go on after the new load
    EXPECT_FALSE(d.ws.settings.ScaleCheck);
    ASSERT_EQ(d.messages.entries.size(), 1u);
    EXPECT_EQ(d.messages.entries[0].caption, "Error");
    // The nested run processed the new data from the Scale stage on.
    EXPECT_EQ(d.ws.data.Count(StageRaw), 8);
}

TEST(Apply, TypedTimesTakeExponentsWithAPlusSign) {
    Desk d;
    ASSERT_EQ(d.Set("StartCropBox", "1.0E+01"), "");
    ASSERT_EQ(d.Set("StopCropBox", "1.5e+02"), "");
    ASSERT_EQ(d.Set("CropCheck", "1"), "");
    ASSERT_TRUE(d.ws.data.HasStage(StageCrop));
    const auto [first, last] = d.ws.data.TimeRange(StageCrop);
    EXPECT_EQ(first, 10);
    EXPECT_EQ(last, 150);
}
