// Load speed of a large flow-cell pair table.
//
//   bench_load --generate FILE [CURVES POINTS]   writes the table (default 1536 x 3000)
//   bench_load FILE [REPEATS]                    loads it, prints the best time and peak memory
//   bench_load --results DIR [REPEATS]           a folder of 32 sensor "Results" files (4 columns
//                                                x 8 rows, 6000 points each), written when DIR
//                                                holds none, loaded through one of them
//   bench_load --frd DIR [REPEATS]               16 raw sensor files (2 columns x 8 rows) of
//                                                116 steps (29 cycles of 4 steps, 1500 points each)
//
// Generation and loading run as separate processes so the peak resident size
// reported belongs to the load alone.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "files/LoadFile.h"
#include "simulate/Simulator.h"

using namespace corvella;

namespace {

// The plate the folder benchmarks load: `cycles` cycles on `columns`
// sensor columns, `points` points a cycle.
sim::RunSpec PlateSpec(int columns, int cycles, double runLength, double interval) {
    sim::RunSpec s;
    s.flowCells = columns;
    s.referenceCell = 1;
    s.interval = interval;
    s.runLength = runLength;
    s.injectionStart = 60;
    s.injectionLength = 150;
    s.jitter = 0;
    s.cellDelay = 0;
    s.emptyPositions = 0;
    s.standardSets = 0;
    s.blankEvery = 0;
    s.baselineScale = 0;
    s.spikeRate = 0;
    sim::AnalyteSpec a;
    a.name = "MAB";
    a.mw = 150000;
    a.stock = 3e-7;
    // A long series steps gently, staying above a femtomolar.
    a.dilution = cycles > 20 ? 1.02 : 2;
    a.steps = cycles - 2; // a blank before and after the series
    for (int f = 2; f <= columns; ++f) a.cells[f] = {2e5, 1e-3, 1.2, 0, 0, 0};
    s.analytes = {a};
    return s;
}

// The first file of the folder, after writing the folder when it holds none.
std::string SensorFolder(const std::string& dir, bool raw) {
    namespace fs = std::filesystem;
    const sim::Layout layout = raw ? sim::Layout::SensorRawData : sim::Layout::SensorResults;
    std::error_code ec;
    if (fs::is_empty(dir, ec) || ec) {
        const sim::RunSpec spec = raw ? PlateSpec(2, 8 * 29, 300, 0.2) : PlateSpec(4, 8, 600, 0.1);
        std::string error;
        if (!sim::Validate(spec).empty() || !sim::WriteLayout(sim::Simulate(spec), layout, dir, &error)) {
            std::fprintf(stderr, "cannot write %s: %s%s\n", dir.c_str(), sim::Validate(spec).c_str(),
                         error.c_str());
            return {};
        }
    }
    std::string first;
    for (const auto& e : fs::directory_iterator(dir, ec))
        if (first.empty() || e.path().string() < first) first = e.path().string();
    return first;
}

int Generate(const std::string& path, int curves, int points) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::perror(path.c_str());
        return 1;
    }
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 0.4);
    for (int c = 0; c < curves; ++c) {
        int fc = c % 4 + 1, inj = c / 4 + 1;
        std::fprintf(f, "%s261208a Fc=%d - %d_X\t261208a Fc=%d - %d_Y", c ? "\t" : "", fc, inj, fc, inj);
    }
    std::fputc('\n', f);
    for (int j = 0; j < points; ++j) {
        double t = j * 0.5 - 60;
        for (int c = 0; c < curves; ++c) {
            double r = 200 * (1 - std::exp(-std::max(0.0, t) / 40)) + (c % 4) * 10 + noise(rng);
            std::fprintf(f, "%s%.3f\t%.3f", c ? "\t" : "", t, r);
        }
        std::fputc('\n', f);
    }
    std::fputc('\n', f);
    return std::fclose(f) == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--generate") {
        int curves = argc > 3 ? std::atoi(argv[3]) : 1536;
        int points = argc > 4 ? std::atoi(argv[4]) : 3000;
        return Generate(argv[2], curves, points);
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_load --generate FILE [CURVES POINTS] | bench_load FILE [REPEATS]\n"
                             "       bench_load --results DIR [REPEATS] | bench_load --frd DIR [REPEATS]\n");
        return 2;
    }
    std::string path = argv[1];
    int repeatArg = 2;
    if ((path == "--results" || path == "--frd") && argc >= 3) {
        std::filesystem::create_directories(argv[2]);
        path = SensorFolder(argv[2], path == "--frd");
        if (path.empty()) return 1;
        repeatArg = 3;
    }
    int repeats = argc > repeatArg ? std::atoi(argv[repeatArg]) : 5;
    double best = 1e9, bestCpu = 1e9;
    long curves = 0;
    auto cpuNow = [] {
        struct rusage u {};
        getrusage(RUSAGE_SELF, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
    };
    for (int i = 0; i < repeats; ++i) {
        RecordingMessages messages;
        Workspace ws;
        ws.messages = &messages;
        double c0 = cpuNow();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = LoadFile(ws, path, true);
        auto t1 = std::chrono::steady_clock::now();
        bestCpu = std::min(bestCpu, cpuNow() - c0);
        if (!ok) {
            std::fprintf(stderr, "load failed: %s\n",
                         messages.entries.empty() ? "?" : messages.entries[0].text.c_str());
            return 1;
        }
        curves = ws.data.Count(0);
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    // On a shared machine the CPU time is the steadier figure.
    std::printf("LoadFile: %ld curves, best of %d: %.3f s wall, %.3f s CPU, peak resident %.1f MB\n",
                curves, repeats, best, bestCpu, ru.ru_maxrss / 1024.0);
    return 0;
}
