// The written layouts: the text tables keep the rules the loader reads them
// by, and the run-file records hold the simulated points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include "simulate/CompoundWriter.h"
#include "simulate/Simulator.h"

using namespace corvella::sim;

namespace {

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
        for (AnalyteSpec& a : s.analytes) a.cells = {{1, a.cells[2]}, {2, a.cells[3]}};
    }
    EXPECT_EQ(Validate(s), "");
    return Simulate(s);
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) out.push_back(line);
    return out;
}

std::vector<std::string> Split(const std::string& line, char sep = '\t') {
    std::vector<std::string> out;
    std::string cur;
    for (char c : line) {
        if (c == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// How the loader tells the layouts apart by the first line.
std::string Recognise(const std::string& l) {
    auto at = [&l](size_t i) { return i < l.size() ? l[i] : '\0'; };
    if (at(0) == 'V' && at(8) == '3' && at(6) != '.') return "v3";
    if (at(0) == 'V' && at(5) == '3' && at(7) == '2') return "kw";
    if (at(0) == 'V' && at(5) == '3' && (at(7) == '3' || at(7) == '4')) {
        int d = at(8) - '0';
        int bits = (d & 1) + ((d >> 1) & 1) + ((d >> 2) & 1);
        return (d >= 1 && d <= 7 && bits >= 2) ? "kwmulti" : "kw";
    }
    if (l.find("Fc") != std::string::npos || l.find("FC") != std::string::npos) return "fc";
    for (char c : l)
        if (std::isalpha(static_cast<unsigned char>(c)) && c != 'e' && c != 'E') return "titled";
    return "bare";
}

// A table cell as the pair-table readers take it: up to the second tab.
void ExpectCellsFit(const std::vector<std::string>& rows, size_t from, const std::string& what) {
    for (size_t r = from; r < rows.size(); ++r) {
        std::vector<std::string> f = Split(rows[r]);
        for (size_t i = 0; i + 1 < f.size(); i += 2) {
            size_t cell = f[i].size() + 1 + f[i + 1].size();
            ASSERT_LT(cell, 79u) << what << " row " << r;
        }
    }
}

double Number(const std::string& s) {
    EXPECT_EQ(s.find(','), std::string::npos) << s;
    return std::stod(s);
}

} // namespace

TEST(TextLayouts, FirstLinesAreRecognisedAsTheirLayout) {
    SimulatedRun run = SmallRun();
    for (Layout l : AllLayouts()) {
        if (l == Layout::RunFile || l == Layout::OlderRunFile) continue;
        std::string error, text = LayoutBytes(run, l, &error);
        ASSERT_TRUE(error.empty()) << error;
        EXPECT_EQ(Recognise(Lines(text).front()), LayoutKey(l));
        // Plain text: line feeds only, "." decimals, ends with a line feed.
        EXPECT_EQ(text.find('\r'), std::string::npos);
        EXPECT_EQ(text.back(), '\n');
    }
    // Run files start with the compound-document signature.
    std::string error, blr = LayoutBytes(run, Layout::RunFile, &error);
    EXPECT_EQ(std::memcmp(blr.data(), "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), 0);
}

TEST(TextLayouts, FlowCellTableTitlesCarryCellAndCycleAndRowsTheSimulatedPoints) {
    SimulatedRun run = SmallRun(false, 11);
    ASSERT_FALSE(run.spikes.empty());
    std::vector<std::string> lines = Lines(LayoutBytes(run, Layout::FlowCellPairTable, nullptr));
    ASSERT_EQ(lines.size(), size_t(run.PointsPerCurve()) + 1);
    std::vector<std::string> titles = Split(lines[0]);
    ASSERT_EQ(titles.size(), 2 * run.curves.size());

    // Titles read the loader's way: the digit after the second "=" of a
    // pair, two characters skipped, then the cycle number.
    std::vector<size_t> eq;
    for (size_t i = 0; i < lines[0].size(); ++i)
        if (lines[0][i] == '=') eq.push_back(i);
    ASSERT_EQ(eq.size(), 2 * run.curves.size());
    ExpectedLoad e = Expected(run, Layout::FlowCellPairTable);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        size_t second = eq[2 * k + 1];
        int cell = lines[0][second + 1] - '0';
        int cycle = std::atoi(lines[0].c_str() + second + 4);
        EXPECT_EQ(cell, e.curves[k].flowCell);
        EXPECT_EQ(cycle, run.curves[k].cycle);
    }
    ExpectCellsFit(lines, 1, "fc");

    int hidden = 0;
    for (size_t r = 1; r < lines.size(); ++r) {
        std::vector<std::string> f = Split(lines[r]);
        ASSERT_EQ(f.size(), 2 * run.curves.size());
        for (size_t k = 0; k < run.curves.size(); ++k) {
            const CurveTruth& c = run.curves[k];
            std::string resp = f[2 * k + 1];
            int code = 0;
            size_t colon = resp.find(':');
            if (colon != std::string::npos) {
                code = std::atoi(resp.c_str() + colon + 1);
                resp.erase(colon);
                ++hidden;
            }
            ASSERT_NEAR(Number(f[2 * k]), c.times[r - 1], 1e-9);
            ASSERT_NEAR(Number(resp), c.responses[r - 1], 5e-4);
            ASSERT_EQ(code, c.hideCodes[r - 1]);
        }
    }
    int spikePoints = 0;
    for (const SpikeTruth& sp : run.spikes) spikePoints += sp.width;
    EXPECT_EQ(hidden, spikePoints);
}

TEST(TextLayouts, TablesWithoutHideCodesNeverWriteThem) {
    SimulatedRun run = SmallRun(false, 11);
    for (Layout l : {Layout::Version3Table, Layout::KeywordTable, Layout::KeywordMultiChannel})
        EXPECT_EQ(LayoutBytes(run, l, nullptr).find(':'), std::string::npos) << LayoutName(l);
    SimulatedRun plain = SmallRun(false, 0);
    EXPECT_EQ(LayoutBytes(plain, Layout::FlowCellPairTable, nullptr).find(':'), std::string::npos);
}

TEST(TextLayouts, TitledAndBareTablesHoldEveryCurveAsAColumnPair) {
    SimulatedRun run = SmallRun();
    const size_t n = size_t(run.PointsPerCurve());
    std::vector<std::string> titled = Lines(LayoutBytes(run, Layout::TitledPairTable, nullptr));
    std::vector<std::string> bare = Lines(LayoutBytes(run, Layout::BarePairTable, nullptr));
    ASSERT_EQ(titled.size(), n + 1);
    ASSERT_EQ(bare.size(), n);
    EXPECT_EQ(Split(titled[0]).size(), 2 * run.curves.size());
    for (size_t r = 0; r < n; ++r) EXPECT_EQ(titled[r + 1], bare[r]);
    for (char c : bare[0]) EXPECT_TRUE(std::strchr("0123456789.-+eE\t:", c)) << c;
    ExpectCellsFit(bare, 0, "bare");
}

TEST(TextLayouts, Version3TableGivesCountLineAndConcentrationPairs) {
    SimulatedRun run = SmallRun();
    std::vector<std::string> lines = Lines(LayoutBytes(run, Layout::Version3Table, nullptr));
    ASSERT_EQ(lines.size(), 5 + size_t(run.PointsPerCurve()));
    // Count line: its first character is not counted.
    EXPECT_EQ(Split(lines[3].substr(1)).size(), 2 * run.curves.size());
    std::vector<std::string> pairs = Split(lines[4]);
    ASSERT_EQ(pairs.size(), 2 * run.curves.size());
    ExpectedLoad e = Expected(run, Layout::Version3Table);
    int samples = 0;
    for (size_t k = 0; k < run.curves.size(); ++k) {
        EXPECT_EQ(pairs[2 * k].find(' '), std::string::npos);
        EXPECT_NEAR(Number(pairs[2 * k + 1]), e.curves[k].fileConcentration,
                    1e-9 * e.curves[k].fileConcentration);
        if (e.curves[k].fileConcentration > 0) ++samples;
    }
    EXPECT_EQ(samples, 20 * run.spec.flowCells);
    ExpectCellsFit(lines, 5, "v3");
}

TEST(TextLayouts, KeywordTablesFindTimeOnlyInTheTitleLine) {
    SimulatedRun run = SmallRun();
    for (Layout l : {Layout::KeywordTable, Layout::KeywordMultiChannel}) {
        std::string text = LayoutBytes(run, l, nullptr);
        std::vector<std::string> lines = Lines(text);
        size_t firstLine = lines[0].size() + 1;
        size_t time = text.find("Time", firstLine);
        ASSERT_NE(time, std::string::npos);
        size_t titleLine = 0;
        for (size_t i = 1, pos = firstLine; i < lines.size(); pos += lines[i].size() + 1, ++i)
            if (time >= pos && time < pos + lines[i].size()) titleLine = i;
        EXPECT_EQ(lines[titleLine].rfind("Time", 0), 0u) << LayoutName(l);
        ASSERT_EQ(lines.size(), titleLine + 1 + size_t(run.PointsPerCurve()));

        // Keyword lines before it: known keywords with one value per curve.
        size_t curves = Expected(run, l).curves.size();
        for (size_t i = 1; i < titleLine; ++i) {
            std::string key = lines[i].substr(0, 4);
            std::vector<std::string> f = Split(lines[i]);
            if (key == "Flow") {
                EXPECT_EQ(f.size(), 2u);
                EXPECT_DOUBLE_EQ(Number(f[1]), run.spec.flowRate);
                continue;
            }
            EXPECT_TRUE(key == "Conc" || key == "Star" || key == "Stop" || key == "RInd") << key;
            EXPECT_EQ(f.size(), curves + 1) << key;
            for (size_t k = 1; k < f.size(); ++k) EXPECT_FALSE(f[k].empty());
        }

        std::string rest = lines[titleLine].substr(4);
        size_t tabs = 0, blocks = 1;
        for (size_t i = 0; i < rest.size(); ++i) {
            if (rest[i] != '\t') continue;
            ++tabs;
            if (i + 1 < rest.size() && rest[i + 1] == 'T') ++blocks;
        }
        if (l == Layout::KeywordTable) {
            EXPECT_EQ(tabs % 2, 1u);
            EXPECT_EQ((tabs + 1) / 2, curves);
            ExpectCellsFit(lines, titleLine + 1, "kw");
        } else {
            EXPECT_EQ(blocks, curves);
            EXPECT_EQ(lines[0][8], '7');  // three channels: flow cells 1 to 3
            std::vector<std::string> row = Split(lines[titleLine + 5]);
            ASSERT_EQ(row.size(), 4 * run.cycles.size());
            for (size_t b = 0; b < run.cycles.size(); ++b)
                for (int ch = 0; ch < 3; ++ch)
                    EXPECT_NEAR(Number(row[4 * b + 1 + size_t(ch)]),
                                run.curves[b * 4 + size_t(ch)].responses[4], 5e-4);
        }
    }
}

TEST(TextLayouts, MultiChannelNeedsTwoCells) {
    RunSpec s = DemoSpec();
    s.flowCells = 1;
    s.referenceCell = 0;
    for (AnalyteSpec& a : s.analytes) a.cells = {{1, {1e5, 0.01, 20, 0, 0, 0}}};
    ASSERT_EQ(Validate(s), "");
    SimulatedRun run = Simulate(s);
    std::string error;
    EXPECT_TRUE(LayoutBytes(run, Layout::KeywordMultiChannel, &error).empty());
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(WriteLayout(run, Layout::KeywordMultiChannel, "/nonexistent/x", &error));
}

namespace {

const CompoundWriter::Entry* Child(const CompoundWriter& w, int parent, const std::string& name) {
    for (int c : w.Entries()[size_t(parent)].children)
        if (w.Entries()[size_t(c)].name == name) return &w.Entries()[size_t(c)];
    return nullptr;
}

int ChildIndex(const CompoundWriter& w, int parent, const std::string& name) {
    for (int c : w.Entries()[size_t(parent)].children)
        if (w.Entries()[size_t(c)].name == name) return c;
    return -1;
}

template <typename T> T Field(const std::string& d, size_t at) {
    T v;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}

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
    EXPECT_EQ(env->data.find("S51"), std::string::npos);
    const auto* log = Child(doc, 0, "EventLog");
    ASSERT_TRUE(log);
    // Read from the third byte: the first temperature and flow-rate events.
    std::istringstream events(log->data.substr(2));
    std::string line;
    double temperature = -1, flow = -1;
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
        std::string name = "\x01" "Cycle_" + std::to_string(cyc.cycle);
        int cycle = ChildIndex(doc, 0, name);
        ASSERT_GT(cycle, 0) << name;
        EXPECT_EQ(name.substr(7), std::to_string(cyc.cycle));  // number from the 8th character
        for (int f = 1; f <= cells; ++f) {
            int curve = ChildIndex(doc, cycle, "\x01" "Curve_" + std::to_string(f));
            ASSERT_GT(curve, 0);
            const CurveTruth& c = run.curves[size_t((cyc.cycle - 1) * cells + f - 1)];
            const auto* seg = Child(doc, curve, "Segment");
            ASSERT_TRUE(seg);
            ExpectSegment(seg->data, c, run.spec.interval);
            const auto* labels = Child(doc, curve, "Labels");
            ASSERT_TRUE(labels);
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
    const char* spots[] = {"1", "2", "r"};
    int samples = 0;
    for (const CycleTruth& cyc : run.cycles) {
        int cycle = ChildIndex(doc, 0, "\x01" "Cycle_" + std::to_string(cyc.cycle));
        for (int f = 1; f <= 3; ++f) {
            int curve = ChildIndex(doc, cycle, "\x01" "Curve_" + std::to_string(f));
            const auto* kw = Child(doc, curve, "\x01" "Keywords");
            ASSERT_TRUE(kw);
            std::map<std::string, std::string> values;
            std::istringstream in(kw->data);
            std::string line;
            while (std::getline(in, line)) {
                size_t eq = line.find('=');
                ASSERT_NE(eq, std::string::npos) << line;
                values[line.substr(0, eq)] = line.substr(eq + 1);
            }
            EXPECT_EQ(values["Spot"], spots[f - 1]);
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
                if (f == 1) ++samples;
            }
        }
    }
    EXPECT_EQ(samples, 20);
    // Start-up cycles are not samples, so the injections skip them.
    ExpectedLoad e = Expected(run, Layout::RunFile);
    EXPECT_TRUE(e.spotMode);
    EXPECT_EQ(e.curves.size(), 3 * (run.cycles.size() - size_t(run.spec.emptyPositions)));
    EXPECT_EQ(e.curves.front().injection, 1);
    EXPECT_EQ(run.curves[size_t(e.curves.front().source)].cycle, run.spec.emptyPositions + 1);
}

TEST(RunFileLayouts, OlderFilesHoldBothRecordsAndTheCycleInTheHistory) {
    SimulatedRun run = SmallRun();
    CompoundWriter doc;
    ASSERT_TRUE(BuildRunFile(run, Layout::OlderRunFile, &doc, nullptr));
    int xy = 0, seg = 0;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        int curve = ChildIndex(doc, 0, "\x01" "Curve_" + std::to_string(i + 1));
        ASSERT_GT(curve, 0);
        if (const auto* r = Child(doc, curve, "XYData")) {
            ++xy;
            const std::string& d = r->data;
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
        const auto* h = Child(doc, curve, "\x01" "History");
        ASSERT_TRUE(h);
        std::string text = h->data.substr(0, h->data.size() - 1);
        size_t at = text.find("Cycle");
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(std::atoi(text.c_str() + at + 6), c.cycle);
    }
    EXPECT_GT(xy, 0);
    EXPECT_GT(seg, 0);
}
