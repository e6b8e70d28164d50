// Batch runs: one method applied to many runs, each on its own, and the
// constants of all of them in one table.
#pragma once

#include <string>
#include <vector>

#include "cli/CliSession.h"

namespace corvella {

struct EachOptions {
    std::string method; // the method file loaded before each file
    std::string table;  // the table's file, "-" for standard output
    int jobs = 1;       // files processed at a time
    bool clearMethod = false, withData = false, allowDamaged = false, failOnEmpty = false;
    std::vector<int> sensorColumns; // --columns
    Sets sets;
};

// What one file gave: its lines of the table, its messages (each line after
// the file's name), and whether it counts as failed.
struct EachFileOutcome {
    std::string rows;
    std::string log;
    bool failed = false;
};

// The whole of one file, in a workspace and pipeline of its own (nothing of
// one file reaches another), on `threads` threads.
EachFileOutcome RunEachFile(const EachOptions& options, const std::string& file, int threads);

// Loads the method and then one file into a fresh workspace per file,
// applies the sets, and writes a row per flow cell and analyte of each file
// (a file that failed: one row with why) in the order of `files`. Returns the
// exit status: 0, or 1 when a file failed (or the method could not be read,
// or the table not be written).
int RunEach(const EachOptions& options, const std::vector<std::string>& files);

} // namespace corvella
