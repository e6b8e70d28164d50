// Stage 7: blank subtraction, the Blank page's display flags and its buttons.
#include <algorithm>
#include <vector>

#include "BlankScaleBound.h"
#include "CurveOps.h"

namespace corvella {

namespace {

MessageSink* SinkOf(Workspace& ws) { return ws.messages ? ws.messages : ws.data.messages; }
bool CanRun(Pipeline& p) { return p.workspace().loaded && !p.workspace().busy; }

// Raw attribute of a source curve; a bad index is a fault for the trap.
template <typename T>
T RawAt(const std::vector<T>& v, int source) {
    if (source < 0 || static_cast<size_t>(source) >= v.size()) ThrowBadIndex("source curve");
    return v[static_cast<size_t>(source)];
}

constexpr int kDisplayBlank = 1;
constexpr int kDisplayRemovedBlank = 3;
constexpr int kDisplayFiltered = flag::Filtered;

// Interpolation along one curve, walking forward from the last answer: the
// times of the curve it serves increase, so each lookup moves a step or two.
class Walker {
  public:
    Walker(const CurveSet& set, int curve)
        : T_(set.Times(curve)), R_(set.Responses(curve)), n_(set.Points(curve)) {}
    // The segment that holds t, as RunData::Interpolate finds it on
    // increasing times, with the same formula.
    double operator()(double t) {
        if (n_ < 1) return 0;
        if (t <= T_[0]) return R_[0];
        if (t >= T_[n_ - 1]) return R_[n_ - 1];
        if (i_ > n_ - 2) i_ = n_ - 2;
        while (i_ < n_ - 2 && t > T_[i_ + 1]) ++i_;
        while (i_ > 0 && t < T_[i_]) --i_;
        const double dt = T_[i_ + 1] - T_[i_];
        if (dt == 0) return R_[i_];
        return R_[i_] + (R_[i_ + 1] - R_[i_]) * (t - T_[i_]) / dt;
    }

  private:
    const double* T_;
    const double* R_;
    int n_;
    int i_ = 0;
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
    Walker at(*in, j);
    const double* t = out->Times(k);
    double* r = out->Responses(k);
    const int n = std::min(out->Points(k), out->Capacity());
    for (int i = 0; i < n; ++i) r[i] += at(t[i]);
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
        panel.text = n == 0 || b == n
                         ? "No samples found. All calculated concentrations are zero"
                         : "No blanks found. All concentrations are geater than zero.";
        panel.visible = true;
        BlankButtonClick(p, BlankMode::None);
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
        if (role[static_cast<size_t>(j)] == BlankRole::Blank) blanksOn(cell[static_cast<size_t>(j)]).push_back(j);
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

    if (!p.EnsureStage(StageBlank, n, in->Capacity())) return StageOutcome::Continue;
    CurveSet& out = *d.Stage(StageBlank);
    int k = 0;
    for (int j = 0; j < count; ++j) {
        if (role[static_cast<size_t>(j)] == BlankRole::LeftOut) continue;
        if (closest) {
            const int m = blankOf[static_cast<size_t>(j)];
            if (m == j)
                // A blank minus itself: exactly flat, whatever rounding the
                // interpolation at its own times would leave.
                CopyKeptPoints(*in, j, out, k, HideLimit(w), [](double&, double& r) { r = 0; });
            else
                SubtractCurve(d, StageBlank, k, w, j, m);
        } else {
            CopyKeptPoints(*in, j, out, k, HideLimit(StageBlank), [](double&, double& r) { r = 0; });
            const std::vector<int>& list = *sameCell(cell[static_cast<size_t>(j)]);
            for (int m : list) AddCurve(d, StageBlank, k, w, m);
            const int q = static_cast<int>(list.size());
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
        }
        ++k;
    }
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
        const double conc = known ? ws.ConcentrationOf(d.raw.injection[static_cast<size_t>(s)]) : -2;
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

bool AddButtonClick(Pipeline& p, int selected) { return MarkNotABlank(p, selected, 0, "Add Error"); }

} // namespace corvella
