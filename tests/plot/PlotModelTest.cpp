// Scaling and properties of the plot, without a window.
#include "plot/PlotModel.h"
#include "PlotTestData.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace corvella;
using namespace corvella::plottest;

namespace {

std::array<double, 4> Scale(const PlotModel& m) {
    std::array<double, 4> s;
    m.GetScale(s[0], s[1], s[2], s[3]);
    return s;
}

PlotModel& Binding(PlotModel& m, CurveSet* set, bool log) {
    m.SetKdPlot(true);
    m.SetLogPlot(log);
    m.SetDataPtrs(set);
    return m;
}

} // namespace

TEST(PlotRanges, TimeModeSpansAllPointsAndPadsResponses) {
    // Responses 10 and 50 over t = -20 .. 180; a bound record at 70 never counts,
    // a filtered curve at 90 only with show-all; NaN and infinity are ignored.
    auto set = TimeCurves(4, 101, -20, 2, [](int c, double) { return c == 0 ? 10 : 30 + 20 * c; });
    set->Responses(1)[3] = NAN;
    set->Responses(1)[4] = INFINITY;
    set->Flags(2) |= flag::BoundRecord;
    set->Flags(3) |= flag::Filtered;
    PlotModel m;
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_EQ(Scale(m), (std::array<double, 4>{-20, 180, 9, 55}));
    m.SetShowAll(true);
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    EXPECT_DOUBLE_EQ(Scale(m)[3], 99);
}

TEST(PlotRanges, ALargeSetScannedInHalvesGivesTheSameRange) {
    // 400 curves of 3000 points (scanned on two threads): the extremes sit in
    // both halves, a filtered curve and a bound record hold larger ones, and
    // non-finite points are passed over in either half.
    auto set = TimeCurves(400, 3000, 0, 0.1, [](int c, double t) { return 5 + 0.01 * c + 0.001 * t; });
    set->Responses(17)[100] = -4;    // the lowest, first half
    set->Responses(350)[2999] = 90;  // the highest, second half
    set->Times(390)[0] = -30;        // the earliest, second half
    set->Responses(12)[5] = INFINITY;
    set->Responses(388)[6] = -INFINITY;
    set->Times(300)[7] = NAN;
    set->Responses(200)[0] = 1000;
    set->Flags(200) |= flag::Filtered;
    set->Responses(201)[0] = -1000;
    set->Flags(201) |= flag::BoundRecord;
    PlotModel m;
    m.SetDataPtrs(set.get());
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    const auto s = Scale(m);
    EXPECT_DOUBLE_EQ(s[0], -30);
    EXPECT_DOUBLE_EQ(s[1], 299.9);
    EXPECT_DOUBLE_EQ(s[2], -4 - 0.4);
    EXPECT_DOUBLE_EQ(s[3], 90 + 9);
}

TEST(PlotRanges, BindingAxes) {
    // Equal concentrations on a linear axis: 0 .. 10 x the concentration.
    auto equal = Records({{2e-6, 5}, {2e-6, 8}});
    PlotModel a;
    ASSERT_TRUE(Binding(a, equal.get(), false).ComputeRanges(600, 400));
    auto sa = Scale(a);
    EXPECT_EQ(sa[0], 0);
    EXPECT_NEAR(sa[1], 2e-5, 1e-20);
    EXPECT_EQ(sa[2], 0);
    EXPECT_NEAR(sa[3], 8.8, 1e-12);

    // A negative concentration keeps the axis below 0, padded by a tenth.
    auto spread = Records({{1e-6, 5}, {1e-5, 20}, {-1e-6, 3}});
    PlotModel b;
    ASSERT_TRUE(Binding(b, spread.get(), false).ComputeRanges(600, 400));
    EXPECT_NEAR(Scale(b)[1], 1.11e-5, 1e-18);
    EXPECT_NEAR(Scale(b)[0], -1e-6 - 0.1 * (1.11e-5 + 1e-6), 1e-18);

    // Log axis: decades with margins; the blank stays out of both ranges.
    auto logs = Records({{1e-6, 5}, {1e-4, 20}, {0, 70}});
    PlotModel c;
    ASSERT_TRUE(Binding(c, logs.get(), true).ComputeRanges(600, 400));
    EXPECT_NEAR(Scale(c)[1], -3.8, 1e-12);
    EXPECT_NEAR(Scale(c)[0], -6.22, 1e-12);
    EXPECT_DOUBLE_EQ(Scale(c)[3], 22);
}

TEST(PlotRanges, NothingToDrawLeavesScalesUnset) {
    auto blanks = Records({{0, 5}, {0, 8}});
    PlotModel m;
    EXPECT_FALSE(Binding(m, blanks.get(), true).ComputeRanges(600, 400));
    EXPECT_EQ(m.XScale(), 0);
    EXPECT_EQ(m.PixelToX(100), 0);
    EXPECT_EQ(m.FindClosestSens(100, 100), -1);

    auto one = TimeCurves(1, 1, 5, 1, [](int, double) { return 1.0; });
    PlotModel t;
    t.SetDataPtrs(one.get());
    EXPECT_FALSE(t.ComputeRanges(600, 400)); // one time point: no X span
    PlotModel manual;
    manual.SetScaleX(1, 1);
    manual.SetScaleY(0, 1);
    EXPECT_FALSE(manual.ComputeRanges(600, 400));
}

TEST(PlotTicks, StepsAndValues) {
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(100, 6, 2.5), 20);
    EXPECT_DOUBLE_EQ(PlotModel::TickStep(0.07, 6, 2.5), 0.01);
    PlotModel m;
    m.SetScaleX(0, 300);
    m.SetScaleY(0, 55); // m = 5.5: Y (threshold 5) takes 10 where X would take 5
    ASSERT_TRUE(m.ComputeRanges(500, 400));
    EXPECT_DOUBLE_EQ(m.XStep(), 50);
    EXPECT_DOUBLE_EQ(m.YStep(), 10);
    ASSERT_TRUE(m.ComputeRanges(100, 119));
    EXPECT_DOUBLE_EQ(m.XStep(), 100);
    EXPECT_DOUBLE_EQ(m.YStep(), 20);
    ASSERT_TRUE(m.ComputeRanges(99, 400));
    EXPECT_DOUBLE_EQ(m.XStep(), 200);

    std::vector<double> t = PlotModel::Ticks(-0.65, 0.5, 0.2);
    ASSERT_EQ(t.size(), 6u);
    EXPECT_NEAR(t[0], -0.6, 1e-12);
    EXPECT_EQ(t[3], 0.0); // -0.6 + 3 * 0.2 is not exactly 0 in doubles
    EXPECT_TRUE(PlotModel::Ticks(0, 1e12, 1e-3).empty()); // absurd counts are refused
}

TEST(PlotTransform, AreaScalesAndInverse) {
    PlotModel m;
    m.SetScaleX(0, 100);
    m.SetScaleY(0, 50);
    ASSERT_TRUE(m.ComputeRanges(600, 400));
    m.LayoutArea(0, 0, 600, 400, 12, 30);
    EXPECT_EQ(m.AreaTop(), 12);
    EXPECT_EQ(m.AreaBottom(), 376);
    EXPECT_EQ(m.AreaLeft(), 54);
    EXPECT_EQ(m.AreaRight(), 588);
    EXPECT_EQ(m.XToPixel(50), 54 + 267);
    EXPECT_EQ(m.YToPixel(25), 376 - 182);
    EXPECT_EQ(m.YToPixel(50), 12);
    EXPECT_DOUBLE_EQ(m.PixelToX(54 + 267), 50);
    EXPECT_NEAR(m.PixelToY(194), 25, 1e-12);
    EXPECT_LT(m.YToPixel(1e300), -1000000); // clamped, not overflowed
    EXPECT_EQ(m.XToPixel(NAN), 0);

    // Axis titles take room; a label column narrows the X scale.
    m.SetXAxisTitle("Time");
    m.SetYAxisTitle("Response");
    m.LayoutArea(0, 0, 600, 400, 12, 30);
    m.SetLabelColumn(34);
    EXPECT_EQ(m.AreaBottom(), 376 - 18);
    EXPECT_EQ(m.AreaLeft(), 66);
    EXPECT_DOUBLE_EQ(m.XScale(), (588 - 66 - 34) / 100.0);
}

TEST(PlotState, ScaleSettersModeSwitchesAndExclusiveLabels) {
    PlotModel m;
    auto s = Scale(m);
    m.SetScaleX(s[0], s[1]); // the same bounds: still automatic
    EXPECT_FALSE(m.GetZoomed());
    m.SetScaleX(1, 2);
    EXPECT_FALSE(m.GetAutoScaleX());
    EXPECT_TRUE(m.GetAutoScaleY());
    m.SetLogPlot(true); // switching the axis kind rescales both
    EXPECT_TRUE(m.GetAutoScaleX());
    m.SetScaleX(3, 4);
    m.SetLogPlot(true); // no change: stays manual
    EXPECT_FALSE(m.GetAutoScaleX());

    m.SetShowLabels(true);
    m.SetShowLegend(true);
    EXPECT_FALSE(m.GetShowLabels());
    m.SetShowLabels(true);
    EXPECT_FALSE(m.GetShowLegend());
}

TEST(PlotState, PropertiesRoundTripAndRangesOnlyWhenManual) {
    TGraphPropData in;
    in.autoLineWidths = 0;
    in.curveLineWidth = 2;
    in.autoFont = 0;
    in.font.size = 14;
    in.autoScaleY = 0;
    in.showZeroLines = 0;
    in.xMin = 7, in.xMax = 9, in.yMin = -1, in.yMax = 4;
    in.xAxisTitle = "Concentration";
    in.lineLabels = 2;
    PlotModel m;
    m.SetScaleX(100, 200);
    m.SetProperties(in);
    TGraphPropData out;
    m.GetProperties(out);
    // X is automatic in the record, so the plot keeps its own X range.
    EXPECT_EQ(std::tie(out.autoLineWidths, out.curveLineWidth, out.autoFont, out.font.size,
                       out.autoScaleX, out.autoScaleY, out.showZeroLines, out.xAxisTitle),
              std::tie(in.autoLineWidths, in.curveLineWidth, in.autoFont, in.font.size,
                       in.autoScaleX, in.autoScaleY, in.showZeroLines, in.xAxisTitle));
    EXPECT_EQ(std::vector<double>({out.xMin, out.xMax, out.yMin, out.yMax}),
              std::vector<double>({100, 200, -1, 4}));
    for (int mode : {2, 0, 1}) {
        in.lineLabels = mode;
        m.SetProperties(in);
        m.GetProperties(out);
        EXPECT_EQ(out.lineLabels, mode);
    }
}

TEST(PlotState, ClearFlagsRestoresDefaultsButKeepsTheData) {
    auto set = TimeCurves(3, 10, 0, 1, [](int c, double) { return c; });
    PlotModel m;
    m.SetDataPtrs(set.get());
    m.SetCurve(2);
    m.SetTimeLines(true);
    m.SetKdPlot(true);
    m.SetShowLegend(true);
    m.SetScaleX(1, 2);
    m.AddLegend("a", 0, 1, 0);
    m.AddCurveName("n");
    m.ClearFlags();
    EXPECT_EQ(m.GetCurve(), -1);
    EXPECT_FALSE(m.GetTimeLines() || m.GetKdPlot() || m.GetShowLegend() || m.GetZoomed());
    EXPECT_EQ(m.GetStartPixel(), -1);
    EXPECT_TRUE(m.GetLegend().empty() && m.GetCurveNames().empty());
    EXPECT_TRUE(m.HasData());
}

TEST(PlotState, ChopLinesAreSpreadEvenlyWhenAdded) {
    PlotModel m;
    m.SetScaleX(0, 100);
    m.SetScaleY(0, 1);
    m.SetNumChop(3);
    EXPECT_DOUBLE_EQ(m.GetChopData(0).time, 25);
    EXPECT_DOUBLE_EQ(m.GetChopData(2).time, 75);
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
    // Towards a darker target the step truncates towards zero, not down.
    EXPECT_EQ(ShadeColor(0x0000FF, 0x000000, 1), 0x0000FFu);
    EXPECT_EQ(ShadeColor(0x0000FF, 0x000000, 2), 0x0000FEu);
    EXPECT_EQ(ShadeColor(0x0000FF, 0xFF0000, 64), 0x3F00C0u); // channels stay in place
}

TEST(PlotCurves, ThinningBindingValuesAndLabelHeights) {
    PlotModel m;
    m.SetScaleX(0, 1);
    m.SetScaleY(0, 1);
    m.ComputeRanges(600, 400);
    m.LayoutArea(0, 0, 500 + 54 + 12, 400, 12, 30); // a plot area 500 pixels wide
    EXPECT_EQ(m.ThinStep(10000), 21);
    EXPECT_EQ(m.ThinStep(499), 1);
    m.SetAllPoints(true);
    EXPECT_EQ(m.ThinStep(10000), 1);

    auto set = Records({{1e-3, 30, 2, 1, 1, 0, true, 1e-6, 40, true, 1e-4, 60},
                        {1e-6, 5, 2, 1, 1, 0, true, 1e-6, 40}});
    set->Points(1) = 1000; // a corrupt count is held to the capacity
    PlotModel k;
    Binding(k, set.get(), false);
    EXPECT_EQ(k.CurvePoints(1), bound::Slots);
    EXPECT_NEAR(k.BindingValue(0, 1e6), 100, 1e-6);
    EXPECT_DOUBLE_EQ(k.BindingValue(1, 1e-6), 20);
    EXPECT_EQ(k.BindingValue(1, -1e-6), 0); // x + KD1 = 0
    ASSERT_TRUE(k.ComputeRanges(600, 400));
    double xmax = Scale(k)[1];
    EXPECT_NEAR(k.LabelValue(1), 40 * xmax / (1e-6 + xmax), 1e-9);

    auto neg = TimeCurves(1, 5, 0, 1, [](int, double t) { return -t; });
    PlotModel t;
    t.SetDataPtrs(neg.get());
    EXPECT_EQ(t.LabelValue(0), 0);
}
