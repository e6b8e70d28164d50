// Stages 8 and 9: scaling by a factor and molecular weight, and the bound
// records with the starting values of the affinity fit.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "BlankScaleBound.h"
#include "CurveOps.h"
#include "SingleCycle.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

bool CanRun(Pipeline& p) {
    return p.workspace().loaded && !p.workspace().busy;
}

template <typename T> T RawAt(const std::vector<T>& v, int source) {
    if (source < 0 || static_cast<size_t>(source) >= v.size()) ThrowBadIndex("source curve");
    return v[static_cast<size_t>(source)];
}

void ClearFitFlags(Settings& st) {
    for (auto& f : st.flowCellFit)
        f.fit = false;
}

void ZeroRecords(CurveSet* set) {
    if (!set) return;
    const int slots = std::min(set->Capacity(), bound::Slots);
    for (int c = 0; c < set->Count(); ++c) {
        std::fill_n(set->Times(c), slots, 0.0);
        std::fill_n(set->Responses(c), slots, 0.0);
        std::fill_n(set->HideCodes(c), slots, 0);
    }
}

// The window statistics of one curve, as a record keeps them.
struct WindowStats {
    double mean = 0, deviation = 0, sum = 0, sumSq = 0;
    int n = 0;
};

WindowStats StatsOf(const RunData& d, int w, int j, double start, double stop) {
    // The sum, the sum of squares and the count in one pass, each added up
    // in point order exactly as WindowSum, WindowSumOfSquares and WindowMean
    // add it; the deviation needs the mean first.
    WindowStats s;
    const CurveSet* set = d.Stage(w);
    if (!set || j < 0 || j >= set->Count()) return s;
    const double* t = set->Times(j);
    const double* r = set->Responses(j);
    double sum = 0, sumSq = 0;
    int n = 0;
    for (int i = 0; i < set->Points(j); ++i) {
        if (t[i] >= start && t[i] <= stop) {
            sum += r[i];
            sumSq += r[i] * r[i];
            ++n;
        }
    }
    s.mean = n > 0 ? sum / n : 0.0;
    s.n = n;
    s.deviation = d.WindowDeviation(w, j, s.mean, start, stop);
    s.sum = sum;
    s.sumSq = sumSq;
    return s;
}

void WriteStats(CurveSet& out, int k, const WindowStats& s) {
    double* r = out.Responses(k);
    r[bound::Mean] = s.mean;
    r[bound::Deviation] = s.deviation;
    r[bound::Sum] = s.sum;
    r[bound::SumSq] = s.sumSq;
    out.HideCodes(k)[bound::Count] = s.n;
}

// Group number of a record: unique per analyte and flow cell.
int GroupBits(int analyte, int cell) {
    const uint32_t g = static_cast<uint32_t>(analyte) * 4u + static_cast<uint32_t>(cell) - 4u;
    return static_cast<int>(g << flag::GroupShift);
}

} // namespace

// ---------------------------------------------------------------------------
// Stage 8

double ScaleFactor(const Settings& st) {
    if (!st.ScaleCheck) return 1;
    const double f = ParseNumber(st.ScaleBox, 100);
    return f == 0 ? 1 : f;
}

double MolecularWeightDivisor(const Settings& st, int injection) {
    if (!st.DivideMWCheck) return 1;
    const int rows = st.MWGrid.RowCount() - 1;
    int a = 1;
    // A grid without scheme rows has no cell for any injection.
    if (rows >= 1 && injection >= 1) {
        const int col = (injection - 1) / rows + 1;
        const int row = (injection - 1) % rows + 1;
        a = CellInteger(st.MWGrid.Cell(col, row), 1);
    }
    if (a < 1 || a >= st.CompoundGrid.RowCount()) a = 1;
    const double mw = ParseNumber(st.CompoundGrid.Cell(2, a), 1);
    return mw > 0 ? mw : 1;
}

StageOutcome Scale(Pipeline& p, int w) {
    RunData& d = p.data();
    const Settings& st = p.settings();
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    const int limit = HideLimit(StageScale);
    // Scaling changes only the responses.
    const bool whole = KeepsEveryPoint(*in, limit);
    if (!p.EnsureStage(StageScale, in->Count(), in->Capacity(),
                       whole ? arrays::Responses : arrays::All))
        return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageScale);
    if (whole) d.ShareArrays(StageScale, w, arrays::All & ~arrays::Responses);
    const double factor = ScaleFactor(st);
    // The divisors first: they read the grids, which stay on this thread.
    std::vector<double> divisors(static_cast<size_t>(in->Count()));
    for (int j = 0; j < in->Count(); ++j)
        divisors[static_cast<size_t>(j)] =
            MolecularWeightDivisor(st, RawAt(d.raw.injection, in->Source(j)));
    p.ForEachCurve(in->Count(), static_cast<long long>(in->Count()) * in->Capacity(), [&](int j) {
        const double divisor = divisors[static_cast<size_t>(j)];
        auto change = [factor, divisor](double&, double& r) { r = r * factor / divisor; };
        if (whole)
            CopyChangedArray(*in, j, out, j, arrays::Responses, change);
        else
            CopyKeptPoints(*in, j, out, j, limit, change);
    });
    return StageOutcome::Continue;
}

void ScaleCheckClick(Pipeline& p, bool multiply, bool divideByMW) {
    Settings& st = p.settings();
    st.ScaleCheck = multiply;
    st.DivideMWCheck = divideByMW;
    if (!CanRun(p)) return;
    if (!multiply && !divideByMW) p.data().ReleaseStages(StageScale);
    p.RunPipeline(StageScale);
}

void ScaleBoxChange(Pipeline& p, const std::string& text, bool typed) {
    p.settings().ScaleBox = text;
    // The run waits for the next page change: a factor typed digit by digit
    // would otherwise re-run everything per key.
    if (typed && !p.workspace().busy) p.workspace().scaleDirty = true;
}

// ---------------------------------------------------------------------------
// Stage 9

// What the bound records write: their point indices stay the numbered slots
// a fresh record set has.
constexpr unsigned kRecordArrays = arrays::All & ~arrays::PointIndex;

GroupEstimate EstimateGroup(const double* conc, const double* logConc, const double* mean, int n) {
    GroupEstimate e;
    for (int h = 0; h < n; ++h)
        e.largest = std::max(e.largest, mean[h]);
    double logSum = 0, kdSum = 0;
    int m = 0, q = 0;
    for (int h = 0; h < n; ++h) {
        logSum += logConc[h];
        ++m;
        if (mean[h] > 0.1 * e.largest && mean[h] < 0.9 * e.largest) {
            kdSum += (e.largest - mean[h]) * conc[h] / mean[h];
            ++q;
        }
    }
    const double kd = q > 0 ? kdSum / q : 0;
    if (kd > 0) {
        e.kd = kd;
        e.valid = true;
    } else if (m >= 1) {
        // No response in the curved part of the isotherm: the order of
        // magnitude of the concentrations is the best guess there is.
        e.kd = std::pow(10.0, std::trunc(logSum / m));
        e.valid = true;
    }
    return e;
}

namespace {

// Writes the group estimates into every record of stage 9.
void WriteGroupEstimates(RunData& d) {
    CurveSet* out = d.Stage(StageBound);
    if (!out) return;
    std::map<std::pair<int, int>, std::vector<int>> groups;
    for (int k = 0; k < out->Count(); ++k)
        groups[{out->HideCodes(k)[bound::Analyte], out->HideCodes(k)[bound::FlowCell]}].push_back(
            k);
    std::vector<double> conc, logConc, mean;
    for (const auto& [key, members] : groups) {
        conc.clear();
        logConc.clear();
        mean.clear();
        for (int k : members) {
            conc.push_back(out->Times(k)[bound::Conc]);
            logConc.push_back(out->Times(k)[bound::LogConc]);
            mean.push_back(out->Responses(k)[bound::Mean]);
        }
        const GroupEstimate e = EstimateGroup(conc.data(), logConc.data(), mean.data(),
                                              static_cast<int>(members.size()));
        for (int k : members) {
            double* t = out->Times(k);
            double* r = out->Responses(k);
            r[bound::Max] = e.largest;
            r[bound::HalfMax] = e.largest * 0.5;
            r[7] = 0;
            t[2] = 0;
            t[7] = 0;
            t[bound::KD] = e.kd;
            t[bound::KDCopy] = e.kd;
            if (!e.valid) {
                r[bound::Max] = r[bound::HalfMax] = 0;
                const int s = out->Source(k);
                if (s >= 0 && static_cast<size_t>(s) < d.raw.fit.size())
                    d.raw.fit[static_cast<size_t>(s)].options &= ~4;
            }
        }
    }
}

// Bound switched off (or nothing to bind): no fit, no records, no starting
// values left over for the next time it is switched on.
void BoundOff(Pipeline& p) {
    RunData& d = p.data();
    ClearFitFlags(p.settings());
    ZeroRecords(d.Stage(StageBound));
    ZeroRecords(d.Stage(StageFit));
    std::fill(d.raw.fit.begin(), d.raw.fit.end(), CurveFitSettings{});
}

// What the Bound page says of the flow cells whose titrations it left out.
std::string TitrationsLeftOut(const std::array<bool, 5>& titrations) {
    std::string why;
    for (int fc = 1; fc <= 4; ++fc)
        if (titrations[static_cast<size_t>(fc)])
            why += (why.empty() ? "" : " ") + SingleCycleLeftOut(fc);
    return why;
}

void ClearBound(Pipeline& p) {
    p.settings().BoundCheck = false;
    p.workspace().SetStageCaption(PageBound, false);
    p.data().ReleaseStages(StageBound);
}

} // namespace

StageOutcome Bound(Pipeline& p, int w) {
    Workspace& ws = p.workspace();
    RunData& d = p.data();
    Settings& st = p.settings();
    const PlacedWindow& window = p.PlaceWindows(StageBound, st.StartBoundBox,
                                                st.userSetWindow[StageBound], nullptr,
                                                st.StopBoundBox);
    WarningPanel& panel = ws.warnings[PageBound];
    panel.visible = false;
    // Why the window moved, unless the stage finds something worse to say.
    if (st.BoundCheck && !window.note.empty()) {
        panel.text = window.note;
        panel.visible = true;
    }
    const CurveSet* in = d.Stage(w);
    if (!in) ThrowBadIndex("input stage");
    const int r = st.RefButton;
    ws.boundClearedFits = false;
    auto warn = [&](const char* text) {
        panel.text = text;
        panel.visible = true;
        ClearFitFlags(st);
        ws.boundClearedFits = true;
    };

    struct Candidate {
        int curve, injection, analyte, cell;
        double conc;
    };
    std::vector<Candidate> samples;
    int q = 0;
    if (st.BoundCheck) {
        // A single-cycle flow cell's samples are titrations: no one bound
        // value stands for them.
        std::array<bool, 5> titrations{};
        for (int j = 0; j < in->Count(); ++j) {
            const int s = in->Source(j);
            const int inj = RawAt(d.raw.injection, s);
            const int cell = RawAt(d.raw.flowCell, s);
            const int a = ws.AnalyteOf(inj);
            if (a <= 0 || cell == r) continue;
            const double conc = ws.ConcentrationOf(inj);
            if (!(conc > 0)) continue;
            if (cell >= 1 && cell <= 4 && st.flowCellFit[static_cast<size_t>(cell)].sck) {
                titrations[static_cast<size_t>(cell)] = true;
                continue;
            }
            ++q;
            samples.push_back({j, inj, a, cell, conc});
        }
        if (const std::string why = TitrationsLeftOut(titrations); !why.empty() && !panel.visible) {
            panel.text = why;
            panel.visible = true;
        }
        if (q == 0) ClearBound(p);
    }
    if (!st.BoundCheck) {
        BoundOff(p);
        return StageOutcome::Continue;
    }

    const double start = window.start;
    const double stop = window.stop;

    // Records only for the analytes the Compnd page lists, and only where the
    // window holds points; the stage is sized to what it keeps.
    const int analytes = st.CompoundUpDown;
    std::vector<std::pair<const Candidate*, WindowStats>> kept;
    // The windows of all candidates on the threads, the rest in order.
    std::vector<WindowStats> stats(samples.size());
    p.ForEachCurve(static_cast<int>(samples.size()),
                   static_cast<long long>(samples.size()) * in->Capacity(), [&](int i) {
                       const Candidate& c = samples[static_cast<size_t>(i)];
                       if (c.analyte <= analytes)
                           stats[static_cast<size_t>(i)] = StatsOf(d, w, c.curve, start, stop);
                   });
    for (size_t i = 0; i < samples.size(); ++i) {
        const Candidate& c = samples[i];
        if (c.analyte > analytes) continue;
        const WindowStats& s = stats[i];
        if (s.n < 1) {
            warn("No data points in selected interval.");
            continue;
        }
        kept.emplace_back(&c, s);
    }

    const int k = static_cast<int>(kept.size());
    if (k > 0) {
        if (!p.EnsureStage(StageBound, k, bound::Slots, kRecordArrays))
            return StageOutcome::Continue;
        CurveSet& out = *d.Stage(StageBound);
        ZeroRecords(&out);
        const CurveSet& raw = *d.Stage(StageRaw);
        for (int i = 0; i < k; ++i) {
            const Candidate& c = *kept[static_cast<size_t>(i)].first;
            WriteStats(out, i, kept[static_cast<size_t>(i)].second);
            int* h = out.HideCodes(i);
            h[bound::Injection] = c.injection;
            h[bound::Analyte] = c.analyte;
            h[bound::FlowCell] = c.cell;
            out.Times(i)[bound::Conc] = c.conc;
            out.Times(i)[bound::LogConc] = std::log10(c.conc);
            out.Points(i) = bound::Slots;
            const int s = in->Source(c.curve);
            out.Source(i) = s;
            int colour;
            if (st.AnalyteColorButton == 1)
                colour = CellInteger(st.LigandGrid.Cell(2, c.cell), 0) & flag::ColourMask;
            else if (st.AnalyteColorButton != 0)
                colour = 1;
            else
                colour = (s >= 0 && s < raw.Count() ? raw.Flags(s) : 1) & flag::ColourMask;
            out.Flags(i) = (in->Flags(c.curve) & flag::CarriedToBound) |
                           GroupBits(c.analyte, c.cell) |
                           (((c.cell - 1) << 4) & flag::FlowCellMask) | flag::BoundRecord | colour;
        }
    } else {
        warn("No analytes found. Check concentrations");
        // Provisional records for every curve off the reference cell, so the
        // page still shows what the window holds.
        std::vector<int> curves;
        for (int j = 0; j < in->Count(); ++j)
            if (RawAt(d.raw.flowCell, in->Source(j)) != r) curves.push_back(j);
        if (curves.empty()) {
            ClearBound(p);
            return StageOutcome::Continue;
        }
        const int n = static_cast<int>(curves.size());
        if (!p.EnsureStage(StageBound, n, bound::Slots, kRecordArrays))
            return StageOutcome::Continue;
        CurveSet& out = *d.Stage(StageBound);
        ZeroRecords(&out);
        for (int i = 0; i < n; ++i) {
            const int j = curves[static_cast<size_t>(i)];
            const int s = in->Source(j);
            const int inj = RawAt(d.raw.injection, s);
            WriteStats(out, i, StatsOf(d, w, j, start, stop));
            int* h = out.HideCodes(i);
            h[bound::Injection] = inj;
            h[bound::Analyte] = ws.AnalyteOf(inj);
            h[bound::FlowCell] = RawAt(d.raw.flowCell, s);
            out.Times(i)[bound::Conc] = 1;
            out.Times(i)[bound::LogConc] = 1;
            out.Points(i) = bound::Slots;
            out.Source(i) = s;
            out.Flags(i) = 1;
        }
    }
    WriteGroupEstimates(d);
    return StageOutcome::Continue;
}

// ---------------------------------------------------------------------------

void InstallBlankScaleBound(Pipeline& p) {
    p.SetStage(
        StageBlank,
        [](Pipeline& q) {
            if (!q.settings().BlankOn()) return StageOutcome::Continue;
            return Blank(q, q.data().PreviousStage(StageBlank));
        },
        [](Pipeline& q) { BlankButtonClick(q, BlankMode::None); });
    p.SetStage(
        StageScale,
        [](Pipeline& q) {
            const Settings& st = q.settings();
            if (!st.ScaleCheck && !st.DivideMWCheck) return StageOutcome::Continue;
            return Scale(q, q.data().PreviousStage(StageScale));
        },
        [](Pipeline& q) { ScaleCheckClick(q, false, false); });
    // Bound is always entered: its window follows the input even when off.
    p.SetStage(StageBound,
               [](Pipeline& q) { return Bound(q, q.data().PreviousStage(StageBound)); });
}

} // namespace corvella
