/*
 * Builds the main window and keeps its widgets in step with the workspace model. Each control is
 * registered by name with a sync function. User input goes through UserApply to the pipeline.
 * SyncControl, SyncAll and the other Sync methods copy the model back with signals blocked and
 * syncing_ set, so a sync never feeds back as input. Guard wraps handlers: it catches exceptions
 * that escape and, once the outermost handler ends, shows any pending page and resyncs every
 * control. Window placement and splitter sizes are read from a window file and written back to it,
 * with a second fit once the window frame is known.
 */
#include "TMainForm.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "AppIcons.h"
#include "GridView.h"
#include "LoadDialog.h"
#include "SensorColumnsDialog.h"
#include "MessageBoxes.h"
#include "StandardGraphView.h"
#include "TProgForm.h"
#include "WindowGeometry.h"
#include "WindowLayout.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"
#include "data/RecentLists.h"
#include "files/DataExport.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "pipeline/BlankScaleBound.h"
#include "pipeline/ChangeScope.h"
#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Result.h"
#include "pipeline/Results.h"
#include "plot/TPlot.h"
#include "print/ResultPlots.h"
#include "workspace/Controls.h"

namespace corvella {

namespace {

// Keeps a label's enabled state that of the box it names.
class LabelFollower : public QObject {
  public:
    // The follower is parented to the box, so it is deleted together with the box.
    LabelFollower(QLabel* label, QWidget* box) : QObject(box), label_(label) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::EnabledChange)
            if (auto* w = qobject_cast<QWidget*>(watched)) label_->setEnabled(w->isEnabled());
        // Returns false, so the box still receives every event it is sent.
        return false;
    }

  private:
    QLabel* label_;
};

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// The property that marks a recent-menu action as a folder rather than a file.
constexpr const char* kRecentFolderProperty = "corvellaFolder";

} // namespace

// ---------------------------------------------------------------------------
// Construction

TMainForm::TMainForm(double uiScale, RecentLists* recent, const QString& startFolder,
                     QWidget* parent)
    : QMainWindow(parent), scale_(uiScale > 0 ? uiScale : 1), pipeline_(ws_), recent_(recent) {
    // The accessible descriptions and object names set here and in Register let each widget be
    // found by its control name.
    setObjectName("MainForm");
    setWindowTitle("Corvella");
    // The form is the workspace's message, progress and data-observer host; the destructor clears
    // the observer and the pipeline host again.
    ws_.messages = this;
    ws_.data.messages = this;
    ws_.progress = this;
    ws_.data.observer = this;
    ws_.recent = recent;
    // The model reaches the file chooser and the sensor column dialog only through these
    // callbacks.
    ws_.chooseDataFile = [this](const std::string& proposed) { return ChooseDataFile(proposed); };
    ws_.chooseSensorColumns = [this](const std::vector<int>& columns) {
        return ChooseSensorColumns(this, columns);
    };
    pipeline_.SetHost(this);
    InstallFileServices(pipeline_);
    solventPage_ = std::make_unique<SolventPage>(pipeline_, this);
    dialogPath_ = startFolder;

    // The builders run before the first sync, because SyncAll and PageControlChange use the
    // widgets and the controls_ entries they create.
    BuildGraphProperties();
    BuildToolBar();
    BuildPlots();
    BuildPages();
    progForm_ = new TProgForm(this);

    // Single-shot, so each start of the timer schedules exactly one OnDeferTimer call.
    deferTimer_.setSingleShot(true);
    connect(&deferTimer_, &QTimer::timeout, this, &TMainForm::OnDeferTimer);
    // The idle work: plots blanked by a page change come back, Undo and
    // Redo follow the history.
    idleTimer_.setInterval(150);
    connect(&idleTimer_, &QTimer::timeout, this, &TMainForm::OnIdle);
    idleTimer_.start();
    // The application-wide filter lets the form see events meant for any widget; the destructor
    // removes it.
    qApp->installEventFilter(this);

    FitLigandGrid();
    PlaceOnFirstStart();
    // The model is reset before the first SyncAll, so the widgets start from a fresh model before
    // the first page is shown.
    ws_.Reset();
    SyncAll();
    SyncCaptions();
    PageControlChange();
    ShowActivePage();
}

TMainForm::~TMainForm() {
    // closing_ stops Guard from syncing or showing pages while the form is taken apart.
    closing_ = true;
    // The box with the focus loses it only when the widgets go, after the
    // controls it would sync are gone: it says nothing any more.
    for (auto& [name, control] : controls_)
        if (auto* box = qobject_cast<QLineEdit*>(control.widget)) box->disconnect(this);
    qApp->removeEventFilter(this);
    ws_.busy = true;
    DetachPlots();
    ws_.data.observer = nullptr;
    pipeline_.SetHost(nullptr);
}

QSize TMainForm::SmallestSize() const {
    // The design size times the UI scale: at 1.5 it is 1200 by 801.
    return QSize(static_cast<int>(800 * scale_), static_cast<int>(534 * scale_));
}

void TMainForm::PlaceOnFirstStart() {
    // Never smaller than the design; on a first start about four fifths of
    // the screen, centred (a window file, when there is one, says more).
    setMinimumSize(SmallestSize());
    const QScreen* screen = QGuiApplication::primaryScreen();
    // With no screen, FitIntoScreen gets an empty rectangle to fit into.
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect placed = FitIntoScreen(std::nullopt, FirstStartSize(available, SmallestSize()),
                                       available, SmallestSize(), QSize(0, 0));
    resize(placed.size());
    move(placed.topLeft());
}

void TMainForm::FitLigandGrid() {
    // Its heading and its four flow cells, at whatever height the font
    // gives a row; the analyte grid above it takes what the page has left.
    GridView* ligands = GridByName("LigandGrid");
    if (!ligands) return;
    // As wide as its columns too, so no scroll bar takes a row's place.
    const int frame = 2 * ligands->frameWidth();
    ligands->setMinimumWidth(ligands->ColumnsWidth() + frame);
    // A fixed height, so the grid keeps exactly its rows however the page is resized.
    ligands->setFixedHeight(ligands->RowsHeight() + frame);
}

void TMainForm::UseWindowFile(const QString& path) {
    windowFile_ = path;
    // Without a readable placement the window stays where PlaceOnFirstStart put it, though the
    // path is still kept for saving.
    const std::optional<WindowPlacement> placement = ReadWindowPlacement(path);
    if (!placement) return;
    // The screen the window was on, if it is still there.
    const QScreen* screen = placement->pos ? QGuiApplication::screenAt(*placement->pos) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // The title bar, before the window system has given the window its frame.
    const QSize frame = isVisible() ? frameGeometry().size() - size()
                                    : QSize(0, style()->pixelMetric(QStyle::PM_TitleBarHeight));
    const QRect placed =
        FitIntoScreen(placement->pos, placement->size, available, SmallestSize(), frame);
    resize(placed.size());
    move(placed.topLeft());
    // Maximized is set after the normal size and position, so leaving the maximized state returns
    // to the placed rectangle.
    if (placement->maximized) setWindowState(windowState() | Qt::WindowMaximized);
    // The frame is known once the window is up: placed again with it.
    refitPending_ = !isVisible();
    // A splitter the file does not name gives an empty list, which the restore steps treat as
    // nothing to restore.
    auto split = [&](const char* name) {
        auto it = placement->splitters.find(name);
        return it == placement->splitters.end() ? QList<int>() : it->second;
    };
    savedDataSplit_ = split("DataSplitter");
    savedPlotSplit_ = split("PlotSplitter");
    savedKinSplit_ = split("KinPlotPanel");
    // Only a visible window has splitter sizes to scale against; until then the saved splits wait
    // for a later restore.
    if (isVisible()) RestoreSplits();
}

void TMainForm::RefitIntoScreen() {
    // Runs at most once per pending fit; a maximized or full-screen window keeps its state
    // unfitted.
    if (!refitPending_) return;
    refitPending_ = false;
    if (isMaximized() || isFullScreen()) return;
    const QScreen* screen = this->screen();
    if (!screen) return;
    const QRect available = screen->availableGeometry();
    const QRect placed = FitIntoScreen(pos(), size(), available, SmallestSize(),
                                       frameGeometry().size() - size());
    if (placed.size() != size()) resize(placed.size());
    if (placed.topLeft() != pos()) move(placed.topLeft());
}

void TMainForm::RestoreSplits() {
    if (!dataSplitter_ || savedDataSplit_.isEmpty()) return;
    const QList<int> now = dataSplitter_->sizes();
    int total = 0;
    for (int n : now)
        total += n;
    // The saved sizes are scaled to the splitter's present pane count and total, and the saved
    // list is cleared, so this restore happens only once.
    const QList<int> sizes = ScaledSplit(savedDataSplit_, static_cast<int>(now.size()), total);
    savedDataSplit_.clear();
    if (sizes.isEmpty()) return;
    // As the user left it: it was snapped to the columns of the run shown then.
    dataSplitter_->setSizes(sizes);
    dataSplitChosen_ = true;
}

void TMainForm::RestoreKineticsSplit() {
    if (!kinSplitter_ || savedKinSplit_.isEmpty()) return;
    // The length to share is the splitter's height less its handle; nothing is restored before the
    // splitter has any height.
    const int length = kinSplitter_->height() - kinSplitter_->handleWidth();
    if (length <= 0) return;
    const QList<int> sizes = ScaledSplit(savedKinSplit_, 2, length);
    savedKinSplit_.clear();
    // Clearing the saved split before this check means a split that cannot be scaled is dropped,
    // not retried.
    if (!sizes.isEmpty()) kinSplitter_->setSizes(sizes);
}

bool TMainForm::SaveWindowFile() const {
    if (windowFile_.isEmpty()) return false;
    WindowPlacement placement;
    const bool full = isMaximized() || isFullScreen();
    const QRect normal = normalGeometry();
    // A maximized or full-screen window saves its normal geometry, not the screen-filling one.
    placement.pos = full && normal.isValid() ? normal.topLeft() : pos();
    placement.size = full && normal.isValid() ? normal.size() : size();
    placement.maximized = isMaximized();
    if (dataSplitter_) placement.splitters["DataSplitter"] = dataSplitter_->sizes();
    // A split the plots never showed in this run is the one the file had.
    if (plotSplitShown_)
        placement.splitters["PlotSplitter"] = plotSplitter_->sizes();
    else if (!savedPlotSplit_.isEmpty())
        placement.splitters["PlotSplitter"] = savedPlotSplit_;
    // The Kinetics tab's plots, likewise: as shown, or as the file had them.
    if (!savedKinSplit_.isEmpty())
        placement.splitters["KinPlotPanel"] = savedKinSplit_;
    else if (kinSplitter_ && kinSplitter_->height() > 0)
        placement.splitters["KinPlotPanel"] = kinSplitter_->sizes();
    return WriteWindowPlacement(windowFile_, placement);
}

void TMainForm::BuildGraphProperties() {
    // The shared records and the stages' start alike; the Bound and Fit
    // stages' records are binding records.
    bindingProps_ = DefaultBindingRecord();
    resultTimeProps_ = DefaultResultTimeRecord();
    for (int s = 0; s < kStageCount; ++s)
        stageProps_[static_cast<size_t>(s)] =
            s == StageBound || s == StageFit ? DefaultBindingRecord() : DefaultResultTimeRecord();
}

// Names the widget, gives it the name as its accessible description unless it already has one, and
// files its sync function under the name. A second Register under the same name replaces the first
// entry.
void TMainForm::Register(const std::string& name, QWidget* w, std::function<void()> sync) {
    w->setObjectName(Q(name));
    if (w->accessibleDescription().isEmpty()) w->setAccessibleDescription(Q(name));
    controls_[name] = {w, std::move(sync)};
}

void TMainForm::BuildToolBar() {
    toolBar_ = new QToolBar("Tools", this);
    toolBar_->setObjectName("ToolBar");
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    // Sizes scale with the UI scale: at 1.5 the icons are 48 by 39.
    toolBar_->setIconSize(QSize(static_cast<int>(32 * scale_), static_cast<int>(26 * scale_)));
    toolBar_->setFocusPolicy(Qt::StrongFocus);
    addToolBar(Qt::TopToolBarArea, toolBar_);

    // Every tool button is made the same way: an icon chosen by object name, text and accessible
    // name from the tip, a scaled fixed size, and an entry in toolButtons_ for SyncToolBar.
    auto button = [&](const char* name, const QString& tip, bool toggle, auto handler) {
        auto* b = new QToolButton(toolBar_);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setAccessibleDescription(name);
        b->setIcon(ToolIcon(name));
        b->setText(tip);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        b->setAutoRaise(true);
        b->setFixedSize(static_cast<int>(39 * scale_), static_cast<int>(32 * scale_));
        b->setCheckable(toggle);
        b->setFocusPolicy(Qt::TabFocus);
        toolBar_->addWidget(b);
        toolButtons_[name] = b;
        connect(b, &QToolButton::clicked, this, handler);
        return b;
    };
    loadButton_ = button("LoadButton", "Load data", false, [this] { LoadButtonClick(); });
    fileListMenu_ = new QMenu(loadButton_);
    fileListMenu_->setObjectName("FileListMenu");
    loadButton_->setMenu(fileListMenu_);
    // With MenuButtonPopup, the button's face loads and its arrow opens the recent list.
    loadButton_->setPopupMode(QToolButton::MenuButtonPopup);
    connect(fileListMenu_, &QMenu::aboutToShow, this, [this] {
        // FileListMenuPopup: the recent folders, "-", the recent files.
        fileListMenu_->clear();
        if (!recent_) return;
        for (const auto& [caption, folder] : recent_->FillRecentMenu()) {
            // A "-" caption with no folder flag is a separator, not an entry.
            if (caption == "-" && !folder) {
                fileListMenu_->addSeparator();
                continue;
            }
            QAction* a = fileListMenu_->addAction(Q(caption));
            a->setProperty(kRecentFolderProperty, folder);
            connect(a, &QAction::triggered, this, [this, a] {
                const QString path = a->text();
                // A folder entry opens the load dialog in that folder; a file entry is loaded at
                // once.
                if (a->property(kRecentFolderProperty).toBool()) {
                    dialogPath_ = path;
                    LoadButtonClick();
                } else {
                    LoadPath(path);
                }
            });
        }
    });
    button("PrintButton", "Print results", false, [this] { PrintButtonClick(); });
    button("HelpButton", "Help", false, [this] { HelpButtonClick(); });
    button("UndoButton", "Undo", false, [this] { UndoButtonClick(); });
    button("RedoButton", "Redo", false, [this] { RedoButtonClick(); });
    button("HideButton", "Hide injection", false, [this] { HideButtonClick(); });
    toolBar_->addSeparator();
    button("SaveMethodButton", "Save method", false, [this] { SaveMethodButtonClick(); });
    button("SaveDataButton", "Save data", false, [this] { SaveDataButtonClick(); });
    toolBar_->addSeparator();
    for (auto [name, tip] : {std::pair{"ShowLigandButton", "Show by ligand"},
                             std::pair{"ShowAnalyteButton", "Show by Analyte"}}) {
        const std::string n = name;
        // A toggle hands "1" or "0" to the model, and its sync function sets the check back from
        // the model's value.
        auto* b = button(name, tip, true, [this, n](bool down) { UserApply(n, down ? "1" : "0"); });
        Register(n, b, [this, n, b] { b->setChecked(ControlValue(ws_, *FindControl(n)) == "1"); });
    }
    toolBar_->addSeparator();
    for (auto [name, tip] : {std::pair{"ShowConcButton", "Show conc curves"},
                             std::pair{"ShowTimeButton", "Show time curves"}}) {
        const std::string n = name;
        auto* b = button(name, tip, true, [this, n](bool down) { UserApply(n, down ? "1" : "0"); });
        Register(n, b, [this, n, b] { b->setChecked(ControlValue(ws_, *FindControl(n)) == "1"); });
    }

    // The spacer keeps the control panel at the right end.
    auto* spacer = new QWidget(toolBar_);
    spacer->setObjectName("Spacer");
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolBar_->addWidget(spacer);

    auto* panel = new ToolBarPanel(toolBar_);
    panel->setObjectName("ControlPanel");
    controlPanel_ = panel;
    analyteListBox_ = new QComboBox(panel);
    analyteListBox_->setToolTip("Select analyte to display");
    analyteListBox_->setAccessibleName("Select analyte to display");
    analyteListBox_->setMinimumWidth(static_cast<int>(110 * scale_));
    fcListBox_ = new QComboBox(panel);
    fcListBox_->setToolTip("Select flowcell to display");
    fcListBox_->setAccessibleName("Select flowcell to display");
    Register("AnalyteListBox", analyteListBox_, [this] {
        QStringList items;
        for (const auto& a : ws_.analyteList)
            items << Q(a);
        QStringList now;
        for (int i = 0; i < analyteListBox_->count(); ++i)
            now << analyteListBox_->itemText(i);
        // The items are rebuilt only when the text list differs, so a sync does not reset the box
        // needlessly.
        if (now != items) {
            analyteListBox_->clear();
            analyteListBox_->addItems(items);
        }
        // The model's index is clamped into the items' range, so index 7 with five items selects
        // the last one.
        analyteListBox_->setCurrentIndex(
            std::clamp(ws_.analyteIndex, 0, analyteListBox_->count() - 1));
    });
    Register("FcListBox", fcListBox_, [this] {
        QStringList items;
        for (const auto& a : ws_.labels.channelList)
            items << Q(a);
        QStringList now;
        for (int i = 0; i < fcListBox_->count(); ++i)
            now << fcListBox_->itemText(i);
        if (now != items) {
            fcListBox_->clear();
            fcListBox_->addItems(items);
        }
        fcListBox_->setCurrentIndex(
            std::clamp(ws_.labels.channelIndex, 0, fcListBox_->count() - 1));
    });
    // activated fires only on a user's choice, not on setCurrentIndex, so a sync does not feed
    // back into the model.
    connect(analyteListBox_, &QComboBox::activated, this,
            [this](int i) { UserApply("AnalyteListBox", std::to_string(i)); });
    connect(fcListBox_, &QComboBox::activated, this,
            [this](int i) { UserApply("FcListBox", std::to_string(i)); });
    auto* points = Check("ShowPointsCheck", "All point");
    points->setToolTip("Shows all points in graph");
    auto* despike = Check("DespikeCheck", "Despike");
    despike->setToolTip("Removes spikes from analysis");
    // In one row where the tool bar has room, the check boxes stacked where
    // it has not: never behind the tool bar's overflow button.
    panel->SetControls(analyteListBox_, fcListBox_, points, despike);
    toolBar_->addWidget(panel);
}

// ---------------------------------------------------------------------------
// Control factories

QCheckBox* TMainForm::Check(const char* name, const QString& caption) {
    auto* c = new QCheckBox(caption, this);
    c->setAccessibleName(caption);
    const std::string n = name;
    // The check box shows the model's value as ticked for "1", and a click sends "1" or "0" back.
    Register(n, c, [this, n, c] { c->setChecked(ControlValue(ws_, *FindControl(n)) == "1"); });
    connect(c, &QCheckBox::clicked, this, [this, n](bool on) { UserApply(n, on ? "1" : "0"); });
    return c;
}

QLineEdit* TMainForm::Edit(const char* name, const QString& label, int width) {
    auto* e = new QLineEdit(this);
    e->setAccessibleName(label);
    e->setFixedWidth(static_cast<int>(width * scale_));
    const std::string n = name;
    Register(n, e, [this, n, e] {
        const QString v = Q(ControlValue(ws_, *FindControl(n)));
        // The text is set only when it differs, so a resync does not move the cursor.
        if (e->text() != v) e->setText(v);
    });
    // Every key that changes the text (Backspace, Delete, a replaced
    // selection, a paste) hands the text after it to the model, which
    // records the undo step and runs the box's handler.
    connect(e, &QLineEdit::textEdited, this, [this, n](const QString& t) { UserApply(n, S(t)); });
    // Leaving the box shows what the model made of it: a text it refused
    // (a row count of 0) gives way to the value it kept.
    connect(e, &QLineEdit::editingFinished, this, [this, n] { SyncControl(n); });
    return e;
}

QAbstractButton* TMainForm::Radio(const char* name, const QString& caption) {
    auto* r = new QRadioButton(caption, this);
    r->setAccessibleName(caption);
    const std::string n = name;
    Register(n, r, [this, n, r] {
        // A click always sends "1"; a radio button turns off only through its sync from the model.
        const bool on = ControlValue(ws_, *FindControl(n)) == "1";
        if (r->isChecked() != on) r->setChecked(on);
    });
    connect(r, &QRadioButton::clicked, this, [this, n] { UserApply(n, "1"); });
    return r;
}

QWidget* TMainForm::Labelled(const QString& label, QWidget* w) {
    auto* box = new QWidget(this);
    auto* l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    auto* lab = new QLabel(label, box);
    lab->setBuddy(w);
    l->addWidget(lab);
    l->addWidget(w);
    box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The label greys out with its box.
    lab->setEnabled(w->isEnabled());
    // The follower keeps the label in step on every later EnabledChange of the box.
    w->installEventFilter(new LabelFollower(lab, w));
    return box;
}

QFrame* TMainForm::WarningPanel(Page page, const char* panelName, const char* labelName) {
    auto* f = new QFrame(this);
    f->setObjectName(panelName);
    f->setFrameShape(QFrame::StyledPanel);
    f->setAccessibleName("Warning");
    auto* l = new QVBoxLayout(f);
    l->setContentsMargins(6, 2, 6, 2);
    auto* title = new QLabel("Warning", f);
    title->setStyleSheet("color: red; font-weight: bold;");
    auto* text = new QLabel(f);
    text->setObjectName(labelName);
    text->setWordWrap(true);
    l->addWidget(title);
    l->addWidget(text);
    // The panel stays hidden until SyncWarnings shows it from the model's warning for its page.
    f->hide();
    warningPanels_[page] = f;
    warningLabels_[page] = text;
    return f;
}

GridView* TMainForm::Grid(const char* name, std::vector<int> widths) {
    const std::string n = name;
    auto* model =
        new GridModel([this, n]() -> StringGrid& { return *GridOf(ws_.settings, n); }, this);
    model->SetEditHandler([this, n](int col, int row, const std::string& text) {
        // An edited cell goes through UserApply under the cell's own control name.
        UserApply(CellName(ws_, n, col, row), text);
    });
    model->SetEditable([this, n](int col, int row) {
        const StringGrid& g = *GridOf(ws_.settings, n);
        // In these two grids, cells holding "---" stay read-only.
        if (n == "SchemeGrid" || n == "MWGrid")
            return g.Cell(col, row).find("---") == std::string::npos;
        if (n == "CompoundGrid") return col == 1 || col == 2;
        if (n == "LigandGrid") return col == 1;
        if (n == "KmGrid")
            return KmGridColumn(ws_.settings, col) == ResultColumn::Rmax && g.ColCount() > 4;
        return false;
    });
    auto* view = new GridView(Q(n), model, this);
    view->SetColumnWidths(std::move(widths), scale_);
    // Each grid gets its own delegate by name; any other name uses SchemeCellDelegate.
    if (n == "KmGrid" || n == "OffrateGrid")
        view->setItemDelegate(new ResultCellDelegate(view));
    else if (n == "CompoundGrid")
        view->setItemDelegate(new ColourCellDelegate(3, view));
    else if (n == "LigandGrid")
        view->setItemDelegate(new ColourCellDelegate(2, view));
    else
        view->setItemDelegate(new SchemeCellDelegate(view));
    grids_[n] = view;
    WireTableGrid(view, n);
    // A grid is filed directly rather than through Register: its sync reloads the model instead of
    // setting a value.
    controls_[n] = {view, [model] { model->Reload(); }};
    return view;
}

void TMainForm::UserApply(const std::string& name, const std::string& text) {
    // Input that arrives while widgets are being synced from the model is dropped, so a sync never
    // writes back.
    if (syncing_) return;
    const ControlInfo* info = FindControl(name);
    const bool box = info && info->kind == ControlKind::Edit;
    // The box being typed into is not written back while the change runs:
    // it shows what the user typed.
    typing_ = box ? name : std::string();
    std::string error;
    // If Apply throws, Guard reports it and error stays empty.
    Guard([&] { error = pipeline_.Apply(name, text, true); });
    typing_.clear();
    if (!error.empty()) {
        // A refused change (a disabled control, a value it cannot take) puts
        // the widget back to what the model holds; a box keeps the keys
        // typed so far ("" on the way from 10 to 5 rows) until the user
        // leaves it.
        if (!box) SyncControl(name);
        return;
    }
    // A box whose handler put another text in its place (an analyte count
    // of 0 becomes 1) shows that text at once.
    if (box && ControlValue(ws_, *info) != text) SyncControl(name);
}

// ---------------------------------------------------------------------------
// Keeping the widgets on the model

void TMainForm::SyncControl(const std::string& name) {
    std::string key = name;
    // A name containing '[' syncs the control named by the part before it, so a cell's name
    // reaches its grid.
    if (size_t b = key.find('['); b != std::string::npos) key.resize(b);
    auto it = controls_.find(key);
    // Names with no registered control are ignored.
    if (it == controls_.end()) return;
    // The box being typed into keeps its text and cursor: the model holds
    // the same text, perhaps in another form that must not jump at the user.
    QWidget* w = it->second.widget;
    if (key == typing_) return;
    const bool was = syncing_;
    // syncing_ is saved and restored, so a nested sync leaves it set for the outer one.
    syncing_ = true;
    {
        // Signals are blocked while the sync function sets the widget, so its setters do not look
        // like user input.
        const QSignalBlocker block(w);
        if (it->second.sync) it->second.sync();
    }
    // Grids keep their own enabled state; every other control is enabled or disabled as the model
    // says.
    if (const ControlInfo* info = FindControl(key); info && info->kind != ControlKind::Grid) {
        const bool enabled = ControlEnabled(ws_, *info);
        if (w->isEnabled() != enabled) w->setEnabled(enabled);
    }
    syncing_ = was;
}

void TMainForm::SyncAll() {
    for (const auto& [name, c] : controls_)
        SyncControl(name);
    SyncCaptions();
    SyncWarnings();
    SyncChannelLabels();
    SyncToolBar();
}

void TMainForm::SyncGrid(const std::string& name) {
    SyncControl(name);
}

void TMainForm::SyncCaptions() {
    for (int p = 0; p < PageCount; ++p) {
        const QString caption = Q(ws_.tabCaptions[static_cast<size_t>(p)]);
        // Only tab texts that changed are set.
        if (pageControl_->tabText(p) != caption) pageControl_->setTabText(p, caption);
    }
    if (windowTitle() != Q(ws_.windowCaption)) setWindowTitle(Q(ws_.windowCaption));
}

void TMainForm::SyncWarnings() {
    for (int p = 0; p < PageCount; ++p) {
        QFrame* f = warningPanels_[static_cast<size_t>(p)];
        if (!f) continue;
        const corvella::WarningPanel& w = ws_.warnings[static_cast<size_t>(p)];
        warningLabels_[static_cast<size_t>(p)]->setText(Q(w.text));
        // Each page's panel shows the model's text and is visible as the model says; pages without
        // a panel are skipped.
        f->setVisible(w.visible);
    }
    if (noOffWarnPanel_) noOffWarnPanel_->setVisible(ws_.settings.NoOffWarnShown);
    UpdatePlotNotes();
}

void TMainForm::SyncChannelLabels() {
    const ChannelLabels& l = ws_.labels;
    if (refGroupBox_) refGroupBox_->setTitle(Q(l.referenceCaption));
    for (int i = 0; i < 4; ++i) {
        auto it = controls_.find("Ref" + std::to_string(i + 1) + "Button");
        if (it == controls_.end()) continue;
        auto* b = static_cast<QAbstractButton*>(it->second.widget);
        b->setText(Q(l.referenceButtons[static_cast<size_t>(i)]));
        if (i == 3) {
            // Only the fourth reference button can be hidden, and it is disabled whenever it is
            // hidden.
            b->setVisible(l.fourthReferenceShown);
            b->setEnabled(l.fourthReferenceShown);
        }
    }
    for (QTabBar* bar : {fitFcTab_, offFcTab_}) {
        if (!bar) continue;
        // Signals are blocked while tabs are added, removed or renamed, so none of that counts as
        // the user picking a tab.
        const QSignalBlocker block(bar);
        // Extra tabs are removed from the end, then each remaining tab is renamed and missing ones
        // appended: three labels on a bar of four leave tabs 0-2.
        while (bar->count() > static_cast<int>(l.channelTabs.size()))
            bar->removeTab(bar->count() - 1);
        for (int i = 0; i < static_cast<int>(l.channelTabs.size()); ++i) {
            const QString text = Q(l.channelTabs[static_cast<size_t>(i)]);
            if (i >= bar->count())
                bar->addTab(text);
            else
                bar->setTabText(i, text);
        }
    }
    if (fitFcTab_) {
        const QSignalBlocker b1(fitFcTab_);
        // The model numbers these tabs from 1, while the bar's indexes start at 0.
        fitFcTab_->setCurrentIndex(ws_.settings.FitFcTab - 1);
    }
    if (offFcTab_) {
        const QSignalBlocker b2(offFcTab_);
        offFcTab_->setCurrentIndex(ws_.settings.OffFcTab - 1);
    }
}

void TMainForm::SyncToolBar() {
    const bool result = ws_.activePage == PageResult && ws_.loaded;
    // Load from any page (as Ctrl+O does): the new run shows on the Data page.
    toolButtons_["LoadButton"]->setEnabled(!ws_.busy);
    // Printing needs results to print: only the Result page with data.
    toolButtons_["PrintButton"]->setEnabled(result);
    toolButtons_["HelpButton"]->setEnabled(true);
    toolButtons_["HideButton"]->setEnabled(ws_.data.HasStage(StageRaw));
    toolButtons_["SaveMethodButton"]->setEnabled(ws_.saveMethodEnabled || ws_.loaded);
    toolButtons_["SaveDataButton"]->setEnabled(result && !resultPlots_.empty());
    for (const char* n :
         {"ShowLigandButton", "ShowAnalyteButton", "ShowTimeButton", "ShowConcButton"}) {
        QAbstractButton* b = toolButtons_[n];
        bool on = result;
        // The conc curves button also needs BoundCheck.
        if (std::string(n) == "ShowConcButton") on = on && ws_.settings.BoundCheck;
        b->setEnabled(on);
        // Off the Result page the toggles are unchecked with signals blocked, so their handlers do
        // not run.
        if (!result) {
            const QSignalBlocker block(b);
            b->setChecked(false);
        }
    }
    UndoHistory& h = pipeline_.undo();
    // Undo needs a record before the position and Redo a record at or after it: with 3 records at
    // position 3, only Undo is enabled.
    toolButtons_["UndoButton"]->setEnabled(!h.Records().empty() && h.Position() > 0);
    toolButtons_["RedoButton"]->setEnabled(!h.Records().empty() &&
                                           h.Position() < h.Records().size());
}

// ---------------------------------------------------------------------------
// The guard around every handler

void TMainForm::ShowEscapedError(const char* what) {
    // Every escaped error is recorded; while recordMessages is set, no message box is shown.
    escapedErrors.push_back(what ? what : "unknown exception");
    if (recordMessages) return;
    // The progress display is hidden before the message box appears.
    HideProgress();
    ShowMessageBox(this, QMessageBox::Critical, "Corvella",
                   what ? QString("An unexpected error occurred:\n%1").arg(what)
                        : QString("An unexpected error occurred."));
}

void TMainForm::Guard(const std::function<void()>& call) {
    // guardDepth_ counts nested Guards, and only the outermost one does the follow-up below.
    ++guardDepth_;
    try {
        call();
    } catch (const std::bad_alloc&) {
        // Memory ran out where no stage caught it: the allocation message.
        Show("Bad allocation request", "New Sens", MessageIcon::Warning);
    } catch (const std::exception& e) {
        ShowEscapedError(e.what());
    } catch (...) {
        ShowEscapedError(nullptr);
    }
    --guardDepth_;
    // Inner Guards, and any Guard during closing, stop here.
    if (guardDepth_ > 0 || closing_) return;
    // The outermost handler ended: the active page and every control follow.
    if (pageShowPending_) {
        pageShowPending_ = false;
        // A pending page change is applied first and forces a refresh of the shown page.
        PageControlChange();
        refreshPending_ = true;
    }
    if (refreshPending_) {
        refreshPending_ = false;
        // ShowActivePage runs at depth one, so any Guard inside it skips the follow-up instead of
        // recursing.
        ++guardDepth_;
        try {
            ShowActivePage();
        } catch (const std::exception& e) {
            ShowEscapedError(e.what());
        } catch (...) {
            ShowEscapedError(nullptr);
        }
        --guardDepth_;
    }
    // Every control is synced once, after all the work of the outermost handler is done.
    SyncAll();
}

} // namespace corvella
