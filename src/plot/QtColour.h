// The program's 0x00BBGGRR colours as Qt colours.
#pragma once

#include "plot/PlotModel.h"

#include <QColor>

namespace corvella {

// Red is the low byte, then green, then blue: 0x00FF8000 gives red 0, green 128, blue 255.
inline QColor ToQColor(PlotColor c) {
    return QColor(static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
                  static_cast<int>((c >> 16) & 0xFF));
}

// Packs back to the same layout; alpha is dropped and the top byte is zero.
inline PlotColor FromQColor(const QColor& c) {
    return static_cast<PlotColor>(c.red()) | (static_cast<PlotColor>(c.green()) << 8) |
           (static_cast<PlotColor>(c.blue()) << 16);
}

} // namespace corvella
