// Small curve sets for the plot tests.
#pragma once

#include "data/RunData.h"
#include "plot/PlotModel.h"

#include <cmath>
#include <functional>
#include <memory>

namespace corvella::plottest {

// Curves sampled at t = t0, t0 + dt, ...; response given per curve and time.
inline std::unique_ptr<CurveSet> TimeCurves(int curves, int points, double t0, double dt,
                                            const std::function<double(int, double)>& f) {
    // The set is sized for exactly `curves` by `points`, and the loops below append exactly
    // `points` samples to each curve.
    auto set = std::make_unique<CurveSet>(curves, points);
    for (int c = 0; c < curves; ++c) {
        for (int j = 0; j < points; ++j) {
            double t = t0 + j * dt;
            set->Append(c, t, f(c, t));
        }
        // The low four bits of the flags hold a colour index, as in Records, cycling from 1 to 15:
        // curve 0 gets 1, curve 14 gets 15 and curve 15 gets 1 again.
        set->Flags(c) = 1 + c % 15;
    }
    return set;
}

// One bound record; the defaults give colour 2, flow cell 1, analyte 1 and no fit.
struct Record {
    double conc;
    double mean;
    int colour = 2;
    int flowCell = 1;
    int analyte = 1;
    int extraFlags = 0;
    bool fitted = false;
    double kd1 = 0, rmax1 = 0;
    bool twoSite = false;
    double kd2 = 0, rmax2 = 0;
};

// Bound (or fitted) records laid out as the Bound and Fit stages leave them.
inline std::unique_ptr<CurveSet> Records(const std::vector<Record>& recs) {
    auto set = std::make_unique<CurveSet>(static_cast<int>(recs.size()), bound::Slots);
    for (size_t i = 0; i < recs.size(); ++i) {
        int c = static_cast<int>(i);
        const Record& r = recs[i];
        // Every slot is first appended as zeros, so each of the three arrays has bound::Slots
        // entries before the fixed indices below are written.
        for (int s = 0; s < bound::Slots; ++s)
            set->Append(c, 0, 0, 0);
        double* t = set->Times(c);
        double* y = set->Responses(c);
        int* k = set->HideCodes(c);
        t[0] = r.conc;
        // Only a positive concentration gets a logarithm; zero or a negative value leaves 0
        // instead of -inf or NaN.
        t[3] = r.conc > 0 ? std::log10(r.conc) : 0;
        y[0] = r.mean;
        k[0] = 10;
        k[2] = r.analyte;
        k[3] = r.flowCell;
        if (r.fitted) {
            t[1] = r.kd1;
            y[1] = r.rmax1;
            k[4] = 1;
        }
        if (r.twoSite) {
            t[6] = r.kd2;
            y[6] = r.rmax2;
            k[6] = 1;
        }
        // This equals 4 * (analyte - 1) + flowCell, so analyte 2 on flow cell 3 gives 2*4 + 3 - 4
        // = 7.
        int group = r.analyte * 4 + r.flowCell - 4;
        // The group goes from bit 16 up and the flow cell minus one goes at bit 4. The colour is
        // masked to the low four bits, and extraFlags is ORed in last, so it can set any bit.
        set->Flags(c) = (group << 16) | flag::BoundRecord | ((r.flowCell - 1) << 4) |
                        (r.colour & 15) | r.extraFlags;
    }
    return set;
}

} // namespace corvella::plottest
