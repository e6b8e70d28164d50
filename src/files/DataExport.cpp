/*
 * Writes one group of the Result stage's curves as tab-separated text. ExportGroup checks the
 * group with CanExport, gathers its unfiltered curves and the largest point count among them, then
 * hands concentration groups to WriteBindingGroup and time groups to WriteTimeGroup. Binding
 * blocks take their KD and Rmax texts from the caller's source, or from AffinityTableTexts when
 * none is given. They take kinetic constants from KineticsResults, computed at most once per flow
 * cell. ExportGroupToFile wraps the same writing in the replace-file step and turns a failed write
 * into a "Save Error" message.
 */
#include "DataExport.h"

#include <cstdio>
#include <fstream>
#include <sstream>

#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "files/PairTableWriter.h"
#include "files/SafeWrite.h"
#include "pipeline/FitStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"

namespace corvella {

namespace {

// Reads a per-raw-curve attribute by source index. A negative or out-of-range source gives 0, so
// such a curve reports flow cell and injection 0.
int RawAttr(const std::vector<int>& v, int source) {
    return source >= 0 && static_cast<size_t>(source) < v.size() ? v[static_cast<size_t>(source)]
                                                                 : 0;
}

// True only when the raw stage exists, the source lies inside it and that raw curve carries the
// HiddenInjection flag; in every other case the curve is exported.
bool HiddenInjection(const RunData& d, int source) {
    const CurveSet* raw = d.Stage(kRawStage);
    return raw && source >= 0 && source < raw->Count() &&
           (raw->Flags(source) & flag::HiddenInjection);
}

void WriteTimeGroup(std::ostream& out, const Workspace& ws, const CurveSet& set,
                    const std::vector<int>& curves, int points, ExportLayout layout,
                    const std::string& date) {
    const RunData& d = ws.data;
    // Clamp layout: keyword lines with one column per curve. A negative concentration is written
    // as 0, Start is always 0, and Stop repeats the InjEndBox value, parsed with 0 as its default.
    // The Flow line appears only when a flow rate above zero is known.
    if (layout == ExportLayout::Clamp) {
        out << "Vers 3.4 Data\n";
        out << "Conc1";
        for (int c : curves) {
            double conc = ws.ConcentrationOf(RawAttr(d.raw.injection, set.Source(c)));
            out << '\t' << FormatPicture(conc < 0 ? 0.0 : conc, "0.00##e-0");
        }
        out << "\nStart1";
        for (size_t i = 0; i < curves.size(); ++i)
            out << "\t0";
        const std::string injEnd = FormatPicture(ParseNumber(ws.settings.InjEndBox, 0), "0.00##");
        out << "\nStop1";
        for (size_t i = 0; i < curves.size(); ++i)
            out << '\t' << injEnd;
        if (d.flowRate > 0) {
            const std::string flow = FormatPicture(d.flowRate, "0.00##");
            out << "\nFlow";
            for (size_t i = 0; i < curves.size(); ++i)
                out << '\t' << flow;
        }
        out << '\n';
        // Column names number curves from 1, so curve 0 gives "Time1\tData1".
        for (size_t i = 0; i < curves.size(); ++i) {
            if (i) out << '\t';
            out << "Time" << curves[i] + 1 << "\tData" << curves[i] + 1;
        }
        out << '\n';
    } else {
        // Biosensor layout: each curve's pair is titled "<date>a Fc=<id>_X" and "..._Y", with the
        // id built from the raw flow cell and injection.
        const std::string prefix = date + "a Fc=";
        for (size_t i = 0; i < curves.size(); ++i) {
            const int src = set.Source(curves[i]);
            const std::string id =
                CurveTitleId(RawAttr(d.raw.flowCell, src), RawAttr(d.raw.injection, src));
            if (i) out << '\t';
            out << prefix << id << "_X\t" << prefix << id << "_Y";
        }
        out << '\n';
    }
    // `points` is the longest curve's length. A shorter curve writes only a tab past its end,
    // which, with the separator before it, leaves both cells of its pair empty and keeps later
    // columns aligned.
    for (int k = 0; k < points; ++k) {
        for (size_t i = 0; i < curves.size(); ++i) {
            const int c = curves[i];
            if (i) out << '\t';
            if (k < set.Points(c))
                out << FormatPicture(set.Times(c)[k], "0.00##") << '\t'
                    << FormatPicture(set.Responses(c)[k], "0.00##");
            else
                out << '\t';
        }
        out << '\n';
    }
}

// A kinetics column's label on the export's "Kinetics" line: the model's
// name of a parameter ("ka", "kd2"), "KD", "Rmax", "t1/2", "residual SD",
// "quality".
std::string KineticExportLabel(KineticModelId model, ResultColumn column) {
    // Derived columns get fixed labels. Parameter columns take the heading of the model parameter
    // whose key matches the column's key, and anything else falls back to the plain column
    // heading.
    switch (column) {
    case ResultColumn::KineticKD:
        return "KD";
    case ResultColumn::KineticKD2:
        return "KD2";
    case ResultColumn::KineticHalfLife:
        return "t1/2";
    case ResultColumn::KineticHalfLife2:
        return "t1/2 (2)";
    case ResultColumn::ResidualSD:
        return "residual SD";
    case ResultColumn::KineticQuality:
        return "quality";
    default:
        break;
    }
    if (const char* key = KineticParameterKey(column))
        for (const KineticParameter& p : KineticModelInfoOf(model).parameters)
            if (std::string(p.key) == key) return p.heading;
    return PlainHeading(ColumnHeading(column));
}

void WriteBindingGroup(std::ostream& out, const Workspace& ws, const CurveSet& set,
                       const std::vector<int>& flags, const std::vector<int>& curves,
                       const AffinityTextSource& affinity) {
    const Settings& s = ws.settings;
    std::vector<FlowCellKinetics> kineticCells(5); // by flow cell, filled on first use
    for (int f = 1; f <= 4; ++f) {
        // Blocks run over flow cells 1..4 and CompoundGrid rows from 1. A curve belongs to the
        // block when HideCodes[3] equals the flow cell and HideCodes[2] equals the analyte row.
        for (int a = 1; a < s.CompoundGrid.RowCount(); ++a) {
            std::vector<int> records;
            bool anyHidden = false;
            for (int c : curves) {
                if (set.HideCodes(c)[3] != f || set.HideCodes(c)[2] != a) continue;
                records.push_back(c);
                if (flags[static_cast<size_t>(c)] & flag::HiddenBound) anyHidden = true;
            }
            if (records.empty()) continue;
            out << s.CompoundGrid.Cell(1, a) << '\n';
            // The Excluded column, with "X" or a space per row, appears only when at least one
            // record of this block is flagged HiddenBound.
            out << (anyHidden ? "Conc\tResponse\tExcluded\n" : "Conc\tResponse\n");
            for (int c : records) {
                // In a binding record the first point holds the concentration as its time and the
                // response as its response.
                out << FormatPicture(set.Times(c)[0], "0.000e-0") << '\t'
                    << FormatPicture(set.Responses(c)[0], "0.00");
                if (anyHidden)
                    out << '\t'
                        << ((flags[static_cast<size_t>(c)] & flag::HiddenBound) ? "X" : " ");
                out << '\n';
            }
            // kineticCells is indexed by flow cell, with slot 0 unused. Its flowCell member equals
            // f once filled, so KineticsResults runs only once per flow cell with kinFit on.
            FlowCellKinetics& kineticCell = kineticCells[static_cast<size_t>(f)];
            if (s.flowCellFit[static_cast<size_t>(f)].kinFit && kineticCell.flowCell != f)
                kineticCell = KineticsResults(ws, f);
            // Analyte a maps to entry a-1. For example, analyte 3 needs at least three entries;
            // otherwise there are no kinetics for this block.
            const AnalyteKinetics* k =
                kineticCell.flowCell == f && static_cast<size_t>(a) <= kineticCell.analytes.size()
                    ? &kineticCell.analytes[static_cast<size_t>(a - 1)]
                    : nullptr;
            if (s.flowCellFit[static_cast<size_t>(f)].fit) {
                AffinityTexts t = affinity ? affinity(a, f) : AffinityTableTexts(ws, a, f);
                out << "KD\t" << t.kd1 << "\tRmax\t" << t.rmax1;
                // The affinity table's mark, where the kinetics put it.
                if (k && k->steadyState == SteadyState::NotReached) out << "\tnot at steady state";
                out << '\n';
                // AffinityTableTexts leaves kd2 as "---" unless the record has two sites, so the
                // KD2 line is written only for two-site fits.
                if (t.kd2.find("---") == std::string::npos)
                    out << "KD2\t" << t.kd2 << "\tRmax2\t" << t.rmax2 << '\n';
            }
            if (k && k->Shown()) {
                const KineticModelId model = kineticCell.model;
                out << "Kinetics";
                // The 1:1 model goes without saying, as it always has.
                if (model != KineticModelId::OneToOne)
                    out << " (" << KineticModelInfoOf(model).name << ")";
                const std::vector<ResultColumn> columns = KineticsColumns(model);
                // Column 0 of the model's kinetics columns is skipped. Each remaining column
                // writes a label and its value as two cells.
                for (size_t c = 1; c < columns.size(); ++c)
                    out << '\t' << KineticExportLabel(model, columns[c]) << '\t'
                        << KineticCellText(*k, columns[c]);
                out << '\n';
            }
            out << '\n';
        }
    }
}

} // namespace

AffinityTexts AffinityTableTexts(const Workspace& ws, int analyte, int flowCell) {
    // All four texts start as "---". An analyte outside the flow cell's results returns them
    // unchanged.
    AffinityTexts t{"---", "---", "---", "---"};
    const FlowCellAffinity results = AffinityResults(ws, flowCell);
    if (analyte < 1 || static_cast<size_t>(analyte) > results.analytes.size()) return t;
    const AnalyteAffinity& a = results.analytes[static_cast<size_t>(analyte - 1)];
    // Without local Rmax values the table has no Rmax column: the flow
    // cell's Rmax box stands for every site.
    const std::string globalRmax = RmaxBoxText(ws, flowCell);
    auto orDashes = [](const std::string& s) { return s.empty() ? std::string("---") : s; };
    auto rmax = [&](bool site2) {
        return orDashes(results.allowLocal
                            ? AffinityCellText(results, a, site2, ResultColumn::Rmax)
                            : globalRmax);
    };
    t.kd1 = orDashes(AffinityCellText(results, a, false, ResultColumn::Kd));
    t.rmax1 = rmax(false);
    // Second-site texts are filled only for a record fitted with two sites. Otherwise kd2 and
    // rmax2 stay "---".
    if (a.HasRecord() && a.twoSites) {
        t.kd2 = orDashes(AffinityCellText(results, a, true, ResultColumn::Kd));
        t.rmax2 = rmax(true);
    }
    return t;
}

bool CanExport(const Workspace& ws, int group, ExportLayout layout) {
    const CurveSet* set = ws.data.Stage(StageResult);
    // Export needs the Result stage and a group index inside ws.resultGroups.
    if (!set || group < 0 || static_cast<size_t>(group) >= ws.resultGroups.size()) return false;
    const ResultGroup& g = ws.resultGroups[static_cast<size_t>(group)];
    const bool binding = g.kind == ResultKind::Concentration;
    if (binding != (layout == ExportLayout::Binding)) return false;
    // Flag words from an older build of the stage cannot address this one.
    return g.flags.size() == static_cast<size_t>(set->Count());
}

bool ExportGroup(std::ostream& out, const Workspace& ws, int group, ExportLayout layout,
                 const std::string& date, const AffinityTextSource& affinity) {
    if (!CanExport(ws, group, layout)) return false;
    const CurveSet* set = ws.data.Stage(StageResult);
    const ResultGroup& g = ws.resultGroups[static_cast<size_t>(group)];
    const bool binding = g.kind == ResultKind::Concentration;

    std::vector<int> curves;
    int points = 0;
    for (int c = 0; c < set->Count(); ++c) {
        if (g.flags[static_cast<size_t>(c)] & flag::Filtered) continue;
        points = std::max(points, set->Points(c));
        if (binding) {
            // Records whose slots were never filled have nothing to say.
            if (set->Capacity() >= bound::Slots) curves.push_back(c);
        } else if (!HiddenInjection(ws.data, set->Source(c))) {
            curves.push_back(c);
        }
    }
    // True with nothing written: the group was exportable but has no points.
    if (points == 0) return true;
    if (binding)
        WriteBindingGroup(out, ws, *set, g.flags, curves, affinity);
    else
        WriteTimeGroup(out, ws, *set, curves, points, layout, date);
    return true;
}

bool ExportGroupToFile(Workspace& ws, int group, ExportLayout layout, const std::string& path,
                       const AffinityTextSource& affinity) {
    if (!CanExport(ws, group, layout)) return false;
    // MayReplace may decline to overwrite `path`; the export then stops without writing.
    if (!MayReplace(path, SaveKind::Export, ws.messages)) return false;
    WriteFailure failure;
    // The date stamp is taken once, so every Biosensor title in the file carries the same date.
    const std::string date = DateStamp();
    // ExportGroup's own result is ignored here because CanExport has already passed for the same
    // arguments.
    if (ReplaceFileWith(
            path, [&](std::ostream& out) { ExportGroup(out, ws, group, layout, date, affinity); },
            failure))
        return true;
    // Only a failed replace reaches here. The message names the path and the failure, and the
    // earlier file is left in place.
    ShowMessage(ws.messages, SaveFailureText(path, failure), "Save Error", MessageIcon::Warning);
    return false;
}

} // namespace corvella
