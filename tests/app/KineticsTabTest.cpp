// The Offrate page's Kinetics tab, driven as a user drives it: the tab, the
// check box, the table's rows, and what the two plots then show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProcess>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/Results.h"
#include "plot/TPlot.h"

using namespace corvella;

namespace {

class KineticsTabTest : public corvella::test::DemoWindowTest {
  protected:
    void SetUp() override {
        DemoWindowTest::SetUp();
        ClickTab(PageOffrate);
        // Flow cell 1 is the demo's reference: a sample cell.
        auto* cells = form->findChild<QTabBar*>("OffFcTab");
        QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(1).center());
        auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
        ASSERT_NE(tabs, nullptr);
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
        QApplication::processEvents();
        // The demo fits the kinetics; these tests start with them off.
        auto* check = form->findChild<QCheckBox*>("KinCheck");
        ASSERT_NE(check, nullptr);
        if (check->isChecked()) check->click();
        QApplication::processEvents();
        grid = form->findChild<GridView*>("KineticsGrid");
        ASSERT_NE(grid, nullptr);
    }
    QString Text(int col, int row) const { return grid->model()->index(row, col).data().toString(); }
    void TickKinetics() {
        auto* check = form->findChild<QCheckBox*>("KinCheck");
        ASSERT_NE(check, nullptr);
        if (!check->isChecked()) check->click();
        QApplication::processEvents();
    }
    void RunDeferred() {
        if (form->DeferTimer().isActive())
            QMetaObject::invokeMethod(&form->DeferTimer(), "timeout", Qt::DirectConnection);
        QApplication::processEvents();
    }
    // The mouse takes the kinetics plot's line at pixel `from` and lets it
    // go `by` pixels further right.
    void DragLine(int from, int by) {
        TPlot* plot = form->KineticsPlot();
        const int y = (plot->AreaTop() + plot->AreaBottom()) / 2;
        QTest::mouseMove(plot, QPoint(from, y));
        QTest::mousePress(plot, Qt::LeftButton, {}, QPoint(from, y));
        QTest::mouseMove(plot, QPoint(from + by / 2, y));
        QTest::mouseMove(plot, QPoint(from + by, y));
        QTest::mouseRelease(plot, Qt::LeftButton, {}, QPoint(from + by, y));
        QApplication::processEvents();
    }
    QLineEdit* Box(const char* name) const { return form->findChild<QLineEdit*>(name); }
    // The kinetics rows the window shows, each cell as the table shows it.
    std::vector<QStringList> Rows() const {
        std::vector<QStringList> rows;
        for (int r = 1; r < grid->model()->rowCount(); ++r) {
            QStringList row;
            for (int c = 0; c < grid->model()->columnCount(); ++c)
                row << Text(c, r);
            rows.push_back(row);
        }
        return rows;
    }

    GridView* grid = nullptr;
};

} // namespace

TEST_F(KineticsTabTest, TheCheckBoxFitsEveryAnalyteAndThePlotsShowTheChosenOne) {
    // Off, the plots' area says so rather than showing empty plots.
    EXPECT_FALSE(form->KineticsPlot()->isVisible());
    EXPECT_TRUE(form->findChild<QWidget*>("KineticsPlotNote")->isVisible());
    EXPECT_FALSE(form->OffratePlot()->isVisible());
    EXPECT_TRUE(form->findChild<QLineEdit*>("InjStartBox")->isVisible());
    // Off: the table names the analytes and shows nothing else.
    EXPECT_EQ(Text(0, 1), "CPD-101");
    EXPECT_EQ(Text(1, 1), "");
    auto* check = form->findChild<QCheckBox*>("KinCheck");
    ASSERT_NE(check, nullptr);
    check->click();
    QApplication::processEvents();
    EXPECT_TRUE(form->workspace().settings.flowCellFit[2].kinFit);
    EXPECT_TRUE(form->KineticsPlot()->isVisible());
    ASSERT_EQ(grid->model()->rowCount(), 3);
    for (int row : {1, 2}) {
        EXPECT_FALSE(Text(1, row).isEmpty()) << row;
        EXPECT_NE(Text(1, row), "-") << row;
    }
    // Analyte 1's curves, each with its model, and one residual per curve.
    TPlot* plot = form->KineticsPlot();
    ASSERT_GT(plot->CurveCount(), 0);
    EXPECT_EQ(plot->CurveCount() % 2, 0);
    EXPECT_EQ(form->ResidualPlot()->CurveCount(), plot->CurveCount() / 2);
    EXPECT_NE(plot->GetTitle().find("CPD-101"), std::string::npos);
    // A click on the second row shows analyte 2.
    const QModelIndex second = grid->model()->index(2, 0);
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(second).center());
    QApplication::processEvents();
    EXPECT_EQ(form->KineticsAnalyte(), 2);
    EXPECT_NE(plot->GetTitle().find("CPD-202"), std::string::npos);
    // Back to the off-rate tab: its plot again.
    auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    EXPECT_TRUE(form->OffratePlot()->isVisible());
    EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
}

TEST_F(KineticsTabTest, OneInjectionEndBoxAboveBothTabsFeedsTheKineticFit) {
    auto* tabs = form->findChild<QTabWidget*>("OffrateTabs");
    const QList<QLineEdit*> boxes = form->findChildren<QLineEdit*>("StartOffBox");
    ASSERT_EQ(boxes.size(), 1);
    QLineEdit* box = boxes.front();
    // Not inside either tab: the same widget stays in view whichever is in front.
    EXPECT_FALSE(tabs->isAncestorOf(box));
    EXPECT_TRUE(box->isVisible());
    const int kineticsWidth = tabs->width();
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QApplication::processEvents();
    EXPECT_TRUE(box->isVisible());
    // The narrow off-rate table leaves its plot the room the kinetics table
    // took, every column still in view.
    EXPECT_LT(tabs->width(), kineticsWidth);
    auto* offGrid = form->findChild<GridView*>("OffrateGrid");
    int columns = 0;
    for (int c = 0; c < offGrid->model()->columnCount(); ++c)
        columns += offGrid->columnWidth(c);
    EXPECT_GE(offGrid->viewport()->width(), columns);
    EXPECT_TRUE(form->findChild<QCheckBox*>("OffCheck")->isVisible());
    EXPECT_FALSE(form->findChild<QCheckBox*>("KinCheck")->isVisible());
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(form->findChild<QCheckBox*>("KinCheck")->isVisible());

    TickKinetics();
    const std::vector<QStringList> before = Rows();
    ASSERT_FALSE(before.empty());
    ASSERT_FALSE(before.front()[1].isEmpty());
    // Typed key by key on the Kinetics tab, the fit takes the new end.
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "100");
    RunDeferred();
    EXPECT_EQ(box->text(), "100");
    const KineticRecord* r = KineticRecordOf(ws(), 2, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->window.tEnd, 100);
    EXPECT_NE(Rows().front()[1], before.front()[1]);
    EXPECT_NEAR(form->KineticsPlot()->GetEndTime(), 100, 1e-9);
    EXPECT_TRUE(messages.entries.empty()) << messages.entries.front().text;
}

TEST_F(KineticsTabTest, DraggingTheInjectionEndGivesTheConstantsOfTheCommandLine) {
    TickKinetics();
    TPlot* plot = form->KineticsPlot();
    plot->Paint();
    const int from = plot->GetEndPixel();
    ASSERT_GT(from, plot->AreaLeft());
    const QString before = Box("StartOffBox")->text();
    const size_t records = form->pipeline().undo().Records().size();
    DragLine(from, 25);
    const QString text = Box("StartOffBox")->text();
    ASSERT_NE(text, before);
    EXPECT_GT(text.toDouble(), before.toDouble());
    // One step of the history for the whole drag, as for typing.
    EXPECT_EQ(form->pipeline().undo().Records().size(), records + 1);
    RunDeferred();
    EXPECT_EQ(Box("StartOffBox")->text(), text);
    EXPECT_NEAR(plot->GetEndTime(), text.toDouble(), 1e-9);

    QProcess cli;
    cli.start(QString(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli",
              {"--with-data", corvella::test::kDemoRun, "--set", "OffFcTab=2", "--set", "KinCheck=1",
               "--set", "StartOffBox=" + text});
    ASSERT_TRUE(cli.waitForFinished(60000));
    // The lines of the command line's kinetics table of flow cell 2.
    QStringList lines;
    bool inTable = false;
    for (const QString& line : QString::fromUtf8(cli.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("Kinetics, flow cell 2")) inTable = true;
        else if (line.trimmed().isEmpty()) inTable = false;
        else if (inTable) lines << line;
    }
    ASSERT_FALSE(lines.isEmpty());
    const std::vector<QStringList> rows = Rows();
    int compared = 0;
    for (const QStringList& row : rows) {
        if (row[1].isEmpty()) continue;
        // The command line's line of the analyte: every cell the window shows.
        bool found = false;
        for (const QString& line : lines) {
            if (!line.startsWith(row[0] + " ")) continue;
            found = true;
            for (int c = 1; c < row.size(); ++c)
                EXPECT_TRUE(line.contains(row[c])) << row[c].toStdString() << " | " << line.toStdString();
        }
        EXPECT_TRUE(found) << row[0].toStdString();
        ++compared;
    }
    EXPECT_EQ(compared, 2);

    // Undo puts the box, and so the fit, back as it was.
    form->UndoButtonClick();
    RunDeferred();
    EXPECT_EQ(Box("StartOffBox")->text(), before);
}

TEST_F(KineticsTabTest, AlignedCurvesStartAtZeroAndTheStartLineStays) {
    TickKinetics();
    ASSERT_TRUE(ws().settings.AlignCheck);
    TPlot* plot = form->KineticsPlot();
    plot->Paint();
    EXPECT_TRUE(plot->GetStartLine());
    EXPECT_DOUBLE_EQ(plot->GetStartTime(), 0);
    const int start = plot->GetStartPixel();
    ASSERT_GT(start, plot->AreaLeft());
    const size_t records = form->pipeline().undo().Records().size();
    const QString typed = Box("InjStartBox")->text();
    DragLine(start, 40);
    EXPECT_DOUBLE_EQ(plot->GetStartTime(), 0);
    EXPECT_EQ(plot->GetStartPixel(), start);
    EXPECT_EQ(Box("InjStartBox")->text(), typed);
    EXPECT_EQ(form->pipeline().undo().Records().size(), records);
    EXPECT_EQ(Box("InjStartBox")->placeholderText(), "0 (aligned)");

    // Unaligned, the start is the box's and its line moves it.
    form->Guard([&] { form->pipeline().Apply("AlignCheck", "0", true); });
    RunDeferred();
    plot->Paint();
    EXPECT_EQ(Box("InjStartBox")->placeholderText(), "0");
    const int from = plot->GetStartPixel();
    ASSERT_GE(from, plot->AreaLeft());
    DragLine(from, 40);
    const QString text = Box("InjStartBox")->text();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_GT(text.toDouble(), 0);
    RunDeferred();
    const KineticRecord* r = KineticRecordOf(ws(), 2, 1);
    ASSERT_NE(r, nullptr);
    EXPECT_DOUBLE_EQ(r->window.t0, text.toDouble());
    EXPECT_NEAR(plot->GetStartTime(), text.toDouble(), 1e-9);
}

namespace {

// The table takes the columns of the flow cell's model: the two-state
// model's second rate is a conformational change, in 1/s. (The model is set
// in the settings here; the fit runs as the check box asks.)
TEST_F(KineticsTabTest, TheTableHasTheModelsColumnsWithTheirUnits) {
    TickKinetics();
    test::ChooseItem(form->findChild<QComboBox*>("KinModelGroup"), "two state");
    const QStringList expected = {"Name",     "ka1(1/Ms)", "kd1(1/s)", "ka2(1/s)",
                                  "kd2(1/s)", "K^D",       "Rmax",     "t^ 1/2",
                                  "Residual SD (RU)", "Quality"};
    ASSERT_EQ(grid->model()->columnCount(), expected.size());
    for (int c = 0; c < expected.size(); ++c)
        EXPECT_EQ(Text(c, 0), expected[c]) << c;
    // The twelve columns of two sites scroll in the table: the plot beside
    // it keeps its room (the table's width had pushed it to a sliver).
    test::ChooseItem(form->findChild<QComboBox*>("KinModelGroup"), "heterogeneous ligand");
    QApplication::processEvents();
    ASSERT_EQ(grid->model()->columnCount(), 13);
    auto* plot = form->findChild<QWidget*>("KineticsPlot");
    ASSERT_NE(plot, nullptr);
    EXPECT_GT(plot->width(), form->width() / 3) << plot->width() << " of " << form->width();
    // Back to 1:1: its columns again, its constants in them.
    test::ChooseItem(form->findChild<QComboBox*>("KinModelGroup"), "1:1");
    ASSERT_EQ(grid->model()->columnCount(), 8);
    EXPECT_EQ(Text(1, 0), "ka(1/Ms)");
    EXPECT_EQ(Text(4, 0), "Rmax");
    EXPECT_NE(Text(1, 1), "-");
}

} // namespace

namespace {

// A user ticks "Single cycle" and types a one-injection titration (every
// demo curve is one): the fits follow, the plot marks the injection instead
// of the lines to drag, and a row's tip tells whether it reached steady
// state.
TEST_F(KineticsTabTest, ASingleCycleDescriptionIsFittedAndTheRowTellsItsSteadyState) {
    TickKinetics();
    auto* sck = form->findChild<QCheckBox*>("SckCheck");
    ASSERT_NE(sck, nullptr);
    sck->click();
    QApplication::processEvents();
    for (const auto& [name, text] : std::vector<std::pair<const char*, const char*>>{
             {"SckStartBox", "0"}, {"SckContactBox", "120"}, {"SckConcBox", "20uM"}}) {
        auto* box = form->findChild<QLineEdit*>(name);
        ASSERT_NE(box, nullptr) << name;
        box->setFocus();
        QTest::keyClicks(box, text);
        EXPECT_EQ(box->text(), text);
    }
    RunDeferred();
    const auto& cell = form->workspace().settings.flowCellFit[2];
    EXPECT_TRUE(cell.sck);
    EXPECT_EQ(cell.sckNote, "");
    auto* plot = form->findChild<TPlot*>("KineticsPlot");
    ASSERT_NE(plot, nullptr);
    EXPECT_EQ(plot->GetMarks(), (std::vector<double>{0, 120}));
    EXPECT_FALSE(plot->GetStartLine());
    const QString tip = grid->model()->index(1, 0).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("Steady state at the end of each injection:\nInjection 1 (20.0uM): ")) << qPrintable(tip);
    // Untick: the lines come back, the tip goes.
    sck->click();
    QApplication::processEvents();
    EXPECT_TRUE(plot->GetMarks().empty());
    EXPECT_TRUE(plot->GetStartLine());
    EXPECT_TRUE(grid->model()->index(1, 0).data(Qt::ToolTipRole).isNull());
}

// The Quality column: "ok" on the demo's flow cell 2, the intervals in the
// cell's tip; a ka range typed key by key flags both analytes as the
// command line does with the same setting, and Undo takes the flags back.
TEST_F(KineticsTabTest, TheQualityColumnFlagsWhatTheRangesLeaveOut) {
    TickKinetics();
    const int quality = grid->model()->columnCount() - 1;
    ASSERT_EQ(Text(quality, 0), "Quality");
    for (int row : {1, 2})
        EXPECT_EQ(Text(quality, row), "ok") << row;
    const QString tip = grid->model()->index(1, quality).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(tip.startsWith("95 % intervals (profile likelihood):\nka: ")) << qPrintable(tip);
    EXPECT_TRUE(tip.contains("\nK^D: ") || tip.contains("\nKD: ")) << qPrintable(tip);
    EXPECT_TRUE(tip.endsWith("No flag: ok")) << qPrintable(tip);

    QLineEdit* box = Box("KonRangeBox");
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), "1e3 1e7");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "1e6 1e7");
    RunDeferred();
    EXPECT_EQ(form->workspace().settings.KonRangeBox, "1e6 1e7");
    for (int row : {1, 2})
        EXPECT_EQ(Text(quality, row), "ka outside the measurable range") << row;
    const QString flagged = grid->model()->index(2, quality).data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(flagged.contains("1/Ms lies outside 1e+06 to 1e+07")) << qPrintable(flagged);

    QProcess cli;
    cli.start(QString(CORVELLA_BINARY_DIR) + "/src/cli/corvella-cli",
              {"--with-data", corvella::test::kDemoRun, "--set", "OffFcTab=2", "--set", "KinCheck=1",
               "--set", "KonRangeBox=1e6 1e7", "--json", "-"});
    ASSERT_TRUE(cli.waitForFinished(60000));
    const QJsonDocument json = QJsonDocument::fromJson(cli.readAllStandardOutput());
    int flagged2 = 0;
    for (const QJsonValue cell : json.object()["kinetics"].toArray()) {
        if (cell.toObject()["flowCell"].toInt() != 2) continue;
        for (const QJsonValue a : cell.toObject()["analytes"].toArray()) {
            const QJsonArray flags = a.toObject()["quality"].toObject()["flags"].toArray();
            EXPECT_EQ(flags.size(), 1);
            flagged2 += flags.size() == 1 && flags[0].toString() == "ka outside the measurable range";
        }
    }
    EXPECT_EQ(flagged2, 2);

    form->UndoButtonClick();
    RunDeferred();
    EXPECT_EQ(box->text(), "1e3 1e7");
    for (int row : {1, 2})
        EXPECT_EQ(Text(quality, row), "ok") << row;
}

} // namespace
