// A report's PDF pages as the eye sees them: rasterised by pdftoppm at a low
// resolution in grey, and compared allowing the pixel or two by which texts
// and rules land elsewhere when fonts round their measures differently.
#pragma once

#include <QImage>
#include <QString>

#include <cstdlib>
#include <string>
#include <vector>

namespace corvella::test {

inline bool HavePdftoppm() {
    return std::system("pdftoppm -v >/dev/null 2>&1") == 0;
}

// The pages of `pdf` at `dpi` dots per inch, one grey image a page (PNG
// files beside `prefix`, kept for a look).
inline std::vector<QImage> RasterisedPages(const std::string& pdf, const std::string& prefix,
                                           int dpi = 50) {
    std::vector<QImage> pages;
    const std::string cmd = "pdftoppm -r " + std::to_string(dpi) + " -gray -png '" + pdf + "' '" +
                            prefix + "' 2>/dev/null";
    if (std::system(cmd.c_str()) != 0) return pages;
    for (int n = 1;; ++n) {
        // pdftoppm pads the page number to the width of the last one.
        QImage page(QString::fromStdString(prefix + "-" + std::to_string(n) + ".png"));
        if (page.isNull()) page = QImage(QString::fromStdString(prefix + "-0" + std::to_string(n) + ".png"));
        if (page.isNull()) break;
        pages.push_back(page.convertToFormat(QImage::Format_Grayscale8));
    }
    return pages;
}

// The share of the two pages' ink that the other page lacks: a dark pixel
// of either counts when the other has no dark pixel within `reach` pixels
// (3 pixels at 50 dpi are 1.5 mm).
inline double UnmatchedInk(const QImage& a, const QImage& b, int reach = 3) {
    if (a.size() != b.size()) return 1;
    auto dark = [](const QImage& im, int x, int y) { return im.constScanLine(y)[x] < 160; };
    auto near = [&](const QImage& im, int x, int y) {
        for (int dy = -reach; dy <= reach; ++dy)
            for (int dx = -reach; dx <= reach; ++dx) {
                const int u = x + dx, v = y + dy;
                if (u >= 0 && v >= 0 && u < im.width() && v < im.height() && dark(im, u, v))
                    return true;
            }
        return false;
    };
    long long ink = 0, lost = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            if (dark(a, x, y)) ink++, lost += !near(b, x, y);
            if (dark(b, x, y)) ink++, lost += !near(a, x, y);
        }
    return ink ? static_cast<double>(lost) / static_cast<double>(ink) : 0;
}

} // namespace corvella::test
