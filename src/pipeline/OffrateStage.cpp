/*
 * Runs stage 11, the off-phase fits. PlaceInjectionEnds first settles every flow cell's injection
 * end (offStartUsed) from the input's time range. Then, for each flow cell whose off-phase fit is
 * on, each analyte's input curves are copied (points with hide codes below 2), their dissociation
 * phases are cut from that end, and one decay with a shared koff is fitted over the cuts. Curve
 * slots are planned up front, so the copies, cuts and fits can run on threads that write disjoint
 * slots. koff and its error go into the raw attributes' per-flow-cell arrays, which OffrateOf
 * reads; the rest serves the Offrate page's table, warnings, display flags and controls.
 */
#include "OffrateStage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "KineticsStage.h"
#include "ResultTexts.h"
#include "Results.h"
#include "SingleCycle.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "fit/Marquardt.h"

namespace corvella {

namespace {

// Flow cells 1-4 pick their own entry; any other number falls to entry 0, so a bad tab value
// cannot index past the array.
Settings::FlowCellFit& CellFit(Settings& s, int fc) {
    return s.flowCellFit[static_cast<size_t>(fc >= 1 && fc <= 4 ? fc : 0)];
}

// One exponential decay per curve from the injection end, koff shared.
class OffrateModel : public MarquardtModel {
  public:
    // A curve's arrays as the fit reads them; the pointers borrow the stage's own storage, so the
    // stage must outlive the model.
    struct Curve {
        const double* t;
        const double* y;
        int n;
    };
    std::vector<Curve> curves;
    // Per-parameter scales: the fit moves each a[j] around 1, and a[j] * scale[j] is the real
    // value (scale[1] for koff, scale[j] for the amplitude of curve j - 2).
    RealVector scale;
    // The injection end: each decay runs in tau = t - tEnd.
    double tEnd = 0;

    // Keeps the real values inside bounds before each evaluation: koff in -1..1 and amplitudes in
    // 0.001..1e6. Fixed parameters (ia 0) and zero scales are left alone, since the bound would
    // divide by zero. Example: scale 50 and a = 30000 give 1.5e6, so a becomes 1e6 / 50 = 20000.
    static void Clamp(RealVector& a, const IntegerVector& ia, const RealVector& s, int ma) {
        auto hold = [&](int j, double lo, double hi) {
            if (s[j] == 0.0) return;
            const double v = a[j] * s[j];
            if (v < lo) a[j] = lo / s[j];
            if (v > hi) a[j] = hi / s[j];
        };
        if (ia[1]) hold(1, -1.0, 1.0);
        for (int j = 2; j <= ma; ++j)
            if (ia[j]) hold(j, 0.001, 1e6);
    }

    void Evaluate(RealVector& a, const IntegerVector& ia, int ma, RealMatrix& alpha,
                  RealVector& beta, double& chisq) override {
        Clamp(a, ia, scale, ma);
        NormalSums sums(ia, ma, alpha, beta, chisq);
        const double koff = a[1] * scale[1];
        // index[0] is always koff (parameter 1); index[1] is set per curve to that curve's
        // amplitude, so each point touches only two parameters.
        int index[2] = {1, 0};
        double deriv[2];
        // The k + 2 <= ma test stops at the parameters there are, should the curves outnumber
        // them.
        for (size_t k = 0; k < curves.size() && static_cast<int>(k) + 2 <= ma; ++k) {
            const int j = static_cast<int>(k) + 2;
            index[1] = j;
            const double amp = a[j] * scale[j];
            const Curve& c = curves[k];
            for (int i = 0; i < c.n; ++i) {
                const double tau = c.t[i] - tEnd;
                const double e = std::exp(-koff * tau);
                // Past ten decay constants (koff * tau > 10) the value is taken as 0, since
                // exp(-10) is about 4.5e-5 of the amplitude.
                const double f = -koff * tau < -10 ? 0.0 : amp * e;
                // Derivatives are taken with respect to the scaled parameters: df/da1 = -amp * tau
                // * e * scale[1] and df/daj = e * scale[j].
                deriv[0] = e * tau * (-amp * scale[1]);
                deriv[1] = e * scale[j];
                sums.AddPooled(f, index, deriv, 2, c.y[i], c.y[i] * c.y[i], 1.0);
            }
        }
        sums.Finish();
    }
};

// The four arrays of one curve, looked up once.
struct PointsOf {
    double* t;
    double* r;
    int* index;
    int* code;
    // The caller sizes the output stage to the input's capacity, so a copy or cut never writes
    // more points than its source has.
    PointsOf(CurveSet& set, int c)
        : t(set.Times(c)), r(set.Responses(c)), index(set.PointIndex(c)), code(set.HideCodes(c)) {}
};

// Copies the points of curve c of `in` whose hide code is below `limit` into
// curve d of `out`, in order.
void CopyPointsBelow(const CurveSet& in, int c, int limit, CurveSet& out, int d) {
    // The surviving points keep their original index and code, so a copy still maps back to its
    // input points; with limit 2, as the stage uses, only codes 0 and 1 pass.
    const int n = in.Points(c);
    const double* t = in.Times(c);
    const double* r = in.Responses(c);
    const int* index = in.PointIndex(c);
    const int* code = in.HideCodes(c);
    PointsOf o(out, d);
    int m = 0;
    for (int i = 0; i < n; ++i) {
        if (code[i] >= limit) continue;
        o.t[m] = t[i];
        o.r[m] = r[i];
        o.index[m] = index[i];
        o.code[m] = code[i];
        ++m;
    }
    // m is the number kept, 0 when every code reaches the limit.
    out.Points(d) = m;
}

// Whether CutDissociation finds a dissociation phase in curve c.
bool HasDissociation(const CurveSet& in, int c, double tEnd) {
    const int n = in.Points(c);
    const double* t = in.Times(c);
    const double* y = in.Responses(c);
    const int* code = in.HideCodes(c);
    // p is the last point at or before tEnd - 2, found by binary search on the ascending times, or
    // -1 when there is none. The window lo..p holds at most six points, and at least four are
    // needed (p - lo > 2): p = 3 gives lo = 0 and passes, while p = 2 fails.
    const int p = static_cast<int>(std::upper_bound(t, t + n, tEnd - 2) - t) - 1;
    const int lo = std::max(p - 5, 0);
    if (!(p > 0 && p - lo > 2)) return false;
    // The first point from tEnd + 2 on with a hide code below 2 decides: CutDissociation stops at
    // once on a negative response there and cuts nothing. These are the same tests CutDissociation
    // makes, which lets the plan count cuts before any of them runs.
    for (int i = static_cast<int>(std::lower_bound(t, t + n, tEnd + 2) - t); i < n; ++i) {
        if (code[i] >= 2 || t[i] < tEnd + 2) continue;
        return !(y[i] < 0);
    }
    return false;
}

// Cuts the dissociation phase of input curve c into stage curve d; false
// when the curve gives none.
bool CutDissociation(const CurveSet& in, int c, double tEnd, CurveSet& out, int d) {
    const int n = in.Points(c);
    const double* t = in.Times(c);
    const double* y = in.Responses(c);
    const int* code = in.HideCodes(c);
    const int p = static_cast<int>(std::upper_bound(t, t + n, tEnd - 2) - t) - 1;
    const int lo = std::max(p - 5, 0);
    if (!(p > 0 && p - lo > 2)) return false;
    // A least-squares line is fitted through the window's points (hide codes not checked); it
    // places the cut's first point at the injection end.
    double st = 0, sy = 0, stt = 0, sty = 0;
    const double m = p - lo + 1;
    for (int i = lo; i <= p; ++i) {
        st += t[i];
        sy += y[i];
        stt += t[i] * t[i];
        sty += t[i] * y[i];
    }
    const double den = stt - st * st / m;
    // Equal times give no slope; the line is then flat at the mean.
    const double slope = den != 0.0 ? (sty - st * sy / m) / den : 0.0;
    // Example: times 10..15 with responses 2t + 1 give slope 2 and intercept 1, so for tEnd 17 the
    // first point is (17, 35).
    const double intercept = sy / m - slope * st / m;

    const int* index = in.PointIndex(c);
    PointsOf o(out, d);
    int k = 0;
    for (int i = static_cast<int>(std::lower_bound(t, t + n, tEnd + 2) - t); i < n; ++i) {
        if (code[i] >= 2 || t[i] < tEnd + 2) continue;
        // A negative response ends the phase, and it and every later point are dropped.
        if (y[i] < 0) break;
        // The first eligible point is replaced rather than added: its point index is kept, but its
        // time and response become the line's and its code is 0.
        if (k == 0) {
            // The first point is the line's value at the injection end.
            o.t[k] = tEnd;
            o.r[k] = slope * tEnd + intercept;
            o.code[k] = 0;
        } else {
            o.t[k] = t[i];
            o.r[k] = y[i];
            o.code[k] = code[i];
        }
        o.index[k] = index[i];
        ++k;
    }
    out.Points(d) = k;
    // False only when the first point after tEnd + 2 with a code below 2 is negative or there is
    // no such point; HasDissociation predicts this.
    return k > 0;
}

} // namespace

// While no flow cell has a user-set start, every one defaults to a quarter into the time range:
// first 0 and last 400 give 100. Once any cell is user-set, none is defaulted here.
void PlaceInjectionEnds(Settings& s, double first, double last, double interval) {
    bool anyUser = false;
    for (int fc = 1; fc <= 4; ++fc)
        anyUser = anyUser || CellFit(s, fc).offStartUserSet;
    if (!anyUser)
        for (int fc = 1; fc <= 4; ++fc)
            CellFit(s, fc).offStart = first + 0.25 * (last - first);
    // A start the user chose stays as it is; one outside these curves is
    // moved inside for the fits only, so that it comes back as soon as the
    // curves reach it again (a Crop switched off, say).
    for (int fc = 1; fc <= 4; ++fc) {
        auto& f = CellFit(s, fc);
        f.offStartUsed = f.offStart;
        f.offStartNote.clear();
        // A start another flow cell's lent this one is moved the same way:
        // saved with the method, it comes back as this cell's own.
        if (f.offStartUsed < first) f.offStartUsed = first + 5;
        // Example with times 0 to 400: a start of 450 is used as 385, and one below 0 as 5.
        // offStart itself keeps the user's value.
        if (f.offStartUsed > last) f.offStartUsed = last - 15;
        // The note is set only when the start was moved; the page shows it as a warning.
        if (f.offStartUsed != f.offStart)
            f.offStartNote = "The injection end " + FormatPicture(f.offStart, "0.00") +
                             " lies outside the curves' times, " + FormatNumber("", first) +
                             " to " + FormatNumber("", last) + "; " +
                             FormatPicture(f.offStartUsed, "0.00") + " is used";
    }
    // A single-cycle flow cell's dissociation follows its last injection,
    // whatever StartOffBox says; a description that cannot be fitted is
    // said instead of fitted.
    for (int fc = 1; fc <= 4; ++fc) {
        auto& f = CellFit(s, fc);
        f.sckNote.clear();
        if (!f.sck) continue;
        // A non-empty problem leaves offStartUsed as placed above and marks the cell;
        // RunOffPhaseFits then gives that cell no curves.
        const SingleCycleDescription d = ReadSingleCycle(s, fc, last);
        f.sckNote = d.problem;
        if (!d.problem.empty()) continue;
        // The typed start is not used here, so any clamp note goes too.
        f.offStartUsed = d.LastEnd();
        f.offStartNote.clear();
        // Example: with a sampling interval of 0.5, a first injection at 1.2 (more than 1.0 from
        // 0) brings the Align warning, while one at 0.8 does not; an interval of 0 never warns.
        if (s.AlignCheck && interval > 0 && std::fabs(d.starts.front()) > 2 * interval)
            f.offStartNote = "Flow cell " + std::to_string(fc) +
                             ", single cycle: the curves are aligned, but the first injection "
                             "starts at " + FormatNumber("", d.starts.front()) +
                             " s, not at 0: Align should lock onto the first injection";
    }
}

// a[1] is the shared koff and a[2..m+1] hold one amplitude per curve; all start at 1, and their
// scales hold the initial guesses.
OffrateResult FitOffrate(CurveSet& stage, int first, int last, double tEnd) {
    OffrateResult result;
    const int m = last - first;
    // An empty or out-of-range span gives the unfitted result (koff 0, fitted false).
    if (m < 1 || first < 0 || last > stage.Count()) return result;
    long long total = 0;
    for (int c = first; c < last; ++c)
        total += stage.Points(c);
    // At least two more points than the m + 1 parameters are needed, so the residual variance
    // below has a positive divisor.
    if (total < m + 3) return result;

    const int ma = m + 1;
    OffrateModel model;
    model.tEnd = tEnd;
    model.scale = Vector(1, ma);
    RealVector a = Vector(1, ma);
    IntegerVector ia = IntVector(1, ma);
    RealMatrix covar = Matrix(1, ma, 1, ma);
    RealMatrix alpha = Matrix(1, ma, 1, ma);
    if (!model.scale || !a || !ia || !covar || !alpha) throw std::bad_alloc();
    RealVector& s = model.scale;

    double sum = 0;
    // The initial koff comes from each curve's slope of ln(response) against tau over its positive
    // points, negated and averaged over the curves. A curve with fewer than two positive points,
    // or with equal times, adds 0.1. Example: slopes -0.01 and -0.03 give 0.02.
    for (int c = first; c < last; ++c) {
        const double* t = stage.Times(c);
        const double* y = stage.Responses(c);
        double n = 0, st = 0, sl = 0, stt = 0, stl = 0;
        for (int i = 0; i < stage.Points(c); ++i) {
            if (!(y[i] > 0)) continue;
            const double tau = t[i] - tEnd, ly = std::log(y[i]);
            n += 1;
            st += tau;
            sl += ly;
            stt += tau * tau;
            stl += tau * ly;
        }
        const double den = stt - st * st / n;
        if (n < 2 || den == 0.0)
            sum += 0.1;
        else
            sum -= (stl - st * sl / n) / den;
        model.curves.push_back({t, y, stage.Points(c)});
        // The amplitude guess is the curve's first response, which for a cut is the line's value
        // at tEnd; an empty curve gets scale 0, which Clamp leaves unbounded.
        s[c - first + 2] = stage.Points(c) > 0 ? y[0] : 0.0;
    }
    s[1] = sum / m;
    for (int j = 1; j <= ma; ++j) {
        a[j] = 1.0;
        ia[j] = 1;
    }

    MarquardtEngine engine;
    double chisq = 0, alamda = -1;
    const FitRun run =
        IterateFit(engine, model, a, ia, ma, covar, alpha, chisq, alamda, kOffrateFitLimits);
    // Running out of memory propagates as bad_alloc; any other failure discards the engine's state
    // and returns the unfitted result.
    if (run.status == FitStatus::OutOfMemory) throw std::bad_alloc();
    if (!run.Succeeded()) {
        engine.Discard();
        return result;
    }
    // The residual standard deviation has total - (m + 1) degrees of freedom; the error is koff's
    // standard error through its scale, and a non-positive variance counts as unusable.
    const double sres = std::sqrt(chisq / static_cast<double>(total - m - 1));
    result.error = StandardError(covar[1][1], sres, s[1], VarianceRule::NonPositiveUnusable);
    result.koff = a[1] * s[1];
    // fitted is true once the fit converges, even for an implausible koff. Only 0 <= koff <= 9.99,
    // with a[1] non-negative, replaces the curves' points by the fitted decays, each point at its
    // own time.
    result.fitted = true;
    if (a[1] < 0 || result.koff < 0 || result.koff > 9.99) return result;
    for (int c = first; c < last; ++c) {
        const double amp = a[c - first + 2] * s[c - first + 2];
        double* t = stage.Times(c);
        double* y = stage.Responses(c);
        for (int i = 0; i < stage.Points(c); ++i)
            y[i] = amp * std::exp(-result.koff * (t[i] - tEnd));
    }
    return result;
}

namespace {

StageOutcome RunOffPhaseFits(Pipeline& p) {
    Workspace& ws = p.workspace();
    Settings& s = ws.settings;
    // w is the stage before StageBound: the input that the cuts read and that the page's fallback
    // display shows.
    const int w = ws.data.PreviousStage(StageBound);
    if (!ws.data.HasStage(w)) return StageOutcome::Continue;
    const auto [first, last] = ws.data.TimeRange(w);
    // The sampling interval: the longest of the curves' shortest steps.
    double interval = 0;
    for (double step : ws.data.raw.minTimeStep) interval = std::max(interval, step);
    // The injection ends are placed even when no off-phase fit is on, so offStartUsed and the
    // notes follow the current time range.
    PlaceInjectionEnds(s, first, last, interval);
    // Any earlier warning is hidden here; OffratePageShow raises the current one.
    s.NoOffWarnShown = true;
    ws.warnings[PageOffrate].visible = false;
    bool any = false;
    for (int fc = 1; fc <= 4; ++fc)
        any = any || CellFit(s, fc).offFit;
    if (!any) return StageOutcome::Continue;

    const int inCount = ws.data.Count(w);
    if (inCount < 1) return StageOutcome::Continue;
    // Each input curve yields at most one copy and one cut, so twice the input count bounds the
    // slots, each with the input's point capacity. If the stage cannot be made, the fits are
    // passed over.
    if (!p.EnsureStage(StageOffrate, 2 * inCount, ws.data.Stage(w)->Capacity()))
        return StageOutcome::Continue;
    const CurveSet& in = *ws.data.Stage(w);
    CurveSet& out = *ws.data.Stage(StageOffrate);
    RawAttributes& raw = ws.data.raw;
    const int analytes = std::max(0, s.CompoundUpDown);
    const size_t rawCount = raw.flowCell.size();

    // Analyte of every raw curve with a positive concentration (0: none).
    std::vector<int> rawAnalyte(rawCount, 0);
    // Curves of zero or negative concentration stay at analyte 0 and so fall into no bucket.
    for (size_t r = 0; r < rawCount; ++r) {
        const int inj = raw.injection[r];
        if (ws.ConcentrationOf(inj) > 0) rawAnalyte[r] = ws.AnalyteOf(inj);
    }
    // Input curves by flow cell and analyte, in input order.
    std::vector<std::vector<int>> bucket(static_cast<size_t>(5 * (analytes + 1)));
    for (int c = 0; c < inCount; ++c) {
        const int src = in.Source(c);
        if (src < 0 || static_cast<size_t>(src) >= rawCount) continue;
        const int fc = raw.flowCell[static_cast<size_t>(src)];
        const int k = rawAnalyte[static_cast<size_t>(src)];
        if (fc >= 1 && fc <= 4 && k >= 1 && k <= analytes)
            bucket[static_cast<size_t>(fc * (analytes + 1) + k)].push_back(c);
    }

    // The plan, in the order the curves are written: each group's copies
    // (its points with hide codes below 2), then its dissociation phases,
    // then the fit over those. The copies, cuts and fits are independent of
    // one another and run on the threads.
    struct Copy {
        int curve, slot, flags;
        bool cut;
        double tEnd;
    };
    struct Group {
        int fc, analyte, first, last;
        double tEnd;
    };
    std::vector<Copy> copies;
    std::vector<Group> groups;
    int next = 0;
    for (int fc = 1; fc <= 4; ++fc) {
        auto& f = CellFit(s, fc);
        // Cells with the fit off, or single-cycle cells whose description has a problem, get no
        // curves, and their koff arrays are not reset here.
        if (!f.offFit || (f.sck && !f.sckNote.empty())) continue;
        // koff (A) and its error (B) per raw curve are zeroed, so analytes without a fitted group
        // read 0.
        raw.perFlowCellA[static_cast<size_t>(fc)].assign(rawCount, 0.0);
        raw.perFlowCellB[static_cast<size_t>(fc)].assign(rawCount, 0.0);
        // Curves of flow cells other than the page's tab are written filtered, so only the tab's
        // cell is drawn.
        const int shown = fc == s.OffFcTab ? 0 : flag::Filtered;
        for (int k = 1; k <= analytes; ++k) {
            const auto& curves = bucket[static_cast<size_t>(fc * (analytes + 1) + k)];
            for (int c : curves)
                copies.push_back({c, next++, (in.Flags(c) & ~flag::Filtered) | shown, false, 0});
            const int firstCut = next;
            for (int c : curves) {
                // Slots are numbered now, before any cut runs, so HasDissociation must agree with
                // CutDissociation for a group's slot range to hold exactly its cuts.
                if (!HasDissociation(in, c, f.offStartUsed)) continue;
                // Cuts keep the curve's flags but clear the filtered and colour bits and OR in 3.
                copies.push_back({c, next++,
                                  (in.Flags(c) & ~(flag::Filtered | flag::ColourMask)) | 3 | shown,
                                  true, f.offStartUsed});
            }
            // A group is one flow cell and analyte with at least one cut, occupying slots
            // firstCut..next-1.
            if (next > firstCut) groups.push_back({fc, k, firstCut, next, f.offStartUsed});
        }
    }
    // Each task writes only its own slot, so the copies and cuts share no writes; the work
    // estimate counts one capacity's worth of points per curve.
    p.ForEachCurve(static_cast<int>(copies.size()),
                   static_cast<long long>(copies.size()) * in.Capacity(), [&](int i) {
                       const Copy& c = copies[static_cast<size_t>(i)];
                       if (c.cut)
                           CutDissociation(in, c.curve, c.tEnd, out, c.slot);
                       else
                           CopyPointsBelow(in, c.curve, 2, out, c.slot);
                       out.Source(c.slot) = in.Source(c.curve);
                       out.Flags(c.slot) = c.flags;
                   });
    std::vector<OffrateResult> results(groups.size());
    long long fitPoints = 0;
    for (const Group& g : groups)
        for (int d = g.first; d < g.last; ++d)
            fitPoints += out.Points(d);
    // A fit is a few dozen passes over its points.
    ParallelFor(p.Threads(), static_cast<int>(groups.size()), 20 * fitPoints,
                [&](int begin, int end) {
                    // Groups have disjoint slot ranges and each result has its own element, so the
                    // fits share no writes.
                    for (int i = begin; i < end; ++i) {
                        const Group& g = groups[static_cast<size_t>(i)];
                        results[static_cast<size_t>(i)] = FitOffrate(out, g.first, g.last, g.tEnd);
                    }
                });
    // Every raw curve of the group's flow cell and analyte gets the group's koff and error; an
    // unfitted group writes 0.
    for (size_t i = 0; i < groups.size(); ++i) {
        const Group& g = groups[i];
        auto& koffs = raw.perFlowCellA[static_cast<size_t>(g.fc)];
        auto& errors = raw.perFlowCellB[static_cast<size_t>(g.fc)];
        for (size_t j = 0; j < rawCount; ++j) {
            if (raw.flowCell[j] != g.fc || rawAnalyte[j] != g.analyte) continue;
            koffs[j] = results[i].koff;
            errors[j] = results[i].error;
        }
    }
    // Unused tail: empty and never drawn.
    for (int d = next; d < out.Count(); ++d) {
        out.Points(d) = 0;
        out.Source(d) = 0;
        out.Flags(d) = flag::Filtered;
    }
    return StageOutcome::Continue;
}

} // namespace

// The kinetic fits run even when the off-phase fits stop early or are all off; the stage's outcome
// is still that of the off-phase fits.
StageOutcome RunOffrateStage(Pipeline& p) {
    const StageOutcome outcome = RunOffPhaseFits(p);
    // The kinetic fits start from the koff of the fits above.
    RunKineticFits(p);
    return outcome;
}

// Returns the values of the first stage 11 curve whose raw source belongs to the flow cell and
// analyte. Every raw curve of one flow cell and analyte got the same values, so which curve
// matches first does not change them.
bool OffrateOf(const Workspace& ws, int fc, int analyte, double& koff, double& error) {
    const CurveSet* st = ws.data.Stage(StageOffrate);
    if (!st || fc < 1 || fc > 4) return false;
    const RawAttributes& raw = ws.data.raw;
    const auto& koffs = raw.perFlowCellA[static_cast<size_t>(fc)];
    const auto& errors = raw.perFlowCellB[static_cast<size_t>(fc)];
    for (int c = 0; c < st->Count(); ++c) {
        const int src = st->Source(c);
        // The cleared tail slots are skipped: they are empty, with flags exactly Filtered.
        if (st->Points(c) < 1 && (st->Flags(c) == flag::Filtered)) continue;
        // A source beyond any of the three arrays is passed over rather than read.
        if (src < 0 || static_cast<size_t>(src) >= raw.flowCell.size() ||
            static_cast<size_t>(src) >= koffs.size() || static_cast<size_t>(src) >= errors.size())
            continue;
        if (raw.flowCell[static_cast<size_t>(src)] != fc) continue;
        const int inj = raw.injection[static_cast<size_t>(src)];
        if (!(ws.ConcentrationOf(inj) > 0) || ws.AnalyteOf(inj) != analyte) continue;
        koff = koffs[static_cast<size_t>(src)];
        error = errors[static_cast<size_t>(src)];
        return true;
    }
    return false;
}

void OffrateTexts(const Workspace& ws, int fc, int analyte, std::string& koffText,
                  std::string& halfLifeText) {
    const AnalyteOffrate o = AnalyteOffrateOf(ws, fc, analyte);
    koffText = OffrateText(o);
    halfLifeText = HalfLifeText(o);
}

void FillOffrateTable(Workspace& ws) {
    Settings& s = ws.settings;
    // There is at least one row: row 0 holds the headings and analyte k goes to row k, so rows - 1
    // analytes are asked for.
    const int rows = std::max(1, s.CompoundGrid.RowCount());
    StringGrid& g = s.OffrateGrid;
    const std::vector<ResultColumn> columns = OffrateColumns();
    g.Resize(static_cast<int>(columns.size()), rows);
    for (size_t c = 0; c < columns.size(); ++c)
        g.SetCell(static_cast<int>(c), 0, ColumnHeading(columns[c]));
    const FlowCellOffrate results = OffrateResults(ws, s.OffFcTab, rows - 1);
    for (const AnalyteOffrate& o : results.analytes) {
        g.SetCell(0, o.analyte, OffrateNameText(o));
        g.SetCell(1, o.analyte, OffrateText(o));
        g.SetCell(2, o.analyte, HalfLifeText(o));
    }
}

void OffratePageShow(Workspace& ws) {
    Settings& s = ws.settings;
    const int fc = s.OffFcTab;
    FillOffrateTable(ws);
    // The reference warning comes first. The no-injections warning is raised only off the
    // reference cell, and the note only when no warning is up yet.
    if (s.RefButton == fc) {
        ws.warnings[PageOffrate].visible = true;
        ws.warnings[PageOffrate].text = "Reference flow cell";
    }
    const RawAttributes& raw = ws.data.raw;
    bool visible = false;
    // Stage 11 is this page's own: its flag words carry the rule. The input
    // stage is shown on other pages too, so the rule goes into flag words of
    // the off-rate plot's own (the curve's words with the filtered bit as
    // this page wants it).
    auto apply = [&](CurveSet& set, bool own) {
        std::vector<int>& words = ws.offrateDisplayFlags;
        // The display words are rebuilt for the whole set each time the input stage is shown.
        if (!own) words.assign(static_cast<size_t>(set.Count()), 0);
        for (int c = 0; c < set.Count(); ++c) {
            const int src = set.Source(c);
            bool hide = src < 0 || static_cast<size_t>(src) >= raw.flowCell.size() ||
                        raw.flowCell[static_cast<size_t>(src)] != fc;
            if (!hide) {
                const int inj = raw.injection[static_cast<size_t>(src)];
                hide = !(ws.ConcentrationOf(inj) > 0) ||
                       (ws.analyteIndex > 0 && ws.AnalyteOf(inj) != ws.analyteIndex);
            }
            int& word = own ? set.Flags(c) : words[static_cast<size_t>(c)];
            if (!own) word = set.Flags(c);
            if (hide || set.Points(c) < 1)
                word |= flag::Filtered;
            else
                word &= ~flag::Filtered;
            visible = visible || !hide;
        }
    };
    // Stage 11 is shown when the tab's cell fits off-rates and the stage exists; otherwise the
    // input stage is shown through the separate words.
    if (CellFit(s, fc).offFit && ws.data.HasStage(StageOffrate))
        apply(*ws.data.Stage(StageOffrate), true);
    else if (ws.data.HasStage(ws.data.PreviousStage(StageBound)))
        apply(*ws.data.Stage(ws.data.PreviousStage(StageBound)), false);
    if (!visible && s.RefButton != fc) {
        ws.warnings[PageOffrate].visible = true;
        ws.warnings[PageOffrate].text =
            "No nonzero injections found. Check concentrations on Data page";
    }
    const auto& cell = CellFit(s, fc);
    // A single-cycle problem outranks the injection-end note.
    const std::string& note = cell.sck && !cell.sckNote.empty() ? cell.sckNote : cell.offStartNote;
    if (!ws.warnings[PageOffrate].visible && (cell.offFit || cell.kinFit) && !note.empty()) {
        ws.warnings[PageOffrate].visible = true;
        ws.warnings[PageOffrate].text = note;
    }
    // The box shows offStart, not the offStartUsed the fits took.
    s.StartOffBox = FormatPicture(CellFit(s, fc).offStart, "0.00");
    s.InjStartBox = CellFit(s, fc).injStart;
    bool any = false;
    for (int k = 1; k <= 4; ++k)
        any = any || CellFit(s, k).offFit || CellFit(s, k).kinFit;
    ws.SetStageCaption(PageOffrate, any);
}

std::string OffrateWarningFor(const Workspace& ws, int fc) {
    const Settings& s = ws.settings;
    if (s.RefButton == fc) return "Reference flow cell";
    // Chooses the stage as OffratePageShow does, with the flow cell clamped into 0..4.
    const int stage = s.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))].offFit &&
                              ws.data.HasStage(StageOffrate)
                          ? StageOffrate
                          : ws.data.PreviousStage(StageBound);
    const CurveSet* set = ws.data.Stage(stage);
    const RawAttributes& raw = ws.data.raw;
    if (set)
        for (int c = 0; c < set->Count(); ++c) {
            const int src = set->Source(c);
            if (src < 0 || static_cast<size_t>(src) >= raw.flowCell.size() ||
                raw.flowCell[static_cast<size_t>(src)] != fc)
                continue;
            const int inj = raw.injection[static_cast<size_t>(src)];
            // The first curve the page would show decides: with neither fit on there is no
            // warning, else the same note as the page's.
            if (ws.ConcentrationOf(inj) > 0 &&
                (ws.analyteIndex <= 0 || ws.AnalyteOf(inj) == ws.analyteIndex))
            {
                const auto& cell = s.flowCellFit[static_cast<size_t>(std::clamp(fc, 0, 4))];
                if (!cell.offFit && !cell.kinFit) return std::string();
                return cell.sck && !cell.sckNote.empty() ? cell.sckNote : cell.offStartNote;
            }
        }
    return "No nonzero injections found. Check concentrations on Data page";
}

void OffCheckClick(Pipeline& p, bool checked) {
    Settings& s = p.settings();
    // Ignored while busy or with no valid tab; without loaded data the setting is stored, but
    // nothing re-runs.
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    CellFit(s, s.OffFcTab).offFit = checked;
    if (p.workspace().loaded) p.RunPipeline(StageOffrate);
    OffratePageShow(p.workspace());
    p.host().RefreshActivePage();
}

void StartOffBoxChange(Pipeline& p, const std::string& text) {
    Settings& s = p.settings();
    if (p.workspace().busy || s.OffFcTab < 1 || s.OffFcTab > 4) return;
    s.StartOffBox = text;
    auto& f = CellFit(s, s.OffFcTab);
    // Text that does not parse gives 0, and the typed text is kept as it was.
    f.offStart = ParseNumber(text, 0);
    f.offStartTyped = text;
    // The off-rate and the kinetic fits both read the injection end.
    if (f.offFit || f.kinFit) p.DeferRun(StageOffrate);
    // From now on PlaceInjectionEnds stops defaulting, and every cell the user has not set takes
    // this value.
    f.offStartUserSet = true;
    for (int fc = 1; fc <= 4; ++fc)
        if (!CellFit(s, fc).offStartUserSet) CellFit(s, fc).offStart = f.offStart;
}

// Takes the same path as typing, so a drag also marks the start as user-set; the edit is recorded
// under StartOffBox.
void OffEndLineDragged(Pipeline& p, double time) {
    const std::string text = FormatNumber("", time);
    p.RecordEdit(PageOffrate, StageOffrate, "StartOffBox", text);
    StartOffBoxChange(p, text);
}

void OffFcTabChange(Pipeline& p, int flowCell) {
    Settings& s = p.settings();
    // An out-of-range tab leaves OffFcTab as it was, but the page is still refreshed.
    if (flowCell >= 1 && flowCell <= 4) s.OffFcTab = flowCell;
    s.NoOffWarnShown = true;
    // The warning is hidden first, so OffratePageShow starts from none and raises only what
    // applies to the new tab.
    p.workspace().warnings[PageOffrate].visible = false;
    OffratePageShow(p.workspace());
    // The plot follows the tab: it shows the new cell's curves, not only
    // the old ones repainted.
    if (p.IsPageActive(PageOffrate)) p.host().RefreshActivePage();
    // The output plot is redrawn whether or not the page is active.
    p.host().RedrawOutputPlot();
}

} // namespace corvella
