// Import of the instrument's own run file (a compound document): the curves
// of every cycle, their flow cells and injections, the run's temperature and
// flow rate, and for the three-spot instrument the spot mode and the samples
// described in the curves' keywords.
#pragma once

#include <string>

namespace corvella {

class Workspace;

// Reads the run file at `path` into the raw stage of `ws.data`. Messages go
// to ws.messages only when `showMessages` is set. On failure the previous
// data and settings stay untouched. On success it also sets
// ws.lastLoadWasRunFile and, for the three-spot instrument, ws.spotMode; the
// common after-load steps (loaded flag, file name, caption, set-up) are the
// caller's.
bool ImportRunFile(Workspace& ws, const std::string& path, bool showMessages);

} // namespace corvella
