// The graph properties dialog's values without the dialog: what it shows
// for a plot's properties, and the record it gives back.
#include "plot/GraphPropValues.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace corvella;

namespace {

TGraphPropData Manual(double x1, double x2, double y1, double y2, bool log = false) {
    TGraphPropData p;
    p.autoScaleX = p.autoScaleY = 0;
    p.logScale = log ? 1 : 0;
    p.xMin = x1, p.xMax = x2, p.yMin = y1, p.yMax = y2;
    return p;
}

} // namespace

TEST(GraphPropValues, RangesAreShownInTheFormOfTheirAxis) {
    // Binding plots: exponent form, three significant digits, lower case;
    // a log axis keeps log10 values, the user sees concentrations.
    GraphPropForm f = FillGraphPropForm(Manual(1e-6, 2.456e-5, -3.2, 120.5), true, false, {});
    EXPECT_EQ(f.xMin, "1.00e-6");
    EXPECT_EQ(f.xMax, "2.46e-5");
    EXPECT_EQ(f.yMin, "-3.20");
    EXPECT_EQ(f.yMax, "120.50");
    f = FillGraphPropForm(Manual(-9, -4.5, 0, 10, true), true, true, {});
    EXPECT_EQ(f.xMin, "1.00e-9");
    EXPECT_EQ(f.xMax, "3.16e-5");
    // Time plots: two decimals, four significant digits, past four integer
    // digits an exponent form; no "-0.00".
    f = FillGraphPropForm(Manual(-0.001, 1234.5678, 0.5, 98766), false, false, CopySize{640, 480});
    EXPECT_EQ(f.xMin, "0.00");
    EXPECT_EQ(f.xMax, "1235.00");
    EXPECT_EQ(f.yMax, "9.877E4");
    EXPECT_FALSE(f.logXEnabled);
    EXPECT_EQ(f.copyWidth, "640");
}

TEST(GraphPropValues, UntouchedBoundsKeepTheirValuesThoughTheTextRoundsThem) {
    // A small manual range shows as "0.00" .. "0.00"; read back as shown it
    // would collapse and the plot would draw nothing.
    const TGraphPropData old = Manual(1234.5678, 2345.678, 0.0012, 0.0041);
    GraphPropForm f = FillGraphPropForm(old, false, false, {});
    ASSERT_EQ(f.yMin, "0.00");
    GraphPropReadBack back = ReadGraphPropForm(f, old, false, false);
    EXPECT_EQ(back.record.yMin, 0.0012);
    EXPECT_EQ(back.record.yMax, 0.0041);
    EXPECT_EQ(back.record.xMin, 1234.5678);
    // Changing one bound leaves the other as it was.
    f.yMax = "0,5";
    back = ReadGraphPropForm(f, old, false, false);
    EXPECT_EQ(back.record.yMin, 0.0012);
    EXPECT_EQ(back.record.yMax, 0.5);
    // No drift through the three digits shown on a log axis either.
    const TGraphPropData log = Manual(-8.123456, -4.987654, 0, 1, true);
    back = ReadGraphPropForm(FillGraphPropForm(log, true, true, {}), log, true, true);
    EXPECT_EQ(back.record.xMin, -8.123456);
}

TEST(GraphPropValues, TextsThatAreNoNumbersKeepTheOldValueOrTheDefault) {
    const TGraphPropData old = Manual(10, 20, -5, 50);
    GraphPropForm f = FillGraphPropForm(old, false, false, CopySize{800, 400});
    f.xMin = "start";
    f.xMax = "30";
    f.yMax = "1e999";
    f.axisWidth = "thick";
    f.curveWidth = "2.5";
    f.copyWidth = "wide";
    f.copyHeight = "";
    GraphPropReadBack back = ReadGraphPropForm(f, old, false, false);
    EXPECT_EQ(back.record.xMin, 10);
    EXPECT_EQ(back.record.xMax, 30);
    EXPECT_EQ(back.record.yMax, 50);
    EXPECT_EQ(back.record.axisLineWidth, 1);
    EXPECT_EQ(back.record.curveLineWidth, 1);
    EXPECT_EQ(back.copy, (CopySize{1000, 600}));
    f.axisWidth = " 4 ";
    f.copyWidth = "1200";
    f.copyHeight = "-300"; // no bitmap has that: the default
    back = ReadGraphPropForm(f, old, false, false);
    EXPECT_EQ(back.record.axisLineWidth, 4);
    EXPECT_EQ(back.copy, (CopySize{1200, 600}));
    // A huge size is held to what memory allows.
    f.copyWidth = "99999999999";
    f.copyHeight = "50000";
    EXPECT_EQ(ReadGraphPropForm(f, old, false, false).copy, (CopySize{1000, kMaxCopySide}));
}

TEST(GraphPropValues, ConcentrationsTypedOnALogAxisAreStoredAsTheirLogarithm) {
    const TGraphPropData old = Manual(-9, -5, 0, 100, true);
    GraphPropForm f = FillGraphPropForm(old, true, true, {});
    f.xMin = "1e-8";
    f.xMax = "2.5e-4";
    GraphPropReadBack back = ReadGraphPropForm(f, old, true, true);
    EXPECT_NEAR(back.record.xMin, -8, 1e-12);
    EXPECT_NEAR(back.record.xMax, std::log10(2.5e-4), 1e-12);
    EXPECT_EQ(back.record.autoScaleX, 0);
    // Zero, a negative value or no number has no logarithm: the old bound
    // stays (stored as typed, 0 would read as 1 M).
    f.xMin = "0";
    f.xMax = "-1e-6";
    back = ReadGraphPropForm(f, old, true, true);
    EXPECT_EQ(back.record.xMin, -9);
    EXPECT_EQ(back.record.xMax, -5);
    f.xMin = "lots";
    EXPECT_EQ(ReadGraphPropForm(f, old, true, true).record.xMin, -9);
}

TEST(GraphPropValues, SwitchingTheLogScaleEitherWayMakesXAutomatic) {
    TGraphPropData old = Manual(-9, -5, 0, 100, true);
    GraphPropForm f = FillGraphPropForm(old, true, true, {});
    f.logX = false;
    GraphPropReadBack back = ReadGraphPropForm(f, old, true, true);
    EXPECT_EQ(back.record.logScale, 0);
    EXPECT_EQ(back.record.autoScaleX, 1);
    EXPECT_EQ(back.record.autoScaleY, 0);
    // Linear to log: the same, the typed values read as they stand.
    old = Manual(0, 2e-5, 0, 100, false);
    f = FillGraphPropForm(old, true, false, {});
    f.logX = true;
    f.xMax = "3e-5";
    back = ReadGraphPropForm(f, old, true, false);
    EXPECT_EQ(back.record.autoScaleX, 1);
    EXPECT_EQ(back.record.xMax, 3e-5);
    // Without a switch a manual X stays manual.
    f.logX = false;
    EXPECT_EQ(ReadGraphPropForm(f, old, true, false).record.autoScaleX, 0);
}
