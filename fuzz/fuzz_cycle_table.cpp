// The pair table titled by cycle ("Cycle: 15  AE.A244  1.562_X") on any
// bytes, decoded as LoadFile decodes text: what it reads must hold together.
#include <cstdint>
#include <string>
#include <unordered_set>

#include "FuzzSupport.h"
#include "data/Messages.h"
#include "data/RunData.h"
#include "data/TextDecoding.h"
#include "data/TextReaders.h"

using namespace corvella;

namespace {
constexpr size_t kMaxInput = 16384;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    std::string storage;
    const std::string_view text =
        DecodeText(std::string_view(reinterpret_cast<const char*>(data), size), storage);
    RecordingMessages messages;
    RunData run;
    run.messages = &messages;
    std::vector<std::string> samples;
    ReaderContext ctx{run, &messages, nullptr};
    ctx.injectionSamples = &samples;
    if (!ReadCycleTable(ctx, text)) {
        FUZZ_CHECK(messages.entries.size() == 1);
        return 0;
    }
    const CurveSet* raw = run.Stage(kRawStage);
    FUZZ_CHECK(raw != nullptr);
    // Injections number the distinct cycles from 1; each has a sample text.
    std::unordered_set<int> injections;
    for (int c = 0; c < raw->Count(); ++c) {
        FUZZ_CHECK(raw->Points(c) >= 0 && raw->Points(c) <= raw->Capacity());
        const int fc = run.raw.flowCell[static_cast<size_t>(c)];
        const int inj = run.raw.injection[static_cast<size_t>(c)];
        FUZZ_CHECK(fc >= 0 && fc <= 4);
        FUZZ_CHECK(inj >= 0 && inj <= raw->Count());
        if (inj > 0) injections.insert(inj);
        volatile double sum = 0;
        for (int j = 0; j < raw->Points(c); ++j) sum = sum + raw->Times(c)[j] + raw->Responses(c)[j];
    }
    FUZZ_CHECK(samples.size() == injections.size() + 1);
    for (const std::string& s : samples) FUZZ_CHECK(IsValidUtf8(s) && s.find('\t') == std::string::npos);
    return 0;
}
