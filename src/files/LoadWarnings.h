// Read warnings that need the workspace: what a load left in the scheme.
#pragma once

#include <string>

#include "data/Messages.h"
#include "workspace/Workspace.h"

namespace corvella {

// The warning naming every injection whose scheme cell holds a negative
// concentration; empty when there is none.
std::string NegativeConcentrationWarning(const Workspace& ws);
// Shows it, when there is one, as a read warning.
void WarnNegativeConcentrations(const Workspace& ws, MessageSink* sink);

} // namespace corvella
