// The kinetic fit of every closed-form model and parameter mode on curves
// simulated from known truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "fit/KineticModelFit.h"
#include "DenseInverse.h"
#include "SimulatedCurves.h"

namespace corvella {
namespace {

using simulated::Data;
using simulated::Planted;
using simulated::Simulate;
using simulated::Titration;

// Checks each fitted value within rel of its truth; where an error is reported it must be positive
// and cover the truth within three errors, while a NaN error means none was reported and only the
// value is checked.
void ExpectRecovered(const KineticModelFit& fit, const std::vector<double>& truth, double rel,
                     const char* what) {
    ASSERT_TRUE(fit.fitted) << what;
    ASSERT_EQ(fit.value.size(), truth.size());
    // The model's info supplies the parameter headings for the failure messages.
    const KineticModelInfo& info = KineticModelInfoOf(fit.model);
    for (size_t j = 0; j < truth.size(); ++j) {
        EXPECT_NEAR(fit.value[j], truth[j], rel * truth[j])
            << what << " " << info.parameters[j].heading;
        if (!std::isnan(fit.error[j])) {
            EXPECT_GT(fit.error[j], 0) << what << " " << info.parameters[j].heading;
            EXPECT_LT(std::fabs(fit.value[j] - truth[j]), 3 * fit.error[j])
                << what << " " << info.parameters[j].heading;
        }
    }
}

TEST(KineticModelFit, HeterogeneousLigandRecoversBothSites) {
    // Two sites as ka, kd, Rmax each: KDs of 1e-2 / 2e5 = 5e-8 and 1e-3 / 5e4 = 2e-8.
    const std::vector<double> truth = {2e5, 1e-2, 40, 5e4, 1e-3, 30};
    // Association to time 400, curves to 1200, noise of standard deviation 0.7 and seed 11.
    const Data d =
        Simulate(KineticModelId::HeterogeneousLigand, truth, Titration(3e-8), 400, 1200, 0.7, 11);
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::HeterogeneousLigand, {}, {1e5, 5e-3, 50});
    ExpectRecovered(fit, truth, 0.05, "heterogeneous");
    EXPECT_NEAR(fit.KD, 5e-8, 0.05 * 5e-8);
    EXPECT_NEAR(fit.KD2, 2e-8, 0.05 * 2e-8);
    EXPECT_GT(fit.KDError, 0);
    EXPECT_GT(fit.KD2Error, 0);
    // The second half-life is ln 2 over the second site's kd, value[4].
    EXPECT_NEAR(fit.HalfLife2(), std::log(2.0) / fit.value[4], 1e-9);
}

TEST(KineticModelFit, TwoStateRecoversTheChangeOfState) {
    // ka, kd, the forward and backward rates of the change of state, then Rmax.
    const std::vector<double> truth = {1e5, 1e-2, 5e-3, 2e-3, 100};
    const Data d = Simulate(KineticModelId::TwoState, truth, Titration(3e-8), 600, 1500, 1.0, 12);
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::TwoState, {}, {1e5, 5e-3, 80});
    ExpectRecovered(fit, truth, 0.05, "two state");
    // KD = (1e-2 / 1e5) * 2e-3 / (5e-3 + 2e-3), about 2.9e-8.
    const double KD = 1e-2 / 1e5 * 2e-3 / 7e-3;
    EXPECT_NEAR(fit.KD, KD, 0.05 * KD);
    // A two-state surface reports one overall KD, so the second stays NaN.
    EXPECT_TRUE(std::isnan(fit.KD2));
}

TEST(KineticModelFit, OneToOneDefaultGoesThroughTheClosedForm) {
    const std::vector<double> truth = {2e5, 4e-3, 60};
    const Data d =
        Simulate(KineticModelId::OneToOne, truth, Titration(2e-8), 200, 600, 0.6, 13, {}, 0.5);
    const std::vector<ModelCurve> curves = d.Curves();
    std::vector<KineticCurve> points;
    for (const ModelCurve& c : curves)
        points.push_back(c.points);
    const KineticConstants start{1e5, 1e-2, 50};
    for (bool bulk : {false, true}) {
        KineticModes modes;
        modes.bulk = bulk;
        const KineticModelFit fit = FitKineticModel(curves, KineticModelId::OneToOne, modes, start);
        // The reference fit over association 0 to 200 with the same bulk choice; every compared
        // number must match exactly, not just nearly.
        const KineticFit ref = FitKinetics(points, {0, 200}, start, {bulk, true});
        ASSERT_TRUE(fit.fitted);
        EXPECT_EQ(fit.value[0], ref.value.ka);
        EXPECT_EQ(fit.value[1], ref.value.kd);
        EXPECT_EQ(fit.value[2], ref.value.rmax);
        EXPECT_EQ(fit.error[0], ref.kaError);
        EXPECT_EQ(fit.error[1], ref.kdError);
        EXPECT_EQ(fit.error[2], ref.rmaxError);
        EXPECT_EQ(fit.KDError, ref.KDError);
        EXPECT_EQ(fit.chisq, ref.chisq);
        EXPECT_EQ(fit.iterations, ref.iterations);
        // A default 1:1 fit has a global Rmax and no drift, so only the offset and, with bulk on,
        // the bulk term are per curve.
        for (size_t k = 0; k < curves.size(); ++k) {
            EXPECT_EQ(fit.curves[k].offset, ref.offset[k]);
            EXPECT_TRUE(std::isnan(fit.curves[k].rmax));
            EXPECT_TRUE(std::isnan(fit.curves[k].drift));
            EXPECT_EQ(std::isnan(fit.curves[k].bulk), !bulk);
        }
        // The same curves with the dissociation split in two phases cannot
        // take the closed form: point by point, the same minimum.
        std::vector<ModelCurve> split = curves;
        for (ModelCurve& c : split)
            c.profile = {{0, 200, 400}, {c.profile.conc[0], 0, 0}};
        const KineticModelFit pointwise =
            FitKineticModel(split, KineticModelId::OneToOne, modes, start);
        ASSERT_TRUE(pointwise.fitted);
        for (size_t j = 0; j < 3; ++j) {
            // Values within 1 % of a standard error; errors and the KD error within 0.1 %.
            EXPECT_LT(std::fabs(pointwise.value[j] - fit.value[j]), 0.01 * fit.error[j]);
            EXPECT_NEAR(pointwise.error[j], fit.error[j], 1e-3 * fit.error[j]);
        }
        EXPECT_NEAR(pointwise.KDError, fit.KDError, 1e-3 * fit.KDError);
        EXPECT_NEAR(pointwise.chisq, fit.chisq, 1e-6 * fit.chisq);
        for (size_t k = 0; k < curves.size(); ++k)
            EXPECT_NEAR(pointwise.curves[k].offsetError, fit.curves[k].offsetError,
                        1e-3 * fit.curves[k].offsetError);
    }
}

// Every per-curve term recovers what was planted in each curve.
TEST(KineticModelFit, EveryModeRecoversItsPlantedTerms) {
    const std::vector<double> truth = {2e5, 4e-3, 60};
    Planted planted;
    // Five curves, each with its own Rmax, offset, bulk jump and drift slope.
    planted.rmax = {40, 55, 60, 70, 85};
    planted.offset = {0.8, -1.2, 0.3, 2.0, -0.5};
    planted.bulk = {3, 6, -2, 10, 25};
    planted.drift = {1e-3, -2e-3, 0, 4e-3, 2.5e-3};
    // The final 2 is the index of the capacity parameter, as in the call built from the model info
    // further down.
    const Data d = Simulate(KineticModelId::OneToOne, truth, Titration(2e-8), 200, 800, 0.6, 14,
                            planted, 1.0, 2);
    KineticModes modes;
    // All four per-curve modes at once.
    modes.localRmax = modes.bulk = modes.offset = modes.drift = true;
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::OneToOne, modes, {1e5, 1e-2, 50});
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(fit.value[0], truth[0], 0.05 * truth[0]);
    EXPECT_NEAR(fit.value[1], truth[1], 0.05 * truth[1]);
    // A local Rmax leaves value[2] as the mean of the planted 40, 55, 60, 70 and 85, which is 62,
    // with no error of its own.
    EXPECT_NEAR(fit.value[2], 62, 0.05 * 62); // the mean of the curves
    EXPECT_TRUE(std::isnan(fit.error[2]));
    // ka and kd shared, plus Rmax, offset, bulk and drift for each of five curves: 2 + 20 = 22.
    EXPECT_EQ(fit.parameters, 2 + 5 * 4);
    for (size_t k = 0; k < 5; ++k) {
        const CurveTerms& c = fit.curves[k];
        auto near = [&](double v, double e, double want, const char* what) {
            EXPECT_GT(e, 0) << what << " " << k;
            // Each planted term must lie within 3.5 of its own standard errors.
            EXPECT_LT(std::fabs(v - want), 3.5 * e) << what << " " << k << ": " << v;
        };
        near(c.rmax, c.rmaxError, planted.rmax[k], "rmax");
        near(c.offset, c.offsetError, planted.offset[k], "offset");
        near(c.bulk, c.bulkError, planted.bulk[k], "bulk");
        near(c.drift, c.driftError, planted.drift[k], "drift");
        EXPECT_TRUE(std::isnan(c.rmax2));
    }
    // Drawn, each curve is its model with its own terms.
    const std::vector<ModelCurve> curves = d.Curves();
    for (size_t k = 0; k < 5; ++k)
        for (double t : {-5.0, 0.0, 100.0, 200.0, 200.5, 700.0}) {
            const CurveTerms& c = fit.curves[k];
            // Zero before time zero; then the 1:1 response on the curve's Rmax, plus offset, bulk
            // while t is at most 200, and drift times t. At 200 the bulk still counts, at 200.5 it
            // is gone.
            const double want = t < 0 ? 0.0
                                      : KineticResponse({fit.value[0], fit.value[1], c.rmax},
                                                        curves[k].profile.conc[0], {0, 200}, t) +
                                            c.offset + (t <= 200 ? c.bulk : 0.0) + c.drift * t;
            EXPECT_NEAR(ModelCurveValue(fit, curves[k].profile, k, t), want, 1e-9);
        }
}

using test::Inverse;

// The standard errors from a covariance built here: a central-difference
// Jacobian of the whole model (shared parameters in their own units, then
// each curve's offset and, when local, Rmax) over every point fitted.
TEST(KineticModelFit, HeterogeneousLigandWithCapacitiesPerCurve) {
    const std::vector<double> truth = {2e5, 1e-2, 40, 5e4, 1e-3, 30};
    Planted planted;
    // Both capacities planted per curve, with a bulk jump doubling from curve to curve.
    planted.rmax = {30, 40, 45, 35, 50};
    planted.rmax2 = {20, 30, 25, 35, 28};
    planted.bulk = {2, 4, 8, 16, 32};
    const Data d = Simulate(KineticModelId::HeterogeneousLigand, truth, Titration(3e-8), 400, 1200,
                            0.7, 61, planted, 1.0, 2);
    KineticModes modes;
    modes.localRmax = modes.bulk = true;
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::HeterogeneousLigand, modes, {1e5, 5e-3, 50});
    ASSERT_TRUE(fit.fitted);
    for (size_t j : {0, 1, 3, 4})
        EXPECT_NEAR(fit.value[j], truth[j], 0.05 * truth[j]) << j;
    // Means of the planted capacities: 200 / 5 = 40 and 138 / 5 = 27.6.
    EXPECT_NEAR(fit.value[2], 40, 1.0); // the means of the curves
    EXPECT_NEAR(fit.value[5], 27.6, 1.0);
    EXPECT_TRUE(std::isnan(fit.error[2]) && std::isnan(fit.error[5]));
    // The covariance rows and columns of the local capacities are NaN as well.
    EXPECT_TRUE(std::isnan(fit.covariance[2][0]) && std::isnan(fit.covariance[5][5]));
    for (size_t k = 0; k < 5; ++k) {
        const CurveTerms& c = fit.curves[k];
        EXPECT_LT(std::fabs(c.rmax - planted.rmax[k]), 3.5 * c.rmaxError) << k;
        EXPECT_LT(std::fabs(c.rmax2 - planted.rmax2[k]), 3.5 * c.rmax2Error) << k;
        EXPECT_LT(std::fabs(c.bulk - planted.bulk[k]), 3.5 * c.bulkError) << k;
        // Drift was not asked for, so it stays NaN.
        EXPECT_TRUE(std::isnan(c.drift));
    }
    // Drawn with each curve's own capacities.
    const std::vector<ModelCurve> curves = d.Curves();
    const auto model = MakeKineticModel(KineticModelId::HeterogeneousLigand);
    // Curve 3's own capacities go in place of the means before the model response is taken.
    std::vector<double> p = fit.value;
    p[2] = fit.curves[3].rmax;
    p[5] = fit.curves[3].rmax2;
    const double t = 250;
    double r = 0;
    ASSERT_TRUE(model->Response(p.data(), curves[3].profile, &t, 1, &r, nullptr));
    // At 250, inside the association to 400, the drawn value adds curve 3's offset and bulk.
    EXPECT_NEAR(ModelCurveValue(fit, curves[3].profile, 3, t),
                r + fit.curves[3].offset + fit.curves[3].bulk, 1e-9);
}

// The standard errors of the shared parameters from the test's own
// covariance: central differences of the model's response over every
// parameter (each curve's offset and, when local, its Rmax included), the
// parameters moved by `step` of their value. The integrated models follow
// their rate equations to about 1e-6 of Rmax, so they are differenced over
// larger steps than the closed forms, whose responses are exact.
std::vector<double> FiniteDifferenceErrors(const KineticModelFit& fit, const Data& d,
                                           bool localRmax, double step) {
    const auto model = MakeKineticModel(fit.model);
    const KineticModelInfo& info = model->Info();
    // np model parameters; one curve per time vector in the data.
    const size_t np = info.parameters.size(), curves = d.t.size();
    std::vector<double> theta;
    std::vector<int> shared; // model parameter of each shared slot
    // With local Rmax the capacities leave the shared slots; shared[s] records which model
    // parameter slot s stands for.
    for (size_t j = 0; j < np; ++j)
        if (!(localRmax && info.parameters[j].capacity)) {
            theta.push_back(fit.value[j]);
            shared.push_back(static_cast<int>(j));
        }
    const size_t ns = theta.size();
    // After the ns shared slots each curve adds its offset and, when local, its Rmax, so curve k's
    // slots start at ns + k * per.
    for (size_t k = 0; k < curves; ++k) {
        theta.push_back(fit.curves[k].offset);
        if (localRmax) theta.push_back(fit.curves[k].rmax);
    }
    const size_t per = localRmax ? 2 : 1;
    // Model values, offset included, at every point of every curve from time zero on, in curve
    // order; their Jacobian is that of the residuals.
    auto residuals = [&](const std::vector<double>& th) {
        std::vector<double> f;
        for (size_t k = 0; k < curves; ++k) {
            std::vector<double> p = fit.value;
            for (size_t s = 0; s < ns; ++s)
                p[static_cast<size_t>(shared[s])] = th[s];
            // Each capacity parameter takes the curve's Rmax slot, one past its offset.
            for (size_t j = 0; j < np; ++j)
                if (localRmax && info.parameters[j].capacity) p[j] = th[ns + k * per + 1];
            std::vector<double> t;
            for (double v : d.t[k])
                if (v >= 0) t.push_back(v);
            std::vector<double> r(t.size());
            EXPECT_TRUE(model->Response(p.data(), d.profiles[k], t.data(),
                                        static_cast<int>(t.size()), r.data(), nullptr));
            for (double v : r)
                f.push_back(v + th[ns + k * per]);
        }
        return f;
    };
    const size_t m = theta.size();
    std::vector<std::vector<double>> J(m);
    for (size_t j = 0; j < m; ++j) {
        std::vector<double> up = theta, down = theta;
        // Step relative to the value, floored at 1e-3 so a zero still moves: with step 1e-5 a zero
        // moves by 1e-8.
        const double h = step * std::max(std::fabs(theta[j]), 1e-3);
        up[j] += h;
        down[j] -= h;
        const std::vector<double> fu = residuals(up), fd = residuals(down);
        J[j].resize(fu.size());
        for (size_t i = 0; i < fu.size(); ++i)
            J[j][i] = (fu[i] - fd[i]) / (2 * h);
    }
    // J is stored by parameter, so JtJ[a][b] is the dot product of two parameter columns over all
    // points.
    std::vector<std::vector<double>> JtJ(m, std::vector<double>(m, 0.0));
    for (size_t a = 0; a < m; ++a)
        for (size_t b = 0; b < m; ++b)
            for (size_t i = 0; i < J[a].size(); ++i)
                JtJ[a][b] += J[a][i] * J[b][i];
    // The inverse is the unscaled covariance; the root of each shared diagonal entry times the
    // fit's residual deviation gives that parameter's error.
    const auto cov = Inverse(JtJ);
    // Local capacities keep NaN, matching the fit, which reports no error for them.
    std::vector<double> se(np, std::nan(""));
    for (size_t s = 0; s < ns; ++s)
        se[static_cast<size_t>(shared[s])] = std::sqrt(cov[s][s]) * fit.residualSD;
    return se;
}

TEST(KineticModelFit, StandardErrorsAgreeWithAFiniteDifferenceCovariance) {
    struct Case {
        KineticModelId id;
        std::vector<double> truth;
        bool local;
        double tEnd, end, KD;
    };
    // Each case: model, truth, whether Rmax is local, association end, curve end and the value
    // handed to Titration.
    const Case cases[] = {
        {KineticModelId::HeterogeneousLigand,
         {2e5, 1e-2, 40, 5e4, 1e-3, 30},
         false,
         400,
         1200,
         3e-8},
        {KineticModelId::TwoState, {1e5, 1e-2, 5e-3, 2e-3, 100}, false, 600, 1500, 3e-8},
        {KineticModelId::TwoState, {1e5, 1e-2, 5e-3, 2e-3, 100}, true, 600, 1500, 3e-8},
        {KineticModelId::OneToOne, {2e5, 4e-3, 60}, true, 200, 600, 2e-8},
        // Transport twice as fast as binding at the free surface; a second
        // arm at a quarter of kd per unit of Rmax.
        {KineticModelId::MassTransport, {1e5, 1e-2, 40, 8e6}, false, 250, 650, 1e-7},
        {KineticModelId::MassTransport, {1e5, 1e-2, 40, 8e6}, true, 250, 650, 1e-7},
        {KineticModelId::BivalentAnalyte, {1e5, 1e-2, 2.5e-4, 5e-3, 40}, false, 400, 1000, 1e-7},
    };
    for (const Case& c : cases) {
        const KineticModelInfo& info = KineticModelInfoOf(c.id);
        SCOPED_TRACE(std::string(info.name) + (c.local ? " local" : ""));
        const bool integrated =
            c.id == KineticModelId::MassTransport || c.id == KineticModelId::BivalentAnalyte;
        int capacity = -1; // the (last) capacity: the noise is 1 % of it
        for (size_t j = 0; j < info.parameters.size(); ++j)
            if (info.parameters[j].capacity) capacity = static_cast<int>(j);
        // The truth's capacity value sets both the noise level and the planted Rmax values.
        const double rmax = c.truth[static_cast<size_t>(capacity)];
        Planted planted;
        // Local cases spread Rmax from 0.8 to 1.2 of the truth over five curves.
        if (c.local) planted.rmax = {0.8 * rmax, rmax, 1.1 * rmax, 0.9 * rmax, 1.2 * rmax};
        const Data d = Simulate(c.id, c.truth, Titration(c.KD), c.tEnd, c.end, 0.01 * rmax, 21,
                                planted, 2.0, capacity);
        KineticModes modes;
        modes.localRmax = c.local;
        const KineticModelFit fit = FitKineticModel(d.Curves(), c.id, modes, {1e5, 5e-3, 80});
        ASSERT_TRUE(fit.fitted);
        const std::vector<double> se =
            FiniteDifferenceErrors(fit, d, c.local, integrated ? 1e-3 : 1e-5);
        for (size_t j = 0; j < se.size(); ++j) {
            // A NaN from the test's covariance must be NaN in the fit too.
            if (std::isnan(se[j])) {
                EXPECT_TRUE(std::isnan(fit.error[j]));
                continue;
            }
            // Within 2 % of the finite-difference error.
            EXPECT_NEAR(fit.error[j], se[j], 0.02 * se[j]) << "parameter " << j;
            // The covariance's diagonal is the squared error.
            EXPECT_NEAR(fit.covariance[j][j], fit.error[j] * fit.error[j],
                        1e-9 * fit.covariance[j][j]);
        }
    }
}

// Many noisy runs: the median deviation from the truth stays at 2 % and the
// errors cover the truth as standard errors should.
TEST(KineticModelFit, RepeatedRunsAreAccurateAndTheirErrorsHonest) {
    struct Case {
        KineticModelId id;
        std::vector<double> truth;
        double tEnd, end, KD;
    };
    const Case cases[] = {
        {KineticModelId::HeterogeneousLigand, {2e5, 1e-2, 40, 5e4, 1e-3, 30}, 400, 1200, 3e-8},
        {KineticModelId::TwoState, {1e5, 1e-2, 5e-3, 2e-3, 100}, 600, 1500, 3e-8},
        {KineticModelId::OneToOne, {3e5, 2e-3, 50}, 300, 900, 7e-9},
    };
    // 24 runs, so the median of the sorted deviations is taken at index 12.
    constexpr int kRuns = 24;
    for (const Case& c : cases) {
        const size_t np = c.truth.size();
        std::vector<std::vector<double>> deviation(np);
        int inside = 0, total = 0;
        KineticModes modes;
        modes.drift = c.id == KineticModelId::OneToOne; // the 1:1 point by point
        for (int run = 0; run < kRuns; ++run) {
            // Noise is 1 % of the total capacity: 70 for the two sites together, else the last
            // truth entry.
            const double rmax = c.id == KineticModelId::HeterogeneousLigand ? 70 : c.truth.back();
            const Data d = Simulate(c.id, c.truth, Titration(c.KD), c.tEnd, c.end, 0.01 * rmax,
                                    100 + static_cast<unsigned>(run), {}, 2.0);
            const KineticModelFit fit = FitKineticModel(d.Curves(), c.id, modes, {1e5, 5e-3, 50});
            ASSERT_TRUE(fit.fitted) << KineticModelInfoOf(c.id).name << " run " << run;
            for (size_t j = 0; j < np; ++j) {
                // Relative deviation, |value / truth - 1|.
                deviation[j].push_back(std::fabs(fit.value[j] / c.truth[j] - 1));
                ++total;
                // Counted inside only with a positive error and the truth within three errors; a
                // NaN error fails both tests.
                if (fit.error[j] > 0 && std::fabs(fit.value[j] - c.truth[j]) <= 3 * fit.error[j])
                    ++inside;
            }
        }
        for (size_t j = 0; j < np; ++j) {
            std::sort(deviation[j].begin(), deviation[j].end());
            EXPECT_LE(deviation[j][kRuns / 2], 0.02)
                << KineticModelInfoOf(c.id).name << " parameter " << j;
        }
        // At least 95 % of all parameter-runs must cover their truth.
        EXPECT_GE(inside, 0.95 * total) << KineticModelInfoOf(c.id).name;
    }
}

// A surface that binds 1:1, fitted with a richer model: its 1:1 constants
// come back within their errors, or the fit says that what the model adds
// is not determined.
TEST(KineticModelFit, OneToOneDataFittedWithRicherModels) {
    const KineticConstants k{2e5, 4e-3, 60};
    const Data d = Simulate(KineticModelId::OneToOne, {k.ka, k.kd, k.rmax}, Titration(2e-8), 300,
                            900, 0.6, 31);
    for (KineticModelId id : {KineticModelId::HeterogeneousLigand, KineticModelId::TwoState}) {
        const KineticModelFit fit = FitKineticModel(d.Curves(), id, {}, {1e5, 1e-2, 50});
        ASSERT_TRUE(fit.fitted) << KineticModelInfoOf(id).name;
        const KineticModelFit one =
            FitKineticModel(d.Curves(), KineticModelId::OneToOne, {}, {1e5, 1e-2, 50});
        // Both richer models contain the 1:1 fit, so their chi-square may not exceed its
        // chi-square beyond a 1e-6 relative slack.
        EXPECT_LE(fit.chisq, one.chisq * (1 + 1e-6));
        if (id == KineticModelId::HeterogeneousLigand) {
            // Either one site carries the binding and the other is not
            // determined, or both sites share the 1:1 rates.
            bool explained = false;
            for (int site = 0; site < 2; ++site) {
                // Site 0 checks parameters 0 to 2 against the 1:1 constants with 3 to 5 as the
                // other site; site 1 the reverse.
                const size_t o = static_cast<size_t>(3 * site),
                             other = static_cast<size_t>(3 - 3 * site);
                // Same means within three errors plus 5 % of the true rate.
                const bool same =
                    std::fabs(fit.value[o] - k.ka) < 3 * fit.error[o] + 0.05 * k.ka &&
                    std::fabs(fit.value[o + 1] - k.kd) < 3 * fit.error[o + 1] + 0.05 * k.kd;
                // Any one of the other site's three parameters undetermined is enough.
                const bool otherUnknown = !Determined(fit.value[other], fit.error[other]) ||
                                          !Determined(fit.value[other + 1], fit.error[other + 1]) ||
                                          !Determined(fit.value[other + 2], fit.error[other + 2]);
                const bool otherSame =
                    std::fabs(fit.value[other + 1] - k.kd) < 3 * fit.error[other + 1] + 0.05 * k.kd;
                if (same && (otherUnknown || otherSame)) explained = true;
            }
            EXPECT_TRUE(explained)
                << fit.value[0] << " " << fit.value[1] << " " << fit.value[2] << " | "
                << fit.value[3] << " " << fit.value[4] << " " << fit.value[5];
            // The two capacities must add up to the single 1:1 Rmax of 60.
            const double rmax = fit.value[2] + fit.value[5];
            EXPECT_NEAR(rmax, k.rmax, 0.05 * k.rmax);
        } else {
            // No change of state to speak of: ka2 is not determined, or
            // the 1:1 constants stand.
            const bool unknown = !Determined(fit.value[2], fit.error[2]);
            const bool same = std::fabs(fit.value[0] - k.ka) < 3 * fit.error[0] &&
                              std::fabs(fit.value[1] - k.kd) < 3 * fit.error[1] &&
                              std::fabs(fit.value[4] - k.rmax) < 3 * fit.error[4];
            EXPECT_TRUE(unknown || same) << fit.value[2] << " +- " << fit.error[2];
            // The overall KD weighs in the second state's balance: where the
            // change of state never shows, it is said not to be determined.
            if (Determined(fit.KD, fit.KDError)) {
                EXPECT_LT(std::fabs(fit.KD - k.kd / k.ka), 3 * fit.KDError + 0.05 * k.kd / k.ka);
            }
            // Whatever is said of the second state, ka and kd land within 5 %.
            EXPECT_NEAR(fit.value[0], k.ka, 0.05 * k.ka);
            EXPECT_NEAR(fit.value[1], k.kd, 0.05 * k.kd);
        }
    }
}

// Single-cycle kinetics: rising concentrations in one curve, the state
// carried from phase to phase.
TEST(KineticModelFit, ProfilesOfSeveralPhases) {
    const std::vector<double> truth = {1e5, 1e-2, 5e-3, 2e-3, 100};
    const auto model = MakeKineticModel(KineticModelId::TwoState);
    Data d;
    std::mt19937 rng(41);
    std::normal_distribution<double> noise(0, 1.0);
    // Three curves whose concentrations grow by a factor of 3 from curve to curve.
    for (int curve = 0; curve < 3; ++curve) {
        const double scale = std::pow(3.0, curve);
        // Five rising phases of 150 each from time 0, then dissociation from 750.
        d.profiles.push_back(
            {{0, 150, 300, 450, 600, 750},
             {3e-9 * scale, 1e-8 * scale, 3e-8 * scale, 1e-7 * scale, 3e-7 * scale, 0}});
        std::vector<double> t;
        // One point per unit from 0 to 1800: 1801 points, none before time zero.
        for (double v = 0; v <= 1800; v += 1.0)
            t.push_back(v);
        std::vector<double> r(t.size());
        // The truth's noiseless response; noise of standard deviation 1 is added below.
        ASSERT_TRUE(model->Response(truth.data(), d.profiles.back(), t.data(),
                                    static_cast<int>(t.size()), r.data(), nullptr));
        for (double& v : r)
            v += noise(rng);
        d.t.push_back(t);
        d.y.push_back(r);
    }
    KineticModes modes;
    // An offset per curve is fitted, though none was planted.
    modes.offset = true;
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::TwoState, modes, {1e5, 5e-3, 80});
    ExpectRecovered(fit, truth, 0.05, "single-cycle two state");
    // The 1:1 model on the same curves and modes, for the residual deviation compared below.
    const KineticModelFit one =
        FitKineticModel(d.Curves(), KineticModelId::OneToOne, modes, {1e5, 5e-3, 80});
    ASSERT_TRUE(one.fitted);
    EXPECT_GT(one.residualSD, 1.5 * fit.residualSD); // the 1:1 model cannot follow the slow phase
}

// A model only known by its responses, as the integrated models are: the
// fit takes it point by point, and must land where the moment sums of the
// closed forms land.
class PointsOnly final : public KineticModel {
  public:
    // Owns a built-in model and forwards every call to it, so each response is the built-in one
    // reached through another type.
    explicit PointsOnly(KineticModelId id) : inner_(MakeKineticModel(id)) {}
    const KineticModelInfo& Info() const override { return inner_->Info(); }
    bool Response(const double* p, const ConcentrationProfile& profile, const double* t, int n,
                  double* r, double* dr, ResponsePrecision precision) const override {
        return inner_->Response(p, profile, t, n, r, dr, precision);
    }
    double Equilibrium(const double* p, double conc) const override {
        return inner_->Equilibrium(p, conc);
    }
    double KD(const double* p, int site, double* grad) const override {
        return inner_->KD(p, site, grad);
    }

  private:
    std::unique_ptr<KineticModel> inner_;
};

TEST(KineticModelFit, PointByPointAndMomentSumsAgree) {
    const std::vector<double> truth = {1e5, 1e-2, 5e-3, 2e-3, 100};
    Planted planted;
    planted.rmax = {90, 100, 110, 95, 105};
    planted.drift = {1e-3, 0, -1e-3, 2e-3, 0};
    planted.bulk = {5, 5, 5, 5, 5};
    // Local Rmax, drift and a bulk jump of 5 planted; noise 1.0, seed 71, capacity parameter 4.
    const Data d = Simulate(KineticModelId::TwoState, truth, Titration(3e-8), 600, 1500, 1.0, 71,
                            planted, 1.5, 4);
    KineticModes modes;
    modes.localRmax = modes.bulk = modes.drift = true;
    const KineticConstants start{1e5, 5e-3, 80};
    const KineticModelFit moments =
        FitKineticModel(d.Curves(), KineticModelId::TwoState, modes, start);
    const KineticModelFit points =
        FitKineticModel(d.Curves(), PointsOnly(KineticModelId::TwoState), modes, start);
    ASSERT_TRUE(moments.fitted && points.fitted);
    // Chi-square within 1e-7 relative.
    EXPECT_NEAR(points.chisq, moments.chisq, 1e-7 * moments.chisq);
    for (size_t j = 0; j < truth.size(); ++j) {
        if (j == 4) continue; // local
        EXPECT_LT(std::fabs(points.value[j] - moments.value[j]), 0.01 * moments.error[j]) << j;
        EXPECT_NEAR(points.error[j], moments.error[j], 1e-3 * moments.error[j]) << j;
    }
    // Per curve, drift within 1 % of its error and the Rmax error within 0.1 %.
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(points.curves[k].drift, moments.curves[k].drift,
                    0.01 * moments.curves[k].driftError);
        EXPECT_NEAR(points.curves[k].rmaxError, moments.curves[k].rmaxError,
                    1e-3 * moments.curves[k].rmaxError);
    }
    EXPECT_NEAR(points.KDError, moments.KDError, 1e-3 * moments.KDError);
}

TEST(KineticModelFit, WhatCannotBeFittedIsSaidSo) {
    const std::vector<double> truth = {2e5, 4e-3, 60};
    const Data d = Simulate(KineticModelId::OneToOne, truth, Titration(2e-8), 200, 600, 0.6, 51);
    const KineticConstants start{1e5, 1e-2, 50};
    // Integrated models that this build does not carry.
    for (KineticModelId id : {KineticModelId::MassTransport, KineticModelId::BivalentAnalyte})
        if (!MakeKineticModel(id)) {
            const KineticModelFit fit = FitKineticModel(d.Curves(), id, {}, start);
            EXPECT_FALSE(fit.fitted);
            // Even unfitted, the result keeps one entry of curve terms per input curve.
            EXPECT_EQ(fit.curves.size(), d.t.size());
        }
    // No curves, no usable start, too few points.
    EXPECT_FALSE(FitKineticModel({}, KineticModelId::TwoState, {}, start).fitted);
    // A zero ka in the start is refused.
    EXPECT_FALSE(FitKineticModel(d.Curves(), KineticModelId::TwoState, {}, {0, 1e-2, 50}).fitted);
    std::vector<ModelCurve> few = d.Curves();
    few.resize(1);
    few[0].points.n = 35; // 5 points from the injection on
    // Five points cannot carry this model's six parameters.
    EXPECT_FALSE(FitKineticModel(few, KineticModelId::HeterogeneousLigand, {}, start).fitted);
    // Curves with a broken profile or values are left out, the rest fitted.
    std::vector<ModelCurve> mixed = d.Curves();
    // A NaN concentration in curve 1, a NaN response in curve 2 and times running backwards in
    // curve 3.
    mixed[1].profile = {{0, 200}, {std::nan(""), 0}};
    std::vector<double> bad = d.y[2];
    bad[100] = std::nan("");
    // bad must outlive the fit, as points.y points into its data.
    mixed[2].points.y = bad.data();
    mixed[3].profile = {{200, 0}, {1e-8, 0}};
    KineticModes modes;
    modes.drift = true;
    // Drift is on, so each kept curve reports one and left-out curves show NaN instead.
    const KineticModelFit fit = FitKineticModel(mixed, KineticModelId::OneToOne, modes, start);
    ASSERT_TRUE(fit.fitted);
    EXPECT_NEAR(fit.value[1], truth[1], 0.05 * truth[1]);
    for (size_t k : {1, 2, 3})
        EXPECT_TRUE(std::isnan(fit.curves[k].offset) && std::isnan(fit.curves[k].drift));
    EXPECT_FALSE(std::isnan(fit.curves[0].drift));
    // A left-out curve draws as 0.
    EXPECT_EQ(ModelCurveValue(fit, mixed[1].profile, 1, 50), 0.0);
}

} // namespace
} // namespace corvella
