#include "Settings.h"

#include <cstdlib>

#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

struct Entry {
    const char* name;
    std::function<bool(Settings&, const std::string&)> set;
    std::function<std::string(const Settings&)> get;
};

bool ParseBool(const std::string& v, bool& out) {
    if (v == "1" || v == "true" || v == "on" || v == "yes") { out = true; return true; }
    if (v == "0" || v == "false" || v == "off" || v == "no") { out = false; return true; }
    return false;
}

bool ParseInt(const std::string& v, int lo, int hi, int& out) {
    if (v.empty()) return false;
    char* end = nullptr;
    long x = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0' || x < lo || x > hi) return false;
    out = static_cast<int>(x);
    return true;
}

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
#define CHECK(field)                                                                             \
    Entry { #field, [](Settings& s, const std::string& v) { return ParseBool(v, s.field); },      \
            [](const Settings& s) { return std::string(s.field ? "1" : "0"); } }

const std::vector<Entry>& Table() {
    static const std::vector<Entry> table = {
        CHECK(ZeroCheck), CHECK(CropCheck), CHECK(AlignCheck), CHECK(AutoCheck), CHECK(BoundCheck),
        CHECK(ScaleCheck), CHECK(DivideMWCheck), CHECK(DespikeCheck), CHECK(ShowPointsCheck),
        TEXT(StartZeroBox), TEXT(StopZeroBox), TEXT(StartCropBox), TEXT(StopCropBox),
        TEXT(StartAlignBox), TEXT(StopAlignBox), TEXT(InjTimeBox), TEXT(StopRefBox),
        TEXT(StartDMSOBox), TEXT(StopDMSOBox), TEXT(InjEndBox), TEXT(DMSOFileBox), TEXT(ScaleBox),
        TEXT(StartBoundBox), TEXT(StopBoundBox), TEXT(StockConcBox), TEXT(DilutionBox),
        Entry{"RefButton",
              [](Settings& s, const std::string& v) { return ParseInt(v, 0, 4, s.RefButton); },
              [](const Settings& s) { return std::to_string(s.RefButton); }},
        Entry{"SubtractMode",
              [](Settings& s, const std::string& v) {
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
                  if (!ParseInt(v, 0, 3, s.DMSOGroup)) return false;
                  if (s.DMSOGroup == 1 || s.DMSOGroup == 2) s.dmsoDegree = s.DMSOGroup;
                  return true;
              },
              [](const Settings& s) { return std::to_string(s.DMSOGroup); }},
        Entry{"BlankMode",
              [](Settings& s, const std::string& v) {
                  if (v == "none" || v == "0") s.blankMode = BlankMode::None;
                  else if (v == "closest" || v == "1") s.blankMode = BlankMode::Closest;
                  else if (v == "average" || v == "2") s.blankMode = BlankMode::Average;
                  else return false;
                  return true;
              },
              [](const Settings& s) {
                  static const char* names[] = {"none", "closest", "average"};
                  return std::string(names[static_cast<int>(s.blankMode)]);
              }},
        Entry{"RowUpDown",
              [](Settings& s, const std::string& v) { return ParseInt(v, 1, 20, s.RowUpDown); },
              [](const Settings& s) { return std::to_string(s.RowUpDown); }},
        Entry{"AlignUpDown",
              [](Settings& s, const std::string& v) {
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
                  auto& f = s.flowCellFit[static_cast<size_t>(s.FitFcTab)];
                  s.Rmax1Box = v;
                  f.rmax = ParseNumber(v, 1);
                  f.rmaxFitted = false;
                  return true;
              },
              [](const Settings& s) {
                  return FormatNumber("", s.flowCellFit[static_cast<size_t>(s.FitFcTab)].rmax);
              }},
        Entry{"DrugBox",
              [](Settings& s, const std::string& v) {
                  s.DrugBox = v;
                  s.flowCellFit[static_cast<size_t>(s.FitFcTab)].drug = v;
                  return true;
              },
              [](const Settings& s) { return s.flowCellFit[static_cast<size_t>(s.FitFcTab)].drug; }},
        Entry{"ProteinBox",
              [](Settings& s, const std::string& v) {
                  s.ProteinBox = v;
                  s.flowCellFit[static_cast<size_t>(s.FitFcTab)].protein = v;
                  return true;
              },
              [](const Settings& s) {
                  return s.flowCellFit[static_cast<size_t>(s.FitFcTab)].protein;
              }},
        Entry{"OffCheck",
              [](Settings& s, const std::string& v) {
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
                  return FormatPicture(s.flowCellFit[static_cast<size_t>(s.OffFcTab)].offStart,
                                       "0.00");
              }},
    };
    return table;
}

#undef TEXT
#undef CHECK
#undef FIT_CHECK

} // namespace

Settings::Settings() {}

bool Settings::Set(const std::string& name, const std::string& value) {
    for (const auto& e : Table())
        if (name == e.name) return e.set(*this, value);
    return false;
}

std::optional<std::string> Settings::Get(const std::string& name) const {
    for (const auto& e : Table())
        if (name == e.name) return e.get(*this);
    return std::nullopt;
}

std::vector<std::string> Settings::Names() const {
    std::vector<std::string> names;
    for (const auto& e : Table()) names.emplace_back(e.name);
    return names;
}

} // namespace corvella
