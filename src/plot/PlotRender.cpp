// Drawing of TPlot on any QPainter: axes, labels, legend, curves, lines.
#include "plot/TPlot.h"

#include "data/RunData.h"
#include "plot/QtColour.h"

#include <QPainter>
#include <QImage>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <thread>

namespace corvella {

namespace {

// The width is never below one pixel, so zero or negative widths still draw. Wider pens get round
// caps so thick segments end smoothly; one-pixel pens keep flat caps.
QPen SolidPen(PlotColor c, int width) {
    QPen pen(ToQColor(c), std::max(width, 1), Qt::SolidLine, width > 1 ? Qt::RoundCap : Qt::FlatCap,
             Qt::RoundJoin);
    return pen;
}

// Exponent without '+' and leading zeros: "e-06" reads as "-6".
std::string TidyExponent(const std::string& e) {
    // Traced: "-06" gives neg true and i 1, then one '0' is skipped, giving "-6". "+00" stops at
    // the last digit and gives "0", because the loop always keeps one character.
    bool neg = !e.empty() && e[0] == '-';
    size_t i = (!e.empty() && (e[0] == '-' || e[0] == '+')) ? 1 : 0;
    while (i + 1 < e.size() && e[i] == '0')
        ++i;
    return (neg ? "-" : "") + e.substr(i);
}

// Formats with "%g" to the given number of significant digits, then tidies any exponent:
// 0.000001234 with 5 digits prints "1.234e-06" and returns "1.234e-6".
std::string GeneralText(double v, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*g", digits, v);
    std::string s = buf;
    size_t e = s.find('e');
    if (e != std::string::npos) s = s.substr(0, e + 1) + TidyExponent(s.substr(e + 1));
    return s;
}

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Text with its top-left corner at (x, y), as the labels are placed.
void TextOut(QPainter& p, int x, int y, const QString& s) {
    // QPainter::drawText puts the baseline at y. Adding the font's ascent moves the baseline down
    // so the text's top lands on y.
    p.drawText(x, y + p.fontMetrics().ascent(), s);
}

QFont WithSize(const QFont& f, int points) {
    QFont g = f;
    // Sizes such as size - 2 can reach zero or below for small drawings; they are held at one
    // point.
    g.setPointSize(std::max(points, 1));
    return g;
}

// Printer output is measured in the pixels of a 300 dots-per-inch page,
// whatever the device's own resolution: the automatic font and pens then
// take the same size on paper from any printer or PDF writer, as the
// report's own texts in points do. The factor turns those pixels into the
// device's.
constexpr double kPrinterPixelsPerInch = 300;

double DevicePixelsPerPrinterPixel(const QPainter& p) {
    const QPaintDevice* device = p.device();
    const int dpi = device ? device->logicalDpiY() : 0;
    // A 600 dpi device gives 600 / 300 = 2.0, so one rule pixel becomes two device pixels. With no
    // device or a non-positive dpi the factor is 1.0.
    return dpi > 0 ? dpi / kPrinterPixelsPerInch : 1.0;
}

// Plot fills this with the scales, plot-area edges, label column and line pixels before drawing.
// It puts them back after a print or bitmap copy.
struct Geometry {
    double xMin, xMax, yMin, yMax, xStep, yStep, xScale, yScale;
    int left, top, right, bottom, labelColumn;
    int startPixel, stopPixel, endPixel;
    std::vector<int> chopPixels;
};

} // namespace

// The whole kind is compared with symbol::Open to choose the fill: kinds below it are filled with
// the pen colour, the rest with white. Only the low four bits choose the shape, and unknown shapes
// draw a circle. The pen style is forced solid and the brush is left white afterwards.
void TPlot::DrawSymbol(QPainter& p, int x, int y, int kind, int s) {
    QColor c = p.pen().color();
    QPen pen = p.pen();
    pen.setStyle(Qt::SolidLine);
    p.setPen(pen);
    p.setBrush(kind < symbol::Open ? QBrush(c) : QBrush(Qt::white));
    switch (kind & 15) {
    case symbol::Diamond:
        p.drawPolygon(
            QPolygon({QPoint(x - s, y), QPoint(x, y + s), QPoint(x + s, y), QPoint(x, y - s)}));
        break;
    case symbol::TriangleDown:
        // Triangle and square corners are inset by one pixel, so they look about the size of the
        // diamond and circle of the same s.
        p.drawPolygon(QPolygon(
            {QPoint(x - s + 1, y - s + 1), QPoint(x, y + s - 1), QPoint(x + s - 1, y - s + 1)}));
        break;
    case symbol::Square:
        p.drawPolygon(QPolygon({QPoint(x - s + 1, y - s + 1), QPoint(x - s + 1, y + s - 1),
                                QPoint(x + s - 1, y + s - 1), QPoint(x + s - 1, y - s + 1)}));
        break;
    case symbol::Cross:
        p.drawLine(x, y - s, x, y + s);
        p.drawLine(x - s, y, x + s, y);
        break;
    default:
        p.drawEllipse(QRect(x - s, y - s, 2 * s, 2 * s));
        break;
    }
    p.setBrush(Qt::white);
}

// After rotate(-90) the local x axis points up the device and the local y axis points right. The
// text therefore reads upward from (x, y), and its top edge lies on the vertical line at x.
void TPlot::VerticalTextOut(QPainter& p, int x, int y, const QString& text) {
    // Translating and rotating change the painter's transform; save and restore keep them from
    // reaching later drawing.
    p.save();
    p.translate(x, y);
    p.rotate(-90);
    p.drawText(0, p.fontMetrics().ascent(), text);
    p.restore();
}

// Draws the plot once with the given title, the title shown, no legend and ShowAll set. Every
// curve not marked true in selected is filtered, including curves past the end of selected. The
// title, title and legend switches and each curve's flags are then put back, while showAll_ is
// left false.
void TPlot::PlotSelected(QPainter& canvas, int left, int top, int width, int height,
                         unsigned options, const std::vector<bool>& selected,
                         const std::string& title) {
    std::string oldTitle = title_;
    bool oldShowTitle = showTitle_, oldLegend = showLegend_;
    int* flags = FlagArray();
    std::vector<int> savedFlags;
    int n = CurveCount();
    if (flags) savedFlags.assign(flags, flags + n);
    title_ = title;
    showTitle_ = true;
    showLegend_ = false;
    showAll_ = true;
    if (flags)
        for (int c = 0; c < n; ++c) {
            bool on = static_cast<size_t>(c) < selected.size() && selected[static_cast<size_t>(c)];
            flags[c] = on ? (flags[c] & ~flag::Filtered) : (flags[c] | flag::Filtered);
        }
    Plot(canvas, left, top, width, height, options | plotopt::ShowAll);
    title_ = oldTitle;
    showTitle_ = oldShowTitle;
    showLegend_ = oldLegend;
    showAll_ = false;
    if (flags) std::copy(savedFlags.begin(), savedFlags.end(), flags);
}

// The auto font is Arial, sized from the shorter rule side. A printer uses side / 250 + 4. Other
// output uses side / 100 + 8, less 2 when not a bitmap. Traced: a 600-pixel screen drawing gives
// 12 points, a 600-pixel bitmap 14, and a 2400-pixel print 13. The printer rule wins even if the
// bitmap flag is also set.
QFont TPlot::TextFont(int shorterRule, bool printer, bool bitmap, bool mono, PlotColor& colour) const {
    QFont font;
    colour = plotcolor::Black;
    if (autoFont_) {
        font = QFont("Arial");
        font.setPointSize(
            std::max(printer ? shorterRule / 250 + 4 : shorterRule / 100 + 8 - (bitmap ? 0 : 2), 1));
    } else {
        font = QFont(Q(font_.name));
        font.setPointSize(std::max(font_.size, 1));
        font.setBold(font_.bold);
        font.setItalic(font_.italic);
        font.setUnderline(font_.underline);
        font.setStrikeOut(font_.strikeOut);
        // Only a set font carries its own colour; the auto font, and any monochrome drawing, stays
        // black.
        colour = font_.color;
    }
    if (mono) colour = plotcolor::Black;
    return font;
}

void TPlot::Plot(QPainter& p, int left, int top, int width, int height, unsigned options) {
    const bool mono = options & plotopt::Monochrome;
    const bool printer = options & plotopt::Printer;
    const bool bitmap = options & plotopt::Bitmap;
    const bool screen = !printer;

    // A copy or a print must not move the lines or the zoom of the screen.
    const bool keepScreen = printer || bitmap;
    // The screen geometry is saved before ComputeRanges and LayoutArea change it, so finish can
    // undo a copy's or print's changes.
    Geometry saved{xMin_,        xMax_,       yMin_,      yMax_,     xStep_, yStep_,
                   xScale_,      yScale_,     left_,      top_,      right_, bottom_,
                   labelColumn_, startPixel_, stopPixel_, endPixel_, {}};
    for (const ChopLine& c : chops_)
        saved.chopPixels.push_back(c.pixel);
    // Every exit from Plot calls this. showAll_ is always cleared. The geometry and chop pixels
    // return only for printer or bitmap output, and chop pixels only up to the shorter of the two
    // lists.
    auto finish = [&] {
        showAll_ = false;
        if (!keepScreen) return;
        xMin_ = saved.xMin, xMax_ = saved.xMax, yMin_ = saved.yMin, yMax_ = saved.yMax;
        xStep_ = saved.xStep, yStep_ = saved.yStep, xScale_ = saved.xScale;
        yScale_ = saved.yScale, left_ = saved.left, top_ = saved.top, right_ = saved.right;
        bottom_ = saved.bottom, labelColumn_ = saved.labelColumn;
        startPixel_ = saved.startPixel, stopPixel_ = saved.stopPixel, endPixel_ = saved.endPixel;
        for (size_t i = 0; i < chops_.size() && i < saved.chopPixels.size(); ++i)
            chops_[i].pixel = saved.chopPixels[i];
    };

    if (options & plotopt::ShowAll) showAll_ = true;
    // The drawing's size as the rules for fonts, pens and tick steps count it.
    const double dots = printer ? DevicePixelsPerPrinterPixel(p) : 1.0;
    // Traced: a printer at 600 dpi with 4800 device pixels of width gives ruleWidth 2400.
    const int ruleWidth = static_cast<int>(std::lround(width / dots));
    const int ruleHeight = static_cast<int>(std::lround(height / dots));
    // With no data or no usable ranges nothing is drawn, but finish still restores the geometry.
    if (!HasData() || !ComputeRanges(ruleWidth, ruleHeight)) {
        finish();
        return;
    }

    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setBackgroundMode(Qt::TransparentMode);

    // 2. Font and axis pen.
    const int mn = std::min(ruleWidth, ruleHeight);
    PlotColor textColour = plotcolor::Black;
    const QFont font = TextFont(mn, printer, bitmap, mono, textColour);
    const int size = font.pointSize();
    // Turns a count of rule pixels into device pixels, never less than 1. On screen and bitmaps
    // dots is 1, so counts pass through unchanged.
    auto devicePixels = [dots](int pixels) {
        return std::max(1, static_cast<int>(std::lround(pixels * dots)));
    };
    // Traced: a bitmap whose shorter side is 1000 gives 1000 / 500 + 1 = 3 pixels. A 2400-pixel
    // print at 600 dpi gives 5 rule pixels, or 10 device pixels. Screen drawing always uses 1.
    const int autoWidth = (printer || bitmap) ? devicePixels(mn / 500 + 1) : 1;
    const int axisWidth = autoLineWidths_ ? autoWidth : devicePixels(axisLineWidth_);
    const QPen axisPen = SolidPen(plotcolor::Black, axisWidth);
    const QColor text = ToQColor(textColour);

    p.setFont(font);
    // The base font's line height H and digit width W0 are the spacing units for ticks, labels and
    // titles below.
    const int H = p.fontMetrics().height();
    const int W0 = p.fontMetrics().horizontalAdvance('0');

    // 3. Y tick labels and the plot area.
    std::vector<double> yTicks = Ticks(yMin_, yMax_, yStep_);
    std::vector<QString> yLabels;
    int widest = 0;
    for (double v : yTicks) {
        yLabels.push_back(Q(GeneralText(v, 5)));
        widest = std::max(widest, p.fontMetrics().horizontalAdvance(yLabels.back()));
    }
    LayoutArea(left, top, width, height, H, widest);

    // 4. Line labels take a column at the right of the plot area.
    const bool labels = showLabels_ && !legend_.empty();
    if (labels) {
        // Screen labels are two points smaller than the base font; print and bitmap labels keep
        // its size.
        QFont lf = WithSize(font, screen ? size - 2 : size);
        p.setFont(lf);
        QFontMetrics fm = p.fontMetrics();
        int w = 0;
        for (const LegendEntry& e : legend_)
            w = std::max(w, fm.horizontalAdvance(Q(e.text)));
        int lw0 = fm.horizontalAdvance('0');
        // The column is the widest label plus two digit widths: one digit of margin on each side
        // of the text.
        SetLabelColumn(w + 2 * lw0);
        if (xScale_ != 0) {
            for (const LegendEntry& e : legend_) {
                if (e.curve < 0 || e.curve >= CurveCount()) continue;
                // Each label is centred on its curve's LabelValue. One running past the bottom is
                // moved up to end at bottom_, and one above the top is moved to top_ + 2. Entries
                // whose curve index is out of range are skipped.
                int y = YToPixel(LabelValue(e.curve)) - fm.height() / 2;
                if (y + fm.height() > bottom_) y = bottom_ - fm.height();
                if (y < top_) y = top_ + 2;
                p.setPen(mono ? Qt::black : ToQColor(kCurveColours[e.colour & 15]));
                TextOut(p, right_ - labelColumn_ + lw0, y, Q(e.text));
            }
        }
        p.setFont(font);
    }
    // Labels may already be drawn here. The scales are cleared and the painter restored before
    // finish, and nothing else is drawn.
    if (xScale_ == 0 || yScale_ == 0) {
        // Too small to hold a plot area.
        ClearScales();
        p.restore();
        finish();
        return;
    }

    // 5. Zero lines.
    if (!mono && !printer && showZeroLines_) {
        p.setPen(SolidPen(plotcolor::Silver, 1));
        int y0 = YToPixel(0);
        if (y0 > top_ && y0 < bottom_ - 1) p.drawLine(left_, y0, right_, y0);
        int x0 = XToPixel(0);
        if (!logPlot_ && x0 > left_ && x0 < right_ - 1) p.drawLine(x0, top_, x0, bottom_);
    }

    // 6. Y axis title, reading upwards, centred on the plot area.
    if (!yAxisTitle_.empty()) {
        p.setFont(WithSize(font, size + 2));
        p.setPen(text);
        QString t = Q(yAxisTitle_);
        int w = p.fontMetrics().horizontalAdvance(t);
        // The start is placed half the text's width below the centre; since the text reads upward,
        // that centres it on the plot area.
        VerticalTextOut(p, left + W0, (top_ + bottom_) / 2 + w / 2, t);
        p.setFont(font);
    }

    // 7. Y ticks.
    for (size_t i = 0; i < yTicks.size(); ++i) {
        int y = YToPixel(yTicks[i]);
        p.setPen(axisPen);
        // Each tick runs half a digit width left of the axis. Its label is right-aligned one digit
        // width further left and centred on the tick.
        p.drawLine(left_, y, left_ - W0 / 2, y);
        p.setPen(text);
        int w = p.fontMetrics().horizontalAdvance(yLabels[i]);
        TextOut(p, left_ - W0 - w, y - H / 2, yLabels[i]);
    }

    // 8. X axis title.
    if (!xAxisTitle_.empty()) {
        p.setFont(WithSize(font, size + 2));
        p.setPen(text);
        QString t = Q(xAxisTitle_);
        int w = p.fontMetrics().horizontalAdvance(t);
        TextOut(p, (left_ + right_) / 2 - w / 2, bottom_ + 2 * H, t);
        p.setFont(font);
    }

    // 9. X ticks and their labels.
    {
        // With a label column, ticks stop at the x value of right_ rather than at xMax_.
        double upTo = labelColumn_ > 0 ? PixelToX(right_) : xMax_;
        QFont expFont = WithSize(font, size - 2);
        int prevRight = 0;
        bool first = true;
        for (double v : Ticks(xMin_, upTo, xStep_)) {
            QString base, exponent;
            double at = v;
            // On a KD log plot, ticks near an integer n get the label "10" with n as exponent.
            // Other ticks stay unlabelled and move to log10(|v - n| * 10^n). Traced: v = 2.3 gives
            // n = 2 and a tick at log10(30), about 1.48.
            if (kdPlot_ && logPlot_) {
                double n = std::floor(v + 0.5);
                if (std::fabs(v - n) < 0.001) {
                    base = "10";
                    char buf[32];
                    std::snprintf(buf, sizeof buf, " %.0f", n);
                    exponent = buf;
                } else {
                    at = std::log10(std::fabs(v - n) * std::pow(10.0, n));
                }
            } else if (kdPlot_) {
                if (v == 0) {
                    base = "0";
                } else {
                    char buf[64];
                    std::snprintf(buf, sizeof buf, "%.1e", v);
                    std::string s = buf;
                    size_t e = s.find('e');
                    base = Q(s.substr(0, e) + " x 10");
                    exponent = Q(" " + TidyExponent(s.substr(e + 1)));
                }
            } else {
                base = v == 0 ? QString("0") : Q(GeneralText(v, 5));
            }
            int x = XToPixel(at);
            // Ticks outside the plot area get neither mark nor label. Unlabelled ticks still get
            // their mark.
            if (x < left_ || x > right_) continue;
            p.setPen(axisPen);
            p.drawLine(x, bottom_, x, bottom_ + W0 / 2);
            if (base.isEmpty()) continue;
            int wb = p.fontMetrics().horizontalAdvance(base);
            p.setFont(expFont);
            int we = exponent.isEmpty() ? 0 : p.fontMetrics().horizontalAdvance(exponent);
            p.setFont(font);
            int lx = x - (wb + we) / 2;
            // A KD label that would run past the drawing's right edge is pulled left so it ends
            // half a digit width inside it.
            if (kdPlot_ && lx + wb + we > left + width) lx = left + width - W0 / 2 - (wb + we);
            // A label starting within one digit width of the previous label's right edge is
            // dropped, though its tick mark stays. The first label in range is always drawn.
            if (!first && lx <= prevRight + W0) continue;
            first = false;
            prevRight = lx + wb + we;
            p.setPen(text);
            TextOut(p, lx, bottom_ + H / 2, base);
            if (!exponent.isEmpty()) {
                p.setFont(expFont);
                // The exponent is in the smaller font and starts at the base's right edge, a sixth
                // of a line higher than the base text.
                TextOut(p, lx + wb, bottom_ + H / 3, exponent);
                p.setFont(font);
            }
        }
    }

    // 10. Frame.
    p.setPen(axisPen);
    // With no brush the frame leaves the area's contents uncovered.
    p.setBrush(Qt::NoBrush);
    p.drawRect(left_, top_, right_ - left_, bottom_ - top_);

    // 11. Legend, shrinking its font until it fits two thirds of the height.
    if (showLegend_ && !legend_.empty()) {
        int ls = screen ? size - 2 : size;
        const int n = static_cast<int>(legend_.size());
        QFont lf = WithSize(font, ls);
        p.setFont(lf);
        // The test uses the whole drawing's height, not the plot area's. Traced: 12 entries of
        // height 20 against height 300 give 720 > 600, so the font shrinks one point at a time,
        // down to no less than 4.
        while (n * p.fontMetrics().height() * 3 > 2 * height && ls > 4) {
            lf = WithSize(font, --ls);
            p.setFont(lf);
        }
        QFontMetrics fm = p.fontMetrics();
        int h = fm.height();
        int w0 = fm.horizontalAdvance('0');
        int end = right_ - fm.horizontalAdvance("00");
        for (int k = 0; k < n; ++k) {
            const LegendEntry& e = legend_[static_cast<size_t>(k)];
            // Entries stack downward, so the last one's top sits one and a half lines above
            // bottom_.
            int y = bottom_ - (n + 1) * h + h / 2 + k * h;
            QColor c = mono ? Qt::black : ToQColor(kCurveColours[e.colour & 15]);
            if (kdPlot_) {
                p.setPen(QPen(c, 1));
                // On KD plots each entry's symbol goes in the two-digit gap between the
                // right-aligned text and right_.
                DrawSymbol(p, right_ - w0, y + h / 2, e.symbol, h / 4);
            }
            p.setPen(c);
            QString t = Q(e.text);
            TextOut(p, end - fm.horizontalAdvance(t), y, t);
        }
        p.setFont(font);
    }

    // 12. Curves, clipped to the plot area.
    const int curveWidth = autoLineWidths_ ? autoWidth : devicePixels(curveLineWidth_);
    // The point-symbol size grows with the drawing's width and is at least 2: curve width 1 at
    // width 1200 gives 1 + 3 = 4.
    const int U = std::max(curveWidth + width / 400, 2);
    p.setClipRect(QRect(left_, top_, right_ - left_, bottom_ - top_));
    p.setBrush(Qt::white);
    const int count = CurveCount();
    // A valid current curve limits every pass to that one curve; -1 draws all of them.
    const int only = currCurve_ >= 0 && currCurve_ < count ? currCurve_ : -1;
    if (currCurve_ >= count) {
        // A stale current curve after rebinding: draw nothing rather than read past the set.
    } else if (!kdPlot_) {
        // The buffer is reused by every curve on this thread, so its reserved space is allocated
        // only once.
        std::vector<QPoint> run;
        run.reserve(4096);
        // Draws every ThinStep-th point as one polyline, split into runs. A segment is red when
        // the code at either of its ends is positive, except in monochrome or when there are no
        // codes. Only the thinned indices are visited, so the last point is skipped unless its
        // index is a multiple of the step.
        auto drawCurve = [&](QPainter& p, std::vector<QPoint>& run, int c, QColor colour, int penWidth) {
            const int n = CurvePoints(c);
            if (n < 1) return;
            const double* t = CurveTimes(c);
            const double* r = CurveResponses(c);
            const int* codes = CurveCodes(c);
            const int V = ThinStep(n);
            const QPen normal = SolidPen(0, penWidth);
            QPen pen = normal;
            pen.setColor(colour);
            QPen red = pen;
            red.setColor(ToQColor(plotcolor::Red));
            bool runRed = false;
            run.clear();
            run.emplace_back(XToPixel(t[0]), YToPixel(r[0]));
            // Draws the run, then keeps its last point as the next run's first, so runs of
            // different colour stay joined.
            auto flush = [&] {
                if (run.size() >= 2) {
                    p.setPen(runRed ? red : pen);
                    p.drawPolyline(run.data(), static_cast<int>(run.size()));
                }
                QPoint last = run.back();
                run.clear();
                run.push_back(last);
            };
            for (int j = V; j < n; j += V) {
                bool isRed = !mono && codes && (codes[j] > 0 || codes[j - 1] > 0);
                // A run still of one point just takes the new colour, with nothing drawn.
                if (isRed != runRed && run.size() >= 2) flush();
                runRed = isRed;
                run.emplace_back(XToPixel(t[j]), YToPixel(r[j]));
            }
            if (run.size() >= 2) flush();
            if (showPoints_) {
                p.setPen(QPen(colour, 1));
                for (int j = 0; j < n; j += V)
                    DrawSymbol(p, XToPixel(t[j]), YToPixel(r[j]), 0, U);
            }
        };
        // A curve is shown when it is unfiltered, is not a bound record, and is the current curve
        // if one is set.
        auto drawn = [&](int c) {
            if (only >= 0 && c != only) return false;
            int f = CurveFlags(c);
            return !(f & flag::Filtered) && !plotflag::IsBoundRecord(f);
        };
        // The first pass: every shown curve but the highlighted ones, in order.
        std::vector<std::pair<int, QColor>> first;
        long long drawnPoints = 0;
        for (int c = 0; c < count; ++c) {
            if (!drawn(c)) continue;
            int f = CurveFlags(c);
            // Highlighted and bold curves are left for the last pass, so they lie on top of the
            // rest.
            if (f & (flag::Highlighted | flag::Bold)) continue;
            int ci = plotflag::Colour(f);
            // Colour index 0 means the curve is not drawn at all.
            if (ci == 0) continue;
            PlotColor col = kCurveColours[ci];
            if (plotflag::IsShaded(f)) col = ShadeColor(col, kShadeTargets[ci], plotflag::Group(f));
            if (f & flag::HiddenInjection) col = plotcolor::Red;
            if (mono) col = plotcolor::Black;
            first.emplace_back(c, ToQColor(col));
            // The thinned point count of each curve, plus one, is added up. Only the split test
            // below uses it.
            drawnPoints += CurvePoints(c) / ThinStep(std::max(1, CurvePoints(c))) + 1;
        }
        // A large plot on the screen draws its second half of curves on
        // another thread, into an image of the plot area laid over the
        // first half's. Lines are drawn without smoothing, so each pixel
        // ends with the colour of the last curve through it either way.
        const QRect area(left_, top_, right_ - left_, bottom_ - top_);
        // The split is used only for unscaled, unsmoothed screen painting of at least two curves
        // with enough points, so images laid over the device match the direct drawing.
        const bool split = parallelDrawing_ && screen && !bitmap && first.size() >= 2 &&
                           drawnPoints >= kParallelDrawPoints && !area.isEmpty() &&
                           p.transform().isIdentity() &&
                           !(p.renderHints() & QPainter::Antialiasing) && p.device();
        if (split) {
            const qreal dpr = p.device()->devicePixelRatioF();
            // Each half gets its own image, painter and point buffer; no QPainter is shared
            // between the threads.
            auto layer = [&](size_t from, size_t to, QImage& image, std::vector<QPoint>& points) {
                // As large as the canvas up to the plot area's far corner:
                // a translated painter would draw lines several times slower.
                image = QImage((QSizeF(area.right() + 1, area.bottom() + 1) * dpr).toSize(),
                               QImage::Format_ARGB32_Premultiplied);
                image.setDevicePixelRatio(dpr);
                image.fill(Qt::transparent);
                QPainter q(&image);
                q.setRenderHint(QPainter::Antialiasing, false);
                q.setClipRect(area);
                q.setBrush(Qt::white);
                for (size_t i = from; i < to; ++i) drawCurve(q, points, first[i].first, first[i].second, curveWidth);
            };
            // Traced: five curves give half = 2. Curves 0 and 1 are drawn here and curves 2 to 4
            // on the other thread. The later half's image is composited last, which keeps the
            // drawing order.
            const size_t half = first.size() / 2;
            QImage front, back;
            std::vector<QPoint> otherRun;
            otherRun.reserve(4096);
            std::thread second([&] { layer(half, first.size(), back, otherRun); });
            layer(0, half, front, run);
            second.join();
            // Both images start at the canvas origin, so they are drawn at (0, 0) with no offset.
            p.drawImage(QPoint(0, 0), front);
            p.drawImage(QPoint(0, 0), back);
        } else {
            for (const auto& [c, colour] : first) drawCurve(p, run, c, colour, curveWidth);
        }
        for (int c = 0; c < count; ++c) {
            if (!drawn(c)) continue;
            int f = CurveFlags(c);
            if (!(f & (flag::Highlighted | flag::Bold))) continue;
            // The last pass draws highlighted and bold curves two pixels wide, in blue or, for a
            // hidden injection, red.
            PlotColor col = (f & flag::HiddenInjection) ? plotcolor::Red : plotcolor::Blue;
            if (mono) col = plotcolor::Black;
            drawCurve(p, run, c, ToQColor(col), 2);
        }
    } else if (Stride() >= bound::Slots) {
        auto drawn = [&](int c) {
            if (only >= 0 && c != only) return false;
            int f = CurveFlags(c);
            if ((f & flag::Filtered) || !plotflag::IsBoundRecord(f) || CurvePoints(c) < 1)
                return false;
            // On a log plot a record must have a positive concentration, since its x is log10 of
            // it.
            return !logPlot_ || CurveTimes(c)[plotslot::Conc] > 0;
        };
        auto xOf = [&](int c) {
            const double* t = CurveTimes(c);
            return logPlot_ ? std::log10(t[plotslot::Conc]) : t[plotslot::Conc];
        };
        auto colourOf = [&](int ci) {
            return mono ? QColor(Qt::black) : ToQColor(kCurveColours[ci & 15]);
        };
        auto analyteOf = [&](int c) { return CurveCodes(c)[2]; };

        // (a) Records without a fitted KD1: each group joined by a line.
        std::map<int, std::vector<int>> groups;
        for (int c = 0; c < count; ++c)
            if (drawn(c) && !IsKd1Fitted(c) && !(CurveFlags(c) & flag::HiddenBound))
                groups[plotflag::Group(CurveFlags(c))].push_back(c);
        // Groups of one record draw no line. The records of a group are sorted by x, with a stable
        // sort so equal x keeps record order. A group whose colours differ is drawn black.
        for (auto& [g, members] : groups) {
            if (members.size() < 2) continue;
            int ci = plotflag::Colour(CurveFlags(members[0]));
            bool mixed = false;
            for (int c : members)
                mixed = mixed || plotflag::Colour(CurveFlags(c)) != ci;
            std::stable_sort(members.begin(), members.end(),
                             [&](int a, int b) { return xOf(a) < xOf(b); });
            QPolygon line;
            for (int c : members)
                line << QPoint(XToPixel(xOf(c)), YToPixel(CurveResponses(c)[0]));
            p.setPen(SolidPen(0, curveWidth));
            QPen pen = p.pen();
            pen.setColor(mixed ? QColor(Qt::black) : colourOf(ci));
            p.setPen(pen);
            p.drawPolyline(line);
        }

        // (b) Fitted binding curves.
        if (showLines_) {
            for (int c = 0; c < count; ++c) {
                if (only >= 0 && c != only) continue;
                int f = CurveFlags(c);
                if ((f & (flag::HiddenBound | flag::Filtered)) || !plotflag::IsBoundRecord(f) ||
                    CurvePoints(c) < 1 || !IsKd1Fitted(c))
                    continue;
                int ci = plotflag::Colour(f);
                if (ci == 0) continue;
                bool mixed = false;
                // A fitted record is drawn black when another shown, fitted record of the same
                // analyte has a different colour.
                for (int o = 0; o < count && !mixed; ++o) {
                    int fo = CurveFlags(o);
                    if (o == c || (fo & flag::Filtered) || !plotflag::IsBoundRecord(fo) ||
                        CurvePoints(o) < 1 || !IsKd1Fitted(o))
                        continue;
                    mixed = analyteOf(o) == analyteOf(c) && plotflag::Colour(fo) != ci;
                }
                // The fit is sampled at evenly spaced x from xMin_ to xMax_: 21 points on a log
                // plot, 101 otherwise. Log plots space the samples in log10 and evaluate
                // BindingValue at the concentration 10^u.
                const int steps = logPlot_ ? 20 : 100;
                QPolygon line;
                for (int i = 0; i <= steps; ++i) {
                    double u = xMin_ + (xMax_ - xMin_) * i / steps;
                    double x = logPlot_ ? std::pow(10.0, u) : u;
                    line << QPoint(XToPixel(u), YToPixel(BindingValue(c, x)));
                }
                QPen pen = SolidPen(0, curveWidth);
                pen.setColor(mixed ? QColor(Qt::black) : colourOf(ci));
                p.setPen(pen);
                p.drawPolyline(line);
            }
        }

        // (c) A symbol at every record.
        const int s = static_cast<int>(1.5 * U);
        for (int c = 0; c < count; ++c) {
            if (!drawn(c)) continue;
            int f = CurveFlags(c);
            // The flow-cell bits, shifted down by four, choose the shape. Hidden bound records
            // become crosses, and highlighted ones take the open variant of their shape.
            int kind = (f & flag::FlowCellMask) >> 4;
            if (f & flag::HiddenBound) kind = symbol::Cross;
            if (f & flag::Highlighted) kind += symbol::Open;
            p.setPen(QPen(colourOf(plotflag::Colour(f)), std::max(curveWidth, 1)));
            DrawSymbol(p, XToPixel(xOf(c)), YToPixel(CurveResponses(c)[0]), kind, s);
        }
    }

    // 14. Unclipped again.
    p.setClipping(false);
    p.setBrush(Qt::white);

    // 15. Title, or the name of the current curve.
    {
        // With a current curve the title is its name, or "3 of 7" for index 2 of 7 unnamed curves.
        // Otherwise title_ is used, and only when shown and not empty. It is blue on colour
        // screens and black when monochrome or when ShowAll is set.
        std::string t;
        bool have = false;
        if (only >= 0) {
            size_t i = static_cast<size_t>(only);
            if (i < curveNames_.size() && !curveNames_[i].empty())
                t = curveNames_[i];
            else
                t = std::to_string(only + 1) + " of " + std::to_string(count);
            have = true;
        } else if (showTitle_) {
            t = title_;
            have = !t.empty();
        }
        if (have) {
            p.setFont(WithSize(font, size + 2));
            p.setPen(mono || showAll_ ? QColor(Qt::black) : ToQColor(plotcolor::Blue));
            TextOut(p, left_ + 2 + W0, top_ + 2, Q(t));
            p.setFont(font);
        }
    }

    // 16. Marks, then the start, stop, end and chop lines.
    for (double x : marks_) {
        const int px = LinePixel(x);
        if (px < left_ || px > right_) continue;
        QPen pen = SolidPen(plotcolor::Grey, 1);
        pen.setStyle(Qt::DotLine);
        p.setPen(pen);
        p.drawLine(px, bottom_, px, top_);
    }
    // Line pixels are recomputed for the new scales even with kLinesAsOverlay, which only stops
    // the lines being painted here.
    UpdateLinePixels();
    if (!(options & kLinesAsOverlay)) {
        auto line = [&](int px, PlotColor c) {
            // A negative pixel means the line has no place on this plot, so it is not drawn.
            if (px < 0) return;
            p.setPen(SolidPen(c, 1));
            p.drawLine(px, bottom_, px, top_);
        };
        if (showEndLine_) line(endPixel_, plotcolor::Blue);
        if (GetStartLine()) line(startPixel_, plotcolor::Green);
        if (showTimeLines_) line(stopPixel_, plotcolor::Red);
        for (const ChopLine& c : chops_)
            line(c.pixel, plotcolor::Blue);
    }

    // The restore comes first, so finish returns the geometry with the painter already back in its
    // caller's state.
    p.restore();
    finish();
}

} // namespace corvella
