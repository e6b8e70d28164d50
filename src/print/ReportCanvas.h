// The pages a report is drawn on. A paged device (a printer, a PDF writer)
// is one; tests put a recorder in its place.
#pragma once

#include <QPainter>

class QPagedPaintDevice;

namespace corvella {

// The report's measures in pixels (the tables' padding, the pens, the
// plots' automatic fonts and pens) are those of a page of this many dots
// per inch; on any other device they take the same size on paper, as the
// texts given in points do, so that a printer of any resolution and the
// command line's PDF give the same pages.
inline constexpr int kReportPixelsPerInch = 300;
// `pixels` of such a page in the painter's device pixels (at least 1 for a
// positive measure).
int DevicePixels(const QPainter& canvas, int pixels);

class ReportCanvas {
  public:
    virtual ~ReportCanvas() = default;
    // The painter of the current page; valid while the canvas lives.
    virtual QPainter& Painter() = 0;
    // The page in device pixels and the device's pixels per inch.
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual int PixelsPerInch() const = 0;
    // Ends the current page and starts the next; false when the device
    // refused.
    virtual bool NewPage() = 0;
};

// A canvas on a printer or PDF writer. The painter is begun on the device
// at once and ended with the canvas, which ends the job.
class PagedDeviceCanvas : public ReportCanvas {
  public:
    explicit PagedDeviceCanvas(QPagedPaintDevice& device);
    ~PagedDeviceCanvas() override;
    PagedDeviceCanvas(const PagedDeviceCanvas&) = delete;
    PagedDeviceCanvas& operator=(const PagedDeviceCanvas&) = delete;

    // False when the job could not be started (no printer, an unwritable
    // file).
    bool IsActive() const { return painter_.isActive(); }
    // Ends the job now (the painter is ended; the canvas is then unusable).
    bool Finish();

    QPainter& Painter() override { return painter_; }
    int PageWidth() const override;
    int PageHeight() const override;
    int PixelsPerInch() const override;
    bool NewPage() override;

  private:
    QPagedPaintDevice& device_;
    QPainter painter_;
};

} // namespace corvella
