// What the command line makes of the messages a load raised: the reads'
// warnings for the JSON report, a damaged run file, and a method whose data
// file could not be loaded.
#pragma once

#include <string>
#include <vector>

#include "files/ConstantsReport.h"

namespace corvella {

// A message as the command line keeps it.
struct CliMessage {
    std::string caption, text;
    bool readWarning = false;  // a read warning ("File Read Error", warning icon)
    bool question = false;
    bool answeredYes = false;  // a question's answer
};

struct LoadOutcome {
    bool damaged = false;      // a run file loaded only in part
    bool dataMissing = false;  // a method's data file could not be loaded
};

// Judges the messages from index `from` on, raised by one load.
LoadOutcome JudgeLoad(const std::vector<CliMessage>& messages, size_t from);

// The read warnings among the messages, as warnings of the Data page.
std::vector<PanelWarning> ReadWarnings(const std::vector<CliMessage>& messages);

} // namespace corvella
