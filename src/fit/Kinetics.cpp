#include "fit/Kinetics.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace corvella {

namespace {

// Below this an exponential no longer changes a sum of values of order 1.
constexpr double kNegligible = 1e-18;
// The exponential is computed afresh every so many points of a run, so
// that the rounding of the stepping cannot build up.
constexpr int kAnchorEvery = 64;
// Points per curve of the thinned copies.
constexpr int kThinPoints = 150;
constexpr int kStartPoints = 25;
constexpr double kRmaxFloor = 1e-9;
constexpr FitLimits kFirstPassLimits{100, 1e-4, kKineticFitLimits.errorText};

// A stretch of points whose times are evenly spaced (to a millionth of the
// step), where exp(-k t) can be stepped by one factor.
struct TimeRun {
    int begin = 0;
    int count = 0;
    double h = 0;
};

// The points of one phase of one curve, with the sums that do not depend on
// the parameters.
struct Phase {
    const double* t = nullptr;
    const double* y = nullptr;
    int n = 0;
    double sy = 0, syy = 0;
    std::vector<TimeRun> runs;

    void Prepare(const double* times, const double* values, int count) {
        t = times;
        y = values;
        n = std::max(0, count);
        sy = syy = 0;
        for (int i = 0; i < n; ++i) {
            sy += y[i];
            syy += y[i] * y[i];
        }
        runs.clear();
        int i = 0;
        while (i < n) {
            const double h = i + 1 < n ? t[i + 1] - t[i] : 0.0;
            int j = i + 1;
            if (h > 0)
                while (j < n && std::fabs(t[j] - (t[i] + (j - i) * h)) <= 1e-6 * h)
                    ++j;
            runs.push_back({i, j - i, h});
            i = j;
        }
    }
};

// Moments of the association phase with E = exp(-k tau), U = 1 - E and
// tau = t - t0. U is stepped as U r + (1 - r), which keeps its relative
// precision where E is close to 1.
struct RiseSums {
    double sU = 0, sUU = 0, sUtE = 0, stE = 0, sttEE = 0, syU = 0, sytE = 0;
};

void RiseMoments(const Phase& ph, double t0, double k, RiseSums& s) {
    for (const TimeRun& run : ph.runs) {
        const double* t = ph.t + run.begin;
        const double* y = ph.y + run.begin;
        const double r = std::exp(-k * run.h), q = -std::expm1(-k * run.h);
        int i = 0;
        while (i < run.count) {
            const double tau0 = t[i] - t0;
            double E = std::exp(-k * tau0);
            if (E < kNegligible) {
                // The curve has reached Req: U is 1 to double precision.
                double rest = 0;
                for (int j = i; j < run.count; ++j)
                    rest += y[j];
                const double m = run.count - i;
                s.sU += m;
                s.sUU += m;
                s.syU += rest;
                break;
            }
            double U = -std::expm1(-k * tau0);
            const int stop = std::min(run.count, i + kAnchorEvery);
            for (; i < stop; ++i) {
                const double tE = (t[i] - t0) * E;
                s.sU += U;
                s.sUU += U * U;
                s.sUtE += U * tE;
                s.stE += tE;
                s.sttEE += tE * tE;
                s.syU += y[i] * U;
                s.sytE += y[i] * tE;
                E *= r;
                U = U * r + q;
            }
        }
    }
}

// Moments of the dissociation phase with D = exp(-k sigma), sigma = t - tEnd.
struct DecaySums {
    double sDD = 0, ssDD = 0, sssDD = 0, syD = 0, sysD = 0, sD = 0, ssD = 0;
};

void DecayMoments(const Phase& ph, double tEnd, double k, DecaySums& s) {
    for (const TimeRun& run : ph.runs) {
        const double* t = ph.t + run.begin;
        const double* y = ph.y + run.begin;
        const double r = std::exp(-k * run.h);
        int i = 0;
        while (i < run.count) {
            double D = std::exp(-k * (t[i] - tEnd));
            if (D < kNegligible) break; // the rest of the run adds nothing
            const int stop = std::min(run.count, i + kAnchorEvery);
            for (; i < stop; ++i) {
                const double sD = (t[i] - tEnd) * D;
                s.sD += D;
                s.ssD += sD;
                s.sDD += D * D;
                s.ssDD += sD * D;
                s.sssDD += sD * sD;
                s.syD += y[i] * D;
                s.sysD += y[i] * sD;
                D *= r;
            }
        }
    }
}

// Parameters: 1 ka, 2 kd, 3 Rmax, then the bulk shift of each curve that
// has association points (when asked for).
class KineticModel : public MarquardtModel {
  public:
    struct Curve {
        double conc = 0;
        Phase rise, decay;
        int bulk = 0;   // parameter index, 0: none
        int offset = 0; // parameter index, 0: none
    };
    std::vector<Curve> curves;
    InjectionWindow w;
    RealVector scale;

    void Clamp(RealVector& a, const IntegerVector& ia) const {
        auto hold = [&](int j, double lo, double hi) {
            if (!ia[j] || scale[j] == 0.0) return;
            const double v = a[j] * scale[j];
            if (v < lo) a[j] = lo / scale[j];
            if (v > hi) a[j] = hi / scale[j];
        };
        hold(1, 1e-3, 1e12);
        hold(2, 1e-8, 1e3);
        hold(3, kRmaxFloor, 1e9);
    }

    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override {
        Clamp(a, ia);
        const size_t stride = static_cast<size_t>(ma) + 1;
        H_.assign(stride * stride, 0.0);
        g_.assign(stride, 0.0);
        const double s1 = scale[1], s2 = scale[2], s3 = scale[3];
        const double ka = a[1] * s1, kd = a[2] * s2, rm = a[3] * s3;
        const double T = w.tEnd - w.t0;
        double chi = 0;
        // One phase of one curve: its Gram matrix G and data products d over
        // three basis functions, the model's coefficients wv on them, and
        // each parameter's derivative as coefficients on the same basis.
        auto add = [&](const double(&G)[3][3], const double(&d)[3], const double(&wv)[3],
                       double syy, const int* idx, const double(*cf)[3], int count) {
            double res[3];
            for (int p = 0; p < 3; ++p)
                res[p] = d[p] - (G[p][0] * wv[0] + G[p][1] * wv[1] + G[p][2] * wv[2]);
            // syy - 2 w.d + w.G w, with G w = d - res.
            chi +=
                syy - (wv[0] * (d[0] + res[0]) + wv[1] * (d[1] + res[1]) + wv[2] * (d[2] + res[2]));
            for (int p = 0; p < count; ++p) {
                double Gc[3];
                for (int u = 0; u < 3; ++u)
                    Gc[u] = G[u][0] * cf[p][0] + G[u][1] * cf[p][1] + G[u][2] * cf[p][2];
                g_[static_cast<size_t>(idx[p])] +=
                    cf[p][0] * res[0] + cf[p][1] * res[1] + cf[p][2] * res[2];
                for (int q = 0; q < count; ++q) {
                    if (idx[q] > idx[p]) continue;
                    H_[static_cast<size_t>(idx[p]) * stride + static_cast<size_t>(idx[q])] +=
                        cf[q][0] * Gc[0] + cf[q][1] * Gc[1] + cf[q][2] * Gc[2];
                }
            }
        };
        for (const Curve& c : curves) {
            const double C = c.conc;
            const double kobs = ka * C + kd;
            const double req = rm * ka * C / kobs;
            const double dReqKa = rm * C * kd / (kobs * kobs), dReqKd = -req / kobs,
                         dReqR = ka * C / kobs;
            const double B = c.bulk ? a[c.bulk] * scale[c.bulk] : 0.0;
            const double O = c.offset ? a[c.offset] * scale[c.offset] : 0.0;
            int idx[5] = {1, 2, 3, 0, 0};
            double cf[5][3] = {};
            if (c.rise.n > 0) {
                RiseSums S;
                RiseMoments(c.rise, w.t0, kobs, S);
                // Basis U, tau E, 1; the model is req U + B + O.
                const double G[3][3] = {{S.sUU, S.sUtE, S.sU},
                                        {S.sUtE, S.sttEE, S.stE},
                                        {S.sU, S.stE, static_cast<double>(c.rise.n)}};
                const double d[3] = {S.syU, S.sytE, c.rise.sy};
                const double wv[3] = {req, 0, B + O};
                int count = 3;
                cf[0][0] = s1 * dReqKa, cf[0][1] = s1 * req * C, cf[0][2] = 0;
                cf[1][0] = s2 * dReqKd, cf[1][1] = s2 * req, cf[1][2] = 0;
                cf[2][0] = s3 * dReqR, cf[2][1] = 0, cf[2][2] = 0;
                for (int j : {c.bulk, c.offset})
                    if (j) {
                        idx[count] = j;
                        cf[count][0] = cf[count][1] = 0;
                        cf[count][2] = scale[j];
                        ++count;
                    }
                add(G, d, wv, c.rise.syy, idx, cf, count);
            }
            if (c.decay.n > 0) {
                const double Eend = std::exp(-kobs * T), Uend = -std::expm1(-kobs * T);
                const double rend = req * Uend;
                DecaySums S;
                DecayMoments(c.decay, w.tEnd, kd, S);
                // Basis D, sigma D, 1; the model is rend D + O.
                const double G[3][3] = {{S.sDD, S.ssDD, S.sD},
                                        {S.ssDD, S.sssDD, S.ssD},
                                        {S.sD, S.ssD, static_cast<double>(c.decay.n)}};
                const double d[3] = {S.syD, S.sysD, c.decay.sy};
                const double wv[3] = {rend, 0, O};
                int count = 3;
                cf[0][0] = s1 * (dReqKa * Uend + req * T * Eend * C), cf[0][1] = 0, cf[0][2] = 0;
                cf[1][0] = s2 * (dReqKd * Uend + req * T * Eend), cf[1][1] = -s2 * rend,
                cf[1][2] = 0;
                cf[2][0] = s3 * dReqR * Uend, cf[2][1] = 0, cf[2][2] = 0;
                if (c.offset) {
                    idx[count] = c.offset;
                    cf[count][0] = cf[count][1] = 0;
                    cf[count][2] = scale[c.offset];
                    ++count;
                }
                add(G, d, wv, c.decay.syy, idx, cf, count);
            }
        }
        // Packed over the fitted parameters, as the engine wants them.
        int j = 0;
        for (int l = 1; l <= ma; ++l) {
            if (!ia[l]) continue;
            ++j;
            beta[j] = g_[static_cast<size_t>(l)];
            int k = 0;
            for (int m = 1; m <= l; ++m)
                if (ia[m])
                    alpha[j][++k] = H_[static_cast<size_t>(l) * stride + static_cast<size_t>(m)];
        }
        for (int p = 2; p <= j; ++p)
            for (int q = 1; q < p; ++q)
                alpha[q][p] = alpha[p][q];
        // The moments cannot cancel below zero by more than their rounding.
        chisq = std::max(chi, 0.0);
    }

  private:
    std::vector<double> H_, g_;
};

bool Positive(double x) {
    return std::isfinite(x) && x > 0;
}

// Every `stride`-th point from the first one at or after t0.
struct ThinCopy {
    std::vector<std::vector<double>> t, y;
    std::vector<KineticCurve> curves;
    bool thinner = false; // some curve lost points
};

ThinCopy Thinned(const std::vector<KineticCurve>& curves, double t0, int keep) {
    ThinCopy c;
    c.t.resize(curves.size());
    c.y.resize(curves.size());
    for (size_t k = 0; k < curves.size(); ++k) {
        const KineticCurve& in = curves[k];
        const int first =
            in.n > 0 ? static_cast<int>(std::lower_bound(in.t, in.t + in.n, t0) - in.t) : 0;
        const int n = in.n - first;
        const int stride = std::max(1, n / std::max(1, keep));
        if (stride > 1) c.thinner = true;
        for (int i = first; i < in.n; i += stride) {
            c.t[k].push_back(in.t[i]);
            c.y[k].push_back(in.y[i]);
        }
        c.curves.push_back(
            {c.t[k].data(), c.y[k].data(), static_cast<int>(c.t[k].size()), in.conc});
    }
    return c;
}

KineticFit FitPass(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                   const KineticConstants& start, const KineticFit* from,
                   const KineticOptions& options, const FitLimits& limits) {
    KineticFit fit;
    if (!(w.tEnd > w.t0) || !std::isfinite(w.t0) || !std::isfinite(w.tEnd)) return fit;
    if (!Positive(start.ka) || !Positive(start.kd) || !Positive(start.rmax)) return fit;
    KineticModel model;
    model.w = w;
    std::vector<int> slot(curves.size(), -1); // model curve of each given curve
    long long points = 0;
    int ma = 3;
    for (size_t k = 0; k < curves.size(); ++k) {
        const KineticCurve& in = curves[k];
        if (!Positive(in.conc) || in.n < 1 || !in.t || !in.y) continue;
        const int i0 = static_cast<int>(std::lower_bound(in.t, in.t + in.n, w.t0) - in.t);
        const int i1 = static_cast<int>(std::upper_bound(in.t, in.t + in.n, w.tEnd) - in.t);
        if (i0 >= in.n) continue;
        KineticModel::Curve c;
        c.conc = in.conc;
        c.rise.Prepare(in.t + i0, in.y + i0, i1 - i0);
        c.decay.Prepare(in.t + std::max(i0, i1), in.y + std::max(i0, i1), in.n - std::max(i0, i1));
        if (options.bulk && c.rise.n > 0) c.bulk = ++ma;
        if (options.offset) c.offset = ++ma;
        points += in.n - i0;
        slot[k] = static_cast<int>(model.curves.size());
        model.curves.push_back(std::move(c));
    }
    fit.points = points;
    fit.parameters = ma;
    if (model.curves.empty() || points < ma + 3) return fit;

    model.scale = Vector(1, ma);
    RealVector a = Vector(1, ma);
    IntegerVector ia = IntVector(1, ma);
    RealMatrix covar = Matrix(1, ma, 1, ma);
    RealMatrix alpha = Matrix(1, ma, 1, ma);
    if (!model.scale || !a || !ia || !covar || !alpha) throw std::bad_alloc();
    RealVector& s = model.scale;
    s[1] = start.ka;
    s[2] = start.kd;
    s[3] = start.rmax;
    for (int j = 1; j <= ma; ++j) {
        a[j] = 1.0;
        ia[j] = 1;
    }
    // The bulk shifts and offsets are linear and may well be 0: they count
    // in units of the Rmax start instead of starting at 1 (or where an
    // earlier pass left them).
    for (size_t k = 0; k < curves.size(); ++k) {
        if (slot[k] < 0) continue;
        const KineticModel::Curve& c = model.curves[static_cast<size_t>(slot[k])];
        auto place = [&](int j, const std::vector<double>* earlier) {
            if (!j) return;
            s[j] = start.rmax;
            const double v = earlier && k < earlier->size() ? (*earlier)[k] : 0.0;
            a[j] = std::isfinite(v) ? v / start.rmax : 0.0;
        };
        place(c.bulk, from ? &from->bulk : nullptr);
        place(c.offset, from ? &from->offset : nullptr);
    }

    MarquardtEngine engine;
    double chisq = 0, alamda = -1;
    const FitRun run = IterateFit(engine, model, a, ia, ma, covar, alpha, chisq, alamda, limits);
    if (run.status == FitStatus::OutOfMemory) throw std::bad_alloc();
    fit.status = run.status;
    fit.iterations = run.iterations;
    if (!run.Succeeded()) {
        engine.Discard();
        return fit;
    }
    // An Rmax held at the floor of its range means that nothing binds: the
    // rates of a zero response are no rates at all.
    if (a[3] * s[3] <= kRmaxFloor * (1 + 1e-9)) return fit;
    const double sres = ResidualDeviation(chisq, points, ma);
    const VarianceRule rule = VarianceRule::NonPositiveUnusable;
    fit.fitted = true;
    fit.chisq = chisq;
    fit.residualSD = sres;
    fit.value = {a[1] * s[1], a[2] * s[2], a[3] * s[3]};
    fit.kaError = StandardError(covar[1][1], sres, s[1], rule);
    fit.kdError = StandardError(covar[2][2], sres, s[2], rule);
    fit.rmaxError = StandardError(covar[3][3], sres, s[3], rule);
    fit.KD = fit.value.kd / fit.value.ka;
    // KD = (a2 s2) / (a1 s1): its relative derivatives are -KD / a1 and
    // KD / a2, so its variance takes in the covariance of ka and kd.
    const double g1 = -fit.KD / a[1], g2 = fit.KD / a[2];
    const double var = g1 * g1 * covar[1][1] + g2 * g2 * covar[2][2] + 2 * g1 * g2 * covar[1][2];
    fit.KDError = covar[1][1] > 0 && covar[2][2] > 0 && var > 0 ? std::sqrt(var) * sres : -1.0;
    // Per given curve: the bulk shift and the offset with their errors.
    auto perCurve = [&](bool on, int KineticModel::Curve::*index, std::vector<double>& value,
                        std::vector<double>& error) {
        if (!on) return;
        value.assign(curves.size(), 0.0);
        error.assign(curves.size(), 0.0);
        for (size_t k = 0; k < curves.size(); ++k) {
            if (slot[k] < 0) continue;
            const int j = model.curves[static_cast<size_t>(slot[k])].*index;
            if (!j) continue;
            value[k] = a[j] * s[j];
            error[k] = StandardError(covar[j][j], sres, s[j], rule);
        }
    };
    perCurve(options.bulk, &KineticModel::Curve::bulk, fit.bulk, fit.bulkError);
    perCurve(options.offset, &KineticModel::Curve::offset, fit.offset, fit.offsetError);
    return fit;
}

} // namespace

double KineticFit::HalfLife() const {
    return value.kd > 0 ? std::log(2.0) / value.kd : 0.0;
}

bool Determined(double value, double error) {
    return value != 0 && error >= 0 && error <= 0.5 * std::fabs(value);
}

double KineticResponse(const KineticConstants& k, double conc, const InjectionWindow& w, double t) {
    if (t < w.t0) return 0.0;
    const double kobs = k.ka * conc + k.kd;
    if (!(kobs > 0)) return 0.0;
    const double req = k.rmax * k.ka * conc / kobs;
    if (t <= w.tEnd) return req * -std::expm1(-kobs * (t - w.t0));
    return req * -std::expm1(-kobs * (w.tEnd - w.t0)) * std::exp(-k.kd * (t - w.tEnd));
}

double EquilibriumFraction(const KineticConstants& k, double conc, const InjectionWindow& w,
                           double t) {
    if (t < w.t0) return 0.0;
    const double kobs = k.ka * conc + k.kd;
    if (!(kobs > 0)) return 0.0;
    const double u = -std::expm1(-kobs * (std::min(t, w.tEnd) - w.t0));
    return t <= w.tEnd ? u : u * std::exp(-k.kd * (t - w.tEnd));
}

double DissociationStart(const std::vector<KineticCurve>& curves, double tEnd) {
    if (curves.empty()) return 0.0;
    double sum = 0;
    for (const KineticCurve& c : curves) {
        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        const int from =
            c.n > 0 ? static_cast<int>(std::lower_bound(c.t, c.t + c.n, tEnd + 2) - c.t) : 0;
        for (int i = from; i < c.n; ++i) {
            if (c.y[i] < 0) break;
            if (!(c.y[i] > 0)) continue;
            const double tau = c.t[i] - tEnd, ly = std::log(c.y[i]);
            n += 1;
            st += tau;
            sl += ly;
            stt += tau * tau;
            stl += tau * ly;
        }
        const double den = n >= 2 ? stt - st * st / n : 0.0;
        if (n < 2 || den == 0.0)
            sum += 0.1;
        else
            sum -= (stl - st * sl / n) / den;
    }
    return sum / static_cast<double>(curves.size());
}

KineticConstants KineticStart(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                              double kd, double KD, double rmax) {
    KineticConstants k;
    k.kd = Positive(kd) ? std::clamp(kd, 1e-6, 10.0) : 0.01;
    // The middle of the titration stands in for a KD that is not known.
    double centre = KD;
    if (!Positive(centre)) {
        double logs = 0;
        int n = 0;
        for (const KineticCurve& c : curves)
            if (Positive(c.conc)) {
                logs += std::log(c.conc);
                ++n;
            }
        centre = n ? std::exp(logs / n) : 1e-6;
    }
    const ThinCopy coarse = Thinned(curves, w.t0, kStartPoints);
    // The shape of every curve for Rmax 1 is linear in Rmax: each ka gets
    // its best Rmax and the residual that leaves.
    auto residual = [&](double ka, double& bestRmax) {
        double syg = 0, sgg = 0, syy = 0;
        const KineticConstants unit{ka, k.kd, 1.0};
        for (const KineticCurve& c : coarse.curves) {
            if (!Positive(c.conc)) continue;
            for (int i = 0; i < c.n; ++i) {
                const double g = KineticResponse(unit, c.conc, w, c.t[i]);
                syg += c.y[i] * g;
                sgg += g * g;
                syy += c.y[i] * c.y[i];
            }
        }
        bestRmax = sgg > 0 ? syg / sgg : 0.0;
        return sgg > 0 ? syy - syg * syg / sgg : syy;
    };
    // Half decades from a hundredth to a thousand times kd / KD: bound
    // values short of steady state put KD too high, and ka too low.
    const double centreKa = k.kd / centre;
    constexpr int kSteps = 11;
    double x[kSteps], chi[kSteps], rm[kSteps];
    int best = -1;
    for (int j = 0; j < kSteps; ++j) {
        x[j] = std::log10(centreKa) - 2 + 0.5 * j;
        chi[j] = residual(std::pow(10.0, x[j]), rm[j]);
        if (rm[j] > 0 && std::isfinite(chi[j]) && (best < 0 || chi[j] < chi[best])) best = j;
    }
    if (best < 0) {
        k.ka = centreKa;
        k.rmax = Positive(rmax) ? rmax : 1.0;
        return k;
    }
    double bestX = x[best], bestChi = chi[best];
    k.rmax = rm[best];
    if (best > 0 && best < kSteps - 1) {
        // The vertex of the parabola through the best step and its
        // neighbours.
        const double c0 = chi[best - 1], c1 = chi[best], c2 = chi[best + 1];
        const double den = c0 - 2 * c1 + c2;
        if (den > 0) {
            const double vx = x[best] + 0.25 * (c0 - c2) / den;
            double r = 0;
            const double vc = residual(std::pow(10.0, vx), r);
            if (r > 0 && vc < bestChi) {
                bestX = vx;
                k.rmax = r;
            }
        }
    }
    k.ka = std::pow(10.0, bestX);
    return k;
}

KineticFit FitKineticsOnce(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                           const KineticConstants& start, const KineticOptions& options,
                           const FitLimits& limits) {
    return FitPass(curves, w, start, nullptr, options, limits);
}

KineticFit FitKinetics(const std::vector<KineticCurve>& curves, const InjectionWindow& w,
                       const KineticConstants& start, const KineticOptions& options) {
    const ThinCopy thin = Thinned(curves, w.t0, kThinPoints);
    if (!thin.thinner) return FitPass(curves, w, start, nullptr, options, kKineticFitLimits);
    // The thinned pass finds the valley from a rough start at a fraction of
    // the cost; the pass over every point then needs only a step or two.
    const KineticFit first = FitPass(thin.curves, w, start, nullptr, options, kFirstPassLimits);
    if (!first.fitted) return FitPass(curves, w, start, nullptr, options, kKineticFitLimits);
    KineticFit fit = FitPass(curves, w, first.value, &first, options, kKineticFitLimits);
    if (!fit.fitted) fit = FitPass(curves, w, start, nullptr, options, kKineticFitLimits);
    return fit;
}

} // namespace corvella
