/*
 * Holds the text rules around the report dialog: splitting text into lines, formatting numbers to
 * four significant digits, rewriting and reading back the experiment text's "Temp:" and "Flow
 * rate:" lines, setting which boxes are enabled, and deriving the report name from the data file.
 * PrepareReportDialog runs PrefillExperimentText before the dialog opens, and
 * ReadBackExperimentText parses the same lines afterwards.
 */
#include "print/ReportSettings.h"

#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "workspace/Workspace.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace corvella {

namespace {

bool Contains(const std::string& line, const char* what) {
    return line.find(what) != std::string::npos;
}

std::string AfterFirstColon(const std::string& line) {
    const size_t c = line.find(':');
    return c == std::string::npos ? std::string() : line.substr(c + 1);
}

} // namespace

std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= lets an empty text or one ending in a newline yield a final empty line: "a\n" gives
    // {"a", ""}, and "" gives {""}.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == text.size()) break;
        start = end + 1;
    }
    return lines;
}

std::string FixedFourDigits(double x, int decimals) {
    // x != x holds only for NaN.
    if (!std::isfinite(x)) return x != x ? "NAN" : (x > 0 ? "INF" : "-INF");
    std::string s = FourDigitText(x, decimals);
    // No "-0.00" for a value that rounds to zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

std::string PrefillExperimentText(const std::string& text, double temperature, double flowRate) {
    std::string out;
    const std::vector<std::string> lines = TextLines(text);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string line = lines[i];
        if (Contains(line, "Temp:"))
            line = "Temp: " + FixedFourDigits(temperature, 2);
        else if (Contains(line, "Flow rate:"))
            line = "Flow rate: " + FixedFourDigits(flowRate, 1);
        // Lines are rejoined with LF only, so any CR of the input is gone from the result.
        if (i) out += '\n';
        out += line;
    }
    return out;
}

void ReadBackExperimentText(const std::string& text, double& temperature, double& flowRate) {
    for (const std::string& line : TextLines(text)) {
        if (Contains(line, "Temp:"))
            temperature = ParseNumber(AfterFirstColon(line), 20);
        else if (Contains(line, "Flow rate:"))
            flowRate = ParseNumber(AfterFirstColon(line), 0);
    }
}

ReportDialogState PrepareReportDialog(const Workspace& ws, ReportSettings& settings) {
    ReportDialogState state;
    // Only flow cells 1 to 4 are read; index 0 of flowCellFit is not looked at here.
    for (int fc = 1; fc <= 4; ++fc) {
        const auto& f = ws.settings.flowCellFit[static_cast<size_t>(fc)];
        state.fitResultsEnabled = state.fitResultsEnabled || f.fit || f.percentBound || f.kinFit;
    }
    state.dmsoGraphEnabled = ws.settings.DmsoOn();
    // The DMSO graph cannot stay ticked while its box is disabled.
    if (!state.dmsoGraphEnabled) settings.DMSOGraphCheck = false;
    settings.ExperimentText =
        PrefillExperimentText(settings.ExperimentText, ws.data.temperature, ws.data.flowRate);
    return state;
}

std::string ReportName(const std::string& dataFile) {
    // Stored paths may come from elsewhere: any of the separators counts.
    const size_t sep = dataFile.find_last_of("\\:/");
    std::string name = sep == std::string::npos ? dataFile : dataFile.substr(sep + 1);
    // The name is cut at the first dot, not the last: "c:\data\run.2.txt" gives "run", then "Run".
    const size_t dot = name.find('.');
    if (dot != std::string::npos) name.erase(dot);
    if (!name.empty())
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
    return name;
}

} // namespace corvella
