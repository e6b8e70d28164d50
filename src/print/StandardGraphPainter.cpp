/*
 * Draws the solvent standard graph with a QPainter. PaintStandardGraph takes an already laid-out
 * StandardGraph in its own pixels. It draws the axes, tick labels and reference triangles, then
 * for each series its clipped fitted line, its markers and a legend entry to the right of the
 * plot. DrawStandardGraph lays the graph out at screen size for a page rectangle and restores the
 * standards' screen coordinates that the layout overwrote. It then scales the painter by
 * pixelsPerInch / 96, paints, and adds a title under the axis.
 */
#include "print/StandardGraphPainter.h"

#include "pipeline/StandardGraph.h"
#include "plot/QtColour.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <array>
#include <cmath>

namespace corvella {

namespace {

// Graph layouts are in 96 dpi screen pixels, and page drawing scales from this.
constexpr double kScreenDpi = 96.0;

QColor ColourOf(uint32_t c, bool colour) {
    return colour ? ToQColor(c) : QColor(Qt::black);
}

QString TickText(double v) {
    return QString::number(v, 'g', 5);
}

void DrawMarker(QPainter& p, const MarkerGeometry& m, const QColor& pen) {
    p.setPen(QPen(pen, 1));
    // Open markers are filled white, so they cover the line drawn before them.
    p.setBrush(m.filledWithPen ? QBrush(pen) : QBrush(Qt::white));
    QPolygon poly;
    for (const GraphPoint& pt : m.points)
        poly << QPoint(pt.x, pt.y);
    switch (m.kind) {
    case MarkerKind::Circle:
        p.drawEllipse(
            QRect(QPoint(m.points[0].x, m.points[0].y), QPoint(m.points[1].x, m.points[1].y)));
        break;
    case MarkerKind::Square:
        p.drawRect(
            QRect(QPoint(m.points[0].x, m.points[0].y), QPoint(m.points[1].x, m.points[1].y)));
        break;
    case MarkerKind::Diamond:
    case MarkerKind::TriangleDown:
        p.drawPolygon(poly);
        break;
    case MarkerKind::Plus:
        p.drawLine(poly[0], poly[1]);
        p.drawLine(poly[2], poly[3]);
        break;
    }
}

} // namespace

void PaintStandardGraph(QPainter& p, const StandardGraph& g, bool colour) {
    if (!g.shown) return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    QFont font("Arial");
    // Points as the screen shows them, in the graph's pixels.
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(g.fontSize * kScreenDpi / 72))));
    p.setFont(font);
    const QFontMetrics fm = p.fontMetrics();
    // Tick length follows the font: a 16 px high font gives 4 px, and the length is never below 2.
    const int tick = std::max(2, fm.height() / 4);

    // Axes and ticks in black.
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(g.left, g.bottom, g.right, g.bottom);
    p.drawLine(g.left, g.top, g.left, g.bottom);
    // The start lies far to the left, so the first label is always drawn.
    int lastRight = g.left - 1000000;
    for (const StandardGraph::Tick& t : g.xTicks) {
        p.drawLine(t.pixel, g.bottom, t.pixel, g.bottom + tick);
        const QString s = TickText(t.value);
        const int w = fm.horizontalAdvance(s);
        const int x = t.pixel - w / 2;
        // Labels that would run into the one before are left out.
        if (x <= lastRight + fm.horizontalAdvance('0')) continue;
        p.drawText(x, g.bottom + tick + fm.ascent(), s);
        lastRight = x + w;
    }
    for (const StandardGraph::Tick& t : g.yTicks) {
        p.drawLine(g.left - tick, t.pixel, g.left, t.pixel);
        const QString s = TickText(t.value);
        // Y labels are right-aligned 2 px left of the tick and centred on it by half the ascent.
        p.drawText(g.left - tick - fm.horizontalAdvance(s) - 2, t.pixel + fm.ascent() / 2, s);
    }

    // The samples' reference responses: triangles standing on the axis.
    const int h = g.markerHalf;
    for (const StandardGraph::ReferenceMarker& r : g.references) {
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(r.filled ? QBrush(QColor(192, 192, 192)) : QBrush(Qt::white));
        p.drawPolygon(QPolygon({QPoint(r.at.x - h, r.at.y), QPoint(r.at.x + h, r.at.y),
                                QPoint(r.at.x, r.at.y - 2 * h)}));
    }

    // Per flow cell: fitted line, standards, legend entry at the right.
    int entry = 0;
    for (const StandardGraph::Series& s : g.series) {
        const QColor c = ColourOf(s.colour, colour);
        if (s.line.size() >= 2) {
            QPolygon line;
            for (const GraphPoint& pt : s.line)
                line << QPoint(pt.x, pt.y);
            p.save();
            // Only the fitted line is clipped to the plot area; markers and legend entries may lie
            // outside it.
            p.setClipRect(QRect(QPoint(g.left, g.top), QPoint(g.right, g.bottom)));
            p.setPen(QPen(c, 1));
            p.setBrush(Qt::NoBrush);
            p.drawPolyline(line);
            p.restore();
        }
        for (const StandardGraph::StandardMarker& m : s.markers)
            DrawMarker(p, MarkerShape(m.shape, m.at.x, m.at.y, h), c);
        // Legend entries stack one font height apart from the top: the third sits at top + 2.5
        // heights.
        const int y = g.top + entry * fm.height() + fm.height() / 2;
        const int x = g.right + fm.horizontalAdvance('0');
        // The legend marker's shape is chosen by flow cell (flowCell - 1), so without colour the
        // cells stay apart by shape.
        DrawMarker(p, MarkerShape(s.flowCell - 1, x + h, y, h), c);
        p.setPen(c);
        p.drawText(x + 2 * h + fm.horizontalAdvance('0') / 2, y + fm.ascent() / 2,
                   QString("Fc%1").arg(s.flowCell));
        ++entry;
    }
    p.restore();
}

void DrawStandardGraph(QPainter& p, Workspace& ws, const QRect& rect, int pixelsPerInch,
                       bool colour) {
    // An empty rectangle or a non-positive resolution draws nothing.
    if (rect.width() <= 0 || rect.height() <= 0 || pixelsPerInch <= 0) return;
    // At 300 dpi the zoom is 3.125, so a 600 px wide cell is laid out at 192 screen pixels.
    const double zoom = pixelsPerInch / kScreenDpi;
    RunData& d = ws.data;
    // Laying out stores each drawn standard's coordinates for the mouse;
    // those of the window's graph stay.
    std::array<std::vector<int>, 5> screens;
    // screens has five slots, indexed like d.standards, and is filled before Layout overwrites the
    // coordinates.
    for (size_t f = 0; f < d.standards.size(); ++f)
        for (const StandardRecord& r : d.standards[f])
            screens[f].push_back(r.screen);
    StandardGraph g;
    g.Layout(ws, std::max(1, static_cast<int>(rect.width() / zoom)),
             std::max(1, static_cast<int>(rect.height() / zoom)));
    for (size_t f = 0; f < d.standards.size(); ++f)
        for (size_t k = 0; k < d.standards[f].size() && k < screens[f].size(); ++k)
            d.standards[f][k].screen = screens[f][k];
    p.save();
    p.translate(rect.left(), rect.top());
    p.scale(zoom, zoom);
    PaintStandardGraph(p, g, colour);
    // On paper the graph stands among the result plots: it says what it is,
    // under its axis (the cell leaves room below the drawing).
    if (g.shown) {
        QFont font("Arial");
        font.setPixelSize(std::max(1, static_cast<int>(std::lround(g.fontSize * kScreenDpi / 72))));
        p.setFont(font);
        p.setPen(Qt::black);
        const QFontMetrics fm = p.fontMetrics();
        const QString title = "DMSO standard curve";
        const int tick = std::max(2, fm.height() / 4);
        // The title sits below the tick labels: tick length, plus one line height, plus a
        // quarter-line gap.
        p.drawText((g.left + g.right - fm.horizontalAdvance(title)) / 2,
                   g.bottom + tick + fm.height() + fm.height() / 4 + fm.ascent(), title);
    }
    p.restore();
}

} // namespace corvella
