#include "data/NumberFormat.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace corvella {

namespace {

// Long enough for the fixed form of the largest double with the most
// decimals we allow (309 integer digits + kMaxDecimals + a little).
constexpr int kMaxDecimals = 40;
constexpr int kDigitBuffer = 400;

using u128 = unsigned __int128;

constexpr uint64_t kPow10[20] = {1ull,
                                 10ull,
                                 100ull,
                                 1000ull,
                                 10000ull,
                                 100000ull,
                                 1000000ull,
                                 10000000ull,
                                 100000000ull,
                                 1000000000ull,
                                 10000000000ull,
                                 100000000000ull,
                                 1000000000000ull,
                                 10000000000000ull,
                                 100000000000000ull,
                                 1000000000000000ull,
                                 10000000000000000ull,
                                 100000000000000000ull,
                                 1000000000000000000ull,
                                 10000000000000000000ull};

// A finite non-negative double as m * 2^e with m odd (or m == 0).
struct Binary {
    uint64_t m;
    int e;
};

Binary Decompose(double a) {
    uint64_t bits;
    std::memcpy(&bits, &a, sizeof bits);
    const int biased = static_cast<int>((bits >> 52) & 0x7ff);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    Binary b;
    if (biased == 0) {
        b.m = fraction;
        b.e = -1074;
    } else {
        b.m = fraction | (uint64_t{1} << 52);
        b.e = biased - 1075;
    }
    return b;
}

Binary DecomposeOdd(double a) {
    Binary b = Decompose(a);
    if (b.m != 0) {
        const int tz = __builtin_ctzll(b.m);
        b.m >>= tz;
        b.e += tz;
    }
    return b;
}

// True when a lies exactly halfway between two multiples of 10^-j (j may be
// negative). Writing a = m * 2^e with m odd, 2a / 10^-j is an odd integer
// only when e == -j - 1 and, for j < 0, 5^-j divides m.
bool IsExactTie(double a, int j) {
    const Binary b = DecomposeOdd(a);
    if (b.m == 0 || b.e != -j - 1) return false;
    if (j >= 0) return true;
    const int s = -j;
    if (s > 27) return false; // 5^23 > 2^53 already
    uint64_t p5 = 1;
    for (int i = 0; i < s; ++i) {
        if (p5 > b.m / 5) return false;
        p5 *= 5;
    }
    return b.m % p5 == 0;
}

// Adds one unit in the last place of a digit string; returns true when the
// carry ran out of the front (all nines), leaving "1000..." one digit longer.
bool IncrementDigits(char* digits, int& len) {
    for (int i = len - 1; i >= 0; --i) {
        if (digits[i] != '9') {
            ++digits[i];
            return false;
        }
        digits[i] = '0';
    }
    std::memmove(digits + 1, digits, static_cast<size_t>(len));
    digits[0] = '1';
    ++len;
    return true;
}

// Exact integer path: round(a * 10^dec) half away from zero, when it fits in
// 64 bits. Covers every value the program normally writes without touching a
// multi-precision printer.
bool FastFixed(double a, int dec, uint64_t& q) {
    if (dec > 19) return false;
    const Binary b = Decompose(a);
    const u128 p = static_cast<u128>(b.m) * kPow10[dec]; // < 2^117
    u128 r;
    if (b.e >= 0) {
        if (b.e > 10) return false;
        r = p << b.e;
    } else {
        const int k = -b.e;
        if (k >= 118) {
            r = 0; // 2p < 2^118 <= 2^k: below one half
        } else {
            r = p >> k;
            const u128 rest = p - (r << k);
            if (rest >= (u128{1} << (k - 1))) ++r;
        }
    }
    if (r >> 64) return false;
    q = static_cast<uint64_t>(r);
    return true;
}

// Digits of round(a * 10^dec) for a finite a >= 0, at least dec + 1 of them
// (zero-padded in front), so the last dec digits are the fraction.
int FixedDigits(double a, int dec, char* out) {
    int len;
    uint64_t q;
    if (FastFixed(a, dec, q)) {
        len = static_cast<int>(std::to_chars(out, out + kDigitBuffer, q).ptr - out);
    } else {
        // Huge values: the library's exact printer, then mend its
        // ties-to-even on exact halves.
        const bool tie = IsExactTie(a, dec);
        char tmp[kDigitBuffer];
        const int prec = tie ? dec + 1 : dec;
        const auto res = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::fixed, prec);
        len = 0;
        for (const char* c = tmp; c < res.ptr; ++c)
            if (*c != '.') out[len++] = *c;
        if (tie) {
            --len; // the exact trailing 5
            IncrementDigits(out, len);
        }
    }
    if (len < dec + 1) {
        const int pad = dec + 1 - len;
        std::memmove(out + pad, out, static_cast<size_t>(len));
        std::memset(out, '0', static_cast<size_t>(pad));
        len = dec + 1;
    }
    return len;
}

// `sig` significant digits of a finite a > 0 rounded half away from zero;
// the value is digits[0].digits[1..] * 10^exp10.
void ScientificDigits(double a, int sig, char* out, int& exp10) {
    // Exact integer path: guess the decimal exponent from the binary one
    // (off by at most one) and let the digit count of the rounded result
    // correct it. A carry (9.9996 -> 10.00) lands on exponent + 1 with the
    // digits 1000..., which is the right answer.
    if (sig <= 19) {
        const Binary b = Decompose(a);
        const int bitLength = 64 - __builtin_clzll(b.m);
        int e0 = static_cast<int>(std::floor((b.e + bitLength - 1) * 0.30102999566398120));
        const uint64_t low = kPow10[sig - 1];
        const uint64_t high = kPow10[sig];
        for (int tries = 0; tries < 4; ++tries) {
            const int j = sig - 1 - e0;
            uint64_t q;
            if (j < 0 || !FastFixed(a, j, q)) break;
            if (q >= high) {
                ++e0;
            } else if (q < low) {
                --e0;
            } else {
                exp10 = e0;
                std::to_chars(out, out + sig, q);
                return;
            }
        }
    }
    char tmp[64];
    // 17 significant digits never carry into the next power of ten, so this
    // gives the decimal exponent of the unrounded value.
    auto res = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::scientific, 16);
    const char* ep = static_cast<const char*>(std::memchr(tmp, 'e', res.ptr - tmp));
    int e0 = 0;
    std::from_chars(ep[1] == '+' ? ep + 2 : ep + 1, res.ptr, e0);

    const bool tie = IsExactTie(a, sig - 1 - e0);
    const int prec = tie ? sig : sig - 1;
    res = std::to_chars(tmp, tmp + sizeof tmp, a, std::chars_format::scientific, prec);
    ep = static_cast<const char*>(std::memchr(tmp, 'e', res.ptr - tmp));
    int len = 0;
    for (const char* c = tmp; c < ep; ++c)
        if (*c != '.') out[len++] = *c;
    std::from_chars(ep[1] == '+' ? ep + 2 : ep + 1, res.ptr, exp10);
    if (tie) {
        --len;
        if (IncrementDigits(out, len)) {
            --len;
            ++exp10;
        }
    }
}

struct Picture {
    std::string_view before, after; // literal text around the number
    int minInt = 1;
    int minFrac = 0;
    int maxFrac = 0;
    bool exponent = false;
    bool exponentPlus = false;
    char exponentChar = 'e';
    int minExpDigits = 1;
};

constexpr Picture ParsePicture(std::string_view p) {
    Picture pic;
    size_t i = p.find_first_of("0#.");
    if (i == std::string_view::npos) {
        pic.before = p;
        return pic;
    }
    pic.before = p.substr(0, i);
    pic.minInt = 0;
    for (; i < p.size() && (p[i] == '0' || p[i] == '#'); ++i)
        if (p[i] == '0') ++pic.minInt;
    if (i < p.size() && p[i] == '.') {
        ++i;
        for (; i < p.size() && (p[i] == '0' || p[i] == '#'); ++i) {
            ++pic.maxFrac;
            if (p[i] == '0') pic.minFrac = pic.maxFrac;
        }
    }
    if (i + 2 < p.size() && (p[i] == 'e' || p[i] == 'E') && (p[i + 1] == '-' || p[i + 1] == '+') &&
        p[i + 2] == '0') {
        pic.exponent = true;
        pic.exponentChar = p[i];
        pic.exponentPlus = p[i + 1] == '+';
        i += 2;
        pic.minExpDigits = 0;
        for (; i < p.size() && p[i] == '0'; ++i)
            ++pic.minExpDigits;
    }
    pic.after = p.substr(i);
    if (pic.maxFrac > kMaxDecimals) pic.maxFrac = kMaxDecimals;
    if (pic.minFrac > kMaxDecimals) pic.minFrac = kMaxDecimals;
    if (pic.minExpDigits > 10) pic.minExpDigits = 10;
    if (pic.minInt > kMaxDecimals) pic.minInt = kMaxDecimals;
    return pic;
}

bool AllZero(const char* d, int len) {
    for (int i = 0; i < len; ++i)
        if (d[i] != '0') return false;
    return true;
}

// The number part is built in a stack buffer and appended once, so a call
// costs no allocation beyond the result string itself.
struct Buffer {
    char text[kDigitBuffer + 64];
    int n = 0;
    void Put(char c) { text[n++] = c; }
    void Put(const char* s, int len) {
        std::memcpy(text + n, s, static_cast<size_t>(len));
        n += len;
    }
    void Zeros(int count) {
        for (int i = 0; i < count; ++i)
            text[n++] = '0';
    }
};

void PutNonFinite(Buffer& out, double value) {
    if (std::isnan(value))
        out.Put("NaN", 3);
    else if (value < 0)
        out.Put("-INF", 4);
    else
        out.Put("INF", 3);
}

void PutFixed(Buffer& out, const Picture& pic, double value) {
    char d[kDigitBuffer];
    const int len = FixedDigits(std::fabs(value), pic.maxFrac, d);
    if (value < 0 && !AllZero(d, len)) out.Put('-');
    int intLen = len - pic.maxFrac;
    const char* intStart = d;
    // Leading zeros of the integer part beyond what the picture asks for.
    while (intLen > 0 && *intStart == '0' && intLen > pic.minInt) {
        ++intStart;
        --intLen;
    }
    if (intLen < pic.minInt) out.Zeros(pic.minInt - intLen);
    out.Put(intStart, intLen);
    int fracLen = pic.maxFrac;
    const char* frac = d + len - pic.maxFrac;
    while (fracLen > pic.minFrac && frac[fracLen - 1] == '0')
        --fracLen;
    if (fracLen > 0) {
        out.Put('.');
        out.Put(frac, fracLen);
    }
}

void PutExponent(Buffer& out, const Picture& pic, double value) {
    const int sig = 1 + pic.maxFrac;
    char d[kDigitBuffer];
    int exp10 = 0;
    const double a = std::fabs(value);
    if (a == 0) {
        std::memset(d, '0', static_cast<size_t>(sig));
    } else {
        ScientificDigits(a, sig, d, exp10);
        if (value < 0) out.Put('-');
    }
    out.Put(d[0]);
    int fracLen = pic.maxFrac;
    while (fracLen > pic.minFrac && d[fracLen] == '0')
        --fracLen;
    if (fracLen > 0) {
        out.Put('.');
        out.Put(d + 1, fracLen);
    }
    out.Put(pic.exponentChar);
    if (exp10 < 0)
        out.Put('-');
    else if (pic.exponentPlus)
        out.Put('+');
    char e[16];
    const int elen =
        static_cast<int>(std::to_chars(e, e + sizeof e, exp10 < 0 ? -exp10 : exp10).ptr - e);
    if (elen < pic.minExpDigits) out.Zeros(pic.minExpDigits - elen);
    out.Put(e, elen);
}

void Append(std::string& out, const Picture& pic, double value) {
    Buffer b;
    if (!std::isfinite(value))
        PutNonFinite(b, value);
    else if (pic.exponent)
        PutExponent(b, pic, value);
    else
        PutFixed(b, pic, value);
    out.reserve(out.size() + pic.before.size() + static_cast<size_t>(b.n) + pic.after.size());
    out += pic.before;
    out.append(b.text, static_cast<size_t>(b.n));
    out += pic.after;
}

constexpr Picture kZeroPicture = ParsePicture("0.00");
constexpr Picture kExpPicture = ParsePicture("0.00#e-0");
constexpr Picture kPicture5 = ParsePicture("0.000##");
constexpr Picture kPicture4 = ParsePicture("0.000#");
constexpr Picture kPicture3 = ParsePicture("0.00#");
constexpr Picture kPicture2 = ParsePicture("0.00");
constexpr Picture kPicture1 = ParsePicture("0.0");

// Fixed text of m with `dec` decimals (m >= 0 finite).
std::string FixedText(double m, int dec) {
    char d[kDigitBuffer];
    const int len = FixedDigits(m, dec, d);
    std::string s(d, static_cast<size_t>(len - dec));
    if (dec > 0) {
        s += '.';
        s.append(d + len - dec, static_cast<size_t>(dec));
    }
    return s;
}

// Number of integer digits of round(x, dec), x >= 0.
int RoundedIntegerDigits(double x, int dec) {
    char d[kDigitBuffer];
    const int len = FixedDigits(x, dec, d);
    return len - dec;
}

// The pictures the program writes by the million are parsed once.
struct KnownPicture {
    std::string_view text;
    Picture picture;
};

constexpr KnownPicture kKnownPictures[] = {
    {"0.000", ParsePicture("0.000")},       {"0.0000", ParsePicture("0.0000")},
    {"0.00", ParsePicture("0.00")},         {"0.0", ParsePicture("0.0")},
    {"0.00#", ParsePicture("0.00#")},       {"0.000#", ParsePicture("0.000#")},
    {"0.000##", ParsePicture("0.000##")},   {"0.0##", ParsePicture("0.0##")},
    {"0.00##", ParsePicture("0.00##")},     {"0.00#e-0", ParsePicture("0.00#e-0")},
    {"0.000e-0", ParsePicture("0.000e-0")}, {"0.00##e-0", ParsePicture("0.00##e-0")},
};

} // namespace

std::string FormatPicture(double value, const std::string& picture) {
    std::string out;
    for (const KnownPicture& known : kKnownPictures) {
        if (known.text == picture) {
            Append(out, known.picture, value);
            return out;
        }
    }
    Append(out, ParsePicture(picture), value);
    return out;
}

std::string FormatNumber(const std::string& prefix, double value) {
    std::string out = prefix;
    // Zero and NaN (whose comparisons are unordered) both show as "0.00".
    if (!(value < 0) && !(value > 0)) {
        Append(out, kZeroPicture, 0.0);
        return out;
    }
    const double a = std::fabs(value);
    const Picture* pic;
    if (a < 0.01 || a >= 100000)
        pic = &kExpPicture;
    else if (a < 0.1)
        pic = &kPicture5;
    else if (a < 1)
        pic = &kPicture4;
    else if (a < 10)
        pic = &kPicture3;
    else if (a < 100)
        pic = &kPicture2;
    else
        pic = &kPicture1;
    Append(out, *pic, value);
    return out;
}

std::string FormatExponent(double value, int significant) {
    Picture pic;
    pic.exponent = true;
    if (significant < 1) significant = 1;
    if (significant > kMaxDecimals + 1) significant = kMaxDecimals + 1;
    pic.maxFrac = pic.minFrac = significant - 1;
    std::string out;
    Append(out, pic, value);
    return out;
}

std::string ConcentrationText(double value) {
    if (value == -1) return "dmso";
    if (value == -2) return "x";
    if (std::isnan(value)) return "NaN";
    const double m = std::fabs(value);
    if (m < 1e-20) return "0";
    std::string s = value < 0 ? ">" : "";
    if (std::isinf(m)) return s + "INFM";

    static constexpr double kLower[4] = {1e-12, 1e-9, 1e-6, 1e-3};
    static constexpr double kScale[4] = {1e12, 1e9, 1e6, 1e3};
    static constexpr char kUnit[4] = {'p', 'n', 'u', 'm'};

    // The range comes from the unrounded value; only when rounding carries
    // the text into the next decade (9.996 -> "10.00", 999.96nM -> "1000nM")
    // does it move on, so the text keeps four significant digits and the
    // shape it would have for the rounded value itself.
    int unit;
    if (m < 1e-12) {
        char d[16];
        int exp10 = 0;
        ScientificDigits(m, 3, d, exp10);
        if (exp10 < -12) {
            s += d[0];
            s += '.';
            s.append(d + 1, 2);
            s += 'e';
            s += std::to_string(exp10);
            s += 'M';
            return s;
        }
        unit = 0;
    } else {
        unit = 4;
        for (int i = 0; i < 4; ++i) {
            if (m < (i < 3 ? kLower[i + 1] : 1.0)) {
                unit = i;
                break;
            }
        }
    }
    for (; unit < 4; ++unit) {
        const double x = m * kScale[unit];
        int dec = x < 10 ? 2 : x < 100 ? 1 : 0;
        while (dec >= 0 && RoundedIntegerDigits(x, dec) > 3 - dec)
            --dec;
        if (dec >= 0) return s + FixedText(x, dec) + kUnit[unit] + 'M';
    }
    return s + FixedText(m, 1) + 'M';
}

std::string FourDigitText(double x, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3e", x);
    const double rounded = std::strtod(buf, nullptr);
    const double a = std::fabs(rounded);
    if (a >= 10000) {
        int exponent = static_cast<int>(std::floor(std::log10(a)));
        double m = rounded / std::pow(10.0, exponent);
        if (std::fabs(m) >= 9.9995) {
            m /= 10;
            ++exponent;
        }
        std::snprintf(buf, sizeof buf, "%.3fE%d", m, exponent);
        return buf;
    }
    std::snprintf(buf, sizeof buf, "%.*f", std::max(0, decimals), rounded);
    return buf;
}

} // namespace corvella
