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
#include "cli/LoadOutcome.h"
#include "cli/MethodOptions.h"
#include "cli/ReportOptions.h"
#include "cli/ResultOptions.h"
#include "data/Messages.h"
#include "data/OutOfMemory.h"
#include "data/ReadWarnings.h"
#include "data/RecentLists.h"
#include "files/ConstantsReport.h"
#include "files/FileServices.h"
#include "files/PairTableWriter.h"
#include "files/SafeWrite.h"
#include "pipeline/FitStage.h"
#include "pipeline/Pipeline.h"
#include "files/LoadFile.h"
#include "files/LoadWarnings.h"
#include "workspace/Controls.h"
#include "workspace/Workspace.h"

using namespace corvella;

namespace {

const char* kUsage =
    "Usage: corvella-cli [options] FILE...\n"
    "\n"
    "Loads each FILE in turn, as the Load command of the window would, into one\n"
    "workspace: a later file replaces the data of an earlier one.\n"
    "\n"
    "Options:\n"
    "  --clear-method        reset every setting to its default before each data\n"
    "                        file is read (the open dialog's \"Clear method\")\n"
    "  --with-data           load the data a method file carries or names\n"
    "                        (the open dialog's \"Load associated data\")\n"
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
    "                        and KinDriftCheck); a value a control cannot\n"
    "                        take, or a control that is disabled at that\n"
    "                        point, is a usage error and nothing is written\n"
    "%RESULT%"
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
    "                        method file, and --export and --report replace an\n"
    "                        existing file (the window asks first; without this\n"
    "                        option such a file is left as it is and the exit\n"
    "                        status is 1); a read-only file is never replaced\n"
    "  -h, --help            show this text\n"
    "\n"
    "Every message the program raises is printed to standard error as\n"
    "\"caption: text\". Questions are answered No, except that --force answers\n"
    "Yes to replacing a file.\n"
    "\n"
    "Exit status: 0 when every file loaded (and the method was saved), 1 when one\n"
    "did not, a run file was damaged (without --allow-damaged), a method's data\n"
    "file could not be loaded (with --with-data), the method could not be saved,\n"
    "an export failed, the report, the JSON report, a stage dump or standard\n"
    "output could not be written, or memory ran out, 2 for a usage error.\n";

// Prints messages as they come and keeps them for the report.
class CliMessages : public MessageSink {
  public:
    void Show(const std::string& text, const std::string& caption, MessageIcon icon) override {
        std::cerr << caption << ": " << text << "\n";
        entries.push_back({caption, text, IsReadWarning(caption, icon), false});
    }
    bool Ask(const std::string& text, const std::string& caption) override {
        const bool yes = force && caption == kReplaceCaption;
        std::cerr << caption << ": " << text
                  << (yes                         ? " [answered Yes: --force]\n"
                      : caption == kReplaceCaption ? " [answered No: give --force to replace it]\n"
                                                  : " [answered No]\n");
        entries.push_back({caption, text, false, true});
        return yes;
    }
    std::vector<CliMessage> entries;
    bool force = false; // --force: Yes to replacing a file
};

struct FileEntry {
    std::string path;
    bool loaded;
    DataFormat format;
};

struct StageDump {
    int stage;
    std::string path;
};

// Negative concentrations the sets put into the scheme are named like those
// a load brought (once: a load may have named them already).
void WarnSetConcentrations(const Workspace& ws, CliMessages& messages) {
    const std::string text = NegativeConcentrationWarning(ws);
    if (text.empty()) return;
    for (const CliMessage& m : messages.entries)
        if (m.readWarning && m.text == text) return;
    ShowReadWarning(&messages, text);
}

std::string UsageText() {
    std::string text = kUsage;
    text.replace(text.find("%RESULT%"), 8, kResultUsage);
    text.replace(text.find("%REPORT%"), 8, kReportUsage);
    return text;
}

int Usage(const std::string& error) {
    std::cerr << "corvella-cli: " << error << "\n\n" << UsageText();
    return 2;
}

void WriteReport(std::ostream& out, const Workspace& ws, const std::vector<FileEntry>& files,
                 const CliMessages& messages, const SwitchedOn& asked) {
    JsonWriter j(out);
    j.BeginObject();
    j.Key("files");
    j.BeginArray();
    for (const auto& f : files) {
        j.BeginObject();
        j.Key("path").String(f.path);
        j.Key("loaded").Bool(f.loaded);
        j.Key("format");
        if (f.format == DataFormat::Unknown)
            j.Null();
        else
            j.String(FormatName(f.format));
        j.EndObject();
    }
    j.EndArray();
    j.Key("dataFile").String(ws.dataFileName);
    j.Key("spotMode").Bool(ws.spotMode);
    j.Key("flowRate").Number(ws.data.flowRate);
    j.Key("curves");
    j.BeginArray();
    if (const CurveSet* raw = ws.data.Stage(kRawStage)) {
        for (int c = 0; c < raw->Count(); ++c) {
            size_t k = static_cast<size_t>(c);
            j.BeginObject();
            j.Key("flowCell").Int(ws.data.raw.flowCell[k]);
            j.Key("injection").Int(ws.data.raw.injection[k]);
            int n = raw->Points(c);
            j.Key("points").Int(n);
            j.Key("firstTime");
            if (n > 0) j.Number(raw->Times(c)[0]); else j.Null();
            j.Key("lastTime");
            if (n > 0) j.Number(raw->Times(c)[n - 1]); else j.Null();
            j.Key("fileConcentration").Number(ws.data.raw.fileConcentration[k]);
            j.EndObject();
        }
    }
    j.EndArray();
    WriteResultGroups(j, ws);
    j.Key("messages");
    j.BeginArray();
    for (const auto& m : messages.entries) {
        j.BeginObject();
        j.Key("caption").String(m.caption);
        j.Key("text").String(m.text);
        j.EndObject();
    }
    j.EndArray();
    WriteConstantsJson(j, ws, asked, ReadWarnings(messages.entries));
    j.EndObject();
    out << "\n";
}

// What a --set asked to switch on or off. The stage's own run may clear the
// switch again (a Bound stage without samples), so the request is kept apart.
void NoteSwitch(SwitchedOn& asked, const Settings& s, const std::string& name,
                const std::string& value) {
    const bool on = value == "1" || value == "true" || value == "on" || value == "yes";
    const std::pair<const char*, int> checks[] = {{"ZeroCheck", StageZero}, {"CropCheck", StageCrop},
                                                  {"AlignCheck", StageAlign}, {"BoundCheck", StageBound}};
    for (const auto& [check, stage] : checks)
        if (name == check) asked.stage[static_cast<size_t>(stage)] = on;
    if (name == "ScaleCheck" || name == "DivideMWCheck") asked.stage[StageScale] = s.ScaleCheck || s.DivideMWCheck;
    if (on && (name == "Ref1Button" || name == "Ref2Button" || name == "Ref3Button" || name == "Ref4Button"))
        asked.stage[StageRef] = true;
    if (on && name == "RefNoneButton") asked.stage[StageRef] = asked.stage[StageDmso] = false;
    if (name == "DMSOGroup") asked.stage[StageDmso] = value != "0";
    if (on && (name == "BlankClosestButton" || name == "BlankAverageButton")) asked.stage[StageBlank] = true;
    if (on && name == "BlankNoneButton") asked.stage[StageBlank] = false;
    if (name == "FitCheck") asked.fit[static_cast<size_t>(std::clamp(s.FitFcTab, 1, 4))] = on;
    if (name == "OffCheck") asked.offrate[static_cast<size_t>(std::clamp(s.OffFcTab, 1, 4))] = on;
    if (name == "KinCheck") asked.kinetics[static_cast<size_t>(std::clamp(s.OffFcTab, 1, 4))] = on;
}

// One line per control, then one line per grid saying how its cells are named.
void ListSettings(std::ostream& out, const Workspace& ws) {
    for (const ControlInfo& c : ControlTable())
        if (c.kind != ControlKind::Grid) out << c.name << "=" << ControlValue(ws, c) << "\n";
    for (const ControlInfo& c : ControlTable()) {
        if (c.kind != ControlKind::Grid) continue;
        const StringGrid& g = *GridOf(ws.settings, c.name);
        if (c.name == "SchemeGrid" || c.name == "MWGrid")
            out << "# " << c.name << "[1.." << (g.ColCount() - 1) * std::max(1, ws.settings.RowUpDown)
                << "]\n";
        else
            out << "# " << c.name << "[1.." << g.RowCount() - 1 << ",0.." << g.ColCount() - 1 << "]\n";
    }
}

int stdoutError = 0; // the system's reason for the first failed write there

// Notes why standard output failed, while errno still tells.
void NoteStandardOutput() {
    if (stdoutError == 0 && (!std::cout || std::ferror(stdout))) stdoutError = errno;
}

// Writes each stage dump asked for through the durable replace; false when
// one could not be written (each said on standard error).
bool WriteStageDumps(const Workspace& ws, const std::vector<StageDump>& dumps) {
    bool ok = true;
    for (const auto& d : dumps) {
        if (!ws.data.HasStage(d.stage)) {
            std::cerr << "corvella-cli: stage " << d.stage << " holds no curves\n";
            ok = false;
            continue;
        }
        WriteFailure failure;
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
    std::cerr << "corvella-cli: cannot write " << jsonPath << ": " << FailureReason(failure) << "\n";
    return false;
}

// Whether everything printed reached standard output: a full disk or a
// closed pipe shows only when the last of it is flushed.
bool StandardOutputWritten() {
    NoteStandardOutput();
    errno = 0;
    std::cout.flush(); // flushes standard output's buffer too
    NoteStandardOutput();
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    if (flushed && std::cout && !std::ferror(stdout) && stdoutError == 0) return true;
    const int error = stdoutError ? stdoutError : errno;
    std::cerr << "corvella-cli: cannot write to standard output"
              << (error ? std::string(": ") + std::strerror(error) : std::string()) << "\n";
    return false;
}

int Run(int argc, char** argv) {
    std::vector<std::string> paths;
    std::vector<StageDump> dumps;
    std::vector<std::pair<std::string, std::string>> sets;
    std::string jsonPath;
    bool clearMethod = false, withData = false, listSettings = false, failOnEmpty = false;
    bool force = false;
    bool allowDamaged = false;
    MethodCliOptions methodOptions;
    std::string methodError;
    ResultOptions resultOptions;
    ReportCliOptions reportOptions;

    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        std::string resultError;
        if (ParseResultOption(argc, argv, i, resultOptions, resultError)) {
            if (!resultError.empty()) return Usage(resultError);
            continue;
        }
        if (int r = ParseReportOption(argc, argv, i, reportOptions, resultError); r != 0) {
            if (r < 0) return Usage(resultError);
            continue;
        }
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
        } else if (a == "--fail-on-empty") {
            failOnEmpty = true;
        } else if (a == "--list-settings") {
            listSettings = true;
        } else if (a == "--json") {
            if (i + 1 >= argc) return Usage("--json needs a file name");
            jsonPath = argv[++i];
        } else if (a == "--dump-stage") {
            if (i + 2 >= argc) return Usage("--dump-stage needs a stage and a file name");
            std::string s = argv[++i];
            char* end = nullptr;
            long stage = std::strtol(s.c_str(), &end, 10);
            if (s.empty() || *end != '\0' || stage < 0 || stage > 12)
                return Usage("--dump-stage: the stage must be a number from 0 to 12");
            dumps.push_back({static_cast<int>(stage), argv[++i]});
        } else if (a == "--set") {
            if (i + 1 >= argc) return Usage("--set needs NAME=VALUE");
            std::string kv = argv[++i];
            size_t eq = kv.find('=');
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

    if (std::string e = CheckReportOptions(reportOptions); !e.empty()) return Usage(e);

    CliMessages messages;
    messages.force = force;
    Workspace ws;
    ws.messages = &messages;
    ws.data.messages = &messages;
    ws.loadOptions.clearMethod = clearMethod;
    ws.loadOptions.loadAssociatedData = withData;

    Pipeline pipeline(ws);
    InstallFileServices(pipeline);
    if (paths.empty() && !listSettings) return Usage("no file to load");

    // The recent lists live beside the program when it may write there.
    RecentLists recent;
    std::string programDir;
    {
        std::string self = argv[0];
        size_t sep = self.find_last_of("/\\");
        programDir = sep == std::string::npos ? std::string("./") : self.substr(0, sep + 1);
    }
    const std::string iniPath = RecentLists::IniPath(programDir);
    recent.Read(iniPath);
    ws.recent = &recent;

    std::vector<FileEntry> files;
    SwitchedOn asked;
    bool allLoaded = true;
    bool damaged = false;
    for (const auto& path : paths) {
        DataFormat format = DataFormat::Unknown;
        const size_t firstMessage = messages.entries.size();
        bool ok = LoadCommand(ws, path, &format);
        files.push_back({path, ok, format});
        const LoadOutcome outcome = JudgeLoad(messages.entries, firstMessage);
        if (outcome.damaged) damaged = true;
        if (outcome.dataMissing) allLoaded = false;
        // What the loaded method switches on, before its stages run.
        if (ok) asked = SwitchesOf(ws.settings);
        if (!ok) allLoaded = false;
        // The Load command processes the new data at once.
        if (ok) pipeline.RunPipeline(0);
    }
    // The sets act on the loaded state, as a user who opens the files and
    // then changes the controls; a run they leave waiting is done before
    // anything is written.
    for (const auto& [name, value] : sets) {
        const std::string error = pipeline.Apply(name, value, true);
        if (!error.empty()) return Usage("--set " + name + "=" + value + ": " + error);
        NoteSwitch(asked, ws.settings, name, value);
    }
    if (ws.pendingStage < kNoPendingStage) pipeline.DeferTimerFired();
    // Edits of the scheme and the analyte map take effect at the next page
    // change in the window; going on to the results is one.
    if ((ws.schemeDirty || ws.scaleDirty) && ws.loaded) pipeline.RunPipeline(StageRaw);
    if (!sets.empty()) WarnSetConcentrations(ws, messages);
    if (listSettings) {
        ListSettings(std::cout, ws);
        return 0;
    }
    // Saved after the fits ran, so the method carries their results.
    const bool methodSaved = SaveMethodFromCli(ws, methodOptions);
    recent.Write(iniPath);

    RunWithResult(pipeline, ws, resultOptions);
    int status = allLoaded && methodSaved && (!damaged || allowDamaged) ? 0 : 1;
    // What the pages' warning panels would show, and what came out empty.
    for (const PanelWarning& w : PanelWarnings(ws, asked)) {
        std::cerr << "Warning (" << w.page;
        if (w.flowCell > 0) std::cerr << ", flow cell " << w.flowCell;
        std::cerr << "): " << w.text << "\n";
    }
    const std::vector<EmptyResult> empty = ws.loaded ? EmptyResults(ws, asked) : std::vector<EmptyResult>{};
    for (const EmptyResult& e : empty)
        std::cerr << "corvella-cli: the " << e.what << " is switched on but gave nothing: " << e.why << "\n";
    if (failOnEmpty && !empty.empty()) status = 1;
    if (ExportRequested(ws, resultOptions) != 0) status = 1;
    if (!WriteStageDumps(ws, dumps)) status = 1;

    if (!jsonPath.empty()) {
        if (!WriteJsonReport(jsonPath, ws, files, messages, asked)) return 1;
    } else {
        // Without a report file, say briefly what was read.
        for (const auto& f : files)
            std::cout << f.path << ": " << (f.loaded ? "loaded" : "not loaded") << " ("
                      << (f.format == DataFormat::Unknown ? "unreadable" : FormatName(f.format))
                      << ")\n";
        if (const CurveSet* raw = ws.data.Stage(kRawStage)) {
            auto [t0, t1] = ws.data.TimeRange(kRawStage);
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
        NoteStandardOutput();
    }
    // The report comes last: it prints the state everything else left.
    if (WriteRequestedReport(ws, reportOptions, argv[0]) != 0) status = 1;
    // Each failed allocation was reported as it happened; the run it spoiled
    // is not a success.
    if (OutOfMemoryCount() > 0) status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv) {
    int status = 1;
    try {
        status = Run(argc, argv);
    } catch (const std::bad_alloc&) {
        // What no stage caught: the allocation message, and a failure.
        std::cerr << "New Sens: Bad allocation request\n";
        status = 1;
    }
    if (!StandardOutputWritten() && status == 0) status = 1;
    return status;
}
