// Taking data out and putting it back, as a user does it: the hide dialog
// and its check list, a rectangle drawn on a plot and the popup's hiding
// items, the binding plots' tip and double click, and Save data's choice.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <cmath>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/THideDialog.h"
#include "app/TMainForm.h"
#include "app/TSavePlotDialog.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

// Every helper here acts through the window's own widgets, popups and mouse events, so each test
// checks the workspace that ws() returns after the same path a user's clicks take.
class HidingTest : public corvella::test::DemoWindowTest {
  protected:
    // Drags a selection rectangle between two points of data.
    static void Drag(TPlot* plot, double x1, double y1, double x2, double y2) {
        // The plot is painted before its XToPixel and YToPixel calls, so the corners are converted
        // after a drawing pass of the plot.
        plot->Paint();
        const QPoint a(plot->XToPixel(x1), plot->YToPixel(y1)), b(plot->XToPixel(x2), plot->YToPixel(y2));
        QTest::mousePress(plot, Qt::LeftButton, {}, a);
        QTest::mouseMove(plot, b);
        QTest::mouseRelease(plot, Qt::LeftButton, {}, b);
        // Events queued by the release are handled here, so a popup opened next sees the finished
        // rectangle.
        QApplication::processEvents();
    }
    // Gives the first action whose text matches exactly, or nullptr when the menu has none.
    static QAction* Item(QMenu* menu, const QString& text) {
        for (QAction* a : menu->actions())
            if (a->text() == text) return a;
        return nullptr;
    }
    // Opens the popup as it opens at a right click and chooses an item.
    void Choose(TPlot* plot, const QString& text) {
        // The caller owns the menu that PlotPopup returns; the unique_ptr deletes it when Choose
        // returns.
        std::unique_ptr<QMenu> menu(form->PlotPopup(plot));
        QAction* a = Item(menu.get(), text);
        // An ASSERT in a void helper returns from Choose only, not from the test that called it.
        ASSERT_NE(a, nullptr) << text.toStdString();
        ASSERT_TRUE(a->isEnabled()) << text.toStdString();
        // trigger runs the item's action without showing the menu; the events that follow are then
        // handled.
        a->trigger();
        QApplication::processEvents();
    }
    // The hide dialog, opened with the tool-bar button and driven by `steps`
    // while it is up; "Done" closes it.
    void WithHideDialog(const std::function<void(THideDialog&)>& steps) {
        // The dialog is modal, so the click on the button blocks inside its event loop; the
        // zero-delay timer, queued before that click, runs inside that loop while the dialog is
        // up, and `ran` shows that it did.
        bool ran = false;
        // Capturing by reference holds because the lambda runs during the blocking click, before
        // this method returns.
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<THideDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            steps(*d);
            ran = true;
            // Clicking Done closes the dialog and ends its modal loop, which lets the click on the
            // tool-bar button return.
            QTest::mouseClick(d->DoneButton, Qt::LeftButton);
        });
        auto* button = form->findChild<QToolButton*>("HideButton");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_TRUE(ran);
    }
    static void ClickItem(HideCheckList* list, int row, Qt::KeyboardModifiers mods = {}) {
        // The click lands in the viewport, at the centre of the row's rectangle, with `mods`
        // passed so that Shift-clicks can be made.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, mods, list->visualItemRect(list->item(row)).center());
    }
    static std::vector<bool> Checks(HideCheckList* list) {
        std::vector<bool> v;
        // One entry per row, true only for Qt::Checked, so a partly checked row counts as false.
        for (int r = 0; r < list->count(); ++r) v.push_back(list->item(r)->checkState() == Qt::Checked);
        return v;
    }
    // Whether the row is drawn in red on the screen.
    static bool DrawnRed(HideCheckList* list, int row) {
        QApplication::processEvents(); // the list lays its new items out
        // The image is what the viewport draws, so this checks the painting and not just the
        // list's state.
        const QImage img = list->viewport()->grab().toImage();
        const QRect r = list->visualItemRect(list->item(row));
        // visualItemRect is in logical pixels and the image in device pixels; with a ratio of 2,
        // logical (10, 5) is read at (20, 10).
        const qreal dpr = img.devicePixelRatio();
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor c = img.pixelColor(static_cast<int>(x * dpr), static_cast<int>(y * dpr));
                // A pixel counts as red when red exceeds both green and blue by more than 90:
                // (200, 60, 60) passes, while grey (128, 128, 128) does not.
                if (c.red() - c.green() > 90 && c.red() - c.blue() > 90) return true;
            }
        return false;
    }
    // Row 0 and column 0 of the grid are headers, and injections run down the columns, n to a
    // column; with n = 8, injection 1 is at (1, 1), 9 at (2, 1) and 10 at (2, 2). Only injections
    // of the analyte with a scheme concentration above zero are kept.
    std::vector<CellMarker> AnalyteMarkers(const StringGrid& g, int analyte) {
        std::vector<CellMarker> v;
        const int n = g.RowCount() - 1;
        for (int inj = 1; inj <= (g.ColCount() - 1) * n; ++inj) {
            const int c = (inj - 1) / n + 1, r = (inj - 1) % n + 1;
            if (ws().AnalyteOf(inj) == analyte && ws().SchemeConcentrationOf(inj) > 0) v.push_back(g.Marker(c, r));
        }
        return v;
    }
    // Counts the curves of stage 0 that carry the HiddenInjection flag.
    int HiddenRawCurves() {
        int n = 0;
        const CurveSet* raw = ws().data.Stage(0);
        for (int c = 0; c < raw->Count(); ++c) n += (raw->Flags(c) & flag::HiddenInjection) != 0;
        return n;
    }

};

} // namespace

// The analyte is hidden and then shown again through the dialog, checking the list, both grids,
// the view's model and the count of stage-1 curves.
TEST_F(HidingTest, HideDialogHidesAnAnalyteInRedAndShowsItAgain) {
    // The count of stage-1 curves before hiding, so that showing again can be checked for a full
    // return.
    const int curves = ws().data.Count(1);
    WithHideDialog([&](THideDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Hide selected");
        EXPECT_TRUE(d.ListByButtons[0]->isChecked());
        HideCheckList* list = d.HideListBox;
        ASSERT_EQ(list->count(), 2);
        EXPECT_EQ(list->item(1)->text(), "CPD-202");
        EXPECT_FALSE(DrawnRed(list, 1));
        // Row 1 is the analyte that the grids below check as analyte 2.
        ClickItem(list, 1);
        QTest::mouseClick(d.HideItemsButton, Qt::LeftButton);
        // The list is made again: no checks, the hidden analyte in red
        // without its "~".
        EXPECT_EQ(Checks(list), (std::vector<bool>{false, false}));
        EXPECT_EQ(list->item(1)->text(), "CPD-202");
        EXPECT_TRUE(list->IsRed(1));
        // IsRed reads the list's state and DrawnRed reads the screen; both must agree.
        EXPECT_TRUE(DrawnRed(list, 1));
        EXPECT_FALSE(DrawnRed(list, 0));
    });
    // Closed: its cells hidden in both grids, its curves out of every stage.
    const auto scheme = AnalyteMarkers(ws().settings.SchemeGrid, 2);
    // Asserted non-empty so that the loop below cannot pass on no cells.
    ASSERT_FALSE(scheme.empty());
    for (CellMarker m : scheme) EXPECT_EQ(m, CellMarker::Hidden);
    for (CellMarker m : AnalyteMarkers(ws().settings.MWGrid, 2)) EXPECT_EQ(m, CellMarker::Hidden);
    // The other analyte's cells are left unmarked.
    for (CellMarker m : AnalyteMarkers(ws().settings.SchemeGrid, 1)) EXPECT_EQ(m, CellMarker::None);
    EXPECT_LT(ws().data.Count(1), curves);
    GridView* grid = form->GridByName("SchemeGrid");
    const int n = ws().settings.SchemeGrid.RowCount() - 1;
    // This checks the view's model as well as the StringGrid; QModelIndex takes the row first,
    // while Marker takes the column first.
    for (int inj = 1; inj <= 41; ++inj)
        if (ws().AnalyteOf(inj) == 2 && ws().ConcentrationOf(inj) == -2 &&
            ws().SchemeConcentrationOf(inj) > 0) {
            const QModelIndex i = grid->model()->index((inj - 1) % n + 1, (inj - 1) / n + 1);
            EXPECT_EQ(static_cast<CellMarker>(i.data(kMarkerRole).toInt()), CellMarker::Hidden) << inj;
        }

    // The second opening shows the analyte again; the plain click now picks a red row.
    WithHideDialog([&](THideDialog& d) {
        HideCheckList* list = d.HideListBox;
        EXPECT_TRUE(list->IsRed(1));
        ClickItem(list, 1);
        QTest::mouseClick(d.ShowItemsButton, Qt::LeftButton);
        EXPECT_FALSE(list->IsRed(1));
    });
    // Every stage-1 curve is back, and so are the unmarked cells.
    EXPECT_EQ(ws().data.Count(1), curves);
    for (CellMarker m : AnalyteMarkers(ws().settings.SchemeGrid, 2)) EXPECT_EQ(m, CellMarker::None);
}

TEST_F(HidingTest, HideDialogShiftClicksAndGroupings) {
    WithHideDialog([&](THideDialog& d) {
        // In the Curve grouping, the list has one row for each curve of stage 0.
        QTest::mouseClick(d.ListByButtons[3], Qt::LeftButton); // Curve
        HideCheckList* list = d.HideListBox;
        ASSERT_EQ(list->count(), ws().data.Count(0));
        EXPECT_EQ(list->item(0)->text(), "Curve 1");
        // A plain click checks row 3 and makes it the row that later Shift-clicks count from.
        ClickItem(list, 3);
        // Shift above the last clicked item: nothing.
        ClickItem(list, 1, Qt::ShiftModifier);
        std::vector<bool> want(static_cast<size_t>(list->count()), false);
        want[3] = true;
        EXPECT_EQ(Checks(list), want);
        // Shift below it: every item down to the one clicked.
        ClickItem(list, 6, Qt::ShiftModifier);
        // Row 3 was checked already; the Shift-click adds rows 4 to 6.
        for (int r = 4; r <= 6; ++r) want[static_cast<size_t>(r)] = true;
        EXPECT_EQ(Checks(list), want);
        // A plain click takes one away.
        ClickItem(list, 5);
        want[5] = false;
        EXPECT_EQ(Checks(list), want);
        // Hidden with rows 3, 4 and 6 checked; the list is made again, in red where the curves are
        // hidden.
        QTest::mouseClick(d.HideItemsButton, Qt::LeftButton);
        for (int r : {3, 4, 6}) EXPECT_TRUE(list->IsRed(r)) << r;
        EXPECT_FALSE(list->IsRed(5));

        // Regrouping makes the list again from other items.
        QTest::mouseClick(d.ListByButtons[2], Qt::LeftButton); // Injection
        EXPECT_TRUE(list->item(0)->text().startsWith("Inj A1      ("));
        QTest::mouseClick(d.ListByButtons[4], Qt::LeftButton); // Concentration
        EXPECT_EQ(list->item(0)->text(), "50.0uM");
    });
    // Three curves of stage 0 are hidden, one for each of rows 3, 4 and 6.
    EXPECT_EQ(HiddenRawCurves(), 3);
    // The next opening keeps the grouping.
    WithHideDialog([&](THideDialog& d) { EXPECT_TRUE(d.ListByButtons[4]->isChecked()); });
}

TEST_F(HidingTest, PointsHiddenOnTheZeroPageAndTakenBack) {
    ClickTab(PageZero);
    TPlot* out = form->OutputPlot();
    ASSERT_TRUE(out->HasData());
    const CurveSet* raw = ws().data.Stage(0);
    // The points of curve 0 in stage 0 and in stage 2, taken before hiding so that later counts
    // can be compared.
    const int rawPoints = raw->Points(0);
    const int zeroed = ws().data.Stage(2)->Points(0);
    double xmin, xmax, ymin, ymax;
    // The scale gives ymin and ymax, so the rectangle spans the plot's full height.
    out->GetScale(xmin, xmax, ymin, ymax);
    // Nothing to hide without a rectangle.
    {
        std::unique_ptr<QMenu> menu(form->PlotPopup(out));
        EXPECT_FALSE(Item(menu.get(), "Hide points")->isEnabled());
        EXPECT_FALSE(Item(menu.get(), "Unhide points")->isEnabled());
    }
    // The rectangle covers x from 150 to 170 at every height.
    Drag(out, 150, ymax, 170, ymin);
    Choose(out, "Hide points");
    const CurveSet* zero = ws().data.Stage(2);
    EXPECT_LT(zero->Points(0), zeroed);
    // Hiding takes points out of stage 2 only; stages 0 and 1 keep every point.
    EXPECT_EQ(ws().data.Stage(0)->Points(0), rawPoints);
    EXPECT_EQ(ws().data.Stage(1)->Points(0), rawPoints);
    int coded = 0;
    // Only times from 151 to 169 are counted, which keeps clear of the rectangle's edges, where
    // pixel rounding could leave a point out.
    for (int j = 0; j < raw->Points(0); ++j)
        if (raw->Times(0)[j] >= 151 && raw->Times(0)[j] <= 169) coded += raw->HideCodes(0)[j] == 11;
    EXPECT_GT(coded, 0);
    // The data plot still draws them; the Data page offers no Hide points.
    ClickTab(PageData);
    // The data plot still draws every raw point, hidden ones included.
    EXPECT_EQ(form->DataPlot()->CurvePoints(0), rawPoints);
    TPlot* data = form->DataPlot();
    data->GetScale(xmin, xmax, ymin, ymax);
    // The same rectangle is drawn on the data plot, where only unhiding is offered.
    Drag(data, 150, ymax, 170, ymin);
    {
        std::unique_ptr<QMenu> menu(form->PlotPopup(data));
        EXPECT_FALSE(Item(menu.get(), "Hide points")->isEnabled());
        EXPECT_TRUE(Item(menu.get(), "Unhide points")->isEnabled());
    }
    Choose(data, "Unhide points");
    // Unhiding clears every hide code of the curve, and stage 2 gets its points back.
    for (int j = 0; j < raw->Points(0); ++j) EXPECT_EQ(raw->HideCodes(0)[j], 0) << j;
    EXPECT_EQ(ws().data.Stage(2)->Points(0), zeroed);
}

TEST_F(HidingTest, HideCurveCaptionAndEffect) {
    ClickTab(PageZero);
    TPlot* out = form->OutputPlot();
    {
        std::unique_ptr<QMenu> menu(form->PlotPopup(out));
        QAction* a = menu->findChild<QAction*>("HideCurveItem");
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->text(), "Exclude Line");
        // The item is disabled while no curve is chosen.
        EXPECT_FALSE(a->isEnabled());
    }
    out->SetCurve(0);
    // CurveSource maps the plot's curve 0 to its index among the raw curves.
    const int raw = out->CurveSource(0);
    const int injection = ws().data.raw.injection[static_cast<size_t>(raw)];
    Choose(out, "Exclude Line");
    EXPECT_TRUE(ws().data.Stage(0)->Flags(raw) & flag::HiddenInjection);
    // After hiding, the plot has no chosen curve.
    EXPECT_EQ(out->GetCurve(), -1);
    // No stage-1 curve comes from the hidden raw curve.
    for (int c = 0; c < ws().data.Count(1); ++c) EXPECT_NE(ws().data.Stage(1)->Source(c), raw);
    // Its injection has curves on other cells: the cell stays unmarked.
    const auto at = form->pipeline().SchemeCellOf(injection);
    EXPECT_EQ(ws().settings.SchemeGrid.Marker(at.col, at.row), CellMarker::None);
    // On the data plot the hidden curve offers to come back.
    ClickTab(PageData);
    // The data plot's curves are the raw ones, so the raw index chooses the curve directly.
    form->DataPlot()->SetCurve(raw);
    {
        std::unique_ptr<QMenu> menu(form->PlotPopup(form->DataPlot()));
        EXPECT_EQ(menu->findChild<QAction*>("HideCurveItem")->text(), "Include Line");
    }
    Choose(form->DataPlot(), "Include Line");
    EXPECT_FALSE(ws().data.Stage(0)->Flags(raw) & flag::HiddenInjection);
}

TEST_F(HidingTest, BoundValuesDoubleClickedAndHovered) {
    // Hovering over a bound value and double-clicking it toggle HiddenBound on both the raw curve
    // and the record; a rectangle with Hide points does the same.
    ClickTab(PageBound);
    TPlot* out = form->OutputPlot();
    ASSERT_TRUE(out->GetKdPlot());
    out->Paint();
    const CurveSet* records = ws().data.Stage(StageBound);
    ASSERT_GT(records->Count(), 3);
    // A record of the flow cell on show.
    int r = 0;
    while (r < records->Count() && (out->CurveFlags(r) & flag::Filtered)) ++r;
    // A record that is not Filtered must exist; r is the first one.
    ASSERT_LT(r, records->Count());
    // The pixel of a record's first value, with x taken as log10 on a log plot, so that 1e-3 maps
    // to -3.
    auto pixel = [&](int rec) {
        const double x = records->Times(rec)[0];
        return QPoint(out->XToPixel(out->GetLogPlot() ? std::log10(x) : x), out->YToPixel(records->Responses(rec)[0]));
    };
    const int raw = records->Source(r);
    const QPoint p = pixel(r);

    QTest::mouseMove(out, p);
    QApplication::processEvents();
    // Hovering highlights the record and shows a tooltip containing "  [".
    EXPECT_TRUE(ws().data.Stage(StageBound)->Flags(r) & flag::Highlighted);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_TRUE(QToolTip::text().contains("  ["));

    auto doubleClick = [&] { corvella::test::DoubleClick(out, p); };
    // The fitted value before any hiding, for comparison after each toggle.
    const double kd = ws().data.Stage(StageFit)->Times(r)[1];
    doubleClick();
    EXPECT_TRUE(ws().data.Stage(0)->Flags(raw) & flag::HiddenBound);
    EXPECT_TRUE(ws().data.Stage(StageBound)->Flags(r) & flag::HiddenBound);
    // The input plot shows the sensorgram whose value went out.
    EXPECT_EQ(form->InputPlot()->GetOriginal(), raw);
    EXPECT_NE(ws().data.Stage(StageFit)->Times(r)[1], kd);
    // A second double click brings the value back, and the fit returns to within 0.1% of its first
    // value.
    doubleClick();
    EXPECT_FALSE(ws().data.Stage(0)->Flags(raw) & flag::HiddenBound);
    EXPECT_EQ(form->InputPlot()->GetCurve(), -1);
    EXPECT_NEAR(ws().data.Stage(StageFit)->Times(r)[1] / kd, 1, 1e-3);

    // A rectangle around the point: Hide points on a binding plot.
    const QPoint a = p - QPoint(4, 4), b = p + QPoint(4, 4);
    QTest::mousePress(out, Qt::LeftButton, {}, a);
    QTest::mouseMove(out, b);
    QTest::mouseRelease(out, Qt::LeftButton, {}, b);
    Choose(out, "Hide points");
    EXPECT_TRUE(ws().data.Stage(0)->Flags(raw) & flag::HiddenBound);
}

TEST_F(HidingTest, SaveDataAsksWhichPlotsAndExportsEach) {
    ClickTab(PageResult);
    ASSERT_GT(form->ResultPlots().size(), 1u);
    const QString dir = QDir::tempPath() + "/corvella-save-data";
    // The folder is emptied and made again, so that the size checks see only this run's files.
    QDir(dir).removeRecursively();
    QDir().mkpath(dir);
    std::vector<QString> titles;
    int n = 0;
    // The hook is called for each dialog: first the plot chooser, where two plots are checked, and
    // then one file dialog per chosen plot; returning true accepts the dialog.
    form->answerSaveDialog = [&](QDialog& d) {
        if (auto* choose = qobject_cast<TSavePlotDialog*>(&d)) {
            EXPECT_EQ(choose->windowTitle(), "Save selected");
            EXPECT_EQ(choose->PlotCheckList->count(), static_cast<int>(form->ResultPlots().size()));
            // Nothing is checked when the chooser opens.
            EXPECT_EQ(choose->Checked(), std::vector<int>{});
            choose->PlotCheckList->item(0)->setCheckState(Qt::Checked);
            choose->PlotCheckList->item(1)->setCheckState(Qt::Checked);
            return true;
        }
        auto* save = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(save, nullptr);
        if (!save) return false;
        titles.push_back(save->windowTitle());
        // n++ names the files plot0.txt, plot1.txt and so on, in the order the dialogs come.
        save->selectFile(dir + QString("/plot%1.txt").arg(n++));
        return true;
    };
    form->SaveDataButtonClick();
    // Two plots were checked, so two file dialogs came.
    ASSERT_EQ(titles.size(), 2u);
    EXPECT_TRUE(titles[0].startsWith("Save ") && titles[0].endsWith(" data"));
    EXPECT_GT(QFileInfo(dir + "/plot0.txt").size(), 0);
    EXPECT_GT(QFileInfo(dir + "/plot1.txt").size(), 0);
    QDir(dir).removeRecursively();
}
