// Speed of the run simulator on the benchmark run (1536 curves of 3000
// points): the model, the flow-cell pair table and the run file.
//
//   bench_simulate [DIR]   writes DIR/bench.fc.txt and DIR/bench.blr (default:
//                          a temporary folder, removed afterwards) and prints
//                          the time of each step
//
// Other benchmarks can make their input the same way in-process:
//   SimulatedRun run = Simulate(BenchmarkSpec());
//   WriteLayout(run, Layout::FlowCellPairTable, path, &error);
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "simulate/Simulator.h"

using namespace corvella::sim;
namespace fs = std::filesystem;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    bool keep = argc > 1;
    fs::path dir =
        keep ? fs::path(argv[1])
             : fs::temp_directory_path() / ("corvella-bench-sim-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    auto t0 = std::chrono::steady_clock::now();
    SimulatedRun run = Simulate(BenchmarkSpec());
    double model = Seconds(t0);

    std::string error;
    auto t1 = std::chrono::steady_clock::now();
    bool ok = WriteLayout(run, Layout::FlowCellPairTable, (dir / "bench.fc.txt").string(), &error);
    double table = Seconds(t1);
    auto t2 = std::chrono::steady_clock::now();
    ok = ok && WriteLayout(run, Layout::RunFile, (dir / "bench.blr").string(), &error);
    double blr = Seconds(t2);
    if (!ok) {
        std::fprintf(stderr, "bench_simulate: %s\n", error.c_str());
        return 1;
    }
    std::printf("benchmark run: %zu curves x %d points\n", run.curves.size(), run.PointsPerCurve());
    std::printf("model            %7.3f s\n", model);
    std::printf("flow-cell table  %7.3f s  (%.1f MB)\n", table,
                double(fs::file_size(dir / "bench.fc.txt")) / 1e6);
    std::printf("run file         %7.3f s  (%.1f MB)\n", blr,
                double(fs::file_size(dir / "bench.blr")) / 1e6);
    std::printf("total            %7.3f s\n", model + table + blr);
    if (!keep) fs::remove_all(dir);
    return 0;
}
