// The settings as the method-file round trip describes a user's method: by
// the old scripting names, written straight into the model without running
// any handler, so that one test can lay out a whole method cheaply and
// compare a reloaded model field by field.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "workspace/Settings.h"

namespace corvella::test {

namespace rawset {

// One named setting of the table: set turns a script's text into the model and returns false when
// it refuses the text, and get turns the model's current value back into text, which need not
// match what was typed.
struct Entry {
    const char* name;
    std::function<bool(Settings&, const std::string&)> set;
    std::function<std::string(const Settings&)> get;
};

// Takes four spellings for each state and nothing else, so "True" or "" returns false and leaves
// out as it was.
inline bool ParseBool(const std::string& v, bool& out) {
    if (v == "1" || v == "true" || v == "on" || v == "yes") { out = true; return true; }
    if (v == "0" || v == "false" || v == "off" || v == "no") { out = false; return true; }
    return false;
}

// Parses base 10 and needs strtol to use up the whole string, so "12x" fails while " 5" passes;
// the bounds count as inside. On failure out keeps its old value, and a value too large for long
// comes back clamped and then fails the bounds check.
inline bool ParseInt(const std::string& v, int lo, int hi, int& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    long x = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || x < lo || x > hi) return false;
    out = static_cast<int>(x);
    return true;
}

// A time box typed by a script marks its stage's window as the user's own,
// as typing into the box does, so the stage keeps it where it was put.
#define WINDOW(field, stage)                                                                     \
    Entry { #field,                                                                               \
            [](Settings& s, const std::string& v) {                                              \
                s.field = v;                                                                     \
                s.userSetWindow[stage] = true;                                                   \
                return true;                                                                     \
            },                                                                                   \
            [](const Settings& s) { return s.field; } }
// Stores the text as it comes and never refuses it.
#define TEXT(field)                                                                              \
    Entry { #field, [](Settings& s, const std::string& v) { s.field = v; return true; },          \
            [](const Settings& s) { return s.field; } }
// Per-flow-cell settings act on the flow cell of the page's tab.
#define FIT_CHECK(name, field)                                                                   \
    Entry { name,                                                                                \
            [](Settings& s, const std::string& v) {                                              \
                return ParseBool(v, s.flowCellFit[static_cast<size_t>(s.FitFcTab)].field);       \
            },                                                                                   \
            [](const Settings& s) {                                                              \
                return std::string(s.flowCellFit[static_cast<size_t>(s.FitFcTab)].field ? "1"    \
                                                                                       : "0");   \
            } }
// Whatever spelling ParseBool took, get reads back "1" or "0", so "yes" comes back as "1".
#define CHECK(field)                                                                             \
    Entry { #field, [](Settings& s, const std::string& v) { return ParseBool(v, s.field); },      \
            [](const Settings& s) { return std::string(s.field ? "1" : "0"); } }

// Built once, on the first call. The per-flow-cell entries index flowCellFit by FitFcTab or
// OffFcTab as it stands at the moment of the call, so a script has to set the tab before the
// settings meant for that tab.
inline const std::vector<Entry>& Table() {
    static const std::vector<Entry> table = {
        CHECK(ZeroCheck), CHECK(CropCheck), CHECK(AlignCheck), CHECK(AutoCheck), CHECK(BoundCheck),
        CHECK(ScaleCheck), CHECK(DivideMWCheck), CHECK(DespikeCheck), CHECK(ShowPointsCheck),
        TEXT(StartZeroBox), TEXT(StopZeroBox), TEXT(StartCropBox), TEXT(StopCropBox),
        WINDOW(StartAlignBox, 4), WINDOW(StopAlignBox, 4), TEXT(InjTimeBox), WINDOW(StopRefBox, 5),
        WINDOW(StartDMSOBox, 6), WINDOW(StopDMSOBox, 6), TEXT(InjEndBox), TEXT(DMSOFileBox), TEXT(ScaleBox),
        WINDOW(StartBoundBox, 9), WINDOW(StopBoundBox, 9), TEXT(StockConcBox), TEXT(DilutionBox),
        Entry{"RefButton",
              [](Settings& s, const std::string& v) { return ParseInt(v, 0, 4, s.RefButton); },
              [](const Settings& s) { return std::to_string(s.RefButton); }},
        Entry{"SubtractMode",
              [](Settings& s, const std::string& v) {
                  // Takes the word or its digit; get always gives back the word.
                  if (v == "curve" || v == "0") s.subtractMode = SubtractMode::Curve;
                  else if (v == "jump" || v == "1") s.subtractMode = SubtractMode::Jump;
                  else return false;
                  return true;
              },
              [](const Settings& s) {
                  return std::string(s.subtractMode == SubtractMode::Jump ? "jump" : "curve");
              }},
        Entry{"DMSOGroup",
              [](Settings& s, const std::string& v) {
                  // A refused value leaves DMSOGroup unchanged. Only 1 and 2 are copied into
                  // dmsoDegree; 0 and 3 leave dmsoDegree as it was.
                  if (!ParseInt(v, 0, 3, s.DMSOGroup)) return false;
                  if (s.DMSOGroup == 1 || s.DMSOGroup == 2) s.dmsoDegree = s.DMSOGroup;
                  return true;
              },
              [](const Settings& s) { return std::to_string(s.DMSOGroup); }},
        Entry{"BlankMode",
              [](Settings& s, const std::string& v) {
                  // Takes the word or its digit, in the same order as the names array in get.
                  if (v == "none" || v == "0") s.blankMode = BlankMode::None;
                  else if (v == "closest" || v == "1") s.blankMode = BlankMode::Closest;
                  else if (v == "average" || v == "2") s.blankMode = BlankMode::Average;
                  else return false;
                  return true;
              },
              [](const Settings& s) {
                  // Looks the name up by the enum's integer value, so this array's order has to
                  // match the enumerators' values.
                  static const char* names[] = {"none", "closest", "average"};
                  return std::string(names[static_cast<int>(s.blankMode)]);
              }},
        Entry{"NumCompoundBox",
              [](Settings& s, const std::string& v) {
                  // SetAnalyteCount takes the text however it is; the entry never refuses it, and
                  // get reads back NumCompoundBox.
                  s.SetAnalyteCount(v);
                  return true;
              },
              [](const Settings& s) { return s.NumCompoundBox; }},
        Entry{"RowUpDown",
              [](Settings& s, const std::string& v) { return ParseInt(v, 1, 20, s.RowUpDown); },
              [](const Settings& s) { return std::to_string(s.RowUpDown); }},
        Entry{"AlignUpDown",
              [](Settings& s, const std::string& v) {
                  // Any step count within plus or minus one million is taken, negatives included.
                  return ParseInt(v, -1000000, 1000000, s.AlignUpDown);
              },
              [](const Settings& s) { return std::to_string(s.AlignUpDown); }},
        Entry{"AnalyteColorButton",
              [](Settings& s, const std::string& v) {
                  return ParseInt(v, 0, 2, s.AnalyteColorButton);
              },
              [](const Settings& s) { return std::to_string(s.AnalyteColorButton); }},
        Entry{"LigandColorButton",
              [](Settings& s, const std::string& v) {
                  return ParseInt(v, 0, 1, s.LigandColorButton);
              },
              [](const Settings& s) { return std::to_string(s.LigandColorButton); }},
        Entry{"FitFcTab",
              [](Settings& s, const std::string& v) { return ParseInt(v, 1, 4, s.FitFcTab); },
              [](const Settings& s) { return std::to_string(s.FitFcTab); }},
        Entry{"OffFcTab",
              [](Settings& s, const std::string& v) { return ParseInt(v, 1, 4, s.OffFcTab); },
              [](const Settings& s) { return std::to_string(s.OffFcTab); }},
        FIT_CHECK("FitCheck", fit), FIT_CHECK("FloatCheck", rmaxFitted),
        FIT_CHECK("IndependentCheck", allowLocal), FIT_CHECK("CalcBoundCheck", percentBound),
        // Typing an Rmax holds it, as the box's change handler does.
        Entry{"Rmax1Box",
              [](Settings& s, const std::string& v) {
                  // Stores the text, parses it into the tab's rmax with 1 as ParseNumber's second
                  // argument, and clears rmaxFitted, the field FloatCheck writes. A FloatCheck set
                  // after this turns fitting back on.
                  auto& f = s.flowCellFit[static_cast<size_t>(s.FitFcTab)];
                  s.Rmax1Box = v;
                  f.rmax = ParseNumber(v, 1);
                  f.rmaxFitted = false;
                  return true;
              },
              [](const Settings& s) {
                  // Reads back the number through FormatNumber, not the typed Rmax1Box text.
                  return FormatNumber("", s.flowCellFit[static_cast<size_t>(s.FitFcTab)].rmax);
              }},
        Entry{"DrugBox",
              [](Settings& s, const std::string& v) {
                  s.DrugBox = v;
                  // Writes both the box and the current fit tab's drug; get reads back only the
                  // tab's value.
                  s.flowCellFit[static_cast<size_t>(s.FitFcTab)].drug = v;
                  return true;
              },
              [](const Settings& s) { return s.flowCellFit[static_cast<size_t>(s.FitFcTab)].drug; }},
        Entry{"ProteinBox",
              [](Settings& s, const std::string& v) {
                  s.ProteinBox = v;
                  // Does the same for the protein as DrugBox does for the drug.
                  s.flowCellFit[static_cast<size_t>(s.FitFcTab)].protein = v;
                  return true;
              },
              [](const Settings& s) {
                  return s.flowCellFit[static_cast<size_t>(s.FitFcTab)].protein;
              }},
        Entry{"OffCheck",
              [](Settings& s, const std::string& v) {
                  // Indexes by OffFcTab, not FitFcTab, the same as StartOffBox.
                  return ParseBool(v, s.flowCellFit[static_cast<size_t>(s.OffFcTab)].offFit);
              },
              [](const Settings& s) {
                  return std::string(s.flowCellFit[static_cast<size_t>(s.OffFcTab)].offFit ? "1"
                                                                                          : "0");
              }},
        // A typed injection end is the user's: it sticks to its flow cell and
        // is taken over by every flow cell that still follows the data.
        Entry{"StartOffBox",
              [](Settings& s, const std::string& v) {
                  // Example: with OffFcTab 2 and cell 3 marked earlier, the tab and cell 3 keep
                  // their own start and every other unmarked cell from index 1 on gets t. The
                  // tab's own cell is marked before the loop runs, so the loop skips it.
                  s.StartOffBox = v;
                  const double t = ParseNumber(v, 0);
                  auto& f = s.flowCellFit[static_cast<size_t>(s.OffFcTab)];
                  f.offStart = t;
                  f.offStartUserSet = true;
                  for (size_t k = 1; k < s.flowCellFit.size(); ++k)
                      if (!s.flowCellFit[k].offStartUserSet) s.flowCellFit[k].offStart = t;
                  return true;
              },
              [](const Settings& s) {
                  // Reads back offStart through the "0.00" picture, not the StartOffBox text.
                  return FormatPicture(s.flowCellFit[static_cast<size_t>(s.OffFcTab)].offStart,
                                       "0.00");
              }},
    };
    return table;
}

#undef WINDOW
#undef TEXT
#undef CHECK
#undef FIT_CHECK

} // namespace rawset

namespace rawset {

// "Grid[a]" or "Grid[a,b]": the grid's name and one or two positive numbers.
inline bool SplitCellName(const std::string& name, std::string& grid, int& a, int& b) {
    // An empty name fails the npos check before back() is called. "CompoundGrid[2,3]" gives grid
    // "CompoundGrid" with a 2 and b 3. "Grid[]", "[1]" and "G[1,2,3]" fail, the last because "2,3"
    // is not a whole number.
    size_t open = name.find('[');
    if (open == std::string::npos || open == 0 || name.back() != ']') return false;
    grid = name.substr(0, open);
    std::string inside = name.substr(open + 1, name.size() - open - 2);
    size_t comma = inside.find(',');
    b = -1;
    // b stays -1 to mark a name that holds only one number.
    if (comma == std::string::npos) return rawset::ParseInt(inside, 0, 1000000, a);
    return rawset::ParseInt(inside.substr(0, comma), 0, 1000000, a) &&
           rawset::ParseInt(inside.substr(comma + 1), 0, 1000000, b);
}

} // namespace rawset

// Grid cells by name: "SchemeGrid[13]" and "MWGrid[13]" address the cell of
// injection 13 (column-major, RowUpDown rows per column); "CompoundGrid[r,c]"
// and "LigandGrid[r,c]" address row r, column c.
inline const StringGrid* RawCellAddress(const Settings& self, const std::string& name, int& col, int& row) {
    std::string grid;
    int a = 0, b = 0;
    if (!rawset::SplitCellName(name, grid, a, b)) return nullptr;
    // Rows and columns count from 1. Example: RowUpDown 8 and "SchemeGrid[13]" give row 12%8+1 = 5
    // and column 12/8+1 = 2.
    if ((grid == "SchemeGrid" || grid == "MWGrid") && b < 0 && a >= 1) {
        // A RowUpDown of zero or less counts as a single row.
        const int rows = self.RowUpDown > 0 ? self.RowUpDown : 1;
        row = (a - 1) % rows + 1;
        col = (a - 1) / rows + 1;
        return grid == "SchemeGrid" ? &self.SchemeGrid : &self.MWGrid;
    }
    const StringGrid* g = grid == "CompoundGrid" ? &self.CompoundGrid
                          : grid == "LigandGrid"  ? &self.LigandGrid
                                                  : nullptr;
    // These grids need two numbers, a row from 1 and a column below ColCount, so column 0 passes.
    // Rows have no upper bound here, because RawSet grows the grid to fit them.
    if (!g || b < 0 || a < 1 || b >= g->ColCount()) return nullptr;
    // LigandGrid takes rows 1 to 4 only.
    if (g == &self.LigandGrid && a > 4) return nullptr;
    row = a;
    col = b;
    return g;
}

// Writes a setting by name straight into the model, without any handler.
inline bool RawSet(Settings& self, const std::string& name, const std::string& value) {
    // Table names are matched first, and the first matching entry decides; only then is the name
    // read as a grid cell.
    for (const auto& e : rawset::Table())
        if (name == e.name) return e.set(self, value);
    int col = 0, row = 0;
    const StringGrid* cell = RawCellAddress(self, name, col, row);
    if (!cell) return false;
    // Cells outside a grid widen it, so a script can describe a run before
    // it is loaded; the two sample grids keep one shape.
    StringGrid* g = const_cast<StringGrid*>(cell);
    // The two sample grids grow together. Example: col 5 with 3 columns gives both grids 6 columns
    // and RowUpDown+1 rows, which holds every row index computed from RowUpDown.
    if (g == &self.SchemeGrid || g == &self.MWGrid) {
        if (col >= self.SchemeGrid.ColCount() || col >= self.MWGrid.ColCount()) {
            const int cols = std::max(col + 1, self.SchemeGrid.ColCount());
            const int rows = self.RowUpDown > 0 ? self.RowUpDown : 1;
            self.SchemeGrid.Resize(cols, rows + 1);
            self.MWGrid.Resize(cols, rows + 1);
        }
    } else if (row >= g->RowCount()) {
        // Only rows are added here, since RawCellAddress already refused any column outside the
        // grid.
        g->SetRowCount(row + 1);
    }
    // Casting away const is only a way back to the same grid, which is a member of the non-const
    // self.
    g->SetCell(col, row, value);
    return true;
}

// Never widens a grid, so a cell outside it reads as nullopt rather than empty text.
inline std::optional<std::string> RawGet(const Settings& self, const std::string& name) {
    for (const auto& e : rawset::Table())
        if (name == e.name) return e.get(self);
    int col = 0, row = 0;
    const StringGrid* g = RawCellAddress(self, name, col, row);
    if (g && g->Inside(col, row)) return g->Cell(col, row);
    return std::nullopt;
}

// Lists the table's names in table order; grid cell names are not in the list.
inline std::vector<std::string> RawNames() {
    std::vector<std::string> names;
    for (const auto& e : rawset::Table()) names.emplace_back(e.name);
    return names;
}

} // namespace corvella::test
