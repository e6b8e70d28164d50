/*
 * Tests for the run-file import: each case builds a compound-file image in memory with the test
 * writer, then reads it either through the workspace import (from disk or from memory) or through
 * the lower-level reader that fills a RunData and a RunFileContents. The helpers on top encode the
 * two curve record layouts, zero-terminated text streams and the control-character storage names,
 * and each result is checked field by field. The fixture sends every message to a recording sink
 * so the tests can compare exact text and caption pairs. Preload and ExpectPreloadKept bracket
 * failing imports to prove that nothing already loaded is changed. The spot fixture adds an
 * Environment stream and per-spot keyword streams for the three-spot instrument's cycle files.
 */
#include "data/RunFileImport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/CfbTestWriter.h"
#include "data/RunData.h"
#include "files/LoadFile.h"
#include "workspace/Workspace.h"

using namespace corvella;
using namespace cfbtest;

namespace {

// Sentinel for SegmentRecord's count argument: INT32_MIN means "write the number of responses
// given", so any other value, even a negative or oversized one, is written into the header
// unchanged.
constexpr int32_t kOwnCount = INT32_MIN;

// Builds a segment record: a 44-byte header holding the first time at offset 8, the time step at
// offset 16 and the point count at offset 40, followed by one float per response. Example: 1100
// responses give 44 + 4400 = 4444 bytes, and 1013 give exactly 4096.
std::vector<uint8_t> SegmentRecord(double first, double step, const std::vector<float>& r,
                                   int32_t count = kOwnCount) {
    std::vector<uint8_t> b(44 + 4 * r.size(), 0);
    std::memcpy(b.data() + 8, &first, 8);
    std::memcpy(b.data() + 16, &step, 8);
    // The count is cast to uint32_t so that negative test counts such as -5 keep their bit pattern
    // in the file.
    Put32(b, 40, static_cast<uint32_t>(count == kOwnCount ? static_cast<int32_t>(r.size()) : count));
    for (size_t k = 0; k < r.size(); ++k) std::memcpy(b.data() + 44 + 4 * k, &r[k], 4);
    return b;
}

// Builds the older XY record: a 12-byte header with the point count at offset 8, then every time,
// then every response, so 600 points take 12 + 4800 = 4812 bytes. r must be at least as long as t.
std::vector<uint8_t> XYRecord(const std::vector<float>& t, const std::vector<float>& r) {
    std::vector<uint8_t> b(12 + 8 * t.size(), 0);
    Put32(b, 8, static_cast<uint32_t>(t.size()));
    for (size_t k = 0; k < t.size(); ++k) {
        std::memcpy(b.data() + 12 + 4 * k, &t[k], 4);
        // Responses begin after the whole block of times, not interleaved with them.
        std::memcpy(b.data() + 12 + 4 * t.size() + 4 * k, &r[k], 4);
    }
    return b;
}

// Text streams as the instrument writes them: zero-terminated.
std::vector<uint8_t> Z(const std::string& s) {
    // Copies the text bytes as they are; the zero byte is added after them.
    std::vector<uint8_t> b(s.begin(), s.end());
    b.push_back(0);
    return b;
}

// Storage names as the instrument writes them: a control character, the
// word, one separator and the number.
std::u16string Ctl(const std::string& name) { return u"\x0001" + U16(name); }

// Each test gets a fresh Workspace whose messages go to msgs, and a file path of its own.
struct RunFileTest : ::testing::Test {
    Workspace ws;
    RecordingMessages msgs;
    std::string path;

    void SetUp() override {
        // Set before any import so that every message is recorded rather than shown.
        ws.messages = &msgs;
        // Using the test's name keeps the files of different tests apart; Save overwrites the same
        // path when a test imports more than once.
        path = std::string(CORVELLA_BINARY_DIR) + "/runfile_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".blr";
    }
    // Removes the file after each test; when a test never saved one, the failing remove is
    // ignored.
    void TearDown() override { std::remove(path.c_str()); }

    void Save(const std::vector<uint8_t>& bytes) {
        FILE* f = std::fopen(path.c_str(), "wb");
        // ASSERT_TRUE inside a void helper returns only from Save, so the calling test goes on and
        // fails later in the import.
        ASSERT_TRUE(f);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    // Writes the writer's image to the fixture path and imports it from there; show false is the
    // case in which the import must add no messages.
    bool Import(Writer& w, bool show = true) {
        Save(w.Build());
        return ImportRunFile(ws, path, show);
    }
    // Joins each message's text and caption as "text / caption", the form every expectation below
    // compares against.
    std::vector<std::string> Texts() const {
        std::vector<std::string> t;
        for (const auto& e : msgs.entries) t.push_back(e.text + " / " + e.caption);
        return t;
    }
    // Something already loaded, to check that failures leave it alone.
    void Preload() {
        // One stored curve with a response of 42, plus flow cell, flow rate, temperature and a
        // scheme cell: ExpectPreloadKept checks each of these values again.
        ws.data.AllocateStage(0, 1, 3);
        ws.data.Stage(0)->Append(0, 1.0, 42.0);
        ws.data.raw.flowCell[0] = 4;
        ws.data.flowRate = 12;
        ws.data.temperature = 31;
        ws.settings.SchemeGrid.SetCell(1, 1, "5uM");
    }
    // After a failed import, all preloaded values must be unchanged and both spotMode and
    // lastLoadWasRunFile must still be false, so nothing from the file was committed.
    void ExpectPreloadKept() {
        ASSERT_TRUE(ws.data.HasStage(0));
        EXPECT_EQ(ws.data.Count(0), 1);
        EXPECT_EQ(ws.data.Stage(0)->Responses(0)[0], 42.0);
        EXPECT_EQ(ws.data.raw.flowCell[0], 4);
        EXPECT_EQ(ws.data.flowRate, 12);
        EXPECT_EQ(ws.data.temperature, 31);
        EXPECT_EQ(ws.settings.SchemeGrid.Cell(1, 1), "5uM");
        EXPECT_FALSE(ws.spotMode);
        EXPECT_FALSE(ws.lastLoadWasRunFile);
    }
};

// Adds a curve storage under parent with a Segment stream and, when labels are given, a Labels
// stream; the returned storage index lets callers add more streams such as Segment2 or _Keywords.
int AddCurve(Writer& w, int parent, const std::string& name, const std::vector<uint8_t>& segment,
             const std::string& labels) {
    int c = w.AddUnder(parent, Ctl(name), Storage);
    w.Stream(c, "Segment", segment);
    if (!labels.empty()) w.Stream(c, "Labels", Z(labels));
    return c;
}

// A minimal curve for tests that do not look at the points.
std::vector<uint8_t> Seg(float v) { return SegmentRecord(0, 1, {v, v}); }

} // namespace

// Cycle storages are visited by cycle number, 9, 10 and 100, and curves within a cycle by name;
// each cycle is one injection, giving injections 1, 1, 2, 3.
TEST_F(RunFileTest, CycleFileReadsCurvesInCycleAndNameOrder) {
    Writer w;
    // Cycles stored out of order; the numbers sort as 9, 10, 100.
    int c100 = w.AddUnder(0, Ctl("Cycle_100"), Storage);
    int c9 = w.AddUnder(0, Ctl("Cycle_9"), Storage);
    int c10 = w.AddUnder(0, Ctl("Cycle_10"), Storage);
    // Times start at 10 with step 0.5, so point 3 is at 10 + 3 * 0.5 = 11.5.
    AddCurve(w, c9, "Curve_2", SegmentRecord(10, 0.5, {1, 2e10f, -2e10f, 4}), "Name Fc=2 x");
    AddCurve(w, c9, "Curve_10", SegmentRecord(0, 1, {7, 8}), "Fc=1");
    AddCurve(w, c10, "Curve_1", SegmentRecord(0, 1, {9}), "Fc=3");
    AddCurve(w, c100, "Curve_1", SegmentRecord(0, 1, {5, 6, 7}), "");  // no flow cell given
    // Two bytes before the first event line; the first line with an id wins.
    w.Stream(0, "EventLog", "xyF1;5;Xabc\nF2;13;T25,5 C\r\nF3;28;=30.0\nF4;13;T99\n");
    ASSERT_TRUE(Import(w));
    EXPECT_TRUE(msgs.entries.empty()) << ::testing::PrintToString(Texts());
    const CurveSet& set = *ws.data.Stage(0);
    ASSERT_EQ(set.Count(), 4);
    // Capacity matches the longest curve, the 4-point one.
    EXPECT_EQ(set.Capacity(), 4);
    // Cycle 9: "_Curve_10" sorts before "_Curve_2" as plain text.
    EXPECT_EQ(set.Points(0), 2);
    EXPECT_EQ(set.Responses(0)[1], 8);
    ASSERT_EQ(set.Points(1), 4);
    EXPECT_DOUBLE_EQ(set.Times(1)[3], 11.5);
    EXPECT_EQ(set.Responses(1)[1], 0);      // the instrument's "no reading"
    EXPECT_EQ(set.Responses(1)[2], -2e10f);  // only large positive values are dropped
    // The Cycle_100 curve has no labels and gets flow cell 1, the same result as the unusable
    // labels in FlowCellLabelsThatCannotBeUsed.
    EXPECT_EQ(ws.data.raw.flowCell, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(ws.data.raw.injection, (std::vector<int>{1, 1, 2, 3}));
    // "T25,5 C" is read with the comma as the decimal point; the later F4 line with the same id
    // does not replace it.
    EXPECT_DOUBLE_EQ(ws.data.temperature, 25.5);
    EXPECT_DOUBLE_EQ(ws.data.flowRate, 30.0);
    EXPECT_FALSE(ws.spotMode);
    EXPECT_TRUE(ws.lastLoadWasRunFile);
}

// For a cycle file, a missing EventLog resets temperature and flow rate to 0 rather than keeping
// earlier values; older files keep them instead.
TEST_F(RunFileTest, CycleFileWithoutEventLogHasNoTemperatureOrFlow) {
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, c, "Curve_1", Seg(1), "Fc=1");
    // Nonzero beforehand, so the zero results show the import cleared them.
    ws.data.temperature = 25;
    ws.data.flowRate = 5;
    ASSERT_TRUE(Import(w));
    EXPECT_EQ(ws.data.temperature, 0);
    EXPECT_EQ(ws.data.flowRate, 0);
}

// Curve_1 of each cycle has a second segment stream and Curve_2 has none; only Curve_3 loads, and
// the two multi-segment curves yield a single message between them.
TEST_F(RunFileTest, CycleFileSkipsCurvesWithoutOrWithSeveralSegments) {
    Writer w;
    int c1 = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    int twice = AddCurve(w, c1, "Curve_1", Seg(1), "Fc=1");
    w.Stream(twice, "Segment2", Seg(2));
    int none = w.AddUnder(c1, Ctl("Curve_2"), Storage);
    w.Stream(none, "Labels", Z("Fc=2"));
    AddCurve(w, c1, "Curve_3", Seg(3), "Fc=3");
    int c2 = w.AddUnder(0, Ctl("Cycle_2"), Storage);
    int again = AddCurve(w, c2, "Curve_1", Seg(4), "Fc=1");
    w.Stream(again, "Segment2", Seg(5));
    ASSERT_TRUE(Import(w));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Multiple segments not read / OLE Error"}));
    ASSERT_EQ(ws.data.Count(0), 1);
    EXPECT_EQ(ws.data.Stage(0)->Responses(0)[0], 3);
    EXPECT_EQ(ws.data.raw.flowCell[0], 3);
}

// Each curve gets a second stream under the same name "Segment", which also counts as several
// segments; with no curve left, the import fails and reports both conditions in order.
TEST_F(RunFileTest, AllCurvesWithTwoSegmentsLoadNothing) {
    Preload();
    Writer w;
    for (int k = 1; k <= 2; ++k) {
        int c = w.AddUnder(0, Ctl("Cycle_" + std::to_string(k)), Storage);
        int curve = AddCurve(w, c, "Curve_1", Seg(1), "Fc=1");
        w.Stream(curve, "Segment", Seg(2));
    }
    EXPECT_FALSE(Import(w));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Multiple segments not read / OLE Error",
                                                 "No data found in blr file / OLE Error"}));
    ExpectPreloadKept();
}

// Three different failures produce the same message: an image with no curve storages, a file that
// is not a compound file, and a path that does not exist.
TEST_F(RunFileTest, MissingCurvesAndUnreadableFiles) {
    Preload();
    {
        Writer w;
        w.Stream(0, "Something", Z("x"));
        EXPECT_FALSE(Import(w));
    }
    // Overwrites the fixture file with four plain text bytes.
    Save(std::vector<uint8_t>{'n', 'o', 't', '\n'});
    EXPECT_FALSE(ImportRunFile(ws, path, true));
    EXPECT_FALSE(ImportRunFile(ws, path + ".missing", true));
    EXPECT_EQ(Texts(), std::vector<std::string>(3, "Could not find data in file / File Load Error"));
    ExpectPreloadKept();
}

// An empty record and a 20-byte stream, shorter than the 44-byte header, both give no points, and
// a file of only such curves loads nothing.
TEST_F(RunFileTest, CurvesWithoutPointsLoadNothing) {
    Preload();
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, c, "Curve_1", SegmentRecord(0, 1, {}), "Fc=1");
    AddCurve(w, c, "Curve_2", std::vector<uint8_t>(20, 1), "Fc=2");  // too short for a record
    EXPECT_FALSE(Import(w));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"No data found in blr file / OLE Error"}));
    ExpectPreloadKept();
}

// With show false, neither the multi-segment failure nor the empty image adds a message.
TEST_F(RunFileTest, NoMessagesWhenAskedForSilence) {
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    int curve = AddCurve(w, c, "Curve_1", Seg(1), "Fc=1");
    w.Stream(curve, "Segment", Seg(2));
    EXPECT_FALSE(Import(w, false));
    Writer empty;
    EXPECT_FALSE(Import(empty, false));
    EXPECT_TRUE(msgs.entries.empty());
}

// Setting the root entry's start to -1 leaves the mini stream undefined, and every Seg record here
// is small enough to live in it, so no curve can be read.
TEST_F(RunFileTest, FileWithoutMiniStreamSaysSo) {
    Preload();
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, c, "Curve_1", Seg(1), "Fc=1");
    AddCurve(w, c, "Curve_2", Seg(1), "Fc=2");
    w.entries[0].start = -1;
    EXPECT_FALSE(Import(w));
    ASSERT_EQ(msgs.entries.size(), 2u);
    EXPECT_EQ(Texts()[0], "No small block defined / OLE Error");
    EXPECT_EQ(Texts()[1], "No data found in blr file / OLE Error");
    ExpectPreloadKept();
}

// A count of 1000000 still loads the 3 responses present, while -5 gives no points; both count as
// incomplete curves and are reported in one message.
TEST_F(RunFileTest, SegmentCountBeyondTheRecordKeepsThePointsPresent) {
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, c, "Curve_1", SegmentRecord(0, 2, {1, 2, 3}, 1000000), "Fc=1");
    AddCurve(w, c, "Curve_2", SegmentRecord(0, 2, {1, 2, 3}, -5), "Fc=2");
    ASSERT_TRUE(Import(w));
    EXPECT_EQ(ws.data.Stage(0)->Capacity(), 3);
    EXPECT_EQ(ws.data.Stage(0)->Points(0), 3);
    EXPECT_EQ(ws.data.Stage(0)->Points(1), 0);
    // Neither record is what its count says: both curves are incomplete.
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "2 of 2 curves are incomplete: the file is damaged / File Read Error"}));
}

// Older files keep curves directly under the root with XYData records and take cycle numbers from
// _History, whose forms "Cycle:3", "Cycle 3" and "Cycle=5" all parse.
TEST_F(RunFileTest, OlderFileNumbersInjectionsByCycleAndFlowCell) {
    Writer w;
    auto curve = [&](const std::string& name, const std::string& history, const std::string& fc,
                     float v) {
        int c = w.AddUnder(0, Ctl(name), Storage);
        w.Stream(c, "XYData", XYRecord({0, 1, 2}, {v, v + 1, 2e10f}));
        if (!history.empty()) w.Stream(c, "_History", Z(history));
        w.Stream(c, "Labels", Z(fc));
    };
    // Names sort by number: 2, 9, 10, 11, 12.
    curve("Curve_10", "Run Cycle:3 done", "Fc=2", 20);
    curve("Curve_9", "Cycle 3", "Fc=1", 10);
    curve("Curve_11", "Cycle=5", "Fc=1", 30);
    curve("Curve_12", "Cycle 7", "Fc=1", 40);
    // Sorted first, at position 1, so without a history its cycle is 1.
    curve("Curve_2", "", "Fc=1", 50);  // no history: its place in the list, 1
    ws.data.temperature = 37;
    ws.data.flowRate = 15;
    ws.spotMode = true;
    // Run settings set beforehand, so the checks below show that an older file leaves them alone.
    ASSERT_TRUE(Import(w));
    EXPECT_TRUE(msgs.entries.empty());
    const CurveSet& set = *ws.data.Stage(0);
    ASSERT_EQ(set.Count(), 5);
    std::vector<double> first;
    for (int c = 0; c < 5; ++c) first.push_back(set.Responses(c)[0]);
    EXPECT_EQ(first, (std::vector<double>{50, 10, 20, 30, 40}));
    // The third response was written as 2e10 and is dropped to 0, as in cycle files.
    EXPECT_EQ(set.Responses(0)[2], 0);
    EXPECT_EQ(set.Times(1)[2], 2);
    // Cycles 1; 3, 3 on cells 1 and 2; 5; 7.
    EXPECT_EQ(ws.data.raw.injection, (std::vector<int>{1, 2, 2, 3, 4}));
    EXPECT_EQ(ws.data.raw.flowCell, (std::vector<int>{1, 1, 2, 1, 1}));
    // Older files carry no run settings.
    EXPECT_EQ(ws.data.temperature, 37);
    EXPECT_EQ(ws.data.flowRate, 15);
    EXPECT_TRUE(ws.spotMode);
}

// Curve_1 and Curve_2 both sit in cycle 3 on cell 1, so the repeated cell starts injection 2
// within that cycle, and cycle 5 becomes injection 3.
TEST_F(RunFileTest, OlderFileRepeatedFlowCellStartsAnInjection) {
    Writer w;
    for (int i = 1; i <= 3; ++i) {
        int c = w.AddUnder(0, Ctl("Curve_" + std::to_string(i)), Storage);
        w.Stream(c, "Segment", Seg(static_cast<float>(i)));
        w.Stream(c, "_History", Z(i < 3 ? "Cycle 3" : "Cycle 5"));
        w.Stream(c, "Labels", Z("Fc=1"));
    }
    ASSERT_TRUE(Import(w));
    EXPECT_EQ(ws.data.raw.injection, (std::vector<int>{1, 2, 3}));
}

// Curves without a usable record still take a slot with zero points, keeping the curve positions
// and their flow cells aligned.
TEST_F(RunFileTest, OlderFileKeepsCurvesWithoutRecords) {
    Preload();
    Writer w;
    int a = w.AddUnder(0, Ctl("Curve_1"), Storage);
    w.Stream(a, "XYData", XYRecord({0, 1}, {3, 4}));
    int b = w.AddUnder(0, Ctl("Curve_2"), Storage);
    w.Stream(b, "Labels", Z("Fc=2"));
    // A count that the record cannot hold: no points rather than times read
    // as responses.
    int c = w.AddUnder(0, Ctl("Curve_3"), Storage);
    auto bad = XYRecord({0, 1}, {3, 4});
    // Count 3 needs 12 + 24 = 36 bytes, but the record holds 28.
    Put32(bad, 8, 3);
    w.Stream(c, "XYData", bad);
    ASSERT_TRUE(Import(w));
    ASSERT_EQ(ws.data.Count(0), 3);
    EXPECT_EQ(ws.data.Stage(0)->Points(0), 2);
    EXPECT_EQ(ws.data.Stage(0)->Points(1), 0);
    EXPECT_EQ(ws.data.Stage(0)->Points(2), 0);
    EXPECT_EQ(ws.data.raw.flowCell[1], 2);
}

// With no curve carrying a record, the older layout fails; its message names just "file", unlike
// the cycle layout's "blr file".
TEST_F(RunFileTest, OlderFileWithoutRecordsLoadsNothing) {
    Preload();
    Writer w;
    int a = w.AddUnder(0, Ctl("Curve_1"), Storage);
    w.Stream(a, "Labels", Z("Fc=1"));
    EXPECT_FALSE(Import(w));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"No data found in file / OLE Error"}));
    ExpectPreloadKept();
}

// Out-of-range 9, empty "Fc=" and lowercase "fc=2" all end up as flow cell 1, while "Fc=0" is kept
// as 0.
TEST_F(RunFileTest, FlowCellLabelsThatCannotBeUsed) {
    Writer w;
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, c, "Curve_1", Seg(1), "Fc=9");
    AddCurve(w, c, "Curve_2", Seg(1), "Fc=");
    AddCurve(w, c, "Curve_3", Seg(1), "fc=2");
    AddCurve(w, c, "Curve_4", Seg(1), "Fc=0");
    ASSERT_TRUE(Import(w));
    EXPECT_EQ(ws.data.raw.flowCell, (std::vector<int>{1, 1, 1, 0}));
}

// --- The three-spot instrument ----------------------------------------------

struct SpotFileTest : RunFileTest {
    // Each test adds its cycles to this writer, on top of the Environment stream written in SetUp.
    Writer w;
    int cycle = 0;
    void SetUp() override {
        RunFileTest::SetUp();
        // The Environment stream with this processing unit is what lets cycle files have their
        // _Keywords read without the spot mode already being set (see
        // ReaderKeepsTheRequestedSpotModeWhereTheFileIsSilent).
        w.Stream(0, "Environment", Z("Model=X\r\nProcessingUnit=Unit S51-B\r\n"));
    }
    // One cycle with a curve per spot, all carrying the same sample.
    void Cycle(const std::string& type, const std::string& name, const std::string& conc,
               const std::string& mw, std::vector<std::string> spots = {"1", "2", "r"}) {
        // cycle is incremented first, so the first call makes Cycle_1 and later calls number on
        // from there.
        int c = w.AddUnder(0, Ctl("Cycle_" + std::to_string(++cycle)), Storage);
        for (size_t i = 0; i < spots.size(); ++i) {
            int curve = AddCurve(w, c, "Curve_" + std::to_string(i + 1),
                                 Seg(static_cast<float>(cycle * 10 + i)), "Fc=4");
            std::string kw = "Spot=" + spots[i] + "\nSampleType=" + type;
            if (!name.empty()) kw += "\nName=" + name;
            if (!conc.empty()) kw += "\nConc=" + conc;
            if (!mw.empty()) kw += "\nMw=" + mw;
            // Keywords are newline-separated key=value lines; empty name, concentration or weight
            // arguments are left out entirely.
            w.Stream(curve, "_Keywords", Z(kw + "\n"));
        }
    }
};

// Samples are numbered in run order, skipping the Blank cycle and the cycle whose spots "3", "R"
// and " 1" are not taken, so 1 through 5 go to cycles 1, 3, 4, 5 and 6.
TEST_F(SpotFileTest, FillsTheSchemeFromKeywordsWhenClearingTheMethod) {
    ws.loadOptions.clearMethod = true;
    Cycle("Sample", "CmpdA", "10uM", "350.5");
    Cycle("Blank", "CmpdA", "1uM", "350.5");  // not a sample: no number used
    Cycle("Sample", "0", "", "");
    Cycle("Sample", "CmpdB", "2.5uM", "410");
    Cycle("Sample", "CmpdA", "20uM", "999");
    Cycle("Sample", "d", "", "");
    Cycle("Sample", "CmpdC", "1uM", "", {"3", "R", " 1"});  // no spot taken
    ASSERT_TRUE(Import(w));
    EXPECT_TRUE(msgs.entries.empty()) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(ws.spotMode);
    const StringGrid& scheme = ws.settings.SchemeGrid;
    const StringGrid& mw = ws.settings.MWGrid;
    const StringGrid& cmp = ws.settings.CompoundGrid;
    std::vector<std::string> col;
    for (int r = 1; r <= 6; ++r) col.push_back(scheme.Cell(1, r));
    // Rows follow sample numbers; rows 2 and 5 hold "0" and "d", the names of the two samples
    // given without a concentration, and row 6 stays empty.
    EXPECT_EQ(col, (std::vector<std::string>{"10uM", "0", "2.5uM", "20uM", "d", ""}));
    // MW cells hold the compound number: CmpdA is 1 (also for sample 4) and CmpdB is 2.
    EXPECT_EQ(mw.Cell(1, 1), "1");
    EXPECT_EQ(mw.Cell(1, 3), "2");
    EXPECT_EQ(mw.Cell(1, 4), "1");
    ASSERT_EQ(cmp.RowCount(), 3);
    EXPECT_EQ(cmp.Cell(1, 1), "CmpdA");
    // The compound's weight comes from its first sample; sample 4's 999 is not used.
    EXPECT_EQ(cmp.Cell(2, 1), "350.5");  // a later weight does not replace it
    EXPECT_EQ(cmp.Cell(0, 2), "2");
    EXPECT_EQ(cmp.Cell(1, 2), "CmpdB");
    EXPECT_EQ(cmp.Cell(2, 2), "410");
    EXPECT_EQ(cmp.Cell(3, 2), "1");
    EXPECT_EQ(ws.settings.NumCompoundBox, "2");
    EXPECT_EQ(ws.settings.CompoundUpDown, 2);

    const CurveSet& set = *ws.data.Stage(0);
    // Only the five sample cycles load, three spots each; curve 3 holds 30, cycle 3's first value,
    // so the Blank cycle's curves are not among them.
    ASSERT_EQ(set.Count(), 15);
    EXPECT_EQ(ws.data.raw.injection,
              (std::vector<int>{1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5}));
    // Spots "1", "2" and "r" map to flow cells 1, 2 and 3.
    EXPECT_EQ(ws.data.raw.flowCell[0], 1);
    EXPECT_EQ(ws.data.raw.flowCell[1], 2);
    EXPECT_EQ(ws.data.raw.flowCell[2], 3);
    EXPECT_EQ(set.Responses(3)[0], 30);  // the third cycle's first spot
}

// Five samples go into a scheme resized to two rows: they fill columns 1, 2 and 3 in turn, and the
// MW grid grows to the same column count.
TEST_F(SpotFileTest, SamplesWrapIntoNewSchemeColumns) {
    ws.loadOptions.clearMethod = true;
    ws.settings.SchemeGrid.Resize(2, 3);  // two rows, one column
    ws.settings.MWGrid.Resize(2, 3);
    for (int i = 1; i <= 5; ++i) Cycle("Sample", "CmpdA", std::to_string(i) + "uM", "", {"1"});
    ASSERT_TRUE(Import(w));
    const StringGrid& scheme = ws.settings.SchemeGrid;
    EXPECT_EQ(scheme.ColCount(), 4);
    EXPECT_EQ(ws.settings.MWGrid.ColCount(), 4);
    EXPECT_EQ(scheme.Cell(1, 2), "2uM");
    // Sample 3 starts column 2 at row 1 once column 1's two rows are full.
    EXPECT_EQ(scheme.Cell(2, 1), "3uM");
    EXPECT_EQ(scheme.Cell(3, 1), "5uM");
    EXPECT_EQ(ws.settings.MWGrid.Cell(3, 1), "1");
}

// Without clearMethod the spot mode is still set and curves are still grouped by cycle, but the
// scheme and compound grids keep their existing contents.
TEST_F(SpotFileTest, KeepsTheMethodWithoutClearMethod) {
    Cycle("Sample", "CmpdA", "10uM", "350");
    ASSERT_TRUE(Import(w));
    EXPECT_TRUE(ws.spotMode);
    EXPECT_EQ(ws.settings.SchemeGrid.Cell(1, 1), "");
    EXPECT_EQ(ws.settings.CompoundGrid.Cell(1, 1), "Analyte 1");
    EXPECT_EQ(ws.data.raw.injection, (std::vector<int>{1, 1, 1}));
}

// The keywords describe a valid sample, but the only curve has no points; the import fails, and
// neither the scheme nor the compound grid takes the sample.
TEST_F(SpotFileTest, FailedImportLeavesSchemeAndSpotModeAlone) {
    Preload();
    ws.loadOptions.clearMethod = true;
    // A sample is entered, but its curve has no points.
    int c = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    int curve = AddCurve(w, c, "Curve_1", SegmentRecord(0, 1, {}), "");
    w.Stream(curve, "_Keywords", Z("Spot=1\nSampleType=Sample\nName=New\nConc=1uM"));
    EXPECT_FALSE(Import(w));
    EXPECT_EQ(Texts(), (std::vector<std::string>{"No data found in blr file / OLE Error"}));
    ExpectPreloadKept();
    EXPECT_EQ(ws.settings.CompoundGrid.Cell(1, 1), "Analyte 1");
}

// The reader on its own: the samples and the spot mode come back to the
// caller, and only the run data set is written.
std::string Image(Writer& w) {
    // Converts the built image to a string for the readers that take the bytes directly.
    auto bytes = w.Build();
    return std::string(bytes.begin(), bytes.end());
}

// The reader clears the stale sample before filling contents, and numbers samples in run order as
// the workspace import does.
TEST_F(SpotFileTest, ReaderReturnsTheKeywordSamplesInRunOrder) {
    Cycle("Sample", "CmpdA", "10uM", "350.5");
    Cycle("Blank", "CmpdA", "1uM", "350.5");  // not a sample: no number used
    Cycle("Sample", "0", "", "");
    Cycle("Sample", "CmpdB", "2.5uM", "410", {"2"});
    Cycle("Sample", "CmpdC", "1uM", "", {"3", "R"});  // no spot taken
    RunData data;
    RunFileRequest request;
    request.messages = &msgs;
    RunFileContents contents;
    // A leftover entry that must not survive the read.
    contents.samples.push_back({9, "stale", "", ""});
    ASSERT_TRUE(ReadRunFileImage(data, Image(w), request, contents));
    EXPECT_TRUE(msgs.entries.empty()) << ::testing::PrintToString(Texts());
    EXPECT_TRUE(contents.spotMode);
    ASSERT_EQ(contents.samples.size(), 3u);
    const RunFileSample& a = contents.samples[0];
    EXPECT_EQ(a.number, 1);
    EXPECT_EQ(a.name, "CmpdA");
    EXPECT_EQ(a.conc, "10uM");
    EXPECT_EQ(a.weight, "350.5");
    EXPECT_EQ(contents.samples[1].number, 2);
    EXPECT_EQ(contents.samples[1].name, "0");
    EXPECT_EQ(contents.samples[1].conc, "");
    EXPECT_EQ(contents.samples[2].number, 3);
    EXPECT_EQ(contents.samples[2].name, "CmpdB");
    EXPECT_EQ(contents.samples[2].weight, "410");
    // Cycle 4 is given spot "2" only, so it contributes one curve to injection 3.
    EXPECT_EQ(data.raw.injection, (std::vector<int>{1, 1, 1, 2, 2, 2, 3}));
    // The workspace the fixture holds was never involved.
    EXPECT_FALSE(ws.data.HasStage(0));
    EXPECT_FALSE(ws.spotMode);
}

// The older layout never changes the requested spot mode; a cycle file without the Environment
// unit reads _Keywords only when spot mode was requested.
TEST_F(RunFileTest, ReaderKeepsTheRequestedSpotModeWhereTheFileIsSilent) {
    Writer older;
    int c = older.AddUnder(0, Ctl("Curve_1"), Storage);
    older.Stream(c, "Segment", Seg(1));
    Writer cycles;
    int cyc = cycles.AddUnder(0, Ctl("Cycle_1"), Storage);
    int curve = AddCurve(cycles, cyc, "Curve_1", Seg(2), "Fc=2");
    cycles.Stream(curve, "_Keywords", Z("Spot=2\nSampleType=Sample\nName=X\nConc=1uM\n"));
    for (bool spot : {false, true}) {
        RunFileRequest request;
        request.spotMode = spot;
        RunData data;
        RunFileContents contents;
        // The older layout has no keywords: the mode stays, no samples.
        ASSERT_TRUE(ReadRunFileImage(data, Image(older), request, contents)) << spot;
        EXPECT_EQ(contents.spotMode, spot);
        EXPECT_TRUE(contents.samples.empty());
        // A cycle file without the instrument's unit reads keywords only
        // when the mode was set already.
        RunData other;
        // contents is reused from the older read, so the sample count also shows it was reset
        // between reads.
        ASSERT_TRUE(ReadRunFileImage(other, Image(cycles), request, contents)) << spot;
        EXPECT_EQ(contents.spotMode, spot);
        EXPECT_EQ(contents.samples.size(), spot ? 1u : 0u);
        // Flow cell 2 matches both the Fc=2 label and the Spot=2 keyword, so this check holds
        // whichever of the two the reader uses in each mode.
        EXPECT_EQ(other.raw.flowCell[0], 2);
    }
}

// Without a messages sink in the request, a file with no curves and a missing path both fail
// without reporting anything and without creating a stage.
TEST_F(RunFileTest, ReaderWithoutASinkStaysSilent) {
    Writer w;
    w.Stream(0, "Environment", Z("Model=X\r\n"));
    RunData data;
    RunFileRequest request;  // no sink
    RunFileContents contents;
    // The image has only an Environment stream, so there is no curve to load.
    EXPECT_FALSE(ReadRunFileImage(data, Image(w), request, contents));
    EXPECT_FALSE(ReadRunFile(data, path + ".missing", request, contents));
    EXPECT_TRUE(msgs.entries.empty());
    EXPECT_FALSE(data.HasStage(0));
}

// Records each progress position in the order it arrives.
struct CountingProgress : ProgressSink {
    std::vector<int> positions;
    void SetProgress(int p) override { positions.push_back(p); }
};

// Progress for four cycles never moves backwards and finishes at 10.
TEST_F(RunFileTest, ProgressMovesTowardsTen) {
    CountingProgress progress;
    ws.progress = &progress;
    Writer w;
    for (int k = 1; k <= 4; ++k) {
        int c = w.AddUnder(0, Ctl("Cycle_" + std::to_string(k)), Storage);
        AddCurve(w, c, "Curve_1", Seg(1), "Fc=1");
    }
    ASSERT_TRUE(Import(w));
    ASSERT_FALSE(progress.positions.empty());
    EXPECT_TRUE(std::is_sorted(progress.positions.begin(), progress.positions.end()));
    EXPECT_EQ(progress.positions.back(), 10);
}

// Long records spread over many sectors, laid out backwards (every sector a
// piece of its own) and in order (one piece), in ordinary sectors and in the
// mini stream: every point lands where the record puts it.
TEST_F(RunFileTest, LongRecordsReadWhateverTheSectorLayout) {
    std::vector<float> seg(1100), xs(600), ys(600), mini(300);
    for (size_t k = 0; k < seg.size(); ++k) seg[k] = static_cast<float>(k) * 0.5f - 7;
    for (size_t k = 0; k < xs.size(); ++k) {
        xs[k] = static_cast<float>(k) * 0.25f;
        // Point 77 is written as 3e10 and expected to read back as 0.
        ys[k] = k == 77 ? 3e10f : static_cast<float>(1000 - static_cast<int>(k));
    }
    for (size_t k = 0; k < mini.size(); ++k) mini[k] = static_cast<float>(k % 13) - 6.5f;
    for (bool reverse : {true, false}) {
        SCOPED_TRACE(reverse ? "backward chains" : "chains in order");
        Writer w;
        w.reverseChains = reverse;
        int a = w.AddUnder(0, Ctl("Curve_1"), Storage);
        // 4812 bytes, above the 4096-byte mini-stream cutoff of the compound file format.
        w.Stream(a, "XYData", XYRecord(xs, ys));  // 4812 bytes: ordinary sectors
        int b = w.AddUnder(0, Ctl("Curve_2"), Storage);
        w.Stream(b, "Segment", SegmentRecord(-60, 0.5, seg));  // 4444 bytes
        int c = w.AddUnder(0, Ctl("Curve_3"), Storage);
        // 1244 bytes, under the cutoff, so this record is read through the mini stream.
        w.Stream(c, "Segment", SegmentRecord(5, 0.1, mini));  // 1244 bytes: mini stream
        Workspace local;
        local.messages = &msgs;
        Save(w.Build());
        ASSERT_TRUE(ImportRunFile(local, path, true));
        EXPECT_TRUE(msgs.entries.empty());
        const CurveSet& set = *local.data.Stage(0);
        ASSERT_EQ(set.Count(), 3);
        // Capacity is the 1100 points of the longest curve, so the 600- and 300-point curves have
        // unused slots.
        EXPECT_EQ(set.Capacity(), 1100);
        ASSERT_EQ(set.Points(0), 600);
        for (int k = 0; k < 600; ++k) {
            EXPECT_EQ(set.Times(0)[k], static_cast<double>(xs[static_cast<size_t>(k)])) << k;
            EXPECT_EQ(set.Responses(0)[k], k == 77 ? 0.0 : static_cast<double>(ys[static_cast<size_t>(k)])) << k;
        }
        ASSERT_EQ(set.Points(1), 1100);
        for (int k = 0; k < 1100; ++k) {
            EXPECT_EQ(set.Times(1)[k], -60 + k * 0.5) << k;
            EXPECT_EQ(set.Responses(1)[k], static_cast<double>(seg[static_cast<size_t>(k)])) << k;
        }
        ASSERT_EQ(set.Points(2), 300);
        for (int k = 0; k < 300; ++k) {
            EXPECT_EQ(set.Times(2)[k], 5 + k * 0.1) << k;
            EXPECT_EQ(set.Responses(2)[k], static_cast<double>(mini[static_cast<size_t>(k)])) << k;
        }
        // Slots past a curve's points stay empty.
        EXPECT_EQ(set.Times(0)[600], 0);
        EXPECT_EQ(set.HideCodes(1)[5], 0);
    }
}

// The import of bytes already in memory answers exactly as the import of
// the file, and keeps nothing of them once it is done.
TEST_F(RunFileTest, ImageAndFileImportAgree) {
    Writer w;
    int cyc = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    AddCurve(w, cyc, "Curve_1", SegmentRecord(0, 1, {1, 2, 3, 4}), "Fc=2");
    AddCurve(w, cyc, "Curve_2", SegmentRecord(0, 1, {5, 6}), "Fc=3");
    // "=24.5" under id 13 sets the temperature, and "=30" under id 28 the flow rate.
    w.Stream(0, "EventLog", std::string("xxF1;13;=24.5\nF2;28;=30\n"));
    auto image = w.Build();
    Save(image);
    ASSERT_TRUE(ImportRunFile(ws, path, true));
    Workspace other;
    {
        std::string bytes(image.begin(), image.end());
        ASSERT_TRUE(ImportRunFileImage(other, bytes, true));
        // The caller may reuse its buffer at once.
        std::fill(bytes.begin(), bytes.end(), '\0');
    }
    const CurveSet &a = *ws.data.Stage(0), &b = *other.data.Stage(0);
    ASSERT_EQ(a.Count(), b.Count());
    EXPECT_EQ(a.Capacity(), b.Capacity());
    for (int c = 0; c < a.Count(); ++c) {
        ASSERT_EQ(a.Points(c), b.Points(c));
        for (int k = 0; k < a.Points(c); ++k) {
            EXPECT_EQ(a.Times(c)[k], b.Times(c)[k]);
            EXPECT_EQ(a.Responses(c)[k], b.Responses(c)[k]);
        }
        EXPECT_EQ(ws.data.raw.flowCell[static_cast<size_t>(c)], other.data.raw.flowCell[static_cast<size_t>(c)]);
    }
    EXPECT_EQ(other.data.temperature, 24.5);
    EXPECT_EQ(other.data.flowRate, 30);
    EXPECT_TRUE(other.lastLoadWasRunFile);

    RecordingMessages quiet;
    Workspace empty;
    empty.messages = &quiet;
    // An empty image fails with exactly one message.
    EXPECT_FALSE(ImportRunFileImage(empty, std::string_view(), true));
    EXPECT_EQ(quiet.entries.size(), 1u);
}

// Records that end exactly on a sector bound, one after the other in the
// file: each curve keeps its own points.
TEST_F(RunFileTest, RecordsEndingOnASectorBoundStayApart) {
    Writer w;
    w.reverseChains = false;
    int cyc = w.AddUnder(0, Ctl("Cycle_1"), Storage);
    // 44 + 1013 * 4 = 4096 bytes, so with in-order chains each record ends exactly on a sector
    // boundary and the next record starts in the following sector.
    std::vector<std::vector<float>> values(3, std::vector<float>(1013));  // 4096-byte records
    for (size_t c = 0; c < values.size(); ++c) {
        for (size_t k = 0; k < values[c].size(); ++k) values[c][k] = static_cast<float>(c * 10000 + k);
        int curve = w.AddUnder(cyc, Ctl("Curve_" + std::to_string(c + 1)), Storage);
        w.Stream(curve, "Segment", SegmentRecord(0, 1, values[c]));
    }
    ASSERT_TRUE(Import(w));
    const CurveSet& set = *ws.data.Stage(0);
    ASSERT_EQ(set.Count(), 3);
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(set.Points(c), 1013) << c;
        // Samples every 50th point, then checks the last one at 1012 on its own.
        for (int k = 0; k < 1013; k += 50)
            EXPECT_EQ(set.Responses(c)[k], values[static_cast<size_t>(c)][static_cast<size_t>(k)]) << c;
        EXPECT_EQ(set.Responses(c)[1012], values[static_cast<size_t>(c)][1012]) << c;
    }
}

// A run file whose chains break off loads what lies before the break and
// says how many curves are incomplete; the window keeps what loaded, the
// command line fails unless told to take it.
TEST_F(RunFileTest, BrokenChainsLoadWhatTheyHoldAndSaySo) {
    std::vector<float> seg(1100), xs(600, 1.0f);
    for (size_t k = 0; k < seg.size(); ++k) seg[k] = static_cast<float>(k) * 0.5f;
    {
        SCOPED_TRACE("cycle file");
        Writer w;
        w.reverseChains = false;
        int cyc = w.AddUnder(0, Ctl("Cycle_1"), Storage);
        int curve = AddCurve(w, cyc, "Curve_1", SegmentRecord(0, 2, seg), "Fc=1");
        AddCurve(w, cyc, "Curve_2", SegmentRecord(0, 2, {4, 5, 6}), "Fc=2");
        std::vector<uint8_t> image = w.Build();
        // The segment's chain ends after its second sector: 1024 bytes, the
        // header and 245 responses.
        const int segment = w.entries[static_cast<size_t>(curve)].child;
        // The FAT entry of the segment's first sector gives its second sector; marking that slot
        // kEnd ends the chain after 2 * 512 = 1024 bytes.
        const int32_t second = w.fat[static_cast<size_t>(w.startSector[static_cast<size_t>(segment)])];
        Put32(image, w.FatSlotOffset(second), static_cast<uint32_t>(kEnd));
        Save(image);
        ASSERT_TRUE(ImportRunFile(ws, path, true));
        const CurveSet& set = *ws.data.Stage(0);
        ASSERT_EQ(set.Count(), 2);
        ASSERT_EQ(set.Points(0), 245);
        // (1024 - 44) / 4 = 245 responses survive, each equal to k * 0.5.
        for (int k = 0; k < 245; ++k) ASSERT_EQ(set.Responses(0)[k], k * 0.5) << k;
        EXPECT_EQ(set.Points(1), 3);
        ASSERT_EQ(msgs.entries.size(), 1u);
        EXPECT_EQ(Texts()[0], "1 of 2 curves are incomplete: the file is damaged / File Read Error");
        // Damage is reported as a warning, not an error, because the import still succeeds.
        EXPECT_EQ(msgs.entries[0].icon, MessageIcon::Warning);
    }
    msgs.entries.clear();
    {
        SCOPED_TRACE("older file");
        Writer w;
        w.reverseChains = false;
        int a = w.AddUnder(0, Ctl("Curve_1"), Storage);
        int xy = w.Stream(a, "XYData", XYRecord(xs, xs));  // 4812 bytes
        int b = w.AddUnder(0, Ctl("Curve_2"), Storage);
        w.Stream(b, "Segment", SegmentRecord(0, 1, {7, 8}));
        int c = w.AddUnder(0, Ctl("Curve_3"), Storage);
        w.Stream(c, "Segment", SegmentRecord(0, 1, {9}));
        std::vector<uint8_t> image = w.Build();
        // The XY record's chain now ends after its first 512 bytes: 12 header bytes and 125 times,
        // with no responses at all.
        Put32(image, w.FatSlotOffset(w.startSector[static_cast<size_t>(xy)]), static_cast<uint32_t>(kEnd));
        Save(image);
        Workspace local;
        local.messages = &msgs;
        ASSERT_TRUE(ImportRunFile(local, path, true));
        const CurveSet& set = *local.data.Stage(0);
        ASSERT_EQ(set.Count(), 3);
        // The times fill the record's first sector, its responses are gone.
        EXPECT_EQ(set.Points(0), 0);
        EXPECT_EQ(set.Points(1), 2);
        EXPECT_EQ(set.Points(2), 1);
        EXPECT_EQ(Texts(), (std::vector<std::string>{
                               "1 of 3 curves are incomplete: the file is damaged / File Read Error"}));
    }
    msgs.entries.clear();
    {
        SCOPED_TRACE("silent");
        Writer w;
        int cyc = w.AddUnder(0, Ctl("Cycle_1"), Storage);
        // A count of 5 over 2 responses makes the curve incomplete; with show false the import
        // still succeeds and reports nothing.
        AddCurve(w, cyc, "Curve_1", SegmentRecord(0, 2, {1, 2}, 5), "Fc=1");
        Save(w.Build());
        EXPECT_TRUE(ImportRunFile(ws, path, false));
        EXPECT_TRUE(msgs.entries.empty());
    }
}

// The scheme's cells are written one line each, tab-separated: a tab in a
// sample's keywords would cut the name in two when the method is read back.
TEST_F(SpotFileTest, SampleNamesAreOneLine) {
    Cycle("Sample", "Cmpd\tA", "10\tuM", "350\t5");
    RunData data;
    RunFileRequest request;
    RunFileContents contents;
    ASSERT_TRUE(ReadRunFileImage(data, Image(w), request, contents));
    ASSERT_EQ(contents.samples.size(), 1u);
    EXPECT_EQ(contents.samples[0].name, "Cmpd A");
    EXPECT_EQ(contents.samples[0].conc, "10 uM");
    EXPECT_EQ(contents.samples[0].weight, "350 5");
}
