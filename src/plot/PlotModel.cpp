/*
 * Holds the state of one plot and the arithmetic behind its drawing and mouse handling. Curve data
 * is bound either as raw arrays with a fixed per-curve stride or as a CurveSet that is then asked
 * for each curve's arrays. Every display setter calls Invalidate only when a value really changes.
 * ComputeRanges must fill xMin_..yMax_ before LayoutArea and SetLabelColumn turn them into pixel
 * scales, and every conversion between pixels and values depends on those scales. In Kd mode each
 * bound record gives a single point read from fixed plotslot positions instead of a sensorgram's
 * time series. The mouse handlers share the drag, selection and line-pixel fields.
 */
#include "plot/PlotModel.h"

#include "data/NumberFormat.h"
#include "data/RunData.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <thread>

namespace corvella {

// Sixteen packed 24-bit colours, one byte per channel, the layout ShadeColor takes apart with
// shifts.
const PlotColor kCurveColours[16] = {
    0xFFFFFF, 0x000000, 0xFF0000, 0x0000FF, 0x00FF00, 0x0080FF, 0x800000, 0x000080,
    0x006000, 0xFF00FF, 0xFFC000, 0x008080, 0x808080, 0xFF60C0, 0x606000, 0x606080,
};

// A second table of sixteen packed colours, the same size as kCurveColours.
const PlotColor kShadeTargets[16] = {
    0x000000, 0xC0C0C0, 0x0000FF, 0xFF0000, 0xFF00FF, 0xFF8000, 0x80FFFF, 0xFFFF80,
    0x800080, 0x00FF00, 0x00C0FF, 0xFF8080, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFFFF00,
};

// Moves each of the three low bytes of c1 towards c2 by t/256. For example, channel 0x00 towards
// 0xFF with t = 128 gives 255 * 128 / 256 = 127; t = 256 gives the target exactly. The early
// return for t == 0 keeps c1 whole, including any bits above the low 24, which the loop would
// drop.
PlotColor ShadeColor(PlotColor c1, PlotColor c2, int t) {
    if (t == 0) return c1;
    PlotColor out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        int a = static_cast<int>((c1 >> shift) & 0xFF);
        int b = static_cast<int>((c2 >> shift) & 0xFF);
        // Integer division truncates towards zero, also for a darker target.
        int v = a + (b - a) * t / 256;
        // Keeps the channel in 0..255 when t lies outside 0..256: with a = 0, b = 255 and t = 512
        // the sum is 510, which becomes 255.
        v = std::clamp(v, 0, 255);
        out |= static_cast<PlotColor>(v) << shift;
    }
    return out;
}

namespace {

// Starting values for a running minimum and maximum. A maximum still equal to kNoMax after a scan
// means no finite value was taken, and ComputeRanges tests for exactly that.
constexpr double kNoMax = -1e10;
constexpr double kNoMin = 1e10;
// Points from which the sensorgrams' range is scanned on two threads.
constexpr long long kParallelScanPoints = 1000000;
// Pixel distance for grabbing a line. Near compares with a strict <, so a line can be grabbed up
// to 4 pixels either side.
constexpr int kGrab = 5;

// Pixel coordinates far outside any canvas still fit an int.
int ToPixel(double v) {
    // Only NaN is unequal to itself, so NaN becomes pixel 0. The clamp runs before the cast
    // because converting an out-of-range double to int is undefined.
    if (!(v == v)) return 0;
    v = std::clamp(v, -1e8, 1e8);
    return static_cast<int>(v);
}

bool Near(int x, int pixel) {
    // -1 marks a line that is not drawn, so negative pixels never match. With the line at 104, x =
    // 100 is near and x = 99 is not.
    return pixel >= 0 && std::abs(x - pixel) < kGrab;
}

} // namespace

PlotModel::PlotModel() {
    // ClearFlags also clears the transient mouse state and the legend, so a new model starts with
    // no selection and no legend entries.
    ClearFlags();
}

// --- data binding ------------------------------------------------------------

void PlotModel::SetDataPtrs(int count, const double* responses, const int* source,
                            const int* points, int* flags, const int* codes, const double* times,
                            int stride) {
    // A negative count or stride is stored as 0, so the curve loops and the clamp in CurvePoints
    // stay empty. Binding by pointer drops any bound set, and Invalidate asks for a redraw.
    count_ = std::max(count, 0);
    responses_ = responses;
    source_ = source;
    points_ = points;
    flags_ = flags;
    codes_ = codes;
    times_ = times;
    stride_ = std::max(stride, 0);
    set_ = nullptr;
    Invalidate();
}

void PlotModel::SetDataPtrs(CurveSet* set, int* flags) {
    // A null or empty set detaches everything rather than binding arrays of size zero.
    if (!set || set->Count() <= 0 || set->Capacity() <= 0) {
        DetachData();
        return;
    }
    // The plot only reads the points: the const accessors leave arrays that
    // stages share alone.
    const CurveSet& points = *set;
    // Curve 0's arrays serve as the bases and the set's capacity as the stride. A flags array
    // passed in takes the place of the set's own.
    SetDataPtrs(set->Count(), points.Responses(0), set->SourceArray(), set->PointsArray(),
                flags ? flags : set->FlagsArray(), points.HideCodes(0), points.Times(0),
                set->Capacity());
    // Assigned after the call because the pointer overload clears set_.
    set_ = set;
}

// A bound set is asked for its curves (outside it, the arithmetic of the
// arrays stands, as for arrays bound by pointer).
bool PlotModel::InSet(int c) const {
    // The index must lie within both count_ and the set's current count.
    return set_ && c >= 0 && c < count_ && c < set_->Count();
}
// These three accessors share one rule: a curve inside the bound set comes from the set, and any
// other curve comes from the base array plus Offset(c).
const double* PlotModel::CurveTimes(int c) const {
    return InSet(c) ? set_->Times(c) : times_ + Offset(c);
}
const double* PlotModel::CurveResponses(int c) const {
    return InSet(c) ? set_->Responses(c) : responses_ + Offset(c);
}
const int* PlotModel::CurveCodes(int c) const {
    if (InSet(c)) return set_->HideCodes(c);
    return codes_ ? codes_ + Offset(c) : nullptr;
}

// Binds zero curves with null arrays. This also clears set_ and triggers a redraw.
void PlotModel::DetachData() {
    SetDataPtrs(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0);
}

int PlotModel::CurvePoints(int c) const {
    // A stored count is clamped to 0..stride_, so it never reaches past its curve's block. With
    // stride 500, a stored 600 reads as 500.
    if (!points_ || c < 0 || c >= count_) return 0;
    return std::clamp(points_[c], 0, stride_);
}

bool PlotModel::IsVisible(int c) const {
    // showAll_ makes filtered curves count as visible too.
    return showAll_ || (CurveFlags(c) & flag::Filtered) == 0;
}

// --- display state -----------------------------------------------------------

#define CORVELLA_PLOT_SETTER(Name, field)                                                          \
    void PlotModel::Name(bool on) {                                                                \
        if (field == on) return;                                                                   \
        field = on;                                                                                \
        Invalidate();                                                                              \
    }

// Each generated setter returns early when the value is unchanged, so repeated calls cause no
// redraw.
CORVELLA_PLOT_SETTER(SetShowTitle, showTitle_)
CORVELLA_PLOT_SETTER(SetShowPoints, showPoints_)
CORVELLA_PLOT_SETTER(SetShowLines, showLines_)
CORVELLA_PLOT_SETTER(SetEndLine, showEndLine_)
CORVELLA_PLOT_SETTER(SetTimeLines, showTimeLines_)
CORVELLA_PLOT_SETTER(SetStartLine, showStartLine_)

void PlotModel::SetMarks(std::vector<double> xs) {
    // An equal list of marks skips both the move and the redraw.
    if (xs == marks_) return;
    marks_ = std::move(xs);
    Invalidate();
}
CORVELLA_PLOT_SETTER(SetAllPoints, allPoints_)
CORVELLA_PLOT_SETTER(SetBlanked, blanked_)
CORVELLA_PLOT_SETTER(SetCanSelect, canSelect_)
CORVELLA_PLOT_SETTER(SetSelected, selected_)
CORVELLA_PLOT_SETTER(SetShowZeroLines, showZeroLines_)
CORVELLA_PLOT_SETTER(SetAutoFont, autoFont_)
CORVELLA_PLOT_SETTER(SetAutoLineWidths, autoLineWidths_)
#undef CORVELLA_PLOT_SETTER

void PlotModel::SetTitle(const std::string& t) {
    // Setting a title also switches it on. The early return needs both the same text and the title
    // already shown.
    if (t == title_ && showTitle_) return;
    title_ = t;
    showTitle_ = true;
    Invalidate();
}

void PlotModel::SetShowLegend(bool on) {
    if (showLegend_ == on) return;
    showLegend_ = on;
    // Legend and line labels exclude each other: switching one on switches the other off, while
    // switching one off leaves the other alone.
    if (on) showLabels_ = false;
    Invalidate();
}

void PlotModel::SetShowLabels(bool on) {
    if (showLabels_ == on) return;
    showLabels_ = on;
    if (on) showLegend_ = false;
    Invalidate();
}

void PlotModel::SetLogPlot(bool on) {
    if (logPlot_ == on) return;
    logPlot_ = on;
    // Changing to or from a log axis resets both axes to automatic, because ComputeRanges takes x
    // in decades (LogConc) on a log axis.
    autoX_ = autoY_ = true;
    Invalidate();
}

void PlotModel::SetKdPlot(bool on) {
    if (kdPlot_ == on) return;
    kdPlot_ = on;
    // Kd mode reads records rather than sensorgrams, so both axes go back to automatic here as
    // well.
    autoX_ = autoY_ = true;
    Invalidate();
}

void PlotModel::SetAxisLineWidth(int w) {
    if (axisLineWidth_ == w) return;
    axisLineWidth_ = w;
    Invalidate();
}

void PlotModel::SetCurveLineWidth(int w) {
    if (curveLineWidth_ == w) return;
    curveLineWidth_ = w;
    Invalidate();
}

void PlotModel::SetFont(const PlotFont& f) {
    if (font_ == f) return;
    font_ = f;
    Invalidate();
}

void PlotModel::SetXAxisTitle(const std::string& t) {
    if (xAxisTitle_ == t) return;
    xAxisTitle_ = t;
    Invalidate();
}

void PlotModel::SetYAxisTitle(const std::string& t) {
    if (yAxisTitle_ == t) return;
    yAxisTitle_ = t;
    Invalidate();
}

void PlotModel::SetProperties(const TGraphPropData& p) {
    // Every field is written without a change check, followed by a single Invalidate. kdPlot_ is
    // not part of the record.
    autoLineWidths_ = p.autoLineWidths != 0;
    axisLineWidth_ = p.axisLineWidth;
    curveLineWidth_ = p.curveLineWidth;
    autoFont_ = p.autoFont != 0;
    font_ = p.font;
    autoX_ = p.autoScaleX != 0;
    autoY_ = p.autoScaleY != 0;
    logPlot_ = p.logScale != 0;
    showZeroLines_ = p.showZeroLines != 0;
    xAxisTitle_ = p.xAxisTitle;
    yAxisTitle_ = p.yAxisTitle;
    // lineLabels 1 selects labels, 2 selects the legend, and any other value neither.
    showLabels_ = p.lineLabels == 1;
    showLegend_ = p.lineLabels == 2;
    // Manual limits are taken only for an axis that is not automatic; an automatic axis keeps its
    // computed range until ComputeRanges runs.
    if (!autoX_) {
        xMin_ = p.xMin;
        xMax_ = p.xMax;
    }
    if (!autoY_) {
        yMin_ = p.yMin;
        yMax_ = p.yMax;
    }
    Invalidate();
}

void PlotModel::GetProperties(TGraphPropData& p) const {
    p.autoLineWidths = autoLineWidths_ ? 1 : 0;
    p.axisLineWidth = axisLineWidth_;
    p.curveLineWidth = curveLineWidth_;
    p.autoFont = autoFont_ ? 1 : 0;
    p.font = font_;
    p.autoScaleX = autoX_ ? 1 : 0;
    p.autoScaleY = autoY_ ? 1 : 0;
    p.logScale = logPlot_ ? 1 : 0;
    p.showZeroLines = showZeroLines_ ? 1 : 0;
    p.xAxisTitle = xAxisTitle_;
    p.yAxisTitle = yAxisTitle_;
    // The legend wins the encoding: 2 if the legend is on, else 1 for labels, else 0.
    p.lineLabels = showLegend_ ? 2 : (showLabels_ ? 1 : 0);
    // The current limits are always written, whether they were computed or set by hand.
    p.xMin = xMin_;
    p.xMax = xMax_;
    p.yMin = yMin_;
    p.yMax = yMax_;
}

void PlotModel::AddLegend(const std::string& text, int curve, int colour, int symbolKind) {
    legend_.push_back(LegendEntry{text, curve, colour, symbolKind});
    Invalidate();
}

void PlotModel::AddCurveName(const std::string& name) {
    // Unlike SetCurveNames this does not call Invalidate, so appending a batch of names causes no
    // redraw by itself.
    curveNames_.push_back(name);
}

void PlotModel::SetCurveNames(std::vector<std::string> names) {
    curveNames_ = std::move(names);
    Invalidate();
}

void PlotModel::ClearLegend() {
    // Removes the curve names as well as the legend entries.
    legend_.clear();
    curveNames_.clear();
    Invalidate();
}

void PlotModel::ClearFlags() {
    // Puts display flags and line pixels back to their defaults. Ranges, line widths, font, axis
    // titles, marks, chop lines and line times are left as they are.
    currCurve_ = -1;
    showTitle_ = true;
    showTimeLines_ = false;
    showStartLine_ = false;
    startFixed_ = false;
    showEndLine_ = false;
    startPixel_ = stopPixel_ = endPixel_ = -1;
    showPoints_ = false;
    showLines_ = true;
    blanked_ = false;
    allPoints_ = false;
    logPlot_ = false;
    kdPlot_ = false;
    showLegend_ = false;
    showLabels_ = false;
    showAll_ = false;
    canSelect_ = false;
    selected_ = false;
    autoX_ = autoY_ = true;
    showZeroLines_ = true;
    ClearTransient();
    ClearLegend();
}

void PlotModel::ClearTransient() {
    // -1 marks "no selection"; FindClosestCurve tests for it.
    selX1_ = selY1_ = selX2_ = selY2_ = -1;
    selecting_ = false;
    dragStart_ = dragStop_ = dragEnd_ = false;
    dragChop_ = -1;
    readout1_.clear();
    readout2_.clear();
}

// --- scales ------------------------------------------------------------------

void PlotModel::SetScaleX(double min, double max) {
    // Fixing a range switches the axis out of automatic. When the range equals the current one,
    // the call returns before that, and autoX_ stays as it was.
    if (min == xMin_ && max == xMax_) return;
    xMin_ = min;
    xMax_ = max;
    autoX_ = false;
    Invalidate();
}

void PlotModel::SetScaleY(double min, double max) {
    // Same rule as SetScaleX, applied to the y axis.
    if (min == yMin_ && max == yMax_) return;
    yMin_ = min;
    yMax_ = max;
    autoY_ = false;
    Invalidate();
}

void PlotModel::GetScale(double& xmin, double& xmax, double& ymin, double& ymax) const {
    xmin = xMin_;
    xmax = xMax_;
    ymin = yMin_;
    ymax = yMax_;
}

double PlotModel::TickStep(double span, double upper, double lower) {
    // Splits log10(span) into a decade k and a mantissa m in [1, 10) and picks a step of 1, 0.5 or
    // 0.2 decades' worth. For span 37 with upper 6 and lower 2.5: m = 3.7 > 2.5, so the step is 5;
    // for span 70, m = 7 > 6, so it is 10. A zero or infinite span gives a non-finite log and step
    // 0.
    double d = std::log10(std::fabs(span));
    if (!std::isfinite(d)) return 0;
    double k = std::floor(d);
    double m = std::pow(10.0, d - k);
    double s = m > upper ? 1.0 : (m > lower ? 0.5 : 0.2);
    return s * std::pow(10.0, k);
}

std::vector<double> PlotModel::Ticks(double min, double max, double step) {
    std::vector<double> out;
    if (!(step > 0) || !std::isfinite(step) || !std::isfinite(min) || !std::isfinite(max))
        return out;
    // first is the lowest multiple of step not below min. The 1e-9 keeps a max lying on a tick
    // from being lost to rounding. A negative count, or more than 10000 steps, returns no ticks at
    // all.
    double first = std::ceil(min / step) * step;
    double n = std::floor((max - first) / step + 1e-9);
    if (n < 0 || n > 10000) return out;
    for (int i = 0; i <= static_cast<int>(n); ++i) {
        double v = first + i * step;
        // Values within a tenth of a step of zero become exactly 0. For min -0.3, max 1 and step
        // 0.5, first is ceil(-0.6) * 0.5 = -0, which is set to 0 here; the ticks are 0, 0.5 and 1.
        if (std::fabs(v) < 0.1 * step) v = 0;
        out.push_back(v);
    }
    return out;
}

bool PlotModel::ComputeRanges(int drawWidth, int drawHeight) {
    // Finds the automatic ranges, adds their margins, rejects empty or zero-width ranges, then
    // picks the tick steps. On false the scales are zero and nothing can be converted to pixels.
    const bool haveData = HasData() && count_ > 0;
    // Bound records can be read only when each curve's block holds all bound::Slots values.
    const bool records = kdPlot_ && stride_ >= bound::Slots;
    if (autoX_ || autoY_) {
        double xmin = kNoMin, xmax = kNoMax, ymin = kNoMin, ymax = kNoMax;
        auto takeX = [&](double v) {
            if (!std::isfinite(v)) return;
            xmin = std::min(xmin, v);
            xmax = std::max(xmax, v);
        };
        auto takeY = [&](double v) {
            if (!std::isfinite(v)) return;
            ymin = std::min(ymin, v);
            ymax = std::max(ymax, v);
        };
        // Kd mode: each visible bound record gives one point, with x the concentration (its log
        // slot on a log axis) and y the response in the Conc slot.
        for (int c = 0; haveData && kdPlot_ && c < count_; ++c) {
            int f = CurveFlags(c);
            if (!IsVisible(c)) continue;
            int n = CurvePoints(c);
            if (n < 1) continue;
            const double* t = CurveTimes(c);
            const double* r = CurveResponses(c);
            if (!records || !plotflag::IsBoundRecord(f)) continue;
            // A concentration that is not positive has no logarithm, so the record is left out on
            // a log axis.
            if (logPlot_ && !(t[plotslot::Conc] > 0)) continue;
            takeX(logPlot_ ? t[plotslot::LogConc] : t[plotslot::Conc]);
            takeY(r[plotslot::Conc]);
        }
        if (haveData && !kdPlot_) {
            // Every finite point of the shown sensorgrams. A large set is
            // scanned in two halves at once; extremes do not depend on the
            // order they are taken in.
            struct Extremes {
                double xmin = kNoMin, xmax = kNoMax, ymin = kNoMin, ymax = kNoMax;
            };
            // Each call writes only its own Extremes, so the two threads share reads and never a
            // write.
            auto scan = [this](int from, int to, Extremes& e) {
                for (int c = from; c < to; ++c) {
                    if (!IsVisible(c) || plotflag::IsBoundRecord(CurveFlags(c))) continue;
                    const int n = CurvePoints(c);
                    const double* t = CurveTimes(c);
                    const double* r = CurveResponses(c);
                    for (int j = 0; j < n; ++j) {
                        if (std::isfinite(t[j])) {
                            e.xmin = std::min(e.xmin, t[j]);
                            e.xmax = std::max(e.xmax, t[j]);
                        }
                        if (std::isfinite(r[j])) {
                            e.ymin = std::min(e.ymin, r[j]);
                            e.ymax = std::max(e.ymax, r[j]);
                        }
                    }
                }
            };
            long long points = 0;
            for (int c = 0; c < count_; ++c) points += std::max(0, CurvePoints(c));
            Extremes a, b;
            // Splitting needs at least two curves. The curves are halved by count, not by points.
            if (points >= kParallelScanPoints && count_ >= 2) {
                const int mid = count_ / 2;
                std::thread second([&] { scan(mid, count_, b); });
                scan(0, mid, a);
                // The join must come before b is read below.
                second.join();
            } else {
                scan(0, count_, a);
            }
            // When one thread was used, b keeps its sentinels, so merging it changes nothing.
            xmin = std::min({xmin, a.xmin, b.xmin});
            xmax = std::max({xmax, a.xmax, b.xmax});
            ymin = std::min({ymin, a.ymin, b.ymin});
            ymax = std::max({ymax, a.ymax, b.ymax});
        }
        if (autoX_) {
            // Only Kd mode adds an x margin; sensorgram time runs exactly from the first time to
            // the last.
            if (xmax != kNoMax && kdPlot_) {
                if (logPlot_) {
                    if (xmax > xmin) {
                        // The margin for xmin uses the already widened xmax. For the decades 0..2:
                        // xmax becomes 2.2, then xmin = 0 - 0.22 = -0.22. A single value is
                        // widened by one decade each way.
                        xmax += std::fabs(0.1 * (xmax - xmin));
                        xmin -= std::fabs(0.1 * (xmax - xmin));
                    } else {
                        xmax += 1;
                        xmin -= 1;
                    }
                } else {
                    // Linear Kd axis: 10% of the span is added on the right. A single value c
                    // gives c * 10 and c * 0.1. A positive minimum is then moved to 0, so
                    // concentrations 1..5 give 0..5.4.
                    if (xmax > xmin) {
                        xmax += std::fabs(0.1 * (xmax - xmin));
                    } else {
                        xmax *= 10;
                        xmin *= 0.1;
                    }
                    if (xmin > 0)
                        xmin = 0;
                    else
                        xmin -= std::fabs(0.1 * (xmax - xmin));
                }
            }
            // With no data the sentinels are stored, and the check after this block rejects them.
            xMin_ = xmin;
            xMax_ = xmax;
        }
        if (autoY_) {
            bool none = ymax == kNoMax;
            // The margin is 10% of each end's own magnitude, not of the span: a sensorgram y range
            // of 20..100 becomes 18..110. In Kd mode a positive minimum drops to 0 first and stays
            // there.
            if (!none && kdPlot_ && ymin > 0) ymin = 0;
            ymax += std::fabs(0.1 * ymax);
            ymin -= std::fabs(0.1 * ymin);
            yMin_ = ymin;
            yMax_ = ymax;
            // With no finite y at all, the call fails before the x range is checked.
            if (none) {
                ClearScales();
                return false;
            }
        }
    }
    // xMax_ == kNoMax catches an automatic x axis that found no data even while y is set by hand.
    if (xMax_ == kNoMax || xMax_ == xMin_ || yMax_ == yMin_ || !std::isfinite(xMax_ - xMin_) ||
        !std::isfinite(yMax_ - yMin_)) {
        ClearScales();
        return false;
    }
    // On a narrow plot the steps grow so labels do not crowd: an area 90 pixels wide gets four
    // times the x step.
    xStep_ = TickStep(xMax_ - xMin_, 6, 2.5);
    if (drawWidth < 250) xStep_ *= 2;
    if (drawWidth < 100) xStep_ *= 2;
    yStep_ = TickStep(yMax_ - yMin_, 5, 2);
    if (drawHeight < 120) yStep_ *= 2;
    return true;
}

void PlotModel::LayoutArea(int left, int top, int width, int height, int h, int widestYLabel) {
    // h is the text height and sets every margin. The x-axis title takes another 1.5 h at the
    // bottom and the y-axis title another h on the left.
    top_ = top + h;
    bottom_ = top + height - 2 * h;
    if (!xAxisTitle_.empty()) bottom_ -= static_cast<int>(1.5 * h);
    left_ = left + widestYLabel + 2 * h;
    if (!yAxisTitle_.empty()) left_ += h;
    right_ = left + width - h;
    // yScale_ is negative because pixel rows grow downwards, which puts yMin_ on bottom_. It needs
    // the ranges from ComputeRanges.
    yScale_ = (bottom_ > top_) ? (top_ - bottom_) / (yMax_ - yMin_) : 0;
    SetLabelColumn(0);
}

void PlotModel::SetLabelColumn(int n) {
    labelColumn_ = n;
    int w = right_ - left_ - n;
    // n pixels at the right are kept free for labels, and x uses the rest. With left_ 60, right_
    // 460, n 0 and range 0..100, the scale is 4 pixels per unit. A zero x scale also zeroes y, so
    // the two scales are zero together.
    xScale_ = (w > 0 && bottom_ > top_) ? w / (xMax_ - xMin_) : 0;
    if (xScale_ == 0) yScale_ = 0;
}

void PlotModel::ClearScales() {
    xScale_ = yScale_ = 0;
}

int PlotModel::XToPixel(double x) const {
    // The added 0.5 rounds to the nearest pixel; ToPixel truncates, which rounds correctly for
    // positive pixels.
    return ToPixel(left_ + (x - xMin_) * xScale_ + 0.5);
}

int PlotModel::YToPixel(double y) const {
    return ToPixel(bottom_ + (y - yMin_) * yScale_ + 0.5);
}

double PlotModel::PixelToX(int px) const {
    if (!ScalesSet()) return 0;
    return (px - left_) / xScale_ + xMin_;
}

double PlotModel::PixelToY(int py) const {
    if (!ScalesSet()) return 0;
    // Inverse of YToPixel. With y 0..100, top_ 10 and bottom_ 210, yScale_ is -2: y = 50 maps to
    // 210 - 100 + 0.5, which truncates to 110, and pixel 110 maps back to 50.
    return (py - bottom_) / yScale_ + yMin_;
}

int PlotModel::LinePixel(double t) const {
    // floor rounds to the nearest pixel for negative positions as well, unlike the truncation in
    // XToPixel.
    double v = std::floor((t - xMin_) * xScale_ + left_ + 0.5);
    return ToPixel(v);
}

// Gives the step that draws about one point per pixel column: 2000 points across 400 pixels gives
// 6. With allPoints_ set, or no width, every point is drawn.
int PlotModel::ThinStep(int n) const {
    if (allPoints_) return 1;
    int w = right_ - left_;
    if (w <= 0) return 1;
    return n / w + 1;
}

bool PlotModel::IsKd1Fitted(int r) const {
    const int* c = CurveCodes(r);
    // Bit 0 of the code in the Kd1Options slot marks the fit. Without a full record block the
    // answer is false.
    return c && stride_ >= bound::Slots && (c[plotslot::Kd1Options] & 1) != 0;
}

bool PlotModel::IsTwoSite(int r) const {
    const int* c = CurveCodes(r);
    return c && stride_ >= bound::Slots && (c[plotslot::Site2] & 1) != 0;
}

// Sums site 1's response slot times x over (its time-slot value plus x), then adds site 2 the same
// way when it is flagged. Response 100, value 2 and x = 2 give 50. A negative x or a zero
// denominator gives 0.
double PlotModel::BindingValue(int r, double x) const {
    const double* t = CurveTimes(r);
    const double* resp = CurveResponses(r);
    double kd1 = t[plotslot::Site1];
    if (x < 0 || x + kd1 == 0) return 0;
    double v = resp[plotslot::Site1] * x / (kd1 + x);
    if (IsTwoSite(r)) {
        double kd2 = t[plotslot::Site2];
        if (x + kd2 != 0) v += resp[plotslot::Site2] * x / (kd2 + x);
    }
    return v;
}

// Gives the value a curve's label is placed at. In Kd mode this is the fitted binding at the right
// edge of the axis (converted back from decades on a log axis), or else the response in the Conc
// slot. For a sensorgram it is the largest response, and it never goes below 0 because m starts at
// 0.
double PlotModel::LabelValue(int c) const {
    const double* r = CurveResponses(c);
    int n = CurvePoints(c);
    if (kdPlot_) {
        if (stride_ < bound::Slots || n < 1) return 0;
        double x = logPlot_ ? std::pow(10.0, xMax_) : xMax_;
        const double* t = CurveTimes(c);
        if (IsKd1Fitted(c) && r[plotslot::Site1] > 0 && t[plotslot::Site1] + x != 0)
            return BindingValue(c, x);
        return r[plotslot::Conc];
    }
    double m = 0;
    for (int j = 0; j < n; ++j)
        if (r[j] > m) m = r[j];
    return m;
}

// --- current curve -------------------------------------------------------------

void PlotModel::MakeCurrent(int n) {
    int old = currCurve_;
    // An index past the last curve falls back to 0, and a negative one to -1 for none. The
    // callback and the repaint run even if the curve did not change.
    currCurve_ = n < 0 ? -1 : (n < CurveCount() ? n : 0);
    if (OnCurveChange) OnCurveChange(this, old, currCurve_);
    RepaintNow();
}

void PlotModel::SetCurve(int n) {
    // Skipping an unchanged curve here keeps OnCurveChange from firing.
    if (n == currCurve_) return;
    MakeCurrent(n);
}

void PlotModel::SetOriginal(int o) {
    // Takes the first curve whose source index equals o. When none matches, or there is no source
    // array, the result is -1 and no curve is current.
    int n = -1;
    if (o >= 0 && source_)
        for (int c = 0; c < CurveCount(); ++c)
            if (source_[c] == o) {
                n = c;
                break;
            }
    SetCurve(n);
}

int PlotModel::GetOriginal() const {
    if (currCurve_ < 0 || currCurve_ >= CurveCount()) return -1;
    return CurveSource(currCurve_);
}

// --- lines ---------------------------------------------------------------------

void PlotModel::SetStartTime(double t) {
    // When scaled, the start is kept at or after xMin_. A pixel at 0 or left of it moves to 1, and
    // the time is taken back from that pixel so the two agree. Unscaled, only the time is stored
    // and the pixel is -1.
    if (xScale_ != 0 && t < xMin_) t = xMin_;
    startTime_ = t;
    if (xScale_ != 0) {
        int px = LinePixel(t);
        if (px <= 0) {
            px = 1;
            startTime_ = PixelToX(px);
        }
        startPixel_ = px;
    } else {
        startPixel_ = -1;
    }
    OverlayChanged();
}

void PlotModel::SetStopTime(double t) {
    // Mirrors SetStartTime on the right, with right_ - 1 as the last usable pixel.
    if (xScale_ != 0 && t > xMax_) t = xMax_;
    stopTime_ = t;
    if (xScale_ != 0) {
        int px = LinePixel(t);
        if (px > right_ - 1) {
            px = right_ - 1;
            stopTime_ = PixelToX(px);
        }
        stopPixel_ = px;
    } else {
        stopPixel_ = -1;
    }
    OverlayChanged();
}

void PlotModel::SetEndTime(double t) {
    if (xScale_ != 0 && t > xMax_) t = xMax_;
    endTime_ = t;
    if (xScale_ != 0) {
        int px = LinePixel(t);
        if (px > right_ - 1) px = right_ - 1;
        // The end pixel stays at least one pixel right of the stop line, but endTime_ is not moved
        // with it.
        if (px <= stopPixel_) px = stopPixel_ + 1;
        endPixel_ = px;
    } else {
        endPixel_ = -1;
    }
    OverlayChanged();
}

void PlotModel::UpdateLinePixels() {
    // Run after the scales change. Hidden lines get pixel -1, so Near never grabs them.
    bool scaled = xScale_ != 0;
    startPixel_ = scaled && GetStartLine() ? LinePixel(startTime_) : -1;
    stopPixel_ = scaled && showTimeLines_ ? LinePixel(stopTime_) : -1;
    endPixel_ = scaled && showEndLine_ ? LinePixel(endTime_) : -1;
    for (ChopLine& c : chops_)
        c.pixel = scaled ? LinePixel(c.time) : -1;
}

void PlotModel::SetNumChop(int n) {
    // Shrinking keeps the first n lines. Growing spaces all n lines evenly and replaces the old
    // times too: three lines over 0..100 land at 25, 50 and 75.
    n = std::max(n, 0);
    size_t old = chops_.size();
    if (static_cast<size_t>(n) == old) return;
    chops_.resize(static_cast<size_t>(n));
    if (static_cast<size_t>(n) > old) {
        for (int k = 1; k <= n; ++k) {
            ChopLine& c = chops_[static_cast<size_t>(k - 1)];
            c.time = xMin_ + (xMax_ - xMin_) * k / (n + 1);
            c.pixel = xScale_ != 0 ? LinePixel(c.time) : -1;
        }
    }
    OverlayChanged();
}

// --- selection -----------------------------------------------------------------

double PlotModel::GetSelX1() const {
    // Each getter returns 0 while no scales are set.
    return ScalesSet() ? PixelToX(selX1_) : 0;
}
double PlotModel::GetSelY1() const {
    return ScalesSet() ? PixelToY(selY1_) : 0;
}
double PlotModel::GetSelX2() const {
    return ScalesSet() ? PixelToX(selX2_) : 0;
}
double PlotModel::GetSelY2() const {
    return ScalesSet() ? PixelToY(selY2_) : 0;
}

void PlotModel::ClampedSelection(int& x1, int& y1, int& x2, int& y2) const {
    // Orders the corners and clamps them to the plot area. The max keeps std::clamp's lower bound
    // from passing its upper bound when the area has no width.
    x1 = std::min(selX1_, selX2_);
    x2 = std::max(selX1_, selX2_);
    y1 = std::min(selY1_, selY2_);
    y2 = std::max(selY1_, selY2_);
    x1 = std::clamp(x1, left_, std::max(left_, right_));
    x2 = std::clamp(x2, left_, std::max(left_, right_));
    y1 = std::clamp(y1, top_, std::max(top_, bottom_));
    y2 = std::clamp(y2, top_, std::max(top_, bottom_));
}

bool PlotModel::GetZoomable() const {
    if (!ScalesSet()) return false;
    int x1, y1, x2, y2;
    ClampedSelection(x1, y1, x2, y2);
    // More than 3 pixels each way are needed, so a plain click never counts as a zoom.
    return x2 - x1 > 3 && y2 - y1 > 3;
}

void PlotModel::SetZoomed(bool on) {
    if (on && HasData() && ScalesSet()) {
        int x1, y1, x2, y2;
        ClampedSelection(x1, y1, x2, y2);
        double nxMin = PixelToX(x1), nxMax = PixelToX(x2);
        // The top pixel y1 gives the larger value, so it becomes the new maximum.
        double nyMax = PixelToY(y1), nyMin = PixelToY(y2);
        xMin_ = nxMin;
        xMax_ = nxMax;
        yMin_ = nyMin;
        yMax_ = nyMax;
        autoX_ = autoY_ = false;
    } else {
        // Switching zoom off returns both axes to automatic ranges.
        autoX_ = autoY_ = true;
    }
    Invalidate();
}

std::string PlotModel::ReadoutText(int x, int y) const {
    double dx = PixelToX(x);
    // On a log axis x is shown as the value, not as its decade.
    if (logPlot_) dx = std::pow(10.0, dx);
    double dy = PixelToY(y);
    return FormatNumber("", dx) + "  " + FormatNumber("", dy) + " ";
}

// --- mouse ---------------------------------------------------------------------

void PlotModel::SetCursorShape(PlotCursor c) {
    if (cursor_ == c) return;
    cursor_ = c;
    CursorChanged(c);
}

// Checked in order: the first click on a selectable plot only selects it; then only the left
// button counts; then the start and stop lines; then a start line alone or the end line; then chop
// lines; and otherwise a selection rectangle begins.
void PlotModel::MouseDown(PlotButton button, int, int x, int y) {
    if (!HasData()) return;
    if (canSelect_ && !selected_) {
        selected_ = true;
        if (OnSelect) OnSelect(this);
        RepaintNow();
        return;
    }
    if (button != PlotButton::Left) return;
    bool inRows = y > top_ && y < bottom_;
    if (xScale_ > 0 && inRows) {
        if (showTimeLines_) {
            bool nearStart = !startFixed_ && Near(x, startPixel_), nearStop = Near(x, stopPixel_);
            // When both lines are within reach, the start line is taken if it lies in the right
            // half of the area, and the stop line otherwise.
            if (nearStart && nearStop) {
                if (startPixel_ >= (left_ + right_) / 2)
                    dragStart_ = true;
                else
                    dragStop_ = true;
                return;
            }
            if (nearStart) {
                dragStart_ = true;
                return;
            }
            if (nearStop) {
                dragStop_ = true;
                return;
            }
        }
        // A start line alone and the end line: the nearer one is grabbed.
        const bool nearStart = showStartLine_ && !showTimeLines_ && !startFixed_ && Near(x, startPixel_);
        const bool nearEnd = showEndLine_ && Near(x, endPixel_);
        if (nearStart && (!nearEnd || std::abs(x - startPixel_) < std::abs(x - endPixel_))) {
            dragStart_ = true;
            return;
        }
        if (nearEnd) {
            dragEnd_ = true;
            return;
        }
    }
    // Unlike the time lines, chop lines are grabbed at any height and also on a plot without
    // scales.
    for (size_t i = 0; i < chops_.size(); ++i)
        if (Near(x, chops_[i].pixel)) {
            dragChop_ = static_cast<int>(i);
            return;
        }
    selecting_ = true;
    selX1_ = selX2_ = x;
    selY1_ = selY2_ = y;
    readout1_.clear();
    readout2_.clear();
    // The readout appears only when the client is wider than 200 pixels.
    if (clientW_ > 200 && ScalesSet()) readout1_ = ReadoutText(x, y);
    OverlayChanged();
}

void PlotModel::MouseMove(int, int x, int y) {
    // While no rectangle is being drawn, hovering reports the nearest curve, or -1 without scales.
    if (!selecting_ && OnMouseOver) OnMouseOver(this, ScalesSet() ? FindClosestSens(x, y) : -1);
    bool inRows = y > top_ && y < bottom_;
    if (selecting_) {
        readout2_ = (clientW_ > 200 && ScalesSet()) ? ReadoutText(x, y) : std::string();
        selX2_ = x;
        selY2_ = y;
        OverlayChanged();
    } else if (dragStart_) {
        // The start stays left of the stop line, or else of the end line.
        const bool stop = showTimeLines_, end = !stop && showEndLine_;
        // The start pixel runs from left_ + 1 to one pixel before its limit, and its time from
        // xMin_ to the limit's time.
        int px = std::min(std::max(x, left_ + 1), (stop ? stopPixel_ : end ? endPixel_ : right_) - 1);
        double t = std::min(std::max(PixelToX(px), xMin_), stop ? stopTime_ : end ? endTime_ : xMax_);
        SetStartTime(t);
        if (OnStartChange) OnStartChange(this, t);
    } else if (dragStop_) {
        // The stop line stays between the start line and the last usable pixel.
        int px = std::min(std::max(x, startPixel_ + 1), right_ - 1);
        double t = std::min(std::max(PixelToX(px), startTime_), xMax_);
        SetStopTime(t);
        if (OnStopChange) OnStopChange(this, t);
    } else if (dragEnd_) {
        // The end stays right of the stop line, or else of a start line alone.
        const bool stop = showTimeLines_, start = !stop && showStartLine_;
        int px = std::min(std::max(x, (stop ? stopPixel_ : start ? startPixel_ : left_) + 1), right_ - 1);
        double t = std::min(std::max(PixelToX(px), stop ? stopTime_ : start ? startTime_ : xMin_), xMax_);
        SetEndTime(t);
        if (OnEndChange) OnEndChange(this, t);
    } else if (dragChop_ >= 0 && dragChop_ < static_cast<int>(chops_.size())) {
        // A chop line can be grabbed while time lines are shown too, so its
        // drag is served before the cursor feedback of the time lines.
        size_t i = static_cast<size_t>(dragChop_);
        // Each chop stays kGrab pixels clear of its neighbours, so chops never cross and never
        // come close enough for one grab to reach two of them.
        int lo = i == 0 ? left_ : chops_[i - 1].pixel + kGrab;
        int hi = i + 1 == chops_.size() ? right_ : chops_[i + 1].pixel - kGrab;
        int px = std::min(std::max(x, lo), hi);
        chops_[i].pixel = px;
        chops_[i].time = PixelToX(px);
        OverlayChanged();
    } else {
        bool nearChop = false;
        for (const ChopLine& c : chops_)
            nearChop = nearChop || Near(x, c.pixel);
        // Without any shown lines or chops, the cursor is left as it is.
        if (GetStartLine() || showEndLine_) {
            bool nearLine = (GetStartLine() && !startFixed_ && Near(x, startPixel_)) ||
                            (showTimeLines_ && Near(x, stopPixel_)) ||
                            (showEndLine_ && Near(x, endPixel_)) || nearChop;
            SetCursorShape(inRows && nearLine ? PlotCursor::HResize : PlotCursor::Default);
        } else if (!chops_.empty()) {
            SetCursorShape(inRows && nearChop ? PlotCursor::HResize : PlotCursor::Default);
        }
    }
}

void PlotModel::MouseUp(PlotButton button, int, int, int) {
    // Only the left button ends drags and selection, and only the left button starts them.
    if (button != PlotButton::Left) return;
    selecting_ = false;
    dragStart_ = dragStop_ = dragEnd_ = false;
    dragChop_ = -1;
}

void PlotModel::DblClick(int x, int y) {
    int closest = ScalesSet() ? FindClosestSens(x, y) : -1;
    // The handler can refuse the double click by returning false. Otherwise the click toggles:
    // with no current curve the nearest one becomes current, and with one current it is cleared.
    if (OnDoubleClick && !OnDoubleClick(this, closest)) return;
    currCurve_ = currCurve_ == -1 ? closest : -1;
    RepaintNow();
}

int PlotModel::FindClosestSens(int x, int y) const {
    if (!HasData() || !ScalesSet()) return -1;
    if (kdPlot_) {
        // Kd mode compares squared pixel distances. bestD starts at 100, so only a record closer
        // than 10 pixels can be found.
        if (stride_ < bound::Slots) return -1;
        int best = -1;
        long long bestD = 100;
        for (int c = 0; c < count_; ++c) {
            int f = CurveFlags(c);
            if ((f & flag::Filtered) || !plotflag::IsBoundRecord(f) || CurvePoints(c) < 1) continue;
            double conc = CurveTimes(c)[plotslot::Conc];
            if (logPlot_ && !(conc > 0)) continue;
            double xv = logPlot_ ? std::log10(conc) : conc;
            long long dx = XToPixel(xv) - x;
            long long dy = YToPixel(CurveResponses(c)[plotslot::Conc]) - y;
            long long d = dx * dx + dy * dy;
            if (d < bestD) {
                bestD = d;
                best = c;
            }
        }
        return best;
    }
    // Sensorgram mode compares vertical distances in data units at the mouse time. lower_bound
    // needs each curve's times in ascending order. Curves without a point after the found one are
    // skipped, and when nothing qualifies the result is curve 0.
    double xv = PixelToX(x), yv = PixelToY(y);
    int best = 0;
    double bestD = std::numeric_limits<double>::infinity();
    for (int c = 0; c < count_; ++c) {
        int f = CurveFlags(c);
        if ((f & flag::Filtered) || plotflag::IsBoundRecord(f)) continue;
        int n = CurvePoints(c);
        const double* t = CurveTimes(c);
        const double* r = CurveResponses(c);
        // j is the first point whose time is not below the mouse time, and the estimate comes from
        // point j and the point after it.
        int j = static_cast<int>(std::lower_bound(t, t + n, xv) - t);
        if (j >= n - 1) continue;
        double span = t[j + 1] - t[j];
        double est = span != 0 ? r[j] + (r[j + 1] - r[j]) * (xv - t[j]) / span : r[j];
        double d = (est - yv) * (est - yv);
        if (d < bestD) {
            bestD = d;
            best = c;
        }
    }
    return best;
}

void PlotModel::FindClosestCurve() {
    if (!HasData()) return;
    // With no selection the first curve becomes current; otherwise the curve nearest the middle of
    // the selection rectangle does.
    if (selX1_ < 0 && selY1_ < 0) {
        SetCurve(0);
        return;
    }
    SetCurve(FindClosestSens((selX1_ + selX2_) / 2, (selY1_ + selY2_) / 2));
}

} // namespace corvella
