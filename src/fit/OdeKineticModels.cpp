#include "OdeKineticModels.h"

#include "OdeSolver.h"

#include <cmath>
#include <limits>

namespace corvella {

namespace {

// How closely the response is integrated. The curves carry noise of about
// 1 % of Rmax; the global error this leaves is about 1e-5 of Rmax, a
// thousandth of the noise, so the constants and their standard errors do
// not see it, and the derivatives, held to the same test, are as good as
// the response. Tighter costs a step in four more on every evaluation.
// Looser saves little: at 1e-5 an evaluation takes a quarter fewer steps,
// but a fit takes an eighth more evaluations, since the error then jitters
// the residual sum by about as much as the fit's convergence test resolves.
// A rough response, for a fit's first search of the valley, is held to
// 1e-4: that pass stops far coarser than the jitter it leaves, and takes a
// third fewer steps per evaluation (at 1e-3 it needs more evaluations).
OdeTolerances TolerancesFor(double rmax, ResponsePrecision precision) {
    OdeTolerances tolerances;
    const double tolerance = precision == ResponsePrecision::Rough ? 1e-4 : 1e-6;
    tolerances.relative = tolerance;
    const double magnitude = std::isfinite(rmax) && std::abs(rmax) > 1e-12 ? std::abs(rmax) : 1.0;
    tolerances.absolute = tolerance * magnitude;
    // Bound ligand cannot exceed the capacity while the constants are
    // positive; far beyond it the values are not a binding curve.
    tolerances.bound = 1e3 * magnitude;
    return tolerances;
}

bool AllFinite(const double* p, int n) {
    for (int j = 0; j < n; ++j)
        if (!std::isfinite(p[j])) return false;
    return true;
}

// The sensitivities are integrated per relative change of each parameter
// (a parameter at 0 per unit change), which puts them all in RU.
void ScalesOf(const double* p, int n, double* scale) {
    for (int j = 0; j < n; ++j)
        scale[j] = p[j] != 0 ? std::abs(p[j]) : 1.0;
}

// kd/ka, the same for both models' site 1.
double SiteOneKD(double ka, double kd, int parameters, int kaIndex, int kdIndex, int site,
                 double* grad) {
    if (grad)
        for (int j = 0; j < parameters; ++j)
            grad[j] = 0;
    if (site != 1) return 0;
    if (grad) {
        grad[kaIndex] = -kd / (ka * ka);
        grad[kdIndex] = 1 / ka;
    }
    return kd / ka;
}

// ---- Mass transport ------------------------------------------------------
//
// The analyte is depleted near the surface: binding draws on a layer whose
// concentration kt refills. With R bound and free capacity Rmax - R,
//   dR/dt = (ka·C·(Rmax − R) − kd·R) / (1 + ka·(Rmax − R)/kt).
class MassTransportSystem final : public OdeSystem {
  public:
    enum { kKa, kKd, kRmax, kKt, kCount };
    explicit MassTransportSystem(const double* p)
        : ka_(p[kKa]), kd_(p[kKd]), rmax_(p[kRmax]), kt_(p[kKt]) {}
    int States() const override { return 1; }
    int Parameters() const override { return kCount; }

    void Rates(double c, const double* y, double* f) const override {
        const double free = rmax_ - y[0];
        f[0] = (ka_ * c * free - kd_ * y[0]) / (1 + ka_ * free / kt_);
    }

    void Derivatives(double c, const double* y, double* fy, double* fp) const override {
        const double r = y[0];
        const double free = rmax_ - r;
        const double num = ka_ * c * free - kd_ * r;
        const double den = 1 + ka_ * free / kt_;
        const double f = num / den;
        // d(num/den) = (dnum − f·dden) / den for each variable.
        auto quotient = [&](double dnum, double dden) { return (dnum - f * dden) / den; };
        fy[0] = quotient(-ka_ * c - kd_, -ka_ / kt_);
        fp[kKa] = quotient(c * free, free / kt_);
        fp[kKd] = quotient(-r, 0);
        fp[kRmax] = quotient(ka_ * c, ka_ / kt_);
        fp[kKt] = quotient(0, -ka_ * free / (kt_ * kt_));
    }

  private:
    double ka_, kd_, rmax_, kt_;
};

class MassTransportModel final : public KineticModel {
  public:
    const KineticModelInfo& Info() const override {
        return KineticModelInfoOf(KineticModelId::MassTransport);
    }

    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision precision) const override {
        using S = MassTransportSystem;
        // A transport rate of 0 or below has no meaning (the denominator
        // would vanish on the way).
        if (!AllFinite(p, S::kCount) || !(p[S::kKt] > 0)) return false;
        thread_local OdeSolver solver(1, S::kCount);
        const S system(p);
        double scale[S::kCount];
        ScalesOf(p, S::kCount, scale);
        const double weight[1] = {1};
        return solver.Solve(system, scale, weight, profile, TolerancesFor(p[S::kRmax], precision),
                            t, n, r, dr);
    }

    // Transport changes how fast, not where, binding settles: the 1:1
    // equilibrium Rmax·C/(C + kd/ka).
    double Equilibrium(const double* p, double conc) const override {
        using S = MassTransportSystem;
        const double bound = p[S::kKa] * conc;
        if (!(conc > 0) || !(bound + p[S::kKd] > 0)) return 0;
        return p[S::kRmax] * bound / (bound + p[S::kKd]);
    }

    double KD(const double* p, int site, double* grad) const override {
        using S = MassTransportSystem;
        return SiteOneKD(p[S::kKa], p[S::kKd], S::kCount, S::kKa, S::kKd, site, grad);
    }
};

// ---- Bivalent analyte -----------------------------------------------------
//
// R1: analyte held by one arm, R2: by both (it then covers two ligands).
// With free ligand B = Rmax − R1 − 2·R2:
//   dR1/dt = ka1·C·B − kd1·R1 − ka2·R1·B + kd2·R2
//   dR2/dt = ka2·R1·B − kd2·R2
// and the response R = R1 + R2.
class BivalentSystem final : public OdeSystem {
  public:
    enum { kKa1, kKd1, kKa2, kKd2, kRmax, kCount };
    explicit BivalentSystem(const double* p)
        : ka1_(p[kKa1]), kd1_(p[kKd1]), ka2_(p[kKa2]), kd2_(p[kKd2]), rmax_(p[kRmax]) {}
    int States() const override { return 2; }
    int Parameters() const override { return kCount; }

    void Rates(double c, const double* y, double* f) const override {
        const double b = rmax_ - y[0] - 2 * y[1];
        const double second = ka2_ * y[0] * b - kd2_ * y[1];
        f[0] = ka1_ * c * b - kd1_ * y[0] - second;
        f[1] = second;
    }

    void Derivatives(double c, const double* y, double* fy, double* fp) const override {
        const double r1 = y[0];
        const double r2 = y[1];
        const double b = rmax_ - r1 - 2 * r2;
        // d(ka2·R1·B − kd2·R2) over R1, R2.
        const double second1 = ka2_ * (b - r1);
        const double second2 = -2 * ka2_ * r1 - kd2_;
        fy[0] = -ka1_ * c - kd1_ - second1;
        fy[1] = -2 * ka1_ * c - second2;
        fy[2] = second1;
        fy[3] = second2;
        double* f1 = fp;
        double* f2 = fp + kCount;
        f1[kKa1] = c * b;
        f1[kKd1] = -r1;
        f1[kKa2] = -r1 * b;
        f1[kKd2] = r2;
        f1[kRmax] = ka1_ * c - ka2_ * r1;
        f2[kKa1] = 0;
        f2[kKd1] = 0;
        f2[kKa2] = r1 * b;
        f2[kKd2] = -r2;
        f2[kRmax] = ka2_ * r1;
    }

  private:
    double ka1_, kd1_, ka2_, kd2_, rmax_;
};

class BivalentModel final : public KineticModel {
  public:
    const KineticModelInfo& Info() const override {
        return KineticModelInfoOf(KineticModelId::BivalentAnalyte);
    }

    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision precision) const override {
        using S = BivalentSystem;
        if (!AllFinite(p, S::kCount)) return false;
        thread_local OdeSolver solver(2, S::kCount);
        const S system(p);
        double scale[S::kCount];
        ScalesOf(p, S::kCount, scale);
        const double weight[2] = {1, 1};
        return solver.Solve(system, scale, weight, profile, TolerancesFor(p[S::kRmax], precision),
                            t, n, r, dr);
    }

    // The steady state in closed form. With a = ka1·C/kd1 and K2 = ka2/kd2,
    // both equations at rest give R1 = a·B and R2 = K2·R1·B, so the free
    // ligand solves 2·K2·a·B² + (1 + a)·B − Rmax = 0; in units of Rmax
    // (x = K2·Rmax) its positive root is b = 2 / ((1 + a) + √((1 + a)² +
    // 8·x·a)), written so that no difference cancels.
    double Equilibrium(const double* p, double conc) const override {
        using S = BivalentSystem;
        const double rmax = p[S::kRmax];
        const double bind = p[S::kKa1] * conc;
        if (!(conc > 0) || !(bind > 0)) return 0;
        // Nothing leaves the one-arm state: every site ends up taken by it
        // (the second arm's hold, if any, still lets go).
        if (!(p[S::kKd1] > 0)) return rmax;
        const double a = bind / p[S::kKd1];
        if (!(p[S::kKa2] > 0)) return rmax * a / (1 + a);
        // Both arms, held for good: every analyte covers two ligands.
        if (!(p[S::kKd2] > 0)) return rmax / 2;
        const double x = p[S::kKa2] / p[S::kKd2] * rmax;
        const double disc = (1 + a) * (1 + a) + 8 * x * a;
        if (!(disc >= 0)) return std::numeric_limits<double>::quiet_NaN();
        const double b = 2 / ((1 + a) + std::sqrt(disc));
        return rmax * (a * b + x * a * b * b);
    }

    double KD(const double* p, int site, double* grad) const override {
        using S = BivalentSystem;
        return SiteOneKD(p[S::kKa1], p[S::kKd1], S::kCount, S::kKa1, S::kKd1, site, grad);
    }
};

} // namespace

std::unique_ptr<KineticModel> MakeOdeKineticModel(KineticModelId id) {
    switch (id) {
    case KineticModelId::MassTransport:
        return std::make_unique<MassTransportModel>();
    case KineticModelId::BivalentAnalyte:
        return std::make_unique<BivalentModel>();
    default:
        return nullptr;
    }
}

} // namespace corvella
