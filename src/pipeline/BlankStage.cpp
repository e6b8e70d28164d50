// Stage 7: blank subtraction, the Blank page's display flags and its buttons.
#include <algorithm>
#include <cmath>
#include <vector>

#include "BlankScaleBound.h"
#include "CurveOps.h"

namespace corvella {

namespace {

MessageSink* SinkOf(Workspace& ws) {
    return ws.messages ? ws.messages : ws.data.messages;
}
bool CanRun(Pipeline& p) {
    return p.workspace().loaded && !p.workspace().busy;
}

// Raw attribute of a source curve; a bad index is a fault for the trap.
template <typename T> T RawAt(const std::vector<T>& v, int source) {
    if (source < 0 || static_cast<size_t>(source) >= v.size()) ThrowBadIndex("source curve");
    return v[static_cast<size_t>(source)];
}

constexpr int kDisplayBlank = 1;
constexpr int kDisplayRemovedBlank = 3;
constexpr int kDisplayFiltered = flag::Filtered;
// The blanks of a flow cell that has none.
const std::vector<int> kNoBlanks;

// The sum of several curves' interpolations as one piecewise-linear curve on
// the union of their times. Each interpolated curve is linear between its
// own points and flat beyond its ends, so the sum is linear between the
// union's points and is fully described by its values there. Averaging a
// flow cell's blanks at every sample's times then costs one lookup per
// point instead of one interpolation per point and blank, which is what
// made Average slow on large aligned runs (every blank on its own times).
class BlankSum {
  public:
    // False when a curve's times do not strictly increase; the caller then
    // interpolates each blank itself.
    bool Build(const CurveSet& in, const std::vector<int>& curves) {
        T_.clear();
        V_.clear();
        struct Event {
            double t;
            int curve; // position in `curves`
            int point;
        };
        std::vector<Event> events;
        const size_t q = curves.size();
        std::vector<const double*> T(q), R(q);
        std::vector<int> n(q), next(q, 0);
        std::vector<double> slope(q, 0.0);
        for (size_t m = 0; m < q; ++m) {
            const int c = curves[m];
            T[m] = in.Times(c);
            R[m] = in.Responses(c);
            n[m] = std::min(in.Points(c), in.Capacity());
            for (int i = 0; i < n[m]; ++i) {
                if (!std::isfinite(T[m][i]) || (i > 0 && !(T[m][i] > T[m][i - 1]))) return false;
                events.push_back({T[m][i], static_cast<int>(m), i});
            }
        }
        if (events.empty()) return false;
        std::sort(events.begin(), events.end(),
                  [](const Event& a, const Event& b) { return a.t < b.t; });
        // Value of curve m at t once its points up to t have been passed.
        auto valueAt = [&](size_t m, double t) {
            const int p = next[m];
            if (n[m] < 1) return 0.0;
            if (p == 0) return R[m][0];
            if (p >= n[m]) return R[m][n[m] - 1];
            return R[m][p - 1] + slope[m] * (t - T[m][p - 1]);
        };
        double value = 0, totalSlope = 0, at = events.front().t;
        size_t e = 0;
        int sinceExact = 0;
        while (e < events.size()) {
            const double u = events[e].t;
            value += totalSlope * (u - at);
            at = u;
            for (; e < events.size() && events[e].t == u; ++e) {
                const size_t m = static_cast<size_t>(events[e].curve);
                const int p = events[e].point + 1;
                next[m] = p;
                totalSlope -= slope[m];
                slope[m] = p < n[m] ? (R[m][p] - R[m][p - 1]) / (T[m][p] - T[m][p - 1]) : 0.0;
                totalSlope += slope[m];
            }
            // Stepping along the slope gathers rounding; a fresh sum every
            // so often keeps the result within a few ulps of the direct one.
            if (sinceExact == 0 || T_.empty()) {
                value = 0;
                totalSlope = 0;
                for (size_t m = 0; m < q; ++m) {
                    value += valueAt(m, u);
                    totalSlope += slope[m];
                }
            }
            sinceExact = (sinceExact + 1) % 64;
            T_.push_back(u);
            V_.push_back(value);
        }
        return true;
    }

    // The sum at time t.
    double operator()(double t) const {
        const size_t n = T_.size();
        if (!(t > T_[0])) return V_[0];
        if (!(t < T_[n - 1])) return V_[n - 1];
        const size_t i =
            static_cast<size_t>(std::upper_bound(T_.begin(), T_.end(), t) - T_.begin());
        const double t0 = T_[i - 1], t1 = T_[i];
        return V_[i - 1] + (V_[i] - V_[i - 1]) * (t - t0) / (t1 - t0);
    }

  private:
    std::vector<double> T_, V_;
};

} // namespace

BlankRole BlankRoleOf(const Workspace& ws, const CurveSet& in, int curve) {
    const int s = in.Source(curve);
    const double conc = ws.ConcentrationOf(RawAt(ws.data.raw.injection, s));
    if (conc > 0) return BlankRole::Sample;
    if (conc == 0 && RawAt(ws.data.raw.notABlank, s) == 0) return BlankRole::Blank;
    return BlankRole::LeftOut;
}

void AddCurve(RunData& data, int dest, int k, int w, int j) {
    const CurveSet* in = data.Stage(w);
    CurveSet* out = data.Stage(dest);
    if (!in || !out || j < 0 || j >= in->Count() || k < 0 || k >= out->Count())
        ThrowBadIndex("curve index");
    // Only for blanks whose times do not increase (the summed curve serves
    // the rest), so the lookup keeps Interpolate's own search exactly.
    const double* t = static_cast<const CurveSet*>(out)->Times(k);
    double* r = out->Responses(k);
    const int n = std::min(out->Points(k), out->Capacity());
    for (int i = 0; i < n; ++i)
        r[i] += data.Interpolate(w, j, t[i]);
}

StageOutcome Blank(Pipeline& p, int w) {
    Workspace& ws = p.workspace();
    RunData& d = p.data();
    const CurveSet* in = d.Stage(w);
    if (!in || in->Count() == 0) return StageOutcome::Continue;
    WarningPanel& panel = ws.warnings[PageBlank];

    const int count = in->Count();
    std::vector<BlankRole> role(static_cast<size_t>(count));
    std::vector<int> cell(static_cast<size_t>(count));
    int n = 0, b = 0;
    for (int j = 0; j < count; ++j) {
        role[static_cast<size_t>(j)] = BlankRoleOf(ws, *in, j);
        cell[static_cast<size_t>(j)] = RawAt(d.raw.flowCell, in->Source(j));
        if (role[static_cast<size_t>(j)] != BlankRole::LeftOut) ++n;
        if (role[static_cast<size_t>(j)] == BlankRole::Blank) ++b;
    }
    if (n == 0 || b == n || b == 0) {
        panel.text = n == 0 || b == n ? "No samples found. All calculated concentrations are zero"
                                      : "No blanks found. All concentrations are geater than zero.";
        panel.visible = true;
        BlankButtonClick(p, BlankMode::None);
        // While busy the handler only flips the mode; an old stage 7 must
        // still go, or the stages above would read it.
        if (ws.busy) d.ReleaseStages(StageBlank);
        return StageOutcome::Continue;
    }

    // The blanks of each flow cell, in input order.
    std::vector<std::vector<int>> blanksOf;
    auto blanksOn = [&](int c) -> std::vector<int>& {
        const size_t key = static_cast<size_t>(std::max(c, 0));
        if (blanksOf.size() <= key) blanksOf.resize(key + 1);
        return blanksOf[key];
    };
    for (int j = 0; j < count; ++j)
        if (role[static_cast<size_t>(j)] == BlankRole::Blank)
            blanksOn(cell[static_cast<size_t>(j)]).push_back(j);
    auto sameCell = [&](int c) -> const std::vector<int>* {
        if (c < 0) {
            // Negative cell numbers never come from a reader; keep them apart.
            static const std::vector<int> none;
            return &none;
        }
        return &blanksOn(c);
    };

    const bool closest = p.settings().blankMode == BlankMode::Closest;
    std::vector<int> blankOf(static_cast<size_t>(count), -1);
    if (closest) {
        panel.visible = false;
        bool missing = false;
        for (int j = 0; j < count; ++j) {
            if (role[static_cast<size_t>(j)] == BlankRole::LeftOut) continue;
            const std::vector<int>& list = *sameCell(cell[static_cast<size_t>(j)]);
            if (list.empty()) {
                missing = true;
                break;
            }
            // The nearest in input order; on equal distances the earlier one.
            auto it = std::lower_bound(list.begin(), list.end(), j);
            int best = -1;
            if (it != list.end()) best = *it;
            if (it != list.begin()) {
                const int before = *(it - 1);
                if (best < 0 || j - before <= best - j) best = before;
            }
            blankOf[static_cast<size_t>(j)] = best;
        }
        if (missing) {
            // A half-written stage would pass stale curves on to the later
            // pages; nothing from here on exists until a blank is found.
            d.ReleaseStages(StageBlank);
            ShowMessage(SinkOf(ws), "Failed to find blank", "Nasty Error", MessageIcon::None);
            p.host().RestoreCursor();
            return StageOutcome::EndRun;
        }
    }

    // Which arrays are written is settled below.
    if (!p.EnsureStage(StageBlank, n, in->Capacity(), 0u)) return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageBlank);
    struct CellSum {
        bool tried = false, usable = false;
        BlankSum sum;
    };
    std::vector<CellSum> sums; // by flow cell, built before the curves need them
    std::vector<int> target(static_cast<size_t>(count), -1);
    {
        int k = 0;
        for (int j = 0; j < count; ++j) {
            if (role[static_cast<size_t>(j)] == BlankRole::LeftOut) continue;
            target[static_cast<size_t>(j)] = k++;
            const int c = cell[static_cast<size_t>(j)];
            if (closest || c < 0 || sameCell(c)->size() < 2) continue;
            const size_t key = static_cast<size_t>(c);
            if (sums.size() <= key) sums.resize(key + 1);
            if (!sums[key].tried) {
                sums[key].tried = true;
                sums[key].usable = sums[key].sum.Build(*in, *sameCell(c));
            }
        }
    }
    // With every point of every curve kept (by both limits used below),
    // the blanked curves show the input's times, codes and indices and write
    // only their responses.
    bool whole = true;
    std::vector<int> sources;
    sources.reserve(static_cast<size_t>(n));
    for (int j = 0; j < count && whole; ++j) {
        if (target[static_cast<size_t>(j)] < 0) continue;
        sources.push_back(j);
        const int* h = in->HideCodes(j);
        for (int i = 0; i < in->Points(j) && whole; ++i)
            whole = h[i] < std::min(HideLimit(w), HideLimit(StageBlank));
        whole = whole && in->Points(j) <= in->Capacity();
    }
    if (whole) {
        d.PrepareOverwrite(StageBlank, arrays::Responses);
        d.ViewCurves(StageBlank, w, arrays::All & ~arrays::Responses, sources);
    } else {
        d.PrepareOverwrite(StageBlank, arrays::All);
    }
    // Only the responses change: CopyKeptPoints, or just the responses.
    auto copy = [&](int j, int k, int limit, auto change) {
        if (whole)
            CopyChangedArray(*in, j, out, k, arrays::Responses, change);
        else
            CopyKeptPoints(*in, j, out, k, limit, change);
    };
    const long long points = static_cast<long long>(count) * in->Capacity();
    p.ForEachCurve(count, points, [&](int j) {
        const int k = target[static_cast<size_t>(j)];
        if (k < 0) return;
        if (closest) {
            const int m = blankOf[static_cast<size_t>(j)];
            if (m == j)
                // A blank minus itself: exactly flat, whatever rounding the
                // interpolation at its own times would leave.
                copy(j, k, HideLimit(w), [](double&, double& r) { r = 0; });
            else if (whole)
                SubtractCurveResponses(d, StageBlank, k, w, j, m);
            else
                SubtractCurve(d, StageBlank, k, w, j, m);
            return;
        }
        const int c = cell[static_cast<size_t>(j)];
        const std::vector<int>& list = c >= 0 && static_cast<size_t>(c) < blanksOf.size()
                                           ? blanksOf[static_cast<size_t>(c)]
                                           : kNoBlanks;
        const int q = static_cast<int>(list.size());
        const BlankSum* sum = nullptr;
        if (q > 1 && c >= 0 && sums[static_cast<size_t>(c)].usable)
            sum = &sums[static_cast<size_t>(c)].sum;
        if (sum) {
            copy(j, k, HideLimit(StageBlank),
                 [sum, q](double& t, double& r) { r -= (*sum)(t) / q; });
            return;
        }
        copy(j, k, HideLimit(StageBlank), [](double&, double& r) { r = 0; });
        for (int m : list)
            AddCurve(d, StageBlank, k, w, m);
        // Put j's own responses back, less the blank mean when there is one.
        const int* h = in->HideCodes(j);
        const double* r = in->Responses(j);
        double* o = out.Responses(k);
        int i = 0;
        for (int src = 0; src < in->Points(j); ++src) {
            if (h[src] >= HideLimit(StageBlank)) continue;
            o[i] = q == 0 ? r[src] : r[src] - o[i] / q;
            ++i;
        }
    });
    p.DespikeIfOn(StageBlank);
    return StageOutcome::Continue;
}

BlankPageView BlankPageShow(Pipeline& p) {
    Workspace& ws = p.workspace();
    RunData& d = ws.data;
    const Settings& st = p.settings();
    BlankPageView view;
    WarningPanel& panel = ws.warnings[PageBlank];
    if (!ws.loaded) return view;
    const int w = d.PreviousStage(StageBlank);
    view.inputStage = w;
    view.propertyStage = d.PreviousShownStage(StageBlank);
    const CurveSet* in = d.Stage(w);
    view.inputTitle = (in ? in->title : std::string()) + " Blanks";
    const int channel = ws.labels.channelIndex;
    auto shown = [&](int c) {
        if (st.RefOn() && c == st.RefButton) return false;
        return channel <= 0 || c == channel;
    };
    bool samples = false, blanks = false;
    std::vector<int>& flags = d.raw.blankDisplayFlag;
    const int count = in ? in->Count() : 0;
    if (flags.size() < static_cast<size_t>(count)) flags.resize(static_cast<size_t>(count), 0);
    for (int i = 0; i < count; ++i) {
        const int s = in->Source(i);
        const bool known = s >= 0 && static_cast<size_t>(s) < d.raw.injection.size();
        const double conc =
            known ? ws.ConcentrationOf(d.raw.injection[static_cast<size_t>(s)]) : -2;
        const int c = known && static_cast<size_t>(s) < d.raw.flowCell.size()
                          ? d.raw.flowCell[static_cast<size_t>(s)]
                          : 0;
        int f = kDisplayFiltered;
        if (conc > 0) samples = true;
        if (shown(c) && conc == 0) {
            blanks = true;
            const bool removed = static_cast<size_t>(s) < d.raw.notABlank.size() &&
                                 d.raw.notABlank[static_cast<size_t>(s)] != 0;
            f = removed ? kDisplayRemovedBlank : kDisplayBlank;
        }
        flags[static_cast<size_t>(i)] = f;
    }
    panel.visible = !(samples && blanks);
    if (!samples && !blanks)
        panel.text = "No samples or blanks found. Check entries on Data page.";
    else if (!samples)
        panel.text = "No samples found. All calculated concentrations are zero. Check entries on "
                     "Data page.";
    else if (!blanks)
        panel.text = "No blanks found. Check entries on Data page.";
    return view;
}

void BlankButtonClick(Pipeline& p, BlankMode mode) {
    Workspace& ws = p.workspace();
    p.settings().blankMode = mode;
    ws.SetStageCaption(PageBlank, mode != BlankMode::None);
    if (!CanRun(p)) return;
    if (mode == BlankMode::None) ws.data.ReleaseStages(StageBlank);
    p.RunPipeline(StageBlank);
    p.host().ShowPage(PageBlank);
}

namespace {

bool MarkNotABlank(Pipeline& p, int selected, int mark, const char* caption) {
    Workspace& ws = p.workspace();
    if (!ws.loaded) return false;
    RunData& d = ws.data;
    const CurveSet* in = d.Stage(d.PreviousStage(StageBlank));
    if (!in || selected < 0 || selected >= in->Count()) {
        ShowMessage(SinkOf(ws), "Double-click on a curve to select first", caption,
                    MessageIcon::None);
        return false;
    }
    const int s = in->Source(selected);
    if (s < 0 || static_cast<size_t>(s) >= d.raw.notABlank.size()) return false;
    d.raw.notABlank[static_cast<size_t>(s)] = mark;
    p.RunPipeline(StageBlank);
    p.host().ShowPage(PageBlank);
    return true;
}

} // namespace

bool RemoveButtonClick(Pipeline& p, int selected) {
    return MarkNotABlank(p, selected, 1, "Remove Error");
}

bool AddButtonClick(Pipeline& p, int selected) {
    return MarkNotABlank(p, selected, 0, "Add Error");
}

} // namespace corvella
