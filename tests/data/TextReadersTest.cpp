/*
 * Checks the plain-text readers in three parts. The first is how ParseNumber, ParseConcentration
 * and ReadNumber turn cell text into numbers. The second is how RecogniseFormat picks a layout
 * from the first line alone. The third is how ReadTextData turns each layout into stage 0 of a
 * RunData, with flow cells, injections, concentrations and hide codes for each curve. The Read
 * helper follows the loader's order: it recognises the first line, then reads the whole text with
 * the mask the recogniser set. Each test then checks the curves, or the message and caption a
 * refused or doubtful file records, and that a refused read leaves no stage 0.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "data/Numbers.h"
#include "data/TextReaders.h"

using namespace corvella;

namespace {

// Holds one run, its message record and the read's result, made fresh for each case.
struct Loaded {
    RunData data;
    RecordingMessages messages;
    bool ok = false;
};

// Recognises and reads bytes the way the loader does.
void Read(Loaded& l, const std::string& bytes) {
    // The run reports through the same record that the reader is given.
    l.data.messages = &l.messages;
    // Only the first line goes to the recogniser; with no line feed, find gives npos and substr
    // takes the whole text. The mask it sets, such as 3 or 7 for multi-channel keyword tables, is
    // passed on to the reader.
    size_t lf = bytes.find('\n');
    int mask = 0;
    DataFormat f = RecogniseFormat(std::string_view(bytes).substr(0, lf), &mask);
    ReaderContext ctx{l.data, &l.messages, nullptr};
    l.ok = ReadTextData(ctx, f, bytes, mask);
}

// Gives the text of the single message, or a count in angle brackets, so a failed expectation
// shows how many messages there were.
std::string OnlyMessage(const Loaded& l) {
    return l.messages.entries.size() == 1 ? l.messages.entries[0].text : "<" +
               std::to_string(l.messages.entries.size()) + " messages>";
}

// Pairs each time with its response for one curve of stage 0; the stage must already exist.
std::vector<std::pair<double, double>> Points(const RunData& d, int curve) {
    std::vector<std::pair<double, double>> p;
    const CurveSet* s = d.Stage(0);
    for (int j = 0; j < s->Points(curve); ++j) p.emplace_back(s->Times(curve)[j], s->Responses(curve)[j]);
    return p;
}

} // namespace

TEST(ParseNumber, ReadsBothDecimalPointsAndIgnoresUnits) {
    // A comma is a decimal point too, leading spaces are skipped, and text after the number, such
    // as a unit, is ignored.
    EXPECT_DOUBLE_EQ(ParseNumber("1,5", 0), 1.5);
    EXPECT_DOUBLE_EQ(ParseNumber("1.5", 0), 1.5);
    EXPECT_DOUBLE_EQ(ParseNumber("7 nM", 0), 7);
    EXPECT_DOUBLE_EQ(ParseNumber("  -3.2E-4 ", 0), -3.2e-4);
    EXPECT_DOUBLE_EQ(ParseNumber("12.5", 0), 12.5);
    EXPECT_DOUBLE_EQ(ParseNumber(".5", 0), 0.5);
    EXPECT_DOUBLE_EQ(ParseNumber("10uM", 0), 10);
}

// Spreadsheets, Python and R write exponents with a plus sign; that plus is
// the exponent's, every other plus still separates like a space.
TEST(ParseNumber, APlusAfterTheExponentsEIsItsSign) {
    EXPECT_DOUBLE_EQ(ParseNumber("1e+5", -7), 1e5);
    EXPECT_DOUBLE_EQ(ParseNumber("1.5E+02", -7), 150);
    EXPECT_DOUBLE_EQ(ParseNumber("-2.25e+03", -7), -2250);
    EXPECT_DOUBLE_EQ(ParseNumber("3,5E+1", -7), 35);
    EXPECT_DOUBLE_EQ(ParseNumber("1.E+2", -7), 100);
    EXPECT_DOUBLE_EQ(ParseNumber("+5", -7), 5);        // a leading plus separates
    EXPECT_DOUBLE_EQ(ParseNumber("1+5", -7), 1);       // so does one between digits
    EXPECT_DOUBLE_EQ(ParseNumber("2e+5 RU", -7), 2e5);
    EXPECT_EQ(ParseNumber("e+5", -7), -7);             // no number before the e
    EXPECT_EQ(ParseNumber("1e+", -7), -7);             // no digit after the plus
    EXPECT_EQ(ParseNumber("1e++5", -7), -7);
    // ParseConcentration also reads E+ before it applies the unit: 15 times 1e-6.
    EXPECT_DOUBLE_EQ(ParseConcentration("1.5E+01uM"), 15e-6);
}

TEST(ParseNumber, GivesTheDefaultForWhatIsNotANumber) {
    EXPECT_EQ(ParseNumber("abc", -7), -7);
    EXPECT_EQ(ParseNumber("", -7), -7);
    EXPECT_EQ(ParseNumber("-", -7), -7);
    // Two decimal points, or a comma and a point together, do not make a number.
    EXPECT_EQ(ParseNumber("1.2.3", -7), -7);
    EXPECT_EQ(ParseNumber("1,234.5", -7), -7);
    // A value beyond the range of double gives the default, as does a run of 5000 digits followed
    // by text.
    EXPECT_EQ(ParseNumber("1e999", -7), -7);
    EXPECT_EQ(ParseNumber(std::string(5000, '9') + "x", -7), -7);
}

TEST(ParseConcentration, UnitsAndMarkers) {
    // Marker texts map to negative codes: --- and X give -2, dmso and D give -1.
    EXPECT_EQ(ParseConcentration("---"), -2);
    EXPECT_EQ(ParseConcentration("X"), -2);
    EXPECT_EQ(ParseConcentration("dmso"), -1);
    EXPECT_EQ(ParseConcentration("D"), -1);
    EXPECT_DOUBLE_EQ(ParseConcentration("10nM"), 10 * 1e-9);
    EXPECT_DOUBLE_EQ(ParseConcentration("5 mM"), 5 * 0.001);
    EXPECT_DOUBLE_EQ(ParseConcentration("2uM"), 2e-6); // u wins over the m of the unit
    EXPECT_DOUBLE_EQ(ParseConcentration("680uM"), 680 * 1e-6);
    EXPECT_DOUBLE_EQ(ParseConcentration("3pM"), 3e-12);
    // With no unit the number stands as written, and an empty text gives 0.
    EXPECT_DOUBLE_EQ(ParseConcentration("1.0"), 1.0);
    EXPECT_EQ(ParseConcentration(""), 0);
}

TEST(RecogniseFormat, FirstTestThatHoldsWins) {
    int mask = -1;
    EXPECT_EQ(RecogniseFormat("Corvella 1.10 Method File"), DataFormat::MethodFile);
    EXPECT_EQ(RecogniseFormat("Version 3 export"), DataFormat::Version3Table);
    // The character after "3.4" sets the mask: a space gives 0 and the paired layout.
    EXPECT_EQ(RecogniseFormat("Vers 3.4 Data", &mask), DataFormat::KeywordTable);
    EXPECT_EQ(mask, 0);
    // A 3 or a 7 there gives the multi-channel layout with that digit as the mask, while 1 and 4
    // keep the paired layout.
    EXPECT_EQ(RecogniseFormat("Vers 3.43Data", &mask), DataFormat::KeywordTableMulti);
    EXPECT_EQ(mask, 3);
    EXPECT_EQ(RecogniseFormat("Vers 3.41Data", &mask), DataFormat::KeywordTable);
    EXPECT_EQ(RecogniseFormat("Vers 3.44Data", &mask), DataFormat::KeywordTable);
    EXPECT_EQ(RecogniseFormat("Vers 3.47Data", &mask), DataFormat::KeywordTableMulti);
    EXPECT_EQ(mask, 7);
    EXPECT_EQ(RecogniseFormat("Vers 3.2"), DataFormat::KeywordTable);
    // Too short for position 7: not a keyword table, and it has letters.
    EXPECT_EQ(RecogniseFormat("Vers 3"), DataFormat::TitledPairTable);
    // These leading bytes mark a run file whatever follows them.
    EXPECT_EQ(RecogniseFormat(std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1rest", 12)),
              DataFormat::RunFile);
    // Both "Fc=1" and a bare "FC" make a flow-cell pair table.
    EXPECT_EQ(RecogniseFormat("time\tFc=1 resp"), DataFormat::FlowCellPairTable);
    EXPECT_EQ(RecogniseFormat("a FC b"), DataFormat::FlowCellPairTable);
    EXPECT_EQ(RecogniseFormat("time\tresponse"), DataFormat::TitledPairTable);
    // A line of numbers alone, with exponents and signs, is a bare table; any other letters make
    // it a titled one.
    EXPECT_EQ(RecogniseFormat("1.5e-3\t12"), DataFormat::BarePairTable);
    EXPECT_EQ(RecogniseFormat("1.5E-3\t-12\r"), DataFormat::BarePairTable);
}

TEST(FlowCellPairTable, TitlesGiveFlowCellsAndInjectionsInOrderOfAppearance) {
    Loaded l;
    // The titles Fc=2, Fc=3 and Fc=1 give the flow cells, and cycles 7, 7 and 12 give injections
    // 1, 1 and 2 in order of first appearance. The cell 2.5:3 is response 2.5 with hide code 3,
    // and a cell without a colon gets hide code 0.
    Read(l, "x Fc=2 - 7_X\tx Fc=2 - 7_Y\tx Fc=3 - 7_X\tx Fc=3 - 7_Y\tx Fc=1 - 12_X\tx Fc=1 - 12_Y\n"
            "0\t1\t0\t2\t0\t3\n"
            "1\t1.5\t1\t2.5:3\t1\t3.5\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    const CurveSet* s = l.data.Stage(0);
    ASSERT_EQ(s->Count(), 3);
    EXPECT_EQ(l.data.raw.flowCell, (std::vector<int>{2, 3, 1}));
    EXPECT_EQ(l.data.raw.injection, (std::vector<int>{1, 1, 2}));
    EXPECT_EQ(s->Points(1), 2);
    EXPECT_EQ(s->HideCodes(1)[1], 3);
    EXPECT_EQ(s->Responses(1)[1], 2.5);
    EXPECT_EQ(s->HideCodes(0)[1], 0);
}

TEST(FlowCellPairTable, ReferenceSubtractedTitlesKeepTheirCycles) {
    Loaded l;
    // In Fc=2-1 the flow cell is the 2 after Fc=, and the -1 does not become the cycle, so cycles
    // 15, 15 and 16 give injections 1, 1 and 2.
    Read(l, "Fc=2-1 - 15_X\tFc=2-1 - 15_Y\tFc=3-1 - 15_X\tFc=3-1 - 15_Y\tFc=2-1 - 16_X\tFc=2-1 - 16_Y\n"
            "0\t1\t0\t2\t0\t3\n"
            "1\t1.5\t1\t2.5\t1\t3.5\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(l.data.raw.flowCell, (std::vector<int>{2, 3, 2}));
    EXPECT_EQ(l.data.raw.injection, (std::vector<int>{1, 1, 2}));
    // A dash right before the digits is still the cycle's sign, as before.
    Loaded negative;
    // Cycles -4 and 4 are different, so they give two injections.
    Read(negative, "Fc=2 - -4_X\tFc=2 - -4_Y\tFc=1 - 4_X\tFc=1 - 4_Y\n0\t1\t0\t2\n1\t1\t1\t2\n");
    ASSERT_TRUE(negative.ok) << OnlyMessage(negative);
    EXPECT_EQ(negative.data.raw.injection, (std::vector<int>{1, 2}));
}

// Every text layout reads "E+" exponents, as spreadsheets write them.
TEST(PairTables, EveryLayoutReadsPlusSignedExponents) {
    // The rows use E+ exponents and one comma decimal, and want is what every layout must read
    // from them.
    const std::string rows = "1.0E+00\t1.5E+02\n2.0E+00\t-2.5E+01\n3e+0\t1,25e+1\n";
    const std::vector<std::pair<double, double>> want = {{1, 150}, {2, -25}, {3, 12.5}};
    struct Layout {
        const char* name;
        std::string head;
    };
    const Layout layouts[] = {
        {"flow-cell pair", "Fc=2 - 7_X\tFc=2 - 7_Y\n"},
        {"titled pair", "time\tresp\n"},
        {"bare pair", ""},
        {"version 3", "Version 3\nl2\nl3\nX\tA\ns1 1.0E+00\n"},
        {"keyword paired", "Vers 3.4 Data\nConc\t1.0E-06\nTime\tR1\n"},
    };
    for (const Layout& layout : layouts) {
        Loaded l;
        Read(l, layout.head + rows);
        ASSERT_TRUE(l.ok) << layout.name << ": " << OnlyMessage(l);
        EXPECT_EQ(Points(l.data, 0), want) << layout.name;
    }
    Loaded v3;
    Read(v3, std::string(layouts[3].head) + rows);
    EXPECT_EQ(v3.data.raw.fileConcentration[0], 1);
    // The multi-channel keyword layout: a time column, then one column per
    // channel (channels 1 and 2 here; the first is read).
    Loaded multi;
    // The 9s in Ch2 are never read.
    Read(multi, "Vers 3.43Data\nTime\tCh1\tCh2\n1.0E+00\t1.5E+02\t9E+0\n2.0E+00\t-2.5E+01\t9\n"
                "3e+0\t1,25e+1\t9\n");
    ASSERT_TRUE(multi.ok) << OnlyMessage(multi);
    EXPECT_EQ(Points(multi.data, 0), want);
}

TEST(FlowCellPairTable, RaggedRowsAndEmptyCells) {
    Loaded l;
    // The row "1\t11" gives a point to curve 1 only and "\t\t2\t22" to curve 2 only: missing or
    // empty cells add no point rather than a zero. The last row has no line feed.
    Read(l, "Fc=1 - 1_X\tFc=1 - 1_Y\tFc=2 - 1_X\tFc=2 - 1_Y\n"
            "0\t10\t0\t20\n"
            "1\t11\n"
            "\t\t2\t22\n"
            "3\t13\t3\t23");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(Points(l.data, 0), (std::vector<std::pair<double, double>>{{0, 10}, {1, 11}, {3, 13}}));
    EXPECT_EQ(Points(l.data, 1), (std::vector<std::pair<double, double>>{{0, 20}, {2, 22}, {3, 23}}));
}

TEST(PairTables, CellLengthLimit) {
    // 78 characters before the terminator are fine, 79 are not.
    std::string t(39, '1'), r(38, '2');
    Loaded ok;
    Read(ok, "a\tb\n" + t + "\t" + r + "\n1\t2\n");
    EXPECT_TRUE(ok.ok) << OnlyMessage(ok);
    Loaded bad;
    Read(bad, "a\tb\n" + t + "\t" + r + "2\n1\t2\n");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(OnlyMessage(bad), "Unreadable format");
    EXPECT_EQ(bad.messages.entries[0].caption, "File Read Error");
    EXPECT_FALSE(bad.data.HasStage(0)); // a failed read leaves the data set empty
}

TEST(PairTables, LastLineWithoutLineFeedIsARow) {
    Loaded l;
    // Both the titled and the bare table count a last line that has no line feed.
    Read(l, "t\tr\n0\t1\n2\t3");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(Points(l.data, 0), (std::vector<std::pair<double, double>>{{0, 1}, {2, 3}}));
    Loaded bare;
    Read(bare, "0\t5\n1\t6\n2\t7");
    ASSERT_TRUE(bare.ok) << OnlyMessage(bare);
    EXPECT_EQ(bare.data.Stage(0)->Points(0), 3);
}

TEST(PairTables, CountLineFaults) {
    Loaded odd;
    // Three titles cannot form pairs. A single data row is too few and gets its own text and
    // caption. A title line with no line feed is refused.
    Read(odd, "a\tb\tc\n1\t2\n3\t4\n");
    EXPECT_EQ(OnlyMessage(odd), "Unreadable format");
    Loaded fewRows;
    Read(fewRows, "a\tb\n1\t2\n");
    EXPECT_EQ(OnlyMessage(fewRows), "Poorly formated file");
    EXPECT_EQ(fewRows.messages.entries[0].caption, "Load Error");
    Loaded noLineFeed;
    Read(noLineFeed, "a\tb");
    EXPECT_EQ(OnlyMessage(noLineFeed), "Unreadable format");
}

TEST(PairTables, TitledAndBareNumberCurvesFromOne) {
    Loaded titled;
    // Titles without Fc= give flow cell 0 and number the pairs 1 and 2 as injections. The cell 4:2
    // is response 4 with hide code 2, and CR LF ends are accepted.
    Read(titled, "time\tresp\ttime\tresp\r\n0\t1\t0\t2\r\n1\t3\t1\t4:2\r\n");
    ASSERT_TRUE(titled.ok) << OnlyMessage(titled);
    EXPECT_EQ(titled.data.raw.injection, (std::vector<int>{1, 2}));
    EXPECT_EQ(titled.data.raw.flowCell, (std::vector<int>{0, 0}));
    EXPECT_EQ(Points(titled.data, 1), (std::vector<std::pair<double, double>>{{0, 2}, {1, 4}}));
    EXPECT_EQ(titled.data.Stage(0)->HideCodes(1)[1], 2);

    // The first line of a bare table is data too, and so is every other line.
    Loaded bare;
    Read(bare, "0\t5\n1\t6\n2\t7\n");
    ASSERT_TRUE(bare.ok) << OnlyMessage(bare);
    EXPECT_EQ(Points(bare.data, 0),
              (std::vector<std::pair<double, double>>{{0, 5}, {1, 6}, {2, 7}}));
}

TEST(PairTables, SpacesSeparateTimeAndResponseAndBadNumbersReadAsZero) {
    Loaded l;
    // In "1 2" a space separates time from response; "abc" reads as 0, and the one bad cell is
    // reported by line and column.
    Read(l, "t\tr\n1 2\n3\tabc\n5\t6\n");
    ASSERT_TRUE(l.ok);
    EXPECT_EQ(Points(l.data, 0), (std::vector<std::pair<double, double>>{{1, 2}, {3, 0}, {5, 6}}));
    EXPECT_EQ(OnlyMessage(l), "1 cells are not numbers and were read as 0; the first is on line 3, column 2");
}

TEST(Version3Table, LabelsAndConcentrationsOnLineFive) {
    Loaded l;
    Read(l, "Version 3\nline2\nline3\nX\tA\tB\tC\tD\tE\n"
            "s1 1e-6\ts2\t2.5e-6\ts3 0\n"
            "0\t1\t0\t2\t0\t3\n"
            "1\t1.1\t1\t2.1\t1\t3.1\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(l.data.Stage(0)->Count(), 3);
    EXPECT_EQ(l.data.raw.fileConcentration, (std::vector<double>{1e-6, 2.5e-6, 0}));
    EXPECT_EQ(l.data.raw.flowCell, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(l.data.raw.injection, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Points(l.data, 2), (std::vector<std::pair<double, double>>{{0, 3}, {1, 3.1}}));

    Loaded missingPair;
    Read(missingPair, "Version 3\nl2\nl3\nX\tA\tB\tC\n s1 1e-6 s2\n\n\n");
    EXPECT_EQ(OnlyMessage(missingPair), "Unreadable format");
    Loaded shortFile;
    Read(shortFile, "Version 3\nl2\n");
    EXPECT_EQ(OnlyMessage(shortFile), "Unreadable format");
}

TEST(KeywordTable, PairedLayoutWithKeywords) {
    Loaded l;
    // Conc gives one concentration per curve, Flow sets flowRate, other lines are passed over, and
    // the Time line is the title row.
    Read(l, "Vers 3.4 Data\n"
            "Conc\t1e-6\t0\n"
            "Flow\t30\n"
            "Other line\n"
            "Time\tR1\tTime\tR2\n"
            "0\t1\t0\t2\n"
            "1\t3\t1\t4\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(l.data.raw.fileConcentration, (std::vector<double>{1e-6, 0}));
    EXPECT_EQ(l.data.flowRate, 30);
    EXPECT_EQ(Points(l.data, 1), (std::vector<std::pair<double, double>>{{0, 2}, {1, 4}}));
}

TEST(KeywordTable, KeywordFaults) {
    Loaded emptyValue;
    // An empty value between tabs on the Conc line is an error, while a Conc line with no tab at
    // all is passed over.
    Read(emptyValue, "Vers 3.4\nConc\t\t1\nTime\tA\tTime\tB\n1\t2\t3\t4\n5\t6\t7\t8\n");
    EXPECT_EQ(OnlyMessage(emptyValue), "Error in concs");
    Loaded noTab;
    Read(noTab, "Vers 3.4\nConc\nTime\tA\n1\t2\n5\t6\n");
    EXPECT_TRUE(noTab.ok) << OnlyMessage(noTab);
    Loaded noTime;
    Read(noTime, "Vers 3.4\nConc\t1\n");
    EXPECT_EQ(OnlyMessage(noTime), "Unreadable format");
    // "TTime" is not found: the search never backs up.
    Loaded ttime;
    Read(ttime, "Vers 3.4\nTTime\tA\n1\t2\n3\t4\n");
    EXPECT_EQ(OnlyMessage(ttime), "Unreadable format");
    Loaded evenTabs;
    // Two tabs give three columns, which cannot form Time and response pairs.
    Read(evenTabs, "Vers 3.4\nTime\tA\tB\n1\t2\t3\n1\t2\t3\n");
    EXPECT_EQ(OnlyMessage(evenTabs), "Unreadable format");
}

TEST(KeywordTable, MultiChannelReadsTheLowestChannel) {
    Loaded l;
    // There is one group of Time, Ch1 and Ch2 per curve, so 6 titles give 2 curves, of which only
    // Ch1 is read. The last row fills only the first group.
    Read(l, "Vers 3.43\n"
            "Time\tCh1\tCh2\tTime\tCh1\tCh2\n"
            "0\t10\t100\t0\t20\t200\n"
            "1\t11\t101\t1\t\t201\n"
            "2\t12\t102\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(l.data.Stage(0)->Count(), 2);
    EXPECT_EQ(Points(l.data, 0),
              (std::vector<std::pair<double, double>>{{0, 10}, {1, 11}, {2, 12}}));
    // A missing channel-1 value adds no point.
    EXPECT_EQ(Points(l.data, 1), (std::vector<std::pair<double, double>>{{0, 20}}));
}

TEST(KeywordTable, ATableWhoseCurvesHoldNoPointIsRefused) {
    // Rows with no value of the channel read, or empty lines: curves
    // without a point are no run to process (saved with a method, they
    // could not be read back), nor is a file that ends on its title line.
    const std::pair<const char*, const char*> cases[] = {
        {"Vers 3.43\nTime\tCh1\tCh2\tTime\tCh1\tCh2\n0\t\t1\t0\t\t2\n1\t\t1\n",
         "Unreadable format"},
        {"Vers 3.43\nTime\tCh1\tCh2\tTime\tCh1\tCh2\n\n\n\n", "Unreadable format"},
        {"Vers 3.43\nTime\tCh1\tCh2\tTime\tCh1\tCh2", "Unreadable format"},
    };
    // In the first case Ch1 is empty on every row, the second holds only empty lines, and the
    // third has nothing after its title.
    for (const auto& [text, says] : cases) {
        Loaded l;
        Read(l, text);
        EXPECT_FALSE(l.ok) << text;
        EXPECT_EQ(OnlyMessage(l), says) << text;
    }
}

// The one-pass reading of plain decimal cells must give exactly what the
// general conversion gives, digit for digit.
TEST(PairTables, PlainDecimalsReadExactlyAsTheGeneralConversion) {
    // A fixed seed makes the 4000 tokens the same on every run.
    std::mt19937_64 rng(99);
    std::vector<std::string> tokens;
    for (int i = 0; i < 4000; ++i) {
        std::string t;
        if (rng() % 3 == 0) t += '-';
        int intDigits = static_cast<int>(rng() % 10);
        // With no integer digits there is at least one fraction digit, so no token is only "." or
        // "-.".
        int fracDigits = static_cast<int>(rng() % 12) + (intDigits == 0 ? 1 : 0);
        for (int d = 0; d < intDigits; ++d) t += static_cast<char>('0' + rng() % 10);
        // A point follows when there are fraction digits, and half the time otherwise, giving
        // forms such as "12.".
        if (fracDigits || rng() % 2) t += '.';
        for (int d = 0; d < fracDigits; ++d) t += static_cast<char>('0' + rng() % 10);
        tokens.push_back(t);
    }
    std::string text = "t\tr\n";
    // Consecutive tokens form the rows: 2000 rows under one title line.
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) text += tokens[i] + "\t" + tokens[i + 1] + "\n";
    Loaded l;
    Read(l, text);
    ASSERT_TRUE(l.ok);
    const CurveSet* s = l.data.Stage(0);
    int j = 0;
    for (size_t i = 0; i + 1 < tokens.size(); i += 2) {
        double t = ParseNumber(tokens[i], 0), r = ParseNumber(tokens[i + 1], 0);
        ASSERT_LT(j, s->Points(0));
        EXPECT_EQ(s->Times(0)[j], t) << tokens[i];
        EXPECT_EQ(s->Responses(0)[j], r) << tokens[i + 1];
        // Equality alone would let -0 match 0, so the sign bit is checked too; tokens such as -0.0
        // must keep their negative zero.
        EXPECT_EQ(std::signbit(s->Times(0)[j]), std::signbit(t)) << tokens[i];
        ++j;
    }
}

// Texts that hold no number read as the default, and say so to the readers
// that count them; every text that is a number reads as ParseNumber reads it.
TEST(ReadNumber, SaysWhetherTheTextHeldANumber) {
    double v = -7;
    // Not-a-number, infinities, overflow, empty texts and incomplete numbers fail and leave v as
    // it was.
    for (const char* text : {"NaN", "nan", "inf", "-Infinity", "1e400", "-1e400", "abc", "", "-", "e5", "1e+"}) {
        EXPECT_FALSE(ReadNumber(text, v)) << text;
        EXPECT_EQ(v, -7) << text;
        EXPECT_EQ(ParseNumber(text, -3), -3) << text;
    }
    for (const char* text : {"0", "1,5", " 7 nM", "-3.2E-4", "1.5E+02", "10uM", "0.000"}) {
        ASSERT_TRUE(ReadNumber(text, v)) << text;
        EXPECT_EQ(v, ParseNumber(text, -3)) << text;
    }
}

TEST(TextReaders, CellsThatAreNoNumbersReadAsZeroAndAreCounted) {
    Loaded l;
    Read(l, "Time\tResp\tTime\tResp\n"
            "0\t1\t0\t2\n"
            "1\tNaN\t1\t3\n"
            "2\t4\tinf\t1e400\n"
            "abc\t5\t3\t6\n");
    ASSERT_TRUE(l.ok) << OnlyMessage(l);
    EXPECT_EQ(Points(l.data, 0), (std::vector<std::pair<double, double>>{{0, 1}, {1, 0}, {2, 4}, {0, 5}}));
    EXPECT_EQ(Points(l.data, 1), (std::vector<std::pair<double, double>>{{0, 2}, {1, 3}, {0, 0}, {3, 6}}));
    ASSERT_EQ(l.messages.entries.size(), 1u);
    EXPECT_EQ(l.messages.entries[0].text,
              "4 cells are not numbers and were read as 0; the first is on line 3, column 2");
    EXPECT_EQ(l.messages.entries[0].caption, "File Read Error");
    EXPECT_EQ(l.messages.entries[0].icon, MessageIcon::Warning);

    // The multi-channel layout counts its time and loaded channel's cells.
    Loaded multi;
    Read(multi, "Vers 3.43\nTime\tc1\tc2\n0\t1\t9\n1\tx\t9\n");
    ASSERT_TRUE(multi.ok) << OnlyMessage(multi);
    EXPECT_EQ(OnlyMessage(multi), "1 cells are not numbers and were read as 0; the first is on line 4, column 2");

    // A clean table says nothing.
    Loaded clean;
    Read(clean, "Time\tResp\n0\t1\n1\t2.5e-3\n");
    ASSERT_TRUE(clean.ok);
    EXPECT_TRUE(clean.messages.entries.empty());
}

// Files that are no table but whose first line makes them a titled or bare
// pair table: a process status listing, a log, a single line of numbers.
TEST(TextReaders, PairTablesWithoutTwoRowsOfNumberPairsAreRefused) {
    // A status listing whose few longer lines hold number pairs past their
    // first cells, which a row read from inside the line would pick up.
    const char* status = "Name:\tcat\nUmask:\t0022\nState:\tR (running)\nTgid:\t4242\n"
                         "Uid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nFDSize:\t64\nGroups:\t\n";
    // Each text reads as a titled or bare table by its first line and is still refused. The titled
    // table has only one row of numbers before a text row, and the bare one has a single row
    // followed by empty lines.
    for (const char* text : {status, "Name:\tcat\nUmask:\t0022\nState:\tR (running)\nTgid:\t4242\n",
                             "10:00:01\tstart run\n10:00:02\tloading file\n10:00:05\tdone\n",
                             "Time\tResp\n0\t1\nend\tof\n",
                             "1\t2\n\n\n"}) {
        Loaded l;
        Read(l, text);
        EXPECT_FALSE(l.ok) << text;
        EXPECT_EQ(OnlyMessage(l), "Unreadable format") << text;
        EXPECT_FALSE(l.data.HasStage(0)) << text;
    }
    Loaded two;
    Read(two, "Time\tResp\n0\t1\n1\t2\n");
    EXPECT_TRUE(two.ok);
    // A row longer than the titles still counts where it begins.
    Loaded longer;
    // The first row has four cells under two titles, and its first two cells still give the point
    // 0, 1.
    Read(longer, "Time\tResp\n0\t1\t5\t6\n1\t2\n2\t3\n");
    EXPECT_TRUE(longer.ok) << OnlyMessage(longer);
    // The program writes flow-cell tables of curves with one point.
    Loaded single;
    // One data row and an empty line are accepted here, unlike the titled and bare tables above.
    Read(single, "x Fc=1 - 3_X\tx Fc=1 - 3_Y\n0.000\t1.000\n\n");
    EXPECT_TRUE(single.ok) << OnlyMessage(single);
}

TEST(TextReaders, FlowCellsPastFourInATitleAreRefusedByName) {
    Loaded l;
    // Flow cell 1234 is refused: the message quotes the Y title of its pair, the caption is File
    // Read Error, and no stage 0 is kept.
    Read(l, "a Fc=1 - 3_X\ta Fc=1 - 3_Y\tb Fc=1234 - 3_X\tb Fc=1234 - 3_Y\n0\t1\t0\t2\n1\t2\t1\t3\n");
    EXPECT_FALSE(l.ok);
    EXPECT_EQ(OnlyMessage(l), "Flow cell 1234 in the title \"b Fc=1234 - 3_Y\" is not one of 1 to 4");
    EXPECT_EQ(l.messages.entries[0].caption, "File Read Error");
    EXPECT_FALSE(l.data.HasStage(0));

    Loaded five;
    Read(five, "Fc=5 - 3_X\tFc=5 - 3_Y\n0\t1\n1\t2\n");
    EXPECT_FALSE(five.ok);
    EXPECT_EQ(OnlyMessage(five), "Flow cell 5 in the title \"Fc=5 - 3_Y\" is not one of 1 to 4");

    // Flow cells 1 to 4, and a reference-subtracted pair, still read.
    Loaded good;
    // Fc=4 is accepted, and Fc=2-1 reads as flow cell 2; its cycle 7 comes after 3, so it is
    // injection 2.
    Read(good, "Fc=4 - 3_X\tFc=4 - 3_Y\tFc=2-1 - 7_X\tFc=2-1 - 7_Y\n0\t1\t0\t1\n1\t2\t1\t2\n");
    ASSERT_TRUE(good.ok) << OnlyMessage(good);
    EXPECT_EQ(good.data.raw.flowCell[0], 4);
    EXPECT_EQ(good.data.raw.flowCell[1], 2);
    EXPECT_EQ(good.data.raw.injection[1], 2);
}
