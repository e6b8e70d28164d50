// The window-free half of TPlot: what the plot shows, how data map to
// pixels, and how the mouse moves lines and picks curves. The widget adds
// painting and event plumbing on top; everything here can be driven and
// checked without a display.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace corvella {

class CurveSet;

// Colours as the rest of the program stores them: 0x00BBGGRR.
using PlotColor = uint32_t;

namespace plotcolor {
constexpr PlotColor White = 0xFFFFFF;
constexpr PlotColor Black = 0x000000;
constexpr PlotColor Red = 0x0000FF;
constexpr PlotColor Green = 0x00FF00;
constexpr PlotColor Blue = 0xFF0000;
constexpr PlotColor Grey = 0x808080;
constexpr PlotColor Silver = 0xC0C0C0;
} // namespace plotcolor

// Curve colour and shade target per colour index of the flag word.
extern const PlotColor kCurveColours[16];
extern const PlotColor kShadeTargets[16];

// Blend c1 towards c2 by t/256, channel by channel.
PlotColor ShadeColor(PlotColor c1, PlotColor c2, int t);

// Drawing options of Plot().
namespace plotopt {
constexpr unsigned Monochrome = 0x01;
constexpr unsigned Printer = 0x02;
constexpr unsigned Bitmap = 0x04;
constexpr unsigned ShowAll = 0x20;
} // namespace plotopt

// Symbol kinds; kind & 15 picks the shape, 16 and up are drawn open.
namespace symbol {
constexpr int Circle = 0;
constexpr int Diamond = 1;
constexpr int TriangleDown = 2;
constexpr int Square = 3;
constexpr int Cross = 4;
constexpr int Open = 16;
} // namespace symbol

struct PlotFont {
    std::string name = "Arial";
    int size = 8; // points
    PlotColor color = plotcolor::Black;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const PlotFont&) const = default;
};

// The graph properties a page keeps per stage and hands to its plots.
struct TGraphPropData {
    int32_t autoLineWidths = 1;
    int32_t axisLineWidth = 1;
    int32_t curveLineWidth = 1;
    uint8_t autoFont = 1;
    uint8_t autoScaleX = 1;
    uint8_t autoScaleY = 1;
    uint8_t logScale = 0;
    uint8_t showZeroLines = 1;
    double xMin = 0, xMax = 0;
    double yMin = 0, yMax = 0;
    PlotFont font;
    std::string xAxisTitle;
    std::string yAxisTitle;
    int32_t lineLabels = 0; // 0 none, 1 labels at the curve ends, 2 legend
};

struct LegendEntry {
    std::string text;
    int curve = -1; // curve the entry stands for
    int colour = 1; // colour index into kCurveColours
    int symbol = 0; // symbol kind drawn beside the entry in binding mode
};

struct ChopLine {
    double time = 0;
    int pixel = -1;
};

enum class PlotCursor { Default, HResize };

enum class PlotButton { Left, Right, Middle };

// Flag-word tests shared by scaling, drawing and hit testing.
namespace plotflag {
constexpr int KindMask = 0xC000;
constexpr int BoundKind = 0x4000;
constexpr int ShadedKind = 0xC000;
inline bool IsBoundRecord(int f) {
    return (f & KindMask) == BoundKind;
}
inline bool IsShaded(int f) {
    return (f & KindMask) == ShadedKind;
}
inline int Colour(int f) {
    return f & 0x0F;
}
inline int Group(int f) {
    return static_cast<int>(static_cast<uint32_t>(f) >> 16);
}
} // namespace plotflag

// Slots of a fitted bound record read by the plot.
namespace plotslot {
constexpr int Conc = 0;  // times: concentration; responses: mean response
constexpr int Site1 = 1; // times: KD1; responses: Rmax1
constexpr int LogConc = 3;
constexpr int Kd1Options = 4; // codes: bit 0 KD1 fitted
constexpr int Site2 = 6;      // times: KD2; responses: Rmax2; codes: bit 0 two sites
} // namespace plotslot

class PlotModel {
  public:
    PlotModel();
    virtual ~PlotModel() = default;
    PlotModel(const PlotModel&) = delete;
    PlotModel& operator=(const PlotModel&) = delete;

    // --- data binding ----------------------------------------------------
    // Binds the arrays of a curve set: curve c's points start at c * stride
    // in responses, codes and times. Nothing is copied; the caller keeps the
    // arrays alive until it binds others or calls DetachData().
    void SetDataPtrs(int count, const double* responses, const int* source, const int* points,
                     int* flags, const int* codes, const double* times, int stride);
    // The whole of a curve set, optionally drawn through a flag array of
    // the caller's own (result plots keep one per plot).
    void SetDataPtrs(CurveSet* set, int* flags = nullptr);
    void DetachData();
    bool HasData() const { return responses_ != nullptr && times_ != nullptr; }
    int CurveCount() const { return HasData() ? count_ : 0; }

    // --- display state ---------------------------------------------------
    void SetTitle(const std::string& t);
    const std::string& GetTitle() const { return title_; }
    void SetShowTitle(bool on);
    bool GetShowTitle() const { return showTitle_; }
    void SetShowPoints(bool on);
    bool GetShowPoints() const { return showPoints_; }
    void SetShowLines(bool on);
    bool GetShowLines() const { return showLines_; }
    void SetEndLine(bool on);
    bool GetEndLine() const { return showEndLine_; }
    void SetShowLegend(bool on);
    bool GetShowLegend() const { return showLegend_; }
    void SetShowLabels(bool on);
    bool GetShowLabels() const { return showLabels_; }
    void SetTimeLines(bool on);
    bool GetTimeLines() const { return showTimeLines_; }
    // The start line without its stop line: an injection's start beside its
    // end line. A fixed start line is drawn but cannot be grabbed.
    void SetStartLine(bool on);
    bool GetStartLine() const { return showStartLine_ || showTimeLines_; }
    void SetStartFixed(bool on) { startFixed_ = on; }
    bool GetStartFixed() const { return startFixed_; }
    // Fixed marks across the plot at these x values (a titration's
    // injection starts and ends): dotted grey lines that cannot be grabbed.
    void SetMarks(std::vector<double> xs);
    const std::vector<double>& GetMarks() const { return marks_; }
    void SetAllPoints(bool on);
    bool GetAllPoints() const { return allPoints_; }
    void SetBlanked(bool on);
    bool GetBlanked() const { return blanked_; }
    void SetLogPlot(bool on);
    bool GetLogPlot() const { return logPlot_; }
    void SetKdPlot(bool on);
    bool GetKdPlot() const { return kdPlot_; }
    void SetCanSelect(bool on);
    bool GetCanSelect() const { return canSelect_; }
    void SetSelected(bool on);
    bool GetSelected() const { return selected_; }
    void SetShowZeroLines(bool on);
    bool GetShowZeroLines() const { return showZeroLines_; }
    // Show-all: automatic ranges include filtered curves until the next drawing ends.
    void SetShowAll(bool on) { showAll_ = on; }
    bool GetShowAll() const { return showAll_; }

    void SetAutoFont(bool on);
    bool GetAutoFont() const { return autoFont_; }
    void SetAutoLineWidths(bool on);
    bool GetAutoLineWidths() const { return autoLineWidths_; }
    void SetAxisLineWidth(int w);
    int GetAxisLineWidth() const { return axisLineWidth_; }
    void SetCurveLineWidth(int w);
    int GetCurveLineWidth() const { return curveLineWidth_; }
    void SetFont(const PlotFont& f);
    const PlotFont& GetFont() const { return font_; }
    void SetXAxisTitle(const std::string& t);
    const std::string& GetXAxisTitle() const { return xAxisTitle_; }
    void SetYAxisTitle(const std::string& t);
    const std::string& GetYAxisTitle() const { return yAxisTitle_; }

    void SetProperties(const TGraphPropData& p);
    void GetProperties(TGraphPropData& p) const;

    // Legend entries double as line labels; curve names title a current curve.
    void AddLegend(const std::string& text, int curve, int colour, int symbolKind);
    const std::vector<LegendEntry>& GetLegend() const { return legend_; }
    void AddCurveName(const std::string& name);
    void SetCurveNames(std::vector<std::string> names);
    const std::vector<std::string>& GetCurveNames() const { return curveNames_; }
    void ClearLegend();

    void ClearFlags();

    // --- scales ----------------------------------------------------------
    void SetScaleX(double min, double max);
    void SetScaleY(double min, double max);
    void GetScale(double& xmin, double& xmax, double& ymin, double& ymax) const;
    bool GetAutoScaleX() const { return autoX_; }
    bool GetAutoScaleY() const { return autoY_; }
    void SetZoomed(bool on);
    bool GetZoomed() const { return !(autoX_ && autoY_); }
    bool GetZoomable() const;

    // --- current curve ---------------------------------------------------
    void SetCurve(int n);
    int GetCurve() const { return currCurve_; }
    void SetOriginal(int o);
    int GetOriginal() const;

    // --- lines -----------------------------------------------------------
    void SetStartTime(double t);
    void SetStopTime(double t);
    void SetEndTime(double t);
    double GetStartTime() const { return startTime_; }
    double GetStopTime() const { return stopTime_; }
    double GetEndTime() const { return endTime_; }
    int GetStartPixel() const { return startPixel_; }
    int GetStopPixel() const { return stopPixel_; }
    int GetEndPixel() const { return endPixel_; }
    void SetNumChop(int n);
    int GetNumChop() const { return static_cast<int>(chops_.size()); }
    ChopLine& GetChopData(int i) { return chops_.at(static_cast<size_t>(i)); }
    const ChopLine& GetChopData(int i) const { return chops_.at(static_cast<size_t>(i)); }

    // --- selection -------------------------------------------------------
    // Corners in data units (0 while the scale is not set or nothing is selected).
    double GetSelX1() const;
    double GetSelY1() const;
    double GetSelX2() const;
    double GetSelY2() const;
    int SelPixelX1() const { return selX1_; }
    int SelPixelY1() const { return selY1_; }
    int SelPixelX2() const { return selX2_; }
    int SelPixelY2() const { return selY2_; }
    bool IsSelecting() const { return selecting_; }
    const std::string& ReadoutLine1() const { return readout1_; }
    const std::string& ReadoutLine2() const { return readout2_; }

    // --- mouse -----------------------------------------------------------
    void MouseDown(PlotButton button, int shift, int x, int y);
    void MouseMove(int shift, int x, int y);
    void MouseUp(PlotButton button, int shift, int x, int y);
    // x, y: the cursor in client coordinates at the time of the double click.
    void DblClick(int x, int y);
    int FindClosestSens(int x, int y) const;
    void FindClosestCurve();
    PlotCursor GetCursor() const { return cursor_; }
    bool IsDraggingStart() const { return dragStart_; }
    bool IsDraggingStop() const { return dragStop_; }
    bool IsDraggingEnd() const { return dragEnd_; }
    int DraggedChop() const { return dragChop_; }
    // Forget the rectangle, the drags and the read-outs (a full repaint does this).
    void ClearTransient();

    // --- events ----------------------------------------------------------
    std::function<void(PlotModel* sender, int oldCurve, int newCurve)> OnCurveChange;
    std::function<void(PlotModel* sender, double t)> OnStartChange;
    std::function<void(PlotModel* sender, double t)> OnStopChange;
    std::function<void(PlotModel* sender, double t)> OnEndChange;
    std::function<void(PlotModel* sender, int closest)> OnMouseOver;
    std::function<bool(PlotModel* sender, int closest)> OnDoubleClick;
    std::function<void(PlotModel* sender)> OnSelect;

    // --- scaling (used by the renderer; public so it can be checked) -----
    // Automatic ranges and tick steps for a drawing of the given size;
    // false when there is nothing to draw.
    bool ComputeRanges(int drawWidth, int drawHeight);
    double XStep() const { return xStep_; }
    double YStep() const { return yStep_; }
    static double TickStep(double span, double upper, double lower);
    // Tick values from ceil(min/step)*step up to max, near-zero snapped to 0.
    static std::vector<double> Ticks(double min, double max, double step);
    // Plot area from the drawing rectangle and the text metrics of its font:
    // h = height of "0", widestYLabel = widest Y tick label. Sets the Y scale.
    void LayoutArea(int left, int top, int width, int height, int h, int widestYLabel);
    // Sets the X scale, keeping a label column of the given width free at the right.
    void SetLabelColumn(int n);
    void ClearScales();
    int AreaLeft() const { return left_; }
    int AreaTop() const { return top_; }
    int AreaRight() const { return right_; }
    int AreaBottom() const { return bottom_; }
    int LabelColumn() const { return labelColumn_; }
    double XScale() const { return xScale_; }
    double YScale() const { return yScale_; }

    int XToPixel(double x) const;
    int YToPixel(double y) const;
    double PixelToX(int px) const;
    double PixelToY(int py) const;

    // Thinning step for a curve of n points in the current plot area.
    int ThinStep(int n) const;
    // Height at which a curve's line label sits (data units).
    double LabelValue(int curve) const;
    // One- or two-site binding curve of a fitted record at concentration x.
    double BindingValue(int record, double x) const;
    bool IsKd1Fitted(int record) const;
    bool IsTwoSite(int record) const;
    // Whether the curve takes part in ranges (filtered only with show-all).
    bool IsVisible(int c) const;

    // Raw access for drawing.
    const double* CurveTimes(int c) const;
    const double* CurveResponses(int c) const;
    const int* CurveCodes(int c) const;
    int CurvePoints(int c) const;
    int CurveFlags(int c) const { return flags_ ? flags_[c] : 1; }
    int CurveSource(int c) const { return source_ ? source_[c] : c; }
    int* FlagArray() { return flags_; }
    int Stride() const { return stride_; }

    // Lines: pixel of a time with the rounding of the line drawing.
    int LinePixel(double t) const;
    // Stores the pixels of all lines for the current scale (after drawing).
    void UpdateLinePixels();

    // Size of the control (the read-out needs it).
    void SetClientSize(int w, int h) {
        clientW_ = w;
        clientH_ = h;
    }
    int ClientWidth() const { return clientW_; }
    int ClientHeight() const { return clientH_; }

  protected:
    // Hooks for the widget. The model stays usable without them.
    virtual void Invalidate() {}
    virtual void RepaintNow() { Invalidate(); }
    // Moving lines, the rectangle or the read-out changed: redraw overlays only.
    virtual void OverlayChanged() {}
    virtual void CursorChanged(PlotCursor) {}
    // Text for the coordinate read-out.
    virtual std::string ReadoutText(int x, int y) const;

    std::string title_;
    bool showTitle_ = true;
    bool showPoints_ = false;
    bool showLines_ = true;
    bool showEndLine_ = false;
    bool showLegend_ = false;
    bool showLabels_ = false;
    bool showTimeLines_ = false;
    bool showStartLine_ = false;
    std::vector<double> marks_;
    bool startFixed_ = false;
    bool allPoints_ = false;
    bool blanked_ = false;
    bool logPlot_ = false;
    bool kdPlot_ = false;
    bool canSelect_ = false;
    bool selected_ = false;
    bool showAll_ = false;
    bool showZeroLines_ = true;
    bool autoFont_ = true;
    bool autoLineWidths_ = true;
    int axisLineWidth_ = 1;
    int curveLineWidth_ = 1;
    PlotFont font_;
    std::string xAxisTitle_, yAxisTitle_;
    std::vector<LegendEntry> legend_;
    std::vector<std::string> curveNames_;
    std::vector<ChopLine> chops_;

    int currCurve_ = -1;
    double startTime_ = 0, stopTime_ = 0, endTime_ = 0;
    int startPixel_ = -1, stopPixel_ = -1, endPixel_ = -1;

    bool autoX_ = true, autoY_ = true;
    double xMin_ = 0, xMax_ = 0, yMin_ = 0, yMax_ = 0;
    double xStep_ = 0, yStep_ = 0;
    int left_ = 0, top_ = 0, right_ = 0, bottom_ = 0, labelColumn_ = 0;
    double xScale_ = 0, yScale_ = 0;

    int selX1_ = -1, selY1_ = -1, selX2_ = -1, selY2_ = -1;
    bool selecting_ = false;
    bool dragStart_ = false, dragStop_ = false, dragEnd_ = false;
    int dragChop_ = -1;
    std::string readout1_, readout2_;
    PlotCursor cursor_ = PlotCursor::Default;
    int clientW_ = 0, clientH_ = 0;

  private:
    size_t Offset(int c) const { return static_cast<size_t>(c) * static_cast<size_t>(stride_); }
    bool InSet(int c) const;
    bool ScalesSet() const { return xScale_ != 0 && yScale_ != 0; }
    void SetCursorShape(PlotCursor c);
    void MakeCurrent(int n);
    void ClampedSelection(int& x1, int& y1, int& x2, int& y2) const;

    int count_ = 0;
    int stride_ = 0;
    const double* responses_ = nullptr;
    const double* times_ = nullptr;
    const int* source_ = nullptr;
    const int* points_ = nullptr;
    int* flags_ = nullptr;
    const int* codes_ = nullptr;
    // A bound curve set: its curves may lie anywhere (a stage can show
    // another's), so each is found through the set.
    const CurveSet* set_ = nullptr;
};

} // namespace corvella
