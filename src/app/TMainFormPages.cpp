// The twelve pages of the main window and their settings controls.
#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

#include "GridView.h"
#include "StandardGraphView.h"
#include "TMainForm.h"
#include "WindowLayout.h"
#include "pipeline/BlankScaleBound.h"
#include "pipeline/ChangeScope.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"
#include "files/KineticMap.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"
#include "workspace/Controls.h"

namespace corvella {

namespace {

// Converts a model string to a QString, reading the bytes as UTF-8, for the captions, names and
// texts the widgets show.
QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Lays a horizontal row straight onto the page, with margins of 6 and 4 and spacing of 10. It
// serves the single-row pages: Zero, Crop, Align, Reference, Blank and Bound.
QHBoxLayout* Row(QWidget* page) {
    auto* l = new QHBoxLayout(page);
    l->setContentsMargins(6, 4, 6, 4);
    l->setSpacing(10);
    return l;
}

// The group's title doubles as its accessible name, so accessibility tools find the box by its
// caption.
QGroupBox* Group(const QString& title, QWidget* parent) {
    auto* g = new QGroupBox(title, parent);
    g->setAccessibleName(title);
    return g;
}

// A column of rows inside a group box.
QVBoxLayout* Column(QWidget* w) {
    // The vertical margins and spacing are only 2, so a group's check box and its row of boxes sit
    // close together.
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(6, 2, 6, 2);
    l->setSpacing(2);
    return l;
}

// Arrow buttons for an up-down control (see TMainForm.cpp's twin; this one
// lives with the pages that use it).
QWidget* Arrows(const QString& name, bool horizontal, std::function<void(int)> step,
                QWidget* parent) {
    // Builds a container named after the control and holding two auto-repeating tool buttons. Each
    // click calls step with +1 or -1: Up and Right give +1, Down and Left give -1. Each button's
    // object name is the control's name plus its direction, so "RowUpDown" gets children
    // "RowUpDownUp" and "RowUpDownDown". Horizontal buttons are 18×22 and vertical ones 18×12, so
    // a vertical pair stacks to the height of one box.
    auto* w = new QWidget(parent);
    w->setObjectName(name);
    w->setAccessibleName(name);
    w->setAccessibleDescription(name);
    // Both layout kinds are cast to their common QBoxLayout base, so one pointer adds the buttons
    // in either direction.
    QBoxLayout* l = horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(w))
                               : static_cast<QBoxLayout*>(new QVBoxLayout(w));
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    // This helper captures by reference, which is valid because it only runs during this call. The
    // connected slot captures step and dir by value because it outlives the call.
    auto add = [&](Qt::ArrowType arrow, int dir, const char* which) {
        auto* b = new QToolButton(w);
        b->setArrowType(arrow);
        b->setObjectName(name + which);
        b->setAccessibleName(QString(which));
        // Holding a button down fires clicked repeatedly, so step runs once per repeat and a value
        // can be run through quickly.
        b->setAutoRepeat(true);
        b->setFixedSize(horizontal ? QSize(18, 22) : QSize(18, 12));
        QObject::connect(b, &QToolButton::clicked, w, [step, dir] { step(dir); });
        l->addWidget(b);
    };
    if (horizontal) {
        add(Qt::LeftArrow, -1, "Left");
        add(Qt::RightArrow, 1, "Right");
    } else {
        add(Qt::UpArrow, 1, "Up");
        add(Qt::DownArrow, -1, "Down");
    }
    return w;
}

// A tab widget as wide as the page in front, not as its widest page: the
// narrow off-rate table leaves its plot the room the kinetics table takes.
class FrontTabs : public QTabWidget {
  public:
    using QTabWidget::QTabWidget;
    // Both hints start from the base QTabWidget hint, which is sized for the widest page. Front
    // then narrows that width to the page now in front.
    QSize sizeHint() const override { return Front(QTabWidget::sizeHint(), &QWidget::sizeHint); }
    QSize minimumSizeHint() const override {
        return Front(QTabWidget::minimumSizeHint(), &QWidget::minimumSizeHint);
    }

  private:
    // Takes the width the widest page adds to the base hint away and puts the front page's width
    // in its place, but never goes narrower than the tab bar. For example, with base 500, widest
    // page 400 and front page 150, the result is 250. With a front page of 50 and a 200-wide tab
    // bar, the result is 200. With no current page, the base hint is returned unchanged. The
    // member pointer lets one routine serve both sizeHint and minimumSizeHint.
    QSize Front(QSize s, QSize (QWidget::*hint)() const) const {
        const QWidget* front = currentWidget();
        if (!front) return s;
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, (widget(i)->*hint)().width());
        s.setWidth(std::max(s.width() - widest + (front->*hint)().width(),
                            (tabBar()->*hint)().width()));
        return s;
    }
};

// Draws the 20×14 icon for a colour-mode state. State 0 is one black block. State 1 is four
// stripes of blue, red, green and orange. Any other state is four blues lightened to 100, 140, 180
// and 220 %. The stripes are 4 px wide at x = 1, 6, 11 and 16.
QIcon ColourButtonPicture(int state) {
    QPixmap pm(20, 14);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    // With no pen, each rectangle fills exactly its given size and has no outline.
    p.setPen(Qt::NoPen);
    if (state == 0) {
        p.setBrush(Qt::black);
        p.drawRect(1, 1, 18, 12);
    } else if (state == 1) {
        const QColor c[4] = {QColor(0, 0, 255), QColor(255, 0, 0), QColor(0, 160, 0),
                             QColor(255, 128, 0)};
        for (int i = 0; i < 4; ++i) {
            p.setBrush(c[i]);
            p.drawRect(1 + i * 5, 1, 4, 12);
        }
    } else {
        for (int i = 0; i < 4; ++i) {
            p.setBrush(QColor(0, 0, 255).lighter(100 + i * 40));
            p.drawRect(1 + i * 5, 1, 4, 12);
        }
    }
    return QIcon(pm);
}

} // namespace

// Creates the five plots the pages place, each with an object name, an accessible name, a title
// and a custom context menu, and hands each to WirePlot. This must run before BuildPages, which
// puts dataPlot_, inputPlot_, outputPlot_, fitPlot_ and offPlot_ into their areas.
void TMainForm::BuildPlots() {
    auto make = [&](const char* name, const QString& title, const QString& accessible) {
        auto* p = new TPlot(this);
        p->setObjectName(name);
        p->setAccessibleName(accessible);
        p->setAccessibleDescription(name);
        p->SetTitle(title.toStdString());
        p->setContextMenuPolicy(Qt::CustomContextMenu);
        WirePlot(p);
        return p;
    };
    dataPlot_ = make("DataPlot", "Data", "Data plot");
    inputPlot_ = make("InputPlot", "Data", "Input plot");
    outputPlot_ = make("OutputPlot", "Cropped", "Output plot");
    fitPlot_ = make("FitPlot", "Flow Cell 1", "Fit plot");
    offPlot_ = make("OffratePlot", "Flow Cell 1", "Off-rate plot");
    fitPlot_->SetAllPoints(true);
    offPlot_->SetAllPoints(true);
    // A double-clicked curve of the data plot shows its injection in the
    // scheme, while no single curve is shown yet.
    dataPlot_->OnDoubleClick = [this](PlotModel* plot, int closest) {
        // Acts only when data is loaded, the plot shows all its curves rather than one chosen
        // curve (GetCurve below 0), and a closest curve was found. The handler returns true in
        // every case, whether or not it acted.
        if (ws_.loaded && plot->GetCurve() < 0 && closest >= 0)
            Guard([&] { pipeline_.DataCurveDoubleClicked(closest); });
        return true;
    };
    // Dragging the input plot's time lines edits the page's boxes.
    inputPlot_->OnStartChange = [this](PlotModel*, double t) { InputLineDragged(0, t); };
    inputPlot_->OnStopChange = [this](PlotModel*, double t) { InputLineDragged(1, t); };
    inputPlot_->OnEndChange = [this](PlotModel*, double t) { InputLineDragged(2, t); };
    // The data plot draws with the raw stage's properties. plotProps_ records that pairing by
    // pointer into stageProps_.
    dataPlot_->SetProperties(stageProps_[StageRaw]);
    plotProps_[dataPlot_] = &stageProps_[StageRaw];
}

// Builds the central area as a vertical splitter. The page tab widget is on top. Below it, a
// horizontal splitter holds the "from" and "to" panels with the input and output plots. The
// stretch factors of 0 and 1 give any extra height to the plots.
void TMainForm::BuildPages() {
    auto* central = new QWidget(this);
    auto* cl = new QVBoxLayout(central);
    cl->setContentsMargins(0, 0, 0, 0);
    mainSplitter_ = new QSplitter(Qt::Vertical, central);
    mainSplitter_->setObjectName("MainSplitter");
    // Neither pane can be dragged down to nothing.
    mainSplitter_->setChildrenCollapsible(false);
    cl->addWidget(mainSplitter_);

    pageControl_ = new PageTabWidget(mainSplitter_);
    pageControl_->setObjectName("PageControl");
    pageControl_->setAccessibleName("Pages");
    pageControl_->tabBar()->setExpanding(true);
    pageControl_->tabBar()->setObjectName("PageTabs");
    pageControl_->setDocumentMode(false);
    // The page control is as high as the page's layout says, not as high as
    // its tallest page would like.
    pageControl_->setMinimumSize(1, 1);
    // Lists each tab's object name and builder in tab order. A tab's index must equal its Page
    // value, because the currentChanged handler casts the index straight to Page. Note that
    // SchemePage is built by BuildDataPage and MWPage by BuildCompoundPage.
    const std::pair<const char*, QWidget* (TMainForm::*)()> pages[PageCount] = {
        {"SchemePage", &TMainForm::BuildDataPage},     {"ZeroPage", &TMainForm::BuildZeroPage},
        {"CropPage", &TMainForm::BuildCropPage},       {"AlignPage", &TMainForm::BuildAlignPage},
        {"ReferencePage", &TMainForm::BuildRefPage},   {"DMSOPage", &TMainForm::BuildDmsoPage},
        {"BlankPage", &TMainForm::BuildBlankPage},     {"MWPage", &TMainForm::BuildCompoundPage},
        {"BoundPage", &TMainForm::BuildBoundPage},     {"FitPage", &TMainForm::BuildFitPage},
        {"OffratePage", &TMainForm::BuildOffratePage}, {"ResultPage", &TMainForm::BuildResultPage},
    };
    for (int i = 0; i < PageCount; ++i) {
        QWidget* page = (this->*pages[i].second)();
        page->setObjectName(pages[i].first);
        // Each caption comes from the workspace's tabCaptions at the same index.
        pageControl_->addTab(page, Q(ws_.tabCaptions[static_cast<size_t>(i)]));
    }
    connect(pageControl_, &QTabWidget::currentChanged, this, [this](int index) {
        // While syncing_ is set, the form is moving the tab itself and the change is not sent back
        // to the model. An index below 0 means no tab is current.
        if (syncing_ || index < 0) return;
        // PageControlChanging, then the model's page change; the view
        // follows when the handler ends.
        PageControlChanging();
        Guard([&] { pipeline_.ChangePage(static_cast<Page>(index)); });
    });

    plotSplitter_ = new QSplitter(Qt::Horizontal, mainSplitter_);
    plotSplitter_->setObjectName("PlotSplitter");
    plotSplitter_->setChildrenCollapsible(false);
    fromPanel_ = new QWidget(plotSplitter_);
    fromPanel_->setObjectName("FromPanel");
    toPanel_ = new QWidget(plotSplitter_);
    toPanel_->setObjectName("ToPanel");
    // Each panel gets a margin-free layout that holds its plot inside a noted area. The note is
    // passed by pointer so that NotedPlotArea fills the member inputNote_ or outputNote_ rather
    // than a copy held in the tuple.
    for (auto [panel, plot, note] : {std::tuple{fromPanel_, inputPlot_, &inputNote_},
                                     std::tuple{toPanel_, outputPlot_, &outputNote_}}) {
        auto* l = new QVBoxLayout(panel);
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(NotedPlotArea(plot, plot->objectName(), *note, panel));
    }
    mainSplitter_->setStretchFactor(0, 0);
    mainSplitter_->setStretchFactor(1, 1);
    setCentralWidget(central);
}

// "Find injection" places the time windows from the injections of the run;
// it acts only when clicked. What it could not find is said in a message.
QPushButton* TMainForm::FindInjectionButton(QWidget* page) {
    // The button is registered with no updater, and its enabled state is taken from ControlEnabled
    // when it is built.
    auto* b = new QPushButton("Find injection", page);
    b->setToolTip("Set the Zero, Align, Bound and injection times from the injections of the run");
    Register("FindInjectionButton", b, {});
    b->setEnabled(ControlEnabled(ws_, *FindControl("FindInjectionButton")));
    connect(b, &QPushButton::clicked, this, [this] {
        std::string error;
        // Applies the value "1" to the control through the pipeline. A non-empty returned string
        // is the message shown to the user as information.
        Guard([&] { error = pipeline_.Apply("FindInjectionButton", "1", true); });
        if (!error.empty()) ShowMessage(ws_.messages, error, "Find injection", MessageIcon::Information);
    });
    return b;
}

// The top row holds the row count and its arrows, the stock concentration, the dilution and Find
// injection. Under it, a splitter sets the sample scheme grid beside the data plot.
QWidget* TMainForm::BuildDataPage() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(4, 4, 4, 4);
    auto* top = new QHBoxLayout();
    auto* rows = Edit("RowCountBox", "Rows", 30);
    top->addWidget(Labelled("Rows", rows));
    // Each step sends RowUpDown plus or minus one as the new value. No bound is applied here.
    top->addWidget(Arrows(
        "RowUpDown", false,
        [this](int d) { UserApply("RowUpDown", std::to_string(ws_.settings.RowUpDown + d)); },
        page));
    top->addWidget(Labelled("Stock conc", Edit("StockConcBox", "Stock conc", 70)));
    top->addWidget(Labelled("Dilution", Edit("DilutionBox", "Dilution", 50)));
    top->addWidget(FindInjectionButton(page));
    top->addStretch();
    l->addLayout(top);
    auto* split = new QSplitter(Qt::Horizontal, page);
    split->setObjectName("DataSplitter");
    split->setChildrenCollapsible(false);
    dataSplitter_ = split;
    // The scheme with an empty space under its rows.
    schemePanel_ = new QWidget(split);
    schemePanel_->setObjectName("SchemePanel");
    // Sizes are scaled by scale_, so the 339 px minimum grows with it.
    schemePanel_->setMinimumWidth(static_cast<int>(339 * scale_));
    auto* sl = new QVBoxLayout(schemePanel_);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    // The scheme grid has one column, 51 px wide.
    auto* grid = Grid("SchemeGrid", {51});
    grid->setAccessibleName("Sample scheme");
    sl->addWidget(grid, 1);
    // The spacer under the grid is sized by AdjustGridSpacer, which runs whenever the grid's model
    // reloads. The panel's events also reach the form's eventFilter.
    gridSpacer_ = new QWidget(schemePanel_);
    gridSpacer_->setObjectName("GridSpacer");
    sl->addWidget(gridSpacer_);
    schemePanel_->installEventFilter(this);
    connect(grid->Model(), &GridModel::Reloaded, this, [this] { AdjustGridSpacer(); });
    split->addWidget(schemePanel_);
    auto* panel = new QWidget(split);
    panel->setObjectName("DataPanel");
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(NotedPlotArea(dataPlot_, "DataPlot", dataNote_, panel));
    split->addWidget(panel);
    // Starts at 339 and 440 px scaled. With stretch factors of 0 and 1, a wider window widens only
    // the plot side.
    split->setSizes({static_cast<int>(339 * scale_), static_cast<int>(440 * scale_)});
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    // The splitter snaps when the user lets go of it.
    split->handle(1)->installEventFilter(this);
    l->addWidget(split, 1);
    return page;
}

// A group with the Zero switch and the averaging window, then the page's warning panel. The
// closing stretch keeps both at the left. The Crop and Bound pages follow the same shape.
QWidget* TMainForm::BuildZeroPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Zero", page);
    auto* gl = Column(g);
    gl->addWidget(Check("ZeroCheck", "Zero"));
    auto* r = new QHBoxLayout();
    r->addWidget(Labelled("Average from", Edit("StartZeroBox", "Average from")));
    r->addWidget(Labelled("to", Edit("StopZeroBox", "to")));
    gl->addLayout(r);
    l->addWidget(g);
    l->addWidget(WarningPanel(PageZero, "ZeroWarningPanel", "ZeroWarningLabel"));
    l->addStretch();
    return page;
}

QWidget* TMainForm::BuildCropPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Crop", page);
    auto* gl = Column(g);
    gl->addWidget(Check("CropCheck", "Crop"));
    auto* r = new QHBoxLayout();
    r->addWidget(Labelled("Start time", Edit("StartCropBox", "Start time")));
    r->addWidget(Labelled("Stop time", Edit("StopCropBox", "Stop time")));
    gl->addLayout(r);
    l->addWidget(g);
    l->addWidget(WarningPanel(PageCrop, "CropWarningPanel", "CropWarningLabel"));
    l->addStretch();
    return page;
}

// Two groups share the row. The first has the Align switch and the injection time window. The
// second shows the chosen curve with arrows, the injection time with its own arrows, and the Auto
// and Single options.
QWidget* TMainForm::BuildAlignPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Align", page);
    auto* gl = Column(g);
    gl->addWidget(Check("AlignCheck", "Align"));
    auto* r = new QHBoxLayout();
    r->addWidget(Labelled("Min inj time", Edit("StartAlignBox", "Min inj time")));
    r->addWidget(Labelled("Max inj time", Edit("StopAlignBox", "Max inj time")));
    gl->addLayout(r);
    l->addWidget(g);

    auto* inj = Group("Set injection time", page);
    inj->setObjectName("InjTimeGroup");
    auto* il = new QHBoxLayout(inj);
    il->setContentsMargins(6, 2, 6, 2);
    auto* label = new QLabel(inj);
    // A minimum width keeps the curve number's label from jumping as its text grows. The number
    // sits right-aligned against the arrows.
    label->setMinimumWidth(static_cast<int>(28 * scale_));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setAccessibleName("Curve");
    // The label's updater copies AlignLabel from the settings, so the label always shows the
    // model's text.
    Register("AlignLabel", label, [this, label] { label->setText(Q(ws_.settings.AlignLabel)); });
    il->addWidget(new QLabel("Curve", inj));
    il->addWidget(label);
    QWidget* upDown = Arrows(
        "AlignUpDown", false,
        [this](int d) { UserApply("AlignUpDown", std::to_string(ws_.settings.AlignUpDown + d)); },
        inj);
    Register("AlignUpDown", upDown, {});
    il->addWidget(upDown);
    il->addWidget(Labelled("Inj time", Edit("InjTimeBox", "Inj time")));
    QWidget* arrows = Arrows(
        "InjTimeUpDown", true, [this](int d) { UserApply("InjTimeUpDown", d > 0 ? "1" : "-1"); },
        inj);
    Register("InjTimeUpDown", arrows, {});
    il->addWidget(arrows);
    il->addWidget(Check("AutoCheck", "Auto"));
    il->addWidget(Check("SingleCheck", "Single"));
    l->addWidget(inj);
    l->addWidget(WarningPanel(PageAlign, "AlignWarningPanel", "AlignWarningLabel"));
    l->addStretch();
    return page;
}

// The reference group offers None or flow cells 1 to 4. The Subtract group offers Curve or Jump.
// After them come the injection end box and the warning panel.
QWidget* TMainForm::BuildRefPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Reference flow cell", page);
    g->setObjectName("RefGroup");
    auto* gl = new QHBoxLayout(g);
    gl->setContentsMargins(6, 2, 6, 2);
    // The QButtonGroup makes the five radio buttons exclusive within the group.
    auto* ref = new QButtonGroup(g);
    for (const char* n :
         {"RefNoneButton", "Ref1Button", "Ref2Button", "Ref3Button", "Ref4Button"}) {
        // Every caption except None is the character at index 3 of the name: "Ref1Button"[3] is
        // '1'.
        const QString caption = std::string(n) == "RefNoneButton" ? "None" : QString(n[3]);
        QAbstractButton* b = Radio(n, caption);
        ref->addButton(b);
        gl->addWidget(b);
    }
    l->addWidget(g);
    auto* sub = Group("Subtract", page);
    auto* sl = new QHBoxLayout(sub);
    sl->setContentsMargins(6, 2, 6, 2);
    auto* subGroup = new QButtonGroup(sub);
    for (auto [n, c] : {std::pair{"CurveRefButton", "Curve"}, std::pair{"JumpRefButton", "Jump"}}) {
        QAbstractButton* b = Radio(n, c);
        subGroup->addButton(b);
        sl->addWidget(b);
    }
    l->addWidget(sub);
    l->addWidget(Labelled("Inj end", Edit("StopRefBox", "Inj end")));
    l->addWidget(WarningPanel(PageRef, "RefWarningPanel", "RefWarningLabel"));
    l->addStretch();
    // The group's caption follows spot mode.
    refGroupBox_ = g;
    return page;
}

// The left column holds the correction choice, the standards file, the averaging window, the
// injection end and the warning. The standard graph takes the rest of the width.
QWidget* TMainForm::BuildDmsoPage() {
    auto* page = new QWidget(this);
    auto* l = new QHBoxLayout(page);
    l->setContentsMargins(6, 4, 6, 4);
    auto* left = new QVBoxLayout();
    auto* g = Group("DMSO correction", page);
    g->setObjectName("DMSOGroup");
    g->setAccessibleDescription("DMSOGroup");
    auto* gl = Column(g);
    auto* buttons = new QButtonGroup(g);
    const char* items[4] = {"None", "Linear fit", "Second order polynomial", "File"};
    std::vector<QRadioButton*> radios;
    // The four radio buttons get ids 0 to 3 in the order of items. A click sends that id as the
    // new DMSOGroup value.
    for (int i = 0; i < 4; ++i) {
        auto* r = new QRadioButton(items[i], g);
        r->setObjectName(QString("DMSOGroup%1").arg(i));
        r->setAccessibleName(items[i]);
        r->setAccessibleDescription("DMSOGroup");
        buttons->addButton(r, i);
        gl->addWidget(r);
        radios.push_back(r);
        connect(r, &QRadioButton::clicked, this,
                [this, i] { UserApply("DMSOGroup", std::to_string(i)); });
    }
    // The updater checks the button for the model's value only if it is in range and not already
    // checked. Any other value leaves the buttons as they are. setChecked does not emit clicked,
    // so this does not loop back through UserApply.
    controls_["DMSOGroup"] = {g, [this, radios] {
                                  const int v = ws_.settings.DMSOGroup;
                                  if (v >= 0 && v < 4 &&
                                      !radios[static_cast<size_t>(v)]->isChecked())
                                      radios[static_cast<size_t>(v)]->setChecked(true);
                              }};
    auto* file = new QHBoxLayout();
    file->addWidget(Edit("DMSOFileBox", "Standards file", 140));
    auto* dots = new QPushButton("...", g);
    dots->setObjectName("DMSOFileButton");
    dots->setAccessibleName("Choose standards file");
    dots->setAccessibleDescription("DMSOFileButton");
    dots->setFixedWidth(28);
    connect(dots, &QPushButton::clicked, this, [this] {
        Guard([&] {
            // The standards file is chosen inside Guard, with a ChangeScope on the pipeline that
            // lasts the whole choice.
            ChangeScope scope(pipeline_);
            solventPage_->DMSOFileButtonClick();
        });
    });
    file->addWidget(dots);
    gl->addLayout(file);
    left->addWidget(g);
    auto* times = new QHBoxLayout();
    times->addWidget(Labelled("Average from", Edit("StartDMSOBox", "Average from")));
    times->addWidget(Labelled("to", Edit("StopDMSOBox", "to")));
    left->addLayout(times);
    left->addWidget(Labelled("Inj end", Edit("InjEndBox", "Inj end")));
    left->addWidget(WarningPanel(PageDmso, "DmsoWarningPanel", "DmsoWarningLabel"));
    left->addStretch();
    l->addLayout(left);
    standardGraph_ = new StandardGraphView(this, page);
    l->addWidget(standardGraph_, 1);
    return page;
}

// The blank mode radios are followed by Remove and Add, which act on the curve chosen in the input
// plot. The warning panel takes the spare width.
QWidget* TMainForm::BuildBlankPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Blanks", page);
    auto* gl = new QHBoxLayout(g);
    gl->setContentsMargins(6, 2, 6, 2);
    auto* bg = new QButtonGroup(g);
    for (auto [n, c] :
         {std::pair{"BlankNoneButton", "None"}, std::pair{"BlankClosestButton", "Closest"},
          std::pair{"BlankAverageButton", "Average"}}) {
        QAbstractButton* b = Radio(n, c);
        bg->addButton(b);
        gl->addWidget(b);
    }
    l->addWidget(g);
    auto* actions = new QVBoxLayout();
    for (auto [n, c] : {std::pair{"RemoveButton", "Remove"}, std::pair{"AddButton", "Add"}}) {
        auto* b = new QPushButton(c, page);
        b->setObjectName(n);
        b->setAccessibleName(c);
        b->setAccessibleDescription(n);
        b->setToolTip(std::string(n) == "RemoveButton" ? "Leave the double-clicked blank out"
                                                       : "Take the double-clicked blank back");
        const bool remove = std::string(n) == "RemoveButton";
        connect(b, &QPushButton::clicked, this, [this, remove] {
            Guard([&] {
                ChangeScope scope(pipeline_);
                // Uses the curve the input plot has chosen, and -1 when none is chosen. Once
                // Remove or Add reports a change, the input plot's choice is cleared so that all
                // curves show again.
                const int sel = inputPlot_->GetCurve();
                const bool changed =
                    remove ? RemoveButtonClick(pipeline_, sel) : AddButtonClick(pipeline_, sel);
                if (changed) inputPlot_->SetCurve(-1);
            });
        });
        actions->addWidget(b);
    }
    l->addLayout(actions);
    l->addWidget(WarningPanel(PageBlank, "BlankWarningPanel", "BlankWarningLabel"), 1);
    l->addStretch();
    return page;
}

QWidget* TMainForm::BuildCompoundPage() {
    auto* page = new QWidget(this);
    auto* l = new QHBoxLayout(page);
    l->setContentsMargins(6, 4, 6, 4);
    auto* left = new QVBoxLayout();
    auto* scale = new QHBoxLayout();
    scale->addWidget(Check("ScaleCheck", "Multiply by"));
    scale->addWidget(Edit("ScaleBox", "Multiply by", 60));
    scale->addStretch();
    left->addLayout(scale);
    left->addWidget(Check("DivideMWCheck", "Divide by MW"));
    auto* count = new QHBoxLayout();
    count->addWidget(Labelled("Analytes", Edit("NumCompoundBox", "Analytes", 40)));
    // The analyte count never steps below 1: from 1, the down arrow sends max(1, 0), which is 1.
    QWidget* ud = Arrows(
        "CompoundUpDown", false,
        [this](int d) {
            UserApply("CompoundUpDown",
                      std::to_string(std::max(1, ws_.settings.CompoundUpDown + d)));
        },
        page);
    Register("CompoundUpDown", ud, {});
    count->addWidget(ud);
    count->addStretch();
    left->addLayout(count);

    // Builds a heading button that cycles through a number of colour states. The updater reads the
    // control's value, where atoi gives 0 for text that is not a number. It draws the matching
    // icon and keeps the value in the "state" property. A click sends the next state modulo
    // states: with 3, the cycle is 0, 1, 2, 0, and with 2 it is 0, 1, 0.
    auto colourButton = [&](const char* name, const QString& tip, int states) {
        auto* b = new QPushButton(page);
        b->setToolTip(tip);
        b->setAccessibleName(tip);
        b->setIconSize(QSize(16, 11));
        b->setFocusPolicy(Qt::NoFocus);
        const std::string n = name;
        Register(n, b, [this, n, b] {
            const int v = std::atoi(ControlValue(ws_, *FindControl(n)).c_str());
            b->setIcon(ColourButtonPicture(v));
            b->setProperty("state", v);
        });
        connect(b, &QPushButton::clicked, this, [this, n, b, states] {
            const int v = b->property("state").toInt();
            UserApply(n, std::to_string((v + 1) % states));
        });
        return b;
    };
    left->addWidget(new QLabel("Analytes", page));
    auto* compounds = Grid("CompoundGrid", {30, 100, 70, 23});
    compounds->setAccessibleName("Analytes");
    // The button sits in the heading of column 3, the 23 px column.
    compounds->SetHeadingWidget(3, colourButton("AnalyteColorButton", "Analyte colours", 3));
    left->addWidget(compounds, 1);
    left->addWidget(new QLabel("Ligands", page));
    auto* ligands = Grid("LigandGrid", {35, 150, 23});
    ligands->setAccessibleName("Ligands");
    ligands->SetHeadingWidget(2, colourButton("LigandColorButton", "Ligand colours", 2));
    // The ligand grid is capped at five 22 px rows scaled, plus 4: 114 px at a scale of 1.
    ligands->setMaximumHeight(static_cast<int>(5 * 22 * scale_ + 4));
    left->addWidget(ligands);
    l->addLayout(left);
    auto* right = new QVBoxLayout();
    right->addWidget(new QLabel("Analyte of each injection", page));
    // The right column holds the one-column grid that maps each injection to its analyte. It takes
    // the page's spare width.
    auto* mw = Grid("MWGrid", {45});
    mw->setAccessibleName("Analyte map");
    right->addWidget(mw, 1);
    l->addLayout(right, 1);
    return page;
}

QWidget* TMainForm::BuildBoundPage() {
    auto* page = new QWidget(this);
    auto* l = Row(page);
    auto* g = Group("Bound", page);
    auto* gl = Column(g);
    gl->addWidget(Check("BoundCheck", "Calc"));
    auto* r = new QHBoxLayout();
    r->addWidget(Labelled("Average from", Edit("StartBoundBox", "Average from")));
    r->addWidget(Labelled("to", Edit("StopBoundBox", "to")));
    gl->addLayout(r);
    l->addWidget(g);
    l->addWidget(WarningPanel(PageBound, "BoundWarningPanel", "BoundWarningLabel"), 1);
    l->addStretch();
    return page;
}

// Above the body is a flow-cell tab bar. The left side holds the fit switches, the affinity grid,
// the percent-bound inputs and the warning. The fit plot takes the rest of the width.
QWidget* TMainForm::BuildFitPage() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(4, 4, 4, 4);
    fitFcTab_ = new QTabBar(page);
    fitFcTab_->setAccessibleName("Flow cell");
    for (int i = 1; i <= 4; ++i)
        fitFcTab_->addTab(QString("Fc %1").arg(i));
    // The settings number flow cells from 1 and the tabs from 0: FitFcTab 3 shows tab index 2, and
    // a click on index 2 sends "3".
    Register("FitFcTab", fitFcTab_,
             [this] { fitFcTab_->setCurrentIndex(ws_.settings.FitFcTab - 1); });
    connect(fitFcTab_, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0) UserApply("FitFcTab", std::to_string(i + 1));
    });
    l->addWidget(fitFcTab_);
    auto* body = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    auto* controls = new QHBoxLayout();
    controls->addWidget(Check("FitCheck", "Fit"));
    controls->addWidget(Labelled("Rmax", Edit("Rmax1Box", "Rmax", 110)));
    controls->addWidget(Check("FloatCheck", "Fit"));
    controls->addWidget(Check("IndependentCheck", "Allow local"));
    controls->addStretch();
    left->addLayout(controls);
    // The grid has seven columns. Its width follows their widths and only one cell can be
    // selected.
    auto* km = Grid("KmGrid", {100, 20, 100, 100, 100, 20, 20});
    km->setAccessibleName("Affinity results");
    km->SetWidthFollowsColumns(true);
    km->setSelectionMode(QAbstractItemView::SingleSelection);
    // KmGridSelectCell: only the Rmax column's cells take the selection.
    km->Model()->SetSelectable([this](int col, int row) {
        // Row 0 is the heading row, so it is never selectable. Which column is Rmax is decided by
        // KmGridColumn from the settings, not by a fixed index.
        return row > 0 && KmGridColumn(ws_.settings, col) == ResultColumn::Rmax;
    });
    // A KD cell's tool tip gives the constant's 95 % interval.
    km->Model()->SetToolTip([this](int col, int row) {
        AffinityTableRow r;
        // Gives no tip for the heading row, for columns other than KD, for rows that map to no
        // affinity row, and for analytes outside 1 to the number of results. Analytes are numbered
        // from 1, so analyte 2 reads cell.analytes[1].
        if (row < 1 || KmGridColumn(ws_.settings, col) != ResultColumn::Kd ||
            !AffinityRowOf(ws_.settings.KmGrid, row, r))
            return std::string();
        const FlowCellAffinity cell = AffinityResults(ws_, ws_.settings.FitFcTab);
        if (r.analyte < 1 || static_cast<size_t>(r.analyte) > cell.analytes.size())
            return std::string();
        return KdIntervalTip(cell.analytes[static_cast<size_t>(r.analyte - 1)], r.site2);
    });
    connect(km, &QTableView::pressed, this, [this](const QModelIndex& i) {
        // KmGridMouseDown: the tick columns toggle at the click.
        if (!i.isValid() || i.row() < 1) return;
        if (KmGridColumn(ws_.settings, i.column()) == ResultColumn::Rmax) return;
        // Only the two-site, local and fit columns toggle. A cell holding "*" is sent "", any
        // other text is sent "*", and a "#" cell is left as it is.
        const std::string text = ws_.settings.KmGrid.Cell(i.column(), i.row());
        const ResultColumn role = KmGridColumn(ws_.settings, i.column());
        if (role != ResultColumn::TwoSite && role != ResultColumn::Local &&
            role != ResultColumn::Fit)
            return;
        if (text == "#") return;
        UserApply(CellName(ws_, "KmGrid", i.column(), i.row()), text == "*" ? "" : "*");
    });
    left->addWidget(km, 1);
    auto* calc = new QWidget(page);
    calc->setObjectName("CalcBoundPanel");
    auto* cl = new QHBoxLayout(calc);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(Check("CalcBoundCheck", "Calc % Bound"));
    // The drug and protein boxes share one container, kept as a member so that they can be handled
    // together.
    calcBoundWidgets_ = new QWidget(calc);
    auto* dl = new QHBoxLayout(calcBoundWidgets_);
    dl->setContentsMargins(0, 0, 0, 0);
    dl->addWidget(Labelled("Drug conc", Edit("DrugBox", "Drug conc", 60)));
    dl->addWidget(Labelled("Prot. conc", Edit("ProteinBox", "Prot. conc", 60)));
    cl->addWidget(calcBoundWidgets_);
    cl->addStretch();
    left->addWidget(calc);
    left->addWidget(WarningPanel(PageFit, "FitWarningPanel", "FitWarningLabel"));
    body->addLayout(left, 0);
    auto* panel = new QWidget(page);
    panel->setObjectName("FitPlotPanel");
    auto* pl = new QVBoxLayout(panel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(NotedPlotArea(fitPlot_, "FitPlot", fitNote_, panel));
    body->addWidget(panel, 1);
    l->addLayout(body, 1);
    return page;
}

// The injection end sits above three tabs: off-rate, kinetics and map. Beside them is a stack of
// plots. Tab index and stack index must match, because changing the tab sets the stack to the same
// index.
QWidget* TMainForm::BuildOffratePage() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(4, 4, 4, 4);
    offFcTab_ = new QTabBar(page);
    offFcTab_->setAccessibleName("Flow cell");
    for (int i = 1; i <= 4; ++i)
        offFcTab_->addTab(QString("Fc %1").arg(i));
    Register("OffFcTab", offFcTab_,
             [this] { offFcTab_->setCurrentIndex(ws_.settings.OffFcTab - 1); });
    connect(offFcTab_, &QTabBar::currentChanged, this, [this](int i) {
        if (i >= 0) UserApply("OffFcTab", std::to_string(i + 1));
    });
    l->addWidget(offFcTab_);
    auto* body = new QHBoxLayout();
    auto* left = new QVBoxLayout();
    // The injection end both fits read: above their tabs, so that each tab
    // shows the value its fit takes.
    auto* end = new QHBoxLayout();
    end->setContentsMargins(4, 0, 4, 0);
    end->addWidget(Labelled("Inj end", Edit("StartOffBox", "Inj end", 70)));
    end->addStretch();
    left->addLayout(end);
    // The off-rate table and, beside it, the kinetics.
    offrateTabs_ = new FrontTabs(page);
    offrateTabs_->setObjectName("OffrateTabs");
    auto* offTab = new QWidget(offrateTabs_);
    offTab->setObjectName("OffrateTab");
    auto* ol = new QVBoxLayout(offTab);
    ol->setContentsMargins(4, 4, 4, 4);
    auto* panel = new QWidget(offTab);
    panel->setObjectName("NoOffWarnPanel");
    // The panel with the "Fit off phase" switch is kept as a member.
    noOffWarnPanel_ = panel;
    auto* nl = new QHBoxLayout(panel);
    nl->setContentsMargins(0, 0, 0, 0);
    nl->addWidget(Check("OffCheck", "Fit off phase"));
    nl->addStretch();
    ol->addWidget(panel);
    auto* grid = Grid("OffrateGrid", {90, 110, 70});
    grid->setAccessibleName("Off-rate results");
    grid->SetWidthFollowsColumns(true);
    ol->addWidget(grid, 1);
    offrateTabs_->addTab(offTab, "Off-rate");
    offrateTabs_->addTab(BuildKineticsTab(offrateTabs_), "Kinetics");
    left->addWidget(offrateTabs_, 1);
    left->addWidget(WarningPanel(PageOffrate, "OffWarnPanel", "OffWarnLabel"));
    body->addLayout(left, 0);
    offPlotStack_ = new QStackedWidget(page);
    // The map's plot goes into the stack beside the other two.
    offrateTabs_->addTab(BuildMapTab(offrateTabs_), "Map");
    auto* plotPanel = new QWidget(offPlotStack_);
    plotPanel->setObjectName("OffPlotPanel");
    auto* pl = new QVBoxLayout(plotPanel);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(NotedPlotArea(offPlot_, "OffratePlot", offNote_, plotPanel));
    offPlotStack_->addWidget(plotPanel);
    offPlotStack_->addWidget(
        NotedPlotArea(BuildKineticsPlots(offPlotStack_), "KineticsPlot", kinNote_, offPlotStack_));
    offPlotStack_->addWidget(NotedPlotArea(mapPlot_, "KinMapPlot", mapNote_, offPlotStack_));
    connect(offrateTabs_, &QTabWidget::currentChanged, this, [this](int i) {
        // updateGeometry makes the layout ask FrontTabs for its new width. The plot stack follows
        // the tab, and the notes are recomputed because a different plot is now in front.
        offrateTabs_->updateGeometry();
        offPlotStack_->setCurrentIndex(i);
        UpdatePlotNotes();
    });
    body->addWidget(offPlotStack_, 1);
    l->addLayout(body, 1);
    return page;
}

// The result page is one result panel filling the page with no margins.
QWidget* TMainForm::BuildResultPage() {
    auto* page = new QWidget(this);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    resultPanel_ = new ResultPanelWidget(this, page);
    resultPanel_->setObjectName("ResultPanel");
    resultPanel_->setAccessibleName("Result plots");
    l->addWidget(resultPanel_);
    return page;
}

// ---------------------------------------------------------------------------
// Plot areas that say why they are empty

namespace {

// Whether a plot draws at least one curve.
bool ShowsCurves(const TPlot* plot) {
    // An empty plot, or one whose curves are all hidden or have no points, counts as showing
    // nothing.
    for (int c = 0; c < plot->CurveCount(); ++c)
        if (plot->IsVisible(c) && plot->CurvePoints(c) > 0) return true;
    return false;
}

// A two-plot page's stage and whether its switch is on.
bool TwoPlotStage(const Settings& s, Page page, int& stage, bool& on) {
    // Fills stage and on only for the seven pages that show an input and an output plot, and
    // returns true for them. Any other page returns false and leaves both outputs untouched.
    switch (page) {
    case PageZero: stage = StageZero, on = s.ZeroCheck; return true;
    case PageCrop: stage = StageCrop, on = s.CropCheck; return true;
    case PageAlign: stage = StageAlign, on = s.AlignCheck; return true;
    case PageRef: stage = StageRef, on = s.RefOn(); return true;
    case PageDmso: stage = StageDmso, on = s.DmsoOn(); return true;
    case PageBlank: stage = StageBlank, on = s.BlankOn(); return true;
    case PageBound: stage = StageBound, on = s.BoundCheck; return true;
    default: return false;
    }
}

} // namespace

// Wraps a plot in a two-page stack: page 0 is the plot and page 1 is the warning note. It fills
// note.text and note.stack, and ShowPlotNote relies on these two indices. The content is
// reparented into the stack.
QStackedWidget* TMainForm::NotedPlotArea(QWidget* content, const QString& name, PlotNote& note,
                                         QWidget* parent) {
    auto* stack = new QStackedWidget(parent);
    stack->setObjectName(name + "Area");
    content->setParent(stack);
    stack->addWidget(content);
    // The page's warning look: a framed panel, its bold red title, the
    // reason under it, high in the area where the plot would be.
    auto* area = new QWidget(stack);
    auto* al = new QVBoxLayout(area);
    auto* frame = new QFrame(area);
    frame->setObjectName(name + "Note");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setAccessibleName("Warning");
    auto* fl = new QVBoxLayout(frame);
    fl->setContentsMargins(10, 6, 10, 8);
    auto* title = new QLabel("Warning", frame);
    title->setStyleSheet("color: red; font-weight: bold;");
    note.text = new QLabel(frame);
    note.text->setObjectName(name + "NoteLabel");
    note.text->setWordWrap(true);
    note.text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    fl->addWidget(title);
    fl->addWidget(note.text);
    // Centred, two thirds of the width: the label wraps within it.
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(frame, 4);
    row->addStretch(1);
    // The stretches of 1 above and 3 below place the note a quarter of the way down the free
    // height.
    al->addStretch(1);
    al->addLayout(row);
    al->addStretch(3);
    stack->addWidget(area);
    note.stack = stack;
    return stack;
}

void TMainForm::ShowPlotNote(PlotNote& note, const std::string& reason) {
    // A note whose stack is not set yet is ignored. An empty reason shows the plot and leaves the
    // old text in place. The text is set only when it differs.
    if (!note.stack) return;
    if (!reason.empty() && note.text->text() != Q(reason)) note.text->setText(Q(reason));
    note.stack->setCurrentIndex(reason.empty() ? 0 : 1);
}

// Why a plot of a page shows nothing, or "" while it shows curves: the
// page's own warning when the core gave one, else the stage's switch.
std::string TMainForm::PlotNoteReason(Page page, int stage, const TPlot* plot, bool stageOn) const {
    // The order of checks decides the reason. First, no data gives a loading message. Next, a
    // switched-on stage with a drawn curve gives "". Then the page's visible warning is used,
    // unless it is only the moved-window note. Then an off switch gives its hint. Anything else is
    // "No curves to show".
    const Settings& s = ws_.settings;
    if (!ws_.loaded)
        return ws_.methodDataNotLoaded ? "The method names a data file; tick 'Load associated "
                                         "data' to open it with the method"
                                       : "No data loaded";
    if (stageOn && ShowsCurves(plot)) return {};
    // A note that a window was moved does not say why nothing is shown.
    const corvella::WarningPanel& w = ws_.warnings[static_cast<size_t>(page)];
    // Stages outside 0 to kStageCount give no window note.
    std::string windowNote = stage >= 0 && stage < kStageCount
                                 ? ws_.placedWindows[static_cast<size_t>(stage)].note
                                 : std::string();
    if (page == PageOffrate)
        windowNote = s.flowCellFit[static_cast<size_t>(std::clamp(s.OffFcTab, 1, 4))].offStartNote;
    if (w.visible && !w.text.empty() && w.text != windowNote) return w.text;
    if (!stageOn) {
        switch (page) {
        case PageZero: return "Zero is off. Tick \"Zero\" to zero the curves";
        case PageCrop: return "Crop is off. Tick \"Crop\" to crop the curves";
        case PageAlign: return "Align is off. Tick \"Align\" to align the injections";
        case PageRef:
            return "No reference chosen. Choose one under \"" + ws_.labels.referenceCaption + "\"";
        case PageDmso:
            return "DMSO correction is off. Choose a correction under \"DMSO correction\"";
        case PageBlank:
            return "Blank subtraction is off. Choose \"Closest\" or \"Average\" under \"Blanks\"";
        case PageBound: return "Amount bound not calculated. Tick \"Calc\"";
        // For the fit page, the switch passed in is BoundCheck, so its hint points to the Bound
        // page.
        case PageFit: return "Amount bound not calculated. See Bound page";
        case PageOffrate: return "Kinetics not fitted. Tick \"Fit kinetics\"";
        default: break;
        }
    }
    return "No curves to show";
}

// Chooses the note for each plot on the active page and remembers the reason now in view. If the
// page's warning panel says the same thing, the panel is hidden.
void TMainForm::UpdatePlotNotes() {
    if (!dataNote_.stack) return; // the pages are not built yet
    const Settings& s = ws_.settings;
    const Page page = ws_.activePage;
    std::string shown; // the reason now in view
    auto note = [&](PlotNote& n, const std::string& reason) {
        ShowPlotNote(n, reason);
        // shown keeps the first non-empty reason given.
        if (shown.empty()) shown = reason;
    };
    int stage = -1;
    bool on = false;
    if (page == PageData) {
        note(dataNote_, PlotNoteReason(page, StageRaw, dataPlot_, true));
    } else if (TwoPlotStage(s, page, stage, on)) {
        // Without data the input plot's area says why, across both plots.
        const bool data = ws_.loaded;
        // Without data, only the input area carries the reason, and the output panel is hidden.
        ShowPlotNote(inputNote_, data ? std::string() : PlotNoteReason(page, stage, inputPlot_, true));
        // Acts only when the output panel's visibility differs from what the data calls for. On
        // reshowing, the splitter's width without the handle is split evenly: 601 becomes 300 and
        // 301.
        if (toPanel_->isHidden() == data) {
            toPanel_->setVisible(data);
            const int width = plotSplitter_->width() - plotSplitter_->handleWidth();
            if (data && width > 0) plotSplitter_->setSizes({width / 2, width - width / 2});
        }
        note(outputNote_, data ? PlotNoteReason(page, stage, outputPlot_, on) : std::string());
        // The output note was empty, so the reason in view is the input area's.
        if (!data) shown = PlotNoteReason(page, stage, inputPlot_, true);
    } else if (page == PageFit) {
        note(fitNote_, PlotNoteReason(page, StageFit, fitPlot_, s.BoundCheck));
    } else if (page == PageOffrate) {
        // All three off-rate notes are set whichever is in front. shown is the one at the stack's
        // current index.
        const int fc = std::clamp(s.OffFcTab, 1, 4);
        const std::string off = PlotNoteReason(page, StageOffrate, offPlot_, true);
        const std::string kin =
            PlotNoteReason(page, StageOffrate, kinPlot_, s.flowCellFit[static_cast<size_t>(fc)].kinFit);
        // The map shows every flow cell that fits kinetics, whichever is chosen.
        std::string map;
        // The map gives its own reasons in order: no data, no flow cell fitting kinetics, then
        // fits without any points. Otherwise map stays "" and the map plot shows.
        if (!ws_.loaded)
            map = PlotNoteReason(page, StageOffrate, mapPlot_, true);
        else if (!KineticMapShown(ws_))
            map = "Kinetics not fitted. Tick \"Fit kinetics\" on a flow cell";
        else if (mapPlot_->Points().empty())
            map = "No kinetic fit to show: no fit converged with positive rate constants";
        ShowPlotNote(offNote_, off);
        ShowPlotNote(kinNote_, kin);
        ShowPlotNote(mapNote_, map);
        const int front = offPlotStack_->currentIndex();
        shown = front == 0 ? off : front == 1 ? kin : map;
    }
    // The page's own panel does not say it a second time.
    if (QFrame* panel = warningPanels_[static_cast<size_t>(page)];
        panel && !shown.empty() && ws_.warnings[static_cast<size_t>(page)].text == shown)
        panel->setVisible(false);
}

} // namespace corvella
