// Small runs with a sample scheme, for the stages that read concentrations
// and analytes.
#pragma once

#include <string>
#include <vector>

#include "RunBuilder.h"

namespace corvella::test {

// Constant curve of 30 points, 0..29 s.
inline Curve Flat(int cell, int inj, double level) {
    return Sampled(cell, inj, 30, 0, 1, [=](double) { return level; });
}

inline void SetSchemeCell(StringGrid& g, int rows, int inj, const std::string& text) {
    g.SetCell((inj - 1) / rows + 1, (inj - 1) % rows + 1, text);
}

// Loads the curves with a scheme text and an analyte per injection (1-based).
inline void LoadWithScheme(Bench& b, const std::vector<Curve>& curves,
                           const std::vector<std::string>& scheme,
                           const std::vector<int>& analytes = {}) {
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    Settings& st = b.ws.settings;
    for (size_t i = 0; i < scheme.size(); ++i) {
        SetSchemeCell(st.SchemeGrid, st.RowUpDown, static_cast<int>(i) + 1, scheme[i]);
        if (i < analytes.size())
            SetSchemeCell(st.MWGrid, st.RowUpDown, static_cast<int>(i) + 1,
                          std::to_string(analytes[i]));
    }
}

inline std::vector<int> Sources(const RunData& d, int stage) {
    const CurveSet* s = d.Stage(stage);
    std::vector<int> v;
    for (int c = 0; s && c < s->Count(); ++c) v.push_back(s->Source(c));
    return v;
}

} // namespace corvella::test
