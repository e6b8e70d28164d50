// A simulated run loaded into a test bench: the curves, its sample scheme
// and analyte map, Zero (10-50 s) and flow cell 1 as the reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RunBuilder.h"
#include "fit/KineticModelFit.h"
#include "simulate/Simulator.h"

namespace corvella::test {

inline void LoadSimulated(Bench& b, const sim::SimulatedRun& run) {
    std::vector<Curve> curves;
    for (const sim::CurveTruth& t : run.curves)
        curves.push_back({t.flowCell, t.cycle, t.times, t.responses, {}, 1});
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    Settings& st = b.ws.settings;
    const int rows = st.RowUpDown;
    for (const sim::CycleTruth& c : run.cycles) {
        const int col = (c.cycle - 1) / rows + 1, row = (c.cycle - 1) % rows + 1;
        st.SchemeGrid.SetCell(col, row, c.scheme);
        st.MWGrid.SetCell(col, row, std::to_string(c.analyte > 0 ? c.analyte : 1));
    }
    st.ZeroCheck = true;
    st.StartZeroBox = "10";
    st.StopZeroBox = "50";
    st.RefButton = 1;
}

// The simulated interaction of analyte 1 on flow cell fc (all zero when
// there is none).
inline const sim::Interaction& Truth(const sim::SimulatedRun& run, int fc) {
    for (const sim::ConstantsTruth& c : run.constants)
        if (c.flowCell == fc && c.analyte == 1) return c.interaction;
    static const sim::Interaction none;
    return none;
}

// A run for the kinetic fits: one analyte at `steps` concentrations from
// `stock` down by `dilution`, flow cell 1 the reference, noise 0.4 RU once
// the reference is subtracted; the injections of flow cell f start at
// kKineticStart + kKineticDelay (f - 1) (serial flow) and last `length`,
// followed by `dissociation` seconds of buffer.
inline constexpr double kKineticStart = 60, kKineticDelay = 0.4;

inline sim::RunSpec KineticRunSpec(const std::map<int, sim::Interaction>& cells, double stock,
                                   double dilution, int steps, double length, uint64_t seed,
                                   double dissociation = 300, double interval = 0.5) {
    sim::RunSpec s;
    s.seed = seed;
    s.flowCells = 4;
    s.referenceCell = 1;
    s.noise = 0.4 / std::sqrt(2.0);
    s.baselineSpread = 25;
    s.drift = 0;
    s.jitter = 0;
    s.cellDelay = kKineticDelay;
    s.spikeRate = 0;
    s.solventMismatch = 0;
    s.emptyPositions = 1;
    s.standardSets = 1;
    s.solventLevels = {5.0};
    s.blankEvery = 0;
    s.interval = interval;
    s.injectionStart = kKineticStart;
    s.injectionLength = length;
    s.runLength = kKineticStart + length + dissociation;
    sim::AnalyteSpec a;
    a.name = "A";
    a.mw = 400;
    a.stock = stock;
    a.dilution = dilution;
    a.steps = steps;
    a.cells = cells;
    s.analytes = {a};
    return s;
}

// A richer model's fit of curves that bind 1:1 against the 1:1 fit of the
// same curves, one of its limits. Its chisq ends no higher, but for what
// the integrated models' solvers leave (1e-6 of Rmax moves chisq by some
// 1e-5 of itself, a few hundredths of a residual variance here): a tenth
// of a variance holds that, far below what a likelihood ratio resolves.
// Where it determines ka, kd and KD they are the 1:1 ones: estimates from
// the same curves, one model within the other, differ by less than the
// richer one's standard error but in a few fits, and by two of them at most.
inline void ExpectNoWorseThanOneToOne(const KineticModelFit& fit, const KineticModelFit& one) {
    ASSERT_TRUE(one.fitted);
    ASSERT_TRUE(fit.fitted);
    const double variance = one.residualSD * one.residualSD;
    EXPECT_LE(fit.chisq, one.chisq + 0.1 * variance)
        << "1:1 chisq " << one.chisq << ", residual variance " << variance;
    const struct {
        const char* name;
        double value, error, oneToOne;
    } constants[] = {{"ka", fit.Value("kon"), fit.Error("kon"), one.Value("kon")},
                     {"kd", fit.Value("koff"), fit.Error("koff"), one.Value("koff")},
                     {"KD", fit.KD, fit.KDError, one.KD}};
    for (const auto& c : constants) {
        if (corvella::Determined(c.value, c.error)) {
            EXPECT_LE(std::fabs(c.value - c.oneToOne), 2 * c.error)
                << c.name << " " << c.value << " +- " << c.error << ", 1:1 " << c.oneToOne;
        }
    }
}

} // namespace corvella::test
