#include "FileBytes.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "TextReaders.h"

namespace corvella {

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

bool FileBytes::Open(const std::string& path) {
    Close();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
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
    if (!ReadWholeFile(path, copy_)) {
        copy_.clear();
        return false;
    }
    view_ = copy_;
    return true;
}

} // namespace corvella
