/*
 * Maps the Result page's command-line options onto the toggles the tool bar sets, runs the result
 * stage, and checks and writes an export of one result group. RunWithResult must come before
 * ExportProblem, ExportRequested and WriteResultGroups, because those read ws.resultGroups, which
 * the result stage builds. The 1-based --group is turned into a 0-based index only where it is
 * used.
 */
#include "cli/ResultOptions.h"

#include <cstdlib>
#include <iostream>

#include "files/DataExport.h"
#include "pipeline/Pipeline.h"

namespace corvella {

const char* kResultUsage =
    "  --view MODE           group the result curves: ligand (by flow cell, the\n"
    "                        default), analyte, both or none\n"
    "  --conc                show the bound or fitted concentration curves too\n"
    "  --no-time             leave the time curves out of the result groups\n"
    "  --export FILE         write one result group to FILE (\"Save data\")\n"
    "  --group N             the group to export, counted from 1 (default 1)\n"
    "  --layout L            clamp, biosensor (time groups) or binding\n"
    "                        (concentration groups); default clamp\n";

// Returning true means the argument was claimed even when it was malformed. The caller then looks
// at error to tell success from a usage error.
bool ParseResultOption(int argc, char** argv, int& i, ResultOptions& opt, std::string& error) {
    const std::string a = argv[i];
    auto value = [&](const char* what) -> const char* {
        if (i + 1 >= argc) {
            error = a + " needs " + what;
            return nullptr;
        }
        return argv[++i];
    };
    if (a == "--conc") {
        opt.concCurves = true;
    } else if (a == "--no-time") {
        opt.timeCurves = false;
    } else if (a == "--view") {
        const char* v = value("ligand, analyte, both or none");
        // A missing value has already set error through the lambda, so the option counts as
        // claimed.
        if (!v) return true;
        const std::string mode = v;
        // Every mode sets both flags, so the last --view given wins outright.
        if (mode == "ligand")
            opt.byLigand = true, opt.byAnalyte = false;
        else if (mode == "analyte")
            opt.byLigand = false, opt.byAnalyte = true;
        else if (mode == "both")
            opt.byLigand = true, opt.byAnalyte = true;
        else if (mode == "none")
            opt.byLigand = false, opt.byAnalyte = false;
        else
            error = "--view takes ligand, analyte, both or none";
    } else if (a == "--export") {
        // A missing value leaves exportPath unchanged; error has already been set.
        if (const char* v = value("a file name")) opt.exportPath = v;
    } else if (a == "--group") {
        const char* v = value("a group number");
        if (!v) return true;
        char* end = nullptr;
        long n = std::strtol(v, &end, 10);
        // The whole argument must be a number: "" fails on !*v and "3x" fails on *end. The upper
        // bound keeps the cast to int in range; "0" and "-2" fail on n < 1.
        if (!*v || *end || n < 1 || n > 100000)
            error = "--group needs a number from 1 up";
        else
            opt.group = static_cast<int>(n);
    } else if (a == "--layout") {
        const char* v = value("clamp, biosensor or binding");
        if (!v) return true;
        const std::string l = v;
        if (l == "clamp" || l == "biosensor" || l == "binding")
            opt.layout = l;
        else
            error = "--layout takes clamp, biosensor or binding";
    } else {
        // Not a result option: i is unchanged, so main goes on to try its other options.
        return false;
    }
    return true;
}

namespace {

// Anything other than binding or biosensor gives Clamp. Parsing admits only the three words, so
// this covers the default "clamp".
ExportLayout LayoutOf(const ResultOptions& opt) {
    return opt.layout == "binding"     ? ExportLayout::Binding
           : opt.layout == "biosensor" ? ExportLayout::Biosensor
                                       : ExportLayout::Clamp;
}

} // namespace

void RunWithResult(Pipeline& pipeline, Workspace& ws, const ResultOptions& opt) {
    // The view toggles as the tool bar sets them, then the Result page shown.
    const std::pair<const char*, bool> toggles[] = {{"ShowLigandButton", opt.byLigand},
                                                    {"ShowAnalyteButton", opt.byAnalyte},
                                                    {"ShowTimeButton", opt.timeCurves},
                                                    {"ShowConcButton", opt.concCurves}};
    // The toggles are applied even without data. Only the result run below needs a load.
    for (const auto& [button, down] : toggles) pipeline.Apply(button, down ? "1" : "0", false);
    if (!ws.loaded) return;
    // The first showing of the Result page builds its groups.
    ws.resultShown = true;
    // resultShown has to be set before this run for the groups to be built.
    pipeline.RunPipeline(StageResult);
}

std::string ExportProblem(const Workspace& ws, const ResultOptions& opt) {
    const int g = opt.group - 1;
    // g is at least 0 because group starts at 1. For example, --group 3 with 2 groups gives g = 2
    // >= 2 and the message "there is no result group 3 (2 groups)".
    if (static_cast<size_t>(g) >= ws.resultGroups.size())
        return "there is no result group " + std::to_string(opt.group) + " (" +
               std::to_string(ws.resultGroups.size()) + " groups)";
    // The message points to the layouts that fit the group's kind of curve.
    if (!CanExport(ws, g, LayoutOf(opt)))
        return "result group " + std::to_string(opt.group) + " holds " +
               (ws.resultGroups[static_cast<size_t>(g)].kind == ResultKind::Concentration
                    ? "concentration curves: use --layout binding"
                    : "time curves: use --layout clamp or biosensor");
    return {};
}

int ExportRequested(Workspace& ws, const ResultOptions& opt) {
    if (opt.exportPath.empty()) return 0;
    // A rejected request never reaches WriteExport, which expects a request that ExportProblem
    // passes.
    if (const std::string problem = ExportProblem(ws, opt); !problem.empty()) {
        std::cerr << "corvella-cli: " << problem << "\n";
        return 1;
    }
    return WriteExport(ws, opt) ? 0 : 1;
}

bool WriteExport(Workspace& ws, const ResultOptions& opt) {
    // The 0-based group index and the layout are derived again here from the same options
    // ExportProblem checked.
    return ExportGroupToFile(ws, opt.group - 1, LayoutOf(opt), opt.exportPath, {});
}

void WriteResultGroups(JsonWriter& j, const Workspace& ws) {
    j.Key("groups");
    j.BeginArray();
    for (const ResultGroup& g : ws.resultGroups) {
        j.BeginObject();
        j.Key("title").String(g.title);
        // Any kind other than Concentration is written as "time".
        j.Key("kind").String(g.kind == ResultKind::Concentration ? "concentration" : "time");
        j.Key("curves").Int(g.CurveCount());
        j.EndObject();
    }
    j.EndArray();
}

} // namespace corvella
