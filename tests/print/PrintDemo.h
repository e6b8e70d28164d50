// The demo run processed by its bundled method and the Result page shown,
// as the report tests print it.
#pragma once

#include <functional>
#include <string>

#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "pipeline/RunBuilder.h"

namespace corvella::test {

struct PrintDemo {
    // The view buttons' state for the Result page; `before` changes the
    // processed run before the Result page is shown.
    explicit PrintDemo(bool byLigand = true, bool byAnalyte = false, bool conc = false,
                       const std::function<void(Pipeline&)>& before = {}) {
        ws.messages = &messages;
        ws.data.messages = &messages;
        InstallFileServices(pipe);
        ws.loadOptions.loadAssociatedData = true;
        loaded = LoadCommand(ws, std::string(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl");
        pipe.RunPipeline(0);
        if (before) before(pipe);
        ws.showByLigand = byLigand;
        ws.showByAnalyte = byAnalyte;
        ws.showConcCurves = conc;
        ws.resultShown = true;
        pipe.RunPipeline(StageResult);
    }
    Workspace ws;
    RecordingMessages messages;
    RecordingHost host;
    Pipeline pipe{ws, &host};
    bool loaded = false;
};

} // namespace corvella::test
