// The recent-lists file on any bytes. What is read must be lists the Load
// menu can show (at most five entries each, no two equal but for letter
// case, no empty entry, none with a line end), and writing them and reading
// the file back must give the same lists, less what a line cannot carry.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/RecentLists.h"

using namespace corvella;

namespace {

constexpr size_t kMaxInput = 8192;

char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

void CheckList(const std::vector<std::string>& list) {
    FUZZ_CHECK(list.size() <= RecentLists::kMaxEntries);
    for (size_t i = 0; i < list.size(); ++i) {
        FUZZ_CHECK(!list[i].empty());
        FUZZ_CHECK(list[i].find('\n') == std::string::npos);
        FUZZ_CHECK(list[i].find('\0') == std::string::npos);
        for (size_t j = 0; j < i; ++j)
            FUZZ_CHECK(!SameIgnoringCase(list[i], list[j]));
    }
}

// What the file format carries back: a line is one entry, and in the
// folders a leading "-" would read as the switch to the files.
std::vector<std::string> Carried(const std::vector<std::string>& list, bool folders) {
    std::vector<std::string> out;
    for (const std::string& e : list)
        if (e.find_first_of("\r\n") == std::string::npos && !(folders && e[0] == '-'))
            out.push_back(e);
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    static const fuzz::ScratchFile file("recent");
    static const fuzz::ScratchFile copy("recent-copy");
    file.Write(data, size);
    RecentLists lists;
    FUZZ_CHECK(lists.Read(file.path()));
    CheckList(lists.folders);
    CheckList(lists.files);
    for (const std::string& f : lists.folders)
        FUZZ_CHECK(f[0] != '-');
    FUZZ_CHECK(lists.FillRecentMenu().size() == lists.folders.size() + lists.files.size() + 1);

    FUZZ_CHECK(lists.Write(copy.path()));
    RecentLists back;
    FUZZ_CHECK(back.Read(copy.path()));
    FUZZ_CHECK(back.folders == Carried(lists.folders, true));
    FUZZ_CHECK(back.files == Carried(lists.files, false));

    // A load of a file named by the input's first line keeps the lists in
    // shape.
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find_first_of(std::string("\n\0", 2)));
    lists.AddRecent(path);
    CheckList(lists.folders);
    CheckList(lists.files);
    return 0;
}
