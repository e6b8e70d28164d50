// The heterogeneous ligand: two kinds of sites on the surface, each binding
// the analyte 1:1 on its own, R = R1 + R2. Each site is the 1:1 closed form.
#include "fit/ClosedFormModels.h"
#include "fit/ModelPhases.h"

namespace corvella {

using phases::Dual;
using phases::PhaseSum;

namespace {

// Parameters: 0 ka1, 1 kd1, 2 Rmax1, 3 ka2, 4 kd2, 5 Rmax2.
class Heterogeneous final : public KineticModel, public phases::PhaseExpansion {
  public:
    // Two state components, one bound response per site, which RespondOverProfile carries from
    // phase to phase.
    static constexpr int kStates = 2;
    const KineticModelInfo& Info() const override {
        return KineticModelInfoOf(KineticModelId::HeterogeneousLigand);
    }
    // Each site starts from its own state and follows its own 1:1 form. The response is their sum:
    // two exponential terms, within PhaseSum's limit of four. The span is not used.
    void Expand(const Dual* p, const Dual* state, double conc, double, PhaseSum& response,
                PhaseSum* states) const {
        OneToOneSite(p[0], p[1], p[2], state[0], conc, states[0]);
        OneToOneSite(p[3], p[4], p[5], state[1], conc, states[1]);
        response = states[0];
        response.Add(states[1]);
    }
    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision) const override {
        return phases::RespondOverProfile(*this, 6, p, profile, t, n, r, dr);
    }
    bool ExpandPhases(const double* p, const ConcentrationProfile& profile, const double* span,
                      PhaseSum* out) const override {
        return phases::ExpandOverProfile(*this, 6, p, profile, span, out);
    }
    // A site whose ka C + kd is not positive adds nothing; for example, at C = 0 both sites give
    // 0.
    double Equilibrium(const double* p, double conc) const override {
        double r = 0;
        for (int s = 0; s < 2; ++s) {
            const double* q = p + 3 * s;
            const double k = q[0] * conc + q[1];
            if (k > 0) r += q[2] * q[0] * conc / k;
        }
        return r;
    }
    // site 2 reads parameters 3 and 4; any other value reads site 1. For example, ka = 1e5 and kd
    // = 1e-3 give KD = 1e-8, with gradient -1e-13 by ka and 1e-5 by kd, and 0 for the other four.
    double KD(const double* p, int site, double* grad) const override {
        const int o = site == 2 ? 3 : 0;
        const double kd = p[o + 1] / p[o];
        if (grad) {
            for (int j = 0; j < 6; ++j)
                grad[j] = 0;
            grad[o] = -kd / p[o];
            grad[o + 1] = 1.0 / p[o];
        }
        return kd;
    }
};

} // namespace

std::unique_ptr<KineticModel> MakeHeterogeneousModel() {
    return std::make_unique<Heterogeneous>();
}

} // namespace corvella
