// Laying out the columns of the sample scheme for a run of millions of
// curves: after a load the scheme grid gets one column per ten injections,
// and the view sizes every column to its texts.
//
//   QT_QPA_PLATFORM=offscreen bench_grid [CURVES [REPEATS]]   default 2.6 million curves
//
// Curves lie on flow cells 1-4, one injection per four curves, ten rows to a
// scheme column (the default row setting): 2.6 million curves make 65,000
// columns. Timed: the first layout (SetColumnWidths) and a reload of the
// whole grid, as a load or a rebuilt scheme does.
#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/GridView.h"
#include "workspace/StringGrid.h"

using namespace corvella;
using Clock = std::chrono::steady_clock;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const long curves = argc > 1 ? std::atol(argv[1]) : 2600000;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
    const int rows = 10;
    const long injections = (curves + 3) / 4;
    const int cols = static_cast<int>((injections + rows - 1) / rows) + 1;
    StringGrid grid;
    grid.Resize(cols, rows + 1);
    for (int c = 1; c < cols; ++c) {
        grid.SetCell(c, 0, std::to_string(c));
        for (int r = 1; r <= rows; ++r)
            grid.SetCell(c, r, (c * rows + r) % 11 == 0 ? "d" : std::to_string((c + r) % 97 + 1) + ".5nM");
    }
    for (int r = 1; r <= rows; ++r) grid.SetCell(0, r, std::to_string(r));

    double bestFirst = 1e9, bestReload = 1e9;
    for (int i = 0; i < repeats; ++i) {
        GridModel model([&]() -> StringGrid& { return grid; });
        GridView view("SchemeGrid", &model);
        view.resize(800, 300);
        const auto t0 = Clock::now();
        view.SetColumnWidths({22, 64}, 1.0);
        const auto t1 = Clock::now();
        model.Reload();
        const auto t2 = Clock::now();
        bestFirst = std::min(bestFirst, std::chrono::duration<double>(t1 - t0).count());
        bestReload = std::min(bestReload, std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("Scheme grid of %ld curves (%d columns x %d rows), best of %d: layout %.3f s, reload %.3f s\n",
                curves, cols, rows + 1, repeats, bestFirst, bestReload);
    return 0;
}
