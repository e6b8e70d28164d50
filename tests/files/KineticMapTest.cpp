// The kinetic map's points: which kinetic records become points, what they
// carry from the fit and its quality, the KD lines' labels and the table
// that "Save data" writes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "files/KineticMap.h"

using namespace corvella;

namespace {

// An open side of an interval is NaN, so the tests check it with std::isnan rather than by
// equality.
constexpr double kOpen = std::numeric_limits<double>::quiet_NaN();

// KD is derived as kd/ka. For example, 1e-2 / 1e5 = 1e-7, the value the first test expects of
// analyte 1. A zero or non-finite ka carries through into KD as well.
KineticRecord Record(int analyte, double ka, double kd, bool fitted = true) {
    KineticRecord r;
    r.analyte = analyte;
    r.fit.model = KineticModelId::OneToOne;
    r.fit.fitted = fitted;
    r.fit.value = {ka, kd, 50.0}; // kon, koff, rmax
    r.fit.error = {0, 0, 0};
    r.fit.KD = kd / ka;
    return r;
}

// Marks the fit as assessed and keys the 95% intervals by parameter name; rmax always gets 45..55.
void SetIntervals(KineticRecord& r, ConfidenceInterval ka, ConfidenceInterval kd, ConfidenceInterval KD) {
    r.quality.assessed = true;
    r.quality.ci95 = {{"kon", ka}, {"koff", kd}, {"rmax", {45, 55}}, {"KD", KD}};
}

class KineticMapTest : public ::testing::Test {
  protected:
    // Only analytes 1 and 2 get names, so a point for analyte 3 must fall back to a generic label.
    void SetUp() override {
        ws.loaded = true;
        ws.settings.CompoundUpDown = 3;
        ws.settings.CompoundGrid.Resize(2, 4);
        ws.settings.CompoundGrid.SetCell(1, 1, "CPD-1");
        ws.settings.CompoundGrid.SetCell(1, 2, "CPD-2");
        // Analyte 3 has no name.
    }
    // Switches kinetic fitting on for the flow cell and replaces its records, which is what makes
    // a cell's records eligible.
    void Kinetics(int fc, std::vector<KineticRecord> records) {
        ws.settings.flowCellFit[static_cast<size_t>(fc)].kinFit = true;
        ws.kinetics[static_cast<size_t>(fc)] = std::move(records);
    }
    Workspace ws;
};

TEST_F(KineticMapTest, OnlyConvergedFitsWithPositiveRatesOnCellsThatFitKineticsBecomePoints) {
    // Of these three, the one with fitted false is dropped.
    Kinetics(2, {Record(2, 2e5, 1e-3), Record(1, 1e5, 1e-2), Record(3, 3e5, 3e-3, false)});
    // Flow cell 3 keeps records of an earlier fit, but its KinCheck is off.
    ws.kinetics[3] = {Record(1, 1e6, 1e-4)};
    // Rates a log axis cannot hold, and an analyte beyond the table.
    Kinetics(4, {Record(1, 0, 1e-3), Record(2, 1e5, -1e-3), Record(3, std::nan(""), 1e-3),
                 Record(3, INFINITY, 1e-3), Record(7, 1e5, 1e-3)});
    const std::vector<KineticMapPoint> points = KineticMapPoints(ws);
    ASSERT_EQ(points.size(), 2u);
    // Analyte by analyte, whatever the stage's order.
    EXPECT_EQ(points[0].analyte, 1);
    EXPECT_EQ(points[1].analyte, 2);
    for (const KineticMapPoint& p : points) EXPECT_EQ(p.flowCell, 2);
    EXPECT_EQ(points[0].name, "CPD-1");
    EXPECT_DOUBLE_EQ(points[0].ka, 1e5);
    EXPECT_DOUBLE_EQ(points[0].kd, 1e-2);
    EXPECT_DOUBLE_EQ(points[0].KD, 1e-7);
    EXPECT_EQ(KineticMapFlowCells(points), std::vector<int>{2});
}

TEST_F(KineticMapTest, PointsRunFlowCellByFlowCellAndNameTheirAnalyte) {
    // Flow cell 3 is filled before flow cell 1, yet points come out by flow cell 1 then 3.
    // points[1] is flow cell 1's unnamed analyte 3.
    Kinetics(3, {Record(3, 1e5, 1e-3)});
    Kinetics(1, {Record(1, 1e5, 1e-3), Record(3, 2e5, 1e-3)});
    const std::vector<KineticMapPoint> points = KineticMapPoints(ws);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(KineticMapFlowCells(points), (std::vector<int>{1, 3}));
    EXPECT_EQ(points[1].Label(), "Analyte 3");
    EXPECT_EQ(points[0].Label(), "CPD-1");
    ws.settings.LigandGrid.Resize(2, 5);
    ws.settings.LigandGrid.SetCell(1, 3, "IgG");
    // An empty ligand cell falls back to "Flow Cell n", as does a missing one.
    ws.settings.LigandGrid.SetCell(1, 1, "");
    EXPECT_EQ(KineticMapFlowCellName(ws, 3), "IgG");
    EXPECT_EQ(KineticMapFlowCellName(ws, 1), "Flow Cell 1");
}

TEST_F(KineticMapTest, IntervalsKeepTheirOpenSidesAndFlagsMakeAnOpenMarker) {
    KineticRecord closed = Record(1, 1e5, 1e-3);
    SetIntervals(closed, {8e4, 1.2e5}, {9e-4, 1.1e-3}, {7e-9, 1.4e-8});
    KineticRecord open = Record(2, 1e5, 1e-3);
    SetIntervals(open, {kOpen, 1.2e5}, {9e-4, kOpen}, {kOpen, kOpen});
    // Any flag text marks the point as flagged, independently of whether the intervals are closed.
    open.quality.flags = {"not determined: kon"};
    KineticRecord unassessed = Record(3, 1e5, 1e-3);
    Kinetics(1, {closed, open, unassessed});
    const std::vector<KineticMapPoint> points = KineticMapPoints(ws);
    ASSERT_EQ(points.size(), 3u);
    EXPECT_TRUE(points[0].kaCi.Closed());
    EXPECT_DOUBLE_EQ(points[0].kdCi.high, 1.1e-3);
    EXPECT_DOUBLE_EQ(points[0].KDCi.low, 7e-9);
    EXPECT_FALSE(points[0].flagged);
    EXPECT_TRUE(std::isnan(points[1].kaCi.low));
    EXPECT_DOUBLE_EQ(points[1].kaCi.high, 1.2e5);
    EXPECT_DOUBLE_EQ(points[1].kdCi.low, 9e-4);
    EXPECT_TRUE(std::isnan(points[1].kdCi.high));
    EXPECT_FALSE(points[1].KDCi.Closed());
    EXPECT_TRUE(points[1].flagged);
    // A fit that was not assessed has no bars and no flag.
    EXPECT_FALSE(points[2].kaCi.Closed());
    EXPECT_FALSE(points[2].kdCi.Closed());
    EXPECT_FALSE(points[2].flagged);
}

TEST_F(KineticMapTest, MapIsShownWhileDataAreLoadedAndACellFitsKinetics) {
    EXPECT_FALSE(KineticMapShown(ws));
    // An empty record list is enough: the map shows as soon as one cell fits kinetics while data
    // are loaded.
    Kinetics(4, {});
    EXPECT_TRUE(KineticMapShown(ws));
    ws.loaded = false;
    EXPECT_FALSE(KineticMapShown(ws));
}

// pM, nM, µM and mM each span three decades, starting at 1e-12, 1e-9, 1e-6 and 1e-3. From 1 M
// upward the unit stays M, and below 1 pM the label falls back to the plain exponent "1e-13 M".
TEST(KineticMapLabels, EachDecadeInTheUnitOfItsConcentration) {
    EXPECT_EQ(KineticMapKdLabel(-13), "1e-13 M");
    EXPECT_EQ(KineticMapKdLabel(-12), "1 pM");
    EXPECT_EQ(KineticMapKdLabel(-10), "100 pM");
    EXPECT_EQ(KineticMapKdLabel(-9), "1 nM");
    EXPECT_EQ(KineticMapKdLabel(-8), "10 nM");
    EXPECT_EQ(KineticMapKdLabel(-6), "1 \u00b5M");
    EXPECT_EQ(KineticMapKdLabel(-4), "100 \u00b5M");
    EXPECT_EQ(KineticMapKdLabel(-3), "1 mM");
    EXPECT_EQ(KineticMapKdLabel(-1), "100 mM");
    EXPECT_EQ(KineticMapKdLabel(0), "1 M");
    EXPECT_EQ(KineticMapKdLabel(2), "100 M");
}

TEST_F(KineticMapTest, TableHasAColumnPerValueAndBoundAndEmptyCellsForOpenSides) {
    KineticRecord a = Record(1, 1e5, 1e-3);
    SetIntervals(a, {8e4, 1.2e5}, {9e-4, 1.1e-3}, {7e-9, kOpen});
    ws.settings.CompoundGrid.SetCell(1, 2, "odd\tname");
    Kinetics(2, {a, Record(2, 2e5, 4e-3)});
    std::ostringstream out;
    WriteKineticMapTable(out, KineticMapPoints(ws));
    std::istringstream in(out.str());
    std::vector<std::vector<std::string>> rows;
    // std::getline on tabs drops a trailing empty field, so one is appended when the line ends
    // with a tab. Without it the empty KD high cell would be lost and the row would have 11 cells.
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::string cell;
        std::istringstream l(line);
        while (std::getline(l, cell, '\t')) cells.push_back(cell);
        if (!line.empty() && line.back() == '\t') cells.emplace_back();
        rows.push_back(cells);
    }
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"analyte", "name", "flow cell", "ka", "kd", "KD", "ka low",
                                                 "ka high", "kd low", "kd high", "KD low", "KD high"}));
    for (const auto& row : rows) EXPECT_EQ(row.size(), 12u);
    EXPECT_EQ(rows[1][0], "1");
    EXPECT_EQ(rows[1][1], "CPD-1");
    EXPECT_EQ(rows[1][2], "2");
    EXPECT_DOUBLE_EQ(std::stod(rows[1][3]), 1e5);
    // KD is 1e-3 / 1e5 = 1e-8.
    EXPECT_DOUBLE_EQ(std::stod(rows[1][5]), 1e-8);
    EXPECT_DOUBLE_EQ(std::stod(rows[1][6]), 8e4);
    EXPECT_DOUBLE_EQ(std::stod(rows[1][9]), 1.1e-3);
    EXPECT_DOUBLE_EQ(std::stod(rows[1][10]), 7e-9);
    EXPECT_EQ(rows[1][11], "");
    // A tab in a name does not shift the columns; no intervals, no cells.
    EXPECT_EQ(rows[2][1], "odd name");
    for (size_t c = 6; c < 12; ++c) EXPECT_EQ(rows[2][c], "") << c;
}

} // namespace
