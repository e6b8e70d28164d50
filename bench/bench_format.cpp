// Speed of the number formatter on the pictures the method file and the
// stage dumps write by the million.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "data/NumberFormat.h"

namespace {

// Best of five passes: the machine is shared, and the best pass is the one
// least disturbed by other work.
template <typename F> double NanosPerCall(const std::vector<double>& values, F&& format) {
    double best = 1e300;
    for (int pass = 0; pass < 5; ++pass) {
        size_t sink = 0;
        const auto start = std::chrono::steady_clock::now();
        for (double v : values) sink += format(v).size();
        const auto stop = std::chrono::steady_clock::now();
        if (sink == 0) std::puts("");  // keep the work observable
        best = std::min(best, std::chrono::duration<double, std::nano>(stop - start).count() /
                                  static_cast<double>(values.size()));
    }
    return best;
}

} // namespace

int main() {
    constexpr size_t kCount = 1'000'000;
    std::mt19937_64 rng(12345);
    // Responses and times as a run holds them: a few hundred units, noisy.
    std::normal_distribution<double> response(150.0, 400.0);
    // Magnitudes across every picture FormatNumber chooses.
    std::uniform_real_distribution<double> decade(-8.0, 8.0);
    std::vector<double> responses(kCount), spread(kCount);
    for (size_t i = 0; i < kCount; ++i) {
        responses[i] = response(rng);
        spread[i] = std::pow(10.0, decade(rng)) * ((i & 1) ? -1 : 1);
    }
    const std::string picture = "0.000";
    const double fixed = NanosPerCall(responses, [&](double v) {
        return corvella::FormatPicture(v, picture);
    });
    const double number = NanosPerCall(responses, [](double v) {
        return corvella::FormatNumber("", v);
    });
    const double mixed = NanosPerCall(spread, [](double v) {
        return corvella::FormatNumber("", v);
    });
    const double conc = NanosPerCall(spread, [](double v) {
        return corvella::ConcentrationText(std::fabs(v) * 1e-6);
    });
    // The library's own fixed printer (ties to even) as a yardstick.
    const double library = NanosPerCall(responses, [](double v) {
        char buf[64];
        const auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3).ptr;
        return std::string(buf, end);
    });
    std::printf("std::to_chars fixed 3 (yardstick):     %6.1f ns/call\n", library);
    std::printf("FormatPicture \"0.000\" (responses):     %6.1f ns/call\n", fixed);
    std::printf("FormatNumber (responses):              %6.1f ns/call\n", number);
    std::printf("FormatNumber (1e-8..1e8, both signs):  %6.1f ns/call\n", mixed);
    std::printf("ConcentrationText (1e-14..1e2 M):      %6.1f ns/call\n", conc);
    return 0;
}
