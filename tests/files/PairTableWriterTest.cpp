#include <gtest/gtest.h>

#include <sstream>

#include "data/Numbers.h"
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
