// bench_each: times `corvella-cli --each` over many simulated runs, each of
// 384 curves × 1000 points (96 cycles on 4 flow cells, 6 analytes in
// ten-step series), through one method that fits the affinity, the off-rates
// and the 1:1 kinetics on flow cells 2-4.
//
//     bench_each [--jobs N] [--repeats R] [--keep DIR] [RUNS ...]
//
// writes max(RUNS) run files (each with its own noise and constants) and the
// method into a temporary folder (DIR with --keep, left in place), then for
// each count in RUNS (default 100) runs the command line over the first that
// many files and prints the best and mean wall time of R runs (default 3).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "pipeline/Pipeline.h"
#include "simulate/Simulator.h"

using namespace corvella;
namespace fs = std::filesystem;

namespace {

// The demo run's layout and timing at 0.3 s per point, with four more
// analytes and one start-up cycle less: 96 cycles on 4 flow cells. Each seed
// moves the constants a little, so that no two runs fit alike.
sim::RunSpec EachSpec(uint64_t seed) {
    sim::RunSpec s = sim::DemoSpec();
    s.seed = seed;
    s.interval = 0.3;
    s.emptyPositions = 1;
    for (int k = 3; k <= 6; ++k) {
        sim::AnalyteSpec a = s.analytes[static_cast<size_t>(k % 2)];
        a.name = "CPD-" + std::to_string(101 * k);
        a.mw = 250 + 40 * k;
        s.analytes.push_back(a);
    }
    const double factor = 0.8 + 0.4 * static_cast<double>(seed % 11) / 10;
    for (sim::AnalyteSpec& a : s.analytes)
        for (auto& [fc, x] : a.cells) x.ka *= factor;
    return s;
}

bool Apply(Pipeline& p, const std::string& name, const std::string& value) {
    const std::string error = p.Apply(name, value, true);
    if (error.empty()) return true;
    std::fprintf(stderr, "bench_each: %s=%s: %s\n", name.c_str(), value.c_str(), error.c_str());
    return false;
}

// The method: the bench run's scheme, analyte map and analytes, and the
// demo method's chain (Zero, Align, reference flow cell 1, the closest
// blank, Bound) with the affinity, off-rate and 1:1 kinetic fits on flow
// cells 2-4.
bool WriteMethod(const std::string& run, const sim::SimulatedRun& truth, const std::string& path) {
    bench::QuietMessages messages;
    Workspace ws;
    ws.messages = &messages;
    ws.data.messages = &messages;
    Pipeline p(ws);
    InstallFileServices(p);
    if (!LoadCommand(ws, run)) return false;
    p.RunPipeline(0);
    auto settle = [&] {
        if (ws.pendingStage < kNoPendingStage) p.DeferTimerFired();
        if (ws.schemeDirty || ws.scaleDirty) p.RunPipeline(StageRaw);
    };
    if (!Apply(p, "CompoundUpDown", std::to_string(truth.spec.analytes.size()))) return false;
    for (size_t a = 0; a < truth.spec.analytes.size(); ++a)
        if (!Apply(p, "CompoundGrid[" + std::to_string(a + 1) + ",1]", truth.spec.analytes[a].name))
            return false;
    // The scheme first: the analyte map has cells only where it names a
    // sample.
    for (const sim::CycleTruth& c : truth.cycles)
        if (!Apply(p, "SchemeGrid[" + std::to_string(c.cycle) + "]", c.scheme)) return false;
    settle();
    for (const sim::CycleTruth& c : truth.cycles)
        if (c.analyte > 0 && !Apply(p, "MWGrid[" + std::to_string(c.cycle) + "]", std::to_string(c.analyte)))
            return false;
    settle();
    const std::vector<std::pair<std::string, std::string>> chain = {
        {"ZeroCheck", "1"},          {"StartZeroBox", "20"},  {"StopZeroBox", "50"},
        {"AlignCheck", "1"},         {"StartAlignBox", "50"}, {"StopAlignBox", "70"},
        {"Ref1Button", "1"},         {"BlankClosestButton", "1"},
        {"BoundCheck", "1"},         {"StartBoundBox", "90"}, {"StopBoundBox", "115"}};
    for (const auto& [name, value] : chain) {
        if (!Apply(p, name, value)) return false;
        settle();
    }
    for (int fc = 2; fc <= 4; ++fc) {
        const std::string cell = std::to_string(fc);
        const std::vector<std::pair<std::string, std::string>> fits = {
            {"FitFcTab", cell}, {"FitCheck", "1"}, {"OffFcTab", cell}, {"OffCheck", "1"},
            {"StartOffBox", "120"}, {"KinCheck", "1"}};
        for (const auto& [name, value] : fits) {
            if (!Apply(p, name, value)) return false;
            settle();
        }
    }
    return SaveMethodFile(ws, path, false);
}

double Seconds(const std::string& command) {
    const auto t0 = std::chrono::steady_clock::now();
    const int rc = std::system(command.c_str());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (rc != 0) std::fprintf(stderr, "bench_each: the command line exited with %d\n", rc);
    return s;
}

} // namespace

int main(int argc, char** argv) {
    int jobs = 2, repeats = 3;
    std::string keep;
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--jobs" && i + 1 < argc)
            jobs = std::atoi(argv[++i]);
        else if (a == "--repeats" && i + 1 < argc)
            repeats = std::atoi(argv[++i]);
        else if (a == "--keep" && i + 1 < argc)
            keep = argv[++i];
        else if (std::atoi(a.c_str()) > 0)
            counts.push_back(std::atoi(a.c_str()));
        else {
            std::fprintf(stderr, "usage: bench_each [--jobs N] [--repeats R] [--keep DIR] [RUNS ...]\n");
            return 2;
        }
    }
    if (counts.empty()) counts.push_back(100);
    int most = 0;
    for (int n : counts) most = std::max(most, n);

    std::string dir = keep;
    if (dir.empty()) {
        char temp[] = "/tmp/bench-each-XXXXXX";
        if (!mkdtemp(temp)) return 1;
        dir = temp;
    }
    fs::create_directories(dir);
    std::vector<std::string> files;
    sim::SimulatedRun first;
    for (int k = 0; k < most; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "/run-%04d.blr", k + 1);
        files.push_back(dir + name);
        if (fs::exists(files.back()) && k > 0) continue;
        sim::SimulatedRun run = sim::Simulate(EachSpec(static_cast<uint64_t>(k + 1)));
        std::string error;
        if (!sim::WriteLayout(run, sim::Layout::RunFile, files.back(), &error)) {
            std::fprintf(stderr, "bench_each: %s\n", error.c_str());
            return 1;
        }
        if (k == 0) first = std::move(run);
    }
    std::printf("%zu curves x %d points per run\n", first.curves.size(), first.PointsPerCurve());
    const std::string method = dir + "/method.cvl";
    if (!WriteMethod(files[0], first, method)) {
        std::fprintf(stderr, "bench_each: the method could not be written\n");
        return 1;
    }

    for (int n : counts) {
        std::ostringstream cmd;
        const std::string table = dir + "/table-" + std::to_string(n) + ".tsv";
        cmd << CORVELLA_CLI_PATH << " --each --jobs " << jobs << " --method " << method << " --table "
            << table;
        for (int k = 0; k < n; ++k) cmd << " " << files[static_cast<size_t>(k)];
        cmd << " 2>" << dir << "/messages-" << n << ".txt";
        double best = 1e300, sum = 0;
        for (int r = 0; r < repeats; ++r) {
            const double s = Seconds(cmd.str());
            best = std::min(best, s);
            sum += s;
        }
        std::printf("%d runs, --jobs %d: best %.2f s, mean %.2f s over %d (%.1f ms per run)\n", n, jobs,
                    best, sum / repeats, repeats, 1000 * best / n);
        std::fflush(stdout);
    }
    if (keep.empty()) fs::remove_all(dir);
    return 0;
}
