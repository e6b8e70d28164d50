// Import of the instrument's own run file (a compound document): the curves
// of every cycle, their flow cells and injections, the run's temperature and
// flow rate, and for the three-spot instrument the spot mode and the samples
// described in the curves' keywords.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace corvella {

class MessageSink;
class ProgressSink;
class RunData;

// What the import needs to know of the program around it.
struct RunFileRequest {
    bool spotMode = false;            // the three-spot instrument is set already
    MessageSink* messages = nullptr;  // null: the import stays silent
    ProgressSink* progress = nullptr; // may be null
};

// A sample the three-spot instrument described in a curve's keywords, in
// the order of the run (the first is number 1).
struct RunFileSample {
    int number = 0;
    std::string name, conc, weight;
};

// What the import read besides the curves, for the caller to apply.
struct RunFileContents {
    // Whether the run is one of the three-spot instrument: the request's
    // value, or set because the file says so.
    bool spotMode = false;
    // Filled only in spot mode; empty for the older file layout.
    std::vector<RunFileSample> samples;
};

// Reads the run file at `path` into the raw stage of `data`, with its
// temperature and flow rate, and everything else it found into `contents`.
// On failure `data` keeps what it held (except when memory runs out while
// the new curves are stored) and `contents` means nothing.
bool ReadRunFile(RunData& data, const std::string& path, const RunFileRequest& request,
                 RunFileContents& contents);
// The same for a run file already read into memory (the bytes are only
// read, and need to live only for the duration of the call).
bool ReadRunFileImage(RunData& data, std::string_view image, const RunFileRequest& request,
                      RunFileContents& contents);

} // namespace corvella
