/*
 * Reads named streams out of a compound-file image held in memory. Index resolves the header's
 * DIFAT, the directory, the mini FAT and the mini stream once per image. After that, Locate reads
 * directory entries, and RegularPieces or MiniPieces (chosen by entry size) turn a stream into
 * Piece views into the image. Walk drives every name search over the directory tree, using UTF-16
 * query names from WidenName that Matches compares. Cycles in chains and in the tree are cut with
 * per-sector, per-mini-sector and per-entry stamps sharing one generation counter, so an Open call
 * must come before any query.
 */
#include "CompoundFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "FileBytes.h"
#include "Messages.h"
#include "TextDecoding.h"

namespace corvella {

namespace {

// The first 109 FAT sector numbers sit in the header from this offset; further ones come from a
// chain of DIFAT sectors.
constexpr size_t kHeaderDifat = 0x4C;
constexpr int kHeaderDifatEntries = 109;
// A DIFAT sector holds 127 sector numbers and, in slot 127, the next DIFAT sector; a FAT sector
// uses all 128 slots for links.
constexpr int kDifatEntriesPerSector = 127;
constexpr int kFatEntriesPerSector = 128;
// MiniPieces divides a mini sector number by this to find its mini-stream sector and slot.
constexpr int kMiniPerSector = 8;
constexpr size_t kNameUnits = 32;  // the name field is 64 bytes
// Streams of this size or more use the regular FAT; smaller ones live in the mini stream (see
// EntryPieces).
constexpr uint32_t kMiniCutoff = 4096;

uint16_t Unit16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Unchecked little-endian read; Int32At is the checked form. Sector numbers with the top bit set
// come back negative, and every chain walker treats a negative sector as the end.
int32_t Int32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

// Name unit i of a directory entry. A name that begins with a control
// character (the instrument marks its own storages that way) reads as if
// that character were "_", so such entries can be asked for by name.
uint16_t NameUnit(const uint8_t* raw, size_t i) {
    // Example: a raw first unit 0x0005 becomes 0x005F, while 0x0105 becomes 0x015F, since only the
    // low byte is tested and replaced.
    uint16_t u = Unit16(raw + 2 * i);
    if (i == 0 && (u & 0xFF) < 32) u = static_cast<uint16_t>((u & 0xFF00) | 0x5F);
    return u;
}

} // namespace

// Decodes UTF-8 into UTF-16 units for Matches. A byte that does not start a valid sequence is
// copied as one unit of the same value instead of failing, so any input yields some name.
std::u16string WidenName(const std::string& text) {
    std::u16string out;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    for (size_t i = 0; i < n;) {
        unsigned char c = s[i];
        uint32_t cp = c;
        size_t len = 1;
        // 0xC0, 0xC1 and bytes from 0xF5 are never taken as leads, which excludes two-byte
        // overlongs and anything past the four-byte range.
        if (c >= 0xC2 && c <= 0xF4) {
            size_t need = c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            uint32_t v = c & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
            // A sequence cut short by the end of text stays undecoded, and its lead byte passes
            // through alone.
            bool ok = i + need <= n;
            for (size_t k = 1; ok && k < need; ++k) {
                if ((s[i + k] & 0xC0) != 0x80) ok = false;
                else v = (v << 6) | (s[i + k] & 0x3F);
            }
            // Reject overlong forms, surrogates and values past U+10FFFF.
            if (ok && ((need == 3 && v < 0x800) || (need == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
                       (v >= 0xD800 && v <= 0xDFFF)))
                ok = false;
            if (ok) {
                cp = v;
                len = need;
            }
        }
        // Example: U+1F600 minus 0x10000 is 0xF600, giving high unit 0xD800+0x3D = 0xD83D and low
        // unit 0xDC00+0x200 = 0xDE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

// Turns entry names back into UTF-8: well-formed surrogate pairs are joined, and a lone surrogate
// becomes U+FFFD before AppendUtf8 writes the code point.
std::string NarrowName(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// A file that cannot be opened leaves an empty image, which Index accepts and which then answers
// every query with nothing.
void CompoundFile::Open(const std::string& path) {
    // Regular files only: a pipe or a device would block or never end.
    std::vector<uint8_t> bytes;
    FileBytes file;
    if (file.Open(path)) {
        const std::string_view view = file.View();
        bytes.assign(view.begin(), view.end());
    }
    OpenImage(std::move(bytes));
}

void CompoundFile::OpenImage(std::vector<uint8_t> image) {
    image_.Own(std::move(image));
    Index();
}

void CompoundFile::OpenView(const void* data, size_t size) {
    image_.Borrow(static_cast<const uint8_t*>(data), size);
    Index();
}

// Gives each chain or tree walk a fresh mark, so no stamp array needs clearing between walks: a
// slot counts as visited only if it holds exactly the current walk's value.
uint32_t CompoundFile::NextGeneration() {
    if (++generation_ == 0) {
        // After a wrap an old stamp could look current: start afresh.
        std::fill(sectorStamp_.begin(), sectorStamp_.end(), 0);
        std::fill(miniStamp_.begin(), miniStamp_.end(), 0);
        std::fill(entryStamp_.begin(), entryStamp_.end(), 0);
        generation_ = 1;
    }
    return generation_;
}

// Testing offset first keeps image_.size() - offset from underflowing; on failure -1 is returned,
// which chain code reads as an end.
int32_t CompoundFile::Int32At(size_t offset, bool& ok) const {
    if (offset > image_.size() || image_.size() - offset < 4) {
        ok = false;
        return -1;
    }
    ok = true;
    return Int32(image_.data() + offset);
}

// Chains are resolved once per file (the FAT's own sectors, the directory,
// the mini FAT and the mini stream), so a query costs time in proportion to
// what it reads rather than to the square of a stream's length.
void CompoundFile::Index() {
    fatSectors_.clear();
    dirSectors_.clear();
    miniFatSectors_.clear();
    miniStreamSectors_.clear();
    miniStreamStart_ = -1;
    reportedNoMiniStream_ = false;
    generation_ = 0;
    // Counts sectors after the header, rounding a partial last one up: an image of kSector*3 + 1
    // bytes gives (3*kSector)/kSector = 3.
    sectorCount_ = image_.size() > kSector ? (image_.size() - kSector + kSector - 1) / kSector : 0;
    sectorStamp_.assign(sectorCount_, 0);
    miniStamp_.clear();
    entryStamp_.clear();
    // With an empty image every list stays empty, so all later lookups fail their range checks.
    if (image_.size() == 0) return;

    bool ok = false;
    // Unreadable slots are kept as -1 so each FAT sector's position in fatSectors_ still matches
    // its index; NextSector treats -1 as no sector.
    for (int i = 0; i < kHeaderDifatEntries; ++i) {
        int32_t s = Int32At(kHeaderDifat + 4 * static_cast<size_t>(i), ok);
        fatSectors_.push_back(ok ? s : -1);
    }
    int32_t difat = Int32At(0x44, ok);
    if (!ok) difat = -1;
    int32_t difatCountRaw = Int32At(0x48, ok);
    // A negative count cast to unsigned only raises the bound; the range and stamp checks still
    // end the loop within sectorCount_ steps.
    uint32_t difatCount = ok ? static_cast<uint32_t>(difatCountRaw) : 0;
    uint32_t gen = NextGeneration();
    for (uint32_t i = 0; i < difatCount; ++i) {
        if (difat < 0 || static_cast<size_t>(difat) >= sectorCount_) break;
        if (sectorStamp_[static_cast<size_t>(difat)] == gen) break;  // the DIFAT loops
        sectorStamp_[static_cast<size_t>(difat)] = gen;
        // Sector n starts at kSector * (n + 1), past the header block.
        size_t base = kSector + kSector * static_cast<size_t>(difat);
        for (int k = 0; k < kDifatEntriesPerSector; ++k) {
            int32_t s = Int32At(base + 4 * static_cast<size_t>(k), ok);
            fatSectors_.push_back(ok ? s : -1);
        }
        difat = Int32At(base + 4 * kDifatEntriesPerSector, ok);
        if (!ok) difat = -1;
    }

    int32_t dirStart = Int32At(0x30, ok);
    // The limit caps a chain at the number of sectors the image has, on top of cycle detection.
    if (ok) dirSectors_ = WalkChain(dirStart, sectorCount_);
    // One stamp per directory slot; Walk skips entry numbers beyond this.
    entryStamp_.assign(dirSectors_.size() * (kSector / kEntrySize), 0);
    int32_t miniFatStart = Int32At(0x3C, ok);
    if (ok) miniFatSectors_ = WalkChain(miniFatStart, sectorCount_);

    DirEntry root;
    // The root entry gives the first sector of the mini stream; without it miniStreamStart_ stays
    // -1 and MiniPieces reports the missing small-block area.
    if (Locate(0, root)) miniStreamStart_ = root.start;
    if (miniStreamStart_ >= 0) miniStreamSectors_ = WalkChain(miniStreamStart_, sectorCount_);
    miniStamp_.assign(miniStreamSectors_.size() * kMiniPerSector, 0);
}

int32_t CompoundFile::NextSector(int32_t sector) const {
    if (sector < 0) return -1;
    // Example: sector 300 is entry 300 % 128 = 44 of the FAT sector fatSectors_[2].
    size_t f = static_cast<size_t>(sector) / kFatEntriesPerSector;
    if (f >= fatSectors_.size() || fatSectors_[f] < 0) return -1;
    size_t off = kSector + kSector * static_cast<size_t>(fatSectors_[f]) +
                 4 * (static_cast<size_t>(sector) % kFatEntriesPerSector);
    bool ok = false;
    int32_t next = Int32At(off, ok);
    return ok ? next : -1;
}

int32_t CompoundFile::NextMiniSector(int32_t mini) const {
    if (mini < 0) return -1;
    size_t f = static_cast<size_t>(mini) / kFatEntriesPerSector;
    // No negative check on the table value is needed here, because WalkChain only stores sectors
    // within range.
    if (f >= miniFatSectors_.size()) return -1;
    size_t off = kSector + kSector * static_cast<size_t>(miniFatSectors_[f]) +
                 4 * (static_cast<size_t>(mini) % kFatEntriesPerSector);
    bool ok = false;
    int32_t next = Int32At(off, ok);
    return ok ? next : -1;
}

// Follows FAT links until a negative or out-of-range sector, a sector already seen in this walk,
// or limit sectors; the result may be empty.
std::vector<int32_t> CompoundFile::WalkChain(int32_t start, size_t limit) {
    std::vector<int32_t> chain;
    uint32_t gen = NextGeneration();
    int32_t cur = start;
    while (chain.size() < limit) {
        if (cur < 0 || static_cast<size_t>(cur) >= sectorCount_) break;
        uint32_t& stamp = sectorStamp_[static_cast<size_t>(cur)];
        if (stamp == gen) break;  // the chain comes back on itself
        stamp = gen;
        chain.push_back(cur);
        if (chain.size() < limit) cur = NextSector(cur);
    }
    return chain;
}

// Directory entry n is slot n % 4 of directory sector n / 4. out.raw points into the image, so it
// lasts only as long as the image.
bool CompoundFile::Locate(int entry, DirEntry& out) const {
    if (entry < 0) return false;
    size_t s = static_cast<size_t>(entry) / 4;
    if (s >= dirSectors_.size()) return false;
    size_t off = kSector + kSector * static_cast<size_t>(dirSectors_[s]) +
                 (static_cast<size_t>(entry) % 4) * kEntrySize;
    if (off > image_.size() || image_.size() - off < kEntrySize) return false;
    const uint8_t* p = image_.data() + off;
    out.raw = p;
    out.type = p[0x42];
    out.left = Int32(p + 0x44);
    out.right = Int32(p + 0x48);
    out.child = Int32(p + 0x4C);
    out.start = Int32(p + 0x74);
    // The size is taken as unsigned, so a top-bit value is a huge size, which RegularPieces
    // rejects unless only a prefix is asked for.
    out.size = static_cast<uint32_t>(Int32(p + 0x78));
    return true;
}

// Only name.size() units are compared, so a query matches any entry whose name begins with it, and
// an empty query matches every entry.
bool CompoundFile::Matches(const DirEntry& e, const std::u16string& name) const {
    if (name.size() > kNameUnits) return false;
    for (size_t i = 0; i < name.size(); ++i)
        if (NameUnit(e.raw, i) != name[i]) return false;
    return true;
}

std::string CompoundFile::NameOf(const DirEntry& e) const {
    std::u16string units;
    // Stops at the first zero unit or after kNameUnits units, so a name without a terminator is
    // cut at 32 units.
    for (size_t i = 0; i < kNameUnits; ++i) {
        uint16_t u = NameUnit(e.raw, i);
        if (u == 0) break;
        units.push_back(static_cast<char16_t>(u));
    }
    return NarrowName(units);
}

// Fills the shared scratch list and returns a copy; an empty result means the entry holds nothing
// or its chain is broken.
std::vector<uint8_t> CompoundFile::ReadEntryStream(const DirEntry& e) {
    scratchPieces_.clear();
    if (!EntryPieces(e, scratchPieces_)) return {};
    return Gather(0);
}

// Sizes the buffer in a first pass, then copies pieces from index from onward back to back.
std::vector<uint8_t> CompoundFile::Gather(size_t from) const {
    size_t total = 0;
    for (size_t i = from; i < scratchPieces_.size(); ++i) total += scratchPieces_[i].size;
    std::vector<uint8_t> out(total);
    uint8_t* dst = out.data();
    for (size_t i = from; i < scratchPieces_.size(); ++i) {
        std::copy_n(scratchPieces_[i].data, scratchPieces_[i].size, dst);
        dst += scratchPieces_[i].size;
    }
    return out;
}

bool CompoundFile::EntryPieces(const DirEntry& e, std::vector<Piece>& pieces, bool* whole) {
    // whole starts true only for a nonempty entry; the piece builders clear it when they stop
    // short.
    if (whole) *whole = e.size > 0;
    if (e.size == 0) return false;
    if (e.size >= kMiniCutoff) return RegularPieces(e.start, e.size, pieces, whole);
    return MiniPieces(e.start, e.size, pieces, whole);
}

// Sectors that follow each other in the file make one piece, so a stream
// written in one go is a single view into the image. Only pieces of the same
// stream (from `first` on) are joined: the next stream may well begin where
// the previous one ended.
void CompoundFile::AddPiece(size_t offset, size_t len, size_t first,
                            std::vector<Piece>& pieces) const {
    const uint8_t* p = image_.data() + offset;
    if (pieces.size() > first && pieces.back().data + pieces.back().size == p)
        pieces.back().size += len;
    else
        pieces.push_back({p, len});
}

bool CompoundFile::RegularPieces(int32_t start, uint32_t size, std::vector<Piece>& pieces,
                                 bool* whole) {
    // Example: a size of 2*kSector + 10 needs 3 sectors, and the min below makes the last piece 10
    // bytes long.
    size_t need = (static_cast<size_t>(size) + kSector - 1) / kSector;
    // A stream that cannot fit in this file at all; a damaged file's may
    // still begin in it.
    if (need > sectorCount_ && !whole) return false;
    // Pieces from mark onward belong to this stream; Broken trims back to it, leaving the caller's
    // earlier pieces untouched.
    const size_t mark = pieces.size();
    uint32_t gen = NextGeneration();
    int32_t cur = start;
    for (size_t i = 0; i < need; ++i) {
        if (cur < 0 || static_cast<size_t>(cur) >= sectorCount_) break;
        uint32_t& stamp = sectorStamp_[static_cast<size_t>(cur)];
        if (stamp == gen) break;  // the chain comes back on itself
        stamp = gen;
        size_t off = SectorOffset(cur);
        size_t len = std::min<size_t>(kSector, size - i * kSector);
        // A last sector cut off by the image end stops the walk instead of reading past it.
        if (off > image_.size() || image_.size() - off < len) break;
        AddPiece(off, len, mark, pieces);
        // Returning here avoids following the link past the stream's final sector.
        if (i + 1 == need) return true;
        cur = NextSector(cur);
    }
    return Broken(pieces, mark, whole);
}

bool CompoundFile::MiniPieces(int32_t start, uint32_t size, std::vector<Piece>& pieces,
                              bool* whole) {
    if (miniStreamStart_ < 0) {
        // Said once per file: every small stream of such a file fails the
        // same way, and a box per stream would bury the user in them.
        if (!reportedNoMiniStream_) ShowMessage(messages, "No small block defined", "OLE Error");
        reportedNoMiniStream_ = true;
        if (whole) *whole = false;
        return false;
    }
    size_t need = (static_cast<size_t>(size) + kMiniSector - 1) / kMiniSector;
    size_t capacity = miniStreamSectors_.size() * kMiniPerSector;
    if (need > capacity && !whole) return false;
    const size_t mark = pieces.size();
    uint32_t gen = NextGeneration();
    int32_t cur = start;
    for (size_t i = 0; i < need; ++i) {
        if (cur < 0 || static_cast<size_t>(cur) >= capacity) break;
        uint32_t& stamp = miniStamp_[static_cast<size_t>(cur)];
        if (stamp == gen) break;
        stamp = gen;
        size_t m = static_cast<size_t>(cur);
        // Example: mini sector 19 lies in miniStreamSectors_[2], 3 * kMiniSector bytes into that
        // sector.
        size_t off = SectorOffset(miniStreamSectors_[m / kMiniPerSector]) +
                     (m % kMiniPerSector) * kMiniSector;
        size_t len = std::min<size_t>(kMiniSector, size - i * kMiniSector);
        if (off > image_.size() || image_.size() - off < len) break;
        AddPiece(off, len, mark, pieces);
        if (i + 1 == need) return true;
        cur = NextMiniSector(cur);
    }
    return Broken(pieces, mark, whole);
}

// Handles a chain that ends early. Without whole the stream is all or nothing: pieces go back to
// mark and false is returned. With whole, the pieces so far stay, whole is cleared, and the result
// is true only if at least one piece was added.
bool CompoundFile::Broken(std::vector<Piece>& pieces, size_t mark, bool* whole) {
    if (!whole) {
        pieces.resize(mark);
        return false;
    }
    *whole = false;
    return pieces.size() > mark;
}

// Depth-first walk over directory entries using walkStack_ instead of recursion; visit returning
// true ends the whole walk. An entry's links are followed only when IsContainer accepts its type.
// visit may take new generations itself (reading a stream does), but the checks compare against
// the saved gen.
template <class Visit> void CompoundFile::Walk(int start, Visit visit) {
    if (start < 0) return;
    uint32_t gen = NextGeneration();
    std::vector<int32_t>& stack = walkStack_;
    stack.assign(1, start);
    while (!stack.empty()) {
        int32_t e = stack.back();
        stack.pop_back();
        // Negative links and numbers past the directory are dropped here.
        if (e < 0 || static_cast<size_t>(e) >= entryStamp_.size()) continue;
        uint32_t& stamp = entryStamp_[static_cast<size_t>(e)];
        if (stamp == gen) continue;  // links that lead back into the tree
        stamp = gen;
        DirEntry d;
        if (!Locate(e, d)) continue;
        if (visit(e, d)) return;
        if (IsContainer(d.type)) {
            // Popped in the order right sibling, left sibling, child.
            stack.push_back(d.child);
            stack.push_back(d.left);
            stack.push_back(d.right);
        }
    }
}

// -1 means the entry is missing or not a container, which callers treat as nothing to search.
int CompoundFile::ChildOfContainer(int entry) const {
    DirEntry d;
    if (!Locate(entry, d) || !IsContainer(d.type)) return -1;
    return d.child;
}

// Searches beneath one container; the first match whose read gives bytes ends the walk, while a
// match that reads empty lets the search go on.
std::vector<uint8_t> CompoundFile::ReadStreamIn(int entry, const std::string& name) {
    int child = ChildOfContainer(entry);
    if (child < 0) return {};
    std::u16string wide = WidenName(name);
    std::vector<uint8_t> found;
    Walk(child, [&](int, const DirEntry& d) {
        if (!Matches(d, wide)) return false;
        found = ReadEntryStream(d);
        return !found.empty();
    });
    return found;
}

// Like ReadStreamIn but from the root entry, so the root itself is a candidate too.
std::vector<uint8_t> CompoundFile::ReadStream(const std::string& name) {
    std::u16string wide = WidenName(name);
    std::vector<uint8_t> found;
    Walk(0, [&](int, const DirEntry& d) {
        if (!Matches(d, wide)) return false;
        found = ReadEntryStream(d);
        return !found.empty();
    });
    return found;
}

// Appends the entry's pieces; on failure the list is left as it was, since EntryPieces without
// whole rolls back.
bool CompoundFile::StreamPieces(int entry, std::vector<Piece>& pieces) {
    DirEntry d;
    return Locate(entry, d) && EntryPieces(d, pieces);
}

// Returns true with whatever leading pieces exist, and whole says whether the full size was found.
bool CompoundFile::StreamPrefix(int entry, std::vector<Piece>& pieces, bool& whole) {
    DirEntry d;
    whole = false;
    return Locate(entry, d) && EntryPieces(d, pieces, &whole);
}

int CompoundFile::FindStreamIn(int entry, const std::string& name, std::vector<Piece>& pieces) {
    int broken = -1;
    return FindStreamIn(entry, name, pieces, broken);
}

// Returns the first match whose stream reads fully, with its pieces appended. broken gets the
// first match of type 2 with nonzero size that failed, so callers can tell damage from absence.
int CompoundFile::FindStreamIn(int entry, const std::string& name, std::vector<Piece>& pieces,
                               int& broken) {
    broken = -1;
    int child = ChildOfContainer(entry);
    if (child < 0) return -1;
    std::u16string wide = WidenName(name);
    int found = -1;
    Walk(child, [&](int e, const DirEntry& d) {
        if (!Matches(d, wide)) return false;
        // A failed attempt leaves pieces unchanged, so a later match starts from the same list.
        if (!EntryPieces(d, pieces)) {
            // A stream of its own size that cannot be read: damage. (A
            // storage of the same name holds no bytes by rights.)
            if (broken < 0 && d.size > 0 && d.type == 2) broken = e;
            return false;
        }
        found = e;
        return true;
    });
    return found;
}

// Collects every match reachable from the root; the walk never stops early, and a leading control
// character shows as '_' through NameOf.
void CompoundFile::ListEntries(const std::string& name, std::vector<Entry>& list) {
    std::u16string wide = WidenName(name);
    Walk(0, [&](int e, const DirEntry& d) {
        if (Matches(d, wide)) list.push_back({NameOf(d), e});
        return false;
    });
}

// Like ListEntries but limited to entries beneath one container; a non-container adds nothing.
void CompoundFile::ListEntriesIn(int entry, const std::string& name, std::vector<Entry>& list) {
    int child = ChildOfContainer(entry);
    if (child < 0) return;
    std::u16string wide = WidenName(name);
    Walk(child, [&](int e, const DirEntry& d) {
        if (Matches(d, wide)) list.push_back({NameOf(d), e});
        return false;
    });
}

} // namespace corvella
