#include "print/ReportCanvas.h"

#include <QPagedPaintDevice>

namespace corvella {

PagedDeviceCanvas::PagedDeviceCanvas(QPagedPaintDevice& device) : device_(device) {
    painter_.begin(&device_);
}

PagedDeviceCanvas::~PagedDeviceCanvas() {
    Finish();
}

bool PagedDeviceCanvas::Finish() {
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
