// The numerically integrated kinetic models (mass transport, bivalent
// analyte) against an integration of their rate equations written here,
// against the 1:1 closed form where they reduce to it, and their parameter
// derivatives against differences of their own responses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "fit/OdeKineticModels.h"

namespace corvella {
namespace {

// dy/dt at concentration c.
using Rates = std::function<void(double c, const double* y, double* f)>;

// Classical Runge-Kutta with a fixed step `h` through the profile (whose
// phase boundaries must lie on the step grid), from y = 0 at its start; the
// response sum(y) at the times `t` (on the grid too).
std::vector<double> FineStep(const Rates& rates, int states, const ConcentrationProfile& profile,
                             const std::vector<double>& t, double h = 0.005) {
    std::vector<double> y(states, 0.0), k1(states), k2(states), k3(states), k4(states), tmp(states);
    std::vector<double> out(t.size(), 0.0);
    double now = profile.Start();
    size_t i = 0;
    while (i < t.size() && t[i] <= now + 1e-9)
        ++i;
    while (i < t.size()) {
        // The step's concentration is that of its midpoint: steps never
        // straddle a boundary.
        const double c = profile.At(now + h / 2);
        rates(c, y.data(), k1.data());
        for (int s = 0; s < states; ++s)
            tmp[s] = y[s] + h / 2 * k1[s];
        rates(c, tmp.data(), k2.data());
        for (int s = 0; s < states; ++s)
            tmp[s] = y[s] + h / 2 * k2[s];
        rates(c, tmp.data(), k3.data());
        for (int s = 0; s < states; ++s)
            tmp[s] = y[s] + h * k3[s];
        rates(c, tmp.data(), k4.data());
        for (int s = 0; s < states; ++s)
            y[s] += h / 6 * (k1[s] + 2 * k2[s] + 2 * k3[s] + k4[s]);
        now += h;
        for (; i < t.size() && std::abs(t[i] - now) < h / 2; ++i) {
            double r = 0;
            for (double v : y)
                r += v;
            out[i] = r;
        }
    }
    return out;
}

// Written out from the models' definitions, apart from the code under test.
Rates MassTransportRates(const double* p) {
    const double ka = p[0], kd = p[1], rmax = p[2], kt = p[3];
    return [=](double c, const double* y, double* f) {
        f[0] = (ka * c * (rmax - y[0]) - kd * y[0]) / (1 + ka * (rmax - y[0]) / kt);
    };
}

Rates BivalentRates(const double* p) {
    const double ka1 = p[0], kd1 = p[1], ka2 = p[2], kd2 = p[3], rmax = p[4];
    return [=](double c, const double* y, double* f) {
        const double b = rmax - y[0] - 2 * y[1];
        f[0] = ka1 * c * b - kd1 * y[0] - ka2 * y[0] * b + kd2 * y[1];
        f[1] = ka2 * y[0] * b - kd2 * y[1];
    };
}

std::vector<double> Times(double from, double to, double dt) {
    std::vector<double> t;
    for (int k = 0; from + k * dt <= to + 1e-9; ++k)
        t.push_back(from + k * dt);
    return t;
}

// 100 RU of capacity; transport halves the initial rate (ka·Rmax/kt = 1).
const double kMassTransport[4] = {2e5, 2e-3, 100, 2e7};
// The second arm binds within seconds of the first (ka2·Rmax = 0.1/s).
const double kBivalent[5] = {1e5, 1e-2, 1e-3, 5e-3, 100};

const ConcentrationProfile kOneInjection = ConcentrationProfile::Injection(10, 310, 1e-7);
// Two concentrations one after the other, then buffer; the response is
// read from before the start to the end of the dissociation.
const ConcentrationProfile kThreePhases{{10, 160, 310}, {3e-8, 2e-7, 0}};

struct Case {
    const char* name;
    KineticModelId id;
    const double* p;
    int states;
    Rates (*rates)(const double*);
};
const Case kCases[] = {
    {"mass transport", KineticModelId::MassTransport, kMassTransport, 1, MassTransportRates},
    {"bivalent analyte", KineticModelId::BivalentAnalyte, kBivalent, 2, BivalentRates},
};

std::vector<double> Response(const KineticModel& model, const double* p,
                             const ConcentrationProfile& profile, const std::vector<double>& t,
                             std::vector<double>* dr = nullptr,
                             ResponsePrecision precision = ResponsePrecision::Fine) {
    std::vector<double> r(t.size(), -1.0);
    if (dr) dr->assign(t.size() * model.Parameters(), -1.0);
    EXPECT_TRUE(model.Response(p, profile, t.data(), static_cast<int>(t.size()), r.data(),
                               dr ? dr->data() : nullptr, precision));
    return r;
}

double MaxDifference(const std::vector<double>& a, const std::vector<double>& b) {
    double d = 0;
    for (size_t i = 0; i < a.size(); ++i)
        d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

TEST(OdeKineticModels, FollowAFineStepIntegrationOfTheirRateEquations) {
    const std::vector<double> t = Times(0, 700, 0.5);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto model = MakeOdeKineticModel(c.id);
        ASSERT_TRUE(model);
        for (const ConcentrationProfile* profile : {&kOneInjection, &kThreePhases}) {
            const std::vector<double> reference = FineStep(c.rates(c.p), c.states, *profile, t);
            EXPECT_GT(*std::max_element(reference.begin(), reference.end()), 20);
            // With and without the derivatives (integrated apart): within
            // about 2e-5 of Rmax, far below the 1 % noise of a curve.
            std::vector<double> dr;
            EXPECT_LT(MaxDifference(Response(*model, c.p, *profile, t, &dr), reference), 2.5e-3);
            const std::vector<double> r = Response(*model, c.p, *profile, t);
            EXPECT_LT(MaxDifference(r, reference), 2.5e-3);
            // A rough response, for a fit's first search, stays within a
            // tenth of that noise (Rmax is 40 here).
            std::vector<double> roughDr;
            const std::vector<double> rough =
                Response(*model, c.p, *profile, t, &roughDr, ResponsePrecision::Rough);
            EXPECT_LT(MaxDifference(rough, reference), 0.04);
            const size_t np = static_cast<size_t>(model->Parameters());
            for (size_t j = 0; j < np; ++j) {
                double largest = 0, worst = 0;
                for (size_t i = j; i < dr.size(); i += np) {
                    largest = std::max(largest, std::abs(dr[i]));
                    worst = std::max(worst, std::abs(roughDr[i] - dr[i]));
                }
                EXPECT_LT(worst, 2e-3 * largest) << "parameter " << j;
            }
            // Nothing before the start, and the dissociation decays.
            EXPECT_EQ(r[0], 0);
            EXPECT_EQ(r[20], 0);
            EXPECT_LT(r.back(), r[620] * 0.999);
        }
    }
}

// Central differences of the fine-step reference, each parameter in turn,
// against the sensitivities integrated with the response. Differences of
// the solver's own responses would carry its error (about 1e-3 RU) divided
// by the step and measure that rather than the sensitivities.
TEST(OdeKineticModels, DerivativesMatchDifferencesOfTheResponse) {
    const std::vector<double> t = Times(5, 700, 0.5);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto model = MakeOdeKineticModel(c.id);
        const int np = model->Parameters();
        for (const ConcentrationProfile* profile : {&kOneInjection, &kThreePhases}) {
            std::vector<double> dr;
            Response(*model, c.p, *profile, t, &dr);
            for (int j = 0; j < np; ++j) {
                SCOPED_TRACE(model->Info().parameters[j].key);
                std::vector<double> up(c.p, c.p + np), down(c.p, c.p + np);
                const double h = 1e-3 * c.p[j];
                up[j] += h;
                down[j] -= h;
                const std::vector<double> ru = FineStep(c.rates(up.data()), c.states, *profile, t);
                const std::vector<double> rd =
                    FineStep(c.rates(down.data()), c.states, *profile, t);
                // Compared per relative change of the parameter: RU.
                double largest = 0, worst = 0;
                for (size_t i = 0; i < t.size(); ++i) {
                    const double analytic = dr[i * np + j] * c.p[j];
                    const double difference = (ru[i] - rd[i]) / (2 * h) * c.p[j];
                    largest = std::max(largest, std::abs(analytic));
                    worst = std::max(worst, std::abs(analytic - difference));
                }
                EXPECT_GT(largest, 1);
                // The fit needs them to about 1e-4; they come to a few 1e-5.
                EXPECT_LT(worst, 2e-4 * largest);
            }
        }
    }
}

// R = Req·(1 − e^{−(ka·C + kd)(t − t0)}) while injecting, R(tEnd)·e^{−kd(t − tEnd)} after.
std::vector<double> OneToOne(double ka, double kd, double rmax, double conc, double t0, double tEnd,
                             const std::vector<double>& t) {
    const double kobs = ka * conc + kd;
    const double req = rmax * ka * conc / kobs;
    const double atEnd = req * (1 - std::exp(-kobs * (tEnd - t0)));
    std::vector<double> r;
    for (double x : t)
        r.push_back(x <= t0     ? 0
                    : x <= tEnd ? req * (1 - std::exp(-kobs * (x - t0)))
                                : atEnd * std::exp(-kd * (x - tEnd)));
    return r;
}

TEST(OdeKineticModels, ReduceToOneToOneWithoutTransportLimitOrSecondArm) {
    const std::vector<double> t = Times(0, 900, 0.25);
    const ConcentrationProfile injection = ConcentrationProfile::Injection(20, 320, 4e-8);
    const std::vector<double> truth = OneToOne(3e5, 4e-3, 80, 4e-8, 20, 320, t);

    const double transport[4] = {3e5, 4e-3, 80, 1e16};
    const auto mt = MakeOdeKineticModel(KineticModelId::MassTransport);
    EXPECT_LT(MaxDifference(Response(*mt, transport, injection, t), truth), 1e-3);

    const double bivalent[5] = {3e5, 4e-3, 0, 1e-2, 80};
    const auto bi = MakeOdeKineticModel(KineticModelId::BivalentAnalyte);
    EXPECT_LT(MaxDifference(Response(*bi, bivalent, injection, t), truth), 1e-3);

    // A transport rate near ka·Rmax visibly slows the association.
    const double limited[4] = {3e5, 4e-3, 80, 2.4e7};
    EXPECT_LT(Response(*mt, limited, injection, t)[400], truth[400] - 1);
}

TEST(OdeKineticModels, LongInjectionsSettleAtTheModelsEquilibrium) {
    const std::vector<double> t = Times(0, 20000, 10);
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto model = MakeOdeKineticModel(c.id);
        for (double conc : {1e-9, 1e-8, 1e-7, 1e-6}) {
            SCOPED_TRACE(conc);
            const ConcentrationProfile profile{{0}, {conc}};
            const double reached = Response(*model, c.p, profile, t).back();
            const double equilibrium = model->Equilibrium(c.p, conc);
            EXPECT_NEAR(reached, equilibrium,
                        1e-4 * c.p[c.id == KineticModelId::MassTransport ? 2 : 4]);
            EXPECT_GT(equilibrium, 0.5);
        }
        EXPECT_EQ(model->Equilibrium(c.p, 0), 0);
    }
    // Mass transport does not move the equilibrium: 1:1's Rmax·C/(C + KD).
    const auto mt = MakeOdeKineticModel(KineticModelId::MassTransport);
    EXPECT_NEAR(mt->Equilibrium(kMassTransport, 1e-8), 100 * 1e-8 / (1e-8 + 1e-8), 1e-12);
    // The second arm holds the analyte: more is bound than one arm alone
    // would hold, and never more than Rmax.
    const auto bi = MakeOdeKineticModel(KineticModelId::BivalentAnalyte);
    const double oneArm = 100 * 1e-8 / (1e-8 + 1e-7);
    EXPECT_GT(bi->Equilibrium(kBivalent, 1e-8), oneArm * 1.5);
    EXPECT_LT(bi->Equilibrium(kBivalent, 1e-3), 100);
}

TEST(OdeKineticModels, StiffRatesAreIntegratedAndAbsurdOnesRefused) {
    const std::vector<double> t = Times(0, 600, 0.5);
    const ConcentrationProfile injection = ConcentrationProfile::Injection(0, 300, 1e-6);
    const auto mt = MakeOdeKineticModel(KineticModelId::MassTransport);
    const auto bi = MakeOdeKineticModel(KineticModelId::BivalentAnalyte);

    // Binding within microseconds over a curve of minutes: the response
    // jumps to equilibrium and stays there.
    const double fast[4] = {1e12, 1e6, 100, 1e20};
    std::vector<double> dr;
    const std::vector<double> r = Response(*mt, fast, injection, t, &dr);
    EXPECT_NEAR(r[300], mt->Equilibrium(fast, 1e-6), 1e-3);
    for (double v : dr)
        EXPECT_TRUE(std::isfinite(v));

    std::vector<double> out(t.size()), dout(t.size() * 5);
    const int n = static_cast<int>(t.size());
    // Rates that overflow a double.
    const double overflowing[5] = {1e300, 1e-3, 1e300, 1e-3, 1e300};
    EXPECT_FALSE(bi->Response(overflowing, injection, t.data(), n, out.data(), dout.data()));
    // A negative dissociation rate: the response grows without bound.
    const double runaway[4] = {1e5, -10, 100, 1e9};
    EXPECT_FALSE(mt->Response(runaway, injection, t.data(), n, out.data(), dout.data()));
    const double noTransport[4] = {1e5, 1e-3, 100, 0};
    EXPECT_FALSE(mt->Response(noTransport, injection, t.data(), n, out.data(), nullptr));
    const double notANumber[5] = {1e5, NAN, 1e-3, 1e-3, 100};
    EXPECT_FALSE(bi->Response(notANumber, injection, t.data(), n, out.data(), nullptr));
    // Times out of order are refused rather than read past.
    std::vector<double> shuffled = t;
    std::swap(shuffled[10], shuffled[11]);
    EXPECT_FALSE(bi->Response(kBivalent, injection, shuffled.data(), n, out.data(), nullptr));

    // After a refusal the same model computes sensible values again.
    EXPECT_LT(MaxDifference(Response(*bi, kBivalent, kThreePhases, t),
                            FineStep(BivalentRates(kBivalent), 2, kThreePhases, t)),
              1e-3);
}

TEST(OdeKineticModels, ProfilesOfAnyShape) {
    const std::vector<double> t = Times(0, 400, 1);
    const auto bi = MakeOdeKineticModel(KineticModelId::BivalentAnalyte);
    // No phases: nothing binds.
    const std::vector<double> none = Response(*bi, kBivalent, ConcentrationProfile{}, t);
    EXPECT_EQ(*std::max_element(none.begin(), none.end()), 0);
    // Buffer first, then sample: the same curve as an injection at the
    // sample's start, shifted.
    const ConcentrationProfile late{{0, 50, 250}, {0, 1e-7, 0}};
    const ConcentrationProfile plain = ConcentrationProfile::Injection(50, 250, 1e-7);
    EXPECT_LT(MaxDifference(Response(*bi, kBivalent, late, t), Response(*bi, kBivalent, plain, t)),
              1e-4);
    // A single-cycle titration: four rising concentrations, each a step
    // further up, then buffer.
    const ConcentrationProfile titration{{0, 60, 120, 180, 240}, {1e-8, 3e-8, 1e-7, 3e-7, 0}};
    const std::vector<double> r = Response(*bi, kBivalent, titration, t);
    EXPECT_LT(MaxDifference(r, FineStep(BivalentRates(kBivalent), 2, titration, t)), 1e-3);
    EXPECT_LT(r[60], r[120]);
    EXPECT_LT(r[120], r[180]);
    EXPECT_LT(r[180], r[240]);
    EXPECT_GT(r[240], r[400]);
    // A single time, and one at the very start.
    double one = -1;
    const double at = 100;
    EXPECT_TRUE(bi->Response(kBivalent, plain, &at, 1, &one, nullptr));
    EXPECT_NEAR(one, Response(*bi, kBivalent, plain, t)[100], 1e-4);
    EXPECT_TRUE(bi->Response(kBivalent, plain, &plain.start[0], 1, &one, nullptr));
    EXPECT_EQ(one, 0);
}

TEST(OdeKineticModels, TableEntriesAndKD) {
    EXPECT_FALSE(MakeOdeKineticModel(KineticModelId::OneToOne));
    EXPECT_FALSE(MakeOdeKineticModel(KineticModelId::TwoState));
    EXPECT_FALSE(MakeOdeKineticModel(KineticModelId::HeterogeneousLigand));
    for (const Case& c : kCases) {
        const auto model = MakeOdeKineticModel(c.id);
        EXPECT_EQ(model->Info().id, c.id);
        const int np = model->Parameters();
        std::vector<double> grad(np, -1.0);
        // kd/ka of the first site, and its gradient; no second site.
        EXPECT_DOUBLE_EQ(model->KD(c.p, 1, grad.data()), c.p[1] / c.p[0]);
        EXPECT_DOUBLE_EQ(grad[0], -c.p[1] / (c.p[0] * c.p[0]));
        EXPECT_DOUBLE_EQ(grad[1], 1 / c.p[0]);
        for (int j = 2; j < np; ++j)
            EXPECT_EQ(grad[j], 0);
        EXPECT_EQ(model->KD(c.p, 2, grad.data()), 0);
        for (int j = 0; j < np; ++j)
            EXPECT_EQ(grad[j], 0);
    }
}

// The fit runs analytes on several threads; each keeps its own solver.
TEST(OdeKineticModels, ThreadsDoNotShareSolverState) {
    const std::vector<double> t = Times(0, 700, 0.5);
    const auto model = MakeOdeKineticModel(KineticModelId::BivalentAnalyte);
    std::vector<double> dr;
    const std::vector<double> expected = Response(*model, kBivalent, kThreePhases, t, &dr);
    std::vector<double> results[2];
    std::vector<std::thread> threads;
    for (int k = 0; k < 2; ++k)
        threads.emplace_back([&, k] {
            std::vector<double> r(t.size()), d(t.size() * 5);
            const int n = static_cast<int>(t.size());
            for (int rep = 0; rep < 20; ++rep) {
                const ConcentrationProfile& profile = rep % 2 == 0 ? kOneInjection : kThreePhases;
                if (!model->Response(kBivalent, profile, t.data(), n, r.data(), d.data())) return;
            }
            results[k] = r; // the last, of kThreePhases
        });
    for (auto& th : threads)
        th.join();
    for (const auto& r : results) {
        ASSERT_EQ(r.size(), expected.size());
        EXPECT_EQ(MaxDifference(r, expected), 0);
    }
}

} // namespace
} // namespace corvella
