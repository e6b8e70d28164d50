// The command line's method-file options.
#pragma once

#include <string>

#include "workspace/Workspace.h"

namespace corvella {

struct MethodCliOptions {
    std::string saveMethod; // empty: no method file is written
    bool saveData = false;  // the save dialog's "Save associated data"
};

// Takes argv[i] when it is one of the method options (advancing i past its
// argument) and returns 1; 0 when it is not; -1 with `error` set when the
// option lacks its argument.
int ParseMethodOption(int argc, char** argv, int& i, MethodCliOptions& options, std::string& error);

// Writes the method file asked for; true when none was asked for or it was
// written (a failure has been reported through the workspace's messages).
// `notLoaded`, when not empty, says why the run is not what was asked for
// (a file that did not load): then nothing is written and that goes to
// standard error.
bool SaveMethodFromCli(Workspace& ws, const MethodCliOptions& options, const std::string& notLoaded = {});

} // namespace corvella
