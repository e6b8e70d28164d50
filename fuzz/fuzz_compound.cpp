// Feeds arbitrary bytes to the compound-document reader: open, list the
// whole tree, then read every listed entry both by name and below itself;
// a second reader borrows the bytes and must find every stream in place.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "data/CompoundFile.h"
#include "data/Messages.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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
        if (bytes.size() > size) __builtin_trap();
        auto inner = cf.ReadStreamIn(e.entry, "");
        if (inner.size() > size) __builtin_trap();
        pieces.clear();
        view.FindStreamIn(e.entry, "", pieces);
        size_t joined = 0;
        for (const auto& p : pieces) {
            if (p.data < data || p.size > size || p.data + p.size > data + size) __builtin_trap();
            joined += p.size;
        }
        if (joined != inner.size()) __builtin_trap();
        std::vector<corvella::CompoundFile::Entry> sub;
        cf.ListEntriesIn(e.entry, "", sub);
        if (sub.size() > list.size()) __builtin_trap();
    }
    for (const char* name : {"_Curve", "_Cycle", "Segment", "XYData", "_Keywords", "EventLog"})
        cf.ReadStream(name);
    return 0;
}
