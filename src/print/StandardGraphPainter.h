// Drawing of the solvent standard graph (the Dmso page's graph) on any
// QPainter, from the layout the core computes: axes and ticks, the samples'
// reference responses as triangles on the bottom axis, and per flow cell its
// fitted line, its standards as markers and a legend entry.
#pragma once

#include <QRect>

class QPainter;

namespace corvella {

class StandardGraph;
class Workspace;

// Draws a laid-out graph in its own pixel coordinates (0, 0 at the top
// left of the graph). Without colour everything is black; the flow cells
// keep their marker shapes apart.
void PaintStandardGraph(QPainter& canvas, const StandardGraph& graph, bool colour);

// The graph of the workspace in a rectangle of a page of `pixelsPerInch`:
// laid out at screen size and drawn magnified, so its lines come out
// thicker and its font scaled to the page. The standards keep the screen
// coordinates the window's graph gave them.
void DrawStandardGraph(QPainter& canvas, Workspace& ws, const QRect& rect, int pixelsPerInch,
                       bool colour);

} // namespace corvella
