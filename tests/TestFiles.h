// Temporary files for tests that go through the loaders.
#pragma once

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace corvella::test {

// A file in a private temporary folder, removed when the object goes.
class TempFile {
  public:
    explicit TempFile(const std::string& contents, const std::string& name = "data.txt") {
        char dir[] = "/tmp/corvella-test-XXXXXX";
        dir_ = mkdtemp(dir);
        path_ = dir_ + "/" + name;
        std::ofstream(path_, std::ios::binary) << contents;
    }
    ~TempFile() {
        std::remove(path_.c_str());
        rmdir(dir_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return path_; }
    const std::string& dir() const { return dir_; }

  private:
    std::string dir_, path_;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Damages a file the way disks, transfers and editors do: flipped bits,
// dropped and repeated runs, inserted separators, truncation.
inline std::string Mutate(std::string s, std::mt19937& rng) {
    static const char specials[] = {'\t', '\n', '\r', ':', '=', ' ', '-', 'e', '.', ',', '\0',
                                    'T',  'F',  'c',  '3', 'V'};
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        if (s.empty()) s = "\n";
        size_t pos = rng() % s.size();
        switch (rng() % 6) {
        case 0: s[pos] = static_cast<char>(s[pos] ^ (1 << (rng() % 8))); break;
        case 1: s[pos] = specials[rng() % sizeof specials]; break;
        case 2: s.erase(pos, 1 + rng() % 8); break;
        case 3: s.insert(pos, s.substr(pos, 1 + rng() % 40)); break;
        case 4: s.insert(pos, 1, specials[rng() % sizeof specials]); break;
        case 5: s.resize(pos); break;
        }
    }
    return s;
}

} // namespace corvella::test
