#include "cli/LoadOutcome.h"

#include "data/ReadWarnings.h"

namespace corvella {

LoadOutcome JudgeLoad(const std::vector<CliMessage>& messages, size_t from) {
    LoadOutcome out;
    for (size_t i = from; i < messages.size(); ++i) {
        const CliMessage& m = messages[i];
        if (m.readWarning && IsDamagedFileMessage(m.text)) out.damaged = true;
        // The method reader asks to find a data file it could not load; the
        // command line answers No, and the method stands without its data.
        if (m.question && m.caption == "Load Method") out.dataMissing = true;
    }
    return out;
}

std::vector<PanelWarning> ReadWarnings(const std::vector<CliMessage>& messages) {
    std::vector<PanelWarning> out;
    for (const CliMessage& m : messages)
        if (m.readWarning) out.push_back({"Data", 0, m.text});
    return out;
}

} // namespace corvella
