#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <random>
#include <sstream>

#include "data/Numbers.h"
#include "workspace/Controls.h"
#include "../TestFiles.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "pipeline/FitStage.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

const MethodStamp kStamp{"10:20:30", "08/12/2026", "261208"};

// Two flow cells, three injections; curve 3 has a point with hide code 2 and
// runs shorter than the others.
const char* kPairTable =
    "x Fc=1 - 1_X\tx Fc=1 - 1_Y\tx Fc=2 - 1_X\tx Fc=2 - 1_Y\tx Fc=1 - 2_X\tx Fc=1 - 2_Y\t"
    "x Fc=2 - 2_X\tx Fc=2 - 2_Y\tx Fc=1 - 3_X\tx Fc=1 - 3_Y\n"
    "0\t1.25\t0\t2\t0\t3\t0\t4\t0\t5\n"
    "10\t1.5\t10\t2.5\t10\t3.5\t10\t4.5:2\t10\t5.5\n"
    "20\t1.75\t20\t2.75\t20\t3.75\t20\t4.75\n";

struct Fixture {
    Workspace ws;
    RecordingMessages messages;
    Fixture() { ws.messages = &messages; }
    void LoadData(const TempFile& f) { ASSERT_TRUE(LoadFile(ws, f.path(), true)); }
};

std::string Written(const Workspace& ws, bool saveData) {
    std::ostringstream out;
    WriteMethod(out, ws, saveData, kStamp);
    return out.str();
}

// Saves ws with its data and loads the file into `back` as the Load command
// does with "associated data" on.
void SaveAndReloadWithData(Workspace& ws, Workspace& back) {
    TempFile method("", "m.cvl");
    ASSERT_TRUE(SaveMethodFile(ws, method.path(), true, kStamp));
    back.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(back, method.path(), false));
}

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ReadBytesOf(const std::string& path) { return ReadBytes(path); }

std::map<std::string, std::string> Model(const Workspace& ws) {
    std::map<std::string, std::string> m;
    for (const ControlInfo& c : ControlTable())
        if (c.kind != ControlKind::Grid) m[std::string(c.name)] = ControlValue(ws, c);
    const Settings& s = ws.settings;
    for (const StringGrid* g : {&s.SchemeGrid, &s.MWGrid, &s.CompoundGrid, &s.LigandGrid, &s.KmGrid})
        for (int r = 0; r < g->RowCount(); ++r)
            for (int c = 0; c < g->ColCount(); ++c)
                m["grid" + std::to_string(reinterpret_cast<uintptr_t>(g) - reinterpret_cast<uintptr_t>(&s)) +
                  "@" + std::to_string(c) + "," + std::to_string(r)] =
                    g->Cell(c, r) + "#" + std::to_string(static_cast<int>(g->Marker(c, r)));
    for (int f = 1; f <= 4; ++f) {
        const auto& fc = s.flowCellFit[static_cast<size_t>(f)];
        m["fc" + std::to_string(f)] = std::to_string(fc.fit) + std::to_string(fc.percentBound) + fc.drug +
                                      "/" + fc.protein + "/" + std::to_string(fc.rmax) +
                                      std::to_string(fc.rmaxFitted) + std::to_string(fc.offFit) +
                                      std::to_string(fc.offStart);
    }
    m["temperature"] = std::to_string(ws.data.temperature);
    m["flowRate"] = std::to_string(ws.data.flowRate);
    m["spot"] = std::to_string(ws.spotMode);
    return m;
}

// The settings a user would build up on a run before saving.
void SetUpMethod(Workspace& ws) {
    Settings& s = ws.settings;
    s.ZeroCheck = true;
    s.StartZeroBox = "1.00";
    s.StopZeroBox = "4";
    s.AlignCheck = true;
    s.StartAlignBox = "2";
    s.StopAlignBox = "8";
    s.RefButton = 2;
    s.DMSOGroup = 1;
    s.dmsoDegree = 1;
    s.StartDMSOBox = "3";
    s.StopDMSOBox = "7";
    s.blankMode = BlankMode::Average;
    s.DespikeCheck = true;
    s.StockConcBox = "10mM";
    s.DilutionBox = "50";
    s.LigandGrid.SetCell(1, 2, "Kinase A");
    s.LigandGrid.SetCell(2, 3, "0");
    s.CompoundUpDown = 2;
    s.NumCompoundBox = "2";
    s.CompoundGrid.SetRowCount(3);
    s.CompoundGrid.SetCell(2, 1, "350.25");
    s.CompoundGrid.SetCell(0, 2, "2");
    s.CompoundGrid.SetCell(1, 2, "Drug B");
    s.CompoundGrid.SetCell(2, 2, "180");
    s.CompoundGrid.SetCell(3, 2, "4");
    s.KmGrid.SetRowCount(3);
    s.KmGrid.SetCell(0, 2, "Drug B");
    s.OffrateGrid.SetRowCount(3);
    s.OffrateGrid.SetCell(0, 2, "Drug B");
    ws.analyteList = {"All analytes", "Analyte 1", "Drug B"};
    s.AnalyteColorButton = 1;
    s.ScaleCheck = true;
    s.ScaleBox = "50";
    s.DivideMWCheck = true;
    s.BoundCheck = true;
    s.StartBoundBox = "12";
    s.StopBoundBox = "18";
    s.flowCellFit[2].fit = true;
    s.flowCellFit[2].percentBound = true;
    s.flowCellFit[2].drug = "5uM";
    ws.data.temperature = 25;
    ws.data.flowRate = 30;
}

} // namespace

TEST(MethodWrite, SettingsOnlyFileLineByLine) {
    Workspace ws;
    Settings& s = ws.settings;
    s.RowUpDown = 2;
    s.SchemeGrid.Resize(3, 3);
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(2, 1, "---");
    s.SchemeGrid.SetCell(1, 2, "dmso");
    s.MWGrid.Resize(3, 3);
    s.MWGrid.SetCell(2, 1, "---------");
    s.CropCheck = true; // empty boxes without data: the zero time range
    s.RefButton = 1;
    s.blankMode = BlankMode::Closest;
    s.DMSOGroup = 3;
    s.dmsoDegree = 2;
    s.StartDMSOBox = "5";
    s.StopDMSOBox = "9";
    s.DMSOFileBox = "C:\\std.cvl";
    ws.data.standards[0] = {{1.23456, -1, -1, -1}, {2.5, -1, -1, -2}};
    ws.data.standards[3] = {{-0.5, -1, -1, -1}};
    s.CompoundGrid.SetCell(2, 1, "99.5");
    s.flowCellFit[1].fit = true;
    s.flowCellFit[3].percentBound = true;
    const std::string expected =
        "Corvella 1.10 Method File\n"
        "10:20:30  08/12/2026\n\n"
        "Rows: 2\nCols: 2\nGrid:\n"
        " 1uM\t-\n"
        " dmso\t \n"
        "\n"
        "Crop: 0.00\t0.00\n\n"
        "Reference: 1\n\n"
        "DMSO: 5\t9\tpoly2\n"
        "Source: C:\\std.cvl\n"
        "Standards: 2\t0\t0\t1\t0\n"
        "1.2346\t2.5000*\n"
        "-0.5000\n"
        "\n"
        "Blank: Closest\n\n"
        "FcColor: 1 1\nFcColor: 2 1\nFcColor: 3 1\nFcColor: 4 1\n\n"
        "Analytes: 1\n"
        "1 99.5 Analyte 1\t1\n"
        "1\t-\n"
        "1\t1\n"
        "\n"
        "Fit1: Rmax 0.000 (F)\n\n"
        "Analyte 1\nPoints \n\n\n\n"
        "Percent calc:\n"
        "3 Drug: 10uM Protein: 680uM\n\n\n";
    EXPECT_EQ(Written(ws, true), expected);
}

TEST(MethodWrite, DataFileWithHiddenInjectionsAndRawTable) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    ws.data.Stage(kRawStage)->Flags(1) |= flag::HiddenInjection;
    ws.data.Stage(kRawStage)->Flags(4) |= flag::HiddenInjection;
    ws.settings.AlignCheck = true;
    ws.data.raw.autoAlign[2] = 0;
    ws.data.raw.injectionTime[2] = 12.3456;
    ws.settings.blankMode = BlankMode::Average;
    ws.data.raw.notABlank[3] = 1;
    ws.spotMode = true;
    ws.data.temperature = 20;
    const std::string text = Written(ws, true);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    auto find = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
    ASSERT_GE(lines.size(), 10u);
    EXPECT_EQ(lines[3], "Source: " + data.path());
    EXPECT_EQ(lines[5], "Instrument: S51");
    EXPECT_LT(find("Time zero: 003\t12.346"), static_cast<long>(lines.size()));
    EXPECT_LT(find("Exclude: 3"), static_cast<long>(lines.size()));
    // Spot mode compares the ligand names with the spot names.
    EXPECT_LT(find("Ligand: 1 Flow cell 1"), static_cast<long>(lines.size()));
    EXPECT_EQ(find("Ligand: 4 Flow cell 4"), static_cast<long>(lines.size()));
    const long hide = find("Hide: 2");
    ASSERT_LT(hide + 3, static_cast<long>(lines.size()));
    EXPECT_EQ(lines[hide + 1], "1 4");
    EXPECT_EQ(lines[hide + 2], "");
    EXPECT_EQ(lines[hide + 3], "Input data:");
    EXPECT_EQ(lines[hide + 4].substr(0, 22), "261208a Fc=1 - 1_X\t261");
    EXPECT_EQ(lines[hide + 6], "10.000\t1.500\t10.000\t2.500\t10.000\t3.500\t10.000\t4.500:2\t10.000\t5.500");
    EXPECT_EQ(lines[hide + 7], "20.000\t1.750\t20.000\t2.750\t20.000\t3.750\t20.000\t4.750\t\t");
    // Without "Save associated data" the file only names the data.
    const std::string named = Written(ws, false);
    EXPECT_NE(named.find("Data file: " + data.path() + "\n"), std::string::npos);
    EXPECT_EQ(named.find("Input data"), std::string::npos);
    EXPECT_EQ(named.find("Hide:"), std::string::npos);
}

TEST(MethodWrite, ZeroFallbackFormats) {
    EXPECT_EQ(FixedTwoDecimals(0), "0.00");
    EXPECT_EQ(FixedTwoDecimals(12.345678), "12.35");
    EXPECT_EQ(FixedTwoDecimals(1234.567), "1234.60");
    EXPECT_EQ(FixedTwoDecimals(-0.001), "0.00");
    EXPECT_NE(FixedTwoDecimals(123456.0).find('E'), std::string::npos);
    // Rounded outward, the edge of a whole-range window never moves inside
    // the data.
    EXPECT_EQ(FixedTwoDecimalsOutward(14322.271, false), "14323.00");
    EXPECT_EQ(FixedTwoDecimalsOutward(14322.271, true), "14322.00");
    EXPECT_EQ(FixedTwoDecimalsOutward(12.345678, false), "12.35");
    EXPECT_EQ(FixedTwoDecimalsOutward(12.345678, true), "12.34");
    EXPECT_EQ(FixedTwoDecimalsOutward(0.001, false), "0.01");
    EXPECT_EQ(FixedTwoDecimalsOutward(-0.001, true), "-0.01");
    EXPECT_EQ(FixedTwoDecimalsOutward(20, false), "20.00");
    for (double v : {99999.7, 123456.7, -123456.7, 1.5e9})
        for (bool down : {true, false}) {
            const double back = std::strtod(FixedTwoDecimalsOutward(v, down).c_str(), nullptr);
            EXPECT_TRUE(down ? back <= v : back >= v) << v;
            EXPECT_NEAR(back, v, 1e-3 * std::fabs(v)) << v;
        }
}

TEST(MethodRoundTrip, AnEmptyZeroWindowKeepsEveryPoint) {
    // The last time has more digits than the method's five: the saved window
    // must still reach it, as the empty box did.
    TempFile data("x Fc=1 - 1_X\tx Fc=1 - 1_Y\n0\t1\n7000.5\t2\n14322.271\t9\n", "d.txt");
    Fixture f;
    f.LoadData(data);
    f.ws.settings.ZeroCheck = true;
    f.ws.settings.StartZeroBox.clear();
    f.ws.settings.StopZeroBox.clear();
    EXPECT_NE(Written(f.ws, false).find("Zero: 0.00\t14323.00"), std::string::npos);
    Workspace back;
    SaveAndReloadWithData(f.ws, back);
    EXPECT_GE(ParseNumber(back.settings.StopZeroBox, 0), 14322.271);
    EXPECT_LE(ParseNumber(back.settings.StartZeroBox, 1), 0.0);

    // A damaged file may hold a curve's times out of order: the empty box
    // stood for every time, not for the first and last row's.
    TempFile jumbled("x Fc=1 - 1_X\tx Fc=1 - 1_Y\n50\t1\n14322.271\t9\n-3\t4\n7000.5\t2\n", "j.txt");
    Fixture g;
    g.LoadData(jumbled);
    g.ws.settings.ZeroCheck = true;
    g.ws.settings.StartZeroBox.clear();
    g.ws.settings.StopZeroBox.clear();
    Workspace jumbledBack;
    SaveAndReloadWithData(g.ws, jumbledBack);
    EXPECT_GE(ParseNumber(jumbledBack.settings.StopZeroBox, 0), 14322.271);
    EXPECT_LE(ParseNumber(jumbledBack.settings.StartZeroBox, 1), -3.0);
}

TEST(MethodSave, WritesCrLfAndKeepsThePreviousFileWhenItCannotWrite) {
    Fixture f;
    TempFile old("Corvella 1.10 Method File\r\nprevious method\r\n", "m.cvl");
    ASSERT_TRUE(SaveMethodFile(f.ws, old.path(), false, kStamp));
    const std::string bytes = ReadBytes(old.path());
    EXPECT_EQ(bytes.substr(0, 27), "Corvella 1.10 Method File\r\n");
    EXPECT_EQ(bytes.find("\n\n"), std::string::npos);
    // No temporary file is left beside it.
    int entries = 0;
    if (DIR* d = opendir(old.dir().c_str())) {
        while (dirent* e = readdir(d)) entries += e->d_name[0] != '.';
        closedir(d);
    }
    EXPECT_EQ(entries, 1);

    EXPECT_FALSE(SaveMethodFile(f.ws, old.dir() + "/missing/x.cvl", false, kStamp));
    ASSERT_EQ(f.messages.entries.size(), 1u);
    EXPECT_EQ(f.messages.entries[0].text,
              "Failed to open file\n" + old.dir() + "/missing/x.cvl\nNo such folder");
    EXPECT_EQ(f.messages.entries[0].caption, "Save Error");
    // A target that is not a regular file is never replaced.
    EXPECT_FALSE(SaveMethodFile(f.ws, old.dir(), false, kStamp));
    EXPECT_EQ(f.messages.entries.back().text,
              "Failed to open file\n" + old.dir() + "\nIt is a folder, not a file");
    EXPECT_EQ(ReadBytes(old.path()), bytes);
}

TEST(MethodRoundTrip, SettingsAndRawDataComeBack) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    SetUpMethod(ws);
    ws.settings.SchemeGrid.SetCell(1, 1, "2uM");
    ws.settings.SchemeGrid.SetCell(1, 2, "dmso");
    CurveSet* raw = ws.data.Stage(kRawStage);
    // As the window leaves them: a hidden injection marks its scheme cell,
    // and the analyte map is void where the scheme holds no sample.
    raw->Flags(2) |= flag::HiddenInjection;
    raw->Flags(3) |= flag::HiddenInjection;
    ws.settings.SchemeGrid.SetMarker(1, 2, CellMarker::Hidden);
    ws.settings.MWGrid.SetMarker(1, 2, CellMarker::Hidden);
    for (int r = 1; r < ws.settings.SchemeGrid.RowCount(); ++r)
        for (int c = 1; c < ws.settings.SchemeGrid.ColCount(); ++c)
            if (ws.settings.SchemeGrid.Cell(c, r).find("---") != std::string::npos)
                ws.settings.MWGrid.SetCell(c, r, "---------");
    ws.settings.MWGrid.SetCell(1, 1, "2");
    ws.settings.flowCellFit[2].rmax = 12.5;
    ws.settings.flowCellFit[2].rmaxFitted = false;
    ws.settings.flowCellFit[3].offFit = true;
    ws.settings.flowCellFit[3].offStart = 55.25;
    raw->Flags(1) |= flag::HiddenStandard;
    ws.data.standards[2] = {{0.75, -1, 1, 1}, {1.5, -1, 2, 3}};
    ws.data.raw.autoAlign[4] = 0;
    ws.data.raw.injectionTime[4] = 7.125;
    ws.data.raw.notABlank[0] = 1;
    TempFile method("", "run.cvl");
    ASSERT_TRUE(SaveMethodFile(ws, method.path(), true, kStamp));
    const auto before = Model(ws);

    Workspace back;
    RecordingMessages msgs;
    back.messages = &msgs;
    back.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(back, method.path(), true));
    EXPECT_TRUE(msgs.entries.empty());
    EXPECT_TRUE(back.loaded);
    const auto after = Model(back);
    for (const auto& [k, v] : before) {
        auto it = after.find(k);
        ASSERT_NE(it, after.end()) << k;
        EXPECT_EQ(it->second, v) << k;
    }
    EXPECT_EQ(back.windowCaption, "Corvella - " + BaseName(data.path()));

    const CurveSet* a = ws.data.Stage(kRawStage);
    const CurveSet* b = back.data.Stage(kRawStage);
    ASSERT_NE(b, nullptr);
    ASSERT_EQ(a->Count(), b->Count());
    for (int c = 0; c < a->Count(); ++c) {
        ASSERT_EQ(a->Points(c), b->Points(c));
        EXPECT_EQ(a->Flags(c) & (flag::HiddenInjection | flag::HiddenStandard),
                  b->Flags(c) & (flag::HiddenInjection | flag::HiddenStandard)) << c;
        for (int j = 0; j < a->Points(c); ++j) {
            EXPECT_NEAR(a->Times(c)[j], b->Times(c)[j], 5e-4);
            EXPECT_NEAR(a->Responses(c)[j], b->Responses(c)[j], 5e-4);
            EXPECT_EQ(a->HideCodes(c)[j], b->HideCodes(c)[j]);
        }
        EXPECT_EQ(ws.data.raw.flowCell[c], back.data.raw.flowCell[c]);
        EXPECT_EQ(ws.data.raw.injection[c], back.data.raw.injection[c]);
        EXPECT_EQ(ws.data.raw.autoAlign[c], back.data.raw.autoAlign[c]);
        EXPECT_EQ(ws.data.raw.notABlank[c], back.data.raw.notABlank[c]);
    }
    EXPECT_NEAR(back.data.raw.injectionTime[4], 7.125, 5e-4);
    ASSERT_EQ(back.data.standards[2].size(), 2u);
    EXPECT_EQ(back.data.standards[2][0].curve, -2); // its curve carried the rejected bit
    EXPECT_EQ(back.data.standards[2][1].curve, -1);
    EXPECT_DOUBLE_EQ(back.data.standards[2][1].response, 1.5);
}

// An analyte cell the user emptied is written as nothing between its tabs.
// Reading used to skip it: every later cell took the analyte of the cell
// after it, and the grid's last cell took the line after the grid, so a
// reopened method fitted other analytes and lost its first off-rate line.
TEST(MethodRoundTrip, EmptyAnalyteCellsKeepTheirPlace) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Settings& s = f.ws.settings;
    ASSERT_GE(s.MWGrid.RowCount(), 4);
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(1, 2, "2uM");
    s.SchemeGrid.SetCell(1, 3, "3uM");
    s.CompoundGrid.SetRowCount(3);
    s.CompoundGrid.SetCell(1, 2, "Second");
    s.MWGrid.SetCell(1, 1, "");
    s.MWGrid.SetCell(1, 2, "2");
    s.MWGrid.SetCell(1, 3, "");
    s.flowCellFit[2].offFit = true;
    s.flowCellFit[2].offStart = 20.5;
    s.flowCellFit[3].offFit = true;
    s.flowCellFit[3].offStart = 30.5;

    Workspace back;
    SaveAndReloadWithData(f.ws, back);
    const Settings& b = back.settings;
    // An empty analyte cell stands for analyte 1, and the set-up after the
    // load writes it so.
    EXPECT_EQ(b.MWGrid.Cell(1, 1), "1");
    EXPECT_EQ(b.MWGrid.Cell(1, 2), "2");
    EXPECT_EQ(b.MWGrid.Cell(1, 3), "1");
    EXPECT_EQ(b.MWGrid.Cell(1, 4), "---------");
    EXPECT_EQ(b.SchemeGrid.Cell(1, 3), "3uM");
    EXPECT_TRUE(b.flowCellFit[2].offFit);
    EXPECT_DOUBLE_EQ(b.flowCellFit[2].offStart, 20.5);
    EXPECT_TRUE(b.flowCellFit[3].offFit);
    EXPECT_DOUBLE_EQ(b.flowCellFit[3].offStart, 30.5);
}

// Empty values in a hand-made grid, in both layouts and with CR LF line
// ends: each separator ends one value, a line end ends one too.
TEST(MethodRead, EmptyGridValuesInBothLayouts) {
    for (const bool old : {false, true}) {
        const std::string sep = old ? "," : "\t";
        const std::string header = old ? "Corvella 1.00 Method File" : "Corvella 1.10 Method File";
        // Old files carry the map with a leading character, new ones not.
        const std::string lead = old ? " " : "";
        TempFile method(header + "\r\n\r\n\r\nRows: 2\r\nCols: 3\r\nGrid:\r\n 1uM" + sep + " " +
                            sep + " 3uM\r\n" + sep + " 5uM" + sep +
                            "\r\n\r\nAnalytes: 2\r\n1 100 A\r\n2 200 B\r\n" + lead + "1" + sep +
                            sep + lead + "2\r\n" + sep + lead + "2" + sep +
                            "\r\n\r\n"
                            "Multiply: 7\r\n",
                        "m.cvl");
        Fixture f;
        ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
        const Settings& s = f.ws.settings;
        SCOPED_TRACE(old ? "comma layout" : "tab layout");
        EXPECT_EQ(s.SchemeGrid.Cell(1, 1), "1uM");
        EXPECT_EQ(s.SchemeGrid.Cell(2, 1), "");
        EXPECT_EQ(s.SchemeGrid.Cell(3, 1), "3uM");
        EXPECT_EQ(s.SchemeGrid.Cell(2, 2), "5uM");
        EXPECT_EQ(s.MWGrid.Cell(1, 1), "1");
        EXPECT_EQ(s.MWGrid.Cell(3, 1), "2");
        EXPECT_EQ(s.MWGrid.Cell(2, 2), "2");
        EXPECT_TRUE(s.ScaleCheck);
        EXPECT_EQ(s.ScaleBox, "7");
    }
}

TEST(MethodRead, CurveSettingsNeedTheDataOfTheSameLoad) {
    // Data already open are not addressed by the method's curve lines.
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    TempFile method("Corvella 1.10 Method File\n\n\nAlign: 1\t2\nTime zero: 001\t5.5\n\n"
                    "Blank: Closest\nExclude: 2\n\nHide: 1\n3\n\n",
                    "m.cvl");
    f.ws.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    EXPECT_TRUE(f.ws.settings.AlignCheck);
    EXPECT_EQ(f.ws.settings.blankMode, BlankMode::Closest);
    EXPECT_EQ(f.ws.data.raw.notABlank[2], 0);
    EXPECT_NE(f.ws.data.raw.autoAlign[0], 0);
    EXPECT_TRUE(f.messages.entries.empty());
}

TEST(MethodRead, MissingDataFileAsksAndGoesOnWithTheSettings) {
    Fixture f;
    TempFile method("Corvella 1.10 Method File\n\n\nData file: C:\\runs\\gone.txt\nMultiply: 25\n\n",
                    "m.cvl");
    f.ws.loadOptions.loadAssociatedData = true;
    std::string proposed;
    MethodReadHooks hooks;
    hooks.chooseDataFile = [&](const std::string& name) { proposed = name; return std::string(); };
    f.messages.answer = true; // Yes, then Cancel in the dialog
    ASSERT_TRUE(ReadMethodFile(f.ws, method.path(), hooks));
    ASSERT_EQ(f.messages.entries.size(), 1u);
    EXPECT_TRUE(f.messages.entries[0].question);
    EXPECT_EQ(f.messages.entries[0].text,
              "Unable to open the data file\nC:\\runs\\gone.txt\nDo you want to try and find it?");
    EXPECT_EQ(f.messages.entries[0].caption, "Load Method");
    EXPECT_EQ(proposed, "gone.txt");
    EXPECT_TRUE(f.ws.settings.ScaleCheck);
    EXPECT_EQ(f.ws.settings.ScaleBox, "25");
    EXPECT_FALSE(f.ws.loaded);

    // A file the user finds is loaded and the curve lines then apply.
    TempFile data(kPairTable);
    Fixture g;
    TempFile method2("Corvella 1.10 Method File\n\n\nData file: C:\\runs\\gone.txt\n"
                     "Blank: Average\nExclude: 4\nExclude: 99\n\n",
                     "m.cvl");
    g.ws.loadOptions.loadAssociatedData = true;
    g.messages.answer = true;
    hooks.chooseDataFile = [&](const std::string&) { return data.path(); };
    ASSERT_TRUE(ReadMethodFile(g.ws, method2.path(), hooks));
    EXPECT_TRUE(g.ws.loaded);
    ASSERT_EQ(g.ws.data.Count(kRawStage), 5);
    EXPECT_EQ(g.ws.data.raw.notABlank[4], 1);
}

// A method whose data file is a method file, itself or one that names it
// back, loads no data from it: each such load reset the method being read
// and read the other one again, until the stack ran out. The user is asked
// as for a missing data file, and the method's own settings apply.
TEST(MethodRead, ADataFileThatIsAMethodIsNotLoaded) {
    TempFile a("", "a.cvl"), b("", "b.cvl");
    std::ofstream(a.path(), std::ios::binary)
        << "Corvella 1.10 Method File\n\n\nData file: " << b.path() << "\nMultiply: 25\n\n";
    std::ofstream(b.path(), std::ios::binary)
        << "Corvella 1.10 Method File\n\n\nData file: " << b.path() << "\nMultiply: 40\n\n";
    for (const auto& [method, scale] : {std::pair{&a, "25"}, std::pair{&b, "40"}}) {
        Fixture f;
        f.ws.loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(LoadFile(f.ws, method->path(), true));
        EXPECT_FALSE(f.ws.loaded);
        EXPECT_FALSE(f.ws.data.HasStage(kRawStage));
        EXPECT_EQ(f.ws.settings.ScaleBox, scale);
        ASSERT_EQ(f.messages.entries.size(), 1u);
        EXPECT_TRUE(f.messages.entries[0].question);
    }

    // Nor is a method the user picks in the dialog; asked again, the user
    // gives up.
    Fixture g;
    g.ws.loadOptions.loadAssociatedData = true;
    g.messages.answer = true;
    int offered = 0;
    MethodReadHooks hooks;
    hooks.chooseDataFile = [&](const std::string&) {
        return ++offered == 1 ? a.path() : std::string();
    };
    TempFile method("Corvella 1.10 Method File\n\n\nData file: /runs/gone.txt\nMultiply: 5\n\n",
                    "m.cvl");
    ASSERT_TRUE(ReadMethodFile(g.ws, method.path(), hooks));
    EXPECT_EQ(offered, 2);
    EXPECT_EQ(g.messages.entries.size(), 2u);
    EXPECT_FALSE(g.ws.loaded);
    EXPECT_EQ(g.ws.settings.ScaleBox, "5");
}

TEST(MethodRead, OldCommaLayoutAndCrLf) {
    Fixture f;
    TempFile method("Corvella 1.00 Method File\r\n09:00  01/02/99\r\n\r\n"
                    "Rows: 2\r\nCols: 2\r\nGrid:\r\n 1uM,-\r\n , 2uM\r\n\r\n"
                    "Zero: 1.5, 3\r\nCrop: 0, 100\r\nDMSO: 4, 6, linear\r\n"
                    "Scale: 10\r\nBound: 20, 30\r\n"
                    "Analytes: 1\r\n1 250 Old drug\r\n 1, 5\r\n 1, 1\r\n\r\n",
                    "old.cvl");
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    const Settings& s = f.ws.settings;
    EXPECT_EQ(s.StartZeroBox, "1.5");
    EXPECT_EQ(s.StopZeroBox, "3");
    EXPECT_EQ(s.StopCropBox, "100");
    EXPECT_EQ(s.StartDMSOBox, "4");
    EXPECT_EQ(s.dmsoDegree, 1);
    EXPECT_EQ(s.DMSOGroup, 1);
    EXPECT_TRUE(s.ScaleCheck && s.DivideMWCheck);
    EXPECT_EQ(s.StopBoundBox, "30");
    EXPECT_EQ(s.SchemeGrid.Cell(1, 1), "1uM");
    EXPECT_EQ(s.SchemeGrid.Cell(2, 1), "--------");
    EXPECT_EQ(s.SchemeGrid.Cell(2, 2), "2uM");
    EXPECT_EQ(s.SchemeGrid.Cell(1, 2), "");
    EXPECT_EQ(s.MWGrid.Cell(2, 1), "---------");
    EXPECT_EQ(s.CompoundGrid.Cell(1, 1), "Old drug");
    EXPECT_EQ(s.CompoundGrid.Cell(2, 1), "250");
    EXPECT_EQ(f.ws.analyteList.back(), "Old drug");
}

// A cell of the comma-separated grid may hold a tab; the grid is saved
// tab-separated, so read as it stood the cell came back from the saved
// method as several cells (every later cell one place on).
TEST(MethodRead, ATabInACommaSeparatedCellSurvivesASave) {
    Fixture f;
    TempFile method("Corvella 1.00 Method File\r\n\r\nRows: 3\r\nCols: 1\r\nGrid:\r\n"
                    " 1uM\t2uM\r\n 3uM\r\n 0\r\n\r\n",
                    "old.cvl");
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    EXPECT_EQ(f.ws.settings.SchemeGrid.Cell(1, 1), "1uM 2uM");
    TempFile saved("", "saved.cvl");
    ASSERT_TRUE(SaveMethodFile(f.ws, saved.path(), false, kStamp));
    Fixture g;
    ASSERT_TRUE(LoadFile(g.ws, saved.path(), true));
    for (int r = 1; r <= 3; ++r)
        EXPECT_EQ(g.ws.settings.SchemeGrid.Cell(1, r), f.ws.settings.SchemeGrid.Cell(1, r)) << r;
}

// The analyte map holds analyte numbers. A damaged file whose map is short
// gives its cells the lines after it ("Input data:", say); saved as they
// stood they became lines of the new file's map and a second "Input data:"
// section, and the saved method's data could not be read back.
TEST(MethodRead, AnalyteMapCellsAreNumbersOrNothing) {
    Fixture f;
    TempFile method("Corvella 1.10 Method File\n\nRows: 3\nCols: 1\nGrid:\n 1uM\n 2uM\n 3uM\n\n"
                    "Analytes: 1\n1 250 Drug\t1\n2\n Offrate: 2 5\nInput data:\n\n",
                    "short-map.cvl");
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    const Settings& s = f.ws.settings;
    EXPECT_EQ(s.MWGrid.Cell(1, 1), "2");
    EXPECT_EQ(s.MWGrid.Cell(1, 2), "0");
    EXPECT_EQ(s.MWGrid.Cell(1, 3), "0");
    TempFile saved("", "saved.cvl");
    ASSERT_TRUE(SaveMethodFile(f.ws, saved.path(), false, kStamp));
    const std::string text = corvella::test::ReadFile(saved.path());
    EXPECT_EQ(text.find("Input data"), std::string::npos) << text;
    EXPECT_EQ(text.find("Offrate: 2 5"), std::string::npos) << text;
}

// Lines longer than the 199 characters earlier versions read at a time are
// read whole: their rest used to come back as the next line, which in a
// fit block gave the next analyte the wrong rows.
TEST(MethodRead, LongLinesAreReadWhole) {
    Fixture f;
    const std::string longText(450, 'q');
    TempFile method("Corvella 1.10 Method File\n\n\nStock conc: " + longText + "\nMultiply: 7\n\n", "m.cvl");
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    EXPECT_EQ(f.ws.settings.StockConcBox, longText);
    EXPECT_EQ(f.ws.settings.ScaleBox, "7");

    Fixture g;
    TempFile data(kPairTable);
    g.LoadData(data);
    Workspace& ws = g.ws;
    Settings& s = ws.settings;
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(1, 2, "2uM");
    s.SchemeGrid.SetCell(1, 3, "3uM");
    s.MWGrid.SetCell(1, 2, "2");
    s.MWGrid.SetCell(1, 3, "2");
    s.SetAnalyteCount("2");
    const std::string longName = "Compound " + std::string(240, 'N') + " hydrochloride";
    s.CompoundGrid.SetCell(1, 1, longName);
    s.CompoundGrid.SetCell(1, 2, "Second");
    s.flowCellFit[2].fit = true;
    s.flowCellFit[2].percentBound = true;
    s.flowCellFit[2].drug = "4uM";
    RunData& d = ws.data;
    ASSERT_TRUE(d.AllocateStage(StageFit, 2, bound::Slots));
    CurveSet* fit = d.Stage(StageFit);
    fit->Source(0) = 1; // Fc2 inj1, analyte 1
    fit->Source(1) = 3; // Fc2 inj2, analyte 2
    for (int r = 0; r < 2; ++r) {
        fit->Times(r)[1] = fit->Times(r)[4] = 1e-6 * (r + 1);
        fit->Times(r)[6] = fit->Times(r)[5] = 5e-5;
        fit->Responses(r)[1] = 20;
        fit->Responses(r)[6] = 7.25;
    }
    d.raw.fit[1].options = fitopt::FitKd1;
    d.raw.fit[3].options = fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax2;
    d.raw.fit[3].value2 = 7.25;
    TempFile saved("", "long.cvl");
    ASSERT_TRUE(SaveMethodFile(ws, saved.path(), true, kStamp));
    ASSERT_NE(ReadBytes(saved.path()).find(longName + "\r\nPoints 1\r\n"), std::string::npos);

    Workspace back;
    back.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(back, saved.path(), false));
    EXPECT_EQ(back.settings.CompoundGrid.Cell(1, 1), longName);
    EXPECT_EQ(back.settings.CompoundGrid.Cell(3, 1), "1");
    EXPECT_EQ(back.settings.CompoundGrid.Cell(1, 2), "Second");
    ASSERT_EQ(back.data.raw.fit.size(), 5u);
    EXPECT_EQ(back.data.raw.fit[1].options, fitopt::FitKd1);
    EXPECT_EQ(back.data.raw.fit[3].options, fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax2);
    EXPECT_DOUBLE_EQ(back.data.raw.fit[3].value2, 7.25);
    EXPECT_TRUE(back.settings.flowCellFit[2].allowLocal);
    // The lines after the blocks are still found.
    EXPECT_TRUE(back.settings.flowCellFit[2].percentBound);
    EXPECT_EQ(back.settings.flowCellFit[2].drug, "4uM");
}

TEST(MethodRead, PointTableAndFitBlocksApplyToTheirCurves) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    TempFile method(std::string("Corvella 1.10 Method File\n\n\nSource: x.txt\n"
                    "Bound: 1\t2\nPoint\tInj\tFc\tName\tConc\tResponse\tExclude\n"
                    "1\t1\t1\tA\t1.000e-6\t2.000\n2\t2\t2\tA\t1.000e-6\t2.000\tX\n\n"
                    "Fit2: Rmax 12.500 (F)\n\n"
                    "Analyte 1\nPoints 1\t2\nKD1 1.000e-6 Rmax1 8.500 (LF)\nError 1e-7 0.5\n"
                    "KD2 2.000e-5 Rmax2 3.250 (G)\nError 1e-7 0.5\n\n"
                    "Percent calc:\n2 Drug: 3uM Protein: 90uM\n\n\nHide: 1\n2\n\nInput data:\n") +
                    kPairTable + "\n", "m.cvl");
    f.ws.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    const CurveSet* raw = f.ws.data.Stage(kRawStage);
    ASSERT_NE(raw, nullptr);
    EXPECT_EQ(f.ws.dataFileName, "x.txt");
    EXPECT_TRUE(raw->Flags(3) & flag::HiddenBound);  // Fc 2, injection 2
    EXPECT_FALSE(raw->Flags(0) & flag::HiddenBound);
    EXPECT_TRUE(raw->Flags(2) & flag::HiddenInjection);
    EXPECT_TRUE(f.ws.settings.flowCellFit[2].fit);
    EXPECT_EQ(f.ws.tabCaptions[PageFit], "FIT");
    EXPECT_EQ(f.ws.data.raw.fit[1].options, 0x04 | 0x40 | 0x10 | 0x08);
    EXPECT_DOUBLE_EQ(f.ws.data.raw.fit[1].value1, 8.5);
    EXPECT_DOUBLE_EQ(f.ws.data.raw.fit[1].value2, 3.25);
    EXPECT_EQ(f.ws.data.raw.fit[0].options, 0); // flow cell 1 has no block
    EXPECT_TRUE(f.ws.settings.flowCellFit[2].percentBound);
    EXPECT_EQ(f.ws.settings.flowCellFit[2].drug, "3uM");
    EXPECT_EQ(f.ws.settings.flowCellFit[2].protein, "90uM");
    // Injection 2 keeps its Fc 2 curve, so its cell is not marked; hiding
    // that one as well marks it.
    EXPECT_EQ(f.ws.settings.SchemeGrid.Marker(1, 2), CellMarker::None);
    Fixture g;
    TempFile both(ReadBytesOf(method.path()).replace(ReadBytesOf(method.path()).find("Hide: 1\n2"), 10,
                                                     "Hide: 2\n2 3"), "m2.cvl");
    g.ws.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(g.ws, both.path(), true));
    EXPECT_EQ(g.ws.settings.SchemeGrid.Marker(1, 2), CellMarker::Hidden);
    EXPECT_EQ(g.ws.settings.MWGrid.Marker(1, 2), CellMarker::Hidden);
    EXPECT_EQ(g.ws.settings.SchemeGrid.Marker(1, 1), CellMarker::None);
}

// Damaged, cut-off and over-promising files load what they can.
TEST(MethodRead, SurvivesDamagedFiles) {
    Fixture src;
    TempFile data(kPairTable);
    src.LoadData(data);
    SetUpMethod(src.ws);
    src.ws.data.Stage(kRawStage)->Flags(1) |= flag::HiddenInjection;
    std::ostringstream out;
    WriteMethod(out, src.ws, true, kStamp);
    const std::string full = out.str();

    auto load = [](const std::string& bytes) {
        TempFile file(bytes, "m.cvl");
        Workspace ws;
        RecordingMessages msgs;
        ws.messages = &msgs;
        ws.loadOptions.loadAssociatedData = true;
        LoadFile(ws, file.path(), true);
        return ws.settings.ZeroCheck;
    };
    // Cut at every line.
    for (size_t cut = full.find('\n'); cut != std::string::npos; cut = full.find('\n', cut + 1))
        load(full.substr(0, cut));
    EXPECT_TRUE(load(full.substr(0, full.find("Input data"))));
    // Counts that promise more than follows.
    load("Corvella 1.10 Method File\n\n\nRows: 20\nCols: 9999\nGrid:\n a\n");
    load("Corvella 1.10 Method File\n\n\nStandards: 900\t900\t900\t900\t900\n1\t2\n");
    load("Corvella 1.10 Method File\n\n\nAnalytes: 2000000000\n1 2 x\n");
    load("Corvella 1.10 Method File\n\n\nHide: 2000000000\n1 2\n");
    load("Corvella 1.10 Method File\n\n\nFit9: \nAnalyte\n");
    std::mt19937 rng(5101);
    for (int round = 0; round < 400; ++round) load(corvella::test::Mutate(full, rng));
}

// Every excluded point is marked, on a flow cell without a fit too: the
// exclusion is the user's and shows on the result plots and in the export.
TEST(MethodWrite, PointTableMarksExcludedPoints) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    ws.settings.SchemeGrid.SetCell(1, 1, "2uM");
    ws.settings.SchemeGrid.SetCell(1, 2, "1.5e-7");
    ws.settings.BoundCheck = true;
    ws.settings.StartBoundBox = "5";
    ws.settings.StopBoundBox = "15";
    RunData& d = ws.data;
    ASSERT_TRUE(d.AllocateStage(StageBound, 3, bound::Slots));
    ASSERT_TRUE(d.AllocateStage(StageFit, 3, bound::Slots));
    const int sources[] = {0, 1, 3}; // Fc1 inj1, Fc2 inj1, Fc2 inj2
    const double means[] = {1.5, 2.25, -0.0004};
    for (int n = 0; n < 3; ++n) {
        d.Stage(StageBound)->Source(n) = sources[n];
        d.Stage(StageBound)->Responses(n)[0] = means[n];
        d.Stage(StageFit)->Source(n) = sources[n];
        // The bit travels from the raw curve into both record stages.
        if (n > 0) {
            d.Stage(StageBound)->Flags(n) |= flag::HiddenBound;
            d.Stage(StageFit)->Flags(n) |= flag::HiddenBound;
        }
    }
    d.Stage(kRawStage)->Flags(0) |= flag::HiddenInjection; // not an exclusion
    ws.settings.flowCellFit[1].fit = true; // flow cell 2 is not fitted: still X
    const std::string text = Written(ws, false);
    const std::string expected = "Bound: 5\t15\n"
                                 "Point\tInj\tFc\tName\tConc\tResponse\tExclude\n"
                                 "1\t1\t1\tAnalyte 1\t2.000e-6\t1.500\n"
                                 "2\t1\t2\tAnalyte 1\t2.000e-6\t2.250\tX\n"
                                 "3\t2\t2\tAnalyte 1\t1.500e-7\t0.000\tX\n"
                                 "\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // Read back with its data: the marks land on the first curve of each
    // flow cell and injection.
    Workspace back;
    SaveAndReloadWithData(ws, back);
    ASSERT_FALSE(HasFatalFailure());
    const CurveSet* raw = back.data.Stage(kRawStage);
    ASSERT_NE(raw, nullptr);
    EXPECT_FALSE(raw->Flags(0) & flag::HiddenBound);
    EXPECT_TRUE(raw->Flags(1) & flag::HiddenBound);
    EXPECT_TRUE(raw->Flags(3) & flag::HiddenBound);
    EXPECT_FALSE(raw->Flags(2) & flag::HiddenBound);
    EXPECT_EQ(back.settings.StopBoundBox, "15");
}

TEST(MethodRead, BoundWithoutItsTableKeepsTheNextLine) {
    Fixture f;
    TempFile method(std::string("Corvella 1.10 Method File\n\n\nBound: 1\t2\nMultiply: 9\n\nInput data:\n") +
                        kPairTable + "\n",
                    "m.cvl");
    f.ws.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    EXPECT_TRUE(f.ws.loaded);
    EXPECT_TRUE(f.ws.settings.BoundCheck);
    EXPECT_TRUE(f.ws.settings.ScaleCheck);
    EXPECT_EQ(f.ws.settings.ScaleBox, "9");
}

TEST(MethodWrite, FitBlockFromTheFitRecords) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    ws.settings.SchemeGrid.SetCell(1, 1, "1uM");
    ws.settings.SchemeGrid.SetCell(1, 2, "2uM");
    auto& cell = ws.settings.flowCellFit[2];
    cell.fit = true;
    cell.rmax = 40;
    cell.rmaxFitted = true;
    RunData& d = ws.data;
    ASSERT_TRUE(d.AllocateStage(StageFit, 2, bound::Slots));
    CurveSet* fit = d.Stage(StageFit);
    fit->Source(0) = 1; // Fc2 inj1
    fit->Source(1) = 3; // Fc2 inj2
    fit->Flags(0) |= flag::HiddenBound;
    fit->Times(1)[1] = 2.5e-6;
    fit->Times(1)[2] = 3e-7;
    fit->Responses(1)[1] = 38.25;
    fit->Responses(1)[2] = 1.5;
    fit->Times(1)[6] = 4e-4;
    fit->Times(1)[7] = 1e-5;
    fit->Responses(1)[6] = 12;
    fit->Responses(1)[7] = 0.25;
    d.raw.fit[3].options = 0x04 | 0x08 | 0x40 | 0x10;
    const std::string text = Written(ws, false);
    const std::string expected = "Fit2: Rmax 40.000 (F)\n\n"
                                 "Analyte 1\nPoints 2\n"
                                 "KD1 2.500e-6 Rmax1 38.250 (LF)\nError 3.000e-7 1.500\n"
                                 "KD2 4.000e-4 Rmax2 12.000 (G)\nError 1.000e-5 0.250\n\n";
    EXPECT_NE(text.find(expected), std::string::npos) << text;

    // Read back with the data: the option word and held values reach every
    // curve of the analyte on that flow cell.
    Workspace back;
    SaveAndReloadWithData(ws, back);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(back.data.raw.fit.size(), 5u);
    for (int c : {1, 3}) {
        EXPECT_EQ(back.data.raw.fit[c].options, 0x04 | 0x08 | 0x40 | 0x10) << c;
        EXPECT_DOUBLE_EQ(back.data.raw.fit[c].value1, 38.25);
        EXPECT_DOUBLE_EQ(back.data.raw.fit[c].value2, 12);
    }
    EXPECT_EQ(back.data.raw.fit[0].options, 0);
    EXPECT_TRUE(back.settings.flowCellFit[2].allowLocal);
    EXPECT_TRUE(back.settings.flowCellFit[2].rmaxFitted);
    EXPECT_DOUBLE_EQ(back.settings.flowCellFit[2].rmax, 40);
}

// A whole method file with every section a processed run can have: the
// solvent section with a rejected standard, an injection time set by hand
// while Align is off, fit blocks with two sites and % bound (one KD above
// its display cap), the off-rate line, hidden injections and the data.
TEST(MethodWrite, FullFileLineByLine) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    Settings& s = ws.settings;
    RunData& d = ws.data;
    s.RowUpDown = 3;
    ws.RebuildSchemeGrid();
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(1, 2, "2uM");
    s.SchemeGrid.SetCell(1, 3, "d");
    s.MWGrid.SetCell(1, 2, "2");
    s.MWGrid.SetCell(1, 3, "---------");
    s.SetAnalyteCount("2");
    s.CompoundGrid.SetCell(1, 1, "Aspirin");
    s.CompoundGrid.SetCell(2, 1, "180.16");
    s.CompoundGrid.SetCell(1, 2, "Warfarin");
    s.CompoundGrid.SetCell(2, 2, "308.33");
    s.InjEndBox = "15.5";
    s.StockConcBox = "10mM";
    s.DilutionBox = "50";
    d.temperature = 25;
    d.flowRate = 30;
    s.ZeroCheck = true;
    s.StartZeroBox = "1.5";
    s.StopZeroBox = "8";
    d.raw.autoAlign[2] = 0; // Align itself is off
    d.raw.injectionTime[2] = 12.5;
    s.RefButton = 1;
    s.DMSOGroup = 1;
    s.dmsoDegree = 1;
    s.StartDMSOBox = "10";
    s.StopDMSOBox = "20";
    d.standards[0] = {{100.5, -1, 3, 4}};
    d.standards[2] = {{2.25, -1, 3, 1}, {-0.125, -1, -1, -2}};
    d.Stage(kRawStage)->Flags(4) |= flag::HiddenStandard | flag::HiddenInjection;
    s.blankMode = BlankMode::Average;
    d.raw.notABlank[3] = 1;
    s.LigandGrid.SetCell(1, 2, "Albumin");
    s.ScaleCheck = true;
    s.ScaleBox = "50";
    s.DivideMWCheck = true;
    s.flowCellFit[2].offFit = true;
    s.flowCellFit[2].offStart = 20.5;
    s.BoundCheck = true;
    s.StartBoundBox = "5";
    s.StopBoundBox = "15";
    auto& cell = s.flowCellFit[2];
    cell.fit = true;
    cell.rmax = 40;
    cell.rmaxFitted = true;
    cell.percentBound = true;

    // Aspirin on flow cell 2 (curve 1): one site, global Rmax. Warfarin
    // (curve 3): KD1 above the cap of 100 x 2uM, a second site with its own
    // fitted Rmax.
    ASSERT_TRUE(d.AllocateStage(StageBound, 2, bound::Slots));
    ASSERT_TRUE(d.AllocateStage(StageFit, 2, bound::Slots));
    CurveSet* b9 = d.Stage(StageBound);
    CurveSet* b10 = d.Stage(StageFit);
    const int sources[] = {1, 3};
    const double means[] = {12.25, 7.5};
    for (int r = 0; r < 2; ++r) {
        b9->Source(r) = b10->Source(r) = sources[r];
        b9->Responses(r)[0] = b10->Responses(r)[0] = means[r];
    }
    double* t = b10->Times(0);
    double* y = b10->Responses(0);
    t[1] = t[4] = 2.5e-6, t[2] = 3e-7;
    y[1] = 40, y[2] = 1.5;
    t = b10->Times(1);
    y = b10->Responses(1);
    t[1] = 5e-4, t[4] = -2e-4, t[2] = 1e-4;
    t[6] = t[5] = 3e-7, t[7] = 2e-8;
    y[1] = 40, y[2] = 1.5, y[6] = 8.5, y[7] = 0.75;
    d.raw.fit[1].options = fitopt::FitKd1;
    d.raw.fit[3].options = fitopt::FitKd1 | fitopt::TwoSites | fitopt::LocalRmax2 | fitopt::FitRmax2;

    // % bound of 10uM drug in 680uM protein: 99.63 +- 0.04 at 2.5uM,
    // 77.07 at the 200uM cap (57.42 at the fitted 500uM would contradict
    // the table's "< 77.07"), 99.96 +- 0.00 at 0.3uM.
    const std::string expected =
        "Corvella 1.10 Method File\n"
        "10:20:30  08/12/2026\n\n"
        "Source: " + data.path() + "\n"
        "\nInj end: 15.5\n"
        "Stock conc: 10mM\n"
        "Dilution: 50\n\n"
        "\nTemperature: 25.00\n"
        "\nFlowRate: 30.00\n"
        "Rows: 3\nCols: 1\nGrid:\n"
        " 1uM\n"
        " 2uM\n"
        " d\n"
        "\n"
        "Zero: 1.5\t8\n\n"
        "Time zero: 003\t12.500\n\n"
        "Reference: 1\n\n"
        "DMSO: 10\t20\tlinear\n"
        "Standards: 1\t0\t2\t0\t0\n"
        "100.5000*\n"
        "2.2500\t-0.1250*\n"
        "Rejected:\n"
        "4\n"
        "\n"
        "Blank: Average\n"
        "Exclude: 3\n\n"
        "Ligand: 2 Albumin\n\n"
        "FcColor: 1 1\nFcColor: 2 1\nFcColor: 3 1\nFcColor: 4 1\n\n"
        "Analytes: 2\n"
        "1 180.16 Aspirin\t1\n"
        "2 308.33 Warfarin\t1\n"
        "1\n"
        "2\n"
        "-\n"
        "\n"
        "Multiply: 50\n\n"
        "Divide: MW\n\n"
        "Offrate: 2 20.500\n\n"
        "Bound: 5\t15\n"
        "Point\tInj\tFc\tName\tConc\tResponse\tExclude\n"
        "1\t1\t2\tAspirin\t1.000e-6\t12.250\n"
        "2\t2\t2\tWarfarin\t2.000e-6\t7.500\n"
        "\n"
        "Fit2: Rmax 40.000 (F)\n\n"
        "Aspirin\n"
        "Points 1\n"
        "KD1 2.500e-6 Rmax1 40.000 (G) %Bound 99.63\n"
        "Error 3.000e-7 1.500 0.04\n"
        "\n"
        "Warfarin\n"
        "Points 2\n"
        "KD1 5.000e-4 Rmax1 40.000 (G) %Bound 77.07\n"
        "Error 1.000e-4 1.500 0.00\n"
        "KD2 3.000e-7 Rmax2 8.500 (LF) %Bound 99.96\n"
        "Error 2.000e-8 0.750 0.00\n"
        "\n"
        "Percent calc:\n"
        "2 Drug: 10uM Protein: 680uM\n\n\n"
        "Hide: 1\n"
        "4\n\n"
        "Input data:\n"
        "261208a Fc=1 - 1_X\t261208a Fc=1 - 1_Y\t261208a Fc=2 - 1_X\t261208a Fc=2 - 1_Y\t"
        "261208a Fc=1 - 2_X\t261208a Fc=1 - 2_Y\t261208a Fc=2 - 2_X\t261208a Fc=2 - 2_Y\t"
        "261208a Fc=1 - 3_X\t261208a Fc=1 - 3_Y\n"
        "0.000\t1.250\t0.000\t2.000\t0.000\t3.000\t0.000\t4.000\t0.000\t5.000\n"
        "10.000\t1.500\t10.000\t2.500\t10.000\t3.500\t10.000\t4.500:2\t10.000\t5.500\n"
        "20.000\t1.750\t20.000\t2.750\t20.000\t3.750\t20.000\t4.750\t\t\n"
        "\n";
    const std::string text = Written(ws, true);
    std::istringstream want(expected), got(text);
    std::string a, b;
    for (int line = 1; std::getline(want, a); ++line) {
        ASSERT_TRUE(std::getline(got, b)) << "missing line " << line << ": " << a;
        EXPECT_EQ(b, a) << "line " << line;
    }
    EXPECT_FALSE(std::getline(got, b)) << "extra line: " << b;
    EXPECT_EQ(text, expected);
}

// The % bound of a fit block is the one the affinity table shows for the
// same record: from the shown KD, so a KD above the display cap gives the
// % bound at the cap.
TEST(MethodWrite, PercentBoundAgreesWithTheAffinityTable) {
    Fixture f;
    TempFile data(kPairTable);
    f.LoadData(data);
    Workspace& ws = f.ws;
    Settings& s = ws.settings;
    RunData& d = ws.data;
    s.SchemeGrid.SetCell(1, 1, "1uM");
    s.SchemeGrid.SetCell(1, 2, "2uM");
    s.MWGrid.SetCell(1, 2, "2");
    s.SetAnalyteCount("2");
    auto& cell = s.flowCellFit[2];
    cell.fit = cell.percentBound = true;
    cell.drug = "50uM";
    cell.protein = "0.5mM";
    ASSERT_TRUE(d.AllocateStage(StageFit, 2, bound::Slots));
    CurveSet* st = d.Stage(StageFit);
    for (int r = 0; r < 2; ++r) {
        st->Source(r) = r == 0 ? 1 : 3;
        st->HideCodes(r)[2] = r + 1; // analyte
        st->HideCodes(r)[3] = 2;     // flow cell
        st->HideCodes(r)[fitslot::Kd1Options] = 1;
        st->Responses(r)[1] = 30;
    }
    // Analyte 1: one site, KD1 8 mM above the cap of 100 x 1uM.
    st->Times(0)[1] = 8e-3, st->Times(0)[2] = 1e-3, st->Times(0)[4] = -1e-4;
    // Analyte 2: two sites, KD1 below KD2, so the table uses site 1.
    st->Times(1)[1] = st->Times(1)[4] = 4e-6, st->Times(1)[2] = 5e-7;
    st->Times(1)[6] = st->Times(1)[5] = 9e-5, st->Times(1)[7] = 2e-5;
    st->HideCodes(1)[fitslot::Kd2Options] = 1;
    d.raw.fit[1].options = fitopt::FitKd1;
    d.raw.fit[3].options = fitopt::FitKd1 | fitopt::TwoSites;

    const StringGrid table = AffinityTable(ws, 2);
    ASSERT_EQ(table.Cell(3, 0), "% Bound");
    const std::string text = Written(ws, false);
    auto lineAfter = [&](const std::string& head) {
        size_t at = text.find(head);
        if (at == std::string::npos) return std::string();
        return text.substr(at, text.find('\n', at) - at);
    };
    auto bound = [](const std::string& kdLine) { return kdLine.substr(kdLine.find("%Bound ") + 7); };
    auto lastWord = [](const std::string& line) { return line.substr(line.rfind(' ') + 1); };

    // Above the cap: the table's "< x" and the file's x, with no error.
    const std::string kd1 = lineAfter("KD1 8.000e-3");
    ASSERT_FALSE(kd1.empty()) << text;
    EXPECT_EQ(table.Cell(3, 1), "< " + bound(kd1));
    EXPECT_EQ(lastWord(lineAfter("Error 1.000e-3")), "0.00");
    // Two sites: the row the table uses shows the file's value and error.
    const std::string site1 = lineAfter("KD1 4.000e-6"), site2 = lineAfter("KD2 9.000e-5");
    ASSERT_FALSE(site1.empty() || site2.empty()) << text;
    EXPECT_EQ(table.Cell(3, 2),
              "( " + bound(site1) + " \xC2\xB1 " + lastWord(lineAfter("Error 5.000e-7")) + " )");
    EXPECT_EQ(table.Cell(3, 3), "---");
    EXPECT_NE(bound(site2), bound(site1));
}

// Jump subtraction changes every referenced curve, so it is kept: a line
// of its own after the reference, with the injection end when the user
// placed it.
TEST(MethodRoundTrip, JumpSubtractionAndItsInjectionEnd) {
    Workspace ws;
    ws.settings.RefButton = 2;
    ws.settings.subtractMode = SubtractMode::Jump;
    EXPECT_NE(Written(ws, false).find("Reference: 2\nSubtract: Jump\n\n"), std::string::npos);
    ws.settings.StopRefBox = "55.5";
    ws.settings.userSetWindow[StageRef] = true;
    EXPECT_NE(Written(ws, false).find("Reference: 2\nSubtract: Jump\t55.5\n\n"), std::string::npos);
    ws.settings.subtractMode = SubtractMode::Curve;
    EXPECT_EQ(Written(ws, false).find("Subtract"), std::string::npos);

    TempFile method("Corvella 1.10 Method File\n\n\nReference: 2\nSubtract: Jump\t55.5\n\nMultiply: 3\n", "m.cvl");
    Fixture f;
    ASSERT_TRUE(LoadFile(f.ws, method.path(), true));
    EXPECT_EQ(f.ws.settings.RefButton, 2);
    EXPECT_EQ(f.ws.settings.subtractMode, SubtractMode::Jump);
    EXPECT_EQ(f.ws.settings.StopRefBox, "55.5");
    EXPECT_TRUE(f.ws.settings.userSetWindow[StageRef]);
    EXPECT_EQ(f.ws.settings.ScaleBox, "3");
    TempFile plain("Corvella 1.10 Method File\n\n\nReference: 1\nSubtract: Jump\n\n", "m.cvl");
    Fixture g;
    ASSERT_TRUE(LoadFile(g.ws, plain.path(), true));
    EXPECT_EQ(g.ws.settings.subtractMode, SubtractMode::Jump);
    EXPECT_FALSE(g.ws.settings.userSetWindow[StageRef]);
}

// A run of small responses (a biosensor reporting tenths of a nanometre)
// saved with its data and opened again gives every constant to the last
// digit: the stored table keeps all the digits that were read. (The affinity
// fit starts from the method's Rmax, which the file keeps to three
// decimals, so both fits are started from the same one.)
TEST(MethodRoundTrip, SavedDataReopenToTheSameConstants) {
    Workspace ws;
    ws.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(ws, std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl", false));
    CurveSet& raw = *ws.data.Stage(kRawStage);
    for (int c = 0; c < raw.Count(); ++c)
        for (int j = 0; j < raw.Points(c); ++j) raw.Responses(c)[j] *= 0.001;
    std::array<double, 5> startRmax{};
    for (int fc = 1; fc <= 4; ++fc) startRmax[fc] = ws.settings.flowCellFit[fc].rmax;
    Pipeline(ws).RunPipeline(0);
    Workspace back;
    SaveAndReloadWithData(ws, back);
    ASSERT_FALSE(HasFatalFailure());
    for (int fc = 1; fc <= 4; ++fc) back.settings.flowCellFit[fc].rmax = startRmax[fc];
    Pipeline(back).RunPipeline(0);

    for (int stage : {StageBound, StageFit}) {
        const CurveSet* a = ws.data.Stage(stage);
        const CurveSet* b = back.data.Stage(stage);
        ASSERT_TRUE(a && b) << stage;
        ASSERT_EQ(a->Count(), b->Count());
        for (int r = 0; r < a->Count(); ++r)
            for (int k = 0; k < 8; ++k) {
                ASSERT_EQ(a->Times(r)[k], b->Times(r)[k]) << stage << " record " << r << " slot " << k;
                ASSERT_EQ(a->Responses(r)[k], b->Responses(r)[k]) << stage << " record " << r << " slot " << k;
            }
    }
    int koffs = 0;
    for (int fc = 1; fc <= 4; ++fc) {
        EXPECT_EQ(ws.settings.flowCellFit[fc].rmax, back.settings.flowCellFit[fc].rmax) << fc;
        EXPECT_EQ(ws.data.raw.perFlowCellA[fc], back.data.raw.perFlowCellA[fc]) << fc;
        EXPECT_EQ(ws.data.raw.perFlowCellB[fc], back.data.raw.perFlowCellB[fc]) << fc;
        for (double k : ws.data.raw.perFlowCellA[fc]) koffs += k > 0;
    }
    EXPECT_GT(koffs, 0);
    EXPECT_GT(ws.data.Count(StageFit), 0);
}
