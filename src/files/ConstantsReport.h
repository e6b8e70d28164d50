// The fitted constants of a processed run as the command line reports them:
// JSON members "affinity", "offrate" and "warnings", and plain-text tables.
#pragma once

#include <ostream>

#include "files/Json.h"
#include "workspace/Workspace.h"

namespace corvella {

// Writes the three members (keys and values) into an open JSON object.
void WriteConstantsJson(JsonWriter& j, const Workspace& ws);

// The affinity and off-rate tables of every fitted flow cell.
void PrintConstantTables(std::ostream& out, const Workspace& ws);

} // namespace corvella
