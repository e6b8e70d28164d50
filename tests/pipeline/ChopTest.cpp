// Chop splits the cycles of the selected injections into injections of
// their own; Units rewrites a cell's concentration unit. The expectations
// are worked out by hand from the run each test loads.
#include <gtest/gtest.h>

#include <cmath>

#include "RunBuilder.h"
#include "pipeline/Chop.h"
#include "pipeline/TableText.h"

using namespace corvella;
using namespace corvella::test;

namespace {

// Ten points at 0, 10, ... 90 s with responses base + t.
Curve Cycle(int cell, int inj, double base) {
    return Sampled(cell, inj, 10, 0, 10, [=](double t) { return base + t; });
}

void Mark(StringGrid& g, int rows, int inj, CellMarker m) {
    g.SetMarker((inj - 1) / rows + 1, (inj - 1) % rows + 1, m);
}
const std::string& Text(const StringGrid& g, int rows, int inj) {
    return g.Cell((inj - 1) / rows + 1, (inj - 1) % rows + 1);
}
CellMarker MarkerOf(const StringGrid& g, int rows, int inj) {
    return g.Marker((inj - 1) / rows + 1, (inj - 1) % rows + 1);
}

std::vector<int> Codes(const CurveSet& s, int c) {
    return {s.HideCodes(c), s.HideCodes(c) + s.Points(c)};
}
std::vector<int> Indices(const CurveSet& s, int c) {
    return {s.PointIndex(c), s.PointIndex(c) + s.Points(c)};
}

// Three scheme rows; injections 1-5, injection 2 on two flow cells; the
// sixth cell is void (no curves). Injections 2 and 3 are selected.
class ChopRun : public ::testing::Test {
  protected:
    void SetUp() override {
        ws.data.messages = &messages;
        ws.settings.RowUpDown = 3;
        std::vector<Curve> run = {Cycle(1, 1, 100), Cycle(1, 2, 200), Cycle(2, 2, 300),
                                  Cycle(1, 3, 400), Cycle(1, 4, 500), Cycle(1, 5, 600)};
        run[1].codes = {0, 0, 0, 0, 11, 0, 0, 0, 0, 12}; // hidden at 40 s and 90 s
        run[0].flags = 1 | flag::Bold;
        Load(ws, run);
        ws.InvalidateInjectionIndex();
        ws.RebuildSchemeGrid();
        RawAttributes& a = ws.data.raw;
        a.autoAlign[1] = 0;
        a.injectionTime[1] = 7.5;
        a.notABlank[1] = 1;
        a.fit[1].value1 = 2.25;
        a.perFlowCellA[1][1] = 0.5;
        const char* texts[] = {"0", "1e-6", "2e-6", "3e-6", "dmso"};
        for (int inj = 1; inj <= 5; ++inj) {
            SetText(inj, texts[inj - 1]);
            ws.settings.MWGrid.SetCell((inj - 1) / 3 + 1, (inj - 1) % 3 + 1, std::to_string(inj));
        }
        for (int inj : {2, 3}) {
            Mark(ws.settings.SchemeGrid, 3, inj, CellMarker::Selected);
            Mark(ws.settings.MWGrid, 3, inj, CellMarker::Selected);
        }
    }
    void SetText(int inj, const std::string& t) {
        ws.settings.SchemeGrid.SetCell((inj - 1) / 3 + 1, (inj - 1) % 3 + 1, t);
    }
    const CurveSet& Raw() const { return *ws.data.Stage(0); }
    int Injection(int c) const { return ws.data.raw.injection[static_cast<size_t>(c)]; }

    Workspace ws;
    RecordingMessages messages;
};

} // namespace

TEST_F(ChopRun, DisplayShowsOnlyTheCurvesOfSelectedCells) {
    ChopDisplay d = ChopDisplayFlags(ws);
    ASSERT_EQ(d.flags.size(), 6u);
    EXPECT_TRUE(d.anyCurve);
    // Injection 1 keeps its own bits under the filter; 2 and 3 show as they are.
    EXPECT_EQ(d.flags[0], 1 | flag::Bold | flag::Filtered);
    EXPECT_EQ(d.flags[1], 1);
    EXPECT_EQ(d.flags[2], 1);
    EXPECT_EQ(d.flags[3], 1);
    EXPECT_EQ(d.flags[4], 1 | flag::Filtered);
    EXPECT_EQ(d.flags[5], 1 | flag::Filtered);
    // The raw stage itself is left alone.
    EXPECT_EQ(Raw().Flags(4), 1);
}

TEST_F(ChopRun, NothingLeftToChopWhenTheSelectionHasNoShownCurves) {
    // Selected-and-hidden cells and void cells are not chopped; a selected
    // curve the flow-cell selector filters stays filtered.
    Mark(ws.settings.SchemeGrid, 3, 2, CellMarker::SelectedHidden);
    Mark(ws.settings.SchemeGrid, 3, 3, CellMarker::None);
    Mark(ws.settings.SchemeGrid, 3, 6, CellMarker::Selected);
    ChopDisplay d = ChopDisplayFlags(ws);
    EXPECT_FALSE(d.anyCurve);
    for (int f : d.flags)
        EXPECT_TRUE(f & flag::Filtered);
    EXPECT_FALSE(ChopInjections(ws, 3, {25, 55}));
    EXPECT_EQ(Raw().Count(), 6);

    Mark(ws.settings.SchemeGrid, 3, 3, CellMarker::Selected);
    ws.data.Stage(0)->Flags(3) |= flag::Filtered;
    EXPECT_FALSE(ChopDisplayFlags(ws).anyCurve);
}

TEST_F(ChopRun, NumInjOneOrMissingTimesChangeNothing) {
    const CurveSet* raw = ws.data.Stage(0);
    ws.data.AllocateStage(2, 6, 10); // something a chop would discard
    const StringGrid before = ws.settings.SchemeGrid;
    EXPECT_FALSE(ChopInjections(ws, 1, {}));
    EXPECT_FALSE(ChopInjections(ws, 1, {25}));
    EXPECT_FALSE(ChopInjections(ws, 0, {25}));
    EXPECT_FALSE(ChopInjections(ws, 3, {25})); // one time short
    EXPECT_FALSE(ChopInjections(ws, 2, {NAN}));
    EXPECT_EQ(ws.data.Stage(0), raw);
    EXPECT_TRUE(ws.data.HasStage(2));
    EXPECT_EQ(ws.settings.SchemeGrid.ColCount(), before.ColCount());
    EXPECT_EQ(Text(ws.settings.SchemeGrid, 3, 3), "2e-6");
    EXPECT_FALSE(ws.schemeDirty);
}

TEST_F(ChopRun, TwoAdjacentInjectionsInThreeEach) {
    ws.data.AllocateStage(2, 6, 10);
    ws.data.AllocateStage(12, 6, 10);
    // The times come in any order.
    ASSERT_TRUE(ChopInjections(ws, 3, {55, 25}));
    EXPECT_FALSE(ws.data.HasStage(2));
    EXPECT_FALSE(ws.data.HasStage(12));
    EXPECT_TRUE(ws.data.HoldsData());
    EXPECT_TRUE(ws.schemeDirty);

    // Injection 1 as it was; 2 (two cells) and 3 in three pieces each;
    // 4 and 5 four numbers up.
    const CurveSet& raw = Raw();
    ASSERT_EQ(raw.Count(), 12);
    const std::vector<int> injections = {1, 2, 3, 4, 2, 3, 4, 5, 6, 7, 8, 9};
    const std::vector<int> cells = {1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1};
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(Injection(c), injections[static_cast<size_t>(c)]) << c;
        EXPECT_EQ(ws.data.raw.flowCell[static_cast<size_t>(c)], cells[static_cast<size_t>(c)]) << c;
        EXPECT_EQ(raw.Source(c), c);
    }

    // Unselected: all ten points, times and flags kept.
    EXPECT_EQ(Times(ws.data, 0, 0), (std::vector<double>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90}));
    EXPECT_EQ(raw.Flags(0), 1 | flag::Bold);
    EXPECT_EQ(Responses(ws.data, 0, 10)[0], 500);

    // Injection 2, flow cell 1: up to 25 s as it was, then from 30 s less
    // 25, then from 60 s less 55.
    EXPECT_EQ(Times(ws.data, 0, 1), (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(Times(ws.data, 0, 2), (std::vector<double>{5, 15, 25}));
    EXPECT_EQ(Times(ws.data, 0, 3), (std::vector<double>{5, 15, 25, 35}));
    EXPECT_EQ(Responses(ws.data, 0, 2), (std::vector<double>{230, 240, 250}));
    EXPECT_EQ(Responses(ws.data, 0, 3), (std::vector<double>{260, 270, 280, 290}));
    EXPECT_EQ(Codes(raw, 1), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(Codes(raw, 2), (std::vector<int>{0, 11, 0}));
    EXPECT_EQ(Codes(raw, 3), (std::vector<int>{0, 0, 0, 12}));
    EXPECT_EQ(Indices(raw, 1), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(Indices(raw, 2), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(Indices(raw, 3), (std::vector<int>{6, 7, 8, 9}));
    EXPECT_EQ(Indices(raw, 0).back(), 9);

    // Every piece carries its curve's attributes; time steps are computed anew.
    for (int c : {1, 2, 3}) {
        const size_t i = static_cast<size_t>(c);
        EXPECT_EQ(ws.data.raw.autoAlign[i], 0);
        EXPECT_EQ(ws.data.raw.injectionTime[i], 7.5);
        EXPECT_EQ(ws.data.raw.notABlank[i], 1);
        EXPECT_EQ(ws.data.raw.fit[i].value1, 2.25);
        EXPECT_EQ(ws.data.raw.perFlowCellA[1][i], 0.5);
        EXPECT_EQ(ws.data.raw.minTimeStep[i], 10);
    }
    EXPECT_EQ(ws.data.raw.autoAlign[4], 1);

    // The scheme: two copies after each selected cell, the rest moved on;
    // the analyte grid and the markers go along.
    const StringGrid& s = ws.settings.SchemeGrid;
    const StringGrid& mw = ws.settings.MWGrid;
    ASSERT_EQ(s.RowCount(), 4);
    ASSERT_EQ(s.ColCount(), 4);
    const std::vector<std::string> texts = {"0",    "1e-6", "1e-6", "1e-6", "2e-6",
                                            "2e-6", "2e-6", "3e-6", "dmso"};
    const std::vector<std::string> analytes = {"1", "2", "2", "2", "3", "3", "3", "4", "5"};
    for (int inj = 1; inj <= 9; ++inj) {
        const size_t i = static_cast<size_t>(inj - 1);
        EXPECT_EQ(Text(s, 3, inj), texts[i]) << inj;
        EXPECT_EQ(Text(mw, 3, inj), analytes[i]) << inj;
        const CellMarker m = inj >= 2 && inj <= 7 ? CellMarker::Selected : CellMarker::None;
        EXPECT_EQ(MarkerOf(s, 3, inj), m) << inj;
        EXPECT_EQ(MarkerOf(mw, 3, inj), m) << inj;
    }
    EXPECT_EQ(s.Cell(3, 0), "C");
    // Every injection reads its own cell again.
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(4), 1e-6);
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(7), 2e-6);
    EXPECT_DOUBLE_EQ(ws.ConcentrationOf(8), 3e-6);
    EXPECT_EQ(ws.ConcentrationOf(9), -1);
}

TEST_F(ChopRun, HiddenSelectionKeepsOneCellAndAStretchWithoutPointsMakesNoCurve) {
    // Injection 2 is selected but hidden: it keeps one cell, and injection 3
    // follows it without a gap.
    Mark(ws.settings.SchemeGrid, 3, 2, CellMarker::SelectedHidden);
    // Injection 3 has no points between 25 and 55 s.
    CurveSet& raw = *ws.data.Stage(0);
    raw.Points(3) = 0;
    for (double t : {0.0, 10.0, 20.0, 70.0, 80.0})
        raw.Append(3, t, t);
    ASSERT_TRUE(ChopInjections(ws, 3, {25, 55}));
    ASSERT_EQ(Raw().Count(), 7);
    const std::vector<int> injections = {1, 2, 2, 3, 5, 6, 7};
    for (int c = 0; c < 7; ++c)
        EXPECT_EQ(Injection(c), injections[static_cast<size_t>(c)]) << c;
    EXPECT_EQ(Times(ws.data, 0, 3), (std::vector<double>{0, 10, 20}));
    EXPECT_EQ(Times(ws.data, 0, 4), (std::vector<double>{15, 25}));
    EXPECT_EQ(Indices(Raw(), 4), (std::vector<int>{3, 4}));
    // Injection 4 has no curve: its cell becomes void.
    const StringGrid& s = ws.settings.SchemeGrid;
    EXPECT_EQ(Text(s, 3, 2), "1e-6");
    EXPECT_EQ(MarkerOf(s, 3, 2), CellMarker::SelectedHidden);
    EXPECT_EQ(Text(s, 3, 3), "2e-6");
    EXPECT_EQ(Text(s, 3, 4), "---");
    EXPECT_EQ(Text(s, 3, 5), "2e-6");
    EXPECT_EQ(Text(s, 3, 6), "3e-6");
    EXPECT_EQ(Text(s, 3, 7), "dmso");
}

TEST(Chop, PartialLastColumn) {
    // Four rows, injections 1-6 (the second column half full, then two
    // void cells); injection 6 chopped into four: eleven cells listed, so
    // the third column holds three.
    Workspace ws;
    ws.settings.RowUpDown = 4;
    std::vector<Curve> run;
    for (int inj = 1; inj <= 6; ++inj)
        run.push_back(Cycle(1, inj, 0));
    Load(ws, run);
    ws.InvalidateInjectionIndex();
    ws.RebuildSchemeGrid();
    StringGrid& s = ws.settings.SchemeGrid;
    ASSERT_EQ(s.ColCount(), 3);
    s.SetCell(2, 2, "6u");
    s.SetMarker(2, 2, CellMarker::Selected);
    s.SetCell(2, 3, "x"); // a cell beyond the run's last injection, not void
    ASSERT_TRUE(ChopInjections(ws, 4, {20, 40, 60}));
    EXPECT_EQ(s.ColCount(), 4);
    EXPECT_EQ(s.Cell(2, 2), "6u");
    EXPECT_EQ(s.Cell(2, 3), "6u");
    EXPECT_EQ(s.Cell(2, 4), "6u");
    EXPECT_EQ(s.Cell(3, 1), "6u");
    EXPECT_EQ(s.Marker(3, 1), CellMarker::Selected);
    // The cell that followed has no curve now and falls void, as do the
    // cells past the list.
    EXPECT_EQ(s.Cell(3, 2), "---");
    EXPECT_EQ(s.Cell(3, 4), "---");
    EXPECT_EQ(s.Cell(3, 0), "C");
    ASSERT_EQ(ws.data.Count(0), 9);
    EXPECT_EQ(ws.data.raw.injection[8], 9);
    EXPECT_EQ(Times(ws.data, 0, 8), (std::vector<double>{10, 20, 30}));
}

TEST(Units, ExamplesAndTheStrippingOrder) {
    using U = ConcentrationUnit;
    EXPECT_EQ(ConvertUnits("10 nM", U::Micro), "10 u");
    EXPECT_EQ(ConvertUnits("5", U::Micro), "5u");
    EXPECT_EQ(ConvertUnits("5", U::Molar), "5.0");
    EXPECT_EQ(ConvertUnits("2.5u", U::Molar), "2.5");
    // Exponent forms already read as molar.
    EXPECT_EQ(ConvertUnits("1e-6", U::Molar), "1e-6");
    EXPECT_EQ(ConvertUnits("3E-9", U::Molar), "3E-9");
    EXPECT_EQ(ConvertUnits("1e-6", U::Nano), "1e-6n");
    // Letters are searched in the order p, n, u, m, not by position.
    EXPECT_EQ(ConvertUnits("10 mp", U::Nano), "10 mn");
    EXPECT_EQ(ConvertUnits("7MN", U::Pico), "7Mp");
    EXPECT_EQ(ConvertUnits("25 UM", U::Milli), "25 m");
    EXPECT_EQ(ConvertUnits("4pM", U::None), "4");
    EXPECT_EQ(ConvertUnits("4", U::None), "4");
    // Texts that are not numbers get the letter all the same.
    EXPECT_EQ(ConvertUnits("x", U::Micro), "xu");
    EXPECT_EQ(ConvertUnits("", U::Micro), "u");
    EXPECT_EQ(ConvertUnits("", U::Molar), ".0");
    EXPECT_EQ(ConvertUnits("dmso", U::Nano), "dn");
    EXPECT_EQ(UnitLetter(U::Molar), "");
    EXPECT_EQ(UnitLetter(U::Pico), "p");
}
