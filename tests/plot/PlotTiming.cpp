// Prints how long large plots take to draw into a 1000 x 600 image. Run by
// hand; not part of the test suite.
//   plot_timing            1536 sensorgrams of 3000 points each
//   plot_timing --binding  a log binding plot: 400 bound records of 50
//                          analytes, each analyte fitted (every fifth one
//                          with two sites), with a legend
#include "data/RunData.h"
#include "plot/TPlot.h"

#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

using corvella::CurveSet;
using corvella::TPlot;

namespace {

void FillSensorgrams(CurveSet& set, int curves, int points) {
    for (int c = 0; c < curves; ++c) {
        double rmax = 20 + (c % 97);
        for (int j = 0; j < points; ++j) {
            double t = -100 + j * 0.2;
            double r = t < 0 ? 0
                             : (t < 200 ? rmax * (1 - std::exp(-t / 40))
                                        : rmax * std::exp(-(t - 200) / 90));
            set.Append(c, t, r + 0.3 * std::sin(j * 0.7 + c), (j % 500 == 250) ? 5 : 0);
        }
        set.Flags(c) = 1 + c % 15;
    }
}

// Bound records as the Bound and Fit stages leave them: concentration and
// mean response in slot 0, the log concentration in slot 3, the fitted KD
// and Rmax of site 1 in slot 1 (and of site 2 in slot 6), analyte and flow
// cell in the codes.
void FillBindingRecords(CurveSet& set, TPlot& plot, int analytes, int perAnalyte) {
    namespace plotslot = corvella::plotslot;
    for (int a = 0; a < analytes; ++a) {
        const double kd1 = 1e-7 * std::pow(10.0, (a % 7) * 0.4), rmax1 = 40 + a % 11 * 5;
        const bool twoSites = a % 5 == 0;
        const double kd2 = kd1 * 50, rmax2 = rmax1 * 0.4;
        const int colour = 1 + a % 15;
        for (int i = 0; i < perAnalyte; ++i) {
            const int c = a * perAnalyte + i;
            for (int s = 0; s < corvella::bound::Slots; ++s)
                set.Append(c, 0, 0, 0);
            const double conc = 1e-9 * std::pow(10.0, i * 5.0 / (perAnalyte - 1));
            double mean = rmax1 * conc / (kd1 + conc);
            if (twoSites) mean += rmax2 * conc / (kd2 + conc);
            set.Times(c)[plotslot::Conc] = conc;
            set.Times(c)[plotslot::LogConc] = std::log10(conc);
            set.Responses(c)[plotslot::Conc] = mean * (1 + 0.04 * std::sin(c * 1.3));
            set.Times(c)[plotslot::Site1] = kd1;
            set.Responses(c)[plotslot::Site1] = rmax1;
            set.HideCodes(c)[plotslot::Kd1Options] = 1;
            if (twoSites) {
                set.Times(c)[plotslot::Site2] = kd2;
                set.Responses(c)[plotslot::Site2] = rmax2;
                set.HideCodes(c)[plotslot::Site2] = 1;
            }
            set.HideCodes(c)[2] = a + 1;
            set.HideCodes(c)[3] = 2;
            set.Flags(c) = ((a + 1) * 4 + 2 - 4) << 16 | corvella::flag::BoundRecord | 1 << 4 |
                           colour;
        }
        plot.AddLegend("Analyte " + std::to_string(a + 1), a * perAnalyte, colour, a % 9);
    }
    plot.SetKdPlot(true);
    plot.SetLogPlot(true);
    plot.SetShowLegend(true);
    plot.SetXAxisTitle("Concentration (M)");
    plot.SetYAxisTitle("Bound (RU)");
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool binding = argc > 1 && std::strcmp(argv[1], "--binding") == 0;
    const int analytes = 50, perAnalyte = 8;
    const int curves = binding ? analytes * perAnalyte : 1536;
    const int points = binding ? corvella::bound::Slots : 3000;
    CurveSet set(curves, points);
    TPlot plot;
    if (binding)
        FillBindingRecords(set, plot, analytes, perAnalyte);
    else
        FillSensorgrams(set, curves, points);
    plot.SetDataPtrs(&set);
    plot.SetTitle("Timing");
    // --serial: every curve on the painting thread.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--serial") == 0) plot.SetParallelDrawing(false);
    const int runs = binding ? 20 : 5;
    double best = 1e9, total = 0;
    for (int i = 0; i < runs; ++i) {
        QImage img(1000, 600, QImage::Format_RGB32);
        img.fill(Qt::white);
        auto t0 = std::chrono::steady_clock::now();
        QPainter p(&img);
        plot.Plot(p, 0, 0, 1000, 600, 0);
        p.end();
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                        .count();
        best = std::min(best, ms);
        total += ms;
        if (i == 0 && argc > 2 && argv[2][0] != '-') img.save(argv[2]); // a look at what was timed
    }
    if (binding)
        std::printf("%d bound records of %d fitted analytes, 1000 x 600: best %.1f ms, mean %.1f "
                    "ms over %d runs\n",
                    curves, analytes, best, total / runs, runs);
    else
        std::printf("%d curves x %d points, 1000 x 600: best %.1f ms, mean %.1f ms over %d runs\n",
                    curves, points, best, total / runs, runs);
    return 0;
}
