/*
 * Keeps what the user hides in the raw stage and pushes it back through the pipeline. Whole curves
 * are hidden by flipping their raw HiddenInjection flag, by group in the hide dialog or one curve
 * at a time from the plot popup. Single points are hidden by raising their raw hide codes inside a
 * dragged rectangle. Binding values are hidden by the raw HiddenBound flag, which
 * RefreshBoundValues copies to stages StageCut through StageScale before rerunning from
 * StageBound. Scheme and MW grid markers follow whether any curve of an injection is still shown.
 */
#include "Hiding.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "ChangeScope.h"

namespace corvella {

namespace {

// A scheme cell whose text contains "---" names no injection and is skipped wherever the scheme is
// walked.
bool IsVoid(const std::string& text) { return text.find("---") != std::string::npos; }

const CurveSet* Raw(const Workspace& ws) { return ws.data.Stage(StageRaw); }

// Example: 40 raw curves but 38 injection entries gives 38; no raw stage gives 0, which also keeps
// later loops from reading a null set.
int RawCount(const Workspace& ws) {
    const CurveSet* raw = Raw(ws);
    if (!raw) return 0;
    // The per-curve attributes and the curve set go together; a curve
    // without its attributes takes part in nothing.
    const size_t attrs = std::min(ws.data.raw.injection.size(), ws.data.raw.flowCell.size());
    return static_cast<int>(std::min(static_cast<size_t>(raw->Count()), attrs));
}

// No bounds check: callers keep c below RawCount.
int InjectionOf(const Workspace& ws, int c) { return ws.data.raw.injection[static_cast<size_t>(c)]; }
int FlowCellOf(const Workspace& ws, int c) { return ws.data.raw.flowCell[static_cast<size_t>(c)]; }

bool Hidden(const CurveSet& raw, int c) { return (raw.Flags(c) & flag::HiddenInjection) != 0; }

// Whether some curve of the injection is not hidden.
bool AnyShown(const Workspace& ws, const CurveSet& raw, int injection) {
    // Indices from RawCurvesOf are checked against the set's count before their flags are read.
    for (int c : ws.RawCurvesOf(injection))
        if (c < raw.Count() && !Hidden(raw, c)) return true;
    return false;
}

// Reruns only when a run is loaded and no run is in progress, but refreshes the active page either
// way.
void ShowRefreshed(Pipeline& p, int from) {
    Workspace& ws = p.workspace();
    if (ws.loaded && !ws.busy) p.RunPipeline(from);
    p.host().RefreshActivePage();
}

} // namespace

// ---------------------------------------------------------------------------
// The hide dialog

double HideGroupKey(const Workspace& ws, HideListBy by, int c) {
    // Must give the same keys HideListItems gives its items, since the "~" marks and HideListApply
    // compare them as doubles; -1 only for a mode not listed.
    switch (by) {
    case HideListBy::Analyte:
        return ws.AnalyteOf(InjectionOf(ws, c));
    case HideListBy::Flowcell:
        return FlowCellOf(ws, c);
    case HideListBy::Injection:
        return InjectionOf(ws, c);
    case HideListBy::Curve:
        return c;
    case HideListBy::Concentration:
        return ws.SchemeConcentrationOf(InjectionOf(ws, c));
    }
    return -1;
}

std::vector<HideItem> HideListItems(const Workspace& ws, HideListBy by) {
    const Settings& s = ws.settings;
    std::vector<HideItem> items;
    switch (by) {
    case HideListBy::Analyte:
        // Analytes are CompoundGrid rows from 1 on, keyed by row number and labelled by column 1.
        for (int r = 1; r < s.CompoundGrid.RowCount(); ++r)
            items.push_back({s.CompoundGrid.Cell(1, r), static_cast<double>(r)});
        break;
    case HideListBy::Flowcell:
        for (int fc = 1; fc <= 4; ++fc)
            items.push_back({s.LigandGrid.Cell(1, fc), static_cast<double>(fc)});
        break;
    case HideListBy::Injection: {
        const StringGrid& g = s.SchemeGrid;
        // n is the number of scheme rows below the header, and an injection's number is (col - 1)
        // * n + row, the numbering RecomputeSchemeMarkers also uses: with 8 rows, column 2 row 3
        // is injection 11.
        const int n = g.RowCount() - 1;
        for (int col = 1; col < g.ColCount(); ++col)
            for (int row = 1; row <= n; ++row) {
                if (IsVoid(g.Cell(col, row))) continue;
                const std::string label = g.Cell(col, 0) + g.Cell(0, row);
                // Labels longer than two characters get fewer spaces before the bracket.
                items.push_back({"Inj " + label + (label.size() > 2 ? "    (" : "      (") +
                                     g.Cell(col, row) + ")",
                                 static_cast<double>((col - 1) * n + row)});
            }
        break;
    }
    case HideListBy::Curve:
        for (int c = 0; c < RawCount(ws); ++c)
            items.push_back({"Curve " + std::to_string(c + 1), static_cast<double>(c)});
        break;
    case HideListBy::Concentration: {
        std::vector<double> values;
        for (int c = 0; c < RawCount(ws); ++c)
            values.push_back(HideGroupKey(ws, by, c));
        // Highest first; unique only drops neighbours, which the sort provides, and compares
        // exactly, so values differing in the last bit stay separate.
        std::sort(values.begin(), values.end(), std::greater<double>());
        values.erase(std::unique(values.begin(), values.end()), values.end());
        for (double v : values)
            items.push_back({ConcentrationText(v), v});
        break;
    }
    }
    // "~": nothing of the group is left to show.
    std::map<double, size_t> itemOf;
    for (size_t i = 0; i < items.size(); ++i)
        itemOf.emplace(items[i].key, i);
    std::vector<char> shown(items.size(), 0);
    const CurveSet* raw = Raw(ws);
    for (int c = 0; c < RawCount(ws); ++c) {
        if (Hidden(*raw, c)) continue;
        const auto it = itemOf.find(HideGroupKey(ws, by, c));
        if (it != itemOf.end()) shown[it->second] = 1;
    }
    for (size_t i = 0; i < items.size(); ++i)
        if (!shown[i]) items[i].text = "~" + items[i].text;
    return items;
}

// Flips HiddenInjection only on curves of a checked group whose state differs from `hide`, so the
// XOR always moves a curve toward the wanted state; returns how many flipped. Items past the end
// of `checked` count as unchecked.
int HideListApply(Workspace& ws, HideListBy by, const std::vector<HideItem>& items,
                  const std::vector<bool>& checked, bool hide) {
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!raw) return 0;
    std::set<double> keys;
    for (size_t i = 0; i < items.size() && i < checked.size(); ++i)
        if (checked[i]) keys.insert(items[i].key);
    int changed = 0;
    // An empty key set ends the loop at once.
    for (int c = 0; c < RawCount(ws) && !keys.empty(); ++c) {
        if (Hidden(*raw, c) == hide || !keys.count(HideGroupKey(ws, by, c))) continue;
        raw->Flags(c) ^= flag::HiddenInjection;
        ++changed;
    }
    return changed;
}

void HideChecks::Reset(size_t count) {
    checked.assign(count, false);
    // -1 means no anchor for a shift-click.
    lastClicked = -1;
}

// A plain click toggles one item and makes it the anchor. A shift-click copies the anchor's state
// to the items after it up to `item`, clamped to the last: anchor 2 checked, shift-click 5 checks
// 3, 4 and 5, and 5 becomes the anchor. A shift-click above the anchor does nothing.
void HideChecks::Click(int item, bool shift) {
    const int n = static_cast<int>(checked.size());
    if (n == 0 || item < 0) return;
    if (shift && lastClicked >= 0 && lastClicked < n) {
        if (item < lastClicked) return;
        const int to = std::min(item, n - 1);
        const bool state = checked[static_cast<size_t>(lastClicked)];
        for (int i = lastClicked + 1; i <= to; ++i)
            checked[static_cast<size_t>(i)] = state;
        lastClicked = to;
        return;
    }
    // Out-of-range plain clicks change nothing, not even the anchor.
    if (item >= n) return;
    checked[static_cast<size_t>(item)] = !checked[static_cast<size_t>(item)];
    lastClicked = item;
}

// Sets each non-void scheme cell to None or Hidden and mirrors it on MWGrid where that grid has
// the cell; this drops Selected markers. Without a raw stage every cell becomes Hidden.
void RecomputeSchemeMarkers(Workspace& ws) {
    Settings& s = ws.settings;
    StringGrid& g = s.SchemeGrid;
    const CurveSet* raw = Raw(ws);
    const int n = g.RowCount() - 1;
    for (int col = 1; col < g.ColCount(); ++col)
        for (int row = 1; row <= n; ++row) {
            if (IsVoid(g.Cell(col, row))) continue;
            const bool visible = raw && AnyShown(ws, *raw, (col - 1) * n + row);
            const CellMarker m = visible ? CellMarker::None : CellMarker::Hidden;
            g.SetMarker(col, row, m);
            if (s.MWGrid.Inside(col, row)) s.MWGrid.SetMarker(col, row, m);
        }
}

void HideDialogClosed(Pipeline& p) {
    // Markers are rebuilt before the rerun, both inside one ChangeScope.
    ChangeScope scope(p);
    RecomputeSchemeMarkers(p.workspace());
    ShowRefreshed(p, StageRaw);
}

// ---------------------------------------------------------------------------
// The plot popup

void ToggleCurveHidden(Pipeline& p, int rawCurve) {
    ChangeScope scope(p);
    Workspace& ws = p.workspace();
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!raw || rawCurve < 0 || rawCurve >= RawCount(ws)) return;
    // Only this injection's cell is updated, and a selection survives: Selected and SelectedHidden
    // swap with each other, None and Hidden with each other.
    raw->Flags(rawCurve) ^= flag::HiddenInjection;
    // Its injection's cell shows whether anything of the injection is left.
    const int injection = InjectionOf(ws, rawCurve);
    const bool visible = AnyShown(ws, *raw, injection);
    const Pipeline::GridCell at = p.SchemeCellOf(injection);
    Settings& s = ws.settings;
    for (StringGrid* g : {&s.SchemeGrid, &s.MWGrid}) {
        // The void test reads SchemeGrid even for MWGrid, because the scheme decides whether the
        // cell is an injection; at.col below 1 means SchemeCellOf gave no cell.
        if (at.col < 1 || !g->Inside(at.col, at.row) || IsVoid(s.SchemeGrid.Cell(at.col, at.row)))
            continue;
        const CellMarker m = g->Marker(at.col, at.row);
        const bool selected = m == CellMarker::Selected || m == CellMarker::SelectedHidden;
        if (visible)
            g->SetMarker(at.col, at.row, selected ? CellMarker::Selected : CellMarker::None);
        else
            g->SetMarker(at.col, at.row, selected ? CellMarker::SelectedHidden : CellMarker::Hidden);
    }
    ShowRefreshed(p, StageRaw);
}

void PageFilters(const Workspace& ws, int& flowCell, int& analyte) {
    flowCell = ws.labels.channelIndex;
    // The Fit and Offrate pages filter by their own flow-cell tabs instead of the channel index.
    if (ws.activePage == PageFit) flowCell = ws.settings.FitFcTab;
    if (ws.activePage == PageOffrate) flowCell = ws.settings.OffFcTab;
    analyte = ws.analyteIndex;
}

namespace {

// A non-empty shownSources masks raw curves by index; a flowCell or analyte of 0 or less applies
// no filter.
bool PassesFilters(const Workspace& ws, const PointTarget& t, int src) {
    if (src < 0 || src >= RawCount(ws)) return false;
    if (!t.shownSources.empty() &&
        (static_cast<size_t>(src) >= t.shownSources.size() || !t.shownSources[static_cast<size_t>(src)]))
        return false;
    if (t.flowCell > 0 && FlowCellOf(ws, src) != t.flowCell) return false;
    if (t.analyte > 0 && ws.AnalyteOf(InjectionOf(ws, src)) != t.analyte) return false;
    return true;
}

// Each bound record is one point: its concentration, as log10 when logAxis, against its response.
// Non-positive concentrations map to minus infinity and so never fall inside. The count is of
// records, so two records of one curve count twice.
int MarkBoundValues(Pipeline& p, const PointTarget& t, double x1, double y1, double x2, double y2,
                    bool hide) {
    Workspace& ws = p.workspace();
    const CurveSet* records = ws.data.Stage(StageBound);
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!records || records->Count() < 1 || !raw) return 0;
    int marked = 0;
    for (int r = 0; r < records->Count(); ++r) {
        const double conc = records->Times(r)[0];
        const double x = t.logAxis ? (conc > 0 ? std::log10(conc) : -HUGE_VAL) : conc;
        const double y = records->Responses(r)[0];
        // A NaN coordinate fails every comparison and is never inside.
        if (!(x >= x1 && x <= x2 && y >= y1 && y <= y2)) continue;
        const int src = records->Source(r);
        if (!PassesFilters(ws, t, src)) continue;
        if (hide)
            raw->Flags(src) |= flag::HiddenBound;
        else
            raw->Flags(src) &= ~flag::HiddenBound;
        ++marked;
    }
    if (marked) RefreshBoundValues(p);
    return marked;
}

// Raises each point's raw hide code to at least the stage's code, or clears it to 0 when showing.
// PointIndex maps a stage point back to its raw point, and points without one are skipped.
int MarkPoints(Pipeline& p, const PointTarget& t, double x1, double y1, double x2, double y2,
               bool hide) {
    Workspace& ws = p.workspace();
    const CurveSet* set = ws.data.Stage(t.stage);
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!set || set->Count() < 1 || !raw) return 0;
    const int hideCode = HideCodeForPage(0, t.stage);
    // The off-rate stage holds each curve's copy first, then its
    // dissociation phase whose first point is drawn from a line and, once
    // fitted, the model's values: only the copy's points are the curve's own.
    std::vector<char> seen(static_cast<size_t>(raw->Count()), 0);
    int marked = 0;
    for (int c = 0; c < set->Count(); ++c) {
        const int src = set->Source(c);
        if (!PassesFilters(ws, t, src)) continue;
        if (t.stage == StageOffrate) {
            if (seen[static_cast<size_t>(src)]) continue;
            seen[static_cast<size_t>(src)] = 1;
        }
        const double* times = set->Times(c);
        const double* responses = set->Responses(c);
        const int* index = set->PointIndex(c);
        const int rawPoints = raw->Points(src);
        const int* codes = static_cast<const CurveSet*>(raw)->HideCodes(src);
        int* writable = nullptr;
        for (int j = 0; j < set->Points(c); ++j) {
            const double x = times[j], y = responses[j];
            if (!(x >= x1 && x <= x2 && y >= y1 && y <= y2)) continue;
            const int k = index[j];
            if (k < 0 || k >= rawPoints) continue;
            // Counted even when the code is unchanged, so hiding the same area again still
            // refreshes.
            ++marked;
            // A hideCode of 3 over an existing 5 keeps 5; over 0 it writes 3.
            const int code = hide ? std::max(codes[k], hideCode) : 0;
            if (code == codes[k]) continue;
            // Written only where a code changes: the raw codes are often a
            // block of zeros that every stage shares.
            if (!writable) writable = raw->HideCodes(src), codes = writable;
            writable[k] = code;
        }
    }
    if (marked) ShowRefreshed(p, StageRaw);
    return marked;
}

} // namespace

int HidePoints(Pipeline& p, const PointTarget& target, double x1, double y1, double x2, double y2,
               bool hide) {
    ChangeScope scope(p);
    // Corners may come in any order; a rectangle of zero width or height, or with NaN, hides
    // nothing.
    if (x1 > x2) std::swap(x1, x2);
    if (y1 > y2) std::swap(y1, y2);
    if (!(x1 < x2) || !(y1 < y2)) return 0;
    if (target.stage < 0 || target.stage >= kStageCount) return 0;
    return target.binding ? MarkBoundValues(p, target, x1, y1, x2, y2, hide)
                          : MarkPoints(p, target, x1, y1, x2, y2, hide);
}

// Copies only the HiddenBound bit of each source raw curve onto the curves of StageCut through
// StageScale, keeping their other flags. It then reruns from StageBound and refreshes only when
// one of the binding pages is active.
void RefreshBoundValues(Pipeline& p) {
    ChangeScope scope(p);
    Workspace& ws = p.workspace();
    const CurveSet* raw = ws.data.Stage(StageRaw);
    if (!raw) return;
    for (int s = StageCut; s <= StageScale; ++s) {
        CurveSet* set = ws.data.Stage(s);
        if (!set) continue;
        for (int c = 0; c < set->Count(); ++c) {
            const int src = set->Source(c);
            if (src < 0 || src >= raw->Count()) continue;
            set->Flags(c) = (set->Flags(c) & ~flag::HiddenBound) | (raw->Flags(src) & flag::HiddenBound);
        }
    }
    if (ws.loaded && !ws.busy) p.RunPipeline(StageBound);
    for (Page page : {PageBound, PageFit, PageOffrate, PageResult})
        if (p.IsPageActive(page)) {
            p.host().RefreshActivePage();
            break;
        }
}

// ---------------------------------------------------------------------------
// Binding plots

std::string BoundPlotMouseOver(Workspace& ws, int stage, int record, int inputStage, bool& changed) {
    // `changed` reports whether any Highlighted flag moved, so the caller can skip a redraw.
    changed = false;
    CurveSet* st = ws.data.Stage(stage);
    if (!st || st->Count() < 1) return {};
    auto highlight = [&](CurveSet& set, int c, bool on) {
        const int before = set.Flags(c);
        set.Flags(c) = on ? before | flag::Highlighted : before & ~flag::Highlighted;
        if (set.Flags(c) != before) changed = true;
    };
    const bool over = record >= 0 && record < st->Count();
    for (int r = 0; r < st->Count(); ++r)
        highlight(*st, r, over && r == record);
    // An input stage equal to `stage` is ignored so one set is not walked twice.
    CurveSet* in = inputStage >= 0 && inputStage != stage ? ws.data.Stage(inputStage) : nullptr;
    if (in) {
        // With the mouse over no record, every curve of the input stage is unhighlighted.
        const int src = over ? st->Source(record) : -1;
        for (int c = 0; c < in->Count(); ++c)
            highlight(*in, c, over && in->Source(c) == src);
    }
    if (!over) return {};
    // Hide code slot 2 holds the record's analyte row in CompoundGrid; a row outside the grid
    // gives an empty name.
    const int analyte = st->HideCodes(record)[2];
    const StringGrid& names = ws.settings.CompoundGrid;
    const std::string name = names.Inside(1, analyte) ? names.Cell(1, analyte) : std::string();
    return name + "  [" + ConcentrationText(st->Times(record)[0]) + "]";
}

// Leaves only the clicked record highlighted, flips HiddenBound on its source raw curve, sets
// hiddenNow to the new state and returns the source, or -1 when there is none.
int BoundPlotDoubleClick(Pipeline& p, int stage, int record, bool& hiddenNow) {
    ChangeScope scope(p);
    hiddenNow = false;
    Workspace& ws = p.workspace();
    CurveSet* st = ws.data.Stage(stage);
    if (!st || st->Count() < 1) return -1;
    for (int r = 0; r < st->Count(); ++r)
        st->Flags(r) &= ~flag::Highlighted;
    // Highlights are cleared before the range check, so a double-click beside every record still
    // clears them.
    if (record < 0 || record >= st->Count()) return -1;
    const int source = st->Source(record);
    st->Flags(record) |= flag::Highlighted;
    CurveSet* raw = ws.data.Stage(StageRaw);
    if (!raw || source < 0 || source >= raw->Count()) return -1;
    raw->Flags(source) ^= flag::HiddenBound;
    hiddenNow = (raw->Flags(source) & flag::HiddenBound) != 0;
    RefreshBoundValues(p);
    return source;
}

} // namespace corvella
