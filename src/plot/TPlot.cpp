/*
 * Puts a plot model on the screen as a Qt widget. Paint() draws the whole plot once into an
 * off-screen image, and every paint event copies that image and draws the overlay over it: the
 * moving lines, the selection rectangle and the read-out. Invalidate() and RepaintNow() mark the
 * image stale so it is rebuilt. OverlayChanged() only schedules a paint, so the kept image is
 * reused. Qt's mouse events are turned into the model's button, modifier and position calls, and
 * RenderImage() draws a separate white image for copies, leaving the screen buffer alone.
 */
#include "plot/TPlot.h"

#include "plot/QtColour.h"

#include <QApplication>
#include <QClipboard>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace corvella {

namespace {

// Every button other than right or middle, including the extra buttons and none, is reported to
// the model as the left button.
PlotButton ButtonOf(Qt::MouseButton b) {
    switch (b) {
    case Qt::RightButton:
        return PlotButton::Right;
    case Qt::MiddleButton:
        return PlotButton::Middle;
    default:
        return PlotButton::Left;
    }
}

// The model receives Qt's keyboard modifier bits unchanged, as an int.
int ShiftOf(const QMouseEvent* e) {
    return static_cast<int>(e->modifiers());
}

} // namespace

// The buffer covers every pixel, so Qt need not clear the background first. Mouse tracking
// delivers mouseMoveEvent without a pressed button, so the model also sees plain hover moves.
TPlot::TPlot(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
}

// Only marks the buffer stale and queues a paint; the rebuild happens in the next paintEvent.
void TPlot::Invalidate() {
    dirty_ = true;
    update();
}

// A hidden widget cannot be repainted at once, so it gets a queued update instead; dirty_ makes
// either path rebuild the buffer.
void TPlot::RepaintNow() {
    dirty_ = true;
    if (isVisible())
        repaint();
    else
        update();
}

// dirty_ stays false on purpose: the buffer is still right, and paintEvent only draws the overlay
// again on top of it.
void TPlot::OverlayChanged() {
    update();
}

void TPlot::CursorChanged(PlotCursor c) {
    if (c == PlotCursor::HResize)
        setCursor(Qt::SizeHorCursor);
    else
        unsetCursor();
}

// kLinesAsOverlay keeps the moving lines out of this buffer, so they can move without a full
// redraw. The image is sized in device pixels and is at least 1x1, so a widget of zero size still
// yields a valid image; a 400-pixel-wide widget at ratio 1.5 gives 600 image pixels.
void TPlot::Paint() {
    ClearTransient();
    SetClientSize(width(), height());
    // Drawn at the screen's own pixel density, in the widget's coordinates.
    const qreal dpr = devicePixelRatioF();
    QImage img(std::max(qRound(width() * dpr), 1), std::max(qRound(height() * dpr), 1),
               QImage::Format_RGB32);
    img.setDevicePixelRatio(dpr);
    // Dots per inch divided by 0.0254 (metres per inch) gives dots per metre, so point-sized fonts
    // come out as they would on the widget itself.
    img.setDotsPerMeterX(qRound(logicalDpiX() / 0.0254));
    img.setDotsPerMeterY(qRound(logicalDpiY() / 0.0254));
    img.fill(Qt::white);
    QPainter p(&img);
    // A one-pixel frame just inside the edge: blue while the plot is selected, white (invisible on
    // the fill) otherwise.
    p.setPen(QPen(ToQColor(GetSelected() ? plotcolor::Blue : plotcolor::White), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(0, 0, width() - 1, height() - 1);
    plotted_ = false;
    if (HasData() && !GetBlanked() && CurveCount() > 0) {
        Plot(p, 0, 0, width(), height(), kLinesAsOverlay);
        // The moving lines need an x scale to be placed, so the overlay draws them only when
        // plotting produced one.
        plotted_ = XScale() != 0;
    } else {
        ClearScales();
    }
    p.end();
    buffer_ = img;
    dirty_ = false;
}

// A negative pixel means the line has no place on the plot and is skipped. Each line runs
// vertically across the plot area, from its bottom to its top.
void TPlot::DrawLines(QPainter& p) {
    auto line = [&](int px, PlotColor c) {
        if (px < 0) return;
        p.setPen(QPen(ToQColor(c), 1));
        p.drawLine(px, AreaBottom(), px, AreaTop());
    };
    if (GetEndLine()) line(GetEndPixel(), plotcolor::Blue);
    if (GetStartLine()) line(GetStartPixel(), plotcolor::Green);
    if (GetTimeLines()) line(GetStopPixel(), plotcolor::Red);
    for (int i = 0; i < GetNumChop(); ++i)
        line(GetChopData(i).pixel, plotcolor::Blue);
}

void TPlot::DrawOverlay(QPainter& p) {
    if (plotted_) DrawLines(p);
    // A selection rectangle is drawn only once a drag has started (selX1_ not negative) and has
    // some extent; min/max let the drag go in any direction.
    if (selX1_ >= 0 && (selX1_ != selX2_ || selY1_ != selY2_)) {
        QPen pen(ToQColor(plotcolor::Grey), 1, Qt::DotLine);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        int x1 = std::min(selX1_, selX2_), x2 = std::max(selX1_, selX2_);
        int y1 = std::min(selY1_, selY2_), y2 = std::max(selY1_, selY2_);
        p.drawRect(x1, y1, x2 - x1, y2 - y1);
    }
    if (!readout1_.empty() || !readout2_.empty()) {
        QFont f("Arial");
        // The size follows the shorter side: an 800x400 widget gets 400/80+6 = 11 points.
        f.setPointSize(std::min(width(), height()) / 80 + 6);
        p.setFont(f);
        p.setPen(ToQColor(plotcolor::Grey));
        QFontMetrics fm = p.fontMetrics();
        QString l1 = QString::fromStdString(readout1_);
        QString l2 = QString::fromStdString(readout2_);
        // Both read-out lines are right-aligned on the area's right edge, the first 2 pixels below
        // its top and the second one line height lower.
        int y = AreaTop() + 2;
        p.drawText(AreaRight() - fm.horizontalAdvance(l1), y + fm.ascent(), l1);
        p.drawText(AreaRight() - fm.horizontalAdvance(l2), y + fm.height() + fm.ascent(), l2);
    }
}

// The overlay goes onto a copy, so buffer_ itself never holds the moving lines or the selection.
QImage TPlot::Grab() {
    if (dirty_) Paint();
    QImage img = buffer_;
    QPainter p(&img);
    DrawOverlay(p);
    return img;
}

void TPlot::paintEvent(QPaintEvent*) {
    // A buffer whose logical size no longer matches the widget (after a resize or a change of
    // pixel ratio) is rebuilt even when it is not marked dirty.
    if (dirty_ || buffer_.deviceIndependentSize().toSize() != size()) Paint();
    QPainter p(this);
    p.drawImage(0, 0, buffer_);
    DrawOverlay(p);
}

// Qt follows a resize with a paint event, so marking the buffer stale is enough here.
void TPlot::resizeEvent(QResizeEvent*) {
    SetClientSize(width(), height());
    dirty_ = true;
}

void TPlot::mousePressEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    MouseDown(ButtonOf(e->button()), ShiftOf(e), pos.x(), pos.y());
}

void TPlot::mouseMoveEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    MouseMove(ShiftOf(e), pos.x(), pos.y());
}

void TPlot::mouseReleaseEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    MouseUp(ButtonOf(e->button()), ShiftOf(e), pos.x(), pos.y());
}

void TPlot::mouseDoubleClickEvent(QMouseEvent* e) {
    QPoint pos = e->position().toPoint();
    DblClick(pos.x(), pos.y());
}

// No device pixel ratio is set, so the image is exactly width x height pixels. The options are
// used as given, so the widget's buffer and overlay are not touched.
QImage TPlot::RenderImage(int width, int height, unsigned options) {
    QImage img(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    // Screen resolution, so the fonts of a copy look as they do on screen.
    img.setDotsPerMeterX(3780);
    img.setDotsPerMeterY(3780);
    img.fill(Qt::white);
    QPainter p(&img);
    Plot(p, 0, 0, width, height, options);
    return img;
}

void TPlot::CopyToClipboard(int width, int height, unsigned options) {
    QApplication::clipboard()->setImage(RenderImage(width, height, options));
}

} // namespace corvella
