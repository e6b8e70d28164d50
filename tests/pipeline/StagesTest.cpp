#include <gtest/gtest.h>

#include "RunBuilder.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella::test {
namespace {

// A run of `injections` cycles on flow cells 1-4, sampled every second from
// 0 to 200 s. Each curve sits at its own baseline and jumps by a cell-specific
// height once its injection (at 60 + injection seconds) has started, then
// drifts up slowly. Cell 1 carries only the bulk jump: it is the reference.
double Baseline(int cell, int inj) { return 5.0 * cell + inj; }
double InjectionAt(int inj) { return 60.0 + inj; }
double Height(int cell) { return cell == 1 ? 3.0 : 3.0 + 10.0 * cell; }
double Signal(int cell, int inj, double t) {
    const double ti = InjectionAt(inj);
    return Baseline(cell, inj) + (t > ti ? Height(cell) + 0.01 * (t - ti) : 0.0);
}

std::vector<Curve> SimulatedRun(int injections = 3) {
    std::vector<Curve> run;
    for (int inj = 1; inj <= injections; ++inj)
        for (int cell = 1; cell <= 4; ++cell)
            run.push_back(
                Sampled(cell, inj, 201, 0, 1, [=](double t) { return Signal(cell, inj, t); }));
    return run;
}

int CountAtOrAbove(const RunData& d, int stage, int code) {
    const CurveSet* s = d.Stage(stage);
    int n = 0;
    for (int c = 0; c < s->Count(); ++c)
        for (int j = 0; j < s->Points(c); ++j) n += s->HideCodes(c)[j] >= code;
    return n;
}

// ---- Stage 1 -------------------------------------------------------------------

TEST(CutCopy, DropsHiddenInjectionsAndPointsAndClearsBold) {
    Bench b;
    auto run = SimulatedRun(2);
    run[1].flags |= flag::HiddenInjection;
    run[2].flags |= flag::Bold;
    run[3].codes.assign(201, 0);
    run[3].codes[10] = 12; // hidden on the Data page
    run[3].codes[11] = 11; // hidden on the Zero page: still in stage 1
    run[5].codes.assign(201, 12); // nothing left of this curve
    Load(b.ws, run);
    b.pipe.RunPipeline(0);
    CurveSet& cut = *b.ws.data.Stage(1);
    ASSERT_EQ(cut.Count(), 6);
    EXPECT_EQ(std::vector<int>(cut.SourceArray(), cut.SourceArray() + 6),
              (std::vector<int>{0, 2, 3, 4, 6, 7}));
    EXPECT_EQ(cut.Flags(1) & flag::Bold, 0);
    EXPECT_EQ(cut.Points(2), 200);
    EXPECT_EQ(cut.PointIndex(2)[10], 11); // the point after the dropped one
    EXPECT_EQ(cut.HideCodes(2)[10], 11);
}

TEST(CutCopy, NothingLeftFallsBackToTheRawStage) {
    Bench b;
    auto run = SimulatedRun(1);
    for (auto& c : run) c.flags |= flag::HiddenInjection;
    Load(b.ws, run);
    b.ws.settings.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    EXPECT_TRUE(b.Said("Bad allocation request"));
    EXPECT_FALSE(b.ws.data.HasStage(1));
    ASSERT_TRUE(b.ws.data.HasStage(2));
    EXPECT_EQ(b.ws.data.Count(2), 4); // Zero read the raw stage
}

TEST(CutCopy, ChangedCurveCountRebuildsEveryLaterStage) {
    Bench b;
    Load(b.ws, SimulatedRun(2));
    b.ws.settings.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.ws.data.Count(2), 8);
    b.ws.data.Stage(0)->Flags(0) |= flag::HiddenInjection;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.data.Count(1), 7);
    EXPECT_EQ(b.ws.data.Count(2), 7);
    EXPECT_EQ(b.ws.data.Stage(2)->Source(0), 1);
}

// A point hidden on the page of stage b is present below b and gone from b on.
TEST(HideCodes, EachStageDropsTheCodesOfItsOwnPageAndAbove) {
    Bench b;
    auto run = SimulatedRun(1);
    run[2].codes.assign(201, 0);
    for (int code = 8; code <= 12; ++code) run[2].codes[100 + code] = code;
    Load(b.ws, run);
    Settings& st = b.ws.settings;
    st.ZeroCheck = st.CropCheck = st.AlignCheck = true;
    st.StartCropBox = "0";
    st.StopCropBox = "200";
    st.RefButton = 1;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty());
    // stage -> lowest code that is gone from it
    for (auto [stage, gone] : {std::pair{1, 12}, {2, 11}, {3, 10}, {4, 9}}) {
        EXPECT_EQ(CountAtOrAbove(b.ws.data, stage, gone), 0) << "stage " << stage;
        EXPECT_EQ(CountAtOrAbove(b.ws.data, stage, gone - 1), 1) << "stage " << stage;
    }
    // Subtracting reads with the threshold of its input (stage 4: below 9).
    EXPECT_EQ(CountAtOrAbove(b.ws.data, 5, 8), 1);
}

// ---- Zero and Crop -----------------------------------------------------------

TEST(Zero, SubtractsEachCurvesMeanOverTheWindow) {
    Bench b;
    Load(b.ws, SimulatedRun(2));
    b.ws.settings.ZeroCheck = true;
    b.ws.settings.StartZeroBox = "10";
    b.ws.settings.StopZeroBox = "50";
    b.pipe.RunPipeline(0);
    for (int c = 0; c < 8; ++c) {
        const int cell = c % 4 + 1, inj = c / 4 + 1;
        auto t = Times(b.ws.data, 2, c);
        auto r = Responses(b.ws.data, 2, c);
        ASSERT_EQ(t.size(), 201u);
        for (size_t i = 0; i < t.size(); ++i)
            EXPECT_NEAR(r[i], Signal(cell, inj, t[i]) - Baseline(cell, inj), 1e-9);
    }
}

TEST(Zero, EmptyBoxesUseTheWholeRangeAndAnEmptyWindowShiftsNothing) {
    Bench b;
    Load(b.ws, {Sampled(1, 1, 5, 0, 1, [](double t) { return t; }),
                Sampled(1, 2, 5, 100, 1, [](double t) { return t; })});
    b.ws.settings.ZeroCheck = true;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(Responses(b.ws.data, 2, 0), (std::vector<double>{-2, -1, 0, 1, 2}));
    b.ws.settings.StartZeroBox = "0";
    b.ws.settings.StopZeroBox = "10"; // no point of the second curve inside
    b.pipe.RunPipeline(2);
    EXPECT_EQ(Responses(b.ws.data, 2, 1), (std::vector<double>{100, 101, 102, 103, 104}));
}

TEST(Crop, KeepsTheWindowAndSizesTheStageByTheLongestCurve) {
    Bench b;
    Load(b.ws, {Sampled(1, 1, 50, 0, 1, [](double t) { return t; }),
                Sampled(2, 1, 50, 0, 2, [](double t) { return -t; })});
    b.ws.settings.CropCheck = true;
    b.ws.settings.StartCropBox = "10";
    b.ws.settings.StopCropBox = "19,5";
    b.pipe.RunPipeline(0);
    const CurveSet& crop = *b.ws.data.Stage(3);
    EXPECT_EQ(crop.Capacity(), 10);
    EXPECT_EQ(crop.Points(0), 10);
    EXPECT_EQ(crop.Points(1), 5);
    EXPECT_EQ(Times(b.ws.data, 3, 1), (std::vector<double>{10, 12, 14, 16, 18}));
    EXPECT_EQ(crop.PointIndex(0)[0], 10);
    EXPECT_EQ(crop.title, "Cropped");

    // A time out of order inside the window breaks the run of kept points:
    // the points on either side are still kept, in their order.
    Curve jumpy = Sampled(3, 1, 50, 0, 1, [](double t) { return 2 * t; });
    jumpy.t[14] = 100;
    Load(b.ws, {jumpy});
    b.pipe.RunPipeline(0);
    EXPECT_EQ(Times(b.ws.data, 3, 0), (std::vector<double>{10, 11, 12, 13, 15, 16, 17, 18, 19}));
    EXPECT_EQ(Responses(b.ws.data, 3, 0), (std::vector<double>{20, 22, 24, 26, 30, 32, 34, 36, 38}));
    EXPECT_EQ(b.ws.data.Stage(3)->PointIndex(0)[4], 15);
}

TEST(Crop, TooFewPointsEndsTheRun) {
    Bench b;
    Load(b.ws, SimulatedRun(1));
    b.ws.settings.CropCheck = true; // empty boxes: only t == 0 is kept
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text, "Not enough points in selected region");
    EXPECT_EQ(b.messages.entries[0].caption, "Crop Error");
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::None);
    for (int s = 3; s < kStageCount; ++s) EXPECT_FALSE(b.ws.data.HasStage(s)) << s;
    EXPECT_FALSE(b.ws.saveMethodEnabled); // the end actions were skipped
    EXPECT_GE(b.host.restores, 1);

    // A later stage switched on does not build on the uncropped curves
    // below the failed Crop: a run from the start would not either (a
    // method saved now and opened again ends at the Crop). The Crop decides
    // again, and says so again.
    b.ws.loaded = true;
    ASSERT_EQ(b.pipe.Apply("AlignCheck", "1", true), "");
    for (int s = 3; s < kStageCount; ++s) EXPECT_FALSE(b.ws.data.HasStage(s)) << s;
    ASSERT_EQ(b.messages.entries.size(), 2u);
    EXPECT_EQ(b.messages.entries[1].caption, "Crop Error");
    // A window with points lets every stage run again, and later runs start
    // where they ask to.
    ASSERT_EQ(b.pipe.Apply("StopCropBox", "100", true), "");
    b.pipe.DeferTimerFired();
    for (int s : {StageCrop, StageAlign}) EXPECT_TRUE(b.ws.data.HasStage(s)) << s;
    ASSERT_EQ(b.pipe.Apply("AlignCheck", "0", true), "");
    EXPECT_EQ(b.messages.entries.size(), 2u);
}

// ---- Align --------------------------------------------------------------------

TEST(Align, FindsEachInjectionFromTheSteepestRise) {
    Bench b;
    Load(b.ws, SimulatedRun(3));
    Settings& st = b.ws.settings;
    st.ZeroCheck = st.AlignCheck = true;
    st.StartZeroBox = "0";
    st.StopZeroBox = "50";
    b.pipe.RunPipeline(0);
    // Untouched window: first + 1/4 and last - 1/2 of the range.
    EXPECT_EQ(st.StartAlignBox, FormatNumber("", 50));
    EXPECT_EQ(st.StopAlignBox, FormatNumber("", 100));
    for (int c = 0; c < 12; ++c) {
        const int inj = c / 4 + 1;
        EXPECT_NEAR(b.ws.data.raw.injectionTime[c], InjectionAt(inj), 1e-9) << c;
        EXPECT_NEAR(Times(b.ws.data, 4, c)[0], -InjectionAt(inj), 1e-9);
    }
}

TEST(Align, ClampsIntoTheWindowAndKeepsManualTimes) {
    Bench b;
    Load(b.ws, {Sampled(2, 1, 100, 0, 1, [](double t) { return t > 30 ? 5.0 : 0.0; }),
                Sampled(2, 2, 100, 0, 1, [](double t) { return t > 30 ? -5.0 : 0.0; }),
                Sampled(2, 3, 100, 0, 1, [](double) { return 1.0; }),
                Sampled(2, 4, 100, 0, 1, [](double t) { return t > 30 ? 5.0 : 0.0; })});
    b.ws.data.raw.autoAlign[3] = 0;
    b.ws.data.raw.injectionTime[3] = 12.5;
    Settings& st = b.ws.settings;
    st.AlignCheck = true;
    st.userSetWindow[StageAlign] = true;
    st.StartAlignBox = "20";
    st.StopAlignBox = "40";
    b.pipe.RunPipeline(0);
    const auto& inj = b.ws.data.raw.injectionTime;
    EXPECT_DOUBLE_EQ(inj[0], 30);   // tangent of the rise crosses 0 at its foot
    EXPECT_DOUBLE_EQ(inj[1], 30);   // a falling step works the same way
    EXPECT_DOUBLE_EQ(inj[2], 20);   // no slope: 0, clamped to the window start
    EXPECT_DOUBLE_EQ(inj[3], 12.5); // manual time kept
    EXPECT_DOUBLE_EQ(Times(b.ws.data, 4, 3)[0], -12.5);
    // A window set by the user inside the range stays where it is.
    EXPECT_EQ(ParseNumber(st.StartAlignBox, 0), 20);
    EXPECT_EQ(ParseNumber(st.StopAlignBox, 0), 40);
}

TEST(Align, PageControlsFollowTheSelectedCurveThroughHiddenInjections) {
    Bench b;
    auto run = SimulatedRun(2);
    run[0].flags |= flag::HiddenInjection;
    Load(b.ws, run);
    b.ws.data.raw.autoAlign[3] = 0;
    b.ws.data.raw.injectionTime[3] = 7.25;
    Settings& st = b.ws.settings;
    st.AlignCheck = true;
    st.AlignUpDown = 2; // stage-4 curve 2 comes from raw curve 3
    b.pipe.RunPipeline(0);
    EXPECT_EQ(st.AlignUpDownMax, 6);
    EXPECT_EQ(st.InjTimeBox, FormatNumber("", 7.25));
    EXPECT_FALSE(st.AutoCheck);
    EXPECT_EQ(st.AlignLabel, "3");
    EXPECT_FALSE(b.ws.busy);
}

// ---- PlaceWindows -------------------------------------------------------------

struct WindowCase {
    const char* why;
    double first, last;
    const char *start, *stop, *end; // end null: the stage has no end box
    bool userSet;
    double wantStart, wantStop, wantEnd;
};

TEST(PlaceWindows, DefaultsAndTheSixCorrections) {
    const WindowCase cases[] = {
        {"untouched: quarter, half, three quarters", 0, 400, "7", "9", "", false, 100, 200, 300},
        {"user values inside stay", 0, 400, "30", "60", "150", true, 30, 60, 150},
        {"1: start before the range", 100, 400, "20", "103", "50", true, 105, 110, 115},
        {"2: start after the range", 0, 400, "500", "390", "390", true, 385, 390, 395},
        {"3: stop after the range drags start", 0, 100, "92", "150", nullptr, true, 85, 90, 0},
        {"4: stop before the range drags start", 100, 400, "120", "50", "390", true, 105, 110,
         390},
        {"1 and 3; an empty end is the range end", 0, 400, "-50", "450", "", true, 5, 390, 400},
        {"5: end after the range", 0, 100, "95", "98", "120", true, 85, 90, 95},
        {"6: end before the range", 100, 400, "150", "200", "20", true, 105, 110, 115},
    };
    for (const WindowCase& c : cases) {
        Workspace ws;
        Load(ws, {Curve{1, 1, {c.first, c.last}, {0, 0}, {}}});
        Pipeline p(ws);
        std::string start = c.start, stop = c.stop, end = c.end ? c.end : "";
        const PlacedWindow& w = p.PlaceWindows(StageAlign, start, c.userSet, c.end ? &end : nullptr, stop);
        EXPECT_EQ(w.start, c.wantStart) << c.why;
        EXPECT_EQ(w.stop, c.wantStop) << c.why;
        if (c.end) {
            EXPECT_EQ(w.injEnd, c.wantEnd) << c.why;
        }
        if (c.userSet) {
            // The user's window stays in the boxes; the stage says why it
            // uses another.
            EXPECT_EQ(start, c.start) << c.why;
            EXPECT_EQ(stop, c.stop) << c.why;
            // An emptied box shows the value the stage used.
            if (c.end && !*c.end)
                EXPECT_EQ(ParseNumber(end, -999), c.wantEnd) << c.why;
            else
                EXPECT_EQ(end, c.end ? c.end : "") << c.why;
            const bool moved = w.start != ParseNumber(c.start, c.first) ||
                               w.stop != ParseNumber(c.stop, c.last) ||
                               (c.end && *c.end && w.injEnd != ParseNumber(c.end, c.last));
            EXPECT_EQ(w.note.empty(), !moved) << c.why << ": " << w.note;
        } else {
            EXPECT_EQ(ParseNumber(start, -999), c.wantStart) << c.why;
            EXPECT_EQ(ParseNumber(stop, -999), c.wantStop) << c.why;
            EXPECT_TRUE(w.note.empty());
        }
    }
}

// A method saved with a placed window brings its boxes back as the user's:
// the stage must use the same window, and say the same, on both. Curves of
// a second put the Align window's implied injection end (stop + 5) past the
// last time, so there the placed window is corrected too.
TEST(PlaceWindows, APlacedWindowIsUsedAsTheSameBoxesTypedWouldBe) {
    for (const auto& [first, last] : {std::pair{19.0, 20.0}, {0.0, 400.0}, {-3.0, 4.0}}) {
        for (bool withEnd : {false, true}) {
            Workspace ws;
            Load(ws, {Curve{1, 1, {first, last}, {0, 0}, {}}});
            Pipeline p(ws);
            std::string start, stop, end;
            const PlacedWindow placed =
                p.PlaceWindows(StageAlign, start, false, withEnd ? &end : nullptr, stop);
            std::string typedStart = start, typedStop = stop, typedEnd = end;
            const PlacedWindow typed = p.PlaceWindows(StageAlign, typedStart, true,
                                                      withEnd ? &typedEnd : nullptr, typedStop);
            const std::string why = std::to_string(first) + " to " + std::to_string(last) +
                                    (withEnd ? " with an end box" : "");
            EXPECT_EQ(placed.start, typed.start) << why;
            EXPECT_EQ(placed.stop, typed.stop) << why;
            EXPECT_EQ(placed.injEnd, typed.injEnd) << why;
            EXPECT_EQ(placed.note, typed.note) << why;
            EXPECT_EQ(typedStart, start) << why;
            EXPECT_EQ(typedStop, stop) << why;
        }
    }
}

// A window the user set that a later Crop leaves outside the curves is
// corrected for the stage, shown with its reason, and comes back whole
// once the Crop goes.
TEST(PlaceWindows, TheUsersWindowComesBackWhenItFitsAgain) {
    Bench b;
    Load(b.ws, SimulatedRun(3));
    Settings& st = b.ws.settings;
    st.AlignCheck = true;
    b.pipe.TimeBoxTyped(TimeBox::StartAlign, "30");
    b.pipe.TimeBoxTyped(TimeBox::StopAlign, "90");
    b.pipe.RunPipeline(0);
    const PlacedWindow& w = b.ws.placedWindows[StageAlign];
    EXPECT_EQ(w.start, 30);
    EXPECT_EQ(w.stop, 90);
    EXPECT_FALSE(b.ws.warnings[PageAlign].visible);
    st.StartCropBox = "80";
    st.StopCropBox = "180";
    b.pipe.CropCheckClick(true);
    EXPECT_EQ(st.StartAlignBox, "30");
    EXPECT_EQ(st.StopAlignBox, "90");
    EXPECT_EQ(w.start, 85);
    EXPECT_EQ(w.stop, 90);
    EXPECT_TRUE(b.ws.warnings[PageAlign].visible);
    EXPECT_EQ(b.ws.warnings[PageAlign].text, w.note);
    EXPECT_NE(w.note.find("30 to 90"), std::string::npos) << w.note;
    b.pipe.CropCheckClick(false);
    EXPECT_EQ(w.start, 30);
    EXPECT_EQ(w.stop, 90);
    EXPECT_FALSE(b.ws.warnings[PageAlign].visible);
}

// ---- Reference -----------------------------------------------------------------

TEST(Reference, CurveModeMatchesADirectComputation) {
    Bench b;
    Load(b.ws, SimulatedRun(3));
    Settings& st = b.ws.settings;
    st.ZeroCheck = st.CropCheck = st.AlignCheck = true;
    st.StartZeroBox = "0";
    st.StopZeroBox = "50";
    st.StartCropBox = "20";
    st.StopCropBox = "180";
    st.RefButton = 1;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.messages.entries.empty());
    const CurveSet& ref = *b.ws.data.Stage(5);
    ASSERT_EQ(ref.Count(), 9);
    EXPECT_EQ(ref.title, "Referenced");
    for (int k = 0; k < 9; ++k) {
        const int inj = k / 3 + 1, cell = k % 3 + 2;
        EXPECT_EQ(b.ws.data.raw.flowCell[ref.Source(k)], cell);
        auto t = Times(b.ws.data, 5, k);
        auto r = Responses(b.ws.data, 5, k);
        ASSERT_EQ(t.size(), 161u);
        for (size_t i = 0; i < t.size(); ++i) {
            const double raw = ref.PointIndex(k)[i]; // raw times are 0, 1, 2, ...
            const double expected = (Signal(cell, inj, raw) - Baseline(cell, inj)) -
                                    (Signal(1, inj, raw) - Baseline(1, inj));
            EXPECT_NEAR(r[i], expected, 1e-9) << k << " t=" << t[i];
        }
    }
}

TEST(Reference, JumpModeRemovesTheStepOnlyDuringTheInjection) {
    Bench b;
    // Reference: up by 4 during the injection (0..50 s), back afterwards.
    Load(b.ws, {Sampled(1, 1, 121, -20, 1, [](double t) { return t >= 0 && t < 50 ? 4.0 : 0.0; }),
                Sampled(2, 1, 121, -20, 1, [](double t) { return t >= 0 && t < 50 ? 9.0 : 1.0; })});
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    st.subtractMode = SubtractMode::Jump;
    st.userSetWindow[StageRef] = true;
    st.StopRefBox = "50";
    b.pipe.RunPipeline(0);
    auto t = Times(b.ws.data, 5, 0);
    auto r = Responses(b.ws.data, 5, 0);
    for (size_t i = 0; i < t.size(); ++i) {
        const double expected = t[i] < 0 ? 1.0 : t[i] <= 50 ? (t[i] < 50 ? 5.0 : -3.0) : 1.0;
        EXPECT_NEAR(r[i], expected, 1e-9) << "t=" << t[i];
    }
    EXPECT_EQ(st.StopRefBox, "50");
}

TEST(Reference, InjectionEndOutsideTheRangeMovesToTheMiddle) {
    Bench b;
    Load(b.ws, {Sampled(1, 1, 11, 0, 1, [](double) { return 0.0; }),
                Sampled(2, 1, 11, 0, 1, [](double) { return 1.0; })});
    Settings& st = b.ws.settings;
    st.RefButton = 1;
    st.userSetWindow[StageRef] = true;
    st.StopRefBox = "70";
    b.pipe.RunPipeline(0);
    // The user's end stays in the box; the stage subtracts at the middle.
    EXPECT_EQ(st.StopRefBox, "70");
    EXPECT_EQ(b.ws.placedWindows[StageRef].injEnd, 5);
    st.userSetWindow[StageRef] = false;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(st.StopRefBox, "5.00"); // nobody's: placed and shown
    EXPECT_EQ(Pipeline::InjectionEndText(123.456), "123.50");
    EXPECT_EQ(Pipeline::InjectionEndText(-0.5), "-0.50");
    EXPECT_EQ(Pipeline::InjectionEndText(12345.6), "1.235E4");
    EXPECT_DOUBLE_EQ(ParseNumber(Pipeline::InjectionEndText(12345.6), 0), 12350);
}

TEST(Reference, MissingReferenceCurveSwitchesReferencingOffAndEndsTheRun) {
    Bench b;
    auto run = SimulatedRun(2);
    run[4].flowCell = 3; // injection 2 has no curve on cell 1
    Load(b.ws, run);
    b.ws.settings.RefButton = 1;
    b.ws.settings.DMSOGroup = 1;
    b.pipe.RunPipeline(0);
    ASSERT_GE(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text,
              "Reference curve not found.\n\nInjection 2 does not have curve for reference "
              "flow cell");
    EXPECT_EQ(b.messages.entries[0].caption, "Reference Error");
    EXPECT_EQ(b.ws.settings.RefButton, 0);
    EXPECT_EQ(b.ws.settings.DMSOGroup, 0);
    EXPECT_EQ(b.ws.tabCaptions[PageRef], "Ref");
    EXPECT_FALSE(b.ws.data.HasStage(5));

    // Also while a load is busy, when the buttons' handler would do nothing.
    b.ws.busy = true;
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.settings.RefButton, 0);
}

} // namespace
} // namespace corvella::test
