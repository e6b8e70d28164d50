// A writer of compound documents (version 3: 512-byte sectors, 64-byte mini
// sectors, streams below 4096 bytes in the mini stream, DIFAT sectors once
// the FAT outgrows the header's 109 slots).
//
// Entries are collected first and laid out in one pass by Build(), which
// returns the whole file image; nothing in it depends on the clock or on
// uninitialised memory, so equal input gives equal bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace corvella::sim {

class CompoundWriter {
  public:
    enum Type : uint8_t { Storage = 1, Stream = 2, RootEntry = 5 };

    struct Entry {
        std::string name; // 8-bit characters, widened one by one to UTF-16
        Type type = Storage;
        int parent = -1;
        std::string data; // streams only
        std::vector<int> children;
    };

    CompoundWriter();

    static constexpr int kRoot = 0;

    // Both return the new entry's number, or -1 when the parent is not a
    // storage, the name is empty, longer than 31 characters, holds one of
    // the characters / \ : ! or equals a sibling's name (ignoring case).
    int AddStorage(int parent, const std::string& name);
    int AddStream(int parent, const std::string& name, std::string data);

    const std::vector<Entry>& Entries() const { return entries_; }

    // The file image.
    std::string Build() const;

    // Sibling order of the directory tree: shorter names first, then by
    // upper-cased characters.
    static int CompareNames(const std::string& a, const std::string& b);

  private:
    int Add(int parent, const std::string& name, Type type, std::string data);
    std::vector<Entry> entries_;
};

} // namespace corvella::sim
