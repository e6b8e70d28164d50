#include "KineticQuality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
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

namespace {

// Six decades either side of the fitted value.
const double kProfileReach = std::log(1e6);

std::string Short(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", v);
    return buf;
}

// One side (+1 or -1) of the interval of `key`, fitted value v0 (ln space
// step guess `step`): where the profile's excess chisq reaches `excess`.
// NaN when it does not within six decades or a refit fails on the way.
double ProfileSide(KineticProfile& profile, const std::string& key, double v0, double step,
                   double excess, int side) {
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    const double base = profile.MinimumChisq();
    const double target = std::sqrt(excess);
    // The signed root of the excess is about linear in ln value: bracket the
    // target from the fitted value outwards, then close in on it.
    auto rise = [&](double d) {
        const double c = profile.HeldChisq(key, v0 * std::exp(side * d));
        return std::isfinite(c) ? std::sqrt(std::max(c - base, 0.0)) : kNaN;
    };
    double a = 0, fa = 0;
    double b = std::clamp(std::isfinite(step) && step > 0 ? step : 0.1, 1e-4, kProfileReach);
    double fb = rise(b);
    for (int i = 0; i < 40; ++i) {
        if (!std::isfinite(fb)) return kNaN;
        if (fb >= target) break;
        if (b >= kProfileReach) return kNaN;
        // Straight on to where the line through the last two points meets
        // the target, a little beyond, at least half again as far.
        double next = fb > fa ? b + (target - fb) * (b - a) / (fb - fa) * 1.1 : 4 * b;
        next = std::clamp(next, 1.5 * b, 8 * b);
        a = b;
        fa = fb;
        b = std::min(next, kProfileReach);
        fb = rise(b);
    }
    if (!(fb >= target)) return kNaN;
    // Regula falsi with the Illinois rule on the bracket [a, b].
    int stuck = 0;
    double d = b;
    for (int i = 0; i < 40; ++i) {
        d = b - (fb - target) * (b - a) / (fb - fa);
        if (!(d > a && d < b)) d = 0.5 * (a + b);
        const double fd = rise(d);
        if (!std::isfinite(fd)) return kNaN;
        if (std::fabs(fd - target) <= 1e-4 * target || b - a <= 1e-6) break;
        if (fd < target) {
            a = d;
            fa = fd;
            if (stuck == -1) fb = target + 0.5 * (fb - target);
            stuck = -1;
        } else {
            b = d;
            fb = fd;
            if (stuck == 1) fa = target - 0.5 * (target - fa);
            stuck = 1;
        }
    }
    return v0 * std::exp(side * d);
}

// The keys a fit reports intervals for: its parameters in the model's
// order, KD after koff and KD2 after koff2; a capacity fitted per curve has
// none (it is not one constant).
std::vector<std::string> IntervalKeys(const KineticModelInfo& info, const KineticModes& modes) {
    std::vector<std::string> keys;
    for (const KineticParameter& q : info.parameters) {
        if (q.capacity && modes.localRmax) continue;
        keys.push_back(q.key);
        if (std::string(q.key) == "koff") keys.push_back("KD");
        if (std::string(q.key) == "koff2" && info.secondSite) keys.push_back("KD2");
    }
    return keys;
}

// The table's name of a key.
std::string Heading(const KineticModelInfo& info, const std::string& key) {
    if (key == "KD" || key == "KD2") return key;
    for (const KineticParameter& q : info.parameters)
        if (key == q.key) return q.heading;
    return key;
}

// The models without a closed form, whose responses are integrated.
bool Integrated(KineticModelId model) {
    return model == KineticModelId::MassTransport || model == KineticModelId::BivalentAnalyte;
}

bool IsRate(const KineticParameter& q) {
    return !q.capacity;
}

} // namespace

KineticQuality AssessKineticFit(const std::vector<ModelCurve>& curves, const KineticModelFit& fit,
                                const KineticModes& modes, const MeasurableRanges& ranges) {
    KineticQuality q;
    if (!fit.fitted) return q;
    const KineticModelInfo& info = KineticModelInfoOf(fit.model);
    const size_t np = info.parameters.size();
    if (fit.value.size() != np || fit.error.size() != np) return q;
    q.assessed = true;

    // The shared parameters: t values from the standard errors shown,
    // correlations from the covariance (the profile's minimum gives it
    // where the fit did not keep one).
    KineticProfile profile(curves, fit, modes);
    const std::vector<std::vector<double>> cov =
        fit.covariance.size() == np ? fit.covariance : profile.Covariance();
    std::vector<size_t> shared;
    for (size_t j = 0; j < np; ++j)
        if (!std::isnan(fit.error[j])) shared.push_back(j);
    for (size_t j : shared) {
        q.parameters.push_back(info.parameters[j].key);
        const double e = fit.error[j];
        q.tValues.push_back({info.parameters[j].key,
                             e > 0 ? fit.value[j] / e : std::numeric_limits<double>::quiet_NaN()});
    }
    q.correlation.assign(shared.size(),
                         std::vector<double>(shared.size(), std::numeric_limits<double>::quiet_NaN()));
    if (cov.size() == np)
        for (size_t a = 0; a < shared.size(); ++a)
            for (size_t b = 0; b < shared.size(); ++b) {
                const double caa = cov[shared[a]][shared[a]];
                const double cbb = cov[shared[b]][shared[b]];
                const double cab = cov[shared[a]][shared[b]];
                if (caa > 0 && cbb > 0) q.correlation[a][b] = cab / std::sqrt(caa * cbb);
            }

    // The profile intervals.
    const std::vector<std::string> keys = IntervalKeys(info, modes);
    if (profile.Ready()) {
        const double dof = static_cast<double>(profile.Points() - profile.Parameters());
        const double F = FQuantile95(dof);
        const double excess = profile.MinimumChisq() * F / dof;
        for (const std::string& key : keys) {
            KeyedInterval k{key, {}};
            if (profile.Holds(key)) {
                const double v0 = profile.ValueAtMinimum(key);
                const double step = std::sqrt(F) * profile.RelativeError(key);
                if (Integrated(fit.model)) {
                    // Symmetric in ln value, from the covariance at the
                    // minimum: a profile of an integrated model refits
                    // through the solver dozens of times per constant (a
                    // minute for a bivalent fit of the demo).
                    if (step > 0 && step <= kProfileReach) {
                        k.ci.low = v0 * std::exp(-step);
                        k.ci.high = v0 * std::exp(step);
                    }
                } else {
                    k.ci.low = ProfileSide(profile, key, v0, step, excess, -1);
                    k.ci.high = ProfileSide(profile, key, v0, step, excess, +1);
                }
            }
            q.ci95.push_back(k);
        }
    } else {
        for (const std::string& key : keys)
            q.ci95.push_back({key, {}});
    }

    // The flags, one rule each, in this order.
    for (const KeyedInterval& k : q.ci95) {
        if (!k.ci.Undetermined()) continue;
        const std::string name = Heading(info, k.key);
        q.flags.push_back("not determined: " + name);
        q.details.push_back(name + ": 95 % interval " +
                            (std::isfinite(k.ci.low) ? Short(k.ci.low) : "not bounded") + " to " +
                            (std::isfinite(k.ci.high) ? Short(k.ci.high) : "not bounded"));
    }
    for (size_t a = 0; a < shared.size(); ++a)
        for (size_t b = a + 1; b < shared.size(); ++b) {
            const KineticParameter& pa = info.parameters[shared[a]];
            const KineticParameter& pb = info.parameters[shared[b]];
            if (!IsRate(pa) && !IsRate(pb)) continue;
            const double r = q.correlation[a][b];
            if (!(std::fabs(r) > 0.98)) continue;
            q.flags.push_back(std::string("correlated: ") + pa.heading + ", " + pb.heading);
            q.details.push_back(std::string(pa.heading) + " and " + pb.heading + ": correlation " +
                                Short(r));
        }
    if (profile.Ready()) {
        int tested = 0, systematic = 0;
        for (const std::vector<double>& r : profile.Residuals()) {
            if (r.empty()) continue;
            ++tested;
            if (RunsTestP(r) < 0.001) ++systematic;
        }
        if (tested > 0 && 2 * systematic > tested) {
            q.flags.push_back("systematic residuals");
            q.details.push_back("the signs of the residuals are not random on " +
                                std::to_string(systematic) + " of " + std::to_string(tested) +
                                " curves (runs test, p < 0.001)");
        }
    }
    const double ka = fit.Value("kon"), kd = fit.Value("koff");
    if (std::isfinite(ka) && (ka < ranges.kaLow || ka > ranges.kaHigh)) {
        q.flags.push_back("ka outside the measurable range");
        q.details.push_back("ka " + Short(ka) + " 1/Ms lies outside " + Short(ranges.kaLow) +
                            " to " + Short(ranges.kaHigh));
    }
    if (std::isfinite(kd) && (kd < ranges.kdLow || kd > ranges.kdHigh)) {
        q.flags.push_back("kd outside the measurable range");
        q.details.push_back("kd " + Short(kd) + " 1/s lies outside " + Short(ranges.kdLow) +
                            " to " + Short(ranges.kdHigh));
    }
    const double rmax = fit.Value("rmax");
    if (fit.model == KineticModelId::MassTransport) {
        const double kt = fit.Value("kt");
        if (kt < ka * rmax) {
            q.flags.push_back("transport limited");
            q.details.push_back("kt " + Short(kt) + " RU/Ms is below ka Rmax " + Short(ka * rmax) +
                                " RU/Ms");
        }
    }
    // The capacity of the surface: both sites' where there are two.
    double capacity = 0;
    for (size_t j = 0; j < np; ++j)
        if (info.parameters[j].capacity && std::isfinite(fit.value[j])) capacity += fit.value[j];
    if (capacity > 0 && fit.residualSD > 0.1 * capacity) {
        q.flags.push_back("residual SD above 10 % of Rmax");
        q.details.push_back("residual SD " + Short(fit.residualSD) + " RU, Rmax " +
                            Short(capacity) + " RU");
    }
    return q;
}

} // namespace corvella
