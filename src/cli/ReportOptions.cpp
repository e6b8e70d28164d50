/*
 * Parses the --report family of options into ReportCliOptions and turns them into a PDF.
 * ParseReportOption claims every argument that begins with "--report", and CheckReportOptions
 * refuses modifiers given without --report. WriteRequestedReport, called last by main, maps the
 * options onto ReportSettings and lets PrepareReportDialog fill in the experiment text. It then
 * writes MakeReportPdf's bytes through ReplaceFile. Builds without CORVELLA_WITH_REPORT still
 * parse and check the options but fail whenever a report path is given.
 */
#include "cli/ReportOptions.h"

#include <iostream>

#include "workspace/Workspace.h"

#ifdef CORVELLA_WITH_REPORT

#include <memory>

#include "cli/OffscreenApp.h"
#include "files/SafeWrite.h"
#include "print/Report.h"
#include "print/ReportPdf.h"
#include "print/ReportSettings.h"
#endif

namespace corvella {

const char* kReportUsage =
    "  --report FILE         after everything else, write the printed report to FILE\n"
    "                        as a PDF (A4, 300 dots per inch)\n"
    "  --report-sections S   the report's sections, a comma-separated list of\n"
    "                        method, fit, dmso and graphs (default method,fit,graphs)\n"
    "  --report-mono         print the plots in black (\"Use color\" off)\n"
    "  --report-80           print at 80 % of the page (\"80%\")\n"
    "  --report-independent  scale each result plot to its own curves\n"
    "  --report-no-name      leave the report name out of the page footer\n"
    "  --report-no-numbers   leave the page numbers out of the page footer\n"
    "  --report-experiment T the experiment text (lines apart by line breaks or\n"
    "                        \\n); its \"Temp:\" and \"Flow rate:\" lines set the run's\n"
    "                        temperature and flow rate\n";

namespace {

// "\n" typed as two characters is a line break too: a shell argument holds
// real line breaks only with some effort.
std::string Unescaped(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // Only a backslash followed by n is replaced; a trailing backslash or "\t" stays as typed.
        // For example, "Temp: 25\nFlow rate: 30" becomes two lines.
        if (s[i] == '\\' && i + 1 < s.size() && s[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Collects into locals and copies them only when the whole list is valid, so a bad list leaves the
// defaults untouched.
bool ParseSections(const std::string& list, ReportCliOptions& opt) {
    bool method = false, fit = false, dmso = false, graphs = false;
    size_t start = 0;
    while (true) {
        const size_t comma = list.find(',', start);
        // With no comma left, substr takes the rest of the string. An empty word, from
        // "method,,fit", a trailing comma or an empty list, matches no name and fails.
        const std::string word =
            list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (word == "method")
            method = true;
        else if (word == "fit")
            fit = true;
        else if (word == "dmso")
            dmso = true;
        else if (word == "graphs")
            graphs = true;
        else
            return false;
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Sections not named are switched off: "fit" alone also turns off the default method and
    // graphs sections. A repeated name does no harm.
    opt.method = method;
    opt.fit = fit;
    opt.dmso = dmso;
    opt.graphs = graphs;
    return true;
}

} // namespace

int ParseReportOption(int argc, char** argv, int& i, ReportCliOptions& opt, std::string& error) {
    const std::string a = argv[i];
    // A prefix test. Every option beginning with --report is claimed here, so a misspelt one such
    // as "--report-color" fails below as unknown instead of reaching main.
    if (a.rfind("--report", 0) != 0) return 0;
    // Advances i past the value, so the caller's loop does not see the value again as an argument.
    auto value = [&](const char* what) -> const char* {
        if (i + 1 >= argc) {
            error = a + " needs " + what;
            return nullptr;
        }
        return argv[++i];
    };
    // Remembers the first modifier so that CheckReportOptions can name it when --report is
    // missing. --report itself is not counted.
    if (a != "--report" && opt.firstOption.empty()) opt.firstOption = a;
    if (a == "--report") {
        const char* v = value("a file name");
        if (!v) return -1;
        // An empty argument gives no file name, unlike an empty experiment text, which is
        // accepted.
        if (!*v) {
            error = "--report needs a file name";
            return -1;
        }
        opt.path = v;
    } else if (a == "--report-sections") {
        const char* v = value("a list of sections");
        if (!v) return -1;
        if (!ParseSections(v, opt)) {
            error = "--report-sections takes a comma-separated list of method, fit, dmso and "
                    "graphs, not \"" +
                    std::string(v) + "\"";
            return -1;
        }
    } else if (a == "--report-mono") {
        opt.mono = true;
    } else if (a == "--report-80") {
        opt.eighty = true;
    } else if (a == "--report-independent") {
        opt.independent = true;
    } else if (a == "--report-no-name") {
        opt.noName = true;
    } else if (a == "--report-no-numbers") {
        opt.noNumbers = true;
    } else if (a == "--report-experiment") {
        const char* v = value("a text");
        if (!v) return -1;
        // Kept apart from the text because an empty text is a real choice: "--report-experiment
        // ''" clears the prepared experiment text.
        opt.experimentGiven = true;
        opt.experiment = Unescaped(v);
    } else {
        error = "unknown option " + a;
        return -1;
    }
    return 1;
}

std::string CheckReportOptions(const ReportCliOptions& opt) {
    // For example, "--report-mono" alone gives "--report-mono needs --report FILE", which main
    // turns into a usage error.
    if (opt.path.empty() && !opt.firstOption.empty())
        return opt.firstOption + " needs --report FILE";
    return {};
}

#ifdef CORVELLA_WITH_REPORT

int WriteRequestedReport(Workspace& ws, const ReportCliOptions& opt, const char* program) {
    // No report was asked for: success, with nothing done.
    if (opt.path.empty()) return 0;
    if (!ws.loaded) {
        std::cerr << "corvella-cli: no report written to " << opt.path << ": no data were loaded\n";
        return 1;
    }
    // Asked before the pages are made: an existing file is replaced only
    // with --force, a read-only one never.
    if (!MayReplace(opt.path, SaveKind::Report, ws.messages)) {
        std::cerr << "corvella-cli: cannot write the report to " << opt.path << "\n";
        return 1;
    }
    // Three options are inverted on the way in: mono clears ColorCheck, and noName and noNumbers
    // clear the footer checks.
    ReportSettings s;
    s.MethodDetailsCheck = opt.method;
    s.FitResultsCheck = opt.fit;
    s.DMSOGraphCheck = opt.dmso;
    s.PrintGraphCheck = opt.graphs;
    s.ScaleCheck = opt.independent;
    s.ColorCheck = !opt.mono;
    s.Scale80Button = opt.eighty;
    s.PageNameCheck = !opt.noName;
    s.PageNumberCheck = !opt.noNumbers;
    // As the window's dialog opens: the run's values fill the experiment
    // text, which the user may then replace.
    const ReportDialogState state = PrepareReportDialog(ws, s);
    // A DMSO section asked for while that stage is off is only a warning; the report is still
    // written.
    if (opt.dmso && !state.dmsoGraphEnabled)
        std::cerr << "corvella-cli: the DMSO standard curve is left out of the report: the Dmso "
                     "stage is off\n";
    // This must follow PrepareReportDialog, which fills ExperimentText. Set earlier, the user's
    // text would be overwritten.
    if (opt.experimentGiven) s.ExperimentText = opt.experiment;

    // The plots are widgets; a command line needs no display for them. The
    // application ends with the report, before the program's own exit.
    const OffscreenApp app(program);

    // The window's "Save as PDF..." makes the same document.
    std::string bytes;
    // MakeReportPdf fills bytes in memory; nothing touches the file until ReplaceFile succeeds.
    const ReportOutcome outcome = MakeReportPdf(ws, s, {}, bytes);
    if (!outcome.ok) {
        std::cerr << "corvella-cli: the report could not be made: " << outcome.problem << "\n";
        return 1;
    }
    // A report that was made but came with a problem is still written; the problem is printed as a
    // remark only.
    if (!outcome.problem.empty()) std::cerr << "corvella-cli: report: " << outcome.problem << "\n";
    // Whole or not at all: the new file takes the name only once complete.
    WriteFailure failure;
    // On failure the existing file stays as it was, and the reason is reported.
    if (!ReplaceFile(opt.path, bytes, failure)) {
        std::cerr << "corvella-cli: cannot write the report to " << opt.path << ": "
                  << FailureReason(failure) << "\n";
        return 1;
    }
    return 0;
}

#else

// The report options still parse in this build; only asking for a file fails.
int WriteRequestedReport(Workspace&, const ReportCliOptions& opt, const char*) {
    if (opt.path.empty()) return 0;
    std::cerr << "corvella-cli: this build has no report printing (built without Qt)\n";
    return 1;
}

#endif

} // namespace corvella
