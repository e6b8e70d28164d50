// The solvent standards read from another method file, for the Dmso page's
// File mode.
#pragma once

#include <string>

#include "workspace/Workspace.h"

namespace corvella {

// Reads the solvent standards (and their window, fit degree, source and
// reference cell) from a method file into the workspace. Messages go to the
// workspace's sink. False, after saying why, when the file cannot be opened,
// holds no standards or incomplete ones, or names another reference cell.
bool LoadStandards(Workspace& ws, const std::string& path);

} // namespace corvella
