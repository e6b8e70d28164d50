#include "PairTableWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

// The shortest text, with at least the three decimals the table always
// had, that reads back as exactly this value: responses of a few tenths of
// a nanometre keep every digit the instrument gave, so a method saved with
// its data reopens to the same constants.
std::string ExactText(double v) {
    if (!std::isfinite(v)) return FormatPicture(v, "0.000");
    char buf[400];
    // The shortest fixed-point text that reads back as v, padded to three
    // decimals; a tiny or huge value in exponent form instead. Padded, the
    // fixed text stays within kMaxFixed characters: two of them, the tab
    // and the longest hide code (":-2147483648") fill at most 77 of the 78
    // characters the reader takes in a cell.
    constexpr size_t kMaxFixed = 32;
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (ec == std::errc() && static_cast<size_t>(end - buf) <= kMaxFixed) {
        std::string text(buf, end);
        const size_t point = text.find('.');
        const size_t decimals = point == std::string::npos ? 0 : text.size() - point - 1;
        if (point == std::string::npos) text += '.';
        if (decimals < 3) text.append(3 - decimals, '0');
        if (text.size() <= kMaxFixed) return text;
    }
    auto [e2, ec2] = std::to_chars(buf, buf + sizeof buf, v);
    return ec2 == std::errc() ? std::string(buf, e2) : FormatPicture(v, "0.000");
}

} // namespace

std::string DateStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%y%m%d", &tm);
    return buf;
}

std::string CurveTitleId(int flowCell, int injection) {
    return std::to_string(flowCell) + " - " + (injection != 0 ? std::to_string(injection) : "");
}

void WriteFlowCellPairTable(std::ostream& out, const RunData& data, int stage,
                            const std::string& date) {
    const CurveSet* set = data.Stage(stage);
    if (!set) return;
    auto attribute = [&](const std::vector<int>& v, int curve) {
        int src = set->Source(curve);
        return src >= 0 && static_cast<size_t>(src) < v.size() ? v[static_cast<size_t>(src)] : 0;
    };
    std::string line;
    int longest = 0;
    for (int c = 0; c < set->Count(); ++c) {
        const std::string id =
            CurveTitleId(attribute(data.raw.flowCell, c), attribute(data.raw.injection, c));
        if (c > 0) line += '\t';
        line += date + "a Fc=" + id + "_X\t" + date + "a Fc=" + id + "_Y";
        if (set->Points(c) > longest) longest = set->Points(c);
    }
    line += '\n';
    out << line;
    for (int j = 0; j < longest; ++j) {
        line.clear();
        for (int c = 0; c < set->Count(); ++c) {
            if (c > 0) line += '\t';
            if (j < set->Points(c)) {
                line += ExactText(set->Times(c)[j]);
                line += '\t';
                line += ExactText(set->Responses(c)[j]);
                int code = set->HideCodes(c)[j];
                if (code != 0) {
                    line += ':';
                    line += std::to_string(code);
                }
            } else {
                line += '\t';
            }
        }
        line += '\n';
        out << line;
    }
    out << '\n';
}

void WriteRecordTable(std::ostream& out, const RunData& data, int stage) {
    const CurveSet* set = data.Stage(stage);
    if (!set) return;
    std::string line = "record\tsource\tflags";
    for (const char* prefix : {"t", "r", "c"})
        for (int k = 0; k < bound::Slots; ++k) line += "\t" + (prefix + std::to_string(k));
    out << line << '\n';
    const int slots = std::min(bound::Slots, set->Capacity());
    char buf[40];
    for (int c = 0; c < set->Count(); ++c) {
        line = std::to_string(c) + '\t' + std::to_string(set->Source(c)) + '\t' +
               std::to_string(set->Flags(c));
        for (const double* v : {set->Times(c), set->Responses(c)})
            for (int k = 0; k < bound::Slots; ++k) {
                std::snprintf(buf, sizeof buf, "%.17g", k < slots ? v[k] : 0.0);
                line += '\t';
                line += buf;
            }
        for (int k = 0; k < bound::Slots; ++k)
            line += '\t' + std::to_string(k < slots ? set->HideCodes(c)[k] : 0);
        out << line << '\n';
    }
}

} // namespace corvella
