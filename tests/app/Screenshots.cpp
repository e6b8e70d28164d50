// Saves a PNG of every page of the main window with the demo run and its
// method loaded, for a look at what a user sees:
//   app_screenshots OUTDIR [WIDTH HEIGHT]
#include <QApplication>
#include <QDir>
#include <QAbstractScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>

#include "app/THideDialog.h"
#include "app/SensorColumnsDialog.h"
#include "app/TMainForm.h"
#include "pipeline/Hiding.h"
#include "plot/TGraphPropDlg.h"
#include "plot/TPlot.h"

using namespace corvella;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: app_screenshots OUTDIR [WIDTH HEIGHT]\n");
        return 2;
    }
    const QString out = argv[1];
    QDir().mkpath(out);
    const int w = argc > 3 ? std::atoi(argv[2]) : 1100, h = argc > 3 ? std::atoi(argv[3]) : 760;
    RecordingMessages messages;
    TMainForm form(1.0, nullptr, QDir::currentPath());
    form.recordMessages = &messages;
    form.resize(w, h);
    form.show();
    QApplication::processEvents();
    form.workspace().loadOptions.loadAssociatedData = true;
    const QString demo = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";
    if (!form.LoadPath(demo)) {
        std::fprintf(stderr, "could not load %s\n", qPrintable(demo));
        for (const auto& e : messages.entries)
            std::fprintf(stderr, "%s: %s\n", e.caption.c_str(), e.text.c_str());
        return 1;
    }
    const char* names[PageCount] = {"data",  "zero",   "crop",  "align", "ref",     "dmso",
                                    "blank", "compnd", "bound", "fit",   "offrate", "result"};
    // Lets the plots and the deferred work of a page finish painting.
    auto settle = [] {
        for (int i = 0; i < 5; ++i) {
            QApplication::processEvents();
            QTimer t;
            t.start(40);
            while (t.remainingTime() > 0)
                QApplication::processEvents();
        }
    };
    for (int p = 0; p < PageCount; ++p) {
        form.SetPage(static_cast<Page>(p));
        // Flow cell 1 is the demo's reference: show a sample cell's fit.
        if (p == PageFit) form.Guard([&] { form.pipeline().Apply("FitFcTab", "2", true); });
        if (p == PageOffrate) form.Guard([&] { form.pipeline().Apply("OffFcTab", "2", true); });
        settle();
        form.grab().save(out + "/" + names[p] + ".png");
    }
    Pipeline& pipe = form.pipeline();
    // A Crop that leaves the Align window outside the curves: the lines stand
    // where the stage moved the window, and the page says why.
    form.Guard([&] {
        pipe.Apply("StartCropBox", "60", true);
        pipe.Apply("StopCropBox", "200", true);
        pipe.Apply("CropCheck", "1", true);
    });
    form.SetPage(PageAlign);
    settle();
    form.grab().save(out + "/align-moved.png");
    form.Guard([&] { pipe.Apply("CropCheck", "0", true); });
    // The grids with a selection, hidden injections and void cells.

    form.SetPage(PageData);
    form.Guard([&] {
        pipe.SchemeGridMouseDown("SchemeGrid", 1, 5, false, false);
        pipe.TableHide("SchemeGrid");
        pipe.SchemeGridMouseDown("SchemeGrid", 2, 1, false, false);
        pipe.SchemeGridMouseDown("SchemeGrid", 2, 4, true, false);
        pipe.SchemeGridMouseDown("SchemeGrid", 4, 9, false, true);
        pipe.TableBold("SchemeGrid");
    });
    settle();
    form.grab().save(out + "/data-selection.png");
    form.SetPage(PageCompound);
    const std::string analytes = form.workspace().settings.NumCompoundBox;
    const std::string secondName = form.workspace().settings.CompoundGrid.Cell(1, 2);
    const std::string colours = std::to_string(form.workspace().settings.AnalyteColorButton);
    form.Guard([&] {
        pipe.Apply("NumCompoundBox", "3", true);
        pipe.Apply("CompoundGrid[2,1]", "Naproxen", true);
        pipe.Apply("AnalyteColorButton", "1", true);
        pipe.SchemeGridMouseDown("MWGrid", 3, 2, false, false);
        pipe.SchemeGridMouseDown("MWGrid", 3, 6, true, false);
    });
    settle();
    form.grab().save(out + "/compnd-selection.png");
    // The demo's own analytes again for the pages after it.
    form.Guard([&] {
        pipe.Apply("CompoundGrid[2,1]", secondName, true);
        pipe.Apply("NumCompoundBox", analytes, true);
        pipe.Apply("AnalyteColorButton", colours, true);
    });
    settle();
    // The Offrate page's Kinetics tab, the fit off and then on.
    form.SetPage(PageOffrate);
    form.Guard([&] { pipe.Apply("OffFcTab", "2", true); });
    if (auto* tabs = form.findChild<QTabWidget*>("OffrateTabs")) tabs->setCurrentIndex(1);
    settle();
    form.grab().save(out + "/kinetics-off.png");
    form.Guard([&] { pipe.Apply("KinCheck", "1", true); });
    settle();
    form.grab().save(out + "/kinetics.png");
    // The Map tab beside it: every flow cell's kinetic fits on one map.
    if (auto* tabs = form.findChild<QTabWidget*>("OffrateTabs")) {
        tabs->setCurrentIndex(2);
        settle();
        form.grab().save(out + "/kinetics-map.png");
        tabs->setCurrentIndex(1);
        settle();
    }
    // Flow cell 3's second analyte binds two kinds of site: the
    // heterogeneous-ligand model with its own columns. Put back afterwards.
    form.Guard([&] {
        pipe.Apply("OffFcTab", "3", true);
        pipe.Apply("KinCheck", "1", true);
        pipe.Apply("KinModelGroup", "2", true);
    });
    settle();
    form.grab().save(out + "/kinetics-heterogeneous.png");
    // The same flow cell with 1:1 and a narrower ka range: the Quality
    // column flags the analyte outside it and the one whose residuals
    // wander (it binds two kinds of site).
    form.Guard([&] {
        pipe.Apply("KinModelGroup", "0", true);
        pipe.Apply("KonRangeBox", "1e5 1e7", true);
    });
    if (form.DeferTimer().isActive())
        QMetaObject::invokeMethod(&form.DeferTimer(), "timeout", Qt::DirectConnection);
    settle();
    // The table scrolled to its last columns, the Quality column in view.
    if (auto* grid = form.findChild<QAbstractScrollArea*>("KineticsGrid"))
        grid->horizontalScrollBar()->setValue(grid->horizontalScrollBar()->maximum());
    settle();
    form.grab().save(out + "/kinetics-quality.png");
    form.Guard([&] {
        pipe.Apply("KonRangeBox", "1e3 1e7", true);
        pipe.Apply("KinModelGroup", "0", true);
        pipe.Apply("KinCheck", "0", true);
        pipe.Apply("OffFcTab", "2", true);
    });
    settle();
    // Points hidden on the Zero page: gone from its output, still on the
    // Data page; a bound value taken out on the Bound page.
    form.SetPage(PageZero);
    form.Guard([&] {
        PointTarget t;
        t.stage = StageZero;
        t.flowCell = 2;
        HidePoints(pipe, t, 150, -1e9, 200, 1e9, true);
    });
    settle();
    form.grab().save(out + "/zero-hidden.png");
    form.SetPage(PageData);
    settle();
    form.grab().save(out + "/data-hidden.png");
    form.SetPage(PageBound);
    form.Guard([&] {
        PointTarget t;
        t.stage = StageRaw;
        HidePoints(pipe, t, 150, -1e9, 200, 1e9, false);
        bool hidden = false;
        const CurveSet* records = form.workspace().data.Stage(StageBound);
        for (int r = 0; records && r < records->Count(); ++r)
            if (records->HideCodes(r)[3] == 2 && records->HideCodes(r)[2] == 1) {
                BoundPlotDoubleClick(pipe, StageBound, r, hidden);
                break;
            }
    });
    settle();
    form.grab().save(out + "/bound-excluded.png");
    // The hide dialog after hiding the second analyte.
    QTimer::singleShot(0, [&] {
        auto* d = qobject_cast<THideDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        QCoreApplication::processEvents();
        d->HideListBox->item(1)->setCheckState(Qt::Checked);
        std::vector<bool> checked{false, true};
        HideListApply(form.workspace(), HideListBy::Analyte, d->Items(), checked, true);
        d->Rebuild();
        settle();
        d->grab().save(out + "/hide-dialog.png");
        d->accept();
    });
    form.HideButtonClick();
    // The graph properties dialog on the fit plot, one picture per page.
    form.SetPage(PageFit);
    form.Guard([&] { pipe.Apply("FitFcTab", "2", true); });
    settle();
    form.answerPropertiesDialog = [&](TGraphPropDlg& dlg) {
        const char* pages[] = {"scale", "labels", "font", "lines", "copy"};
        dlg.show();
        for (int i = 0; i < dlg.Pages->count() && i < 5; ++i) {
            dlg.Pages->setCurrentIndex(i);
            settle();
            dlg.grab().save(out + "/properties-" + pages[i] + ".png");
        }
        dlg.Pages->setCurrentIndex(0);
        dlg.reject();
        return int(QDialog::Rejected);
    };
    form.PropertiesItemClick(form.FitPlot());
    form.answerPropertiesDialog = nullptr;
    // The single-cycle demo: a titration's Kinetics tab with its injections
    // marked, and its Bound page.
    const QString titrations = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-single-cycle.cvl";
    if (form.LoadPath(titrations)) {
        form.SetPage(PageOffrate);
        form.Guard([&] { pipe.Apply("OffFcTab", "2", true); });
        if (auto* tabs = form.findChild<QTabWidget*>("OffrateTabs")) tabs->setCurrentIndex(1);
        settle();
        form.grab().save(out + "/kinetics-single-cycle.png");
        form.SetPage(PageBound);
        settle();
        form.grab().save(out + "/bound-single-cycle.png");
    }
    // A biolayer plate's raw files: the Data page and the Compnd page with
    // the samples the files name, and the question a plate of six columns asks.
    const QString sensors = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-sensors-raw/SensorA1.frd";
    form.workspace().loadOptions.clearMethod = true;
    const bool sensorsLoaded = form.LoadPath(sensors);
    form.workspace().loadOptions.clearMethod = false;
    if (sensorsLoaded) {
        form.SetPage(PageData);
        settle();
        form.grab().save(out + "/sensors-data.png");
        form.SetPage(PageCompound);
        settle();
        form.grab().save(out + "/sensors-compnd.png");
    }
    {
        SensorColumnsDialog columns(&form, {1, 2, 3, 4, 5, 6});
        columns.show();
        settle();
        columns.grab().save(out + "/sensor-columns-dialog.png");
    }
    // The demo method opened without its data: the Data page says why it
    // shows none.
    form.workspace().loadOptions.loadAssociatedData = false;
    form.LoadPath(demo);
    form.SetPage(PageData);
    settle();
    form.grab().save(out + "/data-not-loaded.png");
    for (const auto& m : messages.entries)
        std::fprintf(stderr, "%s: %s\n", m.caption.c_str(), m.text.c_str());
    return 0;
}
