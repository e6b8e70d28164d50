// LoadFile on any bytes: the first line picks the reader (method file,
// version-3 and keyword tables, run file, the three pair tables), and every
// reader must answer without crashing, hanging or reading out of bounds.
// What a successful read leaves must hold together: each curve within its
// stage's capacity, flow cells 0-4, times and responses written.
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "data/RecentLists.h"
#include "files/LoadFile.h"

using namespace corvella;

namespace {

// Larger inputs find nothing the small ones do not and run a hundred times
// slower: a pair table's capacity is its line count times its column count.
constexpr size_t kMaxInput = 16384;

void CheckLoaded(const Workspace& ws) {
    const CurveSet* raw = ws.data.Stage(kRawStage);
    FUZZ_CHECK(raw != nullptr);
    FUZZ_CHECK(ws.data.raw.flowCell.size() >= static_cast<size_t>(raw->Count()));
    FUZZ_CHECK(ws.data.raw.injection.size() >= static_cast<size_t>(raw->Count()));
    for (int c = 0; c < raw->Count(); ++c) {
        FUZZ_CHECK(raw->Points(c) >= 0 && raw->Points(c) <= raw->Capacity());
        const int fc = ws.data.raw.flowCell[static_cast<size_t>(c)];
        FUZZ_CHECK(fc >= 0 && fc <= 4);
        // Reading every point touches the whole of each curve's arrays.
        volatile double sum = 0;
        for (int j = 0; j < raw->Points(c); ++j)
            sum = sum + raw->Times(c)[j] + raw->Responses(c)[j];
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const fuzz::ScratchFile file("load");
    file.Write(data, size);
    RecentLists recent;
    RecordingMessages messages;
    Workspace ws;
    ws.messages = &messages;
    ws.data.messages = &messages;
    ws.recent = &recent;
    // Both options of the open dialog, chosen by the input's length so the
    // file's bytes stay the file's.
    ws.loadOptions.clearMethod = size % 2 == 1;
    ws.loadOptions.loadAssociatedData = size % 4 >= 2;
    DataFormat format = DataFormat::Unknown;
    const bool ok = LoadFile(ws, file.path(), true, &format);
    if (ok && format != DataFormat::MethodFile) {
        FUZZ_CHECK(ws.loaded);
        CheckLoaded(ws);
    }
    if (ok && format == DataFormat::MethodFile && ws.data.HasStage(kRawStage)) CheckLoaded(ws);
    return 0;
}
