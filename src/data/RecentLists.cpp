#include "data/RecentLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "data/FileBytes.h"

namespace corvella {

namespace {

namespace fs = std::filesystem;

// Lines longer than any path the system accepts are not entries; they are
// skipped whole and reading goes on with the next line.
constexpr size_t kMaxLine = 4096;
// The file holds a dozen short lines; past this it is not ours, and reading
// it to the end would only cost time.
constexpr size_t kMaxFileBytes = 1 << 20;

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

void PutOnTop(std::vector<std::string>& list, const std::string& entry) {
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const std::string& e) { return SameIgnoringCase(e, entry); }),
               list.end());
    list.insert(list.begin(), entry);
    if (list.size() > RecentLists::kMaxEntries) list.resize(RecentLists::kMaxEntries);
}

// Appends on reading: the file is most recent first, so a later duplicate
// or a sixth entry is older and dropped.
void PutAtEnd(std::vector<std::string>& list, const std::string& entry) {
    if (list.size() >= RecentLists::kMaxEntries) return;
    for (const std::string& e : list)
        if (SameIgnoringCase(e, entry)) return;
    list.push_back(entry);
}

// An entry the line format can carry back unchanged.
bool Writable(const std::string& entry) {
    return !entry.empty() && entry.find_first_of(std::string("\n\r\0", 3)) == std::string::npos;
}

// Where the file is written: the path itself when it is a regular file or
// missing, what a link leads to when that is a regular file. False for
// anything else (a folder, a pipe, a device, a link to one of them or to
// nothing): only a regular file is ever replaced.
bool WritableTarget(const std::string& iniPath, std::string& target) {
    struct stat st {};
    if (::lstat(iniPath.c_str(), &st) != 0) {
        target = iniPath;
        return errno == ENOENT;
    }
    if (S_ISREG(st.st_mode)) {
        target = iniPath;
        return true;
    }
    if (!S_ISLNK(st.st_mode) || ::stat(iniPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char* resolved = ::realpath(iniPath.c_str(), nullptr);
    if (!resolved) return false;
    target = resolved;
    std::free(resolved);
    return true;
}

} // namespace

void RecentLists::AddRecent(const std::string& path) {
    if (path.empty()) return;
    const size_t sep = path.find_last_of("/\\");
    if (sep != std::string::npos) PutOnTop(folders, path.substr(0, sep + 1));
    PutOnTop(files, path);
}

bool RecentLists::Read(const std::string& iniPath) {
    folders.clear();
    files.clear();
    // Only a regular file is read: a pipe put in its place would block the
    // start until something wrote to it.
    const int fd = OpenRegularFile(iniPath);
    if (fd < 0) return false;

    std::vector<std::string>* current = &folders;
    std::string line;
    bool tooLong = false;
    size_t total = 0;
    auto finishLine = [&] {
        if (!tooLong) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line.find('\0') != std::string::npos) {
                // blank line, or binary junk that cannot be a path
            } else if (line[0] == '-') {
                current = &files;
            } else {
                PutAtEnd(*current, line);
            }
        }
        line.clear();
        tooLong = false;
    };

    char chunk[4096];
    bool bad = false, atEnd = false;
    while (total < kMaxFileBytes) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            bad = n < 0;
            atEnd = n == 0;
            break;
        }
        const size_t got = static_cast<size_t>(n);
        total += got;
        for (size_t i = 0; i < got; ++i) {
            const char c = chunk[i];
            if (c == '\n') {
                finishLine();
            } else if (!tooLong) {
                if (line.size() >= kMaxLine) {
                    tooLong = true;
                    line.clear();
                } else {
                    line += c;
                }
            }
        }
    }
    // A last line without its line feed is still a whole entry, unless
    // reading stopped at the size limit in the middle of it.
    ::close(fd);
    if (total < kMaxFileBytes || atEnd) finishLine();
    const bool ok = !bad;
    if (!ok) {
        folders.clear();
        files.clear();
        return false;
    }
    if (!folders.empty()) startFolder = folders.front();
    return true;
}

bool RecentLists::Write(const std::string& iniPath) const {
    std::string text;
    for (const std::string& f : folders)
        // A folder starting with "-" would read back as the switch line.
        if (Writable(f) && f[0] != '-') text += f + '\n';
    text += "-\n";
    for (const std::string& f : files)
        if (Writable(f)) text += f + '\n';

    std::string target;
    if (!WritableTarget(iniPath, target)) return false;

    // A fresh name that nothing, not even a link planted there, stands on.
    std::string tempName;
    int fd = -1;
    std::random_device rd;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tempName = target + ".tmp" + std::to_string(rd() % 1000000u);
        fd = ::open(tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    for (size_t done = 0; ok && done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // On disk before the rename, so a crash cannot leave an empty file.
    ok = ::fsync(fd) == 0 && ok;
    struct stat old {};
    if (ok && ::stat(target.c_str(), &old) == 0) ::fchmod(fd, old.st_mode & 07777);
    ok = ::close(fd) == 0 && ok;
    ok = ok && std::rename(tempName.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tempName.c_str());
    return ok;
}

std::string RecentLists::IniPath(const std::string& programDir) {
    std::string dir = programDir;
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\') dir += '/';
    const std::string local = dir + "Corvella.ini";
#if defined(__unix__) || defined(__APPLE__)
    if (::access(dir.empty() ? "." : dir.c_str(), W_OK) == 0) return local;
#else
    return local;
#endif
    std::string config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !home[0]) return local;
        config = std::string(home) + "/.config";
    }
    if (config.back() != '/') config += '/';
    config += "Corvella";
    std::error_code ec;
    fs::create_directories(config, ec);
    return config + "/Corvella.ini";
}

std::vector<std::pair<std::string, bool>> RecentLists::FillRecentMenu() const {
    std::vector<std::pair<std::string, bool>> items;
    items.reserve(folders.size() + files.size() + 1);
    for (const std::string& f : folders) items.emplace_back(f, true);
    items.emplace_back("-", false);
    for (const std::string& f : files) items.emplace_back(f, false);
    return items;
}

} // namespace corvella
