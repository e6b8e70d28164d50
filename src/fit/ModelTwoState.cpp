// The two-state model: the complex formed 1:1 (R1) changes into a second
// state (R2) and back,
//   dR1/dt = ka1 C (Rmax - R1 - R2) - kd1 R1 - ka2 R1 + kd2 R2
//   dR2/dt = ka2 R1 - kd2 R2,  R = R1 + R2.
// While C is constant this is linear. In the response u = R1 + R2 and R2 it
// reads
//   du/dt  = -(ka1 C + kd1) u + kd1 R2 + ka1 C Rmax
//   dR2/dt = ka2 u - (ka2 + kd2) R2
// whose off-diagonal entries are never negative: the eigenvalues are real,
// and the solution is x_eq + exp(A tau) (x0 - x_eq) with the 2 x 2 matrix
// exponential exp(A tau) = e^(s tau) (cosh(q tau) I + sinh(q tau)/q (A - s I)),
// s the mean of the eigenvalues and q half their distance. Where q tau
// stays tiny over the whole phase the two exponentials would cancel each
// other's large coefficients; there the series of cosh and sinh/q in q^2
// (to q^4 tau^4, below rounding there) takes over.
#include "fit/ClosedFormModels.h"
#include "fit/ModelPhases.h"

namespace corvella {

using phases::Dual;
using phases::PhaseSum;

namespace {

// Below this q times the phase span, the series form is exact to rounding
// and the two-exponential form would lose digits.
constexpr double kSeriesBelow = 1e-3;

// Parameters: 0 ka1, 1 kd1, 2 ka2, 3 kd2, 4 Rmax.
class TwoState final : public KineticModel, public phases::PhaseExpansion {
  public:
    static constexpr int kStates = 2;
    const KineticModelInfo& Info() const override {
        return KineticModelInfoOf(KineticModelId::TwoState);
    }
    void Expand(const Dual* p, const Dual* state, double conc, double span, PhaseSum& response,
                PhaseSum* states) const {
        const Dual &ka1 = p[0], &kd1 = p[1], &ka2 = p[2], &kd2 = p[3], &rmax = p[4];
        const Dual kaC = conc * ka1;
        const Dual a11 = -(kaC + kd1), a22 = -(ka2 + kd2);
        const Dual &a12 = kd1, &a21 = ka2;
        Dual ueq(0.0), r2eq(0.0);
        if (conc > 0) {
            ueq = kaC * rmax / (kaC + kd1 * kd2 / (ka2 + kd2));
            r2eq = ka2 * ueq / (ka2 + kd2);
        }
        const Dual s = 0.5 * (a11 + a22), h = 0.5 * (a11 - a22);
        const Dual w = h * h + a12 * a21;
        const Dual v[2] = {state[0] - ueq, state[1] - r2eq};
        const Dual mv[2] = {h * v[0] + a12 * v[1], a21 * v[0] - h * v[1]};
        const Dual eq[2] = {ueq, r2eq};
        const double qv = std::sqrt(std::fmax(w.v, 0.0));
        for (int c = 0; c < 2; ++c) {
            PhaseSum& x = states[c];
            x = PhaseSum();
            x.c = eq[c];
            if (qv * span >= kSeriesBelow) {
                const Dual q = phases::sqrt(w);
                const Dual half = 0.5 * (mv[c] / q);
                x.AddTerm(s + q, 0.5 * v[c] + half);
                x.AddTerm(s - q, 0.5 * v[c] - half);
            } else {
                x.terms = 1;
                x.lambda[0] = s;
                x.degree[0] = 3;
                x.poly[0][0] = v[c];
                x.poly[0][1] = mv[c];
                x.poly[0][2] = (0.5 * w) * v[c];
                x.poly[0][3] = ((1.0 / 6.0) * w) * mv[c];
            }
        }
        response = states[0];
    }
    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision) const override {
        return phases::RespondOverProfile(*this, 5, p, profile, t, n, r, dr);
    }
    bool ExpandPhases(const double* p, const ConcentrationProfile& profile, const double* span,
                      PhaseSum* out) const override {
        return phases::ExpandOverProfile(*this, 5, p, profile, span, out);
    }
    double Equilibrium(const double* p, double conc) const override {
        const double kaC = p[0] * conc;
        const double den = kaC + p[1] * p[3] / (p[2] + p[3]);
        return conc > 0 && den > 0 ? kaC * p[4] / den : 0.0;
    }
    // The overall KD = (kd1 / ka1) kd2 / (ka2 + kd2).
    double KD(const double* p, int, double* grad) const override {
        const double ka1 = p[0], kd1 = p[1], ka2 = p[2], kd2 = p[3];
        const double KD = kd1 / ka1 * kd2 / (ka2 + kd2);
        if (grad) {
            grad[0] = -KD / ka1;
            grad[1] = KD / kd1;
            grad[2] = -KD / (ka2 + kd2);
            grad[3] = KD * ka2 / (kd2 * (ka2 + kd2));
            grad[4] = 0;
        }
        return KD;
    }
};

} // namespace

std::unique_ptr<KineticModel> MakeTwoStateModel() {
    return std::make_unique<TwoState>();
}

} // namespace corvella
