// Large pair tables are read on two threads, the second from the middle on;
// whatever the rows hold, the result must be that of one thread.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "data/Messages.h"
#include "data/TextReaders.h"

using namespace corvella;

namespace {

// A table with the irregularities the rows of real and damaged files have:
// rows that end early, empty cells, hide codes, cells the quick path does
// not take, rows with more cells than curves, now and then a cell too long.
std::string Table(std::mt19937& rng, int curves, int rows, bool titled, bool damaged) {
    std::uniform_int_distribution<int> pct(0, 99);
    std::string s;
    for (int c = 0; c < curves; ++c)
        s += (c ? "\t" : "") + std::string(titled ? "r Fc=" : "t Fc=") + std::to_string(c % 4 + 1) +
             " - " + std::to_string(c / 4 + 1) + "_X\tFc=" + std::to_string(c % 4 + 1) + " - " +
             std::to_string(c / 4 + 1) + "_Y";
    s += "\n";
    for (int r = 0; r < rows; ++r) {
        int cells = curves;
        if (damaged && pct(rng) < 3) cells = std::uniform_int_distribution<int>(0, curves)(rng);
        if (damaged && pct(rng) < 2) cells += 1 + pct(rng) % 5;
        for (int c = 0; c < cells; ++c) {
            if (c) s += "\t";
            const int kind = damaged ? pct(rng) : 99;
            const std::string t = std::to_string(r * 0.5), v = std::to_string(c + r * 0.01);
            if (kind < 2)
                s += "\t"; // empty cell
            else if (kind < 4)
                s += t + "\t" + v + ":" + std::to_string(1 + pct(rng) % 11);
            else if (kind < 5)
                s += std::to_string(r) + ",5\t1e1";
            else if (kind < 6 && pct(rng) < 5)
                s += std::string(85, '7'); // too long
            else if (kind < 7)
                s += t + "\tNaN"; // no number: counted, and where the first is
            else
                s += t + "\t" + v;
        }
        s += pct(rng) < 10 && damaged ? "\r\n" : "\n";
    }
    if (pct(rng) < 50) s.pop_back(); // a last line without its line feed
    return s;
}

struct Read {
    bool ok = false;
    std::string messages;
    std::string data;
};

Read ReadWith(const std::string& bytes, long long twoThreadCells) {
    SetTwoThreadTableCells(twoThreadCells);
    RunData d;
    RecordingMessages m;
    d.messages = &m;
    ReaderContext ctx{d, &m, nullptr};
    Read out;
    out.ok = ReadFlowCellPairTable(ctx, bytes);
    SetTwoThreadTableCells(1 << 20);
    for (const auto& e : m.entries)
        out.messages += e.text + "|";
    if (const CurveSet* raw = d.Stage(kRawStage)) {
        for (int c = 0; c < raw->Count(); ++c) {
            const size_t n = static_cast<size_t>(raw->Points(c));
            out.data += std::to_string(raw->Points(c)) + "/" +
                        std::to_string(d.raw.flowCell[static_cast<size_t>(c)]) + "/" +
                        std::to_string(d.raw.injection[static_cast<size_t>(c)]) + ":";
            out.data.append(reinterpret_cast<const char*>(raw->Times(c)), n * sizeof(double));
            out.data.append(reinterpret_cast<const char*>(raw->Responses(c)), n * sizeof(double));
            out.data.append(reinterpret_cast<const char*>(raw->HideCodes(c)), n * sizeof(int));
            out.data.append(reinterpret_cast<const char*>(raw->PointIndex(c)), n * sizeof(int));
        }
    }
    return out;
}

} // namespace

TEST(TwoThreadTable, ReadsEveryTableAsOneThreadDoes) {
    std::mt19937 rng(17);
    int twoThreaded = 0, failed = 0;
    for (int i = 0; i < 120; ++i) {
        const int curves = 1 + static_cast<int>(rng() % 40);
        const int rows = 2 + static_cast<int>(rng() % 200);
        const bool damaged = i % 4 != 0;
        const std::string table = Table(rng, curves, rows, i % 2 == 0, damaged);
        const Read one = ReadWith(table, 1LL << 62);
        const Read two = ReadWith(table, 0);
        ASSERT_EQ(two.ok, one.ok) << i;
        EXPECT_EQ(two.messages, one.messages) << i;
        EXPECT_TRUE(two.data == one.data) << i;
        twoThreaded += one.ok;
        failed += !one.ok;
    }
    // Both kinds of outcome were met.
    EXPECT_GT(twoThreaded, 60);
    EXPECT_GT(failed, 3);
}
