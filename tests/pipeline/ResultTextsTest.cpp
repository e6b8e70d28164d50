/*
 * Tests the texts shown in the result tables. These cover concentrations with a unit prefix and
 * error; the KD, % bound, Rmax and mark columns of the affinity table; column lists and headings;
 * grid rows; and the off-rate and half-life texts. FittedSite, Analyte and Offrate build fixtures.
 * FittedSite derives the bound state from the sign of the shown KD, and Analyte gives site 1 a
 * larger KD than site 2. Each test then feeds fixtures, varied field by field, to one formatting
 * function.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pipeline/ResultTexts.h"

namespace corvella {
namespace {

// The separator the expected texts put between a value and its error.
const std::string kPm = " \xC2\xB1 ";

TEST(FormatConcentration, ShowsValueUnitAndScaledError) {
    // The prefix is chosen so the value reads with three significant digits, and the error is
    // divided by the same unit. For example, 8.4e-7 / 1e-6 gives 0.84.
    EXPECT_EQ(FormatConcentration(1.25e-5, 8.4e-7), "12.5uM \u00B1 0.84");
    EXPECT_EQ(FormatConcentration(3.3e-9, 1.234567e-9), "3.30nM \u00B1 1.23");
    EXPECT_EQ(FormatConcentration(2.5e-7, 1.2345e-8), "250nM \u00B1 12.3");
    EXPECT_EQ(FormatConcentration(4.2e-11, 3e-12), "42.0pM \u00B1 3.00");
    EXPECT_EQ(FormatConcentration(0.0123, 0.0004), "12.3mM \u00B1 0.40");
    EXPECT_EQ(FormatConcentration(2.0, 0.25), "2.0M \u00B1 0.3");
    // Four significant digits at most: the error's fifth digit is a zero.
    EXPECT_EQ(FormatConcentration(5e-5, 1.23456e-4), "50.0uM \u00B1 123.50");
    EXPECT_EQ(FormatConcentration(0, 1), "0");
    EXPECT_EQ(FormatConcentration(1e-21, 1), "0");
}

TEST(FormatConcentration, LowerBoundsAndTheExponentRange) {
    // A negative value is shown as a lower bound, with no error. Below the pico range, e-notation
    // with the plain M unit is used.
    EXPECT_EQ(FormatConcentration(-1.5e-4, 3e-6), ">150uM");
    EXPECT_EQ(FormatConcentration(-1.5, 0), ">1.5M");
    EXPECT_EQ(FormatConcentration(5e-13, 1e-14), "5.00e-13M \u00B1 1.00e-14");
    EXPECT_EQ(FormatConcentration(-5e-13, 0), ">5.00e-13M");
}

// ---- Affinity table columns --------------------------------------------

AffinitySite FittedSite(double kd, double err, double shown, double pb, double pbErr) {
    AffinitySite s;
    s.kd = kd;
    s.kdError = err;
    s.kdShown = shown;
    // A positive shown value gives Value, a negative one BelowCap, and zero None. The AboveCap
    // check below is expected to hold for a negative shown value.
    s.bound = shown > 0 ? BoundState::Value : shown < 0 ? BoundState::BelowCap : BoundState::None;
    s.percentBound = pb;
    s.percentBoundError = pbErr;
    return s;
}

// Site 1's KD of 12.5uM is above site 2's 200nM, so the percent bound belongs to the second row.
AnalyteAffinity Analyte(bool twoSites) {
    AnalyteAffinity a;
    a.analyte = 1;
    a.name = "cpd1";
    a.record = 0;
    a.points = 3;
    a.twoSites = twoSites;
    a.site1 = FittedSite(1.25e-5, 8.4e-7, 1.25e-5, 12.345, 0.5);
    a.site2 = FittedSite(2e-7, 1e-8, 2e-7, 98.7, 0.01);
    return a;
}

TEST(AffinityTexts, KdShowsTheShownValueWithTheFittedError) {
    AffinitySite s = FittedSite(1.25e-5, 8.4e-7, 1.25e-5, 0, 0);
    // The text uses kdShown with kdError, not kd.
    EXPECT_EQ(KdText(s), "12.5uM" + kPm + "0.84");
    // Above the display cap only the lower bound is shown.
    s = FittedSite(2.0, 0.1, -1.5, 0, 0);
    EXPECT_TRUE(s.AboveCap());
    EXPECT_EQ(KdText(s), ">1.5M");
}

// The first row reads ci95.kd and the second ci95.kd2, scaled like concentrations (3.12e-7 becomes
// 312nM). A NAN end reads "not bounded".
TEST(AffinityTexts, KdToolTipGivesTheIntervalOfTheRowsSite) {
    AnalyteAffinity a = Analyte(true);
    // Nothing fitted: no tip.
    EXPECT_EQ(KdIntervalTip(a, false), "");
    a.ci95.kd = {true, 1.25e-5, {3.12e-7, 5.98e-7}};
    a.ci95.kd2 = {true, 2e-7, {1.5e-7, NAN}};
    EXPECT_EQ(KdIntervalTip(a, false), "95 % interval: 312nM \u2013 598nM");
    EXPECT_EQ(KdIntervalTip(a, true), "95 % interval: 150nM \u2013 not bounded");
    a.ci95.kd.ci.low = NAN;
    EXPECT_EQ(KdIntervalTip(a, false), "95 % interval: not bounded \u2013 598nM");
    // One site: its second row has nothing; no record: nothing at all.
    a.twoSites = false;
    EXPECT_EQ(KdIntervalTip(a, true), "");
    a.record = -1;
    EXPECT_EQ(KdIntervalTip(a, false), "");
}

TEST(AffinityTexts, PercentBoundOfOneSite) {
    AnalyteAffinity a = Analyte(false);
    // Percent bound and its error both get two decimals: 12.345 becomes 12.35 and 0.5 becomes
    // 0.50.
    EXPECT_EQ(PercentBoundText(a, false), "12.35" + kPm + "0.50");
    // A KD above its cap: the % bound at the cap is an upper bound, no error.
    a.site1 = FittedSite(2.0, 0.1, -1.5, 0.66, 0);
    EXPECT_EQ(PercentBoundText(a, false), "< 0.66");
    // A KD shown as 0 has no % bound to show.
    a.site1 = FittedSite(0, 0, 0, 100, 0);
    EXPECT_EQ(PercentBoundText(a, false), "");
}

// Only the row of the smaller KD shows the value, in parentheses. The other row shows "---". In
// the last case site 2 (KD 3.0) is below site 1 (4.0) and above its cap, so its row shows the
// bound form.
TEST(AffinityTexts, PercentBoundOfTwoSitesSitsOnTheSmallerKdsRow) {
    AnalyteAffinity a = Analyte(true);
    ASSERT_TRUE(a.BoundFromSite2()); // KD1 >= KD2
    EXPECT_EQ(PercentBoundText(a, false), "---");
    EXPECT_EQ(PercentBoundText(a, true), "( 98.70" + kPm + "0.01 )");
    a.site1.kd = 1e-8;
    EXPECT_FALSE(a.BoundFromSite2());
    EXPECT_EQ(PercentBoundText(a, false), "( 12.35" + kPm + "0.50 )");
    EXPECT_EQ(PercentBoundText(a, true), "---");
    // Equal KDs count as site 2's.
    a.site1.kd = a.site2.kd;
    EXPECT_EQ(PercentBoundText(a, false), "---");
    a.site2 = FittedSite(3.0, 1, -1.5, 0.7, 0);
    a.site1.kd = 4.0;
    EXPECT_EQ(PercentBoundText(a, true), "( < 0.70 )");
}

// RmaxText takes the cell's Rmax unless the site is local. An error is added only when the chosen
// value is fitted. FitText gives "#" on the global Rmax, "*" when local and fitted, and nothing
// when local and held.
TEST(AffinityTexts, RmaxLocalAndFitMarks) {
    FlowCellAffinity cell;
    cell.rmax = 70;
    cell.rmaxError = 2;
    cell.rmaxFitted = true;
    AffinitySite s;
    s.rmax = 20;
    s.rmaxError = 0.25;
    // On the global Rmax: the flow cell's value, "F" says "#".
    EXPECT_EQ(RmaxText(cell, s), "70.00" + kPm + "2.00");
    EXPECT_EQ(LocalText(s), "");
    EXPECT_EQ(FitText(s), "#");
    cell.rmaxFitted = false;
    EXPECT_EQ(RmaxText(cell, s), "70.00");
    // Its own Rmax, fitted, then held.
    s.rmaxLocal = s.rmaxFitted = true;
    EXPECT_EQ(RmaxText(cell, s), "20.00" + kPm + "0.25");
    EXPECT_EQ(LocalText(s), "*");
    EXPECT_EQ(FitText(s), "*");
    s.rmaxFitted = false;
    EXPECT_EQ(RmaxText(cell, s), "20.00");
    EXPECT_EQ(FitText(s), "");
    // A negative variance is shown as the error it gave.
    s.rmaxFitted = true;
    s.rmaxError = -1;
    EXPECT_EQ(RmaxText(cell, s), "20.00" + kPm + "-1.00");
}

TEST(AffinityTexts, CellsOfRowsWithoutAFitOrARecord) {
    FlowCellAffinity cell;
    cell.fit = true;
    cell.percentBound = cell.allowLocal = true;
    AnalyteAffinity a = Analyte(true);
    EXPECT_EQ(AffinityCellText(cell, a, false, ResultColumn::Name), "cpd1");
    EXPECT_EQ(AffinityCellText(cell, a, true, ResultColumn::Name), "");
    EXPECT_EQ(AffinityCellText(cell, a, false, ResultColumn::TwoSite), "*");
    EXPECT_EQ(AffinityCellText(cell, a, true, ResultColumn::TwoSite), "#");
    // The second row reads site 2: 2e-7 becomes 200nM, and 1e-8 / 1e-9 becomes 10.0.
    EXPECT_EQ(AffinityCellText(cell, a, true, ResultColumn::Kd), "200nM" + kPm + "10.0");
    // Fit off: names and the two-site marks stay, the values go.
    cell.fit = false;
    for (ResultColumn c : {ResultColumn::Kd, ResultColumn::PercentBound, ResultColumn::Rmax,
                           ResultColumn::Local, ResultColumn::Fit})
        EXPECT_EQ(AffinityCellText(cell, a, false, c), "");
    EXPECT_EQ(AffinityCellText(cell, a, true, ResultColumn::TwoSite), "#");
    // No record: only the name.
    cell.fit = true;
    a.record = -1;
    EXPECT_EQ(AffinityCellText(cell, a, false, ResultColumn::TwoSite), "");
    EXPECT_EQ(AffinityCellText(cell, a, false, ResultColumn::Kd), "");
    EXPECT_EQ(AffinityCellText(cell, a, false, ResultColumn::Name), "cpd1");
}

// The first flag adds % Bound. The second brings Rmax in at index 3 when % Bound is absent.
TEST(AffinityTexts, ColumnsFollowTheFlowCellsOptions) {
    using C = ResultColumn;
    EXPECT_EQ(AffinityColumns(false, false), (std::vector<C>{C::Name, C::TwoSite, C::Kd}));
    EXPECT_EQ(
        AffinityColumns(true, true),
        (std::vector<C>{C::Name, C::TwoSite, C::Kd, C::PercentBound, C::Rmax, C::Local, C::Fit}));
    EXPECT_EQ(AffinityColumns(false, true)[3], C::Rmax);
    std::string headings;
    for (C c : AffinityColumns(true, true))
        headings += ColumnHeading(c) + "|";
    EXPECT_EQ(headings, "Name|2|K^D|% Bound|Rmax|L|F|");
    headings.clear();
    for (C c : OffrateColumns())
        headings += ColumnHeading(c) + "|";
    EXPECT_EQ(headings, "Name|Offrate(1/s)|t^ 1/2|");
}

TEST(AffinityTexts, GridRowsGiveEachAnalyteItsRows) {
    FlowCellAffinity cell;
    cell.fit = true;
    cell.analytes = {Analyte(true), Analyte(false), Analyte(false)};
    cell.analytes[1].analyte = 2;
    cell.analytes[1].name = ""; // an unnamed analyte keeps its own row
    cell.analytes[2].analyte = 3;
    cell.analytes[2].name = "cpd3";
    cell.analytes[2].record = -1;
    // Gives a header row plus one row per single-site analyte and two for the two-site one: 1 + 2
    // + 1 + 1 = 5 rows. Three columns, since % bound and local are off. Cell takes column then
    // row. Column 2 is KD, row 3 is analyte 2, and row 4 (analyte 3, no record) is empty.
    const StringGrid g = AffinityGrid(cell);
    ASSERT_EQ(g.ColCount(), 3);
    ASSERT_EQ(g.RowCount(), 5);
    const int expected[][2] = {{1, 0}, {1, 1}, {2, 0}, {3, 0}};
    for (int row = 1; row < g.RowCount(); ++row) {
        AffinityTableRow r;
        ASSERT_TRUE(AffinityRowOf(g, row, r)) << row;
        EXPECT_EQ(r.analyte, expected[row - 1][0]) << row;
        EXPECT_EQ(r.site2, expected[row - 1][1] != 0) << row;
    }
    AffinityTableRow r;
    EXPECT_FALSE(AffinityRowOf(g, 0, r));
    EXPECT_FALSE(AffinityRowOf(g, 5, r));
    EXPECT_EQ(g.Cell(2, 3), "12.5uM" + kPm + "0.84");
    EXPECT_EQ(g.Cell(2, 4), "");
}

// ---- Off-rate table columns --------------------------------------------

AnalyteOffrate Offrate(double koff, double error) {
    AnalyteOffrate o;
    o.analyte = 2;
    o.offFit = o.hasCurve = true;
    o.koff = koff;
    o.koffError = error;
    return o;
}

TEST(OffrateTexts, RateWithRelativeErrorAndHalfLife) {
    const AnalyteOffrate o = Offrate(1.23e-3, 5.6088e-5);
    EXPECT_TRUE(o.Fitted());
    EXPECT_TRUE(o.Plausible());
    // The error is shown relative to the rate: 5.6088e-5 / 1.23e-3 = 4.56%. Half-life is ln 2 /
    // koff: 0.001 gives 693.1 s (11.55m), 0.05 gives 13.86s, and 1e-4 gives 6931 s (1.93h).
    EXPECT_EQ(OffrateText(o), "1.23e-3" + kPm + "4.56%");
    EXPECT_EQ(HalfLifeText(o), FormatTime(std::log(2.0) / 1.23e-3));
    EXPECT_EQ(HalfLifeText(Offrate(0.001, 0)), "11.55m");
    EXPECT_EQ(HalfLifeText(Offrate(0.05, 0)), "13.86s");
    EXPECT_EQ(HalfLifeText(Offrate(1e-4, 0)), "1.93h");
    // A negative variance gives an error of -1, shown as it is.
    EXPECT_EQ(OffrateText(Offrate(0.002, -1)), "2.00e-3" + kPm + "-50000.00%");
}

TEST(OffrateTexts, ImplausibleRatesAndMissingCurves) {
    // 0.99 and above, 0 (no fit) and negative rates give no half-life.
    for (double koff : {0.99, 5.0, 0.0, -0.01}) {
        const AnalyteOffrate o = Offrate(koff, 0.001);
        EXPECT_FALSE(o.Plausible()) << koff;
        EXPECT_EQ(OffrateText(o), "-") << koff;
        EXPECT_EQ(HalfLifeText(o), "-") << koff;
    }
    EXPECT_FALSE(Offrate(0, 0).Fitted());
    // No curve of the analyte, or the off-phase fit off: nothing at all.
    AnalyteOffrate o = Offrate(0.01, 0.001);
    o.hasCurve = false;
    EXPECT_EQ(OffrateText(o), "");
    EXPECT_EQ(HalfLifeText(o), "");
    o = Offrate(0.01, 0.001);
    o.offFit = false;
    EXPECT_EQ(OffrateText(o), "");
    EXPECT_EQ(HalfLifeText(o), "");
}

TEST(OffrateTexts, UnnamedAnalytesAreNumbered) {
    AnalyteOffrate o = Offrate(0.01, 0);
    // The fallback name uses the analyte number.
    EXPECT_EQ(OffrateNameText(o), "Analyte 2");
    o.name = "cpd2";
    EXPECT_EQ(OffrateNameText(o), "cpd2");
}

} // namespace
} // namespace corvella
