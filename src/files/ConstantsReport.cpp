#include "ConstantsReport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fit/Affinity.h"
#include "pipeline/FitStage.h"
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

void WriteAffinityCell(JsonWriter& j, const Workspace& ws, int fc) {
    const FlowCellAffinity results = AffinityResults(ws, fc);
    const std::vector<ResultColumn> columns = AffinityColumns(results);
    const std::vector<AffinityTableRow> rows = AffinityRows(results);
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("ligand").String(Ligand(ws, fc));
    j.Key("rmax").Number(results.rmax);
    j.Key("rmaxError").Number(results.rmaxError);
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
        const bool has = a.HasRecord();
        const bool two = has && a.twoSites;
        j.BeginObject();
        j.Key("analyte").Int(a.analyte);
        j.Key("name").String(a.name);
        j.Key("points").Int(a.points);
        NumberOrNull(j, "kd", has, a.site1.kd);
        NumberOrNull(j, "kdError", has, a.site1.kdError);
        NumberOrNull(j, "rmax1", has, a.site1.rmax);
        NumberOrNull(j, "rmax1Error", has, a.site1.rmaxError);
        j.Key("twoSites").Bool(two);
        NumberOrNull(j, "kd2", two, a.site2.kd);
        NumberOrNull(j, "kd2Error", two, a.site2.kdError);
        NumberOrNull(j, "rmax2", two, a.site2.rmax);
        NumberOrNull(j, "rmax2Error", two, a.site2.rmaxError);
        // The % bound of the site the table uses, where it is computed.
        const AffinitySite& site = a.BoundSite();
        const bool pb = has && results.percentBound && site.bound == BoundState::Value;
        NumberOrNull(j, "percentBound", pb, site.percentBound);
        NumberOrNull(j, "percentBoundError", pb, site.percentBoundError);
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
        NumberOrNull(j, "koff", o.hasCurve, o.koff);
        NumberOrNull(j, "koffError", o.hasCurve, o.koffError);
        j.Key("koffText").String(OffrateText(o));
        j.Key("halfLifeText").String(HalfLifeText(o));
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

} // namespace

void WriteConstantsJson(JsonWriter& j, const Workspace& ws) {
    const Settings& s = ws.settings;
    j.Key("affinity");
    j.BeginArray();
    for (int fc = 1; fc <= 4; ++fc)
        if (s.flowCellFit[static_cast<size_t>(fc)].fit) WriteAffinityCell(j, ws, fc);
    j.EndArray();
    j.Key("offrate");
    j.BeginArray();
    for (int fc = 1; fc <= 4; ++fc)
        if (s.flowCellFit[static_cast<size_t>(fc)].offFit) WriteOffrateCell(j, ws, fc);
    j.EndArray();
    j.Key("warnings");
    j.BeginArray();
    static const char* const pages[PageCount] = {"Data",  "Zero", "Crop",    "Align",
                                                 "Ref",   "Dmso", "Blank",   "Compound",
                                                 "Bound", "Fit",  "Offrate", "Result"};
    for (int page = 0; page < PageCount; ++page) {
        const WarningPanel& w = ws.warnings[static_cast<size_t>(page)];
        if (!w.visible || w.text.empty()) continue;
        j.BeginObject();
        j.Key("page").String(pages[page]);
        j.Key("text").String(w.text);
        j.EndObject();
    }
    j.EndArray();
}

void PrintConstantTables(std::ostream& out, const Workspace& ws) {
    const Settings& s = ws.settings;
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
}

} // namespace corvella
