#include "fit/Affinity.h"

#include <cmath>
#include <new>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

bool AffinityModel::Allocate(int parameterCount) {
    points.clear();
    count_ = 0;
    scale = Vector(1, parameterCount);
    local = IntVector(1, parameterCount);
    if (!scale || !local) {
        scale.Release();
        local.Release();
        return false;
    }
    for (int j = 1; j <= parameterCount; ++j) {
        scale[j] = 1.0;
        local[j] = 0;
    }
    count_ = parameterCount;
    return true;
}

void AffinityModel::Clamp(RealVector& a, const RealVector& scale, int ma) {
    for (int i = 2; i + 1 <= ma; i += 2)
        if (a[i] * scale[i] * a[i + 1] > 55.0) a[i] = 55.0 / (scale[i] * a[i + 1]);
    for (int i = 2; i <= ma; i += 2)
        if (a[i] < 0.0) a[i] = 0.0;
    for (int j = 1; j <= ma; j += 2)
        if (a[j] < 0.0) a[j] = 0.0;
}

namespace {

// x / (x + kd), 0 where both vanish (a zero concentration binds nothing).
double Occupancy(double x, double kd) {
    double d = x + kd;
    return d != 0.0 ? x / d : 0.0;
}

double Slope(double x, double kd) {
    double d = x + kd;
    return d != 0.0 ? x / (d * d) : 0.0;
}

} // namespace

void AffinityModel::Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                             RealVector& beta, double& chisq) {
    // Without its own arrays the model cannot be evaluated; the fit stage's
    // error guard reports this like any other failure of memory.
    if (ma > count_ || !scale.Covers(1, ma) || !local.Covers(1, ma)) throw std::bad_alloc();
    Clamp(a, scale, ma);
    NormalSums sums(ia, ma, alpha, beta, chisq);
    const double* s = &scale[0];
    const double rmax = a[1] * s[1];
    for (const AffinityPoint& p : points) {
        const int v = p.v;
        if (v < 2 || v + 3 > ma) continue;
        const double x = p.x;
        const double kd1 = a[v] * s[v];
        const double kd2 = a[v + 2] * s[v + 2];
        const bool local1 = local[v + 1] != 0;
        const bool local2 = local[v + 3] != 0;
        const bool twoSites = ia[v + 2] != 0;
        const double r1 = local1 ? a[v + 1] * s[v + 1] : rmax;
        const double r2 = local2 ? a[v + 3] * s[v + 3] : rmax;
        const double occ1 = Occupancy(x, kd1);
        const double occ2 = twoSites ? Occupancy(x, kd2) : 0.0;
        const double f = r1 * occ1 + r2 * occ2;

        int index[5] = {1, v, v + 1, v + 2, v + 3};
        double deriv[5] = {0, 0, 0, 0, 0};
        if (!local1) deriv[0] += s[1] * occ1;
        if (twoSites && !local2) deriv[0] += s[1] * occ2;
        deriv[1] = -r1 * s[v] * Slope(x, kd1);
        if (local1) deriv[2] = s[v + 1] * occ1;
        if (twoSites) {
            deriv[3] = -r2 * s[v + 2] * Slope(x, kd2);
            if (local2) deriv[4] = s[v + 3] * occ2;
        }
        sums.AddPooled(f, index, deriv, 5, p.sumY, p.sumY2, p.n);
    }
    sums.Finish();
}

double PercentBound(double drug, double protein, double kd) {
    // Marker values (no sample, solvent) are not concentrations.
    if (!(drug > 0.0) || protein < 0.0) return 0.0;
    const double b = drug + kd + protein;
    const double disc = b * b - 4.0 * drug * protein;
    if (!(disc >= 0.0)) return 0.0;
    const double root = std::sqrt(disc);
    double result = 100.0 * ((b + root) / 2.0) / drug;
    if (result < 0.0 || result > 100.0) result = 100.0 * ((b - root) / 2.0) / drug;
    return result;
}

double PercentBound(std::string_view drugText, std::string_view proteinText, double kd) {
    return PercentBound(ParseConcentration(drugText), ParseConcentration(proteinText), kd);
}

double PercentBoundError(std::string_view drugText, std::string_view proteinText, double kd,
                         double e) {
    if (kd < 0.0) return 0.0;
    const double at = PercentBound(drugText, proteinText, kd);
    const double up = std::fabs(PercentBound(drugText, proteinText, kd + e) - at);
    const double down = std::fabs(at - PercentBound(drugText, proteinText, kd - e));
    return up > down ? up : down;
}

namespace {

const char* const kPlusMinus = " \u00B1 ";

// Fixed-point text with `dec` decimals but no more than four significant
// digits: digits past the fourth come out as zeros. Beyond four integer
// digits the number goes to exponent form.
std::string FixedFour(double x, int dec) {
    if (!std::isfinite(x)) return FormatPicture(x, "0");
    if (x < 0) return "-" + FixedFour(-x, dec);
    const int integerDigits = static_cast<int>(FormatPicture(x, "0").size());
    if (integerDigits > 4) return FormatExponent(x, 4);
    // Below 1 the leading zeros are not significant digits.
    int shown = x < 1.0 ? dec : 4 - integerDigits;
    if (shown > dec) shown = dec;
    std::string picture = shown > 0 ? "0." + std::string(static_cast<size_t>(shown), '0') : "0";
    std::string text = FormatPicture(x, picture);
    if (shown < dec) {
        if (shown == 0) text += '.';
        text.append(static_cast<size_t>(dec - shown), '0');
    }
    return text;
}

} // namespace

std::string FormatConcentration(double value, double error) {
    const double m = std::fabs(value);
    if (!(m >= 1e-20)) return "0";
    if (m < 1e-12) {
        if (value < 0) return ">" + FormatPicture(m, "0.00e+00") + "M";
        return FormatPicture(value, "0.00e+00") + "M" + kPlusMinus +
               FormatPicture(error, "0.00e+00");
    }
    double factor;
    const char* unit;
    if (m < 1e-9) {
        factor = 1e12;
        unit = "pM";
    } else if (m < 1e-6) {
        factor = 1e9;
        unit = "nM";
    } else if (m < 1e-3) {
        factor = 1e6;
        unit = "uM";
    } else if (m < 1.0) {
        factor = 1e3;
        unit = "mM";
    } else {
        factor = 1.0;
        unit = "M";
    }
    const double x = m * factor;
    int dec, errorDec;
    if (factor == 1.0) {
        dec = errorDec = 1;
    } else if (x >= 100) {
        dec = 0;
        errorDec = 1;
    } else if (x >= 10) {
        dec = 1;
        errorDec = 2;
    } else {
        dec = errorDec = 2;
    }
    if (value < 0) return ">" + FixedFour(x, dec) + unit;
    return FixedFour(x, dec) + unit + kPlusMinus + FixedFour(error * factor, errorDec);
}

} // namespace corvella
