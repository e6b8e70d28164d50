#include "cli/CliSession.h"

#include <algorithm>

#include "data/ReadWarnings.h"
#include "files/LoadFile.h"
#include "workspace/SchemeWarnings.h"
#include "files/SafeWrite.h"

namespace corvella {

void CliMessages::Show(const std::string& text, const std::string& caption, MessageIcon icon) {
    out_ << prefix << caption << ": " << text << "\n";
    entries.push_back({caption, text, IsReadWarning(caption, icon), false, false});
}

bool CliMessages::Ask(const std::string& text, const std::string& caption) {
    const bool yes = force && caption == kReplaceCaption;
    out_ << prefix << caption << ": " << text
         << (yes                          ? " [answered Yes: --force]\n"
             : caption == kReplaceCaption ? " [answered No: give --force to replace it]\n"
                                          : " [answered No]\n");
    entries.push_back({caption, text, false, true, yes});
    return yes;
}

void LoadFiles(Pipeline& pipeline, CliMessages& messages, const std::vector<std::string>& paths,
               LoadedFiles& into) {
    Workspace& ws = pipeline.workspace();
    for (const auto& path : paths) {
        DataFormat format = DataFormat::Unknown;
        const size_t firstMessage = messages.entries.size();
        const bool ok = LoadCommand(ws, path, &format);
        into.files.push_back({path, ok, format});
        const LoadOutcome outcome = JudgeLoad(messages.entries, firstMessage);
        if (outcome.damaged) into.damaged = true;
        if (outcome.dataMissing) into.allLoaded = false;
        if (!ok) {
            into.allLoaded = false;
            continue;
        }
        // What the loaded method switches on, before its stages run.
        into.asked = SwitchesOf(ws.settings);
        // The Load command processes the new data at once.
        pipeline.RunPipeline(0);
    }
}

namespace {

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

} // namespace

std::string ApplySet(Pipeline& pipeline, const std::string& name, const std::string& value,
                     SwitchedOn& asked) {
    const std::string error = pipeline.Apply(name, value, true);
    if (!error.empty()) return "--set " + name + "=" + value + ": " + error;
    NoteSwitch(asked, pipeline.workspace().settings, name, value);
    return {};
}

void FinishSets(Pipeline& pipeline, CliMessages& messages, bool anySet) {
    Workspace& ws = pipeline.workspace();
    if (ws.pendingStage < kNoPendingStage) pipeline.DeferTimerFired();
    // Edits of the scheme and the analyte map take effect at the next page
    // change in the window; going on to the results is one.
    if ((ws.schemeDirty || ws.scaleDirty) && ws.loaded) pipeline.RunPipeline(StageRaw);
    // Negative concentrations the sets put into the scheme are named like
    // those a load brought, as the window names those typed.
    if (anySet) WarnEditedNegativeConcentrations(ws, &messages);
}

std::string ApplySets(Pipeline& pipeline, CliMessages& messages, const Sets& sets,
                      SwitchedOn& asked) {
    for (const auto& [name, value] : sets)
        if (std::string error = ApplySet(pipeline, name, value, asked); !error.empty()) return error;
    FinishSets(pipeline, messages, !sets.empty());
    return {};
}

} // namespace corvella
