// The one way data get into the workspace.
#pragma once

#include <string>

#include "data/TextReaders.h"
#include "workspace/Workspace.h"

namespace corvella {

// Recognises the file by its first line and runs its reader. Messages go to
// ws.messages only when `showMessages` is set. `format` receives what the
// first line said the file is (Unknown when it could not be read).
bool LoadFile(Workspace& ws, const std::string& path, bool showMessages,
              DataFormat* format = nullptr);

// The Load command around LoadFile: busy while it runs, spot mode cleared
// first, and the labels set up for the data when they were loaded.
bool LoadCommand(Workspace& ws, const std::string& path, DataFormat* format = nullptr);

// The file's base name: the text between the last path separator and the
// last dot.
std::string BaseName(const std::string& path);

} // namespace corvella
