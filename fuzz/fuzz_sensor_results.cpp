// The biolayer analysis program's per-sensor "Results" files on any bytes,
// as one file of a folder and as a folder of two (see SensorFuzz.h).
#include "SensorFuzz.h"

namespace {
constexpr size_t kMaxInput = 16384;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    corvella::fuzz::FuzzSensorFiles(data, size, corvella::SensorFileKind::Results);
    return 0;
}
