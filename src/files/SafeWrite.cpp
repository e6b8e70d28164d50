#include "SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

namespace corvella {

namespace {

WriteStep failAt = WriteStep::None;

bool Fails(WriteStep step) {
    if (failAt != step) return false;
    failAt = WriteStep::None;
    return true;
}

std::string FolderOf(const std::string& path) {
    const size_t sep = path.find_last_of('/');
    if (sep == std::string::npos) return ".";
    return sep == 0 ? "/" : path.substr(0, sep);
}

} // namespace

void FailNextWriteAt(WriteStep step) { failAt = step; }

bool ReplaceFile(const std::string& path, const std::string& bytes) {
    // Beside the target, so that the rename stays on one file system.
    std::string tmp = path + ".tmpXXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back('\0');
    const int fd = Fails(WriteStep::Create) ? -1 : ::mkstemp(name.data());
    if (fd < 0) return false;
    bool ok = true;
    size_t done = 0;
    while (ok && done < bytes.size()) {
        const ssize_t n = Fails(WriteStep::Write) ? -1 : ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            ok = false;
        else
            done += static_cast<size_t>(n);
    }
    if (ok && (Fails(WriteStep::Sync) || ::fsync(fd) != 0)) ok = false;
    if (::close(fd) != 0 || Fails(WriteStep::Close)) ok = false;
    // Keep the permissions of the file being replaced; refuse to replace
    // anything that is not a plain file (a folder, a device).
    struct stat st {};
    if (ok && ::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            ok = false;
        else
            ::chmod(name.data(), st.st_mode & 07777);
    } else if (ok) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        ::chmod(name.data(), 0666 & ~mask);
    }
    if (ok && (Fails(WriteStep::Rename) || std::rename(name.data(), path.c_str()) != 0)) ok = false;
    if (!ok) {
        std::remove(name.data());
        return false;
    }
    // The new name must reach the disk too. The new content is in place
    // whatever happens here, so a failure cannot undo the save.
    const int dir = Fails(WriteStep::SyncFolder) ? -1 : ::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

} // namespace corvella
