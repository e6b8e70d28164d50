// Blank subtraction (stage 7), the Blank page's display flags and buttons.
#include <gtest/gtest.h>

#include "RunBuilder.h"
#include "pipeline/BlankScaleBound.h"

namespace corvella::test {
namespace {

// Constant curve of 30 points, 0..29 s.
Curve Flat(int cell, int inj, double level) {
    return Sampled(cell, inj, 30, 0, 1, [=](double) { return level; });
}

// Loads the curves and writes one scheme text per injection (1-based).
void LoadWithScheme(Bench& b, const std::vector<Curve>& curves,
                    const std::vector<std::string>& scheme) {
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    const int rows = b.ws.settings.RowUpDown;
    for (size_t i = 0; i < scheme.size(); ++i) {
        const int inj = static_cast<int>(i) + 1;
        b.ws.settings.SchemeGrid.SetCell((inj - 1) / rows + 1, (inj - 1) % rows + 1, scheme[i]);
    }
}

std::vector<int> Sources(const RunData& d, int stage) {
    const CurveSet* s = d.Stage(stage);
    std::vector<int> v;
    for (int c = 0; s && c < s->Count(); ++c) v.push_back(s->Source(c));
    return v;
}

// One flow cell, injections 1..9: blanks at 1 and 9 (levels 100 and 200),
// samples at 4, 5 and 6, a solvent standard at 2, empty positions elsewhere.
struct TwoBlankRun {
    Bench b;
    TwoBlankRun(BlankMode mode) {
        std::vector<Curve> run;
        for (int inj = 1; inj <= 9; ++inj)
            run.push_back(Flat(2, inj, inj == 1 ? 100 : inj == 9 ? 200 : 1000 + inj));
        LoadWithScheme(b, run, {"0", "dmso", "---", "1uM", "2uM", "3uM", "x", "---", "0"});
        b.ws.settings.blankMode = mode;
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
    EXPECT_EQ(Responses(d, StageBlank, 3), std::vector<double>(30, 1006 - 200));
    EXPECT_FALSE(r.b.ws.warnings[PageBlank].visible);
}

TEST(BlankClosest, BlanksComeOutExactlyFlat) {
    Bench b;
    // Uneven times and a curved response: interpolating a curve at its own
    // times is not exact in floating point, the flat blank must still be 0.
    Curve blank = Sampled(1, 1, 40, 0.1, 0.7, [](double t) { return 3.3 * t * t + 0.1 / (t + 1); });
    LoadWithScheme(b, {blank, Flat(1, 2, 5)}, {"0", "1nM"});
    b.ws.settings.blankMode = BlankMode::Closest;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(Responses(b.ws.data, StageBlank, 0), std::vector<double>(40, 0.0));
    EXPECT_EQ(Times(b.ws.data, StageBlank, 0), blank.t);
}

TEST(BlankClosest, SubtractsTheBlankInterpolatedAtTheSampleTimes) {
    Bench b;
    Curve blank = Sampled(3, 1, 30, 0, 2, [](double t) { return 2 * t; });
    Curve sample = Sampled(3, 2, 30, 1, 2, [](double t) { return 10 * t; });
    LoadWithScheme(b, {blank, sample}, {"0", "5nM"});
    b.ws.settings.blankMode = BlankMode::Closest;
    b.pipe.RunPipeline(0);
    const auto out = Responses(b.ws.data, StageBlank, 1);
    ASSERT_EQ(out.size(), 30u);
    for (int i = 0; i < 29; ++i) EXPECT_NEAR(out[i], 8 * (1 + 2 * i), 1e-9) << i;
    // Beyond the blank's last time its last response is used.
    EXPECT_NEAR(out[29], 10 * 59 - 2 * 58, 1e-9);
}

TEST(BlankClosest, ACellWithoutBlanksEndsTheRunAndLeavesNothingStale) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 1), Flat(2, 1, 2), Flat(1, 2, 7), Flat(2, 2, 9)}, {"0", "1uM"});
    b.ws.data.raw.notABlank[1] = 1; // cell 2 has no blank any more
    b.ws.settings.blankMode = BlankMode::Closest;
    b.ws.settings.ScaleCheck = true;
    b.pipe.RunPipeline(0);
    ASSERT_EQ(b.messages.entries.size(), 1u);
    EXPECT_EQ(b.messages.entries[0].text, "Failed to find blank");
    EXPECT_EQ(b.messages.entries[0].caption, "Nasty Error");
    EXPECT_EQ(b.messages.entries[0].icon, MessageIcon::None);
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
    EXPECT_FALSE(b.ws.data.HasStage(StageScale)); // the run stopped before stage 8
    EXPECT_FALSE(b.ws.saveMethodEnabled);
    EXPECT_TRUE(b.ws.settings.BlankOn()); // an expected failure: the mode stays
}

TEST(BlankAverage, SubtractsTheMeanOfTheCellsBlanks) {
    Bench b;
    // Cell 1: blanks 10 and 30, sample 100. Cell 2: no blank, sample 50.
    LoadWithScheme(b,
                   {Flat(1, 1, 10), Flat(2, 1, 6), Flat(1, 2, 100), Flat(2, 2, 50),
                    Flat(1, 3, 30), Flat(2, 3, 8)},
                   {"0", "1uM", "0"});
    b.ws.data.raw.notABlank[1] = 1;
    b.ws.data.raw.notABlank[5] = 1;
    b.ws.settings.blankMode = BlankMode::Average;
    b.pipe.RunPipeline(0);
    const RunData& d = b.ws.data;
    EXPECT_EQ(Sources(d, StageBlank), (std::vector<int>{0, 2, 3, 4}));
    EXPECT_EQ(Responses(d, StageBlank, 0), std::vector<double>(30, -10)); // 10 - 20
    EXPECT_EQ(Responses(d, StageBlank, 1), std::vector<double>(30, 80));
    EXPECT_EQ(Responses(d, StageBlank, 2), std::vector<double>(30, 50)); // unchanged
    EXPECT_EQ(Responses(d, StageBlank, 3), std::vector<double>(30, 10));
    EXPECT_TRUE(b.messages.entries.empty());
}

TEST(BlankAverage, KeepsHiddenPointsOutOfTheOutputAndItsArithmetic) {
    Bench b;
    Curve blank = Flat(1, 1, 4);
    Curve sample = Sampled(1, 2, 30, 0, 1, [](double t) { return t; });
    sample.codes.assign(30, 0);
    sample.codes[3] = 6; // hidden on the Blank page
    LoadWithScheme(b, {blank, sample}, {"0", "1uM"});
    b.ws.settings.blankMode = BlankMode::Average;
    b.pipe.RunPipeline(0);
    const auto t = Times(b.ws.data, StageBlank, 1);
    const auto r = Responses(b.ws.data, StageBlank, 1);
    ASSERT_EQ(t.size(), 29u);
    for (size_t i = 0; i < t.size(); ++i) EXPECT_DOUBLE_EQ(r[i], t[i] - 4);
    EXPECT_EQ(b.ws.data.Stage(StageBlank)->PointIndex(1)[3], 4);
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
        b.ws.SetStageCaption(PageBlank, true);
        b.ws.settings.ScaleCheck = true;
        b.pipe.RunPipeline(0);
        EXPECT_EQ(b.ws.warnings[PageBlank].text, c.warning);
        EXPECT_TRUE(b.ws.warnings[PageBlank].visible);
        EXPECT_EQ(b.ws.settings.blankMode, BlankMode::None);
        EXPECT_EQ(b.ws.tabCaptions[PageBlank], "Blank");
        EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
        // Scaling went on from the stage below.
        ASSERT_TRUE(b.ws.data.HasStage(StageScale));
        EXPECT_EQ(b.ws.data.Count(StageScale), 2);
        EXPECT_TRUE(b.messages.entries.empty());
    }
}

TEST(BlankStage, DespikesItsOwnOutput) {
    Bench b;
    // Each curve holds a single step, which despiking the cut copy leaves
    // alone; only their difference is a five-point plateau.
    Curve blank = Flat(1, 1, 10);
    Curve sample = Flat(1, 2, 50);
    for (int i = 15; i < 30; ++i) blank.r[i] += 40;
    for (int i = 10; i < 30; ++i) sample.r[i] += 40;
    LoadWithScheme(b, {blank, sample}, {"0", "1uM"});
    b.ws.settings.blankMode = BlankMode::Closest;
    b.pipe.RunPipeline(0);
    EXPECT_DOUBLE_EQ(Responses(b.ws.data, StageBlank, 1)[12], 80);
    b.pipe.DespikeCheckClick(true);
    EXPECT_EQ(Responses(b.ws.data, StageCut, 1), sample.r);
    EXPECT_EQ(Responses(b.ws.data, StageBlank, 1), std::vector<double>(30, 40));
}

TEST(BlankButtons, RadioButtonsSwitchTheStageAndCaption) {
    TwoBlankRun r(BlankMode::None);
    Bench& b = r.b;
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
    BlankButtonClick(b.pipe, BlankMode::Average);
    EXPECT_EQ(b.ws.tabCaptions[PageBlank], "BLANK");
    ASSERT_TRUE(b.ws.data.HasStage(StageBlank));
    EXPECT_EQ(b.host.shownPages.back(), PageBlank);
    BlankButtonClick(b.pipe, BlankMode::None);
    EXPECT_EQ(b.ws.tabCaptions[PageBlank], "Blank");
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
    // While busy only the flag and caption change.
    b.ws.busy = true;
    BlankButtonClick(b.pipe, BlankMode::Closest);
    EXPECT_TRUE(b.ws.settings.BlankOn());
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
}

TEST(BlankButtons, RemoveAndAddToggleTheNotABlankMark) {
    TwoBlankRun r(BlankMode::Closest);
    Bench& b = r.b;
    EXPECT_FALSE(RemoveButtonClick(b.pipe, -1));
    EXPECT_FALSE(AddButtonClick(b.pipe, 99));
    ASSERT_EQ(b.messages.entries.size(), 2u);
    EXPECT_EQ(b.messages.entries[0].text, "Double-click on a curve to select first");
    EXPECT_EQ(b.messages.entries[0].caption, "Remove Error");
    EXPECT_EQ(b.messages.entries[1].caption, "Add Error");

    // Curve 8 of the input is the blank of injection 9: once removed, every
    // sample takes injection 1's blank and the removed one is not output.
    ASSERT_TRUE(RemoveButtonClick(b.pipe, 8));
    EXPECT_EQ(b.ws.data.raw.notABlank[8], 1);
    EXPECT_EQ(Sources(b.ws.data, StageBlank), (std::vector<int>{0, 3, 4, 5}));
    EXPECT_EQ(Responses(b.ws.data, StageBlank, 3), std::vector<double>(30, 1006 - 100));
    BlankPageShow(b.pipe);
    EXPECT_EQ(b.ws.data.raw.blankDisplayFlag[8], 3);
    EXPECT_EQ(b.host.shownPages.back(), PageBlank);

    ASSERT_TRUE(AddButtonClick(b.pipe, 8));
    EXPECT_EQ(b.ws.data.raw.notABlank[8], 0);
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
    ASSERT_EQ(b.ws.data.Count(StageRef), 6);
    BlankPageView v = BlankPageShow(b.pipe);
    EXPECT_EQ(v.inputStage, StageRef);
    EXPECT_EQ(v.inputTitle, "Referenced Blanks");
    EXPECT_EQ(v.propertyStage, StageRef);
    auto flags = [&] {
        return std::vector<int>(b.ws.data.raw.blankDisplayFlag.begin(),
                                b.ws.data.raw.blankDisplayFlag.begin() + 6);
    };
    EXPECT_EQ(flags(), (std::vector<int>{1, 3, 1024, 1024, 1024, 1024}));
    EXPECT_FALSE(b.ws.warnings[PageBlank].visible);

    b.ws.labels.channelIndex = 3; // "Fc 3" only
    BlankPageShow(b.pipe);
    EXPECT_EQ(flags(), (std::vector<int>{1024, 3, 1024, 1024, 1024, 1024}));

    b.ws.labels.channelIndex = 2;
    b.ws.data.raw.notABlank[2] = 0;
    b.ws.settings.SchemeGrid.SetCell(1, 1, "1uM"); // no blank anywhere
    BlankPageShow(b.pipe);
    EXPECT_TRUE(b.ws.warnings[PageBlank].visible);
    EXPECT_EQ(b.ws.warnings[PageBlank].text, "No blanks found. Check entries on Data page.");

    b.ws.settings.SchemeGrid.SetCell(1, 1, "0");
    b.ws.settings.SchemeGrid.SetCell(1, 2, "0");
    BlankPageShow(b.pipe);
    EXPECT_EQ(b.ws.warnings[PageBlank].text,
              "No samples found. All calculated concentrations are zero. Check entries on Data "
              "page.");
    b.ws.settings.SchemeGrid.SetCell(1, 1, "x");
    b.ws.settings.SchemeGrid.SetCell(1, 2, "x");
    BlankPageShow(b.pipe);
    EXPECT_EQ(b.ws.warnings[PageBlank].text,
              "No samples or blanks found. Check entries on Data page.");
}

TEST(BlankStage, AFaultSwitchesTheStageOff) {
    Bench b;
    LoadWithScheme(b, {Flat(1, 1, 1), Flat(1, 2, 2)}, {"0", "1uM"});
    b.ws.settings.blankMode = BlankMode::Average;
    b.pipe.RunPipeline(0);
    ASSERT_TRUE(b.ws.data.HasStage(StageBlank));
    // A source index outside the raw attributes is a fault, not a crash.
    b.ws.data.Stage(StageCut)->Source(1) = 77;
    b.pipe.RunPipeline(StageBlank);
    EXPECT_TRUE(b.Said("An error occurred while Blank correcting the data.\nThe Blank function "
                       "has been turned off."));
    EXPECT_EQ(b.ws.settings.blankMode, BlankMode::None);
    EXPECT_FALSE(b.ws.data.HasStage(StageBlank));
}

} // namespace
} // namespace corvella::test
