#include "ConstantsReport.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/NumberFormat.h"
#include "fit/Affinity.h"
#include "pipeline/FitStage.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"

namespace corvella {

namespace {

std::string Ligand(const Workspace& ws, int fc) {
    return ws.settings.LigandGrid.Cell(1, fc);
}

void NumberOrNull(JsonWriter& j, const char* key, bool present, double v) {
    j.Key(key);
    if (present)
        j.Number(v);
    else
        j.Null();
}

// A fitted parameter: "<key>": value, "<key>Error": its standard error,
// "<key>Held": false. A held one (the fit did not move it): its value, a null
// error and "<key>Held": true. Where there is no value all three are null.
void Parameter(JsonWriter& j, const std::string& key, bool present, bool held, double value,
               double error) {
    NumberOrNull(j, key.c_str(), present, value);
    NumberOrNull(j, (key + "Error").c_str(), present && !held, error);
    j.Key(key + "Held");
    if (present)
        j.Bool(held);
    else
        j.Null();
}

void WriteAffinityCell(JsonWriter& j, const Workspace& ws, int fc) {
    const FlowCellAffinity results = AffinityResults(ws, fc);
    const std::vector<ResultColumn> columns = AffinityColumns(results);
    const std::vector<AffinityTableRow> rows = AffinityRows(results);
    // A fit switched off, or one that failed, has no constant to report.
    const bool constants = results.HasConstants();
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("ligand").String(Ligand(ws, fc));
    j.Key("fitted").Bool(constants);
    Parameter(j, "rmax", constants, !results.rmaxFitted, results.rmax, results.rmaxError);
    j.Key("rmaxFitted").Bool(results.rmaxFitted);
    const std::string warning = FitWarningFor(ws, fc);
    j.Key("warning");
    if (warning.empty())
        j.Null();
    else
        j.String(warning);
    j.Key("analytes");
    j.BeginArray();
    for (const AnalyteAffinity& a : results.analytes) {
        const bool has = constants && a.HasRecord();
        const bool two = a.HasRecord() && a.twoSites;
        j.BeginObject();
        j.Key("analyte").Int(a.analyte);
        j.Key("name").String(a.name);
        j.Key("points").Int(a.points);
        Parameter(j, "kd", has, a.site1.kdHeld, a.site1.kd, a.site1.kdError);
        Parameter(j, "rmax1", has, a.site1.rmaxHeld, a.site1.rmax, a.site1.rmaxError);
        j.Key("twoSites").Bool(two);
        Parameter(j, "kd2", has && two, a.site2.kdHeld, a.site2.kd, a.site2.kdError);
        Parameter(j, "rmax2", has && two, a.site2.rmaxHeld, a.site2.rmax, a.site2.rmaxError);
        // The % bound of the site the table uses, where it is computed; from
        // a held KD it has no error.
        const AffinitySite& site = a.BoundSite();
        const bool pb = has && results.percentBound && site.bound == BoundState::Value;
        NumberOrNull(j, "percentBound", pb, site.percentBound);
        NumberOrNull(j, "percentBoundError", pb && !site.kdHeld, site.percentBoundError);
        // Where the flow cell fits kinetics: whether its model puts the
        // bound values at steady state (null where it cannot say).
        if (results.kinetics) {
            j.Key("steadyState");
            if (has && a.steadyState != SteadyState::Unknown)
                j.Bool(a.steadyState == SteadyState::Reached);
            else
                j.Null();
        }
        j.Key("cells");
        j.BeginArray();
        for (const AffinityTableRow& row : rows) {
            if (row.analyte != a.analyte) continue;
            j.BeginArray();
            for (ResultColumn c : columns)
                j.String(AffinityCellText(results, a, row.site2, c));
            j.EndArray();
        }
        j.EndArray();
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

void WriteOffrateCell(JsonWriter& j, const Workspace& ws, int fc) {
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("ligand").String(Ligand(ws, fc));
    j.Key("analytes");
    j.BeginArray();
    const FlowCellOffrate results = OffrateResults(ws, fc, std::max(0, ws.settings.CompoundUpDown));
    for (const AnalyteOffrate& o : results.analytes) {
        j.BeginObject();
        j.Key("analyte").Int(o.analyte);
        j.Key("name").String(o.name);
        // A fit that was not made or failed leaves no rate, not a rate of 0.
        NumberOrNull(j, "koff", o.hasCurve && o.Fitted(), o.koff);
        NumberOrNull(j, "koffError", o.hasCurve && o.Fitted(), o.koffError);
        j.Key("koffText").String(OffrateText(o));
        j.Key("halfLifeText").String(HalfLifeText(o));
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

// A value the fit may leave out (NaN: not fitted) as a number or null.
void FittedOrNull(JsonWriter& j, const char* key, bool fitted, double v) {
    NumberOrNull(j, key, fitted && !std::isnan(v), v);
}

// What each curve has of its own, in injection order.
void WriteKineticCurves(JsonWriter& j, const KineticRecord& r, bool fitted) {
    std::vector<size_t> order(r.curves.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return r.curves[a].injection < r.curves[b].injection;
    });
    j.Key("curves");
    j.BeginArray();
    for (size_t k : order) {
        const bool f = fitted && k < r.fit.curves.size();
        const CurveTerms terms = f ? r.fit.curves[k] : CurveTerms{};
        j.BeginObject();
        j.Key("injection").Int(r.curves[k].injection);
        FittedOrNull(j, "rmax", f, terms.rmax);
        FittedOrNull(j, "rmaxError", f, terms.rmaxError);
        FittedOrNull(j, "rmax2", f, terms.rmax2);
        FittedOrNull(j, "rmax2Error", f, terms.rmax2Error);
        FittedOrNull(j, "offset", f, terms.offset);
        FittedOrNull(j, "offsetError", f, terms.offsetError);
        FittedOrNull(j, "bulk", f, terms.bulk);
        FittedOrNull(j, "bulkError", f, terms.bulkError);
        FittedOrNull(j, "drift", f, terms.drift);
        FittedOrNull(j, "driftError", f, terms.driftError);
        j.EndObject();
    }
    j.EndArray();
}

void WriteKineticsCell(JsonWriter& j, const Workspace& ws, int fc) {
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("analytes");
    j.BeginArray();
    for (const AnalyteKinetics& k : KineticsResults(ws, fc).analytes) {
        const bool f = k.Fitted();
        const KineticModelFit& fit = k.record.fit;
        const KineticModelInfo& info = KineticModelInfoOf(fit.model);
        j.BeginObject();
        j.Key("analyte").Int(k.analyte);
        j.Key("name").String(k.name);
        // The keys every model has, in the order the 1:1 fit has always
        // written them; a capacity fitted per curve gives the curves' mean
        // and no error.
        FittedOrNull(j, "kon", f, fit.Value("kon"));
        FittedOrNull(j, "koff", f, fit.Value("koff"));
        FittedOrNull(j, "KD", f, fit.KD);
        FittedOrNull(j, "konError", f, fit.Error("kon"));
        FittedOrNull(j, "koffError", f, fit.Error("koff"));
        FittedOrNull(j, "KDError", f, fit.KDError);
        FittedOrNull(j, "rmax", f, fit.Value("rmax"));
        FittedOrNull(j, "rmaxError", f, fit.Error("rmax"));
        FittedOrNull(j, "halfLife", f, fit.HalfLife());
        FittedOrNull(j, "chi2", f, fit.Chi2());
        FittedOrNull(j, "residualSD", f, fit.residualSD);
        // false: the warning on the affinity row; true: an affinity fit
        // whose bound values the model puts at steady state; null: no
        // affinity fit (or no kinetic fit to judge by).
        j.Key("steadyState");
        if (k.affinityFit && k.steadyState != SteadyState::Unknown)
            j.Bool(k.steadyState == SteadyState::Reached);
        else
            j.Null();
        // Then the model and what it has beyond those.
        j.Key("model").String(info.name);
        for (const KineticParameter& p : info.parameters) {
            const std::string key = p.key;
            if (key == "kon" || key == "koff" || key == "rmax") continue;
            FittedOrNull(j, key.c_str(), f, fit.Value(p.key));
            FittedOrNull(j, (key + "Error").c_str(), f, fit.Error(p.key));
        }
        if (info.secondSite) {
            FittedOrNull(j, "KD2", f, fit.KD2);
            FittedOrNull(j, "KD2Error", f, fit.KD2Error);
            FittedOrNull(j, "halfLife2", f, fit.HalfLife2());
        }
        WriteKineticCurves(j, k.record, f);
        j.EndObject();
    }
    j.EndArray();
    j.EndObject();
}

std::string Pad(const std::string& text, size_t width) {
    // Column widths count characters, not bytes ("±" is two bytes).
    size_t chars = 0;
    for (unsigned char c : text)
        chars += (c & 0xC0) != 0x80;
    return text + std::string(width > chars ? width - chars : 0, ' ');
}

void PrintGrid(std::ostream& out, const StringGrid& g) {
    std::vector<size_t> widths(static_cast<size_t>(g.ColCount()), 0);
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < g.ColCount(); ++c) {
            size_t chars = 0;
            for (unsigned char ch : g.Cell(c, r))
                chars += (ch & 0xC0) != 0x80;
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], chars);
        }
    for (int r = 0; r < g.RowCount(); ++r) {
        std::string line;
        for (int c = 0; c < g.ColCount(); ++c)
            line += Pad(g.Cell(c, r), widths[static_cast<size_t>(c)] + 2);
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
}

const char* const kPageNames[PageCount] = {"Data",  "Zero", "Crop",    "Align",
                                           "Ref",   "Dmso", "Blank",   "Compound",
                                           "Bound", "Fit",  "Offrate", "Result"};

// The page that shows a stage.
Page PageOfStage(int stage) {
    static const Page pages[kStageCount] = {PageData,  PageData, PageZero,     PageCrop, PageAlign,
                                            PageRef,   PageDmso, PageBlank,    PageCompound,
                                            PageBound, PageFit,  PageOffrate, PageResult};
    return stage >= 0 && stage < kStageCount ? pages[stage] : PageData;
}

bool AnyKd(const Workspace& ws, int fc) {
    const FlowCellAffinity results = AffinityResults(ws, fc);
    if (!results.HasConstants()) return false;
    for (const AnalyteAffinity& a : results.analytes)
        if (a.HasRecord() && a.site1.kd > 0) return true;
    return false;
}

bool AnyKinetics(const Workspace& ws, int fc) {
    if (!ws.settings.flowCellFit[static_cast<size_t>(fc)].kinFit) return false;
    for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)])
        if (r.fit.fitted) return true;
    return false;
}

bool AnyKoff(const Workspace& ws, int fc) {
    if (!ws.settings.flowCellFit[static_cast<size_t>(fc)].offFit) return false;
    for (const AnalyteOffrate& o : OffrateResults(ws, fc, std::max(0, ws.settings.CompoundUpDown)).analytes)
        if (o.Fitted()) return true;
    return false;
}

} // namespace

SwitchedOn SwitchesOf(const Settings& s) {
    SwitchedOn on;
    on.stage[StageZero] = s.ZeroCheck;
    on.stage[StageCrop] = s.CropCheck;
    on.stage[StageAlign] = s.AlignCheck;
    on.stage[StageRef] = s.RefOn();
    on.stage[StageDmso] = s.DmsoOn();
    on.stage[StageBlank] = s.BlankOn();
    on.stage[StageScale] = s.ScaleCheck || s.DivideMWCheck;
    on.stage[StageBound] = s.BoundCheck;
    for (size_t fc = 1; fc <= 4; ++fc) {
        on.fit[fc] = s.flowCellFit[fc].fit;
        on.offrate[fc] = s.flowCellFit[fc].offFit;
        on.kinetics[fc] = s.flowCellFit[fc].kinFit;
    }
    return on;
}

void Merge(SwitchedOn& into, const SwitchedOn& other) {
    for (size_t k = 0; k < into.stage.size(); ++k) into.stage[k] = into.stage[k] || other.stage[k];
    for (size_t fc = 0; fc < into.fit.size(); ++fc) {
        into.fit[fc] = into.fit[fc] || other.fit[fc];
        into.offrate[fc] = into.offrate[fc] || other.offrate[fc];
        into.kinetics[fc] = into.kinetics[fc] || other.kinetics[fc];
    }
}

std::vector<PanelWarning> PanelWarnings(const Workspace& ws, const SwitchedOn& asked) {
    std::vector<PanelWarning> out;
    const Settings& s = ws.settings;
    for (int page = 0; page < PageCount; ++page) {
        if (page == PageFit || page == PageOffrate) continue; // by flow cell below
        const WarningPanel& w = ws.warnings[static_cast<size_t>(page)];
        if (w.visible && !w.text.empty()) out.push_back({kPageNames[page], 0, w.text});
    }
    for (int fc = 1; fc <= 4; ++fc) {
        const size_t f = static_cast<size_t>(fc);
        if (s.flowCellFit[f].fit || asked.fit[f]) {
            const std::string text = FitWarningFor(ws, fc);
            if (!text.empty()) out.push_back({kPageNames[PageFit], fc, text});
        }
    }
    for (int fc = 1; fc <= 4; ++fc) {
        const size_t f = static_cast<size_t>(fc);
        if (s.flowCellFit[f].offFit || asked.offrate[f] || s.flowCellFit[f].kinFit ||
            asked.kinetics[f]) {
            const std::string text = OffrateWarningFor(ws, fc);
            if (!text.empty()) out.push_back({kPageNames[PageOffrate], fc, text});
        }
    }
    return out;
}

std::vector<EmptyResult> EmptyResults(const Workspace& ws, const SwitchedOn& asked) {
    std::vector<EmptyResult> out;
    const std::vector<PanelWarning> warnings = PanelWarnings(ws, asked);
    auto pageWarning = [&](Page page, int fc) {
        for (const PanelWarning& w : warnings)
            if (w.page == kPageNames[page] && w.flowCell == fc) return w.text;
        return std::string();
    };
    static const char* const stageNames[kStageCount] = {"", "", "Zero", "Crop", "Align", "Ref",
                                                        "Dmso", "Blank", "Scale", "Bound"};
    for (int st = StageZero; st <= StageBound; ++st) {
        if (!asked.stage[static_cast<size_t>(st)] || ws.data.HasStage(st)) continue;
        std::string why = pageWarning(PageOfStage(st), 0);
        if (why.empty() && st == StageBound)
            why = "no sample injection with an analyte and a concentration above 0 outside the "
                  "reference flow cell";
        if (why.empty()) why = "the stage switched itself off or ended the run (see the messages)";
        out.push_back({std::string(stageNames[st]) + " stage", why});
    }
    for (int fc = 1; fc <= 4; ++fc) {
        const size_t f = static_cast<size_t>(fc);
        if (asked.fit[f] && !AnyKd(ws, fc)) {
            std::string why = FitWarningFor(ws, fc);
            if (why.empty()) why = "no analyte has bound values on this flow cell";
            out.push_back({"affinity fit of flow cell " + std::to_string(fc), why});
        }
        if (asked.offrate[f] && !AnyKoff(ws, fc)) {
            std::string why = OffrateWarningFor(ws, fc);
            if (why.empty()) why = "no analyte's dissociation phase could be fitted";
            out.push_back({"off-rate fit of flow cell " + std::to_string(fc), why});
        }
        if (asked.kinetics[f] && !AnyKinetics(ws, fc)) {
            std::string why = OffrateWarningFor(ws, fc);
            if (why.empty())
                why = std::string("no analyte's sensorgrams could be fitted with the ") +
                      KineticModelInfoOf(KineticsResults(ws, fc).model).name + " model";
            out.push_back({"kinetic fit of flow cell " + std::to_string(fc), why});
        }
    }
    return out;
}

void WriteConstantsJson(JsonWriter& j, const Workspace& ws) {
    WriteConstantsJson(j, ws, SwitchesOf(ws.settings));
}

void WriteConstantsJson(JsonWriter& j, const Workspace& ws, const SwitchedOn& asked) {
    WriteConstantsJson(j, ws, asked, {});
}

void WriteConstantsJson(JsonWriter& j, const Workspace& ws, const SwitchedOn& asked,
                        const std::vector<PanelWarning>& leading) {
    const Settings& s = ws.settings;
    j.Key("affinity");
    j.BeginArray();
    // A fit asked for and switched off by a failure keeps its entry, with
    // no constant in it; the warnings say why.
    for (int fc = 1; fc <= 4; ++fc)
        if (s.flowCellFit[static_cast<size_t>(fc)].fit || asked.fit[static_cast<size_t>(fc)])
            WriteAffinityCell(j, ws, fc);
    j.EndArray();
    j.Key("offrate");
    j.BeginArray();
    for (int fc = 1; fc <= 4; ++fc)
        if (s.flowCellFit[static_cast<size_t>(fc)].offFit) WriteOffrateCell(j, ws, fc);
    j.EndArray();
    j.Key("kinetics");
    j.BeginArray();
    for (int fc = 1; fc <= 4; ++fc)
        if (s.flowCellFit[static_cast<size_t>(fc)].kinFit) WriteKineticsCell(j, ws, fc);
    j.EndArray();
    j.Key("warnings");
    j.BeginArray();
    std::vector<PanelWarning> warnings = leading;
    for (PanelWarning& w : PanelWarnings(ws, asked)) warnings.push_back(std::move(w));
    for (const PanelWarning& w : warnings) {
        j.BeginObject();
        j.Key("page").String(w.page);
        j.Key("flowCell");
        if (w.flowCell > 0)
            j.Int(w.flowCell);
        else
            j.Null();
        j.Key("text").String(w.text);
        j.EndObject();
    }
    j.EndArray();
}

void PrintConstantTables(std::ostream& out, const Workspace& ws) {
    PrintConstantTables(out, ws, SwitchesOf(ws.settings));
}

void PrintConstantTables(std::ostream& out, const Workspace& ws, const SwitchedOn& asked) {
    const Settings& s = ws.settings;
    for (const EmptyResult& e : EmptyResults(ws, asked))
        if (e.what.find("fit") != std::string::npos)
            out << "\nNo constants from the " << e.what << ": " << e.why << "\n";
    for (int fc = 1; fc <= 4; ++fc) {
        const auto& cell = s.flowCellFit[static_cast<size_t>(fc)];
        if (!cell.fit) continue;
        out << "\nAffinity, flow cell " << fc;
        if (!Ligand(ws, fc).empty()) out << " (" << Ligand(ws, fc) << ")";
        out << ": Rmax " << RmaxBoxText(ws, fc) << "\n";
        StringGrid g = AffinityTable(ws, fc);
        g.SetCell(2, 0, "KD");
        PrintGrid(out, g);
        const std::string warning = FitWarningFor(ws, fc);
        if (!warning.empty()) out << "Warning: " << warning << "\n";
    }
    for (int fc = 1; fc <= 4; ++fc) {
        if (!s.flowCellFit[static_cast<size_t>(fc)].offFit) continue;
        out << "\nOff-rate, flow cell " << fc;
        if (!Ligand(ws, fc).empty()) out << " (" << Ligand(ws, fc) << ")";
        out << "\n";
        const FlowCellOffrate results = OffrateResults(ws, fc, std::max(0, s.CompoundUpDown));
        StringGrid g(3, static_cast<int>(results.analytes.size()) + 1);
        g.SetCell(0, 0, "Name");
        g.SetCell(1, 0, "Offrate(1/s)");
        g.SetCell(2, 0, "t 1/2");
        for (const AnalyteOffrate& o : results.analytes) {
            g.SetCell(0, o.analyte, OffrateNameText(o));
            g.SetCell(1, o.analyte, OffrateText(o));
            g.SetCell(2, o.analyte, HalfLifeText(o));
        }
        PrintGrid(out, g);
    }
    for (int fc = 1; fc <= 4; ++fc) {
        if (!s.flowCellFit[static_cast<size_t>(fc)].kinFit) continue;
        const FlowCellKinetics results = KineticsResults(ws, fc);
        out << "\nKinetics, flow cell " << fc;
        if (!Ligand(ws, fc).empty()) out << " (" << Ligand(ws, fc) << ")";
        // The 1:1 model goes without saying, as it always has.
        if (results.model != KineticModelId::OneToOne)
            out << ", " << KineticModelInfoOf(results.model).name << " model";
        const KineticRecord* any = nullptr;
        for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)])
            if (!any) any = &r;
        if (any)
            out << ", injection " << FormatPicture(any->window.t0, "0.00") << " to "
                << FormatPicture(any->window.tEnd, "0.00") << " s";
        out << "\n";
        StringGrid g = KineticsGrid(results);
        for (int c = 0; c < g.ColCount(); ++c)
            g.SetCell(c, 0, PlainHeading(g.Cell(c, 0)));
        // Chi^2 beside the table's columns: the residual variance in RU^2.
        g.SetColCount(g.ColCount() + 1);
        const int chi = g.ColCount() - 1;
        g.SetCell(chi, 0, "Chi2");
        for (const AnalyteKinetics& k : results.analytes)
            if (k.Fitted())
                g.SetCell(chi, k.analyte, FormatPicture(k.record.fit.Chi2(), "0.0000"));
        PrintGrid(out, g);
    }
}

} // namespace corvella
