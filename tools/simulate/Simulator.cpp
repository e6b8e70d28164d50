/*
 * Builds a synthetic biosensor run from a RunSpec and records the ground truth beside the signals.
 * LayOut orders the cycles (empty start-up positions, solvent standards, blanks and dilution
 * series or titrations). Simulate then makes one curve per cycle and flow cell by adding these
 * parts: a baseline, slow drift, a bulk step from the solvent offset, binding, noise, an optional
 * spike and hide codes. Binding comes from closed forms for the 1:1 and second-site models and
 * from RK4 integration for mass transport, two-state and bivalent models. Validate is meant to
 * pass a spec before Simulate, which does not repeat its checks, and Expected lists what a loader
 * of each layout should report for the run. Random draws come from streams keyed by seed, tag,
 * cycle and cell, so changing one curve's settings leaves the other curves' draws unchanged.
 */
#include "Simulator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <set>

#include "Random.h"

namespace corvella::sim {

namespace {

// Upper bound on points per cycle, the rounded runLength / interval, checked in Validate.
constexpr int kMaxPoints = 1000000;
constexpr int kMaxCurves = 99999;
constexpr double kMaxTotalPoints = 5e7;  // about 1 GB of model in memory
constexpr double kDriftSettling = 21600; // s: the baseline settles over hours

// Stream tags, so that each part of the model draws from its own sequence
// and changing one part of a description does not reshuffle the others.
enum : uint64_t { TagRun = 1, TagCycle = 2, TagCurve = 3 };

// A rectangular pulse from start to end whose edges follow 1 - exp(-x / rise), computed with expm1
// so it stays accurate near x = 0; rise <= 0 gives sharp edges. After the end the value is
// exp(-(t-end)/rise) - exp(-(t-start)/rise). For example, with rise 2 and t = start + 2 it is
// 0.632.
double BulkShape(double t, double start, double end, double rise) {
    auto step = [rise](double x) {
        if (x < 0) return 0.0;
        if (rise <= 0) return 1.0;
        return -std::expm1(-x / rise);
    };
    return step(t - start) - step(t - end);
}

// The baseline creeps while the run goes on and flattens as the surface
// settles; T is seconds since the first cycle started.
double Drift(double rate, double T) {
    // rate * S * (1 - exp(-T/S)) with S = kDriftSettling: close to rate * T early on and levelling
    // off at rate * S. At T = S the drift has reached 63% of that final offset.
    return rate * kDriftSettling * -std::expm1(-T / kDriftSettling);
}

// Six significant digits with trailing zeros dropped, so 20 prints as "20" and 39.0625 prints in
// full. SchemeTextValue parses this text back, so a sample's recorded concentration is this
// rounded value.
std::string NumberText(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

} // namespace

// All curves of a run are made with the same point count in Simulate, so the first curve stands
// for all of them; a run with no curves gives 0.
int SimulatedRun::PointsPerCurve() const {
    return curves.empty() ? 0 : static_cast<int>(curves.front().times.size());
}

// Closed-form 1:1 kinetics with t measured from the injection start. While t <= length the
// response rises as Req (1 - exp(-kobs t)), with kobs = ka C + kd and Req = Rmax C / (C + kd/ka).
// After the injection it decays at kd from its value at the end. Example: ka 2e5, kd 0.05, Rmax
// 42, C 1 uM gives kobs 0.25 /s and Req 33.6.
double SiteResponse(double ka, double kd, double rmax, double conc, double t, double length) {
    // Before the injection, with no analyte or no association, nothing is bound.
    if (t <= 0 || conc <= 0 || ka <= 0) return 0;
    double kobs = ka * conc + kd;
    double req = rmax * ka * conc / kobs;
    if (t <= length) return req * -std::expm1(-kobs * t);
    double atEnd = req * -std::expm1(-kobs * length);
    return atEnd * std::exp(-kd * (t - length));
}

const char* BindingModelName(BindingModel m) {
    switch (m) {
    case BindingModel::OneToOne: return "1:1";
    case BindingModel::MassTransport: return "mass transport";
    case BindingModel::Heterogeneous: return "heterogeneous ligand";
    case BindingModel::TwoState: return "two state";
    case BindingModel::Bivalent: return "bivalent analyte";
    }
    // Reached only for values outside the enumerators.
    return "";
}

double Interaction::OverallKD() const {
    // For two-state binding the effective constant is KD() scaled by kd2 / (ka2 + kd2); with ka2
    // equal to kd2 it is half of KD(). The sum test avoids dividing by zero when both second-step
    // rates are 0.
    if (model == BindingModel::TwoState && ka2 + kd2 > 0) return KD() * kd2 / (ka2 + kd2);
    return KD();
}

namespace {

// The right-hand side of an integrated model at concentration c: y holds R
// (mass transport) or R1, R2 (two state, bivalent).
void Rates(const Interaction& x, double c, const double y[2], double dy[2]) {
    // Piecewise-constant concentration c is held fixed here; callers split their time spans
    // wherever c changes.
    switch (x.model) {
    case BindingModel::MassTransport: {
        const double free = x.rmax - y[0];
        // The 1:1 rate divided by 1 + ka * free / kt, so a small kt slows binding; dy[1] is 0 and
        // y[1] stays at 0.
        dy[0] = (x.ka * c * free - x.kd * y[0]) / (1 + x.ka * free / x.kt);
        dy[1] = 0;
        return;
    }
    case BindingModel::TwoState:
        // R1 forms on free sites Rmax - R1 - R2 and converts to R2 at ka2, and R2 returns to R1 at
        // kd2.
        dy[0] = x.ka * c * (x.rmax - y[0] - y[1]) - x.kd * y[0] - x.ka2 * y[0] + x.kd2 * y[1];
        dy[1] = x.ka2 * y[0] - x.kd2 * y[1];
        return;
    case BindingModel::Bivalent: {
        // A doubly bound analyte takes two ligand sites, hence the factor 2; the second step's
        // rate grows with the remaining free ligand.
        const double free = x.rmax - y[0] - 2 * y[1];
        dy[0] = x.ka * c * free - x.kd * y[0] - x.ka2 * y[0] * free + x.kd2 * y[1];
        dy[1] = x.ka2 * y[0] * free - x.kd2 * y[1];
        return;
    }
    default:
        // Other models have no rates here, so Advance leaves y unchanged for them.
        dy[0] = dy[1] = 0;
    }
}

// Moves y from time `from` to `to` at concentration c in equal RK4 steps,
// each well below the fastest rate's time constant.
void Advance(const Interaction& x, double c, double from, double to, double y[2]) {
    // The negated test also returns on NaN and on zero or backward spans, so the state never moves
    // back in time.
    if (!(to > from)) return;
    // The sum bounds the fastest rate of the linear terms. For bivalent binding ka2 * |rmax| is
    // added because the second step's rate scales with the free ligand, which can reach rmax.
    double rate = x.ka * c + x.kd + x.ka2 + x.kd2;
    if (x.model == BindingModel::Bivalent) rate += x.ka2 * std::fabs(x.rmax);
    // The step is at most 0.02 s and at most 0.02 of the fastest time constant, with the 1e-12
    // floor preventing a division by zero. Example: a rate of 10 /s gives 0.002 s steps, so a 120
    // s span takes 60000 steps.
    const double hMax = std::min(0.02, 0.02 / std::max(rate, 1e-12));
    // At least one step, and the span is split into equal steps so the last one lands exactly on
    // `to`.
    const long steps = std::max(1L, static_cast<long>(std::ceil((to - from) / hMax)));
    const double h = (to - from) / static_cast<double>(steps);
    // Classic fourth-order Runge-Kutta: m holds the trial states at the two midpoints and at the
    // end.
    double k1[2], k2[2], k3[2], k4[2], m[2];
    for (long i = 0; i < steps; ++i) {
        Rates(x, c, y, k1);
        for (int j = 0; j < 2; ++j) m[j] = y[j] + 0.5 * h * k1[j];
        Rates(x, c, m, k2);
        for (int j = 0; j < 2; ++j) m[j] = y[j] + 0.5 * h * k2[j];
        Rates(x, c, m, k3);
        for (int j = 0; j < 2; ++j) m[j] = y[j] + h * k3[j];
        Rates(x, c, m, k4);
        for (int j = 0; j < 2; ++j) y[j] += h / 6 * (k1[j] + 2 * k2[j] + 2 * k3[j] + k4[j]);
    }
}

} // namespace

// tau is time since the injection start and length is the injection's duration. Integrated models
// carry one state forward through tau, so tau must rise: a tau smaller than an earlier one reads
// the state already reached.
std::vector<double> BindingCurve(const Interaction& x, double conc, const std::vector<double>& tau,
                                 double length) {
    std::vector<double> r(tau.size(), 0.0);
    // Closed-form models go point by point through BindingResponse, which for them does not call
    // back here.
    if (!x.Integrated()) {
        for (size_t i = 0; i < tau.size(); ++i) r[i] = BindingResponse(x, conc, tau[i], length);
        return r;
    }
    if (conc <= 0 || x.ka <= 0) return r;
    double y[2] = {0, 0};
    double now = 0;
    for (size_t i = 0; i < tau.size(); ++i) {
        const double t = tau[i];
        // Points at or before the injection start stay 0 and do not move the state.
        if (t <= 0) continue;
        // The injection's end is a step of its own: the concentration
        // changes there.
        if (now < length && t > length) {
            Advance(x, conc, now, length, y);
            now = length;
        }
        // Once now has reached length, every later span is dissociation at zero concentration.
        Advance(x, now < length ? conc : 0.0, now, t, y);
        now = std::max(now, t);
        // Mass transport reports R; the two-state and bivalent models report R1 + R2.
        r[i] = x.model == BindingModel::MassTransport ? y[0] : y[0] + y[1];
    }
    return r;
}

namespace {

// One 1:1 site's response `dt` seconds on from r at concentration c.
double SiteStep(double ka, double kd, double rmax, double c, double r, double dt) {
    // The exact 1:1 solution from any starting response r over dt, so a site can be stepped
    // through any sequence of constant concentrations; c <= 0 is pure dissociation at kd.
    if (c <= 0) return r * std::exp(-kd * dt);
    const double kobs = ka * c + kd;
    const double req = rmax * ka * c / kobs;
    return req + (r - req) * std::exp(-kobs * dt);
}

} // namespace

// starts and concs give each injection's start time and concentration, and tau gives the sample
// times on the same axis. The result is all zeros when ka is 0, there are no injections, or the
// two lists differ in length.
std::vector<double> TitrationCurve(const Interaction& x, const std::vector<double>& starts,
                                   const std::vector<double>& concs, double length,
                                   const std::vector<double>& tau) {
    std::vector<double> r(tau.size(), 0.0);
    if (x.ka <= 0 || starts.empty() || starts.size() != concs.size()) return r;
    // The concentration steps: each injection's start and end.
    std::vector<std::pair<double, double>> phases;
    for (size_t k = 0; k < starts.size(); ++k) {
        phases.push_back({starts[k], concs[k]});
        phases.push_back({starts[k] + length, 0.0});
    }
    double y[2] = {0, 0};       // integrated models
    double site1 = 0, site2 = 0; // the closed forms' sites
    // Moves whichever state the model uses by dt at concentration c. Only the duration matters to
    // Advance here, so it always runs from 0 to dt.
    auto advance = [&](double c, double dt) {
        if (!(dt > 0)) return;
        if (x.Integrated()) {
            Advance(x, c, 0, dt, y);
            return;
        }
        site1 = SiteStep(x.ka, x.kd, x.rmax, c, site1, dt);
        if (x.HasSecondSite()) site2 = SiteStep(x.ka2, x.kd2, x.rmax2, c, site2, dt);
    };
    // The clock starts at the first injection, and points before it are left at 0.
    double now = phases.front().first;
    size_t p = 0;
    for (size_t i = 0; i < tau.size(); ++i) {
        const double t = tau[i];
        // tau is taken in rising order; a point earlier than the last one handled is also left at
        // 0.
        if (t < now) continue; // before the first injection: nothing bound
        // Finishes every phase that began before t at that phase's concentration before switching
        // to the next phase.
        while (p + 1 < phases.size() && phases[p + 1].first < t) {
            advance(phases[p].second, phases[p + 1].first - now);
            now = phases[p + 1].first;
            ++p;
        }
        // The part of the current phase up to t; after the last end phase this is dissociation at
        // 0.
        advance(phases[p].second, t - now);
        now = t;
        if (x.Integrated())
            r[i] = x.model == BindingModel::MassTransport ? y[0] : y[0] + y[1];
        else
            r[i] = site1 + site2;
    }
    return r;
}

// Integrated models are solved from time 0 for each call, so whole curves should go through
// BindingCurve. Closed-form models add an independent second 1:1 site when HasSecondSite() holds.
double BindingResponse(const Interaction& x, double conc, double t, double length) {
    if (x.Integrated()) return BindingCurve(x, conc, {t}, length)[0];
    double r = SiteResponse(x.ka, x.kd, x.rmax, conc, t, length);
    if (x.HasSecondSite()) r += SiteResponse(x.ka2, x.kd2, x.rmax2, conc, t, length);
    return r;
}

// The equilibrium response at conc, in the same sum BindingCurve reports (R1 + R2 for the
// integrated models).
double SteadyState(const Interaction& x, double conc) {
    if (conc <= 0 || x.ka <= 0) return 0;
    if (x.model == BindingModel::Bivalent && x.ka2 > 0 && x.kd2 > 0) {
        // R1 = K1 C B and R2 = K2 R1 B at rest, B = Rmax - R1 - 2 R2: a
        // quadratic in the free ligand B, taken in its cancellation-free form.
        const double a = x.ka / x.kd * conc, k2 = x.ka2 / x.kd2;
        // b is the positive root of 2 k2 a B^2 + (1 + a) B - Rmax = 0, written as 2 Rmax / ((1 +
        // a) + sqrt(...)) so there is no subtraction of near-equal terms; a is ka/kd * conc.
        const double b = 2 * x.rmax / ((1 + a) + std::sqrt((1 + a) * (1 + a) + 8 * k2 * a * x.rmax));
        return a * b + k2 * a * b * b;
    }
    // The Langmuir isotherm with the overall constant: at conc equal to OverallKD() the response
    // is Rmax / 2. Bivalent binding with ka2 or kd2 at 0 also lands here.
    double r = x.rmax * conc / (conc + x.OverallKD());
    if (x.HasSecondSite()) r += x.rmax2 * conc / (conc + x.KD2());
    return r;
}

// Picks the largest unit in which the value is at least 1; anything below 1 nM is written in pM.
// Example: 20 uM / 2^9 = 3.90625e-8 M gives "39.0625nM".
std::string ConcentrationSchemeText(double molar) {
    const char* unit = "pM";
    double scale = 1e-12;
    if (molar >= 1e-3) {
        unit = "mM";
        scale = 1e-3;
    } else if (molar >= 1e-6) {
        unit = "uM";
        scale = 1e-6;
    } else if (molar >= 1e-9) {
        unit = "nM";
        scale = 1e-9;
    }
    return NumberText(molar / scale) + unit;
}

// The unit must follow the number directly with nothing after it. Text that does not parse or ends
// in another unit gives 0, so "0", "d" and "---" all read as 0.
double SchemeTextValue(const std::string& text) {
    double v = 0;
    auto res = std::from_chars(text.data(), text.data() + text.size(), v);
    if (res.ec != std::errc()) return 0;
    std::string unit(res.ptr, text.data() + text.size());
    if (unit == "mM") return v * 0.001;
    if (unit == "uM") return v * 1e-6;
    if (unit == "nM") return v * 1e-9;
    if (unit == "pM") return v * 1e-12;
    return 0;
}

// Returns an empty string for a usable spec, otherwise the message of the first rule broken.
std::string Validate(const RunSpec& s) {
    // A spot instrument always has 3 cells, matching the override in Simulate, and its reference
    // cell is not checked because Simulate sets it.
    int cells = s.spotInstrument ? 3 : s.flowCells;
    if (cells < 1 || cells > 4) return "the number of flow cells must be 1 to 4";
    if (!s.spotInstrument && (s.referenceCell < 0 || s.referenceCell > cells))
        return "the reference cell must be 0 (none) or one of the flow cells";
    if (!(s.interval > 0)) return "the sampling interval must be above 0";
    if (!(s.runLength > 0)) return "the run length must be above 0";
    // Rounded the same way as Simulate's point count, so the limits here hold for the curves made
    // there.
    double points = std::round(s.runLength / s.interval);
    if (points < 21) return "a cycle needs at least 21 points (run length / interval)";
    if (points > kMaxPoints) return "a cycle may hold at most 1000000 points";
    if (!(s.injectionStart >= 0) || !(s.injectionLength > 0) || !(s.jitter >= 0) ||
        !(s.cellDelay >= 0))
        return "injection start, jitter and cell delay must be 0 or more, the length above 0";
    // The latest start the jitter allows, plus 3 * cellDelay, which is the (f - 1) * cellDelay
    // shift of flow cell 4, plus the injection. The demo gives 60 + 120 = 180, below 300.
    if (s.injectionStart + s.jitter + 3 * s.cellDelay + s.injectionLength >= s.runLength)
        return "the injection (with jitter) must end before the cycle does";
    if (s.injectionStart - s.jitter < 0) return "the jitter must not move an injection before 0";
    if (s.titrationInjections < 0 || s.titrationInjections > 100 || !(s.titrationGap >= 0))
        return "a titration has 0 to 100 injections, their gap 0 or more";
    // The last titration injection ends n * (length + gap) - gap after the first start. Example: 3
    // injections of 60 s with 30 s gaps end 240 s after the first start.
    if (s.titrationInjections > 0 &&
        s.injectionStart + s.jitter + 3 * s.cellDelay +
                s.titrationInjections * (s.injectionLength + s.titrationGap) - s.titrationGap >=
            s.runLength)
        return "the titration's last injection (with jitter) must end before the cycle does";
    // Written as negated comparisons so NaN fails as well.
    if (!(s.noise >= 0) || !(s.baselineSpread >= 0) || !(s.baselineScale >= 0) || !(s.spikeRate >= 0) || !(s.spikeRate <= 1) ||
        !(s.spikeSize >= 0) || !(s.bulkRise >= 0) || !(s.solventMismatch >= 0) ||
        !(s.cycleGap >= 0))
        return "noise, spreads, spike rate (0 to 1) and sizes must not be negative";
    if (!std::isfinite(s.drift) || !std::isfinite(s.bulkPerPercent) ||
        !std::isfinite(s.bulkScaleStep) || !std::isfinite(s.bulkCurvature) ||
        !std::isfinite(s.solventNominal) || !std::isfinite(s.flowRate) ||
        !std::isfinite(s.temperature))
        return "drift, bulk and run conditions must be finite numbers";
    // The spike code may be 0, which leaves spike points unmarked; a hidden range needs a code
    // from 1 to 13.
    if (s.hideSpikeCode < 0 || s.hideSpikeCode > 13) return "a hide code lies between 0 and 13";
    for (const HideRange& h : s.hides) {
        if (h.code < 1 || h.code > 13) return "a hide code lies between 1 and 13";
        // Cycle 0 and flow cell 0 mean every cycle and every cell, as Simulate reads them.
        if (h.cycle < 0 || h.flowCell < 0 || h.flowCell > cells)
            return "a hidden range names a missing cycle or flow cell";
        if (!std::isfinite(h.from) || !std::isfinite(h.to) || h.from > h.to)
            return "a hidden range needs from <= to";
    }
    if (s.blankEvery < 0 || s.emptyPositions < 0 || s.standardSets < 0)
        return "counts of blanks, empty positions and standard sets must not be negative";
    for (double level : s.solventLevels)
        if (!std::isfinite(level)) return "solvent levels must be numbers";
    if (s.standardSets > 0 && s.solventLevels.empty())
        return "standard sets need at least one solvent level";

    std::set<std::string> names;
    // Counts cycles as LayOut makes them: empty positions, the closing blank, one standard per
    // solvent level per set, and, per analyte, every sample plus one opening blank per replicate.
    long long cycles = s.emptyPositions + 1LL + s.standardSets * (long long)s.solventLevels.size();
    for (const AnalyteSpec& a : s.analytes) {
        if (a.name.empty()) return "every analyte needs a name";
        if (a.name == "0" || a.name == "d") return "an analyte may not be called 0 or d";
        // The unsigned cast lets bytes of 128 and up pass while control characters below 32 fail.
        for (char c : a.name)
            if (static_cast<unsigned char>(c) < 32 || c == '=' || c == ' ' || c == ',' || c == '#')
                return "analyte names may not hold spaces, '=', ',', '#' or control characters";
        if (a.name.size() > 40) return "analyte names are at most 40 characters";
        if (!names.insert(a.name).second) return "analyte " + a.name + " is named twice";
        if (!(a.mw > 0)) return "analyte " + a.name + " needs a molecular weight above 0";
        if (!(a.stock > 1e-15) || !(a.stock < 1))
            return "analyte " + a.name + " needs a stock concentration between 1 fM and 1 M";
        if (!(a.dilution >= 1))
            return "analyte " + a.name + " needs a dilution factor of 1 or more";
        if (a.steps < 1 || a.steps > 1000) return "analyte " + a.name + " needs 1 to 1000 steps";
        if (a.replicates < 1 || a.replicates > 100)
            return "analyte " + a.name + " needs 1 to 100 replicates";
        // The lowest concentration of the series is stock / dilution^(steps - 1); 20 uM halved
        // over 10 steps gives about 39 nM.
        if (a.stock / std::pow(a.dilution, a.steps - 1) < 1e-15)
            return "analyte " + a.name + " is diluted below 1 fM";
        for (const auto& [cell, x] : a.cells) {
            if (cell < 1 || cell > cells) return "analyte " + a.name + " binds on a missing cell";
            // Negated tests reject NaN; rmax and rmax2 are only required to be finite.
            if (!(x.ka >= 0) || !(x.kd >= 0) || !(x.ka2 >= 0) || !(x.kd2 >= 0) ||
                !std::isfinite(x.ka) || !std::isfinite(x.kd) || !std::isfinite(x.rmax) ||
                !std::isfinite(x.ka2) || !std::isfinite(x.kd2) || !std::isfinite(x.rmax2))
                return "analyte " + a.name + ": rate constants must be finite and not negative";
            // A binding analyte needs kd above 0 because SteadyState divides by kd for bivalent
            // binding.
            if (x.ka > 0 && x.kd <= 0)
                return "analyte " + a.name + ": kd must be above 0 where ka is";
            if (!(x.kt >= 0) || !std::isfinite(x.kt))
                return "analyte " + a.name + ": kt must be finite and not negative";
            if (x.model == BindingModel::MassTransport && x.ka > 0 && x.kt <= 0)
                return "analyte " + a.name + ": the mass transport model needs kt above 0";
            if ((x.model == BindingModel::TwoState || x.model == BindingModel::Bivalent) &&
                x.ka > 0 && x.kd2 <= 0 && x.ka2 > 0)
                return "analyte " + a.name + ": kd2 must be above 0 where ka2 is";
        }
        long long samples = (long long)a.steps * a.replicates;
        cycles += samples + a.replicates;
        // Matches LayOut's blanks within a series: 10 steps with a blank every 3 gives (10 - 1) /
        // 3 = 3.
        if (s.blankEvery > 0) cycles += a.replicates * ((a.steps - 1) / s.blankEvery);
    }
    // Run-file entries are numbered through the run and sorted with five
    // digits, so the curve count stays below 100000.
    if (cycles * cells > kMaxCurves) return "a run may hold at most 99999 curves";
    // Computed in double so the product cannot overflow; the benchmark's 384 cycles on 4 cells at
    // 3000 points come to about 4.6 million.
    if (double(cycles) * cells * points > kMaxTotalPoints)
        return "the run would be too large (at most 50 million points)";
    return {};
}

namespace {

// The order of the run: start-up cycles, standards spread between the
// series, each series opened by a blank and interleaved with blanks, one
// closing blank.
std::vector<CycleTruth> LayOut(const RunSpec& s, Rng& rng) {
    // add numbers cycles from 1 in the order they are made. It codes concentration -2 for empty
    // positions, -1 for standards and 0 for blanks. A sample's concentration is read back from its
    // rounded scheme text so the two always agree.
    std::vector<CycleTruth> out;
    auto add = [&](SampleKind kind, double conc, int analyte, double solvent) {
        CycleTruth c;
        c.cycle = static_cast<int>(out.size()) + 1;
        c.kind = kind;
        c.analyte = analyte;
        c.solvent = solvent;
        switch (kind) {
        case SampleKind::Empty:
            c.scheme = "---";
            c.concentration = -2;
            break;
        case SampleKind::Standard:
            c.scheme = "d";
            c.concentration = -1;
            break;
        case SampleKind::Blank:
            c.scheme = "0";
            c.concentration = 0;
            break;
        case SampleKind::Sample:
            c.scheme = ConcentrationSchemeText(conc);
            c.concentration = SchemeTextValue(c.scheme);
            break;
        }
        out.push_back(c);
    };
    // Each call draws from the run stream, so the order of the add calls fixes which draw each
    // cycle gets.
    auto buffer = [&] { return s.solventNominal + s.solventMismatch * rng.Gauss(); };
    // One standard cycle per solvent level, at exactly that level with no mismatch draw.
    auto standards = [&] {
        for (double level : s.solventLevels)
            add(SampleKind::Standard, 0, 0, level);
    };

    for (int i = 0; i < s.emptyPositions; ++i)
        add(SampleKind::Empty, 0, 0, buffer());

    // One block per replicate of each analyte, holding the analyte's 1-based number.
    struct Block {
        int analyte;
    };
    std::vector<Block> blocks;
    for (size_t a = 0; a < s.analytes.size(); ++a)
        for (int r = 0; r < s.analytes[a].replicates; ++r)
            blocks.push_back({int(a) + 1});

    // Standard set k goes before block round(k * blocks / (sets - 1)); the
    // last set closes the run.
    std::vector<int> setsBefore(blocks.size() + 1, 0);
    // With one set it goes before the first block. This special case also avoids the division by
    // sets - 1 = 0. Example: 4 sets over 12 blocks go before blocks 0, 4, 8 and 12, the last after
    // every series.
    if (s.standardSets == 1) {
        setsBefore[0] = 1;
    } else {
        for (int k = 0; k < s.standardSets; ++k) {
            size_t at = static_cast<size_t>(
                std::lround(double(k) * double(blocks.size()) / double(s.standardSets - 1)));
            setsBefore[std::min(at, blocks.size())] += 1;
        }
    }

    for (size_t b = 0; b <= blocks.size(); ++b) {
        // The pass after the last block adds the closing blank and then any remaining standard
        // sets before stopping.
        if (b == blocks.size()) add(SampleKind::Blank, 0, 0, buffer());
        for (int k = 0; k < setsBefore[b]; ++k)
            standards();
        if (b == blocks.size()) break;
        const AnalyteSpec& a = s.analytes[size_t(blocks[b].analyte - 1)];
        // Every series opens with a blank.
        add(SampleKind::Blank, 0, 0, buffer());
        if (s.titrationInjections > 0) {
            // The whole series in one cycle: the scheme names its highest
            // concentration, from which each earlier injection's is that
            // divided by the dilution once more.
            const int n = s.titrationInjections;
            CycleTruth& blank = out.back();
            // The opening blank gets n zero concentrations, so it also carries n injections; their
            // starts are laid out below.
            blank.titrationConcs.assign(size_t(n), 0.0);
            add(SampleKind::Sample, a.stock, blocks[b].analyte, buffer());
            CycleTruth& sample = out.back();
            for (int k = 0; k < n; ++k)
                sample.titrationConcs.push_back(sample.concentration / std::pow(a.dilution, n - 1 - k));
            continue;
        }
        for (int step = 0; step < a.steps; ++step) {
            // Lowest concentration first, so carry-over runs downhill.
            double conc = a.stock / std::pow(a.dilution, a.steps - 1 - step);
            add(SampleKind::Sample, conc, blocks[b].analyte, buffer());
            bool last = step == a.steps - 1;
            // A blank follows each blankEvery-th sample except the last one of the series.
            if (s.blankEvery > 0 && !last && (step + 1) % s.blankEvery == 0)
                add(SampleKind::Blank, 0, 0, buffer());
        }
    }
    for (CycleTruth& c : out) {
        // With Uniform drawing from 0 to 1 the start moves by up to jitter either way. These draws
        // come after all the solvent draws.
        c.injectionStart = s.injectionStart + s.jitter * (2 * rng.Uniform() - 1);
        for (size_t k = 0; k < c.titrationConcs.size(); ++k)
            c.titrationStarts.push_back(c.injectionStart +
                                        double(k) * (s.injectionLength + s.titrationGap));
    }
    return out;
}

} // namespace

SimulatedRun Simulate(const RunSpec& specIn) {
    SimulatedRun run;
    // Works on a copy so the spot-instrument override is recorded in run.spec.
    run.spec = specIn;
    RunSpec& s = run.spec;
    if (s.spotInstrument) {
        s.flowCells = 3;
        s.referenceCell = 3; // the "r" spot
    }
    const int cells = s.flowCells;
    // The same rounding as Validate's point count.
    const int n = static_cast<int>(std::lround(s.runLength / s.interval));

    // The run stream feeds the layout first and then the per-cell properties, in that order.
    Rng runRng(StreamSeed(s.seed, TagRun, 0, 0));
    run.cycles = LayOut(s, runRng);

    // Per-cell properties: immobilised level, drift rate, bulk response.
    std::vector<double> level(size_t(cells) + 1), driftRate(size_t(cells) + 1);
    run.bulk.resize(size_t(cells));
    int rank = 0;
    for (int f = 1; f <= cells; ++f) {
        // The immobilised level grows by 2500 per cell before the random part, all scaled by
        // baselineScale.
        level[size_t(f)] = s.baselineScale * (9000 + 2500 * f + 500 * runRng.Uniform());
        driftRate[size_t(f)] = s.drift * (0.6 + 0.8 * runRng.Uniform());
        BulkTruth& b = run.bulk[size_t(f - 1)];
        b.flowCell = f;
        // The reference cell keeps BulkTruth's own scale and curvature. The other cells are ranked
        // 1, 2, ... in cell order, so with a step of 0.02 and reference cell 1, cells 2 to 4 get
        // scales of 0.98, 0.96 and 0.94.
        if (f != s.referenceCell) {
            ++rank;
            b.scale = 1 - s.bulkScaleStep * rank;
            b.curvature = s.bulkCurvature * rank;
        }
    }

    run.curves.reserve(run.cycles.size() * size_t(cells));
    for (const CycleTruth& cyc : run.cycles) {
        // The cycle's absolute start time, so drift carries on across cycles and gaps.
        const double cycleStart = (cyc.cycle - 1) * (s.runLength + s.cycleGap);
        // Bulk response from the solvent's offset from nominal; empty positions get none.
        const double bulkRef =
            cyc.kind == SampleKind::Empty ? 0 : s.bulkPerPercent * (cyc.solvent - s.solventNominal);
        const AnalyteSpec* analyte =
            cyc.kind == SampleKind::Sample ? &s.analytes[size_t(cyc.analyte - 1)] : nullptr;
        for (int f = 1; f <= cells; ++f) {
            // One stream per cycle and cell, so each curve's draws do not depend on any other
            // curve.
            Rng rng(StreamSeed(s.seed, TagCurve, uint64_t(cyc.cycle), uint64_t(f)));
            CurveTruth c;
            c.cycle = cyc.cycle;
            c.flowCell = f;
            // Each cell sees the injection (f - 1) * cellDelay later than cell 1.
            const double delay = (f - 1) * s.cellDelay;
            c.injectionStart = cyc.injectionStart + delay;
            c.injectionEnd = c.injectionStart + s.injectionLength;
            // A titration's injections, on this cell's time.
            std::vector<double> starts;
            for (double t0 : cyc.titrationStarts) starts.push_back(t0 + delay);
            if (!starts.empty()) c.injectionEnd = starts.back() + s.injectionLength;
            const BulkTruth& bt = run.bulk[size_t(f - 1)];
            // The bulk offset is quadratic in bulkRef, with this cell's scale and curvature.
            c.bulk = bt.scale * bulkRef + bt.curvature * bulkRef * bulkRef;
            double base = level[size_t(f)] + s.baselineSpread * rng.Gauss();
            // The recorded baseline includes the drift reached at the cycle's start.
            c.baseline = base + Drift(driftRate[size_t(f)], cycleStart);

            // Binding is added only on sample cycles whose analyte has an interaction on this
            // cell.
            const Interaction* x = nullptr;
            if (analyte) {
                auto it = analyte->cells.find(f);
                if (it != analyte->cells.end()) x = &it->second;
            }
            c.times.resize(size_t(n));
            c.responses.resize(size_t(n));
            c.hideCodes.assign(size_t(n), 0);
            std::vector<double> binding;
            if (x) {
                std::vector<double> tau(static_cast<size_t>(n));
                // Time since this cell's injection start, negative before it.
                for (int k = 0; k < n; ++k) tau[size_t(k)] = k * s.interval - c.injectionStart;
                if (starts.empty()) {
                    binding = BindingCurve(*x, cyc.concentration, tau, s.injectionLength);
                } else {
                    std::vector<double> relative;
                    // Relative to the cell's first injection, which coincides with
                    // c.injectionStart, so the first value is 0.
                    for (double t0 : starts) relative.push_back(t0 - c.injectionStart);
                    binding = TitrationCurve(*x, relative, cyc.titrationConcs, s.injectionLength, tau);
                }
            }
            for (int k = 0; k < n; ++k) {
                double t = k * s.interval;
                // Drift is evaluated at absolute time so it continues across cycles.
                double r = base + Drift(driftRate[size_t(f)], cycleStart + t);
                // A single injection gives one bulk pulse, and a titration (blanks included) gives
                // one pulse per injection.
                if (starts.empty())
                    r += c.bulk * BulkShape(t, c.injectionStart, c.injectionEnd, s.bulkRise);
                for (double t0 : starts)
                    r += c.bulk * BulkShape(t, t0, t0 + s.injectionLength, s.bulkRise);
                if (x) r += binding[size_t(k)];
                // One noise draw per point in order, taken before any spike draws.
                r += s.noise * rng.Gauss();
                c.times[size_t(k)] = t;
                c.responses[size_t(k)] = r;
            }
            // Drawn after the noise so that the noise of a curve does not
            // depend on the spike settings.
            if (rng.Uniform() < s.spikeRate) {
                SpikeTruth sp;
                sp.curve = static_cast<int>(run.curves.size());
                // Width 1 for 60% of draws, otherwise 2 to 4 points; the amplitude is 40 to 100%
                // of spikeSize with a random sign.
                sp.width = rng.Uniform() < 0.6 ? 1 : 2 + static_cast<int>(rng.Uniform() * 3);
                double sign = rng.Uniform() < 0.5 ? -1 : 1;
                sp.amplitude = sign * s.spikeSize * (0.4 + 0.6 * rng.Uniform());
                // For Uniform below 1 the spike starts at point 1 or later and ends by point n -
                // 3, so it stays inside the curve. sp.curve is the index this curve is about to
                // take.
                sp.point = 1 + static_cast<int>(rng.Uniform() * (n - sp.width - 2));
                sp.time = c.times[size_t(sp.point)];
                for (int k = sp.point; k < sp.point + sp.width; ++k) {
                    c.responses[size_t(k)] += sp.amplitude;
                    c.hideCodes[size_t(k)] = s.hideSpikeCode;
                }
                run.spikes.push_back(sp);
            }
            for (const HideRange& h : s.hides) {
                // Zero cycle or flow cell matches everything. The higher code wins where ranges
                // overlap each other or a spike.
                if ((h.cycle && h.cycle != cyc.cycle) || (h.flowCell && h.flowCell != f)) continue;
                for (int k = 0; k < n; ++k)
                    if (c.times[size_t(k)] >= h.from && c.times[size_t(k)] <= h.to)
                        c.hideCodes[size_t(k)] = std::max(c.hideCodes[size_t(k)], h.code);
            }
            // Curves are stored cycle by cycle, cells in order within each, so curve (cycle - 1) *
            // cells + f - 1 belongs to that cycle and cell; Expected relies on this.
            run.curves.push_back(std::move(c));
        }
    }

    // One ConstantsTruth per cell and analyte that binds it, with one entry per sample cycle, or
    // per injection of a titration.
    for (int f = 1; f <= cells; ++f) {
        for (size_t a = 0; a < s.analytes.size(); ++a) {
            auto it = s.analytes[a].cells.find(f);
            if (it == s.analytes[a].cells.end()) continue;
            ConstantsTruth ct;
            ct.flowCell = f;
            ct.analyte = int(a) + 1;
            ct.interaction = it->second;
            for (const CycleTruth& cyc : run.cycles) {
                if (cyc.kind != SampleKind::Sample || cyc.analyte != ct.analyte) continue;
                if (!cyc.titrationStarts.empty()) {
                    // Each injection of the titration, its response at its end.
                    std::vector<double> relative, ends;
                    for (double t0 : cyc.titrationStarts) {
                        // Times relative to the first injection. Evaluating at each injection's
                        // end gives the binding reached there, including what earlier injections
                        // left bound.
                        relative.push_back(t0 - cyc.titrationStarts.front());
                        ends.push_back(relative.back() + s.injectionLength);
                    }
                    const std::vector<double> atEnd = TitrationCurve(
                        ct.interaction, relative, cyc.titrationConcs, s.injectionLength, ends);
                    for (size_t k = 0; k < relative.size(); ++k) {
                        ConcentrationTruth c;
                        c.cycle = cyc.cycle;
                        c.concentration = cyc.titrationConcs[k];
                        c.steadyState = SteadyState(ct.interaction, c.concentration);
                        c.injectionEnd = atEnd[k];
                        ct.concentrations.push_back(c);
                    }
                    continue;
                }
                ConcentrationTruth c;
                c.cycle = cyc.cycle;
                c.concentration = cyc.concentration;
                c.steadyState = SteadyState(ct.interaction, cyc.concentration);
                // For a single injection, the binding response at its end (t = length).
                c.injectionEnd = BindingResponse(ct.interaction, cyc.concentration,
                                                 s.injectionLength, s.injectionLength);
                ct.concentrations.push_back(c);
            }
            run.constants.push_back(std::move(ct));
        }
    }
    return run;
}

RunSpec DemoSpec() {
    RunSpec s;
    s.flowCells = 4;
    s.referenceCell = 1;
    // A fixed seed, so every draw and therefore the whole demo run repeats exactly.
    s.seed = 2026;
    s.blankEvery = 3;
    s.standardSets = 2;
    s.solventLevels = {4.4, 4.7, 5.0, 5.3, 5.6};
    s.emptyPositions = 2;
    s.interval = 1.0;
    s.runLength = 300;
    s.injectionStart = 60;
    s.injectionLength = 120;

    AnalyteSpec a;
    a.name = "CPD-101";
    a.mw = 342.4;
    a.stock = 20e-6;
    a.dilution = 2;
    a.steps = 10;
    a.cells[2] = {2.0e5, 0.05, 42, 0, 0, 0};
    a.cells[3] = {8.0e4, 0.012, 28, 0, 0, 0};
    a.cells[4] = {1.5e5, 0.3, 35, 0, 0, 0};
    AnalyteSpec b;
    b.name = "CPD-202";
    b.mw = 518.6;
    b.stock = 50e-6;
    b.dilution = 2;
    b.steps = 10;
    b.cells[2] = {5.0e4, 0.1, 60, 0, 0, 0};
    b.cells[3] = {3.0e5, 0.03, 22, 2.0e4, 0.4, 15}; // a weak second site
    b.cells[4] = {1.0e4, 0.02, 50, 0, 0, 0};
    s.analytes = {a, b};
    return s;
}

RunSpec BenchmarkSpec() {
    RunSpec s;
    s.flowCells = 4;
    s.referenceCell = 1;
    s.seed = 1536;
    s.interval = 0.1;
    s.runLength = 300; // 3000 points
    s.injectionStart = 60;
    s.injectionLength = 120;
    s.emptyPositions = 3;
    s.blankEvery = 5;
    s.standardSets = 4;
    s.solventLevels = {4.4, 4.6, 4.8, 5.0, 5.2, 5.4, 5.6, 5.8};
    // 3 start-up cycles, 32 standards, 12 series of 24 samples with 5
    // blanks each, and a closing blank: 384 cycles on 4 cells.
    for (int i = 0; i < 12; ++i) {
        AnalyteSpec a;
        char name[16];
        // Names B-01 to B-12.
        std::snprintf(name, sizeof name, "B-%02d", i + 1);
        a.name = name;
        a.mw = 250 + 25 * i;
        a.stock = 100e-6;
        a.dilution = 1.5;
        a.steps = 24;
        for (int f = 2; f <= 4; ++f)
            a.cells[f] = {1e4 * (i + 1) * f, 0.01 * (f + i % 3), 20.0 + 5 * f, 0, 0, 0};
        s.analytes.push_back(a);
    }
    return s;
}

const std::vector<Layout>& AllLayouts() {
    // Built once on the first call and shared after that.
    static const std::vector<Layout> all{Layout::FlowCellPairTable, Layout::TitledPairTable,
                                         Layout::BarePairTable,     Layout::Version3Table,
                                         Layout::KeywordTable,      Layout::KeywordMultiChannel,
                                         Layout::RunFile,           Layout::OlderRunFile};
    return all;
}

const std::vector<Layout>& ExportLayouts() {
    static const std::vector<Layout> all{Layout::SensorResults, Layout::SensorRawData,
                                         Layout::CycleTable};
    return all;
}

std::string LayoutName(Layout l) {
    switch (l) {
    case Layout::FlowCellPairTable:
        return "flow-cell pair table";
    case Layout::TitledPairTable:
        return "titled pair table";
    case Layout::BarePairTable:
        return "bare pair table";
    case Layout::Version3Table:
        return "version-3 table";
    case Layout::KeywordTable:
        return "keyword table";
    case Layout::KeywordMultiChannel:
        return "keyword table, multi-channel";
    case Layout::RunFile:
        return "run file";
    case Layout::OlderRunFile:
        return "older run file";
    case Layout::SensorResults:
        return "sensor results folder";
    case Layout::SensorRawData:
        return "sensor raw data folder";
    case Layout::CycleTable:
        return "cycle pair table";
    }
    return {};
}

std::string LayoutKey(Layout l) {
    switch (l) {
    case Layout::FlowCellPairTable:
        return "fc";
    case Layout::TitledPairTable:
        return "titled";
    case Layout::BarePairTable:
        return "bare";
    case Layout::Version3Table:
        return "v3";
    case Layout::KeywordTable:
        return "kw";
    case Layout::KeywordMultiChannel:
        return "kwmulti";
    case Layout::RunFile:
        return "blr";
    case Layout::OlderRunFile:
        return "oldblr";
    case Layout::SensorResults:
        return "results";
    case Layout::SensorRawData:
        return "frd";
    case Layout::CycleTable:
        return "cycle";
    }
    return {};
}

// Searches both lists; *layout is written only when a key matches.
bool LayoutFromKey(const std::string& key, Layout* layout) {
    for (const auto* list : {&AllLayouts(), &ExportLayouts()})
        for (Layout l : *list)
            if (LayoutKey(l) == key) {
                *layout = l;
                return true;
            }
    return false;
}

std::string LayoutSuffix(Layout l) {
    switch (l) {
    case Layout::RunFile:
        return ".blr";
    case Layout::OlderRunFile:
        return ".old.blr";
    case Layout::SensorResults:
        return ".results";
    case Layout::SensorRawData:
        return ".frd-sensors";
    default:
        // Other layouts take their suffix from their key, for example ".fc.txt".
        return "." + LayoutKey(l) + ".txt";
    }
}

// The values put in each entry are, in order: the curve's index in run.curves, the flow cell, the
// cycle, the point count and the concentration.
ExpectedLoad Expected(const SimulatedRun& run, Layout layout) {
    ExpectedLoad e;
    const int cells = run.spec.flowCells;
    const int n = run.PointsPerCurve();
    // Non-sample cycles report 0 instead of the layout codes -2 and -1.
    auto fileConc = [&](int cycle) {
        const CycleTruth& c = run.cycles[size_t(cycle - 1)];
        return c.kind == SampleKind::Sample ? c.concentration : 0.0;
    };
    switch (layout) {
    case Layout::FlowCellPairTable:
    case Layout::RunFile:
    case Layout::OlderRunFile:
        if (layout == Layout::RunFile && run.spec.spotInstrument) {
            // Only sample cycles are taken; each opens the next injection.
            e.spotMode = true;
            // Cycles are renumbered from 1 over the kept cycles, and the curve index follows
            // Simulate's cycle-major order.
            int s = 0;
            for (const CycleTruth& cyc : run.cycles) {
                if (cyc.kind == SampleKind::Empty) continue;
                ++s;
                for (int f = 1; f <= cells; ++f)
                    e.curves.push_back({(cyc.cycle - 1) * cells + f - 1, f, s, n, 0});
            }
        } else {
            for (size_t i = 0; i < run.curves.size(); ++i)
                e.curves.push_back({int(i), run.curves[i].flowCell, run.curves[i].cycle, n, 0});
        }
        if (layout == Layout::RunFile) {
            e.setsFlowRate = true;
            e.flowRate = run.spec.flowRate;
        }
        break;
    case Layout::TitledPairTable:
    case Layout::BarePairTable:
        for (size_t i = 0; i < run.curves.size(); ++i)
            e.curves.push_back({int(i), 0, int(i) + 1, n, 0});
        break;
    case Layout::Version3Table:
    case Layout::KeywordTable:
        for (size_t i = 0; i < run.curves.size(); ++i)
            e.curves.push_back({int(i), 1, int(i) + 1, n, fileConc(run.curves[i].cycle)});
        break;
    case Layout::KeywordMultiChannel:
        // One block per cycle; only the first channel (flow cell 1) is loaded.
        for (const CycleTruth& cyc : run.cycles)
            e.curves.push_back({(cyc.cycle - 1) * cells, 1, cyc.cycle, n, fileConc(cyc.cycle)});
        break;
    case Layout::SensorResults:
    case Layout::SensorRawData:
    case Layout::CycleTable:
        // Columns (flow cells) at most four, as a run has them; cycles
        // keep their numbers (row, and cycle of the row's sensor).
        for (size_t i = 0; i < run.curves.size(); ++i)
            e.curves.push_back({int(i), run.curves[i].flowCell, run.curves[i].cycle, n,
                                layout == Layout::CycleTable ? 0.0 : fileConc(run.curves[i].cycle)});
        break;
    }
    // The keyword layouts report the flow rate, as the run file does.
    if (layout == Layout::KeywordTable || layout == Layout::KeywordMultiChannel) {
        e.setsFlowRate = true;
        e.flowRate = run.spec.flowRate;
    }
    return e;
}

} // namespace corvella::sim
