// Hit tests, current curve, zoom and line dragging on the window-free model.
#include "PlotTestData.h"
#include "data/NumberFormat.h"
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
    void Drag(int x1, int y1, int x2, int y2) {
        m.MouseDown(PlotButton::Left, 0, x1, y1);
        m.MouseMove(0, x2, y2);
        m.MouseUp(PlotButton::Left, 0, x2, y2);
    }

    std::unique_ptr<CurveSet> set;
    PlotModel m;
};

std::unique_ptr<CurveSet> LaidOutRecords(PlotModel& m, const std::vector<Record>& r, bool log) {
    auto set = Records(r);
    m.SetKdPlot(true);
    m.SetLogPlot(log);
    m.SetDataPtrs(set.get());
    m.SetClientSize(600, 400);
    EXPECT_TRUE(m.ComputeRanges(600, 400));
    m.LayoutArea(0, 0, 600, 400, 12, 30);
    return set;
}

} // namespace

TEST_F(TimePlot, HitTestFindsTheVerticallyNearestCurve) {
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(21)), 1);
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(-100)), 0);
    EXPECT_EQ(m.FindClosestSens(Col(99.5), Row(30)), 0); // past every curve's end: none takes part
    set->Flags(1) |= flag::Filtered;
    EXPECT_EQ(m.FindClosestSens(Col(50), Row(24)), 2);
    // Curve 2 rising by 1 per second reads 80.5 at t = 50.5: it is read along its segment.
    for (int j = 0; j < 100; ++j)
        set->Responses(2)[j] = 30 + j;
    Relayout();
    EXPECT_EQ(m.FindClosestSens(Col(50.5), Row(60)), 2); // 20.5 from curve 2, 50 from curve 0
    EXPECT_EQ(m.FindClosestSens(Col(5.5), Row(16)), 0);  // 19.5 from curve 2, 6 from curve 0
}

TEST_F(TimePlot, CurrentCurveByDoubleClickSetCurveAndSetOriginal) {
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

    m.SetCurve(2);
    m.SetCurve(2); // unchanged: no event
    m.SetCurve(7); // beyond the set: the first curve
    EXPECT_EQ(changes, (std::vector<std::pair<int, int>>{{-1, 2}, {2, 0}}));
    set->Source(0) = 5, set->Source(1) = 8, set->Source(2) = 8;
    m.SetOriginal(8);
    EXPECT_EQ(m.GetCurve(), 1);
    EXPECT_EQ(m.GetOriginal(), 8);
    m.SetOriginal(3);
    EXPECT_EQ(m.GetOriginal(), -1);
}

TEST_F(TimePlot, SelectionZoomAndClosestCurve) {
    m.FindClosestCurve(); // no rectangle: the first curve
    EXPECT_EQ(m.GetCurve(), 0);
    Drag(Col(20), Row(20), Col(20), Row(20)); // a click leaves a zero-size rectangle
    EXPECT_FALSE(m.GetZoomable());

    Drag(Col(60), Row(29), Col(20), 399); // up-left, ending below the plot area
    ASSERT_TRUE(m.GetZoomable());
    EXPECT_NEAR(m.GetSelX1(), 60, 0.2);
    m.FindClosestCurve(); // the rectangle's centre lies at about 18: curve 1
    EXPECT_EQ(m.GetCurve(), 1);
    m.SetZoomed(true);
    auto scale = [&] {
        double a, b, c, d;
        m.GetScale(a, b, c, d);
        return std::vector<double>{a, b, c, d};
    };
    std::vector<double> s = scale();
    EXPECT_NEAR(s[0], 20, 0.2);
    EXPECT_NEAR(s[1], 60, 0.2);
    EXPECT_NEAR(s[2], 9, 1e-9); // the bottom of the plot area
    EXPECT_NEAR(s[3], 29, 0.1);
    Relayout(); // the zoom survives the next drawing
    EXPECT_NEAR(scale()[0], 20, 0.2);
    m.SetZoomed(false);
    Relayout();
    EXPECT_EQ(scale()[1], 99);
}

TEST_F(TimePlot, ReadoutSelectOnFirstClickAndMouseOver) {
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    EXPECT_EQ(m.ReadoutLine1(), FormatNumber("", m.PixelToX(Col(50))) + "  " +
                                    FormatNumber("", m.PixelToY(Row(20))) + " ");
    m.MouseMove(0, Col(70), Row(25));
    EXPECT_FALSE(m.ReadoutLine2().empty());
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.SetClientSize(200, 400); // 200 pixels or less: no read-out
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(20));
    m.MouseMove(0, Col(70), Row(25));
    EXPECT_TRUE(m.ReadoutLine1().empty() && m.ReadoutLine2().empty());
    m.MouseUp(PlotButton::Left, 0, 0, 0);

    int selects = 0;
    std::vector<int> over;
    m.OnSelect = [&](PlotModel*) { ++selects; };
    m.OnMouseOver = [&](PlotModel*, int c) { over.push_back(c); };
    m.SetCanSelect(true);
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(30));
    EXPECT_TRUE(m.GetSelected());
    EXPECT_FALSE(m.IsSelecting()); // the first click only selects the plot
    m.MouseMove(0, Col(50), Row(30));
    m.MouseDown(PlotButton::Left, 0, Col(50), Row(30));
    EXPECT_TRUE(m.IsSelecting());
    m.MouseMove(0, Col(55), Row(10)); // not reported while a rectangle is drawn
    EXPECT_EQ(selects, 1);
    EXPECT_EQ(over, std::vector<int>{2});
}

TEST_F(TimePlot, StartAndStopLinesAreGrabbedAndLimited) {
    m.SetTimeLines(true);
    m.SetStartTime(20);
    m.SetStopTime(60);
    std::vector<double> starts, stops;
    m.OnStartChange = [&](PlotModel*, double t) { starts.push_back(t); };
    m.OnStopChange = [&](PlotModel*, double t) { stops.push_back(t); };

    // The stop line dragged far left of the start line stops one pixel right of it.
    Drag(m.GetStopPixel() + 3, Row(20), 5, Row(20));
    EXPECT_EQ(m.GetStopPixel(), m.GetStartPixel() + 1);
    ASSERT_EQ(stops.size(), 1u);
    EXPECT_NEAR(stops[0], m.PixelToX(m.GetStartPixel() + 1), 1e-9);

    // The start line is held by the left edge and by the stop line.
    m.SetStopTime(60);
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel() - 4, Row(20));
    m.MouseMove(0, 0, Row(20));
    EXPECT_EQ(m.GetStartPixel(), m.AreaLeft() + 1);
    m.MouseMove(0, 590, Row(20));
    EXPECT_EQ(m.GetStartPixel(), m.GetStopPixel() - 1);
    EXPECT_LE(starts.back(), 60);
    m.MouseUp(PlotButton::Left, 0, 0, 0);

    // Five pixels away is not near; outside the plot rows nothing is grabbed.
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel() + 5, Row(20));
    EXPECT_FALSE(m.IsDraggingStop());
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel(), m.AreaBottom());
    EXPECT_FALSE(m.IsDraggingStop());
    m.MouseUp(PlotButton::Left, 0, 0, 0);

    // Both lines near: the stop line when the start line is left of the middle.
    m.SetStartTime(20);
    m.SetStopTime(20.5);
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel(), Row(20));
    EXPECT_TRUE(m.IsDraggingStop());
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    m.SetStopTime(80.5);
    m.SetStartTime(80);
    m.MouseDown(PlotButton::Left, 0, m.GetStopPixel(), Row(20));
    EXPECT_TRUE(m.IsDraggingStart());
}

TEST_F(TimePlot, EndLineStaysRightOfTheStopLine) {
    m.SetTimeLines(true);
    m.SetEndLine(true);
    m.SetStopTime(40);
    m.SetEndTime(300);
    EXPECT_DOUBLE_EQ(m.GetEndTime(), 99); // held to X max
    m.SetEndTime(30); // left of the stop line: drawn just right of it, time kept
    EXPECT_EQ(m.GetEndPixel(), m.GetStopPixel() + 1);
    EXPECT_DOUBLE_EQ(m.GetEndTime(), 30);

    std::vector<double> ends;
    m.OnEndChange = [&](PlotModel*, double t) { ends.push_back(t); };
    m.SetEndTime(70);
    m.MouseDown(PlotButton::Left, 0, m.GetEndPixel(), Row(20));
    m.MouseMove(0, m.GetStopPixel() - 50, Row(20));
    EXPECT_EQ(m.GetEndPixel(), m.GetStopPixel() + 1);
    m.MouseMove(0, 2000, Row(20));
    EXPECT_EQ(m.GetEndPixel(), m.AreaRight() - 1);
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_GE(ends[0], 40);
    EXPECT_LE(ends[1], 99);

    // Before the first drawing there is no range to hold the times to.
    PlotModel fresh;
    fresh.SetStartTime(-5);
    EXPECT_DOUBLE_EQ(fresh.GetStartTime(), -5);
    EXPECT_EQ(fresh.GetStartPixel(), -1);
}

TEST_F(TimePlot, AStartLineAloneKeepsLeftOfTheEndLineAndAFixedOneStays) {
    m.SetStartLine(true);
    m.SetEndLine(true);
    m.SetStartTime(20);
    m.SetEndTime(60);
    m.UpdateLinePixels();
    EXPECT_GT(m.GetStartPixel(), m.AreaLeft());
    EXPECT_EQ(m.GetStopPixel(), -1); // no stop line with it
    std::vector<double> starts, ends;
    m.OnStartChange = [&](PlotModel*, double t) { starts.push_back(t); };
    m.OnEndChange = [&](PlotModel*, double t) { ends.push_back(t); };
    // The start goes no further right than the end line, the end no
    // further left than the start line.
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel(), Row(20));
    m.MouseMove(0, m.GetEndPixel() + 80, Row(20));
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    EXPECT_EQ(m.GetStartPixel(), m.GetEndPixel() - 1);
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_LT(starts[0], 60);
    m.SetStartTime(20);
    m.MouseDown(PlotButton::Left, 0, m.GetEndPixel(), Row(20));
    m.MouseMove(0, m.AreaLeft() - 30, Row(20));
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    EXPECT_EQ(m.GetEndPixel(), m.GetStartPixel() + 1);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_GE(ends[0], 20);

    // Fixed, it is drawn where it is set and a press on it grabs nothing.
    m.SetEndTime(60);
    m.SetStartFixed(true);
    const int at = m.GetStartPixel();
    m.MouseDown(PlotButton::Left, 0, at, Row(20));
    EXPECT_FALSE(m.IsDraggingStart());
    m.MouseMove(0, at + 40, Row(20));
    m.MouseUp(PlotButton::Left, 0, at + 40, Row(20));
    EXPECT_EQ(m.GetStartPixel(), at);
    EXPECT_DOUBLE_EQ(m.GetStartTime(), 20);
    EXPECT_EQ(starts.size(), 1u);
    m.SetTimeLines(true); // the pair's start is fixed as well
    m.SetStopTime(80);
    m.UpdateLinePixels();
    m.MouseDown(PlotButton::Left, 0, m.GetStartPixel(), Row(20));
    EXPECT_FALSE(m.IsDraggingStart());
    m.MouseUp(PlotButton::Left, 0, 0, 0);
}

TEST_F(TimePlot, CursorAndChopLines) {
    m.SetTimeLines(true);
    m.SetStartTime(50);
    m.SetStopTime(80);
    m.MouseMove(0, m.GetStartPixel() + 2, Row(20));
    EXPECT_EQ(m.GetCursor(), PlotCursor::HResize);
    m.MouseMove(0, m.GetStartPixel() + 2, m.AreaTop()); // not inside the rows
    EXPECT_EQ(m.GetCursor(), PlotCursor::Default);
    m.SetTimeLines(false);

    // Chop lines keep five pixels from their neighbours and the edges hold the outer ones.
    m.SetNumChop(3);
    int p0 = m.GetChopData(0).pixel, p2 = m.GetChopData(2).pixel;
    m.MouseMove(0, m.GetChopData(1).pixel + 1, Row(20));
    EXPECT_EQ(m.GetCursor(), PlotCursor::HResize);
    m.MouseDown(PlotButton::Left, 0, m.GetChopData(1).pixel + 1, 5); // any row grabs
    ASSERT_EQ(m.DraggedChop(), 1);
    m.MouseMove(0, 0, Row(20));
    EXPECT_EQ(m.GetChopData(1).pixel, p0 + 5);
    EXPECT_NEAR(m.GetChopData(1).time, m.PixelToX(p0 + 5), 1e-12);
    m.MouseMove(0, 599, Row(20));
    EXPECT_EQ(m.GetChopData(1).pixel, p2 - 5);
    m.MouseUp(PlotButton::Left, 0, 0, 0);
    EXPECT_EQ(m.DraggedChop(), -1);
    Drag(p2, Row(20), 2000, Row(20));
    EXPECT_EQ(m.GetChopData(2).pixel, m.AreaRight());

    // A chop line grabbed while time lines are shown moves too.
    m.SetTimeLines(true);
    int p = m.GetChopData(0).pixel;
    Drag(p, Row(20), p + 20, Row(20));
    EXPECT_EQ(m.GetChopData(0).pixel, p + 20);
}

TEST(PlotHitTest, BindingModeTakesPointsWithinTenPixels) {
    PlotModel m;
    auto set = LaidOutRecords(
        m, {{1e-6, 10}, {1e-5, 20}, {1e-5, 20}, {5e-5, 40, 2, 1, 1, flag::Filtered}}, false);
    int x = m.XToPixel(1e-5), y = m.YToPixel(20);
    EXPECT_EQ(m.FindClosestSens(x + 6, y + 7), 1);  // 85 < 100; the tie goes to the first
    EXPECT_EQ(m.FindClosestSens(x + 6, y + 8), -1); // 100 is not below 100
    EXPECT_EQ(m.FindClosestSens(m.XToPixel(5e-5), m.YToPixel(40)), -1); // filtered
    m.DblClick(5, 5); // away from every point: all curves stay shown
    EXPECT_EQ(m.GetCurve(), -1);
    m.DblClick(x, y);
    EXPECT_EQ(m.GetCurve(), 1);
}

TEST(PlotHitTest, LogAxisSkipsBlanksAndReadsOutConcentrations) {
    PlotModel m;
    auto set = LaidOutRecords(m, {{0, 10}, {1e-6, 10}, {1e-4, 20}}, true);
    EXPECT_EQ(m.FindClosestSens(m.XToPixel(-4), m.YToPixel(20)), 2);
    EXPECT_EQ(m.FindClosestSens(m.AreaLeft(), m.YToPixel(10)), -1);
    int x = m.XToPixel(-5);
    m.MouseDown(PlotButton::Left, 0, x, m.YToPixel(15));
    std::string line = m.ReadoutLine1();
    EXPECT_EQ(line.substr(0, line.find(' ')), FormatNumber("", std::pow(10.0, m.PixelToX(x))));
}

TEST(PlotHitTest, NoDataNoAction) {
    PlotModel m;
    int selects = 0;
    m.OnSelect = [&](PlotModel*) { ++selects; };
    m.SetCanSelect(true);
    m.MouseDown(PlotButton::Left, 0, 10, 10);
    EXPECT_EQ(selects, 0);
    EXPECT_EQ(m.FindClosestSens(10, 10), -1);
    m.SetZoomed(true); // no data: back to automatic
    EXPECT_FALSE(m.GetZoomed() || m.GetZoomable());
}
