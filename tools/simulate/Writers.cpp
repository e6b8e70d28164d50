// The file layouts: the six text tables and the two generations of run file.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "CompoundWriter.h"
#include "Simulator.h"
#include "TextNumbers.h"

namespace corvella::sim {

// Fixed-point text with "." whatever the locale. The millions of numbers of
// a large run go through a scaled integer, which is several times faster
// than a general conversion; numbers too large for that take the slow road.
void AppendFixed(std::string& out, double v, int decimals) {
    // Powers of ten indexed by the number of decimals, 0 to 7.
    static const double scale[] = {1, 10, 100, 1e3, 1e4, 1e5, 1e6, 1e7};
    bool fast = decimals >= 0 && decimals <= 7;
    double scaled = fast ? v * scale[decimals] : 0;
    // The negated comparison also sends NaN to the slow path. Below 9e15, which is under 2^53, the
    // rounded value is an exact integer that fits in a long long.
    if (!fast || !(std::fabs(scaled) < 9e15)) {
        char buf[400];
        auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
        out.append(buf, res.ptr);
        return;
    }
    // llround rounds halves away from zero. Example: 12.3456 at 3 decimals scales to 12345.6,
    // giving q = 12346 and five digits, written as "12" "." "346". A small negative value such as
    // -0.0004 rounds to q = 0 and is written without a sign, as "0.000".
    long long q = std::llround(scaled);
    if (q < 0) {
        out += '-';
        q = -q;
    }
    char digits[24];
    auto res = std::to_chars(digits, digits + sizeof digits, q);
    int n = int(res.ptr - digits);
    // Example: 0.005 at 3 decimals gives q = 5 and n = 1, written as "0." then two zeros then "5".
    // At 0 decimals q = 0 still has one digit, so it takes the integer path below.
    if (n <= decimals) { // 0.00x: pad with zeros after "0."
        out += "0.";
        out.append(size_t(decimals - n), '0');
        out.append(digits, size_t(n));
        return;
    }
    out.append(digits, size_t(n - decimals));
    if (decimals > 0) {
        out += '.';
        out.append(digits + (n - decimals), size_t(decimals));
    }
}

// Enough decimals to write every time of the grid exactly.
int TimeDecimals(double interval) {
    // Picks the smallest d from 1 to 5 at which interval times 10^d is an integer within a
    // relative 1e-6. Examples: 1.0 and 0.1 give 1, 0.25 gives 2, and other intervals give 6. The
    // result is never 0. A non-positive interval fails every test and gets 6.
    for (int d = 1; d < 6; ++d) {
        double scaled = interval * std::pow(10.0, d);
        if (std::fabs(scaled - std::round(scaled)) < 1e-6 * scaled) return d;
    }
    return 6;
}

namespace {

void AppendInt(std::string& out, long long v) {
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, res.ptr);
}

void AppendGeneral(std::string& out, double v) {
    char buf[64];
    // Up to ten significant digits, for concentrations and the flow rate, e.g. 1.5625e-07.
    std::snprintf(buf, sizeof buf, "%.10g", v);
    out += buf;
}


// Rows of time/response cells, one pair of columns per curve; a curve that
// has run out of points leaves its cell empty.
void AppendPairRows(std::string& out, const SimulatedRun& run, const std::vector<int>& curves,
                    bool hideCodes) {
    // The row count is that of the longest listed curve; a curve past its last point writes only
    // its separator.
    const int td = TimeDecimals(run.spec.interval);
    size_t rows = 0;
    for (int c : curves)
        rows = std::max(rows, run.curves[size_t(c)].times.size());
    // The reserve is only a size estimate of about 20 characters per cell pair, so a large run
    // does not grow the string step by step.
    out.reserve(out.size() + rows * curves.size() * 20);
    for (size_t k = 0; k < rows; ++k) {
        for (size_t i = 0; i < curves.size(); ++i) {
            if (i) out += '\t';
            const CurveTruth& c = run.curves[size_t(curves[i])];
            if (k >= c.times.size()) continue;
            AppendFixed(out, c.times[k], td);
            out += '\t';
            AppendFixed(out, c.responses[k], kResponseDecimals);
            // A non-zero hide code follows the response after a colon, e.g. "12.346:3". hideCodes
            // must be as long as responses when codes are asked for.
            if (hideCodes && c.hideCodes[k] != 0) {
                out += ':';
                AppendInt(out, c.hideCodes[k]);
            }
        }
        out += '\n';
    }
}

// The indices 0 to n-1, i.e. every curve in stored, cycle-major order.
std::vector<int> AllCurves(const SimulatedRun& run) {
    std::vector<int> v(run.curves.size());
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = int(i);
    return v;
}

// cycle is 1-based and run.cycles must be in run order. Only samples write their concentration;
// blanks, standards and empty cycles write 0 instead of their scheme codes.
double FileConcentration(const SimulatedRun& run, int cycle) {
    const CycleTruth& c = run.cycles[size_t(cycle - 1)];
    return c.kind == SampleKind::Sample ? c.concentration : 0.0;
}

std::string FlowCellPairTable(const SimulatedRun& run) {
    std::string out;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        // The same shape as the program's own export: the cycle number
        // follows the flow-cell digit after two characters.
        char title[96];
        // Example, flow cell 2 of cycle 7: "Sim Fc=2 - 7_X", a tab, then "Sim Fc=2 - 7_Y". Every
        // curve but the first is preceded by a tab.
        std::snprintf(title, sizeof title, "%sSim Fc=%d - %d_X\tSim Fc=%d - %d_Y", i ? "\t" : "",
                      c.flowCell, c.cycle, c.flowCell, c.cycle);
        out += title;
    }
    out += '\n';
    AppendPairRows(out, run, AllCurves(run), true);
    return out;
}

std::string TitledPairTable(const SimulatedRun& run) {
    std::string out;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        char title[96];
        // Cycle first, then flow cell: "Time 7.2" and "Resp 7.2" for cycle 7, flow cell 2.
        std::snprintf(title, sizeof title, "%sTime %d.%d\tResp %d.%d", i ? "\t" : "", c.cycle,
                      c.flowCell, c.cycle, c.flowCell);
        out += title;
    }
    out += '\n';
    AppendPairRows(out, run, AllCurves(run), true);
    return out;
}

std::string BarePairTable(const SimulatedRun& run) {
    std::string out;
    AppendPairRows(out, run, AllCurves(run), true);
    return out;
}

// Three header lines, then columns named X1, Y1 and so on, then a line with a label such as "C7F2"
// and the file concentration of each curve. The rows carry no hide codes.
std::string Version3Table(const SimulatedRun& run) {
    const RunSpec& s = run.spec;
    std::string out = "Version 3.0 simulated run\n";
    out += "Run\tcorvella-simulate\tseed\t" + std::to_string(s.seed) + "\n";
    out += "Cells\t" + std::to_string(s.flowCells) + "\tReference\t" +
           std::to_string(s.referenceCell) + "\n";
    for (size_t i = 0; i < run.curves.size(); ++i) {
        if (i) out += '\t';
        out += "X" + std::to_string(i + 1) + "\tY" + std::to_string(i + 1);
    }
    out += '\n';
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        if (i) out += '\t';
        out += "C" + std::to_string(c.cycle) + "F" + std::to_string(c.flowCell) + '\t';
        AppendGeneral(out, FileConcentration(run, c.cycle));
    }
    out += '\n';
    AppendPairRows(out, run, AllCurves(run), false);
    return out;
}

// Keyword lines shared by both keyword layouts, one value per curve.
void AppendKeywordLines(std::string& out, const SimulatedRun& run, const std::vector<int>& curves) {
    // Each line is a keyword followed by one tab-separated value per listed curve, except Flow,
    // which has a single value. Start and stop times get one decimal more than the time grid, e.g.
    // 2 for a 1 s interval. RInd is the solvent % of the curve's cycle.
    const int td = TimeDecimals(run.spec.interval);
    out += "Conc";
    for (int i : curves) {
        out += '\t';
        AppendGeneral(out, FileConcentration(run, run.curves[size_t(i)].cycle));
    }
    out += "\nStart time";
    for (int i : curves) {
        out += '\t';
        AppendFixed(out, run.curves[size_t(i)].injectionStart, td + 1);
    }
    out += "\nStop time";
    for (int i : curves) {
        out += '\t';
        AppendFixed(out, run.curves[size_t(i)].injectionEnd, td + 1);
    }
    out += "\nRInd";
    for (int i : curves) {
        out += '\t';
        AppendFixed(out, run.cycles[size_t(run.curves[size_t(i)].cycle - 1)].solvent, 4);
    }
    out += "\nFlow\t";
    AppendGeneral(out, run.spec.flowRate);
    out += '\n';
}

std::string KeywordTable(const SimulatedRun& run) {
    std::vector<int> curves = AllCurves(run);
    std::string out = "Vers 3.4 Data\n";
    AppendKeywordLines(out, run, curves);
    for (size_t i = 0; i < curves.size(); ++i) {
        if (i) out += '\t';
        out += "Time" + std::to_string(i + 1) + "\tData" + std::to_string(i + 1);
    }
    out += '\n';
    AppendPairRows(out, run, curves, false);
    return out;
}

// One block per cycle: its time column, then one response column per
// channel, the channels being the first two or three flow cells.
std::string KeywordMultiChannel(const SimulatedRun& run, std::string* error) {
    const int cells = run.spec.flowCells;
    if (cells < 2) {
        *error = "the multi-channel layout needs at least two flow cells";
        return {};
    }
    // Channels are the first two or three flow cells, so only flow cells 1 to 3 are ever written
    // in this layout.
    const int channels = std::min(cells, 3);
    // One bit per channel, 3 for two channels and 7 for three, written right after the version:
    // "Vers 3.47 Data".
    const int mask = channels == 2 ? 3 : 7;
    // Relies on curves being cycle-major with flowCells curves per cycle. Example: with 4 cells,
    // cycle 3 starts at curve 8.
    std::vector<int> blocks; // first curve of each cycle (flow cell 1)
    for (const CycleTruth& cyc : run.cycles)
        blocks.push_back((cyc.cycle - 1) * cells);

    std::string out = "Vers 3.4" + std::to_string(mask) + " Data\n";
    // The keyword lines use each cycle's flow cell 1 curve, so its start and stop times stand for
    // all channels of the block.
    AppendKeywordLines(out, run, blocks);
    for (size_t b = 0; b < blocks.size(); ++b) {
        if (b) out += '\t';
        out += "Time" + std::to_string(b + 1);
        for (int ch = 1; ch <= channels; ++ch)
            out += "\tCh" + std::to_string(ch) + "_" + std::to_string(b + 1);
    }
    out += '\n';
    const int td = TimeDecimals(run.spec.interval);
    // Every channel is read up to PointsPerCurve, so every curve must have at least that many
    // points.
    const size_t rows = size_t(run.PointsPerCurve());
    for (size_t k = 0; k < rows; ++k) {
        for (size_t b = 0; b < blocks.size(); ++b) {
            if (b) out += '\t';
            // Each block has one time column, flow cell 1's, shared by its channels.
            AppendFixed(out, run.curves[size_t(blocks[b])].times[k], td);
            for (int ch = 0; ch < channels; ++ch) {
                out += '\t';
                AppendFixed(out, run.curves[size_t(blocks[b] + ch)].responses[k],
                            kResponseDecimals);
            }
        }
        out += '\n';
    }
    return out;
}

// Little-endian record fields.
void AppendU32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xFF);
}
// memcpy takes the double's bit pattern without breaking aliasing rules. The bytes are then
// written low byte first, like AppendU32.
void AppendF64(std::string& out, double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    for (int i = 0; i < 8; ++i)
        out += char((bits >> (8 * i)) & 0xFF);
}
void AppendF32(std::string& out, float v) {
    uint32_t bits;
    // The response is narrowed to float first, so the file keeps about seven significant digits.
    std::memcpy(&bits, &v, 4);
    AppendU32(out, bits);
}

// Evenly spaced points: a kind word, a flags word, first time, step, last
// time, a spare double, the count and the responses as floats.
std::string SegmentRecord(const CurveTruth& c, double interval) {
    // The header is 4+4+8+8+8+8+4 = 44 bytes, then 4 bytes per point, which is exactly what is
    // reserved. The step is the spec's interval, not one measured from the times. An empty curve
    // gets 0 for its first and last time.
    std::string rec;
    rec.reserve(44 + 4 * c.responses.size());
    AppendU32(rec, 1);
    AppendU32(rec, 0);
    AppendF64(rec, c.times.empty() ? 0 : c.times.front());
    AppendF64(rec, interval);
    AppendF64(rec, c.times.empty() ? 0 : c.times.back());
    AppendF64(rec, 0);
    AppendU32(rec, uint32_t(c.responses.size()));
    for (double r : c.responses)
        AppendF32(rec, float(r));
    return rec;
}

// Explicit points: a version word, a spare word, the count, the times and
// the responses, both as floats.
std::string XYDataRecord(const CurveTruth& c) {
    // A 12-byte header, then every time and after them every response, 8 bytes per point in all.
    // Times are narrowed to float as well, so late times of a long run keep fewer decimals.
    std::string rec;
    rec.reserve(12 + 8 * c.responses.size());
    AppendU32(rec, 1);
    AppendU32(rec, 0);
    AppendU32(rec, uint32_t(c.times.size()));
    for (double t : c.times)
        AppendF32(rec, float(t));
    for (double r : c.responses)
        AppendF32(rec, float(r));
    return rec;
}

// On a spot instrument flow cell 3 is the "r" spot; every other cell, and every cell on a
// flow-cell instrument, is named by its number.
std::string SpotName(const RunSpec& s, int flowCell) {
    if (!s.spotInstrument) return std::to_string(flowCell);
    return flowCell == 3 ? "r" : std::to_string(flowCell);
}

// The instrument marks entries of its own with a leading control character.
const std::string kMark = "\x01";

// Example, cell 3 on a spot instrument: "Fc=3 Resp Spot r" followed by a NUL byte. The NUL is
// appended as a char, so the string keeps it.
std::string LabelsText(const RunSpec& s, const CurveTruth& c) {
    std::string t = "Fc=" + std::to_string(c.flowCell) + " Resp";
    if (s.spotInstrument) t += " Spot " + SpotName(s, c.flowCell);
    t += '\0'; // the instrument terminates its label texts
    return t;
}

// Starts with a "#" line. Each entry has the form F<ms>;<id>;=<value>: id 1 marks the run start,
// 13 carries a temperature, 28 the flow rate and 5 each injection. Example with the defaults:
// cycle 3 starts at 2 × (300 + 60) = 720 s, and an injection at 62 s writes "F782000;5;=Inject3".
std::string EventLog(const SimulatedRun& run) {
    const RunSpec& s = run.spec;
    std::string log = "#\n";
    auto line = [&log](long long ms, int id, const std::string& value) {
        log += "F" + std::to_string(ms) + ";" + std::to_string(id) + ";=" + value + "\n";
    };
    char buf[64];
    line(0, 1, "RunStart");
    std::snprintf(buf, sizeof buf, "%.2f", s.temperature);
    line(0, 13, buf);
    std::snprintf(buf, sizeof buf, "%.6g", s.flowRate);
    line(0, 28, buf);
    for (const CycleTruth& c : run.cycles) {
        double at = (c.cycle - 1) * (s.runLength + s.cycleGap) + c.injectionStart;
        // Milliseconds from the start of the run, rounded to an integer.
        line(std::llround(at * 1000), 5, "Inject" + std::to_string(c.cycle));
    }
    // A later reading: only the first one counts as the run's temperature.
    std::snprintf(buf, sizeof buf, "%.2f", s.temperature + 0.1);
    // The later reading is logged after the last cycle's gap.
    double end = double(run.cycles.size()) * (s.runLength + s.cycleGap);
    line(std::llround(end * 1000), 13, buf);
    return log;
}

// Samples take their name and molecular weight from their 1-based analyte, and their Conc is the
// scheme text, e.g. "2.5uM". Only empty cycles are typed Startup; blanks and standards count as
// samples with fixed names.
std::string KeywordsText(const SimulatedRun& run, const CycleTruth& cyc, int flowCell) {
    const RunSpec& s = run.spec;
    std::string t = "Spot=" + SpotName(s, flowCell) + "\n";
    t += std::string("SampleType=") + (cyc.kind == SampleKind::Empty ? "Startup" : "Sample") + "\n";
    switch (cyc.kind) {
    case SampleKind::Sample: {
        const AnalyteSpec& a = s.analytes[size_t(cyc.analyte - 1)];
        char mw[32];
        std::snprintf(mw, sizeof mw, "%.6g", a.mw);
        t += "Name=" + a.name + "\nConc=" + cyc.scheme + "\nMw=" + mw + "\n";
        break;
    }
    case SampleKind::Blank:
        t += "Name=0\nConc=0\nMw=\n";
        break;
    case SampleKind::Standard:
        t += "Name=d\nConc=\nMw=\n";
        break;
    case SampleKind::Empty:
        t += "Name=Buffer\nConc=\nMw=\n";
        break;
    }
    t += "Cycle=" + std::to_string(cyc.cycle) + "\n";
    return t;
}

// The root gets Environment and EventLog streams. Below it is one storage per cycle holding one
// storage per flow cell, each with Segment and Labels, plus Keywords on a spot instrument. The
// curve index (cycle - 1) × cells + f - 1 relies on cycle-major order. A negative AddStorage
// result for a curve ends the build with an error.
bool CycleRunFile(const SimulatedRun& run, CompoundWriter& w, std::string* error) {
    const RunSpec& s = run.spec;
    std::string env = std::string("ProcessingUnit=") + (s.spotInstrument ? "S51" : "FC4-sim") +
                      "\nCells=" + std::to_string(s.flowCells) + "\n";
    w.AddStream(CompoundWriter::kRoot, "Environment", env);
    w.AddStream(CompoundWriter::kRoot, "EventLog", EventLog(run));
    const int cells = s.flowCells;
    for (const CycleTruth& cyc : run.cycles) {
        int cycle =
            w.AddStorage(CompoundWriter::kRoot, kMark + "Cycle_" + std::to_string(cyc.cycle));
        for (int f = 1; f <= cells; ++f) {
            const CurveTruth& c = run.curves[size_t((cyc.cycle - 1) * cells + f - 1)];
            int curve = w.AddStorage(cycle, kMark + "Curve_" + std::to_string(f));
            if (curve < 0) {
                *error = "could not add a curve to the run file";
                return false;
            }
            w.AddStream(curve, "Segment", SegmentRecord(c, s.interval));
            w.AddStream(curve, "Labels", LabelsText(s, c));
            if (s.spotInstrument) w.AddStream(curve, kMark + "Keywords", KeywordsText(run, cyc, f));
        }
    }
    return true;
}

// Older files: every curve a storage of its own at the top, numbered
// through the run, with its cycle in a history text. Curves alternate
// between the two point records so that both are exercised.
bool OlderRunFile(const SimulatedRun& run, CompoundWriter& w, std::string* error) {
    // Storages are numbered 1 to N through the whole run. Even indices (the first, third, ...
    // curve) get XYData, odd ones get Segment. The NUL-terminated history reads e.g. "Injection",
    // "Cycle 7", "Flow 2", one per line.
    const RunSpec& s = run.spec;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        int curve = w.AddStorage(CompoundWriter::kRoot, kMark + "Curve_" + std::to_string(i + 1));
        if (curve < 0) {
            *error = "could not add a curve to the run file";
            return false;
        }
        if (i % 2 == 0)
            w.AddStream(curve, "XYData", XYDataRecord(c));
        else
            w.AddStream(curve, "Segment", SegmentRecord(c, s.interval));
        w.AddStream(curve, "Labels", LabelsText(s, c));
        std::string history = "Injection\nCycle " + std::to_string(c.cycle) + "\nFlow " +
                              std::to_string(c.flowCell) + '\0';
        w.AddStream(curve, kMark + "History", history);
    }
    return true;
}

} // namespace

// A null error is pointed at a scratch string, but doc must not be null. An empty run is refused
// before any entry is added.
bool BuildRunFile(const SimulatedRun& run, Layout layout, CompoundWriter* doc, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (run.curves.empty()) {
        *error = "the run holds no curves";
        return false;
    }
    if (layout == Layout::RunFile) return CycleRunFile(run, *doc, error);
    if (layout == Layout::OlderRunFile) return OlderRunFile(run, *doc, error);
    *error = "not a run-file layout";
    return false;
}

std::string LayoutBytes(const SimulatedRun& run, Layout layout, std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    // Cleared first because success is judged by an empty error; a layout may legitimately return
    // few bytes.
    error->clear();
    if (run.curves.empty()) {
        *error = "the run holds no curves";
        return {};
    }
    switch (layout) {
    case Layout::FlowCellPairTable:
        return FlowCellPairTable(run);
    case Layout::TitledPairTable:
        return TitledPairTable(run);
    case Layout::BarePairTable:
        return BarePairTable(run);
    case Layout::Version3Table:
        return Version3Table(run);
    case Layout::KeywordTable:
        return KeywordTable(run);
    case Layout::KeywordMultiChannel:
        return KeywordMultiChannel(run, error);
    case Layout::CycleTable:
        return CycleTable(run);
    case Layout::SensorResults:
    case Layout::SensorRawData:
        *error = "a folder layout: its files come from FolderFiles";
        return {};
    case Layout::RunFile:
    case Layout::OlderRunFile: {
        // The entries are added first; Build then lays the document out as bytes.
        CompoundWriter doc;
        if (!BuildRunFile(run, layout, &doc, error)) return {};
        return doc.Build();
    }
    }
    *error = "unknown layout";
    return {};
}

// Folder layouts go to WriteFolderLayout with the path as the folder. Other layouts are built in
// memory, then written in binary over any existing file.
bool WriteLayout(const SimulatedRun& run, Layout layout, const std::string& path,
                 std::string* error) {
    std::string scratch;
    if (!error) error = &scratch;
    if (IsFolderLayout(layout)) return WriteFolderLayout(run, layout, path, error);
    std::string bytes = LayoutBytes(run, layout, error);
    if (!error->empty()) return false;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f) {
        *error = "cannot create " + path;
        return false;
    }
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Checking the stream after close also catches failures that only show when the buffered bytes
    // are flushed.
    f.close();
    if (!f) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

} // namespace corvella::sim
