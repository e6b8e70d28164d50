/*
 * Builds the report's result plots without a window. Two default property records share one base
 * record. ResultPlotSet makes one TPlot per result group and binds it to the result stage with its
 * own copy of the group's flags and with the binding or time record, chosen by the group's kind.
 */
#include "print/ResultPlots.h"

#include "workspace/Workspace.h"

namespace corvella {

namespace {

TGraphPropData SharedRecord() {
    TGraphPropData r;
    r.font.name = "Arial";
    r.font.size = 12;
    r.font.color = plotcolor::Black;
    r.autoLineWidths = 1;
    r.axisLineWidth = 1;
    r.curveLineWidth = 1;
    r.autoFont = 1;
    r.autoScaleX = 1;
    r.autoScaleY = 1;
    r.showZeroLines = 1;
    return r;
}

} // namespace

TGraphPropData DefaultBindingRecord() {
    TGraphPropData r = SharedRecord();
    r.xAxisTitle = "Concentration";
    r.yAxisTitle = "Response";
    r.logScale = 1;
    r.lineLabels = 2;
    return r;
}

TGraphPropData DefaultResultTimeRecord() {
    TGraphPropData r = SharedRecord();
    r.xAxisTitle = "Time";
    r.yAxisTitle = "Response";
    r.logScale = 0;
    r.lineLabels = 0;
    return r;
}

void BindResultPlot(TPlot& plot, Workspace& ws, const ResultGroup& group, std::vector<int>& flags,
                    const TGraphPropData& record) {
    // An empty flag list is passed as null rather than as a pointer into an empty vector.
    plot.SetDataPtrs(ws.data.Stage(StageResult), flags.empty() ? nullptr : flags.data());
    plot.SetKdPlot(group.kind == ResultKind::Concentration);
    plot.SetProperties(record);
    plot.SetTitle(group.title);
    plot.ClearLegend();
    for (const ResultLegendEntry& e : group.legend.entries)
        plot.AddLegend(e.text, e.curve, e.colour, e.marker);
    plot.SetCurveNames(group.legend.labels);
}

ResultPlotSet::ResultPlotSet(Workspace& ws) {
    // Without a result stage the set stays empty and Plots returns nothing.
    if (!ws.data.Stage(StageResult)) return;
    const TGraphPropData binding = DefaultBindingRecord();
    const TGraphPropData time = DefaultResultTimeRecord();
    // flags_ keeps each group's flag copy alive as long as its plot, which was given a pointer to
    // that copy's data.
    flags_.reserve(ws.resultGroups.size());
    for (const ResultGroup& g : ws.resultGroups) {
        flags_.push_back(g.flags);
        auto plot = std::make_unique<TPlot>();
        BindResultPlot(*plot, ws, g, flags_.back(),
                       g.kind == ResultKind::Concentration ? binding : time);
        plots_.push_back(std::move(plot));
    }
}

ResultPlotSet::~ResultPlotSet() = default;

std::vector<TPlot*> ResultPlotSet::Plots() const {
    std::vector<TPlot*> out;
    for (const auto& p : plots_)
        out.push_back(p.get());
    return out;
}

} // namespace corvella
