// The kinetic fit of every closed-form model and parameter mode on curves
// simulated from known truth.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fit/KineticModelFit.h"

namespace corvella {
namespace {

// Curves of one analyte: their points and profiles, with the truth planted.
struct Data {
    std::vector<std::vector<double>> t, y;
    std::vector<ConcentrationProfile> profiles;
    std::vector<ModelCurve> Curves() const {
        std::vector<ModelCurve> c;
        for (size_t k = 0; k < t.size(); ++k)
            c.push_back({{t[k].data(), y[k].data(), static_cast<int>(t[k].size()),
                          profiles[k].conc.front()},
                         profiles[k]});
        return c;
    }
};

struct Planted {
    std::vector<double> rmax, offset, bulk, drift; // per curve; empty: none
};

// Curves from 30 s before the injection to `end` every `dt` s, noise `sd`.
Data Simulate(KineticModelId id, const std::vector<double>& p, const std::vector<double>& conc,
              double tEnd, double end, double sd, unsigned seed, const Planted& planted = {},
              double dt = 1.0, int capacity = -1) {
    const auto model = MakeKineticModel(id);
    Data d;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0, sd);
    for (size_t k = 0; k < conc.size(); ++k) {
        d.profiles.push_back(ConcentrationProfile::Injection(0, tEnd, conc[k]));
        std::vector<double> q = p;
        if (!planted.rmax.empty()) q[static_cast<size_t>(capacity)] = planted.rmax[k];
        std::vector<double> t;
        for (double v = -30; v <= end + 1e-9; v += dt)
            t.push_back(v);
        std::vector<double> r(t.size());
        // Points before the injection are baseline.
        const size_t first = static_cast<size_t>(std::lower_bound(t.begin(), t.end(), 0.0) - t.begin());
        EXPECT_TRUE(model->Response(q.data(), d.profiles[k], t.data() + first,
                                    static_cast<int>(t.size() - first), r.data() + first, nullptr));
        std::vector<double> y(t.size());
        for (size_t i = 0; i < t.size(); ++i) {
            double v = i >= first ? r[i] : 0.0;
            if (t[i] >= 0) {
                if (!planted.offset.empty()) v += planted.offset[k];
                if (!planted.drift.empty()) v += planted.drift[k] * t[i];
                if (!planted.bulk.empty() && t[i] <= tEnd) v += planted.bulk[k];
            }
            y[i] = v + noise(rng);
        }
        d.t.push_back(std::move(t));
        d.y.push_back(std::move(y));
    }
    return d;
}

std::vector<double> Titration(double KD) {
    return {0.1 * KD, 0.3 * KD, 1 * KD, 3 * KD, 10 * KD};
}

void ExpectRecovered(const KineticModelFit& fit, const std::vector<double>& truth, double rel,
                     const char* what) {
    ASSERT_TRUE(fit.fitted) << what;
    ASSERT_EQ(fit.value.size(), truth.size());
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
    const std::vector<double> truth = {2e5, 1e-2, 40, 5e4, 1e-3, 30};
    const Data d = Simulate(KineticModelId::HeterogeneousLigand, truth, Titration(3e-8), 400,
                            1200, 0.7, 11);
    const KineticModelFit fit = FitKineticModel(d.Curves(), KineticModelId::HeterogeneousLigand,
                                                {}, {1e5, 5e-3, 50});
    ExpectRecovered(fit, truth, 0.05, "heterogeneous");
    EXPECT_NEAR(fit.KD, 5e-8, 0.05 * 5e-8);
    EXPECT_NEAR(fit.KD2, 2e-8, 0.05 * 2e-8);
    EXPECT_GT(fit.KDError, 0);
    EXPECT_GT(fit.KD2Error, 0);
    EXPECT_NEAR(fit.HalfLife2(), std::log(2.0) / fit.value[4], 1e-9);
}

TEST(KineticModelFit, TwoStateRecoversTheChangeOfState) {
    const std::vector<double> truth = {1e5, 1e-2, 5e-3, 2e-3, 100};
    const Data d =
        Simulate(KineticModelId::TwoState, truth, Titration(3e-8), 600, 1500, 1.0, 12);
    const KineticModelFit fit =
        FitKineticModel(d.Curves(), KineticModelId::TwoState, {}, {1e5, 5e-3, 80});
    ExpectRecovered(fit, truth, 0.05, "two state");
    const double KD = 1e-2 / 1e5 * 2e-3 / 7e-3;
    EXPECT_NEAR(fit.KD, KD, 0.05 * KD);
    EXPECT_TRUE(std::isnan(fit.KD2));
}

} // namespace
} // namespace corvella
