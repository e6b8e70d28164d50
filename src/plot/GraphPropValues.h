// What the "Graph Properties" dialog shows and what it gives back, without
// the dialog: the texts of its boxes and the states of its buttons, filled
// from a plot's properties and read back into a new graph-property record.
#pragma once

#include <string>

#include "plot/PlotModel.h"

namespace corvella {

// The size a plot is drawn at when it is copied to the clipboard.
struct CopySize {
    int width = 1000;
    int height = 600;

    bool operator==(const CopySize&) const = default;
};

// The largest copy side the dialog accepts: a bitmap of 10000 x 10000 is
// already 400 MB.
constexpr int kMaxCopySide = 10000;

// The dialog's controls as values.
struct GraphPropForm {
    std::string xMin, xMax, yMin, yMax;
    bool autoX = true, autoY = true;
    bool logX = false;
    bool logXEnabled = false; // log scale is offered on binding plots only
    bool zeroLines = true;
    int lineLabels = 0; // 0 none, 1 labels, 2 legend
    std::string xTitle, yTitle;
    bool autoFont = true;
    PlotFont font;
    bool autoLines = true;
    std::string axisWidth, curveWidth;
    std::string copyWidth, copyHeight;

    bool operator==(const GraphPropForm&) const = default;
};

// The text of an X bound: binding plots in lower-case exponent form with
// three significant digits (10^value when the axis is logarithmic, since
// the range is then kept in log10 units), time plots fixed with two
// decimals and four significant digits.
std::string GraphPropXText(double value, bool bindingPlot, bool logAxis);
// The text of a Y bound: fixed, two decimals, four significant digits.
std::string GraphPropYText(double value);

// The form as the dialog opens on a plot whose current properties are
// `current`.
GraphPropForm FillGraphPropForm(const TGraphPropData& current, bool bindingPlot, bool logAxis,
                                CopySize copy);

struct GraphPropReadBack {
    TGraphPropData record;
    CopySize copy;
};

// The record and copy size the form stands for after the user pressed OK.
// `old` is what the form was filled from. A bound whose text is still the
// one shown keeps its old value exactly (its text may have been rounded,
// down to "0.00" for a small range); a text that is no number, or no
// positive number on a logarithmic axis, keeps the old value too. Turning
// log scale on or off switches X to automatic scaling.
GraphPropReadBack ReadGraphPropForm(const GraphPropForm& form, const TGraphPropData& old,
                                    bool bindingPlot, bool logAxis);

} // namespace corvella
