// A small writer of compound documents for the tests. It knows the container
// layout on its own (nothing is shared with the reader), so a reader fault
// cannot hide behind a matching writer fault.
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace cfbtest {

// These are the special values a FAT slot can hold: a free sector, the end of a chain, a sector
// holding the FAT, and a sector holding the DIFAT.
constexpr int32_t kFree = -1;
constexpr int32_t kEnd = -2;
constexpr int32_t kFatSect = -3;
constexpr int32_t kDifSect = -4;

// Directory entry object types as written into byte 0x42 of each 128-byte entry.
enum EntryType : uint8_t { Empty = 0, Storage = 1, Stream = 2, Root = 5 };

// left, right and child are indices into Writer::entries, with -1 meaning none; data is the stream
// contents, and storages leave it empty.
struct Entry {
    std::u16string name;
    uint8_t type = Stream;
    int32_t left = -1, right = -1, child = -1;
    std::vector<uint8_t> data;
    // Overrides written in place of the computed start sector and size.
    std::optional<int32_t> start;
    std::optional<uint32_t> size;
};

// Each char is widened to one UTF-16 unit as it is, so only ASCII names come out as intended.
inline std::u16string U16(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

inline void Put32(std::vector<uint8_t>& b, size_t off, uint32_t v) {
    // Put32 grows the buffer when needed and stores the value little-endian; Put16 does not grow
    // it, so off + 1 must already be inside.
    if (b.size() < off + 4) b.resize(off + 4);
    for (int i = 0; i < 4; ++i) b[off + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>& b, size_t off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t off) {
    // The top byte is cast before shifting so that bytes of 0x80 and above do not shift into the
    // sign bit of a promoted int.
    return b[off] | (b[off + 1] << 8) | (b[off + 2] << 16) | (static_cast<uint32_t>(b[off + 3]) << 24);
}

class Writer {
  public:
    Writer() {
        // Entry 0 is always the root, so the first added child gets index 1 and Build skips index
        // 0 when it places stream data.
        Entry root;
        root.name = U16("Root Entry");
        root.type = Root;
        entries.push_back(root);
    }

    std::vector<Entry> entries;
    // Allocate each chain backwards through the file, so a reader that
    // assumes contiguous sectors reads the wrong bytes.
    bool reverseChains = true;

    // Add only appends; the caller must set any child and sibling links itself, which is also how
    // tests build odd trees.
    int Add(const Entry& e) {
        entries.push_back(e);
        return static_cast<int>(entries.size()) - 1;
    }

    // Adds a storage or stream under `parent`, linked after its last child
    // through the right-sibling links.
    int AddUnder(int parent, const std::u16string& name, uint8_t type,
                 std::vector<uint8_t> data = {}) {
        Entry e;
        e.name = name;
        e.type = type;
        e.data = std::move(data);
        int idx = Add(e);
        // A first child becomes the parent's child. Later children are linked through right links,
        // starting from the remembered last child and walking on in case links were added by hand.
        if (entries[parent].child < 0) {
            entries[parent].child = idx;
        } else {
            int c = entries[parent].child;
            if (lastChild_.size() > static_cast<size_t>(parent) && lastChild_[parent] >= 0)
                c = lastChild_[parent];
            while (entries[c].right >= 0) c = entries[c].right;
            entries[c].right = idx;
        }
        // lastChild_ grows on demand, and -1 marks a parent that has not had a child through
        // AddUnder.
        if (lastChild_.size() <= static_cast<size_t>(parent)) lastChild_.resize(parent + 1, -1);
        lastChild_[parent] = idx;
        return idx;
    }
    int Storage(int parent, const std::string& name) { return AddUnder(parent, U16(name), cfbtest::Storage); }
    int Stream(int parent, const std::string& name, std::vector<uint8_t> data) {
        return AddUnder(parent, U16(name), cfbtest::Stream, std::move(data));
    }
    int Stream(int parent, const std::string& name, const std::string& text) {
        return Stream(parent, name, std::vector<uint8_t>(text.begin(), text.end()));
    }

    // Layout facts of the last Build, for tests that damage the file.
    std::vector<int32_t> startSector;  // per entry (mini sector for small streams)
    // dirSectors holds one sector per four directory entries, in chain order.
    std::vector<int32_t> dirSectors;
    std::vector<int32_t> fat;          // the complete FAT
    std::vector<int32_t> fatSectors;
    std::vector<int32_t> difatSectors;
    int32_t miniFatStart = kEnd, miniStreamStart = kEnd;

    // Four 128-byte entries share a 512-byte sector: entry 6 lies in dirSectors[1] at byte 256.
    size_t EntryOffset(int e) const { return SectorOffset(dirSectors[e / 4]) + (e % 4) * 128; }
    // The 512-byte header precedes sector 0, so sector s starts at 512 * (s + 1); sector 0 starts
    // at byte 512.
    static size_t SectorOffset(int32_t s) { return 512 + 512 * static_cast<size_t>(s); }
    // Each FAT sector holds 128 four-byte slots: slot 130 is in fatSectors[1] at byte 8.
    size_t FatSlotOffset(int32_t s) const { return SectorOffset(fatSectors[s / 128]) + 4 * (s % 128); }

  private:
    std::vector<int> lastChild_;

  public:
    std::vector<uint8_t> Build() {
        // Streams shorter than 4096 bytes go into the mini stream; the same value is written to
        // header field 0x38.
        const size_t cutoff = 4096;
        // Mini stream contents.
        std::vector<int32_t> miniFat;
        std::vector<uint8_t> mini;
        startSector.assign(entries.size(), kEnd);
        for (size_t i = 1; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            // The root, storages, empty streams and large streams get no mini sectors.
            if (e.type != cfbtest::Stream || e.data.empty() || e.data.size() >= cutoff) continue;
            // Mini sectors are 64 bytes: a 100-byte stream takes 2, the last one padded with zeros
            // by the resize.
            size_t n = (e.data.size() + 63) / 64;
            size_t first = miniFat.size();
            miniFat.resize(first + n, kEnd);
            mini.resize((first + n) * 64, 0);
            std::vector<size_t> order;
            // With reverseChains, n = 3 and first = 5, the order is 7, 6, 5: the stream starts at
            // mini sector 7 and walks downward.
            for (size_t k = 0; k < n; ++k) order.push_back(first + (reverseChains ? n - 1 - k : k));
            for (size_t k = 0; k < n; ++k) {
                // Each mini FAT slot names the next sector in order, and the last gets kEnd.
                miniFat[order[k]] = k + 1 < n ? static_cast<int32_t>(order[k + 1]) : kEnd;
                size_t len = std::min<size_t>(64, e.data.size() - 64 * k);
                std::memcpy(mini.data() + order[k] * 64, e.data.data() + 64 * k, len);
            }
            startSector[i] = static_cast<int32_t>(order[0]);
        }
        // Sector counts: directory entries 4 per sector, mini FAT slots 128 per sector, mini
        // stream bytes and regular stream bytes 512 per sector.
        size_t dirCount = (entries.size() + 3) / 4;
        size_t miniFatCount = (miniFat.size() + 127) / 128;
        size_t miniStreamCount = (mini.size() + 511) / 512;
        size_t regular = 0;
        for (size_t i = 1; i < entries.size(); ++i)
            if (entries[i].type == cfbtest::Stream && entries[i].data.size() >= cutoff)
                regular += (entries[i].data.size() + 511) / 512;
        size_t payload = dirCount + miniFatCount + miniStreamCount + regular;
        size_t fatCount = 1, difatCount = 0;
        // The FAT has to map every sector, including its own and the DIFAT's. The header lists 109
        // FAT sectors and each DIFAT sector 127 more. With payload 200, one FAT sector covers 128
        // < 201 sectors, and two cover 256 >= 202.
        for (;;) {
            difatCount = fatCount > 109 ? (fatCount - 109 + 126) / 127 : 0;
            if ((payload + fatCount + difatCount) <= fatCount * 128) break;
            ++fatCount;
        }
        size_t total = payload + fatCount + difatCount;
        fat.assign(fatCount * 128, kFree);
        int32_t next = 0;
        fatSectors.clear();
        difatSectors.clear();
        // FAT sectors take the lowest sector numbers, then DIFAT sectors; next then points at the
        // first sector free for data.
        for (size_t i = 0; i < fatCount; ++i) { fatSectors.push_back(next); fat[next++] = kFatSect; }
        for (size_t i = 0; i < difatCount; ++i) { difatSectors.push_back(next); fat[next++] = kDifSect; }
        std::vector<uint8_t> out(512 + 512 * total, 0);
        // chain takes the next n sectors, reversed when reverseChains is set, links them in the
        // FAT and returns them in reading order.
        auto chain = [&](size_t n) {
            std::vector<int32_t> s;
            for (size_t k = 0; k < n; ++k) s.push_back(next + static_cast<int32_t>(reverseChains ? n - 1 - k : k));
            next += static_cast<int32_t>(n);
            for (size_t k = 0; k < n; ++k) fat[s[k]] = k + 1 < n ? s[k + 1] : kEnd;
            return s;
        };
        // Regular streams first, then the mini stream, mini FAT and the
        // directory, so the directory's sectors lie far into the FAT.
        for (size_t i = 1; i < entries.size(); ++i) {
            const Entry& e = entries[i];
            if (e.type != cfbtest::Stream || e.data.size() < cutoff) continue;
            auto s = chain((e.data.size() + 511) / 512);
            for (size_t k = 0; k < s.size(); ++k) {
                // The last sector of a stream may be partly filled; the rest stays zero from the
                // buffer's initialisation.
                size_t len = std::min<size_t>(512, e.data.size() - 512 * k);
                std::memcpy(out.data() + SectorOffset(s[k]), e.data.data() + 512 * k, len);
            }
            startSector[i] = s[0];
        }
        miniStreamStart = kEnd;
        if (miniStreamCount) {
            // The mini stream is itself stored as a regular chain; its first sector becomes the
            // root entry's start.
            auto s = chain(miniStreamCount);
            for (size_t k = 0; k < s.size(); ++k)
                std::memcpy(out.data() + SectorOffset(s[k]), mini.data() + 512 * k,
                            std::min<size_t>(512, mini.size() - 512 * k));
            miniStreamStart = s[0];
        }
        miniFatStart = kEnd;
        if (miniFatCount) {
            auto s = chain(miniFatCount);
            for (size_t k = 0; k < miniFat.size(); ++k)
                Put32(out, SectorOffset(s[k / 128]) + 4 * (k % 128), static_cast<uint32_t>(miniFat[k]));
            // Unused slots of the last mini FAT sector are marked free.
            for (size_t k = miniFat.size(); k < miniFatCount * 128; ++k)
                Put32(out, SectorOffset(s[k / 128]) + 4 * (k % 128), static_cast<uint32_t>(kFree));
            miniFatStart = s[0];
        }
        // The directory is placed last, so its first sector number depends on everything allocated
        // before it.
        dirSectors = chain(dirCount);
        startSector[0] = miniStreamStart;

        // Header.
        static const uint8_t sig[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        std::memcpy(out.data(), sig, 8);
        // Minor version, major version 3, byte order mark, sector shift 9 (512 bytes) and mini
        // sector shift 6 (64 bytes).
        Put16(out, 0x18, 0x3E);
        Put16(out, 0x1A, 3);
        Put16(out, 0x1C, 0xFFFE);
        Put16(out, 0x1E, 9);
        Put16(out, 0x20, 6);
        // FAT sector count, first directory sector, mini stream cutoff, mini FAT start and count,
        // and DIFAT start and count.
        Put32(out, 0x2C, static_cast<uint32_t>(fatCount));
        Put32(out, 0x30, static_cast<uint32_t>(dirSectors[0]));
        Put32(out, 0x38, 4096);
        Put32(out, 0x3C, static_cast<uint32_t>(miniFatStart));
        Put32(out, 0x40, static_cast<uint32_t>(miniFatCount));
        Put32(out, 0x44, static_cast<uint32_t>(difatCount ? difatSectors[0] : kEnd));
        Put32(out, 0x48, static_cast<uint32_t>(difatCount));
        // The header's 109 DIFAT slots list the first FAT sectors, and the remaining slots are
        // free.
        for (size_t i = 0; i < 109; ++i)
            Put32(out, 0x4C + 4 * i, static_cast<uint32_t>(i < fatCount ? fatSectors[i] : kFree));
        // Each DIFAT sector lists 127 further FAT sectors; its last four bytes, at 508, name the
        // next DIFAT sector or kEnd.
        for (size_t d = 0; d < difatCount; ++d) {
            size_t base = SectorOffset(difatSectors[d]);
            for (size_t k = 0; k < 127; ++k) {
                size_t f = 109 + d * 127 + k;
                Put32(out, base + 4 * k, static_cast<uint32_t>(f < fatCount ? fatSectors[f] : kFree));
            }
            Put32(out, base + 508, static_cast<uint32_t>(d + 1 < difatCount ? difatSectors[d + 1] : kEnd));
        }
        for (size_t k = 0; k < fat.size(); ++k)
            Put32(out, SectorOffset(fatSectors[k / 128]) + 4 * (k % 128), static_cast<uint32_t>(fat[k]));

        // Directory.
        for (size_t i = 0; i < dirCount * 4; ++i) {
            size_t off = SectorOffset(dirSectors[i / 4]) + (i % 4) * 128;
            // Unused entries in the last directory sector get no sibling or child links, and the
            // rest of their bytes stay zero.
            if (i >= entries.size()) {
                Put32(out, off + 0x44, static_cast<uint32_t>(-1));
                Put32(out, off + 0x48, static_cast<uint32_t>(-1));
                Put32(out, off + 0x4C, static_cast<uint32_t>(-1));
                continue;
            }
            const Entry& e = entries[i];
            // Names are cut to 31 UTF-16 units; the length field counts bytes including a
            // terminator, so "Root Entry" (10 units) gives 22.
            size_t units = std::min<size_t>(e.name.size(), 31);
            for (size_t k = 0; k < units; ++k) Put16(out, off + 2 * k, e.name[k]);
            Put16(out, off + 0x40, static_cast<uint16_t>(2 * (units + 1)));
            out[off + 0x42] = e.type;
            // In the compound file format this byte is the node colour, where 1 means black.
            out[off + 0x43] = 1;
            Put32(out, off + 0x44, static_cast<uint32_t>(e.left));
            Put32(out, off + 0x48, static_cast<uint32_t>(e.right));
            Put32(out, off + 0x4C, static_cast<uint32_t>(e.child));
            // The root's size is the mini stream length; other entries give their own data length.
            uint32_t size = i == 0 ? static_cast<uint32_t>(mini.size()) : static_cast<uint32_t>(e.data.size());
            // Storages and empty streams start at kEnd, since no sectors were given to them.
            int32_t start = e.data.empty() && i != 0 ? kEnd : startSector[i];
            // A set start or size override replaces the computed value, so tests can write
            // inconsistent entries.
            Put32(out, off + 0x74, static_cast<uint32_t>(e.start ? *e.start : start));
            Put32(out, off + 0x78, e.size ? *e.size : size);
        }
        return out;
    }
};

inline std::vector<uint8_t> Pattern(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    // Pattern gives deterministic bytes from a linear congruential sequence: the same n and seed
    // always yield the same bytes.
    uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return v;
}

} // namespace cfbtest
