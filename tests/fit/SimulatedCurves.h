// Curves of one analyte simulated from a kinetic model with known truth,
// for the tests of the kinetic fit and of its quality.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "fit/KineticModelFit.h"

namespace corvella::simulated {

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
    std::vector<double> rmax2;                     // the heterogeneous ligand's second site
};

// Curves from 30 s before the injection to `end` every `dt` s, noise `sd`.
inline Data Simulate(KineticModelId id, const std::vector<double>& p, const std::vector<double>& conc,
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
        if (!planted.rmax2.empty()) q[5] = planted.rmax2[k];
        std::vector<double> t;
        for (double v = -30; v <= end + 1e-9; v += dt)
            t.push_back(v);
        std::vector<double> r(t.size());
        // Points before the injection are baseline.
        const size_t first =
            static_cast<size_t>(std::lower_bound(t.begin(), t.end(), 0.0) - t.begin());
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

inline std::vector<double> Titration(double KD) {
    return {0.1 * KD, 0.3 * KD, 1 * KD, 3 * KD, 10 * KD};
}

} // namespace corvella::simulated
