#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "pipeline/ResultTexts.h"

namespace corvella {
namespace {

const std::string kPm = " \xC2\xB1 ";

TEST(FormatConcentration, ShowsValueUnitAndScaledError) {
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
    EXPECT_EQ(FormatConcentration(-1.5e-4, 3e-6), ">150uM");
    EXPECT_EQ(FormatConcentration(-1.5, 0), ">1.5M");
    EXPECT_EQ(FormatConcentration(5e-13, 1e-14), "5.00e-13M \u00B1 1.00e-14");
    EXPECT_EQ(FormatConcentration(-5e-13, 0), ">5.00e-13M");
}

} // namespace
} // namespace corvella
