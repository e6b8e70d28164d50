/*
 * Opens a path only when it is a regular file, then exposes its whole contents either as a
 * read-only private mapping or as a copy read into memory. OpenRegularFile is the single gate:
 * FileStartsWith and FileBytes::Open both go through it. Open calls Close first, so each call
 * drops any earlier mapping or copy.
 */
#include "FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "TextReaders.h"

namespace corvella {

std::string NotRegularFileReason(mode_t mode) {
    if (S_ISDIR(mode)) return "It is a folder, not a file";
    if (S_ISFIFO(mode)) return "It is a pipe, not a file";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "It is a device, not a file";
    if (S_ISSOCK(mode)) return "It is a socket, not a file";
    return "It is not a regular file";
}

bool FileStartsWith(const std::string& path, std::string_view prefix) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    std::string head(prefix.size(), '\0');
    size_t done = 0;
    // read may return fewer bytes than asked, so it loops; end of file or an error stops it, and a
    // file shorter than the prefix answers false.
    while (done < head.size()) {
        const ssize_t n = ::read(fd, head.data() + done, head.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
    return done == head.size() && head == prefix;
}

int OpenRegularFile(const std::string& path, OpenFailure* failure) {
    auto fail = [&](bool notRegular, std::string reason) {
        if (failure) *failure = {notRegular, std::move(reason)};
        return -1;
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return fail(false, std::strerror(errno));
    if (!S_ISREG(st.st_mode)) return fail(true, NotRegularFileReason(st.st_mode));
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return fail(false, std::strerror(errno));
    // Checks the opened descriptor again, since the path may have been swapped after stat; if
    // fstat fails, st still holds the earlier regular mode, so errno is reported.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        const int error = errno;
        ::close(fd);
        return S_ISREG(st.st_mode) ? fail(false, std::strerror(error))
                                   : fail(true, NotRegularFileReason(st.st_mode));
    }
    // Reads of a regular file never wait anyway; the flag only guarded the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FileBytes::~FileBytes() {
    Close();
}

void FileBytes::Close() {
    if (map_) ::munmap(map_, mapped_);
    map_ = nullptr;
    mapped_ = 0;
    copy_.clear();
    view_ = {};
}

bool FileBytes::Open(const std::string& path, OpenFailure* failure) {
    Close();
    const int fd = OpenRegularFile(path, failure);
    if (fd < 0) return false;
    {
        struct stat st {};
        // A zero size skips mmap and falls through to the read below, so an empty file still opens
        // and gives an empty view.
        if (::fstat(fd, &st) == 0 && st.st_size > 0) {
            const size_t size = static_cast<size_t>(st.st_size);
            void* p = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
            if (p != MAP_FAILED) {
                map_ = p;
                mapped_ = size;
                view_ = std::string_view(static_cast<const char*>(p), size);
                ::close(fd);
                return true;
            }
        }
        ::close(fd);
    }
    // Reopens the file by path and reads it into copy_.
    if (!ReadWholeFile(path, copy_)) {
        copy_.clear();
        if (failure) *failure = {false, "The file could not be read"};
        return false;
    }
    view_ = copy_;
    return true;
}

} // namespace corvella
