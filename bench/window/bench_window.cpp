// Times the window on the benchmark run (1536 curves x 3000 points): loading
// the flow-cell pair table through the load sequence to the painted Data
// page, a page change, a typed Crop time from the timer firing to the
// repainted page, and dropping a dragged Zero line; and the window's
// resident memory with the run open.
//
//   QT_QPA_PLATFORM=offscreen bench_window [repeats]
#include <QApplication>
#include <QDir>
#include <QTabWidget>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "app/TMainForm.h"
#include "files/PairTableWriter.h"
#include "plot/TPlot.h"
#include "simulate/Simulator.h"

using namespace corvella;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

long RssKb() {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == "VmRSS:") {
            in >> value;
            return value;
        }
        in.ignore(1 << 20, '\n');
    }
    return 0;
}

// Paints the active page now, as the screen would.
void Paint(TMainForm& form) {
    QApplication::processEvents();
    form.repaint();
    QApplication::processEvents();
}

void WriteRun(const std::string& path) {
    const sim::SimulatedRun run = sim::Simulate(sim::BenchmarkSpec());
    Workspace ws;
    int capacity = 1;
    for (const auto& c : run.curves) capacity = std::max(capacity, static_cast<int>(c.times.size()));
    ws.data.AllocateStage(0, static_cast<int>(run.curves.size()), capacity);
    CurveSet& raw = *ws.data.Stage(0);
    for (size_t k = 0; k < run.curves.size(); ++k) {
        const auto& c = run.curves[k];
        for (size_t j = 0; j < c.times.size(); ++j) raw.Append(static_cast<int>(k), c.times[j], c.responses[j]);
        ws.data.raw.flowCell[k] = c.flowCell;
        ws.data.raw.injection[k] = c.cycle;
    }
    std::ofstream out(path, std::ios::binary);
    WriteFlowCellPairTable(out, ws.data, 0, DateStamp());
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string path = QDir::tempPath().toStdString() + "/corvella-bench-window.txt";
    WriteRun(path);
    const long rssBefore = RssKb();
    RecordingMessages messages;
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.recordMessages = &messages;
    form.resize(1200, 800);
    form.show();
    Paint(form);

    double load = 1e9, page = 1e9, crop = 1e9, zero = 1e9;
    for (int r = 0; r < repeats; ++r) {
        auto t0 = Clock::now();
        form.LoadPath(QString::fromStdString(path));
        const auto loaded = Clock::now();
        Paint(form);
        load = std::min(load, Ms(t0, Clock::now()));
        std::printf("  load %.0f ms, then painting %.0f ms\n", Ms(t0, loaded), Ms(loaded, Clock::now()));

        form.Guard([&] {
            form.pipeline().Apply("ZeroCheck", "1", true);
            form.pipeline().Apply("CropCheck", "1", true);
        });
        form.SetPage(PageCrop);
        Paint(form);
        t0 = Clock::now();
        form.SetPage(PageZero);
        Paint(form);
        page = std::min(page, Ms(t0, Clock::now()));

        form.SetPage(PageCrop);
        Paint(form);
        form.Guard([&] { form.pipeline().Apply("StartCropBox", r % 2 ? "20" : "25", true); });
        t0 = Clock::now();
        QMetaObject::invokeMethod(&form.DeferTimer(), "timeout", Qt::DirectConnection);
        Paint(form);
        crop = std::min(crop, Ms(t0, Clock::now()));

        form.SetPage(PageZero);
        Paint(form);
        t0 = Clock::now();
        // Dropping the line: the box takes the time and the run follows.
        form.Guard([&] { form.pipeline().TimeLineDragged(TimeBox::StartZero, r % 2 ? 5.0 : 6.0); });
        QMetaObject::invokeMethod(&form.DeferTimer(), "timeout", Qt::DirectConnection);
        Paint(form);
        zero = std::min(zero, Ms(t0, Clock::now()));
        form.SetPage(PageData);
        Paint(form);
    }
    std::printf("curves %d\n", form.workspace().data.Count(StageRaw));
    std::printf("load through the load sequence to the painted Data page: %.0f ms\n", load);
    std::printf("page change (Crop to Zero, painted): %.0f ms\n", page);
    std::printf("typed Crop time, timer to repainted page: %.0f ms\n", crop);
    std::printf("dropped Zero line to repainted page: %.0f ms\n", zero);
    std::printf("resident memory of the window with the run open: %ld MB (%ld MB before)\n", RssKb() / 1024,
                rssBefore / 1024);
    std::remove(path.c_str());
    return 0;
}
