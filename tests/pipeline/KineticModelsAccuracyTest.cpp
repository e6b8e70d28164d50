// Every kinetic model against simulated truth, through the whole chain from
// sensorgrams: forty runs of each model with noise of 1 % of Rmax, five
// concentrations from 0.1 to 10 x KD, injections long enough for the
// model's slow phase, three flow cells with serial-flow delays. The truth
// comes from the simulator, which integrates the models' equations on its
// own; the fits share nothing with it but the equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "SimulatedRun.h"
#include "data/NumberFormat.h"
#include "fit/KineticModel.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/Results.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

constexpr double kStart = kKineticStart, kDelay = kKineticDelay;
constexpr double kNoise = 0.4; // 1 % of Rmax 40, as KineticRunSpec makes it
constexpr int kRuns = 40;

// One model's experiment: the interaction on each flow cell, the injection
// length and the dissociation recorded after it.
struct Design {
    KineticModelId model;
    std::map<int, sim::Interaction> cells;
    double length;
    double dissociation;
    double interval;
};

sim::Interaction Make(sim::BindingModel model, double ka, double kd, double rmax, double ka2 = 0,
                      double kd2 = 0, double rmax2 = 0, double kt = 0) {
    sim::Interaction x{ka, kd, rmax, ka2, kd2, rmax2};
    x.kt = kt;
    x.model = model;
    return x;
}

// The same KD (100 nM) on three cells at rates apart by the factor s; the
// model's own constants where the ranges put them: kt twice
// ka Rmax, a second site ten times slower to dissociate, a change of
// conformation and a second arm at rates 0.2-0.5 x kd1.
std::vector<Design> Designs() {
    using M = sim::BindingModel;
    std::vector<Design> d;
    auto cells = [](auto make) {
        std::map<int, sim::Interaction> c;
        const double scale[] = {1, 0.5, 2};
        for (int fc = 2; fc <= 4; ++fc) c[fc] = make(scale[fc - 2]);
        return c;
    };
    d.push_back({KineticModelId::OneToOne,
                 cells([&](double s) { return Make(M::OneToOne, 1e5 * s, 1e-2 * s, 40); }), 150,
                 300, 0.5});
    d.push_back({KineticModelId::MassTransport, cells([&](double s) {
                     return Make(M::MassTransport, 1e5 * s, 1e-2 * s, 40, 0, 0, 0, 2 * 1e5 * s * 40);
                 }),
                 250, 400, 0.5});
    d.push_back({KineticModelId::HeterogeneousLigand, cells([&](double s) {
                     return Make(M::Heterogeneous, 1e5 * s, 1e-2 * s, 20, 3e4 * s, 1e-3 * s, 20);
                 }),
                 600, 900, 1.0});
    d.push_back({KineticModelId::TwoState, cells([&](double s) {
                     return Make(M::TwoState, 1e5 * s, 1e-2 * s, 40, 5e-3 * s, 2e-3 * s);
                 }),
                 600, 900, 1.0});
    d.push_back({KineticModelId::BivalentAnalyte, cells([&](double s) {
                     return Make(M::Bivalent, 1e5 * s, 1e-2 * s, 40, 2.5e-4 * s, 5e-3 * s);
                 }),
                 400, 600, 1.0});
    return d;
}

sim::RunSpec Spec(const Design& d, uint64_t seed) {
    return KineticRunSpec(d.cells, 1e-6, std::sqrt(10.0), 5, d.length, seed, d.dissociation,
                          d.interval);
}

// The truth of each parameter of the model's table, by JSON key.
std::map<std::string, double> TruthOf(const sim::Interaction& x, KineticModelId model) {
    std::map<std::string, double> t = {{"kon", x.ka}, {"koff", x.kd}, {"rmax", x.rmax},
                                       {"KD", x.OverallKD()}};
    switch (model) {
    case KineticModelId::MassTransport: t["kt"] = x.kt; break;
    case KineticModelId::HeterogeneousLigand:
        t["kon2"] = x.ka2;
        t["koff2"] = x.kd2;
        t["rmax2"] = x.rmax2;
        t["KD2"] = x.KD2();
        break;
    case KineticModelId::TwoState:
    case KineticModelId::BivalentAnalyte:
        t["kon2"] = x.ka2;
        t["koff2"] = x.kd2;
        break;
    default: break;
    }
    return t;
}

double FittedValue(const KineticModelFit& f, const std::string& key, double* error) {
    if (key == "KD") return *error = f.KDError, f.KD;
    if (key == "KD2") return *error = f.KD2Error, f.KD2;
    *error = f.Error(key.c_str());
    return f.Value(key.c_str());
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

class KineticModelAccuracy : public ::testing::TestWithParam<int> {};

TEST_P(KineticModelAccuracy, ConstantsComeBackWithinTwoPercentAndThreeErrors) {
    const Design d = Designs()[static_cast<size_t>(GetParam())];
    const std::string name = KineticModelInfoOf(d.model).name;
    SCOPED_TRACE(name);
    std::map<std::string, std::vector<double>> deviation;
    std::map<std::string, int> covered, fits;
    for (uint64_t seed = 101; seed < 101 + kRuns; ++seed) {
        const sim::SimulatedRun run = sim::Simulate(Spec(d, seed));
        Bench b;
        LoadSimulated(b, run);
        for (int fc = 2; fc <= 4; ++fc) {
            const double t0 = kStart + kDelay * (fc - 1);
            ASSERT_EQ(b.pipe.Apply("OffFcTab", std::to_string(fc), true), "");
            ASSERT_EQ(b.pipe.Apply("StartOffBox", FormatPicture(t0 + d.length, "0.0"), true), "");
            ASSERT_EQ(b.pipe.Apply("InjStartBox", FormatPicture(t0, "0.0"), true), "");
            ASSERT_EQ(b.pipe.Apply("KinModelGroup", std::to_string(static_cast<int>(d.model)), true),
                      "");
            ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
        }
        b.pipe.RunPipeline(0);
        for (int fc = 2; fc <= 4; ++fc) {
            const KineticRecord* r = KineticRecordOf(b.ws, fc, 1);
            ASSERT_TRUE(r) << "flow cell " << fc << " seed " << seed;
            ASSERT_TRUE(r->fit.fitted) << "flow cell " << fc << " seed " << seed;
            EXPECT_EQ(r->fit.model, d.model);
            for (const auto& [key, truth] : TruthOf(d.cells.at(fc), d.model)) {
                double error = 0;
                const double value = FittedValue(r->fit, key, &error);
                deviation[key].push_back(std::fabs(value / truth - 1));
                ++fits[key];
                if (error > 0 && std::fabs(value - truth) <= 3 * error) ++covered[key];
            }
            // The residual is the noise: the model fits the curves.
            EXPECT_NEAR(r->fit.residualSD, kNoise, 0.1 * kNoise) << "flow cell " << fc;
        }
    }
    for (const auto& [key, devs] : deviation) {
        EXPECT_LE(Median(devs), 0.02) << key << ": median deviation";
        EXPECT_GE(covered[key], 0.95 * fits[key]) << key << ": within three standard errors";
    }
}

std::string ModelTestName(const ::testing::TestParamInfo<int>& info) {
    static const char* const names[] = {"OneToOne", "MassTransport", "HeterogeneousLigand",
                                        "TwoState", "BivalentAnalyte"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(EveryModel, KineticModelAccuracy, ::testing::Range(0, kKineticModelCount),
                         ModelTestName);

// A 1:1 run fitted with each richer model, on three flow cells whose rates
// lie a factor four apart: every fit ends no worse than the 1:1 fit of the
// same curves and, where it determines them, gives its ka, kd and KD.
TEST(KineticModelAccuracy, OneToOneRunsFitWithEveryModel) {
    const Design one = Designs()[0];
    const sim::SimulatedRun run = sim::Simulate(Spec(one, 7));
    auto fitWith = [&](int model) {
        std::map<int, KineticModelFit> fits;
        Bench b;
        LoadSimulated(b, run);
        for (int fc = 2; fc <= 4; ++fc) {
            const double t0 = kStart + kDelay * (fc - 1);
            EXPECT_EQ(b.pipe.Apply("OffFcTab", std::to_string(fc), true), "");
            EXPECT_EQ(b.pipe.Apply("StartOffBox", FormatPicture(t0 + one.length, "0.0"), true), "");
            EXPECT_EQ(b.pipe.Apply("InjStartBox", FormatPicture(t0, "0.0"), true), "");
            EXPECT_EQ(b.pipe.Apply("KinModelGroup", std::to_string(model), true), "");
            EXPECT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
        }
        b.pipe.RunPipeline(0);
        for (int fc = 2; fc <= 4; ++fc)
            if (const KineticRecord* r = KineticRecordOf(b.ws, fc, 1)) fits[fc] = r->fit;
        return fits;
    };
    const std::map<int, KineticModelFit> oneToOne = fitWith(0);
    for (int m = 1; m < kKineticModelCount; ++m) {
        SCOPED_TRACE(KineticModelInfoOf(static_cast<KineticModelId>(m)).name);
        const std::map<int, KineticModelFit> fits = fitWith(m);
        for (int fc = 2; fc <= 4; ++fc) {
            SCOPED_TRACE(fc);
            ASSERT_TRUE(fits.count(fc) && oneToOne.count(fc));
            ExpectNoWorseThanOneToOne(fits.at(fc), oneToOne.at(fc));
        }
    }
}

} // namespace
} // namespace corvella::test

namespace corvella::test {
namespace {

// The steady-state verdict takes the chosen model's equilibrium: a two-state
// interaction whose slow conformational change has not settled is short of
// its equilibrium though its fast phase looks flat. How far each curve has
// come at the Bound window's start agrees with the simulator's truth.
TEST(KineticModelAccuracy, SteadyStateVerdictTakesTheModelsEquilibrium) {
    const sim::Interaction x = Make(sim::BindingModel::TwoState, 1e5, 1e-2, 40, 5e-3, 2e-3);
    Design d{KineticModelId::TwoState, {{2, x}}, 150, 600, 1.0};
    const sim::SimulatedRun run = sim::Simulate(Spec(d, 5));
    Bench b;
    LoadSimulated(b, run);
    const double t0 = kStart + kDelay, boundStart = t0 + 130;
    Settings& st = b.ws.settings;
    st.BoundCheck = true;
    st.StartBoundBox = FormatPicture(boundStart, "0.0");
    st.StopBoundBox = FormatPicture(t0 + 148, "0.0");
    st.userSetWindow[StageBound] = true;
    ASSERT_EQ(b.pipe.Apply("OffFcTab", "2", true), "");
    ASSERT_EQ(b.pipe.Apply("StartOffBox", FormatPicture(t0 + d.length, "0.0"), true), "");
    ASSERT_EQ(b.pipe.Apply("InjStartBox", FormatPicture(t0, "0.0"), true), "");
    ASSERT_EQ(b.pipe.Apply("KinModelGroup", "3", true), "");
    ASSERT_EQ(b.pipe.Apply("KinCheck", "1", true), "");
    b.pipe.RunPipeline(0);
    const KineticRecord* r = KineticRecordOf(b.ws, 2, 1);
    ASSERT_TRUE(r && r->fit.fitted);
    ASSERT_EQ(r->curves.size(), 5u);
    double lowest = 1;
    for (const KineticCurveRecord& c : r->curves) {
        const double truth = sim::BindingResponse(x, c.conc, boundStart - t0, d.length) /
                             sim::SteadyState(x, c.conc);
        EXPECT_NEAR(c.boundFraction, truth, 0.03) << c.conc;
        lowest = std::min(lowest, c.boundFraction);
    }
    // Near saturation the fast phase alone fills the surface; the lowest
    // concentrations wait for the change.
    EXPECT_LT(lowest, 0.9);
    EXPECT_EQ(SteadyStateOf(r), SteadyState::NotReached);
}

} // namespace
} // namespace corvella::test
