#include "KineticQuality.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace corvella {

bool ConfidenceInterval::Closed() const {
    return std::isfinite(low) && std::isfinite(high);
}

bool ConfidenceInterval::Undetermined() const {
    return !Closed() || !(low > 0) || high / low > 10;
}

const ConfidenceInterval* KineticQuality::Interval(const std::string& key) const {
    for (const KeyedInterval& k : ci95)
        if (k.key == key) return &k.ci;
    return nullptr;
}

std::string KineticQuality::Summary() const {
    if (flags.empty()) return "ok";
    std::string out;
    for (const std::string& f : flags) {
        if (!out.empty()) out += "; ";
        out += f;
    }
    return out;
}

namespace {

// Two positive ascending numbers, else the fallback.
void ReadRange(const std::string& text, double& low, double& high) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double a = 0, b = 0;
    std::string rest;
    if (!(in >> a >> b) || (in >> rest)) return;
    if (!(std::isfinite(a) && std::isfinite(b) && a > 0 && b > a)) return;
    low = a;
    high = b;
}

// The continued fraction of the regularised incomplete beta function.
double BetaFraction(double a, double b, double x) {
    constexpr double kTiny = 1e-300;
    double c = 1, d = 1 - (a + b) * x / (a + 1);
    if (std::fabs(d) < kTiny) d = kTiny;
    d = 1 / d;
    double h = d;
    for (int m = 1; m <= 300; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((a - 1 + m2) * (a + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        h *= d * c;
        aa = -(a + m) * (a + b + m) * x / ((a + m2) * (a + 1 + m2));
        d = 1 + aa * d;
        if (std::fabs(d) < kTiny) d = kTiny;
        c = 1 + aa / c;
        if (std::fabs(c) < kTiny) c = kTiny;
        d = 1 / d;
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1) < 1e-15) break;
    }
    return h;
}

// I_x(a, b).
double IncompleteBeta(double a, double b, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const double front = std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) +
                                  a * std::log(x) + b * std::log1p(-x));
    if (x < (a + 1) / (a + b + 2)) return front * BetaFraction(a, b, x) / a;
    return 1 - front * BetaFraction(b, a, 1 - x) / b;
}

// P(|T| > t) for Student's t with nu degrees of freedom.
double TwoSidedTail(double t, double nu) {
    return IncompleteBeta(nu / 2, 0.5, nu / (nu + t * t));
}

} // namespace

MeasurableRanges ParseMeasurableRanges(const std::string& konText, const std::string& koffText) {
    MeasurableRanges r;
    ReadRange(konText, r.kaLow, r.kaHigh);
    ReadRange(koffText, r.kdLow, r.kdHigh);
    return r;
}

double FQuantile95(double dof) {
    const double nu = std::max(dof, 1.0);
    // The tail falls as t grows: bisect for a two-sided tail of 0.05.
    double lo = 0, hi = 20;
    while (TwoSidedTail(hi, nu) > 0.05 && hi < 1e8)
        hi *= 2;
    for (int i = 0; i < 200 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = 0.5 * (lo + hi);
        (TwoSidedTail(mid, nu) > 0.05 ? lo : hi) = mid;
    }
    const double t = 0.5 * (lo + hi);
    return t * t;
}

double RunsTestP(const std::vector<double>& residuals) {
    double n1 = 0, n2 = 0, runs = 0;
    int last = 0;
    for (double r : residuals) {
        if (!(r != 0) || !std::isfinite(r)) continue;
        const int sign = r > 0 ? 1 : -1;
        (sign > 0 ? n1 : n2) += 1;
        if (sign != last) runs += 1;
        last = sign;
    }
    if (n1 < 2 || n2 < 2) return 1.0;
    const double n = n1 + n2;
    const double mean = 2 * n1 * n2 / n + 1;
    const double variance = (mean - 1) * (mean - 2) / (n - 1);
    if (!(variance > 0)) return 1.0;
    const double z = (runs - mean) / std::sqrt(variance);
    return std::erfc(std::fabs(z) / std::sqrt(2.0));
}

} // namespace corvella
