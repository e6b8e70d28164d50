// Times the Blank, Scale and Bound stages (RunPipeline(7)) on the simulator's
// benchmark run (1536 curves x 3000 points), in Closest and Average mode.
//
//   bench_blank_bound [repeats]
#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "pipeline/BlankScaleBound.h"
#include "simulate/Simulator.h"

#include "BenchSupport.h"

using namespace corvella;

namespace {

void Fill(Workspace& ws, const sim::SimulatedRun& run) {
    int capacity = 1;
    for (const auto& c : run.curves) capacity = std::max(capacity, static_cast<int>(c.times.size()));
    ws.data.ReleaseStages(0);
    ws.data.AllocateStage(0, static_cast<int>(run.curves.size()), capacity);
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        const sim::CurveTruth& c = run.curves[k];
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.Append(static_cast<int>(k), c.times[j], c.responses[j]);
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.cycle;
    }
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
    ws.InvalidateInjectionIndex();
    ws.settings.RowUpDown = 20;
    ws.RebuildSchemeGrid();
    for (const sim::CycleTruth& c : run.cycles) {
        const int col = (c.cycle - 1) / 20 + 1, row = (c.cycle - 1) % 20 + 1;
        ws.settings.SchemeGrid.SetCell(col, row, c.scheme);
        ws.settings.MWGrid.SetCell(col, row, std::to_string(c.analyte > 0 ? c.analyte : 1));
    }
}

} // namespace

int main(int argc, char** argv) {
    const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
    const sim::SimulatedRun run = sim::Simulate(sim::BenchmarkSpec());
    Workspace ws;
    bench::QuietMessages messages;
    ws.messages = &messages;
    ws.data.messages = &messages;
    Fill(ws, run);
    Settings& st = ws.settings;
    st.RefButton = run.spec.referenceCell;
    // Aligned curves each sit on their own times: the hard case for Average.
    st.AlignCheck = true;
    st.ScaleCheck = true;
    st.BoundCheck = true;
    st.CompoundUpDown = static_cast<int>(run.spec.analytes.size());
    Pipeline pipe(ws);
    pipe.RunPipeline(0);
    for (BlankMode mode : {BlankMode::Closest, BlankMode::Average}) {
        st.blankMode = mode;
        double best = 1e300;
        for (int i = 0; i < repeats; ++i) {
            // CPU time: the machine is shared, wall time says more about the
            // neighbours than about this code.
            const std::clock_t t0 = std::clock();
            pipe.RunPipeline(StageBlank);
            best = std::min(best, double(std::clock() - t0) / CLOCKS_PER_SEC);
        }
        std::printf("%s: stages 7-12 best %.3f s CPU; stage 7 holds %d curves, stage 9 %d records\n",
                    mode == BlankMode::Closest ? "Closest" : "Average", best,
                    ws.data.Count(StageBlank), ws.data.Count(StageBound));
    }
    return messages.count == 0 ? 0 : 1;
}
