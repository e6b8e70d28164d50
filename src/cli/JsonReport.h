// What the command line reports of a run: the JSON report of --json and the
// settings list of --list-settings.
#pragma once

#include <ostream>
#include <vector>

#include "cli/CliSession.h"
#include "workspace/Workspace.h"

namespace corvella {

// The whole JSON report: the files with their format, the data file, spot
// mode, flow rate, every raw curve, the result groups, every message and
// the fitted constants with their warnings.
void WriteReport(std::ostream& out, const Workspace& ws, const std::vector<FileEntry>& files,
                 const CliMessages& messages, const SwitchedOn& asked);

// One line per control, then one line per grid saying how its cells are named.
void ListSettings(std::ostream& out, const Workspace& ws);

} // namespace corvella
