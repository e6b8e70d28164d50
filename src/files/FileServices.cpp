/*
 * Hands the pipeline a standards loader that forwards to LoadStandards, so the pipeline never
 * depends on the files layer.
 */
#include "FileServices.h"

#include "files/StandardsFile.h"

namespace corvella {

void InstallFileServices(Pipeline& p) {
    p.SetStandardsLoader(
        [](Workspace& ws, const std::string& path) { return LoadStandards(ws, path); });
}

} // namespace corvella
