// Typing a sample grid without the mouse: key by key, Enter after each cell
// moves down the column and on to the next column's first row, Tab moves
// right, and the grid keeps the keyboard focus throughout, with the cell it
// moved to selected in the scheme.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "workspace/Controls.h"

using namespace corvella;

namespace {

class SchemeTypingTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        ClickTab(PageData);
        grid = form->GridByName("SchemeGrid");
        ASSERT_NE(grid, nullptr);
    }
    // A click on a cell, as a user starts.
    void ClickCell(int col, int row) {
        const QModelIndex cell = grid->model()->index(row, col);
        grid->scrollTo(cell);
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(cell).center());
        QApplication::processEvents();
    }
    // Every key to whatever has the focus now, as the keyboard sends it.
    void Type(const QString& text, Qt::Key end) {
        for (QChar ch : text) {
            ASSERT_NE(QApplication::focusWidget(), nullptr);
            QTest::keyClick(QApplication::focusWidget(), ch.toLatin1());
        }
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        QTest::keyClick(QApplication::focusWidget(), end);
        QApplication::processEvents();
    }
    std::string Cell(int col, int row) const { return ws().settings.SchemeGrid.Cell(col, row); }
    const Workspace& ws() const { return form->workspace(); }
    bool GridHasFocus() const {
        QWidget* f = QApplication::focusWidget();
        return f == grid || (f && grid->isAncestorOf(f));
    }
    // Where the next key goes: the grid's cursor, and the scheme's selection.
    void ExpectAt(int col, int row) {
        EXPECT_EQ(grid->currentIndex().column(), col);
        EXPECT_EQ(grid->currentIndex().row(), row);
        const int rows = ws().settings.RowUpDown;
        EXPECT_EQ(ws().selectionAnchor, (col - 1) * rows + row);
        EXPECT_EQ(ws().settings.SchemeGrid.Marker(col, row), CellMarker::Selected);
        EXPECT_TRUE(GridHasFocus());
    }

    GridView* grid = nullptr;
};

TEST_F(SchemeTypingTest, EnterGoesDownAColumnAndOnToTheNextColumnsFirstRow) {
    ASSERT_EQ(ws().settings.RowUpDown, 10);
    ClickCell(2, 8);
    const QStringList typed = {"1uM", "2.5uM", "30nM", "0", "dmso"};
    for (const QString& t : typed) Type(t, Qt::Key_Return);
    EXPECT_EQ(Cell(2, 8), "1uM");
    EXPECT_EQ(Cell(2, 9), "2.5uM");
    EXPECT_EQ(Cell(2, 10), "30nM");
    EXPECT_EQ(Cell(3, 1), "0");
    EXPECT_EQ(Cell(3, 2), "dmso");
    ExpectAt(3, 3);
    // Each cell typed is a step of its own to undo.
    EXPECT_EQ(form->pipeline().undo().Count(), 5u);
}

TEST_F(SchemeTypingTest, TabGoesRightAndEnterSkipsTheRunsEmptyCells) {
    ClickCell(1, 4);
    Type("5uM", Qt::Key_Tab);
    Type("6uM", Qt::Key_Tab);
    EXPECT_EQ(Cell(1, 4), "5uM");
    EXPECT_EQ(Cell(2, 4), "6uM");
    ExpectAt(3, 4);
    // The demo's 41 injections end at the first row of column 5: below it
    // the grid has no cell to go to, and the cursor stays.
    ClickCell(4, 10);
    Type("7uM", Qt::Key_Return);
    ExpectAt(5, 1);
    Type("8uM", Qt::Key_Return);
    EXPECT_EQ(Cell(4, 10), "7uM");
    EXPECT_EQ(Cell(5, 1), "8uM");
    ExpectAt(5, 1);
}

TEST_F(SchemeTypingTest, AWholeColumnIsTypedWithoutTheMouse) {
    ClickCell(1, 1);
    for (int inj = 1; inj <= 25; ++inj) Type(QString::number(inj) + "nM", Qt::Key_Return);
    for (int inj = 1; inj <= 25; ++inj) {
        const int col = (inj - 1) / 10 + 1, row = (inj - 1) % 10 + 1;
        EXPECT_EQ(Cell(col, row), std::to_string(inj) + "nM") << inj;
    }
    ExpectAt(3, 6);
    // Enter on a cell left as it is only moves on.
    Type("", Qt::Key_Return);
    ExpectAt(3, 7);
}

// A negative concentration typed into the scheme is named when the edit
// takes effect (the next page), as a load names one; once, not at every
// page after it.
TEST_F(SchemeTypingTest, ANegativeConcentrationTypedIsNamedOnce) {
    messages.entries.clear();
    ClickCell(2, 3);
    Type("-5uM", Qt::Key_Return);
    EXPECT_TRUE(messages.entries.empty()) << "named before the edit took effect";
    ClickTab(PageZero);
    ClickTab(PageData);
    ClickTab(PageZero);
    ASSERT_EQ(messages.entries.size(), 1u);
    const int rows = ws().settings.RowUpDown;
    EXPECT_EQ(messages.entries[0].caption, "File Read Error");
    EXPECT_EQ(messages.entries[0].text,
              "Injection " + std::to_string(rows + 3) + " has a negative concentration in the scheme (-5uM)");
}

} // namespace
