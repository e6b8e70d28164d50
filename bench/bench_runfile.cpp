// Speed of the compound-document reader and the run-file import on a large
// instrument run: many cycles of curves with mini-stream segments, plus one
// large regular stream.
//
//   bench_runfile [CYCLES [POINTS [BIG_MB]]]   (default 600 cycles x 4 curves x 900 points, 64 MB)
//
// Prints the best of three times for reading the big stream and for the
// whole import.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "../tests/data/CfbTestWriter.h"
#include "data/CompoundFile.h"
#include "data/RunFileImport.h"
#include "workspace/Workspace.h"

using namespace corvella;

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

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

} // namespace

int main(int argc, char** argv) {
    int cycles = argc > 1 ? std::atoi(argv[1]) : 600;
    int points = argc > 2 ? std::atoi(argv[2]) : 900;
    size_t bigMb = argc > 3 ? static_cast<size_t>(std::atoi(argv[3])) : 64;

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
    w.Stream(0, "Big", cfbtest::Pattern(bigMb << 20, 1));
    auto image = w.Build();
    std::string path = "bench_runfile.blr";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    std::fwrite(image.data(), 1, image.size(), f);
    std::fclose(f);
    std::printf("file: %.1f MB, %d curves of %d points\n", image.size() / 1048576.0, cycles * 4, points);

    double bestBig = 1e9, bestImport = 1e9;
    for (int rep = 0; rep < 3; ++rep) {
        CompoundFile cf;
        cf.OpenImage(image);
        auto t0 = std::chrono::steady_clock::now();
        auto big = cf.ReadStream("Big");
        bestBig = std::min(bestBig, Seconds(t0));
        if (big.size() != bigMb << 20) return 2;

        Workspace ws;
        t0 = std::chrono::steady_clock::now();
        if (!ImportRunFile(ws, path, false)) return 3;
        bestImport = std::min(bestImport, Seconds(t0));
        if (ws.data.Count(0) != cycles * 4) return 4;
    }
    std::printf("read %zu MB stream: %.3f s\nimport run file:   %.3f s\n", bigMb, bestBig, bestImport);
    std::remove(path.c_str());
    return 0;
}
