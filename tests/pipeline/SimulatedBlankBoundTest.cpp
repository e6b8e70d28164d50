// Blank subtraction and bound values on simulated runs with known constants.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "SimulatedRun.h"
#include "data/Numbers.h"
#include "pipeline/BlankScaleBound.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

// Long injections of one analyte that reach equilibrium well before the
// end, with noise and baseline offsets; no drift, jitter, spikes or solvent
// mismatch, so the expected bound response is the steady state plus noise.
sim::RunSpec Spec(int cells) {
    sim::RunSpec s;
    s.seed = 7;
    s.flowCells = cells;
    s.referenceCell = 1;
    s.drift = s.jitter = s.cellDelay = s.spikeRate = s.solventMismatch = 0;
    s.standardSets = 1;
    s.solventLevels = {4.5, 5.0, 5.5};
    s.blankEvery = 3;
    s.interval = 1;
    s.runLength = 400;
    s.injectionStart = 60;
    s.injectionLength = 200;
    sim::AnalyteSpec a{"A", 400, 2e-6, 2, 7, 1, {}};
    for (int c = 2; c <= cells; ++c) a.cells[c] = {1e6, 0.1 * c, 30.0 + 10 * c, 0, 0, 0};
    s.analytes = {a};
    return s;
}

const sim::CycleTruth& CycleOf(const sim::SimulatedRun& run, int cycle) {
    return run.cycles[static_cast<size_t>(cycle - 1)];
}

TEST(SimulatedBlank, ClosestSubtractsTheNearestBlankOfTheSameCell) {
    const sim::SimulatedRun run = sim::Simulate(Spec(3));
    Bench b;
    LoadSimulated(b, run);
    b.ws.settings.blankMode = BlankMode::Closest;
    b.pipe.RunPipeline(0);
    const RunData& d = b.ws.data;
    const int w = d.PreviousStage(StageBlank);
    ASSERT_EQ(w, StageRef);
    const CurveSet& in = *d.Stage(w);
    const CurveSet& out = *d.Stage(StageBlank);
    auto concOf = [&](const CurveSet& set, int c) {
        return CycleOf(run, d.raw.injection[static_cast<size_t>(set.Source(c))]).concentration;
    };
    auto cellOf = [&](const CurveSet& set, int c) {
        return d.raw.flowCell[static_cast<size_t>(set.Source(c))];
    };
    int expectedCount = 0;
    for (int j = 0; j < in.Count(); ++j) expectedCount += concOf(in, j) >= 0;
    ASSERT_EQ(out.Count(), expectedCount);
    int k = 0, blanks = 0;
    for (int j = 0; j < in.Count(); ++j) {
        if (concOf(in, j) < 0) continue; // standards and empty positions
        SCOPED_TRACE(j);
        ASSERT_EQ(out.Source(k), in.Source(j));
        // The nearest blank of the same cell by a plain search; ties go to
        // the earlier curve because the search only replaces on "nearer".
        int m = -1;
        for (int c = 0; c < in.Count(); ++c)
            if (concOf(in, c) == 0 && cellOf(in, c) == cellOf(in, j) &&
                (m < 0 || std::abs(c - j) < std::abs(m - j)))
                m = c;
        ASSERT_GE(m, 0);
        const double* t = out.Times(k);
        const double* r = out.Responses(k);
        ASSERT_EQ(out.Points(k), in.Points(j));
        if (m == j) {
            ++blanks;
            for (int i = 0; i < out.Points(k); ++i) ASSERT_EQ(r[i], 0);
        } else {
            for (int i = 0; i < out.Points(k); i += 7)
                ASSERT_NEAR(r[i], in.Responses(j)[i] - d.Interpolate(w, m, t[i]), 1e-9);
        }
        ++k;
    }
    EXPECT_GT(blanks, 4);
}

TEST(SimulatedBound, RecordsMatchTheSteadyStateWithinThreeStandardErrors) {
    const sim::SimulatedRun run = sim::Simulate(Spec(3));
    Bench b;
    LoadSimulated(b, run);
    Settings& st = b.ws.settings;
    st.blankMode = BlankMode::Closest;
    st.BoundCheck = true;
    st.StartBoundBox = "200";
    st.StopBoundBox = "255";
    st.userSetWindow[StageBound] = true;
    b.pipe.RunPipeline(0);
    EXPECT_EQ(ParseNumber(st.StartBoundBox, 0), 200); // inside the range: kept
    const CurveSet* s = b.ws.data.Stage(StageBound);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->Count(), 14); // 7 concentrations on cells 2 and 3
    const int zeroPoints = 41;
    int compared = 0;
    for (const sim::ConstantsTruth& truth : run.constants) {
        for (const sim::ConcentrationTruth& c : truth.concentrations) {
            int k = 0;
            while (k < s->Count() && !(s->HideCodes(k)[1] == c.cycle &&
                                       s->HideCodes(k)[3] == truth.flowCell))
                ++k;
            ASSERT_LT(k, s->Count()) << c.cycle;
            const double expected =
                truth.interaction.rmax * c.concentration / (c.concentration + truth.interaction.KD());
            const int n = s->HideCodes(k)[0];
            ASSERT_EQ(n, 56);
            const double sd = s->Responses(k)[2];
            // The zero offsets carry noise of their own window too.
            const double se = sd * std::sqrt(1.0 / n + 1.0 / zeroPoints);
            EXPECT_NEAR(s->Responses(k)[0], expected, 3 * se)
                << "cell " << truth.flowCell << " conc " << c.concentration;
            EXPECT_DOUBLE_EQ(s->Times(k)[0], c.concentration);
            // Four curves' noise (sample, blank and their references) add up.
            EXPECT_NEAR(sd, 2 * run.spec.noise, 0.1);
            ++compared;
        }
    }
    EXPECT_EQ(compared, 14);
    // The starting KD of each cell is near the truth: the estimate leans
    // low by the part of Rmax the top concentration leaves unbound.
    for (int k = 0; k < s->Count(); ++k) {
        const double kd = 0.1 * s->HideCodes(k)[3] / 1e6;
        EXPECT_GT(s->Times(k)[1], kd * 0.6);
        EXPECT_LT(s->Times(k)[1], kd * 1.1);
    }
}

} // namespace
} // namespace corvella::test
