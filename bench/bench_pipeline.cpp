// Times RunPipeline(0) with Zero, Crop, Align and Ref switched on, on a run
// of 1536 curves x 3000 points (384 injections on four flow cells, cell 1 the
// reference), generated in memory.
//
//   bench_pipeline [curves] [points] [repeats]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>
#include <cstdlib>

#include "pipeline/Pipeline.h"

#include "BenchSupport.h"

using namespace corvella;

namespace {

void Generate(Workspace& ws, int curves, int points) {
    ws.data.ReleaseStages(0);
    ws.data.AllocateStage(0, curves, points);
    CurveSet& raw = *ws.data.Stage(0);
    unsigned seed = 12345;
    auto noise = [&] {
        seed = seed * 1103515245u + 12345u;
        return ((seed >> 16) & 0x7fff) / 32768.0 - 0.5;
    };
    for (int c = 0; c < curves; ++c) {
        const int cell = c % 4 + 1, inj = c / 4 + 1;
        ws.data.raw.flowCell[c] = cell;
        ws.data.raw.injection[c] = inj;
        const double base = 100.0 * cell + 0.1 * inj;
        const double ti = 100.0 + (inj % 7);
        const double bulk = 20.0, rmax = cell == 1 ? 0.0 : 30.0 * cell;
        for (int j = 0; j < points; ++j) {
            const double t = j * 0.2;
            double r = base;
            if (t > ti && t < ti + 300) r += bulk + rmax * (1 - std::exp(-0.02 * (t - ti)));
            else if (t >= ti + 300) r += rmax * std::exp(-0.005 * (t - ti - 300));
            raw.Append(c, t, r + 0.05 * noise());
        }
    }
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
}

// Notes when each stage starts, so a run can be split into its stages.
struct StageClock : PipelineHost {
    using Clock = std::chrono::steady_clock;
    std::vector<std::pair<int, Clock::time_point>> marks;
    void SetStageCursor(int stage) override { marks.emplace_back(stage, Clock::now()); }
    void RestoreCursor() override { marks.emplace_back(-1, Clock::now()); }
};

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> numbers;
    bool despike = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--despike") despike = true; else numbers.push_back(a);
    }
    const int curves = numbers.size() > 0 ? std::atoi(numbers[0].c_str()) : 1536;
    const int points = numbers.size() > 1 ? std::atoi(numbers[1].c_str()) : 3000;
    const int repeats = numbers.size() > 2 ? std::atoi(numbers[2].c_str()) : 3;
    Workspace ws;
    bench::QuietMessages messages;
    ws.messages = &messages;
    ws.data.messages = &messages;
    Generate(ws, curves, points);
    Settings& st = ws.settings;
    st.ZeroCheck = st.CropCheck = st.AlignCheck = true;
    st.StartZeroBox = "10";
    st.StopZeroBox = "90";
    st.StartCropBox = "20";
    st.StopCropBox = "580";
    st.RefButton = 1;
    // "--despike" adds the despiking that follows stages 1 and 5.
    st.DespikeCheck = despike;
    StageClock clock;
    Pipeline pipe(ws, &clock);
    double best = 1e300, total = 0;
    for (int i = 0; i < repeats; ++i) {
        // The first run allocates every stage; later runs reuse what they can.
        auto t0 = std::chrono::steady_clock::now();
        clock.marks.clear();
        pipe.RunPipeline(0);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("RunPipeline(0) run %d: %.3f s (stages", i + 1, s);
        // Stages 0 and 1 run before the first mark; stages that are off
        // take no time and are left out.
        auto from = t0;
        int stage = 0;
        for (const auto& [next, when] : clock.marks) {
            const double ms = std::chrono::duration<double, std::milli>(when - from).count();
            if (stage == 0) std::printf(" 0-1: %.1f ms", ms);
            else if (ms >= 0.05) std::printf(", %d: %.1f ms", stage, ms);
            from = when;
            stage = next;
            if (next < 0) break;
        }
        std::printf(")\n");
        best = std::min(best, s);
        total += s;
    }
    std::printf("%d curves x %d points, stages 0-5%s: best %.3f s, mean %.3f s; stage 5 holds %d "
                "curves\n",
                curves, points, st.DespikeCheck ? " with despike" : "", best, total / repeats,
                ws.data.Count(5));
    return messages.count == 0 ? 0 : 1;
}
