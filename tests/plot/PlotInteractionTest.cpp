// Hit tests, current curve, zoom and line dragging on the window-free model.
#include "PlotTestData.h"
#include "plot/PlotModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace corvella;
using namespace corvella::plottest;

namespace {

// Three flat sensorgrams at 10, 20 and 30 over t = 0 .. 99, laid out on 600 x 400.
class TimePlot : public ::testing::Test {
  protected:
    void SetUp() override {
        set = TimeCurves(3, 100, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
        m.SetDataPtrs(set.get());
        m.SetClientSize(600, 400);
        Relayout();
    }
    void Relayout() {
        ASSERT_TRUE(m.ComputeRanges(600, 400));
        m.LayoutArea(0, 0, 600, 400, 12, 30);
        m.UpdateLinePixels();
    }
    int Row(double y) const { return m.YToPixel(y); }
    int Col(double x) const { return m.XToPixel(x); }

    std::unique_ptr<CurveSet> set;
    PlotModel m;
};

} // namespace

TEST_F(TimePlot, HitTestFindsTheVerticallyNearestCurve) {
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(21)), 1);
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(29)), 2);
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(-100)), 0);
    // Curve 1 filtered: 21 is now nearest to curve 0... or 2; both are 9 or 11 away.
    set->Flags(1) |= flag::Filtered;
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(21)), 2);
    // Past the last point no curve takes part: 0.
    EXPECT_EQ(m.FindClosestSens(Col(99.5), Row(30)), 0);
}

TEST_F(TimePlot, HitTestInterpolatesAlongTheSegment) {
    // Curve 2 rises by 1 per second: at t = 50.5 it reads 80.5, far from 10 and 20.
    for (int j = 0; j < 100; ++j) set->Responses(2)[j] = 30 + j;
    Relayout();
    EXPECT_EQ(m.FindClosestSens(Col(50.5), Row(76)), 2);
    EXPECT_EQ(m.FindClosestSens(Col(50.5), Row(60)), 2); // 20.5 from curve 2, 40 from curve 1
    EXPECT_EQ(m.FindClosestSens(Col(5.5), Row(26)), 1);  // 9.5 from curve 2, 6 from curve 1
}

TEST_F(TimePlot, DoubleClickPicksAndReleasesTheCurrentCurve) {
    std::vector<std::pair<int, int>> changes;
    m.OnCurveChange = [&](PlotModel*, int o, int n) { changes.push_back({o, n}); };
    m.DblClick(Col(50), Row(19));
    EXPECT_EQ(m.GetCurve(), 1);
    m.DblClick(Col(10), Row(10));
    EXPECT_EQ(m.GetCurve(), -1);
    EXPECT_TRUE(changes.empty()); // a double click does not raise the change event

    m.OnDoubleClick = [](PlotModel*, int closest) { return closest != 2; };
    m.DblClick(Col(50), Row(30));
    EXPECT_EQ(m.GetCurve(), -1); // cancelled by the handler
    m.DblClick(Col(50), Row(10));
    EXPECT_EQ(m.GetCurve(), 0);
}

TEST_F(TimePlot, SetCurveAndSetOriginalRaiseTheChangeEvent) {
    std::vector<std::pair<int, int>> changes;
    m.OnCurveChange = [&](PlotModel*, int o, int n) { changes.push_back({o, n}); };
    m.SetCurve(2);
    m.SetCurve(2); // unchanged: no event
    m.SetCurve(7); // beyond the set: the first curve
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(-1, 2));
    EXPECT_EQ(changes[1], std::make_pair(2, 0));

    set->Source(0) = 5, set->Source(1) = 8, set->Source(2) = 8;
    m.SetOriginal(8);
    EXPECT_EQ(m.GetCurve(), 1);
    EXPECT_EQ(m.GetOriginal(), 8);
    m.SetOriginal(3);
    EXPECT_EQ(m.GetCurve(), -1);
    EXPECT_EQ(m.GetOriginal(), -1);
}

TEST_F(TimePlot, FindClosestCurveUsesTheSelectionCentre) {
    m.FindClosestCurve(); // no rectangle: the first curve
    EXPECT_EQ(m.GetCurve(), 0);
    m.MouseDown(PlotButton::Left, 0, Col(20), Row(33));
    m.MouseMove(0, Col(60), Row(27));
    m.MouseUp(PlotButton::Left, 0, Col(60), Row(27));
    m.FindClosestCurve();
    EXPECT_EQ(m.GetCurve(), 2);
}

TEST_F(TimePlot, ClickWithoutDragIsNotZoomable) {
    m.MouseDown(PlotButton::Left, 0, Col(20), Row(20));
    m.MouseUp(PlotButton::Left, 0, Col(20), Row(20));
    EXPECT_FALSE(m.GetZoomable());
}

TEST_F(TimePlot, ZoomTakesTheClampedRectangle) {
    m.MouseDown(PlotButton::Left, 0, Col(60), Row(15));
    m.MouseMove(0, Col(20), 399); // dragged up-left and below the plot area
    m.MouseUp(PlotButton::Left, 0, Col(20), 399);
    ASSERT_TRUE(m.GetZoomable());
    EXPECT_NEAR(m.GetSelX1(), 60, 0.2);
    EXPECT_NEAR(m.GetSelX2(), 20, 0.2);
    m.SetZoomed(true);
    EXPECT_TRUE(m.GetZoomed());
    double a, b, c, d;
    m.GetScale(a, b, c, d);
    EXPECT_NEAR(a, 20, 0.2);
    EXPECT_NEAR(b, 60, 0.2);
    EXPECT_NEAR(c, 9, 1e-9); // bottom of the plot area
    EXPECT_NEAR(d, 15, 0.1);
    Relayout(); // the manual range survives the next drawing
    m.GetScale(a, b, c, d);
    EXPECT_NEAR(a, 20, 0.2);
    m.SetZoomed(false);
    EXPECT_FALSE(m.GetZoomed());
    Relayout();
    m.GetScale(a, b, c, d);
    EXPECT_DOUBLE_EQ(a, 0);
    EXPECT_DOUBLE_EQ(b, 99);
}

TEST_F(TimePlot, ReadoutNeedsAWidePlot) {
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    EXPECT_FALSE(m.ReadoutLine1().empty());
    EXPECT_TRUE(m.ReadoutLine2().empty());
    m.MouseMove(0, Col(70), Row(25));
    EXPECT_FALSE(m.ReadoutLine2().empty());
    m.MouseUp(PlotButton::Left, 0, 0, 0);

    m.SetClientSize(200, 400);
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    EXPECT_TRUE(m.ReadoutLine1().empty());
    m.MouseMove(0, Col(70), Row(25));
    EXPECT_TRUE(m.ReadoutLine2().empty());
}

TEST_F(TimePlot, SelectablePlotTakesTwoClicks) {
    int selects = 0;
    m.OnSelect = [&](PlotModel*) { ++selects; };
    m.SetCanSelect(true);
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    EXPECT_TRUE(m.GetSelected());
    EXPECT_FALSE(m.IsSelecting());
    EXPECT_EQ(selects, 1);
    m.MouseUp(PlotButton::Left, 0, Col(50), Row(20));
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    EXPECT_TRUE(m.IsSelecting());
    EXPECT_EQ(selects, 1);
}

TEST_F(TimePlot, MouseOverReportsTheNearestCurveOnlyWhileNotSelecting) {
    std::vector<int> over;
    m.OnMouseOver = [&](PlotModel*, int c) { over.push_back(c); };
    m.MouseMove(0, Col(50), Row(30));
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(30));
    m.MouseMove(0, Col(55), Row(10));
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0], 2);
    m.ClearScales();
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.MouseMove(0, Col(50), Row(30));
    EXPECT_EQ(over.back(), -1);
}

TEST_F(TimePlot, StartAndStopLinesAreGrabbedAndLimited) {
    m.SetTimeLines(true);
    m.SetStartTime(20);
    m.SetStopTime(60);
    std::vector<double> starts, stops;
    m.OnStartChange = [&](PlotModel*, double t) { starts.push_back(t); };
    m.OnStopChange = [&](PlotModel*, double t) { stops.push_back(t); };

    // Grab the stop line 3 pixels off and drag it far left of the start line.
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel() + 3, Row(20));
    EXPECT_TRUE(m.IsDraggingStop());
    m.MouseMove(0, 5, Row(20));
    EXPECT_EQ(m.GetStopPixel(), m.GetStartPixel() + 1);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_GE(stops[0], 20);
    EXPECT_NEAR(stops[0], m.PixelToX(m.GetStartPixel() + 1), 1e-9);
    m.MouseUp(PlotButton::Left, 0, 5, Row(20));
    EXPECT_FALSE(m.IsDraggingStop());

    // The start line cannot pass the left edge of the plot area.
    m.SetStopTime(60);
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel() - 4, Row(20));
    EXPECT_TRUE(m.IsDraggingStart());
    m.MouseMove(0, 0, Row(20));
    EXPECT_EQ(m.GetStartPixel(), m.AreaLeft() + 1);
    EXPECT_NEAR(starts.back(), m.PixelToX(m.AreaLeft() + 1), 1e-9);
    m.MouseMove(0, 590, Row(20)); // nor the stop line
    EXPECT_EQ(m.GetStartPixel(), m.GetStopPixel() - 1);
    EXPECT_LE(starts.back(), 60);
    m.MouseUp(PlotButton::Left, 0, 0, 0);

    // Five pixels away is not near; outside the plot rows nothing is grabbed.
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel() + 5, Row(20));
    EXPECT_FALSE(m.IsDraggingStop());
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel(), m.AreaBottom());
    EXPECT_FALSE(m.IsDraggingStop());
}

TEST_F(TimePlot, OverlappingLinesAreResolvedByTheMiddleOfThePlot) {
    m.SetTimeLines(true);
    m.SetStartTime(10);
    m.SetStopTime(10.5);
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel(), Row(20));
    EXPECT_TRUE(m.IsDraggingStop()); // start line left of the middle
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.SetStopTime(80.5);
    m.SetStartTime(80);
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel(), Row(20));
    EXPECT_TRUE(m.IsDraggingStart());
}

TEST_F(TimePlot, EndLineStaysRightOfTheStopLine) {
    m.SetTimeLines(true);
    m.SetEndLine(true);
    m.SetStartTime(10);
    m.SetStopTime(40);
    m.SetEndTime(300); // beyond X max
    EXPECT_DOUBLE_EQ(m.GetEndTime(), 99);
    m.SetEndTime(30); // left of the stop line: drawn just right of it, time kept
    EXPECT_EQ(m.GetEndPixel(), m.GetStopPixel() + 1);
    EXPECT_DOUBLE_EQ(m.GetEndTime(), 30);

    std::vector<double> ends;
    m.OnEndChange = [&](PlotModel*, double t) { ends.push_back(t); };
    m.SetEndTime(70);
    m.MouseDown(PlotButton::Left, 0, m.GetEndPixel(), Row(20));
    ASSERT_TRUE(m.IsDraggingEnd());
    m.MouseMove(0, m.GetStopPixel() - 50, Row(20));
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(m.GetEndPixel(), m.GetStopPixel() + 1);
    EXPECT_GE(ends[0], 40);
    m.MouseMove(0, 2000, Row(20));
    EXPECT_EQ(m.GetEndPixel(), m.AreaRight() - 1);
    EXPECT_LE(ends.back(), 99);
}

TEST_F(TimePlot, LineSettersBeforeTheFirstDrawingKeepTheirTimes) {
    PlotModel fresh;
    fresh.SetTimeLines(true);
    fresh.SetStartTime(-5);
    fresh.SetStopTime(500);
    EXPECT_DOUBLE_EQ(fresh.GetStartTime(), -5);
    EXPECT_DOUBLE_EQ(fresh.GetStopTime(), 500);
    EXPECT_EQ(fresh.GetStartPixel(), -1);
    // With a scale, times are held inside the X range.
    m.SetStartTime(-5);
    EXPECT_DOUBLE_EQ(m.GetStartTime(), 0);
    m.SetStopTime(500);
    EXPECT_LE(m.GetStopPixel(), m.AreaRight() - 1);
}

TEST_F(TimePlot, CursorShowsWhereALineCanBeGrabbed) {
    m.MouseMove(0, Col(50), Row(20));
    EXPECT_EQ(m.GetCursor(), PlotCursor::Default);
    m.SetTimeLines(true);
    m.SetStartTime(50);
    m.SetStopTime(80);
    m.MouseMove(0, m.GetStartPixel() + 2, Row(20));
    EXPECT_EQ(m.GetCursor(), PlotCursor::HResize);
    m.MouseMove(0, m.GetStartPixel() + 2, m.AreaTop()); // not inside the rows
    EXPECT_EQ(m.GetCursor(), PlotCursor::Default);
}

TEST_F(TimePlot, ChopLinesKeepFivePixelsFromTheirNeighbours) {
    m.SetNumChop(3);
    int p0 = m.GetChopData(0).pixel, p2 = m.GetChopData(2).pixel;
    m.MouseMove(0, m.GetChopData(1).pixel + 1, Row(20));
    EXPECT_EQ(m.GetCursor(), PlotCursor::HResize);
    m.MouseDown(PlotButton::Left, 0, m.GetChopData(1).pixel + 1, 5); // any row
    ASSERT_EQ(m.DraggedChop(), 1);
    m.MouseMove(0, 0, Row(20));
    EXPECT_EQ(m.GetChopData(1).pixel, p0 + 5);
    EXPECT_NEAR(m.GetChopData(1).time, m.PixelToX(p0 + 5), 1e-12);
    m.MouseMove(0, 599, Row(20));
    EXPECT_EQ(m.GetChopData(1).pixel, p2 - 5);
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    EXPECT_EQ(m.DraggedChop(), -1);
    // The last line is held by the right edge.
    m.MouseDown(PlotButton::Left, 0, p2, Row(20));
    m.MouseMove(0, 2000, Row(20));
    EXPECT_EQ(m.GetChopData(2).pixel, m.AreaRight());
}

TEST_F(TimePlot, ChopLineDragWorksWhileTimeLinesAreShown) {
    m.SetTimeLines(true);
    m.SetStartTime(5);
    m.SetStopTime(95);
    m.SetNumChop(1);
    int p = m.GetChopData(0).pixel;
    m.MouseDown(PlotButton::Left, 0, p, Row(20));
    ASSERT_EQ(m.DraggedChop(), 0);
    m.MouseMove(0, p + 40, Row(20));
    EXPECT_EQ(m.GetChopData(0).pixel, p + 40);
}

TEST(PlotHitTest, BindingModeTakesPointsWithinTenPixels) {
    auto set = Records({{1e-6, 10}, {1e-5, 20}, {1e-5, 20}, {5e-5, 40, 2, 1, 1, flag::Filtered}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    m.LayoutArea(0, 0, 600, 400, 12, 30);
    int x = m.XToPixel(1e-5), y = m.YToPixel(20);
    EXPECT_EQ(m.FindClosestSens(x + 6, y + 7), 1); // 85 < 100; tie goes to the first
    EXPECT_EQ(m.FindClosestSens(x + 6, y + 8), -1); // 100 is not below 100
    EXPECT_EQ(m.FindClosestSens(m.XToPixel(5e-5), m.YToPixel(40)), -1); // filtered

    // A double click away from every point leaves all curves shown.
    m.DblClick(5, 5);
    EXPECT_EQ(m.GetCurve(), -1);
    m.DblClick(x, y);
    EXPECT_EQ(m.GetCurve(), 1);
}

TEST(PlotHitTest, LogAxisSkipsBlanks) {
    auto set = Records({{0, 10}, {1e-5, 20}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetLogPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    m.LayoutArea(0, 0, 600, 400, 12, 30);
    EXPECT_EQ(m.FindClosestSens(m.XToPixel(-5), m.YToPixel(20)), 1);
    EXPECT_EQ(m.FindClosestSens(m.AreaLeft(), m.YToPixel(10)), -1);
}

TEST(PlotHitTest, NoDataNoAction) {
    PlotModel m;
    int selects = 0;
    m.OnSelect = [&](PlotModel*) { ++selects; };
    m.SetCanSelect(true);
    m.MouseDown(PlotButton::Left, 0, 10, 10);
    EXPECT_EQ(selects, 0);
    EXPECT_FALSE(m.GetSelected());
    EXPECT_EQ(m.FindClosestSens(10, 10), -1);
    m.SetZoomed(true); // no data: back to automatic
    EXPECT_FALSE(m.GetZoomed());
    EXPECT_FALSE(m.GetZoomable());
}
