// The simulator's model: binding kinetics, the run layout, the artefacts and
// reproducibility.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "simulate/Description.h"
#include "simulate/Simulator.h"

using namespace corvella::sim;

namespace {

// A run with every artefact switched off, so responses can be predicted.
RunSpec QuietSpec() {
    // A fixed seed makes the run repeat.
    RunSpec s;
    s.seed = 11;
    s.noise = 0;
    s.baselineSpread = 0;
    s.drift = 0;
    s.jitter = 0;
    s.cellDelay = 0;
    s.spikeRate = 0;
    s.solventMismatch = 0;
    s.emptyPositions = 1;
    s.standardSets = 1;
    s.solventLevels = {4.5, 5.0, 5.5};
    s.interval = 0.5;
    s.runLength = 400;
    s.injectionStart = 50;
    s.injectionLength = 200;
    AnalyteSpec a;
    a.name = "A";
    a.mw = 300;
    // Stock 10e-6 halved over 5 steps gives five sample concentrations ascending to the stock:
    // 0.625, 1.25, 2.5, 5 and 10 µM.
    a.stock = 10e-6;
    a.dilution = 2;
    a.steps = 5;
    // Braced values are ka, kd, rmax, ka2, kd2 and rmax2, as the tests below use them: cell 2
    // binds one site with KD = 0.02 / 1e5 = 2e-7, and cell 3 adds a second site.
    a.cells[2] = {1e5, 0.02, 40, 0, 0, 0};
    a.cells[3] = {3e4, 0.005, 25, 2e5, 0.5, 10};
    s.analytes = {a};
    return s;
}

// dR/dt = ka C (Rmax - R) - kd R, integrated numerically (RK4), the
// association and the dissociation phase each on its own grid.
double IntegrateSite(double ka, double kd, double rmax, double c, double t, double length) {
    // The response starts at 0, and each phase carries on from the r the one before it left.
    double r = 0;
    auto phase = [&](double conc, double span) {
        // A phase of zero or negative length is skipped: before time 0 the result stays 0, and
        // while the injection runs there is no dissociation phase.
        if (span <= 0) return;
        // Steps are at most 1 ms long: a 90 s phase takes 90000 RK4 steps.
        int steps = int(std::ceil(span / 1e-3));
        double h = span / steps;
        auto f = [&](double rr) { return ka * conc * (rmax - rr) - kd * rr; };
        for (int i = 0; i < steps; ++i) {
            double k1 = f(r), k2 = f(r + h / 2 * k1), k3 = f(r + h / 2 * k2), k4 = f(r + h * k3);
            r += h / 6 * (k1 + 2 * k2 + 2 * k3 + k4);
        }
    };
    // Association at concentration c lasts until t or the injection end, whichever comes first;
    // dissociation at concentration 0 then covers the rest.
    phase(c, std::min(t, length));
    phase(0, t - length);
    return r;
}

// Mean response over the points with times in [from, to]; 0 when no point falls inside.
double PlateauMean(const CurveTruth& c, double from, double to) {
    double sum = 0;
    int n = 0;
    for (size_t k = 0; k < c.times.size(); ++k)
        if (c.times[k] >= from && c.times[k] <= to) sum += c.responses[k], ++n;
    return n ? sum / n : 0;
}

} // namespace

TEST(BindingModel, LongInjectionReachesSteadyState) {
    Interaction x{2e5, 0.01, 50, 0, 0, 0};
    for (double c : {1e-9, 5e-8, 1e-6, 1e-4}) {
        // The observed rate is ka C + kd, and by 40 / kobs the gap to equilibrium has shrunk by
        // e^-40. For C = 1e-9, kobs = 2e5 × 1e-9 + 0.01 = 0.0102 and the time is about 3922 s.
        double kobs = x.ka * c + x.kd;
        double longTime = 40 / kobs;
        EXPECT_NEAR(BindingResponse(x, c, longTime, longTime), x.rmax * c / (c + x.KD()),
                    1e-9 * x.rmax)
            << c;
        // The steady state is rmax C / (C + KD), with KD = kd / ka = 5e-8 here.
        EXPECT_DOUBLE_EQ(SteadyState(x, c), x.rmax * c / (c + x.KD()));
    }
    // At C = KD half the sites are filled.
    EXPECT_DOUBLE_EQ(SteadyState(x, x.KD()), x.rmax / 2);
}

TEST(BindingModel, DissociationHalvesInLn2OverKd) {
    Interaction x{1e5, 0.03, 30, 0, 0, 0};
    double c = 2e-7, length = 60;
    double atEnd = BindingResponse(x, c, length, length);
    // ln 2 / 0.03 is about 23.1 s; dissociation alone is an exact exponential, hence the 1e-12
    // tolerance.
    double half = std::log(2.0) / x.kd;
    EXPECT_NEAR(BindingResponse(x, c, length + half, length), atEnd / 2, 1e-12);
    EXPECT_NEAR(BindingResponse(x, c, length + 2 * half, length), atEnd / 4, 1e-12);
}

TEST(BindingModel, SolvesTheRateEquationExactly) {
    // Against a numerical integration: catches a wrong observed rate or a
    // dissociation that does not start from the response at injection end.
    const double ka = 4e4, kd = 0.02, rmax = 35, c = 3e-6, length = 90;
    // Times before, at and after the 90 s injection end, so both phases are covered.
    for (double t : {5.0, 30.0, 90.0, 120.0, 250.0}) {
        EXPECT_NEAR(SiteResponse(ka, kd, rmax, c, t, length),
                    IntegrateSite(ka, kd, rmax, c, t, length), 1e-6)
            << t;
    }
    // Before the injection and at zero concentration the response is exactly 0.
    EXPECT_EQ(SiteResponse(ka, kd, rmax, c, -1, length), 0);
    EXPECT_EQ(SiteResponse(ka, kd, rmax, 0, 50, length), 0);
}

TEST(BindingModel, SecondSiteAdds) {
    Interaction one{1e5, 0.01, 20, 0, 0, 0};
    Interaction two = one;
    two.ka2 = 1e3;
    two.kd2 = 0.1;
    two.rmax2 = 15;
    double c = 1e-5;
    // The second site binds on its own, and its response adds to the first site's.
    EXPECT_NEAR(BindingResponse(two, c, 40, 60),
                BindingResponse(one, c, 40, 60) + SiteResponse(1e3, 0.1, 15, c, 40, 60), 1e-12);
    // The two site KDs are 0.01 / 1e5 = 1e-7 and 0.1 / 1e3 = 1e-4.
    EXPECT_NEAR(SteadyState(two, c), 20 * c / (c + 1e-7) + 15 * c / (c + 1e-4), 1e-12);
}

// The integrated models against what they reduce to: mass transport that
// is never limiting, a conformational change that never happens, a second
// arm that never binds are all the 1:1 closed form.
TEST(BindingModel, IntegratedModelsReduceToOneToOne) {
    const double c = 2e-6, length = 120;
    Interaction one{5e4, 0.015, 30, 0, 0, 0};
    std::vector<double> tau;
    // Samples run from before the injection (-5 s) to well past its end at 120 s.
    for (double t = -5; t <= 300; t += 2.5) tau.push_back(t);
    Interaction transport = one, twoState = one, bivalent = one;
    transport.model = BindingModel::MassTransport;
    // A transport coefficient of 1e15 means transport is never limiting.
    transport.kt = 1e15;
    twoState.model = BindingModel::TwoState;
    // ka2 stays 0 from the copy, so the change or the second arm never happens; a nonzero kd2 then
    // shows that kd2 alone changes nothing.
    twoState.kd2 = 0.05;
    bivalent.model = BindingModel::Bivalent;
    bivalent.kd2 = 0.05;
    for (const Interaction& x : {transport, twoState, bivalent}) {
        const std::vector<double> r = BindingCurve(x, c, tau, length);
        for (size_t i = 0; i < tau.size(); ++i)
            EXPECT_NEAR(r[i], SiteResponse(one.ka, one.kd, one.rmax, c, tau[i], length), 1e-7)
                << BindingModelName(x.model) << " at " << tau[i];
    }
}

// Each integrated model's long injection comes to rest where its steady
// state says: the equilibria are worked out by hand, the curves by
// integration, so each checks the other.
TEST(BindingModel, IntegratedModelsComeToTheirOwnEquilibrium) {
    Interaction transport{2e5, 0.01, 50, 0, 0, 0};
    transport.model = BindingModel::MassTransport;
    transport.kt = 2e6;
    Interaction twoState{1e5, 0.02, 40, 0.01, 0.004, 0};
    twoState.model = BindingModel::TwoState;
    Interaction bivalent{1e5, 0.02, 60, 0.002, 0.01, 0};
    bivalent.model = BindingModel::Bivalent;
    for (const Interaction& x : {transport, twoState, bivalent})
        for (double c : {1e-8, 2e-7, 5e-6}) {
            // An injection of 40000 s, still running at the time asked, long enough for the curve
            // to come to rest.
            const double rest = BindingResponse(x, c, 40000, 40000);
            EXPECT_NEAR(rest, SteadyState(x, c), 1e-6 * x.rmax) << BindingModelName(x.model) << " " << c;
        }
    // The two-state model's overall KD takes the change in: at C = KD the
    // surface is half taken.
    EXPECT_NEAR(twoState.OverallKD(), 2e-7 * 0.004 / 0.014, 1e-20);
    // Half of rmax 40.
    EXPECT_NEAR(SteadyState(twoState, twoState.OverallKD()), 20, 1e-9);
    // Mass transport slows binding, not the equilibrium.
    EXPECT_DOUBLE_EQ(SteadyState(transport, 5e-8), 50 * 5e-8 / (5e-8 + 5e-8));
    // Early in the injection the transport-limited curve lags behind the unlimited one.
    EXPECT_LT(BindingResponse(transport, 1e-6, 10, 200),
              SiteResponse(transport.ka, transport.kd, transport.rmax, 1e-6, 10, 200));
}

// A curve is integrated across the injection end as a step of its own, the
// same whichever times it is asked at.
TEST(BindingModel, IntegratedCurveDoesNotDependOnTheSampling) {
    Interaction x{1e5, 0.02, 40, 0.01, 0.004, 0};
    x.model = BindingModel::TwoState;
    const double c = 1e-6, length = 100;
    const std::vector<double> coarse = {-10, 0, 37, 100, 101, 250};
    std::vector<double> fine;
    for (double t = -10; t <= 250; t += 0.5) fine.push_back(t);
    const std::vector<double> a = BindingCurve(x, c, coarse, length),
                              b = BindingCurve(x, c, fine, length);
    for (size_t i = 0; i < coarse.size(); ++i) {
        // Every coarse time lies on the fine grid: 37 s is index (37 + 10) / 0.5 = 94, and 101 s
        // is index 222.
        const size_t j = static_cast<size_t>((coarse[i] + 10) / 0.5);
        EXPECT_NEAR(a[i], b[j], 1e-9) << coarse[i];
    }
    // Times -10 and 0 are not after the injection start, so both give exactly 0.
    EXPECT_EQ(a[0], 0);
    EXPECT_EQ(a[1], 0);
}

TEST(SimulatedRun, QuietCurvesFollowTheModelExactly) {
    SimulatedRun run = Simulate(QuietSpec());
    ASSERT_FALSE(run.curves.empty());
    const RunSpec& s = run.spec;
    int checked = 0;
    for (const CurveTruth& c : run.curves) {
        // Cycle numbers are 1-based.
        const CycleTruth& cyc = run.cycles[size_t(c.cycle - 1)];
        if (cyc.kind == SampleKind::Standard) continue; // bulk steps: checked below
        const Interaction* x = nullptr;
        if (cyc.kind == SampleKind::Sample) {
            // Only analyte 0's cells bind, and only in sample cycles; other cells and the blanks
            // must follow the baseline alone.
            auto it = s.analytes[0].cells.find(c.flowCell);
            if (it != s.analytes[0].cells.end()) x = &it->second;
        }
        // Every 7th point is checked; the count below makes sure enough of them were.
        for (size_t k = 0; k < c.times.size(); k += 7) {
            double t = c.times[k];
            double expect = c.baseline;
            if (x)
                expect +=
                    BindingResponse(*x, cyc.concentration, t - c.injectionStart, s.injectionLength);
            // No solvent mismatch: samples and blanks carry no bulk step.
            ASSERT_NEAR(c.responses[k], expect, 1e-9) << "cycle " << c.cycle << " t " << t;
            ++checked;
        }
    }
    EXPECT_GT(checked, 1000);
}

TEST(SimulatedRun, TruthGivesSteadyStateAndInjectionEnd) {
    RunSpec spec = QuietSpec();
    spec.injectionLength = 300;
    spec.runLength = 500;
    SimulatedRun run = Simulate(spec);
    ASSERT_EQ(run.constants.size(), 2u); // analyte A on cells 2 and 3
    for (const ConstantsTruth& ct : run.constants) {
        // One entry per dilution step.
        ASSERT_EQ(ct.concentrations.size(), 5u);
        for (const ConcentrationTruth& k : ct.concentrations) {
            EXPECT_DOUBLE_EQ(k.steadyState, SteadyState(ct.interaction, k.concentration));
            // The curve at the end of the injection holds the response given.
            const CurveTruth& c =
                run.curves[size_t((k.cycle - 1) * run.spec.flowCells + ct.flowCell - 1)];
            double tEnd = c.injectionEnd;
            // Finds the point at the injection end, taking times from 0 in steps of interval: with
            // no jitter the injection ends at 50 + 300 = 350 s, which is index 700.
            size_t idx = size_t(std::lround(tEnd / spec.interval));
            double t = c.times[idx];
            double expect = BindingResponse(ct.interaction, k.concentration, t - c.injectionStart,
                                            spec.injectionLength);
            // The baseline is subtracted because the curve carries it and the model does not.
            EXPECT_NEAR(c.responses[idx] - c.baseline, expect, 1e-9);
            EXPECT_NEAR(k.injectionEnd, expect, 1e-9);
            // Five minutes is long enough for these rates to settle.
            EXPECT_NEAR(k.injectionEnd, k.steadyState, 0.01 * k.steadyState + 1e-6);
        }
    }
}

TEST(SimulatedRun, LayoutHoldsSeriesBlanksStandardsAndEmptyPositions) {
    RunSpec spec = DemoSpec();
    SimulatedRun run = Simulate(spec);
    std::map<SampleKind, int> kinds;
    for (const CycleTruth& c : run.cycles)
        kinds[c.kind]++;
    EXPECT_EQ(kinds[SampleKind::Empty], spec.emptyPositions);
    EXPECT_EQ(kinds[SampleKind::Standard], spec.standardSets * int(spec.solventLevels.size()));
    // Two analytes with ten steps each.
    EXPECT_EQ(kinds[SampleKind::Sample], 20);
    // One opening blank per series, one after every three samples, one closing.
    EXPECT_EQ(kinds[SampleKind::Blank], 2 * (1 + 3) + 1);
    EXPECT_GE(run.cycles.size(), 35u);
    EXPECT_LE(run.cycles.size(), 45u);

    // Start-up cycles come first and are marked as no sample.
    for (int i = 0; i < spec.emptyPositions; ++i) {
        EXPECT_EQ(run.cycles[size_t(i)].kind, SampleKind::Empty);
        // "---" marks an empty position in the scheme.
        EXPECT_EQ(run.cycles[size_t(i)].scheme, "---");
    }
    // Each series ascends by the dilution factor up to the stock.
    for (int a = 1; a <= 2; ++a) {
        std::vector<double> conc;
        for (const CycleTruth& c : run.cycles)
            if (c.kind == SampleKind::Sample && c.analyte == a) conc.push_back(c.concentration);
        ASSERT_EQ(conc.size(), 10u);
        // The top of each series is the stock itself.
        EXPECT_NEAR(conc.back(), spec.analytes[size_t(a - 1)].stock, 1e-12);
        for (size_t i = 1; i < conc.size(); ++i)
            EXPECT_NEAR(conc[i] / conc[i - 1], 2.0, 1e-4);
    }
    // Blanks are spread: no run of more than three samples without one.
    int since = 0;
    for (const CycleTruth& c : run.cycles) {
        if (c.kind == SampleKind::Sample) {
            // Counts the samples since the last blank; a fourth in a row fails.
            EXPECT_LE(++since, 3);
        }
        if (c.kind == SampleKind::Blank) since = 0;
    }
    // Scheme texts stand for the concentrations the model used.
    for (const CycleTruth& c : run.cycles) {
        switch (c.kind) {
        case SampleKind::Standard:
            EXPECT_EQ(c.scheme, "d");
            break;
        case SampleKind::Blank:
            EXPECT_EQ(c.scheme, "0");
            break;
        case SampleKind::Sample:
            EXPECT_DOUBLE_EQ(SchemeTextValue(c.scheme), c.concentration);
            break;
        case SampleKind::Empty:
            EXPECT_EQ(c.scheme, "---");
            break;
        }
    }
}

TEST(SimulatedRun, ConcentrationTextsUseTheUnitOfTheirRange) {
    // Each text takes the unit that puts its number at 1 or above and below 1000.
    EXPECT_EQ(ConcentrationSchemeText(2.5e-6), "2.5uM");
    EXPECT_EQ(ConcentrationSchemeText(156.25e-9), "156.25nM");
    EXPECT_EQ(ConcentrationSchemeText(1e-3), "1mM");
    EXPECT_EQ(ConcentrationSchemeText(7.5e-12), "7.5pM");
    EXPECT_EQ(ConcentrationSchemeText(1e-6), "1uM");
    EXPECT_NEAR(SchemeTextValue("156.25nM"), 156.25e-9, 1e-20);
    // A text with no known unit reads as 0.
    EXPECT_EQ(SchemeTextValue("12 apples"), 0);
}

TEST(SimulatedRun, ReferenceSubtractionLeavesASolventResidueTheStandardsCalibrate) {
    RunSpec spec = QuietSpec();
    // Five solvent levels and one standard set give five standard cycles.
    spec.solventLevels = {4.0, 4.5, 5.0, 5.5, 6.0};
    spec.bulkRise = 0.5;
    SimulatedRun run = Simulate(spec);
    const int cells = run.spec.flowCells;
    int standards = 0;
    std::set<long> residues;
    for (const CycleTruth& cyc : run.cycles) {
        if (cyc.kind != SampleKind::Standard) continue;
        ++standards;
        // The first curve of each cycle is cell 1, taken here as the reference.
        const CurveTruth& ref = run.curves[size_t((cyc.cycle - 1) * cells)];
        // The plateau window starts 20 s into the injection and stops 1 s before its end, away
        // from both edges.
        double from = ref.injectionStart + 20, to = ref.injectionEnd - 1;
        double b = PlateauMean(ref, from, to) - ref.baseline;
        // The reference sees a linear bulk step of bulkPerPercent for each percent of solvent away
        // from nominal.
        EXPECT_NEAR(b, spec.bulkPerPercent * (cyc.solvent - spec.solventNominal), 1e-6);
        for (int f = 2; f <= cells; ++f) {
            const CurveTruth& c = run.curves[size_t((cyc.cycle - 1) * cells + f - 1)];
            double cell = PlateauMean(c, from, to) - c.baseline;
            const BulkTruth& bt = run.bulk[size_t(f - 1)];
            EXPECT_LT(bt.scale, 1.0);
            EXPECT_GT(bt.curvature, 0.0);
            // The other cells see the step scaled below 1 plus a quadratic term, so subtracting
            // the reference leaves a residue that depends on b.
            EXPECT_NEAR(cell, bt.scale * b + bt.curvature * b * b, 1e-6);
            // Residues are rounded to whole units; over 5 levels and several cells, more than 8 of
            // them must differ.
            residues.insert(std::lround(cell - b));
        }
    }
    EXPECT_EQ(standards, 5);
    // The residue differs between solvent levels and between cells.
    EXPECT_GT(residues.size(), 8u);
}

TEST(SimulatedRun, InjectionStartsJitterAndTheBulkEdgeMarksThem) {
    RunSpec spec = QuietSpec();
    spec.jitter = 4;
    spec.cellDelay = 0.5;
    spec.solventLevels = {4.0, 6.0};
    spec.interval = 0.25;
    SimulatedRun run = Simulate(spec);
    std::set<long> starts;
    for (const CycleTruth& c : run.cycles) {
        // Each cycle's start lies within jitter (4 s) of the nominal start.
        EXPECT_LE(std::fabs(c.injectionStart - spec.injectionStart), spec.jitter);
        // Starts are compared to 0.01 s.
        starts.insert(std::lround(c.injectionStart * 100));
    }
    EXPECT_GT(starts.size(), run.cycles.size() / 2);
    for (const CurveTruth& c : run.curves) {
        const CycleTruth& cyc = run.cycles[size_t(c.cycle - 1)];
        // Each cell starts cellDelay after the one before it: cell 3 starts 1 s after the cycle's
        // start.
        EXPECT_NEAR(c.injectionStart, cyc.injectionStart + (c.flowCell - 1) * spec.cellDelay,
                    1e-12);
        EXPECT_NEAR(c.injectionEnd - c.injectionStart, spec.injectionLength, 1e-9);
        // Only standards carry a bulk step whose edge can mark the start.
        if (cyc.kind != SampleKind::Standard) continue;
        // The steepest change before the injection ends lies at its start.
        size_t best = 1;
        // The search stops 10 s before the end, so the falling edge is never picked.
        for (size_t k = 1; k < c.responses.size() && c.times[k] < c.injectionEnd - 10; ++k)
            if (std::fabs(c.responses[k] - c.responses[k - 1]) >
                std::fabs(c.responses[best] - c.responses[best - 1]))
                best = k;
        // Within two intervals, 0.5 s here.
        EXPECT_NEAR(c.times[best], c.injectionStart, 2 * spec.interval) << c.cycle;
    }
}

TEST(SimulatedRun, NoiseDriftAndOffsetsAreThere) {
    RunSpec spec = DemoSpec();
    spec.spikeRate = 0;
    SimulatedRun run = Simulate(spec);
    // Noise: the scatter of point-to-point differences before the injection.
    const CurveTruth& c = run.curves[0];
    double sum = 0, sum2 = 0;
    int n = 0;
    for (size_t k = 1; k < 40; ++k) {
        double d = c.responses[k] - c.responses[k - 1];
        sum += d, sum2 += d * d, ++n;
    }
    // The standard deviation comes from the sums as sqrt(mean of squares − square of mean).
    double sdDiff = std::sqrt(sum2 / n - (sum / n) * (sum / n));
    // The difference of two independent noise draws has a standard deviation of noise × √2; 39
    // differences only estimate it, hence the 0.6 × noise tolerance.
    EXPECT_NEAR(sdDiff, spec.noise * std::sqrt(2.0), 0.6 * spec.noise);

    // Offsets: baselines differ from cycle to cycle on one cell.
    const size_t cells = size_t(spec.flowCells);
    std::set<long> levels;
    // Stepping by cells visits cell 1 of each cycle; the baselines, rounded to whole units, must
    // take more values than half the number of cycles.
    for (size_t i = 0; i < run.curves.size(); i += cells)
        levels.insert(std::lround(run.curves[i].baseline));
    EXPECT_GT(levels.size(), run.cycles.size() / 2);

    // Drift alone: every cell's baseline creeps up from cycle to cycle and
    // within a cycle.
    RunSpec quiet = QuietSpec();
    quiet.drift = 0.01;
    SimulatedRun q = Simulate(quiet);
    const size_t qc = size_t(q.spec.flowCells);
    for (size_t i = qc; i < q.curves.size(); ++i)
        EXPECT_GT(q.curves[i].baseline, q.curves[i - qc].baseline);
    const CurveTruth& first = q.curves[0]; // a start-up cycle: nothing injected
    // The end must sit above the start by more than half the drift over the whole run.
    EXPECT_GT(first.responses.back(),
              first.responses.front() + 0.5 * quiet.drift * quiet.runLength);
}

TEST(SimulatedRun, SpikesSitWhereTheTruthSaysAndCarryTheirHideCode) {
    RunSpec spec = QuietSpec();
    spec.spikeRate = 0.5;
    spec.spikeSize = 20;
    spec.hideSpikeCode = 11;
    SimulatedRun run = Simulate(spec);
    spec.spikeRate = 0;
    // The same spec and seed without spikes: the checks below need spikes to change nothing else.
    SimulatedRun clean = Simulate(spec);
    ASSERT_GT(run.spikes.size(), 5u);
    std::vector<std::vector<double>> added(run.curves.size());
    for (size_t i = 0; i < run.curves.size(); ++i)
        added[i].assign(run.curves[i].responses.size(), 0.0);
    bool wide = false, single = false;
    for (const SpikeTruth& sp : run.spikes) {
        const CurveTruth& c = run.curves[size_t(sp.curve)];
        ASSERT_GE(sp.point, 1);
        // A spike never touches the first point and ends before the last one.
        ASSERT_LT(sp.point + sp.width, int(c.responses.size()));
        // Amplitudes lie between 0.4 and 1 times spikeSize, so 8 to 20 here, of either sign.
        EXPECT_GE(std::fabs(sp.amplitude), 0.4 * spec.spikeSize - 1e-9);
        EXPECT_LE(std::fabs(sp.amplitude), spec.spikeSize + 1e-9);
        EXPECT_DOUBLE_EQ(sp.time, c.times[size_t(sp.point)]);
        for (int k = sp.point; k < sp.point + sp.width; ++k)
            added[size_t(sp.curve)][size_t(k)] = sp.amplitude;
        (sp.width == 1 ? single : wide) = true;
    }
    EXPECT_TRUE(single);
    EXPECT_TRUE(wide);
    // The spikes are the only difference to the same run without them, and
    // exactly their points carry the hide code.
    for (size_t i = 0; i < run.curves.size(); ++i) {
        for (size_t k = 0; k < run.curves[i].responses.size(); ++k) {
            ASSERT_NEAR(run.curves[i].responses[k] - clean.curves[i].responses[k], added[i][k],
                        1e-9);
            // Amplitudes are never 0, by the bound above, so a non-zero entry in added marks
            // exactly the spike points.
            ASSERT_EQ(run.curves[i].hideCodes[k], added[i][k] != 0 ? 11 : 0);
        }
    }
}

TEST(SimulatedRun, HiddenRangesMarkTheirPointsOnly) {
    RunSpec spec = QuietSpec();
    spec.spikeRate = 0.5;
    spec.hideSpikeCode = 3;
    // Each hide is {cycle, cell, from, to, code}, with 0 standing for every cycle: cycle 2 cell 3
    // from 10 to 12 s with code 10, cell 2 at 300 s in every cycle with 13, and an overlapping
    // range on cycle 2 cell 3 from 11 to 20 s with 2.
    spec.hides = {{2, 3, 10, 12, 10}, {0, 2, 300, 300, 13}, {2, 3, 11, 20, 2}};
    SimulatedRun run = Simulate(spec);
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        for (size_t k = 0; k < c.times.size(); ++k) {
            double t = c.times[k];
            int expect = 0;
            for (const SpikeTruth& sp : run.spikes)
                if (size_t(sp.curve) == i && int(k) >= sp.point && int(k) < sp.point + sp.width)
                    expect = 3;
            // Where ranges overlap the highest code wins, as when hiding twice.
            if (c.cycle == 2 && c.flowCell == 3 && t >= 11 && t <= 20) expect = std::max(expect, 2);
            // In the overlap, 10 outranks both 2 and the spike code 3, so it is set outright.
            if (c.cycle == 2 && c.flowCell == 3 && t >= 10 && t <= 12) expect = 10;
            if (c.flowCell == 2 && t == 300) expect = 13;
            ASSERT_EQ(c.hideCodes[k], expect) << c.cycle << " " << c.flowCell << " " << t;
        }
    }
    // Validate refuses a cell beyond the run's cells, a range that ends before it starts, and code
    // 0.
    spec.hides = {{0, 5, 1, 2, 3}};
    EXPECT_NE(Validate(spec), "");
    spec.hides = {{0, 0, 2, 1, 3}};
    EXPECT_NE(Validate(spec), "");
    spec.hides = {{0, 0, 1, 2, 0}};
    EXPECT_NE(Validate(spec), "");
}

TEST(SimulatedRun, SameSeedSameBytesOtherSeedOtherBytes) {
    RunSpec spec = DemoSpec();
    spec.runLength = 100;
    spec.injectionStart = 20;
    spec.injectionLength = 40;
    // Two runs from one seed and a third from the next seed.
    SimulatedRun a = Simulate(spec), b = Simulate(spec);
    spec.seed += 1;
    SimulatedRun c = Simulate(spec);
    for (Layout l : AllLayouts()) {
        std::string e1, e2, e3;
        std::string x = LayoutBytes(a, l, &e1), y = LayoutBytes(b, l, &e2),
                    z = LayoutBytes(c, l, &e3);
        ASSERT_TRUE(e1.empty()) << e1;
        ASSERT_FALSE(x.empty());
        EXPECT_EQ(x, y) << LayoutName(l);
        EXPECT_NE(x, z) << LayoutName(l);
    }
    // The truth JSON is also identical for the same seed; the second argument is left empty.
    EXPECT_EQ(TruthJson(a, {}), TruthJson(b, {}));
}

TEST(SimulatedRun, ThreeSpotInstrumentUsesSpotsOneTwoAndR) {
    RunSpec spec = QuietSpec();
    spec.spotInstrument = true;
    spec.flowCells = 4;     // overridden by the instrument
    spec.referenceCell = 1; // likewise
    SimulatedRun run = Simulate(spec);
    EXPECT_EQ(run.spec.flowCells, 3);
    EXPECT_EQ(run.spec.referenceCell, 3);
    EXPECT_EQ(run.curves.size(), run.cycles.size() * 3);
    // The reference spot (index 2, spot 3) has a bulk scale of exactly 1.
    EXPECT_EQ(run.bulk[2].scale, 1.0);
}

TEST(Validate, RefusesWhatCannotBeSimulated) {
    EXPECT_EQ(Validate(QuietSpec()), "");
    EXPECT_EQ(Validate(DemoSpec()), "");
    EXPECT_EQ(Validate(BenchmarkSpec()), "");

    // Applies one change to QuietSpec and returns Validate's message; a non-empty message means
    // refused.
    auto broken = [](auto change) {
        RunSpec s = QuietSpec();
        change(s);
        return Validate(s);
    };
    EXPECT_NE(broken([](RunSpec& s) { s.flowCells = 5; }), "");
    EXPECT_NE(broken([](RunSpec& s) {
                  s.referenceCell = 3;
                  s.flowCells = 2;
              }),
              "");
    EXPECT_NE(broken([](RunSpec& s) { s.interval = 0; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.interval = std::nan(""); }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.injectionLength = 1000; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.jitter = 60; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.noise = -1; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.hideSpikeCode = 14; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].name = "two words"; }), "");
    // "d" is the scheme text of standards.
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].name = "d"; }), "");
    // A second analyte identical to the first, name included.
    EXPECT_NE(broken([](RunSpec& s) { s.analytes.push_back(s.analytes[0]); }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].stock = 2; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].mw = 0; }), "");
    // Cell 7 is beyond the 4 cells a run may have, as flowCells = 5 is refused above.
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].cells[7] = {1, 1, 1, 0, 0, 0}; }), "");
    EXPECT_NE(broken([](RunSpec& s) { s.analytes[0].cells[2].kd = 0; }), "");
    // The last three cases change two fields together.
    EXPECT_NE(broken([](RunSpec& s) {
                  s.analytes[0].steps = 100;
                  s.analytes[0].dilution = 10;
              }),
              "");
    EXPECT_NE(broken([](RunSpec& s) {
                  s.analytes[0].replicates = 30;
                  s.analytes[0].steps = 1000;
              }),
              "");
    EXPECT_NE(broken([](RunSpec& s) {
                  s.interval = 0.001;
                  s.analytes[0].steps = 200;
              }),
              "");
}
