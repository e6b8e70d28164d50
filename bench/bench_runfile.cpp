// Speed of the run-file import.
//
//   bench_runfile --simulated [REPEATS]
//       the simulator's benchmark run (1536 curves x 3000 points, a 20 MB run
//       file as the instrument lays it out) loaded through LoadFile, as the
//       Load command does; prints the best wall and CPU time of REPEATS
//       loads (default 5)
//   bench_runfile [CYCLES [POINTS [BIG_MB]]]
//       a synthetic compound document (default 600 cycles x 4 curves x 900
//       points, plus one big stream of 64 MB): the best of three times for
//       reading the big stream, for ImportRunFile and for LoadFile
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/data/CfbTestWriter.h"
#include "data/CompoundFile.h"
#include "data/RunFileImport.h"
#include "files/LoadFile.h"
#include "simulate/Simulator.h"
#include "workspace/Workspace.h"

using namespace corvella;

namespace {

// Seconds elapsed since `since` on the steady clock, so wall-clock adjustments during a run can't
// skew a timing.
double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// User plus system CPU time of the whole process so far, from getrusage. The seconds and
// microseconds fields are summed separately, then combined.
double CpuSeconds() {
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Builds one curve's Segment stream: a zeroed 44-byte header followed by `points` 4-byte floats.
// The header holds the doubles -60 and 0.5 at offsets 8 and 16 and the point count at offset 40.
// Each value is base plus k mod 97, so with base 3 the floats run 3, 4, …, 99 and then start again
// at 3.
std::vector<uint8_t> Segment(int points, float base) {
    std::vector<uint8_t> b(44 + 4 * static_cast<size_t>(points), 0);
    double first = -60, step = 0.5;
    std::memcpy(b.data() + 8, &first, 8);
    std::memcpy(b.data() + 16, &step, 8);
    cfbtest::Put32(b, 40, static_cast<uint32_t>(points));
    for (int k = 0; k < points; ++k) {
        float v = base + static_cast<float>(k % 97);
        std::memcpy(b.data() + 44 + 4 * k, &v, 4);
    }
    return b;
}

// Putting the process id in the name keeps runs that overlap from writing over each other's files.
std::string TempPath(const char* name) {
    return "/tmp/corvella-bench-" + std::to_string(::getpid()) + "-" + name;
}

// Writes the simulator's benchmark run as a run file, then loads it `repeats` times through
// LoadFile. The best wall time and the best CPU time are kept apart, so they may come from
// different repeats.
int Simulated(int repeats) {
    sim::SimulatedRun run = sim::Simulate(sim::BenchmarkSpec());
    std::string path = TempPath("bench.blr"), error;
    if (!sim::WriteLayout(run, sim::Layout::RunFile, path, &error)) {
        std::fprintf(stderr, "bench_runfile: %s\n", error.c_str());
        return 1;
    }
    double best = 1e9, bestCpu = 1e9;
    int curves = 0;
    // Each repeat starts from a fresh Workspace, so no repeat gains from data an earlier load left
    // behind.
    for (int i = 0; i < repeats; ++i) {
        RecordingMessages messages;
        Workspace ws;
        ws.messages = &messages;
        double c0 = CpuSeconds();
        auto t0 = std::chrono::steady_clock::now();
        bool ok = LoadFile(ws, path, true);
        best = std::min(best, Seconds(t0));
        bestCpu = std::min(bestCpu, CpuSeconds() - c0);
        // A load counts as failed if it returned false or recorded any message, even when it
        // reports success.
        if (!ok || !messages.entries.empty()) {
            std::fprintf(stderr, "bench_runfile: the load failed or spoke\n");
            std::remove(path.c_str());
            return 1;
        }
        curves = ws.data.Count(0);
    }
    // The file size is read only for the report. It stays 0 if the file can't be reopened.
    std::FILE* f = std::fopen(path.c_str(), "rb");
    long size = 0;
    if (f) {
        std::fseek(f, 0, SEEK_END);
        size = std::ftell(f);
        std::fclose(f);
    }
    std::remove(path.c_str());
    std::printf("run file: %.1f MB, %d curves of %d points\n", static_cast<double>(size) / 1048576.0,
                curves, run.PointsPerCurve());
    std::printf("LoadFile, best of %d: %.3f s wall, %.3f s CPU\n", repeats, best, bestCpu);
    return 0;
}

// Builds a compound document in memory with one storage per cycle. Each holds four curve storages
// with Segment and Labels streams, and an optional root stream of bigMb MiB is added. The image is
// saved to a temporary file and three readers are timed on it, each keeping its best of three
// rounds. Each nonzero return code names the check that failed.
int Synthetic(int cycles, int points, size_t bigMb) {
    cfbtest::Writer w;
    for (int c = 1; c <= cycles; ++c) {
        int cyc = w.AddUnder(0, u"\x0001" + cfbtest::U16("Cycle_" + std::to_string(c)), cfbtest::Storage);
        for (int fc = 1; fc <= 4; ++fc) {
            int curve = w.AddUnder(cyc, u"\x0001" + cfbtest::U16("Curve_" + std::to_string(fc)),
                                   cfbtest::Storage);
            w.Stream(curve, "Segment", Segment(points, static_cast<float>(c)));
            w.Stream(curve, "Labels", "Fc=" + std::to_string(fc) + std::string(1, '\0'));
        }
    }
    // Shifting by 20 turns mebibytes into bytes; the default 64 gives 67108864.
    if (bigMb > 0) w.Stream(0, "Big", cfbtest::Pattern(bigMb << 20, 1));
    auto image = w.Build();
    std::string path = TempPath("synthetic.blr");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    std::printf("file: %.1f MB, %d curves of %d points\n", image.size() / 1048576.0, cycles * 4, points);

    double bestBig = 1e9, bestImport = 1e9, bestLoad = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        if (bigMb > 0) {
            CompoundFile cf;
            // The stream is read from the in-memory image, so this time excludes disk access.
            cf.OpenImage(image);
            auto t0 = std::chrono::steady_clock::now();
            auto big = cf.ReadStream("Big");
            bestBig = std::min(bestBig, Seconds(t0));
            if (big.size() != bigMb << 20) return 2;
        }
        {
            Workspace ws;
            auto t0 = std::chrono::steady_clock::now();
            if (!ImportRunFile(ws, path, false)) return 3;
            bestImport = std::min(bestImport, Seconds(t0));
            // Every cycle must yield its four curves, so the default 600 cycles must load as 2400
            // curves in stage 0.
            if (ws.data.Count(0) != cycles * 4) return 4;
        }
        {
            Workspace ws;
            auto t0 = std::chrono::steady_clock::now();
            if (!LoadFile(ws, path, false)) return 5;
            bestLoad = std::min(bestLoad, Seconds(t0));
            if (ws.data.Count(0) != cycles * 4) return 6;
        }
    }
    if (bigMb > 0) std::printf("read %zu MB stream: %.3f s\n", bigMb, bestBig);
    std::printf("import run file:   %.3f s\nLoadFile:          %.3f s\n", bestImport, bestLoad);
    std::remove(path.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--simulated") == 0)
        return Simulated(argc > 2 ? std::max(1, std::atoi(argv[2])) : 5);
    int cycles = argc > 1 ? std::atoi(argv[1]) : 600;
    int points = argc > 2 ? std::atoi(argv[2]) : 900;
    // A negative size is clamped to 0, which leaves out the big stream and its timing.
    size_t bigMb = argc > 3 ? static_cast<size_t>(std::max(0, std::atoi(argv[3]))) : 64;
    if (cycles < 1 || points < 1) {
        std::fprintf(stderr, "usage: bench_runfile --simulated [REPEATS] | bench_runfile [CYCLES [POINTS [BIG_MB]]]\n");
        return 2;
    }
    return Synthetic(cycles, points, bigMb);
}
