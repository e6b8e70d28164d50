// Scaling, properties and mouse logic of the plot, without a window.
#include "PlotTestData.h"
#include "plot/PlotModel.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;
using namespace corvella::plottest;

namespace {

// Lays the model out as a drawing of w x h would: 12-pixel text, 30-pixel labels.
bool Layout(PlotModel& m, int w = 600, int h = 400, int labelColumn = 0) {
    if (!m.ComputeRanges(w, h)) return false;
    m.LayoutArea(0, 0, w, h, 12, 30);
    m.SetLabelColumn(labelColumn);
    m.UpdateLinePixels();
    return true;
}

double Xmin(const PlotModel& m) { double a, b, c, d; m.GetScale(a, b, c, d); return a; }
double Xmax(const PlotModel& m) { double a, b, c, d; m.GetScale(a, b, c, d); return b; }
double Ymin(const PlotModel& m) { double a, b, c, d; m.GetScale(a, b, c, d); return c; }
double Ymax(const PlotModel& m) { double a, b, c, d; m.GetScale(a, b, c, d); return d; }

} // namespace

TEST(PlotRanges, TimeModeSpansAllPointsAndPadsResponses) {
    // Responses between 10 and 50, times -20 .. 180.
    auto set = TimeCurves(2, 101, -20, 2, [](int c, double t) { return c == 0 ? 10 + 0 * t : 50; });
    PlotModel m;
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Xmin(m), -20);
    EXPECT_DOUBLE_EQ(Xmax(m), 180);
    EXPECT_DOUBLE_EQ(Ymin(m), 9);
    EXPECT_DOUBLE_EQ(Ymax(m), 55);
}

TEST(PlotRanges, FilteredCurvesAndBoundRecordsStayOutUnlessShowAll) {
    auto set = TimeCurves(3, 10, 0, 1, [](int c, double) { return 10.0 * (c + 1); });
    set->Flags(2) |= flag::Filtered;   // response 30
    set->Flags(1) |= flag::BoundRecord; // response 20, not a sensorgram
    PlotModel m;
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Ymax(m), 11);
    EXPECT_DOUBLE_EQ(Ymin(m), 9);
    m.SetShowAll(true);
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Ymax(m), 33);
}

TEST(PlotRanges, LinearBindingAxisWithEqualConcentrations) {
    auto set = Records({{2e-6, 5}, {2e-6, 8}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Xmin(m), 0);
    EXPECT_DOUBLE_EQ(Xmax(m), 2e-5);
    // Mean responses 5 .. 8: the axis starts at 0.
    EXPECT_DOUBLE_EQ(Ymin(m), 0);
    EXPECT_DOUBLE_EQ(Ymax(m), 8.8);
}

TEST(PlotRanges, LinearBindingAxisPadsAndStartsAtZero) {
    auto set = Records({{1e-6, 5}, {1e-5, 20}, {-1e-6, 3}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    // max 1e-5 + 0.1 * 1.1e-5; min is negative so it is padded too.
    EXPECT_NEAR(Xmax(m), 1.11e-5, 1e-18);
    EXPECT_NEAR(Xmin(m), -1e-6 - 0.1 * (1.11e-5 + 1e-6), 1e-18);
}

TEST(PlotRanges, LogBindingAxisUsesDecadesWithMargins) {
    auto set = Records({{1e-6, 5}, {1e-4, 20}, {0, 7}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetLogPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_NEAR(Xmax(m), -3.8, 1e-12);
    EXPECT_NEAR(Xmin(m), -6.22, 1e-12);
    // The blank (concentration 0) is left out of the responses too.
    EXPECT_DOUBLE_EQ(Ymin(m), 0);
    EXPECT_DOUBLE_EQ(Ymax(m), 22);
}

TEST(PlotRanges, NothingToDrawLeavesScalesUnset) {
    auto blanks = Records({{0, 5}, {0, 8}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetLogPlot(true);
    m.SetDataPtrs(blanks.get());
    EXPECT_FALSE(m.ComputeRanges(600, 400));
    EXPECT_EQ(m.XScale(), 0);
    EXPECT_EQ(m.PixelToX(100), 0);
    EXPECT_EQ(m.FindClosestSens(100, 100), -1);

    // A single time point has no X span.
    auto one = TimeCurves(1, 1, 5, 1, [](int, double) { return 1.0; });
    PlotModel t;
    t.SetDataPtrs(one.get());
    EXPECT_FALSE(t.ComputeRanges(600, 400));
    // Manual ranges that are empty draw nothing either.
    PlotModel manual;
    manual.SetScaleX(1, 1);
    manual.SetScaleY(0, 1);
    EXPECT_FALSE(manual.ComputeRanges(600, 400));
}

TEST(PlotRanges, NonFiniteValuesDoNotPoisonTheRange) {
    auto set = TimeCurves(1, 5, 0, 1, [](int, double t) { return t; });
    set->Responses(0)[2] = NAN;
    set->Responses(0)[3] = INFINITY;
    PlotModel m;
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Ymax(m), 4.4);
}

TEST(PlotTicks, StepsFollowSpanAndSize) {
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(300, 6, 2.5), 50);
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(100, 6, 2.5), 20);
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(0.07, 6, 2.5), 0.01);
    // 5.5: X takes 5, Y (threshold 5) takes 10.
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(55, 6, 2.5), 5);
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(55, 5, 2), 10);

    PlotModel m;
    m.SetScaleX(0, 300);
    m.SetScaleY(0, 55);
    ASSERT_TRUE(m.ComputeRanges(500, 400));
    EXPECT_DOUBLE_EQ(m.XStep(), 50);
    EXPECT_DOUBLE_EQ(m.YStep(), 10);
    ASSERT_TRUE(m.ComputeRanges(100, 119));
    EXPECT_DOUBLE_EQ(m.XStep(), 100);
    EXPECT_DOUBLE_EQ(m.YStep(), 20);
    ASSERT_TRUE(m.ComputeRanges(99, 400));
    EXPECT_DOUBLE_EQ(m.XStep(), 200);
}

TEST(PlotTicks, TickValuesStartOnAStepAndSnapToZero) {
    std::vector<double> t = PlotModel::Ticks(-0.65, 0.5, 0.2);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_NEAR(t[0], -0.6, 1e-12);
    EXPECT_EQ(t[3], 0.0); // -0.6 + 3 * 0.2 is not exactly 0 in doubles
    EXPECT_NEAR(t[5], 0.4, 1e-12);
    EXPECT_TRUE(PlotModel::Ticks(0, 1, 0).empty());
    EXPECT_TRUE(PlotModel::Ticks(0, 1e12, 1e-3).empty()); // absurd counts are refused
}

TEST(PlotTransform, AreaScalesAndInverse) {
    PlotModel m;
    m.SetScaleX(0, 100);
    m.SetScaleY(0, 50);
    ASSERT_TRUE(Layout(m));
    EXPECT_EQ(m.AreaTop(), 12);
    EXPECT_EQ(m.AreaBottom(), 400 - 24);
    EXPECT_EQ(m.AreaLeft(), 30 + 24);
    EXPECT_EQ(m.AreaRight(), 600 - 12);
    EXPECT_DOUBLE_EQ(m.XScale(), (588 - 54) / 100.0);
    EXPECT_DOUBLE_EQ(m.YScale(), (12 - 376) / 50.0);
    EXPECT_EQ(m.XToPixel(50), 54 + 267);
    EXPECT_EQ(m.YToPixel(25), 376 - 182);
    EXPECT_EQ(m.XToPixel(0), 54);
    EXPECT_EQ(m.YToPixel(50), 12);
    EXPECT_DOUBLE_EQ(m.PixelToX(54 + 267), 50);
    EXPECT_NEAR(m.PixelToY(194), 25, 1e-12);

    // Axis titles take room; a label column narrows the X scale.
    m.SetXAxisTitle("Time");
    m.SetYAxisTitle("Response");
    ASSERT_TRUE(Layout(m, 600, 400, 34));
    EXPECT_EQ(m.AreaBottom(), 376 - 18);
    EXPECT_EQ(m.AreaLeft(), 66);
    EXPECT_DOUBLE_EQ(m.XScale(), (588 - 66 - 34) / 100.0);
}

TEST(PlotTransform, LogAxisMapsDecades) {
    auto set = Records({{1e-6, 5}, {1e-4, 20}});
    PlotModel m;
    m.SetKdPlot(true);
    m.SetLogPlot(true);
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(Layout(m));
    int p6 = m.XToPixel(-6), p5 = m.XToPixel(-5), p4 = m.XToPixel(-4);
    EXPECT_NEAR(p5 - p6, p4 - p5, 1);
    EXPECT_NEAR(m.PixelToX(p5), -5, 0.01);
}

TEST(PlotTransform, HugeValuesClampInsteadOfOverflowing) {
    PlotModel m;
    m.SetScaleX(0, 1);
    m.SetScaleY(0, 1);
    ASSERT_TRUE(Layout(m));
    EXPECT_LT(m.YToPixel(1e300), -1000000);
    EXPECT_GT(m.XToPixel(1e300), 1000000);
    EXPECT_EQ(m.XToPixel(NAN), 0);
}

TEST(PlotState, ScaleSettersAndModeSwitches) {
    PlotModel m;
    double a, b, c, d;
    m.GetScale(a, b, c, d);
    m.SetScaleX(a, b); // the same bounds: still automatic
    EXPECT_TRUE(m.GetAutoScaleX());
    EXPECT_FALSE(m.GetZoomed());
    m.SetScaleX(1, 2);
    EXPECT_FALSE(m.GetAutoScaleX());
    EXPECT_TRUE(m.GetAutoScaleY());
    EXPECT_TRUE(m.GetZoomed());
    m.SetScaleY(0, 5);
    m.SetLogPlot(true); // switching the axis kind rescales both
    EXPECT_TRUE(m.GetAutoScaleX());
    EXPECT_TRUE(m.GetAutoScaleY());
    m.SetScaleX(3, 4);
    m.SetLogPlot(true); // no change: stays manual
    EXPECT_FALSE(m.GetAutoScaleX());
    m.SetKdPlot(true);
    EXPECT_TRUE(m.GetAutoScaleX());
}

TEST(PlotState, LegendAndLabelsExcludeEachOther) {
    PlotModel m;
    m.SetShowLabels(true);
    m.SetShowLegend(true);
    EXPECT_TRUE(m.GetShowLegend());
    EXPECT_FALSE(m.GetShowLabels());
    m.SetShowLabels(true);
    EXPECT_FALSE(m.GetShowLegend());
    m.SetShowLabels(false);
    EXPECT_FALSE(m.GetShowLegend());
}

TEST(PlotState, PropertiesRoundTripAndRangesOnlyWhenManual) {
    TGraphPropData in;
    in.autoLineWidths = 0;
    in.axisLineWidth = 3;
    in.curveLineWidth = 2;
    in.autoFont = 0;
    in.font.name = "Arial";
    in.font.size = 14;
    in.font.color = 0x0000FF;
    in.font.bold = true;
    in.autoScaleX = 1;
    in.autoScaleY = 0;
    in.logScale = 1;
    in.showZeroLines = 0;
    in.xMin = 7, in.xMax = 9, in.yMin = -1, in.yMax = 4;
    in.xAxisTitle = "Concentration";
    in.yAxisTitle = "RU";
    in.lineLabels = 2;

    PlotModel m;
    m.SetScaleX(100, 200);
    m.SetProperties(in);
    EXPECT_TRUE(m.GetShowLegend());
    EXPECT_FALSE(m.GetShowLabels());
    TGraphPropData out;
    m.GetProperties(out);
    EXPECT_EQ(out.autoLineWidths, 0);
    EXPECT_EQ(out.axisLineWidth, 3);
    EXPECT_EQ(out.curveLineWidth, 2);
    EXPECT_EQ(out.autoFont, 0);
    EXPECT_EQ(out.font, in.font);
    EXPECT_EQ(out.autoScaleX, 1);
    EXPECT_EQ(out.autoScaleY, 0);
    EXPECT_EQ(out.logScale, 1);
    EXPECT_EQ(out.showZeroLines, 0);
    EXPECT_EQ(out.xAxisTitle, "Concentration");
    EXPECT_EQ(out.yAxisTitle, "RU");
    EXPECT_EQ(out.lineLabels, 2);
    // X was automatic in the record: the plot's own X range stays.
    EXPECT_EQ(out.xMin, 100);
    EXPECT_EQ(out.xMax, 200);
    EXPECT_EQ(out.yMin, -1);
    EXPECT_EQ(out.yMax, 4);

    in.lineLabels = 1;
    m.SetProperties(in);
    m.GetProperties(out);
    EXPECT_EQ(out.lineLabels, 1);
    in.lineLabels = 0;
    m.SetProperties(in);
    m.GetProperties(out);
    EXPECT_EQ(out.lineLabels, 0);
}

TEST(PlotState, ClearFlagsRestoresDefaults) {
    auto set = TimeCurves(3, 10, 0, 1, [](int c, double) { return c; });
    PlotModel m;
    m.SetDataPtrs(set.get());
    m.SetTitle("x");
    m.SetShowTitle(false);
    m.SetCurve(2);
    m.SetTimeLines(true);
    m.SetEndLine(true);
    m.SetShowPoints(true);
    m.SetShowLines(false);
    m.SetBlanked(true);
    m.SetAllPoints(true);
    m.SetLogPlot(true);
    m.SetKdPlot(true);
    m.SetShowLegend(true);
    m.SetCanSelect(true);
    m.SetSelected(true);
    m.SetShowZeroLines(false);
    m.SetScaleX(1, 2);
    m.AddLegend("a", 0, 1, 0);
    m.AddCurveName("n");
    m.ClearFlags();
    EXPECT_EQ(m.GetCurve(), -1);
    EXPECT_TRUE(m.GetShowTitle());
    EXPECT_FALSE(m.GetTimeLines());
    EXPECT_FALSE(m.GetEndLine());
    EXPECT_EQ(m.GetStartPixel(), -1);
    EXPECT_EQ(m.GetEndPixel(), -1);
    EXPECT_FALSE(m.GetShowPoints());
    EXPECT_TRUE(m.GetShowLines());
    EXPECT_FALSE(m.GetBlanked());
    EXPECT_FALSE(m.GetAllPoints());
    EXPECT_FALSE(m.GetLogPlot());
    EXPECT_FALSE(m.GetKdPlot());
    EXPECT_FALSE(m.GetShowLegend());
    EXPECT_FALSE(m.GetCanSelect());
    EXPECT_FALSE(m.GetSelected());
    EXPECT_TRUE(m.GetShowZeroLines());
    EXPECT_FALSE(m.GetZoomed());
    EXPECT_TRUE(m.GetLegend().empty());
    EXPECT_TRUE(m.GetCurveNames().empty());
    EXPECT_TRUE(m.HasData()); // the binding is the page's business
}

TEST(PlotState, ChopLinesAreSpreadEvenlyWhenAdded) {
    PlotModel m;
    m.SetScaleX(0, 100);
    m.SetScaleY(0, 1);
    ASSERT_TRUE(Layout(m));
    m.SetNumChop(3);
    ASSERT_EQ(m.GetNumChop(), 3);
    EXPECT_DOUBLE_EQ(m.GetChopData(0).time, 25);
    EXPECT_DOUBLE_EQ(m.GetChopData(1).time, 50);
    EXPECT_DOUBLE_EQ(m.GetChopData(2).time, 75);
    EXPECT_EQ(m.GetChopData(1).pixel, m.LinePixel(50));
    m.GetChopData(2).time = 90;
    m.SetNumChop(2); // removing keeps the first ones where they are
    EXPECT_DOUBLE_EQ(m.GetChopData(1).time, 50);
    m.SetNumChop(4); // adding spreads all of them again
    EXPECT_DOUBLE_EQ(m.GetChopData(0).time, 20);
    EXPECT_DOUBLE_EQ(m.GetChopData(3).time, 80);
    EXPECT_THROW(m.GetChopData(4), std::out_of_range);
}

TEST(PlotColours, ShadeBlendsEachChannelTowardsTheTarget) {
    EXPECT_EQ(ShadeColor(0x123456, 0xFFFFFF, 0), 0x123456u);
    EXPECT_EQ(ShadeColor(0x000000, 0xFFFFFF, 128), 0x7F7F7Fu);
    EXPECT_EQ(ShadeColor(0x000000, 0xFFFFFF, 256), 0xFFFFFFu);
    // Towards a darker target the step truncates towards zero, not down.
    EXPECT_EQ(ShadeColor(0x0000FF, 0x000000, 1), 0x0000FFu);
    EXPECT_EQ(ShadeColor(0x0000FF, 0x000000, 2), 0x0000FEu);
    // Channels stay in place: red moves to blue.
    EXPECT_EQ(ShadeColor(0x0000FF, 0xFF0000, 64), 0x3F00C0u);
    EXPECT_EQ(kCurveColours[2], 0xFF0000u);
    EXPECT_EQ(kShadeTargets[5], 0xFF8000u);
}

TEST(PlotCurves, ThinningBindingValuesAndLabelHeights) {
    PlotModel m;
    m.SetScaleX(0, 1);
    m.SetScaleY(0, 1);
    m.ComputeRanges(600, 400);
    m.LayoutArea(0, 0, 500 + 54 + 12, 400, 12, 30); // a plot area 500 pixels wide
    EXPECT_EQ(m.AreaRight() - m.AreaLeft(), 500);
    EXPECT_EQ(m.ThinStep(10000), 21);
    EXPECT_EQ(m.ThinStep(499), 1);
    m.SetAllPoints(true);
    EXPECT_EQ(m.ThinStep(10000), 1);

    auto set = Records({{1e-3, 30, 2, 1, 1, 0, true, 1e-6, 40, true, 1e-4, 60},
                        {1e-6, 5, 2, 1, 1, 0, true, 1e-6, 40}});
    PlotModel k;
    k.SetKdPlot(true);
    k.SetDataPtrs(set.get());
    EXPECT_NEAR(k.BindingValue(0, 1e6), 100, 1e-6);
    EXPECT_DOUBLE_EQ(k.BindingValue(1, 1e-6), 20);
    EXPECT_EQ(k.BindingValue(1, -1), 0);
    EXPECT_EQ(k.BindingValue(1, -1e-6), 0); // x + KD1 = 0
    EXPECT_TRUE(k.IsTwoSite(0));
    EXPECT_FALSE(k.IsTwoSite(1));
    ASSERT_TRUE(k.ComputeRanges(600, 400));
    // The label sits where the fitted curve leaves the plot.
    EXPECT_NEAR(k.LabelValue(1), 40 * Xmax(k) / (1e-6 + Xmax(k)), 1e-9);

    auto neg = TimeCurves(1, 5, 0, 1, [](int, double t) { return -t; });
    PlotModel t;
    t.SetDataPtrs(neg.get());
    EXPECT_EQ(t.LabelValue(0), 0);
}

TEST(PlotBinding, PointCountsBeyondTheCapacityAreNotRead) {
    auto set = TimeCurves(1, 4, 0, 1, [](int, double t) { return t; });
    set->Points(0) = 1000; // corrupt count
    PlotModel m;
    m.SetDataPtrs(set.get());
    EXPECT_EQ(m.CurvePoints(0), 4);
    m.DetachData();
    EXPECT_FALSE(m.HasData());
    EXPECT_EQ(m.CurveCount(), 0);
}
