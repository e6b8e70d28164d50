// Times the whole chain, RunPipeline(0) from the raw curves to the affinity
// and off-rate constants, on the simulated benchmark run: 1536 curves x 3000
// points (384 cycles on four flow cells, cell 1 the reference), the samples
// being 38 analytes x 8 concentrations, with a blank after every series,
// solvent standards and start-up cycles filling the other 80 cycles. Zero, Crop, Align, Ref, Blank
// (Closest), Multiply, Bound, the affinity fit on cells 2-4 and the off-rate fits on cells 2-4 are
// on.
//
//   bench_chain [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Pipeline.h"
#include "simulate/Simulator.h"

using namespace corvella;

namespace {

struct QuietMessages : MessageSink {
    int count = 0;
    void Show(const std::string& text, const std::string&, MessageIcon) override {
        if (count++ < 5) std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool Ask(const std::string&, const std::string&) override { return false; }
};

sim::RunSpec Spec() {
    sim::RunSpec s = sim::BenchmarkSpec();
    // The simulator's benchmark run regrouped as series of 8 concentrations,
    // each closed by a blank; nine start-up cycles bring it to 384 cycles.
    const std::vector<sim::AnalyteSpec> twelve = s.analytes;
    s.analytes.clear();
    s.blankEvery = 9;
    s.emptyPositions = 9;
    for (int i = 0; i < 38; ++i) {
        sim::AnalyteSpec a = twelve[static_cast<size_t>(i % 12)];
        char name[16];
        std::snprintf(name, sizeof name, "B-%02d", i + 1);
        a.name = name;
        a.steps = 8;
        a.stock = 100e-6 / (1 << (i / 12 % 4));
        s.analytes.push_back(a);
    }
    return s;
}

void LoadRun(Workspace& ws, const sim::SimulatedRun& run) {
    int capacity = 1;
    for (const auto& c : run.curves)
        capacity = std::max(capacity, static_cast<int>(c.times.size()));
    ws.data.ReleaseStages(0);
    ws.data.AllocateStage(0, static_cast<int>(run.curves.size()), capacity);
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        const sim::CurveTruth& c = run.curves[k];
        const int i = static_cast<int>(k);
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.Append(i, c.times[j], c.responses[j]);
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.PointIndex(i)[j] = static_cast<int>(j);
        raw.Flags(i) = 1;
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.cycle;
    }
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
    ws.InvalidateInjectionIndex();
    ws.RebuildSchemeGrid();
    Settings& st = ws.settings;
    const int rows = st.RowUpDown;
    for (const sim::CycleTruth& c : run.cycles) {
        const int col = (c.cycle - 1) / rows + 1, row = (c.cycle - 1) % rows + 1;
        st.SchemeGrid.SetCell(col, row, c.scheme);
        st.MWGrid.SetCell(col, row, std::to_string(c.analyte > 0 ? c.analyte : 1));
    }
    st.CompoundUpDown = static_cast<int>(run.spec.analytes.size());
    st.CompoundGrid.Resize(2, st.CompoundUpDown + 1);
    for (int a = 1; a <= st.CompoundUpDown; ++a)
        st.CompoundGrid.SetCell(1, a, run.spec.analytes[static_cast<size_t>(a - 1)].name);
}

double CpuSeconds() {
    return static_cast<double>(std::clock()) / CLOCKS_PER_SEC;
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 5;
    const sim::SimulatedRun run = sim::Simulate(Spec());
    Workspace ws;
    QuietMessages messages;
    ws.messages = &messages;
    ws.data.messages = &messages;
    LoadRun(ws, run);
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
    Pipeline pipe(ws);
    // Processing once and ticking the three Fit boxes, as a user would.
    pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4; ++fc) {
        st.FitFcTab = fc;
        FitCheckClick(pipe, true);
    }
    int fitted = 0;
    for (int fc = 2; fc <= 4; ++fc)
        fitted += st.flowCellFit[static_cast<size_t>(fc)].fit;

    double best = 1e300, total = 0, bestCpu = 1e300;
    for (int i = 0; i < repeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = CpuSeconds();
        pipe.RunPipeline(0);
        const double cpu = CpuSeconds() - c0;
        const double s =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("RunPipeline(0) run %d: %.3f s wall, %.3f s CPU\n", i + 1, s, cpu);
        best = std::min(best, s);
        bestCpu = std::min(bestCpu, cpu);
        total += s;
    }
    // The share of the two fitting stages (and the result stage after them).
    for (int from : {StageBound, StageFit, StageOffrate}) {
        const double c0 = CpuSeconds();
        pipe.RunPipeline(from);
        std::printf("RunPipeline(%d): %.3f s CPU\n", from, CpuSeconds() - c0);
    }
    double koff = 0, err = 0;
    OffrateOf(ws, 2, 1, koff, err);
    std::printf("%zu curves x %d points, %d bound records, %d flow cells fitted, koff(fc 2, "
                "analyte 1) %.4g: best %.3f s wall (%.3f s CPU), mean %.3f s\n",
                run.curves.size(), run.PointsPerCurve(), ws.data.Count(StageBound), fitted, koff,
                best, bestCpu, total / repeats);
    return fitted == 3 ? 0 : 1;
}
