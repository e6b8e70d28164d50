#include "ConstantsReport.h"

#include <algorithm>
#include <string>
#include <vector>

#include "fit/Affinity.h"
#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"

namespace corvella {

namespace {

std::string Ligand(const Workspace& ws, int fc) {
    return ws.settings.LigandGrid.Cell(1, fc);
}

std::string AnalyteName(const Workspace& ws, int k) {
    return ws.settings.CompoundGrid.Cell(1, k);
}

void NumberOrNull(JsonWriter& j, const char* key, bool present, double v) {
    j.Key(key);
    if (present)
        j.Number(v);
    else
        j.Null();
}

// Table rows counted by analyte even where a name is empty: a site 2 row is
// marked "#" in column 1.
std::vector<int> AnalyteRows(const StringGrid& g, int k) {
    std::vector<int> rows;
    int analyte = 0;
    for (int r = 1; r < g.RowCount(); ++r) {
        if (g.Cell(1, r) != "#") ++analyte;
        if (analyte == k) rows.push_back(r);
        if (analyte > k) break;
    }
    return rows;
}

void WriteAffinityCell(JsonWriter& j, const Workspace& ws, int fc) {
    const Settings& s = ws.settings;
    const auto& cell = s.flowCellFit[static_cast<size_t>(fc)];
    const CurveSet* st = ws.data.Stage(StageFit);
    const StringGrid table = AffinityTable(ws, fc);
    j.BeginObject();
    j.Key("flowCell").Int(fc);
    j.Key("ligand").String(Ligand(ws, fc));
    j.Key("rmax").Number(cell.rmax);
    j.Key("rmaxError").Number(cell.rmaxError);
    j.Key("rmaxFitted").Bool(cell.rmaxFitted);
    const std::string warning = FitWarningFor(ws, fc);
    j.Key("warning");
    if (warning.empty())
        j.Null();
    else
        j.String(warning);
    j.Key("analytes");
    j.BeginArray();
    const int analytes = std::max(0, s.CompoundUpDown);
    for (int k = 1; k <= analytes; ++k) {
        int first = -1, points = 0;
        if (st)
            for (int r = 0; r < st->Count(); ++r)
                if (st->HideCodes(r)[3] == fc && st->HideCodes(r)[2] == k &&
                    !(st->Flags(r) & flag::HiddenBound)) {
                    if (first < 0) first = r;
                    ++points;
                }
        const bool has = first >= 0;
        const double* t = has ? st->Times(first) : nullptr;
        const double* y = has ? st->Responses(first) : nullptr;
        const bool two = has && (st->HideCodes(first)[fitslot::Kd2Options] & 1);
        j.BeginObject();
        j.Key("analyte").Int(k);
        j.Key("name").String(AnalyteName(ws, k));
        j.Key("points").Int(points);
        NumberOrNull(j, "kd", has, has ? t[1] : 0);
        NumberOrNull(j, "kdError", has, has ? t[2] : 0);
        NumberOrNull(j, "rmax1", has, has ? y[1] : 0);
        NumberOrNull(j, "rmax1Error", has, has ? y[2] : 0);
        j.Key("twoSites").Bool(two);
        NumberOrNull(j, "kd2", two, two ? t[6] : 0);
        NumberOrNull(j, "kd2Error", two, two ? t[7] : 0);
        NumberOrNull(j, "rmax2", two, two ? y[6] : 0);
        NumberOrNull(j, "rmax2Error", two, two ? y[7] : 0);
        // The % bound of the site the table uses, where it is computed.
        const bool second = two && t[1] >= t[6];
        const double shown = has ? (second ? t[5] : t[4]) : 0;
        const bool pb = has && cell.percentBound && shown > 0;
        const double kd = has ? (second ? t[6] : t[1]) : 0;
        const double err = has ? (second ? t[7] : t[2]) : 0;
        NumberOrNull(j, "percentBound", pb, pb ? PercentBound(cell.drug, cell.protein, kd) : 0);
        NumberOrNull(j, "percentBoundError", pb,
                     pb ? PercentBoundError(cell.drug, cell.protein, kd, err) : 0);
        j.Key("cells");
        j.BeginArray();
        for (int r : AnalyteRows(table, k)) {
            j.BeginArray();
            for (int c = 0; c < table.ColCount(); ++c)
                j.String(table.Cell(c, r));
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
    const int analytes = std::max(0, ws.settings.CompoundUpDown);
    for (int k = 1; k <= analytes; ++k) {
        double koff = 0, error = 0;
        const bool has = OffrateOf(ws, fc, k, koff, error);
        std::string koffText, halfLife;
        OffrateTexts(ws, fc, k, koffText, halfLife);
        j.BeginObject();
        j.Key("analyte").Int(k);
        j.Key("name").String(AnalyteName(ws, k));
        NumberOrNull(j, "koff", has, koff);
        NumberOrNull(j, "koffError", has, error);
        j.Key("koffText").String(koffText);
        j.Key("halfLifeText").String(halfLife);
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
        const int analytes = std::max(0, s.CompoundUpDown);
        StringGrid g(3, analytes + 1);
        g.SetCell(0, 0, "Name");
        g.SetCell(1, 0, "Offrate(1/s)");
        g.SetCell(2, 0, "t 1/2");
        for (int k = 1; k <= analytes; ++k) {
            std::string name = AnalyteName(ws, k), a, b;
            if (name.empty()) name = "Analyte " + std::to_string(k);
            OffrateTexts(ws, fc, k, a, b);
            g.SetCell(0, k, name);
            g.SetCell(1, k, a);
            g.SetCell(2, k, b);
        }
        PrintGrid(out, g);
    }
}

} // namespace corvella
