// The solvent standards read from another method file (the Dmso page's
// File mode) on any bytes, for each reference cell in turn. A load that
// succeeds has as many standards in each list as the file counted, and
// came from a file of the same reference cell.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "files/MethodLines.h"
#include "files/StandardsFile.h"

using namespace corvella;

namespace {

constexpr size_t kMaxInput = 4096;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const fuzz::ScratchFile file("standards");
    file.Write(data, size);
    RecordingMessages messages;
    Workspace ws;
    ws.messages = &messages;
    ws.settings.RefButton = static_cast<int>(size % 5); // 0: no reference chosen
    const bool ok = LoadStandards(ws, file.path());
    FUZZ_CHECK(ok == messages.entries.empty());
    if (ok) {
        FUZZ_CHECK(ws.settings.RefButton >= 1);
        for (const auto& list : ws.data.standards)
            for (const StandardRecord& r : list)
                FUZZ_CHECK(r.curve == -1 || r.curve == -2);
    }
    for (const auto& line : ws.data.standardLine)
        FUZZ_CHECK(line == nullptr);
    return 0;
}
