#include "FitStage.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>
#include <vector>

#include "OffrateStage.h"
#include "ResultTexts.h"
#include "Results.h"
#include "SingleCycle.h"
#include "StageFit.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "fit/Affinity.h"
#include "fit/AffinityIntervals.h"
#include "fit/Marquardt.h"

namespace corvella {

namespace {

MessageSink* SinkOf(Workspace& ws) {
    return ws.messages ? ws.messages : ws.data.messages;
}

Settings::FlowCellFit& CellFit(Settings& s, int fc) {
    return s.flowCellFit[static_cast<size_t>(fc >= 1 && fc <= 4 ? fc : 0)];
}
const Settings::FlowCellFit& CellFit(const Settings& s, int fc) {
    return s.flowCellFit[static_cast<size_t>(fc >= 1 && fc <= 4 ? fc : 0)];
}

// A record's source curve as an index into the raw attributes; a bad index
// is a fault of the data and is left to the stage's error trap.
size_t RawOf(const Workspace& ws, int source) {
    if (source < 0 || static_cast<size_t>(source) >= ws.data.raw.fit.size() ||
        static_cast<size_t>(source) >= ws.data.raw.flowCell.size())
        throw std::out_of_range("fit record without a raw curve");
    return static_cast<size_t>(source);
}

int RecordCell(const CurveSet& s, int r) {
    return s.HideCodes(r)[3];
}
int RecordAnalyte(const CurveSet& s, int r) {
    return s.HideCodes(r)[2];
}
bool Excluded(const CurveSet& s, int r) {
    return (s.Flags(r) & flag::HiddenBound) != 0;
}

void ShowFitWarning(Workspace& ws, int fc, const std::string& text) {
    CellFit(ws.settings, fc).fitMessage = text;
    ws.warnings[PageFit].visible = true;
    ws.warnings[PageFit].text = text;
}

void ClearCellOptions(Workspace& ws, int fc) {
    CurveSet* st = ws.data.Stage(StageFit);
    if (!st) return;
    for (int r = 0; r < st->Count(); ++r) {
        const size_t raw = RawOf(ws, st->Source(r));
        if (ws.data.raw.flowCell[raw] != fc) continue;
        for (int k = 4; k < 8; ++k)
            st->HideCodes(r)[k] = 0;
        ws.data.raw.fit[raw] = CurveFitSettings{};
    }
    CellFit(ws.settings, fc).analyteFit.clear();
}

} // namespace

// ---------------------------------------------------------------------------
// The curves' options from the settings

CurveFitSettings CurveFitOptionsOf(const Settings& s, int fc, int analyte) {
    if (fc < 1 || fc > 4 || analyte < 1) return {};
    const Settings::FlowCellFit& cell = CellFit(s, fc);
    if (!cell.fit) return {};
    CurveFitSettings f;
    f.options = fitopt::FitKd1;
    const auto it = cell.analyteFit.find(analyte);
    if (it != cell.analyteFit.end()) {
        f.options = it->second.options;
        f.value1 = it->second.heldRmax1;
        f.value2 = it->second.heldRmax2;
    }
    if (!cell.allowLocal) f.options &= ~fitopt::AnyRmax;
    return f;
}

void ApplyFitSettingsToCurves(Workspace& ws) {
    RawAttributes& raw = ws.data.raw;
    const size_t n = std::min({raw.fit.size(), raw.flowCell.size(), raw.injection.size()});
    for (size_t c = 0; c < n; ++c)
        raw.fit[c] = CurveFitOptionsOf(ws.settings, raw.flowCell[c], ws.AnalyteOf(raw.injection[c]));
}

// ---------------------------------------------------------------------------
// Building the fit records

bool BuildFitRecords(Pipeline& p) {
    Workspace& ws = p.workspace();
    const CurveSet* in = ws.data.Stage(StageBound);
    if (!in) return false;
    const int n = in->Count();
    if (!p.EnsureStage(StageFit, n, bound::Slots)) return false;
    in = ws.data.Stage(StageBound);
    CurveSet& out = *ws.data.Stage(StageFit);
    const int tab = ws.settings.FitFcTab;
    for (int r = 0; r < n; ++r) {
        const double* it = in->Times(r);
        const double* ir = in->Responses(r);
        const int* ic = in->HideCodes(r);
        double* t = out.Times(r);
        double* y = out.Responses(r);
        int* c = out.HideCodes(r);
        std::fill(t, t + bound::Slots, 0.0);
        std::fill(y, y + bound::Slots, 0.0);
        std::fill(c, c + bound::Slots, 0);
        std::fill(out.PointIndex(r), out.PointIndex(r) + bound::Slots, 0);
        out.Points(r) = bound::Slots;
        out.Source(r) = in->Source(r);
        const int fc = ic[3];
        int flags = in->Flags(r) & ~flag::Highlighted;
        if (fc != tab)
            flags |= flag::Filtered;
        else
            flags &= ~flag::Filtered;
        out.Flags(r) = flags;

        t[0] = it[0];
        t[1] = it[1];
        t[3] = it[3];
        t[4] = it[1];
        t[5] = t[6] = it[6];
        y[0] = ir[0];

        const CurveFitSettings& fs = ws.data.raw.fit[RawOf(ws, in->Source(r))];
        const int o = fs.options;
        const bool fitKd1 = o & fitopt::FitKd1, two = o & fitopt::TwoSites;
        const bool fit1 = o & fitopt::FitRmax1, fit2 = o & fitopt::FitRmax2;
        const bool local1 = o & fitopt::LocalRmax1, local2 = o & fitopt::LocalRmax2;
        c[fitslot::Kd1Options] = fitKd1 ? 1 : 0;
        c[fitslot::Kd2Options] = two ? 1 : 0;
        c[fitslot::Site1Options] = (fit1 ? 1 : 0) | (local1 ? 2 : 0);
        c[fitslot::Site2Options] = (fit2 ? 1 : 0) | (local2 ? 2 : 0);
        // A second site starts well apart from the first so that the two do
        // not begin as the same curve.
        if (two) {
            t[6] *= 5;
            t[1] *= 0.2;
        }
        const double cellRmax = fc >= 1 && fc <= 4 ? CellFit(ws.settings, fc).rmax : 0.0;
        if (local1 && fit1) {
            y[1] = fit2 ? ir[1] * 0.5 : ir[1];
            y[2] = 0;
        } else if (local1) {
            y[1] = fs.value1;
        } else {
            y[1] = cellRmax;
        }
        y[4] = ir[4];
        y[5] = ir[5];
        if (local2 && fit2) {
            y[6] = ir[6];
            y[7] = 0;
        } else if (local2) {
            y[6] = fs.value2;
        } else {
            y[6] = cellRmax;
        }
        for (int k = 0; k < 4; ++k)
            c[k] = ic[k];
    }
    return true;
}

// ---------------------------------------------------------------------------
// Fitting one flow cell

namespace {

// The least-squares problem of one flow cell: parameter 1 is the global
// Rmax, then KD1, Rmax1, KD2, Rmax2 of each analyte k at 4k - 2 onwards.
struct CellProblem {
    AffinityModel model;
    RealVector a;
    IntegerVector ia;
    // Only the covariance's diagonal is needed: the standard errors.
    RealVector variance;
    std::vector<int> selected;  // the records in the fit, in record order
    std::vector<char> hasPoint; // per analyte: a record in the fit
    int ma = 1;
    // Some record's site takes the flow cell's Rmax.
    bool usesGlobal = false;
    // The largest mean response among the records in the fit.
    double largestBound = -HUGE_VAL;
};

void AllocateProblem(CellProblem& p, int np, int analytes) {
    if (!p.model.Allocate(np)) throw std::bad_alloc();
    p.a = Vector(1, np);
    p.ia = IntVector(1, np);
    p.variance = Vector(1, np);
    if (!p.a || !p.ia || !p.variance) throw std::bad_alloc();
    for (int j = 1; j <= np; ++j) {
        p.a[j] = 1.0;
        p.model.scale[j] = 1.0;
        p.ia[j] = 0;
        p.model.local[j] = 0;
    }
    p.hasPoint.assign(static_cast<size_t>(analytes) + 1, 0);
}

// One data point per record of the flow cell in the fit; each sets its
// analyte's parameters (later records of an analyte overwrite the same
// entries, and flags are only ever set).
void SelectRecords(CellProblem& p, const CurveSet& st, int fc, int analytes) {
    RealVector& s = p.model.scale;
    IntegerVector& l = p.model.local;
    IntegerVector& ia = p.ia;
    for (int r = 0; r < st.Count(); ++r) {
        const int k = RecordAnalyte(st, r);
        if (RecordCell(st, r) != fc || Excluded(st, r) || k < 1 || k > analytes) continue;
        const double* t = st.Times(r);
        const double* y = st.Responses(r);
        const int* c = st.HideCodes(r);
        const int v = 4 * k - 2;
        p.selected.push_back(r);
        p.hasPoint[static_cast<size_t>(k)] = 1;
        p.model.points.push_back({t[0], y[4], y[5], static_cast<double>(c[0]), v});
        s[v] = t[1];
        if (c[fitslot::Kd1Options] & 1) ia[v] = 1;
        s[v + 1] = y[1];
        const bool two = c[fitslot::Kd2Options] & 1;
        if (c[fitslot::Site1Options] & 2) {
            l[v + 1] = 1;
            if (c[fitslot::Site1Options] & 1) ia[v + 1] = 1;
        }
        s[v + 2] = t[6];
        s[v + 3] = y[6];
        if (two) {
            ia[v + 2] = 1;
            if (c[fitslot::Site2Options] & 2) {
                l[v + 3] = 1;
                if (c[fitslot::Site2Options] & 1) ia[v + 3] = 1;
            }
        }
        if (!(c[fitslot::Site1Options] & 2) || (two && !(c[fitslot::Site2Options] & 2)))
            p.usesGlobal = true;
        p.ma = std::max(p.ma, v + 3);
        p.largestBound = std::max(p.largestBound, y[0]);
    }
}

// The global Rmax: held at the flow cell's value, or fitted from a start.
// An Rmax no record uses cannot be fitted (the table holds it then too).
// The start is the larger of the flow cell's value and the largest bound
// value, halved unless some analyte up to the last one in the fit has
// neither a point here nor a second site. The flow cell's value may come
// from another run or another scale of responses (a method applied to the
// next run): more than ten times the largest bound value, it would start the
// fit far from the data, and the largest bound value takes its place.
void StartGlobalRmax(CellProblem& p, Settings::FlowCellFit& cell) {
    if (!p.selected.empty() && !p.usesGlobal) cell.rmaxFitted = false;
    double& s1 = p.model.scale[1];
    s1 = cell.rmax;
    p.ia[1] = cell.rmaxFitted ? 1 : 0;
    if (!cell.rmaxFitted || p.selected.empty()) return;
    s1 = std::max(s1, p.largestBound);
    if (p.largestBound > 0 && s1 > 10 * p.largestBound) s1 = p.largestBound;
    bool gap = false;
    for (int k = 1; 4 * k - 2 <= p.ma; ++k)
        if (!p.hasPoint[static_cast<size_t>(k)] && !p.ia[4 * k]) gap = true;
    if (!gap) s1 *= 0.5;
}

// A failed fit: its flow cell's fit goes off and its options are cleared.
void FailCell(Workspace& ws, int fc, BorderedMarquardtEngine& engine, CellProblem& p,
              double& chisq) {
    ShowFitWarning(ws, fc, "Fit failed for flowcell " + std::to_string(fc) + ".");
    if (engine.IsOpen()) {
        double alamda = 0;
        engine.MarquardtStep(p.model, p.a, p.ia, p.ma, p.variance, chisq, alamda);
    }
    Settings::FlowCellFit& cell = CellFit(ws.settings, fc);
    cell.fit = false;
    cell.allowLocal = false;
    ClearCellOptions(ws, fc);
}

// The fitted constants and their standard errors into the flow cell and its
// records, with each record's display cap.
void WriteCellResults(Workspace& ws, int fc, const CellProblem& p, double chisq, int nfit) {
    CurveSet& st = *ws.data.Stage(StageFit);
    Settings::FlowCellFit& cell = CellFit(ws.settings, fc);
    const RealVector& a = p.a;
    const RealVector& s = p.model.scale;
    long long total = 0;
    for (const auto& pt : p.model.points)
        total += static_cast<long long>(pt.n);
    const double sres = ResidualDeviation(chisq, total, nfit);
    auto se = [&](int j) {
        return StandardError(p.variance[j], sres, s[j], VarianceRule::NegativeUnusable);
    };
    if (cell.rmaxFitted) {
        cell.rmax = a[1] * s[1];
        cell.rmaxError = se(1);
    } else {
        // A held Rmax has no error: an error left from an earlier fit of
        // this flow cell would be reported beside the held value.
        cell.rmaxError = 0;
    }

    // Display cap per analyte: 100 times its largest concentration here.
    std::vector<double> largest(p.hasPoint.size(), 0.0);
    for (int r : p.selected) {
        double& m = largest[static_cast<size_t>(RecordAnalyte(st, r))];
        m = std::max(m, st.Times(r)[0]);
    }
    for (int r : p.selected) {
        double* t = st.Times(r);
        double* y = st.Responses(r);
        const int* c = st.HideCodes(r);
        const int v = 4 * RecordAnalyte(st, r) - 2;
        if (c[fitslot::Kd1Options] & 1) {
            t[1] = a[v] * s[v];
            t[2] = se(v);
        }
        const bool two = c[fitslot::Kd2Options] & 1;
        if (two) {
            t[6] = a[v + 2] * s[v + 2];
            t[7] = se(v + 2);
        }
        if (c[fitslot::Site1Options] & 2) {
            if (c[fitslot::Site1Options] & 1) {
                y[1] = a[v + 1] * s[v + 1];
                y[2] = se(v + 1);
            } else {
                y[2] = 0;
            }
        } else {
            y[1] = cell.rmax;
            y[2] = cell.rmaxError;
        }
        if (two && (c[fitslot::Site2Options] & 2)) {
            if (c[fitslot::Site2Options] & 1) {
                y[6] = a[v + 3] * s[v + 3];
                y[7] = se(v + 3);
            } else {
                y[7] = 0;
            }
        } else if (two) {
            y[6] = cell.rmax;
            y[7] = cell.rmaxError;
        } else {
            y[6] = y[7] = 0;
        }
        double cap = 100 * largest[static_cast<size_t>(RecordAnalyte(st, r))];
        if (cap == 1.0 || cap == 2.0) cap *= 1.5;
        t[4] = t[1] > cap ? -cap : t[1];
        t[5] = t[6] > cap ? -cap : t[6];
    }
}

} // namespace

// The fit stops once a step gains almost nothing, which on a long flat
// valley can be well before the minimum; where it stops then depends on
// where it started. Every fit restarts from the last fitted values, so the
// same settings reached by two paths (a change in the window, the method
// saved and opened again) would give constants that differ in the fourth
// digit. Restarting from the result until a restart no longer moves it
// gives the minimum, whatever the start. A restart that fails keeps the
// result before it.
void SettleFit(CellProblem& p, double& chisq) {
    constexpr int kRestarts = 8;
    constexpr double kStill = 1e-9;
    std::vector<double> a(static_cast<size_t>(p.ma) + 1), variance(a.size());
    for (int restart = 0; restart < kRestarts; ++restart) {
        for (int j = 1; j <= p.ma; ++j) {
            a[static_cast<size_t>(j)] = p.a[j];
            variance[static_cast<size_t>(j)] = p.variance[j];
        }
        BorderedMarquardtEngine engine;
        double again = 0, alamda = -1;
        const FitRun run = IterateBorderedFit(engine, p.model, p.a, p.ia, p.ma, p.variance, again,
                                              alamda, kAffinityFitLimits);
        if (!run.Succeeded() || !(again <= chisq)) {
            for (int j = 1; j <= p.ma; ++j) {
                p.a[j] = a[static_cast<size_t>(j)];
                p.variance[j] = variance[static_cast<size_t>(j)];
            }
            return;
        }
        chisq = again;
        double moved = 0;
        for (int j = 1; j <= p.ma; ++j)
            if (p.ia[j]) {
                const double before = a[static_cast<size_t>(j)];
                moved = std::max(moved, std::fabs(p.a[j] - before) /
                                            std::max(std::fabs(before), 1e-300));
            }
        if (moved <= kStill) return;
    }
}

bool FitFlowCell(Workspace& ws, int fc) {
    CurveSet* st = ws.data.Stage(StageFit);
    if (!st || fc < 1 || fc > 4) return false;
    ws.affinityIntervals[static_cast<size_t>(fc)] = AffinityIntervals{};
    Settings::FlowCellFit& cell = CellFit(ws.settings, fc);
    const int analytes = std::max(0, ws.settings.CompoundUpDown);

    CellProblem p;
    AllocateProblem(p, 4 * analytes + 1, analytes);
    SelectRecords(p, *st, fc, analytes);
    StartGlobalRmax(p, cell);
    int nfit = 0;
    for (int j = 1; j <= p.ma; ++j)
        if (p.ia[j]) ++nfit;

    const std::string number = std::to_string(fc) + ".";
    const int points = static_cast<int>(p.model.points.size());
    if (points < 3) {
        ShowFitWarning(ws, fc, "Not enough points for fit for flowcell " + number);
        return false;
    }
    if (nfit >= points) {
        ShowFitWarning(ws, fc, "More parameters than points in fit for flowcell " + number);
        return false;
    }

    BorderedMarquardtEngine engine;
    double chisq = 0, alamda = -1;
    const FitRun run = IterateStageFit(engine, p.model, p.a, p.ia, p.ma, p.variance, chisq,
                                       alamda, kAffinityFitLimits, SinkOf(ws));
    if (run.status == FitStatus::OutOfMemory) {
        // The message is out already; the fit goes off as after any fault.
        for (auto& f : ws.settings.flowCellFit)
            f.fit = false;
        return false;
    }
    if (!run.Succeeded()) {
        FailCell(ws, fc, engine, p, chisq);
        return false;
    }
    SettleFit(p, chisq);
    WriteCellResults(ws, fc, p, chisq, nfit);
    // Computed here, beside the constants, so that every front end shows
    // the same intervals.
    ws.affinityIntervals[static_cast<size_t>(fc)] =
        ProfileAffinityFit(p.model, p.a, p.ia, p.ma, p.variance);
    return true;
}

StageOutcome RunFitStage(Pipeline& p) {
    Workspace& ws = p.workspace();
    for (auto& f : ws.settings.flowCellFit)
        f.fitMessage.clear();
    ws.affinityIntervals.fill(AffinityIntervals{});
    if (!ws.settings.BoundCheck || ws.data.Count(StageBound) < 1) return StageOutcome::Continue;
    if (!BuildFitRecords(p)) return StageOutcome::Continue;
    ws.warnings[PageFit].visible = false;
    for (int fc = 1; fc <= 4; ++fc)
        if (CellFit(ws.settings, fc).fit) FitFlowCell(ws, fc);
    return StageOutcome::Continue;
}

// ---------------------------------------------------------------------------
// Table texts

StringGrid AffinityTable(const Workspace& ws, int fc) {
    return AffinityGrid(AffinityResults(ws, fc));
}

void FillAffinityTable(Workspace& ws) {
    Settings& s = ws.settings;
    const int fc = s.FitFcTab;
    s.KmGrid = AffinityTable(ws, fc);
    Settings::FlowCellFit& cell = CellFit(s, fc);
    bool usesGlobal = false;
    if (const CurveSet* st = ws.data.Stage(StageFit)) {
        for (int r = 0; r < st->Count() && !usesGlobal; ++r) {
            if (RecordCell(*st, r) != fc || Excluded(*st, r)) continue;
            const int* c = st->HideCodes(r);
            if (!(c[fitslot::Site1Options] & 2) ||
                ((c[fitslot::Kd2Options] & 1) && !(c[fitslot::Site2Options] & 2)))
                usesGlobal = true;
        }
    }
    if (cell.fit && !usesGlobal) {
        cell.rmaxFitted = false;
        s.Rmax1BoxEnabled = s.FloatCheckEnabled = false;
    } else {
        s.Rmax1BoxEnabled = s.FloatCheckEnabled = true;
    }
}

std::string RmaxBoxText(const Workspace& ws, int fc) {
    const Settings::FlowCellFit& cell = CellFit(ws.settings, fc);
    // A fit that failed left only the start of a fitted Rmax: as with the
    // fit off, nothing is shown for it.
    if (cell.fit && cell.fitMessage.empty())
        return FormatRmax(cell.rmax, cell.rmaxError, cell.rmaxFitted);
    // Off, a fitted Rmax has nothing to show yet; a held one is the user's.
    return cell.rmaxFitted ? std::string() : FormatRmax(cell.rmax, 0, false);
}

std::string FitWarningFor(const Workspace& ws, int fc) {
    const Settings& s = ws.settings;
    // A single-cycle flow cell has no bound values to fit, whatever failed.
    if (CellFit(s, fc).sck && s.RefButton != fc) return SingleCycleLeftOut(fc);
    if (!CellFit(s, fc).fitMessage.empty()) return CellFit(s, fc).fitMessage;
    if (s.RefButton == fc) return "Reference flow cell";
    if (!s.BoundCheck) return "Amount bound not calculated. See Bound page";
    return {};
}

void FitPageShow(Workspace& ws) {
    Settings& s = ws.settings;
    const int fc = s.FitFcTab;
    Settings::FlowCellFit& cell = CellFit(s, fc);
    if (!s.BoundCheck || !ws.data.HasStage(StageFit)) cell.fit = false;
    if (s.RefButton == fc) {
        ws.warnings[PageFit].visible = true;
        ws.warnings[PageFit].text = "Reference flow cell";
    } else if (cell.sck) {
        ws.warnings[PageFit].visible = true;
        ws.warnings[PageFit].text = SingleCycleLeftOut(fc);
    } else if (!s.BoundCheck) {
        ws.warnings[PageFit].visible = true;
        ws.warnings[PageFit].text = "Amount bound not calculated. See Bound page";
    } else if (!cell.fitMessage.empty()) {
        // The tab's own fit failed: its reason, whichever flow cell spoke last.
        ws.warnings[PageFit].visible = true;
        ws.warnings[PageFit].text = cell.fitMessage;
    }
    FillAffinityTable(ws);
    s.Rmax1Box = RmaxBoxText(ws, fc);
    s.IndependentCheckEnabled = cell.fit;
    if (!cell.fit) s.FloatCheckEnabled = false;
    bool any = false;
    for (int k = 1; k <= 4; ++k)
        any = any || CellFit(s, k).fit;
    ws.SetStageCaption(PageFit, any);
    if (CurveSet* st = ws.data.Stage(StageFit)) {
        const int analyte = ws.analyteIndex;
        for (int r = 0; r < st->Count(); ++r) {
            const bool hide =
                RecordCell(*st, r) != fc || (analyte > 0 && RecordAnalyte(*st, r) != analyte);
            if (hide)
                st->Flags(r) |= flag::Filtered;
            else
                st->Flags(r) &= ~flag::Filtered;
        }
    }
}

// ---------------------------------------------------------------------------
// Fit page controls

namespace {

bool Ready(Pipeline& p) {
    return !p.workspace().busy;
}

// Applies `change` to the fit settings of the source curve of every
// non-excluded record of analyte k on flow cell fc.
template <typename F> void ForAnalyteCurves(Workspace& ws, int fc, int k, F change) {
    CurveSet* st = ws.data.Stage(StageFit);
    if (!st) return;
    for (int r = 0; r < st->Count(); ++r)
        if (RecordCell(*st, r) == fc && RecordAnalyte(*st, r) == k && !Excluded(*st, r))
            change(ws.data.raw.fit[RawOf(ws, st->Source(r))]);
}

void Rerun(Pipeline& p, int stage) {
    if (p.workspace().loaded) p.RunPipeline(stage);
    p.host().RefreshActivePage();
}

// Which table row belongs to which analyte, and whether it is a site 2 row.
bool RowAnalyte(const StringGrid& g, int row, int& analyte, bool& site2) {
    AffinityTableRow r;
    if (!AffinityRowOf(g, row, r)) return false;
    analyte = r.analyte;
    site2 = r.site2;
    return true;
}

} // namespace

void FitCheckClick(Pipeline& p, bool checked) {
    if (!Ready(p)) return;
    Workspace& ws = p.workspace();
    const int fc = ws.settings.FitFcTab;
    Settings::FlowCellFit& cell = CellFit(ws.settings, fc);
    CurveSet* st = ws.data.Stage(StageFit);
    cell.fit = checked;
    if (!checked) cell.allowLocal = false;
    // Every analyte starts (or ends) with its KD1 fitted only.
    cell.analyteFit.clear();
    // Every curve of the flow cell takes the options, not only those with a
    // record now: while the Bound stage waits for its run there is none, and
    // the fit ticked then must still fit once it has run.
    RawAttributes& raw = ws.data.raw;
    const size_t n = std::min({raw.fit.size(), raw.flowCell.size(), raw.injection.size()});
    for (size_t c = 0; c < n; ++c)
        if (raw.flowCell[c] == fc)
            raw.fit[c] = CurveFitOptionsOf(ws.settings, fc, ws.AnalyteOf(raw.injection[c]));
    if (st) {
        for (int r = 0; r < st->Count(); ++r) {
            if (RecordCell(*st, r) != fc) continue;
            int* c = st->HideCodes(r);
            for (int k = 4; k < 8; ++k)
                c[k] = 0;
            if (checked) c[fitslot::Kd1Options] = 1;
            CurveFitSettings& fs = raw.fit[RawOf(ws, st->Source(r))];
            fs = CurveFitSettings{};
            if (checked) fs.options = fitopt::FitKd1;
        }
    }
    // The Bound stage switches every fit off again while it is off, and
    // while a sample has no point in its window: the run then goes through
    // it, so that a fit ticked now shows what a reload of the same settings
    // would, not a switch kept until the next run.
    Rerun(p, ws.settings.BoundCheck && !ws.boundClearedFits ? StageFit : StageBound);
}

void Rmax1BoxChange(Pipeline& p, const std::string& text) {
    if (!Ready(p)) return;
    Settings& s = p.settings();
    Settings::FlowCellFit& cell = CellFit(s, s.FitFcTab);
    s.Rmax1Box = text;
    cell.rmax = ParseNumber(text, 1);
    cell.rmaxFitted = false;
    if (cell.fit) p.DeferRun(StageFit);
}

void FloatCheckClick(Pipeline& p, bool checked) {
    if (!Ready(p)) return;
    Settings::FlowCellFit& cell = CellFit(p.settings(), p.settings().FitFcTab);
    cell.rmaxFitted = checked;
    if (cell.fit) Rerun(p, StageFit);
}

void CalcBoundCheckClick(Pipeline& p, bool checked) {
    if (!Ready(p)) return;
    Settings& s = p.settings();
    Settings::FlowCellFit& cell = CellFit(s, s.FitFcTab);
    cell.percentBound = checked;
    if (!cell.allowLocal) s.Rmax1BoxEnabled = s.FloatCheckEnabled = true;
    if (cell.fit && p.workspace().loaded) p.RunPipeline(StageFit);
    FillAffinityTable(p.workspace());
    p.host().RefreshActivePage();
}

void IndependentCheckClick(Pipeline& p, bool checked) {
    if (!Ready(p)) return;
    Workspace& ws = p.workspace();
    const int fc = ws.settings.FitFcTab;
    CellFit(ws.settings, fc).allowLocal = checked;
    if (!checked) {
        for (auto& [analyte, entry] : CellFit(ws.settings, fc).analyteFit)
            entry.options &= ~fitopt::AnyRmax;
        if (CurveSet* st = ws.data.Stage(StageFit))
            for (int r = 0; r < st->Count(); ++r)
                if (RecordCell(*st, r) == fc)
                    ws.data.raw.fit[RawOf(ws, st->Source(r))].options &= ~fitopt::AnyRmax;
    }
    CalcBoundCheckClick(p, CellFit(ws.settings, fc).percentBound);
}

void DrugBoxChange(Pipeline& p, const std::string& drug, const std::string& protein) {
    if (!Ready(p)) return;
    Settings& s = p.settings();
    Settings::FlowCellFit& cell = CellFit(s, s.FitFcTab);
    s.DrugBox = cell.drug = drug;
    s.ProteinBox = cell.protein = protein;
    if (p.data().HasStage(StageFit) && cell.percentBound) {
        FillAffinityTable(p.workspace());
        p.host().RefreshActivePage();
    }
}

void KmGridMouseDown(Pipeline& p, int col, int row) {
    if (!Ready(p)) return;
    Workspace& ws = p.workspace();
    Settings& s = ws.settings;
    StringGrid& g = s.KmGrid;
    if (!g.Inside(col, row) || row < 1) return;
    const ResultColumn role = KmGridColumn(s, col);
    if (role != ResultColumn::TwoSite && role != ResultColumn::Local && role != ResultColumn::Fit)
        return;
    if (g.Cell(col, row) == "#") return;
    const bool ticked = g.Cell(col, row) != "*";
    g.SetCell(col, row, ticked ? "*" : "");
    const int fc = s.FitFcTab;
    const Settings::FlowCellFit& cell = CellFit(s, fc);
    int analyte = 0;
    bool site2 = false;
    if (!RowAnalyte(g, row, analyte, site2)) return;
    if (cell.fit) {
        auto change = [&](int& o, double& held2) {
            if (role == ResultColumn::TwoSite && !site2) {
                if (ticked) {
                    o |= fitopt::TwoSites;
                } else {
                    o &= ~(fitopt::TwoSites | fitopt::FitRmax2 | fitopt::LocalRmax2);
                    held2 = 0;
                }
            } else if (role == ResultColumn::Local) {
                const int bits = site2 ? fitopt::LocalRmax2 | fitopt::FitRmax2
                                       : fitopt::LocalRmax1 | fitopt::FitRmax1;
                o = ticked ? o | bits : o & ~bits;
            } else if (role == ResultColumn::Fit) {
                const int fitBit = site2 ? fitopt::FitRmax2 : fitopt::FitRmax1;
                const int localBit = site2 ? fitopt::LocalRmax2 : fitopt::LocalRmax1;
                if (ticked && (o & localBit))
                    o |= fitBit;
                else
                    o &= ~fitBit;
            }
        };
        // The method keeps the analyte's choice; its curves follow it now.
        Settings::FlowCellFit::AnalyteFit& entry = CellFit(s, fc).analyteFit[analyte];
        change(entry.options, entry.heldRmax2);
        ForAnalyteCurves(ws, fc, analyte,
                         [&](CurveFitSettings& f) { change(f.options, f.value2); });
    }
    FillAffinityTable(ws);
    if (cell.fit) p.DeferRun(StageBound);
}

void KmGridSetEditText(Pipeline& p, int col, int row, const std::string& text) {
    if (!Ready(p)) return;
    Workspace& ws = p.workspace();
    Settings& s = ws.settings;
    if (!s.KmGrid.Inside(col, row) || KmGridColumn(s, col) != ResultColumn::Rmax) return;
    int analyte = 0;
    bool site2 = false;
    if (!RowAnalyte(s.KmGrid, row, analyte, site2)) return;
    s.KmGrid.SetCell(col, row, text);
    const double v = ParseNumber(text, 1);
    const int fc = s.FitFcTab;
    auto hold = [&](int& options, double& held1, double& held2) {
        if (site2) {
            held2 = v;
            options = (options | fitopt::LocalRmax2) & ~fitopt::FitRmax2;
        } else {
            held1 = v;
            options = (options | fitopt::LocalRmax1) & ~fitopt::FitRmax1;
        }
    };
    Settings::FlowCellFit::AnalyteFit& entry = CellFit(s, fc).analyteFit[analyte];
    hold(entry.options, entry.heldRmax1, entry.heldRmax2);
    ForAnalyteCurves(ws, fc, analyte,
                     [&](CurveFitSettings& f) { hold(f.options, f.value1, f.value2); });
    if (CellFit(s, fc).fit) p.DeferRun(StageFit);
}

void InstallFitStages(Pipeline& p) {
    p.SetStage(StageFit, RunFitStage);
    p.SetStage(StageOffrate, RunOffrateStage, [](Pipeline& q) {
        for (auto& f : q.settings().flowCellFit)
            f.offFit = f.kinFit = false;
        // No kinetics are shown from a run that failed.
        for (auto& cell : q.workspace().kinetics)
            cell.clear();
    });
}

} // namespace corvella
