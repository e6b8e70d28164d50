// The bytes of a whole file, read without copying them.
//
// A regular file is mapped from the page cache: a large file is then in
// memory at once, without the kernel zeroing fresh pages for a copy and
// without the copy itself, which is most of the time a load of a large file
// in a new process takes. Anything that cannot be mapped (an empty file,
// a file system without mapping) is read into memory of its own instead.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace corvella {

class FileBytes {
  public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // False when the file cannot be opened or read; the bytes are then empty.
    bool Open(const std::string& path);
    std::string_view View() const { return view_; }

  private:
    void Close();
    void* map_ = nullptr;
    size_t mapped_ = 0;
    std::string copy_;
    std::string_view view_;
};

} // namespace corvella
