// Import of the instrument's own run file (a compound document): the curves
// of every cycle, their flow cells and injections, the run's temperature and
// flow rate, and for the three-spot instrument the spot mode and the samples
// described in the curves' keywords.
#pragma once

#include <string>
#include <string_view>

namespace corvella {

class Workspace;

// Reads the run file at `path` into the raw stage of `ws.data`. Messages go
// to ws.messages only when `showMessages` is set. On failure the previous
// data and settings stay untouched. On success it also sets
// ws.lastLoadWasRunFile and, for the three-spot instrument, ws.spotMode; the
// common after-load steps (loaded flag, file name, caption, set-up) are the
// caller's.
bool ImportRunFile(Workspace& ws, const std::string& path, bool showMessages);
// The same for a run file already read into memory (the bytes are only
// read, and need to live only for the duration of the call).
bool ImportRunFileImage(Workspace& ws, std::string_view image, bool showMessages);

} // namespace corvella
