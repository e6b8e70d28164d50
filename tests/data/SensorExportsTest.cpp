// The biolayer instrument's exports and the cycle-titled pair table, read
// from bytes: what is recognised, how sensors map onto flow cells and
// injections, and what a damaged file says.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "data/ReadWarnings.h"
#include "data/RunData.h"
#include "data/SensorExports.h"
#include "data/TextReaders.h"

using namespace corvella;

namespace {

std::string Results(const std::string& conc, const std::string& start, const std::string& rows,
                    const char* end = "\r\n") {
    std::string s = "Conc1\t" + conc + "\t" + end + "Kobs\t0.00027\t" + end + "Start1\t" + start +
                    "\t" + end + "Stop1\t1559.8\t" + end + "Time1\tData1\tFit1\t" + end;
    // Splits rows on line feeds. When no line feed is left, find gives npos, substr takes the rest
    // and at jumps to the end. An empty rows string adds no data line, which is how the no-rows
    // case below is built.
    for (size_t at = 0; at < rows.size();) {
        size_t lf = rows.find('\n', at);
        s += rows.substr(at, lf - at) + "\t0\t" + end;
        at = lf == std::string::npos ? rows.size() : lf + 1;
    }
    return s;
}

// Copies the floats' bytes in host order and base64-encodes them, three bytes to four characters,
// padding a short last group with '='. Two floats are 8 bytes: groups start at 0, 3 and 6, the
// last holds 2 bytes, so the result is 12 characters ending in one '='.
std::string Base64Floats(const std::vector<float>& v) {
    static const char* d = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes(v.size() * 4, '\0');
    if (!v.empty()) std::memcpy(bytes.data(), v.data(), bytes.size()); // the test machine is little-endian
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t a = uint8_t(bytes[i]), b = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0,
                 c = i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0;
        uint32_t x = a << 16 | b << 8 | c;
        out += d[x >> 18 & 63];
        out += d[x >> 12 & 63];
        out += i + 1 < bytes.size() ? d[x >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? d[x & 63] : '=';
        if (i % 30 == 27) out += "\n";
    }
    return out;
}

// Builds one Step element whose Points attributes are the vectors' lengths; the damaged-file cases
// later edit one to disagree with the data. The default concentration of -1 is what the tests
// expect to read as no known concentration.
std::string Step(const std::string& type, const std::vector<float>& t, const std::vector<float>& r,
                 const std::string& conc = "-1", const std::string& unit = "nM",
                 const std::string& sample = "S") {
    return "<Step><CommonData><SampleID>" + sample + "</SampleID><MolarConcentration>" + conc +
           "</MolarConcentration><MolarConcUnits>" + unit +
           "</MolarConcUnits><StartTime>0</StartTime></CommonData><StepType>" + type +
           "</StepType><AssayXData Points=\"" + std::to_string(t.size()) + "\">" + Base64Floats(t) +
           "</AssayXData><AssayYData Points=\"" + std::to_string(r.size()) + "\">" + Base64Floats(r) +
           "</AssayYData></Step>\n";
}

// Wraps steps in an XML declaration, a comment and an ExperimentResults root holding the
// SensorName; the recogniser needs the declaration, since the bare root below is refused.
std::string Raw(const std::string& sensor, const std::string& steps) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<!-- instrument export -->\n"
           "<ExperimentResults><ExperimentInfo><SensorName>" +
           sensor + "</SensorName></ExperimentInfo><KineticsData>" + steps +
           "</KineticsData></ExperimentResults>";
}

struct Loaded {
    RunData data;
    SensorSamples samples;
    RecordingMessages messages;
    bool ok = false;
};

// The same message record goes on the request and on the run, so anything either side reports
// lands in one list; leaving columns empty gives no choice of columns.
void Load(Loaded& l, const std::vector<NamedBytes>& files, SensorFileKind kind,
          std::vector<int> columns = {}) {
    SensorLoadRequest rq;
    rq.columns = std::move(columns);
    rq.messages = &l.messages;
    l.data.messages = &l.messages;
    l.ok = ReadSensorFiles(l.data, files, kind, rq, l.samples);
}

std::string Said(const RecordingMessages& m) {
    std::string s;
    for (const auto& e : m.entries) s += e.caption + ": " + e.text + "\n";
    return s;
}

} // namespace

TEST(SensorExports, RecognisedByContentNotByFirstLineAlone) {
    const std::string results = Results("1E-06", "360", "360\t0\n360.2\t-0.00029199");
    EXPECT_TRUE(LooksLikeSensorResults(results));
    // "Conc1" alone, or the data header past the 20th line, is some other table.
    EXPECT_FALSE(LooksLikeSensorResults("Conc1\t5\nTime\tResp\n1\t2\n"));
    std::string late = "Conc1\t1\n";
    for (int i = 0; i < 20; ++i) late += "Other\t1\n";
    EXPECT_FALSE(LooksLikeSensorResults(late + "Time1\tData1\tFit1\n1\t2\t3\n"));

    EXPECT_TRUE(LooksLikeSensorRawXml(Raw("A1", "")));
    // A leading byte-order mark and a DOCTYPE between the declaration and the root are still
    // accepted. The next three cases show that the root's name must match exactly, that the
    // declaration is required, and that an unclosed comment is refused.
    EXPECT_TRUE(LooksLikeSensorRawXml("\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE x><ExperimentResults/>"));
    EXPECT_FALSE(LooksLikeSensorRawXml("<?xml version=\"1.0\"?><ExperimentResultsX/>"));
    EXPECT_FALSE(LooksLikeSensorRawXml("<ExperimentResults/>"));
    EXPECT_FALSE(LooksLikeSensorRawXml("<?xml version=\"1.0\"?><!-- unterminated"));

    EXPECT_EQ(RecogniseFormat("Cycle: 15  AE.A244  1.562_X\tCycle: 15  AE.A244  1.562_Y"),
              DataFormat::CycleTable);
    // The flow-cell rule would take it for a flow-cell table: the cycle rule comes first.
    EXPECT_EQ(RecogniseFormat("Cycle: 1  Fc=2  A  0_X\tCycle: 1  Fc=2  A  0_Y"), DataFormat::CycleTable);
    // Without the exact word "Cycle:" the cycle rule does not hold, and the Fc= rule takes the
    // line.
    EXPECT_EQ(RecogniseFormat("Cyc: 1 Fc=2_X"), DataFormat::FlowCellPairTable);
}

TEST(SensorExports, PlatePositionsAndFileNames) {
    int row = 0, col = 0;
    // Letters A to H, in either case, give rows 1 to 8 and the number gives columns 1 to 12. The
    // loop shows that a leading zero, column 0 or 13, trailing text, an empty name and two letters
    // are all refused.
    EXPECT_TRUE(SensorWell("A2", row, col));
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 2);
    EXPECT_TRUE(SensorWell("h12", row, col));
    EXPECT_EQ(row, 8);
    EXPECT_EQ(col, 12);
    for (const char* bad : {"I1", "A0", "A13", "A02", "A", "A1x", "", "AA1"})
        EXPECT_FALSE(SensorWell(bad, row, col)) << bad;
    // A results name is a well followed by exactly Results.txt; the well fills row and column as
    // SensorWell does, here C11 giving 3 and 11.
    EXPECT_TRUE(IsSensorFileName("C11Results.txt", SensorFileKind::Results, row, col));
    EXPECT_EQ(row, 3);
    EXPECT_EQ(col, 11);
    EXPECT_FALSE(IsSensorFileName("C11Result.txt", SensorFileKind::Results, row, col));
    EXPECT_FALSE(IsSensorFileName("Results.txt", SensorFileKind::Results, row, col));
    // For raw exports only a name ending in .frd, in either case, counts.
    EXPECT_TRUE(IsSensorFileName("anything.FRD", SensorFileKind::RawXml, row, col));
    EXPECT_FALSE(IsSensorFileName(".frd.bak", SensorFileKind::RawXml, row, col));

    std::vector<int> cols;
    // Commas and spaces both separate, and the list comes back sorted ascending; the refused cases
    // below show that each entry must be a whole number from 1 to 12.
    EXPECT_TRUE(ParseColumnList("6,2, 5 1", cols));
    EXPECT_EQ(cols, (std::vector<int>{1, 2, 5, 6}));
    for (const char* bad : {"", "0", "13", "1,x", "1.5", "1000"})
        EXPECT_FALSE(ParseColumnList(bad, cols)) << bad;
}

TEST(SensorExports, ResultsFilesMapColumnsToFlowCellsAndRowsToInjections) {
    // Columns 3 and 7 become flow cells 1 and 2; rows A and C injections 1 and 3.
    Loaded l;
    // The files arrive out of order, yet the curves come out by row and then by column (A3, A7,
    // C3, C7), as fc and inj show. A3 uses LF ends and the others CR LF.
    Load(l,
         {{"C7Results.txt", Results("0", "100", "100\t1\n101\t2")},
          {"A3Results.txt", Results("2.5E-7", "360", "350\t-1\n360\t0\n360.2\t0.5", "\n")},
          {"A7Results.txt", Results("1E-06", "360", "360\t4\n361\t5")},
          {"C3Results.txt", Results("-1", "0", "0\t7\n1\t8")}},
         SensorFileKind::Results);
    ASSERT_TRUE(l.ok) << Said(l.messages);
    EXPECT_TRUE(l.messages.entries.empty()) << Said(l.messages);
    const CurveSet& raw = *l.data.Stage(0);
    ASSERT_EQ(raw.Count(), 4);
    const int fc[] = {1, 2, 1, 2}, inj[] = {1, 1, 3, 3};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(l.data.raw.flowCell[size_t(c)], fc[c]) << c;
        EXPECT_EQ(l.data.raw.injection[size_t(c)], inj[c]) << c;
    }
    // Start1 becomes 0, whatever the first row's time.
    ASSERT_EQ(raw.Points(0), 3);
    // A3's Start1 of 360 is subtracted from every time, so 350, 360 and 360.2 become -10, 0 and
    // 0.2. The last value is checked with a tolerance because 360.2 - 360 is not exactly 0.2 in
    // binary.
    EXPECT_DOUBLE_EQ(raw.Times(0)[0], -10);
    EXPECT_DOUBLE_EQ(raw.Times(0)[1], 0);
    EXPECT_NEAR(raw.Times(0)[2], 0.2, 1e-12);
    EXPECT_DOUBLE_EQ(raw.Responses(0)[2], 0.5);
    EXPECT_DOUBLE_EQ(l.data.raw.fileConcentration[0], 2.5e-7);
    // The first column that gives a concentration stands for the row: C3
    // gives none (-1), so C7's 0, a blank, does.
    EXPECT_EQ(l.samples.concentration[1], "2.50e-7");
    EXPECT_EQ(l.samples.concentration[3], "0");
    // The vector is 4 long, covering indexes 0 to 3, and 3 is the highest injection.
    EXPECT_EQ(l.samples.concentration.size(), 4u);
}

TEST(SensorExports, ResultsBlankRowWritesZero) {
    Loaded l;
    // Row B is injection 2, and its Conc1 of 0 is stored as the text "0".
    Load(l, {{"B1Results.txt", Results("0", "5", "5\t1\n6\t2")}}, SensorFileKind::Results);
    ASSERT_TRUE(l.ok) << Said(l.messages);
    EXPECT_EQ(l.samples.concentration[2], "0");
}

TEST(SensorExports, DamagedFilesAreNamedAndTheOthersLoad) {
    const std::string good = Results("1E-06", "0", "0\t1\n1\t2");
    struct Case {
        const char* name;
        std::string bytes;
        const char* says;
    } cases[] = {
        {"B1Results.txt", Results("1E-06", "0", "0\t1\n1\tabc"), "line 7, column 2 is not a number"},
        {"C1Results.txt", "Conc1\t1\t\nStart1\t0\t\nTime1\tData1\tFit1\t\n0\t1\t0\t\n1\t\n",
         "line 5 holds no time and response"},
        {"D1Results.txt", "Conc1\t1\t\nStart1\t0\t\n", "no \"Time1"},
        {"E1Results.txt", Results("x", "0", "0\t1"), "line 1: Conc1 is not a number"},
        {"F1Results.txt", "Conc1\t1\nTime1\tData1\tFit1\n0\t1\n", "no \"Start1\" line"},
        {"G1Results.txt", Results("1", "0", ""), "no rows of data"},
        {"H1Results.txt", "", "no \"Conc1\" line"},
    };
    std::vector<NamedBytes> files{{"A1Results.txt", good}};
    for (const Case& c : cases) files.push_back({c.name, c.bytes});
    Loaded l;
    Load(l, files, SensorFileKind::Results);
    // Damaged files do not stop the load: the good A1 loads, and one warning lists every damaged
    // file with its reason.
    ASSERT_TRUE(l.ok) << Said(l.messages);
    EXPECT_EQ(l.data.Stage(0)->Count(), 1);
    ASSERT_EQ(l.messages.entries.size(), 1u);
    const auto& m = l.messages.entries[0];
    EXPECT_TRUE(IsReadWarning(m.caption, m.icon));
    EXPECT_TRUE(IsDamagedFileMessage(m.text)) << m.text;
    for (const Case& c : cases) {
        EXPECT_NE(m.text.find(std::string(c.name) + ": " + c.says), std::string::npos)
            << c.name << " in\n" << m.text;
    }
    EXPECT_NE(m.text.find("7 of 8 files could not be read: they are damaged"), std::string::npos);

    // Nothing readable: refused, the run left as it was.
    Loaded none;
    // With only B1 and C1 given, nothing loads. The call fails, no stage 0 is made, and the single
    // message starts with Unreadable format followed by B1's reason.
    Load(none, {files[1], files[2]}, SensorFileKind::Results);
    EXPECT_FALSE(none.ok);
    EXPECT_FALSE(none.data.HasStage(0));
    ASSERT_EQ(none.messages.entries.size(), 1u);
    EXPECT_EQ(none.messages.entries[0].text.rfind("Unreadable format\nB1Results.txt: ", 0), 0u);
}

TEST(SensorExports, MoreThanFourColumnsNeedAChoice) {
    std::vector<NamedBytes> files;
    // Six files, A1 to A6, each with a first response equal to its column number, so a curve's
    // data tells which column it came from.
    for (int c = 1; c <= 6; ++c)
        files.push_back({"A" + std::to_string(c) + "Results.txt",
                         Results("1E-06", "0", "0\t" + std::to_string(c) + "\n1\t1")});
    Loaded refused;
    Load(refused, files, SensorFileKind::Results);
    EXPECT_FALSE(refused.ok);
    ASSERT_EQ(refused.messages.entries.size(), 1u);
    // With neither a choice nor a chooser, six columns are refused and the message lists them all.
    EXPECT_NE(refused.messages.entries[0].text.find("6 columns (1, 2, 3, 4, 5, 6)"), std::string::npos);

    Loaded chosen;
    Load(chosen, files, SensorFileKind::Results, {2, 5, 6, 1});
    ASSERT_TRUE(chosen.ok) << Said(chosen.messages);
    const CurveSet& raw = *chosen.data.Stage(0);
    ASSERT_EQ(raw.Count(), 4);
    // Ascending columns 1, 2, 5, 6 are flow cells 1-4: the first response tells the column.
    const double column[] = {1, 2, 5, 6};
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(chosen.data.raw.flowCell[size_t(c)], c + 1);
        EXPECT_DOUBLE_EQ(raw.Responses(c)[0], column[c]);
    }

    Loaded missing;
    Load(missing, files, SensorFileKind::Results, {7});
    EXPECT_FALSE(missing.ok);
    ASSERT_EQ(missing.messages.entries.size(), 1u);
    // Choosing a column that no file has is refused with this exact text, which lists the columns
    // found.
    EXPECT_EQ(missing.messages.entries[0].text,
              "Column 7 holds no sensor; the sensors lie in columns 1, 2, 3, 4, 5, 6");

    // The window's question: its answer is taken; no answer loads nothing, silently.
    for (bool answer : {true, false}) {
        Loaded asked;
        SensorLoadRequest rq;
        rq.messages = &asked.messages;
        std::vector<int> offered;
        // chooseColumns receives every column found, in ascending order. Its answer is used as the
        // column choice, and an empty answer makes the call fail without any message.
        rq.chooseColumns = [&](const std::vector<int>& found) {
            offered = found;
            return answer ? std::vector<int>{3, 4} : std::vector<int>{};
        };
        asked.ok = ReadSensorFiles(asked.data, files, SensorFileKind::Results, rq, asked.samples);
        EXPECT_EQ(offered, (std::vector<int>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(asked.ok, answer);
        EXPECT_TRUE(asked.messages.entries.empty());
        if (answer) {
            EXPECT_EQ(asked.data.Stage(0)->Count(), 2);
        }
    }
}

TEST(SensorExports, RawFileCyclesJoinBaselineAssociationAndDissociation) {
    // Two cycles on one clock; the second has a loading step and two
    // baselines (the last counts) and no dissociation of its own.
    const std::string steps =
        Step("BASELINE", {0, 1}, {10, 11}) + Step("ASSOC", {2, 3}, {12, 13}, "250", "nM", "Lysozyme") +
        Step("DISASSOC", {4, 5, 6}, {14, 15, 16}) + Step("KREGENERATION", {7}, {0}) +
        Step("BASELINE", {8}, {99}) + Step("LOADING", {9}, {98}) + Step("BASELINE", {10.5f}, {20}) +
        Step("ASSOC", {11.5f, 12.5f}, {21, 22}, "0.5", "\xC2\xB5M", "Lysozyme") +
        Step("ASSOC", {13, 14}, {23, 24}, "-1", "nM", "Unknown");
    SensorFile f;
    std::string why;
    ASSERT_TRUE(ParseSensorRawXml(Raw("B4", steps), f, why)) << why;
    EXPECT_EQ(f.row, 2);
    EXPECT_EQ(f.column, 4);
    ASSERT_EQ(f.curves.size(), 3u);
    const SensorCurve& a = f.curves[0];
    // Times are shifted so that the association starts at 0: cycle 1's times 0 to 6 minus 2 give
    // -2 to 4, and the regeneration at 7 is not included.
    EXPECT_EQ(a.times, (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(a.responses, (std::vector<double>{10, 11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(a.concentrationKnown);
    EXPECT_NEAR(a.concentration, 250e-9, 1e-20);
    EXPECT_EQ(a.sample, "Lysozyme");
    const SensorCurve& b = f.curves[1];
    EXPECT_EQ(b.cycle, 2);
    // Only the baseline at 10.5 joins cycle 2, so the times are 10.5, 11.5 and 12.5 minus 11.5.
    // The earlier baseline and the loading step are dropped.
    EXPECT_EQ(b.times, (std::vector<double>{-1, 0, 1}));
    // The unit bytes scale 0.5 by 1e-6.
    EXPECT_NEAR(b.concentration, 0.5e-6, 1e-18);
    EXPECT_FALSE(f.curves[2].concentrationKnown);

    // Cycle k of the sensor in row B is injection (k - 1) * 8 + 2.
    Loaded l;
    Load(l, {{"x.frd", Raw("B4", steps)}}, SensorFileKind::RawXml);
    ASSERT_TRUE(l.ok) << Said(l.messages);
    // With row 2, cycles 1, 2 and 3 give injections 2, 10 and 18; the file's one column makes
    // every curve flow cell 1.
    EXPECT_EQ(l.data.raw.injection, (std::vector<int>{2, 10, 18}));
    EXPECT_EQ(l.data.raw.flowCell, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(l.samples.sample[2], "Lysozyme");
    EXPECT_EQ(l.samples.sample[18], "Unknown");
    EXPECT_EQ(l.samples.concentration[10], "5.00e-7");
    // sample and concentration are indexed by injection, and an unknown concentration leaves the
    // text empty.
    EXPECT_EQ(l.samples.concentration[18], "");
}

TEST(SensorExports, DamagedRawFilesSayWhatIsWrong) {
    const std::string ok = Step("ASSOC", {0, 1}, {1, 2});
    std::string truncated = Raw("A1", ok);
    // Dropping the last 30 characters cuts into the closing tags.
    truncated.resize(truncated.size() - 30);
    std::string shortY = ok;
    // The 21 characters replaced are exactly AssayYData Points="2", so the Y count claims 5 points
    // while only 2 are encoded.
    shortY.replace(shortY.find("AssayYData Points=\"2\""), 21, "AssayYData Points=\"5\"");
    // Steps are counted from 1 in the messages. The 1e300 case replaces the 10 characters
    // Points="5" in a copy of shortY, at the position found in shortY itself.
    struct Case {
        std::string bytes;
        const char* says;
    } cases[] = {
        {truncated, "not well-formed XML"},
        {"<?xml version=\"1.0\"?><Other/>", "no ExperimentResults element"},
        {Raw("", ok), "no SensorName"},
        {Raw("Z9", ok), "SensorName \"Z9\" is no sensor position"},
        {Raw("A1", Step("BASELINE", {0}, {1})), "no association step"},
        {Raw("A1", shortY), "AssayYData of step 1 holds 2 of its 5 points"},
        // A count past every integer is named as written.
        {Raw("A1", std::string(shortY).replace(shortY.find("Points=\"5\""), 10, "Points=\"1e300\"")),
         "AssayYData of step 1 holds 2 of its 1e300 points"},
        {Raw("A1", Step("ASSOC", {}, {})), "association step 1 holds no points"},
        {Raw("A1", Step("ASSOC", {0, 1}, {1})), "step 1 holds 2 times and 1 responses"},
        {Raw("A1", Step("ASSOC", {0, 1}, {1, std::nanf("")})), "AssayYData of step 1: value 2 is not a number"},
        {Raw("A1", "<Step><StepType>ASSOC</StepType><AssayXData>@@@</AssayXData></Step>"),
         "AssayXData of step 1 is not base64 text"},
    };
    for (const Case& c : cases) {
        SensorFile f;
        std::string why;
        EXPECT_FALSE(ParseSensorRawXml(c.bytes, f, why)) << c.says;
        EXPECT_NE(why.find(c.says), std::string::npos) << why;
    }
    // Two files for one sensor: the second is named.
    Loaded l;
    // A second file at A1's position is skipped and named, the first one loads, and the call still
    // succeeds.
    Load(l, {{"a.frd", Raw("A1", ok)}, {"b.frd", Raw("A1", ok)}}, SensorFileKind::RawXml);
    ASSERT_TRUE(l.ok);
    ASSERT_EQ(l.messages.entries.size(), 1u);
    EXPECT_NE(l.messages.entries[0].text.find("b.frd: its sensor's position is that of a.frd"),
              std::string::npos);
}

TEST(SensorExports, CycleTitlesGiveInjectionsFlowCellsAndSamples) {
    // Columns of different lengths, CR LF ends, cycles out of order.
    const std::string table =
        "Cycle: 15  AE.A244  1.562_X\tCycle: 15  AE.A244  1.562_Y\t"
        "Cycle: 3  Fc=2  Buffer  0_X\tCycle: 3  Fc=2  Buffer  0_Y\t"
        "Cycle: 15  Fc=3  AE.A244  1.562_X\tCycle: 15  Fc=3  AE.A244  1.562_Y\r\n"
        "0\t1\t0\t2\t0\t3\r\n"
        "1\t1.5\t1\t2.5\t\t\r\n"
        "2\t1.75\t\t\t\t\r\n";
    // The titles give cycles 15, 3 and 15, and injections are numbered by first appearance, so 15
    // is 1 and 3 is 2. The title with no Fc= reads as flow cell 1. The second column pair ends
    // after two rows and the third after one.
    RunData data;
    RecordingMessages m;
    std::vector<std::string> samples;
    ReaderContext ctx{data, &m, nullptr};
    // injectionSamples is filled with one sample name per injection, indexed by injection, so
    // index 0 stays empty.
    ctx.injectionSamples = &samples;
    ASSERT_TRUE(ReadCycleTable(ctx, table)) << Said(m);
    EXPECT_EQ(data.raw.injection, (std::vector<int>{1, 2, 1}));
    EXPECT_EQ(data.raw.flowCell, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(samples, (std::vector<std::string>{"", "AE.A244", "Buffer"}));
    const CurveSet& raw = *data.Stage(0);
    EXPECT_EQ(raw.Points(0), 3);
    EXPECT_EQ(raw.Points(1), 2);
    EXPECT_EQ(raw.Points(2), 1);
    // The closing number is no concentration.
    EXPECT_EQ(data.raw.fileConcentration, (std::vector<double>{0, 0, 0}));

    RunData refused;
    RecordingMessages said;
    ReaderContext bad{refused, &said, nullptr};
    // Flow cell 12 is refused, and the message quotes the offending title.
    EXPECT_FALSE(ReadCycleTable(bad, "Cycle: 1  Fc=12  A  1_X\tCycle: 1  Fc=12  A  1_Y\n0\t1\n1\t2\n"));
    ASSERT_EQ(said.entries.size(), 1u);
    EXPECT_NE(said.entries[0].text.find("Cycle: 1  Fc=12  A  1_X"), std::string::npos) << said.entries[0].text;
}
