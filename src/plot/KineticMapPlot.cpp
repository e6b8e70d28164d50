/*
 * Draws a log–log map of fitted rate constants, kd across and ka up, with one marker per point,
 * optional confidence bars, dashed lines of equal KD per decade, decade labels and a legend.
 * SetPoints turns the points into log10 arrays handed to the TPlot base and builds the legend from
 * the flow cells present. Plot recomputes the ranges on every draw, lays the area out twice to
 * make decades square, and records the on-screen pixel of each point in drawnAt_. PointAt reads
 * those pixels for tooltips and clicks, and printer or bitmap draws put the screen's ranges and
 * scales back afterwards.
 */
#include "plot/KineticMapPlot.h"

#include "data/NumberFormat.h"
#include "plot/QtColour.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

// Flow cells 1..4: blue, red, green and orange, as the flow-cell tabs'
// icon shows them; each with the binding plots' marker shape.
constexpr int kCellColours[5] = {1, 2, 3, 8, 5};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// The point size never drops below 1, since labels ask for sizes two below the base font.
QFont WithSize(const QFont& f, int points) {
    QFont g = f;
    g.setPointSize(std::max(points, 1));
    return g;
}

// drawText takes a baseline, so adding the ascent makes y the top of the text.
void TextOut(QPainter& p, int x, int y, const QString& s) {
    p.drawText(x, y + p.fontMetrics().ascent(), s);
}

// Printer output is measured in pixels of a 300 dots-per-inch page, as the
// other plots measure it.
double DevicePixelsPerPrinterPixel(const QPainter& p) {
    const QPaintDevice* device = p.device();
    // A 600 dpi printer gives 2.0 device pixels per printer pixel; a missing device or a zero
    // resolution counts as 1.0.
    const int dpi = device ? device->logicalDpiY() : 0;
    return dpi > 0 ? dpi / 300.0 : 1.0;
}

int CellColour(int fc) {
    // Flow cells outside 0..4 take the colour at the nearer end: flow cell 7 uses entry 4.
    return kCellColours[std::clamp(fc, 0, 4)];
}

double Log(double v) {
    return std::log10(v);
}

bool ClosedPositive(const ConfidenceInterval& ci) {
    // Bars need a closed interval with a positive low end and a high end not below it, so both
    // ends have a finite log10.
    return ci.Closed() && ci.low > 0 && ci.high >= ci.low;
}

// The tip of a point: the analyte's name, then its constants.
QString TipOf(const KineticMapPoint& p, const std::string& cell) {
    return Q(p.Label() + "\n" + cell + "\nka " + FormatExponent(p.ka, 3) + " 1/(M s), kd " +
             FormatExponent(p.kd, 3) + " 1/s\nKD " + ConcentrationText(p.KD) +
             (p.flagged ? "\nflagged" : ""));
}

} // namespace

KineticMapPlot::KineticMapPlot(QWidget* parent) : TPlot(parent) {
    SetProperties(DefaultRecord());
    // A double click picks no curve here: the points are the map's own.
    OnDoubleClick = [](PlotModel*, int) { return false; };
    // An empty SetPoints at construction leaves the data arrays and the base's pointers set before
    // any map arrives.
    SetPoints({}, {});
}

TGraphPropData KineticMapPlot::DefaultRecord() {
    TGraphPropData r;
    r.font.name = "Arial";
    r.font.size = 12;
    r.xAxisTitle = "kd (1/s)";
    r.yAxisTitle = "ka (1/(M\u00b7s))";
    r.lineLabels = 2;
    r.showZeroLines = 0;
    return r;
}

void KineticMapPlot::SetPoints(std::vector<KineticMapPoint> points, std::vector<std::string> names) {
    points_ = std::move(points);
    cellNames_ = std::move(names);
    const size_t n = points_.size();
    // The arrays keep at least one element so their data pointers stay usable with no points,
    // while SetDataPtrs is given the true count n.
    xs_.assign(std::max<size_t>(n, 1), 0);
    ys_.assign(std::max<size_t>(n, 1), 0);
    ones_.assign(std::max<size_t>(n, 1), 1);
    flags_.assign(std::max<size_t>(n, 1), 0);
    for (size_t i = 0; i < n; ++i) {
        // Both axes hold log10 of the constants, so a point sits at (log kd, log ka).
        xs_[i] = Log(points_[i].kd);
        ys_[i] = Log(points_[i].ka);
        // Each point's flag holds its colour index.
        flags_[i] = CellColour(points_[i].flowCell);
    }
    // Positions from the last screen draw belong to the old points, so each entry goes back to
    // unset until Plot draws again.
    drawnAt_.assign(n, QPoint(-1, -1));
    SetDataPtrs(static_cast<int>(n), ys_.data(), nullptr, ones_.data(), flags_.data(), nullptr,
                xs_.data(), 1);
    SetTitle(kTitle);
    ClearLegend();
    // One legend entry per flow cell present among the points, named from cellNames_ when a name
    // is given; its symbol fc - 1 matches the marker kind Plot draws for flow cells 1..4.
    for (int fc : KineticMapFlowCells(points_)) {
        const size_t i = static_cast<size_t>(fc);
        AddLegend(i < cellNames_.size() && !cellNames_[i].empty() ? cellNames_[i]
                                                                   : "Flow Cell " + std::to_string(fc),
                  -1, CellColour(fc), fc - 1);
    }
}

void KineticMapPlot::SetChosen(int flowCell, int analyte) {
    // Repaints only when the chosen flow cell or analyte changes.
    if (chosenCell_ == flowCell && chosenAnalyte_ == analyte) return;
    chosenCell_ = flowCell;
    chosenAnalyte_ = analyte;
    CurvesChanged();
}

void KineticMapPlot::AutoRanges() {
    // Ranges are in log10 units and take in the ends of closed positive confidence intervals as
    // well as the points.
    double x0 = INFINITY, x1 = -INFINITY, y0 = INFINITY, y1 = -INFINITY;
    for (const KineticMapPoint& p : points_) {
        x0 = std::min(x0, Log(p.kd)), x1 = std::max(x1, Log(p.kd));
        y0 = std::min(y0, Log(p.ka)), y1 = std::max(y1, Log(p.ka));
        if (ClosedPositive(p.kdCi)) x0 = std::min(x0, Log(p.kdCi.low)), x1 = std::max(x1, Log(p.kdCi.high));
        if (ClosedPositive(p.kaCi)) y0 = std::min(y0, Log(p.kaCi.low)), y1 = std::max(y1, Log(p.kaCi.high));
    }
    // An empty map shows the instrument's usual ranges.
    if (!(x0 <= x1)) x0 = -5, x1 = 0;
    // With no points the minimum stays at infinity and the maximum at minus infinity, so the test
    // fails and the fixed ranges apply; a NaN bound does the same.
    if (!(y0 <= y1)) y0 = 3, y1 = 7;
    // Pads a quarter decade on each side, rounds outward to whole decades, and widens by a decade
    // each side until at least two decades show. A single point at log kd -3 gives floor(-3.25) =
    // -4 to ceil(-2.75) = -2.
    auto decades = [](double& lo, double& hi) {
        lo = std::floor(lo - 0.25);
        hi = std::ceil(hi + 0.25);
        while (hi - lo < 2) lo -= 1, hi += 1;
    };
    decades(x0, x1);
    decades(y0, y1);
    // Only an axis set to automatic takes the computed range.
    if (autoX_) xMin_ = x0, xMax_ = x1;
    if (autoY_) yMin_ = y0, yMax_ = y1;
}

void KineticMapPlot::SquareDecades() {
    // Acts only when both axes are automatic and scaled. It gives a decade the same pixel length
    // both ways by widening, about its middle, the axis with more pixels per decade: with 100
    // pixels per decade across and 50 up, the X range becomes (right_ - left_) / 50 decades and
    // its scale drops to 50.
    if (!autoX_ || !autoY_ || xScale_ == 0 || yScale_ == 0) return;
    const double across = std::fabs(xScale_), up = std::fabs(yScale_);
    if (across > up) {
        const double span = (right_ - left_) / up, mid = (xMin_ + xMax_) / 2;
        xMin_ = mid - span / 2, xMax_ = mid + span / 2;
        xScale_ = (right_ - left_) / (xMax_ - xMin_);
    } else if (up > across) {
        const double span = (bottom_ - top_) / across, mid = (yMin_ + yMax_) / 2;
        yMin_ = mid - span / 2, yMax_ = mid + span / 2;
        yScale_ = (top_ - bottom_) / (yMax_ - yMin_);
    }
}

void KineticMapPlot::Plot(QPainter& p, int left, int top, int width, int height, unsigned options) {
    const bool mono = options & plotopt::Monochrome;
    const bool printer = options & plotopt::Printer;
    const bool bitmap = options & plotopt::Bitmap;
    // Printer and bitmap draws go to another device, so finish puts the screen's ranges, scales
    // and area back for the readout and hit tests.
    const bool keepScreen = printer || bitmap;
    const double savedX[4] = {xMin_, xMax_, yMin_, yMax_};
    const double savedScale[2] = {xScale_, yScale_};
    const int savedArea[5] = {left_, top_, right_, bottom_, labelColumn_};
    auto finish = [&] {
        // showAll_ is reset after every draw, whatever the device.
        showAll_ = false;
        if (!keepScreen) return;
        xMin_ = savedX[0], xMax_ = savedX[1], yMin_ = savedX[2], yMax_ = savedX[3];
        xScale_ = savedScale[0], yScale_ = savedScale[1];
        left_ = savedArea[0], top_ = savedArea[1], right_ = savedArea[2], bottom_ = savedArea[3];
        labelColumn_ = savedArea[4];
    };
    if (!keepScreen) drawnAt_.assign(points_.size(), QPoint(-1, -1));

    const double dots = printer ? DevicePixelsPerPrinterPixel(p) : 1.0;
    // The font is chosen from a size in printer pixels, so a printed page's size is divided back
    // by the dots factor.
    const int ruleWidth = static_cast<int>(std::lround(width / dots));
    const int ruleHeight = static_cast<int>(std::lround(height / dots));
    AutoRanges();
    // A range that is empty or NaN draws nothing and clears the scales.
    if (!(xMax_ > xMin_) || !(yMax_ > yMin_)) {
        ClearScales();
        finish();
        return;
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const int mn = std::min(ruleWidth, ruleHeight);
    PlotColor textColour = plotcolor::Black;
    const QFont font = TextFont(mn, printer, bitmap, mono, textColour);
    const QColor text = ToQColor(textColour);
    const int size = font.pointSize();
    auto devicePixels = [dots](int pixels) {
        return std::max(1, static_cast<int>(std::lround(pixels * dots)));
    };
    // Automatic widths grow with the plot only off screen: a short side of 1500 printer pixels
    // gives 1500 / 500 + 1 = 4, times the dots factor; the screen always uses 1.
    const int autoWidth = keepScreen ? devicePixels(mn / 500 + 1) : 1;
    const int axisWidth = autoLineWidths_ ? autoWidth : devicePixels(axisLineWidth_);
    const int lineWidth = autoLineWidths_ ? autoWidth : devicePixels(curveLineWidth_);
    const QPen axisPen(Qt::black, axisWidth);
    p.setFont(font);
    const int H = p.fontMetrics().height();
    const int W0 = p.fontMetrics().horizontalAdvance('0');
    const QFont expFont = WithSize(font, size - 2);

    // Decade labels, "10" with the exponent raised; every decade, or every
    // second one on a long axis.
    auto decadeStep = [](double span) { return span > 12 ? 2 : 1; };
    // The width of "10" plus the exponent in the smaller font; the base font is set again before
    // returning.
    auto labelWidth = [&](int n) {
        const int base = p.fontMetrics().horizontalAdvance("10");
        p.setFont(expFont);
        const int e = p.fontMetrics().horizontalAdvance(QString::number(n));
        p.setFont(font);
        return base + e;
    };
    // The title takes a line of its own above the frame, where it cannot
    // meet the KD labels along the frame's top.
    const QFont titleFont = WithSize(font, size + 2);
    const bool titled = showTitle_ && !title_.empty();
    const int titleBand = titled ? QFontMetrics(titleFont, p.device()).height() : 0;
    auto layout = [&] {
        int widest = 0;
        // The widest Y label sets the left margin LayoutArea leaves.
        for (int n = static_cast<int>(std::ceil(yMin_)); n <= yMax_; ++n)
            widest = std::max(widest, labelWidth(n));
        LayoutArea(left, top + titleBand, width, height - titleBand, H, widest);
    };
    // Squaring changes the Y range, which changes the widest Y label, the area and so the scales;
    // the second layout and squaring settle on the new label width.
    layout();
    SquareDecades();
    layout();
    SquareDecades();
    // A zero scale means the layout left no room to draw.
    if (xScale_ == 0 || yScale_ == 0) {
        ClearScales();
        p.restore();
        finish();
        return;
    }
    const QRect area(left_, top_, right_ - left_, bottom_ - top_);

    // Axis titles.
    p.setPen(text);
    if (!yAxisTitle_.empty()) {
        p.setFont(WithSize(font, size + 2));
        const QString t = Q(yAxisTitle_);
        VerticalTextOut(p, left + W0, (top_ + bottom_) / 2 + p.fontMetrics().horizontalAdvance(t) / 2, t);
    }
    if (!xAxisTitle_.empty()) {
        p.setFont(WithSize(font, size + 2));
        const QString t = Q(xAxisTitle_);
        TextOut(p, (left_ + right_) / 2 - p.fontMetrics().horizontalAdvance(t) / 2, bottom_ + 2 * H, t);
    }
    p.setFont(font);

    // Ticks and decade labels.
    auto decadeLabel = [&](int x, int y, int n) {
        p.setPen(text);
        TextOut(p, x, y, "10");
        const int wb = p.fontMetrics().horizontalAdvance("10");
        p.setFont(expFont);
        // The exponent is drawn a third of a line above "10".
        TextOut(p, x + wb, y - H / 3, QString::number(n));
        p.setFont(font);
    };
    // On an axis of more than 12 decades only even decades are labelled, since n % 2 is 0 for -4
    // but -1 for -3; every decade keeps its tick.
    const int xStep = decadeStep(xMax_ - xMin_), yStep = decadeStep(yMax_ - yMin_);
    for (int n = static_cast<int>(std::ceil(xMin_)); n <= xMax_; ++n) {
        const int x = XToPixel(n);
        if (x < left_ || x > right_) continue;
        p.setPen(axisPen);
        p.drawLine(x, bottom_, x, bottom_ + W0 / 2);
        if (n % xStep == 0) decadeLabel(x - labelWidth(n) / 2, bottom_ + H / 2, n);
    }
    for (int n = static_cast<int>(std::ceil(yMin_)); n <= yMax_; ++n) {
        const int y = YToPixel(n);
        if (y < top_ || y > bottom_) continue;
        p.setPen(axisPen);
        p.drawLine(left_, y, left_ - W0 / 2, y);
        // Y labels end W0 left of the frame and are centred on their tick.
        if (n % yStep == 0) decadeLabel(left_ - W0 - labelWidth(n), y - H / 2, n);
    }

    // The legend's lines and box, at the bottom right, where no KD label
    // may go.
    const bool legended = showLegend_ && !legend_.empty();
    // On screen the legend text is two points smaller than the rest.
    const QFont legendFont = WithSize(font, keepScreen ? size : size - 2);
    std::vector<std::pair<QString, int>> lines; // text, legend entry (-1: the note)
    QRect legendBox;
    if (legended) {
        const QFontMetrics fm(legendFont, p.device());
        for (size_t k = 0; k < legend_.size(); ++k) lines.emplace_back(Q(legend_[k].text), static_cast<int>(k));
        if (std::any_of(points_.begin(), points_.end(), [](const KineticMapPoint& q) { return q.flagged; }))
            lines.emplace_back("open: fit flagged", -1);
        int w = 0;
        for (const auto& l : lines) w = std::max(w, fm.horizontalAdvance(l.first));
        const int h = fm.height(), w0 = fm.horizontalAdvance('0');
        const int boxW = w + 4 * w0, boxH = static_cast<int>(lines.size()) * h + h / 2;
        // The box sits w0 in from the frame's bottom-right corner; its place is known before the
        // KD lines are drawn so their labels can keep off it.
        legendBox = QRect(right_ - boxW - w0, bottom_ - boxH - w0, boxW, boxH);
    }

    // Lines of equal KD: log ka = log kd - log KD, one per decade, each
    // labelled where it leaves the plot at the top or the right.
    {
        p.save();
        p.setClipRect(area);
        QPen pen(mono ? QColor(Qt::black) : QColor(150, 150, 150), std::max(1, lineWidth / 2),
                 Qt::DashLine);
        const QFont labelFont = WithSize(font, size - 1);
        p.setFont(labelFont);
        const QFontMetrics fm = p.fontMetrics();
        // Line d is log ka = log kd - d, the points with KD = 10^d. It crosses the frame when d
        // lies between xMin - yMax and xMax - yMin: with log kd from -5 to 0 and log ka from 3 to
        // 7 that is d = -12 to -8, five lines.
        const int first = static_cast<int>(std::ceil(xMin_ - yMax_));
        const int last = static_cast<int>(std::floor(xMax_ - yMin_));
        for (int d = first; d <= last; ++d) {
            p.setPen(pen);
            // With yScale_ negative, as SquareDecades computes it, a larger log ka gives a smaller
            // pixel y.
            auto yAt = [&](double x) { return bottom_ + (x - d - yMin_) * yScale_; };
            p.drawLine(QPointF(left_, yAt(xMin_)), QPointF(right_, yAt(xMax_)));
            const QString label = Q(KineticMapKdLabel(d));
            const int w = fm.horizontalAdvance(label);
            // The line runs down to the left, so a label right of where it
            // leaves through the top, or above where it leaves through the
            // right, or else left of it along the top, stays clear of it.
            const int h = fm.height();
            int lx = -1, ly = -1;
            // xTop is the log kd where the line meets the top edge, and yRight the log ka where it
            // meets the right edge.
            const double xTop = yMax_ + d, yRight = xMax_ - d;
            if (xTop >= xMin_ && xTop <= xMax_ && XToPixel(xTop) + W0 / 2 + w <= right_ - 2) {
                lx = XToPixel(xTop) + W0 / 2;
                ly = top_ + 2;
            } else if (yRight >= yMin_ && yRight <= yMax_ && YToPixel(yRight) - h - 2 >= top_ + 2) {
                lx = right_ - w - W0 / 2;
                ly = YToPixel(yRight) - h - 2;
            } else {
                // Last choice: the line's log kd at the height of the label's lower edge, with the
                // label placed left of that point.
                const double xAtLabel = PixelToY(top_ + 2 + h) + d;
                lx = std::min(XToPixel(xAtLabel), right_) - W0 / 2 - w;
                ly = top_ + 2;
            }
            // Labels that would run past the frame's left or bottom are dropped, as are those
            // touching the legend box.
            if (lx < left_ + 2 || ly + h > bottom_) continue;
            if (legended && QRect(lx, ly, w, h).intersects(legendBox.adjusted(-2, -2, 2, 2))) continue;
            p.setPen(mono ? QColor(Qt::black) : QColor(110, 110, 110));
            TextOut(p, lx, ly, label);
        }
        p.restore();
        p.setFont(font);
    }

    // Frame.
    p.setPen(axisPen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(area);

    // The points: bars first, then the markers over them.
    const int U = std::max(lineWidth + width / 400, 2);
    const int s = static_cast<int>(1.5 * U) + 2;
    auto colourOf = [&](int fc) { return mono ? QColor(Qt::black) : ToQColor(kCurveColours[CellColour(fc)]); };
    p.save();
    p.setClipRect(area);
    // All bars are drawn before any marker, so no point's bar is drawn over another point's
    // marker.
    for (const KineticMapPoint& pt : points_) {
        const int x = XToPixel(Log(pt.kd)), y = YToPixel(Log(pt.ka));
        p.setPen(QPen(colourOf(pt.flowCell), lineWidth));
        const int cap = std::max(s / 2, 2);
        if (ClosedPositive(pt.kdCi)) {
            const int a = XToPixel(Log(pt.kdCi.low)), b = XToPixel(Log(pt.kdCi.high));
            p.drawLine(a, y, b, y);
            p.drawLine(a, y - cap, a, y + cap);
            p.drawLine(b, y - cap, b, y + cap);
        }
        if (ClosedPositive(pt.kaCi)) {
            const int a = YToPixel(Log(pt.kaCi.low)), b = YToPixel(Log(pt.kaCi.high));
            p.drawLine(x, a, x, b);
            p.drawLine(x - cap, a, x + cap, a);
            p.drawLine(x - cap, b, x + cap, b);
        }
    }
    for (size_t i = 0; i < points_.size(); ++i) {
        const KineticMapPoint& pt = points_[i];
        const int x = XToPixel(Log(pt.kd)), y = YToPixel(Log(pt.ka));
        // Flow cells 1..4 give symbols 0..3, other flow cells clamp to the nearer end, and a
        // flagged point adds symbol::Open.
        const int kind = (std::clamp(pt.flowCell, 1, 4) - 1) + (pt.flagged ? symbol::Open : 0);
        p.setPen(QPen(colourOf(pt.flowCell), std::max(lineWidth, pt.flagged ? 2 : 1)));
        DrawSymbol(p, x, y, kind, s);
        // The ring around the chosen point is drawn on screen only.
        if (pt.flowCell == chosenCell_ && pt.analyte == chosenAnalyte_ && !keepScreen) {
            p.setPen(QPen(Qt::black, 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(QPoint(x, y), 2 * s, 2 * s);
        }
        // Only screen positions inside the frame are recorded, so a point clipped away cannot be
        // hovered or clicked.
        if (!keepScreen && area.contains(x, y)) drawnAt_[i] = QPoint(x, y);
    }
    p.restore();

    // Legend: the flow cells with their markers, and what an open one means.
    if (legended) {
        p.setFont(legendFont);
        const QFontMetrics fm = p.fontMetrics();
        const int h = fm.height(), w0 = fm.horizontalAdvance('0');
        const QRect box = legendBox;
        p.setPen(QPen(QColor(190, 190, 190), 1));
        p.setBrush(Qt::white);
        p.drawRect(box);
        for (size_t k = 0; k < lines.size(); ++k) {
            const int y = box.top() + h / 4 + static_cast<int>(k) * h;
            const int entry = lines[k].second;
            QColor c = text;
            if (entry >= 0) {
                const LegendEntry& e = legend_[static_cast<size_t>(entry)];
                // The colour index is masked to 0..15 before it reaches the colour table.
                c = mono ? QColor(Qt::black) : ToQColor(kCurveColours[e.colour & 15]);
                p.setPen(QPen(c, 1));
                DrawSymbol(p, box.left() + w0 + h / 3, y + h / 2, e.symbol, std::max(h / 3, 2));
            } else {
                p.setPen(QPen(text, 1));
                DrawSymbol(p, box.left() + w0 + h / 3, y + h / 2, symbol::Open, std::max(h / 3, 2));
            }
            p.setPen(c);
            TextOut(p, box.left() + 3 * w0, y, lines[k].first);
        }
        p.setFont(font);
    }

    // Title.
    if (titled) {
        p.setFont(titleFont);
        p.setPen(mono || keepScreen ? QColor(Qt::black) : ToQColor(plotcolor::Blue));
        // The title goes in the band the layout reserved above the frame.
        TextOut(p, left_, top + H / 2, Q(title_));
    }
    p.restore();
    finish();
}

int KineticMapPlot::PointAt(int x, int y) const {
    // Finds the recorded point nearest to (x, y) within 10 pixels by comparing squared distances
    // against 100; on a tie the later point wins because of <=. Gives -1 when none is in reach or
    // nothing was drawn on screen.
    int best = -1;
    long long bestD = 10 * 10;
    for (size_t i = 0; i < drawnAt_.size(); ++i) {
        const QPoint q = drawnAt_[i];
        if (q.x() < 0) continue;
        const long long dx = q.x() - x, dy = q.y() - y, d = dx * dx + dy * dy;
        if (d <= bestD) bestD = d, best = static_cast<int>(i);
    }
    return best;
}

QPoint KineticMapPlot::PointPixel(int i) const {
    return i >= 0 && static_cast<size_t>(i) < drawnAt_.size() ? drawnAt_[static_cast<size_t>(i)]
                                                              : QPoint(-1, -1);
}

bool KineticMapPlot::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int i = PointAt(help->pos().x(), help->pos().y());
        // Away from any point the tip is hidden and the event still counts as handled.
        if (i < 0) {
            QToolTip::hideText();
            e->ignore();
            return true;
        }
        const KineticMapPoint& pt = points_[static_cast<size_t>(i)];
        const size_t fc = static_cast<size_t>(pt.flowCell);
        const std::string cell =
            fc < cellNames_.size() && !cellNames_[fc].empty() ? cellNames_[fc] : "Flow Cell " + std::to_string(fc);
        QToolTip::showText(help->globalPos(), TipOf(pt, cell), this);
        return true;
    }
    return TPlot::event(e);
}

void KineticMapPlot::mousePressEvent(QMouseEvent* e) {
    // Only a left press is remembered; any other press clears it.
    pressedAt_ = e->button() == Qt::LeftButton ? e->position().toPoint() : QPoint(-1, -1);
    TPlot::mousePressEvent(e);
}

void KineticMapPlot::mouseReleaseEvent(QMouseEvent* e) {
    TPlot::mouseReleaseEvent(e);
    const QPoint at = e->position().toPoint();
    const QPoint from = pressedAt_;
    pressedAt_ = QPoint(-1, -1);
    // A release counts as a click on a point only when it follows a left press and lies within 3
    // pixels (Manhattan) of it, so drags pick no point.
    if (e->button() != Qt::LeftButton || from.x() < 0 || (at - from).manhattanLength() > 3) return;
    const int i = PointAt(at.x(), at.y());
    if (i >= 0 && OnPointClick) OnPointClick(i);
}

// Pixels map back to log10 values, which are shown as the constants themselves.
std::string KineticMapPlot::ReadoutText(int x, int y) const {
    return "kd " + FormatExponent(std::pow(10.0, PixelToX(x)), 3) + "  ka " +
           FormatExponent(std::pow(10.0, PixelToY(y)), 3) + " ";
}

} // namespace corvella
