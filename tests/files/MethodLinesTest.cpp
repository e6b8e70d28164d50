/*
 * Tests the readers that split a method file into lines and fields: the line reader over a stream,
 * "key: value" splitting, the version number from the header line, the solvent line split by file
 * version, and the counted standards section. Each test feeds a string stream and checks what
 * comes back. The standards tests also check where the stream is left, because reading goes on
 * from the line after the section.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "files/MethodLines.h"

namespace corvella {
namespace {

// Collects every line the reader yields until Next returns false, so empty input gives an empty
// vector.
std::vector<std::string> Pieces(const std::string& bytes) {
    std::istringstream in(bytes);
    MethodLineReader reader(in);
    std::vector<std::string> out;
    std::string piece;
    while (reader.Next(piece)) out.push_back(piece);
    return out;
}

TEST(MethodLineReader, LongLinesComeBackWhole) {
    const std::string longLine(450, 'a');
    const auto p = Pieces("first\n" + longLine + "\r\nlast");
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[0], "first");
    EXPECT_EQ(p[1], longLine);
    EXPECT_EQ(p[2], "last"); // no line end after the last line
    // Only a line past the limit is cut, and the line after it still comes
    // next.
    const std::string huge(MethodLineReader::kMaxLineLength + 5000, 'h');
    // The huge line ends in "\r" alone: its first kMaxLineLength bytes are one piece, the rest is
    // dropped rather than returned as extra pieces, and "next" is the second of exactly two.
    const auto q = Pieces(huge + "\rnext\n");
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0], huge.substr(0, MethodLineReader::kMaxLineLength));
    EXPECT_EQ(q[1], "next");
}

TEST(MethodLineReader, AcceptsEveryLineEndAndKeepsEmptyLines) {
    // "c\n\n\r\nd" gives c, two empty lines, then d: "\r\n" counts as one line end, not a "\r" and
    // a "\n".
    EXPECT_EQ(Pieces("a\r\nb\rc\n\n\r\nd\n"),
              (std::vector<std::string>{"a", "b", "c", "", "", "d"}));
    // The length at which earlier versions cut lines makes no extra line.
    const std::string exact(199, 'x');
    // 199 characters plus "\r\n" must stay one line, with nothing split off.
    EXPECT_EQ(Pieces(exact + "\r\nnext\n"), (std::vector<std::string>{exact, "next"}));
    EXPECT_TRUE(Pieces("").empty());
    // Bytes of any value pass through.
    const std::string binary("a\0b\xff", 4);
    EXPECT_EQ(Pieces(binary + "\n"), (std::vector<std::string>{binary}));
}

TEST(KeyedLines, KeyIsFourCharactersAndValueStartsTwoAfterTheFirstColon) {
    KeyedLine kl;
    // The key is the first four characters and the value starts two past the first colon:
    // "Reference: 2" gives "Refe" and "2", "Ab:" keeps its whole three-character key, and "DMSO:x"
    // has its value start past the end, so it is empty.
    EXPECT_FALSE(SplitKeyedLine("no colon here", kl));
    ASSERT_TRUE(SplitKeyedLine("Reference: 2", kl));
    EXPECT_EQ(kl.key, "Refe");
    EXPECT_EQ(kl.value, "2");
    // Only the first colon counts, so the drive colon stays in the value.
    ASSERT_TRUE(SplitKeyedLine("Source: C:\\runs\\a.cvl", kl));
    EXPECT_EQ(kl.value, "C:\\runs\\a.cvl");
    ASSERT_TRUE(SplitKeyedLine("Ab:", kl));
    EXPECT_EQ(kl.key, "Ab:");
    EXPECT_EQ(kl.value, "");
    ASSERT_TRUE(SplitKeyedLine("DMSO:x", kl)); // no blank after the colon
    EXPECT_EQ(kl.value, "");
}

TEST(KeyedLines, VersionFromTheHeader) {
    // "1.10" reads as 110; a header without a readable number gives 0.
    EXPECT_EQ(MethodVersion("Corvella 1.10 Method File"), 110);
    EXPECT_EQ(MethodVersion("Corvella 1.00 Method File"), 100);
    EXPECT_EQ(MethodVersion("Corvella"), 0);
    EXPECT_EQ(MethodVersion("Corvella x.yz"), 0);
}

TEST(SolventLine, SplitsByTheFilesVersion) {
    SolventLine a = ParseSolventLine("20.00\t50.00\tlinear", 110);
    EXPECT_EQ(a.fields, 3);
    EXPECT_EQ(a.from, "20.00");
    EXPECT_EQ(a.to, "50.00");
    EXPECT_EQ(a.Degree(), 1);
    // Version 100 splits on commas into three fields, and the mode takes the rest of the line,
    // "50, poly2", whose degree is 2.
    SolventLine b = ParseSolventLine("20,5, 50, poly2", 100);
    EXPECT_EQ(b.fields, 3);
    EXPECT_EQ(b.from, "20");
    EXPECT_EQ(b.to, "5");
    EXPECT_EQ(b.mode, "50, poly2");
    EXPECT_EQ(b.Degree(), 2);
    // An older file read as a new one keeps its commas inside one field.
    SolventLine c = ParseSolventLine("20, 50, linear", 110);
    EXPECT_EQ(c.fields, 1);
    EXPECT_EQ(c.from, "20, 50, linear");
    EXPECT_EQ(c.Degree(), 2);
    // An empty first field counts as no fields; "10\t" counts one.
    SolventLine d = ParseSolventLine("\t50\tlinear", 110);
    EXPECT_EQ(d.fields, 0);
    SolventLine e = ParseSolventLine("10\t", 110);
    EXPECT_EQ(e.fields, 1);
}

TEST(StandardsSection, ReadsCountedValuesWithTheirStars) {
    std::istringstream in("1.5000\t2.2500\t3.0000\n0.1000*\t0.2000\t0.3000\r\n"
                          "\n-4*\t5\t6\nRejected:\n");
    // The five counts give each list's length, so the blank line is skipped and list 2 stays
    // empty; a starred value gets curve -2, an unstarred one -1, and two values carry stars.
    StandardsSection s = ReadStandardsSection(in, "3\t3\t0\t3\t0");
    ASSERT_TRUE(s.countsValid);
    ASSERT_TRUE(s.complete);
    ASSERT_EQ(s.lists[0].size(), 3u);
    EXPECT_DOUBLE_EQ(s.lists[0][1].response, 2.25);
    ASSERT_EQ(s.lists[1].size(), 3u);
    EXPECT_DOUBLE_EQ(s.lists[1][0].response, 0.1);
    EXPECT_EQ(s.lists[1][0].curve, -2);
    EXPECT_EQ(s.lists[1][1].curve, -1);
    EXPECT_EQ(s.lists[1][1].injection, -1);
    EXPECT_EQ(s.lists[1][1].screen, -1);
    EXPECT_TRUE(s.lists[2].empty());
    ASSERT_EQ(s.lists[3].size(), 3u);
    EXPECT_DOUBLE_EQ(s.lists[3][0].response, -4);
    EXPECT_EQ(s.lists[3][0].curve, -2);
    EXPECT_EQ(s.starred, 2);
    // The stream stands at the line after the section.
    std::string rest;
    std::getline(in, rest);
    EXPECT_EQ(rest, "Rejected:");
}

TEST(StandardsSection, TruncatedAndDamagedCountsAreReported) {
    // The second list ends one value short: counts are valid but the section is not complete.
    std::istringstream cut("1\t2\t3\n4\t5");
    StandardsSection s = ReadStandardsSection(cut, "3 3 0 0 0");
    EXPECT_TRUE(s.countsValid);
    EXPECT_FALSE(s.complete);
    EXPECT_EQ(s.lists[0].size(), 3u);
    EXPECT_EQ(s.lists[1].size(), 2u);

    std::array<int, 5> counts{};
    // Fewer than five counts, a negative one, one too large for an int, or words all fail; words
    // after the fifth count are ignored.
    EXPECT_FALSE(ParseStandardCounts("3 3 3", counts));
    EXPECT_FALSE(ParseStandardCounts("3 -1 3 0 0", counts));
    EXPECT_FALSE(ParseStandardCounts("3 99999999999 3 0 0", counts));
    EXPECT_FALSE(ParseStandardCounts("a b c d e", counts));
    EXPECT_TRUE(ParseStandardCounts(" 1\t2 3\t4 5 trailing", counts));
    EXPECT_EQ(counts, (std::array<int, 5>{1, 2, 3, 4, 5}));

    std::istringstream none("");
    StandardsSection bad = ReadStandardsSection(none, "x");
    EXPECT_FALSE(bad.countsValid);
    EXPECT_FALSE(bad.complete);
}

} // namespace
} // namespace corvella
