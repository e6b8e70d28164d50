// A workspace driven as the window and the command line drive it, and what
// it shows, for the checks that what is shown is what the saved method gives
// back (the property test and its fuzz target).
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "JsonCompare.h"
#include "data/Messages.h"
#include "files/ConstantsReport.h"
#include "files/FileServices.h"
#include "files/Json.h"
#include "files/LoadFile.h"
#include "pipeline/Pipeline.h"

namespace corvella::test {

struct ShownSession {
    RecordingMessages messages; // questions answered No, as on the command line
    Workspace ws;
    Pipeline pipe{ws};
    ShownSession() {
        ws.messages = &messages;
        ws.data.messages = &messages;
        InstallFileServices(pipe);
    }
    // The Load command, as the window's Load and the command line do it.
    bool Load(const std::string& path, bool withData) {
        ws.loadOptions.loadAssociatedData = withData;
        if (!LoadCommand(ws, path)) return false;
        pipe.RunPipeline(0);
        return true;
    }
    std::string Set(const std::string& name, const std::string& value) {
        return pipe.Apply(name, value, true);
    }
    // What the command line does after its last --set, and the window when
    // its timer fires and the user turns to the results.
    void Settle() {
        if (ws.pendingStage < kNoPendingStage) pipe.DeferTimerFired();
        if ((ws.schemeDirty || ws.scaleDirty) && ws.loaded) pipe.RunPipeline(StageRaw);
    }
};

// The constants and warnings as the command line's JSON gives them.
inline std::string ConstantsJson(const Workspace& ws) {
    std::ostringstream out;
    JsonWriter j(out);
    j.BeginObject();
    WriteConstantsJson(j, ws, SwitchesOf(ws.settings));
    j.EndObject();
    return out.str();
}

// Bound values: concentration, response and marks of every Bound record.
inline std::vector<double> BoundValues(const Workspace& ws) {
    std::vector<double> v;
    const CurveSet* b = ws.data.Stage(StageBound);
    if (!b) return v;
    for (int r = 0; r < b->Count(); ++r) {
        v.push_back(b->Times(r)[0]);
        v.push_back(b->Responses(r)[0]);
        for (int k = 0; k < 4; ++k) v.push_back(b->HideCodes(r)[k]);
        v.push_back(b->Source(r));
    }
    return v;
}

} // namespace corvella::test

namespace corvella::test {

// Where the constants `shown` (of workspace `ws`) and `reopened` differ, as
// JsonDifferenceWhereDetermined says. A page whose stage is off may still
// say why it went off (a Blank without samples switches itself off): that
// tells of the attempt, which a method saved afterwards cannot hold, so
// those pages' warnings are left out on both sides.
inline std::string ShownDifference(const std::string& shown, const Workspace& ws,
                                   const std::string& reopened) {
    JsonValue a = ParseJson(shown), b = ParseJson(reopened);
    const Settings& s = ws.settings;
    auto off = [&](const std::string& page) {
        return (page == "Ref" && !s.RefOn()) || (page == "Dmso" && !s.DmsoOn()) ||
               (page == "Blank" && !s.BlankOn()) || (page == "Bound" && !s.BoundCheck);
    };
    for (JsonValue* v : {&a, &b}) {
        for (size_t i = 0; i < v->keys.size(); ++i) {
            if (v->keys[i] != "warnings") continue;
            std::vector<JsonValue> kept;
            for (const JsonValue& w : v->items[i].items) {
                const JsonValue* page = w.Member("page");
                if (!page || !off(page->text)) kept.push_back(w);
            }
            v->items[i].items = kept;
        }
    }
    return JsonDifferenceWhereDetermined(a, b);
}

} // namespace corvella::test
