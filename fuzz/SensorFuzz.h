// What the sensor-export targets share: how an input becomes one file or a
// folder of two, and what a successful read must leave.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "data/ReadWarnings.h"
#include "data/RunData.h"
#include "data/SensorExports.h"

namespace corvella::fuzz {

// The first byte picks the shape: bit 0 a folder of two (the rest split at
// the first form feed), bits 1-3 the names, bits 4-5 the columns asked for
// (none, one, two of those found, or a column that is not there).
struct SensorInput {
    std::vector<NamedBytes> files;
    std::vector<int> columns;
};

inline SensorInput SplitSensorInput(const uint8_t* data, size_t size, SensorFileKind kind) {
    SensorInput in;
    if (size == 0) return in;
    const uint8_t shape = data[0];
    const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    static const char* results[] = {"A1Results.txt", "B1Results.txt", "A5Results.txt", "H12Results.txt",
                                    "A1results.TXT", "Z1Results.txt", "A1Results.txt", "C3Results.txt"};
    static const char* raw[] = {"a.frd", "b.frd", "A1.frd", "x.FRD"};
    auto name = [&](int k) {
        return kind == SensorFileKind::Results ? std::string(results[k & 7]) : std::string(raw[k & 3]);
    };
    if (shape & 1) {
        const size_t cut = rest.find('\f');
        in.files.push_back({name(shape >> 1), rest.substr(0, cut)});
        in.files.push_back({name((shape >> 1) + 1), cut == std::string::npos ? std::string() : rest.substr(cut + 1)});
    } else {
        in.files.push_back({name(shape >> 1), rest});
    }
    switch ((shape >> 4) & 3) {
    case 1: in.columns = {1}; break;
    case 2: in.columns = {5, 1}; break;
    case 3: in.columns = {13}; break;
    default: break;
    }
    return in;
}

// A read that succeeded: every curve in place, within its capacity, on
// flow cells 1-4, with finite values; the texts per injection cover every
// injection; a warning is one the command line can judge.
inline void CheckSensorRead(const RunData& data, const SensorSamples& samples,
                            const RecordingMessages& messages, size_t files) {
    const CurveSet* raw = data.Stage(kRawStage);
    FUZZ_CHECK(raw != nullptr && raw->Count() > 0);
    for (int c = 0; c < raw->Count(); ++c) {
        FUZZ_CHECK(raw->Points(c) > 0 && raw->Points(c) <= raw->Capacity());
        const int fc = data.raw.flowCell[static_cast<size_t>(c)];
        const int inj = data.raw.injection[static_cast<size_t>(c)];
        FUZZ_CHECK(fc >= 1 && fc <= 4);
        FUZZ_CHECK(inj >= 1 && static_cast<size_t>(inj) < samples.concentration.size());
        for (int j = 0; j < raw->Points(c); ++j)
            FUZZ_CHECK(std::isfinite(raw->Times(c)[j]) && std::isfinite(raw->Responses(c)[j]));
    }
    FUZZ_CHECK(samples.sample.size() == samples.concentration.size());
    FUZZ_CHECK(messages.entries.size() <= 1);
    for (const auto& m : messages.entries) {
        FUZZ_CHECK(IsReadWarning(m.caption, m.icon));
        FUZZ_CHECK(IsDamagedFileMessage(m.text));
    }
    FUZZ_CHECK(static_cast<size_t>(raw->Count()) <= files * 100000);
}

inline void FuzzSensorFiles(const uint8_t* data, size_t size, SensorFileKind kind) {
    const SensorInput in = SplitSensorInput(data, size, kind);
    RecordingMessages messages;
    RunData run;
    run.messages = &messages;
    SensorLoadRequest request;
    request.columns = in.columns;
    request.messages = &messages;
    SensorSamples samples;
    if (ReadSensorFiles(run, in.files, kind, request, samples))
        CheckSensorRead(run, samples, messages, in.files.size());
    else
        // A refusal says one thing, as a read warning of its own.
        FUZZ_CHECK(messages.entries.size() == 1 && IsReadWarning(messages.entries[0].caption, messages.entries[0].icon) &&
                   !IsDamagedFileMessage(messages.entries[0].text));
}

} // namespace corvella::fuzz
