// The method file: the whole processing method of the open run as a text
// file of "key: value" lines, optionally with the raw data themselves.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "workspace/Workspace.h"

namespace corvella {

// The clock texts of the second line and the date stamp of the raw-data
// titles; tests pass fixed ones.
struct MethodStamp {
    std::string time;  // e.g. "14:03:22"
    std::string date;  // e.g. "12/08/26"
    std::string dataDate; // "yymmdd" for the raw-data column titles
};
MethodStamp CurrentMethodStamp();

// Writes the method of `ws` to `out` with "\n" line ends. `saveData` is the
// "Save associated data" option.
void WriteMethod(std::ostream& out, const Workspace& ws, bool saveData, const MethodStamp& stamp);

// Saves the method to `path` with CR LF line ends. The text goes to a
// temporary file beside the target first, and the target is replaced only
// when the whole text was written, so a failed save leaves the previous file
// as it was. False (after "Failed to open file" / "Save Error", the file and
// the reason) when the file cannot be written, and when the file there may
// not be replaced (MayReplace). The path joins the recent lists on success.
// The name the Save Method dialog proposes: the base name of the run's data
// file with ".cvl", or nothing when no data file is named.
std::string ProposedMethodName(const Workspace& ws);

bool SaveMethodFile(Workspace& ws, const std::string& path, bool saveData);
bool SaveMethodFile(Workspace& ws, const std::string& path, bool saveData,
                    const MethodStamp& stamp);

// What the reader needs from a window besides the message sink: the file
// dialog offered when the data file named by the method cannot be loaded.
// It receives the proposed base name and returns the chosen path, or an
// empty text for Cancel. Absent: the attempt ends as on Cancel.
struct MethodReadHooks {
    std::function<std::string(const std::string& proposedName)> chooseDataFile;
};

// Applies a method file to a workspace that has just been reset. "Load
// associated data" is ws.loadOptions.loadAssociatedData. False only when the
// file cannot be opened ("Method file open failure" / "File Load Error").
bool ReadMethodFile(Workspace& ws, const std::string& path, const MethodReadHooks& hooks = {});

// The Zero and Crop fallback for an empty box: fixed point with two
// decimals after rounding to five significant digits; larger values in
// exponent form.
std::string FixedTwoDecimals(double value);
// The same, rounded down (or up) rather than to the nearest: the text never
// lies above (below) the value.
std::string FixedTwoDecimalsOutward(double value, bool down);

} // namespace corvella
