// Times the window on the benchmark run (1536 curves x 3000 points): loading
// the flow-cell pair table through the load sequence to the painted Data
// page, a page change, a typed Crop time from the timer firing to the
// repainted page, and dropping a dragged Zero line; and the window's
// resident memory with the run open, side by side with corvella-cli loading
// the same file with the same settings.
//
//   QT_QPA_PLATFORM=offscreen bench_window [repeats] [--file TABLE]
//
// Without --file the run is simulated and written by a child process, so the
// window's process never holds the simulation. The command line's side is
// measured in fresh processes: corvella-cli itself (its peak, which includes
// the mapped file while it is read) and this program started again as
//   bench_window --hold TABLE NAME=VALUE...
// which does what corvella-cli does with the file and the sets (load, run,
// the sets, the run they ask for) and then reports what it holds.
#include <QApplication>
#include <QDir>
#include <QScrollBar>
#include <QTest>
#include <QTabWidget>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/GridView.h"
#include "app/TMainForm.h"
#include "files/LoadFile.h"
#include "files/PairTableWriter.h"
#include "plot/TPlot.h"
#include "simulate/Simulator.h"

using namespace corvella;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// "VmRSS:" (resident now) or "VmHWM:" (the peak) of this process, in kB.
long StatusKb(const char* field = "VmRSS:") {
    std::ifstream in("/proc/self/status");
    std::string key;
    long value = 0;
    while (in >> key) {
        if (key == field) {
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

// Runs corvella-cli on the file with the given settings; its peak resident
// memory in kB (0 when it did not run).
long CliPeakKb(const std::string& path, const std::vector<std::string>& sets) {
    std::vector<std::string> args{CORVELLA_CLI_PATH, path};
    for (const std::string& s : sets) {
        args.push_back("--set");
        args.push_back(s);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return 0;
    return usage.ru_maxrss;
}

// The command line's way with a file, without the window: what it holds then.
int Hold(int argc, char** argv) {
    Workspace ws;
    Pipeline pipeline(ws);
    if (!LoadCommand(ws, argv[2])) return 1;
    pipeline.RunPipeline(0);
    for (int i = 3; i < argc; ++i) {
        const std::string set = argv[i];
        const size_t eq = set.find('=');
        if (eq == std::string::npos || !pipeline.Apply(set.substr(0, eq), set.substr(eq + 1), true).empty())
            return 2;
    }
    if (ws.pendingStage < kNoPendingStage) pipeline.DeferTimerFired();
    if ((ws.schemeDirty || ws.scaleDirty) && ws.loaded) pipeline.RunPipeline(StageRaw);
    std::printf("%ld\n", StatusKb());
    return 0;
}

// Runs this program again with --hold; the resident kB it reports.
long HoldKb(const char* self, const std::string& path, const std::vector<std::string>& sets) {
    std::string command = std::string("'") + self + "' --hold '" + path + "'";
    for (const std::string& s : sets) command += " '" + s + "'";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return 0;
    long kb = 0;
    if (std::fscanf(pipe, "%ld", &kb) != 1) kb = 0;
    return pclose(pipe) == 0 ? kb : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && !std::strcmp(argv[1], "--hold")) return Hold(argc, argv);
    int repeats = 3;
    std::string path;
    bool generated = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--file") && i + 1 < argc)
            path = argv[++i];
        else
            repeats = std::max(1, std::atoi(argv[i]));
    }
    if (path.empty()) {
        path = QDir::tempPath().toStdString() + "/corvella-bench-window.txt";
        generated = true;
        const pid_t pid = fork();
        if (pid == 0) {
            WriteRun(path);
            _exit(0);
        }
        int status = 0;
        if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
            WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "could not write the benchmark run\n");
            return 1;
        }
    }
    QApplication app(argc, argv);
    const long rssBefore = StatusKb();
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
    // A scheme of 20 rows and 200 columns: a click on a cell, a typed key
    // and a scroll by one page, each to the repainted grid.
    double click = 1e9, key = 1e9, scroll = 1e9;
    {
        Settings& st = form.workspace().settings;
        st.RowUpDown = 20;
        st.SchemeGrid.Resize(201, 21);
        st.MWGrid.Resize(201, 21);
        for (int c = 1; c <= 200; ++c)
            for (int r = 1; r <= 20; ++r) {
                st.SchemeGrid.SetCell(c, r, std::to_string((c * 20 + r) % 97) + ".5nM");
                st.MWGrid.SetCell(c, r, "1");
            }
        GridView* grid = form.GridByName("SchemeGrid");
        grid->Model()->Reload();
        Paint(form);
        for (int r = 0; r < repeats; ++r) {
            const QModelIndex cell = grid->model()->index(3 + r % 5, 2 + r % 3);
            auto t0 = Clock::now();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
            Paint(form);
            click = std::min(click, Ms(t0, Clock::now()));
            t0 = Clock::now();
            form.Guard([&] { form.pipeline().Apply("SchemeGrid[45]", r % 2 ? "7u" : "8u", true); });
            Paint(form);
            key = std::min(key, Ms(t0, Clock::now()));
            t0 = Clock::now();
            QScrollBar* bar = grid->horizontalScrollBar();
            bar->setValue(bar->value() + bar->pageStep());
            Paint(form);
            scroll = std::min(scroll, Ms(t0, Clock::now()));
        }
    }
    std::printf("curves %d\n", form.workspace().data.Count(StageRaw));
    std::printf("load through the load sequence to the painted Data page: %.0f ms\n", load);
    std::printf("page change (Crop to Zero, painted): %.0f ms\n", page);
    std::printf("typed Crop time, timer to repainted page: %.0f ms\n", crop);
    std::printf("dropped Zero line to repainted page: %.0f ms\n", zero);
    std::printf("scheme of 20 x 200 cells: a click %.1f ms, a typed cell %.1f ms, a page of scrolling"
                " %.1f ms, each to the repainted grid\n",
                click, key, scroll);
    // The settings the window ends with, given to the command line.
    const std::vector<std::string> sets{"ZeroCheck=1", "CropCheck=1",
                                        repeats % 2 ? "StartCropBox=25" : "StartCropBox=20"};
    const long window = StatusKb(), held = HoldKb(argv[0], path, sets);
    std::printf("resident memory of the window with the run open: %ld MB (%ld MB before the load,"
                " %ld MB at the peak of %d loads)\n",
                window / 1024, rssBefore / 1024, StatusKb("VmHWM:") / 1024, repeats);
    std::printf("the command line's load, run and sets on the same file, what it then holds: %ld MB;"
                " the window holds %ld MB more\n",
                held / 1024, (window - held) / 1024);
    std::printf("corvella-cli with the same file and settings: %ld MB at the peak\n",
                CliPeakKb(path, sets) / 1024);
    if (generated) std::remove(path.c_str());
    return 0;
}
