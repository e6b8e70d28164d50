// The run-file records hold the simulated points, labels, keywords and
// history the importer reads; the text tables are checked by loading them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "simulate/CompoundWriter.h"
#include "simulate/Simulator.h"

using namespace corvella::sim;

namespace {

// Builds a short demo run (90 s at 0.5 s) with spikes carrying hideCode. With spots, the analyte
// entries for cells 2 and 3 move to spots 1 and 2.
SimulatedRun SmallRun(bool spots = false, int hideCode = 0) {
    RunSpec s = DemoSpec();
    s.runLength = 90;
    s.interval = 0.5;
    s.injectionStart = 20;
    s.injectionLength = 40;
    s.spikeRate = 0.3;
    s.hideSpikeCode = hideCode;
    s.spotInstrument = spots;
    if (spots) {
        // Binding on the two sample spots; "r" is the reference.
        for (AnalyteSpec& a : s.analytes)
            a.cells = {{1, a.cells[2]}, {2, a.cells[3]}};
    }
    EXPECT_EQ(Validate(s), "");
    return Simulate(s);
}

} // namespace

// With one flow cell and no reference the multi-channel keyword table cannot be made, so
// LayoutBytes returns empty bytes with an error and WriteLayout returns false.
TEST(TextLayouts, MultiChannelNeedsTwoCells) {
    RunSpec s = DemoSpec();
    s.flowCells = 1;
    s.referenceCell = 0;
    for (AnalyteSpec& a : s.analytes)
        a.cells = {{1, {1e5, 0.01, 20, 0, 0, 0}}};
    ASSERT_EQ(Validate(s), "");
    SimulatedRun run = Simulate(s);
    std::string error;
    EXPECT_TRUE(LayoutBytes(run, Layout::KeywordMultiChannel, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteLayout(run, Layout::KeywordMultiChannel, "/nonexistent/x", &error));
}

namespace {

// Looks up a child of entry parent by name, with entry 0 as the root storage; returns nullptr when
// parent has no such child.
const CompoundWriter::Entry* Child(const CompoundWriter& w, int parent, const std::string& name) {
    for (int c : w.Entries()[size_t(parent)].children)
        if (w.Entries()[size_t(c)].name == name) return &w.Entries()[size_t(c)];
    return nullptr;
}

// Runs the same search but returns the entry's index, or -1 when absent; callers test for an index
// above 0 because 0 is the root.
int ChildIndex(const CompoundWriter& w, int parent, const std::string& name) {
    for (int c : w.Entries()[size_t(parent)].children)
        if (w.Entries()[size_t(c)].name == name) return c;
    return -1;
}

// Reads a T at byte offset at with memcpy, so unaligned offsets are fine; the caller makes sure
// sizeof(T) bytes remain.
template <typename T> T Field(const std::string& d, size_t at) {
    T v;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}

// Checks a segment record: a 44-byte head with the first time as a double at 8, the sampling
// interval as a double at 16 and the point count as int32 at 40, then one float response per
// point. For 181 points the record is 44 + 724 = 768 bytes. Each response must equal the truth
// rounded to float exactly.
void ExpectSegment(const std::string& d, const CurveTruth& c, double interval) {
    ASSERT_GE(d.size(), 44u);
    int32_t n = Field<int32_t>(d, 40);
    ASSERT_EQ(size_t(n), c.responses.size());
    ASSERT_EQ(d.size(), 44 + 4 * size_t(n));
    EXPECT_DOUBLE_EQ(Field<double>(d, 8), c.times.front());
    EXPECT_DOUBLE_EQ(Field<double>(d, 16), interval);
    for (int k = 0; k < n; ++k)
        ASSERT_EQ(Field<float>(d, 44 + 4 * size_t(k)), float(c.responses[size_t(k)]));
}

} // namespace

TEST(RunFileLayouts, CycleStoragesHoldSegmentsLabelsAndTheEventLog) {
    SimulatedRun run = SmallRun();
    CompoundWriter doc;
    std::string error;
    ASSERT_TRUE(BuildRunFile(run, Layout::RunFile, &doc, &error)) << error;
    const auto* env = Child(doc, 0, "Environment");
    ASSERT_TRUE(env);
    // Only spot runs name the S51 processing unit.
    EXPECT_EQ(env->data.find("S51"), std::string::npos);
    const auto* log = Child(doc, 0, "EventLog");
    ASSERT_TRUE(log);
    // Read from the third byte: the first temperature and flow-rate events.
    std::istringstream events(log->data.substr(2));
    std::string line;
    double temperature = -1, flow = -1;
    // Each line is parsed as "F", a millisecond time, ";", an event id, ";", one mark character
    // and a value of up to 63 characters; lines that do not yield all four fields are skipped. The
    // first event with id 13 is compared with the temperature and the first with id 28 with the
    // flow rate.
    while (std::getline(events, line)) {
        int ms, id;
        char mark;
        char value[64];
        if (std::sscanf(line.c_str(), "F%d;%d;%c%63s", &ms, &id, &mark, value) != 4) continue;
        if (id == 13 && temperature < 0) temperature = std::atof(value);
        if (id == 28 && flow < 0) flow = std::atof(value);
    }
    EXPECT_DOUBLE_EQ(temperature, run.spec.temperature);
    EXPECT_DOUBLE_EQ(flow, run.spec.flowRate);

    const int cells = run.spec.flowCells;
    for (const CycleTruth& cyc : run.cycles) {
        // The name starts with byte 0x01; the literal is split because in "\x01C..." the C would
        // be read as one more hex digit of the escape.
        std::string name = "\x01"
                           "Cycle_" +
                           std::to_string(cyc.cycle);
        int cycle = ChildIndex(doc, 0, name);
        ASSERT_GT(cycle, 0) << name;
        EXPECT_EQ(name.substr(7), std::to_string(cyc.cycle)); // number from the 8th character
        for (int f = 1; f <= cells; ++f) {
            int curve = ChildIndex(doc, cycle,
                                   "\x01"
                                   "Curve_" +
                                       std::to_string(f));
            ASSERT_GT(curve, 0);
            // Curves are stored cycle by cycle: with 4 cells, cycle 3 cell 2 is curve 9.
            const CurveTruth& c = run.curves[size_t((cyc.cycle - 1) * cells + f - 1)];
            const auto* seg = Child(doc, curve, "Segment");
            ASSERT_TRUE(seg);
            ExpectSegment(seg->data, c, run.spec.interval);
            const auto* labels = Child(doc, curve, "Labels");
            ASSERT_TRUE(labels);
            // The last byte is dropped before searching; the single digit after "Fc=" must be the
            // cell number, which holds for cells 1 to 9.
            std::string text = labels->data.substr(0, labels->data.size() - 1);
            size_t fc = text.find("Fc=");
            ASSERT_NE(fc, std::string::npos);
            EXPECT_EQ(text[fc + 3] - '0', f);
        }
    }
}

TEST(RunFileLayouts, ThreeSpotRunsCarryKeywordsForTheSampleScheme) {
    SimulatedRun run = SmallRun(true);
    CompoundWriter doc;
    ASSERT_TRUE(BuildRunFile(run, Layout::RunFile, &doc, nullptr));
    EXPECT_NE(Child(doc, 0, "Environment")->data.find("ProcessingUnit=S51"), std::string::npos);
    // Spot names of curves 1, 2 and 3, in that order.
    const char* spots[] = {"1", "2", "r"};
    int samples = 0;
    for (const CycleTruth& cyc : run.cycles) {
        int cycle = ChildIndex(doc, 0,
                               "\x01"
                               "Cycle_" +
                                   std::to_string(cyc.cycle));
        for (int f = 1; f <= 3; ++f) {
            int curve = ChildIndex(doc, cycle,
                                   "\x01"
                                   "Curve_" +
                                       std::to_string(f));
            const auto* kw = Child(doc, curve,
                                   "\x01"
                                   "Keywords");
            ASSERT_TRUE(kw);
            std::map<std::string, std::string> values;
            std::istringstream in(kw->data);
            std::string line;
            // Each keyword line is key=value; a line without '=' fails the test.
            while (std::getline(in, line)) {
                size_t eq = line.find('=');
                ASSERT_NE(eq, std::string::npos) << line;
                values[line.substr(0, eq)] = line.substr(eq + 1);
            }
            EXPECT_EQ(values["Spot"], spots[f - 1]);
            // Blanks, standards and samples are all typed Sample; only empty start-up positions
            // are not.
            EXPECT_EQ(values["SampleType"] == "Sample", cyc.kind != SampleKind::Empty);
            if (cyc.kind == SampleKind::Blank) {
                EXPECT_EQ(values["Name"], "0");
            }
            if (cyc.kind == SampleKind::Standard) {
                EXPECT_EQ(values["Name"], "d");
            }
            if (cyc.kind == SampleKind::Sample) {
                const AnalyteSpec& a = run.spec.analytes[size_t(cyc.analyte - 1)];
                EXPECT_EQ(values["Name"], a.name);
                EXPECT_EQ(values["Conc"], cyc.scheme);
                EXPECT_DOUBLE_EQ(std::stod(values["Mw"]), a.mw);
                // Counted once per cycle, on the first spot.
                if (f == 1) ++samples;
            }
        }
    }
    // The demo layout holds 20 sample cycles.
    EXPECT_EQ(samples, 20);
    // Start-up cycles are not samples, so the injections skip them.
    ExpectedLoad e = Expected(run, Layout::RunFile);
    EXPECT_TRUE(e.spotMode);
    // Three curves per cycle, with the empty positions dropped.
    EXPECT_EQ(e.curves.size(), 3 * (run.cycles.size() - size_t(run.spec.emptyPositions)));
    EXPECT_EQ(e.curves.front().injection, 1);
    EXPECT_EQ(run.curves[size_t(e.curves.front().source)].cycle, run.spec.emptyPositions + 1);
}

TEST(RunFileLayouts, OlderFilesHoldBothRecordsAndTheCycleInTheHistory) {
    SimulatedRun run = SmallRun();
    CompoundWriter doc;
    ASSERT_TRUE(BuildRunFile(run, Layout::OlderRunFile, &doc, nullptr));
    // Counts curves stored as XYData and as Segment; the older layout must use both kinds.
    int xy = 0, seg = 0;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        // Curves sit directly under the root and are numbered from 1 by their index in the whole
        // run.
        int curve = ChildIndex(doc, 0,
                               "\x01"
                               "Curve_" +
                                   std::to_string(i + 1));
        ASSERT_GT(curve, 0);
        if (const auto* r = Child(doc, curve, "XYData")) {
            ++xy;
            const std::string& d = r->data;
            // An XYData record holds the point count as int32 at 8 and a 12-byte head, then n
            // float times followed by n float responses, so it is 12 + 8n bytes long.
            int32_t n = Field<int32_t>(d, 8);
            ASSERT_EQ(size_t(n), c.times.size());
            ASSERT_EQ(d.size(), 12 + 8 * size_t(n));
            for (int k = 0; k < n; ++k) {
                ASSERT_EQ(Field<float>(d, 12 + 4 * size_t(k)), float(c.times[size_t(k)]));
                ASSERT_EQ(Field<float>(d, 12 + 4 * size_t(n + k)), float(c.responses[size_t(k)]));
            }
        } else {
            const auto* s = Child(doc, curve, "Segment");
            ASSERT_TRUE(s);
            ++seg;
            ExpectSegment(s->data, c, run.spec.interval);
        }
        const auto* h = Child(doc, curve,
                              "\x01"
                              "History");
        ASSERT_TRUE(h);
        // The last byte is dropped, and the cycle number is read from one character after the word
        // "Cycle", so "Cycle 7" gives 7.
        std::string text = h->data.substr(0, h->data.size() - 1);
        size_t at = text.find("Cycle");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::atoi(text.c_str() + at + 6), c.cycle);
    }
    EXPECT_GT(xy, 0);
    EXPECT_GT(seg, 0);
}
