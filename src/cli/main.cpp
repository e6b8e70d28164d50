// corvella-cli: the whole chain without a window. Loads its file arguments one
// after another as the Load command would, and reports what it read.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <cerrno>
#include <iostream>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "files/Json.h"
#include "cli/CliSession.h"
#include "cli/EachRun.h"
#include "cli/JsonReport.h"
#include "cli/LoadOutcome.h"
#include "cli/MapOption.h"
#include "cli/MethodOptions.h"
#include "cli/ReportOptions.h"
#include "cli/ResultOptions.h"
#include "data/Messages.h"
#include "data/OutOfMemory.h"
#include "data/ReadWarnings.h"
#include "data/RecentLists.h"
#include "data/SensorExports.h"
#include "files/ConstantsReport.h"
#include "files/FileServices.h"
#include "files/PairTableWriter.h"
#include "files/SafeWrite.h"
#include "pipeline/FitStage.h"
#include "pipeline/Pipeline.h"
#include "files/LoadFile.h"
#include "workspace/SchemeWarnings.h"
#include "workspace/Controls.h"
#include "workspace/Workspace.h"

using namespace corvella;

namespace {

// The usage text. UsageText swaps the %RESULT%, %MAP% and %REPORT% markers for the option texts of
// those files, so kUsage itself is never printed.
const char* kUsage =
    "Usage: corvella-cli [options] FILE...\n"
    "\n"
    "Loads each FILE in turn, as the Load command of the window would, into one\n"
    "workspace: a later file replaces the data of an earlier one. A FILE is a\n"
    "method file, a run file, a text table (the six layouts, or a pair table\n"
    "titled \"Cycle: N ...\"), or one file of a folder of biolayer sensor files\n"
    "(<row><column>Results.txt, or raw *.frd files), which loads the folder: the\n"
    "plate columns in ascending order become flow cells 1-4, a sensor's row\n"
    "(A-H) its injection (a raw file's cycle k: (k - 1) * 8 + row), every\n"
    "curve's association starts at 0.\n"
    "\n"
    "Options:\n"
    "  --clear-method        reset every setting to its default before each data\n"
    "                        file is read (the open dialog's \"Clear method\")\n"
    "  --with-data           load the data a method file carries or names\n"
    "                        (the open dialog's \"Load associated data\")\n"
    "  --columns LIST        the plate columns to load (at most four, e.g. 1,2,5,6;\n"
    "                        they become flow cells 1-4 in ascending order) from\n"
    "                        a folder of sensor files whose sensors lie in more\n"
    "                        than four columns\n"
    "  --allow-damaged       keep going with what a damaged run file held (its\n"
    "                        incomplete curves are still reported) and exit 0\n"
    "  --json FILE           write a JSON report to FILE (- for standard output):\n"
    "                        files with their format, the data file, spot mode,\n"
    "                        flow rate, every raw curve, every message and the\n"
    "                        fitted constants (affinity, offrate, kinetics,\n"
    "                        warnings)\n"
    "  --dump-stage S FILE   write the curves of stage S (0-12) to FILE as a\n"
    "                        flow-cell pair table that the program reads back;\n"
    "                        stages 9 and 10 (bound records) as a record table\n"
    "  --set NAME=VALUE      once every file is loaded and processed, change a\n"
    "                        control as the user would, in the order given\n"
    "                        (named after the control, e.g. ZeroCheck=1,\n"
    "                        StartZeroBox=100, Ref1Button=1, JumpRefButton=1,\n"
    "                        BlankClosestButton=1, DMSOGroup=2, SchemeGrid[13]=5uM,\n"
    "                        CompoundGrid[1,1]=name); the Fit and Offrate pages'\n"
    "                        names (FitCheck, Rmax1Box, OffCheck, StartOffBox,\n"
    "                        KinCheck, InjStartBox, ...) act on the flow cell\n"
    "                        chosen with FitFcTab=N / OffFcTab=N (KinCheck=1:\n"
    "                        kinetics from the injection start InjStartBox,\n"
    "                        0 when empty or aligned, to StartOffBox, of the\n"
    "                        model KinModelGroup=0-4 with the modes\n"
    "                        KinLocalCheck, KinBulkGroup=0-2, KinOffsetCheck\n"
    "                        and KinDriftCheck; SckCheck=1: each sample curve\n"
    "                        a single-cycle titration, injections starting at\n"
    "                        SckStartBox=\"0 360 720\", each SckContactBox\n"
    "                        seconds long, at SckConcBox=\"1nM 3nM 9nM\" or,\n"
    "                        when empty, the scheme's divided by DilutionBox\n"
    "                        towards the first); a value a control cannot\n"
    "                        take, or a control that is disabled at that\n"
    "                        point, is a usage error and nothing is written\n"
    "  --each                apply the method of --method to each FILE on its own,\n"
    "                        in a fresh workspace per file (a file never replaces\n"
    "                        or sees another), the --set options applied after\n"
    "                        each file's load, and write the constants of every\n"
    "                        file to the table of --table; --json, --report,\n"
    "                        --save-method, --export, --dump-stage, --map and\n"
    "                        --list-settings cannot be used with it\n"
    "  --method FILE         with --each: the method file loaded before each FILE\n"
    "  --table FILE          with --each: write the tab-separated table to FILE\n"
    "                        (- for standard output): a header line, then a row\n"
    "                        per file, flow cell and analyte with file, flowCell,\n"
    "                        analyte, name, KD, KDError, rmax, rmaxError, koff,\n"
    "                        koffError, kon, konError, kineticKD, kineticKDError\n"
    "                        (M, RU, 1/s, 1/(M s); empty where nothing was\n"
    "                        fitted) and warnings (joined with \"; \"); a file\n"
    "                        that failed has one row with why in warnings\n"
    "  --jobs N              with --each: work on N files at a time (default 1);\n"
    "                        the rows keep the order of the files\n"
    "%RESULT%"
    "%MAP%"
    "%REPORT%"
    "  --fail-on-empty       exit with status 1 when a stage or fit that is switched\n"
    "                        on produced no curves, or no constant for a flow\n"
    "                        cell it is on for\n"
    "  --list-settings       print every control with its value (after loading\n"
    "                        the files and applying the sets) and the cells of\n"
    "                        each grid, then exit\n"
    "  --save-method FILE    after loading, write the method to FILE\n"
    "  --save-data           with --save-method: store the raw data in the method\n"
    "                        file (the save dialog's \"Save associated data\")\n"
    "  --force               let --save-method replace a file that is not a\n"
    "                        method file, and --export, --map and --report\n"
    "                        replace an existing file (the window asks first;\n"
    "                        without this option such a file is left as it is\n"
    "                        and the exit status is 1); a read-only file is\n"
    "                        never replaced\n"
    "  -h, --help            show this text\n"
    "\n"
    "Every message the program raises is printed to standard error as\n"
    "\"caption: text\". Questions are answered No, except that --force answers\n"
    "Yes to replacing a file.\n"
    "\n"
    "Exit status: 0 when every file loaded (and the method was saved), 1 when one\n"
    "did not, a run file was damaged (without --allow-damaged), a method's data\n"
    "file could not be loaded (with --with-data), the method could not be saved,\n"
    "an export failed, the report, the kinetic map, the JSON report, a stage\n"
    "dump or standard output could not be written, or memory ran out, 2 for a\n"
    "usage error. With\n"
    "--each: 1 when any file failed (did not load, was damaged without\n"
    "--allow-damaged, refused a --set), the method could not be read or the\n"
    "table could not be written.\n";

// One --dump-stage request, taken in the order given, with the stage already checked to lie
// between 0 and 12.
struct StageDump {
    int stage;
    std::string path;
};

std::string UsageText() {
    std::string text = kUsage;
    // The lengths 8, 5 and 8 are those of the markers. Each marker occurs once in kUsage, so find
    // always succeeds.
    text.replace(text.find("%RESULT%"), 8, kResultUsage);
    text.replace(text.find("%MAP%"), 5, kMapUsage);
    text.replace(text.find("%REPORT%"), 8, kReportUsage);
    return text;
}

// Every usage error prints the reason and then the full usage on standard error, and returns
// status 2.
int Usage(const std::string& error) {
    std::cerr << "corvella-cli: " << error << "\n\n" << UsageText();
    return 2;
}

// The first failure's errno is kept and later ones are ignored, so the reason reported is the
// earliest one.
int stdoutError = 0; // the system's reason for the first failed write there

// Notes why standard output failed, while errno still tells.
void NoteStandardOutput() {
    // Checks both the C++ stream state and the C stdio error flag, reading errno at once before a
    // later call can overwrite it.
    if (stdoutError == 0 && (!std::cout || std::ferror(stdout))) stdoutError = errno;
}

// Writes each stage dump asked for through the durable replace; false when
// one could not be written (each said on standard error).
bool WriteStageDumps(const Workspace& ws, const std::vector<StageDump>& dumps) {
    bool ok = true;
    for (const auto& d : dumps) {
        // A missing stage is reported and makes the result false. The loop goes on, so the other
        // dumps are still written.
        if (!ws.data.HasStage(d.stage)) {
            std::cerr << "corvella-cli: stage " << d.stage << " holds no curves\n";
            ok = false;
            continue;
        }
        WriteFailure failure;
        // The lambda writes into a stream, and the target file is replaced only when that whole
        // write succeeds.
        const bool written = ReplaceFileWith(
            d.path,
            [&](std::ostream& out) {
                // Bound records are not sensorgrams: they get their own table.
                if (d.stage == StageBound || d.stage == StageFit)
                    WriteRecordTable(out, ws.data, d.stage);
                else
                    WriteFlowCellPairTable(out, ws.data, d.stage, DateStamp());
            },
            failure);
        if (!written) {
            std::cerr << "corvella-cli: cannot write " << d.path << ": " << FailureReason(failure) << "\n";
            ok = false;
        }
    }
    return ok;
}

// The JSON report to its file, replaced whole or not at all, or to standard
// output ("-", whose failures main finds when it flushes it).
bool WriteJsonReport(const std::string& jsonPath, const Workspace& ws,
                     const std::vector<FileEntry>& files, const CliMessages& messages,
                     const SwitchedOn& asked) {
    // Standard output returns true here, since its failures show only at the final flush. They are
    // recorded through NoteStandardOutput and StandardOutputWritten.
    if (jsonPath == "-") {
        WriteReport(std::cout, ws, files, messages, asked);
        NoteStandardOutput();
        return true;
    }
    WriteFailure failure;
    if (ReplaceFileWith(
            jsonPath, [&](std::ostream& out) { WriteReport(out, ws, files, messages, asked); },
            failure))
        return true;
    // The file keeps its old contents; main returns 1 at once and skips the map and the report.
    std::cerr << "corvella-cli: cannot write " << jsonPath << ": " << FailureReason(failure) << "\n";
    return false;
}

// Whether everything printed reached standard output: a full disk or a
// closed pipe shows only when the last of it is flushed.
bool StandardOutputWritten() {
    NoteStandardOutput();
    // errno is cleared before each flush so that a stale value from an earlier call is not given
    // as the reason.
    errno = 0;
    std::cout.flush(); // flushes standard output's buffer too
    NoteStandardOutput();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    // Succeeds only when the flush worked, neither stream shows an error and no earlier failure
    // was noted.
    if (flushed && std::cout && !std::ferror(stdout) && stdoutError == 0) return true;
    // An earlier noted reason wins over the fflush errno. With neither one, the message carries no
    // ": reason" part.
    const int error = stdoutError ? stdoutError : errno;
    std::cerr << "corvella-cli: cannot write to standard output"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return false;
}

// Parses every argument first, then either hands the files to RunEach or works through one
// workspace. The single-workspace order is load, sets, settings list, method save, result run,
// warnings, export, dumps, JSON report or summary, map and report. It returns 0, 1 or 2.
int Run(int argc, char** argv) {
    std::vector<std::string> paths;
    std::vector<StageDump> dumps;
    std::vector<std::pair<std::string, std::string>> sets;
    std::string jsonPath, mapPath;
    bool clearMethod = false, withData = false, listSettings = false, failOnEmpty = false;
    bool force = false;
    bool allowDamaged = false;
    std::vector<int> sensorColumns;
    MethodCliOptions methodOptions;
    std::string methodError;
    ResultOptions resultOptions;
    ReportCliOptions reportOptions;
    bool each = false;
    EachOptions eachOptions;
    bool jobsGiven = false;

    // The result and report parsers are tried first, so their names never reach the chain below.
    // The method options are tried just before the unknown-option check.
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string resultError;
        // The parser may advance i past its values. A result error is reported at once as a usage
        // error.
        if (ParseResultOption(argc, argv, i, resultOptions, resultError)) {
            if (!resultError.empty()) return Usage(resultError);
            continue;
        }
        // resultError is reused here for the report parser's error text.
        if (int r = ParseReportOption(argc, argv, i, reportOptions, resultError); r != 0) {
            if (r < 0) return Usage(resultError);
            continue;
        }
        // Help goes to standard output with status 0, before any file is touched.
        if (a == "-h" || a == "--help") {
            std::cout << UsageText();
            return 0;
        } else if (a == "--clear-method") {
            clearMethod = true;
        } else if (a == "--with-data") {
            withData = true;
        } else if (a == "--force") {
            force = true;
        } else if (a == "--allow-damaged") {
            allowDamaged = true;
        } else if (a == "--columns") {
            // The list is parsed straight from the next argument. More than four columns is
            // refused, since they become flow cells 1 to 4.
            if (i + 1 >= argc || !ParseColumnList(argv[i + 1], sensorColumns) || sensorColumns.size() > 4)
                return Usage("--columns needs one to four plate columns from 1 to 12, e.g. 1,2,5,6");
            ++i;
        } else if (a == "--fail-on-empty") {
            failOnEmpty = true;
        } else if (a == "--list-settings") {
            listSettings = true;
        } else if (a == "--json") {
            // "-" is taken here as a path and means standard output in WriteJsonReport.
            if (i + 1 >= argc) return Usage("--json needs a file name");
            jsonPath = argv[++i];
        } else if (a == "--map") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--map needs a file name");
            mapPath = argv[++i];
        } else if (a == "--dump-stage") {
            if (i + 2 >= argc) return Usage("--dump-stage needs a stage and a file name");
            std::string s = argv[++i];
            char* end = nullptr;
            // The stage must be a whole number: "" and "3a" fail, and so does anything outside 0
            // to 12.
            long stage = std::strtol(s.c_str(), &end, 10);
            if (s.empty() || *end != '\0' || stage < 0 || stage > 12)
                return Usage("--dump-stage: the stage must be a number from 0 to 12");
            // The option may be repeated; each dump is written in the order given.
            dumps.push_back({static_cast<int>(stage), argv[++i]});
        } else if (a == "--each") {
            each = true;
        } else if (a == "--method") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--method needs a file name");
            eachOptions.method = argv[++i];
        } else if (a == "--table") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') return Usage("--table needs a file name");
            eachOptions.table = argv[++i];
        } else if (a == "--jobs") {
            if (i + 1 >= argc) return Usage("--jobs needs a number");
            const std::string n = argv[++i];
            char* end = nullptr;
            const long jobs = std::strtol(n.c_str(), &end, 10);
            // The same whole-number check as for --dump-stage, limited to 1 to 256 jobs.
            if (n.empty() || *end != '\0' || jobs < 1 || jobs > 256)
                return Usage("--jobs needs a number from 1 to 256");
            eachOptions.jobs = static_cast<int>(jobs);
            // Kept apart because a --jobs 1 that was given cannot otherwise be told from the
            // default.
            jobsGiven = true;
        } else if (a == "--set") {
            if (i + 1 >= argc) return Usage("--set needs NAME=VALUE");
            std::string kv = argv[++i];
            size_t eq = kv.find('=');
            // The split is at the first '=', so "CompoundGrid[1,1]=a=b" gets the value "a=b". An
            // empty name is refused, but an empty value such as "InjStartBox=" is kept.
            if (eq == std::string::npos || eq == 0) return Usage("--set needs NAME=VALUE");
            sets.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (int m = ParseMethodOption(argc, argv, i, methodOptions, methodError); m != 0) {
            if (m < 0) return Usage(methodError);
        } else if (a.size() > 1 && a[0] == '-' && a != "-") {
            return Usage("unknown option " + a);
        } else {
            paths.push_back(a);
        }
    }

    // Checked before the --each branch, so a report modifier without --report is refused in both
    // modes.
    if (std::string e = CheckReportOptions(reportOptions); !e.empty()) return Usage(e);
    if (each) {
        // Each file's results go into the table; the outputs of a single
        // run have no place there.
        const std::pair<bool, const char*> single[] = {
            {!jsonPath.empty(), "--json"},
            {!reportOptions.path.empty(), "--report"},
            {!methodOptions.saveMethod.empty(), "--save-method"},
            {!resultOptions.exportPath.empty(), "--export"},
            {!dumps.empty(), "--dump-stage"},
            {!mapPath.empty(), "--map"},
            {listSettings, "--list-settings"}};
        // Any one of these single-run outputs makes --each a usage error, reporting the first
        // found in this order.
        for (const auto& [given, option] : single)
            if (given) return Usage(std::string(option) + " cannot be used with --each");
        if (eachOptions.method.empty()) return Usage("--each needs --method FILE");
        if (eachOptions.table.empty()) return Usage("--each needs --table FILE");
        if (paths.empty()) return Usage("no file to load");
        eachOptions.clearMethod = clearMethod;
        eachOptions.withData = withData;
        eachOptions.allowDamaged = allowDamaged;
        eachOptions.sensorColumns = sensorColumns;
        eachOptions.failOnEmpty = failOnEmpty;
        // RunEach applies the sets after each file's own load, in the order given.
        eachOptions.sets = sets;
        return RunEach(eachOptions, paths);
    }
    // Without --each these three options have no use and are refused.
    if (!eachOptions.method.empty() || !eachOptions.table.empty() || jobsGiven)
        return Usage("--method, --table and --jobs go with --each");

    CliMessages messages;
    messages.force = force;
    Workspace ws;
    // The workspace and its data share one message list, so every message is printed and kept for
    // the JSON report, and --force answers replace questions from either.
    ws.messages = &messages;
    ws.data.messages = &messages;
    ws.loadOptions.clearMethod = clearMethod;
    ws.loadOptions.loadAssociatedData = withData;
    ws.loadOptions.sensorColumns = sensorColumns;

    Pipeline pipeline(ws);
    // The file services are installed before any load.
    InstallFileServices(pipeline);
    // --list-settings is the only way to run without files; it then lists the default settings.
    if (paths.empty() && !listSettings) return Usage("no file to load");

    // The recent lists live beside the program when it may write there.
    RecentLists recent;
    std::string programDir;
    {
        // The program's folder is argv[0] up to its last slash or backslash, or "./" when there is
        // none. For example, "bin/corvella-cli" gives "bin/".
        std::string self = argv[0];
        size_t sep = self.find_last_of("/\\");
        programDir = sep == std::string::npos ? std::string("./") : self.substr(0, sep + 1);
    }
    const std::string iniPath = RecentLists::IniPath(programDir);
    recent.Read(iniPath);
    ws.recent = &recent;

    LoadedFiles loads;
    // LoadFiles fills loads with each file's entry, the overall load flags and the switches asked
    // for.
    LoadFiles(pipeline, messages, paths, loads);
    const std::vector<FileEntry>& files = loads.files;
    SwitchedOn& asked = loads.asked;
    const bool allLoaded = loads.allLoaded, damaged = loads.damaged;
    // A refused --set ends the run with status 2 before any output file is written.
    if (std::string e = ApplySets(pipeline, messages, sets, asked); !e.empty()) return Usage(e);
    if (listSettings) {
        // The listing returns before the method save, the result run and every other output.
        ListSettings(std::cout, ws);
        return 0;
    }
    // Saved after the fits ran, so the method carries their results.
    std::string notLoaded;
    // The first reason found is kept, in this priority: a file that did not load, then the
    // method's missing data, then a damaged run without --allow-damaged.
    for (const FileEntry& f : files)
        if (!f.loaded && notLoaded.empty()) notLoaded = f.path + " did not load";
    if (notLoaded.empty() && !allLoaded) notLoaded = "the data the method names did not load";
    if (notLoaded.empty() && damaged && !allowDamaged)
        notLoaded = "the run is damaged (--allow-damaged saves what loaded)";
    // A non-empty reason stops the save, so the method file asked for keeps its old contents.
    const bool methodSaved = SaveMethodFromCli(ws, methodOptions, notLoaded);
    // The recent lists are written after the save, so they take in what the save recorded.
    recent.Write(iniPath);

    // The result groups are built here, before the export, the JSON report and the report, which
    // all read them.
    RunWithResult(pipeline, ws, resultOptions);
    // For example, all files loaded and the method saved, with a damaged run and --allow-damaged,
    // gives 0.
    int status = allLoaded && methodSaved && (!damaged || allowDamaged) ? 0 : 1;
    // What the pages' warning panels would show, and what came out empty.
    for (const PanelWarning& w : PanelWarnings(ws, asked)) {
        std::cerr << "Warning (" << w.page;
        if (w.flowCell > 0) std::cerr << ", flow cell " << w.flowCell;
        std::cerr << "): " << w.text << "\n";
    }
    // Empty results are judged only with data loaded; otherwise nothing counts as empty.
    const std::vector<EmptyResult> empty = ws.loaded ? EmptyResults(ws, asked) : std::vector<EmptyResult>{};
    for (const EmptyResult& e : empty)
        std::cerr << "corvella-cli: the " << e.what << " is switched on but gave nothing: " << e.why << "\n";
    // Empty results are always printed, but they fail the run only with --fail-on-empty.
    if (failOnEmpty && !empty.empty()) status = 1;
    // Export and dumps are attempted even when the status is already 1; each failure only sets
    // status to 1.
    if (ExportRequested(ws, resultOptions) != 0) status = 1;
    if (!WriteStageDumps(ws, dumps)) status = 1;

    if (!jsonPath.empty()) {
        // A JSON file that could not be written ends the run with 1, so the map and the report are
        // not attempted.
        if (!WriteJsonReport(jsonPath, ws, files, messages, asked)) return 1;
    } else {
        // Without a report file, say briefly what was read.
        for (const auto& f : files)
            std::cout << f.path << ": " << (f.loaded ? "loaded" : "not loaded") << " ("
                      << (f.format == DataFormat::Unknown ? "unreadable" : FormatName(f.format))
                      << ")\n";
        if (const CurveSet* raw = ws.data.Stage(kRawStage)) {
            auto [t0, t1] = ws.data.TimeRange(kRawStage);
            // Counts curves per flow cell 0 to 4; a number outside that range is not counted. For
            // example, {0,4,4,0,0} prints " Fc1=4 Fc2=4".
            int cells[5] = {0, 0, 0, 0, 0};
            for (int c = 0; c < raw->Count(); ++c) {
                int fc = ws.data.raw.flowCell[static_cast<size_t>(c)];
                if (fc >= 0 && fc <= 4) ++cells[fc];
            }
            std::cout << raw->Count() << " curves, " << ws.MaxInjection() << " injections, times "
                      << t0 << " to " << t1 << " s; curves per flow cell:";
            for (int fc = 0; fc <= 4; ++fc)
                if (cells[fc]) std::cout << " Fc" << fc << "=" << cells[fc];
            std::cout << "\n";
        }
        PrintConstantTables(std::cout, ws, asked);
        // A failed summary write is only noted here and becomes status 1 after the final flush in
        // main.
        NoteStandardOutput();
    }
    // The map is drawn from the same final state and may still set status to 1.
    if (WriteRequestedMap(ws, mapPath, argv[0]) != 0) status = 1;
    // The report comes last: it prints the state everything else left.
    if (WriteRequestedReport(ws, reportOptions, argv[0]) != 0) status = 1;
    // Each failed allocation was reported as it happened; the run it spoiled
    // is not a success.
    if (OutOfMemoryCount() > 0) status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Starts at 1, so a bad_alloc that escapes Run leaves a failure.
    int status = 1;
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // What no stage caught: the allocation message, and a failure.
        std::cerr << "New Sens: Bad allocation request\n";
        status = 1;
    }
    // Standard output is checked after every run, even after an allocation failure. Only a status
    // of 0 is changed to 1, so a usage error keeps its 2.
    if (!StandardOutputWritten() && status == 0) status = 1;
    return status;
}
