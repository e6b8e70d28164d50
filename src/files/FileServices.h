// What the pipeline needs from the files layer above it, handed down as
// hooks so that the pipeline never includes this layer.
#pragma once

#include "pipeline/Pipeline.h"

namespace corvella {

// Installs the files layer's services (the standards reader of the Dmso
// page's File mode) into a pipeline. Every front end calls it once after
// building its pipeline.
void InstallFileServices(Pipeline& p);

} // namespace corvella
