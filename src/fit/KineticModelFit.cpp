#include "KineticModelFit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "fit/ModelPhases.h"
#include "fit/SymmetricSolve.h"

namespace corvella {

namespace {

int IndexOf(const KineticModelInfo& info, const char* key) {
    for (size_t j = 0; j < info.parameters.size(); ++j)
        if (std::strcmp(info.parameters[j].key, key) == 0) return static_cast<int>(j);
    return -1;
}

bool ClosedFormFits(KineticModelId model, const KineticModes& modes) {
    return model == KineticModelId::OneToOne && !modes.localRmax && !modes.drift;
}

} // namespace

double KineticModelFit::Value(const char* key) const {
    const int j = IndexOf(KineticModelInfoOf(model), key);
    return j >= 0 && static_cast<size_t>(j) < value.size() ? value[static_cast<size_t>(j)]
                                                           : kNotFitted;
}

double KineticModelFit::Error(const char* key) const {
    const int j = IndexOf(KineticModelInfoOf(model), key);
    return j >= 0 && static_cast<size_t>(j) < error.size() ? error[static_cast<size_t>(j)]
                                                           : kNotFitted;
}

double KineticModelFit::HalfLife() const {
    const double kd = Value("koff");
    return fitted && kd > 0 ? std::log(2.0) / kd : 0.0;
}

double KineticModelFit::HalfLife2() const {
    if (!KineticModelInfoOf(model).secondSite) return 0.0;
    const double kd = Value("koff2");
    return fitted && kd > 0 ? std::log(2.0) / kd : 0.0;
}

KineticModelFit FromOneToOne(const KineticFit& fit, const std::vector<ModelCurve>& curves,
                             const KineticModes& modes) {
    KineticModelFit r;
    r.model = KineticModelId::OneToOne;
    r.fitted = fit.fitted;
    r.status = fit.status;
    r.iterations = fit.iterations;
    r.value = {fit.value.ka, fit.value.kd, fit.value.rmax};
    r.error = {fit.kaError, fit.kdError, fit.rmaxError};
    r.KD = fit.KD;
    r.KDError = fit.KDError;
    r.chisq = fit.chisq;
    r.residualSD = fit.residualSD;
    r.points = fit.points;
    r.parameters = fit.parameters;
    r.curves.resize(curves.size());
    if (!fit.fitted) return r;
    for (size_t k = 0; k < curves.size(); ++k) {
        CurveTerms& c = r.curves[k];
        if (modes.offset && k < fit.offset.size()) {
            c.offset = fit.offset[k];
            c.offsetError = fit.offsetError[k];
        }
        if (modes.bulk && k < fit.bulk.size()) {
            c.bulk = fit.bulk[k];
            c.bulkError = fit.bulkError[k];
        }
    }
    return r;
}

namespace {

// ---------------------------------------------------------------------------
// The point-by-point fit.
//
// Parameters: the model's shared parameters form the border (rate constants
// and, unless Rmax is local, the capacities); each curve has a block of its
// own terms (its capacities when local, offset, bulk shift, drift). A curve's
// points depend only on the border and its own block, so the normal
// equations are block-diagonal with a border, and each step eliminates the
// blocks into the border (a Schur complement): the cost grows with the
// number of curves, not with its cube.
//
// The shared parameters are fitted as x = ln(p / start): relative to their
// starting values, as the 1:1 fit scales them, and positive by
// construction (a rate constant that the data drive towards 0 walks off
// towards minus infinity instead of crossing it, and its error then says it
// is not determined). The standard error of p is p times that of x, which
// is what a fit in p itself gives at the same minimum. The per-curve terms
// are linear, in units of the starting Rmax (drift: per curve duration).

constexpr int kMaxBorder = phases::kMaxParameters;
constexpr int kMaxBlock = 5; // two capacities, offset, bulk, drift
constexpr int kMaxLocal = kMaxBorder + kMaxBlock;
// Functions of tau a phase's response and derivatives are made of.
constexpr int kMaxFunctions = 2 + phases::PhaseSum::kMaxTerms * (phases::PhaseSum::kMaxDegree + 2);
constexpr int kThinPoints = 150;
constexpr FitLimits kFirstPassLimits{100, 1e-4, kKineticFitLimits.errorText};
// ln of the furthest a shared parameter may move from its start (1e20).
constexpr double kLogRange = 46;
// ln of the largest factor a shared parameter may change by in one step
// (about 7).
constexpr double kMaxLogStep = 2.0;
// How well a step's decrease must match the quadratic model's prediction
// (their ratio) for the model to be trusted about the next step.
constexpr double kTrustedRatio = 0.75;
// The decrease of chisq, as a share of the residual variance, below which
// a reported fit need not take another step.
constexpr double kNegligibleShare = 1e-4;
// The damping a fit from a start begins with.
constexpr double kFirstDamping = 1e-3;

bool Positive(double x) {
    return std::isfinite(x) && x > 0;
}

bool UsableProfile(const ConcentrationProfile& p) {
    if (p.start.empty() || p.start.size() != p.conc.size()) return false;
    for (size_t k = 0; k < p.start.size(); ++k) {
        if (!std::isfinite(p.start[k]) || !(p.conc[k] >= 0) || !std::isfinite(p.conc[k]))
            return false;
        if (k > 0 && p.start[k] < p.start[k - 1]) return false;
    }
    return true;
}

// A stretch of a curve's points in one phase, the bulk term on or off
// throughout.
struct Group {
    int phase = 0;
    int begin = 0, end = 0;
    bool injecting = false;
};

// The points of one curve that the fit uses (from its profile start on).
struct Series {
    std::vector<Group> groups;
    std::vector<double> phaseSpan; // per phase: the last point's time after its start (0: none)
    size_t index = 0;              // in the curves given
    const ConcentrationProfile* profile = nullptr;
    const double* t = nullptr;
    const double* y = nullptr;
    int n = 0;
    std::vector<double> ownT, ownY; // a thinned copy's points
    std::vector<unsigned char> injecting;
    double span = 1; // time from the profile start to the last point (> 0)
    // Slots in the curve's block, -1 when not fitted.
    int cap[2] = {-1, -1};
    int offset = -1, bulk = -1, drift = -1;
    int size = 0;
};

struct Layout {
    const KineticModel* model = nullptr;
    int np = 0;
    int nb = 0;
    int border[kMaxBorder] = {};   // model parameter of each border slot
    int slotOf[kMaxBorder] = {};   // border slot of each model parameter, -1 when local
    int caps = 0;                  // capacities per curve when local
    int capParam[2] = {-1, -1};    // their model parameters
    double start[kMaxBorder] = {}; // the model parameters' starting values
    double unit = 1;               // RU scale of the per-curve terms
};

// Where the fit stands: border values and each curve's block.
struct Point {
    std::vector<double> x;     // nb
    std::vector<double> block; // curves * kMaxBlock
};

// The normal equations at a point.
struct Normals {
    double chisq = 0;
    double Hbb[kMaxBorder][kMaxBorder] = {};
    double gb[kMaxBorder] = {};
    std::vector<double> Hcc; // curves * kMaxBlock^2
    std::vector<double> Hcb; // curves * kMaxBlock * kMaxBorder
    std::vector<double> gc;  // curves * kMaxBlock
    // With a KD held: how the held slot follows the other border slots
    // (d x_held = sum of w[a] d x_a) at this point.
    double w[kMaxBorder] = {};
};

struct Scratch {
    std::vector<double> r, dr;
};

// Where an earlier start ended: its shared parameters as ln p, the curvature
// of chisq over them there, its chisq and residual variance. A later start
// that comes within two standard errors of it, no better than it, is on its
// way into the same minimum and is not followed further.
struct Landmark {
    int nb = 0;
    double lnp[kMaxBorder] = {};
    double H[kMaxBorder][kMaxBorder] = {};
    double chisq = 0;
    double variance = 0;
};
// The distance from a landmark (in standard errors) within which a start
// joins it.
constexpr double kJoinDistance = 2.0;

class PointwiseFit {
  public:
    PointwiseFit(const Layout& layout, std::vector<Series>& series,
                 ResponsePrecision precision = ResponsePrecision::Fine)
        : L_(layout), S_(series), precision_(precision),
          expansion_(dynamic_cast<const phases::PhaseExpansion*>(layout.model)) {}

    // Holds border slot `slot` while fitting: at x = `target` (ln of the
    // value over its start), or with `site` > 0 so that the model's KD of
    // that site is exp(target) (the slot is then that site's kd, which KD is
    // proportional to). A slot < 0 releases it.
    void Hold(int slot, int site, double target) {
        held_ = slot;
        heldSite_ = site;
        heldTarget_ = target;
    }
    // Puts P on the held value exactly.
    void Project(Point& P) const {
        if (held_ < 0 || S_.empty()) return;
        double& x = P.x[static_cast<size_t>(held_)];
        if (heldSite_ <= 0) {
            x = heldTarget_;
            return;
        }
        double p[kMaxBorder];
        Parameters(P, 0, p);
        const double kd = L_.model->KD(p, heldSite_, nullptr);
        if (kd > 0 && std::isfinite(kd)) x += heldTarget_ - std::log(kd);
    }

    // The model parameters of curve k at point P.
    void Parameters(const Point& P, size_t k, double* p) const {
        for (int j = 0; j < L_.np; ++j) {
            const int b = L_.slotOf[j];
            p[j] = b >= 0 ? L_.start[j] * std::exp(P.x[static_cast<size_t>(b)]) : 0.0;
        }
        for (int c = 0; c < L_.caps; ++c)
            if (S_[k].cap[c] >= 0)
                p[L_.capParam[c]] = P.block[k * kMaxBlock + static_cast<size_t>(S_[k].cap[c])] *
                                    L_.start[L_.capParam[c]];
    }
    // The scale of block slot s of curve k: the term's value per unit.
    double BlockScale(size_t k, int s) const {
        const Series& c = S_[k];
        for (int m = 0; m < L_.caps; ++m)
            if (c.cap[m] == s) return L_.start[L_.capParam[m]];
        if (s == c.drift) return L_.unit / c.span;
        return L_.unit;
    }
    double Term(const Point& P, size_t k, int s) const {
        return s < 0 ? 0.0 : P.block[k * kMaxBlock + static_cast<size_t>(s)] * BlockScale(k, s);
    }

    // One curve's share of the normal equations over its local parameters
    // (the border, then its block).
    struct Local {
        double H[kMaxLocal][kMaxLocal] = {};
        double g[kMaxLocal] = {};
        double chi = 0;
    };

    // Point by point through the model's response and derivatives.
    bool CurveByPoints(const Point& P, size_t k, Local& loc) {
        const Series& c = S_[k];
        const int nb = L_.nb, np = L_.np;
        double p[kMaxBorder];
        Parameters(P, k, p);
        scratch_.r.resize(static_cast<size_t>(c.n));
        scratch_.dr.resize(static_cast<size_t>(c.n) * static_cast<size_t>(np));
        if (!L_.model->Response(p, *c.profile, c.t, c.n, scratch_.r.data(), scratch_.dr.data(),
                                precision_))
            return false;
        // Derivative factors of the local parameters: border slots by ln p,
        // capacities by their unit, the linear terms.
        const int m = nb + c.size;
        double capScale[2] = {0, 0};
        for (int q = 0; q < L_.caps; ++q)
            if (c.cap[q] >= 0) capScale[q] = BlockScale(k, c.cap[q]);
        const double offset = Term(P, k, c.offset), bulk = Term(P, k, c.bulk),
                     drift = Term(P, k, c.drift);
        const double unit = L_.unit, driftUnit = L_.unit / c.span;
        const double start = c.profile->Start();
        double d[kMaxLocal] = {};
        for (int i = 0; i < c.n; ++i) {
            const double* dri =
                scratch_.dr.data() + static_cast<size_t>(i) * static_cast<size_t>(np);
            const double tau = c.t[i] - start;
            const bool inj = c.injecting[static_cast<size_t>(i)] != 0;
            const double f =
                scratch_.r[static_cast<size_t>(i)] + offset + (inj ? bulk : 0.0) + drift * tau;
            const double res = c.y[i] - f;
            loc.chi += res * res;
            for (int b = 0; b < nb; ++b)
                d[b] = dri[L_.border[b]] * p[L_.border[b]];
            for (int q = 0; q < L_.caps; ++q)
                if (c.cap[q] >= 0) d[nb + c.cap[q]] = dri[L_.capParam[q]] * capScale[q];
            if (c.offset >= 0) d[nb + c.offset] = unit;
            if (c.bulk >= 0) d[nb + c.bulk] = inj ? unit : 0.0;
            if (c.drift >= 0) d[nb + c.drift] = tau * driftUnit;
            for (int a = 0; a < m; ++a) {
                loc.g[a] += d[a] * res;
                const double da = d[a];
                for (int b = 0; b <= a; ++b)
                    loc.H[a][b] += da * d[b];
            }
        }
        return std::isfinite(loc.chi);
    }

    // From moments: within a stretch of one phase where the bulk term is on
    // or off throughout, the model and every derivative are combinations of
    // a few functions of tau (1, tau, tau^k exp(lambda tau)), so the sums
    // over the points reduce to the Gram matrix of those functions and their
    // products with the data, as the 1:1 closed form does it. The
    // exponentials are stepped from point to point on evenly spaced times.
    bool CurveByMoments(const Point& P, size_t k, Local& loc) {
        using phases::PhaseSum;
        const Series& c = S_[k];
        const int nb = L_.nb, m = nb + c.size;
        double p[kMaxBorder];
        Parameters(P, k, p);
        sums_.resize(c.profile->start.size());
        if (!expansion_->ExpandPhases(p, *c.profile, c.phaseSpan.data(), sums_.data()))
            return false;
        double capScale[2] = {0, 0};
        for (int q = 0; q < L_.caps; ++q)
            if (c.cap[q] >= 0) capScale[q] = BlockScale(k, c.cap[q]);
        const double offset = Term(P, k, c.offset), bulk = Term(P, k, c.bulk),
                     drift = Term(P, k, c.drift);
        const double unit = L_.unit, driftUnit = L_.unit / c.span;
        const double start = c.profile->Start();
        for (const Group& grp : c.groups) {
            const PhaseSum& ps = sums_[static_cast<size_t>(grp.phase)];
            const double t0 = c.profile->start[static_cast<size_t>(grp.phase)];
            // The functions: 1, tau (with a drift), then per term tau^k e for
            // k up to one above its degree (the derivative by its rate).
            int nf = 0;
            const int one = nf++;
            const int lin = c.drift >= 0 ? nf++ : -1;
            int base[PhaseSum::kMaxTerms];
            for (int t = 0; t < ps.terms; ++t) {
                base[t] = nf;
                nf += ps.degree[t] + 2;
            }
            if (nf > kMaxFunctions) return false;
            double G[kMaxFunctions][kMaxFunctions] = {};
            double dy[kMaxFunctions] = {};
            double syy = 0;
            if (!Moments(c, grp, ps, t0, lin >= 0, base, nf, G, dy, syy)) return false;
            for (int a = 0; a < nf; ++a)
                for (int b = 0; b < a; ++b)
                    G[b][a] = G[a][b];
            // The model and each local derivative as coefficients on the
            // functions.
            double w[kMaxFunctions] = {};
            double cf[kMaxLocal][kMaxFunctions] = {};
            w[one] = ps.c.v + offset + (grp.injecting ? bulk : 0.0) + drift * (t0 - start);
            if (lin >= 0) w[lin] = drift;
            for (int t = 0; t < ps.terms; ++t)
                for (int e = 0; e <= ps.degree[t]; ++e)
                    w[base[t] + e] = ps.poly[t][e].v;
            auto derivative = [&](int j, double scale, double* out) {
                out[one] = ps.c.d[j] * scale;
                for (int t = 0; t < ps.terms; ++t) {
                    const int deg = ps.degree[t];
                    for (int e = 0; e <= deg + 1; ++e) {
                        double v = e <= deg ? ps.poly[t][e].d[j] : 0.0;
                        if (e >= 1) v += ps.poly[t][e - 1].v * ps.lambda[t].d[j];
                        out[base[t] + e] = v * scale;
                    }
                }
            };
            for (int b = 0; b < nb; ++b)
                derivative(L_.border[b], p[L_.border[b]], cf[b]);
            for (int q = 0; q < L_.caps; ++q)
                if (c.cap[q] >= 0) derivative(L_.capParam[q], capScale[q], cf[nb + c.cap[q]]);
            if (c.offset >= 0) cf[nb + c.offset][one] = unit;
            if (c.bulk >= 0 && grp.injecting) cf[nb + c.bulk][one] = unit;
            if (c.drift >= 0) {
                cf[nb + c.drift][one] = driftUnit * (t0 - start);
                cf[nb + c.drift][lin] = driftUnit;
            }
            AddFromMoments(G, dy, syy, w, cf, nf, m, loc);
        }
        return std::isfinite(loc.chi);
    }

    // One group's share from the Gram matrix G (full), the data products dy
    // and sum of squares syy of its functions, the model's coefficients w
    // and each of the m local derivatives' coefficients cf on them:
    // residual products rv = dy - G w, chisq = syy - w.(dy + rv),
    // gradient cf.rv, curvature cf G cf^T.
    static void AddFromMoments(const double (*G)[kMaxFunctions], const double* dy, double syy,
                               const double* w, const double (*cf)[kMaxFunctions], int nf, int m,
                               Local& loc) {
        double rv[kMaxFunctions];
        double chi = syy;
        for (int a = 0; a < nf; ++a) {
            double v = dy[a];
            for (int b = 0; b < nf; ++b)
                v -= G[a][b] * w[b];
            rv[a] = v;
        }
        for (int a = 0; a < nf; ++a)
            chi -= w[a] * (dy[a] + rv[a]);
        // The sums cannot cancel below zero by more than their rounding.
        loc.chi += std::max(chi, 0.0);
        for (int a = 0; a < m; ++a) {
            double v = 0;
            for (int f = 0; f < nf; ++f)
                v += cf[a][f] * rv[f];
            loc.g[a] += v;
            double Gc[kMaxFunctions];
            for (int f = 0; f < nf; ++f) {
                double x = 0;
                for (int h = 0; h < nf; ++h)
                    x += G[f][h] * cf[a][h];
                Gc[f] = x;
            }
            for (int b = 0; b <= a; ++b) {
                double x = 0;
                for (int f = 0; f < nf; ++f)
                    x += cf[b][f] * Gc[f];
                loc.H[a][b] += x;
            }
        }
    }

    // The Gram matrix (lower triangle) and data products of the functions
    // over the group's points. The count of functions is a template
    // argument so that the sums stay in registers.
    template <int NF>
    static void MomentsOf(const Series& c, const Group& grp, const phases::PhaseSum& ps, double t0,
                          bool linear, const int* base, double (*G)[kMaxFunctions], double* dy,
                          double& syy) {
        constexpr int kAnchorEvery = 64;
        constexpr int kTerms = phases::PhaseSum::kMaxTerms;
        double e[kTerms] = {}, ratio[kTerms] = {};
        double h = -1;
        double g[NF * (NF + 1) / 2] = {};
        double d[NF] = {};
        double yy = 0;
        double f[kMaxFunctions];
        const int terms = ps.terms;
        double lambda[kTerms];
        int degree[kTerms];
        for (int t = 0; t < terms; ++t) {
            lambda[t] = ps.lambda[t].v;
            degree[t] = ps.degree[t];
        }
        for (int i = grp.begin; i < grp.end; ++i) {
            const double tau = c.t[i] - t0;
            const double step = i > grp.begin ? c.t[i] - c.t[i - 1] : -1.0;
            const bool even = step > 0 && std::fabs(step - h) <= 1e-9 * h;
            const bool stepped = even && (i - grp.begin) % kAnchorEvery != 0;
            if (step > 0 && !even) {
                h = step;
                for (int t = 0; t < terms; ++t)
                    ratio[t] = std::exp(lambda[t] * h);
            }
            f[0] = 1;
            if (linear) f[1] = tau;
            for (int t = 0; t < terms; ++t) {
                if (stepped) {
                    e[t] *= ratio[t];
                } else {
                    const double x = lambda[t] * tau;
                    e[t] = x < -745 ? 0.0 : std::exp(x);
                }
                double v = e[t];
                for (int q = 0; q <= degree[t] + 1; ++q) {
                    f[base[t] + q] = v;
                    v *= tau;
                }
            }
            const double y = c.y[i];
            yy += y * y;
            // Unrolled, the sums stay in registers rather than going to
            // memory and back on every point.
            int n = 0;
#pragma GCC unroll 16
            for (int a = 0; a < NF; ++a) {
                d[a] += y * f[a];
#pragma GCC unroll 16
                for (int b = 0; b <= a; ++b)
                    g[n++] += f[a] * f[b];
            }
        }
        int n = 0;
        for (int a = 0; a < NF; ++a) {
            dy[a] = d[a];
            for (int b = 0; b <= a; ++b)
                G[a][b] = g[n++];
        }
        syy = yy;
    }

    // The common case, every term a plain exponential: functions 1, [tau],
    // then e_t and tau e_t per term, all in registers.
    template <int TERMS, bool LINEAR>
    static void PlainMoments(const Series& c, const Group& grp, const phases::PhaseSum& ps,
                             double t0, double (*G)[kMaxFunctions], double* dy, double& syy) {
        constexpr int NF = 1 + LINEAR + 2 * TERMS;
        constexpr int kAnchorEvery = 64;
        double e[TERMS] = {}, ratio[TERMS] = {}, lambda[TERMS];
        for (int t = 0; t < TERMS; ++t)
            lambda[t] = ps.lambda[t].v;
        double h = -1;
        double g[NF * (NF + 1) / 2] = {};
        double d[NF] = {};
        double yy = 0;
        for (int i = grp.begin; i < grp.end; ++i) {
            const double tau = c.t[i] - t0;
            const double step = i > grp.begin ? c.t[i] - c.t[i - 1] : -1.0;
            const bool even = step > 0 && std::fabs(step - h) <= 1e-9 * h;
            const bool stepped = even && (i - grp.begin) % kAnchorEvery != 0;
            if (step > 0 && !even) {
                h = step;
                for (int t = 0; t < TERMS; ++t)
                    ratio[t] = std::exp(lambda[t] * h);
            }
            double f[NF];
            f[0] = 1;
            if constexpr (LINEAR) f[1] = tau;
            for (int t = 0; t < TERMS; ++t) {
                if (stepped) {
                    e[t] *= ratio[t];
                } else {
                    const double x = lambda[t] * tau;
                    e[t] = x < -745 ? 0.0 : std::exp(x);
                }
                f[1 + LINEAR + 2 * t] = e[t];
                f[2 + LINEAR + 2 * t] = e[t] * tau;
            }
            const double y = c.y[i];
            yy += y * y;
            // Unrolled, the sums stay in registers rather than going to
            // memory and back on every point.
            int n = 0;
#pragma GCC unroll 16
            for (int a = 0; a < NF; ++a) {
                d[a] += y * f[a];
#pragma GCC unroll 16
                for (int b = 0; b <= a; ++b)
                    g[n++] += f[a] * f[b];
            }
        }
        int n = 0;
        for (int a = 0; a < NF; ++a) {
            dy[a] = d[a];
            for (int b = 0; b <= a; ++b)
                G[a][b] = g[n++];
        }
        syy = yy;
    }

    static bool Moments(const Series& c, const Group& grp, const phases::PhaseSum& ps, double t0,
                        bool linear, const int* base, int nf, double (*G)[kMaxFunctions],
                        double* dy, double& syy) {
        bool plain = ps.terms >= 1 && ps.terms <= 2;
        for (int t = 0; t < ps.terms; ++t)
            plain = plain && ps.degree[t] == 0;
        if (plain) {
            if (ps.terms == 1 && linear) PlainMoments<1, true>(c, grp, ps, t0, G, dy, syy);
            if (ps.terms == 1 && !linear) PlainMoments<1, false>(c, grp, ps, t0, G, dy, syy);
            if (ps.terms == 2 && linear) PlainMoments<2, true>(c, grp, ps, t0, G, dy, syy);
            if (ps.terms == 2 && !linear) PlainMoments<2, false>(c, grp, ps, t0, G, dy, syy);
            return true;
        }
        switch (nf) {
        case 3:
            MomentsOf<3>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 4:
            MomentsOf<4>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 5:
            MomentsOf<5>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 6:
            MomentsOf<6>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 7:
            MomentsOf<7>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 8:
            MomentsOf<8>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 9:
            MomentsOf<9>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        case 10:
            MomentsOf<10>(c, grp, ps, t0, linear, base, G, dy, syy);
            return true;
        }
        return false;
    }

    // The normal equations at P; false when the model cannot be evaluated.
    bool Evaluate(const Point& P, Normals& N) {
        const size_t curves = S_.size();
        const int nb = L_.nb;
        N.chisq = 0;
        for (auto& row : N.Hbb)
            for (double& v : row)
                v = 0;
        for (double& v : N.gb)
            v = 0;
        N.Hcc.assign(curves * kMaxBlock * kMaxBlock, 0.0);
        N.Hcb.assign(curves * kMaxBlock * kMaxBorder, 0.0);
        N.gc.assign(curves * kMaxBlock, 0.0);
        for (size_t k = 0; k < curves; ++k) {
            const Series& c = S_[k];
            Local loc;
            const bool ok = expansion_ ? CurveByMoments(P, k, loc) : CurveByPoints(P, k, loc);
            if (!ok) return false;
            const double chi = loc.chi;
            const auto& H = loc.H;
            const auto& g = loc.g;
            if (!std::isfinite(chi)) return false;
            N.chisq += chi;
            for (int a = 0; a < nb; ++a) {
                N.gb[a] += g[a];
                for (int b = 0; b <= a; ++b)
                    N.Hbb[a][b] += H[a][b];
            }
            double* Hcc = N.Hcc.data() + k * kMaxBlock * kMaxBlock;
            double* Hcb = N.Hcb.data() + k * kMaxBlock * kMaxBorder;
            double* gc = N.gc.data() + k * kMaxBlock;
            for (int a = 0; a < c.size; ++a) {
                gc[a] = g[nb + a];
                for (int b = 0; b <= a; ++b)
                    Hcc[a * kMaxBlock + b] = Hcc[b * kMaxBlock + a] = H[nb + a][nb + b];
                for (int b = 0; b < nb; ++b)
                    Hcb[a * kMaxBorder + b] = H[nb + a][b];
            }
        }
        for (int a = 0; a < nb; ++a)
            for (int b = 0; b < a; ++b)
                N.Hbb[b][a] = N.Hbb[a][b];
        FollowHeld(P, N);
        return std::isfinite(N.chisq);
    }

    // With a KD held, d ln KD = 0: the held kd moves by
    // -sum over a of (dKD/dp_a p_a / KD) dx_a.
    void FollowHeld(const Point& P, Normals& N) const {
        for (double& v : N.w)
            v = 0;
        if (held_ < 0 || heldSite_ <= 0 || S_.empty()) return;
        double p[kMaxBorder], grad[kMaxBorder] = {};
        Parameters(P, 0, p);
        const double kd = L_.model->KD(p, heldSite_, grad);
        if (!(kd > 0) || !std::isfinite(kd)) return;
        for (int a = 0; a < L_.nb; ++a)
            if (a != held_) N.w[a] = -grad[L_.border[a]] * p[L_.border[a]] / kd;
    }

    // The step of damping lambda (lambda = 0: none) from N into step; with
    // covBorder / varBlock, the covariance of the border and the variances
    // of the blocks (of the undamped system).
    void Solve(const Normals& N, double lambda, Point& step, double* covBorder,
               std::vector<double>* varBlock) {
        const int nb = L_.nb;
        const size_t curves = S_.size();
        double Sm[kMaxBorder * kMaxBorder];
        double rhs[kMaxBorder];
        for (int a = 0; a < nb; ++a) {
            rhs[a] = N.gb[a];
            for (int b = 0; b < nb; ++b)
                Sm[a * nb + b] = N.Hbb[a][b] * (a == b ? 1 + lambda : 1.0);
        }
        // Per curve, A^-1 B and A^-1 g of the damped block.
        aib_.assign(curves * kMaxBlock * kMaxBorder, 0.0);
        aig_.assign(curves * kMaxBlock, 0.0);
        if (varBlock) varBlock->assign(curves * kMaxBlock, 0.0);
        for (size_t k = 0; k < curves; ++k) {
            const int nc = S_[k].size;
            if (nc == 0) continue;
            const double* Hcc = N.Hcc.data() + k * kMaxBlock * kMaxBlock;
            const double* Hcb = N.Hcb.data() + k * kMaxBlock * kMaxBorder;
            double A[kMaxBlock * kMaxBlock];
            for (int a = 0; a < nc; ++a)
                for (int b = 0; b < nc; ++b)
                    A[a * kMaxBlock + b] = Hcc[a * kMaxBlock + b] * (a == b ? 1 + lambda : 1.0);
            SymmetricSolve ldl;
            ldl.Factor(A, kMaxBlock, nc);
            double* X = aib_.data() + k * kMaxBlock * kMaxBorder;
            for (int b = 0; b < nb; ++b) {
                double col[kMaxBlock];
                for (int a = 0; a < nc; ++a)
                    col[a] = Hcb[a * kMaxBorder + b];
                ldl.Solve(col);
                for (int a = 0; a < nc; ++a)
                    X[a * kMaxBorder + b] = col[a];
            }
            double* y = aig_.data() + k * kMaxBlock;
            for (int a = 0; a < nc; ++a)
                y[a] = N.gc[k * kMaxBlock + static_cast<size_t>(a)];
            ldl.Solve(y);
            // S -= B^T A^-1 B, rhs -= B^T A^-1 g.
            for (int a = 0; a < nb; ++a) {
                for (int m = 0; m < nc; ++m)
                    rhs[a] -= Hcb[m * kMaxBorder + a] * y[m];
                for (int b = 0; b < nb; ++b) {
                    double s = 0;
                    for (int m = 0; m < nc; ++m)
                        s += Hcb[m * kMaxBorder + a] * X[m * kMaxBorder + b];
                    Sm[a * nb + b] -= s;
                }
            }
            if (varBlock) {
                double inv[kMaxBlock * kMaxBlock];
                ldl.Inverse(inv, kMaxBlock);
                for (int a = 0; a < nc; ++a)
                    (*varBlock)[k * kMaxBlock + static_cast<size_t>(a)] = inv[a * kMaxBlock + a];
            }
        }
        if (held_ >= 0) ConstrainBorder(N, Sm, rhs);
        SymmetricSolve border;
        border.Factor(Sm, nb, nb);
        double db[kMaxBorder];
        for (int a = 0; a < nb; ++a)
            db[a] = rhs[a];
        border.Solve(db);
        if (held_ >= 0) {
            // The held slot follows the others (or stays).
            double v = 0;
            for (int a = 0; a < nb; ++a)
                if (a != held_) v += N.w[a] * db[a];
            db[held_] = v;
        }
        step.x.assign(static_cast<size_t>(nb), 0.0);
        for (int a = 0; a < nb; ++a)
            step.x[static_cast<size_t>(a)] = db[a];
        step.block.assign(curves * kMaxBlock, 0.0);
        for (size_t k = 0; k < curves; ++k) {
            const int nc = S_[k].size;
            const double* X = aib_.data() + k * kMaxBlock * kMaxBorder;
            const double* y = aig_.data() + k * kMaxBlock;
            for (int a = 0; a < nc; ++a) {
                double v = y[a];
                for (int b = 0; b < nb; ++b)
                    v -= X[a * kMaxBorder + b] * db[b];
                step.block[k * kMaxBlock + static_cast<size_t>(a)] = v;
            }
        }
        if (!covBorder) return;
        border.Inverse(covBorder, kMaxBorder);
        // A block's variance: diag(A^-1 + (A^-1 B) S^-1 (A^-1 B)^T).
        if (varBlock)
            for (size_t k = 0; k < curves; ++k) {
                const int nc = S_[k].size;
                const double* X = aib_.data() + k * kMaxBlock * kMaxBorder;
                for (int a = 0; a < nc; ++a) {
                    double v = 0;
                    for (int b = 0; b < nb; ++b)
                        for (int e = 0; e < nb; ++e)
                            v += X[a * kMaxBorder + b] * covBorder[b * kMaxBorder + e] *
                                 X[a * kMaxBorder + e];
                    double& out = (*varBlock)[k * kMaxBlock + static_cast<size_t>(a)];
                    // A dropped term keeps its 0: no variance, no error.
                    if (out > 0) out += v;
                }
            }
    }

    // The border system in the free slots: with x = M y, where M is the
    // identity but for the held slot's row (w) and column (0), the system
    // becomes M' S M y = M' rhs, and the held slot's equation y = 0.
    void ConstrainBorder(const Normals& N, double* Sm, double* rhs) const {
        const int nb = L_.nb, h = held_;
        double M[kMaxBorder][kMaxBorder] = {};
        for (int a = 0; a < nb; ++a)
            if (a != h) M[a][a] = 1;
        for (int b = 0; b < nb; ++b)
            if (b != h) M[h][b] = N.w[b];
        double SM[kMaxBorder][kMaxBorder] = {};
        for (int a = 0; a < nb; ++a)
            for (int b = 0; b < nb; ++b) {
                double v = 0;
                for (int c = 0; c < nb; ++c)
                    v += Sm[a * nb + c] * M[c][b];
                SM[a][b] = v;
            }
        double r[kMaxBorder];
        for (int a = 0; a < nb; ++a) {
            double v = 0;
            for (int c = 0; c < nb; ++c)
                v += M[c][a] * rhs[c];
            r[a] = v;
            for (int b = 0; b < nb; ++b) {
                double x = 0;
                for (int c = 0; c < nb; ++c)
                    x += M[c][a] * SM[c][b];
                Sm[a * nb + b] = x;
            }
        }
        for (int a = 0; a < nb; ++a) {
            Sm[h * nb + a] = Sm[a * nb + h] = 0;
            rhs[a] = r[a];
        }
        Sm[h * nb + h] = 1;
        rhs[h] = 0;
    }

    // Levenberg-Marquardt from P to convergence: damping on the diagonal,
    // raised tenfold after a step that does not lower chisq and lowered
    // tenfold after one that does, ending when an accepted step lowers it by
    // at most limits.tolerance relative.
    //
    // `lambda` is the damping to begin with and receives the last one, so
    // that a pass on every point carries on from a pass on a thinned copy
    // with the damping that suited it. With `seen`, `arrived` says whether
    // the fit stopped because it came close to one of those earlier minima
    // (its own would be the same).
    //
    // A pass that only seeds another (`seeding`: on a thinned copy, with
    // rough responses where they are integrated) also stops once the next
    // step promises no more than limits.tolerance relative; a pass whose result is reported only once it promises no
    // more than kNegligibleShare of the residual variance, which leaves the
    // parameters within a hundredth of their standard errors of the minimum.
    FitRun Iterate(Point& P, Normals& N, const FitLimits& limits, bool seeding, double& lambda,
                   const std::vector<Landmark>* seen, bool& arrived) {
        FitRun run;
        arrived = false;
        long long points = 0;
        int parameters = L_.nb;
        for (const Series& c : S_) {
            points += c.n;
            parameters += c.size;
        }
        const double dof = static_cast<double>(std::max(1LL, points - parameters));
        auto settle = [&](double chisq) {
            return seeding ? limits.tolerance * chisq : kNegligibleShare * chisq / dof;
        };
        Project(P);
        if (!Evaluate(P, N)) {
            run.status = FitStatus::Singular;
            return run;
        }
        double grow = 2;
        Point step, trial;
        Normals T;
        while (run.iterations < limits.iterationCap) {
            if (N.chisq == 0) {
                run.status = FitStatus::Converged;
                return run;
            }
            Solve(N, lambda, step, nullptr, nullptr);
            // No shared parameter moves by more than a factor kMaxFactor in
            // one step: far beyond that the linearisation says nothing, and
            // a step into a cliff of the valley only costs an evaluation.
            double longest = 0;
            for (double v : step.x)
                longest = std::max(longest, std::fabs(v));
            const double shrink = longest > kMaxLogStep ? kMaxLogStep / longest : 1.0;
            trial.x.resize(P.x.size());
            for (size_t a = 0; a < P.x.size(); ++a)
                trial.x[a] = std::clamp(P.x[a] + shrink * step.x[a], -kLogRange, kLogRange);
            trial.block.resize(P.block.size());
            for (size_t a = 0; a < P.block.size(); ++a)
                trial.block[a] = P.block[a] + shrink * step.block[a];
            Project(trial);
            ++run.iterations;
            const bool evaluated = Evaluate(trial, T);
            if (evaluated && T.chisq < N.chisq) {
                // A shortened step that gains little says nothing about being
                // near the minimum, unless the whole step promised little too.
                const double small = limits.tolerance * T.chisq;
                const bool done =
                    (N.chisq - T.chisq) <= small &&
                    (shrink == 1.0 || PredictedDecrease(N, step, lambda, 1.0) <= small);
                // How well the quadratic model predicted the decrease sets
                // the next damping (Nielsen's rule): a plain tenfold up and
                // down makes the fit zigzag along the curved valleys of the
                // richer models.
                const double predicted = PredictedDecrease(N, step, lambda, shrink);
                const double rho = predicted > 0 ? (N.chisq - T.chisq) / predicted : 1.0;
                const double f = 2 * rho - 1;
                lambda = std::max(lambda * std::max(1.0 / 3, 1 - f * f * f), 1e-12);
                grow = 2;
                std::swap(P, trial);
                std::swap(N, T);
                if (done || (rho >= kTrustedRatio && Settled(N, settle(N.chisq)))) {
                    run.status = FitStatus::Converged;
                    return run;
                }
                if (seen && std::any_of(seen->begin(), seen->end(),
                                        [&](const Landmark& m) { return Near(P, N.chisq, m); })) {
                    arrived = true;
                    run.status = FitStatus::Converged;
                    return run;
                }
            } else {
                lambda *= grow;
                grow *= 2;
                // No step however short lowers chisq: P is the minimum to
                // rounding.
                if (lambda >= 1e20) {
                    run.status = FitStatus::Converged;
                    return run;
                }
            }
        }
        run.status = FitStatus::IterationCap;
        return run;
    }

    // The landmark of the minimum at P with normal equations N. Its
    // curvature is that of the shared parameters with the curves' own terms
    // following them (the inverse of their covariance), or, where a shared
    // parameter is not determined, with those terms held.
    Landmark MarkOf(const Point& P, const Normals& N, long long points, int parameters) {
        Landmark m;
        m.nb = L_.nb;
        double cov[kMaxBorder * kMaxBorder] = {}, inv[kMaxBorder * kMaxBorder] = {};
        Point unused;
        Solve(N, 0.0, unused, cov, nullptr);
        SymmetricSolve marginal;
        marginal.Factor(cov, kMaxBorder, L_.nb);
        const bool determined = !marginal.AnyDropped();
        if (determined) marginal.Inverse(inv, kMaxBorder);
        for (int a = 0; a < L_.nb; ++a) {
            m.lnp[a] = std::log(L_.start[L_.border[a]]) + P.x[static_cast<size_t>(a)];
            for (int b = 0; b < L_.nb; ++b)
                m.H[a][b] = determined ? inv[a * kMaxBorder + b] : N.Hbb[a][b];
        }
        m.chisq = N.chisq;
        m.variance = N.chisq / static_cast<double>(std::max(1LL, points - parameters));
        return m;
    }

  private:
    // Whether the full Gauss-Newton step from normal equations N promises
    // to lower chisq by at most `small`, after a step the quadratic model
    // predicted well. Stopping here saves the evaluation of a last step
    // that would change nothing that is reported.
    bool Settled(const Normals& N, double small) {
        Point gn;
        Solve(N, 0.0, gn, nullptr, nullptr);
        for (double v : gn.x)
            if (!(std::fabs(v) <= kMaxLogStep)) return false;
        const double promised = PredictedDecrease(N, gn, 0.0, 1.0);
        return std::isfinite(promised) && promised <= small;
    }

    // Whether P, with chisq no lower than the landmark's by a residual
    // variance, lies within kJoinDistance standard errors of its minimum:
    // (ln p - ln p*)' H (ln p - ln p*) <= (k s)^2 with the landmark's
    // curvature.
    bool Near(const Point& P, double chisq, const Landmark& m) const {
        if (m.nb != L_.nb || !(m.variance > 0) || chisq < m.chisq - m.variance) return false;
        double d[kMaxBorder];
        for (int a = 0; a < L_.nb; ++a)
            d[a] = std::log(L_.start[L_.border[a]]) + P.x[static_cast<size_t>(a)] - m.lnp[a];
        double q = 0;
        for (int a = 0; a < L_.nb; ++a)
            for (int b = 0; b < L_.nb; ++b)
                q += d[a] * m.H[a][b] * d[b];
        return std::isfinite(q) && q <= kJoinDistance * kJoinDistance * m.variance;
    }

    // The decrease of chisq that the linearised model promises for the
    // step solved at damping lambda, taken `fraction` of the way:
    // 2 f d.g - f^2 d.H.d, where d.H.d = d.g - lambda d.diag(H).d.
    double PredictedDecrease(const Normals& N, const Point& step, double lambda,
                             double fraction) const {
        double dg = 0, dDd = 0;
        for (int a = 0; a < L_.nb; ++a) {
            const double d = step.x[static_cast<size_t>(a)];
            dg += d * N.gb[a];
            dDd += N.Hbb[a][a] * d * d;
        }
        for (size_t k = 0; k < S_.size(); ++k)
            for (int a = 0; a < S_[k].size; ++a) {
                const size_t i = k * kMaxBlock + static_cast<size_t>(a);
                const double d = step.block[i];
                dg += d * N.gc[i];
                dDd += N.Hcc[k * kMaxBlock * kMaxBlock + static_cast<size_t>(a * kMaxBlock + a)] *
                       d * d;
            }
        return 2 * fraction * dg - fraction * fraction * (dg - lambda * dDd);
    }

    const Layout& L_;
    std::vector<Series>& S_;
    ResponsePrecision precision_;
    int held_ = -1, heldSite_ = 0;
    double heldTarget_ = 0;
    Scratch scratch_;
    const phases::PhaseExpansion* expansion_ = nullptr;
    std::vector<phases::PhaseSum> sums_;
    std::vector<double> aib_, aig_;
};

// The curves the fit can use, with their per-curve slots; `keep` > 0 thins
// each to about that many points.
std::vector<Series> MakeSeries(const std::vector<ModelCurve>& curves, const KineticModes& modes,
                               int caps, int keep) {
    std::vector<Series> out;
    for (size_t k = 0; k < curves.size(); ++k) {
        const ModelCurve& in = curves[k];
        const KineticCurve& pts = in.points;
        if (!UsableProfile(in.profile) || pts.n < 1 || !pts.t || !pts.y) continue;
        const double t0 = in.profile.Start();
        const int first = static_cast<int>(std::lower_bound(pts.t, pts.t + pts.n, t0) - pts.t);
        if (first >= pts.n) continue;
        Series s;
        s.index = k;
        s.profile = &in.profile;
        const int n = pts.n - first;
        const int stride = keep > 0 ? std::max(1, n / keep) : 1;
        if (stride > 1) {
            for (int i = first; i < pts.n; i += stride) {
                s.ownT.push_back(pts.t[i]);
                s.ownY.push_back(pts.y[i]);
            }
            s.t = s.ownT.data();
            s.y = s.ownY.data();
            s.n = static_cast<int>(s.ownT.size());
        } else {
            s.t = pts.t + first;
            s.y = pts.y + first;
            s.n = n;
        }
        bool anyInjecting = false, finite = true;
        s.injecting.resize(static_cast<size_t>(s.n));
        for (int i = 0; i < s.n; ++i) {
            const bool inj = in.profile.Injecting(s.t[i]);
            s.injecting[static_cast<size_t>(i)] = inj;
            anyInjecting = anyInjecting || inj;
            finite = finite && std::isfinite(s.t[i]) && std::isfinite(s.y[i]);
        }
        if (!finite) continue;
        s.span = std::max(s.t[s.n - 1] - t0, 1.0);
        // Each point in the phase it lies in (a point on a phase boundary
        // starts the later phase), in stretches of one bulk state.
        const std::vector<double>& starts = in.profile.start;
        s.phaseSpan.assign(starts.size(), 0.0);
        size_t phase = 0;
        for (int i = 0; i < s.n; ++i) {
            while (phase + 1 < starts.size() && s.t[i] >= starts[phase + 1])
                ++phase;
            const bool inj = s.injecting[static_cast<size_t>(i)] != 0;
            if (s.groups.empty() || s.groups.back().phase != static_cast<int>(phase) ||
                s.groups.back().injecting != inj)
                s.groups.push_back({static_cast<int>(phase), i, i, inj});
            s.groups.back().end = i + 1;
            s.phaseSpan[phase] = s.t[i] - starts[phase];
        }
        for (int c = 0; c < caps; ++c)
            s.cap[c] = s.size++;
        if (modes.offset) s.offset = s.size++;
        if (modes.bulk && anyInjecting) s.bulk = s.size++;
        if (modes.drift) s.drift = s.size++;
        out.push_back(std::move(s));
    }
    return out;
}

Layout MakeLayout(const KineticModel& model, const KineticModes& modes, const double* start) {
    Layout L;
    L.model = &model;
    const KineticModelInfo& info = model.Info();
    L.np = model.Parameters();
    for (int j = 0; j < L.np; ++j) {
        L.start[j] = start[j];
        if (info.parameters[static_cast<size_t>(j)].capacity && modes.localRmax) {
            L.slotOf[j] = -1;
            L.capParam[L.caps++] = j;
        } else {
            L.slotOf[j] = L.nb;
            L.border[L.nb++] = j;
        }
    }
    double unit = 0;
    for (int j = 0; j < L.np; ++j)
        if (info.parameters[static_cast<size_t>(j)].capacity) unit += start[j];
    L.unit = Positive(unit) ? unit : 1.0;
    return L;
}

// Where each start begins: shared at 0 (their starting values), local
// capacities at 1 (the shared start), each from `terms` (an earlier pass's
// or the 1:1 fit's, by given curve) where it has them, else 0.
Point StartPoint(const Layout& L, const std::vector<Series>& series,
                 const std::vector<CurveTerms>* terms) {
    Point P;
    P.x.assign(static_cast<size_t>(L.nb), 0.0);
    P.block.assign(series.size() * kMaxBlock, 0.0);
    for (size_t k = 0; k < series.size(); ++k) {
        const Series& s = series[k];
        double* b = P.block.data() + k * kMaxBlock;
        for (int c = 0; c < L.caps; ++c)
            b[s.cap[c]] = 1.0;
        const CurveTerms* t = terms && s.index < terms->size() ? &(*terms)[s.index] : nullptr;
        auto from = [&](int slot, double v) {
            if (slot >= 0 && std::isfinite(v)) b[slot] = v / L.unit;
        };
        if (t) {
            from(s.offset, t->offset);
            from(s.bulk, t->bulk);
            from(s.drift, t->drift * s.span);
            // A curve's own capacity from an earlier pass, in units of the start.
            const double own[2] = {t->rmax, t->rmax2};
            for (int c = 0; c < L.caps; ++c)
                if (std::isfinite(own[c]) && Positive(L.start[L.capParam[c]]))
                    b[s.cap[c]] = own[c] / L.start[L.capParam[c]];
        }
    }
    return P;
}

// The point's per-curve terms by given-curve index, to start a later pass.
std::vector<CurveTerms> TermsOf(const PointwiseFit& fit, const Layout& L,
                                const std::vector<Series>& series, const Point& P, size_t curves) {
    std::vector<CurveTerms> out(curves);
    for (size_t k = 0; k < series.size(); ++k) {
        CurveTerms& c = out[series[k].index];
        c.offset = series[k].offset >= 0 ? fit.Term(P, k, series[k].offset) : kNotFitted;
        c.bulk = series[k].bulk >= 0 ? fit.Term(P, k, series[k].bulk) : kNotFitted;
        c.drift = series[k].drift >= 0 ? fit.Term(P, k, series[k].drift) : kNotFitted;
        double p[kMaxBorder];
        fit.Parameters(P, k, p);
        if (L.caps > 0) c.rmax = p[L.capParam[0]];
        if (L.caps > 1) c.rmax2 = p[L.capParam[1]];
    }
    return out;
}

// One start of a model: its parameter values.
struct Start {
    std::vector<double> p;
};

// The starts of `model` from the 1:1 constants k: several where one start
// does not reliably find the valley.
std::vector<Start> StartsOf(KineticModelId model, const KineticConstants& k) {
    const double ka = k.ka, kd = k.kd, R = k.rmax;
    switch (model) {
    case KineticModelId::OneToOne:
        return {{{ka, kd, R}}};
    case KineticModelId::MassTransport:
        // Transport faster than binding (kt well above ka Rmax) is 1:1; the
        // fit slows it down from there. (A second start from where transport
        // halves the rate ended in the same minimum and cost a third of the
        // time: the integrated models pay per solver step, thinned or not.)
        return {{{ka, kd, R, 3 * ka * R}}};
    case KineticModelId::HeterogeneousLigand:
        // Site 1 is the 1:1 one; site 2 dissociates ten times faster or
        // slower, and each has half the capacity.
        return {{{ka, kd, R / 2, ka, 10 * kd, R / 2}}, {{ka, kd, R / 2, ka, kd / 10, R / 2}}};
    case KineticModelId::TwoState:
        // The change of state at about the pace of dissociation, slower or
        // faster; and next to none at all, the 1:1 minimum itself, from
        // where a surface that binds 1:1 cannot end up worse than 1:1 (in
        // ln ka2 the way towards ka2 = 0 flattens out before it arrives).
        return {{{ka, kd, kd, kd, R}},
                {{ka, kd, 0.3 * kd, 0.1 * kd, R}},
                {{ka, kd, 3 * kd, 3 * kd, R}}};
    case KineticModelId::BivalentAnalyte:
        // The second arm binds with a rate of order kd per unit of free ligand.
        // (One start between these two lost a fit in a thousand.)
        return {{{ka, kd, kd / R, kd, R}}, {{ka, kd, 0.1 * kd / R, 0.1 * kd, R}}};
    }
    return {};
}

struct PassResult {
    bool ok = false;
    bool arrived = false; // stopped on reaching the landmark given
    FitRun run;
    Point point;
    Normals normals;
    double lambda = kFirstDamping; // the damping it ended with
    Landmark mark;                 // where it ended
};

// One fit from `start` over `series`, beginning with damping `lambda`
// (`seeding`: see Iterate); with `seen`, abandoned once it reaches one of
// those earlier minima.
PassResult RunPass(const KineticModel& model, const KineticModes& modes,
                   const std::vector<double>& start, std::vector<Series>& series,
                   const std::vector<CurveTerms>* terms, const FitLimits& limits,
                   bool seeding = false, double lambda = kFirstDamping,
                   const std::vector<Landmark>* seen = nullptr) {
    PassResult r;
    const Layout L = MakeLayout(model, modes, start.data());
    PointwiseFit fit(L, series, seeding ? ResponsePrecision::Rough : ResponsePrecision::Fine);
    r.point = StartPoint(L, series, terms);
    r.run = fit.Iterate(r.point, r.normals, limits, seeding, lambda, seen, r.arrived);
    r.ok = r.run.Succeeded();
    r.lambda = lambda;
    if (r.ok && !r.arrived) {
        long long points = 0;
        int parameters = L.nb;
        for (const Series& c : series) {
            points += c.n;
            parameters += c.size;
        }
        r.mark = fit.MarkOf(r.point, r.normals, points, parameters);
    }
    return r;
}

// Shared values at the end of a pass: its start moved by the point.
std::vector<double> SharedValues(const KineticModel& model, const KineticModes& modes,
                                 const std::vector<double>& start,
                                 const std::vector<Series>& series, const Point& P) {
    const Layout L = MakeLayout(model, modes, start.data());
    std::vector<double> p(start);
    for (int j = 0; j < L.np; ++j) {
        if (L.slotOf[j] >= 0) {
            p[static_cast<size_t>(j)] =
                L.start[j] * std::exp(P.x[static_cast<size_t>(L.slotOf[j])]);
        } else {
            // A local capacity restarts at the mean of the curves.
            double sum = 0;
            int n = 0;
            for (size_t k = 0; k < series.size(); ++k)
                for (int c = 0; c < L.caps; ++c)
                    if (L.capParam[c] == j && series[k].cap[c] >= 0) {
                        sum += P.block[k * kMaxBlock + static_cast<size_t>(series[k].cap[c])] *
                               L.start[j];
                        ++n;
                    }
            if (n && Positive(sum / n)) p[static_cast<size_t>(j)] = sum / n;
        }
    }
    return p;
}

// The shared values and their covariance in the parameters' own units,
// cov(p_i, p_j) = p_i p_j cov(x_i, x_j) sres^2, from the covariance `cov`
// of the border; p receives the values.
void ReportShared(const Layout& L, const PassResult& pass, const double* cov, double sres,
                  std::vector<double>& p, KineticModelFit& out) {
    const size_t np = static_cast<size_t>(L.np);
    p.assign(np, 0.0);
    for (int j = 0; j < L.np; ++j)
        if (L.slotOf[j] >= 0)
            p[static_cast<size_t>(j)] =
                L.start[j] * std::exp(pass.point.x[static_cast<size_t>(L.slotOf[j])]);
    out.value.assign(np, 0.0);
    out.error.assign(np, kNotFitted);
    out.covariance.assign(np, std::vector<double>(np, kNotFitted));
    for (size_t i = 0; i < np; ++i) {
        const int a = L.slotOf[i];
        if (a < 0) continue;
        out.value[i] = p[i];
        out.error[i] =
            StandardError(cov[a * kMaxBorder + a], sres, p[i], VarianceRule::NonPositiveUnusable);
        for (size_t j = 0; j < np; ++j) {
            const int b = L.slotOf[j];
            if (b >= 0) out.covariance[i][j] = p[i] * p[j] * cov[a * kMaxBorder + b] * sres * sres;
        }
    }
}

// Each curve's own terms with their errors from the block variances `var`;
// a capacity fitted per curve shows the mean of the curves in value (and
// p), without an error of its own.
void ReportCurves(const Layout& L, const PointwiseFit& fit, const std::vector<Series>& series,
                  const PassResult& pass, const std::vector<double>& var, double sres,
                  std::vector<double>& p, KineticModelFit& out) {
    out.curves.assign(out.curves.size(), CurveTerms{});
    double capSum[2] = {0, 0};
    int capCount[2] = {0, 0};
    for (size_t k = 0; k < series.size(); ++k) {
        const Series& s = series[k];
        CurveTerms& c = out.curves[s.index];
        auto term = [&](int slot, double& value, double& error) {
            if (slot < 0) return;
            const double scale = fit.BlockScale(k, slot);
            value = pass.point.block[k * kMaxBlock + static_cast<size_t>(slot)] * scale;
            error = StandardError(var[k * kMaxBlock + static_cast<size_t>(slot)], sres, scale,
                                  VarianceRule::NonPositiveUnusable);
        };
        term(s.cap[0], c.rmax, c.rmaxError);
        term(s.cap[1], c.rmax2, c.rmax2Error);
        term(s.offset, c.offset, c.offsetError);
        term(s.bulk, c.bulk, c.bulkError);
        term(s.drift, c.drift, c.driftError);
        for (int q = 0; q < L.caps; ++q)
            if (s.cap[q] >= 0) {
                capSum[q] += q == 0 ? c.rmax : c.rmax2;
                ++capCount[q];
            }
    }
    for (int q = 0; q < L.caps; ++q) {
        const size_t j = static_cast<size_t>(L.capParam[q]);
        out.value[j] = capCount[q] ? capSum[q] / capCount[q] : 0.0;
        out.error[j] = kNotFitted;
        p[j] = out.value[j];
    }
}

// A site's KD with its error through the covariance: -1 where a parameter
// it depends on has no usable variance.
void ReportKD(const KineticModel& model, const Layout& L, const double* cov,
              const std::vector<double>& p, const KineticModelFit& out, int site, double& value,
              double& error) {
    const int np = L.np;
    double grad[kMaxBorder] = {};
    value = model.KD(p.data(), site, grad);
    double v = 0;
    bool usable = true;
    for (int i = 0; i < np; ++i) {
        if (grad[i] == 0) continue;
        const int a = L.slotOf[i];
        if (a < 0 || !(cov[a * kMaxBorder + a] > 0)) usable = false;
        for (int j = 0; j < np; ++j) {
            if (grad[j] == 0) continue;
            const double c = out.covariance[static_cast<size_t>(i)][static_cast<size_t>(j)];
            if (!std::isfinite(c))
                usable = false;
            else
                v += grad[i] * grad[j] * c;
        }
    }
    error = usable && v > 0 ? std::sqrt(v) : -1.0;
}

// Fills `out` from the converged full pass.
void Report(const KineticModel& model, const KineticModes& modes, const std::vector<double>& start,
            std::vector<Series>& series, const PassResult& pass, KineticModelFit& out) {
    const Layout L = MakeLayout(model, modes, start.data());
    PointwiseFit fit(L, series);
    long long points = 0;
    int parameters = L.nb;
    for (const Series& s : series) {
        points += s.n;
        parameters += s.size;
    }
    out.points = points;
    out.parameters = parameters;
    out.status = pass.run.status;
    out.iterations = pass.run.iterations;
    if (points < parameters + 3) return;
    double cov[kMaxBorder * kMaxBorder] = {};
    std::vector<double> var;
    Point unused;
    fit.Solve(pass.normals, 0.0, unused, cov, &var);
    const double sres = ResidualDeviation(pass.normals.chisq, points, parameters);
    out.fitted = true;
    out.chisq = pass.normals.chisq;
    out.residualSD = sres;
    std::vector<double> p;
    ReportShared(L, pass, cov, sres, p, out);
    ReportCurves(L, fit, series, pass, var, sres, p, out);
    ReportKD(model, L, cov, p, out, 1, out.KD, out.KDError);
    if (model.Info().secondSite) ReportKD(model, L, cov, p, out, 2, out.KD2, out.KD2Error);
}

// The two sites of the heterogeneous ligand are interchangeable; site 1 is
// the one that dissociates faster (kd1 > kd2), so that the same surface
// reads the same whichever start found it.
void OrderSites(KineticModelFit& out) {
    if (!out.fitted || out.model != KineticModelId::HeterogeneousLigand || out.value.size() != 6)
        return;
    if (!(out.value[4] > out.value[1])) return;
    const size_t perm[6] = {3, 4, 5, 0, 1, 2};
    auto permute = [&](std::vector<double>& v) {
        const std::vector<double> old = v;
        for (size_t j = 0; j < 6; ++j)
            v[j] = old[perm[j]];
    };
    permute(out.value);
    permute(out.error);
    const auto old = out.covariance;
    for (size_t i = 0; i < 6 && old.size() == 6; ++i)
        for (size_t j = 0; j < 6; ++j)
            out.covariance[i][j] = old[perm[i]][perm[j]];
    std::swap(out.KD, out.KD2);
    std::swap(out.KDError, out.KD2Error);
    for (CurveTerms& c : out.curves) {
        std::swap(c.rmax, c.rmax2);
        std::swap(c.rmaxError, c.rmax2Error);
    }
}

bool SameWindow(const std::vector<ModelCurve>& curves, InjectionWindow& w) {
    const ConcentrationProfile& p = curves.front().profile;
    if (p.start.size() != 2 || p.conc.size() != 2 || p.conc[1] != 0) return false;
    for (const ModelCurve& c : curves)
        if (c.profile.start != p.start || c.profile.conc.size() != 2 || c.profile.conc[1] != 0)
            return false;
    w = {p.start[0], p.start[1]};
    return w.tEnd > w.t0;
}

// The capacities `model` fits per curve under `modes`.
int LocalCapacities(const KineticModel& model, const KineticModes& modes) {
    if (!modes.localRmax) return 0;
    int n = 0;
    for (const KineticParameter& q : model.Info().parameters)
        n += q.capacity;
    return n;
}

// Where a start ended on the thinned copy of the curves (or, where
// thinning saves nothing, the start itself): the shared values and the
// per-curve terms to go on from, its chisq, and its last damping.
struct Tried {
    std::vector<double> p;
    std::vector<CurveTerms> terms;
    double chisq;
    double lambda = kFirstDamping;
};

// Each start on the thinned copy `thin`, best first. A start that runs
// into the minimum an earlier one found would only find it again: it stops
// there and drops out. None left: every start as given.
std::vector<Tried> SearchThinned(const KineticModel& model, const KineticModes& modes,
                                 const std::vector<Start>& starts, std::vector<Series>& thin,
                                 const std::vector<CurveTerms>* terms, size_t curves) {
    std::vector<Tried> tried;
    std::vector<Landmark> found;
    for (const Start& s : starts) {
        if (!std::all_of(s.p.begin(), s.p.end(), Positive)) continue;
        PassResult r =
            RunPass(model, modes, s.p, thin, terms, kFirstPassLimits, true, kFirstDamping, &found);
        if (!r.ok || r.arrived) continue;
        found.push_back(r.mark);
        const Layout L = MakeLayout(model, modes, s.p.data());
        PointwiseFit f(L, thin);
        tried.push_back({SharedValues(model, modes, s.p, thin, r.point),
                         TermsOf(f, L, thin, r.point, curves), r.normals.chisq, r.lambda});
    }
    std::stable_sort(tried.begin(), tried.end(),
                     [](const Tried& a, const Tried& b) { return a.chisq < b.chisq; });
    if (tried.empty())
        for (const Start& s : starts)
            tried.push_back({s.p, terms ? *terms : std::vector<CurveTerms>{}, 0.0});
    return tried;
}

// The result of the full pass `best`, begun from the shared values `start`.
KineticModelFit Reported(size_t curves, const KineticModel& model, const KineticModes& modes,
                         std::vector<Series>& full, const PassResult& best,
                         const std::vector<double>& start) {
    KineticModelFit out;
    out.model = model.Info().id;
    out.curves.resize(curves);
    out.status = best.run.status;
    out.iterations = best.run.iterations;
    if (!best.ok) return out;
    Report(model, modes, start, full, best, out);
    OrderSites(out);
    return out;
}

// The model fitted from several starts: each on a thinned copy of the
// curves, the best of them then on every point (without thinning, every
// start on every point and the best kept).
KineticModelFit FitFromStarts(const std::vector<ModelCurve>& curves, const KineticModel& model,
                              const KineticModes& modes, const std::vector<Start>& starts,
                              const std::vector<CurveTerms>* terms) {
    const int caps = LocalCapacities(model, modes);
    std::vector<Series> full = MakeSeries(curves, modes, caps, 0);
    if (full.empty()) return Reported(curves.size(), model, modes, full, {}, {});
    std::vector<Series> thin = MakeSeries(curves, modes, caps, kThinPoints);
    long long fullPoints = 0, thinPoints = 0;
    for (const Series& s : full)
        fullPoints += s.n;
    for (const Series& s : thin)
        thinPoints += s.n;
    const bool thinner = thinPoints < fullPoints;
    std::vector<Tried> tried;
    if (thinner) {
        tried = SearchThinned(model, modes, starts, thin, terms, curves.size());
    } else {
        for (const Start& s : starts)
            if (std::all_of(s.p.begin(), s.p.end(), Positive))
                tried.push_back({s.p, terms ? *terms : std::vector<CurveTerms>{}, 0.0});
    }
    PassResult best;
    std::vector<double> bestStart;
    for (const Tried& t : tried) {
        PassResult r = RunPass(model, modes, t.p, full, t.terms.empty() ? nullptr : &t.terms,
                               kKineticFitLimits, false, t.lambda);
        if (r.ok && (!best.ok || r.normals.chisq < best.normals.chisq)) {
            best = std::move(r);
            bestStart = t.p;
        } else if (!best.ok) {
            best.run = r.run;
        }
        if (best.ok && thinner) break;
    }
    return Reported(curves.size(), model, modes, full, best, bestStart);
}

// A 1:1 fit's constants (Rmax the mean of the curves' where they have their own).
KineticConstants ConstantsOf(const KineticModelFit& one) {
    return {one.value[0], one.value[1], one.value[2]};
}

// The 1:1 fit of the curves with Rmax shared and no drift, from which the
// richer models take their starts: the closed form where the curves share
// one injection, else point by point. Not fitted when neither fits.
KineticModelFit SharedOneToOne(const std::vector<ModelCurve>& curves, const KineticModes& modes,
                               const KineticConstants& start) {
    KineticModes shared = modes;
    shared.localRmax = false;
    shared.drift = false;
    InjectionWindow w;
    if (!SameWindow(curves, w)) {
        const auto model = MakeKineticModel(KineticModelId::OneToOne);
        return FitFromStarts(curves, *model, shared, {{{start.ka, start.kd, start.rmax}}},
                             nullptr);
    }
    std::vector<KineticCurve> points;
    for (const ModelCurve& c : curves)
        points.push_back(c.points);
    KineticOptions options;
    options.bulk = shared.bulk;
    options.offset = shared.offset;
    // A 1:1 fit of curves that are not 1:1 has more than one valley; the
    // curves' own start (kd from the dissociations, ka searched) competes
    // with the caller's, and the lower chisq wins.
    KineticFit fit = FitKinetics(points, w, start, options);
    const KineticConstants own =
        KineticStart(points, w, DissociationStart(points, w.tEnd), 0.0, 0.0);
    if (Positive(own.ka) && Positive(own.kd) && Positive(own.rmax)) {
        KineticFit other = FitKinetics(points, w, own, options);
        if (other.fitted && (!fit.fitted || other.chisq < fit.chisq)) fit = std::move(other);
    }
    return FromOneToOne(fit, curves, shared);
}

// The 1:1 fit with the caller's own modes: the shared fit itself where
// those are its modes, else the point-by-point fit from it, as the 1:1
// model gives it.
KineticModelFit OneToOneWithModes(const std::vector<ModelCurve>& curves, const KineticModes& modes,
                                  const KineticModelFit& shared) {
    if (!modes.localRmax && !modes.drift) return shared;
    const auto model = MakeKineticModel(KineticModelId::OneToOne);
    return FitFromStarts(curves, *model, modes,
                         StartsOf(KineticModelId::OneToOne, ConstantsOf(shared)), &shared.curves);
}

// How close to its 1:1 limit a richer model starts from a 1:1 fit: about
// the share of the response its extra terms carry there. The start's chisq
// then lies above the 1:1 one by that share squared times the squared
// signal-to-noise ratio, a part in 1e8 of chisq on curves a hundred times
// their noise, below what a fit resolves: the fit from there cannot end
// above the 1:1 one by more, wherever it stops. (From 1e-4 of the response
// fits stopped short of the 1:1 chisq where the way back to the limit is
// flat.)
constexpr double kLimitShare = 1e-6;

// `model` next to its 1:1 limit with the 1:1 constants k: transport far
// faster than binding; a second site with next to no capacity; a change of
// state or a second arm far slower than dissociation.
std::vector<double> AtOneToOneLimit(KineticModelId model, const KineticConstants& k) {
    const double ka = k.ka, kd = k.kd, R = k.rmax, s = kLimitShare;
    switch (model) {
    case KineticModelId::MassTransport: return {ka, kd, R, ka * R / s};
    case KineticModelId::HeterogeneousLigand: return {ka, kd, R, ka, kd / 10, s * R};
    case KineticModelId::TwoState: return {ka, kd, s * kd, kd, R};
    case KineticModelId::BivalentAnalyte: return {ka, kd, s * kd / R, kd, R};
    case KineticModelId::OneToOne: break;
    }
    return {ka, kd, R};
}

// `model` fitted on every point from its 1:1 limit next to the 1:1 fit
// `one` (with the same modes), each curve's own terms taken from it. Its
// chisq cannot end above that of its start, next to the 1:1 one.
KineticModelFit FitFromOneToOneLimit(const std::vector<ModelCurve>& curves,
                                     const KineticModel& model, const KineticModes& modes,
                                     const KineticModelFit& one) {
    const std::vector<double> start = AtOneToOneLimit(model.Info().id, ConstantsOf(one));
    std::vector<CurveTerms> terms = one.curves;
    // A second capacity fitted per curve starts as small beside each curve's first.
    for (CurveTerms& c : terms)
        if (std::isfinite(c.rmax)) c.rmax2 = kLimitShare * c.rmax;
    std::vector<Series> full = MakeSeries(curves, modes, LocalCapacities(model, modes), 0);
    PassResult pass;
    if (!full.empty()) pass = RunPass(model, modes, start, full, &terms, kKineticFitLimits);
    return Reported(curves.size(), model, modes, full, pass, start);
}

// A richer model contains the 1:1 model as a limit, so its fit must not end
// above the 1:1 fit of the same curves: where its usual starts found a
// worse minimum, it is fitted again from next to that limit, and the lower
// chisq of the two is kept. Fits that already beat the 1:1 model are left
// as they are.
KineticModelFit NoWorseThanOneToOne(const std::vector<ModelCurve>& curves,
                                    const KineticModel& model, const KineticModes& modes,
                                    const KineticModelFit& shared, KineticModelFit fit) {
    if (!shared.fitted || shared.value.size() != 3) return fit;
    const KineticModelFit one = OneToOneWithModes(curves, modes, shared);
    if (!one.fitted || (fit.fitted && fit.chisq <= one.chisq)) return fit;
    KineticModelFit nested = FitFromOneToOneLimit(curves, model, modes, one);
    if (nested.fitted && (!fit.fitted || nested.chisq < fit.chisq)) return nested;
    return fit;
}

} // namespace

KineticModelFit FitKineticModel(const std::vector<ModelCurve>& curves, KineticModelId model,
                                const KineticModes& modes, const KineticConstants& start) {
    KineticModelFit none;
    none.model = model;
    none.curves.resize(curves.size());
    if (curves.empty()) return none;
    if (ClosedFormFits(model, modes)) {
        // The closed form takes one injection window for all curves.
        InjectionWindow w;
        if (SameWindow(curves, w)) {
            std::vector<KineticCurve> points;
            points.reserve(curves.size());
            for (const ModelCurve& c : curves)
                points.push_back(c.points);
            KineticOptions options;
            options.bulk = modes.bulk;
            options.offset = modes.offset;
            return FromOneToOne(FitKinetics(points, w, start, options), curves, modes);
        }
    }
    const std::unique_ptr<KineticModel> m = MakeKineticModel(model);
    if (!m) return none; // a model this build does not have
    return FitKineticModel(curves, *m, modes, start);
}

KineticModelFit FitKineticModel(const std::vector<ModelCurve>& curves, const KineticModel& model,
                                const KineticModes& modes, const KineticConstants& start) {
    const KineticModelId id = model.Info().id;
    KineticModelFit none;
    none.model = id;
    none.curves.resize(curves.size());
    if (curves.empty()) return none;
    // The layout holds up to kMaxBorder parameters, two of them capacities.
    int capacities = 0;
    for (const KineticParameter& q : model.Info().parameters)
        capacities += q.capacity;
    if (model.Parameters() > kMaxBorder || model.Parameters() < 1 || capacities > 2) return none;
    if (!Positive(start.ka) || !Positive(start.kd) || !Positive(start.rmax)) return none;
    const KineticModelFit shared = SharedOneToOne(curves, modes, start);
    const bool fromShared = shared.fitted && shared.value.size() == 3;
    const KineticConstants one = fromShared ? ConstantsOf(shared) : start;
    KineticModelFit fit = FitFromStarts(curves, model, modes, StartsOf(id, one),
                                        fromShared ? &shared.curves : nullptr);
    fit.model = id;
    if (id == KineticModelId::OneToOne) return fit;
    return NoWorseThanOneToOne(curves, model, modes, shared, std::move(fit));
}

namespace {

// One model object per id for drawing: the models keep no state, so one
// serves every caller and thread.
const KineticModel* DrawingModel(KineticModelId id) {
    static const std::vector<std::unique_ptr<KineticModel>> models = [] {
        std::vector<std::unique_ptr<KineticModel>> m;
        for (int i = 0; i < kKineticModelCount; ++i)
            m.push_back(MakeKineticModel(KineticModelFromIndex(i)));
        return m;
    }();
    const int i = static_cast<int>(id);
    return i >= 0 && i < kKineticModelCount ? models[static_cast<size_t>(i)].get() : nullptr;
}

} // namespace

double ModelCurveValue(const KineticModelFit& fit, const ConcentrationProfile& profile,
                       size_t index, double t) {
    if (!fit.fitted || index >= fit.curves.size() || profile.start.empty() || t < profile.Start())
        return 0.0;
    const CurveTerms& c = fit.curves[index];
    double v = 0;
    if (fit.model == KineticModelId::OneToOne && profile.start.size() == 2 &&
        profile.conc.size() == 2 && profile.conc[1] == 0 && fit.value.size() == 3) {
        // The closed form the 1:1 fit has always been drawn with.
        const KineticConstants k{fit.value[0], fit.value[1],
                                 std::isnan(c.rmax) ? fit.value[2] : c.rmax};
        v = KineticResponse(k, profile.conc[0], {profile.start[0], profile.start[1]}, t);
    } else if (const KineticModel* model = DrawingModel(fit.model)) {
        const KineticModelInfo& info = model->Info();
        if (fit.value.size() != info.parameters.size()) return 0.0;
        std::vector<double> p = fit.value;
        // A curve's own capacities stand in for the mean.
        int capacity = 0;
        for (size_t j = 0; j < p.size(); ++j)
            if (info.parameters[j].capacity) {
                const double own = capacity++ == 0 ? c.rmax : c.rmax2;
                if (!std::isnan(own)) p[j] = own;
            }
        double r = 0;
        if (!model->Response(p.data(), profile, &t, 1, &r, nullptr)) return 0.0;
        v = r;
    }
    if (!std::isnan(c.offset)) v += c.offset;
    if (!std::isnan(c.bulk) && profile.Injecting(t)) v += c.bulk;
    if (!std::isnan(c.drift)) v += c.drift * (t - profile.Start());
    return v;
}

// ---------------------------------------------------------------------------
// The profile of chisq over one constant.

namespace {

// Refits along a profile settle to a hundredth of a residual variance (the
// non-seeding rule of Iterate); the relative tolerance only keeps a step
// that gains next to nothing from ending one too early.
constexpr FitLimits kProfileLimits{100, 1e-10, kKineticFitLimits.errorText};

} // namespace

struct KineticProfile::State {
    std::unique_ptr<KineticModel> model;
    std::vector<double> start;
    std::vector<Series> series;
    Layout L;
    std::unique_ptr<PointwiseFit> fit;
    size_t curves = 0;
    bool ready = false;
    Point minimum;
    double chisqMin = 0;
    long long points = 0;
    int parameters = 0;
    double cov[kMaxBorder * kMaxBorder] = {}; // of x at the minimum, unscaled
    // The points profiled so far, per key: the held ln value and where the
    // refit ended.
    struct Visited {
        double lnValue;
        Point point;
    };
    std::vector<std::pair<std::string, std::vector<Visited>>> visited;

    // The border slot a key holds and the KD site (0: the slot itself).
    bool Slot(const std::string& key, int& slot, int& site) const {
        const KineticModelInfo& info = model->Info();
        std::string param = key;
        site = 0;
        if (key == "KD") {
            param = "koff";
            site = 1;
        } else if (key == "KD2") {
            if (!info.secondSite) return false;
            param = "koff2";
            site = 2;
        }
        for (int j = 0; j < L.np; ++j)
            if (param == info.parameters[static_cast<size_t>(j)].key) {
                slot = L.slotOf[j];
                return slot >= 0;
            }
        return false;
    }
    // ln of the held quantity at P, and its gradient over the border.
    double LnValue(const Point& P, int slot, int site, double* g) const {
        for (int a = 0; a < L.nb; ++a)
            g[a] = 0;
        if (site <= 0) {
            g[slot] = 1;
            return std::log(L.start[L.border[slot]]) + P.x[static_cast<size_t>(slot)];
        }
        double p[kMaxBorder], grad[kMaxBorder] = {};
        fit->Parameters(P, 0, p);
        const double kd = model->KD(p, site, grad);
        for (int a = 0; a < L.nb; ++a)
            g[a] = kd > 0 ? grad[L.border[a]] * p[L.border[a]] / kd : 0.0;
        return kd > 0 ? std::log(kd) : std::numeric_limits<double>::quiet_NaN();
    }
    std::vector<Visited>& VisitedOf(const std::string& key) {
        for (auto& v : visited)
            if (v.first == key) return v.second;
        visited.push_back({key, {}});
        return visited.back().second;
    }
};

KineticProfile::KineticProfile(const std::vector<ModelCurve>& curves, const KineticModelFit& fit,
                               const KineticModes& modes)
    : state_(std::make_unique<State>()) {
    State& S = *state_;
    S.curves = curves.size();
    if (!fit.fitted || curves.empty()) return;
    S.model = MakeKineticModel(fit.model);
    if (!S.model || fit.value.size() != static_cast<size_t>(S.model->Parameters())) return;
    if (S.model->Parameters() > kMaxBorder) return;
    int caps = 0;
    if (modes.localRmax)
        for (const KineticParameter& q : S.model->Info().parameters)
            caps += q.capacity;
    S.start = fit.value;
    for (double v : S.start)
        if (!Positive(v)) return;
    S.series = MakeSeries(curves, modes, caps, 0);
    if (S.series.empty()) return;
    S.L = MakeLayout(*S.model, modes, S.start.data());
    S.fit = std::make_unique<PointwiseFit>(S.L, S.series);
    S.parameters = S.L.nb;
    for (const Series& c : S.series) {
        S.points += c.n;
        S.parameters += c.size;
    }
    if (S.points < S.parameters + 3) return;
    S.minimum = StartPoint(S.L, S.series, &fit.curves);
    Normals N;
    double lambda = kFirstDamping;
    bool arrived = false;
    const FitRun run =
        S.fit->Iterate(S.minimum, N, kProfileLimits, false, lambda, nullptr, arrived);
    if (run.status != FitStatus::Converged && run.status != FitStatus::IterationCap) return;
    if (!std::isfinite(N.chisq)) return;
    S.chisqMin = N.chisq;
    Point unused;
    S.fit->Solve(N, 0.0, unused, S.cov, nullptr);
    S.ready = true;
}

KineticProfile::~KineticProfile() = default;

bool KineticProfile::Ready() const {
    return state_->ready;
}
double KineticProfile::MinimumChisq() const {
    return state_->chisqMin;
}
long long KineticProfile::Points() const {
    return state_->points;
}
int KineticProfile::Parameters() const {
    return state_->parameters;
}

bool KineticProfile::Holds(const std::string& key) const {
    int slot = -1, site = 0;
    return state_->ready && state_->Slot(key, slot, site);
}

double KineticProfile::ValueAtMinimum(const std::string& key) const {
    const State& S = *state_;
    int slot = -1, site = 0;
    double g[kMaxBorder];
    if (!S.ready || !S.Slot(key, slot, site)) return std::numeric_limits<double>::quiet_NaN();
    return std::exp(S.LnValue(S.minimum, slot, site, g));
}

double KineticProfile::RelativeError(const std::string& key) const {
    const State& S = *state_;
    int slot = -1, site = 0;
    double g[kMaxBorder];
    if (!S.ready || !S.Slot(key, slot, site)) return std::numeric_limits<double>::quiet_NaN();
    S.LnValue(S.minimum, slot, site, g);
    double v = 0;
    for (int a = 0; a < S.L.nb; ++a)
        for (int b = 0; b < S.L.nb; ++b)
            v += g[a] * S.cov[a * kMaxBorder + b] * g[b];
    const double sres = ResidualDeviation(S.chisqMin, S.points, S.parameters);
    return v > 0 ? std::sqrt(v) * sres : std::numeric_limits<double>::quiet_NaN();
}

std::vector<std::vector<double>> KineticProfile::Covariance() const {
    const State& S = *state_;
    if (!S.ready) return {};
    const size_t np = static_cast<size_t>(S.L.np);
    std::vector<std::vector<double>> out(np, std::vector<double>(np, kNotFitted));
    const double sres = ResidualDeviation(S.chisqMin, S.points, S.parameters);
    double p[kMaxBorder];
    S.fit->Parameters(S.minimum, 0, p);
    for (size_t i = 0; i < np; ++i)
        for (size_t j = 0; j < np; ++j) {
            const int a = S.L.slotOf[i], b = S.L.slotOf[j];
            if (a >= 0 && b >= 0)
                out[i][j] = p[i] * p[j] * S.cov[a * kMaxBorder + b] * sres * sres;
        }
    return out;
}

double KineticProfile::HeldChisq(const std::string& key, double value, bool fresh) {
    State& S = *state_;
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    int slot = -1, site = 0;
    if (!S.ready || !S.Slot(key, slot, site) || !Positive(value)) return kNaN;
    const double lnValue = std::log(value);
    std::vector<State::Visited>& seen = S.VisitedOf(key);
    // From the nearest point profiled so far, else from the minimum.
    double g[kMaxBorder];
    const Point* base = &S.minimum;
    double lnBase = S.LnValue(S.minimum, slot, site, g);
    if (!fresh)
        for (const State::Visited& v : seen)
            if (std::fabs(v.lnValue - lnValue) < std::fabs(lnBase - lnValue)) {
                base = &v.point;
                lnBase = v.lnValue;
            }
    // Along the valley: the shift of every shared parameter that the
    // covariance at the minimum expects with the held quantity, C g / g'C g.
    double Cg[kMaxBorder] = {}, gCg = 0;
    for (int a = 0; a < S.L.nb; ++a) {
        for (int b = 0; b < S.L.nb; ++b)
            Cg[a] += S.cov[a * kMaxBorder + b] * g[b];
        gCg += g[a] * Cg[a];
    }
    Point P = *base;
    const double move = std::isfinite(lnBase) ? lnValue - lnBase : 0.0;
    if (gCg > 0)
        for (int a = 0; a < S.L.nb; ++a)
            P.x[static_cast<size_t>(a)] = std::clamp(
                P.x[static_cast<size_t>(a)] + Cg[a] / gCg * move, -kLogRange, kLogRange);
    const double target = site > 0 ? lnValue : lnValue - std::log(S.L.start[S.L.border[slot]]);
    S.fit->Hold(slot, site, target);
    Normals N;
    double lambda = kFirstDamping;
    bool arrived = false;
    const FitRun run = S.fit->Iterate(P, N, kProfileLimits, false, lambda, nullptr, arrived);
    S.fit->Hold(-1, 0, 0.0);
    if (run.status != FitStatus::Converged && run.status != FitStatus::IterationCap) return kNaN;
    if (!std::isfinite(N.chisq)) return kNaN;
    seen.push_back({lnValue, std::move(P)});
    return N.chisq;
}

std::vector<std::vector<double>> KineticProfile::Residuals() const {
    const State& S = *state_;
    std::vector<std::vector<double>> out(S.curves);
    if (!S.ready) return out;
    std::vector<double> r;
    for (size_t k = 0; k < S.series.size(); ++k) {
        const Series& c = S.series[k];
        double p[kMaxBorder];
        S.fit->Parameters(S.minimum, k, p);
        r.resize(static_cast<size_t>(c.n));
        if (!S.model->Response(p, *c.profile, c.t, c.n, r.data(), nullptr)) continue;
        const double offset = S.fit->Term(S.minimum, k, c.offset),
                     bulk = S.fit->Term(S.minimum, k, c.bulk),
                     drift = S.fit->Term(S.minimum, k, c.drift);
        const double start = c.profile->Start();
        std::vector<double>& res = out[c.index];
        res.resize(static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i) {
            const size_t u = static_cast<size_t>(i);
            const double f = r[u] + offset + (c.injecting[u] ? bulk : 0.0) + drift * (c.t[i] - start);
            res[u] = c.y[i] - f;
        }
    }
    return out;
}

} // namespace corvella
