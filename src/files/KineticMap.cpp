/*
 * Builds the kinetic map's points from each kinetics-fitted flow cell's records, keeping only
 * converged fits whose kon and koff are positive and finite, and formats them for legends, KD-line
 * labels and a tab-separated export. KineticMapPoints fills points flow cell by flow cell in
 * ascending order, and KineticMapFlowCells relies on that order to list each cell once.
 * WriteKineticMapTable formats the points, and ExportKineticMapToFile wraps it in the same
 * consent-then-replace file write other exports use.
 */
#include "files/KineticMap.h"

#include <cmath>
#include <sstream>

#include "data/NumberFormat.h"
#include "data/Messages.h"
#include "files/SafeWrite.h"

namespace corvella {

namespace {

// NaN and infinity fail isfinite, so only values a log axis can place pass.
bool Positive(double v) {
    return std::isfinite(v) && v > 0;
}

// A key the quality holds no interval for yields a default-constructed interval rather than a
// null.
ConfidenceInterval IntervalOf(const KineticQuality& q, const char* key) {
    const ConfidenceInterval* ci = q.Interval(key);
    return ci ? *ci : ConfidenceInterval{};
}

// A number of the table: five significant digits in exponent form, which
// every spreadsheet reads back; an open side or a missing value is empty.
std::string Cell(double v) {
    return std::isfinite(v) ? FormatExponent(v, 5) : std::string();
}

// Tabs and line breaks in a name would shift the table's columns.
std::string TableText(const std::string& s) {
    std::string out = s;
    for (char& c : out)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return out;
}

} // namespace

std::string KineticMapPoint::Label() const {
    return name.empty() ? "Analyte " + std::to_string(analyte) : name;
}

std::vector<KineticMapPoint> KineticMapPoints(const Workspace& ws) {
    std::vector<KineticMapPoint> points;
    const Settings& s = ws.settings;
    // A negative analyte count becomes 0, so no analyte is visited and byAnalyte holds only the
    // unused slot 0.
    const int analytes = std::max(0, s.CompoundUpDown);
    for (int fc = 1; fc <= 4; ++fc) {
        if (!s.flowCellFit[static_cast<size_t>(fc)].kinFit) continue;
        // A flow cell's records come in the stage's order; the map lists
        // them by analyte, as the Kinetics table does.
        std::vector<const KineticRecord*> byAnalyte(static_cast<size_t>(analytes) + 1, nullptr);
        // A later record for the same analyte overwrites an earlier one, so the last one wins;
        // records outside 1..analytes are ignored.
        for (const KineticRecord& r : ws.kinetics[static_cast<size_t>(fc)])
            if (r.analyte >= 1 && r.analyte <= analytes) byAnalyte[static_cast<size_t>(r.analyte)] = &r;
        for (int a = 1; a <= analytes; ++a) {
            const KineticRecord* r = byAnalyte[static_cast<size_t>(a)];
            if (!r || !r->fit.fitted) continue;
            const double ka = r->fit.Value("kon"), kd = r->fit.Value("koff");
            if (!Positive(ka) || !Positive(kd)) continue;
            KineticMapPoint p;
            p.flowCell = fc;
            p.analyte = a;
            p.name = s.CompoundGrid.Cell(1, a);
            p.ka = ka;
            p.kd = kd;
            // KD falls back to kd / ka when the model's KD is not positive and finite: ka 1e5 and
            // kd 1e-3 give 1e-8 M.
            p.KD = Positive(r->fit.KD) ? r->fit.KD : kd / ka;
            p.kaCi = IntervalOf(r->quality, "kon");
            p.kdCi = IntervalOf(r->quality, "koff");
            p.KDCi = IntervalOf(r->quality, "KD");
            // Any flag at all marks the point; which flag is not kept.
            p.flagged = !r->quality.flags.empty();
            points.push_back(std::move(p));
        }
    }
    return points;
}

std::vector<int> KineticMapFlowCells(const std::vector<KineticMapPoint>& points) {
    std::vector<int> cells;
    for (const KineticMapPoint& p : points)
        if (cells.empty() || cells.back() != p.flowCell) cells.push_back(p.flowCell);
    return cells;
}

bool KineticMapShown(const Workspace& ws) {
    if (!ws.loaded) return false;
    for (int fc = 1; fc <= 4; ++fc)
        if (ws.settings.flowCellFit[static_cast<size_t>(fc)].kinFit) return true;
    return false;
}

std::string KineticMapFlowCellName(const Workspace& ws, int flowCell) {
    // As the plots of a flow cell are titled: its ligand, else its number.
    const std::string& ligand =
        flowCell >= 1 && flowCell <= 4 ? ws.settings.LigandGrid.Cell(1, flowCell) : std::string();
    return ligand.empty() ? "Flow Cell " + std::to_string(flowCell) : ligand;
}

std::string KineticMapKdLabel(int decade) {
    // The units of ConcentrationText, a thousandfold apart from pM up.
    static constexpr const char* kUnits[] = {"pM", "nM", "\u00b5M", "mM"};
    // Below a picomolar no unit fits: -13 gives "1e-13 M".
    if (decade < -12) return "1e" + std::to_string(decade) + " M";
    if (decade >= 0) {
        std::string ones = "1";
        // The zeros are capped at 20; only decades 0 to 3 use them ("1 M" to "1000 M"), and 4 up
        // gives "1e4 M" and so on.
        for (int i = 0; i < decade && i < 20; ++i) ones += '0';
        return decade <= 3 ? ones + " M" : "1e" + std::to_string(decade) + " M";
    }
    // For -12..-1, (decade + 12) picks unit and multiplier: -8 gives 4, unit 1 and within 1, so
    // "10 nM"; -1 gives 11, so "100 mM".
    const int unit = (decade + 12) / 3;     // 0 pM .. 3 mM
    const int within = (decade + 12) % 3;   // 1, 10, 100
    static constexpr const char* kScale[] = {"1", "10", "100"};
    return std::string(kScale[within]) + " " + kUnits[unit];
}

void WriteKineticMapTable(std::ostream& out, const std::vector<KineticMapPoint>& points) {
    out << "analyte\tname\tflow cell\tka\tkd\tKD\tka low\tka high\tkd low\tkd high\tKD low\tKD high\n";
    for (const KineticMapPoint& p : points) {
        out << p.analyte << '\t' << TableText(p.name) << '\t' << p.flowCell << '\t' << Cell(p.ka) << '\t'
            << Cell(p.kd) << '\t' << Cell(p.KD);
        // Each interval adds a low and a high cell, so every row has twelve cells matching the
        // heading.
        for (const ConfidenceInterval* ci : {&p.kaCi, &p.kdCi, &p.KDCi})
            out << '\t' << Cell(ci->low) << '\t' << Cell(ci->high);
        out << '\n';
    }
}

bool ExportKineticMapToFile(Workspace& ws, const std::vector<KineticMapPoint>& points,
                            const std::string& path) {
    // A refused replacement returns false before anything is written.
    if (!MayReplace(path, SaveKind::Export, ws.messages)) return false;
    WriteFailure failure;
    if (ReplaceFileWith(path, [&](std::ostream& out) { WriteKineticMapTable(out, points); }, failure))
        return true;
    // The failure ReplaceFileWith reported becomes the warning's text.
    ShowMessage(ws.messages, SaveFailureText(path, failure), "Save Error", MessageIcon::Warning);
    return false;
}

} // namespace corvella
