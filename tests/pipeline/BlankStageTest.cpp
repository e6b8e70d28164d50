// Blank subtraction (stage 7), the Blank page's display flags and buttons.
#include <gtest/gtest.h>

#include <cmath>

#include "SchemeRun.h"
#include "pipeline/BlankScaleBound.h"

namespace corvella::test {
namespace {

// One flow cell, injections 1..9: blanks at 1 and 9 (levels 100 and 200),
// samples at 4, 5 and 6, a solvent standard at 2, empty positions elsewhere.
struct TwoBlankRun {
    // The bench owns the workspace, the pipeline and the recorded messages; every test here reads
    // results back through it.
    Bench b;
    TwoBlankRun(BlankMode mode) {
        std::vector<Curve> run;
        for (int inj = 1; inj <= 9; ++inj)
            run.push_back(Flat(2, inj, inj == 1 ? 100 : inj == 9 ? 200 : 1000 + inj));
        // The scheme reads one text per injection in order: "0" marks a blank, "dmso" a solvent
        // standard, "---" a void position, concentrations mark samples and "x" is unnamed.
        LoadWithScheme(b, run, {"0", "dmso", "---", "1uM", "2uM", "3uM", "x", "---", "0"});
        b.ws.settings.blankMode = mode;
        // Running from stage 0 rebuilds every stage, so the blank stage sees the chosen mode.
        b.pipe.RunPipeline(0);
    }
};

TEST(BlankClosest, PicksTheNearerBlankAndTheEarlierOnATie) {
    TwoBlankRun r(BlankMode::Closest);
    const RunData& d = r.b.ws.data;
    ASSERT_TRUE(d.HasStage(StageBlank));
    // Standards, empty and unnamed positions never reach the stage.
    EXPECT_EQ(Sources(d, StageBlank), (std::vector<int>{0, 3, 4, 5, 8}));
    // Injection 4 is nearer to 1, 6 nearer to 9; 5 lies midway and takes 1.
    EXPECT_EQ(Responses(d, StageBlank, 1), std::vector<double>(30, 1004 - 100));
    EXPECT_EQ(Responses(d, StageBlank, 2), std::vector<double>(30, 1005 - 100));
    // Injection 6 is 5 injections from blank 1 and 3 from blank 9, so 200 is subtracted.
    EXPECT_EQ(Responses(d, StageBlank, 3), std::vector<double>(30, 1006 - 200));
    EXPECT_FALSE(r.b.ws.warnings[PageBlank].visible);
}

TEST(BlankClosest, ACellWithoutBlanksEndsTheRunAndLeavesNothingStale) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 1), Flat(2, 1, 2), Flat(1, 2, 7), Flat(2, 2, 9)}, {"0", "1uM"});
    // Curve 1 is flow cell 2 at injection 1, the only blank that cell had.
    b.ws.data.raw.notABlank[1] = 1; // cell 2 has no blank any more
    b.ws.settings.blankMode = BlankMode::Closest;
    // Turning scaling on makes stage 8 part of the run, so the assertion below can show that the
    // run stopped before it.
    b.ws.settings.ScaleCheck = true;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text + "/" + b.messages.entries[0].caption,
              "Failed to find blank/Nasty Error");
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
    EXPECT_FALSE(b.ws.data.HasStage(StageScale)); // the run stopped before stage 8
    EXPECT_TRUE(b.ws.settings.BlankOn()); // an expected failure: the mode stays
}

TEST(BlankAverage, SubtractsTheMeanOfTheCellsBlanks) {
    Bench b;
    // Cell 1: blanks 10 and 30, sample 100. Cell 2: no blank, sample 50.
    LoadWithScheme(b,
                   {Flat(1, 1, 10), Flat(2, 1, 6), Flat(1, 2, 100), Flat(2, 2, 50),
                    Flat(1, 3, 30), Flat(2, 3, 8)},
                   {"0", "1uM", "0"});
    // Curves 1 and 5 are cell 2's blanks; marking both leaves that cell with no blank at all.
    b.ws.data.raw.notABlank[1] = 1;
    b.ws.data.raw.notABlank[5] = 1;
    b.ws.settings.blankMode = BlankMode::Average;
    b.pipe.RunPipeline(0);
    const RunData& d = b.ws.data;
    // The two marked curves are dropped from the output, leaving cell 1's blanks, both samples and
    // nothing else.
    EXPECT_EQ(Sources(d, StageBlank), (std::vector<int>{0, 2, 3, 4}));
    // Cell 1's blank mean is (10 + 30) / 2 = 20; cell 2, having none, is passed through
    // unsubtracted.
    EXPECT_EQ(Responses(d, StageBlank, 0), std::vector<double>(30, -10)); // 10 - 20
    EXPECT_EQ(Responses(d, StageBlank, 1), std::vector<double>(30, 80));
    EXPECT_EQ(Responses(d, StageBlank, 2), std::vector<double>(30, 50)); // unchanged
    EXPECT_EQ(Responses(d, StageBlank, 3), std::vector<double>(30, 10));
    // Unlike the closest mode, a cell without blanks raises no error in this mode.
    EXPECT_TRUE(b.messages.entries.empty());
}

TEST(BlankAverage, BlanksOnTheirOwnTimesAverageAsInterpolatedOneByOne) {
    // Blanks shifted in time against each other (as after alignment), of
    // different lengths and spacings, curved, one with a repeated time.
    for (bool repeatedTime : {false, true}) {
        SCOPED_TRACE(repeatedTime);
        Bench b;
        std::vector<Curve> run;
        for (int inj = 1; inj <= 12; ++inj) {
            // The shift and the time step vary with the injection. For injection 1 they are 0.37 *
            // 2 - 0.6 = 0.14 and 0.55; for injection 2 they are 1.48 - 0.6 = 0.88 and 0.6. The
            // blanks' times therefore never line up.
            const double shift = 0.37 * ((inj * 7) % 5) - 0.6, dt = 0.5 + 0.05 * (inj % 3);
            run.push_back(Sampled(2, inj, 40 + inj, shift, dt, [=](double t) {
                return 5 * inj + std::sin(0.3 * t + inj) + 0.02 * t * t;
            }));
        }
        // Curve 4 is injection 5; its eleventh point is given the same time as its tenth.
        if (repeatedTime) run[4].t[10] = run[4].t[9];
        run.push_back(Sampled(2, 13, 60, -2.1, 0.45, [](double t) { return 100 + t; }));
        std::vector<std::string> scheme(12, "0");
        scheme.push_back("1uM");
        LoadWithScheme(b, run, scheme);
        b.ws.settings.blankMode = BlankMode::Average;
        b.pipe.RunPipeline(0);
        const RunData& d = b.ws.data;
        // All twelve blanks and the one sample reach the output.
        ASSERT_EQ(d.Count(StageBlank), 13);
        // The checks cover the first blank, the blank with the repeated time and the sample.
        for (int k : {0, 4, 12}) {
            const auto t = Times(d, StageBlank, k);
            const auto r = Responses(d, StageBlank, k);
            const auto original = Responses(d, StageCut, k);
            for (size_t i = 0; i < t.size(); ++i) {
                double sum = 0;
                // The expected value is the mean of all twelve cut-stage blanks, each interpolated
                // at this output time; the tolerance leaves room for a different summation order.
                for (int m = 0; m < 12; ++m) sum += d.Interpolate(StageCut, m, t[i]);
                ASSERT_NEAR(r[i], original[i] - sum / 12, 1e-9) << k << " " << i;
            }
        }
    }
}

TEST(BlankStage, NoSamplesOrNoBlanksSwitchesItselfOffWithAWarning) {
    struct Case {
        std::vector<std::string> scheme;
        const char* warning;
    };
    for (const Case& c :
         {Case{{"0", "0"}, "No samples found. All calculated concentrations are zero"},
          Case{{"---", "d"}, "No samples found. All calculated concentrations are zero"},
          Case{{"1uM", "2uM"}, "No blanks found. All concentrations are geater than zero."}}) {
        Bench b;
        LoadWithScheme(b, {Flat(1, 1, 1), Flat(1, 2, 2)}, c.scheme);
        b.ws.settings.blankMode = BlankMode::Closest;
        // The run is expected to leave the caption as plain "Blank" whatever was set here.
        b.ws.SetStageCaption(PageBlank, true);
        b.ws.settings.ScaleCheck = true;
        b.pipe.RunPipeline(0);
        EXPECT_EQ(b.ws.warnings[PageBlank].text, c.warning);
        EXPECT_TRUE(b.ws.warnings[PageBlank].visible);
        EXPECT_EQ(b.ws.tabCaptions[PageBlank], "Blank");
        EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
        // With the blank stage off, scaling still produces both curves, taken from the stage below
        // it.
        EXPECT_EQ(b.ws.data.Count(StageScale), 2); // scaling read the stage below
    }
}

TEST(BlankStage, SwitchingItselfOffWhileBusyLeavesNoOldOutput) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 1), Flat(1, 2, 2)}, {"0", "1uM"});
    b.ws.settings.blankMode = BlankMode::Closest;
    b.ws.settings.ScaleCheck = true;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.ws.data.HasStage(StageBlank));
    // A method file being applied changes the scheme: no blank any more.
    b.ws.busy = true;
    // Column 1, row 1 holds injection 1, the only blank, so no blank is left.
    b.ws.settings.SchemeGrid.SetCell(1, 1, "3uM");
    b.pipe.RunPipeline(0);
    EXPECT_EQ(b.ws.settings.blankMode, BlankMode::None);
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
    // The scaled level must come from the unsubtracted curve, not from the old blank output.
    EXPECT_EQ(Responses(b.ws.data, StageScale, 0), std::vector<double>(30, 100));
}

TEST(BlankButtons, RemoveAndAddToggleTheNotABlankMark) {
    TwoBlankRun r(BlankMode::Closest);
    Bench& b = r.b;
    // An index of -1 means nothing is selected and 99 lies past the last curve; each click fails
    // with one message.
    EXPECT_FALSE(RemoveButtonClick(b.pipe, -1));
    EXPECT_FALSE(AddButtonClick(b.pipe, 99));
    ASSERT_EQ(b.messages.entries.size(), 2u);
    EXPECT_EQ(b.messages.entries[0].text, "Double-click on a curve to select first");
    EXPECT_EQ(b.messages.entries[0].caption + b.messages.entries[1].caption, "Remove ErrorAdd Error");

    // Curve 8 of the input is the blank of injection 9: once removed, every
    // sample takes injection 1's blank and the removed one is not output.
    ASSERT_TRUE(RemoveButtonClick(b.pipe, 8));
    EXPECT_EQ(b.ws.data.raw.notABlank[8], 1);
    EXPECT_EQ(Sources(b.ws.data, StageBlank), (std::vector<int>{0, 3, 4, 5}));
    // Injection 6 now falls back to injection 1's blank: 1006 - 100.
    EXPECT_EQ(Responses(b.ws.data, StageBlank, 3), std::vector<double>(30, 1006 - 100));
    BlankPageShow(b.pipe);
    // Flag 3 marks a blank that is removed but still drawn.
    EXPECT_EQ(b.ws.data.raw.blankDisplayFlag[8], 3); // still drawn, as removed

    ASSERT_TRUE(AddButtonClick(b.pipe, 8));
    EXPECT_EQ(b.ws.data.raw.notABlank[8], 0);
    // Adding the blank back restores all five outputs.
    EXPECT_EQ(b.ws.data.Count(StageBlank), 5);
}

TEST(BlankPage, DisplayFlagsShowOnlyTheShownCellsBlanks) {
    Bench b;
    // Injection 1 blank, 2 sample, 3 standard; cells 1 (reference) and 2, 3.
    std::vector<Curve> run;
    for (int inj = 1; inj <= 3; ++inj)
        for (int cell = 1; cell <= 3; ++cell) run.push_back(Flat(cell, inj, cell));
    LoadWithScheme(b, run, {"0", "2uM", "d"});
    b.ws.data.raw.notABlank[2] = 1;
    b.ws.settings.RefButton = 1;
    b.pipe.RunPipeline(0);
    // Referencing against cell 1 leaves six curves, two per injection.
    ASSERT_EQ(b.ws.data.Count(StageRef), 6);
    const BlankPageView v = BlankPageShow(b.pipe);
    EXPECT_EQ(v.inputTitle, "Referenced Blanks");
    EXPECT_EQ(v.propertyStage, StageRef);
    auto flags = [&] {
        return std::vector<int>(b.ws.data.raw.blankDisplayFlag.begin(),
                                b.ws.data.raw.blankDisplayFlag.begin() + 6);
    };
    // The flags follow the referenced curves. Curve 0, injection 1 on cell 2, shows as a blank
    // (1); curve 1, the marked blank on cell 3, shows as removed (3); the samples and standards
    // are 1024.
    EXPECT_EQ(flags(), (std::vector<int>{1, 3, 1024, 1024, 1024, 1024}));
    EXPECT_FALSE(b.ws.warnings[PageBlank].visible);

    b.ws.labels.channelIndex = 3; // "Fc 3" only
    BlankPageShow(b.pipe);
    // With only cell 3 shown, the cell 2 blank is hidden too.
    EXPECT_EQ(flags(), (std::vector<int>{1024, 3, 1024, 1024, 1024, 1024}));

    b.ws.labels.channelIndex = 2;
    b.ws.data.raw.notABlank[2] = 0;
    b.ws.settings.SchemeGrid.SetCell(1, 1, "1uM"); // no blank anywhere
    // The page re-reads the scheme itself, without another pipeline run.
    BlankPageShow(b.pipe);
    EXPECT_TRUE(b.ws.warnings[PageBlank].visible);
    EXPECT_EQ(b.ws.warnings[PageBlank].text, "No blanks found. Check entries on Data page.");
    b.ws.settings.SchemeGrid.SetCell(1, 1, "x");
    // Injections 1 and 2 become unnamed, so only the standard remains and neither a sample nor a
    // blank is left.
    b.ws.settings.SchemeGrid.SetCell(1, 2, "x");
    BlankPageShow(b.pipe);
    EXPECT_EQ(b.ws.warnings[PageBlank].text,
              "No samples or blanks found. Check entries on Data page.");
}

} // namespace
} // namespace corvella::test
