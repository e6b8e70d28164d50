/*
 * Builds a workspace's constants report in three forms: a JSON document, plain-text tables for a
 * terminal, and tab-separated rows with one row per analyte and flow cell. Each fitted value is
 * turned into a ReportedConstant, whose present, held and hasError flags decide whether a number,
 * a null or an empty cell is written. A SwitchedOn set, taken from the settings and possibly
 * merged with what a caller asked for, decides which affinity entries appear and which warnings
 * and empty-result explanations are gathered. Off-rate and kinetics entries follow the settings
 * alone. Warnings come from the page panels and from the per-flow-cell fit and off-rate texts,
 * optionally preceded by a caller's list.
 */
#include "ConstantsReport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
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

// Reads column 1 at row fc of the ligand grid, so flow cells 1 to 4 take rows 1 to 4.
std::string Ligand(const Workspace& ws, int fc) {
    return ws.settings.LigandGrid.Cell(1, fc);
}

// The caller decides presence, so a NaN must be screened out before this call (FittedOrNull does
// that); otherwise it would reach the writer as a number.
void NumberOrNull(JsonWriter& j, const char* key, bool present, double v) {
    j.Key(key);
    if (present)
        j.Number(v);
    else
        j.Null();
}

// A fitted parameter: its value and its standard error. A held one (the fit
// did not move it) has its value and no error; where there is no value
// there is neither.
ReportedConstant Parameter(bool present, bool held, double value, double error) {
    ReportedConstant c;
    c.present = present;
    // A held flag counts only when there is a value, and held excludes an error. For example,
    // present with held gives a value with no error, while absent gives neither flag. The stored
    // value and error are then ignored by every writer.
    c.held = present && held;
    c.value = value;
    c.hasError = present && !held;
    c.error = error;
    return c;
}

// "<key>": value, "<key>Error": its standard error, "<key>Held": false; a
// held one: its value, a null error and "<key>Held": true. Where there is no
// value all three are null.
void WriteParameter(JsonWriter& j, const std::string& key, const ReportedConstant& c) {
    // The error key is written as a number only when hasError is set, so a held value gets a null
    // error. The Held key is null, not false, when there is no value.
    NumberOrNull(j, key.c_str(), c.present, c.value);
    NumberOrNull(j, (key + "Error").c_str(), c.hasError, c.error);
    j.Key(key + "Held");
    if (c.present)
        j.Bool(c.held);
    else
        j.Null();
}

// What the report gives of an analyte's affinity fit.
struct ReportedAffinity {
    ReportedConstant kd, rmax1, kd2, rmax2;
};

ReportedAffinity ReportedAffinityOf(const FlowCellAffinity& results, const AnalyteAffinity& a) {
    // A fit switched off, or one that failed, has no constant to report.
    const bool has = results.HasConstants() && a.HasRecord();
    // Taking HasRecord here means an analyte without a record never claims a second site, even if
    // twoSites is set.
    const bool two = a.HasRecord() && a.twoSites;
    return {Parameter(has, a.site1.kdHeld, a.site1.kd, a.site1.kdError),
            Parameter(has, a.site1.rmaxHeld, a.site1.rmax, a.site1.rmaxError),
            Parameter(has && two, a.site2.kdHeld, a.site2.kd, a.site2.kdError),
            Parameter(has && two, a.site2.rmaxHeld, a.site2.rmax, a.site2.rmaxError)};
}

// An analyte's off-rate: a fit that was not made or failed leaves no rate,
// not a rate of 0.
ReportedConstant OffrateKoff(const AnalyteOffrate& o) {
    // The braces follow the member order that KineticConstant also uses: present, value, held,
    // hasError, error. An off-rate is never held, and its error is present exactly when its rate
    // is.
    const bool fitted = o.hasCurve && o.Fitted();
    return {fitted, o.koff, false, fitted, o.koffError};
}

// A kinetic constant the fit may leave out (NaN: not fitted), with its
// error, which the fit may leave out on its own.
ReportedConstant KineticConstant(bool fitted, double value, double error) {
    // Value and error are screened separately. For example, fitted with kon 1e5 and a NaN error
    // gives a kon with no error, and a NaN kon gives neither.
    return {fitted && !std::isnan(value), value, false, fitted && !std::isnan(error), error};
}

struct ReportedKinetics {
    ReportedConstant kon, koff, KD, rmax;
};

// The keys every kinetic model has; a capacity fitted per curve gives the
// curves' mean and no error.
ReportedKinetics ReportedKineticsOf(const AnalyteKinetics& k) {
    // KD comes from the fit's own KD and KDError fields, not from the keyed parameter lookup that
    // kon, koff and rmax use.
    const bool f = k.Fitted();
    const KineticModelFit& fit = k.record.fit;
    return {KineticConstant(f, fit.Value("kon"), fit.Error("kon")),
            KineticConstant(f, fit.Value("koff"), fit.Error("koff")),
            KineticConstant(f, fit.KD, fit.KDError),
            KineticConstant(f, fit.Value("rmax"), fit.Error("rmax"))};
}

// "<key>": [low, high], a side that is not bounded null; null for a
// parameter the fit held or does not have.
void WriteInterval(JsonWriter& j, const char* key, const ProfiledInterval& p) {
    j.Key(key);
    // A parameter that is not fitted gets a single null, not an array of two nulls.
    if (!p.fitted) {
        j.Null();
        return;
    }
    j.BeginArray();
    // A non-finite bound is written as null. For example, low 1e-9 with an infinite high gives
    // [1e-9, null].
    for (double bound : {p.ci.low, p.ci.high})
        if (std::isfinite(bound))
            j.Number(bound);
        else
            j.Null();
    j.EndArray();
}

void WriteAffinityIntervals(JsonWriter& j, const AnalyteIntervals& ci) {
    j.Key("ci95");
    j.BeginObject();
    WriteInterval(j, "kd", ci.kd);
    WriteInterval(j, "kd2", ci.kd2);
    WriteInterval(j, "rmax1", ci.rmax1);
    WriteInterval(j, "rmax2", ci.rmax2);
    j.EndObject();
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
    // The capacity is held when the results did not fit it. A fixed Rmax is then written with its
    // value, a null error and rmaxHeld true; with no constants at all, all three are null.
    WriteParameter(j, "rmax", Parameter(constants, !results.rmaxFitted, results.rmax, results.rmaxError));
    j.Key("rmaxFitted").Bool(results.rmaxFitted);
    WriteInterval(j, "rmaxCi95", results.rmaxCi95);
    const std::string warning = FitWarningFor(ws, fc);
    j.Key("warning");
    if (warning.empty())
        j.Null();
    else
        j.String(warning);
    j.Key("analytes");
    j.BeginArray();
    for (const AnalyteAffinity& a : results.analytes) {
        // Uses the same rules as ReportedAffinityOf; has and two are kept here to drive the
        // twoSites flag, percentBound and steadyState.
        const bool has = constants && a.HasRecord();
        const bool two = a.HasRecord() && a.twoSites;
        const ReportedAffinity values = ReportedAffinityOf(results, a);
        j.BeginObject();
        j.Key("analyte").Int(a.analyte);
        j.Key("name").String(a.name);
        j.Key("points").Int(a.points);
        WriteParameter(j, "kd", values.kd);
        WriteParameter(j, "rmax1", values.rmax1);
        j.Key("twoSites").Bool(two);
        WriteParameter(j, "kd2", values.kd2);
        WriteParameter(j, "rmax2", values.rmax2);
        WriteAffinityIntervals(j, a.ci95);
        // The % bound of the site the table uses, where it is computed; from
        // a held KD it has no error.
        const AffinitySite& site = a.BoundSite();
        // The percentage needs reported constants, the analyte's record, percent-bound output
        // switched on in the results, and a computed bound state on the site the table uses.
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
        // Only this analyte's table rows are written, as one array of texts per row. row.site2
        // picks the site the texts describe, so a two-site analyte can have two arrays.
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
    // A negative CompoundUpDown is passed as 0. The same clamp is used wherever off-rate results
    // are read in this file.
    const FlowCellOffrate results = OffrateResults(ws, fc, std::max(0, ws.settings.CompoundUpDown));
    for (const AnalyteOffrate& o : results.analytes) {
        j.BeginObject();
        j.Key("analyte").Int(o.analyte);
        j.Key("name").String(o.name);
        const ReportedConstant koff = OffrateKoff(o);
        NumberOrNull(j, "koff", koff.present, koff.value);
        NumberOrNull(j, "koffError", koff.hasError, koff.error);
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
    // The indices are stable-sorted by injection so that records sharing an injection keep their
    // stored order. Each index still addresses r.curves and r.fit.curves in parallel.
    std::vector<size_t> order(r.curves.size());
    for (size_t k = 0; k < order.size(); ++k)
        order[k] = k;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return r.curves[a].injection < r.curves[b].injection;
    });
    j.Key("curves");
    j.BeginArray();
    for (size_t k : order) {
        // A curve beyond the fit's curve terms is treated as not fitted, so it writes nulls
        // instead of reading past the end. The default CurveTerms is never written as numbers.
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

// "singleCycle", and a titration's profile: its injections' starts (s), the
// contact time (s), the first curve's concentrations (M) and whether the
// model has each injection reach steady state (null when nothing was fitted).
void WriteTitration(JsonWriter& j, const KineticRecord& r, bool fitted) {
    j.Key("singleCycle").Bool(r.singleCycle);
    if (!r.singleCycle) return;
    auto numbers = [&](const char* key, const std::vector<double>& values) {
        j.Key(key);
        j.BeginArray();
        for (double v : values) j.Number(v);
        j.EndArray();
    };
    numbers("starts", r.injectionStarts);
    j.Key("contact").Number(r.contact);
    numbers("concentrations", r.injectionConcs);
    j.Key("steadyStatePerInjection");
    // Per-injection steady state is given only when there is exactly one flag for each injection
    // start; otherwise it is null.
    if (!fitted || r.steadyPerInjection.size() != r.injectionStarts.size()) {
        j.Null();
        return;
    }
    j.BeginArray();
    for (bool reached : r.steadyPerInjection) j.Bool(reached);
    j.EndArray();
}

// "quality": t values, 95 % intervals, correlations and flags (null when
// nothing was fitted); an open side of an interval, and a t value or a
// correlation without a variance, are null.
void WriteQuality(JsonWriter& j, const KineticQuality& q, bool fitted) {
    j.Key("quality");
    // A fit that was never assessed writes null, the same as no fit at all.
    if (!fitted || !q.assessed) {
        j.Null();
        return;
    }
    // Writes NaN and infinities as null, because JSON has no literal for them.
    auto number = [&](double v) {
        if (std::isfinite(v))
            j.Number(v);
        else
            j.Null();
    };
    j.BeginObject();
    j.Key("parameters");
    j.BeginArray();
    for (const std::string& p : q.parameters) j.String(p);
    j.EndArray();
    j.Key("tValues");
    j.BeginObject();
    for (const KeyedValue& t : q.tValues) {
        j.Key(t.key);
        number(t.value);
    }
    j.EndObject();
    j.Key("ci95");
    j.BeginObject();
    for (const KeyedInterval& k : q.ci95) {
        j.Key(k.key);
        j.BeginArray();
        number(k.ci.low);
        number(k.ci.high);
        j.EndArray();
    }
    j.EndObject();
    j.Key("correlation");
    j.BeginArray();
    for (const std::vector<double>& row : q.correlation) {
        j.BeginArray();
        for (double v : row) number(v);
        j.EndArray();
    }
    j.EndArray();
    j.Key("flags");
    j.BeginArray();
    for (const std::string& f : q.flags) j.String(f);
    j.EndArray();
    j.EndObject();
}

void WriteKineticsCell(JsonWriter& j, const Workspace& ws, int fc) {
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("analytes");
    j.BeginArray();
    for (const AnalyteKinetics& k : KineticsResults(ws, fc).analytes) {
        const bool f = k.Fitted();
        const KineticModelFit& fit = k.record.fit;
        // The model's description lists its parameters and whether it has a second site. Both are
        // used below to add the keys that go beyond the common four.
        const KineticModelInfo& info = KineticModelInfoOf(fit.model);
        j.BeginObject();
        j.Key("analyte").Int(k.analyte);
        j.Key("name").String(k.name);
        // The keys every model has, in the order the 1:1 fit has always
        // written them.
        const ReportedKinetics values = ReportedKineticsOf(k);
        NumberOrNull(j, "kon", values.kon.present, values.kon.value);
        NumberOrNull(j, "koff", values.koff.present, values.koff.value);
        NumberOrNull(j, "KD", values.KD.present, values.KD.value);
        NumberOrNull(j, "konError", values.kon.hasError, values.kon.error);
        NumberOrNull(j, "koffError", values.koff.hasError, values.koff.error);
        NumberOrNull(j, "KDError", values.KD.hasError, values.KD.error);
        NumberOrNull(j, "rmax", values.rmax.present, values.rmax.value);
        NumberOrNull(j, "rmaxError", values.rmax.hasError, values.rmax.error);
        FittedOrNull(j, "halfLife", f, fit.HalfLife());
        FittedOrNull(j, "chi2", f, fit.Chi2());
        FittedOrNull(j, "residualSD", f, fit.residualSD);
        // false: the warning on the affinity row; true: an affinity fit
        // whose bound values the model puts at steady state; null: no
        // affinity fit (or no kinetic fit to judge by).
        j.Key("steadyState");
        // The steady-state flag needs both an affinity fit on the analyte and a known state.
        // Reached writes true and any other known state writes false.
        if (k.affinityFit && k.steadyState != SteadyState::Unknown)
            j.Bool(k.steadyState == SteadyState::Reached);
        else
            j.Null();
        // Then the model and what it has beyond those.
        j.Key("model").String(info.name);
        for (const KineticParameter& p : info.parameters) {
            const std::string key = p.key;
            // These three keys were already written above with the common keys, so they are
            // skipped to avoid duplicate JSON keys.
            if (key == "kon" || key == "koff" || key == "rmax") continue;
            FittedOrNull(j, key.c_str(), f, fit.Value(p.key));
            FittedOrNull(j, (key + "Error").c_str(), f, fit.Error(p.key));
        }
        if (info.secondSite) {
            FittedOrNull(j, "KD2", f, fit.KD2);
            FittedOrNull(j, "KD2Error", f, fit.KD2Error);
            // The second-site keys appear only for models that have a second site, so the object's
            // shape depends on the model.
            FittedOrNull(j, "halfLife2", f, fit.HalfLife2());
        }
        WriteQuality(j, k.record.quality, f);
        WriteTitration(j, k.record, f);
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
    // Each column's width is the widest cell it holds, in characters, measured the same way as Pad
    // does.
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
        // The padding after the last non-empty cell is trimmed, so lines carry no trailing spaces.
        while (!line.empty() && line.back() == ' ')
            line.pop_back();
        out << line << "\n";
    }
}

// Indexed by Page. Warnings carry these texts as their page, and EmptyResults finds a page's
// warning by comparing against them.
const char* const kPageNames[PageCount] = {"Data",  "Zero", "Crop",    "Align",
                                           "Ref",   "Dmso", "Blank",   "Compound",
                                           "Bound", "Fit",  "Offrate", "Result"};

// The page that shows a stage.
Page PageOfStage(int stage) {
    // Stages 0 and 1 both show on the Data page, and the rest follow in order one page per stage.
    // An index outside the table also falls back to the Data page.
    static const Page pages[kStageCount] = {PageData,  PageData, PageZero,     PageCrop, PageAlign,
                                            PageRef,   PageDmso, PageBlank,    PageCompound,
                                            PageBound, PageFit,  PageOffrate, PageResult};
    return stage >= 0 && stage < kStageCount ? pages[stage] : PageData;
}

// Only a site-1 KD above 0 counts, so a record whose KD is 0 or negative does not count as a
// result.
bool AnyKd(const Workspace& ws, int fc) {
    const FlowCellAffinity results = AffinityResults(ws, fc);
    if (!results.HasConstants()) return false;
    for (const AnalyteAffinity& a : results.analytes)
        if (a.HasRecord() && a.site1.kd > 0) return true;
    return false;
}

bool AnyKinetics(const Workspace& ws, int fc) {
    // The kinetics switch must be on in the settings. A fitted record left over from a fit that is
    // now switched off does not count.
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

// Only flow cells 1 to 4 are set, so index 0 keeps its default. The scale stage counts as on when
// either scaling or dividing by molecular weight is checked.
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

// Takes the element-wise OR of the two sets, using the sizes of into for both.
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
        // Panel warnings carry flow cell 0. The Fit and Offrate panels are skipped here because
        // their texts are taken per flow cell below.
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
        // The off-rate warning text covers both the off-rate and the kinetic fit. It is included
        // when either one is on in the settings or was asked for.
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
    // Warnings are gathered once and looked up by page name and flow cell. A stage's reason uses
    // flow cell 0, which only panel warnings carry.
    const std::vector<PanelWarning> warnings = PanelWarnings(ws, asked);
    auto pageWarning = [&](Page page, int fc) {
        for (const PanelWarning& w : warnings)
            if (w.page == kPageNames[page] && w.flowCell == fc) return w.text;
        return std::string();
    };
    // Listed by stage position, matching PageOfStage's table. Only the entries from StageZero to
    // StageBound are read by the loop below.
    static const char* const stageNames[kStageCount] = {"", "", "Zero", "Crop", "Align", "Ref",
                                                        "Dmso", "Blank", "Scale", "Bound"};
    for (int st = StageZero; st <= StageBound; ++st) {
        // A stage is reported as empty only when it was asked for and the data set holds nothing
        // for it. A stage that was not asked for is never listed.
        if (!asked.stage[static_cast<size_t>(st)] || ws.data.HasStage(st)) continue;
        std::string why = pageWarning(PageOfStage(st), 0);
        if (why.empty() && st == StageBound)
            why = "no sample injection with an analyte and a concentration above 0 outside the "
                  "reference flow cell";
        // When no specific reason is found, the fallback points to the messages the run already
        // showed.
        if (why.empty()) why = "the stage switched itself off or ended the run (see the messages)";
        out.push_back({std::string(stageNames[st]) + " stage", why});
    }
    for (int fc = 1; fc <= 4; ++fc) {
        const size_t f = static_cast<size_t>(fc);
        // An affinity fit counts as empty when no analyte has a positive KD. The fit warning is
        // the reason, or a generic one when that warning is empty.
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
            // A kinetic fit's reason also comes from the off-rate warning, since the two fits
            // share that panel.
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
    // Without an explicit request, the switches come from the workspace's own settings.
    WriteConstantsJson(j, ws, SwitchesOf(ws.settings));
}

void WriteConstantsJson(JsonWriter& j, const Workspace& ws, const SwitchedOn& asked) {
    // Same as the fuller overload, but with no leading warnings.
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
    // The caller's leading warnings come first, followed by the panel and per-flow-cell warnings
    // in the order PanelWarnings gives them.
    std::vector<PanelWarning> warnings = leading;
    for (PanelWarning& w : PanelWarnings(ws, asked)) warnings.push_back(std::move(w));
    for (const PanelWarning& w : warnings) {
        j.BeginObject();
        j.Key("page").String(w.page);
        j.Key("flowCell");
        // Flow cell 0 marks a page-wide warning, which is written as null.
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
    // Only fit entries are printed, because each of their names contains "fit"; stage entries such
    // as "Bound stage" are left out.
    for (const EmptyResult& e : EmptyResults(ws, asked))
        if (e.what.find("fit") != std::string::npos)
            out << "\nNo constants from the " << e.what << ": " << e.why << "\n";
    for (int fc = 1; fc <= 4; ++fc) {
        const auto& cell = s.flowCellFit[static_cast<size_t>(fc)];
        // A table is printed only when the settings switch the fit on. A fit that was only asked
        // for gets just the line above.
        if (!cell.fit) continue;
        out << "\nAffinity, flow cell " << fc;
        if (!Ligand(ws, fc).empty()) out << " (" << Ligand(ws, fc) << ")";
        out << ": Rmax " << RmaxBoxText(ws, fc) << "\n";
        StringGrid g = AffinityTable(ws, fc);
        // The KD heading in column 2 replaces the text that AffinityTable put there.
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
        // Row 0 holds the headings, and each analyte writes to the row of its own number rather
        // than to the next free row.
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
        // The first record of the flow cell supplies the injection window shown in the heading.
        // Later records are ignored.
        const KineticRecord* any = nullptr;
        for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)])
            if (!any) any = &r;
        if (any)
            out << ", injection " << FormatPicture(any->window.t0, "0.00") << " to "
                << FormatPicture(any->window.tEnd, "0.00") << " s";
        out << "\n";
        StringGrid g = KineticsGrid(results);
        // Every heading is passed through PlainHeading before printing.
        for (int c = 0; c < g.ColCount(); ++c)
            g.SetCell(c, 0, PlainHeading(g.Cell(c, 0)));
        // Chi^2 beside the table's columns: the residual variance in RU^2.
        g.SetColCount(g.ColCount() + 1);
        // The new column is the last one. Analytes that were not fitted leave their Chi2 cell
        // empty.
        const int chi = g.ColCount() - 1;
        g.SetCell(chi, 0, "Chi2");
        for (const AnalyteKinetics& k : results.analytes)
            if (k.Fitted())
                g.SetCell(chi, k.analyte, FormatPicture(k.record.fit.Chi2(), "0.0000"));
        PrintGrid(out, g);
    }
}

std::vector<ConstantsRow> ConstantsRows(const Workspace& ws, const SwitchedOn& asked,
                                        const std::vector<PanelWarning>& leading) {
    const Settings& s = ws.settings;
    std::vector<PanelWarning> warnings = leading;
    for (PanelWarning& w : PanelWarnings(ws, asked)) warnings.push_back(std::move(w));
    // For a flow cell this keeps page-wide warnings (flow cell 0) and that flow cell's own. With
    // fc 0 every warning is kept.
    auto texts = [&](int fc) {
        std::vector<std::string> out;
        for (const PanelWarning& w : warnings)
            if (fc == 0 || w.flowCell == 0 || w.flowCell == fc) out.push_back(w.text);
        return out;
    };
    std::vector<ConstantsRow> rows;
    for (int fc = 1; fc <= 4; ++fc) {
        const size_t f = static_cast<size_t>(fc);
        // The entries the JSON report has for the flow cell.
        const bool affinity = s.flowCellFit[f].fit || asked.fit[f];
        const bool offrate = s.flowCellFit[f].offFit;
        const bool kinetics = s.flowCellFit[f].kinFit;
        if (!affinity && !offrate && !kinetics) continue;
        // Keyed by analyte number, so each flow cell's rows come out in ascending analyte order
        // whichever fit listed them first.
        std::map<int, ConstantsRow> byAnalyte;
        auto row = [&](int analyte, const std::string& name) -> ConstantsRow& {
            // The first result that names an analyte creates its row and fixes its name. Later
            // results only fill in their own constants.
            auto [at, added] = byAnalyte.try_emplace(analyte);
            if (added) {
                at->second.flowCell = fc;
                at->second.analyte = analyte;
                at->second.name = name;
            }
            return at->second;
        };
        if (affinity) {
            const FlowCellAffinity results = AffinityResults(ws, fc);
            for (const AnalyteAffinity& a : results.analytes) {
                const ReportedAffinity values = ReportedAffinityOf(results, a);
                ConstantsRow& r = row(a.analyte, a.name);
                r.kd = values.kd;
                r.rmax = values.rmax1;
            }
        }
        if (offrate)
            for (const AnalyteOffrate& o : OffrateResults(ws, fc, std::max(0, s.CompoundUpDown)).analytes)
                row(o.analyte, o.name).koff = OffrateKoff(o);
        if (kinetics)
            for (const AnalyteKinetics& k : KineticsResults(ws, fc).analytes) {
                const ReportedKinetics values = ReportedKineticsOf(k);
                ConstantsRow& r = row(k.analyte, k.name);
                r.kon = values.kon;
                r.kineticKD = values.KD;
                // A kinetic koff fills the column only when the off-rate fit is off, and a kinetic
                // rmax only when the affinity fit is off. Otherwise the dedicated fit's value is
                // kept.
                if (!offrate) r.koff = values.koff;
                if (!affinity) r.rmax = values.rmax;
            }
        // A flow cell that has entries but no analytes still gets one row, with analyte 0 and an
        // empty name, to carry its warnings.
        if (byAnalyte.empty()) row(0, "");
        for (auto& [analyte, r] : byAnalyte) {
            r.warnings = texts(fc);
            rows.push_back(std::move(r));
        }
    }
    // When no flow cell has any entry, a single blank row carries every warning.
    if (rows.empty()) {
        rows.emplace_back();
        rows.back().warnings = texts(0);
    }
    return rows;
}

// Has 15 columns: file, flow cell, analyte and name, five value and error pairs, then warnings.
// The row writers below keep this order.
const char* const kConstantsTableHeader =
    "file\tflowCell\tanalyte\tname\tKD\tKDError\trmax\trmaxError\tkoff\tkoffError\tkon\tkonError\t"
    "kineticKD\tkineticKDError\twarnings";

namespace {

// A text in one cell: tabs and line ends would break the table's shape.
std::string CellText(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

std::string Joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const std::string& t : texts) {
        // Warnings are joined with "; " and then cleaned as a single cell.
        if (!out.empty()) out += "; ";
        out += t;
    }
    return CellText(out);
}

std::string NumberCell(bool present, double v) {
    // Missing and non-finite values become empty cells. Otherwise "%.6g" keeps six significant
    // digits, so 1.23456789e-9 becomes 1.23457e-09.
    if (!present || !std::isfinite(v)) return {};
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.6g", v);
    return buf;
}

// The value and its error; a held value was not fitted, and an error below
// zero marks one the fit could not estimate.
void ConstantCells(std::ostream& out, const ReportedConstant& c) {
    // A held value leaves both cells empty, unlike the JSON report, which writes its value. An
    // error below zero also leaves the error cell empty.
    out << '\t' << NumberCell(c.present && !c.held, c.value) << '\t'
        << NumberCell(c.present && !c.held && c.hasError && c.error >= 0, c.error);
}

} // namespace

void WriteConstantsTableRow(std::ostream& out, const std::string& file, const ConstantsRow& row) {
    out << CellText(file) << '\t';
    // Flow cell 0 and analyte 0, from the placeholder rows of ConstantsRows, are written as empty
    // cells.
    if (row.flowCell > 0) out << row.flowCell;
    out << '\t';
    if (row.analyte > 0) out << row.analyte;
    out << '\t' << CellText(row.name);
    ConstantCells(out, row.kd);
    ConstantCells(out, row.rmax);
    ConstantCells(out, row.koff);
    ConstantCells(out, row.kon);
    ConstantCells(out, row.kineticKD);
    // The warnings cell is the fifteenth column, after the name and the ten constant cells.
    out << '\t' << Joined(row.warnings) << '\n';
}

void WriteConstantsTableFailure(std::ostream& out, const std::string& file, const std::string& why) {
    // Fourteen tabs put the reason in the warnings column, so a failed file still has all fifteen
    // columns.
    out << CellText(file) << std::string(14, '\t') << CellText(why) << '\n';
}

} // namespace corvella
