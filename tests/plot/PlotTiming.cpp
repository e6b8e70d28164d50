// Draws 1536 sensorgrams of 3000 points each into a 1000 x 600 image and
// prints the time taken. Run by hand; not part of the test suite.
#include "data/RunData.h"
#include "plot/TPlot.h"

#include <QApplication>
#include <QPainter>

#include <chrono>
#include <cmath>
#include <cstdio>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int curves = 1536, points = 3000;
    corvella::CurveSet set(curves, points);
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
    corvella::TPlot plot;
    plot.SetDataPtrs(&set);
    plot.SetTitle("Timing");
    const int runs = 5;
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
    }
    std::printf("%d curves x %d points, 1000 x 600: best %.1f ms, mean %.1f ms over %d runs\n",
                curves, points, best, total / runs, runs);
    return 0;
}
