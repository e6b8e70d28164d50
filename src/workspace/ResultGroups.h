// The groups of the Result page: what each result plot shows, as data, so
// that the window, the export and the report read the same grouping.
#pragma once

#include <string>
#include <vector>

namespace corvella {

// One legend line of a plot.
struct ResultLegendEntry {
    std::string text;
    int marker = 0; // marker shape number (flow cell - 1 for bound records)
    int colour = 1; // colour number 1..15 of the plot's palette
    int curve = -1; // index of the curve it stands for
};

// A plot's legend and one label per curve of the set it draws.
struct PlotLegend {
    std::vector<ResultLegendEntry> entries;
    std::vector<std::string> labels;
};

enum class ResultKind : int { Time = 0, Concentration = 1 };

// One result plot: it draws the whole result stage through its own flag
// words, in which the curves of other groups carry the filtered bit.
struct ResultGroup {
    ResultKind kind = ResultKind::Time;
    std::string title;
    std::vector<int> flags; // one word per result-stage curve
    PlotLegend legend;

    // Number of curves this group draws.
    int CurveCount() const;
};

} // namespace corvella
