/*
 * Checks FormatNumber, FormatPicture and FormatExponent against fixed examples and against two
 * reference formatters built on snprintf's exact decimal expansions. FormatNumber puts a prefix in
 * front and picks a picture from the magnitude band of the unrounded value. FormatPicture reads
 * "0" and "#" places, a point and an optional exponent part. FormatExponent writes a given count
 * of significant digits. Ties round half away from zero on the exact stored value, negative zero
 * never shows, and the point ignores the C locale. Random sweeps over the whole double range
 * compare every result with the references and bound the output of arbitrary pictures.
 */
#include "data/NumberFormat.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using corvella::FormatExponent;
using corvella::FormatNumber;
using corvella::FormatPicture;

namespace {

// Reference formatter built on a different road: glibc prints the exact
// decimal expansion of the double (every binary fraction terminates), and
// rounding half away from zero on exact digits only needs the next digit.
std::string ExactFixed(double a, int decimals) {
    // 1500 characters hold any finite magnitude: DBL_MAX has 309 integer digits, and a binary
    // fraction ending at 2^-1074 has exactly 1074 decimals, so 1100 decimals show every digit with
    // no rounding by printf.
    std::vector<char> buf(1500);
    std::snprintf(buf.data(), buf.size(), "%.1100f", a);
    std::string s = buf.data();
    const size_t point = s.find('.');
    // The point is dropped so that a carry can run from the fraction into the integer part as in
    // one number: for 9.996 with 2 decimals, digits is "999" and next is '6'.
    std::string digits = s.substr(0, point) + s.substr(point + 1, decimals);
    const char next = s[point + 1 + decimals];
    // Since the expansion is exact, the next digit alone decides: 5 or more rounds up, which
    // treats a true tie as away from zero, and anything below 5 rounds down whatever follows.
    if (next >= '5') {
        int i = static_cast<int>(digits.size()) - 1;
        while (i >= 0 && digits[i] == '9') digits[i--] = '0';
        // Tracing "999": every digit becomes '0', i ends at -1 and a '1' goes in front, giving
        // "1000"; intLen is then 2 and the result is "10.00".
        if (i < 0)
            digits.insert(digits.begin(), '1');
        else
            ++digits[i];
    }
    const size_t intLen = digits.size() - decimals;
    std::string out = digits.substr(0, intLen);
    if (decimals > 0) out += "." + digits.substr(intLen);
    return out;
}

std::string ReferenceFixed(double v, int decimals) {
    std::string s = ExactFixed(std::fabs(v), decimals);
    // The sign is added only when a nonzero digit survives rounding, so -0.0004 at three decimals
    // reads "0.000".
    if (v < 0 && s.find_first_not_of("0.") != std::string::npos) s = "-" + s;
    return s;
}

// Exponent form with `sig` significant digits, all written.
std::string ReferenceExponent(double v, int sig) {
    // Zero has no exponent to find, so it is written directly: sig 3 gives "0.00e0", sig 1 gives
    // "0e0".
    if (v == 0) return sig > 1 ? "0." + std::string(sig - 1, '0') + "e0" : "0e0";
    std::vector<char> buf(1500);
    // The exact significand of the smallest subnormal has fewer than 800 significant digits, so
    // "%.800e" shows every stored digit and the rounding below works on the true value.
    std::snprintf(buf.data(), buf.size(), "%.800e", std::fabs(v));
    std::string s = buf.data();
    const size_t e = s.find('e');
    int exp10 = std::atoi(s.c_str() + e + 1);
    // The point after the first digit is dropped: "1.2500…e+06" gives digits starting "125000" and
    // exp10 6.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    std::string kept = digits.substr(0, sig);
    // Only the digit after the kept ones is looked at. For 99.5 with sig 2, "99" carries to "00",
    // i falls to -1, kept becomes "10" and exp10 rises to 2, giving "1.0e2".
    if (digits[sig] >= '5') {
        int i = sig - 1;
        while (i >= 0 && kept[i] == '9') kept[i--] = '0';
        if (i < 0) {
            kept = "1" + kept.substr(0, sig - 1);
            ++exp10;
        } else {
            ++kept[i];
        }
    }
    std::string out = v < 0 ? "-" : "";
    out += kept[0];
    if (sig > 1) out += "." + kept.substr(1);
    // The exponent carries no plus sign or padding, as in "e6" and "e-7".
    return out + "e" + std::to_string(exp10);
}

// Doubles over the whole range: random bit patterns (every exponent,
// subnormals included), plus values of everyday size.
std::vector<double> RandomDoubles(unsigned seed, size_t count) {
    std::mt19937_64 rng(seed);
    std::vector<double> values;
    std::uniform_real_distribution<double> decade(-6.0, 7.0);
    while (values.size() < count) {
        const uint64_t bits = rng();
        double v;
        // The kind of value cycles with the count already made, so each kind is a quarter of the
        // result.
        switch (values.size() % 4) {
        case 0:
            std::memcpy(&v, &bits, sizeof v);
            // A rejected NaN or infinity leaves the size unchanged, so the next draw is again of
            // this raw-bits kind.
            if (!std::isfinite(v)) continue;
            break;
        case 1:
            // Magnitudes spread evenly in log scale from 1e-6 to under 1e7, with the sign taken
            // from the lowest bit.
            v = std::pow(10.0, decade(rng)) * ((bits & 1) ? -1 : 1);
            break;
        case 2:
            // Exact binary fractions with few bits: where the ties live.
            v = static_cast<double>(static_cast<int64_t>(bits % 2000001) - 1000000) /
                static_cast<double>(uint64_t{1} << (bits >> 59));
            // An integer in [-1000000, 1000000] divided by 2 to the power 0 to 31 (the top five
            // bits) is an exact binary fraction, so many values end exactly on a 5 at some
            // decimal.
            break;
        default:
            // Multiples of 0.001 up to 10000 in magnitude, mostly not exact in binary, so they are
            // stored just above or just below their decimal tie.
            v = static_cast<double>(static_cast<int64_t>(bits % 20000001) - 10000000) / 1000.0;
            break;
        }
        values.push_back(v);
    }
    return values;
}

} // namespace

TEST(FormatNumber, ExamplesFromTheDisplayRules) {
    EXPECT_EQ(FormatNumber("", 0.0), "0.00");
    EXPECT_EQ(FormatNumber("", -0.0), "0.00");
    EXPECT_EQ(FormatNumber("", 0.00999), "9.99e-3");
    EXPECT_EQ(FormatNumber("", 0.01), "0.010");
    EXPECT_EQ(FormatNumber("", 99999.9), "99999.9");
    EXPECT_EQ(FormatNumber("", 100000.0), "1.00e5");
    // A "#" place prints only when its digit is nonzero, so 5.0 stops at two decimals while 5.125
    // shows a third.
    EXPECT_EQ(FormatNumber("", 5.0), "5.00");
    EXPECT_EQ(FormatNumber("", 5.125), "5.125");
    EXPECT_EQ(FormatNumber("", 5.1254), "5.125");
    EXPECT_EQ(FormatNumber("", -0.5), "-0.500");
    EXPECT_EQ(FormatNumber("x", 2.0), "x2.00");
    EXPECT_EQ(FormatNumber("", 0.00123), "1.23e-3");
    EXPECT_EQ(FormatNumber("", 123456.0), "1.235e5");
}

TEST(FormatNumber, PictureFollowsMagnitudeBands) {
    EXPECT_EQ(FormatNumber("", 0.012345678), "0.01235");
    EXPECT_EQ(FormatNumber("", 0.05), "0.050");
    EXPECT_EQ(FormatNumber("", 0.1), "0.100");
    EXPECT_EQ(FormatNumber("", 0.123456), "0.1235");
    EXPECT_EQ(FormatNumber("", 1.0), "1.00");
    EXPECT_EQ(FormatNumber("", 12.345678), "12.35");
    EXPECT_EQ(FormatNumber("", 100.0), "100.0");
    EXPECT_EQ(FormatNumber("", 999.94), "999.9");
    EXPECT_EQ(FormatNumber("", 1000.0), "1000.0");
    EXPECT_EQ(FormatNumber("", -45678.91), "-45678.9");
    EXPECT_EQ(FormatNumber("", 1e-7), "1.00e-7");
    EXPECT_EQ(FormatNumber("", -2.5e9), "-2.50e9");
    // Just below a threshold stays in the lower band.
    EXPECT_EQ(FormatNumber("", std::nextafter(0.01, 0.0)), "1.00e-2");
    // 100000 minus one ulp is still in the fixed band and rounds up to "100000.0" rather than
    // switching to "1.00e5".
    EXPECT_EQ(FormatNumber("", std::nextafter(100000.0, 0.0)), "100000.0");
    EXPECT_EQ(FormatNumber("", std::nextafter(1.0, 0.0)), "1.000");
}

TEST(FormatNumber, PrefixStandsUnchangedInFront) {
    EXPECT_EQ(FormatNumber("KD = ", -0.5), "KD = -0.500");
    EXPECT_EQ(FormatNumber("t", 0.0), "t0.00");
    EXPECT_EQ(FormatNumber("", 1e10).find(' '), std::string::npos);
}

TEST(FormatNumber, CarryIntoTheNextDecade) {
    // The band comes from the unrounded value, so a carry adds a digit.
    EXPECT_EQ(FormatNumber("", 9.9996), "10.00");
    EXPECT_EQ(FormatNumber("", 9.9995), "9.999");  // stored just below the half
    EXPECT_EQ(FormatNumber("", 0.099999), "0.100");
    EXPECT_EQ(FormatNumber("", 0.999999), "1.000");
    EXPECT_EQ(FormatNumber("", 99999.96), "100000.0");
    // Exponent form renormalises: never "10.00e-3".
    EXPECT_EQ(FormatNumber("", 9.9996e-3), "1.00e-2");
    EXPECT_EQ(FormatNumber("", -9.99999e5), "-1.00e6");
    EXPECT_EQ(FormatNumber("", 9.9996e-10), "1.00e-9");
}

TEST(FormatNumber, NonFiniteValuesNeverCrash) {
    EXPECT_EQ(FormatNumber("", std::numeric_limits<double>::quiet_NaN()), "0.00");
    EXPECT_EQ(FormatNumber("p", -std::numeric_limits<double>::quiet_NaN()), "p0.00");
    EXPECT_EQ(FormatNumber("", std::numeric_limits<double>::infinity()), "INF");
    EXPECT_EQ(FormatNumber("", -std::numeric_limits<double>::infinity()), "-INF");
    // DBL_MAX, about 1.7977e308, keeps four significant digits in exponent form, as 123456 does.
    EXPECT_EQ(FormatNumber("", DBL_MAX), "1.798e308");
    EXPECT_EQ(FormatNumber("", -DBL_MAX), "-1.798e308");
    EXPECT_EQ(FormatNumber("", std::numeric_limits<double>::denorm_min()), "4.941e-324");
    EXPECT_EQ(FormatNumber("", DBL_MIN), "2.225e-308");
}

TEST(FormatPicture, TiesRoundAwayFromZeroOnTheExactValue) {
    EXPECT_EQ(FormatPicture(0.125, "0.00"), "0.13");
    EXPECT_EQ(FormatPicture(-0.125, "0.00"), "-0.13");
    EXPECT_EQ(FormatPicture(100.25, "0.0"), "100.3");
    EXPECT_EQ(FormatPicture(2.5, "0"), "3");
    EXPECT_EQ(FormatPicture(0.0625, "0.000"), "0.063");
    EXPECT_EQ(FormatPicture(0.1875, "0.000"), "0.188");
    // 1.0625 fills the optional fourth place exactly; 1.03125 is a true tie at the fourth decimal
    // and rounds away to 1.0313.
    EXPECT_EQ(FormatPicture(1.0625, "0.000#"), "1.0625");
    EXPECT_EQ(FormatPicture(1.03125, "0.000#"), "1.0313");
    // Stored below the decimal half: rounds down.
    EXPECT_EQ(FormatPicture(2.675, "0.00"), "2.67");
    EXPECT_EQ(FormatPicture(1.005, "0.00"), "1.00");
    EXPECT_EQ(FormatPicture(1.015, "0.00"), "1.01");
    // The next double up lies above it: rounds up.
    EXPECT_EQ(FormatPicture(1.0150000000000001, "0.00"), "1.02");
    // Ties beyond what 64-bit integers hold (20 decimals).
    EXPECT_EQ(FormatPicture(std::ldexp(1.0, -21), "0.00000000000000000000"),
              "0.00000047683715820313");
    // Exponent form, including ties at tens and above.
    EXPECT_EQ(FormatExponent(0.125, 2), "1.3e-1");
    EXPECT_EQ(FormatExponent(125.0, 2), "1.3e2");
    EXPECT_EQ(FormatExponent(1250000.0, 2), "1.3e6");
    EXPECT_EQ(FormatExponent(-1250000.0, 2), "-1.3e6");
    // These two bracket the tie 1250000 and round by the usual rule either side of it.
    EXPECT_EQ(FormatExponent(1249999.0, 2), "1.2e6");
    EXPECT_EQ(FormatExponent(1250001.0, 2), "1.3e6");
    // 9.5 ties up to 10, which renormalises to "1e1", with no point because only one digit is
    // kept.
    EXPECT_EQ(FormatExponent(9.5, 1), "1e1");
    EXPECT_EQ(FormatExponent(99.5, 2), "1.0e2");
}

TEST(FormatPicture, NoNegativeZero) {
    EXPECT_EQ(FormatPicture(-0.0004, "0.000"), "0.000");
    EXPECT_EQ(FormatPicture(-0.0, "0.000"), "0.000");
    EXPECT_EQ(FormatPicture(-1e-300, "0.00##"), "0.00");
    // Here rounding leaves a nonzero digit, so the minus sign stays.
    EXPECT_EQ(FormatPicture(-0.0005, "0.000"), "-0.001");
    // Exponent pictures also drop the sign of zero.
    EXPECT_EQ(FormatPicture(-0.0, "0.00#e-0"), "0.00e0");
    EXPECT_EQ(FormatPicture(-std::numeric_limits<double>::denorm_min(), "0.0000"), "0.0000");
}

TEST(FormatPicture, EveryPictureTheProgramUses) {
    struct Case {
        const char* picture;
        double value;
        const char* text;
    };
    const Case cases[] = {
        {"0.00#e-0", 0.000123456, "1.235e-4"},
        {"0.00#e-0", 0.00012, "1.20e-4"},
        {"0.00#e-0", 1.0, "1.00e0"},
        {"0.00#e-0", 0.0, "0.00e0"},
        {"0.000##", 0.0123456, "0.01235"},
        {"0.000##", 0.0123, "0.0123"},
        {"0.000##", 0.01, "0.010"},
        {"0.000#", 0.12345, "0.1235"},  // 0.12345 is stored above the half
        {"0.000#", 0.5, "0.500"},
        {"0.00#", 1.2345, "1.234"},     // and 1.2345 below it
        {"0.00#", 7.1, "7.10"},
        {"0.00", 42.0, "42.00"},
        {"0.00", -42.005, "-42.01"},
        {"0.0", 123.45, "123.5"},
        {"0.0", 0.04, "0.0"},
        {"0.000", 1.5, "1.500"},
        {"0.000", -1234567.8925, "-1234567.893"},
        {"0.0000", 3.14159265, "3.1416"},
        {"0.0##", 2.0, "2.0"},
        {"0.0##", 2.5, "2.5"},
        {"0.0##", 2.3456, "2.346"},
        {"0.000e-0", 123456.0, "1.235e5"},
        {"0.000e-0", 1.0, "1.000e0"},
        {"0.000e-0", -0.00042, "-4.200e-4"},
        {"0.00##e-0", 1.5e-7, "1.50e-7"},
        {"0.00##e-0", 1.23456e10, "1.2346e10"},
        {"0.00##e-0", 1.234e-300, "1.234e-300"},
        {"0.00##", 0.5, "0.50"},
        {"0.00##", 0.123456, "0.1235"},
        {"0.00##", 0.123, "0.123"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FormatPicture(c.value, c.picture), c.text) << c.picture << " " << c.value;
}

TEST(FormatPicture, OtherPictureShapes) {
    // A "#" before the point lets the integer zero vanish, giving ".50", while "000.0" pads to
    // three integer digits.
    EXPECT_EQ(FormatPicture(0.5, "#.00"), ".50");
    EXPECT_EQ(FormatPicture(7.0, "000.0"), "007.0");
    // When every decimal place is optional and zero, the point is dropped too.
    EXPECT_EQ(FormatPicture(5.0, "0.##"), "5");
    // "E+00" forces an exponent sign and two exponent digits, giving "E+03".
    EXPECT_EQ(FormatPicture(1234.0, "0.00E+00"), "1.23E+03");
    EXPECT_EQ(FormatPicture(0.00123, "0.0e-00"), "1.2e-03");
    // Characters outside the picture syntax are copied through, so " s" follows the number.
    EXPECT_EQ(FormatPicture(3.0, "0.0 s"), "3.0 s");
    EXPECT_EQ(FormatPicture(1e20, "0.0"), "100000000000000000000.0");
    EXPECT_EQ(FormatPicture(std::numeric_limits<double>::quiet_NaN(), "0.000"), "NaN");
    EXPECT_EQ(FormatPicture(-std::numeric_limits<double>::infinity(), "0.00#e-0"), "-INF");
    // A picture with more decimals than we keep still gives sane text.
    const std::string wide = FormatPicture(1.0, "0." + std::string(100, '0'));
    // Decimals are capped at 40, so a 100-place picture still gives "1." and forty zeros.
    EXPECT_EQ(wide, "1." + std::string(40, '0'));
    EXPECT_NO_THROW(FormatPicture(DBL_MAX, "0.0000"));
    // DBL_MAX in fixed form writes all 309 integer digits and must match the exact reference digit
    // for digit.
    EXPECT_EQ(FormatPicture(DBL_MAX, "0.0000"), ReferenceFixed(DBL_MAX, 4));
}

TEST(FormatExponent, SignificantDigits) {
    EXPECT_EQ(FormatExponent(1e-6, 3), "1.00e-6");
    EXPECT_EQ(FormatExponent(2.5e-6, 3), "2.50e-6");
    EXPECT_EQ(FormatExponent(-3.14159e-9, 4), "-3.142e-9");
    EXPECT_EQ(FormatExponent(0.0, 3), "0.00e0");
    // A count of 0 behaves like 1, giving one digit and no point.
    EXPECT_EQ(FormatExponent(5.0, 0), "5e0");
    EXPECT_EQ(FormatExponent(9.996e-7, 3), "1.00e-6");
}

TEST(FormatPicture, FixedAgreesWithExactReference) {
    for (const double v : RandomDoubles(7, 40000)) {
        const std::string s = FormatPicture(v, "0.000");
        ASSERT_EQ(s, ReferenceFixed(v, 3)) << std::hexfloat << v;
        // And reads back within half a unit of the last decimal.
        const long double back = std::strtod(s.c_str(), nullptr);
        // Half a unit of the third decimal plus a relative slack of 2^-52 for strtod rounding the
        // text back into a double.
        ASSERT_LE(std::fabs(back - static_cast<long double>(v)),
                  0.0005L + std::fabs(static_cast<long double>(v)) * 0x1p-52L)
            << std::hexfloat << v;
    }
    for (const double v : RandomDoubles(8, 10000)) {
        ASSERT_EQ(FormatPicture(v, "0.0000"), ReferenceFixed(v, 4)) << std::hexfloat << v;
        ASSERT_EQ(FormatPicture(v, "0.0"), ReferenceFixed(v, 1)) << std::hexfloat << v;
    }
}

TEST(FormatPicture, ExponentAgreesWithExactReference) {
    // The picture "0.000e-0" keeps four significant digits, so it is compared with the reference
    // at sig 4.
    for (const double v : RandomDoubles(9, 20000)) {
        ASSERT_EQ(FormatPicture(v, "0.000e-0"), ReferenceExponent(v, 4)) << std::hexfloat << v;
        ASSERT_EQ(FormatExponent(v, 3), ReferenceExponent(v, 3)) << std::hexfloat << v;
    }
    // Each digit count from 1 to 20 gets its own seed, so every count is tried on different
    // values.
    for (int sig = 1; sig <= 20; ++sig)
        for (const double v : RandomDoubles(100 + sig, 1000))
            ASSERT_EQ(FormatExponent(v, sig), ReferenceExponent(v, sig))
                << sig << " " << std::hexfloat << v;
}

TEST(FormatPicture, DecimalPointIgnoresLocale) {
    const char* names[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
    // The old locale name is copied into a string because later setlocale calls may overwrite the
    // text it returned.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    for (const char* name : names)
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    // Without a locale that uses a decimal comma the test proves nothing, so it is skipped rather
    // than passed.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma installed";
    const std::string fixed = FormatPicture(1.5, "0.000");
    const std::string number = FormatNumber("", 123456.0);
    // The locale is restored before the checks, so later tests run in the original locale whatever
    // the result.
    std::setlocale(LC_ALL, old.c_str());
    EXPECT_EQ(fixed, "1.500");
    EXPECT_EQ(number, "1.235e5");
}

TEST(FormatPicture, AnyPictureTextIsSafe) {
    std::mt19937 rng(11);
    const char alphabet[] = "0#.eE-+x ";
    const double values[] = {0.0, -1.5, 1e-300, -DBL_MAX, 123456.789, std::ldexp(1.0, -30)};
    for (int round = 0; round < 3000; ++round) {
        // Pictures of 0 to 69 characters are drawn from the alphabet; "sizeof alphabet - 1" leaves
        // out the terminating NUL.
        std::string picture(rng() % 70, ' ');
        for (char& c : picture) c = alphabet[rng() % (sizeof alphabet - 1)];
        for (const double v : values) {
            const std::string s = FormatPicture(v, picture);
            // -DBL_MAX in fixed form alone takes over 300 characters, so the bound leaves room for
            // that but catches unbounded output.
            ASSERT_LT(s.size(), 600u) << picture;
        }
    }
}
