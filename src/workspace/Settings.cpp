/*
 * Sets the analyte count, which resizes the analyte and off-rate grids together and fills their
 * number, name and colour cells, keeping names already typed.
 */
#include "Settings.h"

#include <algorithm>
#include <cstdlib>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

// Accepts only a whole decimal string inside [lo, hi]: strtol must consume every character, so "",
// "12x" and "0" (below lo = 1) all fail.
bool ParseInt(const std::string& v, int lo, int hi, int& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    long x = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || x < lo || x > hi) return false;
    out = static_cast<int>(x);
    return true;
}

} // namespace

Settings::Settings() {}

int Settings::SetAnalyteCount(const std::string& text) {
    int count = 0;
    if (!ParseInt(text, 1, 100000, count)) count = 1; // not a number, or none
    NumCompoundBox = std::to_string(count);
    CompoundUpDown = count;
    CompoundGrid.SetRowCount(count + 1);
    OffrateGrid.SetRowCount(count + 1);
    for (int r = 1; r <= count; ++r) {
        CompoundGrid.SetCell(0, r, std::to_string(r));
        if (CompoundGrid.Cell(1, r).empty()) CompoundGrid.SetCell(1, r, "Analyte " + std::to_string(r));
        // Colour code per analyte row: black mode gives 1, by-analyte cycles 1..15 (row 16 gets 1
        // again), any other choice gives 32.
        int code = AnalyteColorButton == 0 ? 1 : AnalyteColorButton == 1 ? (r - 1) % 15 + 1 : 32;
        CompoundGrid.SetCell(3, r, std::to_string(code));
        OffrateGrid.SetCell(0, r, CompoundGrid.Cell(1, r));
    }
    return count;
}

} // namespace corvella
