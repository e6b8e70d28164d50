// The bytes of a whole file, read without copying them.
//
// A regular file is mapped from the page cache: a large file is then in
// memory at once, without the kernel zeroing fresh pages for a copy and
// without the copy itself, which is most of the time a load of a large file
// in a new process takes. Anything that cannot be mapped (an empty file,
// a file system without mapping) is read into memory of its own instead.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace corvella {

// Why a file could not be opened for reading.
struct OpenFailure {
    bool notRegular = false; // it is there, but a folder, a device, a pipe or a socket
    std::string reason;      // for the user: "No such file or directory", "It is a folder", ...
};

// Opens `path` for reading when it, or what its links lead to, is a
// regular file; -1 (with `failure` filled when given) otherwise. Every
// reader opens its file through here: a pipe would block the open until
// some other program writes to it, and a device would feed bytes for ever.
// The kind is checked before the open and again on what was opened, which
// is opened without waiting, so a file swapped in between cannot block it.
int OpenRegularFile(const std::string& path, OpenFailure* failure = nullptr);

// What a file of this mode is, when it is not a regular file, for a message.
std::string NotRegularFileReason(mode_t mode);

// Whether `path` is a regular file whose first bytes are `prefix` (a method
// file's "Corvella", say); false for anything that cannot be read.
bool FileStartsWith(const std::string& path, std::string_view prefix);

class FileBytes {
  public:
    FileBytes() = default;
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    // False when the file cannot be opened or read (or is not a regular
    // file); the bytes are then empty and `failure`, when given, says why.
    bool Open(const std::string& path, OpenFailure* failure = nullptr);
    std::string_view View() const { return view_; }

  private:
    void Close();
    void* map_ = nullptr;
    size_t mapped_ = 0;
    std::string copy_;
    std::string_view view_;
};

} // namespace corvella
