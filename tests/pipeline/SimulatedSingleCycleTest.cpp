// Single-cycle titrations against simulated truth, through the whole chain:
// five injections rising threefold to 1 uM, 120 s each and 60 s apart, a
// final dissociation of 600 s, three flow cells with serial-flow delays,
// noise of 1 % of Rmax. The simulator integrates the titration on its own;
// the fit shares nothing with it but the equations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "SimulatedRun.h"
#include "data/NumberFormat.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/Results.h"
#include "simulate/Simulator.h"

namespace corvella::test {
namespace {

constexpr int kInjections = 5;
constexpr double kContact = 120, kGap = 60, kFinal = 600;

sim::Interaction Make(sim::BindingModel model, double ka, double kd, double rmax, double kt = 0) {
    sim::Interaction x{ka, kd, rmax, 0, 0, 0};
    x.kt = kt;
    x.model = model;
    return x;
}

// The same KD (100 nM) on three cells at rates apart by the factor s.
std::map<int, sim::Interaction> Cells(sim::BindingModel model) {
    std::map<int, sim::Interaction> c;
    const double scale[] = {1, 0.5, 2};
    for (int fc = 2; fc <= 4; ++fc) {
        const double s = scale[fc - 2];
        c[fc] = Make(model, 1e5 * s, 1e-2 * s, 40,
                     model == sim::BindingModel::MassTransport ? 2 * 1e5 * s * 40 : 0);
    }
    return c;
}

sim::RunSpec TitrationSpec(const std::map<int, sim::Interaction>& cells, uint64_t seed, double noise) {
    sim::RunSpec s = KineticRunSpec(cells, 1e-6, 3, kInjections, kContact, seed, 0, 0.5);
    s.titrationInjections = kInjections;
    s.titrationGap = kGap;
    s.runLength = kKineticStart + kInjections * (kContact + kGap) - kGap + kFinal;
    s.noise = noise;
    return s;
}

// Each cell's injection starts, as its serial-flow delay puts them.
std::string StartsOf(int fc, double contact) {
    std::string text;
    for (int k = 0; k < kInjections; ++k)
        text += (k ? " " : "") + FormatPicture(kKineticStart + kKineticDelay * (fc - 1) +
                                                   k * (contact + kGap),
                                               "0.0");
    return text;
}

// Loads the run (Zero and Ref as LoadSimulated sets them) and describes the
// titrations of cells 2-4, injections of `contact` seconds, fitted with
// `model`; the concentrations come from the scheme (the series' highest)
// and the dilution.
void Prepare(Bench& b, const sim::SimulatedRun& run, int model, double contact = kContact) {
    LoadSimulated(b, run);
    b.ws.settings.DilutionBox = "3";
    for (int fc = 2; fc <= 4; ++fc) {
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"OffFcTab", std::to_string(fc)},
                 {"SckCheck", "1"},
                 {"SckStartBox", StartsOf(fc, contact)},
                 {"SckContactBox", FormatNumber("", contact)},
                 {"KinModelGroup", std::to_string(model)},
                 {"KinCheck", "1"}})
            ASSERT_EQ(b.pipe.Apply(name, value, true), "") << name;
    }
    b.pipe.RunPipeline(0);
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? NAN : v[v.size() / 2];
}

struct Tally {
    std::map<std::string, std::vector<double>> error; // relative, per key
    std::map<std::string, int> outside, fits;          // beyond three standard errors
    void Add(const std::string& key, double value, double se, double truth) {
        error[key].push_back(std::fabs(value - truth) / truth);
        ++fits[key];
        if (!(std::fabs(value - truth) <= 3 * se)) ++outside[key];
    }
};

// Forty noisy runs of a model: each constant within 2 % in the median and
// within three standard errors in at least 95 % of the fits; and a
// noise-free run within 0.1 %.
void CheckModel(sim::BindingModel simulated, int model) {
    Tally t;
    for (uint64_t seed = 101; seed <= 140; ++seed) {
        SCOPED_TRACE(seed);
        const sim::SimulatedRun run = sim::Simulate(TitrationSpec(Cells(simulated), seed, 0.4 / std::sqrt(2.0)));
        Bench b;
        Prepare(b, run, model);
        for (int fc = 2; fc <= 4; ++fc) {
            const KineticRecord* r = KineticRecordOf(b.ws, fc, 1);
            ASSERT_NE(r, nullptr) << fc;
            ASSERT_TRUE(r->fit.fitted) << fc;
            ASSERT_TRUE(r->singleCycle);
            ASSERT_EQ(r->curves.size(), 1u);
            const sim::Interaction& x = Truth(run, fc);
            const KineticModelFit& f = r->fit;
            t.Add("kon", f.Value("kon"), f.Error("kon"), x.ka);
            t.Add("koff", f.Value("koff"), f.Error("koff"), x.kd);
            t.Add("KD", f.KD, f.KDError, x.KD());
            t.Add("rmax", f.Value("rmax"), f.Error("rmax"), x.rmax);
        }
    }
    for (const auto& [key, errors] : t.error) {
        EXPECT_LT(Median(errors), 0.02) << key;
        EXPECT_LE(t.outside[key], t.fits[key] / 20) << key << ": " << t.outside[key] << " of " << t.fits[key];
    }

    const sim::SimulatedRun exact = sim::Simulate(TitrationSpec(Cells(simulated), 7, 0));
    Bench b;
    Prepare(b, exact, model);
    for (int fc = 2; fc <= 4; ++fc) {
        const KineticRecord* r = KineticRecordOf(b.ws, fc, 1);
        ASSERT_NE(r, nullptr);
        const sim::Interaction& x = Truth(exact, fc);
        EXPECT_NEAR(r->fit.Value("kon"), x.ka, 1e-3 * x.ka) << fc;
        EXPECT_NEAR(r->fit.Value("koff"), x.kd, 1e-3 * x.kd) << fc;
        EXPECT_NEAR(r->fit.KD, x.KD(), 1e-3 * x.KD()) << fc;
        EXPECT_NEAR(r->fit.Value("rmax"), x.rmax, 1e-3 * x.rmax) << fc;
    }
}

TEST(SimulatedSingleCycle, OneToOneTitrationsGiveTheirConstants) {
    CheckModel(sim::BindingModel::OneToOne, 0);
}

TEST(SimulatedSingleCycle, MassTransportTitrationsGiveTheirConstants) {
    CheckModel(sim::BindingModel::MassTransport, 1);
}

// Every model fits a noise-free titration of its own: the fit reaches the
// curve (a residual far below any noise) with rate constants near the
// simulation's. The heterogeneous ligand's two sites and the two-state and
// bivalent second steps need longer injections to show.
TEST(SimulatedSingleCycle, EveryModelFitsATitrationOfItsOwn) {
    using M = sim::BindingModel;
    const std::pair<M, sim::Interaction> cases[] = {
        {M::Heterogeneous, [] {
             sim::Interaction x = Make(M::Heterogeneous, 1e5, 1e-2, 20);
             x.ka2 = 3e4, x.kd2 = 1e-3, x.rmax2 = 20;
             return x;
         }()},
        {M::TwoState, [] {
             sim::Interaction x = Make(M::TwoState, 1e5, 1e-2, 40);
             x.ka2 = 5e-3, x.kd2 = 2e-3;
             return x;
         }()},
        {M::Bivalent, [] {
             sim::Interaction x = Make(M::Bivalent, 1e5, 1e-2, 40);
             x.ka2 = 2.5e-4, x.kd2 = 5e-3;
             return x;
         }()},
    };
    for (const auto& [model, x] : cases) {
        SCOPED_TRACE(sim::BindingModelName(model));
        std::map<int, sim::Interaction> cells;
        for (int fc = 2; fc <= 4; ++fc) cells[fc] = x;
        sim::RunSpec spec = TitrationSpec(cells, 9, 0);
        // 300 s injections, 60 s apart, 900 s of dissociation.
        spec.injectionLength = 300;
        spec.runLength = kKineticStart + kInjections * (300 + kGap) - kGap + 900;
        const sim::SimulatedRun run = sim::Simulate(spec);
        Bench b;
        Prepare(b, run, static_cast<int>(model), 300);
        const KineticRecord* r = KineticRecordOf(b.ws, 2, 1);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->fit.fitted);
        EXPECT_LT(r->fit.residualSD, 0.01);
        EXPECT_NEAR(r->fit.Value("kon"), x.ka, 0.02 * x.ka);
        EXPECT_NEAR(r->fit.Value("koff"), x.kd, 0.02 * x.kd);
    }
}

// A 1:1 titration fitted with each richer model: on every flow cell the
// fit ends no worse than the 1:1 fit of the same curve and, where it
// determines them, gives its ka, kd and KD.
TEST(SimulatedSingleCycle, RicherModelsFitOneToOneTitrationsNoWorse) {
    const sim::SimulatedRun run =
        sim::Simulate(TitrationSpec(Cells(sim::BindingModel::OneToOne), 7, 0.4 / std::sqrt(2.0)));
    Bench first;
    Prepare(first, run, 0);
    for (int m = 1; m < kKineticModelCount; ++m) {
        SCOPED_TRACE(KineticModelInfoOf(static_cast<KineticModelId>(m)).name);
        Bench b;
        Prepare(b, run, m);
        for (int fc = 2; fc <= 4; ++fc) {
            SCOPED_TRACE(fc);
            const KineticRecord* one = KineticRecordOf(first.ws, fc, 1);
            const KineticRecord* r = KineticRecordOf(b.ws, fc, 1);
            ASSERT_TRUE(one && r);
            ExpectNoWorseThanOneToOne(r->fit, one->fit);
        }
    }
}

// The same interaction measured single cycle and multi-cycle (the same five
// concentrations, one injection per cycle) gives constants that agree
// within their errors.
TEST(SimulatedSingleCycle, SingleAndMultiCycleFitsAgree) {
    const std::map<int, sim::Interaction> cells = Cells(sim::BindingModel::OneToOne);
    const sim::SimulatedRun single = sim::Simulate(TitrationSpec(cells, 31, 0.4 / std::sqrt(2.0)));
    Bench bs;
    Prepare(bs, single, 0);
    sim::RunSpec multiSpec = KineticRunSpec(cells, 1e-6, 3, kInjections, kContact, 32, kFinal, 0.5);
    multiSpec.noise = 0.4 / std::sqrt(2.0);
    const sim::SimulatedRun multi = sim::Simulate(multiSpec);
    Bench bm;
    LoadSimulated(bm, multi);
    for (int fc = 2; fc <= 4; ++fc) {
        const double t0 = kKineticStart + kKineticDelay * (fc - 1);
        for (const auto& [name, value] : std::vector<std::pair<std::string, std::string>>{
                 {"OffFcTab", std::to_string(fc)},
                 {"StartOffBox", FormatPicture(t0 + kContact, "0.0")},
                 {"InjStartBox", FormatPicture(t0, "0.0")},
                 {"KinCheck", "1"}})
            ASSERT_EQ(bm.pipe.Apply(name, value, true), "") << name;
    }
    bm.pipe.RunPipeline(0);
    for (int fc = 2; fc <= 4; ++fc) {
        SCOPED_TRACE(fc);
        const KineticRecord* s = KineticRecordOf(bs.ws, fc, 1);
        const KineticRecord* m = KineticRecordOf(bm.ws, fc, 1);
        ASSERT_TRUE(s && m && s->fit.fitted && m->fit.fitted);
        EXPECT_FALSE(m->singleCycle);
        ASSERT_EQ(m->curves.size(), 5u);
        for (const char* key : {"kon", "koff", "rmax"}) {
            const double both = std::hypot(s->fit.Error(key), m->fit.Error(key));
            EXPECT_LT(std::fabs(s->fit.Value(key) - m->fit.Value(key)), 3 * both) << key;
        }
        EXPECT_LT(std::fabs(s->fit.KD - m->fit.KD), 3 * std::hypot(s->fit.KDError, m->fit.KDError));
    }
}

} // namespace
} // namespace corvella::test
