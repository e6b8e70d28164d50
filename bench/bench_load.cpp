// Load speed of a large flow-cell pair table.
//
//   bench_load --generate FILE [CURVES POINTS]   writes the table (default 1536 x 3000)
//   bench_load FILE [REPEATS]                    loads it, prints the best time and peak memory
//
// Generation and loading run as separate processes so the peak resident size
// reported belongs to the load alone.
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "files/LoadFile.h"

using namespace corvella;

namespace {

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
        std::fprintf(stderr, "usage: bench_load --generate FILE [CURVES POINTS] | bench_load FILE [REPEATS]\n");
        return 2;
    }
    int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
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
        bool ok = LoadFile(ws, argv[1], true);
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
