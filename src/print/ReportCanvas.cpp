/*
 * Converts the report's pixel measures, given for a 300-dpi page, into the painter's device
 * pixels, and wraps a printer or PDF writer as a ReportCanvas. The painter is begun in the
 * constructor and ended by Finish or the destructor, whichever comes first.
 */
#include "print/ReportCanvas.h"

#include <QPagedPaintDevice>

#include <algorithm>
#include <cmath>

namespace corvella {

int DevicePixels(const QPainter& canvas, int pixels) {
    const QPaintDevice* device = canvas.device();
    const int dpi = device ? device->logicalDpiY() : 0;
    // With no device or no usable resolution, or already at 300 dpi, the measure is returned as it
    // is.
    if (dpi <= 0 || dpi == kReportPixelsPerInch) return pixels;
    const int scaled = static_cast<int>(
        std::lround(static_cast<double>(pixels) * dpi / kReportPixelsPerInch));
    // A positive measure never rounds away: 1 pixel at 72 dpi is 0.24, which rounds to 0 and is
    // lifted to 1.
    return pixels > 0 ? std::max(scaled, 1) : scaled;
}

PagedDeviceCanvas::PagedDeviceCanvas(QPagedPaintDevice& device) : device_(device) {
    painter_.begin(&device_);
}

PagedDeviceCanvas::~PagedDeviceCanvas() {
    Finish();
}

bool PagedDeviceCanvas::Finish() {
    // Returns false once the painter has ended, so the destructor's call after an explicit Finish
    // does nothing.
    if (!painter_.isActive()) return false;
    return painter_.end();
}

int PagedDeviceCanvas::PageWidth() const {
    return device_.width();
}

int PagedDeviceCanvas::PageHeight() const {
    return device_.height();
}

int PagedDeviceCanvas::PixelsPerInch() const {
    return device_.logicalDpiX();
}

bool PagedDeviceCanvas::NewPage() {
    return device_.newPage();
}

} // namespace corvella
