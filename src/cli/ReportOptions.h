// The command line's printed report: --report FILE.pdf and the options that
// stand for the print dialog's choices. The report is written last, after
// every other output, as a PDF of A4 pages at 300 dots per inch.
#pragma once

#include <string>

namespace corvella {

class Workspace;

struct ReportCliOptions {
    std::string path; // empty: no report
    // Which sections; default method details, fit results and result page.
    bool method = true, fit = true, dmso = false, graphs = true;
    bool mono = false;
    bool eighty = false;
    bool independent = false;
    bool noName = false;
    bool noNumbers = false;
    bool experimentGiven = false;
    std::string experiment;
    // The first report option seen (to say it needs --report).
    std::string firstOption;
};

// Consumes argv[i] (and its value) when it is a report option: 1 when it
// was one, 0 when not, -1 (with `error` set) when it was malformed.
int ParseReportOption(int argc, char** argv, int& i, ReportCliOptions& opt, std::string& error);

// A usage error in the combination of report options, or an empty text.
std::string CheckReportOptions(const ReportCliOptions& opt);

// Writes the report when one was asked for: 0 on success or when none was
// asked for, 1 with a message on standard error when it could not be
// written (the file is then left as it was).
int WriteRequestedReport(Workspace& ws, const ReportCliOptions& opt, const char* program);

extern const char* kReportUsage;

} // namespace corvella
