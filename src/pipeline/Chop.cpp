/*
 * Works out from the scheme grid which injections to chop and how their numbers shift, then builds
 * a new raw stage by walking each old curve and cutting chopped ones at the sorted chop times.
 * Each piece records its source curve, point range, new injection number and time shift. The
 * pieces are then copied, with their per-curve attributes, into a fresh RunData. Only after every
 * check has passed are the sample grids laid out again and the fresh run swapped in, so a false
 * return leaves the workspace untouched.
 */
#include "Chop.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <string>

namespace corvella {

namespace {

// A cell whose text holds "---" anywhere counts as void and is never chopped, even when selected.
bool IsVoid(const std::string& text) {
    return text.find("---") != std::string::npos;
}

// Which injections the chop splits: chopped[inj] for inj in 1..cells, the
// injections of the scheme's cells (column-major, n rows per column).
struct ChopPlan {
    // Data rows of the scheme, one less than its row count, since row 0 and column 0 hold no
    // injection.
    int rows = 0;
    std::vector<char> chopped;
    // Chopped injections below each injection number, up to cells + 1.
    std::vector<int> before;

    bool Chopped(int inj) const {
        return inj >= 1 && static_cast<size_t>(inj) < chopped.size() &&
               chopped[static_cast<size_t>(inj)];
    }
    // Injection numbers past the last cell clamp to the final entry, which is the total of chopped
    // injections; with no plan, or a number below 1, the shift is 0.
    int Before(int inj) const {
        if (before.empty() || inj < 1) return 0;
        const size_t i = std::min(static_cast<size_t>(inj), before.size() - 1);
        return before[i];
    }
};

ChopPlan PlanChop(const StringGrid& scheme) {
    ChopPlan plan;
    plan.rows = scheme.RowCount() - 1;
    if (plan.rows < 1 || scheme.ColCount() < 2) return plan;
    // Example: a grid of 3 rows and 3 columns gives rows 2 and cells 4, with injections 1..4
    // running down column 1 and then column 2.
    const int cells = (scheme.ColCount() - 1) * plan.rows;
    plan.chopped.assign(static_cast<size_t>(cells) + 1, 0);
    for (int c = 1; c < scheme.ColCount(); ++c)
        for (int r = 1; r <= plan.rows; ++r) {
            const int inj = (c - 1) * plan.rows + r;
            plan.chopped[static_cast<size_t>(inj)] =
                scheme.Marker(c, r) == CellMarker::Selected && !IsVoid(scheme.Cell(c, r));
        }
    // Prefix sums shifted by one: with injections 2 and 3 chopped out of 4, before is 0,0,0,1,2,2,
    // so injection 4 has 2 chopped ones below it.
    plan.before.assign(static_cast<size_t>(cells) + 2, 0);
    for (int s = 1; s <= cells; ++s)
        plan.before[static_cast<size_t>(s) + 1] =
            plan.before[static_cast<size_t>(s)] + plan.chopped[static_cast<size_t>(s)];
    return plan;
}

// A curve with no injection entry reads as injection 0, which no plan chops.
int InjectionOf(const RawAttributes& raw, int c) {
    return static_cast<size_t>(c) < raw.injection.size() ? raw.injection[static_cast<size_t>(c)]
                                                         : 0;
}

template <typename T> T ValueAt(const std::vector<T>& v, int c, T def) {
    return c >= 0 && static_cast<size_t>(c) < v.size() ? v[static_cast<size_t>(c)] : def;
}

// One curve of the new raw stage: points [begin, end) of an old curve.
struct Piece {
    int curve;
    int begin, end;
    // Held wide because base plus piece index can outgrow int; it is checked against INT_MAX
    // before being stored.
    long long injection;
    double shift; // subtracted from the times
};

// Lists every cell of the scheme and analyte grids in column-major order,
// with k - 1 copies after each chopped cell, and writes the list back.
void RebuildSampleGrids(Settings& s, const ChopPlan& plan, int k) {
    StringGrid& scheme = s.SchemeGrid;
    StringGrid& mw = s.MWGrid;
    const int n = plan.rows;
    struct Cell {
        std::string text, mwText;
        CellMarker marker, mwMarker;
    };
    std::vector<Cell> list;
    for (int c = 1; c < scheme.ColCount(); ++c)
        for (int r = 1; r <= n; ++r) {
            const int inj = (c - 1) * n + r;
            const Cell cell{scheme.Cell(c, r), mw.Cell(c, r), scheme.Marker(c, r), mw.Marker(c, r)};
            const int copies = plan.Chopped(inj) ? k : 1;
            for (int i = 0; i < copies; ++i)
                list.push_back(cell);
        }
    const size_t count = list.size();
    // One extra column for column 0, and one more for a partial last column: 7 cells over 2 rows
    // give 5 columns, the last holding one cell and one blank.
    const int cols = static_cast<int>(count / static_cast<size_t>(n)) + 1 +
                     (count % static_cast<size_t>(n) ? 1 : 0);
    scheme.Resize(cols, n + 1);
    mw.Resize(cols, n + 1);
    for (size_t i = 0; i < static_cast<size_t>(cols - 1) * static_cast<size_t>(n); ++i) {
        const int c = static_cast<int>(i / static_cast<size_t>(n)) + 1;
        const int r = static_cast<int>(i % static_cast<size_t>(n)) + 1;
        // Slots past the end of the list get empty text and no marker in both grids.
        static const Cell empty{"", "", CellMarker::None, CellMarker::None};
        const Cell& cell = i < count ? list[i] : empty;
        scheme.SetCell(c, r, cell.text);
        scheme.SetMarker(c, r, cell.marker);
        mw.SetCell(c, r, cell.mwText);
        mw.SetMarker(c, r, cell.mwMarker);
    }
}

} // namespace

ChopDisplay ChopDisplayFlags(const Workspace& ws) {
    ChopDisplay d;
    const CurveSet* raw = ws.data.Stage(kRawStage);
    if (!raw) return d;
    const ChopPlan plan = PlanChop(ws.settings.SchemeGrid);
    d.flags.resize(static_cast<size_t>(raw->Count()));
    for (int c = 0; c < raw->Count(); ++c) {
        int f = raw->Flags(c);
        // Curves of unchopped injections are filtered here; a chopped curve keeps its own flags,
        // so one that is already filtered stays filtered.
        if (!plan.Chopped(InjectionOf(ws.data.raw, c))) f |= flag::Filtered;
        if (!(f & flag::Filtered)) d.anyCurve = true;
        d.flags[static_cast<size_t>(c)] = f;
    }
    return d;
}

bool ChopInjections(Workspace& ws, int k, const std::vector<double>& chopTimes) {
    if (k <= 1) return false;
    const CurveSet* old = ws.data.Stage(kRawStage);
    if (!old || chopTimes.size() < static_cast<size_t>(k - 1)) return false;
    // Only the first k - 1 times count, and a NaN or infinite one rejects the whole chop before
    // anything changes.
    std::vector<double> times(chopTimes.begin(), chopTimes.begin() + (k - 1));
    for (double t : times)
        if (!std::isfinite(t)) return false;
    std::sort(times.begin(), times.end());

    const ChopPlan plan = PlanChop(ws.settings.SchemeGrid);
    const RawAttributes& attr = ws.data.raw;
    bool any = false;
    // Stops at the first curve of a chopped injection; if there is none, nothing would be split
    // and the call fails.
    for (int c = 0; c < old->Count() && !any; ++c)
        any = plan.Chopped(InjectionOf(attr, c));
    if (!any) return false;

    // The new curves, in the order of the old ones: an unchopped curve as it
    // is, a chopped one as its pieces. Piece 0 is the curve up to t1; each
    // later piece starts at a point past its chop time, so a stretch without
    // points makes no curve (and its cell falls void at the layout below).
    std::vector<Piece> pieces;
    pieces.reserve(static_cast<size_t>(old->Count()));
    for (int c = 0; c < old->Count(); ++c) {
        const int inj = InjectionOf(attr, c);
        // Each chopped injection below this one adds k - 1 numbers. With k = 3 and injections 2
        // and 3 chopped, injection 2 becomes 2..4, injection 3 becomes 5..7 and injection 4
        // becomes 8, matching the order of the rebuilt grid. Numbers below 1 are kept as they are.
        const long long base =
            inj < 1 ? inj : inj + static_cast<long long>(k - 1) * plan.Before(inj);
        // Keeps the point count within 0..capacity, so the copy never reads past the curve's
        // arrays.
        const int points = std::clamp(old->Points(c), 0, old->Capacity());
        if (!plan.Chopped(inj)) {
            pieces.push_back({c, 0, points, base, 0});
            continue;
        }
        const double* t = old->Times(c);
        int p = 0, begin = 0;
        for (int j = 0; j < points; ++j) {
            int q = p;
            // The chop times are strict bounds, so a point exactly at a chop time stays in the
            // piece before it. A point past several times moves q over all of them at once, which
            // skips those injection numbers.
            while (q < k - 1 && t[j] > times[static_cast<size_t>(q)])
                ++q;
            if (q == p) continue;
            // Example with k = 3, times 10 and 20, and points at 5, 12 and 25: piece [0,1) keeps
            // injection base with no shift, and [1,2) gets base + 1 shifted by 10. The final push
            // below then gives [2,3) with base + 2, shifted by 20.
            pieces.push_back(
                {c, begin, j, base + p, p == 0 ? 0 : times[static_cast<size_t>(p - 1)]});
            begin = j;
            p = q;
        }
        pieces.push_back(
            {c, begin, points, base + p, p == 0 ? 0 : times[static_cast<size_t>(p - 1)]});
    }
    // Every curve of the new set shares one capacity, the length of the longest piece, and never
    // less than 1.
    int capacity = 1;
    for (const Piece& pc : pieces) {
        capacity = std::max(capacity, pc.end - pc.begin);
        if (pc.injection > INT_MAX) return false;
    }
    if (pieces.size() > static_cast<size_t>(INT_MAX)) return false;

    RunData fresh;
    // The workspace's message sink is lent only for the allocation, so a failure shows its message
    // there; it is taken away again before the fresh run is filled.
    fresh.messages = ws.data.messages;
    if (!fresh.AllocateStage(kRawStage, static_cast<int>(pieces.size()), capacity)) return false;
    fresh.messages = nullptr;
    CurveSet& out = *fresh.Stage(kRawStage);
    out.title = old->title;
    RawAttributes& to = fresh.raw;
    for (size_t i = 0; i < pieces.size(); ++i) {
        const Piece& pc = pieces[i];
        const int o = static_cast<int>(i);
        const int c = pc.curve;
        const double* t = old->Times(c);
        const double* r = old->Responses(c);
        const int* codes = old->HideCodes(c);
        const int* index = old->PointIndex(c);
        for (int j = pc.begin; j < pc.end; ++j)
            out.Append(o, t[j] - pc.shift, r[j], codes[j]);
        // The new set numbers its points 0, 1, ...; only a curve whose
        // indices say otherwise gets an array of its own.
        bool numbered = true;
        for (int j = pc.begin; j < pc.end && numbered; ++j)
            numbered = index[j] == j - pc.begin;
        if (!numbered) {
            int* w = out.PointIndex(o);
            for (int j = pc.begin; j < pc.end; ++j)
                w[j - pc.begin] = index[j];
        }
        out.Flags(o) = old->Flags(c);
        // Attribute arrays shorter than the old set fall back to defaults: 0 for most, 1 for
        // auto-align, and default fit settings.
        to.flowCell[i] = ValueAt(attr.flowCell, c, 0);
        to.injection[i] = static_cast<int>(pc.injection);
        to.autoAlign[i] = ValueAt<uint8_t>(attr.autoAlign, c, 1);
        to.injectionTime[i] = ValueAt(attr.injectionTime, c, 0.0);
        to.fileConcentration[i] = ValueAt(attr.fileConcentration, c, 0.0);
        to.notABlank[i] = ValueAt(attr.notABlank, c, 0);
        to.blankDisplayFlag[i] = ValueAt(attr.blankDisplayFlag, c, 0);
        to.fit[i] = ValueAt(attr.fit, c, CurveFitSettings{});
        // Only flow-cell slots 1 to 4 are copied.
        for (int f = 1; f <= 4; ++f) {
            to.perFlowCellA[f][i] = ValueAt(attr.perFlowCellA[f], c, 0.0);
            to.perFlowCellB[f][i] = ValueAt(attr.perFlowCellB[f], c, 0.0);
        }
    }
    fresh.flowRate = ws.data.flowRate;
    fresh.temperature = ws.data.temperature;
    fresh.SetHoldsData(ws.data.HoldsData());

    // The grids change only here, after the last false return, and are laid out from the same plan
    // that numbered the pieces, so each new injection lines up with its cell.
    RebuildSampleGrids(ws.settings, plan, k);
    // Every later stage goes with the old curves.
    ws.data.TakeRun(fresh);
    // The minimum time steps of the old curves are worked out again for the new raw stage.
    ws.data.ComputeMinTimeSteps();
    if (ws.data.observer) ws.data.observer->ClearPlotFlags();
    ws.AfterLoadSetup();
    ws.schemeDirty = true;
    ws.saveMethodEnabled = true;
    return true;
}

} // namespace corvella
