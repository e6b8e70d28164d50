#include <gtest/gtest.h>

#include <sstream>

#include "data/Numbers.h"
#include "data/TextReaders.h"
#include "files/PairTableWriter.h"

using namespace corvella;

// Times and responses keep three decimals at least and as many more as it
// takes to read back the very value; nothing is rounded away.
TEST(PairTableWriter, WritesEveryValueSoItReadsBackExactly) {
    RunData d;
    ASSERT_TRUE(d.AllocateStage(0, 1, 8));
    d.raw.flowCell[0] = 2;
    d.raw.injection[0] = 7;
    const double values[][2] = {{1.5, 12}, {0.1, 0.000123456789}, {2, -1e-30}, {3, 1e25}, {4.25, 0.3}};
    for (auto [t, r] : values) d.Stage(0)->Append(0, t, r, 0);
    std::ostringstream out;
    WriteFlowCellPairTable(out, d, 0, "261209");
    std::istringstream in(out.str());
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "261209a Fc=2 - 7_X\t261209a Fc=2 - 7_Y");
    std::vector<std::string> rows;
    while (std::getline(in, line) && !line.empty()) rows.push_back(line);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0], "1.500\t12.000");
    EXPECT_EQ(rows[1], "0.100\t0.000123456789");
    EXPECT_EQ(rows[4], "4.250\t0.300");
    for (size_t i = 0; i < rows.size(); ++i) {
        const size_t tab = rows[i].find('\t');
        EXPECT_EQ(ParseNumber(rows[i].substr(0, tab), -1), values[i][0]) << rows[i];
        EXPECT_EQ(ParseNumber(rows[i].substr(tab + 1), -1), values[i][1]) << rows[i];
        EXPECT_LT(rows[i].size(), 79u) << "a cell of the reader holds at most 78 characters";
    }
}

// Every cell the writer makes fits the reader's 78 characters: huge values
// go to exponent form before their fixed text with its three decimals would
// be too long. A response of 3.5e30 with hide code 16439296 made an 85
// character cell, and the whole table of a saved method failed to load.
TEST(PairTableWriter, CellsOfHugeValuesAndHideCodesStayReadable) {
    RunData d;
    const double values[][2] = {
        {3529536962784823207781094916096.0, 3529536965341344453553578573824.0},
        {-1.2345678901234567e31, -9.87654321012345e30},
        {1e22, -1e-300},
        {-0.00000000000012345678901234567, 123456789012345678.0}};
    const int codes[] = {16439296, -2147483647 - 1, 2147483647, 7};
    ASSERT_TRUE(d.AllocateStage(0, 1, 4));
    d.raw.flowCell[0] = 3;
    d.raw.injection[0] = 2;
    for (int j = 0; j < 4; ++j)
        d.Stage(0)->Append(0, values[j][0], values[j][1], codes[j]);
    std::ostringstream out;
    WriteFlowCellPairTable(out, d, 0, "260101");
    std::istringstream lines(out.str());
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line) && !line.empty())
        EXPECT_LE(line.size(), 78u) << line;

    RunData back;
    ReaderContext ctx{back, nullptr, nullptr};
    ASSERT_TRUE(ReadFlowCellPairTable(ctx, out.str()));
    const CurveSet* set = back.Stage(0);
    ASSERT_EQ(set->Points(0), 4);
    for (int j = 0; j < 4; ++j) {
        EXPECT_EQ(set->Times(0)[j], values[j][0]);
        EXPECT_EQ(set->Responses(0)[j], values[j][1]);
        EXPECT_EQ(set->HideCodes(0)[j], codes[j]);
    }
    EXPECT_EQ(back.raw.flowCell[0], 3);
}

// A curve whose title names no cycle has no injection (0). Written back as
// cycle "0" it read as a cycle of its own, numbered before the others, and
// every curve's injection (and so its concentration) moved by one in the
// method saved with its data.
TEST(PairTableWriter, ACurveOfNoInjectionKeepsEveryInjectionWhereItWas) {
    const std::string table = "x Fc=1 - 1_X\tx Fc=1 - _Y\tx Fc=2 - 4_X\tx Fc=2 - 4_Y\t"
                              "x Fc=1 - 9_X\tx Fc=1 - 9_Y\tx Fc=2 - 9_X\tx Fc=2 - 9_Y\n"
                              "0\t1\t0\t2\t0\t3\t0\t4\n10\t1.5\t10\t2.5\t10\t3.5\t10\t4.5\n";
    RunData first;
    ReaderContext read{first, nullptr, nullptr};
    ASSERT_TRUE(ReadFlowCellPairTable(read, table));
    ASSERT_EQ(first.raw.injection, (std::vector<int>{0, 1, 2, 2}));

    std::ostringstream out;
    WriteFlowCellPairTable(out, first, 0, "261210");
    EXPECT_EQ(out.str().substr(0, out.str().find('\t')), "261210a Fc=1 - _X");
    RunData back;
    ReaderContext again{back, nullptr, nullptr};
    ASSERT_TRUE(ReadFlowCellPairTable(again, out.str()));
    EXPECT_EQ(back.raw.injection, first.raw.injection);
    EXPECT_EQ(back.raw.flowCell, first.raw.flowCell);
}
