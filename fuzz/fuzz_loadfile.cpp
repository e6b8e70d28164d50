// Feeds arbitrary bytes to LoadFile: every reader must answer without
// crashing, hanging or reading out of bounds.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "files/LoadFile.h"

using namespace corvella;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path = [] {
        char name[] = "/tmp/corvella-fuzz-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        return std::string(name);
    }();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    RecordingMessages messages;
    Workspace ws;
    ws.messages = &messages;
    ws.data.messages = &messages;
    ws.loadOptions.clearMethod = size % 2 == 1;
    LoadFile(ws, path, true);
    return 0;
}
