// Warnings on what the scheme holds: after a load, and after an edit.
#pragma once

#include <string>

#include "data/Messages.h"
#include "workspace/Workspace.h"

namespace corvella {

// The warning naming every injection whose scheme cell holds a negative
// concentration; empty when there is none.
std::string NegativeConcentrationWarning(const Workspace& ws);
// Shows it, when there is one, as a read warning.
void WarnNegativeConcentrations(Workspace& ws, MessageSink* sink);
// After an edit of the scheme: shows it when it says something new (a load
// or an earlier edit showed the same cells already).
void WarnEditedNegativeConcentrations(Workspace& ws, MessageSink* sink);

} // namespace corvella
