// Number-to-text conversions for everything the program shows or writes.
//
// All of them round half away from zero on the exact binary value of the
// double (so 0.125 -> "0.13", but 2.675, stored just below, -> "2.67"), write
// "." as the decimal point whatever the locale, and never print "-0".
#pragma once

#include <string>

namespace corvella {

// Applies a display picture to a value.
//
// Picture characters: `0` is a digit that is always written, `#` a digit
// written only when it is not a trailing zero of the fraction, `.` the decimal
// point. "e-0" / "E-0" ends a picture in exponent form (sign only for a
// negative exponent; "e+0" always writes the sign), the number of `0`s after
// the sign being the minimum exponent digits; the mantissa then has one digit
// before the point. Any other character is copied as it stands.
//
// Values that are not numbers give "NaN"; infinities give "INF" / "-INF".
std::string FormatPicture(double value, const std::string& picture);

// A finite value rounded to four significant digits, then written with
// `decimals` decimals; from 10000 up in exponent form without a plus sign or
// leading zeros ("1.235E5"), so that it reads back as the same number.
std::string FourDigitText(double value, int decimals);

// The display form of a measured or fitted value: `prefix` followed by the
// value in a picture chosen by its magnitude ("0.00#e-0" below 0.01 and from
// 100000 up, "0.000##", "0.000#", "0.00#", "0.00", "0.0" in between).
// Zero and NaN give "0.00"; infinities give "INF" / "-INF".
std::string FormatNumber(const std::string& prefix, double value);

// Exponent form with `significant` significant digits (at least 1), lower
// case, at least one exponent digit: 1e-6 with 3 -> "1.00e-6".
std::string FormatExponent(double value, int significant);

// The display form of a concentration: "dmso" (-1), "x" (-2), "0", an
// exponent form in M below 1e-12, pM/nM/uM/mM with four significant digits,
// M from 1 up; ">" in front of a negative value (a lower bound).
std::string ConcentrationText(double value);

} // namespace corvella
