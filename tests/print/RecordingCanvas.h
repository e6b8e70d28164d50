// A report canvas that keeps what was drawn instead of pixels: every text
// with its position and font, and every straight line, page by page.
#pragma once

#include "print/ReportCanvas.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>

#include <climits>
#include <string>
#include <vector>

namespace corvella::test {

// One text item as the engine received it: the string, where the painter's transform put it on the
// device, its font's point size, and its width scaled the same way as its position.
struct DrawnText {
    std::string text;
    double x = 0, y = 0; // baseline start, device pixels
    double points = 0;   // font size
    // Derived in drawTextItem as the font's advance on this device times the transform's
    // horizontal scale, e.g. an advance of 100 px under a scale of 0.8 is recorded as 80.
    double width = 0;    // advance, device pixels
};

// Everything recorded for one page, in drawing order, so a later item of the same text comes after
// an earlier one.
struct DrawnPage {
    std::vector<DrawnText> texts;
    std::vector<QLineF> lines;

    // Matches the whole string exactly; a text that only contains `t` does not count.
    bool Has(const std::string& t) const {
        for (const DrawnText& d : texts)
            if (d.text == t) return true;
        return false;
    }
    int Count(const std::string& t) const {
        // Each match adds one, since the bool comparison converts to 0 or 1.
        int n = 0;
        for (const DrawnText& d : texts)
            n += d.text == t;
        return n;
    }
    // The first match in drawing order; the pointer points into `texts` and stays valid only while
    // that vector is not grown.
    const DrawnText* Find(const std::string& t) const {
        for (const DrawnText& d : texts)
            if (d.text == t) return &d;
        return nullptr;
    }
    // Searches from the end, so among equal texts it returns the one drawn last, such as a
    // footer's page number that also occurs earlier on the page.
    const DrawnText* FindLast(const std::string& t) const {
        for (auto it = texts.rbegin(); it != texts.rend(); ++it)
            if (it->text == t) return &*it;
        return nullptr;
    }
    // Texts that start with `prefix`.
    int CountPrefix(const std::string& prefix) const {
        int n = 0;
        for (const DrawnText& d : texts)
            n += d.text.rfind(prefix, 0) == 0;
        return n;
    }
};

class RecordingDevice;

// Paint engine that keeps text items and lines on the current DrawnPage and ignores pixmaps,
// paths, polygons, rectangles and ellipses.
class RecordingEngine : public QPaintEngine {
  public:
    // Declaring every feature tells QPainter the engine handles drawing itself, so text arrives
    // here as text items rather than being turned into paths, which drawPath would drop.
    RecordingEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    void updateState(const QPaintEngineState&) override {}
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    Type type() const override { return User; }
    void drawPath(const QPainterPath&) override {}
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override {}
    void drawRects(const QRectF*, int) override {}
    void drawRects(const QRect*, int) override {}
    void drawEllipse(const QRectF&) override {}
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        DrawnText t;
        t.text = item.text().toStdString();
        // The point comes in the painter's logical coordinates; mapping it through the current
        // transform gives device pixels whatever translation or scale the report set.
        const QPointF at = painter()->transform().map(p);
        t.x = at.x();
        t.y = at.y();
        t.points = item.font().pointSizeF();
        // Measured against the paint device so the font is sized at its resolution, then
        // multiplied by m11, the transform's horizontal scale, to match the mapped position.
        t.width = QFontMetricsF(item.font(), paintDevice()).horizontalAdvance(item.text()) *
                  painter()->transform().m11();
        // Requires `page` to be set before anything is drawn; RecordingCanvas sets it before the
        // painter begins.
        page->texts.push_back(t);
    }
    // Each line is stored with both ends mapped to device pixels, the same way as the texts.
    void drawLines(const QLineF* lines, int n) override {
        for (int i = 0; i < n; ++i)
            page->lines.push_back(painter()->transform().map(lines[i]));
    }
    void drawLines(const QLine* lines, int n) override {
        for (int i = 0; i < n; ++i)
            page->lines.push_back(painter()->transform().map(QLineF(lines[i])));
    }
    // The page that drawing goes into; it points into RecordingCanvas::pages and is moved on by
    // NewPage.
    DrawnPage* page = nullptr;
};

// Paint device with a fixed size in pixels and a fixed resolution, so fonts are measured as they
// would be on a page of that size.
class RecordingDevice : public QPaintDevice {
  public:
    RecordingDevice(int width, int height, int dpi) : w_(width), h_(height), dpi_(dpi) {}
    // Always hands back the same engine, so its `page` pointer carries over between calls.
    QPaintEngine* paintEngine() const override { return &engine_; }
    RecordingEngine& Engine() const { return engine_; }

  protected:
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
        case PdmWidth:
            return w_;
        case PdmHeight:
            return h_;
        case PdmWidthMM:
            // Millimetres from pixels and dots per inch, truncated: 2480 px at 300 dpi gives 2480
            // * 25.4 / 300 = 209.97, reported as 209.
            return static_cast<int>(w_ * 25.4 / dpi_);
        case PdmHeightMM:
            return static_cast<int>(h_ * 25.4 / dpi_);
        case PdmNumColors:
            return INT_MAX;
        case PdmDepth:
            return 32;
        // Logical and physical resolution are the same value, so a point size turns into device
        // pixels at `dpi_`: 10 pt at 300 dpi is 10 / 72 * 300, about 41.7 px.
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return dpi_;
        // A ratio of 1 keeps device pixels and logical pixels the same, so recorded positions need
        // no further scaling.
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(QPaintDevice::devicePixelRatioFScale());
        default:
            return 0;
        }
    }

  private:
    int w_, h_, dpi_;
    // Mutable because paintEngine() is const but must return a non-const engine.
    mutable RecordingEngine engine_;
};

// A4 at 300 dots per inch unless told otherwise.
class RecordingCanvas : public ReportCanvas {
  public:
    explicit RecordingCanvas(int width = 2480, int height = 3508, int dpi = 300)
        : device_(width, height, dpi), w_(width), h_(height), dpi_(dpi) {
        // The first page exists and the engine points at it before the painter begins, so anything
        // drawn right away is recorded; a report that draws nothing still leaves one empty page.
        pages.emplace_back();
        // Only the last page is ever pointed at; a reallocation in a later emplace_back is
        // harmless because NewPage points the engine at the new back.
        device_.Engine().page = &pages.back();
        painter_.begin(&device_);
    }
    // Ends painting while the device and its engine are still alive; members are destroyed after
    // this body runs.
    ~RecordingCanvas() override { painter_.end(); }

    QPainter& Painter() override { return painter_; }
    int PageWidth() const override { return w_; }
    int PageHeight() const override { return h_; }
    int PixelsPerInch() const override { return dpi_; }
    // Never refuses: it adds an empty page and sends all later drawing there.
    bool NewPage() override {
        pages.emplace_back();
        device_.Engine().page = &pages.back();
        return true;
    }

    // One entry per page in order; read it once printing is done, since NewPage may move the
    // vector's storage.
    std::vector<DrawnPage> pages;

  private:
    RecordingDevice device_;
    QPainter painter_;
    // Kept here as well as in the device so the ReportCanvas queries answer with the sizes given
    // to the constructor.
    int w_, h_, dpi_;
};

} // namespace corvella::test
