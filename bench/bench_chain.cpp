// Times the whole chain, RunPipeline(0) from the raw curves to the affinity
// and off-rate constants, on the simulated benchmark run: 1536 curves x 3000
// points (384 cycles on four flow cells, cell 1 the reference), the samples
// being 38 analytes x 8 concentrations, with a blank after every series,
// solvent standards and start-up cycles filling the other cycles. Zero, Crop,
// Align, Ref, Blank (Closest), Multiply, Bound, the affinity fit on cells 2-4
// and the off-rate fits on cells 2-4 are on.
//
//   bench_chain [--times K] [--analytes A] [--steps C] [--points P]
//               [--cycles N] [--threads T] [--digest] [repeats]
//
// --times K makes the run K times as long (K x 38 analytes, padded with
// start-up cycles to K x 384 cycles); --analytes, --steps and --points set
// the sample series and the points per curve (over the same 300 s) instead,
// --cycles pads the run to that many cycles. For example, 384 analytes x 4
// concentrations on curves of 600 points hold about as many points as the
// default run: --analytes 384 --steps 4 --points 600.
//
// It prints the first run of the fresh process, a run after every stage
// above the raw data was released (fresh memory again), then `repeats`
// steady runs with the time of each stage, and with --digest one checksum
// per stage over everything the stage holds, to show that a change of the
// code leaves every number as it was. --threads 1 keeps every stage on one
// core (the default is the machine's cores, at most 4).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Pipeline.h"
#include "simulate/Simulator.h"

#include "BenchSupport.h"

using namespace corvella;

namespace {

struct Options {
    int times = 1;
    int analytes = 0; // 0: 38 x times
    int steps = 8;
    int points = 3000;
    int cycles = 0; // 0: 384 x times for the default series, else as they come
    bool digest = false;
    int threads = 0; // 0: the pipeline's default
    int repeats = 5;
};

sim::RunSpec Spec(const Options& o) {
    sim::RunSpec s = sim::BenchmarkSpec();
    // The simulator's benchmark run regrouped as series of 8 concentrations,
    // each closed by a blank; start-up cycles bring it to 384 cycles.
    const std::vector<sim::AnalyteSpec> twelve = s.analytes;
    s.analytes.clear();
    s.blankEvery = 9;
    const int analytes = o.analytes > 0 ? o.analytes : 38 * o.times;
    for (int i = 0; i < analytes; ++i) {
        sim::AnalyteSpec a = twelve[static_cast<size_t>(i % 12)];
        char name[16];
        std::snprintf(name, sizeof name, "B-%02d", i + 1);
        a.name = name;
        a.steps = o.steps;
        a.stock = 100e-6 / (1 << (i / 12 % 4));
        s.analytes.push_back(a);
    }
    s.interval = s.runLength / o.points;
    // Cycles without start-up positions: the closing blank, the standards,
    // and each series with the blank after it.
    const int used =
        1 + s.standardSets * static_cast<int>(s.solventLevels.size()) + analytes * (o.steps + 1);
    int cycles = o.cycles;
    if (cycles == 0 && o.analytes == 0) cycles = 384 * o.times;
    s.emptyPositions = std::max(0, cycles - used);
    return s;
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

// Notes when each stage starts, so a run can be split into its stages.
struct StageClock : PipelineHost {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> marks;
    void SetStageCursor(int stage) override { marks.emplace_back(stage, Clock::now()); }
    void RestoreCursor() override { marks.emplace_back(-1, Clock::now()); }
};

struct Timed {
    double wall = 0, cpu = 0;
    // Seconds from the start of a stage to the start of the next one; stage
    // 0 holds stages 0 and 1 (they have no cursor).
    double stage[kStageCount] = {};
};

Timed TimeRun(Pipeline& pipe, StageClock& clock, int from) {
    clock.marks.clear();
    Timed t;
    const auto t0 = StageClock::Clock::now();
    const double c0 = CpuSeconds();
    pipe.RunPipeline(from);
    t.cpu = CpuSeconds() - c0;
    const auto t1 = StageClock::Clock::now();
    t.wall = std::chrono::duration<double>(t1 - t0).count();
    auto last = t0;
    int stage = from < 2 ? 0 : from;
    for (const auto& [s, at] : clock.marks) {
        t.stage[stage] += std::chrono::duration<double>(at - last).count();
        last = at;
        if (s < 0) break;
        stage = s;
    }
    return t;
}

void PrintStages(const Timed& t) {
    static const char* names[kStageCount] = {"raw+cut", "",        "zero",  "crop",  "align",
                                             "ref",     "dmso",    "blank", "scale", "bound",
                                             "fit",     "offrate", "result"};
    std::printf("   stages (ms):");
    for (int s = 0; s < kStageCount; ++s)
        if (t.stage[s] >= 0.0005) std::printf(" %s %.1f", names[s], 1000 * t.stage[s]);
    std::printf("\n");
}

// FNV-1a over bytes.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Add(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            h ^= b[i];
            h *= 1099511628211ull;
        }
    }
    template <typename T> void Add(const T& v) { Add(&v, sizeof v); }
};

// What a stage holds that anyone can see: its sizes and, per curve, the
// points in use with their times, responses, codes and indices, the point
// count, flag word and source curve.
uint64_t StageDigest(const CurveSet& set) {
    Digest d;
    d.Add(set.Count());
    d.Add(set.Capacity());
    for (int c = 0; c < set.Count(); ++c) {
        const int n = std::min(set.Points(c), set.Capacity());
        d.Add(set.Points(c));
        d.Add(set.Flags(c));
        d.Add(set.Source(c));
        d.Add(set.Times(c), sizeof(double) * static_cast<size_t>(n));
        d.Add(set.Responses(c), sizeof(double) * static_cast<size_t>(n));
        d.Add(set.HideCodes(c), sizeof(int) * static_cast<size_t>(n));
        d.Add(set.PointIndex(c), sizeof(int) * static_cast<size_t>(n));
    }
    return d.h;
}

void PrintDigests(const Workspace& ws) {
    for (int s = 0; s < kStageCount; ++s) {
        const CurveSet* set = ws.data.Stage(s);
        if (set)
            std::printf("digest stage %2d: %016llx\n", s, (unsigned long long)StageDigest(*set));
    }
    Digest d;
    d.Add(ws.data.raw.injectionTime.data(), sizeof(double) * ws.data.raw.injectionTime.size());
    for (int fc = 1; fc <= 4; ++fc) {
        const auto& f = ws.settings.flowCellFit[static_cast<size_t>(fc)];
        d.Add(f.rmax);
        d.Add(f.rmaxError);
        d.Add(f.fit);
    }
    for (const std::string* box :
         {&ws.settings.StartAlignBox, &ws.settings.StopAlignBox, &ws.settings.StopRefBox,
          &ws.settings.StartBoundBox, &ws.settings.StopBoundBox})
        d.Add(box->data(), box->size());
    std::printf("digest attributes: %016llx\n", (unsigned long long)d.h);
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&] { return i + 1 < argc ? std::atoi(argv[++i]) : 0; };
        if (a == "--times")
            o.times = std::max(1, value());
        else if (a == "--analytes")
            o.analytes = std::max(1, value());
        else if (a == "--steps")
            o.steps = std::max(1, value());
        else if (a == "--points")
            o.points = std::max(10, value());
        else if (a == "--cycles")
            o.cycles = std::max(0, value());
        else if (a == "--digest")
            o.digest = true;
        else if (a == "--threads")
            o.threads = std::max(1, value());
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
    st.ZeroCheck = st.CropCheck = st.AlignCheck = true;
    st.StartZeroBox = "10";
    st.StopZeroBox = "50";
    st.StartCropBox = "5";
    st.StopCropBox = "295";
    st.RefButton = 1;
    st.blankMode = BlankMode::Closest;
    st.ScaleCheck = true;
    st.BoundCheck = true;
    st.StartBoundBox = "150";
    st.StopBoundBox = "175";
    st.userSetWindow[StageBound] = true;
    for (int fc = 2; fc <= 4; ++fc) {
        auto& f = st.flowCellFit[static_cast<size_t>(fc)];
        f.offFit = true;
        f.offStartUserSet = true;
        f.offStart = 180;
    }
    StageClock clock;
    Pipeline pipe(ws, &clock);
    if (o.threads > 0) pipe.SetThreads(o.threads);
    std::printf("%d threads\n", pipe.Threads());
    // Processing once and ticking the three Fit boxes, as a user would.
    const Timed first = TimeRun(pipe, clock, 0);
    for (int fc = 2; fc <= 4; ++fc) {
        st.FitFcTab = fc;
        FitCheckClick(pipe, true);
    }
    int fitted = 0;
    for (int fc = 2; fc <= 4; ++fc)
        fitted += st.flowCellFit[static_cast<size_t>(fc)].fit;
    std::printf("%zu curves x %d points, %d analytes x %d concentrations, %d bound records\n",
                run.curves.size(), run.PointsPerCurve(), static_cast<int>(run.spec.analytes.size()),
                o.steps, ws.data.Count(StageBound));
    std::printf("first RunPipeline(0) of the process (no fits yet): %.3f s wall, %.3f s CPU\n",
                first.wall, first.cpu);
    PrintStages(first);
    ws.data.ReleaseStages(StageCut);
    const Timed fresh = TimeRun(pipe, clock, 0);
    std::printf("RunPipeline(0) after releasing stages 1-12 (fresh memory): %.3f s wall, %.3f s "
                "CPU\n",
                fresh.wall, fresh.cpu);
    PrintStages(fresh);

    double best = 1e300, total = 0, bestCpu = 1e300;
    Timed fastest;
    const unsigned long blocks = ZeroedBlocksAllocated();
    for (int i = 0; i < o.repeats; ++i) {
        const Timed t = TimeRun(pipe, clock, 0);
        std::printf("RunPipeline(0) run %d: %.3f s wall, %.3f s CPU\n", i + 1, t.wall, t.cpu);
        PrintStages(t);
        if (t.wall < best) fastest = t;
        best = std::min(best, t.wall);
        bestCpu = std::min(bestCpu, t.cpu);
        total += t.wall;
    }
    std::printf("arrays allocated during the steady runs: %lu\n", ZeroedBlocksAllocated() - blocks);
    // The share of the two fitting stages (and the result stage after them).
    for (int from : {StageBound, StageFit, StageOffrate}) {
        const double c0 = CpuSeconds();
        pipe.RunPipeline(from);
        std::printf("RunPipeline(%d): %.3f s CPU\n", from, CpuSeconds() - c0);
    }
    if (o.digest) PrintDigests(ws);
    double koff = 0, err = 0;
    OffrateOf(ws, 2, 1, koff, err);
    std::printf("%zu curves x %d points, %d bound records, %d flow cells fitted, koff(fc 2, "
                "analyte 1) %.4g: best %.3f s wall (%.3f s CPU), mean %.3f s\n",
                run.curves.size(), run.PointsPerCurve(), ws.data.Count(StageBound), fitted, koff,
                best, bestCpu, total / o.repeats);
    PrintStages(fastest);
    return fitted == 3 ? 0 : 1;
}
