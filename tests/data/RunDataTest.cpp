#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "data/Messages.h"
#include "data/RunData.h"

using namespace corvella;

namespace {

// A stage with one curve per entry of `curves`, each a list of (t, r).
void Fill(RunData& d, int stage,
          const std::vector<std::vector<std::pair<double, double>>>& curves) {
    int cap = 1;
    for (const auto& c : curves)
        cap = std::max<int>(cap, static_cast<int>(c.size()));
    ASSERT_TRUE(d.AllocateStage(stage, static_cast<int>(curves.size()), cap));
    CurveSet* s = d.Stage(stage);
    for (size_t k = 0; k < curves.size(); ++k)
        for (auto [t, r] : curves[k])
            s->Append(static_cast<int>(k), t, r);
}

} // namespace

TEST(RunData, AllocationInitialValuesAndRefusals) {
    RunData d;
    RecordingMessages m;
    d.messages = &m;
    ASSERT_TRUE(d.AllocateStage(0, 3, 4));
    const CurveSet* raw = d.Stage(0);
    EXPECT_EQ(raw->title, "Data");
    EXPECT_EQ(raw->Source(2), 2);
    EXPECT_EQ(raw->Flags(1), 1);
    EXPECT_EQ(raw->PointIndex(2)[3], 3);
    EXPECT_EQ(d.raw.autoAlign, (std::vector<uint8_t>{1, 1, 1}));
    ASSERT_TRUE(d.AllocateStage(5, 2, 2));
    EXPECT_EQ(d.Stage(5)->Source(1), 0); // derived stages start at source 0
    EXPECT_EQ(d.Stage(5)->title, "Referenced");

    EXPECT_FALSE(d.AllocateStage(6, 0, 5));
    EXPECT_FALSE(d.AllocateStage(6, 5, 0));
    EXPECT_FALSE(d.AllocateStage(6, 1 << 20, 1 << 20)); // far beyond any run
    EXPECT_FALSE(d.HasStage(6));
    ASSERT_EQ(m.entries.size(), 3u);
    EXPECT_EQ(m.entries[0].text, "Bad allocation request");
    EXPECT_EQ(m.entries[0].caption, "New Sens");
    EXPECT_EQ(m.entries[0].icon, MessageIcon::Warning);
}

TEST(RunData, PreviousStagesBridgeMissingOnes) {
    RunData d;
    for (int s : {0, 1, 3, 8, 9})
        ASSERT_TRUE(d.AllocateStage(s, 1, 1));
    EXPECT_EQ(d.PreviousStage(0), 0);
    EXPECT_EQ(d.PreviousStage(-4), 0);
    EXPECT_EQ(d.PreviousStage(3), 1);
    EXPECT_EQ(d.PreviousStage(7), 3);
    EXPECT_EQ(d.PreviousStage(10), 9);
    // The shown variant passes over the cut copy and the scaled stage.
    EXPECT_EQ(d.PreviousShownStage(3), 0);
    EXPECT_EQ(d.PreviousShownStage(9), 3);
    EXPECT_EQ(d.PreviousShownStage(10), 9);
    d.ReleaseStages(3);
    EXPECT_EQ(d.PreviousStage(12), 1);
    EXPECT_TRUE(d.HasStage(0));
    d.ReleaseStages(0);
    EXPECT_FALSE(d.HasStage(0));
    EXPECT_TRUE(d.raw.flowCell.empty());
}

TEST(RunData, TimeRangeIgnoresEmptyCurves) {
    RunData d;
    EXPECT_EQ(d.TimeRange(0), std::make_pair(0.0, 0.0));
    Fill(d, 0, {{}, {{5, 1}, {9, 1}}, {{-2, 0}, {3, 0}}, {}});
    EXPECT_EQ(d.TimeRange(0), std::make_pair(-2.0, 9.0));
    Fill(d, 2, {{}, {}});
    EXPECT_EQ(d.TimeRange(2), std::make_pair(0.0, 0.0));
    // A damaged file's curve may run backwards or jump about: the range is
    // that of every time, not of each curve's first and last.
    Fill(d, 3, {{{14.5, 0}, {20, 0}, {11.5, 0}}, {{12, 0}, {13, 0}}});
    EXPECT_EQ(d.TimeRange(3), std::make_pair(11.5, 20.0));
}

TEST(RunData, WindowStatistics) {
    RunData d;
    Fill(d, 0, {{{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 100}}});
    auto [mean, n] = d.WindowMean(0, 0, 1, 3); // both ends included
    EXPECT_EQ(n, 3);
    EXPECT_DOUBLE_EQ(mean, 3);
    EXPECT_EQ(d.WindowSum(0, 0, 0, 1).first, 3);
    EXPECT_EQ(d.WindowSumOfSquares(0, 0, 0, 1).first, 5);
    EXPECT_EQ(d.WindowMean(0, 0, 10, 20), std::make_pair(0.0, 0));
    EXPECT_DOUBLE_EQ(d.WindowDeviation(0, 0, 3, 1, 3), 1.0);
    EXPECT_EQ(d.WindowDeviation(0, 0, 3, 1, 1), 0); // one point has no spread
    // About a mean that is not the window's own, the spread is still the sample's.
    EXPECT_DOUBLE_EQ(d.WindowDeviation(0, 0, 10, 1, 3), 1.0);
}

TEST(RunData, InterpolateClampsAndSearchesFromTheStepHint) {
    RunData d;
    Fill(d, 0, {{{0, 0}, {1, 10}, {2, 20}, {4, 0}}});
    d.ComputeMinTimeSteps();
    EXPECT_EQ(d.raw.minTimeStep[0], 1);
    EXPECT_EQ(d.Interpolate(0, 0, -5), 0);
    EXPECT_EQ(d.Interpolate(0, 0, 99), 0);
    EXPECT_DOUBLE_EQ(d.Interpolate(0, 0, 0.5), 5);
    EXPECT_DOUBLE_EQ(d.Interpolate(0, 0, 3), 10);
    EXPECT_DOUBLE_EQ(d.Interpolate(0, 0, 1), 10);
    // A misleading hint must still find the right segment.
    d.raw.minTimeStep[0] = 0.001;
    EXPECT_DOUBLE_EQ(d.Interpolate(0, 0, 3), 10);
    d.raw.minTimeStep[0] = 0;
    EXPECT_DOUBLE_EQ(d.Interpolate(0, 0, 3.5), 5);
    EXPECT_TRUE(std::isnan(d.Interpolate(0, 0, std::nan(""))));
}

TEST(RunData, MinimumTimeStepFollowsTheFirstDifference) {
    RunData d;
    Fill(d, 0, {{{0, 0}, {2, 0}, {2, 0}, {2.5, 0}, {10, 0}}, {{0, 0}}, {{5, 0}, {3, 0}, {4, 0}}});
    d.ComputeMinTimeSteps();
    EXPECT_EQ(d.raw.minTimeStep[0], 0.5); // zero steps are skipped
    EXPECT_EQ(d.raw.minTimeStep[1], 0);
    EXPECT_EQ(d.raw.minTimeStep[2], -2); // a first backward step stays
}

// Long curves with steps of every kind (repeated times, backward and
// undefined steps, a smallest step anywhere in the curve, lengths that do and
// do not fill whole blocks of four) against the rule stated step by step: the
// first non-zero difference starts it, then every smaller positive one wins.
TEST(RunData, MinimumTimeStepOfLongCurvesMatchesTheStepByStepRule) {
    std::mt19937 rng(36);
    const double steps[] = {0, 0, 0.5, 0.25, 1, 2, 0.125, -1, -0.5, std::nan("")};
    RunData d;
    std::vector<std::vector<std::pair<double, double>>> curves;
    for (int c = 0; c < 400; ++c) {
        int n = static_cast<int>(rng() % 14);
        std::vector<std::pair<double, double>> points;
        double t = 0;
        for (int j = 0; j < n; ++j) {
            points.push_back({t, 0});
            // Mostly ordinary steps, so most curves reach the four-way loop.
            t += rng() % 3 ? 0.5 + 0.25 * static_cast<double>(rng() % 4) : steps[rng() % 10];
        }
        curves.push_back(points);
    }
    Fill(d, 0, curves);
    d.ComputeMinTimeSteps();
    for (size_t c = 0; c < curves.size(); ++c) {
        double m = 0;
        for (size_t j = 1; j < curves[c].size(); ++j) {
            double step = curves[c][j].first - curves[c][j - 1].first;
            if (m == 0)
                m = step;
            else if (step > 0 && step < m)
                m = step;
        }
        if (std::isnan(m))
            EXPECT_TRUE(std::isnan(d.raw.minTimeStep[c])) << c;
        else
            EXPECT_EQ(d.raw.minTimeStep[c], m) << c;
    }
}

TEST(RunData, HideCodesByPage) {
    // Hidden on the Align page (4): code 9, kept by stages below 4 only.
    int code = HideCodeForPage(0, 4);
    EXPECT_EQ(code, 9);
    for (int s = 1; s <= 3; ++s)
        EXPECT_LT(code, HideLimit(s));
    for (int s = 4; s <= 12; ++s)
        EXPECT_GE(code, HideLimit(s));
    // Hidden later on the Zero page (2): the code rises to 11.
    code = HideCodeForPage(code, 2);
    EXPECT_EQ(code, 11);
    EXPECT_LT(code, HideLimit(1));
    EXPECT_GE(code, HideLimit(2));
    EXPECT_EQ(HideCodeForPage(11, 4), 11); // never lowered
    EXPECT_EQ(HideCodeForPage(0, 13), 1);
}

// ---- Stages that show their input's arrays ----------------------------------

namespace {

// Stages 1, 2 and 3 of two curves of three points, stage 2 and 3 showing
// stage 1's times.
struct SharedTimes {
    RunData d;
    SharedTimes() {
        for (int s = 1; s <= 3; ++s) {
            Fill(d, s, {{{1, 10}, {2, 20}, {3, 30}}, {{1, 5}, {2, 6}, {3, 7}}});
            for (int c = 0; c < 2; ++c)
                for (int j = 0; j < 3; ++j)
                    d.Stage(s)->Times(c)[j] = s * 100 + c * 10 + j;
        }
        EXPECT_TRUE(d.ShareArrays(2, 1, arrays::Times));
        EXPECT_TRUE(d.ShareArrays(3, 2, arrays::Times));
    }
    const CurveSet& At(int s) const { return *d.Stage(s); }
    double T(int s, int c, int j) const { return At(s).Times(c)[j]; }
};

} // namespace

TEST(SharedArrays, AStageShowsItsInputsArrayAndKeepsItsOwnOthers) {
    SharedTimes st;
    EXPECT_EQ(st.At(2).Times(0), st.At(1).Times(0));
    EXPECT_EQ(st.At(3).Times(1), st.At(1).Times(1));
    EXPECT_EQ(st.T(3, 1, 2), 112);
    EXPECT_NE(st.At(2).Responses(0), st.At(1).Responses(0));
    EXPECT_EQ(st.At(3).BorrowedArrays(), arrays::Times);
    // Only sets of the same shape share.
    ASSERT_TRUE(st.d.AllocateStage(4, 3, 3));
    EXPECT_FALSE(st.d.ShareArrays(4, 1, arrays::Times));
    EXPECT_EQ(st.d.Stage(4)->BorrowedArrays(), 0u);
}

// A re-run writes the input stage anew; the stages above it still read what
// they read before until they are computed again, and nothing is copied or
// allocated for that.
TEST(SharedArrays, OverwritingAnInputLeavesTheStagesThatShowedItAsTheyWere) {
    SharedTimes st;
    const unsigned long blocks = ZeroedBlocksAllocated();
    st.d.PrepareOverwrite(1, arrays::Times);
    for (int j = 0; j < 3; ++j)
        st.d.Stage(1)->Times(0)[j] = -1;
    EXPECT_EQ(st.T(1, 0, 1), -1);
    EXPECT_EQ(st.T(2, 0, 1), 101);
    EXPECT_EQ(st.T(3, 0, 1), 101);
    EXPECT_EQ(ZeroedBlocksAllocated(), blocks);
    // The next run shows the new times again, still without allocating.
    EXPECT_TRUE(st.d.ShareArrays(2, 1, arrays::Times));
    EXPECT_TRUE(st.d.ShareArrays(3, 2, arrays::Times));
    EXPECT_EQ(st.T(3, 0, 1), -1);
    st.d.PrepareOverwrite(1, arrays::Times);
    st.d.Stage(1)->Times(0)[1] = -2;
    EXPECT_EQ(st.T(3, 0, 1), -1);
    EXPECT_EQ(ZeroedBlocksAllocated(), blocks);
    // A stage in the middle that starts writing its own times leaves the
    // one above with the times it showed.
    st.d.PrepareOverwrite(2, arrays::Times);
    st.d.Stage(2)->Times(0)[1] = -3;
    EXPECT_EQ(st.T(3, 0, 1), -1);
    EXPECT_EQ(st.T(1, 0, 1), -2);
}

TEST(SharedArrays, WritingIntoOneSetNeverChangesAnother) {
    {
        // Into a stage that shows another's times: it gets a copy first.
        SharedTimes st;
        st.d.Stage(2)->Times(1)[0] = 7;
        EXPECT_EQ(st.T(2, 1, 0), 7);
        EXPECT_EQ(st.T(2, 1, 1), 111); // the rest came along
        EXPECT_EQ(st.T(1, 1, 0), 110);
        EXPECT_EQ(st.T(3, 1, 0), 110);
    }
    {
        // Into the stage whose times are shown, without preparing.
        SharedTimes st;
        st.d.Stage(1)->Times(0)[0] = 8;
        EXPECT_EQ(st.T(1, 0, 0), 8);
        EXPECT_EQ(st.T(2, 0, 0), 100);
        EXPECT_EQ(st.T(3, 0, 0), 100);
    }
    {
        // A change in place (a curve moved on its page): the stage keeps its
        // block, so what points into it sees the change; the others keep
        // what they showed.
        SharedTimes st;
        const double* before = st.At(1).Times(0);
        st.d.MakeWritable(1, arrays::Times);
        st.d.Stage(1)->Times(0)[2] += 0.5;
        EXPECT_EQ(st.At(1).Times(0), before);
        EXPECT_EQ(before[2], 102.5);
        EXPECT_EQ(st.T(2, 0, 2), 102);
        EXPECT_EQ(st.T(3, 0, 2), 102);
    }
}

TEST(SharedArrays, ReleasingAStageNeverFreesWhatAnotherShows) {
    // Raw data shown by stage 1: a new load releases everything, but a set
    // that shows another's block keeps it alive however the owner goes.
    RunData d;
    Fill(d, 0, {{{1, 10}, {2, 20}}});
    Fill(d, 1, {{{0, 0}, {0, 0}}});
    ASSERT_TRUE(d.ShareArrays(1, 0, arrays::All));
    d.PrepareOverwrite(0, arrays::Responses); // stage 1 takes the raw block over
    d.Stage(0)->Responses(0)[0] = 99;
    EXPECT_EQ(d.Stage(1)->Responses(0)[0], 10);
    d.ReleaseStages(2);
    const CurveSet& one = *d.Stage(1);
    EXPECT_EQ(one.Times(0)[1], 2);
    EXPECT_EQ(one.Responses(0)[1], 20);

    const std::vector<int> points{4};
    CurveArray<double> owner(1, 4, 4), viewer(1, 4, 4);
    owner.Write(0, points)[3] = 4.5;
    viewer.View(owner, [](int k) { return std::make_pair(k, 0); });
    owner = CurveArray<double>(); // the owner's set is gone
    EXPECT_EQ(viewer.At(0)[3], 4.5);
}

// A stage that drops curves (Ref, Blank) or cuts them (Crop) shows chosen
// curves of its input, from a point on; the input can still be written anew
// without touching them and without allocating.
TEST(SharedArrays, ChosenCurvesFromAPointOnAndASmallerStageTakingOver) {
    RunData d;
    Fill(d, 0,
         {{{0, 0}, {0, 0}, {0, 0}, {0, 0}},
          {{0, 0}, {0, 0}, {0, 0}, {0, 0}},
          {{0, 0}, {0, 0}, {0, 0}, {0, 0}}});
    ASSERT_TRUE(d.AllocateStage(4, 3, 4));
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 4; ++j)
            d.Stage(4)->Times(c)[j] = 10 * c + j;
    ASSERT_TRUE(d.AllocateStage(5, 2, 3));
    ASSERT_TRUE(d.ViewCurves(5, 4, arrays::Times, {2, 0}, {1, 0}));
    CurveSet& five = *d.Stage(5);
    five.Points(0) = five.Points(1) = 3;
    const CurveSet& shown = five;
    EXPECT_EQ(shown.Times(0)[0], 21);
    EXPECT_EQ(shown.Times(1)[2], 2);
    EXPECT_FALSE(d.ViewCurves(5, 4, arrays::Times, {3, 0})); // no curve 3
    EXPECT_FALSE(d.ViewCurves(5, 4, arrays::Times, {0}));    // one curve short

    const unsigned long blocks = ZeroedBlocksAllocated();
    d.PrepareOverwrite(4, arrays::Times);
    for (int c = 0; c < 3; ++c)
        for (int j = 0; j < 4; ++j)
            d.Stage(4)->Times(c)[j] = -1;
    EXPECT_EQ(shown.Times(0)[0], 21);
    EXPECT_EQ(shown.Times(0)[2], 23);
    EXPECT_EQ(shown.Times(1)[1], 1);
    EXPECT_EQ(ZeroedBlocksAllocated(), blocks);
    // Writing into the smaller stage gives it its own copy of what it showed.
    five.Times(1)[0] = 5;
    EXPECT_EQ(shown.Times(1)[0], 5);
    EXPECT_EQ(shown.Times(1)[2], 2);
    EXPECT_EQ(shown.Times(0)[1], 22);
    EXPECT_EQ(static_cast<const CurveSet&>(*d.Stage(4)).Times(2)[1], -1);
}
