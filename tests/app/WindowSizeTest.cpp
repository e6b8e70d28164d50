// The window's size: what a first start gives, what a close keeps and the
// next start restores, what a damaged window file is made into, what the
// smallest size still shows whole, and the message box of a load that fails.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include <memory>

#include "DemoWindow.h"
#include "app/GridView.h"
#include "app/TMainForm.h"
#include "app/TProgForm.h"
#include "app/WindowGeometry.h"
#include "app/WindowLayout.h"

using corvella::TMainForm;
using corvella::test::kDemoRun;

namespace {

QRect Available(const QWidget& w) {
    return w.screen()->availableGeometry();
}

void Settle() {
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
        QTest::qWait(10);
    }
}

QByteArray Bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// Drags a splitter's handle by `dx` pixels, as the mouse does.
void DragHandle(QSplitter* splitter, int by) {
    QSplitterHandle* handle = splitter->handle(1);
    const QPoint from = handle->rect().center();
    const QPoint to = from + (splitter->orientation() == Qt::Horizontal ? QPoint(by, 0) : QPoint(0, by));
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(to), handle->mapToGlobal(QPointF(to)), Qt::NoButton,
                     Qt::LeftButton, {});
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QApplication::processEvents();
}

// The Offrate page's Kinetics tab of flow cell 2 (1 is the demo's
// reference), clicked to.
void ShowKineticsTab(TMainForm& form) {
    form.SetPage(corvella::PageOffrate);
    Settle();
    auto* cells = form.findChild<QTabBar*>("OffFcTab");
    QTest::mouseClick(cells, Qt::LeftButton, {}, cells->tabRect(1).center());
    auto* tabs = form.findChild<QTabWidget*>("OffrateTabs");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    Settle();
}

// The width each caption of `bar` needs, measured on a plain tab bar of the
// same font that lays every tab out at its own width.
std::vector<int> NaturalTabWidths(QTabBar* bar) {
    QTabBar plain;
    plain.setFont(bar->font());
    plain.setElideMode(Qt::ElideNone);
    plain.setExpanding(false);
    plain.setUsesScrollButtons(false);
    for (int i = 0; i < bar->count(); ++i)
        plain.addTab(bar->tabText(i));
    plain.resize(plain.sizeHint());
    std::vector<int> widths;
    for (int i = 0; i < plain.count(); ++i)
        widths.push_back(plain.tabRect(i).width());
    return widths;
}

// Every tab of a tab bar the user sees is as wide as its caption and lies
// inside the bar.
void ExpectTabsWhole(QTabBar* bar, const char* where) {
    const std::vector<int> natural = NaturalTabWidths(bar);
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->tabRect(i);
        EXPECT_GE(r.width(), natural[static_cast<size_t>(i)])
            << where << ": tab \"" << bar->tabText(i).toStdString() << "\" is cut";
        EXPECT_LE(r.right(), bar->width() - 1)
            << where << ": tab \"" << bar->tabText(i).toStdString() << "\" lies past the bar";
        EXPECT_GE(r.left(), 0) << where;
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Size and place

TEST(WindowSize, FirstStartTakesFourFifthsOfTheScreenCentred) {
    TMainForm form(1.0, nullptr, QDir::tempPath());
    const QRect screen = Available(form);
    // The test screen is larger than the smallest size, so the share shows.
    ASSERT_GT(screen.width() * 4 / 5, 800);
    EXPECT_NEAR(form.width(), screen.width() * 0.8, 2);
    EXPECT_NEAR(form.height(), screen.height() * 0.8, 2);
    form.show();
    Settle();
    EXPECT_NEAR(form.frameGeometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(form.frameGeometry().center().y(), screen.center().y(), 2);
    // It cannot be made smaller than the design's 800 x 534.
    form.resize(300, 200);
    Settle();
    EXPECT_EQ(form.size(), QSize(800, 534));
}

TEST(WindowSize, FirstStartSizeNeverBelowTheSmallestNorAboveTheScreen) {
    const QSize least(800, 534);
    EXPECT_EQ(corvella::FirstStartSize(QRect(0, 0, 2000, 1000), least), QSize(1600, 800));
    // A small screen: the smallest size, not four fifths of it.
    EXPECT_EQ(corvella::FirstStartSize(QRect(0, 0, 900, 600), least), QSize(800, 534));
    // A tall, narrow screen: each side on its own.
    EXPECT_EQ(corvella::FirstStartSize(QRect(0, 0, 900, 1600), least), QSize(800, 1280));
}

TEST(WindowSize, CloseKeepsSizePlaceAndSplittersBesideTheRecentLists) {
    QTemporaryDir dir;
    const QString recentLists = dir.filePath("Corvella.ini");
    const QByteArray recentBytes = "/data/\n-\n/data/run.txt\n";
    Write(recentLists, recentBytes);
    const QString file = corvella::WindowFilePath(recentLists);
    EXPECT_EQ(file, dir.filePath("CorvellaWindow.ini"));

    corvella::RecordingMessages messages;
    messages.answer = true; // "Exit Corvella?" Yes
    QList<int> dataSplit, plotSplit, kinSplit;
    const QRect place(130, 90, 1010, 690);
    {
        TMainForm form(1.0, nullptr, QDir::tempPath());
        form.recordMessages = &messages;
        form.UseWindowFile(file);
        form.show();
        form.move(place.topLeft());
        form.resize(place.size());
        Settle();
        form.workspace().loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(form.LoadPath(kDemoRun));
        Settle();
        auto* data = form.findChild<QSplitter*>("DataSplitter");
        DragHandle(data, 90);
        dataSplit = data->sizes();
        form.SetPage(corvella::PageZero);
        Settle();
        auto* plots = form.findChild<QSplitter*>("PlotSplitter");
        const QList<int> halves = plots->sizes();
        DragHandle(plots, -150);
        plotSplit = plots->sizes();
        ASSERT_NE(plotSplit, halves);
        ShowKineticsTab(form);
        auto* kinetics = form.findChild<QSplitter*>("KinPlotPanel");
        const QList<int> before = kinetics->sizes();
        DragHandle(kinetics, -40);
        kinSplit = kinetics->sizes();
        ASSERT_NE(kinSplit, before);
        ASSERT_TRUE(form.close());
    }
    ASSERT_TRUE(QFile::exists(file));
    // The recent-lists file keeps exactly its own layout.
    EXPECT_EQ(Bytes(recentLists), recentBytes);

    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.recordMessages = &messages;
    form.UseWindowFile(file);
    form.show();
    Settle();
    EXPECT_EQ(form.pos(), place.topLeft());
    EXPECT_EQ(form.size(), place.size());
    EXPECT_EQ(form.findChild<QSplitter*>("DataSplitter")->sizes(), dataSplit);
    form.workspace().loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(form.LoadPath(kDemoRun));
    Settle();
    // The scheme's panel keeps the width the user gave it over a load.
    EXPECT_EQ(form.findChild<QSplitter*>("DataSplitter")->sizes(), dataSplit);
    form.SetPage(corvella::PageZero);
    Settle();
    EXPECT_EQ(form.findChild<QSplitter*>("PlotSplitter")->sizes(), plotSplit);
    ShowKineticsTab(form);
    EXPECT_EQ(form.findChild<QSplitter*>("KinPlotPanel")->sizes(), kinSplit);
}

TEST(WindowSize, WindowWithoutAFileWritesNone) {
    QTemporaryDir dir;
    corvella::RecordingMessages messages;
    messages.answer = true;
    TMainForm form(1.0, nullptr, dir.path());
    form.recordMessages = &messages;
    form.show();
    Settle();
    EXPECT_TRUE(form.close());
    EXPECT_FALSE(form.SaveWindowFile());
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(WindowSize, DamagedWindowFileIsClampedIntoTheScreen) {
    QTemporaryDir dir;
    const QString file = dir.filePath("CorvellaWindow.ini");
    const std::pair<const char*, QByteArray> cases[] = {
        {"negative size", "[Window]\nx=100\ny=100\nwidth=-500\nheight=-20\n"},
        {"tiny size", "[Window]\nx=10\ny=10\nwidth=50\nheight=40\n"},
        {"off screen", "[Window]\nx=-40000\ny=90000\nwidth=1000\nheight=700\n"},
        {"larger than the screen", "[Window]\nx=0\ny=0\nwidth=99999\nheight=99999\n"},
        {"garbage", QByteArray("\x01\xff[Win\ndow]]]\n==\nx=abc\nwidth=1e9\n\x00\x00", 36)},
        {"not numbers", "[Window]\nx=left\ny=top\nwidth=wide\nheight=tall\n"},
        {"bad splitters", "[Window]\nwidth=900\nheight=600\n[Splitters]\nDataSplitter=-5,x\n"
                          "PlotSplitter=0,0\n"},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        Write(file, bytes);
        TMainForm form(1.0, nullptr, QDir::tempPath());
        form.UseWindowFile(file);
        form.show();
        Settle();
        const QRect screen = Available(form);
        EXPECT_GE(form.width(), 800);
        EXPECT_GE(form.height(), 534);
        EXPECT_TRUE(screen.contains(form.frameGeometry()))
            << form.frameGeometry().x() << "," << form.frameGeometry().y() << " "
            << form.frameGeometry().width() << "x" << form.frameGeometry().height();
        // The plots share the width as on a first start; with no data the
        // input side says so across the whole width and the output plot
        // stands aside.
        form.SetPage(corvella::PageZero);
        Settle();
        auto* splitter = form.findChild<QSplitter*>("PlotSplitter");
        const QList<int> plots = splitter->sizes();
        ASSERT_EQ(plots.size(), 2);
        if (splitter->widget(1)->isVisible())
            EXPECT_NEAR(plots[0], plots[1], 2);
        else
            EXPECT_GT(plots[0], 0);
    }
}

TEST(WindowSize, PlacementHelpers) {
    const QRect screen(0, 0, 1600, 1000);
    const QSize least(800, 534);
    // A window hanging off the right and bottom is moved back whole.
    EXPECT_EQ(corvella::FitIntoScreen(QPoint(1500, 900), QSize(1000, 700), screen, least, QSize(0, 30)),
              QRect(600, 270, 1000, 700));
    // No place: centred.
    EXPECT_EQ(corvella::FitIntoScreen(std::nullopt, QSize(1000, 600), screen, least, QSize(0, 0)),
              QRect(300, 200, 1000, 600));
    // A split saved at another length keeps its proportions; one that
    // does not fit the splitter is not used.
    EXPECT_EQ(corvella::ScaledSplit({100, 300}, 2, 800), (QList<int>{200, 600}));
    EXPECT_TRUE(corvella::ScaledSplit({100, 300, 5}, 2, 800).isEmpty());
    EXPECT_TRUE(corvella::ScaledSplit({0, 0}, 2, 800).isEmpty());
}

// ---------------------------------------------------------------------------
// The smallest size

TEST(WindowSize, PageTabsShareTheWidthUntilACaptionNeedsMore) {
    using corvella::PageTabBar;
    // Room for all: equal shares.
    EXPECT_EQ(PageTabBar::TabWidths({40, 60, 50}, 300), (std::vector<int>{100, 100, 100}));
    // The widest caption keeps its width, the others share the rest.
    EXPECT_EQ(PageTabBar::TabWidths({40, 120, 50}, 240), (std::vector<int>{60, 120, 60}));
    // No room at all: each tab its own width.
    EXPECT_EQ(PageTabBar::TabWidths({40, 120, 50}, 100), (std::vector<int>{40, 120, 50}));
}

class SmallestWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        form = std::make_unique<TMainForm>(1.0, nullptr, QDir::tempPath());
        form->recordMessages = &messages;
        form->show();
        form->resize(1, 1); // as small as the window lets it be
        Settle();
        form->workspace().loadOptions.loadAssociatedData = true;
        ASSERT_TRUE(form->LoadPath(kDemoRun));
        Settle();
    }
    corvella::RecordingMessages messages;
    std::unique_ptr<TMainForm> form;
};

TEST_F(SmallestWindow, IsTheDesignSize) {
    EXPECT_EQ(form->size(), QSize(800, 534));
}

TEST_F(SmallestWindow, EveryTabCaptionIsWhole) {
    // The demo's method switches stages on: the captions are in capitals.
    QTabBar* pages = form->PageControl()->tabBar();
    ASSERT_EQ(pages->tabText(corvella::PageBound), "BOUND");
    for (int p = 0; p < corvella::PageCount; ++p) {
        form->SetPage(static_cast<corvella::Page>(p));
        Settle();
        for (QTabBar* bar : form->findChildren<QTabBar*>())
            if (bar->isVisible())
                ExpectTabsWhole(bar, qPrintable(QString("page %1, %2").arg(p).arg(bar->objectName())));
    }
}

TEST_F(SmallestWindow, ToolBarRightEndIsVisible) {
    auto* toolBar = form->findChild<QToolBar*>("ToolBar");
    ASSERT_TRUE(toolBar);
    // Nothing hides behind the overflow button.
    for (QWidget* w : toolBar->findChildren<QWidget*>("qt_toolbar_ext_button"))
        EXPECT_FALSE(w->isVisible());
    const QRect window = form->rect();
    for (const char* name : {"AnalyteListBox", "FcListBox", "ShowPointsCheck", "DespikeCheck"}) {
        SCOPED_TRACE(name);
        auto* w = form->findChild<QWidget*>(name);
        ASSERT_TRUE(w);
        EXPECT_TRUE(w->isVisible());
        const QRect r(w->mapTo(form.get(), QPoint(0, 0)), w->size());
        EXPECT_TRUE(window.contains(r));
        // Whole: not squeezed below what its text needs.
        EXPECT_GE(w->width(), w->sizeHint().width());
        EXPECT_GE(w->height(), w->fontMetrics().height());
    }
    // The check boxes can still be clicked.
    auto* points = form->findChild<QCheckBox*>("ShowPointsCheck");
    ASSERT_TRUE(points->isEnabled());
    QTest::mouseClick(points, Qt::LeftButton, {}, QPoint(8, points->height() / 2));
    EXPECT_TRUE(form->workspace().settings.ShowPointsCheck);
}

void ExpectLigandRowsWhole(TMainForm& form) {
    form.SetPage(corvella::PageCompound);
    Settle();
    corvella::GridView* ligands = form.GridByName("LigandGrid");
    ASSERT_TRUE(ligands && ligands->isVisible());
    const int rows = ligands->model()->rowCount();
    ASSERT_EQ(rows, 5); // the heading and flow cells 1-4
    for (int r = 0; r < rows; ++r) {
        const QRect cell = ligands->visualRect(ligands->model()->index(r, 1));
        EXPECT_TRUE(ligands->viewport()->rect().contains(cell)) << "row " << r << " is cut";
    }
}

TEST_F(SmallestWindow, LigandGridShowsItsFourFlowCells) {
    ExpectLigandRowsWhole(*form);
}

TEST(WindowSize, LigandGridShowsItsFourFlowCellsInALargerFont) {
    // Much larger text than the design's: the page has less room than the
    // grids would like, and the analyte grid is the one that gives way.
    const QFont was = QApplication::font();
    QFont larger = was;
    larger.setPointSizeF(was.pointSizeF() * 3);
    QApplication::setFont(larger);
    {
        TMainForm form(1.0, nullptr, QDir::tempPath());
        form.show();
        form.resize(1, 1);
        Settle();
        ExpectLigandRowsWhole(form);
    }
    QApplication::setFont(was);
}

TEST(WindowSize, WideWindowKeepsTheToolBarRightEndInOneRow) {
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.show();
    form.resize(1300, 700);
    Settle();
    auto* panel = form.findChild<corvella::ToolBarPanel*>("ControlPanel");
    ASSERT_TRUE(panel);
    EXPECT_FALSE(panel->Stacked());
    const int y = form.findChild<QWidget*>("AnalyteListBox")->geometry().center().y();
    EXPECT_NEAR(form.findChild<QWidget*>("DespikeCheck")->geometry().center().y(), y, 2);
    // At the panel's right is the tool bar's right end.
    auto* toolBar = form.findChild<QToolBar*>("ToolBar");
    EXPECT_GE(panel->mapTo(toolBar, QPoint(panel->width(), 0)).x(), toolBar->width() - 12);
}

// ---------------------------------------------------------------------------
// The message box of a load that fails

TEST(WindowSize, UnreadableFileShowsAWholeBoxCentredWithoutTheProgressWindow) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.txt");
    Write(path, "a\tb\tc\n1\t2\n");
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.show();
    form.setGeometry(QRect(200, 150, 1000, 640));
    Settle();
    auto* progress = form.findChild<corvella::TProgForm*>("TProgForm");
    ASSERT_TRUE(progress);

    bool seen = false, progressShown = true;
    QString caption, text;
    QRect box, labelRect;
    int labelNeeds = 0, captionNeeds = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!b || seen) return;
        seen = true;
        progressShown = progress->isVisible();
        caption = b->windowTitle();
        text = b->text();
        box = b->frameGeometry();
        // The text's label shows it whole.
        for (QLabel* l : b->findChildren<QLabel*>())
            if (l->text() == text) {
                labelRect = l->geometry();
                labelNeeds = l->sizeHint().width();
            }
        // A title bar shows the caption in bold beside the window icon and
        // its three buttons.
        QFont bold = b->font();
        bold.setBold(true);
        captionNeeds = QFontMetrics(bold).horizontalAdvance(caption) + 4 * 24;
        QTest::keyClick(b, Qt::Key_Return);
    });
    poll.start(10);
    EXPECT_FALSE(form.LoadPath(path));
    poll.stop();

    ASSERT_TRUE(seen);
    EXPECT_EQ(caption, "File Read Error");
    EXPECT_EQ(text, "Unreadable format");
    EXPECT_FALSE(progressShown) << "the Loading window was still up under the box";
    EXPECT_FALSE(progress->isVisible());
    EXPECT_GE(box.width(), captionNeeds);
    EXPECT_GE(labelRect.width(), labelNeeds);
    const QPoint centre = form.frameGeometry().center();
    EXPECT_NEAR(box.center().x(), centre.x(), 2);
    EXPECT_NEAR(box.center().y(), centre.y(), 2);
}

TEST(WindowSize, ProgressWindowStandsOnTheMainWindow) {
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.show();
    form.setGeometry(QRect(100, 120, 900, 600));
    Settle();
    form.ShowProgress();
    auto* progress = form.findChild<corvella::TProgForm*>("TProgForm");
    ASSERT_TRUE(progress->isVisible());
    EXPECT_NEAR(progress->frameGeometry().center().x(), form.frameGeometry().center().x(), 2);
    EXPECT_NEAR(progress->frameGeometry().center().y(), form.frameGeometry().center().y(), 2);
    form.HideProgress();
}

TEST(WindowSize, CloseQuestionStandsOnTheWindowAndNoKeepsItOpen) {
    TMainForm form(1.0, nullptr, QDir::tempPath());
    form.show();
    form.setGeometry(QRect(40, 60, 1100, 700));
    Settle();
    QString caption;
    QRect box;
    bool defaultIsNo = false;
    QTimer::singleShot(0, [&] {
        auto* b = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_TRUE(b);
        caption = b->windowTitle();
        box = b->frameGeometry();
        defaultIsNo = static_cast<QAbstractButton*>(b->defaultButton()) == b->button(QMessageBox::No);
        QTest::mouseClick(b->button(QMessageBox::No), Qt::LeftButton);
    });
    EXPECT_FALSE(form.close());
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(caption, "Close");
    EXPECT_TRUE(defaultIsNo);
    const QPoint centre = form.frameGeometry().center();
    EXPECT_NEAR(box.center().x(), centre.x(), 2);
    EXPECT_NEAR(box.center().y(), centre.y(), 2);
}
