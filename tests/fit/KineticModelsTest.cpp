// The closed-form kinetic models against an independent fine-step
// Runge-Kutta integration of their rate equations, their derivatives against
// central differences, and their limits that are the 1:1 model.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "fit/KineticModel.h"
#include "fit/Kinetics.h"

namespace corvella {
namespace {

using State = std::vector<double>;
// dx/dt for parameters p at concentration C.
using Rates = std::function<State(const std::vector<double>& p, double C, const State& x)>;

// The rate equations as written for the models, independent of the code
// under test.
State OneToOneRates(const std::vector<double>& p, double C, const State& x) {
    // One bound state x[0] that fills the free sites p[2] - x[0] at rate p[0]·C and decays at rate
    // p[1].
    return {p[0] * C * (p[2] - x[0]) - p[1] * x[0]};
}
// Two independent sites, each with its own 1:1 triple: p[0..2] for the first and p[3..5] for the
// second. Integrate later sums both states into one response.
State HeterogeneousRates(const std::vector<double>& p, double C, const State& x) {
    return {p[0] * C * (p[2] - x[0]) - p[1] * x[0], p[3] * C * (p[5] - x[1]) - p[4] * x[1]};
}
State TwoStateRates(const std::vector<double>& p, double C, const State& x) {
    // x[0] forms from the free sites and turns into x[1] at the first-order rate ka2, and x[1]
    // reverts at kd2. Neither ka2 nor kd2 is multiplied by C, and both states share the one rmax,
    // so the free sites are rmax - x[0] - x[1].
    const double ka1 = p[0], kd1 = p[1], ka2 = p[2], kd2 = p[3], rmax = p[4];
    return {ka1 * C * (rmax - x[0] - x[1]) - kd1 * x[0] - ka2 * x[0] + kd2 * x[1],
            ka2 * x[0] - kd2 * x[1]};
}

// R = sum of the state at each time of t, by RK4 with steps of at most h,
// landing exactly on every phase start and every time asked for.
std::vector<double> Integrate(const Rates& f, int states, const std::vector<double>& p,
                              const ConcentrationProfile& profile, const std::vector<double>& t,
                              double h = 0.01) {
    // The surface starts empty at the first phase start. Every later value comes only from
    // stepping forward from here.
    State x(static_cast<size_t>(states), 0.0);
    double now = profile.Start();
    std::vector<double> out;
    // Moves the state from now up to `to`. A phase start in between splits the span, so each RK4
    // segment sees a constant C and never straddles a jump in concentration.
    auto advance = [&](double to) {
        while (now < to) {
            // The concentration of the phase the step lies in.
            const double C = profile.At(now);
            // The segment ends at the earliest phase start strictly after now and before `to`, or
            // at `to` itself.
            double next = to;
            for (double s : profile.start)
                if (s > now && s < next) next = s;
            // Splits the segment into equal steps no longer than h. For example, a span of 0.705
            // with h = 0.01 gives ceil(70.5) = 71 steps of about 0.00993.
            const int steps = std::max(1, static_cast<int>(std::ceil((next - now) / h)));
            const double dt = (next - now) / steps;
            for (int k = 0; k < steps; ++k) {
                // Returns a + s·b element by element: the trial state for each RK4 stage.
                auto add = [&](const State& a, const State& b, double s) {
                    State r = a;
                    for (size_t i = 0; i < r.size(); ++i)
                        r[i] += s * b[i];
                    return r;
                };
                // Classical fourth-order Runge-Kutta, with C held at the segment's phase value
                // across all four stages.
                const State k1 = f(p, C, x);
                const State k2 = f(p, C, add(x, k1, dt / 2));
                const State k3 = f(p, C, add(x, k2, dt / 2));
                const State k4 = f(p, C, add(x, k3, dt));
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] += dt / 6 * (k1[i] + 2 * k2[i] + 2 * k3[i] + k4[i]);
            }
            // If `to` is not past now, as with a repeated time, the loop does nothing and the same
            // state is reported again.
            now = next;
        }
    };
    // The state only moves forward, so t must be ascending. A time earlier than the current one is
    // reported with the later state.
    for (double ti : t) {
        advance(ti);
        // The response is the sum of all bound states: both sites, or both conformations.
        double r = 0;
        for (double v : x)
            r += v;
        out.push_back(r);
    }
    return out;
}

// Gives the inclusive grid from, from+step, ... up to to. The 1e-9 slack keeps an endpoint that
// accumulated rounding pushes just past `to`.
std::vector<double> Times(double from, double to, double step) {
    std::vector<double> t;
    for (double v = from; v <= to + 1e-9; v += step)
        t.push_back(v);
    return t;
}

// Pairs a model id with reference rate equations, their state count, and parameters in the same
// order the model reads them.
struct Case {
    KineticModelId id;
    Rates rates;
    int states;
    std::vector<double> p;
};

std::vector<Case> Cases() {
    return {
        {KineticModelId::OneToOne, OneToOneRates, 1, {2e5, 3e-3, 80}},
        {KineticModelId::HeterogeneousLigand,
         HeterogeneousRates,
         2,
         {3e5, 2e-2, 50, 1e5, 1e-3, 30}},
        {KineticModelId::TwoState, TwoStateRates, 2, {2e5, 2e-2, 8e-3, 2e-3, 90}},
        // A two state whose eigenvalues meet in the dissociation (kd1 = kd2,
        // ka2 small): the series form of the matrix exponential.
        {KineticModelId::TwoState, TwoStateRates, 2, {2e5, 5e-3, 1e-12, 5e-3, 90}},
    };
}

// Braced profiles are {phase start times, concentration of each phase}. A final concentration of 0
// is the buffer phase.
std::vector<ConcentrationProfile> Profiles() {
    return {
        ConcentrationProfile::Injection(0, 150, 50e-9),
        ConcentrationProfile::Injection(10, 60, 400e-9),
        // Single-cycle: three rising concentrations without dissociation in
        // between, then buffer.
        {{0, 60, 120, 180}, {10e-9, 40e-9, 160e-9, 0}},
        // Injection, buffer, injection again: the state is carried.
        {{0, 50, 100, 150}, {100e-9, 0, 25e-9, 0}},
    };
}

// Each model and profile is compared with RK4 at 0.7 s spacing over 400 s. The tolerance is 1e-7
// of the reference peak, so a peak of 40 allows 4e-6. ASSERT_GT keeps the check from passing on a
// curve that barely rises.
TEST(KineticModels, ResponsesMatchTheRateEquationsOverEveryProfile) {
    for (const Case& c : Cases()) {
        const auto model = MakeKineticModel(c.id);
        ASSERT_TRUE(model);
        for (const ConcentrationProfile& prof : Profiles()) {
            const std::vector<double> t = Times(prof.Start(), prof.Start() + 400, 0.7);
            std::vector<double> r(t.size());
            // A null derivative output asks for the response alone.
            ASSERT_TRUE(model->Response(c.p.data(), prof, t.data(), static_cast<int>(t.size()),
                                        r.data(), nullptr));
            const std::vector<double> ref = Integrate(c.rates, c.states, c.p, prof, t);
            double top = 0;
            for (double v : ref)
                top = std::max(top, std::fabs(v));
            ASSERT_GT(top, 1.0);
            for (size_t i = 0; i < t.size(); ++i)
                ASSERT_NEAR(r[i], ref[i], 1e-7 * top)
                    << model->Info().name << " at t = " << t[i] << " phases " << prof.start.size();
        }
    }
}

// dr is laid out by time then parameter, at index i·np + j.
TEST(KineticModels, DerivativesMatchCentralDifferences) {
    for (const Case& c : Cases()) {
        const auto model = MakeKineticModel(c.id);
        const int np = model->Parameters();
        ASSERT_EQ(np, static_cast<int>(c.p.size()));
        for (const ConcentrationProfile& prof : Profiles()) {
            const std::vector<double> t = Times(prof.Start(), prof.Start() + 300, 3.1);
            const int n = static_cast<int>(t.size());
            std::vector<double> r(t.size()), dr(t.size() * static_cast<size_t>(np));
            ASSERT_TRUE(model->Response(c.p.data(), prof, t.data(), n, r.data(), dr.data()));
            for (int j = 0; j < np; ++j) {
                std::vector<double> up = c.p, down = c.p;
                // Relative steps; a parameter near 0 takes an absolute one.
                const double h = std::max(1e-5 * std::fabs(c.p[j]), 1e-9);
                up[j] += h;
                down[j] -= h;
                std::vector<double> ru(t.size()), rd(t.size());
                ASSERT_TRUE(model->Response(up.data(), prof, t.data(), n, ru.data(), nullptr));
                ASSERT_TRUE(model->Response(down.data(), prof, t.data(), n, rd.data(), nullptr));
                // scale is the largest difference quotient over all times. The tolerance is
                // therefore relative to the derivative's size over the whole curve, and points
                // where it crosses zero demand no impossible relative accuracy.
                double scale = 0, top = 0;
                for (int i = 0; i < n; ++i) {
                    scale = std::max(scale, std::fabs((ru[i] - rd[i]) / (2 * h)));
                    top = std::max(top, std::fabs(r[static_cast<size_t>(i)]));
                }
                // The differences themselves cannot resolve less than the
                // rounding of the response over the step.
                const double floor = 1e-15 * top / h;
                for (int i = 0; i < n; ++i) {
                    const double fd = (ru[i] - rd[i]) / (2 * h);
                    ASSERT_NEAR(dr[static_cast<size_t>(i * np + j)], fd, 1e-5 * scale + floor)
                        << model->Info().name << " parameter " << j << " at t = " << t[i];
                }
            }
        }
    }
}

// With rmax2 = 0 the second site adds nothing whatever its rates. With ka2 = 0, x[1] never leaves
// zero, so kd2 acts on nothing. Both must then trace the 1:1 curve to 1e-9·rmax, which is 7e-8.
TEST(KineticModels, RicherModelsReduceToOneToOne) {
    const KineticConstants k{2e5, 4e-3, 70};
    const auto one = MakeKineticModel(KineticModelId::OneToOne);
    const auto het = MakeKineticModel(KineticModelId::HeterogeneousLigand);
    const auto two = MakeKineticModel(KineticModelId::TwoState);
    const double p1[] = {k.ka, k.kd, k.rmax};
    const double ph[] = {k.ka, k.kd, k.rmax, 1e4, 1e-1, 0.0}; // no second site
    const double pt[] = {k.ka, k.kd, 0.0, 3e-3, k.rmax};      // no change of state
    for (const ConcentrationProfile& prof : Profiles()) {
        const std::vector<double> t = Times(prof.Start(), prof.Start() + 500, 1.3);
        const int n = static_cast<int>(t.size());
        std::vector<double> r1(t.size()), rh(t.size()), rt(t.size());
        ASSERT_TRUE(one->Response(p1, prof, t.data(), n, r1.data(), nullptr));
        ASSERT_TRUE(het->Response(ph, prof, t.data(), n, rh.data(), nullptr));
        ASSERT_TRUE(two->Response(pt, prof, t.data(), n, rt.data(), nullptr));
        for (int i = 0; i < n; ++i) {
            ASSERT_NEAR(rh[static_cast<size_t>(i)], r1[static_cast<size_t>(i)], 1e-9 * k.rmax);
            ASSERT_NEAR(rt[static_cast<size_t>(i)], r1[static_cast<size_t>(i)], 1e-9 * k.rmax);
        }
        // One injection: the closed form the 1:1 fit has always drawn.
        if (prof.start.size() == 2) {
            // The injection is given as its concentration and its window from start[0] to
            // start[1].
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(r1[static_cast<size_t>(i)],
                            KineticResponse(k, prof.conc[0], {prof.start[0], prof.start[1]},
                                            t[static_cast<size_t>(i)]),
                            1e-10 * k.rmax);
        }
    }
}

// A single phase at constant C never ends. At t = 2e5, the first case has relaxed at rate ka·C +
// kd = 9e-3 for about 1800 time constants.
TEST(KineticModels, EquilibriumAndKD) {
    const double C = 30e-9;
    // The response a long injection reaches is the model's equilibrium.
    for (const Case& c : Cases()) {
        // Skips only the fourth case, which is the one two-state case with p[2] below 1e-9.
        if (c.p[2] < 1e-9 && c.id == KineticModelId::TwoState) continue;
        const auto model = MakeKineticModel(c.id);
        const ConcentrationProfile prof{{0}, {C}};
        const double t = 2e5;
        double r = 0;
        ASSERT_TRUE(model->Response(c.p.data(), prof, &t, 1, &r, nullptr));
        EXPECT_NEAR(model->Equilibrium(c.p.data(), C), r, 1e-9 * r) << model->Info().name;
    }
    // Two state: at C = KD the overall equilibrium is half of Rmax.
    const auto two = MakeKineticModel(KineticModelId::TwoState);
    const double pt[] = {2e5, 2e-2, 8e-3, 2e-3, 90};
    double grad[5];
    const double KD = two->KD(pt, 1, grad);
    // The expected value is (kd1/ka1)·kd2/(ka2 + kd2) = 1e-7 · 2e-3/1e-2 = 2e-8.
    EXPECT_NEAR(KD, 2e-2 / 2e5 * 2e-3 / 1e-2, 1e-20);
    // At C = KD the two-state equilibrium is half of rmax = 90.
    EXPECT_NEAR(two->Equilibrium(pt, KD), 45, 1e-9);
    // The gradients against central differences.
    for (const Case& c : Cases()) {
        if (c.p[2] < 1e-9 && c.id == KineticModelId::TwoState) continue; // too small to step
        // Site 2 is asked of every model, including the one-site model, and its gradient must
        // agree with differences just the same.
        for (int site : {1, 2}) {
            const auto model = MakeKineticModel(c.id);
            const int np = model->Parameters();
            std::vector<double> g(static_cast<size_t>(np));
            model->KD(c.p.data(), site, g.data());
            for (int j = 0; j < np; ++j) {
                std::vector<double> up = c.p, down = c.p;
                // The 1e-30 absolute slack in the check below lets a gradient that is exactly
                // zero, for a parameter KD does not depend on, match a zero difference.
                const double h = std::max(1e-6 * std::fabs(c.p[j]), 1e-15);
                up[j] += h;
                down[j] -= h;
                const double fd =
                    (model->KD(up.data(), site, nullptr) - model->KD(down.data(), site, nullptr)) /
                    (2 * h);
                EXPECT_NEAR(g[static_cast<size_t>(j)], fd, 1e-5 * std::fabs(fd) + 1e-30)
                    << model->Info().name << " site " << site << " parameter " << j;
            }
        }
    }
    const auto het = MakeKineticModel(KineticModelId::HeterogeneousLigand);
    const double ph[] = {3e5, 2e-2, 50, 1e5, 1e-3, 30};
    // Each heterogeneous site's KD is its own kd/ka: 2e-2/3e5 and 1e-3/1e5.
    EXPECT_DOUBLE_EQ(het->KD(ph, 1, nullptr), 2e-2 / 3e5);
    EXPECT_DOUBLE_EQ(het->KD(ph, 2, nullptr), 1e-3 / 1e5);
}

TEST(KineticModels, UnusableProfilesAreRefused) {
    const auto model = MakeKineticModel(KineticModelId::TwoState);
    const double p[] = {2e5, 2e-2, 8e-3, 2e-3, 90};
    const double t[] = {1, 2, 3};
    double r[3];
    // An empty profile is refused.
    EXPECT_FALSE(model->Response(p, {}, t, 3, r, nullptr));
    // Two start times but only one concentration is refused.
    EXPECT_FALSE(model->Response(p, {{0, 10}, {1e-9}}, t, 3, r, nullptr));
    // Start times that do not increase (10, then 5) are refused.
    EXPECT_FALSE(model->Response(p, {{0, 10, 5}, {1e-9, 0, 1e-9}}, t, 3, r, nullptr));
    // A negative concentration is refused.
    EXPECT_FALSE(model->Response(p, {{0, 10}, {-1e-9, 0}}, t, 3, r, nullptr));
    // The integrated models are not part of this build's closed forms.
    EXPECT_EQ(MakeKineticModel(static_cast<KineticModelId>(7)), nullptr);
}

} // namespace
} // namespace corvella
