#include "Workspace.h"

namespace corvella {

Workspace::Workspace() {}

} // namespace corvella
