// What the closed-form kinetic models share: within one phase of constant
// concentration each of them is a linear system whose solution is a sum of
// exponentials in the time since the phase began,
//
//   x(tau) = c + sum_i poly_i(tau) exp(lambda_i tau),
//
// and the state at a phase's end starts the next phase. The coefficients are
// computed once per phase with their derivatives over the model's parameters
// carried along (forward differentiation of the closed form), so the points
// cost an exponential per term and the derivatives come out exact to
// rounding, without a hand-derived formula per parameter to get wrong.
#pragma once

#include <cmath>
#include <limits>

#include "fit/KineticModel.h"

namespace corvella::phases {

inline constexpr int kMaxParameters = 6;

// A value with its gradient over the model's parameters.
struct Dual {
    double v = 0;
    double d[kMaxParameters] = {};

    Dual() = default;
    Dual(double value) : v(value) {} // NOLINT: constants mix freely with variables
    static Dual Variable(double value, int index) {
        Dual x(value);
        x.d[index] = 1.0;
        return x;
    }
};

inline Dual operator+(const Dual& a, const Dual& b) {
    Dual r(a.v + b.v);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = a.d[j] + b.d[j];
    return r;
}
inline Dual operator-(const Dual& a, const Dual& b) {
    Dual r(a.v - b.v);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = a.d[j] - b.d[j];
    return r;
}
inline Dual operator-(const Dual& a) {
    Dual r(-a.v);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = -a.d[j];
    return r;
}
inline Dual operator*(const Dual& a, const Dual& b) {
    Dual r(a.v * b.v);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = a.d[j] * b.v + a.v * b.d[j];
    return r;
}
inline Dual operator*(double a, const Dual& b) {
    Dual r(a * b.v);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = a * b.d[j];
    return r;
}
inline Dual operator/(const Dual& a, const Dual& b) {
    const double q = a.v / b.v;
    Dual r(q);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = (a.d[j] - q * b.d[j]) / b.v;
    return r;
}
inline Dual exp(const Dual& a) {
    const double e = std::exp(a.v);
    Dual r(e);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = e * a.d[j];
    return r;
}
inline Dual sqrt(const Dual& a) {
    const double s = std::sqrt(a.v);
    Dual r(s);
    for (int j = 0; j < kMaxParameters; ++j)
        r.d[j] = s > 0 ? a.d[j] / (2 * s) : 0.0;
    return r;
}

// One phase of one state component: c + sum over terms of
// (poly[i][0] + poly[i][1] tau + ...) exp(lambda[i] tau).
struct PhaseSum {
    static constexpr int kMaxTerms = 4;
    static constexpr int kMaxDegree = 3;
    Dual c;
    int terms = 0;
    Dual lambda[kMaxTerms];
    Dual poly[kMaxTerms][kMaxDegree + 1];
    int degree[kMaxTerms] = {};

    void AddTerm(const Dual& rate, const Dual& coefficient) {
        lambda[terms] = rate;
        poly[terms][0] = coefficient;
        degree[terms] = 0;
        ++terms;
    }
    // Another component's terms added to these (a response that is the sum
    // of two states).
    void Add(const PhaseSum& o) {
        c = c + o.c;
        for (int i = 0; i < o.terms && terms < kMaxTerms; ++i) {
            lambda[terms] = o.lambda[i];
            degree[terms] = o.degree[i];
            for (int k = 0; k <= o.degree[i]; ++k)
                poly[terms][k] = o.poly[i][k];
            ++terms;
        }
    }

    // The value with its gradient at tau: the state a phase hands on.
    Dual At(double tau) const {
        Dual r = c;
        for (int i = 0; i < terms; ++i) {
            Dual p = poly[i][degree[i]];
            for (int k = degree[i] - 1; k >= 0; --k)
                p = p * Dual(tau) + poly[i][k];
            r = r + p * exp(lambda[i] * Dual(tau));
        }
        return r;
    }

    // Points t[0..n) of the phase that began at t0 into r and, when dr is
    // not null, dr[i * np + j].
    void Evaluate(int np, double t0, const double* t, int n, double* r, double* dr) const {
        for (int i = 0; i < n; ++i) {
            const double tau = t[i] - t0;
            double v = c.v;
            double g[kMaxParameters];
            for (int j = 0; j < np; ++j)
                g[j] = c.d[j];
            for (int m = 0; m < terms; ++m) {
                const double e = std::exp(lambda[m].v * tau);
                double p = poly[m][degree[m]].v;
                double dp[kMaxParameters];
                for (int j = 0; j < np; ++j)
                    dp[j] = poly[m][degree[m]].d[j];
                for (int k = degree[m] - 1; k >= 0; --k) {
                    p = p * tau + poly[m][k].v;
                    for (int j = 0; j < np; ++j)
                        dp[j] = dp[j] * tau + poly[m][k].d[j];
                }
                v += p * e;
                const double pet = p * e * tau;
                for (int j = 0; j < np; ++j)
                    g[j] += dp[j] * e + pet * lambda[m].d[j];
            }
            r[i] = v;
            if (dr)
                for (int j = 0; j < np; ++j)
                    dr[static_cast<size_t>(i) * static_cast<size_t>(np) + static_cast<size_t>(j)] =
                        g[j];
        }
    }
};

// Runs a model over every phase of `profile`. The model type provides
// kStates (components of its state, all 0 at the profile start) and
//   void Expand(const Dual* p, const Dual* state, double conc, double span,
//               PhaseSum& response, PhaseSum* states) const
// giving, for one phase at concentration conc that starts in `state`, the
// response and each state component over the phase; span is the longest
// time since the phase start at which they will be evaluated.
template <typename Model>
bool RespondOverProfile(const Model& model, int np, const double* p,
                        const ConcentrationProfile& profile, const double* t, int n, double* r,
                        double* dr) {
    const size_t phases = profile.start.size();
    if (phases == 0 || profile.conc.size() != phases || np > kMaxParameters) return false;
    Dual P[kMaxParameters];
    for (int j = 0; j < np; ++j)
        P[j] = Dual::Variable(p[j], j);
    Dual state[Model::kStates];
    int i = 0;
    // Points before the profile start are not modelled: 0, as before a binding.
    while (i < n && t[i] < profile.start[0]) {
        r[i] = 0;
        if (dr)
            for (int j = 0; j < np; ++j)
                dr[static_cast<size_t>(i) * static_cast<size_t>(np) + static_cast<size_t>(j)] = 0;
        ++i;
    }
    PhaseSum response, states[Model::kStates];
    for (size_t k = 0; k < phases; ++k) {
        const double t0 = profile.start[k];
        const bool last = k + 1 == phases;
        const double next = last ? std::numeric_limits<double>::infinity() : profile.start[k + 1];
        int end = i;
        while (end < n && t[end] < next)
            ++end;
        if (next < t0) return false; // not ascending
        double span = last ? 0.0 : next - t0;
        if (end > i) span = std::fmax(span, t[end - 1] - t0);
        const double conc = profile.conc[k];
        if (!(conc >= 0) || !std::isfinite(t0)) return false;
        model.Expand(P, state, conc, span, response, states);
        if (end > i)
            response.Evaluate(np, t0, t + i, end - i, r + i,
                              dr ? dr + static_cast<size_t>(i) * static_cast<size_t>(np) : nullptr);
        i = end;
        if (!last)
            for (int s = 0; s < Model::kStates; ++s)
                state[s] = states[s].At(next - t0);
    }
    for (int m = 0; m < n; ++m)
        if (!std::isfinite(r[m])) return false;
    return true;
}

// The closed-form models also hand out their phases as such sums, so that
// the fit can form its normal equations from moments of the points instead
// of from every point's derivatives.
class PhaseExpansion {
  public:
    virtual ~PhaseExpansion() = default;
    // The response over each phase of `profile` into out[0..phases), for
    // parameters p; span[k] is the longest time after phase k's start at
    // which it will be evaluated. False where the response cannot be had.
    virtual bool ExpandPhases(const double* p, const ConcentrationProfile& profile,
                              const double* span, PhaseSum* out) const = 0;
};

// ExpandPhases for a model type as RespondOverProfile takes it.
template <typename Model>
bool ExpandOverProfile(const Model& model, int np, const double* p,
                       const ConcentrationProfile& profile, const double* span, PhaseSum* out) {
    const size_t phases = profile.start.size();
    if (phases == 0 || profile.conc.size() != phases || np > kMaxParameters) return false;
    Dual P[kMaxParameters];
    for (int j = 0; j < np; ++j)
        P[j] = Dual::Variable(p[j], j);
    Dual state[Model::kStates];
    PhaseSum states[Model::kStates];
    for (size_t k = 0; k < phases; ++k) {
        const double t0 = profile.start[k];
        const bool last = k + 1 == phases;
        if (!last && profile.start[k + 1] < t0) return false;
        const double conc = profile.conc[k];
        if (!(conc >= 0) || !std::isfinite(t0)) return false;
        const double length = last ? 0.0 : profile.start[k + 1] - t0;
        model.Expand(P, state, conc, std::fmax(span[k], length), out[k], states);
        if (!last)
            for (int s = 0; s < Model::kStates; ++s)
                state[s] = states[s].At(length);
    }
    return true;
}

} // namespace corvella::phases
