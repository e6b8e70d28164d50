// Stand-ins for workspace operations that are being written elsewhere, so
// this library links on its own until they arrive. Each is a weak symbol:
// the real definition replaces it as soon as it exists. Remove on merge.
#include <cctype>
#include <clocale>
#include <cstdlib>
#include <string>

#include "pipeline/NumberText.h"
#include "workspace/Workspace.h"

namespace corvella {

#if !__has_include("data/Numbers.h")
__attribute__((weak)) double ParseNumber(const std::string& text, double def) {
    std::string t;
    for (char c : text) {
        char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (std::isdigit(static_cast<unsigned char>(l)) || l == 'e' || l == '-')
            t += l;
        else if (l == '.' || l == ',')
            t += '.';
        else
            t += ' ';
    }
    size_t b = t.find_first_not_of(' ');
    if (b == std::string::npos) return def;
    t = t.substr(b);
    t = t.substr(0, t.find(' '));
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    return (end && *end == '\0' && end != t.c_str()) ? v : def;
}
#endif

__attribute__((weak)) void Workspace::AssignColours() {
    CurveSet* raw = data.Stage(StageRaw);
    if (!raw) return;
    for (int c = 0; c < raw->Count(); ++c) raw->Flags(c) = (raw->Flags(c) & ~flag::ColourMask) | 1;
}

__attribute__((weak)) void Workspace::SetStageCaption(Page page, bool on) {
    static const char* mixed[PageCount] = {"Data",     "Zero",  "Crop", "Align",
                                           "Ref",      "Dmso",  "Blank", "Compound",
                                           "Bound",    "Fit",   "Offrate", "Result"};
    std::string text = mixed[page];
    if (on)
        for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    tabCaptions[page] = text;
}

} // namespace corvella
