#include "FindInjection.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Pipeline.h"
#include "data/NumberFormat.h"

namespace corvella {

namespace {

// More grid points than this would only mean a time column gone wrong.
constexpr size_t kMaxGridPoints = 2'000'000;

// The curves of one flow cell to average, as indices into the set.
struct CellCurves {
    std::vector<int> samples, injected;
};

// The times of a curve the raw stage keeps, with their responses.
struct Points {
    std::vector<double> t, r;
};

Points KeptPoints(const CurveSet& set, int c) {
    Points p;
    const int n = set.Points(c);
    const double* t = set.Times(c);
    const double* r = set.Responses(c);
    const int* codes = set.HideCodes(c);
    const int limit = HideLimit(StageCut);
    for (int k = 0; k < n; ++k) {
        if (codes[k] >= limit || !std::isfinite(t[k]) || !std::isfinite(r[k])) continue;
        if (!p.t.empty() && t[k] <= p.t.back()) continue; // times must rise
        p.t.push_back(t[k]);
        p.r.push_back(r[k]);
    }
    return p;
}

double MedianStep(const std::vector<Points>& curves) {
    std::vector<double> steps;
    for (const Points& p : curves)
        for (size_t k = 1; k < p.t.size(); ++k) steps.push_back(p.t[k] - p.t[k - 1]);
    if (steps.empty()) return 0;
    auto mid = steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2);
    std::nth_element(steps.begin(), mid, steps.end());
    return *mid;
}

// The mean of the curves on a common grid (linear interpolation) over the
// times they all cover.
struct MeanCurve {
    double t0 = 0, dt = 0;
    std::vector<double> r;
};

MeanCurve Mean(const std::vector<Points>& curves, double dt) {
    MeanCurve m;
    double first = -HUGE_VAL, last = HUGE_VAL;
    for (const Points& p : curves) {
        first = std::max(first, p.t.front());
        last = std::min(last, p.t.back());
    }
    if (!(dt > 0) || !(last > first)) return m;
    const double span = (last - first) / dt;
    if (!(span < static_cast<double>(kMaxGridPoints))) return m;
    const size_t n = static_cast<size_t>(span) + 1;
    m.t0 = first;
    m.dt = dt;
    m.r.assign(n, 0.0);
    for (const Points& p : curves) {
        size_t k = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = first + static_cast<double>(i) * dt;
            while (k + 2 < p.t.size() && p.t[k + 1] < t) ++k;
            const double t1 = p.t[k], t2 = p.t[std::min(k + 1, p.t.size() - 1)];
            const double r1 = p.r[k], r2 = p.r[std::min(k + 1, p.t.size() - 1)];
            const double f = t2 > t1 ? std::clamp((t - t1) / (t2 - t1), 0.0, 1.0) : 0.0;
            m.r[i] += r1 + f * (r2 - r1);
        }
    }
    for (double& v : m.r) v /= static_cast<double>(curves.size());
    return m;
}

// A curve's slope after a light smoothing (a moving average of three
// points), at each of its points.
Points Slopes(const Points& p) {
    const size_t n = p.t.size();
    std::vector<double> smooth(n);
    for (size_t i = 0; i < n; ++i) {
        const size_t a = i > 0 ? i - 1 : 0, b = std::min(n - 1, i + 1);
        double sum = 0;
        for (size_t k = a; k <= b; ++k) sum += p.r[k];
        smooth[i] = sum / static_cast<double>(b - a + 1);
    }
    Points d;
    d.t = p.t;
    d.r.assign(n, 0.0);
    for (size_t i = 1; i + 1 < n; ++i) d.r[i] = (smooth[i + 1] - smooth[i - 1]) / (p.t[i + 1] - p.t[i - 1]);
    return d;
}

size_t Steepest(const std::vector<double>& v, size_t from, size_t to) {
    size_t best = to;
    for (size_t i = from; i < to; ++i)
        if (best == to || v[i] > v[best]) best = i;
    return best;
}

// One edge per curve: its time and how far its step stands above the
// curve's noise (its steps' median size).
struct Edge {
    double time = 0, clarity = 0;
};

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The mean time of the curves' edges. Curves whose edge hardly stands out
// of their noise (a blank with little solvent step) say nothing; a spike
// far from the others is left out by the median's neighbourhood.
double MeanEdge(const std::vector<Edge>& edges, double dt) {
    // An edge clearly above a curve's noise is several times its median step.
    constexpr double kClear = 8;
    std::vector<double> clear;
    for (const Edge& e : edges)
        if (e.clarity >= kClear) clear.push_back(e.time);
    if (clear.empty())
        for (const Edge& e : edges) clear.push_back(e.time);
    const double median = Median(clear);
    std::vector<double> spread;
    for (double t : clear) spread.push_back(std::fabs(t - median));
    const double reach = std::max(3 * Median(spread), 2 * dt);
    double sum = 0;
    int n = 0;
    for (double t : clear)
        if (std::fabs(t - median) <= reach) {
            sum += t;
            ++n;
        }
    return sum / n;
}

std::vector<CellCurves> CurvesByFlowCell(const Workspace& ws, const CurveSet& set) {
    std::vector<CellCurves> cells(5);
    const RawAttributes& raw = ws.data.raw;
    for (int c = 0; c < set.Count(); ++c) {
        const int src = set.Source(c);
        if (src < 0 || static_cast<size_t>(src) >= raw.flowCell.size() ||
            static_cast<size_t>(src) >= raw.injection.size())
            continue;
        const int fc = raw.flowCell[static_cast<size_t>(src)];
        if (fc < 1 || fc > 4 || set.Points(c) < 5) continue;
        const double conc = ws.SchemeConcentrationOf(raw.injection[static_cast<size_t>(src)]);
        if (conc > 0) cells[static_cast<size_t>(fc)].samples.push_back(c);
        // Blanks (0) and solvent standards (-1) are injected too; "---" is not.
        if (conc > -2) cells[static_cast<size_t>(fc)].injected.push_back(c);
    }
    return cells;
}

// The size of each step between a curve's points (per second), at the
// step's first point. An injection's edge rises over a second or so; the
// largest step is the one its start falls in (or the next when the start
// falls late in its step), so the step's first point lies within a sampling
// interval of the start.
Points Steps(const Points& p) {
    Points d;
    for (size_t k = 0; k + 1 < p.t.size(); ++k) {
        d.t.push_back(p.t[k]);
        d.r.push_back(std::fabs(p.r[k + 1] - p.r[k]) / (p.t[k + 1] - p.t[k]));
    }
    return d;
}

// The cycles of a run start their injections a few seconds apart, so the
// mean of the curves rises over a stretch, not at one point. The mean of
// the curves' steepness after a light smoothing shows where the two edges
// lie; each curve's own steepest step on either side of the middle then
// places its start and end, and the flow cell's are their means (see
// MeanEdge).
bool FindOne(const CurveSet& set, const std::vector<int>& curves, FlowCellInjection& out,
             double& interval, double& firstTime) {
    std::vector<Points> pts, slopes;
    for (int c : curves) {
        Points p = KeptPoints(set, c);
        if (p.t.size() < 5) continue;
        Points d = Slopes(p);
        for (double& v : d.r) v = std::fabs(v);
        slopes.push_back(std::move(d));
        pts.push_back(std::move(p));
    }
    if (slopes.empty()) return false;
    const double dt = MedianStep(slopes);
    const MeanCurve m = Mean(slopes, dt);
    if (m.r.size() < 5) return false;
    // The two strongest edges apart by a tenth of the curves' length at
    // least: the earlier is the start, the later the end.
    const size_t last = m.r.size() - 1;
    const size_t gap = std::max<size_t>(10, m.r.size() / 10);
    const size_t one = Steepest(m.r, 1, last);
    const size_t before = one > gap ? Steepest(m.r, 1, one - gap) : last;
    const size_t after = one + gap < last ? Steepest(m.r, one + gap, last) : last;
    size_t other = before;
    if (before == last || (after != last && m.r[after] > m.r[before])) other = after;
    if (other == last || !(m.r[other] > 0)) return false;
    const size_t rise = std::min(one, other), fall = std::max(one, other);
    const double middle = m.t0 + 0.5 * static_cast<double>(rise + fall) * dt;

    std::vector<Edge> starts, ends;
    for (const Points& p : pts) {
        const Points d = Steps(p);
        const double noise = Median(d.r);
        const size_t mid = static_cast<size_t>(
            std::lower_bound(d.t.begin(), d.t.end(), middle) - d.t.begin());
        if (mid < 1 || mid + 1 > d.t.size()) continue;
        const size_t a = Steepest(d.r, 0, mid), b = Steepest(d.r, mid, d.t.size());
        const double scale = noise > 0 ? noise : 1e-300;
        starts.push_back({d.t[a], d.r[a] / scale});
        ends.push_back({d.t[b], d.r[b] / scale});
    }
    if (starts.empty()) return false;
    out.start = MeanEdge(starts, dt);
    out.end = MeanEdge(ends, dt);
    out.curves = static_cast<int>(starts.size());
    interval = dt;
    firstTime = HUGE_VAL;
    for (const Points& p : pts) firstTime = std::min(firstTime, p.t.front());
    return true;
}

std::string FlowCellBoxText(const Settings& s, const std::string& control, int fc) {
    const auto& cell = s.flowCellFit[static_cast<size_t>(std::clamp(fc, 1, 4))];
    return control == "InjStartBox" ? cell.injStart : FormatPicture(cell.offStart, "0.00");
}

// A time as the boxes show it: to a hundredth of a second, without
// trailing zeros ("60.5", "181.53").
std::string Text(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", std::round(v * 100) / 100 + 0.0);
    std::string t = buf;
    while (t.find('.') != std::string::npos && (t.back() == '0' || t.back() == '.')) {
        const bool dot = t.back() == '.';
        t.pop_back();
        if (dot) break;
    }
    return t == "-0" ? "0" : t;
}

} // namespace

InjectionFinding FindInjections(const Workspace& ws) {
    InjectionFinding found;
    const CurveSet* set = ws.data.Stage(StageCut);
    if (!set || set->Count() == 0) set = ws.data.Stage(StageRaw);
    if (!ws.loaded || !set || set->Count() == 0) {
        found.error = "no data are loaded";
        return found;
    }
    const Settings& st = ws.settings;
    const int reference = st.RefOn() ? st.RefButton : 0;
    const std::vector<CellCurves> cells = CurvesByFlowCell(ws, *set);
    bool first = true;
    for (int fc = 1; fc <= 4; ++fc) {
        if (fc == reference) continue;
        const CellCurves& cc = cells[static_cast<size_t>(fc)];
        const std::vector<int>& use = cc.samples.empty() ? cc.injected : cc.samples;
        FlowCellInjection one;
        one.flowCell = fc;
        double interval = 0, firstTime = 0;
        if (use.empty() || !FindOne(*set, use, one, interval, firstTime)) continue;
        found.cells.push_back(one);
        found.start = first ? one.start : std::min(found.start, one.start);
        found.end = first ? one.end : std::max(found.end, one.end);
        found.interval = first ? interval : std::max(found.interval, interval);
        found.firstTime = first ? firstTime : std::min(found.firstTime, firstTime);
        first = false;
    }
    if (found.cells.empty())
        found.error = "no flow cell's curves show an injection (a rise and a fall after it)";
    return found;
}

std::vector<FoundBox> FoundBoxes(const InjectionFinding& f, bool alignOn) {
    std::vector<FoundBox> boxes;
    if (f.cells.empty()) return boxes;
    const double s = f.start, e = f.end, dt = f.interval;
    // Zero and Align read the curves before they are aligned: raw times.
    boxes.push_back({"StartZeroBox", 0, Text(std::max(s - 20, f.firstTime))});
    boxes.push_back({"StopZeroBox", 0, Text(s)});
    boxes.push_back({"StartAlignBox", 0, Text(s - 10)});
    boxes.push_back({"StopAlignBox", 0, Text(s + 10)});
    // The Bound window is the last tenth of the shortest association, ending
    // two sampling intervals before the first injection end so that no flow
    // cell's dissociation reaches into it.
    double shortest = HUGE_VAL, firstEnd = HUGE_VAL, longest = 0;
    for (const FlowCellInjection& c : f.cells) {
        shortest = std::min(shortest, c.end - c.start);
        longest = std::max(longest, c.end - c.start);
        firstEnd = std::min(firstEnd, c.end);
    }
    // Aligned, every curve's injection starts at 0.
    const double boundEnd = alignOn ? shortest : firstEnd;
    boxes.push_back({"StartBoundBox", 0, Text(boundEnd - 0.1 * shortest)});
    boxes.push_back({"StopBoundBox", 0, Text(boundEnd - 2 * dt)});
    boxes.push_back({"InjEndBox", 0, Text(alignOn ? longest : e)});
    for (const FlowCellInjection& c : f.cells) {
        boxes.push_back({"InjStartBox", c.flowCell, alignOn ? std::string() : Text(c.start)});
        boxes.push_back({"StartOffBox", c.flowCell, Text(alignOn ? c.end - c.start : c.end)});
    }
    return boxes;
}

void ApplyOnFlowCell(Pipeline& p, int fc, const std::string& control, const std::string& text) {
    Settings& s = p.settings();
    const int shown = s.OffFcTab;
    s.OffFcTab = fc;
    p.Apply(control, text, false);
    s.OffFcTab = shown;
    // The boxes show the tab's flow cell again.
    const auto& cell = s.flowCellFit[static_cast<size_t>(std::clamp(shown, 1, 4))];
    s.StartOffBox = FormatPicture(cell.offStart, "0.00");
    s.InjStartBox = cell.injStart;
}

std::string FindInjectionClick(Pipeline& p, bool fromUser) {
    Workspace& ws = p.workspace();
    const InjectionFinding found = FindInjections(ws);
    if (!found.error.empty()) return "FindInjectionButton found nothing: " + found.error;
    std::vector<UndoRecord> parts;
    for (const FoundBox& b : FoundBoxes(found, ws.settings.AlignCheck)) {
        UndoRecord r;
        r.page = FindControl(b.control)->page;
        r.stage = FindControl(b.control)->stage;
        r.control = b.control;
        r.flowCell = b.flowCell;
        r.oldText = b.flowCell ? FlowCellBoxText(ws.settings, b.control, b.flowCell)
                               : ControlValue(ws, *FindControl(b.control));
        r.newText = b.text;
        if (b.flowCell) ApplyOnFlowCell(p, b.flowCell, b.control, b.text);
        else p.Apply(b.control, b.text, false);
        parts.push_back(std::move(r));
    }
    if (fromUser) {
        p.undo().RecordGroup(ws.activePage, StageZero, "FindInjectionButton", std::move(parts));
        p.host().RecordUndoStep(ws.activePage, StageZero, "FindInjectionButton", "1");
    }
    return {};
}

} // namespace corvella
