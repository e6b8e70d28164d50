// What the fuzz targets share: a scratch file for readers that take a path,
// the input cap and a check that stops the run with a readable reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace corvella::fuzz {

// A check on what a reader gave back; a failure is a finding like a crash.
#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);    \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

// A private file that lives for the whole run. It is made in /dev/shm when
// that exists: a file on disk rewritten for every input costs the kernel a
// write-back at each close, which would take most of the time.
class ScratchFile {
  public:
    explicit ScratchFile(const char* tag) {
        for (const char* dir : {"/dev/shm", "/tmp"}) {
            std::string name = std::string(dir) + "/corvella-fuzz-" + tag + "-XXXXXX";
            int fd = ::mkstemp(name.data());
            if (fd < 0) continue;
            ::close(fd);
            path_ = name;
            return;
        }
        std::fprintf(stderr, "no scratch file can be made\n");
        std::abort();
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& path() const { return path_; }

    // Replaces the file's contents with the input.
    void Write(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        FUZZ_CHECK(f != nullptr);
        if (size) FUZZ_CHECK(std::fwrite(data, 1, size, f) == size);
        FUZZ_CHECK(std::fclose(f) == 0);
    }

  private:
    std::string path_;
};

} // namespace corvella::fuzz
