// Times the 1:1 kinetic fits of the Offrate stage on the simulated
// benchmark run: 1536 curves x 3000 points (384 cycles on four flow cells,
// cell 1 the reference), 38 analytes x 8 concentrations, every analyte
// fitted on flow cells 2-4 over its whole sensorgrams (912 curves, about
// 2.6 million points). The chain before it is the one bench_chain times
// (Zero, Crop, Align, Ref, Blank, Bound, the affinity and off-rate fits),
// with Despike for the run's spikes instead of Multiply, the Align search
// kept to the injection starts, the injection end at the aligned end
// (120 s) and the Bound window just before it.
//
//   bench_kinetics [--model N] [--analytes A] [--steps C] [--points P] [--threads T]
//                  [--single-cycle] [--quality] [--verbose] [repeats]
//
// --model N simulates every interaction with kinetic model N (0 1:1, 1 mass
// transport, 2 heterogeneous ligand, 3 two state, 4 bivalent analyte; the
// model's own constants in the ranges the accuracy tests use: kt twice
// ka Rmax, a second site ten times slower to dissociate with half the
// capacity, a conformational change and a second arm at 0.2-0.5 x kd) and
// fits it with that model.
//
// --analytes 384 --steps 4 --points 600 is the screening-sized run: 384
// analytes x 4 concentrations on curves of 600 points (7812 curves).
//
// --single-cycle makes each analyte's series one single-cycle titration
// (96 analytes by default): five injections rising threefold, 120 s each
// and 60 s apart, then 600 s of dissociation, on curves of 3000 points; a
// buffer titration before each as its blank. The chain is Zero, Align on
// the first injection, Ref, Blank (Closest) and Despike; each flow cell's
// kinetics are fitted over the titrations.
//
// --quality times the fits with their quality (the 95 % profile intervals of
// every constant, correlations, flags) beside the fits alone, and prints the
// difference: what the intervals cost.
//
// It processes the run once, then times RunKineticFits (every kinetic fit
// of the three flow cells, nothing else) `repeats` times, and prints the
// best and the mean, how many analytes were fitted and how close their
// constants came to the simulation's.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fit/KineticModel.h"
#include "fit/KineticQuality.h"
#include "pipeline/FitStage.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/Pipeline.h"
#include "simulate/Simulator.h"

#include "BenchSupport.h"

using namespace corvella;

namespace {

struct Options {
    int model = 0;
    int analytes = 38;
    int steps = 8;
    int points = 3000;
    int threads = 0;
    int repeats = 10;
    bool verbose = false; // each analyte of flow cell 2 against its truth
    bool quality = false; // time the fits with their quality too
    bool singleCycle = false;
};

// The single-cycle design: injection k at 60 + 180 k s (before the aligned
// time base puts the first at 0), 120 s each.
constexpr int kTitrationInjections = 5;
constexpr double kTitrationContact = 120, kTitrationGap = 60, kTitrationRun = 1500;

// The run of bench_chain: the simulator's benchmark run regrouped as
// series of `steps` concentrations, each closed by a blank, padded with
// start-up cycles to 384 cycles when it has fewer.
sim::RunSpec Spec(const Options& o) {
    sim::RunSpec s = sim::BenchmarkSpec();
    const std::vector<sim::AnalyteSpec> twelve = s.analytes;
    s.analytes.clear();
    s.blankEvery = o.steps + 1;
    for (int i = 0; i < o.analytes; ++i) {
        sim::AnalyteSpec a = twelve[static_cast<size_t>(i % 12)];
        char name[16];
        std::snprintf(name, sizeof name, "B-%02d", i + 1);
        a.name = name;
        a.steps = o.steps;
        a.stock = 100e-6 / (1 << (i / 12 % 4));
        s.analytes.push_back(a);
    }
    for (sim::AnalyteSpec& a : s.analytes)
        for (auto& [fc, x] : a.cells) {
            x.model = static_cast<sim::BindingModel>(o.model);
            switch (x.model) {
            case sim::BindingModel::MassTransport: x.kt = 2 * x.ka * x.rmax; break;
            case sim::BindingModel::Heterogeneous:
                x.ka2 = 0.3 * x.ka;
                x.kd2 = 0.1 * x.kd;
                x.rmax2 = 0.5 * x.rmax;
                break;
            case sim::BindingModel::TwoState:
                x.ka2 = 0.5 * x.kd;
                x.kd2 = 0.2 * x.kd;
                break;
            case sim::BindingModel::Bivalent:
                x.ka2 = 0.5 * x.kd / x.rmax;
                x.kd2 = 0.5 * x.kd;
                break;
            default: break;
            }
        }
    if (o.singleCycle) {
        s.titrationInjections = kTitrationInjections;
        s.titrationGap = kTitrationGap;
        s.injectionLength = kTitrationContact;
        s.runLength = kTitrationRun;
        for (sim::AnalyteSpec& a : s.analytes) a.dilution = 3;
        s.interval = s.runLength / o.points;
        s.emptyPositions = 3;
        return s;
    }
    s.interval = s.runLength / o.points;
    const int used =
        1 + s.standardSets * static_cast<int>(s.solventLevels.size()) + o.analytes * (o.steps + 1);
    s.emptyPositions = std::max(0, 384 - used);
    return s;
}

// What both designs process the run with: Zero, Align searching for the
// step of the (first) injection, which starts between 57 and 63 s, away
// from the step down at its end, the reference cell 1, the closest blank,
// and Despike for the run's spikes (Multiply would only scale the responses).
void PrepareChain(Settings& st) {
    st.ZeroCheck = st.AlignCheck = true;
    st.StartZeroBox = "10";
    st.StopZeroBox = "50";
    st.StartAlignBox = "50";
    st.StopAlignBox = "75";
    st.userSetWindow[StageAlign] = true;
    st.RefButton = 1;
    st.blankMode = BlankMode::Closest;
    st.DespikeCheck = true;
}

// The chain of bench_chain for the series of concentrations.
void PrepareSeries(Settings& st, const Options& o) {
    PrepareChain(st);
    st.CropCheck = true;
    st.StartCropBox = "5";
    st.StopCropBox = "295";
    st.BoundCheck = true;
    st.StartBoundBox = "100";
    st.StopBoundBox = "115";
    st.userSetWindow[StageBound] = true;
    for (int fc = 2; fc <= 4; ++fc) {
        auto& f = st.flowCellFit[static_cast<size_t>(fc)];
        f.offFit = true;
        f.offStartUserSet = true;
        f.offStart = 120; // the injection end on aligned curves
        f.kinFit = true;
        f.kinModel = o.model;
    }
}

// The titrations: aligned on their first injection, the buffer titration
// subtracted, each flow cell's titrations described on its Kinetics tab.
void PrepareTitrations(Settings& st, const Options& o) {
    PrepareChain(st);
    st.DilutionBox = "3";
    std::string starts;
    for (int k = 0; k < kTitrationInjections; ++k)
        starts += (k ? " " : "") + std::to_string(static_cast<int>(k * (kTitrationContact + kTitrationGap)));
    for (int fc = 2; fc <= 4; ++fc) {
        auto& f = st.flowCellFit[static_cast<size_t>(fc)];
        f.kinFit = true;
        f.kinModel = o.model;
        f.sck = true;
        f.sckStarts = starts;
        f.sckContact = std::to_string(static_cast<int>(kTitrationContact));
    }
}

double Median(std::vector<double> v) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    bool analytesGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--model")
            o.model = std::clamp(value(), 0, kKineticModelCount - 1);
        else if (a == "--analytes")
            o.analytes = std::max(1, value()), analytesGiven = true;
        else if (a == "--steps")
            o.steps = std::max(1, value());
        else if (a == "--points")
            o.points = std::max(10, value());
        else if (a == "--threads")
            o.threads = std::max(1, value());
        else if (a == "--quality")
            o.quality = true;
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--single-cycle")
            o.singleCycle = true, o.analytes = analytesGiven ? o.analytes : 96;
        else
            o.repeats = std::max(1, std::atoi(argv[i]));
    }
    const sim::SimulatedRun run = sim::Simulate(Spec(o));
    Workspace ws;
    bench::QuietMessages messages;
    ws.messages = &messages;
    ws.data.messages = &messages;
    bench::LoadSimulatedRun(ws, run);
    Settings& st = ws.settings;
    if (o.singleCycle) {
        PrepareTitrations(st, o);
    } else {
        PrepareSeries(st, o);
    }
    Pipeline pipe(ws);
    if (o.threads > 0) pipe.SetThreads(o.threads);
    pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4 && !o.singleCycle; ++fc) {
        st.FitFcTab = fc;
        FitCheckClick(pipe, true);
    }
    long long points = 0;
    int curves = 0, groups = 0, fitted = 0;
    std::vector<double> dka, dkd, dKD;
    for (int fc = 2; fc <= 4; ++fc)
        for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)]) {
            ++groups;
            curves += static_cast<int>(r.curves.size());
            points += r.fit.points;
            if (!r.fit.fitted) continue;
            ++fitted;
            for (const sim::ConstantsTruth& t : run.constants)
                if (t.flowCell == fc && t.analyte == r.analyte) {
                    dka.push_back(std::fabs(r.fit.Value("kon") / t.interaction.ka - 1));
                    dkd.push_back(std::fabs(r.fit.Value("koff") / t.interaction.kd - 1));
                    dKD.push_back(std::fabs(r.fit.KD / t.interaction.OverallKD() - 1));
                }
        }
    std::printf("model %s; %d threads; %zu curves x %d points, %d analytes x %d %s\n",
                KineticModelInfoOf(KineticModelFromIndex(o.model)).name, pipe.Threads(),
                run.curves.size(), run.PointsPerCurve(), o.analytes,
                o.singleCycle ? kTitrationInjections : o.steps,
                o.singleCycle ? "injections in one titration" : "concentrations");
    std::printf("kinetic fits: %d analytes on 3 flow cells, %d curves, %lld points; %d fitted; "
                "median deviation from the simulation ka %.2f%%, kd %.2f%%, KD %.2f%%\n",
                groups, curves, points, fitted, 100 * Median(dka), 100 * Median(dkd),
                100 * Median(dKD));

    if (o.verbose)
        for (const KineticRecord& r : ws.kinetics[2]) {
            for (const sim::ConstantsTruth& t : run.constants)
                if (t.flowCell == 2 && t.analyte == r.analyte)
                    std::printf("analyte %d: ka %g (%g) kd %g (%g) rmax %g (%g), residual sd %g, "
                                "%d iterations, %lld points, %g to %g M\n",
                                r.analyte, r.fit.Value("kon"), t.interaction.ka, r.fit.Value("koff"),
                                t.interaction.kd, r.fit.Value("rmax"), t.interaction.rmax,
                                r.fit.residualSD, r.fit.iterations, r.fit.points,
                                r.curves.front().conc, r.curves.back().conc);
        }
    using Clock = std::chrono::steady_clock;
    // The fits alone, and with their quality when asked, taken in turns.
    double best = 1e300, total = 0, bestQ = 1e300, totalQ = 0;
    for (int i = 0; i < o.repeats; ++i) {
        auto t0 = Clock::now();
        RunKineticFits(pipe, false);
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        best = std::min(best, s);
        total += s;
        if (!o.quality) continue;
        t0 = Clock::now();
        RunKineticFits(pipe, true);
        s = std::chrono::duration<double>(Clock::now() - t0).count();
        bestQ = std::min(bestQ, s);
        totalQ += s;
    }
    std::printf("RunKineticFits: best %.1f ms, mean %.1f ms over %d runs\n", 1000 * best,
                1000 * total / o.repeats, o.repeats);
    if (o.quality) {
        int assessed = 0, intervals = 0, closed = 0, flagged = 0;
        for (int fc = 2; fc <= 4; ++fc)
            for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)]) {
                assessed += r.quality.assessed;
                flagged += !r.quality.flags.empty();
                if (o.verbose && fc == 2)
                    std::printf("analyte %d: %s\n", r.analyte, r.quality.Summary().c_str());
                for (const KeyedInterval& k : r.quality.ci95) {
                    ++intervals;
                    closed += k.ci.Closed();
                }
            }
        std::printf("with quality: best %.1f ms, mean %.1f ms; the intervals alone %.1f ms (best "
                    "less best); %d fits assessed, %d intervals (%d closed), %d fits flagged\n",
                    1000 * bestQ, 1000 * totalQ / o.repeats, 1000 * (bestQ - best), assessed,
                    intervals, closed, flagged);
    }
    return fitted == groups && groups > 0 ? 0 : 1;
}
