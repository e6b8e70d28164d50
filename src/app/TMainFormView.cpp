// What the main window shows: page changes, the per-page views of the
// plots, the plot events and popup menu, the load sequence, the timers and
// the observer calls.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QResizeEvent>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>
#include <cmath>

#include "GridView.h"
#include "LoadDialog.h"
#include "MessageBoxes.h"
#include "StandardGraphView.h"
#include "TMainForm.h"
#include "TProgForm.h"
#include "WindowGeometry.h"
#include "data/Numbers.h"
#include "data/RecentLists.h"
#include "files/DataExport.h"
#include "files/KineticMap.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "pipeline/BlankScaleBound.h"
#include "pipeline/ChangeScope.h"
#include "pipeline/FitStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Result.h"
#include "pipeline/Results.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"
#include "workspace/Controls.h"

#ifdef CORVELLA_HAVE_HELP
#include "HelpWindow.h"
#endif

namespace corvella {

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}
std::string S(const QString& s) {
    return s.toStdString();
}

// Output plot titles of the two-plot pages.
const char* OutputTitle(int stage) {
    switch (stage) {
    case StageZero:
        return "Zeroed";
    case StageCrop:
        return "Cropped";
    case StageAlign:
        return "Aligned";
    case StageRef:
        return "Referenced";
    case StageDmso:
        return "Corrected";
    case StageBlank:
        return "Blanked";
    case StageBound:
        return "Bound";
    // Stages with no two-plot page get an empty title.
    default:
        return "";
    }
}

// These are the pages with an input plot above an output plot. LayoutForPage shows the plot
// splitter only for them, and every other page hides it.
bool TwoPlotPageOf(Page p) {
    switch (p) {
    case PageZero:
    case PageCrop:
    case PageAlign:
    case PageRef:
    case PageDmso:
    case PageBlank:
    case PageBound:
        return true;
    default:
        return false;
    }
}

// Builds one flag word per curve, read from the set itself. BindPlot uses this when the caller
// passes no flag array of its own.
std::vector<int> FlagsOf(const CurveSet& set) {
    std::vector<int> f(static_cast<size_t>(set.Count()));
    for (int c = 0; c < set.Count(); ++c)
        f[static_cast<size_t>(c)] = set.Flags(c);
    return f;
}

// The old entries go first, so binding a plot again never doubles its legend. The curve names come
// from the same legend record.
void SetLegend(TPlot* plot, const PlotLegend& legend) {
    plot->ClearLegend();
    for (const ResultLegendEntry& e : legend.entries)
        plot->AddLegend(e.text, e.curve, e.colour, e.marker);
    plot->SetCurveNames(legend.labels);
}

// Warning and Exclamation share the warning box, and any value not listed here gets a box with no
// icon.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Warning:
    case MessageIcon::Exclamation:
        return QMessageBox::Warning;
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::Question:
        return QMessageBox::Question;
    default:
        return QMessageBox::NoIcon;
    }
}

} // namespace

// The base class takes the new size first, so LayoutResultPlots reads the panel's new width and
// height.
void ResultPanelWidget::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    form_->LayoutResultPlots();
}

// ---------------------------------------------------------------------------
// Page changes

void TMainForm::SetPage(Page page) {
    // Only the page control is moved here. When the model and the control already stand on the
    // page, there is nothing to do.
    if (page == ws_.activePage && pageControl_->currentIndex() == page) return;
    pageControl_->setCurrentIndex(page);
}

void TMainForm::PageControlChanging() {
    // Every fixed plot loses its transient marks, but only the visible ones are blanked; OnIdle
    // later unblanks whatever is blanked.
    for (TPlot* p : {dataPlot_, inputPlot_, outputPlot_, fitPlot_, offPlot_}) {
        p->ClearTransient();
        if (p->isVisible()) p->SetBlanked(true);
    }
    // All result plots are blanked and unchosen, and selectedResult_ goes to -1 so that no result
    // counts as chosen.
    for (TPlot* p : resultPlots_) {
        p->SetBlanked(true);
        p->SetSelected(false);
    }
    selectedResult_ = -1;
    // These handlers belong to a single page. BindTwoPlotPage sets the double click again when the
    // Align page shows.
    outputPlot_->OnMouseOver = nullptr;
    outputPlot_->OnDoubleClick = nullptr;
    // The plots come back as soon as the change is through, not at the next
    // tick of the idle timer: no page flashes empty.
    QTimer::singleShot(0, this, &TMainForm::OnIdle);
}

void TMainForm::PageChanged(Page page) {
    // The model changed page (the page control, or undo bringing an edit's
    // page forward): the page control follows, the view when the handler ends.
    if (pageControl_->currentIndex() != page) {
        // syncing_ is saved and put back rather than cleared, so a call nested inside another sync
        // leaves the outer value in force.
        const bool was = syncing_;
        syncing_ = true;
        // Inside a handler (guardDepth_ above zero), the plots are prepared for the change here,
        // before the control moves.
        if (guardDepth_ > 0 && pageControl_->currentIndex() != page) PageControlChanging();
        pageControl_->setCurrentIndex(page);
        syncing_ = was;
    }
    // Outside any handler, an empty Guard is run so that its ending deals with the pending show at
    // once instead of waiting.
    pageShowPending_ = true;
    if (guardDepth_ == 0) Guard([] {});
}

// After a page change, the tool bar and the plots' all-points drawing are brought in line with the
// new page.
void TMainForm::PageControlChange() {
    SyncToolBar();
    ApplyShowPoints();
}

// The fit plot is left out of this loop; ShowFitPage keeps it at all points whatever
// ShowPointsCheck says.
void TMainForm::ApplyShowPoints() {
    const bool all = ws_.settings.ShowPointsCheck;
    for (TPlot* p : {dataPlot_, inputPlot_, outputPlot_, offPlot_}) {
        p->SetAllPoints(all);
        p->update();
    }
    for (TPlot* p : resultPlots_) {
        p->SetAllPoints(all);
        p->update();
    }
}

// Shows or hides the plot splitter, sizes the top part of the main splitter for two-plot pages and
// splits the two plots. A resize also marks the plot split to be redone.
void TMainForm::LayoutForPage(Page page, bool resized) {
    const bool two = TwoPlotPageOf(page);
    plotSplitter_->setVisible(two);
    // This is set even on a one-plot page, so the split is redone the next time two plots show.
    if (resized) plotSplitPending_ = true;
    if (!two) return;
    const int total = mainSplitter_->height();
    const int bar = pageControl_->tabBar()->sizeHint().height();
    // The top part is 120 scaled pixels plus the tab bar, less 22 scaled pixels. At scale 1 with a
    // 30-pixel bar, that is 120 + 30 - 22 = 128.
    int top = static_cast<int>(120 * scale_) + bar - static_cast<int>(22 * scale_);
    // The DMSO page instead takes half the splitter's height, less the handle, plus 16 scaled
    // pixels.
    if (page == PageDmso)
        top = (total - mainSplitter_->handleWidth()) / 2 + static_cast<int>(16 * scale_);
    // The top part is never less than the page's controls need plus the bar and 8 pixels, and the
    // plots below always keep at least 1 pixel.
    top = std::max(top, pageControl_->currentWidget()->minimumSizeHint().height() + bar + 8);
    mainSplitter_->setSizes({top, std::max(1, total - top)});
    // The two plots share the width equally after a resize of the window;
    // a split the user dragged otherwise stays. A resize while the plots
    // were hidden is made up for when they show again.
    if (resized || plotSplitPending_) {
        // This is the width left for the two plots once the handle is taken off.
        const int width = plotSplitter_->width() - plotSplitter_->handleWidth();
        if (width > 0) {
            // The first time in a run, the split the window file kept.
            const QList<int> saved = ScaledSplit(savedPlotSplit_, 2, width);
            // The saved split is cleared after one use, so every later resize splits the plots
            // equally.
            savedPlotSplit_.clear();
            // An equal split gives the odd pixel to the right plot: a width of 801 becomes 400 and
            // 401.
            plotSplitter_->setSizes(saved.isEmpty() ? QList<int>{width / 2, width - width / 2} : saved);
            plotSplitPending_ = false;
            plotSplitShown_ = true;
        } else {
            // The splitter has no width yet, so the split waits for a later call.
            plotSplitPending_ = true;
        }
    }
}

// Brings the page control to the model's page, lays the page out, binds that page's plots and then
// updates the plot notes.
void TMainForm::ShowActivePage() {
    const Page page = ws_.activePage;
    // Here the control follows the model, so syncing_ is raised around the move as in PageChanged.
    if (pageControl_->currentIndex() != page) {
        const bool was = syncing_;
        syncing_ = true;
        pageControl_->setCurrentIndex(page);
        syncing_ = was;
    }
    LayoutForPage(page);
    switch (page) {
    case PageData:
        ShowDataPage();
        break;
    case PageZero:
        BindTwoPlotPage(StageZero);
        break;
    case PageCrop:
        BindTwoPlotPage(StageCrop);
        break;
    case PageAlign:
        BindTwoPlotPage(StageAlign);
        break;
    case PageRef:
        BindTwoPlotPage(StageRef);
        break;
    case PageDmso:
        ShowDmsoPage();
        break;
    case PageBlank:
        ShowBlankPage();
        break;
    // The Compound page binds no plots here.
    case PageCompound:
        break;
    case PageBound:
        ShowBoundPage();
        break;
    case PageFit:
        ShowFitPage();
        break;
    case PageOffrate:
        ShowOffratePage();
        break;
    case PageResult:
        ShowResultPage();
        break;
    default:
        break;
    }
    // This runs for every page, after that page's plots are bound.
    UpdatePlotNotes();
}

// ---------------------------------------------------------------------------
// Per-page views

void TMainForm::BindPlot(TPlot* plot, int stage, int* flags, TGraphPropData* props,
                         const std::string& title, bool concentration) {
    // The set is null for a stage that has not been computed. Then, or with nothing loaded, the
    // plot is detached and left empty but still titled.
    CurveSet* set = ws_.data.Stage(stage);
    // The record is remembered for each plot, so WriteBack and the properties dialog store changes
    // in the record the plot took its properties from.
    plotProps_[plot] = props;
    // inputStage_ always follows the stage that the input plot shows.
    if (plot == inputPlot_) inputStage_ = stage;
    // The mode first: changing it makes both axes automatic again, which
    // the record may say otherwise.
    plot->SetKdPlot(concentration);
    plot->SetProperties(*props);
    plot->SetTitle(title);
    if (!set || !ws_.loaded) {
        plot->DetachData();
        plot->ClearLegend();
        plot->update();
        return;
    }
    // Given flags, the plot reads the caller's array, which must hold one word for each curve of
    // the set. Without flags, the set's own words are copied just for the legend.
    plot->SetDataPtrs(set, flags);
    std::vector<int> words;
    if (flags)
        words.assign(flags, flags + set->Count());
    else
        words = FlagsOf(*set);
    SetLegend(plot, BuildLegend(ws_, stage, words, concentration));
    plot->update();
}

// The plot is named after the raw stage's own title, or "Data" when there is no raw stage.
void TMainForm::ShowDataPage() {
    const CurveSet* set = ws_.data.Stage(StageRaw);
    BindPlot(dataPlot_, StageRaw, nullptr, &stageProps_[StageRaw], set ? set->title : "Data",
             false);
}

void TMainForm::BindTwoPlotPage(int stage) {
    // The input plot shows the stage before this one, but it uses the properties record of the
    // previous shown stage. That stage is taken as 0 when the call returns a negative value.
    const int w = ws_.data.PreviousStage(stage);
    const int ps = std::max(0, ws_.data.PreviousShownStage(stage));
    inputStage_ = w;
    const CurveSet* in = ws_.data.Stage(w);
    std::string title = in ? in->title : std::string(RunData::DefaultTitle(w));
    BindPlot(inputPlot_, w, nullptr, &stageProps_[static_cast<size_t>(ps)], title, false);
    BindPlot(outputPlot_, stage, nullptr, &stageProps_[static_cast<size_t>(stage)],
             OutputTitle(stage), false);
    // SetCurve(-1) leaves no curve chosen on either plot. The output plot draws lines only and has
    // no curve-change handler.
    inputPlot_->SetCurve(-1);
    outputPlot_->SetCurve(-1);
    outputPlot_->SetShowLines(true);
    outputPlot_->SetShowPoints(false);
    outputPlot_->OnCurveChange = nullptr;
    PlaceTimeLines(stage);
    // On the Align page only, a double click tells the pipeline which curve is closest. With
    // SingleCheck set, the AlignUpDown curve is also chosen.
    if (stage == StageAlign) {
        outputPlot_->OnDoubleClick = [this](PlotModel*, int closest) {
            Guard([&] { pipeline_.AlignCurveDoubleClicked(closest); });
            return true;
        };
        outputPlot_->SetCurve(ws_.settings.SingleCheck ? ws_.settings.AlignUpDown : -1);
    }
}

// Both kinds of line go off first, so a stage that has no time boxes shows none. Box text is read
// with ParseNumber.
void TMainForm::PlaceTimeLines(int stage) {
    TPlot* p = inputPlot_;
    const Settings& s = ws_.settings;
    auto num = [](const std::string& t) { return ParseNumber(t, 0); };
    p->SetTimeLines(false);
    p->SetEndLine(false);
    // With nothing loaded, the lines stay hidden.
    if (!ws_.loaded) return;
    const std::string *start = nullptr, *stop = nullptr, *end = nullptr;
    switch (stage) {
    case StageZero:
        start = &s.StartZeroBox, stop = &s.StopZeroBox;
        break;
    case StageCrop:
        start = &s.StartCropBox, stop = &s.StopCropBox;
        break;
    case StageAlign:
        start = &s.StartAlignBox, stop = &s.StopAlignBox;
        break;
    case StageRef:
        // The Reference page has only an end line, and only when referencing is on in Jump mode.
        if (s.RefOn() && s.subtractMode == SubtractMode::Jump) end = &s.StopRefBox;
        break;
    case StageDmso:
        // The DMSO page has a start and stop pair plus the injection end line.
        start = &s.StartDMSOBox, stop = &s.StopDMSOBox, end = &s.InjEndBox;
        break;
    case StageBound:
        start = &s.StartBoundBox, stop = &s.StopBoundBox;
        break;
    default:
        break;
    }
    // The lines stand where the stage took its window from: a window the
    // user set that lies outside the curves is drawn where it was moved to
    // (the page's warning panel says why).
    const PlacedWindow& placed = ws_.placedWindows[static_cast<size_t>(stage)];
    // Zero and Crop always draw the values that were typed. The other stages draw where the stage
    // placed its window, whenever it was placed.
    const bool usePlaced = placed.placed && stage != StageZero && stage != StageCrop;
    // Every case above sets start and stop together, so stop is not null here.
    if (start) {
        p->SetStartTime(usePlaced ? placed.start : num(*start));
        p->SetStopTime(usePlaced ? placed.stop : num(*stop));
        p->SetTimeLines(true);
    }
    if (end) {
        p->SetEndTime(usePlaced ? placed.injEnd : num(*end));
        p->SetEndLine(true);
    }
    p->update();
}

void TMainForm::ShowDmsoPage() {
    BindTwoPlotPage(StageDmso);
    standardGraph_->update();
}

// BlankPageShow runs inside a ChangeScope. The view it returns names the stage, properties record
// and title that the input plot is bound with again below.
void TMainForm::ShowBlankPage() {
    BlankPageView view;
    {
        ChangeScope scope(pipeline_);
        view = BlankPageShow(pipeline_);
    }
    BindTwoPlotPage(StageBlank);
    // The input plot draws the candidates of the blanks in their own style.
    if (CurveSet* in = ws_.data.Stage(view.inputStage); in && ws_.loaded) {
        // The raw data's blank display flags are grown with zeros to one word per input curve
        // before the plot is given their storage.
        auto& flags = ws_.data.raw.blankDisplayFlag;
        if (flags.size() < static_cast<size_t>(in->Count()))
            flags.resize(static_cast<size_t>(in->Count()), 0);
        BindPlot(inputPlot_, view.inputStage, flags.data(),
                 &stageProps_[static_cast<size_t>(std::max(0, view.propertyStage))],
                 view.inputTitle, false);
        // The blank input plot shows no time lines.
        inputPlot_->SetTimeLines(false);
    }
}

void TMainForm::ShowBoundPage() {
    // The output plot is bound twice: first as on any two-plot page, then again as a concentration
    // plot titled "Bound" that draws points without lines.
    BindTwoPlotPage(StageBound);
    BindPlot(outputPlot_, StageBound, nullptr, &stageProps_[StageBound], "Bound", true);
    // Log scale follows the Bound record's logScale, with any nonzero value meaning on.
    outputPlot_->SetLogPlot(stageProps_[StageBound].logScale != 0);
    outputPlot_->SetShowPoints(true);
    outputPlot_->SetShowLines(false);
    WireBoundValues(outputPlot_, StageBound, inputPlot_);
}

void TMainForm::ShowFitPage() {
    {
        // FitPageShow runs in its own ChangeScope before the plot is bound.
        ChangeScope scope(pipeline_);
        FitPageShow(ws_);
    }
    // The flow cell tab is clamped to 1..4, so 0 shows cell 1 and 7 shows cell 4. The title is
    // LigandGrid's cell in column 1, row fc, or "Flow Cell n" when that cell is empty.
    const int fc = std::clamp(ws_.settings.FitFcTab, 1, 4);
    const std::string title = ws_.settings.LigandGrid.Cell(1, fc);
    BindPlot(fitPlot_, StageFit, nullptr, &bindingProps_,
             title.empty() ? "Flow Cell " + std::to_string(fc) : title, true);
    fitPlot_->SetLogPlot(bindingProps_.logScale != 0);
    fitPlot_->SetShowPoints(true);
    fitPlot_->SetShowLines(true);
    // The fit plot always shows all points, whatever ShowPointsCheck says.
    fitPlot_->SetAllPoints(true);
    WireBoundValues(fitPlot_, StageFit, nullptr);
    // The % bound boxes show only while % bound is calculated.
    calcBoundWidgets_->setVisible(ws_.settings.flowCellFit[static_cast<size_t>(fc)].percentBound);
    // KmGrid is reloaded, then sized by column kind: 20 for TwoSite, Local and Fit, 130 for
    // SteadyState and 100 for any other, passed together with scale_.
    if (auto it = grids_.find("KmGrid"); it != grids_.end()) {
        std::vector<int> widths;
        for (ResultColumn c : KmGridColumns(ws_.settings)) {
            switch (c) {
            case ResultColumn::TwoSite:
            case ResultColumn::Local:
            case ResultColumn::Fit:
                widths.push_back(20);
                break;
            case ResultColumn::SteadyState:
                widths.push_back(130);
                break;
            default:
                widths.push_back(100);
                break;
            }
        }
        it->second->Model()->Reload();
        it->second->SetColumnWidths(widths, scale_);
    }
}

void TMainForm::ShowOffratePage() {
    {
        ChangeScope scope(pipeline_);
        OffratePageShow(ws_);
    }
    const Settings& s = ws_.settings;
    // The off-rate tab is clamped to 1..4, as on the Fit page.
    const int fc = std::clamp(s.OffFcTab, 1, 4);
    const auto& cell = s.flowCellFit[static_cast<size_t>(fc)];
    const std::string name = s.LigandGrid.Cell(1, fc);
    const std::string title = name.empty() ? "Flow Cell " + std::to_string(fc) : name;
    // The plot uses the properties record of the stage shown before Bound, or record 0 when there
    // is none.
    const int ps = std::max(0, ws_.data.PreviousShownStage(StageBound));
    // With an off-rate fit and its stage present, the off-rate curves show. Otherwise the input of
    // Bound shows, through ws_.offrateDisplayFlags.
    if (cell.offFit && ws_.data.HasStage(StageOffrate))
        BindPlot(offPlot_, StageOffrate, nullptr, &stageProps_[static_cast<size_t>(ps)], title,
                 false);
    else {
        const int input = ws_.data.PreviousStage(StageBound);
        std::vector<int>& words = ws_.offrateDisplayFlags;
        // The words are resized to one per input curve, with new words set to Filtered. A negative
        // count counts as zero, and an empty vector binds with no array, so the set's own flags
        // are used.
        words.resize(static_cast<size_t>(std::max(ws_.data.Count(input), 0)), flag::Filtered);
        BindPlot(offPlot_, input, words.empty() ? nullptr : words.data(),
                 &stageProps_[static_cast<size_t>(ps)], title, false);
    }
    offPlot_->SetAllPoints(ws_.settings.ShowPointsCheck);
    // The end line marks cell.offStartUsed and shows only with a run loaded. Dragging it goes to
    // OffEndLineDragged inside a ChangeScope.
    offPlot_->SetEndTime(cell.offStartUsed);
    offPlot_->SetEndLine(ws_.loaded);
    offPlot_->OnEndChange = [this](PlotModel*, double t) {
        Guard([&] {
            ChangeScope scope(pipeline_);
            OffEndLineDragged(pipeline_, t);
        });
    };
    // ShowKinetics runs after the off-rate plot is bound.
    ShowKinetics();
}

// Each result plot loses its properties record and its data, is hidden, and is deleted when
// control returns to the event loop. Afterwards PropertiesOf finds nothing for it and no result is
// chosen.
void TMainForm::ReleaseResultPlots() {
    for (TPlot* p : resultPlots_) {
        plotProps_.erase(p);
        p->DetachData();
        p->hide();
        p->deleteLater();
    }
    resultPlots_.clear();
    selectedResult_ = -1;
}

void TMainForm::ShowResultPage() {
    // A re-run (Despike, a deferred run) rebuilds the plots; the plot the
    // user chose stays chosen when the same number of plots comes back.
    const int kept = selectedResult_;
    // The chosen index and the old count are read before the plots are released.
    const size_t before = resultPlots_.size();
    ReleaseResultPlots();
    // Choosing a plot unchooses the others.
    auto selectsAlone = [this](int index) {
        return [this, index](PlotModel*) {
            for (size_t k = 0; k < resultPlots_.size(); ++k)
                if (static_cast<int>(k) != index) resultPlots_[k]->SetSelected(false);
            selectedResult_ = index;
            SyncToolBar();
        };
    };
    CurveSet* set = ws_.data.Stage(StageResult);
    if (set && ws_.loaded) {
        for (size_t g = 0; g < ws_.resultGroups.size(); ++g) {
            ResultGroup& group = ws_.resultGroups[g];
            // All concentration groups share bindingProps_ and all time groups share
            // resultTimeProps_, so a change to a record reaches every plot bound to it.
            const bool conc = group.kind == ResultKind::Concentration;
            auto* p = new TPlot(resultPanel_);
            p->setObjectName(QString("ResultPlot%1").arg(g));
            p->setAccessibleName(group.title.empty() ? QString("Result plot %1").arg(g + 1)
                                                     : Q(group.title));
            p->setContextMenuPolicy(Qt::CustomContextMenu);
            WirePlot(p);
            TGraphPropData* props = conc ? &bindingProps_ : &resultTimeProps_;
            plotProps_[p] = props;
            // The mode is set before the properties, as in BindPlot, since changing it makes both
            // axes automatic again.
            p->SetKdPlot(conc);
            p->SetProperties(*props);
            if (conc) {
                p->SetShowPoints(true);
                p->SetShowLines(true);
            }
            // group.flags is grown to one word per result curve, with new words set to Filtered,
            // before the plot takes its storage.
            if (group.flags.size() < static_cast<size_t>(set->Count()))
                group.flags.resize(static_cast<size_t>(set->Count()), flag::Filtered);
            p->SetDataPtrs(set, group.flags.data());
            p->SetTitle(group.title);
            SetLegend(p, group.legend);
            p->SetCanSelect(true);
            p->SetAllPoints(ws_.settings.ShowPointsCheck);
            const int index = static_cast<int>(g);
            p->OnSelect = selectsAlone(index);
            resultPlots_.push_back(p);
            p->show();
        }
        // With kinetics on, the kinetic map follows the groups' plots: the
        // groups keep their numbers, the layout counts it as one more plot.
        if (KineticMapShown(ws_)) {
            auto* p = new KineticMapPlot(resultPanel_);
            // The map takes the index after the groups, so three groups give a map named
            // ResultPlot3 and chosen as index 3. It uses its own resultMapProps_.
            const int index = static_cast<int>(resultPlots_.size());
            p->setObjectName(QString("ResultPlot%1").arg(index));
            p->setAccessibleName(KineticMapPlot::kTitle);
            p->setContextMenuPolicy(Qt::CustomContextMenu);
            WirePlot(p);
            plotProps_[p] = &resultMapProps_;
            p->SetProperties(resultMapProps_);
            ShowKineticMap(p);
            p->SetCanSelect(true);
            p->OnSelect = selectsAlone(index);
            resultPlots_.push_back(p);
            p->show();
        }
    }
    // The choice is restored only when the count is unchanged and the index is in range. For
    // example, plot 2 of 4 stays chosen after a rebuild to 4 plots, but not after a rebuild to 3.
    if (kept >= 0 && resultPlots_.size() == before && static_cast<size_t>(kept) < before) {
        resultPlots_[static_cast<size_t>(kept)]->SetSelected(true);
        selectedResult_ = kept;
    }
    LayoutResultPlots();
    SyncToolBar();
}

// Picks the column count whose cells come closest to twice as wide as high, trying 1..n columns;
// on a tie the fewer columns win. For n=3 in 900×300: 1 column gives 900/100 (score 7), 2 give
// 450/150 (score 1), 3 give 300/300 (score 1), so the result is 2.
int TMainForm::ResultColumns(int n, int width, int height) {
    int best = 1;
    float bestScore = 0;
    bool found = false;
    for (int c = 1; c <= n; ++c) {
        const int rows = (n + c - 1) / c;
        const int cell = height / rows;
        // A panel too low for this many rows skips that count. If every count is skipped, the
        // answer stays 1 column.
        if (cell <= 0) continue;
        const float score =
            std::fabs(static_cast<float>(width / c) / static_cast<float>(cell) - 2.0f);
        if (!found || score < bestScore) {
            best = c;
            bestScore = score;
            found = true;
        }
    }
    return best;
}

// Cells fill left to right, then top down. Integer division leaves any remainder of the width and
// height unused, and the last row may have empty cells.
void TMainForm::LayoutResultPlots() {
    const int n = static_cast<int>(resultPlots_.size());
    if (n == 0 || !resultPanel_) return;
    const int w = resultPanel_->width(), h = resultPanel_->height();
    const int c = ResultColumns(n, w, h);
    const int rows = (n + c - 1) / c;
    const int cw = w / c, ch = h / rows;
    for (int i = 0; i < n; ++i) {
        TPlot* p = resultPlots_[static_cast<size_t>(i)];
        // Each plot is blanked while it moves and unblanked afterwards.
        p->SetBlanked(true);
        p->setGeometry((i % c) * cw, (i / c) * ch, cw, ch);
        p->SetBlanked(false);
    }
}

// ---------------------------------------------------------------------------
// Plot events and the popup menu

void TMainForm::WirePlot(TPlot* plot) {
    // The popup is built fresh at each request and deletes itself when closed, so its enabling
    // always matches the moment it opened.
    connect(plot, &QWidget::customContextMenuRequested, this, [this, plot](const QPoint& at) {
        QMenu* menu = PlotPopup(plot);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(plot->mapToGlobal(at));
    });
}

// which is 0 for the start line, 1 for the stop line and 2 for the end line, as in MoveTimeLine.
// Pages without time lines ignore the drag.
void TMainForm::InputLineDragged(int which, double t) {
    TimeBox box;
    switch (ws_.activePage) {
    case PageZero:
        box = which == 0 ? TimeBox::StartZero : TimeBox::StopZero;
        break;
    case PageCrop:
        box = which == 0 ? TimeBox::StartCrop : TimeBox::StopCrop;
        break;
    case PageAlign:
        box = which == 0 ? TimeBox::StartAlign : TimeBox::StopAlign;
        break;
    case PageRef:
        // The Reference page takes only its end line.
        if (which != 2) return;
        box = TimeBox::StopRef;
        break;
    case PageDmso:
        box = which == 0 ? TimeBox::StartDMSO : which == 1 ? TimeBox::StopDMSO : TimeBox::InjEnd;
        break;
    case PageBound:
        box = which == 0 ? TimeBox::StartBound : TimeBox::StopBound;
        break;
    default:
        return;
    }
    Guard([&] {
        ChangeScope scope(pipeline_);
        // On the DMSO page the drag goes to solventPage_; on the other pages it goes to the
        // pipeline, inside a ChangeScope in both cases.
        if (ws_.activePage == PageDmso)
            solventPage_->LineDragged(box, t);
        else
            pipeline_.TimeLineDragged(box, t);
    });
}

// Returns null for a plot that was never bound or that has been released.
TGraphPropData* TMainForm::PropertiesOf(TPlot* plot) const {
    auto it = plotProps_.find(plot);
    return it == plotProps_.end() ? nullptr : it->second;
}

void TMainForm::WriteBack(TPlot* plot) {
    // Into the record the plot took its properties from, so a zoom or a
    // legend stays with the stage (or the shared record) that it showed.
    if (TGraphPropData* r = PropertiesOf(plot)) plot->GetProperties(*r);
}

// Each item's enabling is read when the menu is built, and its action runs inside Guard when
// triggered.
QMenu* TMainForm::PlotPopup(TPlot* plot) {
    auto* menu = new QMenu(plot);
    menu->setObjectName("PlotPopup");
    auto item = [&](const QString& text, bool enabled, auto action) {
        QAction* a = menu->addAction(text);
        a->setEnabled(enabled);
        connect(a, &QAction::triggered, this, [this, action] { Guard(action); });
        return a;
    };
    const bool concentration = plot->GetKdPlot();
    item("Zoom in", plot->GetZoomable(), [this, plot] {
        plot->SetZoomed(true);
        WriteBack(plot);
    });
    item("Zoom out", plot->GetZoomed(), [this, plot] {
        plot->SetZoomed(false);
        WriteBack(plot);
    });
    QAction* legend = item("Legend", true, [this, plot] {
        const bool on = !plot->GetShowLegend();
        plot->SetShowLegend(on);
        // Legend and Labels exclude each other: turning one on turns the other off, and turning
        // one off leaves the other alone.
        if (on) plot->SetShowLabels(false);
        WriteBack(plot);
    });
    legend->setCheckable(true);
    legend->setChecked(plot->GetShowLegend());
    QAction* labels = item("Labels", true, [this, plot] {
        const bool on = !plot->GetShowLabels();
        plot->SetShowLabels(on);
        if (on) plot->SetShowLegend(false);
        WriteBack(plot);
    });
    labels->setCheckable(true);
    labels->setChecked(plot->GetShowLabels());
    // Log scale is enabled only on concentration plots, but its check mark shows the plot's state
    // on any plot.
    QAction* log = item("Log scale", concentration, [this, plot] {
        plot->SetLogPlot(!plot->GetLogPlot());
        WriteBack(plot);
    });
    log->setCheckable(true);
    log->setChecked(plot->GetLogPlot());
    // Copy uses copySize_, the size last set in the properties dialog.
    item("Copy", true,
         [this, plot] { plot->CopyToClipboard(copySize_.width(), copySize_.height()); });
    menu->addSeparator();
    // Plots of curves of their own (the kinetic fits) take no hiding.
    const bool hides = PlotStage(plot) >= 0;
    // Hide points is also disabled on the Data page, whereas Unhide points is not.
    item("Hide points", hides && plot->GetZoomable() && ws_.activePage != PageData,
         [this, plot] { HidePointsItemClick(plot, true); })
        ->setObjectName("HidePointsItem");
    item("Unhide points", hides && plot->GetZoomable(), [this, plot] { HidePointsItemClick(plot, false); })
        ->setObjectName("UnhidePointsItem");
    const int curve = plot->GetCurve();
    bool hidden = false;
    // The line item's label comes from the HiddenInjection flag of the curve's raw source. A
    // source that is out of range, or a missing raw stage, reads as not hidden.
    if (curve >= 0 && ws_.data.HasStage(StageRaw)) {
        const int src = plot->CurveSource(curve);
        if (src >= 0 && src < ws_.data.Count(StageRaw))
            hidden = ws_.data.Stage(StageRaw)->Flags(src) & flag::HiddenInjection;
    }
    QAction* hideCurve = item(hidden ? "Include Line" : "Exclude Line", hides && curve >= 0,
                              [this, plot] { ExcludeLineItemClick(plot); });
    hideCurve->setObjectName("HideCurveItem");
    item("Properties...", true, [this, plot] { PropertiesItemClick(plot); });
    // The map's points as a table.
    if (auto* map = qobject_cast<KineticMapPlot*>(plot))
        item("Save data...", !map->Points().empty(), [this, map] { SaveKineticMap(map); })
            ->setObjectName("SaveMapDataItem");
    return menu;
}

// ---------------------------------------------------------------------------
// Loading

void TMainForm::LoadButtonClick() {
    // No load starts while a run is busy.
    if (ws_.busy) return;
    // The current directory is saved and put back around the dialog, whatever the dialog did to
    // it.
    const QString cwd = QDir::currentPath();
    LoadDialog dialog(this, dialogPath_, dialogFilter_, ws_.loadOptions);
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    if (!ok) return;
    // The filter, the options and the path are kept only when the dialog was accepted. The first
    // chosen file becomes where later dialogs start.
    dialogFilter_ = dialog.FilterIndex();
    ws_.loadOptions = dialog.Options();
    dialogPath_ = dialog.selectedFiles().first();
    RunLoad(dialogPath_);
}

// Returns ws_.loaded after the attempt, and false at once when busy. The current directory is put
// back afterwards.
bool TMainForm::LoadPath(const QString& path) {
    if (ws_.busy) return false;
    const QString cwd = QDir::currentPath();
    RunLoad(path);
    QDir::setCurrent(cwd);
    return ws_.loaded;
}

// An empty string means the user gave up.
std::string TMainForm::ChooseDataFile(const std::string& proposed) {
    // The data file a method names is not where it was: the user may find it.
    QFileDialog dialog(this, "Load Method", dialogPath_, "All files (*)");
    dialog.setObjectName("DataFileDialog");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Only the file name of the proposed path is preselected, in the folder of dialogPath_.
    dialog.selectFile(QFileInfo(Q(proposed)).fileName());
    const QString cwd = QDir::currentPath();
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    return ok ? S(dialog.selectedFiles().first()) : std::string();
}

void TMainForm::LoadArgument(const QString& path) {
    // A path that contains ".rcd" anywhere, in any letter case, is passed over without a message.
    if (path.toLower().contains(".rcd")) return;
    if (!QFileInfo::exists(path)) {
        Show("The file " + S(path) + " does not exist.", "Load Error", MessageIcon::Exclamation);
        return;
    }
    LoadPath(path);
}

void TMainForm::RunLoad(const QString& path) {
    Guard([&] {
        // Any pending deferred run is stopped before the load replaces the data.
        deferTimer_.stop();
        QApplication::setOverrideCursor(Qt::WaitCursor);
        bool ok = false;
        try {
            ok = LoadCommand(ws_, S(path));
        } catch (...) {
            // On an exception the wait cursor is popped and the exception is thrown on to Guard,
            // so the cursor is never left waiting.
            QApplication::restoreOverrideCursor();
            throw;
        }
        QApplication::restoreOverrideCursor();
        if (ok && ws_.loaded) {
            // busy stays set through the full pipeline run, so loads, page steps and the defer
            // timer wait until it ends.
            ws_.busy = true;
            {
                ChangeScope scope(pipeline_);
                pipeline_.RunPipeline(StageRaw);
            }
            ws_.busy = false;
            // Every grid's model reloads for the new run. The scheme panel is refitted on the next
            // turn of the event loop, and only while the user has not dragged the data splitter.
            for (auto& [name, grid] : grids_)
                grid->Model()->Reload();
            // The scheme's panel fits the new run's columns.
            if (!dataSplitChosen_) QTimer::singleShot(0, this, [this] { FitSchemePanel(); });
            // A load always ends on the Data page, with the plots blanked before the page changes.
            if (ws_.activePage != PageData) {
                PageControlChanging();
                pipeline_.ChangePage(PageData);
            }
            // Both flags are left for the end of the Guard, which refreshes and shows the page.
            refreshPending_ = true;
            pageShowPending_ = true;
        }
    });
}

// ---------------------------------------------------------------------------
// Tool-bar commands

void TMainForm::UndoButtonClick() {
    // Nothing to take back: the focus stays where the user was typing.
    if (!pipeline_.undo().CanUndo()) return;
    // The tool bar takes the focus first, so a cell editor commits.
    toolBar_->setFocus();
    Guard([&] { pipeline_.Undo(); });
}

void TMainForm::RedoButtonClick() {
    // As with Undo, there is no effect when nothing can be redone, and the tool bar takes the
    // focus so a cell editor commits.
    if (!pipeline_.undo().CanRedo()) return;
    toolBar_->setFocus();
    Guard([&] { pipeline_.Redo(); });
}

void TMainForm::SaveMethodButtonClick() {
    // Saving is allowed with a run loaded, or with saveMethodEnabled set when none is loaded.
    if (!ws_.loaded && !ws_.saveMethodEnabled) return;
    // In the folder of the last load, named after the run: never the run
    // file itself, which Enter would then replace.
    const QFileInfo last(dialogPath_);
    // The dialog starts in dialogPath_ when it is a folder, or otherwise in the folder of that
    // file.
    QFileDialog dialog(this, "Save Method", last.isDir() ? dialogPath_ : last.absolutePath(),
                       "Corvella files (*.cvl)");
    dialog.setObjectName("SaveMethodDialog");
    if (const std::string name = ProposedMethodName(ws_); !name.empty()) dialog.selectFile(Q(name));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // The "cvl" suffix is added when the name is typed without one.
    dialog.setDefaultSuffix("cvl");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    const QString cwd = QDir::currentPath();
    const bool ok = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    if (!ok) return;
    const QString path = dialog.selectedFiles().first();
    Guard([&] { SaveMethodFile(ws_, S(path), ws_.loaded); });
}

void TMainForm::HelpButtonClick() {
#ifdef CORVELLA_HAVE_HELP
    // Built without help, F1 and the button do nothing.
    HelpWindow::ShowHelp(this);
#endif
}

// ---------------------------------------------------------------------------
// Timers and idle

void TMainForm::OnDeferTimer() {
    // While busy, the timer is restarted with kLaterDeferInterval instead of firing inside the
    // run.
    if (ws_.busy) {
        deferTimer_.start(Pipeline::kLaterDeferInterval);
        return;
    }
    Guard([&] { pipeline_.DeferTimerFired(); });
}

// Unblanks any plot left blanked. PageControlChanging queues this call with a zero timer. The tool
// bar is synced only outside a handler.
void TMainForm::OnIdle() {
    for (TPlot* p : {dataPlot_, inputPlot_, outputPlot_, fitPlot_, offPlot_})
        if (p->GetBlanked()) p->SetBlanked(false);
    for (TPlot* p : resultPlots_)
        if (p->GetBlanked()) p->SetBlanked(false);
    if (guardDepth_ == 0) SyncToolBar();
}

// ---------------------------------------------------------------------------
// PipelineHost

void TMainForm::SetStageCursor(int stage) {
    // One override for the whole run: each stage replaces the one before.
    const QCursor& cursor = stageCursors_.ForStage(stage);
    // A nonzero stageCursor_ means this window's override is already on the stack, so it is
    // changed rather than pushed again, and RestoreCursor pops it just once.
    if (stageCursor_)
        QApplication::changeOverrideCursor(cursor);
    else
        QApplication::setOverrideCursor(cursor);
    stageCursor_ = stage + 3;
}

// Pops the cursor only when a stage cursor was set, clearing the mark first, so a second call does
// nothing.
void TMainForm::RestoreCursor() {
    if (!stageCursor_) return;
    stageCursor_ = 0;
    QApplication::restoreOverrideCursor();
}

void TMainForm::ProcessMessages() {
    // A run is over in a fraction of a second: letting input through in the
    // middle of one would only let a second run start inside the first.
}

// Outside a handler, an empty Guard makes the pending refresh happen at once.
void TMainForm::RefreshActivePage() {
    refreshPending_ = true;
    if (guardDepth_ == 0) Guard([] {});
}

void TMainForm::ShowPage(Page page) {
    // A request for any other page is ignored; only the active page is refreshed.
    if (page == ws_.activePage) RefreshActivePage();
}

// Maps the box to its page and line, using 0, 1 and 2 as in InputLineDragged. The input plot's
// line moves only when that page is active and a run is loaded; the pipeline is not told.
void TMainForm::MoveTimeLine(TimeBox box, double time) {
    Page page;
    int which; // 0 start, 1 stop, 2 end
    switch (box) {
    case TimeBox::StartZero:
        page = PageZero, which = 0;
        break;
    case TimeBox::StopZero:
        page = PageZero, which = 1;
        break;
    case TimeBox::StartCrop:
        page = PageCrop, which = 0;
        break;
    case TimeBox::StopCrop:
        page = PageCrop, which = 1;
        break;
    case TimeBox::StartAlign:
        page = PageAlign, which = 0;
        break;
    case TimeBox::StopAlign:
        page = PageAlign, which = 1;
        break;
    case TimeBox::StopRef:
        page = PageRef, which = 2;
        break;
    case TimeBox::StartDMSO:
        page = PageDmso, which = 0;
        break;
    case TimeBox::StopDMSO:
        page = PageDmso, which = 1;
        break;
    case TimeBox::InjEnd:
        page = PageDmso, which = 2;
        break;
    case TimeBox::StartBound:
        page = PageBound, which = 0;
        break;
    case TimeBox::StopBound:
        page = PageBound, which = 1;
        break;
    default:
        return;
    }
    if (page != ws_.activePage || !ws_.loaded) return;
    if (which == 0) inputPlot_->SetStartTime(time);
    if (which == 1) inputPlot_->SetStopTime(time);
    if (which == 2) inputPlot_->SetEndTime(time);
    inputPlot_->update();
}

void TMainForm::RedrawOutputPlot() {
    outputPlot_->Paint();
    outputPlot_->update();
}

void TMainForm::MoveAlignSelection(int curve) {
    // The chosen curve moves only while one is chosen; with -1, the plot stays without a choice.
    if (outputPlot_->GetCurve() >= 0) outputPlot_->SetCurve(curve);
}

void TMainForm::RepaintStandardGraph() {
    if (standardGraph_) standardGraph_->update();
}

// The dialog starts in the current directory, not in dialogPath_. It returns nullopt when
// cancelled.
std::optional<std::string> TMainForm::ChooseStandardsFile() {
    const QString cwd = QDir::currentPath();
    const QString path = QFileDialog::getOpenFileName(this, "Load Standards", QDir::currentPath(),
                                                      "Corvella files (*.cvl)", nullptr,
                                                      QFileDialog::DontUseNativeDialog);
    QDir::setCurrent(cwd);
    if (path.isEmpty()) return std::nullopt;
    return S(path);
}

void TMainForm::SettingChanged(const std::string& name) {
    // "All point" is drawn by the plots: they follow it at once.
    if (name == "ShowPointsCheck") ApplyShowPoints();
    // Other controls are synced only outside a handler.
    if (guardDepth_ == 0) SyncControl(name);
}

void TMainForm::StagesRecomputed(int) {
    // The curve sets may be new: the page shows them when the handler ends.
    refreshPending_ = true;
}

void TMainForm::PageStateChanged(Page) {
    // Captions and warnings are synced only outside a handler.
    if (guardDepth_ == 0) {
        SyncCaptions();
        SyncWarnings();
    }
}

void TMainForm::StartDeferTimer(int intervalMs) {
    deferTimer_.start(intervalMs);
}

void TMainForm::StopDeferTimer() {
    deferTimer_.stop();
}

// ---------------------------------------------------------------------------
// Messages and progress

void TMainForm::Show(const std::string& text, const std::string& caption, MessageIcon icon) {
    // A message of a load stands alone: the progress window goes first.
    HideProgress();
    // With recordMessages set, the message goes there and no box opens.
    if (recordMessages) {
        recordMessages->Show(text, caption, icon);
        return;
    }
    // Any wait or stage cursor on the stack is covered by an arrow while the box is open, then
    // popped, which leaves the earlier override as it was.
    const bool cursor = QApplication::overrideCursor() != nullptr;
    if (cursor) QApplication::setOverrideCursor(Qt::ArrowCursor);
    ShowMessageBox(this, BoxIcon(icon), Q(caption), Q(text));
    if (cursor) QApplication::restoreOverrideCursor();
}

bool TMainForm::Ask(const std::string& text, const std::string& caption) {
    HideProgress();
    // Questions follow the same route as Show: the progress window is hidden, then the question
    // goes to the recorder if one is set, otherwise to a box.
    if (recordMessages) return recordMessages->Ask(text, caption);
    return AskMessageBox(this, Q(caption), Q(text));
}

void TMainForm::ShowProgress() {
    progForm_->Start();
}

void TMainForm::SetProgress(int position) {
    // Readers report often; the bar moves, and paints, only in whole steps.
    if (position == progForm_->Position() && position != 0) return;
    // A repeated position is skipped, except 0, which always gets set and painted.
    progForm_->SetPosition(position);
    // Only painting: input and timers wait for the load to end.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents |
                                    QEventLoop::ExcludeSocketNotifiers);
}

void TMainForm::HideProgress() {
    progForm_->hide();
}

// ---------------------------------------------------------------------------
// DataObserver

void TMainForm::DetachPlots() {
    // kinPlot_ and residualPlot_ may be null, and every plot is checked before it is detached.
    for (TPlot* p : {dataPlot_, inputPlot_, outputPlot_, fitPlot_, offPlot_, kinPlot_, residualPlot_})
        if (p) p->DetachData();
    for (TPlot* p : resultPlots_)
        p->DetachData();
    // No refresh is queued while the window is closing.
    if (!closing_) refreshPending_ = true;
}

void TMainForm::DataCleared() {
    DetachPlots();
    // While closing, the result plots are only detached, not released.
    if (closing_) return;
    ReleaseResultPlots();
}

// The window has nothing to do when the raw stage is allocated.
void TMainForm::RawStageAllocated() {}

// Clears the flags of the five fixed plots only; result plots keep theirs.
void TMainForm::ClearPlotFlags() {
    for (TPlot* p : {dataPlot_, inputPlot_, outputPlot_, fitPlot_, offPlot_})
        if (p) p->ClearFlags();
}

// ---------------------------------------------------------------------------
// Window events

void TMainForm::closeEvent(QCloseEvent* e) {
    // A refusal keeps the window open and leaves the window file unsaved.
    if (!Ask("Exit Corvella?", "Close")) {
        e->ignore();
        return;
    }
    SaveWindowFile();
    e->accept();
}

void TMainForm::resizeEvent(QResizeEvent* e) {
    QMainWindow::resizeEvent(e);
    // Every resize redoes the page layout with resized set, which marks the plot split to be
    // redone.
    LayoutForPage(ws_.activePage, true);
}

void TMainForm::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // On the first show only: the page is laid out, the window is refitted to the screen, and the
    // saved splits are restored on the next turn of the event loop.
    if (firstShow_) {
        firstShow_ = false;
        LayoutForPage(ws_.activePage, true);
        // Once the splitters have their lengths.
        RefitIntoScreen();
        QTimer::singleShot(0, this, [this] { RestoreSplits(); });
    }
}

bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
    // Any resize of the scheme panel refits the spacer below the grid.
    if (watched == schemePanel_ && e->type() == QEvent::Resize) AdjustGridSpacer();
    // A mouse release on handle 1 of the data splitter marks the split as the user's, so later
    // loads stop refitting the scheme panel. The snap to whole columns runs on the next turn, once
    // the sizes have settled.
    if (dataSplitter_ && watched == dataSplitter_->handle(1) && e->type() == QEvent::MouseButtonRelease) {
        dataSplitChosen_ = true;
        QTimer::singleShot(0, this, [this] { DataSplitterMoved(); });
    }
    // A resize of the kinetics splitter restores the saved split while one is still kept.
    if (watched == kinSplitter_ && e->type() == QEvent::Resize && !savedKinSplit_.isEmpty())
        QTimer::singleShot(0, this, [this] { RestoreKineticsSplit(); });
    if (e->type() == QEvent::KeyPress) {
        // Key presses from any widget in this window reach WindowKey first, and the keys it
        // handles go no further.
        auto* w = qobject_cast<QWidget*>(watched);
        if (w && w->window() == this && WindowKey(*static_cast<QKeyEvent*>(e))) return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// The window's own keys, taken before any control sees them: the boxes'
// own undo never competes with the program's, and Ctrl+Tab changes page
// from inside a grid as from anywhere else.
bool TMainForm::WindowKey(const QKeyEvent& k) {
    // Only Ctrl, Shift, Alt and Meta are counted, so another flag such as the keypad's does not
    // spoil a match. ctrl and ctrlShift each need exactly those modifiers.
    const Qt::KeyboardModifiers mods = k.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                        Qt::AltModifier | Qt::MetaModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    const bool ctrlShift = mods == (Qt::ControlModifier | Qt::ShiftModifier);
    // F1 opens help only when no modifier is held.
    if (k.key() == Qt::Key_F1 && mods == Qt::NoModifier) {
        HelpButtonClick();
        return true;
    }
    if (!ctrl && !ctrlShift) return false;
    switch (k.key()) {
    // Ctrl+Z undoes and Ctrl+Shift+Z redoes. R, O, S and P act only with plain Ctrl.
    case Qt::Key_Z:
        if (ctrlShift) RedoButtonClick();
        else UndoButtonClick();
        return true;
    case Qt::Key_R:
        if (!ctrl) return false;
        RedoButtonClick();
        return true;
    case Qt::Key_O:
        if (!ctrl) return false;
        LoadButtonClick();
        return true;
    case Qt::Key_S:
        if (!ctrl) return false;
        SaveMethodButtonClick();
        return true;
    case Qt::Key_P: {
        // As the tool-bar button: only where it is enabled (the Result page).
        const auto print = toolButtons_.find("PrintButton");
        if (!ctrl || print == toolButtons_.end() || !print->second->isEnabled()) return false;
        PrintButtonClick();
        return true;
    }
    case Qt::Key_Tab:
    case Qt::Key_PageDown:
        if (!ctrl) return false;
        StepPage(+1);
        return true;
    case Qt::Key_Backtab: // Ctrl+Shift+Tab
    case Qt::Key_PageUp:
        // Backtab comes with Ctrl+Shift held, while PageUp needs plain Ctrl.
        if (k.key() == Qt::Key_PageUp && !ctrl) return false;
        StepPage(-1);
        return true;
    default:
        return false;
    }
}

// The next or previous page that takes a click, round the ends.
void TMainForm::StepPage(int step) {
    // No page step while a run is busy.
    if (ws_.busy) return;
    const int n = pageControl_->count();
    for (int i = 1; i < n; ++i) {
        // Tries steps 1..n-1 in order, wrapping round. On 5 pages from page 0 with step -1, the
        // first try is ((0-1)%5+5)%5 = 4. The current page is never tried, so with no other
        // enabled tab nothing changes.
        const int page = ((pageControl_->currentIndex() + step * i) % n + n) % n;
        if (pageControl_->isTabEnabled(page)) {
            pageControl_->setCurrentIndex(page);
            return;
        }
    }
}

} // namespace corvella
