// The command line's kinetic map: --map FILE writes the map of every flow
// cell that fits kinetics as a PNG image, or as SVG when FILE ends in
// ".svg". The only file that draws vector graphics (Qt's SVG module).
#pragma once

#include <string>

namespace corvella {

class Workspace;

// Whether `path` names an SVG file (by its extension, in any case).
bool IsSvgPath(const std::string& path);

// Writes the map when one was asked for (`path` not empty): 0 on success or
// when none was asked for, 1 with a message on standard error when there is
// no map to draw (no data, no flow cell fitting kinetics) or the file could
// not be written (it is then left as it was).
int WriteRequestedMap(Workspace& ws, const std::string& path, const char* program);

extern const char* kMapUsage;

} // namespace corvella
