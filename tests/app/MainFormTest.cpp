// The main window driven as a user drives it: clicks, typed keys, the
// page tabs, the timer of the deferred run; checked by what the user sees.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <set>
#include <stdexcept>

#include "app/GridView.h"
#include "app/LoadDialog.h"
#include "app/TMainForm.h"
#include "files/MethodFile.h"
#include "pipeline/Results.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

// The demo method file. LoadDemo loads it together with its data.
const QString kDemo = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

// Each test builds a fresh window at a fixed 1000x700, so that checks on widths, heights and the
// splitter compare against a known layout.
class MainFormTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(1.0, nullptr, QDir::tempPath());
        // Message boxes go to messages instead of appearing on screen. Each one is recorded in
        // messages.entries, and each question is answered with messages.answer.
        form->recordMessages = &messages;
        form->resize(1000, 700);
        // The window is shown and events are processed, so widgets get their geometry and
        // isVisible reflects the layout.
        form->show();
        QApplication::processEvents();
    }
    void LoadDemo() {
        // This is set before LoadPath, so the method also loads the data it names.
        form->workspace().loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(form->LoadPath(kDemo));
        QApplication::processEvents();
    }
    // Uses EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
    // value. A missing widget is reported by name, and null is returned.
    template <class W> W* Find(const char* name) {
        W* w = form->findChild<W*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks the centre of the page's tab, as a user would, so the window's own page-change
    // handling runs. Page values index the tabs.
    void ClickTab(Page p) {
        QTabBar* bar = form->PageControl()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(p).center());
        QApplication::processEvents();
    }
    // A stage's caption turns to capitals while the stage is on, as in "Zero" versus "ZERO".
    QString Tab(Page p) const { return form->PageControl()->tabText(p); }

    RecordingMessages messages;
    std::unique_ptr<TMainForm> form;
};

} // namespace

// With nothing loaded, every button that needs data stays disabled.
TEST_F(MainFormTest, StartsEmptyWithOnlyLoadAndHelpUsable) {
    EXPECT_EQ(form->windowTitle(), "Corvella");
    EXPECT_EQ(Tab(PageZero), "Zero");
    EXPECT_EQ(Tab(PageCompound), "Compound");
    EXPECT_TRUE(Find<QAbstractButton>("LoadButton")->isEnabled());
    EXPECT_TRUE(Find<QAbstractButton>("HelpButton")->isEnabled());
    for (const char* n : {"PrintButton", "UndoButton", "RedoButton", "HideButton", "SaveDataButton",
                          "ShowLigandButton", "ShowConcButton"})
        EXPECT_FALSE(Find<QAbstractButton>(n)->isEnabled()) << n;
    EXPECT_FALSE(Find<QCheckBox>("ShowPointsCheck")->isEnabled());
    EXPECT_EQ(Find<QAbstractButton>("LoadButton")->toolTip(), "Load data");
    EXPECT_EQ(Find<QComboBox>("FcListBox")->toolTip(), "Select flowcell to display");
}

TEST_F(MainFormTest, LoadingTheDemoShowsItsCurvesOnTheDataPage) {
    LoadDemo();
    EXPECT_EQ(form->windowTitle(), "Corvella - demo-run");
    EXPECT_EQ(form->ActivePage(), PageData);
    EXPECT_EQ(Tab(PageData), "DATA");
    // 164 is the number of curves the demo's data shows on the Data page.
    EXPECT_EQ(form->DataPlot()->CurveCount(), 164);
    EXPECT_TRUE(Find<QCheckBox>("ShowPointsCheck")->isEnabled());
    EXPECT_TRUE(Find<QAbstractButton>("HideButton")->isEnabled());
    // The method switched Zero on: its tab is in capitals.
    EXPECT_EQ(Tab(PageZero), "ZERO");
    // The scheme grid shows the method's cells.
    auto* grid = Find<QTableView>("SchemeGrid");
    EXPECT_EQ(grid->model()->index(1, 1).data().toString(), "x");
    // gtest evaluates the streamed message only when the check fails, that is when entries is not
    // empty, so front() is then valid.
    EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
}

TEST_F(MainFormTest, TheOpenDialogLoadsTheDemoWithTheOptionsItsFilterAllows) {
    // Set just before the Open click. The test checks it after the modal dialog returns, to show
    // the handler got that far.
    bool answered = false;
    // The user picks the method files' filter, ticks "Load associated data",
    // pastes the file's name and clicks "Open".
    QTimer::singleShot(0, [&] {
        // A zero-delay timer fires once the event loop runs, which happens inside the dialog's
        // modal loop started by the Load click. The active modal widget is then the dialog.
        auto* dialog = qobject_cast<LoadDialog*>(QApplication::activeModalWidget());
        // An ASSERT inside the lambda returns only from the lambda. The later check on answered
        // catches that case.
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Load data");
        EXPECT_EQ(dialog->nameFilters(),
                  QStringList({"Biosensor files (*.blr *.ble)", "Data files (*.txt)",
                               "Corvella files (*.cvl)", "Sensor results (*Results.txt)",
                               "Sensor raw data (*.frd)", "All files (*)"}));
        auto* filters = dialog->findChild<QComboBox*>("fileTypeCombo");
        ASSERT_NE(filters, nullptr);
        EXPECT_EQ(filters->currentText().toStdString(), "Biosensor files (*.blr *.ble)");
        QCheckBox* associated = dialog->LoadAssociatedCheck();
        QCheckBox* clear = dialog->ClearMethodCheck();
        // With the default biosensor filter, "Load associated data" is off and "Clear method" is
        // on. Two Down presses reach the third filter, the .cvl one, and both switch.
        EXPECT_FALSE(associated->isEnabled());
        EXPECT_TRUE(clear->isEnabled());
        filters->setFocus();
        QTest::keyClick(filters, Qt::Key_Down);
        EXPECT_TRUE(clear->isEnabled());
        QTest::keyClick(filters, Qt::Key_Down);
        EXPECT_EQ(filters->currentText().toStdString(), "Corvella files (*.cvl)");
        EXPECT_TRUE(associated->isEnabled());
        EXPECT_FALSE(clear->isEnabled());
        // Clicking at x = 8 hits the check box's indicator at its left edge.
        QTest::mouseClick(associated, Qt::LeftButton, {}, QPoint(8, associated->height() / 2));
        EXPECT_TRUE(associated->isChecked());
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        // Pasted whole: typed key by key, the name box's completion would
        // add to it.
        name->setFocus();
        name->setText(kDemo);
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        ASSERT_NE(buttons, nullptr);
        QAbstractButton* open = buttons->button(QDialogButtonBox::Open);
        ASSERT_NE(open, nullptr);
        ASSERT_TRUE(open->isEnabled());
        answered = true;
        QTest::mouseClick(open, Qt::LeftButton);
    });
    // Whatever goes wrong above, the dialog does not stay open (the timer
    // ends with the test).
    QTimer watchdog;
    // This fires only if a dialog is still modal after 5 s. Rejecting it lets the click below
    // return, so the test cannot hang.
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [] {
        if (auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ADD_FAILURE() << "the dialog was still open";
            d->reject();
        }
    });
    watchdog.start(5000);
    // The click returns only after the dialog closes, because the dialog's modal loop runs inside
    // it.
    QTest::mouseClick(Find<QAbstractButton>("LoadButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(answered);
    EXPECT_TRUE(form->workspace().loaded);
    EXPECT_EQ(form->PageControl()->currentIndex(), PageData);
    EXPECT_GT(form->DataPlot()->CurveCount(), 0);
    // The method came with its data: its fits are on.
    EXPECT_TRUE(form->workspace().settings.flowCellFit[2].fit);
    // No override cursor remains after the load.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The next time the dialog opens on the same filter and options; closing
    // it changes nothing.
    answered = false;
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<LoadDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->selectedNameFilter().toStdString(), "Corvella files (*.cvl)");
        EXPECT_TRUE(dialog->LoadAssociatedCheck()->isChecked());
        EXPECT_TRUE(dialog->LoadAssociatedCheck()->isEnabled());
        dialog->reject();
        answered = true;
    });
    // The raw curve count before the dialog is rejected. A cancelled dialog must leave it
    // unchanged.
    const int curves = form->workspace().data.Count(StageRaw);
    QTest::mouseClick(Find<QAbstractButton>("LoadButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(answered);
    EXPECT_EQ(form->workspace().data.Count(StageRaw), curves);
}

TEST_F(MainFormTest, AMethodWhoseDataFileMovedLetsTheUserFindIt) {
    // A method made on a copy of the demo data, which is then gone.
    QTemporaryDir dir;
    // Steps: copy the demo data into a temporary directory, load the copy, save a method that
    // names it, then delete the copy. Loading the method then cannot find its data.
    const QString moved = dir.filePath("demo-run.txt"), method = dir.filePath("demo.cvl");
    const QString data = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt";
    ASSERT_TRUE(QFile::copy(data, moved));
    ASSERT_TRUE(form->LoadPath(moved));
    ASSERT_TRUE(SaveMethodFile(form->workspace(), method.toStdString(), false));
    ASSERT_TRUE(QFile::remove(moved));

    // Answers "Yes" to the question asked when the data file is missing.
    messages.answer = true; // "Do you want to try and find it?": Yes
    int dialogs = 0;
    QString proposed;
    // Runs on each tick of the poll timer and does nothing until a file dialog is modal. The first
    // dialog gets the real data path and Open. Any later dialog is rejected, so a repeated prompt
    // shows up as dialogs > 1 instead of hanging.
    std::function<void()> answer = [&] {
        auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!d) return;
        ++dialogs;
        proposed = d->findChild<QLineEdit*>("fileNameEdit")->text();
        if (dialogs == 1) {
            d->findChild<QLineEdit*>("fileNameEdit")->setText(data);
            QTest::mouseClick(d->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open),
                              Qt::LeftButton);
        } else {
            d->reject();
        }
    };
    // LoadPath blocks inside the file dialog's modal loop. The 20 ms poll keeps running there and
    // catches the dialog whenever it opens.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, answer);
    poll.start(20);
    form->workspace().loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(form->LoadPath(method));
    poll.stop();
    EXPECT_EQ(dialogs, 1);
    // The dialog proposes only the missing file's name, without its old directory.
    EXPECT_EQ(proposed.toStdString(), "demo-run.txt");
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries[0].caption, "Load Method");
    EXPECT_TRUE(messages.entries[0].question);
    EXPECT_TRUE(form->workspace().loaded);
    // The workspace now names the file the user picked.
    EXPECT_EQ(form->workspace().dataFileName, data.toStdString());
    EXPECT_GT(form->DataPlot()->CurveCount(), 0);
}

TEST_F(MainFormTest, EveryPageShowsItsPlotsWithTheRightLayout) {
    LoadDemo();
    auto* plots = Find<QSplitter>("PlotSplitter");
    for (int p = 0; p < PageCount; ++p) {
        ClickTab(static_cast<Page>(p));
        ASSERT_EQ(form->ActivePage(), p);
        // Each listed page shows input and output plots in PlotSplitter. Every other page hides
        // the splitter.
        const bool two = p == PageZero || p == PageCrop || p == PageAlign || p == PageRef ||
                         p == PageDmso || p == PageBlank || p == PageBound;
        EXPECT_EQ(plots->isVisible(), two) << p;
        if (two) {
            // The input shows the curves before the stage, the output the
            // stage's own (none while the stage is off).
            EXPECT_GT(form->InputPlot()->CurveCount(), 0) << p;
            // Entry p is the stage of the page at index p. It is 0 where the page has no two
            // plots, and it is only read when two is true.
            const int stages[PageCount] = {0,          StageZero, StageCrop,  StageAlign,
                                           StageRef,   StageDmso, StageBlank, 0,
                                           StageBound, 0,         0,          0};
            const int stage = stages[p];
            // The output shows the stage's own curves, so its count matches the stage's count,
            // which is 0 while the stage is off.
            EXPECT_EQ(form->OutputPlot()->CurveCount(), form->workspace().data.Count(stage)) << p;
        }
    }
    // The Dmso page leaves more room to its settings than the others.
    ClickTab(PageCrop);
    // The page control's height on Crop, to compare with Dmso, which gives its settings more room.
    const int cropTop = form->PageControl()->height();
    ClickTab(PageDmso);
    EXPECT_GT(form->PageControl()->height(), cropTop);
    EXPECT_EQ(form->OutputPlot()->GetTitle(), "Corrected");
    ClickTab(PageFit);
    EXPECT_GT(form->FitPlot()->CurveCount(), 0);
    ClickTab(PageResult);
    EXPECT_FALSE(form->ResultPlots().empty());
    EXPECT_TRUE(Find<QAbstractButton>("ShowLigandButton")->isEnabled());
    EXPECT_TRUE(Find<QAbstractButton>("PrintButton")->isEnabled());
    // Load works from every page: the next run shows on the Data page.
    ASSERT_TRUE(Find<QAbstractButton>("LoadButton")->isEnabled());
    bool answered = false;
    // Loads the demo's plain data file from the Result page, to show Load works away from the Data
    // page.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<LoadDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setFocus();
        name->setText(QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt");
        QAbstractButton* open =
            dialog->findChild<QDialogButtonBox*>("buttonBox")->button(QDialogButtonBox::Open);
        answered = true;
        QTest::mouseClick(open, Qt::LeftButton);
    });
    QTest::mouseClick(Find<QAbstractButton>("LoadButton"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(answered);
    EXPECT_EQ(form->PageControl()->currentIndex(), PageData);
    // The file name is checked only for containing demo-run.txt, since the directory part varies.
    EXPECT_EQ(form->workspace().dataFileName.find("demo-run.txt") != std::string::npos, true);
    EXPECT_GT(form->DataPlot()->CurveCount(), 0);
}

TEST_F(MainFormTest, SwitchingAStageChangesItsCaption) {
    LoadDemo();
    ClickTab(PageCrop);
    auto* crop = Find<QCheckBox>("CropCheck");
    ASSERT_FALSE(crop->isChecked());
    // The Crop stage is off at the start, so its output plot has no curves.
    EXPECT_EQ(form->OutputPlot()->CurveCount(), 0); // no Crop stage yet
    QTest::mouseClick(crop, Qt::LeftButton, {}, QPoint(8, crop->height() / 2));
    QApplication::processEvents();
    EXPECT_TRUE(crop->isChecked());
    EXPECT_EQ(Tab(PageCrop), "CROP");
    EXPECT_GT(form->OutputPlot()->CurveCount(), 0);
    // A second click switches Crop off, and the caption goes back to mixed case.
    QTest::mouseClick(crop, Qt::LeftButton, {}, QPoint(8, crop->height() / 2));
    EXPECT_EQ(Tab(PageCrop), "Crop");
}

TEST_F(MainFormTest, TypedCropTimeMovesTheLineAtOnceAndRunsAfterTheTimer) {
    LoadDemo();
    ClickTab(PageCrop);
    // Apply switches Crop on through the pipeline without a click. Guard catches anything the call
    // throws, as a later test shows.
    form->Guard([&] { form->pipeline().Apply("CropCheck", "1", true); });
    auto* box = Find<QLineEdit>("StartCropBox");
    box->setFocus();
    box->selectAll();
    // The typed value moves the input plot's start line at once, while the run itself waits for
    // the timer.
    QTest::keyClicks(box, "12");
    EXPECT_EQ(box->text(), "12");
    EXPECT_DOUBLE_EQ(form->InputPlot()->GetStartTime(), 12);
    // Nothing ran yet: the output still starts at the old crop time.
    const CurveSet* cropped = form->workspace().data.Stage(StageCrop);
    ASSERT_NE(cropped, nullptr);
    // The first time of curve 0 in the Crop stage, taken before the deferred run.
    const double before = cropped->Times(0)[0];
    // A pendingStage below kNoPendingStage means a stage is waiting for the deferred run.
    EXPECT_LT(form->workspace().pendingStage, kNoPendingStage);
    EXPECT_TRUE(form->DeferTimer().isActive());
    EXPECT_EQ(form->DeferTimer().interval(), 2500);
    // More typing restarts the wait.
    QTest::keyClicks(box, "5");
    EXPECT_TRUE(form->DeferTimer().isActive());
    EXPECT_GT(form->DeferTimer().remainingTime(), 2000);
    // The timer fires: the run comes, and the output starts at 125.
    QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
    QApplication::processEvents();
    EXPECT_EQ(form->workspace().pendingStage, kNoPendingStage);
    const double after = form->workspace().data.Stage(StageCrop)->Times(0)[0];
    EXPECT_NE(before, after);
    // With the crop at 125, the first kept time must be at least 124, which leaves one unit for
    // the sampling.
    EXPECT_GE(after, 125 - 1);
    EXPECT_EQ(box->text(), "125");
}

TEST_F(MainFormTest, EachStageRunsUnderItsOwnCursorAndNoneOutlivesTheRun) {
    const StageCursors& cursors = form->Cursors();
    // Eleven cursors, numbers 5 to 15, no two alike.
    for (int a = 2; a <= 12; ++a) {
        // Stage a uses cursor number a + 3, so stages 2 to 12 take numbers 5 to 15. For example,
        // stage 9 uses cursor 12.
        EXPECT_EQ(&cursors.ForStage(a), &cursors.ByNumber(a + 3));
        for (int b = a + 1; b <= 12; ++b)
            EXPECT_NE(cursors.ForStage(a).pixmap().toImage(), cursors.ForStage(b).pixmap().toImage())
                << a << " " << b;
    }
    EXPECT_EQ(cursors.ByNumber(4).shape(), Qt::BusyCursor);
    // The stages of a run take turns in one override, and the end of the run
    // takes it away, whatever the stage count.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    // Two stage cursors are set, then one RestoreCursor clears the override. So the second call
    // replaced the run's override instead of pushing another one onto Qt's override stack.
    form->SetStageCursor(2);
    form->SetStageCursor(9);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->pixmap().toImage(), cursors.ForStage(9).pixmap().toImage());
    form->RestoreCursor();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // A cursor someone else set (the load's hourglass) is not the run's to take.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    form->RestoreCursor();
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    QApplication::restoreOverrideCursor();

    LoadDemo();
    ClickTab(PageCrop);
    // Switches Crop on and fires the deferred run at once. After the run, no override cursor is
    // left.
    QTest::mouseClick(Find<QCheckBox>("CropCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
    QApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(MainFormTest, DraggingALineWritesTheBoxAndAsksForARun) {
    LoadDemo();
    ClickTab(PageCrop);
    form->Guard([&] { form->pipeline().Apply("CropCheck", "1", true); });
    TPlot* in = form->InputPlot();
    // Paint runs first, so the start line's pixel is known before the drag starts there.
    in->Paint();
    const int from = in->GetStartPixel();
    ASSERT_GT(from, 0);
    // The vertical middle of the plot area, so the press lands on the line and not on an axis.
    const int y = (in->AreaTop() + in->AreaBottom()) / 2;
    // The pointer moves onto the line before the press, as a real drag does.
    QTest::mouseMove(in, QPoint(from, y));
    QTest::mousePress(in, Qt::LeftButton, {}, QPoint(from, y));
    QTest::mouseMove(in, QPoint(from + 40, y));
    QTest::mouseRelease(in, Qt::LeftButton, {}, QPoint(from + 40, y));
    QApplication::processEvents();
    const QString text = Find<QLineEdit>("StartCropBox")->text();
    EXPECT_NE(text.toStdString(), "");
    // After a 40 px drag to the right, the box's time lies beyond the time at the starting pixel.
    EXPECT_GT(text.toDouble(), in->PixelToX(from));
    EXPECT_TRUE(form->DeferTimer().isActive());
    // The drag left a step in the undo history, either visible as an enabled Undo button or as a
    // record.
    EXPECT_TRUE(Find<QAbstractButton>("UndoButton")->isEnabled() ||
                !form->pipeline().undo().Records().empty());
}

TEST_F(MainFormTest, AllPointReachesThePlotsAtOnceAndTheFitPlotKeepsItsOwn) {
    LoadDemo();
    ClickTab(PageOffrate);
    // Selects flow cell 2 on the Offrate page through the pipeline.
    form->Guard([&] { form->pipeline().Apply("OffFcTab", "2", true); });
    auto* all = Find<QCheckBox>("ShowPointsCheck");
    ASSERT_TRUE(all->isEnabled());
    // The fit plot's own setting, which the All points box must not change.
    const bool fitOwn = form->FitPlot()->GetAllPoints();
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(8, all->height() / 2));
    ASSERT_TRUE(all->isChecked());
    // No page change needed: every plot that draws time curves follows.
    for (TPlot* p : {form->DataPlot(), form->InputPlot(), form->OutputPlot(), form->OffratePlot()})
        EXPECT_TRUE(p->GetAllPoints()) << p->objectName().toStdString();
    EXPECT_EQ(form->FitPlot()->GetAllPoints(), fitOwn);
    // The Offrate page shown again keeps the box's state.
    ClickTab(PageData);
    // Unticked while the Data page shows. The Offrate plot must still pick this up when its page
    // returns.
    QTest::mouseClick(all, Qt::LeftButton, {}, QPoint(8, all->height() / 2));
    ClickTab(PageOffrate);
    EXPECT_FALSE(form->OffratePlot()->GetAllPoints());
    EXPECT_FALSE(form->DataPlot()->GetAllPoints());
}

TEST_F(MainFormTest, TheOffratePageWithoutItsFitLeavesTheBoundPageAsItWas) {
    LoadDemo();
    // Counts the curves a plot shows. Each IsVisible result adds 0 or 1.
    auto visible = [](TPlot* p) {
        int n = 0;
        for (int c = 0; c < p->CurveCount(); ++c)
            n += p->IsVisible(c);
        return n;
    };
    ClickTab(PageBound);
    // The visible curves on the Bound page before the Offrate page is visited.
    const int input = visible(form->InputPlot()), output = visible(form->OutputPlot());
    ASSERT_GT(input, 0);
    ClickTab(PageOffrate);
    form->Guard([&] { form->pipeline().Apply("OffFcTab", "2", true); });
    // Clicking OffCheck turns cell 2's off-rate fit off, as the next line asserts.
    QTest::mouseClick(Find<QCheckBox>("OffCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    ASSERT_FALSE(form->workspace().settings.flowCellFit[2].offFit);
    // The plot shows the cell's sample curves of the stage below Bound.
    const int shown = visible(form->OffratePlot());
    EXPECT_GT(shown, 0);
    // The Offrate plot shows only cell 2's sample curves, fewer than Bound shows for all cells.
    EXPECT_LT(shown, input);
    ClickTab(PageBound);
    // Back on Bound, the counts are unchanged, so the Offrate page did not alter which Bound
    // curves are visible.
    EXPECT_EQ(visible(form->InputPlot()), input);
    EXPECT_EQ(visible(form->OutputPlot()), output);
}

TEST_F(MainFormTest, ABoxsLabelGreysOutWithTheBox) {
    LoadDemo();
    ClickTab(PageRef);
    auto* stop = Find<QLineEdit>("StopRefBox");
    // The label is found by its buddy. The lambda returns the first label whose buddy is the stop
    // box, or null.
    auto* label = qobject_cast<QLabel*>(
        [&]() -> QWidget* {
            for (QLabel* l : form->findChildren<QLabel*>())
                if (l->buddy() == stop) return l;
            return nullptr;
        }());
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Inj end");
    // In "jump" mode the box and its label share their enabled state. In "curve" mode both are
    // disabled.
    form->Guard([&] { form->pipeline().Apply("JumpRefButton", "1", true); });
    EXPECT_EQ(stop->isEnabled(), label->isEnabled());
    const bool jump = stop->isEnabled();
    form->Guard([&] { form->pipeline().Apply("CurveRefButton", "1", true); });
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(label->isEnabled());
    // The box was enabled in jump mode, so the disabling above is a real change.
    EXPECT_TRUE(jump);
}

TEST_F(MainFormTest, TheFlowCellSelectorFiltersTheCurvesOfEveryPage) {
    LoadDemo();
    auto* cells = Find<QComboBox>("FcListBox");
    ASSERT_TRUE(cells->isEnabled());
    cells->setFocus();
    // Two Down presses go from "All fc" to "Fc 2", as the ASSERT confirms.
    QTest::keyClick(cells, Qt::Key_Down);
    QTest::keyClick(cells, Qt::Key_Down);
    QApplication::processEvents();
    ASSERT_EQ(cells->currentText().toStdString(), "Fc 2");
    const RawAttributes& raw = form->workspace().data.raw;
    // Collects the flow cell of each visible curve, mapping the curve through CurveSource to its
    // raw attributes.
    auto shownCells = [&](TPlot* p) {
        std::set<int> fcs;
        for (int c = 0; c < p->CurveCount(); ++c)
            if (p->IsVisible(c)) fcs.insert(raw.flowCell[static_cast<size_t>(p->CurveSource(c))]);
        return fcs;
    };
    EXPECT_EQ(shownCells(form->DataPlot()), std::set<int>{2});
    ClickTab(PageZero);
    EXPECT_EQ(shownCells(form->InputPlot()), std::set<int>{2});
    EXPECT_EQ(shownCells(form->OutputPlot()), std::set<int>{2});
    // "All fc" again: every cell.
    cells->setFocus();
    // Home selects the first entry, "All fc". The demo has 4 flow cells.
    QTest::keyClick(cells, Qt::Key_Home);
    QApplication::processEvents();
    EXPECT_EQ(shownCells(form->OutputPlot()).size(), 4u);
}

TEST_F(MainFormTest, APopupChangeStaysWithTheStageItWasMadeOn) {
    LoadDemo();
    ClickTab(PageZero);
    // Builds the plot's popup menu, owned by the unique_ptr, and triggers the item with the given
    // text. FAIL and ASSERT here return only from the lambda.
    auto trigger = [&](TPlot* plot, const char* text) {
        std::unique_ptr<QMenu> menu(form->PlotPopup(plot));
        for (QAction* a : menu->actions())
            if (a->text() == text) {
                ASSERT_TRUE(a->isEnabled()) << text;
                a->trigger();
                return;
            }
        FAIL() << "no item " << text;
    };
    ASSERT_FALSE(form->OutputPlot()->GetShowLegend());
    trigger(form->OutputPlot(), "Legend");
    EXPECT_TRUE(form->OutputPlot()->GetShowLegend());
    // The legend choice is kept in the Zero stage's properties, which is how it survives the page
    // change below.
    EXPECT_EQ(form->StageProperties(StageZero).lineLabels, 2);
    // The Crop page's output keeps its own look; back on Zero the legend is there.
    ClickTab(PageCrop);
    EXPECT_FALSE(form->OutputPlot()->GetShowLegend());
    ClickTab(PageZero);
    EXPECT_TRUE(form->OutputPlot()->GetShowLegend());
    // Log scale is for concentration plots only; on the Fit page it sticks
    // through the refresh that follows a run.
    {
        std::unique_ptr<QMenu> menu(form->PlotPopup(form->OutputPlot()));
        for (QAction* a : menu->actions()) {
            if (a->text() == "Log scale") {
                EXPECT_FALSE(a->isEnabled());
            }
        }
    }
    ClickTab(PageFit);
    form->Guard([&] { form->pipeline().Apply("FitFcTab", "2", true); });
    const bool log = form->FitPlot()->GetLogPlot();
    trigger(form->FitPlot(), "Log scale");
    EXPECT_NE(form->FitPlot()->GetLogPlot(), log);
    auto* fitRmax = Find<QCheckBox>("FloatCheck");
    ASSERT_TRUE(fitRmax->isEnabled());
    // Unticking FloatCheck turns Rmax fitting off and refreshes the Fit page. The log scale set
    // from the popup must survive that.
    QTest::mouseClick(fitRmax, Qt::LeftButton, {}, QPoint(8, 8));
    QApplication::processEvents();
    EXPECT_FALSE(form->workspace().settings.flowCellFit[2].rmaxFitted);
    EXPECT_NE(form->FitPlot()->GetLogPlot(), log);
}

TEST_F(MainFormTest, TwoPlotPagesKeepADraggedSplitUntilTheWindowIsResized) {
    LoadDemo();
    ClickTab(PageAlign);
    // Align is switched on and a single curve selected, so the Align output plot has a current
    // curve.
    QTest::mouseClick(Find<QCheckBox>("AlignCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    form->Guard([&] { form->pipeline().Apply("SingleCheck", "1", true); });
    EXPECT_GE(form->OutputPlot()->GetCurve(), 0);
    // Another two-plot page starts with no curve selected in either plot.
    ClickTab(PageZero);
    // A current curve of -1 means none is selected.
    EXPECT_EQ(form->OutputPlot()->GetCurve(), -1);
    EXPECT_EQ(form->InputPlot()->GetCurve(), -1);

    auto* split = form->findChild<QSplitter*>("PlotSplitter");
    ASSERT_NE(split, nullptr);
    // The two panes' widths add up to the width shared out. They start equal within 1 px, since an
    // odd width cannot split evenly.
    const int width = split->sizes()[0] + split->sizes()[1];
    EXPECT_LE(std::abs(split->sizes()[0] - split->sizes()[1]), 1);
    split->setSizes({width / 3, width - width / 3});
    // A run and the refresh after it leave the user's split alone.
    QTest::mouseClick(Find<QCheckBox>("ZeroCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    QApplication::processEvents();
    // A 2 px tolerance allows for the splitter's rounding.
    EXPECT_NEAR(split->sizes()[0], width / 3, 2);
    ClickTab(PageCrop);
    EXPECT_NEAR(split->sizes()[0], width / 3, 2);
    // A resize shares the width equally again.
    form->resize(form->width() + 60, form->height());
    QApplication::processEvents();
    EXPECT_LE(std::abs(split->sizes()[0] - split->sizes()[1]), 1);
}

TEST_F(MainFormTest, FitPageResetsAndDisablesTheFlowCellSelector) {
    LoadDemo();
    auto* fc = Find<QComboBox>("FcListBox");
    fc->setCurrentIndex(2);
    // setCurrentIndex does not emit activated, which Qt sends only for user choices. The test
    // emits it so the window reacts as to a user's pick.
    emit fc->activated(2);
    QApplication::processEvents();
    EXPECT_EQ(form->workspace().labels.channelIndex, 2);
    ClickTab(PageFit);
    // The Fit page resets the selector to "All fc" and disables it. Leaving the page enables it
    // again.
    EXPECT_EQ(fc->currentIndex(), 0);
    EXPECT_FALSE(fc->isEnabled());
    ClickTab(PageCrop);
    EXPECT_TRUE(fc->isEnabled());
}

TEST_F(MainFormTest, TheAffinityTableTogglesItsTicksAndSelectsOnlyRmaxCells) {
    LoadDemo();
    ClickTab(PageFit);
    form->Guard([&] { form->pipeline().Apply("FitFcTab", "2", true); });
    auto* km = Find<QTableView>("KmGrid");
    const Settings& s = form->workspace().settings;
    // The table's columns vary with the settings, so each column is found by its role through
    // KmGridColumn. The result is -1 when the role has no column.
    auto column = [&](ResultColumn role) {
        for (int c = 0; c < km->model()->columnCount(); ++c)
            if (KmGridColumn(s, c) == role) return c;
        return -1;
    };
    // A click, then the re-run it asks for (the table shows the fit's state).
    auto click = [&](int row, int col) {
        const QModelIndex i = km->model()->index(row, col);
        QTest::mouseClick(km->viewport(), Qt::LeftButton, {}, km->visualRect(i).center());
        if (form->DeferTimer().isActive())
            QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    };
    auto selected = [&](int row, int col) {
        return km->selectionModel()->isSelected(km->model()->index(row, col));
    };
    const int two = column(ResultColumn::TwoSite), kd = column(ResultColumn::Kd);
    ASSERT_GE(two, 0);
    ASSERT_GE(kd, 0);
    ASSERT_EQ(km->model()->index(1, two).data().toString(), "");
    // A click on the "2" column gives the analyte a second site, a second
    // click takes it away; neither selects the cell.
    click(1, two);
    // Cell takes the column first, then the row. "*" marks the second site, and the table gains a
    // row for it, 3 becoming 4.
    EXPECT_EQ(s.KmGrid.Cell(two, 1), "*");
    EXPECT_EQ(s.KmGrid.RowCount(), 4); // the second site's row
    EXPECT_FALSE(selected(1, two));
    click(1, two);
    EXPECT_EQ(s.KmGrid.Cell(two, 1), "");
    EXPECT_EQ(s.KmGrid.RowCount(), 3);
    click(1, kd);
    EXPECT_FALSE(selected(1, kd));
    // With local Rmax the Rmax column comes, and its cells do take the selection.
    QTest::mouseClick(Find<QCheckBox>("IndependentCheck"), Qt::LeftButton, {}, QPoint(8, 8));
    const int rmax = column(ResultColumn::Rmax);
    ASSERT_GE(rmax, 0);
    click(1, rmax);
    EXPECT_TRUE(selected(1, rmax));
}

TEST_F(MainFormTest, CtrlZRestoresATypedBoxAndBringsItsPageForward) {
    LoadDemo();
    ClickTab(PageBound);
    auto* box = Find<QLineEdit>("StartBoundBox");
    const QString old = box->text();
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "77");
    EXPECT_EQ(box->text(), "77");
    ClickTab(PageCrop);
    // Ctrl+Z is sent to the page control while the Crop page is in front. It undoes the edit typed
    // on Bound and brings Bound forward. Ctrl+R then redoes it.
    QTest::keyClick(form->PageControl(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(form->ActivePage(), PageBound);
    EXPECT_EQ(box->text(), old);
    QTest::keyClick(form->PageControl(), Qt::Key_R, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(box->text().toDouble(), 77);
}

TEST_F(MainFormTest, ResultLayoutAimsAtCellsTwiceAsWideAsHigh) {
    // ResultColumns takes the plot count and the panel's width and height. At 600x300, one plot
    // gets one column, and two to four plots get two.
    EXPECT_EQ(TMainForm::ResultColumns(1, 600, 300), 1);
    EXPECT_EQ(TMainForm::ResultColumns(2, 600, 300), 2);
    EXPECT_EQ(TMainForm::ResultColumns(3, 600, 300), 2);
    EXPECT_EQ(TMainForm::ResultColumns(4, 600, 300), 2);
    LoadDemo();
    ClickTab(PageResult);
    form->ResultPanel()->resize(600, 300);
    QApplication::processEvents();
    const auto& plots = form->ResultPlots();
    // Three groups, and the kinetic map of the demo's kinetic fits.
    ASSERT_EQ(plots.size(), 4u);
    // Four plots in 600x300 at two columns give two rows of 300x150 cells, twice as wide as high,
    // filled row by row.
    EXPECT_EQ(plots[0]->geometry(), QRect(0, 0, 300, 150));
    EXPECT_EQ(plots[1]->geometry(), QRect(300, 0, 300, 150));
    EXPECT_EQ(plots[2]->geometry(), QRect(0, 150, 300, 150));
    EXPECT_EQ(plots[3]->geometry(), QRect(300, 150, 300, 150));
    // View modes: grouping by analyte as well gives a plot per pair.
    auto* byAnalyte = Find<QAbstractButton>("ShowAnalyteButton");
    QTest::mouseClick(byAnalyte, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_TRUE(byAnalyte->isChecked());
    // Grouping by analyte as well raises the demo's plots from 4 to 7.
    EXPECT_EQ(form->ResultPlots().size(), 7u);
    // A click on a plot selects it for "Save data".
    TPlot* p = form->ResultPlots()[1];
    QTest::mouseClick(p, Qt::LeftButton, {}, QPoint(p->width() / 2, p->height() / 2));
    EXPECT_EQ(form->SelectedResultPlot(), 1);
    EXPECT_TRUE(Find<QAbstractButton>("SaveDataButton")->isEnabled());
    // Despike re-runs and rebuilds the plots: the same plots come back and
    // the chosen one is still chosen, drawn as chosen.
    QTest::mouseClick(Find<QAbstractButton>("DespikeCheck"), Qt::LeftButton);
    QApplication::processEvents();
    ASSERT_TRUE(form->workspace().settings.DespikeCheck);
    ASSERT_EQ(form->ResultPlots().size(), 7u);
    EXPECT_EQ(form->SelectedResultPlot(), 1);
    EXPECT_TRUE(form->ResultPlots()[1]->GetSelected());
    EXPECT_FALSE(form->ResultPlots()[0]->GetSelected());
}

TEST_F(MainFormTest, FitAndOffratePagesShowTheConstantsOfTheCommandLine) {
    LoadDemo();
    QProcess cli;
    // Runs the command line on the demo. Each value the window's tables show must appear in its
    // output as the same text, so both must format numbers alike.
    cli.start(QString(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli", {"--with-data", kDemo});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QString out = QString::fromUtf8(cli.readAllStandardOutput());
    ClickTab(PageFit);
    auto* tab = form->findChild<QTabBar*>();
    (void)tab;
    for (int fc = 2; fc <= 4; ++fc) {
        form->Guard([&] { form->pipeline().Apply("FitFcTab", std::to_string(fc), true); });
        auto* km = Find<QTableView>("KmGrid");
        // Column 2 is K^D, which the ASSERT confirms by the header text in row 0.
        const int kd = 2; // "K^D"
        ASSERT_EQ(km->model()->index(0, kd).data().toString(), "K^D");
        for (int r = 1; r < km->model()->rowCount(); ++r) {
            const QString text = km->model()->index(r, kd).data().toString();
            ASSERT_FALSE(text.isEmpty());
            EXPECT_TRUE(out.contains(text)) << fc << " " << text.toStdString();
        }
    }
    ClickTab(PageOffrate);
    for (int fc = 2; fc <= 4; ++fc) {
        form->Guard([&] { form->pipeline().Apply("OffFcTab", std::to_string(fc), true); });
        auto* grid = Find<QTableView>("OffrateGrid");
        for (int r = 1; r < grid->model()->rowCount(); ++r) {
            // Column 1 of the off-rate table holds the off-rate.
            const QString koff = grid->model()->index(r, 1).data().toString();
            ASSERT_FALSE(koff.isEmpty());
            EXPECT_TRUE(out.contains(koff)) << koff.toStdString();
        }
        // Every column of the table is in view, the last one not cut off.
        int columns = 0;
        for (int c = 0; c < grid->model()->columnCount(); ++c)
            columns += grid->columnWidth(c);
        EXPECT_GE(grid->viewport()->width(), columns);
        // The plot beside the table shows the cell's off phases.
        TPlot* plot = form->OffratePlot();
        int visible = 0;
        for (int c = 0; c < plot->CurveCount(); ++c)
            visible += plot->IsVisible(c);
        EXPECT_GT(visible, 0) << fc;
    }
}

TEST_F(MainFormTest, AnErrorEscapingAHandlerIsShownAndTheWindowGoesOn) {
    LoadDemo();
    // Guard catches the exception and records its message in escapedErrors. The window then keeps
    // working, as the page change below shows.
    form->Guard([] { throw std::runtime_error("something broke"); });
    ASSERT_EQ(form->escapedErrors.size(), 1u);
    EXPECT_EQ(form->escapedErrors[0], "something broke");
    ClickTab(PageZero);
    EXPECT_EQ(form->ActivePage(), PageZero);
    EXPECT_GT(form->InputPlot()->CurveCount(), 0);
}

TEST_F(MainFormTest, ClosingAsksFirst) {
    // Answering "No" to "Exit Corvella?" makes close() return false, leaving the window open.
    messages.answer = false;
    EXPECT_FALSE(form->close());
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries.back().text, "Exit Corvella?");
    EXPECT_EQ(messages.entries.back().caption, "Close");
    messages.answer = true;
    EXPECT_TRUE(form->close());
}

TEST_F(MainFormTest, AFileThatDoesNotLoadLeavesTheRunAsItWas) {
    LoadDemo();
    ClickTab(PageZero);
    const int curves = form->InputPlot()->CurveCount();
    QTemporaryDir dir;
    const QString bad = dir.filePath("broken.txt");
    QFile f(bad);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A table whose curves are allocated before a broken row ends the read.
    QFile demo(QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.txt");
    ASSERT_TRUE(demo.open(QIODevice::ReadOnly));
    const QByteArray head = demo.read(3000);
    // second is the position of the second newline. left(second) keeps the header and the first
    // data line, and "1\tabc" then adds a row that is not a number. With fewer than two newlines,
    // all 3000 bytes are kept.
    const int second = head.indexOf('\n', head.indexOf('\n') + 1);
    f.write(second < 0 ? head : head.left(second));
    f.write("1\tabc\n");
    f.close();
    form->LoadPath(bad);
    ASSERT_FALSE(messages.entries.empty());
    EXPECT_EQ(messages.entries.back().text, "Poorly formated file");
    // The failed load leaves the earlier run loaded, its title included.
    EXPECT_TRUE(form->workspace().loaded);
    EXPECT_EQ(form->windowTitle(), "Corvella - demo-run");
    // Leaving the Zero page and coming back redraws it from the workspace. Its curve count is
    // still the earlier run's.
    ClickTab(PageData);
    ClickTab(PageZero);
    EXPECT_EQ(form->InputPlot()->CurveCount(), curves);
    // A missing file named on the command line says so.
    messages.entries.clear();
    // A missing file named as an argument gives exactly one message, containing "does not exist".
    form->LoadArgument(dir.filePath("nothing-here.txt"));
    ASSERT_EQ(messages.entries.size(), 1u);
    EXPECT_NE(messages.entries[0].text.find("does not exist"), std::string::npos);
    // A ".rcd" argument is not loaded at all.
    messages.entries.clear();
    // An .RCD argument, even in capitals, is skipped with no message.
    form->LoadArgument(dir.filePath("old.RCD"));
    EXPECT_TRUE(messages.entries.empty());
}

TEST_F(MainFormTest, ControlsCarryTheirNamesForAssistiveTools) {
    auto* box = Find<QLineEdit>("StartZeroBox");
    EXPECT_EQ(box->accessibleName(), "Average from");
    // The accessible description carries the control's object name.
    EXPECT_EQ(box->accessibleDescription(), "StartZeroBox");
    EXPECT_EQ(Find<QAbstractButton>("UndoButton")->accessibleName(), "Undo");
    EXPECT_EQ(Find<QCheckBox>("ZeroCheck")->accessibleName(), "Zero");
}

TEST_F(MainFormTest, PrintOnTheResultPageWritesTheReportTheDialogAskedFor) {
    LoadDemo();
    ClickTab(PageResult);
    QTemporaryDir dir;
    // printToPdf sends the report to a PDF file. answerPrintDialog answers the Print dialog in the
    // user's place, and returning true accepts it.
    form->printToPdf = dir.filePath("report.pdf");
    bool asked = false;
    form->answerPrintDialog = [&](QDialog& d) {
        asked = true;
        EXPECT_EQ(d.windowTitle(), "Print");
        auto* graphs = d.findChild<QCheckBox*>("PrintGraphCheck");
        auto* scale = d.findChild<QCheckBox*>("ScaleCheck");
        // Scaling only applies to printed graphs, so ScaleCheck becomes enabled only once
        // PrintGraphCheck is ticked.
        EXPECT_FALSE(scale->isEnabled());
        graphs->setChecked(true);
        EXPECT_TRUE(scale->isEnabled());
        d.findChild<QCheckBox*>("FitResultsCheck")->setChecked(true);
        return true;
    };
    QTest::mouseClick(Find<QAbstractButton>("PrintButton"), Qt::LeftButton);
    EXPECT_TRUE(asked);
    QFile pdf(form->printToPdf);
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // The file starts with the PDF header and is over 10000 bytes, so it holds the report and not
    // an empty document.
    EXPECT_TRUE(pdf.read(5).startsWith("%PDF"));
    EXPECT_GT(pdf.size(), 10000);
    // The dialog keeps its choices for the next report.
    form->answerPrintDialog = [&](QDialog& d) {
        EXPECT_TRUE(d.findChild<QCheckBox*>("PrintGraphCheck")->isChecked());
        // Returning false cancels the second print. This call only checks that the dialog kept the
        // graph choice from the first report.
        return false;
    };
    QTest::mouseClick(Find<QAbstractButton>("PrintButton"), Qt::LeftButton);
}
