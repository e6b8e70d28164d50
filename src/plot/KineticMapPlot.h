// The kinetic map as a plot control: log ka up, log kd across, a grey
// diagonal for every decade of KD, and one marker per analyte and flow cell
// (the flow cell's colour and shape; open where the fit has a flag) with
// its 95 % intervals as bars where they are closed. It is a TPlot, so the
// popup's zoom, copy and properties, the Result page's selection and the
// report treat it as any other plot; only the drawing is its own.
#pragma once

#include "files/KineticMap.h"
#include "plot/TPlot.h"

#include <functional>
#include <string>
#include <vector>

namespace corvella {

class KineticMapPlot : public TPlot {
    Q_OBJECT

  public:
    explicit KineticMapPlot(QWidget* parent = nullptr);

    // The points to draw and the legend's name of each flow cell (index 1..4).
    void SetPoints(std::vector<KineticMapPoint> points, std::vector<std::string> flowCellNames);
    const std::vector<KineticMapPoint>& Points() const { return points_; }

    // The point drawn nearest to (x, y) within a few pixels, or -1; in the
    // coordinates of the last drawing on screen.
    int PointAt(int x, int y) const;
    // Where point `i` was last drawn on screen ((-1, -1) when it was not).
    QPoint PointPixel(int i) const;

    // The user clicked point `i` (pressed and let go on it without moving).
    std::function<void(int i)> OnPointClick;

    // A ring marks the chosen analyte's point (0: none).
    void SetChosen(int flowCell, int analyte);

    void Plot(QPainter& canvas, int left, int top, int width, int height, unsigned options) override;

    // The graph properties a new map starts with: legend on, its axis titles.
    static TGraphPropData DefaultRecord();
    static constexpr const char* kTitle = "Kinetic map";

  protected:
    bool event(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    std::string ReadoutText(int x, int y) const override;

  private:
    // The automatic ranges: every point and closed bar with a margin, in
    // whole decades, at least two decades each way.
    void AutoRanges();
    // Widens the axis with more pixels per decade so that a decade is as
    // long across as up, and the KD lines run at 45 degrees.
    void SquareDecades();

    std::vector<KineticMapPoint> points_;
    std::vector<std::string> cellNames_;
    // The arrays the plot model reads: one curve of one point per map point.
    std::vector<double> xs_, ys_;
    std::vector<int> ones_, flags_;
    std::vector<QPoint> drawnAt_; // screen pixels of the last screen drawing
    int chosenCell_ = 0, chosenAnalyte_ = 0;
    QPoint pressedAt_{-1, -1};
};

} // namespace corvella
