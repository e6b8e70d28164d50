/*
 * Checks ConcentrationText, which turns a molar value into display text. The exact values -1 and
 * -2 give the marks "dmso" and "x", and magnitudes below 1e-20 give "0". Any other negative value
 * is printed as its magnitude with a leading ">". Positive values take a unit from pM up to M with
 * three significant digits, or exponent form below 1e-12. Rounding that reaches the next power of
 * ten moves the value into the next unit.
 */
#include "data/NumberFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using corvella::ConcentrationText;

TEST(ConcentrationText, SpecialValues) {
    EXPECT_EQ(ConcentrationText(-1.0), "dmso");
    EXPECT_EQ(ConcentrationText(-2.0), "x");
    EXPECT_EQ(ConcentrationText(0.0), "0");
    EXPECT_EQ(ConcentrationText(-0.0), "0");
    // Both lie below the 1e-20 that EveryRange prints as "1.00e-20M", so the sign plays no part
    // and each reads "0".
    EXPECT_EQ(ConcentrationText(9.99e-21), "0");
    EXPECT_EQ(ConcentrationText(-5e-21), "0");
}

TEST(ConcentrationText, ExamplesOfTheDisplayRules) {
    EXPECT_EQ(ConcentrationText(2.5e-6), "2.50uM");
    EXPECT_EQ(ConcentrationText(1.5e-4), "150uM");
    EXPECT_EQ(ConcentrationText(-1.5e-4), ">150uM");
    EXPECT_EQ(ConcentrationText(3.0), "3.0M");
}

TEST(ConcentrationText, EveryRange) {
    // Below 1e-12 there is no unit prefix left, so the value keeps three significant digits in
    // exponent form followed by a bare "M".
    EXPECT_EQ(ConcentrationText(1e-20), "1.00e-20M");
    EXPECT_EQ(ConcentrationText(1.234e-15), "1.23e-15M");
    EXPECT_EQ(ConcentrationText(5e-13), "5.00e-13M");
    EXPECT_EQ(ConcentrationText(1e-12), "1.00pM");
    EXPECT_EQ(ConcentrationText(12.5e-12), "12.5pM");
    EXPECT_EQ(ConcentrationText(345e-12), "345pM");
    EXPECT_EQ(ConcentrationText(1e-9), "1.00nM");
    EXPECT_EQ(ConcentrationText(3.3e-9), "3.30nM");
    EXPECT_EQ(ConcentrationText(47.1e-9), "47.1nM");
    EXPECT_EQ(ConcentrationText(999e-9), "999nM");
    EXPECT_EQ(ConcentrationText(1e-6), "1.00uM");
    EXPECT_EQ(ConcentrationText(10e-6), "10.0uM");
    EXPECT_EQ(ConcentrationText(1e-3), "1.00mM");
    EXPECT_EQ(ConcentrationText(25e-3), "25.0mM");
    EXPECT_EQ(ConcentrationText(0.5), "500mM");
    // From one molar up, one decimal is kept however many integer digits there are: 1234.56 gives
    // "1234.6M", not three significant digits.
    EXPECT_EQ(ConcentrationText(1.0), "1.0M");
    EXPECT_EQ(ConcentrationText(12.34), "12.3M");
    EXPECT_EQ(ConcentrationText(1234.56), "1234.6M");
}

TEST(ConcentrationText, LowerBoundsInEveryRange) {
    EXPECT_EQ(ConcentrationText(-3e-15), ">3.00e-15M");
    EXPECT_EQ(ConcentrationText(-2e-12), ">2.00pM");
    EXPECT_EQ(ConcentrationText(-50e-9), ">50.0nM");
    EXPECT_EQ(ConcentrationText(-7e-6), ">7.00uM");
    EXPECT_EQ(ConcentrationText(-0.2), ">200mM");
    EXPECT_EQ(ConcentrationText(-2.0), "x");  // the no-sample mark, not a bound
    EXPECT_EQ(ConcentrationText(-2.5), ">2.5M");
}

TEST(ConcentrationText, RoundingCarriesIntoTheNextDecade) {
    // Four significant digits and the usual shape even when rounding
    // crosses a range edge: never "10.00nM", "1000nM" or "10.00e-13M".
    EXPECT_EQ(ConcentrationText(9.996e-9), "10.0nM");
    EXPECT_EQ(ConcentrationText(99.96e-9), "100nM");
    // 999.6e-9 rounds to 1000 at three digits; rather than "1000nM" the carry moves it up a unit
    // to "1.00uM".
    EXPECT_EQ(ConcentrationText(999.6e-9), "1.00uM");
    EXPECT_EQ(ConcentrationText(999.96e-9), "1.00uM");
    EXPECT_EQ(ConcentrationText(999.4e-9), "999nM");
    EXPECT_EQ(ConcentrationText(0.9996), "1.0M");
    EXPECT_EQ(ConcentrationText(9.9996e-13), "1.00pM");
    EXPECT_EQ(ConcentrationText(9.994e-13), "9.99e-13M");
    EXPECT_EQ(ConcentrationText(-999.96e-6), ">1.00mM");
}

TEST(ConcentrationText, NonFiniteValues) {
    EXPECT_EQ(ConcentrationText(std::numeric_limits<double>::quiet_NaN()), "NaN");
    // Infinities keep the "M" suffix and, when negative, the ">" mark, while NaN gets neither.
    EXPECT_EQ(ConcentrationText(std::numeric_limits<double>::infinity()), "INFM");
    EXPECT_EQ(ConcentrationText(-std::numeric_limits<double>::infinity()), ">INFM");
    EXPECT_FALSE(ConcentrationText(1e300).empty());
}
