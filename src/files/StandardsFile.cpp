#include "StandardsFile.h"

#include <filesystem>
#include <fstream>

#include "data/Numbers.h"
#include "files/MethodLines.h"

namespace corvella {

namespace {

constexpr const char* kLoadStandardsError = "Load Standards Error";

MessageSink* SinkOf(Workspace& ws) { return ws.messages ? ws.messages : ws.data.messages; }

bool IsRegularFile(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// Lines fitted to the standards before are no longer theirs.
void DiscardStandardLines(RunData& d) {
    for (auto& line : d.standardLine) line.reset();
}

} // namespace

bool LoadStandards(Workspace& ws, const std::string& path) {
    MessageSink* sink = SinkOf(ws);
    // Regular files only: a directory reads as empty, and a pipe or device
    // could block the window or feed bytes without end.
    std::ifstream file;
    if (IsRegularFile(path)) file.open(path, std::ios::binary);
    if (!file.is_open()) {
        ShowMessage(sink, "Could not open standards file", kLoadStandardsError);
        return false;
    }
    Settings& st = ws.settings;
    RunData& d = ws.data;
    const int r = st.RefButton;
    for (auto& list : d.standards) list.clear();
    DiscardStandardLines(d);

    MethodLineReader reader(file);
    std::string line;
    int version = 0;
    int fileReference = 0;
    bool first = true;
    bool afterSolventLine = false;
    bool haveStandards = false;
    bool standardsComplete = false;
    while (reader.Next(line)) {
        if (first) {
            version = MethodVersion(line);
            first = false;
        }
        KeyedLine kl;
        const bool keyed = SplitKeyedLine(line, kl);
        const bool followsSolventLine = afterSolventLine;
        afterSolventLine = false;
        if (!keyed) continue;
        if (kl.key == "Refe") {
            // Cells are 1-4; any other number, however large, names none
            // (converting a huge one to int would be undefined).
            const double cell = ParseNumber(kl.value, 0);
            fileReference = cell >= 1 && cell < 5 ? static_cast<int>(cell) : 0;
        } else if (kl.key == "DMSO") {
            const SolventLine sl = ParseSolventLine(kl.value, version);
            if (sl.fields >= 1) st.StartDMSOBox = sl.from;
            if (sl.fields >= 2) st.StopDMSOBox = sl.to;
            st.dmsoDegree = sl.Degree();
            afterSolventLine = true;
        } else if (kl.key == "Sour") {
            // Only the line right after the solvent line names a standards
            // file; the other one names the run's data file.
            if (followsSolventLine) {
                st.DMSOFileBox = kl.value;
                st.DMSOGroup = static_cast<int>(SolventMode::File);
            }
        } else if (kl.key == "Stan") {
            StandardsSection section = ReadStandardsSection(reader.Stream(), kl.value);
            haveStandards = true;
            standardsComplete = section.countsValid && section.complete;
            for (size_t l = 0; l < 5; ++l) d.standards[l] = std::move(section.lists[l]);
            break;
        }
    }
    if (!haveStandards) {
        ShowMessage(sink, "No DMSO standards in that file", kLoadStandardsError);
        return false;
    }
    if (!standardsComplete) {
        // Pairing a partial list would fit lines to the wrong standards.
        for (auto& list : d.standards) list.clear();
        ShowMessage(sink, "The DMSO standards in that file are incomplete", kLoadStandardsError);
        return false;
    }
    if (fileReference == 0 || fileReference != r) {
        ShowMessage(sink, "Wrong reference cell in that file", kLoadStandardsError);
        return false;
    }
    return true;
}

} // namespace corvella
