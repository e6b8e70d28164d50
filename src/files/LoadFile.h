// The one way data get into the workspace.
#pragma once

#include <string>
#include <string_view>

#include "data/TextReaders.h"
#include "workspace/Workspace.h"

namespace corvella {

// Recognises the file by its first line and runs its reader. Messages go to
// ws.messages only when `showMessages` is set. `format` receives what the
// first line said the file is (Unknown when it could not be read).
bool LoadFile(Workspace& ws, const std::string& path, bool showMessages,
              DataFormat* format = nullptr);

// Reads the instrument's run file at `path` into the raw stage of `ws.data`.
// Messages go to ws.messages only when `showMessages` is set. On failure the
// previous data and settings stay untouched. On success it also sets
// ws.lastLoadWasRunFile and, for the three-spot instrument, ws.spotMode and
// (when the method is cleared on load) the samples of the curves' keywords
// in the scheme, weight and compound grids; the common after-load steps
// (loaded flag, file name, caption, set-up) are LoadFile's.
bool ImportRunFile(Workspace& ws, const std::string& path, bool showMessages);
// The same for a run file already read into memory (the bytes are only
// read, and need to live only for the duration of the call).
bool ImportRunFileImage(Workspace& ws, std::string_view image, bool showMessages);

// The Load command around LoadFile: busy while it runs, spot mode cleared
// first, and the labels set up for the data when they were loaded.
bool LoadCommand(Workspace& ws, const std::string& path, DataFormat* format = nullptr);

// The file's base name: the text between the last path separator and the
// last dot.
std::string BaseName(const std::string& path);

} // namespace corvella
