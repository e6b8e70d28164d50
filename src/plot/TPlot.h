// TPlot: the plot control of every graph in the program. The scaling and
// mouse logic live in PlotModel; this class paints on a QPainter (screen,
// bitmap, printer or PDF alike) and feeds Qt's mouse events to the model.
#pragma once

#include "plot/PlotModel.h"

#include <QImage>
#include <QWidget>

#include <string>
#include <vector>

class QPainter;

namespace corvella {

class TPlot : public QWidget, public PlotModel {
    Q_OBJECT

  public:
    explicit TPlot(QWidget* parent = nullptr);

    // The curves' flags or values changed behind the plot's back (a bold
    // selection cleared, say): the next paint draws them afresh instead of
    // showing the picture it keeps.
    void CurvesChanged() { Invalidate(); }

    // Draws the plot into the rectangle of any canvas. Printer and bitmap
    // output leave the on-screen scale (and so the mouse) untouched. A plot
    // of another kind (the kinetic map) draws itself in its own way.
    virtual void Plot(QPainter& canvas, int left, int top, int width, int height, unsigned options);
    // Draws only the curves whose entry in `selected` is true, with the
    // given title and without legend.
    void PlotSelected(QPainter& canvas, int left, int top, int width, int height, unsigned options,
                      const std::vector<bool>& selected, const std::string& title);

    // A symbol centred on (x, y) in the pen colour of the canvas.
    static void DrawSymbol(QPainter& canvas, int x, int y, int kind, int size);
    // Text rotated by 90 degrees, reading upwards, its start at (x, y).
    static void VerticalTextOut(QPainter& canvas, int x, int y, const QString& text);

    // The plot drawn on a white image of its own (the clipboard copy).
    QImage RenderImage(int width, int height, unsigned options = plotopt::Bitmap);
    void CopyToClipboard(int width = 1000, int height = 600, unsigned options = plotopt::Bitmap);

    // Whether a large plot on the screen may draw half of its curves on a
    // second thread (on by default; the picture is the same either way).
    void SetParallelDrawing(bool on) { parallelDrawing_ = on; }
    // Points (after thinning) from which the curves are split.
    static constexpr long long kParallelDrawPoints = 100000;

    // Redraws the off-screen buffer now (normally done by the paint event).
    void Paint();
    const QImage& Buffer() const { return buffer_; }
    // The widget as it looks on screen: buffer plus moving lines,
    // selection rectangle and read-out.
    QImage Grab();

  protected:
    // The text font of a drawing whose shorter rule is `shorterRule` pixels
    // (the automatic size, or the one the user chose) and its colour.
    QFont TextFont(int shorterRule, bool printer, bool bitmap, bool mono, PlotColor& colour) const;

    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

    void Invalidate() override;
    void RepaintNow() override;
    void OverlayChanged() override;
    void CursorChanged(PlotCursor c) override;

  private:
    bool parallelDrawing_ = true;
    // Paint() keeps the moving lines out of the buffer and draws them on top.
    static constexpr unsigned kLinesAsOverlay = 0x100;

    void DrawOverlay(QPainter& p);
    void DrawLines(QPainter& p);

    QImage buffer_;
    bool dirty_ = true;
    bool plotted_ = false;
};

} // namespace corvella
