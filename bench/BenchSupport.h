// What the benchmark programs share: a message sink that prints the first
// few messages and answers every question with No, and the loading of a
// simulated run into a workspace with its sample scheme and analytes.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>

#include "data/Messages.h"
#include "simulate/Simulator.h"
#include "workspace/Workspace.h"

namespace corvella::bench {

struct QuietMessages : MessageSink {
    int count = 0;
    void Show(const std::string& text, const std::string&, MessageIcon) override {
        if (count++ < 5) std::fprintf(stderr, "message: %s\n", text.c_str());
    }
    bool Ask(const std::string&, const std::string&) override { return false; }
};

// The run's curves as the raw stage (point indices numbered, as a reader
// leaves them), the scheme's cells and analyte numbers, the analytes' names.
inline void LoadSimulatedRun(Workspace& ws, const sim::SimulatedRun& run) {
    int capacity = 1;
    for (const auto& c : run.curves)
        capacity = std::max(capacity, static_cast<int>(c.times.size()));
    ws.data.ReleaseStages(0);
    ws.data.AllocateStage(0, static_cast<int>(run.curves.size()), capacity);
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        const sim::CurveTruth& c = run.curves[k];
        const int i = static_cast<int>(k);
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.Append(i, c.times[j], c.responses[j]);
        for (size_t j = 0; j < c.times.size(); ++j)
            raw.PointIndex(i)[j] = static_cast<int>(j);
        raw.Flags(i) = 1;
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.cycle;
    }
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
    ws.InvalidateInjectionIndex();
    ws.RebuildSchemeGrid();
    Settings& st = ws.settings;
    const int rows = st.RowUpDown;
    for (const sim::CycleTruth& c : run.cycles) {
        const int col = (c.cycle - 1) / rows + 1, row = (c.cycle - 1) % rows + 1;
        st.SchemeGrid.SetCell(col, row, c.scheme);
        st.MWGrid.SetCell(col, row, std::to_string(c.analyte > 0 ? c.analyte : 1));
    }
    st.CompoundUpDown = static_cast<int>(run.spec.analytes.size());
    st.CompoundGrid.Resize(2, st.CompoundUpDown + 1);
    for (int a = 1; a <= st.CompoundUpDown; ++a)
        st.CompoundGrid.SetCell(1, a, run.spec.analytes[static_cast<size_t>(a - 1)].name);
}

} // namespace corvella::bench
