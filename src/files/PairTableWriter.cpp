#include "PairTableWriter.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "data/NumberFormat.h"

namespace corvella {

std::string DateStamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%y%m%d", &tm);
    return buf;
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
        std::string fc = std::to_string(attribute(data.raw.flowCell, c));
        std::string inj = std::to_string(attribute(data.raw.injection, c));
        if (c > 0) line += '\t';
        line += date + "a Fc=" + fc + " - " + inj + "_X\t" + date + "a Fc=" + fc + " - " + inj + "_Y";
        if (set->Points(c) > longest) longest = set->Points(c);
    }
    line += '\n';
    out << line;
    for (int j = 0; j < longest; ++j) {
        line.clear();
        for (int c = 0; c < set->Count(); ++c) {
            if (c > 0) line += '\t';
            if (j < set->Points(c)) {
                line += FormatPicture(set->Times(c)[j], "0.000");
                line += '\t';
                line += FormatPicture(set->Responses(c)[j], "0.000");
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
