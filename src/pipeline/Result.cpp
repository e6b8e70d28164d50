/*
 * Builds stage 12, the curves the Result page plots, and splits them into groups; BuildLegend then
 * makes legends for any plot from a stage and a flag word per curve. Result takes time curves from
 * the stage just before StageBound and concentration records from the bound or fit stage of each
 * flow cell. It filters them through the flow-cell and analyte selectors and writes them into
 * stage 12, sharing the source's arrays when they need no copy. Each group then gets its own copy
 * of the flag words, with Filtered cleared only on its members, so the legend BuildLegend builds
 * from them lists only that group's curves.
 */
#include "Result.h"

#include <algorithm>
#include <stdexcept>

#include "data/NumberFormat.h"

namespace corvella {

int ResultGroup::CurveCount() const {
    return static_cast<int>(
        std::count_if(flags.begin(), flags.end(), [](int f) { return !(f & flag::Filtered); }));
}

namespace {

constexpr int kCells = 5; // flow cells 0..4, 0 meaning "all"

// A curve that made it through the selectors, with its group.
struct Pick {
    int stage;
    int curve;
    int analyte;
    int cell;
    bool concentration;
};

// Returns 0 when there is no raw stage or the source index is out of range, so the caller sees no
// flag bit set.
int RawFlags(const RunData& d, int source) {
    const CurveSet* raw = d.Stage(kRawStage);
    if (!raw || source < 0 || source >= raw->Count()) return 0;
    return raw->Flags(source);
}

int RawAttr(const std::vector<int>& v, int source) {
    return source >= 0 && static_cast<size_t>(source) < v.size() ? v[static_cast<size_t>(source)]
                                                                 : 0;
}

// Row 0 of the compound grid is skipped, so analytes are numbered from 1; 0, negative or
// out-of-grid numbers give an empty name.
std::string AnalyteName(const Settings& s, int analyte) {
    if (analyte <= 0 || analyte >= s.CompoundGrid.RowCount()) return "";
    return s.CompoundGrid.Cell(1, analyte);
}

} // namespace

// Until the Result page has been shown, stage 12 and ws.resultGroups keep whatever they held and
// the run goes on.
StageOutcome Result(Workspace& ws) {
    if (!ws.resultShown) return StageOutcome::Continue;
    RunData& d = ws.data;
    const Settings& s = ws.settings;
    const int m = std::max(1, s.CompoundGrid.RowCount());
    const int fcSel = ws.labels.channelIndex;
    const int anSel = ws.analyteIndex;
    int cap = 0;
    std::vector<Pick> picks;

    // Applies the selectors and the grouping to one input curve.
    auto consider = [&](int stage, int c, int cell, bool conc) {
        const CurveSet& w = *d.Stage(stage);
        const int src = w.Source(c);
        const int a = ws.AnalyteOf(RawAttr(d.raw.injection, src));
        if (fcSel != 0 && fcSel != cell) return;
        if (anSel != 0 && anSel != a) return;
        if (w.Points(c) <= 0) return;
        if (RawFlags(d, src) & flag::HiddenInjection) return;
        // An analyte number beyond the compound grid or a flow cell beyond
        // four has no group of its own; it joins the ungrouped curves
        // rather than indexing past the group table.
        int ga = ws.showByAnalyte && a >= 0 && a < m ? a : 0;
        int gf = ws.showByLigand && cell >= 0 && cell < kCells ? cell : 0;
        picks.push_back({stage, c, ga, gf, conc});
    };

    if (ws.showTimeCurves) {
        // A time curve's flow cell is read from the raw curve it came from.
        const int w = d.PreviousStage(StageBound);
        if (const CurveSet* in = d.Stage(w)) {
            cap = std::max(cap, in->Capacity());
            for (int c = 0; c < in->Count(); ++c)
                consider(w, c, RawAttr(d.raw.flowCell, in->Source(c)), false);
        }
    }
    if (ws.showConcCurves && s.BoundCheck) {
        for (int k = 1; k <= 4; ++k) {
            // Each flow cell 1 to 4 reads its own stage, fit or bound. The inner loop takes only
            // the curves whose cell matches k, so no record is picked twice.
            int w = s.flowCellFit[static_cast<size_t>(k)].fit ? StageFit : StageBound;
            // A fit switched on before its records exist falls back to the
            // bound values rather than showing nothing.
            if (!d.HasStage(w)) w = StageBound;
            const CurveSet* in = d.Stage(w);
            if (!in) continue;
            cap = std::max(cap, in->Capacity());
            for (int c = 0; c < in->Count(); ++c) {
                // Concentration records carry their flow cell in hide-code slot 3; a set with
                // three slots or fewer reads cell 0, which no pass matches.
                const int cell = in->Capacity() > 3 ? in->HideCodes(c)[3] : 0;
                if (cell == k) consider(w, c, k, true);
            }
        }
    }

    // Non-empty groups in plot order: analyte rows, flow cells, time before
    // concentration.
    std::vector<int> groupOf(static_cast<size_t>(m * kCells * 2), -1);
    // Two slots per (analyte, cell) pair. Example: analyte 2, cell 3, concentration gives
    // (2*5+3)*2+1 = 27. The range checks in consider keep every key inside the m*5*2 table.
    auto slot = [](int a, int f, bool conc) { return (a * kCells + f) * 2 + (conc ? 1 : 0); };
    // The first pass marks used slots with 0; the second renumbers them in slot order and leaves
    // -1 on unused slots.
    for (const Pick& p : picks)
        groupOf[static_cast<size_t>(slot(p.analyte, p.cell, p.concentration))] = 0;
    std::vector<ResultGroup> groups;
    for (int a = 0; a < m; ++a)
        for (int f = 0; f < kCells; ++f)
            for (int conc = 0; conc < 2; ++conc) {
                int& g = groupOf[static_cast<size_t>(slot(a, f, conc != 0))];
                if (g < 0) continue;
                g = static_cast<int>(groups.size());
                ResultGroup rg;
                rg.kind = conc ? ResultKind::Concentration : ResultKind::Time;
                if (f > 0) rg.title = s.LigandGrid.Cell(1, f);
                if (f > 0 && a > 0) rg.title += ": ";
                if (a > 0) rg.title += s.CompoundGrid.Cell(1, a);
                groups.push_back(std::move(rg));
            }

    const int n = static_cast<int>(picks.size());
    // A stage 12 with the wrong curve count or too small a capacity is released so that it is
    // allocated afresh below.
    if (d.HasStage(StageResult) &&
        (d.Count(StageResult) != n || d.Stage(StageResult)->Capacity() < cap))
        d.ReleaseStages(StageResult);
    ws.resultGroups.clear();
    if (groups.empty() || n == 0) return StageOutcome::Continue;
    if (!d.HasStage(StageResult) && !d.AllocateStage(StageResult, n, std::max(cap, 1)))
        throw std::runtime_error("result stage allocation refused");

    CurveSet& out = *d.Stage(StageResult);
    std::vector<int> base(static_cast<size_t>(n));
    // Every time curve of one stage, in order, with nothing hidden: the
    // result curves are that stage's curves and show its arrays.
    const int from = picks[0].stage;
    // Sharing needs the picks to be exactly curves 0..n-1 of one time stage, with equal capacity
    // and no hidden point; otherwise the curves are copied and packed.
    bool whole = !picks[0].concentration && d.Count(from) == n &&
                 d.Stage(from)->Capacity() == out.Capacity();
    for (int v = 0; v < n && whole; ++v) {
        const Pick& p = picks[static_cast<size_t>(v)];
        whole = !p.concentration && p.stage == from && p.curve == v;
    }
    if (whole && !d.Stage(from)->HideCodesAllZero()) {
        const CurveSet& in = *d.Stage(from);
        for (int c = 0; c < n && whole; ++c) {
            const int* h = in.HideCodes(c);
            for (int j = 0; j < in.Points(c) && whole; ++j)
                whole = h[j] == 0;
        }
    }
    if (whole)
        d.ShareArrays(StageResult, from, arrays::All);
    else
        d.PrepareOverwrite(StageResult, arrays::All);
    for (int v = 0; v < n; ++v) {
        const Pick& p = picks[static_cast<size_t>(v)];
        const CurveSet& in = *d.Stage(p.stage);
        int k = 0;
        if (whole) {
            k = in.Points(p.curve);
        } else if (p.concentration) {
            // Copies the first bound::Slots slots, hidden ones included and capped by both
            // capacities; the point count becomes that number, not the record's own.
            for (int j = 0; j < bound::Slots && j < in.Capacity() && j < out.Capacity(); ++j, ++k) {
                out.Times(v)[k] = in.Times(p.curve)[j];
                out.Responses(v)[k] = in.Responses(p.curve)[j];
                out.HideCodes(v)[k] = in.HideCodes(p.curve)[j];
                out.PointIndex(v)[k] = in.PointIndex(p.curve)[j];
            }
        } else {
            const double* t = in.Times(p.curve);
            const double* r = in.Responses(p.curve);
            const int* h = in.HideCodes(p.curve);
            const int* pi = in.PointIndex(p.curve);
            double* to = out.Times(v);
            double* ro = out.Responses(v);
            int* ho = out.HideCodes(v);
            int* po = out.PointIndex(v);
            // Keeps only the points with hide code 0, packed to the front; k ends as the number
            // kept.
            for (int j = 0; j < in.Points(p.curve); ++j) {
                if (h[j] != 0) continue;
                to[k] = t[j];
                ro[k] = r[j];
                ho[k] = 0;
                po[k] = pi[j];
                ++k;
            }
        }
        out.Points(v) = k;
        out.Source(v) = in.Source(p.curve);
        // Highlight and bold never carry over. The curve's own word drops Filtered, while base
        // keeps it so that every group starts with all curves hidden.
        const int word = (in.Flags(p.curve) | flag::Filtered) & ~(flag::Highlighted | flag::Bold);
        out.Flags(v) = word & ~flag::Filtered;
        base[static_cast<size_t>(v)] = word;
    }

    for (ResultGroup& g : groups)
        g.flags = base;
    for (int v = 0; v < n; ++v) {
        const Pick& p = picks[static_cast<size_t>(v)];
        int g = groupOf[static_cast<size_t>(slot(p.analyte, p.cell, p.concentration))];
        groups[static_cast<size_t>(g)].flags[static_cast<size_t>(v)] &= ~flag::Filtered;
    }
    // With two or more groups each title gets its 1-based position in front, and an untitled group
    // becomes just that number.
    const bool numbered = groups.size() > 1;
    for (size_t i = 0; i < groups.size(); ++i) {
        ResultGroup& g = groups[i];
        g.legend = BuildLegend(ws, StageResult, g.flags, g.kind == ResultKind::Concentration);
        if (numbered) {
            std::string number = std::to_string(i + 1);
            g.title = g.title.empty() ? number : number + " - " + g.title;
        }
    }
    ws.resultGroups = std::move(groups);
    return StageOutcome::Continue;
}

// Curves past the end of flags use the set's own flag word.
PlotLegend BuildLegend(const Workspace& ws, int stage, const std::vector<int>& flags,
                       bool concentrationPlot) {
    PlotLegend legend;
    const CurveSet* set = ws.data.Stage(stage);
    if (!set) return legend;
    const Settings& s = ws.settings;
    const RunData& d = ws.data;
    const int count = set->Count();
    auto flagOf = [&](int c) {
        return static_cast<size_t>(c) < flags.size() ? flags[static_cast<size_t>(c)]
                                                     : set->Flags(c);
    };
    auto visible = [&](int c) { return !(flagOf(c) & flag::Filtered); };
    auto injectionOf = [&](int c) { return RawAttr(d.raw.injection, set->Source(c)); };

    if (concentrationPlot) {
        auto analyteOf = [&](int c) { return set->Capacity() > 2 ? set->HideCodes(c)[2] : 0; };
        auto cellOf = [&](int c) { return set->Capacity() > 3 ? set->HideCodes(c)[3] : 0; };
        const int analytes = std::max(0, s.CompoundGrid.RowCount() - 1);
        bool cellUsed[5] = {};
        std::vector<bool> analyteUsed(static_cast<size_t>(analytes + 1), false);
        for (int c = 0; c < count; ++c) {
            if (!visible(c)) continue;
            int f = cellOf(c), a = analyteOf(c);
            if (f >= 1 && f <= 4) cellUsed[f] = true;
            if (a >= 1 && a <= analytes) analyteUsed[static_cast<size_t>(a)] = true;
        }
        const int nf = static_cast<int>(std::count(cellUsed + 1, cellUsed + 5, true));
        const int na = static_cast<int>(std::count(analyteUsed.begin(), analyteUsed.end(), true));
        // One entry per (flow cell, analyte) pair that has a visible curve, pointing at the curve
        // with the largest first response. The ligand name replaces the analyte name when one
        // analyte spans several cells; the cell number in brackets follows it when there are
        // several of both.
        for (int f = 1; f <= 4; ++f) {
            for (int a = 1; a <= analytes; ++a) {
                int best = -1;
                for (int c = 0; c < count; ++c) {
                    if (!visible(c) || cellOf(c) != f || analyteOf(c) != a) continue;
                    if (best < 0 || set->Responses(c)[0] > set->Responses(best)[0]) best = c;
                }
                if (best < 0) continue;
                ResultLegendEntry e;
                e.text = AnalyteName(s, a);
                if (na == 1 && nf > 1)
                    e.text = s.LigandGrid.Cell(1, f);
                else if (na > 1 && nf > 1)
                    e.text += " [" + std::to_string(f) + "]";
                e.marker = f - 1;
                // Bits 0-3 of the compound's code give the colour and bits 4-7 a mode. Example: 19
                // gives colour 3 and mode 1, so the ligand grid's colour for the cell is used;
                // mode 2 forces colour 1.
                const int code = CellInteger(s.CompoundGrid.Cell(3, a), 0);
                e.colour = code & 15;
                const int mode = (code >> 4) & 15;
                if (mode == 1)
                    e.colour = CellInteger(s.LigandGrid.Cell(2, f), 0);
                else if (mode == 2)
                    e.colour = 1;
                e.curve = best;
                legend.entries.push_back(std::move(e));
            }
        }
    } else {
        for (int c = 0; c < count; ++c) {
            if (!visible(c)) continue;
            const int inj = injectionOf(c);
            ResultLegendEntry e;
            e.text = AnalyteName(s, ws.AnalyteOf(inj)) + " - " +
                     ConcentrationText(ws.ConcentrationOf(inj));
            e.colour = flagOf(c) & flag::ColourMask;
            e.curve = c;
            legend.entries.push_back(std::move(e));
        }
    }

    // Labels cover every curve, filtered or not. Injections run down columns: with 8 rows,
    // injection 10 is row 2 of column 2, named by the scheme grid's column heading and then its
    // row heading.
    const int rows = s.MWGrid.RowCount() - 1;
    legend.labels.reserve(static_cast<size_t>(count));
    for (int c = 0; c < count; ++c) {
        const int inj = injectionOf(c);
        std::string cell;
        if (rows > 0 && inj > 0) {
            const int row = (inj - 1) % rows + 1;
            const int col = (inj - 1) / rows + 1;
            cell = s.SchemeGrid.Cell(col, 0) + s.SchemeGrid.Cell(0, row);
        }
        legend.labels.push_back("Inj " + cell + ": " + AnalyteName(s, ws.AnalyteOf(inj)) + " (" +
                                ConcentrationText(ws.ConcentrationOf(inj)) + ")");
    }
    return legend;
}

void InstallResultStage(Pipeline& p) {
    p.SetStage(StageResult, [](Pipeline& pipe) { return Result(pipe.workspace()); });
}

} // namespace corvella
