/*
 * Rewrites a cell's text for a new concentration unit and turns a grid into TAB-separated text for
 * copying; both work on strings alone.
 */
#include "TableText.h"

#include <cctype>

namespace corvella {

std::string UnitLetter(ConcentrationUnit unit) {
    switch (unit) {
    case ConcentrationUnit::Pico:
        return "p";
    case ConcentrationUnit::Nano:
        return "n";
    case ConcentrationUnit::Micro:
        return "u";
    case ConcentrationUnit::Milli:
        return "m";
    default:
        return "";
    }
}

std::string ConvertUnits(const std::string& text, ConcentrationUnit unit) {
    // The letter search runs on a lower-case copy, so "250NM" and "250nm" are cut alike, while the
    // kept part comes from the original text.
    std::string lower = text;
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    std::string stripped = text;
    for (char letter : {'p', 'n', 'u', 'm'}) {
        const size_t at = lower.find(letter);
        if (at != std::string::npos) {
            stripped = text.substr(0, at);
            break;
        }
    }
    if (unit == ConcentrationUnit::Molar) {
        // "5n" to Molar is cut to "5" and becomes "5.0"; "2.5n" becomes "2.5".
        if (stripped.find_first_of(".eE") == std::string::npos) stripped += ".0";
        return stripped;
    }
    // None adds no letter, so it only strips the old unit: "250n" becomes "250".
    return stripped + UnitLetter(unit);
}

std::string GridText(const StringGrid& g, int firstCol) {
    std::string out;
    for (int r = 1; r < g.RowCount(); ++r) {
        for (int c = firstCol; c < g.ColCount(); ++c) {
            if (c > firstCol) out += '\t';
            const std::string& text = g.Cell(c, r);
            out += text.find("---") != std::string::npos ? std::string("---") : text;
        }
        out += '\n';
    }
    return out;
}

} // namespace corvella
