// Typing into the window's boxes and grid cells key by key, as a user does:
// after every key the box shows exactly what was typed so far and the model
// holds it, and the deferred run that follows does not take it away.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <functional>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "data/NumberFormat.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Results.h"
#include "workspace/Controls.h"

using namespace corvella;

namespace {

std::string S(const QString& q) { return q.toStdString(); }

class TypingTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        // Keys reach the focused widget (a cell's editor) only in the active window.
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    }
    void Set(const std::string& name, const std::string& text, bool fromUser = true) {
        form->Guard([&] { ASSERT_EQ(form->pipeline().Apply(name, text, fromUser), ""); });
        QApplication::processEvents();
    }
    void RunDeferred() {
        if (form->DeferTimer().isActive())
            QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    }
    // Replaces the box's text by typing `text` key by key; after each key the
    // box and the model hold what was typed so far.
    void TypeInto(const char* name, const QString& text) {
        SCOPED_TRACE(name);
        const ControlInfo* info = FindControl(name);
        ASSERT_NE(info, nullptr);
        ClickTab(info->page);
        auto* box = form->findChild<QLineEdit*>(name);
        ASSERT_NE(box, nullptr);
        ASSERT_TRUE(box->isEnabled());
        box->setFocus();
        box->selectAll();
        QString typed;
        for (QChar ch : text) {
            QTest::keyClick(box, ch.toLatin1());
            typed += ch;
            ASSERT_EQ(box->text(), typed);
            ASSERT_EQ(ControlValue(ws(), *info), S(typed));
        }
        // The run the box asked for comes, and the box keeps its value (its
        // very text unless the run writes its window back).
        RunDeferred();
        EXPECT_EQ(S(box->text()), ControlValue(ws(), *info));
        EXPECT_DOUBLE_EQ(box->text().toDouble(), text.toDouble());
        // The run keeps what the user typed, window boxes included.
        EXPECT_EQ(box->text(), text);
    }
    // Types into a grid cell key by key: the first key opens the cell's
    // editor, the others go to it.
    void TypeIntoCell(const char* grid, int col, int row, const QString& text) {
        SCOPED_TRACE(std::string(grid) + " " + std::to_string(col) + "," + std::to_string(row));
        GridView* view = form->GridByName(grid);
        ASSERT_NE(view, nullptr);
        const QModelIndex cell = view->model()->index(row, col);
        view->scrollTo(cell);
        view->setFocus();
        view->setCurrentIndex(cell);
        QString typed;
        for (QChar ch : text) {
            QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view;
            QTest::keyClick(target, ch.toLatin1());
            typed += ch;
            auto* editor = view->findChild<QLineEdit*>();
            ASSERT_NE(editor, nullptr);
            ASSERT_EQ(editor->text(), typed);
            ASSERT_EQ(GridOf(ws().settings, grid)->Cell(col, row), S(typed));
        }
        QTest::keyClick(view->findChild<QLineEdit*>(), Qt::Key_Return);
        QApplication::processEvents();
        RunDeferred();
        const QString after = view->model()->index(row, col).data().toString();
        // The affinity table is the fit's: its run refills it with the held
        // Rmax in the table's own format.
        if (std::string_view(grid) == "KmGrid")
            EXPECT_DOUBLE_EQ(after.toDouble(), text.toDouble());
        else
            EXPECT_EQ(after, text);
    }
};

TEST_F(TypingTest, EveryEditBoxShowsWhatIsTypedKeyByKey) {
    struct Case {
        const char* name;
        QString text;
        std::function<void()> before;
    };
    const std::vector<Case> cases = {
        {"RowCountBox", "12", {}},
        {"StockConcBox", "20uM", {}},
        {"DilutionBox", "2.5", {}},
        {"StartZeroBox", "21.5", {}},
        {"StopZeroBox", "48.25", {}},
        {"StartCropBox", "12.5", [&] { Set("CropCheck", "1"); }},
        {"StopCropBox", "290.5", {}},
        {"StartAlignBox", "31.5", {}},
        {"StopAlignBox", "88.5", {}},
        {"InjTimeBox", "61.5", [&] { Set("AlignCheck", "0"); Set("AlignCheck", "1"); }},
        {"StopRefBox", "110.5", [&] { Set("JumpRefButton", "1"); }},
        {"StartDMSOBox", "91.5", {}},
        {"StopDMSOBox", "114.5", {}},
        {"InjEndBox", "119.5", {}},
        {"DMSOFileBox", "/tmp/no-such-standards.cvl",
         // The demo's method holds standards: naming it switches the File mode on.
         [&] { Set("DMSOFileBox", S(corvella::test::kDemoRun), false); }},
        {"ScaleBox", "1.25", {}},
        {"NumCompoundBox", "3", {}},
        {"StartBoundBox", "101.5", {}},
        {"StopBoundBox", "118.5", {}},
        {"Rmax1Box", "45.5", {}},
        {"DrugBox", "12uM", [&] { Set("CalcBoundCheck", "1"); }},
        {"ProteinBox", "500uM", {}},
        {"StartOffBox", "180.5", [&] { Set("OffCheck", "1"); }},
        {"InjStartBox", "60.25", [&] { Set("KinCheck", "1"); }},
        {"SckStartBox", "60 240;420", [&] { Set("SckCheck", "1"); }},
        {"SckContactBox", "120", {}},
        {"SckConcBox", "1nM 3nM 9nM", {}},
        {"KonRangeBox", "1e4 1e6", {}},
        {"KoffRangeBox", "1e-4 0.1", {}},
    };
    // Every edit box of the control table is here.
    for (const ControlInfo& c : ControlTable()) {
        if (c.kind != ControlKind::Edit) continue;
        EXPECT_TRUE(std::any_of(cases.begin(), cases.end(),
                                [&](const Case& k) { return c.name == k.name; }))
            << c.name;
    }
    for (const Case& k : cases) {
        if (k.before) k.before();
        TypeInto(k.name, k.text);
    }
}

TEST_F(TypingTest, TheOffrateEndTakesEveryKeyAndKeepsItsTextPerFlowCell) {
    ClickTab(PageOffrate);
    Set("OffCheck", "1");
    TypeInto("StartOffBox", "180");
    EXPECT_DOUBLE_EQ(ws().settings.flowCellFit[1].offStart, 180);
    // Another flow cell shows its own value in the box's picture, and the
    // first keeps its text.
    Set("OffFcTab", "2");
    auto* box = form->findChild<QLineEdit*>("StartOffBox");
    EXPECT_EQ(S(box->text()), FormatPicture(ws().settings.flowCellFit[2].offStart, "0.00"));
    TypeInto("StartOffBox", "175.5");
    Set("OffFcTab", "1");
    EXPECT_EQ(box->text(), "180");
    // A value the program sets (a dragged line) is shown in its own form.
    form->Guard([&] { OffEndLineDragged(form->pipeline(), 170.25); });
    QApplication::processEvents();
    EXPECT_NE(box->text(), "180");
    EXPECT_DOUBLE_EQ(box->text().toDouble(), ws().settings.flowCellFit[1].offStart);
}

TEST_F(TypingTest, EveryTypableGridCellShowsWhatIsTypedKeyByKey) {
    ClickTab(PageData);
    TypeIntoCell("SchemeGrid", 2, 3, "7.5uM");
    ClickTab(PageCompound);
    TypeIntoCell("MWGrid", 2, 3, "1");
    TypeIntoCell("CompoundGrid", 1, 1, "CPD-9");
    TypeIntoCell("CompoundGrid", 2, 1, "350.5");
    TypeIntoCell("LigandGrid", 1, 2, "Kinase B");
    ClickTab(PageFit);
    Set("FitFcTab", "2"); // flow cell 1 is the demo's reference
    Set("FitCheck", "1");
    Set("IndependentCheck", "1");
    const StringGrid& km = ws().settings.KmGrid;
    int rmax = -1;
    for (int c = 0; c < km.ColCount(); ++c)
        if (KmGridColumn(ws().settings, c) == ResultColumn::Rmax) rmax = c;
    ASSERT_GE(rmax, 0);
    TypeIntoCell("KmGrid", rmax, 1, "55.5");
}

TEST_F(TypingTest, TypingTwelveRowsKeepsEverySchemeCellWithItsInjection) {
    ClickTab(PageData);
    GridView* scheme = form->GridByName("SchemeGrid");
    ASSERT_NE(scheme, nullptr);
    // The demo's 41 injections as the grid shows them with `rows` rows.
    auto shown = [&](int rows) {
        QStringList texts;
        for (int inj = 1; inj <= 41; ++inj)
            texts << scheme->model()->index((inj - 1) % rows + 1, (inj - 1) / rows + 1).data().toString();
        return texts;
    };
    const QStringList before = shown(10);
    ASSERT_EQ(before[12], "312.5nM"); // injection 13: column B, row 3
    TypeInto("RowCountBox", "12");
    EXPECT_EQ(scheme->model()->rowCount(), 13);
    EXPECT_EQ(shown(12), before);
    // Ctrl+Z puts the ten rows back, and every cell with them.
    QTest::keyClick(form->PageControl(), Qt::Key_Z, Qt::ControlModifier);
    QApplication::processEvents();
    EXPECT_EQ(form->findChild<QLineEdit*>("RowCountBox")->text(), "10");
    EXPECT_EQ(scheme->model()->rowCount(), 11);
    EXPECT_EQ(shown(10), before);
}

TEST_F(TypingTest, ABoxKeepsAKeyItRefusesUntilTheUserLeavesIt) {
    ClickTab(PageData);
    auto* box = form->findChild<QLineEdit*>("RowCountBox");
    box->setFocus();
    box->end(false);
    // From 10 to 5 rows: two Backspaces pass through "" (no row count).
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "1");
    QTest::keyClick(box, Qt::Key_Backspace);
    EXPECT_EQ(box->text(), "");
    EXPECT_EQ(ws().settings.RowUpDown, 1);
    QTest::keyClick(box, '5');
    EXPECT_EQ(box->text(), "5");
    EXPECT_EQ(ws().settings.RowUpDown, 5);
    // Left empty, the box shows the row count the grid kept.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(box->text(), "5");
}

} // namespace
