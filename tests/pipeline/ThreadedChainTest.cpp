// The stages spread their curves over several threads; the numbers must be
// those of one thread, whatever the scheduling.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "SimulatedRun.h"
#include "pipeline/FitStage.h"
#include "pipeline/Parallel.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// Builds the simulated run used by both benches: four analytes with eight steps each, blanks every
// third injection, three solvent levels and spikes. The seed is fixed, so the test works from one
// known run.
sim::RunSpec Spec() {
    sim::RunSpec s;
    s.seed = 23;
    s.interval = 1;
    s.runLength = 600;
    s.injectionStart = 60;
    s.injectionLength = 200;
    s.emptyPositions = 1;
    s.standardSets = 1;
    s.solventLevels = {4.5, 5.0, 5.5};
    s.blankEvery = 3;
    s.spikeRate = 0.3;
    for (int i = 0; i < 4; ++i) {
        sim::AnalyteSpec a;
        a.name = "A" + std::to_string(i + 1);
        a.mw = 300 + 50 * i;
        a.stock = 10e-6;
        a.steps = 8;
        // Only flow cells 2 to 4 get analyte parameters, and these scale with the analyte number
        // and the cell. For analyte 2 on cell 3 the first two are 4e4 and 0.03.
        for (int f = 2; f <= 4; ++f)
            a.cells[f] = {2e4 * (i + 1), 0.01 * f, 20.0 + 5 * f, 0, 0, 0};
        s.analytes.push_back(a);
    }
    return s;
}

// Sets up a bench from the run with every stage that can go onto threads switched on: despike,
// crop 5..595, align, scale, a user-set bound window 230..250 and off-rate fits from 265 on cells
// 2 to 4. Both benches must be given the same arguments, or the comparison means nothing.
void Configure(Bench& b, const sim::SimulatedRun& run, bool average, bool hidePoints) {
    LoadSimulated(b, run);
    Settings& st = b.ws.settings;
    st.DespikeCheck = true;
    st.CropCheck = st.AlignCheck = true;
    st.StartCropBox = "5";
    st.StopCropBox = "595";
    st.blankMode = average ? BlankMode::Average : BlankMode::Closest;
    st.ScaleCheck = true;
    st.BoundCheck = true;
    st.StartBoundBox = "230";
    st.StopBoundBox = "250";
    st.userSetWindow[StageBound] = true;
    for (int fc = 2; fc <= 4; ++fc) {
        auto& f = st.flowCellFit[static_cast<size_t>(fc)];
        f.offFit = true;
        f.offStartUserSet = true;
        f.offStart = 265;
    }
    if (hidePoints) {
        // Hidden on different pages: no stage can show its input's arrays.
        CurveSet& raw = *b.ws.data.Stage(StageRaw);
        // Hides one point in every seventh raw curve, at index 100 + c % 50, with code 3 + c % 9.
        // For example, curve 14 gets index 114 and code 8.
        for (int c = 0; c < raw.Count(); c += 7)
            raw.HideCodes(c)[100 + c % 50] = 3 + c % 9;
    }
}

// The first run builds the stages, so the fit check can then be ticked on each cell's tab. The
// second run then carries the fits through to the later stages.
void RunChain(Bench& b) {
    b.pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4; ++fc) {
        b.ws.settings.FitFcTab = fc;
        FitCheckClick(b.pipe, true);
    }
    b.pipe.RunPipeline(0);
}

// Every stage byte for byte: sizes, and per curve the point count, flag
// word, source and the points in use of all four arrays.
void ExpectSameStages(const RunData& one, const RunData& two) {
    for (int s = 0; s < kStageCount; ++s) {
        SCOPED_TRACE("stage " + std::to_string(s));
        ASSERT_EQ(one.HasStage(s), two.HasStage(s));
        if (!one.HasStage(s)) continue;
        const CurveSet &a = *one.Stage(s), &b = *two.Stage(s);
        ASSERT_EQ(a.Count(), b.Count());
        ASSERT_EQ(a.Capacity(), b.Capacity());
        for (int c = 0; c < a.Count(); ++c) {
            ASSERT_EQ(a.Points(c), b.Points(c)) << c;
            EXPECT_EQ(a.Flags(c), b.Flags(c)) << c;
            EXPECT_EQ(a.Source(c), b.Source(c)) << c;
            // Only the points in use are compared. memcmp compares exact bits, so even a
            // last-digit rounding difference between the thread counts fails the test.
            const size_t n = static_cast<size_t>(std::min(a.Points(c), a.Capacity()));
            EXPECT_EQ(std::memcmp(a.Times(c), b.Times(c), n * sizeof(double)), 0) << c;
            EXPECT_EQ(std::memcmp(a.Responses(c), b.Responses(c), n * sizeof(double)), 0) << c;
            EXPECT_EQ(std::memcmp(a.HideCodes(c), b.HideCodes(c), n * sizeof(int)), 0) << c;
            EXPECT_EQ(std::memcmp(a.PointIndex(c), b.PointIndex(c), n * sizeof(int)), 0) << c;
        }
    }
    // The raw per-run values are checked as well as the stages, because threads could also change
    // them.
    EXPECT_EQ(one.raw.injectionTime, two.raw.injectionTime);
    for (int fc = 1; fc <= 4; ++fc) {
        EXPECT_EQ(one.raw.perFlowCellA[static_cast<size_t>(fc)],
                  two.raw.perFlowCellA[static_cast<size_t>(fc)]);
        EXPECT_EQ(one.raw.perFlowCellB[static_cast<size_t>(fc)],
                  two.raw.perFlowCellB[static_cast<size_t>(fc)]);
    }
}

TEST(ThreadedChain, EveryStageIsTheSameOnOneThreadAndOnSeveral) {
    // One simulated run feeds both benches, so any difference can only come from the threading.
    const sim::SimulatedRun run = sim::Simulate(Spec());
    // Enough points that every stage, the bound values and fits included,
    // goes onto the threads.
    ASSERT_GT(run.curves.size() * static_cast<size_t>(run.PointsPerCurve()), 100000u);
    // Covers all four combinations of blank mode and hidden points.
    for (bool average : {false, true})
        for (bool hidden : {false, true}) {
            SCOPED_TRACE(std::string(average ? "average blank" : "closest blank") +
                         (hidden ? ", hidden points" : ""));
            Bench single, several;
            Configure(single, run, average, hidden);
            Configure(several, run, average, hidden);
            // The thread count is the only setting that differs between the two benches.
            single.pipe.SetThreads(1);
            several.pipe.SetThreads(3);
            RunChain(single);
            RunChain(several);
            ASSERT_TRUE(single.messages.entries.empty());
            ASSERT_TRUE(several.messages.entries.empty());
            ASSERT_TRUE(single.ws.data.HasStage(StageOffrate));
            EXPECT_EQ(single.ws.data.Count(StageFit), several.ws.data.Count(StageFit));
            // Fitted or failed, each cell the same way on both.
            int fitted = 0;
            for (int fc = 2; fc <= 4; ++fc) {
                const auto f = static_cast<size_t>(fc);
                EXPECT_EQ(single.ws.settings.flowCellFit[f].fit,
                          several.ws.settings.flowCellFit[f].fit);
                EXPECT_EQ(single.ws.settings.flowCellFit[f].rmax,
                          several.ws.settings.flowCellFit[f].rmax);
                fitted += several.ws.settings.flowCellFit[f].fit;
            }
            // At least two of the three cells must fit. Otherwise the comparison would hardly
            // exercise the fit results.
            EXPECT_GE(fitted, 2);
            ExpectSameStages(single.ws.data, several.ws.data);
        }
}

TEST(ParallelFor, EveryIndexOnceAndTheFirstFailureAsOneThreadWouldSeeIt) {
    // The counters are atomic because ranges may run at the same time. Each index must be counted
    // exactly once.
    std::vector<std::atomic<int>> seen(1000);
    ParallelFor(4, 1000, 1 << 20, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            ++seen[static_cast<size_t>(i)];
    });
    for (const auto& s : seen)
        EXPECT_EQ(s.load(), 1);
    // Little work stays on the caller's thread, as one range.
    int ranges = 0;
    // With a third argument of 10, the body runs once over the whole range 0..1000 on the calling
    // thread.
    ParallelFor(4, 1000, 10, [&](int begin, int end) {
        ++ranges;
        EXPECT_EQ(begin, 0);
        EXPECT_EQ(end, 1000);
    });
    EXPECT_EQ(ranges, 1);
    // Repeated twenty times because the scheduling varies between attempts. Both 300 and 700
    // throw, but the expected error is the one for 300, since a single thread would reach it
    // first.
    for (int attempt = 0; attempt < 20; ++attempt) {
        try {
            ParallelFor(2, 1000, 1 << 20, [&](int begin, int end) {
                for (int i = begin; i < end; ++i)
                    if (i == 300 || i == 700) throw std::runtime_error(std::to_string(i));
            });
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "300");
        }
    }
}

} // namespace
} // namespace corvella::test
