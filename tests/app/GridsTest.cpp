// The grids driven as a user drives them: clicks with and without Shift and
// Ctrl, arrow keys, typed cells, the tables' popup and its shortcuts, the
// system clipboard, the colour buttons and undo; checked by what the grids
// and the page show.
#include <gtest/gtest.h>

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

const QString kDemo = QString(CORVELLA_SOURCE_DIR) + "/examples/demo-run.cvl";

class GridsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(1.0, nullptr, QDir::tempPath());
        form->recordMessages = &messages;
        form->resize(1000, 700);
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        form->workspace().loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(form->LoadPath(kDemo));
        QApplication::processEvents();
        // The load's progress window took the activation with it.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        scheme = form->GridByName("SchemeGrid");
        ASSERT_NE(scheme, nullptr);
    }
    // The demo's scheme: 10 rows, injections 1..41 in columns A..E.
    QModelIndex Cell(GridView* g, int injection) const {
        return g->model()->index((injection - 1) % 10 + 1, (injection - 1) / 10 + 1);
    }
    void Click(GridView* g, int injection, Qt::KeyboardModifiers mods = {}) {
        const QModelIndex i = Cell(g, injection);
        g->scrollTo(i);
        QTest::mouseClick(g->viewport(), Qt::LeftButton, mods, g->visualRect(i).center());
        QApplication::processEvents();
    }
    static void DoubleClick(QWidget* w, const QPoint& p) { corvella::test::DoubleClick(w, p); }
    CellMarker Marker(GridView* g, int injection) const {
        return static_cast<CellMarker>(Cell(g, injection).data(kMarkerRole).toInt());
    }
    // Injections whose cells are drawn selected (their marker, not the anchor).
    std::vector<int> Selected(GridView* g) const {
        std::vector<int> v;
        for (int inj = 1; inj <= 50; ++inj) {
            const CellMarker m = Marker(g, inj);
            if (m == CellMarker::Selected || m == CellMarker::SelectedHidden) v.push_back(inj);
        }
        return v;
    }
    QString Text(GridView* g, int col, int row) const {
        return g->model()->index(row, col).data().toString();
    }
    void ClickTab(Page p) {
        QTabBar* bar = form->PageControl()->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(p).center());
        QApplication::processEvents();
    }
    // Keys go where the focus is, as a keyboard's do.
    static QWidget* Focused(QWidget* fallback) {
        QWidget* f = QApplication::focusWidget();
        return f ? f : fallback;
    }
    void Type(QWidget* w, const QString& text) {
        for (QChar ch : text) QTest::keyClick(Focused(w), ch.toLatin1());
        QApplication::processEvents();
    }
    void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers mods = {}) {
        QTest::keyClick(Focused(w), key, mods);
        QApplication::processEvents();
    }
    // Answers the next modal dialog with `answer` once it is up.
    void Answer(std::function<void(QDialog*)> answer) {
        QTimer::singleShot(0, [answer] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            answer(d);
        });
    }

    RecordingMessages messages;
    std::unique_ptr<TMainForm> form;
    GridView* scheme = nullptr;
};

// Ctrl+B draws the selected cells' curves bold; choosing another cell (a
// click, an arrow) clears the selection, and the plot must lose the bold
// curves at once, not when the page next changes.
TEST_F(GridsTest, ClearingABoldSelectionRepaintsTheDataPlotAtOnce) {
    TPlot* plot = form->DataPlot();
    ASSERT_NE(plot, nullptr);
    plot->resize(500, 300);
    QApplication::processEvents();
    const QImage plain = plot->grab().toImage();
    Click(scheme, 14);
    Key(scheme, Qt::Key_B, Qt::ControlModifier);
    const QImage bold = plot->grab().toImage();
    ASSERT_NE(bold, plain) << "Ctrl+B drew nothing bold";
    Click(scheme, 16);
    EXPECT_EQ(plot->grab().toImage(), plain) << "a click on another cell left the bold curves";
    Click(scheme, 14);
    Key(scheme, Qt::Key_B, Qt::ControlModifier);
    ASSERT_NE(plot->grab().toImage(), plain);
    Key(scheme, Qt::Key_Down);
    EXPECT_EQ(plot->grab().toImage(), plain) << "an arrow key left the bold curves";
}

} // namespace

TEST_F(GridsTest, ShiftAndCtrlClicksSelectAsTheAnchorSays) {
    Click(scheme, 5);
    EXPECT_EQ(Selected(scheme), std::vector<int>({5}));
    Click(scheme, 3, Qt::ShiftModifier); // before the anchor: nothing new
    EXPECT_EQ(Selected(scheme), std::vector<int>({5}));
    Click(scheme, 8, Qt::ShiftModifier); // from the anchor (now 3) up to 8
    EXPECT_EQ(Selected(scheme), std::vector<int>({3, 4, 5, 6, 7, 8}));
    Click(scheme, 5, Qt::ControlModifier);
    EXPECT_EQ(Selected(scheme), std::vector<int>({3, 4, 6, 7, 8}));
    // A void cell takes neither the selection nor the cursor.
    const QModelIndex before = scheme->currentIndex();
    Click(scheme, 45);
    EXPECT_EQ(Selected(scheme), std::vector<int>({3, 4, 6, 7, 8}));
    EXPECT_EQ(scheme->currentIndex(), before);
    // The right button keeps the selection for the popup it opens.
    const QModelIndex c = Cell(scheme, 20);
    QTest::mouseClick(scheme->viewport(), Qt::RightButton, {}, scheme->visualRect(c).center());
    EXPECT_EQ(Selected(scheme), std::vector<int>({3, 4, 6, 7, 8}));
}

TEST_F(GridsTest, ArrowsStepOverHiddenCellsAndScrollToTheColumn) {
    Click(scheme, 3);
    Key(scheme, Qt::Key_Right);
    EXPECT_EQ(Selected(scheme), std::vector<int>({13}));
    EXPECT_EQ(scheme->currentIndex(), Cell(scheme, 13));
    // Hide 13 with Ctrl+H: from 3 the Right arrow now lands on 23.
    Key(scheme, Qt::Key_H, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Marker(scheme, 13), CellMarker::SelectedHidden);
    EXPECT_EQ(form->DataPlot()->CurveCount(), 164);
    Click(scheme, 3);
    EXPECT_EQ(Marker(scheme, 13), CellMarker::Hidden);
    Key(scheme, Qt::Key_Right);
    EXPECT_EQ(Selected(scheme), std::vector<int>({23}));
    Key(scheme, Qt::Key_Right);
    EXPECT_EQ(Selected(scheme), std::vector<int>({33}));
    // 43 is void and 53 past the grid: the selection stays where it was.
    Key(scheme, Qt::Key_Right);
    EXPECT_EQ(Selected(scheme), std::vector<int>({33}));
    EXPECT_TRUE(scheme->viewport()->rect().intersects(scheme->visualRect(Cell(scheme, 33))));
}

TEST_F(GridsTest, TypedDashesStoreAnXAndCtrlZBringsTheCellAndItsPageBack) {
    const QModelIndex cell = Cell(scheme, 12);
    const QString old = cell.data().toString();
    Click(scheme, 12);
    Type(scheme, "---");
    auto* editor = scheme->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->text(), "x");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(cell.data().toString(), "x");
    ClickTab(PageZero);
    ASSERT_EQ(form->ActivePage(), PageZero);
    QTest::keyClick(form->PageControl(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(form->ActivePage(), PageData);
    EXPECT_EQ(Cell(scheme, 12).data().toString(), old);
    EXPECT_TRUE(form->findChild<QAbstractButton*>("RedoButton")->isEnabled());
}

TEST_F(GridsTest, OpeningACellAndLeavingItUnchangedKeepsTheRedoTail) {
    Click(scheme, 12);
    Type(scheme, "7u");
    QTest::keyClick(scheme->findChild<QLineEdit*>(), Qt::Key_Return);
    form->UndoButtonClick();
    ASSERT_TRUE(form->pipeline().undo().CanRedo());
    // The editor opened on another cell and closed with nothing typed.
    const QModelIndex other = Cell(scheme, 14);
    DoubleClick(scheme->viewport(), scheme->visualRect(other).center());
    ASSERT_NE(scheme->findChild<QLineEdit*>(), nullptr);
    QTest::keyClick(scheme->findChild<QLineEdit*>(), Qt::Key_Return);
    EXPECT_TRUE(form->pipeline().undo().CanRedo());
    form->RedoButtonClick();
    EXPECT_EQ(Cell(scheme, 12).data().toString(), "7u");
}

TEST_F(GridsTest, ThePopupListsItsItemsWithShortcutsAndEnablesThemByGrid) {
    QMenu* menu = form->TablePopup(scheme);
    QStringList items;
    for (QAction* a : menu->actions())
        items << (a->isSeparator() ? QString("-") : a->text() + " " + a->shortcut().toString());
    EXPECT_EQ(items, QStringList({"Hide  Ctrl+H", "Unhide Ctrl+U", "-", "Fill Ctrl+F", "Bold Ctrl+B", "-",
                                  "Units... Ctrl+N", "Chop... Ctrl+P", "-", "Copy Ctrl+C",
                                  "Paste Ctrl+V"}));
    auto enabled = [&](GridView* g, const QString& item) {
        std::unique_ptr<QMenu> m(form->TablePopup(g));
        for (QAction* a : m->actions())
            if (a->text() == item) return a->isEnabled();
        return false;
    };
    QGuiApplication::clipboard()->setText("1");
    EXPECT_TRUE(enabled(scheme, "Bold"));
    EXPECT_FALSE(enabled(form->GridByName("MWGrid"), "Bold"));
    EXPECT_TRUE(enabled(scheme, "Paste"));
    EXPECT_FALSE(enabled(form->GridByName("KmGrid"), "Paste"));
    EXPECT_TRUE(enabled(form->GridByName("KmGrid"), "Copy"));
    EXPECT_TRUE(enabled(scheme, "Chop..."));
    ClickTab(PageCompound);
    EXPECT_FALSE(enabled(form->GridByName("MWGrid"), "Chop..."));
    QGuiApplication::clipboard()->clear();
    EXPECT_FALSE(enabled(form->GridByName("CompoundGrid"), "Paste"));
    delete menu;
}

TEST_F(GridsTest, ABlockGoesToAndComesBackFromTheClipboard) {
    // Three rows of four fields, as a spreadsheet copies them.
    QGuiApplication::clipboard()->setText("a1\ta2\ta3\ta4\r\nb1\tb2\tb3\tb4\r\nc1\tc2\tc3\tc4\r\n");
    Click(scheme, 2); // column A, row 2
    Key(scheme, Qt::Key_V, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Text(scheme, 1, 2), "a1");
    EXPECT_EQ(Text(scheme, 4, 2), "a4");
    EXPECT_EQ(Text(scheme, 4, 4), "c4");
    EXPECT_TRUE(form->workspace().schemeDirty);
    QGuiApplication::clipboard()->clear();
    Key(scheme, Qt::Key_C, Qt::ControlModifier);
    const QStringList rows = QGuiApplication::clipboard()->text().split('\n');
    ASSERT_EQ(rows.size(), 11); // ten rows, each ending in a line feed
    EXPECT_EQ(rows.back(), "");
    for (int r = 0; r < 3; ++r) {
        const QStringList fields = rows[r + 1].split('\t');
        ASSERT_EQ(fields.size(), 5);
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(fields[c], QString("%1%2").arg(QChar('a' + r)).arg(c + 1));
    }
    EXPECT_EQ(rows[9].split('\t')[4], "---"); // injection 50 is void
}

TEST_F(GridsTest, UnitsComeFromTheirDialogAndAreUndone) {
    Click(scheme, 11);
    Click(scheme, 12, Qt::ShiftModifier);
    const QString eleven = Cell(scheme, 11).data().toString();
    ASSERT_EQ(eleven, "156.25nM");
    Answer([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Set Concentration Units");
        for (QRadioButton* b : d->findChildren<QRadioButton*>())
            if (b->text() == "Micromolar (u)") b->click();
        d->accept();
    });
    Key(scheme, Qt::Key_N, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(Cell(scheme, 11).data().toString(), "156.25u");
    EXPECT_EQ(Cell(scheme, 12).data().toString(), "0u");
    form->UndoButtonClick();
    form->UndoButtonClick();
    EXPECT_EQ(Cell(scheme, 11).data().toString(), eleven);
    EXPECT_EQ(Cell(scheme, 12).data().toString(), "0");
    // Cancel changes nothing.
    Answer([](QDialog* d) { d->reject(); });
    form->TableCommand(scheme, "Units...");
    EXPECT_EQ(Cell(scheme, 11).data().toString(), eleven);
}

TEST_F(GridsTest, TheAnalyteTablesNamesCountAndColours) {
    ClickTab(PageCompound);
    auto* count = form->findChild<QLineEdit*>("NumCompoundBox");
    for (const char* bad : {"0", "abc"}) {
        count->selectAll();
        QTest::keyClicks(count, bad);
        QApplication::processEvents();
        EXPECT_EQ(count->text(), "1") << bad;
    }
    count->selectAll();
    QTest::keyClicks(count, "3");
    QApplication::processEvents();
    auto* analytes = form->findChild<QComboBox*>("AnalyteListBox");
    ASSERT_EQ(analytes->count(), 4);
    analytes->setFocus();
    QTest::keyClick(analytes, Qt::Key_Down);
    QTest::keyClick(analytes, Qt::Key_Down);
    QApplication::processEvents();
    ASSERT_EQ(form->workspace().analyteIndex, 2);
    // Renaming analyte 1 renames its selector entry; the choice stays.
    GridView* compounds = form->GridByName("CompoundGrid");
    const QModelIndex name = compounds->model()->index(1, 1);
    DoubleClick(compounds->viewport(), compounds->visualRect(name).center());
    auto* editor = compounds->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "Ibuprofen");
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(analytes->itemText(1), "Ibuprofen");
    EXPECT_EQ(analytes->currentIndex(), 2);
    EXPECT_EQ(form->workspace().settings.OffrateGrid.Cell(0, 1), "Ibuprofen");
    // Colour by concentration: the ligand button gives up its colours.
    auto* ligandButton = form->findChild<QAbstractButton*>("LigandColorButton");
    ligandButton->click();
    EXPECT_EQ(Text(form->GridByName("LigandGrid"), 2, 1), "3");
    auto* analyteButton = form->findChild<QAbstractButton*>("AnalyteColorButton");
    analyteButton->click();
    analyteButton->click();
    QApplication::processEvents();
    EXPECT_FALSE(ligandButton->isEnabled());
    for (int r = 1; r <= 4; ++r) EXPECT_EQ(Text(form->GridByName("LigandGrid"), 2, r), "1");
    EXPECT_EQ(Text(compounds, 3, 2), "32");
    // The buttons sit over the headings of the colour columns.
    EXPECT_EQ(analyteButton->parentWidget(), compounds->viewport());
    EXPECT_TRUE(analyteButton->geometry().intersects(compounds->visualRect(compounds->model()->index(0, 3))));
    analyteButton->click();
    EXPECT_TRUE(ligandButton->isEnabled());
}

TEST_F(GridsTest, ADoubleClickedDataCurveSelectsItsSchemeCell) {
    TPlot* plot = form->DataPlot();
    ASSERT_LT(plot->GetCurve(), 0);
    // Raw curve 48 is injection 13 (four flow cells per injection).
    ASSERT_EQ(form->workspace().data.raw.injection[48], 13);
    const CurveSet* raw = form->workspace().data.Stage(0);
    const int j = raw->Points(48) / 2;
    const QPoint at(plot->XToPixel(raw->Times(48)[j]), plot->YToPixel(raw->Responses(48)[j]));
    DoubleClick(plot, at);
    const int injection = form->workspace().data.raw.injection[static_cast<size_t>(
        std::max(0, plot->GetCurve()))];
    EXPECT_EQ(Selected(scheme), std::vector<int>({injection}));
    EXPECT_EQ(form->workspace().selectionAnchor, injection);
}

TEST_F(GridsTest, TheDataSplitterSnapsToTheSchemesColumns) {
    auto* split = form->findChild<QSplitter*>("DataSplitter");
    ASSERT_NE(split, nullptr);
    QWidget* handle = split->handle(1);
    // Drags the handle so that the scheme's panel would be `width` wide.
    auto drag = [&](int width) {
        const QPoint from = handle->rect().center();
        const QPoint to(from.x() + width - split->sizes()[0], from.y());
        QTest::mousePress(handle, Qt::LeftButton, {}, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), handle->mapToGlobal(QPointF(to)),
                         Qt::LeftButton, Qt::LeftButton, {});
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
        QApplication::processEvents();
        return split->sizes()[0];
    };
    // Wider than the scheme needs: back to what it needs, at least 339.
    const int margin = 2 * scheme->frameWidth() +
                       (scheme->verticalScrollBar()->isVisible() ? scheme->verticalScrollBar()->width() : 0);
    EXPECT_EQ(drag(600), std::max(339, scheme->ColumnsWidth() + margin));
    EXPECT_EQ(drag(200), 339);
    // Two rows: 22 columns of 51, wider than the window.
    auto* rows = form->findChild<QLineEdit*>("RowCountBox");
    rows->selectAll();
    QTest::keyClicks(rows, "2");
    QApplication::processEvents();
    ASSERT_EQ(scheme->model()->columnCount(), 22);
    std::vector<int> edges{margin};
    for (int c = 0; c < scheme->model()->columnCount(); ++c)
        edges.push_back(edges.back() + scheme->columnWidth(c));
    for (int wanted : {420, 445, 470, 515}) {
        const int got = drag(wanted);
        // It lands on the nearer column boundary.
        auto right = std::lower_bound(edges.begin(), edges.end(), wanted);
        ASSERT_NE(right, edges.end());
        const int left = *(right - 1);
        const int nearer = wanted - left < *right - wanted ? left : *right;
        EXPECT_EQ(got, nearer) << wanted;
    }
    // The space under the two rows stays empty.
    auto* spacer = form->findChild<QWidget*>("GridSpacer");
    ASSERT_NE(spacer, nullptr);
    const int panel = spacer->parentWidget()->height();
    EXPECT_GT(spacer->height(), panel / 2);
    EXPECT_LE(spacer->height() + scheme->RowsHeight(), panel);
}

TEST_F(GridsTest, ChopSplitsTheSelectedCyclesIntoInjectionsOfTheirOwn) {
    Click(scheme, 11);
    Click(scheme, 12, Qt::ShiftModifier);
    Answer([](QDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Chop cycle");
        auto* up = d->findChild<QAbstractButton*>("NumInjButtonUp");
        ASSERT_NE(up, nullptr);
        up->click();
        up->click();
        EXPECT_EQ(d->findChild<QLineEdit*>("NumInjEdit")->text(), "3");
        d->accept();
    });
    Key(scheme, Qt::Key_P, Qt::ControlModifier);
    // Two cycles of four flow cells, each now three injections.
    EXPECT_EQ(form->DataPlot()->CurveCount(), 164 + 2 * 4 * 2);
    EXPECT_EQ(form->ActivePage(), PageData);
    // Two copies after each chopped cell: 45 injections in columns A to E.
    EXPECT_EQ(scheme->model()->columnCount(), 6);
    EXPECT_EQ(Text(scheme, 5, 5), "d");  // injection 45, once 41
    EXPECT_EQ(Text(scheme, 5, 6), "---");
    EXPECT_EQ(Text(scheme, 2, 1), "156.25nM");
    EXPECT_EQ(Text(scheme, 2, 3), "156.25nM");
    EXPECT_EQ(Text(scheme, 2, 4), "0");
    EXPECT_EQ(Text(scheme, 2, 7), "312.5nM"); // injection 13 moved up by 4
    // Cancel, or one injection per cycle, changes nothing.
    Answer([](QDialog* d) { d->reject(); });
    form->TableCommand(scheme, "Chop...");
    Answer([](QDialog* d) { d->accept(); });
    form->TableCommand(scheme, "Chop...");
    EXPECT_EQ(form->DataPlot()->CurveCount(), 180);
}
