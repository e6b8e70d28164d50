// The command line's Result page: view modes, the run that builds the result
// groups, the processed-data export and the groups in the JSON report.
#pragma once

#include <string>

#include "files/Json.h"
#include "pipeline/Pipeline.h"
#include "workspace/Workspace.h"

namespace corvella {

struct ResultOptions {
    bool byLigand = true;
    bool byAnalyte = false;
    bool timeCurves = true;
    bool concCurves = false;
    std::string exportPath;
    int group = 1; // 1-based, as the numbered plot titles count
    std::string layout = "clamp";
};

// Consumes argv[i] (and its values) when it is one of the result options.
// Returns false when argv[i] is not one; `error` is set when it is one but
// malformed.
bool ParseResultOption(int argc, char** argv, int& i, ResultOptions& opt, std::string& error);

// Copies the view modes into the workspace and, with data loaded, shows the
// Result page: the result stage runs on the processed data.
void RunWithResult(Pipeline& pipeline, Workspace& ws, const ResultOptions& opt);

// Why the export asked for cannot be written (no such group, or a layout
// that does not fit its curves), or an empty text.
std::string ExportProblem(const Workspace& ws, const ResultOptions& opt);

// Writes the group of `opt` to its export path (a failure is said through
// the workspace's messages); the request must be one ExportProblem passes.
bool WriteExport(Workspace& ws, const ResultOptions& opt);

// Writes the requested export; 0 on success or when none was asked for,
// 1 (with a message on standard error) otherwise.
int ExportRequested(Workspace& ws, const ResultOptions& opt);

// "groups": one object per result group with "title", "kind", "curves".
void WriteResultGroups(JsonWriter& j, const Workspace& ws);

extern const char* kResultUsage;

} // namespace corvella
