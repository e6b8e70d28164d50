// The biolayer instrument's per-sensor raw XML files (*.frd) on any bytes,
// as one file of a folder and as a folder of two (see SensorFuzz.h).
#include "SensorFuzz.h"

namespace {
// A raw file's cycles are base64 floats inside XML: a few steps of a few
// hundred points fit.
constexpr size_t kMaxInput = 16384;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    corvella::fuzz::FuzzSensorFiles(data, size, corvella::SensorFileKind::RawXml);
    return 0;
}
