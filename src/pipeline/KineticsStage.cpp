#include "KineticsStage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "OffrateStage.h"
#include "Results.h"
#include "SingleCycle.h"
#include "data/Numbers.h"
#include "fit/KineticModel.h"
#include "fit/KineticModelFit.h"
#include "fit/KineticQuality.h"
#include "fit/Kinetics.h"

namespace corvella {

namespace {

Settings::FlowCellFit& CellFit(Settings& s, int fc) {
    return s.flowCellFit[static_cast<size_t>(fc >= 1 && fc <= 4 ? fc : 0)];
}

// One analyte on one flow cell: its input curves and what the other fits
// say about it.
struct Group {
    int fc = 0, analyte = 0;
    InjectionWindow window;
    std::vector<int> curves; // input stage curves
    double koff = 0;         // the off-rate fit's koff, 0: none
    double KD = 0, rmax = 0; // the affinity fit's, 0: none
    KineticModelId model = KineticModelId::OneToOne;
    KineticModes modes;
    bool singleCycle = false;
    SingleCycleDescription titration; // when singleCycle
    MeasurableRanges ranges;
};

// The points of input curve c from the injection start on that the fit may
// use (hide codes below 2, as the Offrate page shows them): the curve's own
// arrays when nothing there is hidden, else a copy.
KineticCurve CurveOf(const CurveSet& in, int c, double t0, double conc, std::vector<double>& t,
                     std::vector<double>& y) {
    const int n = in.Points(c);
    const double* times = in.Times(c);
    const double* values = in.Responses(c);
    const int* code = in.HideCodes(c);
    const int from = static_cast<int>(std::lower_bound(times, times + n, t0) - times);
    bool hidden = false;
    for (int i = from; i < n && !hidden; ++i)
        hidden = code[i] >= 2;
    if (!hidden) return {times, values, n, conc};
    for (int i = from; i < n; ++i) {
        if (code[i] >= 2) continue;
        t.push_back(times[i]);
        y.push_back(values[i]);
    }
    return {t.data(), y.data(), static_cast<int>(t.size()), conc};
}

// A capacity of the model ("rmax", "rmax2") as curve `terms` has it of its
// own, else the shared value.
double CapacityOf(const CurveTerms& terms, const KineticParameter& p, double shared) {
    const bool second = std::string_view(p.key) == "rmax2";
    const double own = second ? terms.rmax2 : terms.rmax;
    return std::isnan(own) ? shared : own;
}

// The model's parameters with curve k's own capacities.
std::vector<double> CurveParameters(const KineticRecord& r, size_t curve) {
    const KineticModelInfo& info = KineticModelInfoOf(r.fit.model);
    std::vector<double> p = r.fit.value;
    for (size_t j = 0; j < p.size() && j < info.parameters.size(); ++j)
        if (info.parameters[j].capacity && curve < r.fit.curves.size())
            p[j] = CapacityOf(r.fit.curves[curve], info.parameters[j], p[j]);
    return p;
}

// For each injection of a fitted titration, whether the model puts the
// first curve's response at the injection's end within 90 % of the
// equilibrium at that injection's concentration.
std::vector<bool> InjectionsAtSteadyState(const KineticRecord& r) {
    std::vector<bool> out(r.injectionStarts.size(), false);
    const KineticModelInfo& info = KineticModelInfoOf(r.fit.model);
    if (r.curves.empty() || r.fit.value.size() != info.parameters.size()) return out;
    const std::unique_ptr<KineticModel> model = MakeKineticModel(r.fit.model);
    if (!model) return out;
    const std::vector<double> p = CurveParameters(r, 0);
    const ConcentrationProfile& profile = r.curves.front().profile;
    std::vector<double> ends;
    for (double s : r.injectionStarts) ends.push_back(s + r.contact);
    std::vector<double> response(ends.size(), 0.0);
    if (!model->Response(p.data(), profile, ends.data(), static_cast<int>(ends.size()), response.data(),
                         nullptr))
        return out;
    for (size_t k = 0; k < out.size() && k < r.injectionConcs.size(); ++k) {
        const double equilibrium = model->Equilibrium(p.data(), r.injectionConcs[k]);
        out[k] = equilibrium > 0 && std::isfinite(response[k]) && response[k] >= 0.9 * equilibrium;
    }
    return out;
}

// Runs on the stage's threads: it reads the input stage and the
// concentrations worked out beforehand, and writes nothing shared.
KineticRecord FitGroup(const CurveSet& in, const std::vector<double>& rawConc,
                       const std::vector<int>& rawInjection, const Group& g, bool boundOn,
                       double boundStart, bool assess) {
    KineticRecord r;
    r.analyte = g.analyte;
    r.window = g.window;
    r.modes = g.modes;
    std::vector<std::vector<double>> t(g.curves.size()), y(g.curves.size());
    std::vector<KineticCurve> curves;
    for (size_t k = 0; k < g.curves.size(); ++k) {
        const int c = g.curves[k];
        const int src = in.Source(c);
        KineticCurveRecord cr;
        cr.source = src;
        cr.injection = rawInjection[static_cast<size_t>(src)];
        cr.conc = rawConc[static_cast<size_t>(src)];
        double top = cr.conc;
        if (g.singleCycle) {
            cr.profile = g.titration.Profile(cr.conc);
            top = *std::max_element(cr.profile.conc.begin(), cr.profile.conc.end());
        } else {
            cr.profile = ConcentrationProfile::Injection(g.window.t0, g.window.tEnd, cr.conc);
        }
        // The starting values take each curve at its highest concentration.
        curves.push_back(CurveOf(in, c, g.window.t0, top, t[k], y[k]));
        r.curves.push_back(std::move(cr));
    }
    if (g.singleCycle) {
        r.singleCycle = true;
        r.injectionStarts = g.titration.starts;
        r.contact = g.titration.contact;
        if (!r.curves.empty()) r.injectionConcs = g.titration.Concentrations(r.curves.front().conc);
    }
    // koff from the off-rate fit when it has one, else the log-linear start
    // the off-rate fit begins from; ka around kd / KD of the bound values.
    const double kd = g.koff > 0 ? g.koff : DissociationStart(curves, g.window.tEnd);
    const KineticConstants start = KineticStart(curves, g.window, kd, g.KD, g.rmax);
    std::vector<ModelCurve> model;
    model.reserve(curves.size());
    for (size_t k = 0; k < curves.size(); ++k)
        model.push_back({curves[k], r.curves[k].profile});
    r.fit = FitKineticModel(model, g.model, g.modes, start);
    if (assess) r.quality = AssessKineticFit(model, r.fit, g.modes, g.ranges);
    if (g.singleCycle) {
        if (r.fit.fitted) r.steadyPerInjection = InjectionsAtSteadyState(r);
        return r;
    }
    if (!r.fit.fitted || !boundOn) return r;
    for (size_t k = 0; k < r.curves.size(); ++k)
        r.curves[k].boundFraction = CurveEquilibriumFraction(r, k, boundStart);
    return r;
}

} // namespace

KineticModes KineticModesOf(const Settings& s, int fc) {
    const Settings::FlowCellFit& cell = s.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))];
    KineticModes m;
    m.localRmax = cell.kinLocal;
    // Auto: curves that had no reference subtracted still carry the bulk
    // step of the sample.
    switch (cell.kinBulk) {
    case 1:
        m.bulk = false;
        break;
    case 2:
        m.bulk = true;
        break;
    default:
        m.bulk = !(s.RefOn() && fc != s.RefButton);
        break;
    }
    // Zeroed curves are never exactly at zero: without an offset of their
    // own, that shows up as kinetics, and the errors would not cover it.
    m.offset = cell.kinOffset;
    m.drift = cell.kinDrift;
    return m;
}

double CurveEquilibriumFraction(const KineticRecord& r, size_t curve, double t) {
    if (!r.fit.fitted || curve >= r.curves.size() || curve >= r.fit.curves.size()) return -1;
    const KineticCurveRecord& c = r.curves[curve];
    const ConcentrationProfile& profile = c.profile;
    if (profile.start.empty()) return -1;
    const KineticModelInfo& info = KineticModelInfoOf(r.fit.model);
    if (r.fit.value.size() != info.parameters.size()) return -1;
    const std::vector<double> p = CurveParameters(r, curve);
    // The 1:1 model over one injection has its closed form.
    if (r.fit.model == KineticModelId::OneToOne && profile.start.size() == 2)
        return EquilibriumFraction({p[0], p[1], p[2]}, c.conc, {profile.start[0], profile.start[1]},
                                   t);
    if (t < profile.Start()) return 0.0;
    const std::unique_ptr<KineticModel> model = MakeKineticModel(r.fit.model);
    if (!model) return -1;
    double response = 0;
    if (!model->Response(p.data(), profile, &t, 1, &response, nullptr)) return -1;
    const double equilibrium = model->Equilibrium(p.data(), c.conc);
    return equilibrium > 0 && std::isfinite(response) ? response / equilibrium : -1;
}

double InjectionStartOf(const Settings& s, int fc) {
    if (s.AlignCheck) return 0.0;
    return ParseNumber(s.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))].injStart, 0);
}

void RunKineticFits(Pipeline& p, bool assess) {
    Workspace& ws = p.workspace();
    Settings& s = ws.settings;
    for (auto& cell : ws.kinetics)
        cell.clear();
    bool any = false;
    for (int fc = 1; fc <= 4; ++fc)
        any = any || CellFit(s, fc).kinFit;
    if (!any) return;
    const int w = ws.data.PreviousStage(StageBound);
    if (!ws.data.HasStage(w)) return;
    const CurveSet& in = *ws.data.Stage(w);
    const RawAttributes& raw = ws.data.raw;
    const int analytes = std::max(0, s.CompoundUpDown);
    const size_t rawCount = raw.flowCell.size();

    // The sample curves of each analyte on each flow cell, in input order.
    std::vector<int> rawAnalyte(rawCount, 0);
    std::vector<double> rawConc(rawCount, 0.0);
    std::vector<int> rawInjection(rawCount, 0);
    for (size_t r = 0; r < rawCount && r < raw.injection.size(); ++r) {
        const int inj = raw.injection[r];
        rawInjection[r] = inj;
        rawConc[r] = ws.ConcentrationOf(inj);
        if (rawConc[r] > 0) rawAnalyte[r] = ws.AnalyteOf(inj);
    }
    std::vector<std::vector<int>> bucket(static_cast<size_t>(5 * (analytes + 1)));
    for (int c = 0; c < in.Count(); ++c) {
        const int src = in.Source(c);
        if (src < 0 || static_cast<size_t>(src) >= rawCount) continue;
        const int fc = raw.flowCell[static_cast<size_t>(src)];
        const int k = rawAnalyte[static_cast<size_t>(src)];
        if (fc >= 1 && fc <= 4 && k >= 1 && k <= analytes && in.Points(c) > 0)
            bucket[static_cast<size_t>(fc * (analytes + 1) + k)].push_back(c);
    }

    std::vector<Group> groups;
    long long points = 0;
    const MeasurableRanges ranges = ParseMeasurableRanges(s.KonRangeBox, s.KoffRangeBox);
    for (int fc = 1; fc <= 4; ++fc) {
        const Settings::FlowCellFit& cell = CellFit(s, fc);
        if (!cell.kinFit) continue;
        // A titration that cannot be fitted is said on the page instead.
        if (cell.sck && !cell.sckNote.empty()) continue;
        InjectionWindow window{InjectionStartOf(s, fc), cell.offStartUsed};
        SingleCycleDescription titration;
        if (cell.sck) {
            titration = ReadSingleCycle(s, fc, ws.data.TimeRange(w).second);
            if (!titration.problem.empty()) continue;
            window = {titration.starts.front(), titration.LastEnd()};
        }
        FlowCellAffinity affinity;
        if (cell.fit) affinity = AffinityResults(ws, fc);
        const auto& koffs = raw.perFlowCellA[static_cast<size_t>(fc)];
        for (int k = 1; k <= analytes; ++k) {
            const auto& curves = bucket[static_cast<size_t>(fc * (analytes + 1) + k)];
            if (curves.empty()) continue;
            Group g;
            g.fc = fc;
            g.analyte = k;
            g.window = window;
            g.curves = curves;
            // The off-rate fit writes its koff at every raw curve of the analyte.
            const size_t src = static_cast<size_t>(in.Source(curves.front()));
            if (cell.offFit && src < koffs.size() && koffs[src] > 0 && koffs[src] < 0.99)
                g.koff = koffs[src];
            if (static_cast<size_t>(k) <= affinity.analytes.size()) {
                const AnalyteAffinity& a = affinity.analytes[static_cast<size_t>(k - 1)];
                if (a.HasRecord() && a.site1.kd > 0) {
                    g.KD = a.site1.kd;
                    g.rmax = a.site1.rmaxLocal ? a.site1.rmax : affinity.rmax;
                }
            }
            g.model = KineticModelFromIndex(cell.kinModel);
            g.modes = KineticModesOf(s, fc);
            g.singleCycle = cell.sck;
            g.titration = titration;
            g.ranges = ranges;
            for (int c : curves)
                points += in.Points(c);
            groups.push_back(std::move(g));
        }
    }

    const double first = ws.data.TimeRange(w).first;
    const bool boundOn = s.BoundCheck;
    // The Bound window as the Bound stage used it.
    const PlacedWindow& bound = ws.placedWindows[StageBound];
    const double boundStart = bound.placed ? bound.start : ParseNumber(s.StartBoundBox, first);
    std::vector<KineticRecord> records(groups.size());
    // A fit is a few passes over its points (its intervals a few dozen).
    ParallelFor(p.Threads(), static_cast<int>(groups.size()), 4 * points, [&](int begin, int end) {
        for (int i = begin; i < end; ++i)
            records[static_cast<size_t>(i)] =
                FitGroup(in, rawConc, rawInjection, groups[static_cast<size_t>(i)], boundOn,
                         boundStart, assess);
    });
    for (size_t i = 0; i < groups.size(); ++i)
        ws.kinetics[static_cast<size_t>(groups[i].fc)].push_back(std::move(records[i]));
}

const KineticRecord* KineticRecordOf(const Workspace& ws, int fc, int analyte) {
    if (fc < 1 || fc > 4) return nullptr;
    for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)])
        if (r.analyte == analyte) return &r;
    return nullptr;
}

double KineticModelValue(const KineticRecord& r, size_t curve, double t) {
    if (curve >= r.curves.size()) return 0.0;
    return ModelCurveValue(r.fit, r.curves[curve].profile, curve, t);
}

void KinCheckClick(Pipeline& p, bool checked) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    CellFit(s, s.OffFcTab).kinFit = checked;
    if (p.workspace().loaded) p.RunPipeline(StageOffrate);
    OffratePageShow(p.workspace());
    p.host().RefreshActivePage();
}

void KinRangeBoxChange(Pipeline& p, std::string Settings::*box, const std::string& text) {
    Settings& s = p.settings();
    if (p.workspace().busy) return;
    s.*box = text;
    bool any = false;
    for (int fc = 1; fc <= 4; ++fc)
        any = any || CellFit(s, fc).kinFit;
    // The flags come with the fits.
    if (any) p.DeferRun(StageOffrate);
}

void InjStartBoxChange(Pipeline& p, const std::string& text) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    s.InjStartBox = text;
    auto& f = CellFit(s, s.OffFcTab);
    f.injStart = text;
    if (f.kinFit) p.DeferRun(StageOffrate);
}

} // namespace corvella
