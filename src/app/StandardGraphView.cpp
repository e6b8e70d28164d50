/*
 * Paints the solvent-standard graph that StandardGraph lays out, and passes the mouse on to it.
 * Draw first has the graph lay itself out for the canvas size. It then draws the axes with their
 * ticks, the samples' reference triangles, each series' line and markers, and a legend to the
 * right of the plot. paintEvent calls Draw in colour for the screen. Mouse moves and double clicks
 * reach the graph through the form's Guard, and its answers decide the tooltip, a repaint with the
 * output plot redrawn, or a switch to the Dmso page.
 */
#include "StandardGraphView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "TMainForm.h"
#include "plot/QtColour.h"

namespace corvella {

StandardGraphView::StandardGraphView(TMainForm* form, QWidget* parent)
    : QWidget(parent), form_(form) {
    setObjectName("StandardGraph");
    setAccessibleName("Solvent standards");
    setAccessibleDescription("StandardGraph");
    setMouseTracking(true);
    setMinimumSize(160, 100);
    setAutoFillBackground(false);
}

namespace {

QPoint Pt(const GraphPoint& g) {
    return {g.x, g.y};
}

// Draws one marker from the geometry MarkerShape returns, filled with the pen colour or with white
// as that geometry says. A circle or square fills the box between its two corner points, a diamond
// or triangle is a polygon through all its points, and a plus is two strokes.
void DrawMarker(QPainter& p, int shape, int cx, int cy, int half, const QColor& pen) {
    const MarkerGeometry m = MarkerShape(shape, cx, cy, half);
    p.setPen(QPen(pen, 1));
    p.setBrush(m.filledWithPen ? pen : QColor(Qt::white));
    switch (m.kind) {
    case MarkerKind::Circle:
        p.drawEllipse(QRect(Pt(m.points[0]), Pt(m.points[1])));
        break;
    case MarkerKind::Square:
        p.drawRect(QRect(Pt(m.points[0]), Pt(m.points[1])));
        break;
    case MarkerKind::Diamond:
    case MarkerKind::TriangleDown: {
        QPolygon poly;
        for (const GraphPoint& g : m.points)
            poly << Pt(g);
        p.drawPolygon(poly);
        break;
    }
    case MarkerKind::Plus:
        // A plus needs four points, two per stroke; with fewer points nothing is drawn.
        if (m.points.size() >= 4) {
            p.drawLine(Pt(m.points[0]), Pt(m.points[1]));
            p.drawLine(Pt(m.points[2]), Pt(m.points[3]));
        }
        break;
    }
}

QString Number(double v) {
    // Four significant digits, so 0.123456 shows as 0.1235.
    return QString::number(v, 'g', 4);
}

} // namespace

void StandardGraphView::Draw(QPainter& p, StandardGraph& g, Workspace& ws, int width, int height,
                             bool colour) {
    p.fillRect(0, 0, width, height, Qt::white);
    // Layout runs before the shown test, so even a hidden graph gets a fresh layout for this size
    // over a white canvas.
    g.Layout(ws, width, height);
    if (!g.shown) return;
    // The labels' size is in points, as the report draws them.
    QFont f("Arial");
    // At least one point, so a zero or negative font size from the graph never reaches
    // setPointSize.
    f.setPointSize(std::max(1, g.fontSize));
    p.setFont(f);
    const QFontMetrics fm(f);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(Qt::NoBrush);
    p.drawLine(g.left, g.bottom, g.right, g.bottom);
    p.drawLine(g.left, g.top, g.left, g.bottom);
    for (const auto& t : g.xTicks) {
        p.drawLine(t.pixel, g.bottom, t.pixel, g.bottom + 4);
        const QString s = Number(t.value);
        // Each x label is centred under its tick, with its top 5 pixels below the axis.
        p.drawText(t.pixel - fm.horizontalAdvance(s) / 2, g.bottom + 5 + fm.ascent(), s);
    }
    for (const auto& t : g.yTicks) {
        p.drawLine(g.left - 4, t.pixel, g.left, t.pixel);
        const QString s = Number(t.value);
        // Each y label ends 6 pixels left of the axis and is centred on its tick by half the
        // ascent.
        p.drawText(g.left - 6 - fm.horizontalAdvance(s), t.pixel + fm.ascent() / 2, s);
    }
    // Reference responses of the samples, as triangles on the bottom axis.
    for (const auto& r : g.references) {
        QPolygon tri;
        const int h = g.markerHalf;
        // An upward triangle, 2 * markerHalf wide and high, centred on the reference point.
        tri << QPoint(r.at.x - h, r.at.y + h) << QPoint(r.at.x + h, r.at.y + h)
            << QPoint(r.at.x, r.at.y - h);
        p.setPen(Qt::black);
        p.setBrush(r.filled ? QColor(192, 192, 192) : QColor(Qt::white));
        p.drawPolygon(tri);
    }
    // Legend rows start one line height below the top of the plot and step down one line height
    // per series.
    int legendY = g.top + fm.height();
    for (const auto& s : g.series) {
        // When colour is false, every series is drawn in black.
        const QColor c = colour ? ToQColor(s.colour) : QColor(Qt::black);
        // A line needs at least two points; each segment joins neighbouring points.
        if (s.line.size() > 1) {
            p.setPen(QPen(c, 1));
            for (size_t i = 1; i < s.line.size(); ++i)
                p.drawLine(Pt(s.line[i - 1]), Pt(s.line[i]));
        }
        for (const auto& m : s.markers)
            DrawMarker(p, m.shape, m.at.x, m.at.y, g.markerHalf, c);
        // Legend on the right: the marker and "Fc n".
        const int lx = g.right + 6;
        // The legend marker uses shape flowCell - 1, so flow cell 1 shows shape 0, and it sits
        // half an ascent above the text baseline.
        DrawMarker(p, s.flowCell - 1, lx + g.markerHalf, legendY - fm.ascent() / 2, g.markerHalf,
                   c);
        p.setPen(c);
        p.drawText(lx + 2 * g.markerHalf + 4, legendY, QString("Fc%1").arg(s.flowCell));
        legendY += fm.height();
    }
}

void StandardGraphView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    Draw(p, graph_, form_->workspace(), width(), height(), true);
}

void StandardGraphView::mouseMoveEvent(QMouseEvent* e) {
    const QPoint pos = e->position().toPoint();
    bool changed = false;
    // If MouseMove throws, Guard catches the exception before the assignment, so changed stays
    // false.
    form_->Guard([&] { changed = graph_.MouseMove(form_->workspace(), pos.x(), pos.y()); });
    // The tooltip follows the graph's hint on every move and is hidden whenever there is no hint.
    if (graph_.hintShown && !graph_.hint.empty())
        QToolTip::showText(e->globalPosition().toPoint(), QString::fromStdString(graph_.hint),
                           this);
    else
        QToolTip::hideText();
    // Only a reported change repaints this view and has the form redraw its output plot.
    if (changed) {
        update();
        form_->RedrawOutputPlot();
    }
}

void StandardGraphView::mouseDoubleClickEvent(QMouseEvent*) {
    form_->Guard([&] {
        // A double click that the graph accepts takes the user to the Dmso page.
        if (graph_.DoubleClick(form_->pipeline())) form_->ShowPage(PageDmso);
    });
    // Repaints whatever the double click changed, whether or not the page switched.
    update();
}

} // namespace corvella
