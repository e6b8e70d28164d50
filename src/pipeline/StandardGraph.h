// The standard graph of the Dmso page without a window: given a pixel size
// it lays out the ranges, ticks, fitted lines and markers of the solvent
// standards and the reference responses of the samples, and answers the
// mouse (hover hint, double click to leave a standard out of the fit).
// The window and the report draw what it computes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Pipeline.h"

namespace corvella {

struct GraphPoint {
    int x = 0, y = 0;
};

// Marker shapes: k mod 5 picks circle, diamond, triangle pointing down,
// square or plus; shapes 5-9 are filled with the pen colour, 0-4 with white.
enum class MarkerKind { Circle, Diamond, TriangleDown, Square, Plus };
struct MarkerGeometry {
    MarkerKind kind = MarkerKind::Circle;
    bool filledWithPen = false;
    // Circle and square: the bounding box (two corners). Diamond and
    // triangle: the polygon. Plus: two segments (four points).
    std::vector<GraphPoint> points;
};
MarkerGeometry MarkerShape(int shape, int cx, int cy, int half);

class StandardGraph {
  public:
    struct StandardMarker {
        GraphPoint at;
        int shape = 0;
        int flowCell = 0;
        int index = 0; // position in the flow cell's list (and in list 0)
    };
    struct Series {
        int flowCell = 0;
        uint32_t colour = 0; // 0x00BBGGRR
        std::vector<GraphPoint> line; // empty without a fitted line
        std::vector<StandardMarker> markers;
    };
    struct ReferenceMarker {
        GraphPoint at;
        bool filled = false; // silver: its curve is highlighted
        int injection = 0;
        int curve = -1;
    };
    struct Tick {
        double value = 0;
        int pixel = 0;
    };

    // Lays the graph out for width x height pixels and stores each drawn
    // standard's screen coordinate in its record (x in list 0, y in the
    // flow cell's list). Nothing is laid out while the correction is off.
    void Layout(Workspace& ws, int width, int height);

    // Hover: updates the highlight bits and the hint. True when any
    // highlight changed (the markers must be drawn again).
    bool MouseMove(Workspace& ws, int x, int y);

    // Double click: every highlighted standard of the shown flow cells is
    // left out of the fit, or taken back in. True when any changed; the
    // pipeline has then re-run from stage 6.
    bool DoubleClick(Pipeline& p);

    // Results of Layout.
    bool shown = false;     // the correction is on (otherwise the graph is white)
    bool hasRange = false;  // there was something to scale to
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    double xStep = 0, yStep = 0;
    std::vector<Tick> xTicks, yTicks;
    int fontSize = 6;
    int left = 0, top = 0, right = 0, bottom = 0; // plotting area
    std::vector<Series> series;
    std::vector<ReferenceMarker> references;
    int markerHalf = 3;

    // Hover state.
    std::string hint;
    bool hintShown = false;

    // Tick step for a range, by the rules of each axis and the pixel size.
    static double XStep(double range, int widthPixels);
    static double YStep(double range, int heightPixels);

    int ToX(double x) const;
    int ToY(double y) const;

  private:
    int width_ = 0, height_ = 0;
};

// Flow cell colours of the graph, 1..4: red, green, blue, magenta.
uint32_t StandardColour(int flowCell);

} // namespace corvella
