// Builds small runs in memory for the pipeline tests.
#pragma once

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "data/Messages.h"
#include "pipeline/Pipeline.h"
#include "workspace/Workspace.h"

namespace corvella::test {

// One raw curve to load. codes, when not empty, needs an entry for every time, since Load reads
// codes[j] for each point. flags is copied to the raw stage as given.
struct Curve {
    int flowCell = 1;
    int injection = 1;
    std::vector<double> t, r;
    std::vector<int> codes; // empty: all visible
    int flags = 1;
};

// Curve sampled from f at times t0, t0 + dt, ... (n points).
inline Curve Sampled(int cell, int inj, int n, double t0, double dt,
                     const std::function<double(double)>& f) {
    Curve c;
    c.flowCell = cell;
    c.injection = inj;
    for (int i = 0; i < n; ++i) {
        // For example, n = 10, t0 = 0, dt = 1 gives t = 0..9 and r = f(0)..f(9).
        c.t.push_back(t0 + i * dt);
        c.r.push_back(f(t0 + i * dt));
    }
    return c;
}

// Fills the raw stage of a workspace and marks it loaded.
inline void Load(Workspace& ws, const std::vector<Curve>& curves) {
    ws.data.ReleaseStages(0);
    // Every curve gets the longest curve's capacity. The floor of 1 keeps an empty list or empty
    // curves allocatable.
    size_t cap = 1;
    for (const auto& c : curves) cap = std::max(cap, c.t.size());
    ws.data.AllocateStage(0, static_cast<int>(curves.size()), static_cast<int>(cap));
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < curves.size(); ++k) {
        const Curve& c = curves[k];
        const int i = static_cast<int>(k);
        for (size_t j = 0; j < c.t.size(); ++j)
            raw.Append(i, c.t[j], c.r[j], c.codes.empty() ? 0 : c.codes[j]);
        raw.Flags(i) = c.flags;
        // Flow cell and injection are stored per curve index, matching the order of curves.
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.injection;
    }
    // Min time steps are computed only after all points are in. The data is then marked as held
    // and loaded, so the pipeline treats it as a loaded run.
    ws.data.ComputeMinTimeSteps();
    ws.data.SetHoldsData(true);
    ws.loaded = true;
}

// Records what the pipeline asks of the window.
struct RecordingHost : PipelineHost {
    std::vector<int> stageCursors;
    std::vector<int> timerStarts;
    int timerStops = 0, refreshes = 0, redraws = 0, restores = 0, dataRepaints = 0;
    std::vector<Page> shownPages;
    std::vector<std::string> undoSteps;
    std::function<void()> onProcessMessages;

    void SetStageCursor(int stage) override { stageCursors.push_back(stage); }
    void RestoreCursor() override { ++restores; }
    void ProcessMessages() override {
        // Lets a test act in the middle of a pipeline run, at the moment the pipeline yields to
        // the window.
        if (onProcessMessages) onProcessMessages();
    }
    void RefreshActivePage() override { ++refreshes; }
    void ShowPage(Page page) override { shownPages.push_back(page); }
    void RedrawOutputPlot() override { ++redraws; }
    void RepaintDataPlot() override { ++dataRepaints; }
    void RecordUndoStep(Page, int stage, const std::string& control,
                        const std::string& text) override {
        // Each step is stored as "stage control text", so tests compare single strings.
        undoSteps.push_back(std::to_string(stage) + " " + control + " " + text);
    }
    void StartDeferTimer(int ms) override { timerStarts.push_back(ms); }
    void StopDeferTimer() override { ++timerStops; }
};

// A workspace wired to a recording message sink and host.
struct Bench {
    Workspace ws;
    RecordingMessages messages;
    RecordingHost host;
    // Declared after ws and host, so both are constructed before pipe receives them.
    Pipeline pipe{ws, &host};
    Bench() {
        // Both message sinks point at the recorder, so Said sees workspace and data messages
        // alike.
        ws.messages = &messages;
        ws.data.messages = &messages;
    }
    bool Said(const std::string& text) const {
        for (const auto& e : messages.entries)
            if (e.text == text) return true;
        return false;
    }
};

// Copies Points(c) values of curve c. The stage must exist, since it is dereferenced without a
// check.
inline std::vector<double> Times(const RunData& d, int stage, int c) {
    const CurveSet* s = d.Stage(stage);
    return {s->Times(c), s->Times(c) + s->Points(c)};
}
inline std::vector<double> Responses(const RunData& d, int stage, int c) {
    const CurveSet* s = d.Stage(stage);
    return {s->Responses(c), s->Responses(c) + s->Points(c)};
}

} // namespace corvella::test
