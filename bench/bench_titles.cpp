// Reading the titles of a flow-cell pair table with very many injections:
// each curve's cycle number is numbered by first appearance, which must not
// search the cycles met so far for every curve.
//
//   bench_titles [INJECTIONS [REPEATS]]     default 125000 injections, 3 repeats
//
// The table is built in memory: one curve per injection on flow cells 1-4 in
// turn, titled as the program's own export titles them, with two rows.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/Messages.h"
#include "data/TextReaders.h"

using namespace corvella;

int main(int argc, char** argv) {
    const int injections = argc > 1 ? std::atoi(argv[1]) : 125000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    if (injections < 1 || repeats < 1) {
        std::fprintf(stderr, "usage: bench_titles [INJECTIONS [REPEATS]]\n");
        return 2;
    }
    std::string table;
    for (int k = 0; k < injections; ++k) {
        const std::string title = "261208a Fc=" + std::to_string(k % 4 + 1) + " - " + std::to_string(k + 1);
        table += (k ? "\t" : "") + title + "_X\t" + title + "_Y";
    }
    table += "\n";
    for (int row = 0; row < 2; ++row) {
        for (int k = 0; k < injections; ++k) table += (k ? "\t" : "") + std::to_string(row) + "\t1.5";
        table += "\n";
    }
    double best = 1e9;
    int lastInjection = 0;
    for (int i = 0; i < repeats; ++i) {
        RunData data;
        RecordingMessages messages;
        ReaderContext ctx{data, &messages, nullptr};
        const auto t0 = std::chrono::steady_clock::now();
        const bool ok = ReadFlowCellPairTable(ctx, table);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "read failed: %s\n",
                         messages.entries.empty() ? "?" : messages.entries[0].text.c_str());
            return 1;
        }
        lastInjection = data.raw.injection[static_cast<size_t>(injections - 1)];
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    std::printf("ReadFlowCellPairTable: %d injections (%.1f MB), last injection %d, best of %d: %.3f s\n",
                injections, table.size() / 1e6, lastInjection, repeats, best);
    return 0;
}
