// Times the solvent stage on the simulator's benchmark run (1536 curves x
// 3000 points, standards spread through the run): one full run, then
// repeated re-runs from stage 6 as a drag of the Dmso page's window causes.
//
//   bench_solvent [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "pipeline/Pipeline.h"
#include "pipeline/Solvent.h"
#include "simulate/Simulator.h"

#include "BenchSupport.h"

using namespace corvella;

namespace {

// Elapsed steady-clock time since t0, in seconds.
double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

} // namespace

int main(int argc, char** argv) {
    // A non-numeric or non-positive argument makes atoi give 0 or less, which is clamped to 1;
    // with no argument there are 5 repeats.
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const sim::SimulatedRun run = sim::Simulate(sim::BenchmarkSpec());
    Workspace ws;
    bench::QuietMessages messages;
    ws.messages = &messages;
    ws.data.messages = &messages;
    // Stage 0 is sized by the longest curve so that every curve's points fit; cap starts at 1 so
    // an empty run still gets a nonzero width.
    size_t cap = 1;
    for (const auto& c : run.curves) cap = std::max(cap, c.times.size());
    ws.data.AllocateStage(0, static_cast<int>(run.curves.size()), static_cast<int>(cap));
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        const auto& c = run.curves[k];
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.Append(static_cast<int>(k), c.times[j], c.responses[j]);
        raw.Flags(static_cast<int>(k)) = 1;
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.cycle;
    }
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
    Settings& st = ws.settings;
    st.RowUpDown = 20;
    ws.RebuildSchemeGrid();
    // Cycles count from 1 and fill 20 rows per column: cycle 23 gives (22/20+1, 22%20+1) = column
    // 2, row 3.
    for (const auto& c : run.cycles)
        st.SchemeGrid.SetCell((c.cycle - 1) / 20 + 1, (c.cycle - 1) % 20 + 1, c.scheme);
    ws.InvalidateInjectionIndex();
    const double injStart = run.spec.injectionStart, injEnd = injStart + run.spec.injectionLength;
    char text[64];
    st.ZeroCheck = true;
    st.StartZeroBox = "0";
    // The zero window runs from 0 to 10 s before the injection starts. With a start of 100 and a
    // length of 200, it is 0 to 90, the Dmso window is 160 to 190 and the injection ends at 300.
    std::snprintf(text, sizeof text, "%g", injStart - 10);
    st.StopZeroBox = text;
    st.RefButton = run.spec.referenceCell;
    st.DMSOGroup = 2;
    std::snprintf(text, sizeof text, "%g", injStart + 0.3 * (injEnd - injStart));
    st.StartDMSOBox = text;
    std::snprintf(text, sizeof text, "%g", injEnd - 10);
    st.StopDMSOBox = text;
    std::snprintf(text, sizeof text, "%g", injEnd);
    st.InjEndBox = text;
    st.userSetWindow[StageDmso] = true;

    Pipeline pipe(ws);
    auto t0 = std::chrono::steady_clock::now();
    // The full run from stage 0 fills the earlier stages that each later re-run from StageDmso
    // builds on.
    pipe.RunPipeline(0);
    std::printf("RunPipeline(0): %.3f s\n", Seconds(t0));
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        t0 = std::chrono::steady_clock::now();
        pipe.RunPipeline(StageDmso);
        const double s = Seconds(t0);
        std::printf("RunPipeline(6) run %d: %.3f s\n", i + 1, s);
        best = std::min(best, s);
    }
    std::printf("%zu curves, stage 6 holds %d curves, standards per list %zu/%zu: best re-run "
                "%.3f s\n",
                run.curves.size(), ws.data.Count(StageDmso), ws.data.standards[0].size(),
                ws.data.standards[2].size(), best);
    // Exits with 0 only when no message was recorded and stage 6 holds data.
    return messages.count == 0 && ws.data.HasStage(StageDmso) ? 0 : 1;
}
