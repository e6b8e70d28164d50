// The instrument exports: a folder of per-sensor "Results" text files, a
// folder of per-sensor raw XML files (*.frd), and a pair table titled by
// cycle. A run's flow cells are the plate's columns 1, 2, ...; its cycle c
// is row (c - 1) % 8 + 1 (A-H), and in the raw files the sensor of that row
// holds its cycles one after another.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "Simulator.h"
#include "TextNumbers.h"

namespace corvella::sim {

namespace {

// The plate rows A to H. The results layout uses one row per cycle, and the raw layout folds
// cycles onto rows modulo this.
constexpr int kRows = 8;

void AppendG(std::string& out, double v) {
    char buf[64];
    // Ten significant digits: 2e-05 prints as "2e-05" and 42 as "42".
    std::snprintf(buf, sizeof buf, "%.10g", v);
    out += buf;
}

std::string Well(int row, int column) {
    // Row 1 is 'A', so row 3, column 2 gives "C2". The row must be 1 to 8 to stay within A to H.
    return std::string(1, char('A' + row - 1)) + std::to_string(column);
}

const CycleTruth& CycleOf(const SimulatedRun& run, const CurveTruth& c) {
    // Cycle numbers are 1-based indexes into run.cycles.
    return run.cycles[size_t(c.cycle - 1)];
}

std::string SampleText(const SimulatedRun& run, const CycleTruth& cyc) {
    switch (cyc.kind) {
    // analyte is a 1-based index into the spec's analytes.
    case SampleKind::Sample: return run.spec.analytes[size_t(cyc.analyte - 1)].name;
    case SampleKind::Blank: return "Buffer";
    case SampleKind::Standard: return "Solvent";
    case SampleKind::Empty: return "Empty";
    }
    return {};
}

// Molar, or -1 where the export cannot say ("---" and "d" have no number).
double MolarOf(const CycleTruth& cyc) {
    // Blanks read as 0 M. Standards and empty positions give -1.
    if (cyc.kind == SampleKind::Sample) return cyc.concentration;
    return cyc.kind == SampleKind::Blank ? 0.0 : -1.0;
}

std::string ResultsFile(const SimulatedRun& run, const CurveTruth& c) {
    // Every line ends in a tab and CRLF. The Kobs, Koff, error and Fit columns are written as
    // zeros.
    std::string out = "Conc1\t";
    AppendG(out, MolarOf(CycleOf(run, c)));
    out += "\t\r\nStart1\t";
    AppendG(out, c.injectionStart);
    out += "\t\r\nStop1\t";
    AppendG(out, c.injectionEnd);
    out += "\t\r\nKobs\t0\t\r\nError Kobs\t0\t\r\nKoff\t0\t\r\nError Koff\t0\t\r\n"
           "Time1\tData1\tFit1\t\r\n";
    // Times are written with a count of decimals derived from the sampling interval.
    const int td = TimeDecimals(run.spec.interval);
    for (size_t k = 0; k < c.times.size(); ++k) {
        AppendFixed(out, c.times[k], td);
        out += '\t';
        AppendFixed(out, c.responses[k], kResponseDecimals);
        out += "\t0\t\r\n";
    }
    return out;
}

void AppendBase64(std::string& out, const std::vector<float>& values) {
    static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Each float's bit pattern is laid out low byte first by shifting, so the bytes do not depend
    // on the host's byte order.
    std::string bytes(values.size() * 4, '\0');
    for (size_t i = 0; i < values.size(); ++i) {
        uint32_t u;
        std::memcpy(&u, &values[i], 4);
        for (int b = 0; b < 4; ++b) bytes[4 * i + size_t(b)] = char((u >> (8 * b)) & 0xFF);
    }
    size_t line = 0;
    // Standard base64 over 3-byte groups. One float (4 bytes) gives 8 characters ending in "==",
    // and three floats (12 bytes) give 16 characters with no padding.
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const uint32_t a = uint8_t(bytes[i]);
        const uint32_t b = i + 1 < bytes.size() ? uint8_t(bytes[i + 1]) : 0;
        const uint32_t d = i + 2 < bytes.size() ? uint8_t(bytes[i + 2]) : 0;
        const uint32_t v = a << 16 | b << 8 | d;
        out += digits[v >> 18 & 63];
        out += digits[v >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[v >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[v & 63] : '=';
        // A newline follows every 19 groups, that is every 76 characters. An empty vector writes
        // nothing.
        if ((line += 4) >= 76) {
            out += '\n';
            line = 0;
        }
    }
}

void AppendStep(std::string& out, const char* type, const CycleTruth& cyc, const std::string& sample,
                int row, const std::vector<float>& t, const std::vector<float>& r) {
    const double molar = MolarOf(cyc);
    out += "    <Step>\n      <CommonData>\n        <SampleID>" + sample + "</SampleID>\n";
    out += "        <SampleRow>" + std::string(1, char('A' + row - 1)) + "</SampleRow>\n";
    out += "        <WellType>" + std::string(cyc.kind == SampleKind::Sample ? "KSAMPLE" : "BUFFER") +
           "</WellType>\n        <MolarConcentration>";
    // The concentration is written in nanomolar, and -1 stays -1 rather than becoming -1e9.
    AppendG(out, molar < 0 ? -1.0 : molar * 1e9);
    out += "</MolarConcentration>\n        <MolarConcUnits>nM</MolarConcUnits>\n        <StartTime>";
    // StartTime is the first time × 1000, rounded. AssayTime is the span in the curve's own time
    // units. An empty step, such as regeneration, writes 0 for both.
    AppendG(out, t.empty() ? 0.0 : std::round(double(t.front()) * 1000));
    out += "</StartTime>\n        <AssayTime>";
    AppendG(out, t.empty() ? 0.0 : double(t.back() - t.front()));
    out += "</AssayTime>\n      </CommonData>\n      <StepType>" + std::string(type) +
           "</StepType>\n      <StepName>" + type + "</StepName>\n";
    out += "      <AssayXData Points=\"" + std::to_string(t.size()) + "\">";
    AppendBase64(out, t);
    out += "</AssayXData>\n      <AssayYData Points=\"" + std::to_string(r.size()) + "\">";
    AppendBase64(out, r);
    out += "</AssayYData>\n    </Step>\n";
}

// One sensor's raw file: its cycles in run order, each a baseline, an
// association and a dissociation on one clock running through them all.
std::string RawFile(const SimulatedRun& run, const std::vector<int>& curves, int row, int column) {
    std::string out = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ExperimentResults>\n"
                      "  <ExperimentInfo>\n    <SensorName>" +
                      Well(row, column) + "</SensorName>\n    <SensorType>Simulated</SensorType>\n"
                      "  </ExperimentInfo>\n  <KineticsData>\n";
    // Each cycle of this sensor is shifted by one full cycle length, so the k-th cycle starts k ×
    // (runLength + cycleGap) after the first.
    const double cycleLength = run.spec.runLength + run.spec.cycleGap;
    for (size_t k = 0; k < curves.size(); ++k) {
        const CurveTruth& c = run.curves[size_t(curves[k])];
        const CycleTruth& cyc = CycleOf(run, c);
        const std::string sample = SampleText(run, cyc);
        const double offset = double(k) * cycleLength;
        std::vector<float> t[3], r[3];
        for (size_t i = 0; i < c.times.size(); ++i) {
            // Before injectionStart is baseline, up to injectionEnd (exclusive) is association,
            // and from injectionEnd on is dissociation.
            const int part = c.times[i] < c.injectionStart ? 0 : c.times[i] < c.injectionEnd ? 1 : 2;
            t[part].push_back(float(c.times[i] + offset));
            // The value the text layouts write, in the file's float.
            r[part].push_back(float(std::round(c.responses[i] * 1000) / 1000));
        }
        AppendStep(out, "BASELINE", cyc, sample, row, t[0], r[0]);
        AppendStep(out, "ASSOC", cyc, sample, row, t[1], r[1]);
        AppendStep(out, "DISASSOC", cyc, sample, row, t[2], r[2]);
        // Each cycle ends with an empty regeneration step.
        AppendStep(out, "KREGENERATION", cyc, "Regeneration", row, {}, {});
    }
    out += "  </KineticsData>\n</ExperimentResults>\n";
    return out;
}

} // namespace

bool IsFolderLayout(Layout layout) {
    return layout == Layout::SensorResults || layout == Layout::SensorRawData;
}

std::vector<std::pair<std::string, std::string>> FolderFiles(const SimulatedRun& run, Layout layout,
                                                             std::string* error) {
    std::vector<std::pair<std::string, std::string>> files;
    // The column limit applies to both folder layouts.
    if (run.spec.flowCells > 12) {
        *error = "a plate has 12 columns";
        return files;
    }
    if (layout == Layout::SensorResults) {
        // The results files are named by cycle row and flow-cell column. A ninth cycle would need
        // a row past H, so such runs are refused.
        if (run.cycles.size() > size_t(kRows)) {
            *error = "the results layout holds one cycle per plate row: at most 8 cycles (this run has " +
                     std::to_string(run.cycles.size()) + ")";
            return files;
        }
        for (const CurveTruth& c : run.curves)
            files.push_back({Well(c.cycle, c.flowCell) + "Results.txt", ResultsFile(run, c)});
        return files;
    }
    for (int column = 1; column <= run.spec.flowCells; ++column)
        for (int row = 1; row <= kRows; ++row) {
            std::vector<int> curves;
            for (size_t i = 0; i < run.curves.size(); ++i)
                if (run.curves[i].flowCell == column && (run.curves[i].cycle - 1) % kRows + 1 == row)
                    curves.push_back(int(i));
            // A sensor with no curves gets no file.
            if (curves.empty()) continue;
            files.push_back({"Sensor" + Well(row, column) + ".frd", RawFile(run, curves, row, column)});
        }
    return files;
}

bool WriteFolderLayout(const SimulatedRun& run, Layout layout, const std::string& path,
                       std::string* error) {
    auto files = FolderFiles(run, layout, error);
    // This needs a non-null error that is empty on entry, since a leftover message would read as a
    // failure.
    if (!error->empty()) return false;
    std::error_code ec;
    std::filesystem::create_directories(path, ec);
    if (ec) {
        *error = "cannot create " + path + ": " + ec.message();
        return false;
    }
    for (const auto& [name, bytes] : files) {
        const std::string file = (std::filesystem::path(path) / name).string();
        // Binary mode keeps the CRLF line ends exactly as built, and trunc overwrites an earlier
        // file of the same name.
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), std::streamsize(bytes.size()));
        f.close();
        // Checked after close, so a failed open, write or flush is caught. Files written before a
        // failure remain on disk.
        if (!f) {
            *error = "cannot write " + file;
            return false;
        }
    }
    return true;
}

std::string CycleTable(const SimulatedRun& run) {
    std::string out;
    for (size_t i = 0; i < run.curves.size(); ++i) {
        const CurveTruth& c = run.curves[i];
        const CycleTruth& cyc = CycleOf(run, c);
        std::string title = "Cycle: " + std::to_string(c.cycle) + "  ";
        // The flow cell appears in the title only when the run has more than one.
        if (run.spec.flowCells > 1) title += "Fc=" + std::to_string(c.flowCell) + "  ";
        title += SampleText(run, cyc) + "  ";
        // A number of no stated unit closes the title: micromolar here.
        AppendG(title, cyc.kind == SampleKind::Sample ? cyc.concentration * 1e6 : 0.0);
        // Each curve takes two columns, X then Y, separated by tabs throughout.
        out += (i ? "\t" : "") + title + "_X\t" + title + "_Y";
    }
    out += "\r\n";
    size_t rows = 0;
    const int td = TimeDecimals(run.spec.interval);
    // The table has as many rows as the longest curve.
    for (const CurveTruth& c : run.curves) rows = std::max(rows, c.times.size());
    for (size_t k = 0; k < rows; ++k) {
        for (size_t i = 0; i < run.curves.size(); ++i) {
            const CurveTruth& c = run.curves[i];
            if (i) out += '\t';
            // A shorter curve fills its two columns with empty cells, so later curves stay
            // aligned.
            if (k >= c.times.size()) {
                out += '\t';
                continue;
            }
            AppendFixed(out, c.times[k], td);
            out += '\t';
            AppendFixed(out, c.responses[k], kResponseDecimals);
        }
        out += "\r\n";
    }
    return out;
}

} // namespace corvella::sim
