/*
 * Assembles a compound file image in memory: a root entry with storages and streams beneath it,
 * laid out in 512-byte sectors and addressed through a FAT. The constructor creates the root as
 * entry 0; Add validates each new name and returns the index that Build later uses as the entry's
 * directory slot. Build sorts the siblings under each storage into a balanced red-black tree. It
 * sizes the FAT and DIFAT, places the FAT, DIFAT, directory, mini FAT, mini stream and large
 * streams in that order, writes the header, and returns the whole image. Streams under 4096 bytes
 * are packed in 64-byte mini sectors inside the mini stream.
 */
#include "CompoundWriter.h"

#include <algorithm>
#include <cstring>

namespace corvella::sim {

namespace {

constexpr uint32_t kFree = 0xFFFFFFFF; // also "no entry" in the directory
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kDifatSector = 0xFFFFFFFC;
constexpr size_t kSector = 512;
constexpr size_t kMiniSector = 64;
constexpr size_t kMiniCutoff = 4096;
// A 512-byte sector holds 128 four-byte sector numbers, and a DIFAT sector keeps its last slot for
// the link to the next one, leaving 127.
constexpr size_t kPerFatSector = kSector / 4;
constexpr size_t kHeaderDifat = 109;
constexpr size_t kPerDifatSector = kPerFatSector - 1;

// Rounds up, so CeilDiv(100, 64) = 2 and CeilDiv(0, 64) = 0; b must not be zero.
size_t CeilDiv(size_t a, size_t b) {
    return (a + b - 1) / b;
}

// Little-endian writes through operator[], so img must already be sized to cover the bytes
// written.
void Put16(std::string& img, size_t at, uint16_t v) {
    img[at] = char(v & 0xFF);
    img[at + 1] = char(v >> 8);
}
void Put32(std::string& img, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        img[at + size_t(i)] = char((v >> (8 * i)) & 0xFF);
}

// Folds ASCII letters only; every other byte is returned unchanged.
unsigned char Upper(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? c - 32 : c;
}

// Indexed by entry id across all storages, which works because each entry has exactly one parent.
struct TreeBuild {
    std::vector<uint32_t> left, right;
    std::vector<uint8_t> colour; // 0 red, 1 black
};

// Builds a balanced tree over sorted[lo..hi] and returns its root. With the
// middle taken as root every path to a leaf has the same length give or
// take one, so colouring the deepest level red (when it is not full) keeps
// the tree a valid red-black tree.
int BuildTree(const std::vector<int>& sorted, int lo, int hi, int depth, TreeBuild& t,
              std::vector<std::pair<int, int>>& depths) {
    if (lo > hi) return -1;
    // For five siblings the roots fall at sorted positions 2, 0 and 3, then 1 and 4, at depths 0,
    // 1, 1, 2 and 2.
    int mid = lo + (hi - lo) / 2;
    int e = sorted[size_t(mid)];
    depths.push_back({e, depth});
    int l = BuildTree(sorted, lo, mid - 1, depth + 1, t, depths);
    int r = BuildTree(sorted, mid + 1, hi, depth + 1, t, depths);
    // An empty subrange returns -1, which is stored as kFree, meaning no sibling on that side.
    t.left[size_t(e)] = l < 0 ? kFree : uint32_t(l);
    t.right[size_t(e)] = r < 0 ? kFree : uint32_t(r);
    return e;
}

} // namespace

CompoundWriter::CompoundWriter() {
    Entry root;
    root.name = "Root Entry";
    root.type = RootEntry;
    entries_.push_back(root);
}

// Orders first by length and then by case-folded bytes, so "Zz" sorts before "abc". Add and Build
// both use it, so duplicate checks and tree order agree.
int CompoundWriter::CompareNames(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = Upper(static_cast<unsigned char>(a[i]));
        unsigned char y = Upper(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

int CompoundWriter::Add(int parent, const std::string& name, Type type, std::string data) {
    if (parent < 0 || parent >= int(entries_.size())) return -1;
    Entry& p = entries_[size_t(parent)];
    if (p.type == Stream) return -1;
    // The directory name field is 64 bytes, and 31 characters plus a terminator, each as a 16-bit
    // unit, fill it exactly.
    if (name.empty() || name.size() > 31) return -1;
    if (name.find_first_of("/\\:!") != std::string::npos) return -1;
    for (int c : p.children)
        if (CompareNames(entries_[size_t(c)].name, name) == 0) return -1;
    Entry e;
    e.name = name;
    e.type = type;
    e.parent = parent;
    e.data = std::move(data);
    // The new entry takes the next index in entries_, and that index is also its directory slot in
    // Build.
    int id = int(entries_.size());
    entries_[size_t(parent)].children.push_back(id);
    entries_.push_back(std::move(e));
    return id;
}

int CompoundWriter::AddStorage(int parent, const std::string& name) {
    return Add(parent, name, Storage, {});
}

int CompoundWriter::AddStream(int parent, const std::string& name, std::string data) {
    return Add(parent, name, Stream, std::move(data));
}

std::string CompoundWriter::Build() const {
    const size_t count = entries_.size();

    // Directory tree: one red-black tree of siblings per storage.
    TreeBuild tree;
    tree.left.assign(count, kFree);
    tree.right.assign(count, kFree);
    // Entries that are in no sibling tree, such as the root, stay black.
    tree.colour.assign(count, 1);
    std::vector<uint32_t> child(count, kFree);
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.children.empty()) continue;
        std::vector<int> sorted = e.children;
        std::sort(sorted.begin(), sorted.end(), [this](int a, int b) {
            return CompareNames(entries_[size_t(a)].name, entries_[size_t(b)].name) < 0;
        });
        std::vector<std::pair<int, int>> depths;
        int root = BuildTree(sorted, 0, int(sorted.size()) - 1, 0, tree, depths);
        child[i] = uint32_t(root);
        int deepest = 0;
        for (auto& d : depths)
            deepest = std::max(deepest, d.second);
        // The tree is full when n + 1 equals 2^(deepest + 1): three siblings at depth 1 give 4 ==
        // 4, so all of them are black, while five do not, so depth 2 is red.
        bool full = sorted.size() + 1 == (size_t(1) << (deepest + 1));
        for (auto& d : depths)
            tree.colour[size_t(d.first)] = (!full && d.second == deepest) ? 0 : 1;
    }

    // Streams: small ones go to the mini stream, the rest to sectors.
    std::vector<uint32_t> start(count, 0);
    size_t miniSectors = 0, bigSectors = 0;
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.type != Stream) continue;
        // An empty stream has no chain at all. A small stream's start is a mini sector index,
        // while a large stream's start is set later, once sectors are placed.
        if (e.data.empty()) {
            start[i] = kEndOfChain;
        } else if (e.data.size() < kMiniCutoff) {
            start[i] = uint32_t(miniSectors);
            miniSectors += CeilDiv(e.data.size(), kMiniSector);
        } else {
            bigSectors += CeilDiv(e.data.size(), kSector);
        }
    }
    const size_t miniFatSectors = CeilDiv(miniSectors, kPerFatSector);
    // The mini stream is itself stored in ordinary sectors: three mini sectors are 192 bytes,
    // which round up to one sector.
    const size_t miniStreamSectors = CeilDiv(miniSectors * kMiniSector, kSector);
    // Each directory entry is 128 bytes, so four fit in a sector.
    const size_t dirSectors = CeilDiv(count, 4);
    const size_t content = dirSectors + miniFatSectors + miniStreamSectors + bigSectors;

    // The FAT covers itself and the DIFAT sectors too: grow both until the
    // FAT has room for every sector.
    size_t fatSectors = 1, difatSectors = 0;
    // For 200 content sectors, 1 FAT sector gives 201 in total, which needs 2; with 2 there are
    // 202 in total, which 2 still cover, so the loop stops. fatSectors only grows, so the loop
    // ends.
    for (;;) {
        size_t total = content + fatSectors + difatSectors;
        size_t needFat = CeilDiv(total, kPerFatSector);
        size_t needDifat =
            needFat > kHeaderDifat ? CeilDiv(needFat - kHeaderDifat, kPerDifatSector) : 0;
        if (needFat <= fatSectors && needDifat == difatSectors) break;
        fatSectors = std::max(fatSectors, needFat);
        difatSectors = needDifat;
    }
    const size_t totalSectors = content + fatSectors + difatSectors;

    // Sector numbers count from the first sector after the header.
    size_t next = 0;
    const size_t fatStart = next;
    next += fatSectors;
    const size_t difatStart = next;
    next += difatSectors;
    const size_t dirStart = next;
    next += dirSectors;
    const size_t miniFatStart = next;
    next += miniFatSectors;
    const size_t miniStreamStart = next;
    next += miniStreamSectors;

    std::vector<uint32_t> fat(fatSectors * kPerFatSector, kFree);
    // Links n consecutive sectors and ends the last one with kEndOfChain; n = 0 writes nothing.
    auto chain = [&fat](size_t first, size_t n) {
        for (size_t k = 0; k < n; ++k)
            fat[first + k] = k + 1 < n ? uint32_t(first + k + 1) : kEndOfChain;
    };
    for (size_t k = 0; k < fatSectors; ++k)
        fat[fatStart + k] = kFatSector;
    for (size_t k = 0; k < difatSectors; ++k)
        fat[difatStart + k] = kDifatSector;
    chain(dirStart, dirSectors);
    chain(miniFatStart, miniFatSectors);
    chain(miniStreamStart, miniStreamSectors);
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.type != Stream || e.data.size() < kMiniCutoff) continue;
        size_t n = CeilDiv(e.data.size(), kSector);
        // Large streams follow the mini stream in entry order, each in one contiguous run.
        start[i] = uint32_t(next);
        chain(next, n);
        next += n;
    }

    // The extra sector at the front holds the 512-byte header, so sector s begins at byte 512 * (s
    // + 1).
    std::string img((1 + totalSectors) * kSector, '\0');
    auto sectorAt = [](size_t s) { return kSector + s * kSector; };

    // Header.
    static const unsigned char signature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::memcpy(img.data(), signature, 8);
    Put16(img, 0x18, 0x003E);
    Put16(img, 0x1A, 0x0003);
    Put16(img, 0x1C, 0xFFFE);
    Put16(img, 0x1E, 9);
    Put16(img, 0x20, 6);
    Put32(img, 0x2C, uint32_t(fatSectors));
    Put32(img, 0x30, uint32_t(dirStart));
    Put32(img, 0x38, uint32_t(kMiniCutoff));
    // Where there is no mini FAT or no DIFAT, the header gets kEndOfChain in place of a start
    // sector.
    Put32(img, 0x3C, miniFatSectors ? uint32_t(miniFatStart) : kEndOfChain);
    Put32(img, 0x40, uint32_t(miniFatSectors));
    Put32(img, 0x44, difatSectors ? uint32_t(difatStart) : kEndOfChain);
    Put32(img, 0x48, uint32_t(difatSectors));
    // The header lists the first 109 FAT sectors and fills the rest of its slots with kFree.
    for (size_t k = 0; k < kHeaderDifat; ++k)
        Put32(img, 0x4C + 4 * k, k < fatSectors ? uint32_t(fatStart + k) : kFree);

    // DIFAT sectors: 127 FAT sector numbers each, then the next DIFAT sector.
    for (size_t d = 0; d < difatSectors; ++d) {
        size_t at = sectorAt(difatStart + d);
        for (size_t k = 0; k < kPerDifatSector; ++k) {
            // DIFAT sector d lists FAT sectors 109 + 127d onwards, so sector 0 covers FAT sectors
            // 109 to 235.
            size_t f = kHeaderDifat + d * kPerDifatSector + k;
            Put32(img, at + 4 * k, f < fatSectors ? uint32_t(fatStart + f) : kFree);
        }
        Put32(img, at + 4 * kPerDifatSector,
              d + 1 < difatSectors ? uint32_t(difatStart + d + 1) : kEndOfChain);
    }

    // The FAT sectors are contiguous, so the FAT is written as one run, its unused tail staying
    // kFree.
    for (size_t k = 0; k < fat.size(); ++k)
        Put32(img, sectorAt(fatStart) + 4 * k, fat[k]);

    // Directory; unused slots of the last sector are empty entries.
    for (size_t i = 0; i < dirSectors * 4; ++i) {
        size_t at = sectorAt(dirStart) + i * 128;
        // These three links are set to kFree before the count check, so unused slots read as empty
        // entries.
        Put32(img, at + 0x44, kFree);
        Put32(img, at + 0x48, kFree);
        Put32(img, at + 0x4C, kFree);
        if (i >= count) continue;
        const Entry& e = entries_[i];
        for (size_t c = 0; c < e.name.size(); ++c)
            Put16(img, at + 2 * c, static_cast<unsigned char>(e.name[c]));
        // The length counts bytes including the terminator: "Root Entry" gives (10 + 1) * 2 = 22.
        Put16(img, at + 0x40, uint16_t((e.name.size() + 1) * 2));
        img[at + 0x42] = char(e.type);
        img[at + 0x43] = char(tree.colour[i]);
        Put32(img, at + 0x44, tree.left[i]);
        Put32(img, at + 0x48, tree.right[i]);
        Put32(img, at + 0x4C, child[i]);
        if (e.type == RootEntry) {
            // The root entry's start and size describe the mini stream, for example 3 mini sectors
            // giving 192 bytes.
            Put32(img, at + 0x74, miniStreamSectors ? uint32_t(miniStreamStart) : kEndOfChain);
            Put32(img, at + 0x78, uint32_t(miniSectors * kMiniSector));
        } else if (e.type == Stream) {
            Put32(img, at + 0x74, start[i]);
            Put32(img, at + 0x78, uint32_t(e.data.size()));
        }
    }

    // Mini FAT and mini stream.
    std::vector<uint32_t> miniFat(miniFatSectors * kPerFatSector, kFree);
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.type != Stream || e.data.empty() || e.data.size() >= kMiniCutoff) continue;
        size_t n = CeilDiv(e.data.size(), kMiniSector);
        for (size_t k = 0; k < n; ++k)
            miniFat[start[i] + k] = k + 1 < n ? uint32_t(start[i] + k + 1) : kEndOfChain;
        std::memcpy(img.data() + sectorAt(miniStreamStart) + start[i] * kMiniSector, e.data.data(),
                    e.data.size());
    }
    for (size_t k = 0; k < miniFat.size(); ++k)
        Put32(img, sectorAt(miniFatStart) + 4 * k, miniFat[k]);

    // Large streams, each in consecutive sectors.
    for (size_t i = 0; i < count; ++i) {
        const Entry& e = entries_[i];
        if (e.type != Stream || e.data.size() < kMiniCutoff) continue;
        // Padding after a stream's last byte stays zero from the image's initial fill.
        std::memcpy(img.data() + sectorAt(start[i]), e.data.data(), e.data.size());
    }
    return img;
}

} // namespace corvella::sim
