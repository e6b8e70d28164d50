#include "plot/GraphPropValues.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "workspace/Workspace.h"

namespace corvella {

namespace {

std::string FixedText(double value) {
    if (!std::isfinite(value)) return FormatPicture(value, "0.00");
    std::string s = FourDigitText(value, 2);
    // A small negative value rounds to "-0.00": no sign for a zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// A copy side: a whole number from 1 up, at most kMaxCopySide.
int CopySide(const std::string& text, int def) {
    const int v = CellInteger(text, def);
    if (v < 1) return def;
    return std::min(v, kMaxCopySide);
}

// A linear bound: the old value while the text is the one shown, else the
// number typed (the old value when it is none).
double LinearBound(const std::string& text, const std::string& shown, double old) {
    if (text == shown) return old;
    return ParseNumber(text, old);
}

// A bound of a logarithmic axis, kept as log10: only a positive number
// typed has one; anything else leaves the old bound.
double LogBound(const std::string& text, const std::string& shown, double old) {
    if (text == shown) return old;
    const double v = ParseNumber(text, std::numeric_limits<double>::quiet_NaN());
    if (!(v > 0) || !std::isfinite(v)) return old;
    return std::log10(v);
}

} // namespace

std::string GraphPropXText(double value, bool bindingPlot, bool logAxis) {
    if (!bindingPlot) return FixedText(value);
    return FormatExponent(logAxis ? std::pow(10.0, value) : value, 3);
}

std::string GraphPropYText(double value) {
    return FixedText(value);
}

GraphPropForm FillGraphPropForm(const TGraphPropData& current, bool bindingPlot, bool logAxis,
                                CopySize copy) {
    GraphPropForm f;
    f.xMin = GraphPropXText(current.xMin, bindingPlot, logAxis);
    f.xMax = GraphPropXText(current.xMax, bindingPlot, logAxis);
    f.yMin = GraphPropYText(current.yMin);
    f.yMax = GraphPropYText(current.yMax);
    f.autoX = current.autoScaleX != 0;
    f.autoY = current.autoScaleY != 0;
    f.logX = logAxis;
    f.logXEnabled = bindingPlot;
    f.zeroLines = current.showZeroLines != 0;
    f.lineLabels = current.lineLabels >= 0 && current.lineLabels <= 2 ? current.lineLabels : 0;
    f.xTitle = current.xAxisTitle;
    f.yTitle = current.yAxisTitle;
    f.autoFont = current.autoFont != 0;
    f.font = current.font;
    f.autoLines = current.autoLineWidths != 0;
    f.axisWidth = std::to_string(current.axisLineWidth);
    f.curveWidth = std::to_string(current.curveLineWidth);
    f.copyWidth = std::to_string(copy.width);
    f.copyHeight = std::to_string(copy.height);
    return f;
}

GraphPropReadBack ReadGraphPropForm(const GraphPropForm& form, const TGraphPropData& old,
                                    bool bindingPlot, bool logAxis) {
    GraphPropReadBack out;
    TGraphPropData& r = out.record;
    r = old;
    r.autoScaleX = form.autoX ? 1 : 0;
    r.autoScaleY = form.autoY ? 1 : 0;
    r.logScale = form.logX ? 1 : 0;
    r.showZeroLines = form.zeroLines ? 1 : 0;
    r.lineLabels = form.lineLabels >= 0 && form.lineLabels <= 2 ? form.lineLabels : 0;
    r.xAxisTitle = form.xTitle;
    r.yAxisTitle = form.yTitle;
    r.autoFont = form.autoFont ? 1 : 0;
    r.font = form.font;
    r.autoLineWidths = form.autoLines ? 1 : 0;
    r.axisLineWidth = CellInteger(form.axisWidth, 1);
    r.curveLineWidth = CellInteger(form.curveWidth, 1);

    r.yMin = LinearBound(form.yMin, GraphPropYText(old.yMin), old.yMin);
    r.yMax = LinearBound(form.yMax, GraphPropYText(old.yMax), old.yMax);

    const std::string shownMin = GraphPropXText(old.xMin, bindingPlot, logAxis);
    const std::string shownMax = GraphPropXText(old.xMax, bindingPlot, logAxis);
    if (logAxis) {
        r.xMin = LogBound(form.xMin, shownMin, old.xMin);
        r.xMax = LogBound(form.xMax, shownMax, old.xMax);
        // The range is in log10 units: it means nothing on a linear axis.
        if (!form.logX) r.autoScaleX = 1;
    } else {
        r.xMin = LinearBound(form.xMin, shownMin, old.xMin);
        r.xMax = LinearBound(form.xMax, shownMax, old.xMax);
        if (form.logX) r.autoScaleX = 1;
    }

    out.copy.width = CopySide(form.copyWidth, 1000);
    out.copy.height = CopySide(form.copyHeight, 600);
    return out;
}

} // namespace corvella
