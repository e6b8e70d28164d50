// The 1:1 model point by point: within a phase at concentration C,
//   R(tau) = Req + (R0 - Req) exp(-(ka C + kd) tau),  Req = Rmax ka C / (ka C + kd),
// from the response R0 the previous phase ended with. The closed form with
// moment sums (Kinetics.h) stays the fit of a shared Rmax over one injection;
// this one serves Rmax per curve, drift, and profiles of several phases.
#include "fit/ClosedFormModels.h"

#include "fit/ModelPhases.h"

namespace corvella {

using phases::Dual;
using phases::PhaseSum;

void OneToOneSite(const Dual& ka, const Dual& kd, const Dual& rmax, const Dual& r0, double conc,
                  PhaseSum& out) {
    const Dual kaC = conc * ka;
    const Dual k = kaC + kd;
    const Dual req = conc > 0 ? rmax * kaC / k : Dual(0.0);
    out = PhaseSum();
    out.c = req;
    out.AddTerm(-k, r0 - req);
}

namespace {

class OneToOne final : public KineticModel, public phases::PhaseExpansion {
  public:
    static constexpr int kStates = 1;
    const KineticModelInfo& Info() const override {
        return KineticModelInfoOf(KineticModelId::OneToOne);
    }
    void Expand(const Dual* p, const Dual* state, double conc, double, PhaseSum& response,
                PhaseSum* states) const {
        OneToOneSite(p[0], p[1], p[2], state[0], conc, response);
        states[0] = response;
    }
    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision) const override {
        return phases::RespondOverProfile(*this, 3, p, profile, t, n, r, dr);
    }
    bool ExpandPhases(const double* p, const ConcentrationProfile& profile, const double* span,
                      PhaseSum* out) const override {
        return phases::ExpandOverProfile(*this, 3, p, profile, span, out);
    }
    double Equilibrium(const double* p, double conc) const override {
        const double k = p[0] * conc + p[1];
        return k > 0 ? p[2] * p[0] * conc / k : 0.0;
    }
    double KD(const double* p, int, double* grad) const override {
        const double kd = p[1] / p[0];
        if (grad) {
            grad[0] = -kd / p[0];
            grad[1] = 1.0 / p[0];
            grad[2] = 0;
        }
        return kd;
    }
};

} // namespace

std::unique_ptr<KineticModel> MakeOneToOneModel() {
    return std::make_unique<OneToOne>();
}

} // namespace corvella
