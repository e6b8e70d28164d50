#include "data/RecentLists.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#include <unistd.h>
#endif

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
    std::error_code ec;
    if (fs::is_directory(iniPath, ec)) return false;
    std::ifstream in(iniPath, std::ios::binary);
    if (!in) return false;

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
    while (total < kMaxFileBytes && in) {
        in.read(chunk, sizeof chunk);
        const size_t got = static_cast<size_t>(in.gcount());
        if (got == 0) break;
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
    if (total < kMaxFileBytes || in.eof()) finishLine();
    const bool ok = !in.bad();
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

    std::error_code ec;
    fs::path target(iniPath);
    if (fs::is_symlink(target, ec)) {
        // Replace what the link points at, not the link itself.
        const fs::path resolved = fs::weakly_canonical(target, ec);
        if (!ec) target = resolved;
    }

    std::random_device rd;
    const std::string tempName =
        target.string() + ".tmp" + std::to_string(rd() % 1000000u);
    std::FILE* out = std::fopen(tempName.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = std::fflush(out) == 0 && ok;
#if defined(__unix__) || defined(__APPLE__)
    // On disk before the rename, so a crash cannot leave an empty file.
    ok = ::fsync(::fileno(out)) == 0 && ok;
#endif
    ok = std::fclose(out) == 0 && ok;
    if (ok) {
        const fs::file_status old = fs::status(target, ec);
        if (!ec && fs::exists(old)) fs::permissions(tempName, old.permissions(), ec);
        ec.clear();
        fs::rename(tempName, target, ec);
        ok = !ec;
    }
    if (!ok) fs::remove(tempName, ec);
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
