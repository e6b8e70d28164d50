// A simulated run loaded into a test bench: the curves, its sample scheme
// and analyte map, Zero (10-50 s) and flow cell 1 as the reference.
#pragma once

#include <string>
#include <vector>

#include "RunBuilder.h"
#include "simulate/Simulator.h"

namespace corvella::test {

inline void LoadSimulated(Bench& b, const sim::SimulatedRun& run) {
    std::vector<Curve> curves;
    for (const sim::CurveTruth& t : run.curves)
        curves.push_back({t.flowCell, t.cycle, t.times, t.responses, {}, 1});
    Load(b.ws, curves);
    b.ws.InvalidateInjectionIndex();
    b.ws.RebuildSchemeGrid();
    Settings& st = b.ws.settings;
    const int rows = st.RowUpDown;
    for (const sim::CycleTruth& c : run.cycles) {
        const int col = (c.cycle - 1) / rows + 1, row = (c.cycle - 1) % rows + 1;
        st.SchemeGrid.SetCell(col, row, c.scheme);
        st.MWGrid.SetCell(col, row, std::to_string(c.analyte > 0 ? c.analyte : 1));
    }
    st.ZeroCheck = true;
    st.StartZeroBox = "10";
    st.StopZeroBox = "50";
    st.RefButton = 1;
}

} // namespace corvella::test
