/*
 * Turns the --map option into a kinetic map file. WriteRequestedMap checks that data are loaded,
 * that some flow cell fits kinetics and that the target may be replaced. It then starts an
 * offscreen Qt application, has Drawn render the map into an in-memory buffer and hands those
 * bytes to ReplaceFile. Without CORVELLA_WITH_REPORT only a stub is built, and it fails whenever a
 * path is given; the usage text and IsSvgPath exist in both builds.
 */
#include "cli/MapOption.h"

#include <algorithm>
#include <cctype>
#include <iostream>

#include "files/KineticMap.h"
#include "workspace/Workspace.h"

#ifdef CORVELLA_WITH_REPORT
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <memory>

#include "cli/OffscreenApp.h"
#include "files/SafeWrite.h"
#include "plot/KineticMapPlot.h"
#endif

namespace corvella {

const char* kMapUsage =
    "  --map FILE            write the kinetic map (log ka against log kd of every\n"
    "                        analyte on every flow cell that fits kinetics, lines\n"
    "                        of equal KD, 95 % intervals as bars) to FILE as a\n"
    "                        PNG image, or as SVG when FILE ends in .svg\n";

bool IsSvgPath(const std::string& path) {
    // A path shorter than ".svg" cannot end in it, and the test keeps size() - 4 from wrapping
    // around below zero.
    if (path.size() < 4) return false;
    std::string end = path.substr(path.size() - 4);
    // Lower-casing lets "MAP.SVG" and "map.Svg" count as SVG. The cast to unsigned char keeps
    // tolower defined for bytes above 127.
    std::transform(end.begin(), end.end(), end.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".svg";
}

#ifdef CORVELLA_WITH_REPORT

namespace {

// The map's size in pixels: a decade as long across as up for the usual
// ranges, with room for the legend.
constexpr int kWidth = 1000, kHeight = 800;

std::string Drawn(const Workspace& ws, bool svg) {
    KineticMapPlot map;
    // The names are indexed by flow cell number 1 to 4, and slot 0 stays empty.
    std::vector<std::string> names(5);
    for (int fc = 1; fc <= 4; ++fc) names[static_cast<size_t>(fc)] = KineticMapFlowCellName(ws, fc);
    map.SetPoints(KineticMapPoints(ws), std::move(names));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // For SVG the painter draws through the generator into the same buffer. The view box equals
    // the pixel size, and the white fill gives the image a background before the plot is drawn.
    if (svg) {
        QSvgGenerator generator;
        generator.setOutputDevice(&buffer);
        generator.setSize(QSize(kWidth, kHeight));
        generator.setViewBox(QRect(0, 0, kWidth, kHeight));
        generator.setTitle(KineticMapPlot::kTitle);
        generator.setDescription("log ka against log kd with lines of equal KD");
        generator.setResolution(96);
        QPainter p(&generator);
        p.fillRect(QRect(0, 0, kWidth, kHeight), Qt::white);
        map.Plot(p, 0, 0, kWidth, kHeight, plotopt::Bitmap);
        p.end();
    } else {
        const QImage image = map.RenderImage(kWidth, kHeight);
        // If encoding fails, the buffer stays empty and the caller reports that the map could not
        // be drawn.
        image.save(&buffer, "PNG");
    }
    return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

} // namespace

int WriteRequestedMap(Workspace& ws, const std::string& path, const char* program) {
    // An empty path means --map was not given: success, with nothing done.
    if (path.empty()) return 0;
    if (!ws.loaded) {
        std::cerr << "corvella-cli: no kinetic map written to " << path << ": no data were loaded\n";
        return 1;
    }
    // Both the loaded check and this one come before any file is touched, so a refused map leaves
    // an existing file as it was.
    if (!KineticMapShown(ws)) {
        std::cerr << "corvella-cli: no kinetic map written to " << path
                  << ": no flow cell fits kinetics (KinCheck=1)\n";
        return 1;
    }
    // Checked before drawing, so a refused replacement costs no rendering. The messages answer the
    // replace question, with Yes only under --force.
    if (!MayReplace(path, SaveKind::Export, ws.messages)) {
        std::cerr << "corvella-cli: cannot write the kinetic map to " << path << "\n";
        return 1;
    }
    // Drawing needs a Qt application, and this one must outlive Drawn. It is made here so that
    // runs without --map never start Qt.
    const OffscreenApp app(program);
    const std::string bytes = Drawn(ws, IsSvgPath(path));
    if (bytes.empty()) {
        std::cerr << "corvella-cli: the kinetic map could not be drawn\n";
        return 1;
    }
    WriteFailure failure;
    // The bytes go to the file only once they are complete. A failure leaves the old file in place
    // and reports the reason.
    if (!ReplaceFile(path, bytes, failure)) {
        std::cerr << "corvella-cli: cannot write the kinetic map to " << path << ": "
                  << FailureReason(failure) << "\n";
        return 1;
    }
    return 0;
}

#else

// Parsing still accepts --map in this build; asking for a map is what fails, with status 1.
int WriteRequestedMap(Workspace&, const std::string& path, const char*) {
    if (path.empty()) return 0;
    std::cerr << "corvella-cli: this build cannot draw the kinetic map (built without Qt)\n";
    return 1;
}

#endif

} // namespace corvella
