// A read-only reader for compound documents (structured-storage containers),
// enough to pull the instrument's run files apart: streams by name prefix and
// listings of the directory tree.
//
// The whole file is held in memory (owned, or borrowed from a caller that
// has already read it). The reader trusts nothing in it: every
// sector number, directory link and size is checked before use, chains that
// loop or run off the end answer "nothing", and every query finishes in time
// bounded by the size of the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace corvella {

class MessageSink;

class CompoundFile {
  public:
    // One listed directory entry: its name in program text and its number.
    struct Entry {
        std::string name;
        int entry = -1;
    };

    CompoundFile() = default;

    // Reads the whole file. A file that cannot be read leaves the reader
    // empty, and every later query answers nothing.
    void Open(const std::string& path);
    // Takes an image already in memory (the same as a file of these bytes).
    void OpenImage(std::vector<uint8_t> image);
    // Reads `size` bytes at `data` in place, without a copy; they must stay
    // unchanged for as long as this reader answers queries.
    void OpenView(const void* data, size_t size);

    bool Empty() const { return image_.size() == 0; }
    size_t ImageSize() const { return image_.size(); }

    // A run of a stream's bytes where it lies in the image. Every piece but
    // the last is a whole number of sectors (512 or 64 bytes) long.
    struct Piece {
        const uint8_t* data = nullptr;
        size_t size = 0;
    };

    // The bytes of the first stream, in search order, whose name starts with
    // `name`; empty when nothing matches or nothing can be read.
    std::vector<uint8_t> ReadStream(const std::string& name);
    // The same, searching only the tree below the child of `entry`.
    std::vector<uint8_t> ReadStreamIn(int entry, const std::string& name);

    // Appends every entry whose name starts with `name`, in visiting order.
    void ListEntries(const std::string& name, std::vector<Entry>& list);
    void ListEntriesIn(int entry, const std::string& name, std::vector<Entry>& list);

    // The bytes of entry `entry` (a listed entry, read as a stream) where
    // they lie, appended to `pieces`, adjacent sectors joined: the same bytes
    // ReadStream would return, without copying them. False, with nothing
    // appended, when the entry is empty or cannot be read.
    bool StreamPieces(int entry, std::vector<Piece>& pieces);
    // For a damaged file: the bytes of the entry's stream up to where its
    // chain breaks or leaves the file. `whole` tells whether that is all of
    // it. True when anything was appended.
    bool StreamPrefix(int entry, std::vector<Piece>& pieces, bool& whole);
    // Like ReadStreamIn, but answers with the pieces of the stream found and
    // its entry number (-1 and nothing appended when nothing is found).
    int FindStreamIn(int entry, const std::string& name, std::vector<Piece>& pieces);
    // The same, also naming (through `broken`) the first match that could
    // not be read whole, or -1.
    int FindStreamIn(int entry, const std::string& name, std::vector<Piece>& pieces, int& broken);

    // Where "No small block defined" goes; null keeps the reader silent.
    MessageSink* messages = nullptr;

  private:
    static constexpr size_t kSector = 512;
    static constexpr size_t kMiniSector = 64;
    static constexpr size_t kEntrySize = 128;

    struct DirEntry {
        const uint8_t* raw = nullptr;
        int type = 0;
        int32_t left = -1, right = -1, child = -1;
        int32_t start = -1;
        uint32_t size = 0;
    };

    void Index();
    int32_t Int32At(size_t offset, bool& ok) const;
    // Next sector of a regular chain; negative when there is none or the
    // FAT cannot say.
    int32_t NextSector(int32_t sector) const;
    int32_t NextMiniSector(int32_t mini) const;
    // Follows a regular chain from `start` while it stays in the file,
    // without revisiting a sector, up to `limit` sectors.
    std::vector<int32_t> WalkChain(int32_t start, size_t limit);
    size_t SectorOffset(int32_t sector) const { return kSector + kSector * static_cast<size_t>(sector); }
    bool Locate(int entry, DirEntry& out) const;
    bool IsContainer(int type) const { return type == 1 || type == 2 || type == 5; }
    bool Matches(const DirEntry& e, const std::u16string& name) const;
    std::string NameOf(const DirEntry& e) const;
    // Append the pieces of a stream; false, with nothing appended, when
    // it is empty or any of it lies outside the file.
    // With `whole` given, what can be read is kept and `whole` says whether
    // that is all of the stream.
    bool EntryPieces(const DirEntry& e, std::vector<Piece>& pieces, bool* whole = nullptr);
    bool RegularPieces(int32_t start, uint32_t size, std::vector<Piece>& pieces, bool* whole);
    bool MiniPieces(int32_t start, uint32_t size, std::vector<Piece>& pieces, bool* whole);
    // A chain that broke after `mark`: without `whole` nothing is kept.
    static bool Broken(std::vector<Piece>& pieces, size_t mark, bool* whole);
    void AddPiece(size_t offset, size_t len, size_t first, std::vector<Piece>& pieces) const;
    std::vector<uint8_t> ReadEntryStream(const DirEntry& e);
    std::vector<uint8_t> Gather(size_t from) const;

    // Depth-first walk from `start` (right sibling, left sibling, then
    // child), each entry visited once; `visit` returns true to stop.
    template <class Visit> void Walk(int start, Visit visit);
    int ChildOfContainer(int entry) const;

    // The image, the reader's own or borrowed. A copy of a reader that owns
    // its image owns a copy of it; a reader moved from holds nothing.
    class Image {
      public:
        Image() = default;
        Image(const Image& o)
            : owned_(o.owned_), data_(o.Owned() ? owned_.data() : o.data_), size_(o.size_) {}
        Image(Image&& o) noexcept : owned_(std::move(o.owned_)), data_(o.data_), size_(o.size_) {
            o.Borrow(nullptr, 0);
        }
        Image& operator=(Image o) noexcept {
            owned_.swap(o.owned_);
            std::swap(data_, o.data_);
            std::swap(size_, o.size_);
            return *this;
        }
        void Own(std::vector<uint8_t> bytes) {
            owned_ = std::move(bytes);
            data_ = owned_.empty() ? nullptr : owned_.data();
            size_ = owned_.size();
        }
        void Borrow(const uint8_t* data, size_t size) {
            std::vector<uint8_t>().swap(owned_);
            data_ = size ? data : nullptr;
            size_ = data_ ? size : 0;
        }
        const uint8_t* data() const { return data_; }
        size_t size() const { return size_; }

      private:
        bool Owned() const { return !owned_.empty() && data_ == owned_.data(); }
        std::vector<uint8_t> owned_;
        const uint8_t* data_ = nullptr;
        size_t size_ = 0;
    };
    Image image_;
    std::vector<Piece> scratchPieces_;
    std::vector<int32_t> walkStack_;
    size_t sectorCount_ = 0;        // sectors (whole or partial) after the header
    std::vector<int32_t> fatSectors_;  // FAT sector numbers by FAT index
    std::vector<int32_t> dirSectors_;  // the directory chain
    std::vector<int32_t> miniFatSectors_;
    std::vector<int32_t> miniStreamSectors_;
    int32_t miniStreamStart_ = -1;
    bool reportedNoMiniStream_ = false;

    // Visit stamps: one generation per walk, so nothing needs clearing.
    std::vector<uint32_t> sectorStamp_, miniStamp_, entryStamp_;
    uint32_t generation_ = 0;
    uint32_t NextGeneration();
};

// Widens program text to UTF-16 (UTF-8 decoded; a byte that is not part of
// a valid sequence stands for itself, as in a single-byte code page).
std::u16string WidenName(const std::string& text);
// UTF-16 to program text (UTF-8); unpaired surrogates become U+FFFD.
std::string NarrowName(const std::u16string& text);

} // namespace corvella
