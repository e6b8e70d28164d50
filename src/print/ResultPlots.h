// Result plots for a report printed without a window: one TPlot per result
// group, bound to the result stage through the group's own flag words, with
// the graph properties a new window gives its result plots. The window
// prints its own plots instead, with whatever the user made of them.
#pragma once

#include "plot/TPlot.h"

#include <memory>
#include <vector>

namespace corvella {

class Workspace;
struct ResultGroup;

// The two shared graph-property records of the window: the binding record
// (fit plot and concentration plots) and the result time record.
TGraphPropData DefaultBindingRecord();
TGraphPropData DefaultResultTimeRecord();

// Binds `plot` to the result stage as group `group` shows it, with `flags`
// (a copy of the group's flag words that the caller keeps alive), and
// gives it the record, title, legend and curve labels of its kind.
void BindResultPlot(TPlot& plot, Workspace& ws, const ResultGroup& group, std::vector<int>& flags,
                    const TGraphPropData& record);

// The plots of every result group, in plot order. TPlot is a widget, so a
// QApplication must exist.
class ResultPlotSet {
  public:
    explicit ResultPlotSet(Workspace& ws);
    ~ResultPlotSet();
    ResultPlotSet(const ResultPlotSet&) = delete;
    ResultPlotSet& operator=(const ResultPlotSet&) = delete;

    std::vector<TPlot*> Plots() const;

  private:
    std::vector<std::unique_ptr<TPlot>> plots_;
    std::vector<std::vector<int>> flags_;
};

} // namespace corvella
