// The compound-document reader on any bytes: open, list the whole tree,
// then read every listed entry by name, below itself and in place; a second
// reader borrows the bytes and must find every stream where the first one
// read it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "data/CompoundFile.h"
#include "data/Messages.h"

namespace {

// Every chain and walk is bounded by the file's size, so the time of an
// input grows with its length; a few dozen sectors hold every structure the
// reader knows (FAT, DIFAT, mini FAT, directory, mini stream).
constexpr size_t kMaxInput = 16384;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    corvella::RecordingMessages messages;
    corvella::CompoundFile cf;
    cf.messages = &messages;
    cf.OpenImage(std::vector<uint8_t>(data, data + size));
    corvella::CompoundFile view;
    view.OpenView(data, size);
    std::vector<corvella::CompoundFile::Piece> pieces;
    std::vector<corvella::CompoundFile::Entry> list;
    cf.ListEntries("", list);
    for (const auto& e : list) {
        auto bytes = cf.ReadStream(e.name);
        FUZZ_CHECK(bytes.size() <= size);
        auto inner = cf.ReadStreamIn(e.entry, "");
        FUZZ_CHECK(inner.size() <= size);
        pieces.clear();
        view.FindStreamIn(e.entry, "", pieces);
        size_t joined = 0;
        for (const auto& p : pieces) {
            FUZZ_CHECK(p.data >= data && p.size <= size && p.data + p.size <= data + size);
            // The pieces are the bytes the copying read gave, in order.
            FUZZ_CHECK(joined + p.size <= inner.size());
            FUZZ_CHECK(std::memcmp(inner.data() + joined, p.data, p.size) == 0);
            joined += p.size;
        }
        FUZZ_CHECK(joined == inner.size());
        // The entry read as a stream of its own, in place.
        pieces.clear();
        if (cf.StreamPieces(e.entry, pieces)) {
            size_t total = 0;
            for (const auto& p : pieces)
                total += p.size;
            FUZZ_CHECK(total > 0 && total <= size);
        }
        std::vector<corvella::CompoundFile::Entry> sub;
        cf.ListEntriesIn(e.entry, "", sub);
        FUZZ_CHECK(sub.size() <= list.size());
    }
    for (const char* name : {"_Curve", "_Cycle", "Segment", "XYData", "_Keywords", "EventLog"})
        cf.ReadStream(name);
    return 0;
}
