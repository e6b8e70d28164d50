// The main window: tool bar, selectors, the twelve pages and their plots.
// It shows the workspace and sends every change through Pipeline::Apply (or
// the core's handler of a plot or button event); what changed comes back
// through the observer it implements, and the window refreshes from it.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/Messages.h"
#include "data/RunData.h"
#include "pipeline/Pipeline.h"
#include "pipeline/Solvent.h"
#include "plot/PlotModel.h"
#include "StageCursors.h"
#include "workspace/Workspace.h"
#ifdef CORVELLA_HAVE_PRINT
#include "print/ReportPdf.h"
#include "print/ReportSettings.h"
#endif

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QDialog;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QKeyEvent;
class QMenu;
class QPrinter;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabBar;
class QTabWidget;
class QToolBar;
class QToolButton;
class QWidget;

namespace corvella {

class GridModel;
class GridView;
class KineticMapPlot;
class RecentLists;
class StandardGraphView;
class TGraphPropDlg;
class TPlot;
class THideDialog;
class TProgForm;
class TTableDialog;

class TMainForm;

// The Result page's panel: lays its plots out again whenever it is resized.
class ResultPanelWidget : public QWidget {
    Q_OBJECT
  public:
    ResultPanelWidget(TMainForm* form, QWidget* parent) : QWidget(parent), form_(form) {}

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    TMainForm* form_;
};

class TMainForm : public QMainWindow,
                  public PipelineHost,
                  public MessageSink,
                  public ProgressSink,
                  public DataObserver {
    Q_OBJECT

  public:
    // `uiScale` scales every design size (1.0 at 96 dpi); `recent` holds the
    // Load command's recent lists (may be null), `startFolder` is where the
    // open dialog starts.
    TMainForm(double uiScale, RecentLists* recent, const QString& startFolder,
              QWidget* parent = nullptr);
    ~TMainForm() override;

    Workspace& workspace() { return ws_; }

    // Where the window keeps its size, place and splitter positions between
    // runs ("CorvellaWindow.ini" beside the recent-lists file). Reads the
    // file at once and places the window as it says, clamped into the
    // screen; an accepted close writes it. Without a file (as in tests) the
    // window neither reads nor writes one.
    void UseWindowFile(const QString& path);
    QString WindowFile() const { return windowFile_; }
    // Writes the window file now (what an accepted close does).
    bool SaveWindowFile() const;
    // The smallest size the window allows: the design's 800 x 534 (scaled).
    QSize SmallestSize() const;
    Pipeline& pipeline() { return pipeline_; }

    // ---- What a user does --------------------------------------------
    // The Load button: the open dialog, then the load sequence.
    void LoadButtonClick();
    // The load sequence on a path, as a recent-file item does it (no dialog).
    bool LoadPath(const QString& path);
    // The program's file argument: loaded in full unless it is a ".rcd" file;
    // a missing file says so.
    void LoadArgument(const QString& path);
    // Brings a page to the front through the page control.
    void SetPage(Page page);
    Page ActivePage() const { return ws_.activePage; }
    void UndoButtonClick();
    void RedoButtonClick();
    void SaveMethodButtonClick();
    void SaveDataButtonClick();
    void PrintButtonClick();
    void HelpButtonClick();
    // "Hide injection": the hide dialog, then the run its changes ask for.
    void HideButtonClick();

    // ---- What a test looks at ----------------------------------------
    TPlot* DataPlot() const { return dataPlot_; }
    TPlot* InputPlot() const { return inputPlot_; }
    TPlot* OutputPlot() const { return outputPlot_; }
    TPlot* FitPlot() const { return fitPlot_; }
    TPlot* OffratePlot() const { return offPlot_; }
    // The Offrate page's Kinetics tab: the fitted curves over the chosen
    // analyte's sensorgrams, and their residuals.
    TPlot* KineticsPlot() const { return kinPlot_; }
    TPlot* ResidualPlot() const { return residualPlot_; }
    int KineticsAnalyte() const { return kineticsAnalyte_; }
    // The Offrate page's Map tab: every flow cell's kinetic fits on one map.
    KineticMapPlot* MapPlot() const { return mapPlot_; }
    const std::vector<TPlot*>& ResultPlots() const { return resultPlots_; }
    int SelectedResultPlot() const { return selectedResult_; }
    QTabWidget* PageControl() const { return pageControl_; }
    QTimer& DeferTimer() { return deferTimer_; }
    QWidget* ResultPanel() const { return resultPanel_; }
    // The graph-property record of stage s (0..12), and the two shared ones.
    TGraphPropData& StageProperties(int s) { return stageProps_.at(static_cast<size_t>(s)); }
    TGraphPropData& BindingProperties() { return bindingProps_; }
    TGraphPropData& ResultTimeProperties() { return resultTimeProps_; }
    // The record a plot took its properties from (and writes back into).
    TGraphPropData* PropertiesOf(TPlot* plot) const;
    // The copy size that "Copy" draws the plot at.
    QSize CopySize() const { return copySize_; }
    void SetCopySize(QSize s) { copySize_ = s; }
    // The busy cursors the stages run under.
    const StageCursors& Cursors() const { return stageCursors_; }
    // The popup menu of a plot as it opens at a point (shown by the caller).
    QMenu* PlotPopup(TPlot* plot);
    // "Properties...": the graph properties dialog on a plot; OK stores what
    // the user set into the plot's record and shows it, "Apply to all" also
    // on every result plot of the same kind.
    void PropertiesItemClick(TPlot* plot);
    // The tables' popup menu as it opens on a grid (shown by the caller),
    // its items enabled as they are at that moment.
    QMenu* TablePopup(GridView* grid);
    // The window's grids by name ("SchemeGrid", ...; null for another name).
    GridView* GridByName(const std::string& name) const;
    // A table command as its popup item or shortcut gives it ("Hide ",
    // "Unhide", "Fill", "Bold", "Units...", "Chop...", "Copy", "Paste") on a
    // grid: nothing when the item is not enabled there.
    void TableCommand(GridView* grid, const QString& item);
    bool TableItemEnabled(GridView* grid, const QString& item) const;
    // Result-page layout: the number of columns for n plots on a panel.
    static int ResultColumns(int n, int width, int height);
    // Messages shown, when the window records them instead of asking
    // (tests set this; the window then shows no message box).
    RecordingMessages* recordMessages = nullptr;
    // Set by tests: no message box for an exception that escaped a handler,
    // only the record.
    std::vector<std::string> escapedErrors;
    // Set by tests: the print dialog is answered by this instead of the user
    // (it gets the dialog, filled, and says whether to print).
    std::function<bool(QDialog&)> answerPrintDialog;
    // Set by tests: the report goes to this PDF file instead of a printer.
    QString printToPdf;
    // Set by tests: "Save data"'s dialogs (the plot choice and each save
    // dialog, filled) are answered by this instead of the user.
    std::function<bool(QDialog&)> answerSaveDialog;
    // Set by tests: the graph properties dialog is answered by this instead
    // of the user (it gets the dialog, filled, and returns its result:
    // rejected, TGraphPropDlg::Ok or TGraphPropDlg::ApplyToAll).
    std::function<int(TGraphPropDlg&)> answerPropertiesDialog;

    // Runs a core call the way every handler does: an exception that
    // escapes it is shown in a message box and the window goes on; the
    // page refresh and the controls follow what changed.
    void Guard(const std::function<void()>& call);

    // ---- PipelineHost ------------------------------------------------
    void SetStageCursor(int stage) override;
    void RestoreCursor() override;
    void ProcessMessages() override;
    void RefreshActivePage() override;
    void ShowPage(Page page) override;
    void PageChanged(Page page) override;
    void MoveTimeLine(TimeBox box, double time) override;
    void RedrawOutputPlot() override;
    void MoveAlignSelection(int curve) override;
    void RepaintStandardGraph() override;
    void RepaintDataPlot() override;
    std::optional<std::string> ChooseStandardsFile() override;
    void SettingChanged(const std::string& name) override;
    void StagesRecomputed(int from) override;
    void PageStateChanged(Page page) override;
    void StartDeferTimer(int intervalMs) override;
    void StopDeferTimer() override;

    // ---- MessageSink / ProgressSink ----------------------------------
    void Show(const std::string& text, const std::string& caption, MessageIcon icon) override;
    bool Ask(const std::string& text, const std::string& caption) override;
    void ShowProgress() override;
    void SetProgress(int position) override;
    void HideProgress() override;

    // ---- DataObserver ------------------------------------------------
    void DetachPlots() override;
    void DataCleared() override;
    void RawStageAllocated() override;
    void ClearPlotFlags() override;

  protected:
    void closeEvent(QCloseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    bool WindowKey(const QKeyEvent& k);
    void StepPage(int step);
    void showEvent(QShowEvent* e) override;

  private:
    struct Control {
        QWidget* widget = nullptr;
        std::function<void()> sync; // writes the model's value into the widget
    };

    void BuildToolBar();
    // The window's size on a first start, and its smallest size.
    void PlaceOnFirstStart();
    // The ligand grid shows all of its rows whatever the window's height.
    void FitLigandGrid();
    // The splitters the window file had, once the window has laid them out.
    void RestoreSplits();
    // A window placed from its file before it had a frame: placed again,
    // frame and all, inside the screen once it is up.
    void RefitIntoScreen();
    void BuildPages();
    QWidget* BuildDataPage();
    QPushButton* FindInjectionButton(QWidget* page);
    QWidget* BuildZeroPage();
    QWidget* BuildCropPage();
    QWidget* BuildAlignPage();
    QWidget* BuildRefPage();
    QWidget* BuildDmsoPage();
    QWidget* BuildBlankPage();
    QWidget* BuildCompoundPage();
    QWidget* BuildBoundPage();
    QWidget* BuildFitPage();
    QWidget* BuildOffratePage();
    QWidget* BuildResultPage();
    void BuildPlots();
    void BuildGraphProperties();

    // Control factories: each widget gets its control's name, its label as
    // accessible name, and its change signal bound to Apply.
    QCheckBox* Check(const char* name, const QString& caption);
    QLineEdit* Edit(const char* name, const QString& label, int width = 60);
    QAbstractButton* Radio(const char* name, const QString& caption);
    QWidget* Labelled(const QString& label, QWidget* w);
    QFrame* WarningPanel(Page page, const char* panelName, const char* labelName);
    GridView* Grid(const char* name, std::vector<int> widths);
    void Register(const std::string& name, QWidget* w, std::function<void()> sync);
    // The popup menu, its shortcuts, and for the sample grids the mouse,
    // arrow keys and focus rules of their selection.
    void WireTableGrid(GridView* view, const std::string& name);
    // The Data page's splitter snaps to the scheme's columns; the space
    // under the scheme's rows stays empty.
    void DataSplitterMoved();
    void AdjustGridSpacer();
    // After a load: the scheme's panel as wide as its columns (at most half
    // the page), then snapped as the splitter snaps.
    void FitSchemePanel();
    void RestoreKineticsSplit();
    // "Units...": the unit dialog, then the cells in the chosen unit.
    void RunUnitsDialog(const std::string& grid);
    // "Chop...": the chop dialog on the selected injections, then the chop.
    void RunChopDialog();

    // The change a widget reports: through Apply, inside Guard.
    void UserApply(const std::string& name, const std::string& text);
    // Syncs one control (or every control) from the model without firing
    // handlers.
    void SyncControl(const std::string& name);
    void SyncAll();
    void SyncGrid(const std::string& name);
    void SyncCaptions();
    void SyncWarnings();
    void SyncToolBar();
    void SyncChannelLabels();

    // The page control's two events and the per-page views.
    void PageControlChanging();
    void PageControlChange();
    void ShowActivePage();
    void LayoutForPage(Page page, bool resized = false);
    void BindTwoPlotPage(int stage);
    void BindPlot(TPlot* plot, int stage, int* flags, TGraphPropData* props, const std::string& title,
                  bool concentration);
    void ShowDataPage();
    void ShowDmsoPage();
    void ShowBlankPage();
    void ShowBoundPage();
    void ShowFitPage();
    void ShowOffratePage();
    // The Kinetics tab beside the off-rate table, and its plots beside the
    // off-rate plot (shown while the tab is).
    QWidget* BuildKineticsTab(QWidget* parent);
    QWidget* BuildKineticsPlots(QWidget* parent);
    void ShowKinetics();
    // A dragged "Inj start" or "Inj end" line of the kinetics plot: the
    // box's new text through Apply, as if typed.
    void KineticsLineDragged(const char* box, double t);
    void PlaceKineticsLines();
    // The Map tab beside them, its plot shown while it is; a click on a
    // point chooses its flow cell and analyte.
    QWidget* BuildMapTab(QWidget* parent);
    void ShowKineticMap(KineticMapPlot* plot);
    void MapPointClicked(int point);
    // The map's points as a table, to a file the user names.
    void SaveKineticMap(const KineticMapPlot* plot);
    // A plot area that shows, instead of an empty plot, a warning panel
    // with the reason (no data, the stage off, nothing to show).
    struct PlotNote {
        QStackedWidget* stack = nullptr;
        QLabel* text = nullptr;
    };
    QStackedWidget* NotedPlotArea(QWidget* content, const QString& name, PlotNote& note,
                                  QWidget* parent);
    void ShowPlotNote(PlotNote& note, const std::string& reason);
    std::string PlotNoteReason(Page page, int stage, const TPlot* plot, bool stageOn) const;
    void UpdatePlotNotes();
    void ShowResultPage();
  public:
    void LayoutResultPlots();

  private:
    void ReleaseResultPlots();
    void PlaceTimeLines(int stage);
    void ApplyShowPoints();

    // Plot events.
    void WirePlot(TPlot* plot);
    void InputLineDragged(int which, double t);
    void PlotMenuAction(TPlot* plot, const QString& item);
    void WriteBack(TPlot* plot);
    // The stage a plot's hiding commands act on (-1: none): the input
    // plot's own stage, else the stage of the page.
    int PlotStage(TPlot* plot) const;
    // "Hide points" (hide) and "Unhide points" over the plot's rectangle.
    void HidePointsItemClick(TPlot* plot, bool hide);
    // "Hide Curve": the plot's current curve in or out.
    void ExcludeLineItemClick(TPlot* plot);
    // A binding plot's hover tip and highlight, and its double click
    // toggling a bound value (`input`: the plot following the toggled
    // curve, or null).
    void WireBoundValues(TPlot* plot, int stage, TPlot* input);
    // One result plot through its save dialog into a file.
    void ExportResultPlot(int group);

    void RunLoad(const QString& path);
    // The file dialog offered when a method's data file cannot be loaded.
    std::string ChooseDataFile(const std::string& proposed);
    void FinishLoad();
    void OnDeferTimer();
    void OnIdle();
    // An exception that escaped a handler or a page refresh: recorded, and
    // shown in a message box unless a test records messages (null: not a
    // standard exception).
    void ShowEscapedError(const char* what);

    double scale_ = 1;
    Workspace ws_;
    Pipeline pipeline_;
    std::unique_ptr<SolventPage> solventPage_;
    RecentLists* recent_ = nullptr;
    QString dialogPath_;
    int dialogFilter_ = 1; // counted from 1: "Biosensor files" until the user picks another

    // Tool bar.
    QToolBar* toolBar_ = nullptr;
    QToolButton* loadButton_ = nullptr;
    QMenu* fileListMenu_ = nullptr;
    std::map<std::string, QAbstractButton*> toolButtons_;
    QComboBox* analyteListBox_ = nullptr;
    QComboBox* fcListBox_ = nullptr;
    QWidget* controlPanel_ = nullptr;

    // The window file, and the splitter positions it had that still wait
    // for their splitter to be laid out.
    QString windowFile_;
    QList<int> savedDataSplit_, savedPlotSplit_, savedKinSplit_;
    // The scheme's panel has the width the user gave it (dragged, or kept
    // from the window file): a load no longer fits it to the run's columns.
    bool dataSplitChosen_ = false;
    QSplitter* kinSplitter_ = nullptr;
    // The plot splitter has been laid out in this run (its sizes mean
    // something).
    bool plotSplitShown_ = false;
    bool refitPending_ = false;

    // Pages and plots.
    QSplitter* mainSplitter_ = nullptr;
    QTabWidget* pageControl_ = nullptr;
    QSplitter* plotSplitter_ = nullptr;
    QWidget* fromPanel_ = nullptr;
    QWidget* toPanel_ = nullptr;
    TPlot* dataPlot_ = nullptr;
    TPlot* inputPlot_ = nullptr;
    TPlot* outputPlot_ = nullptr;
    TPlot* fitPlot_ = nullptr;
    TPlot* offPlot_ = nullptr;
    StandardGraphView* standardGraph_ = nullptr;
    QWidget* resultPanel_ = nullptr;
    std::vector<TPlot*> resultPlots_;
    int selectedResult_ = -1;
    QTabBar* fitFcTab_ = nullptr;
    QTabBar* offFcTab_ = nullptr;
    QWidget* calcBoundWidgets_ = nullptr;
    std::map<std::string, Control> controls_;
    std::map<std::string, GridView*> grids_;
    std::array<QFrame*, PageCount> warningPanels_{};
    std::array<QLabel*, PageCount> warningLabels_{};
    QGroupBox* refGroupBox_ = nullptr;
    QWidget* noOffWarnPanel_ = nullptr;
    PlotNote dataNote_, inputNote_, outputNote_, fitNote_, offNote_, kinNote_, mapNote_;
    // The Kinetics tab.
    QTabWidget* offrateTabs_ = nullptr;
    QStackedWidget* offPlotStack_ = nullptr;
    TPlot* kinPlot_ = nullptr;
    TPlot* residualPlot_ = nullptr;
    GridView* kineticsGridView_ = nullptr;
    StringGrid kineticsGrid_;
    std::unique_ptr<CurveSet> kinCurves_, kinResiduals_;
    TGraphPropData kinProps_, residualProps_;
    int kineticsAnalyte_ = 1;
    KineticMapPlot* mapPlot_ = nullptr;
    TGraphPropData mapProps_;
    TGraphPropData resultMapProps_; // the Result page's map
    QLabel* mapSummary_ = nullptr;
    QSplitter* dataSplitter_ = nullptr;
    QWidget* schemePanel_ = nullptr;
    QWidget* gridSpacer_ = nullptr;
    // Made once, so it opens on the unit chosen last.
    TTableDialog* tableDialog_ = nullptr;
    // Made once, so it opens on the grouping chosen last.
    THideDialog* hideDialog_ = nullptr;
    // Where the last export went, and the layout last chosen for time plots.
    QString exportFolder_;
    int timeExportFilter_ = 1;

    // Graph properties.
    std::array<TGraphPropData, kStageCount> stageProps_;
    TGraphPropData bindingProps_, resultTimeProps_;
    std::map<TPlot*, TGraphPropData*> plotProps_;
    QSize copySize_{1000, 600};
    // Made once, so it opens on the page it was left on.
    TGraphPropDlg* graphPropDlg_ = nullptr;
    int inputStage_ = -1; // the stage the input plot shows

#ifdef CORVELLA_HAVE_PRINT
    // What the print dialog showed last: kept between reports.
    ReportSettings reportSettings_;
    // Where the reports go while the program runs: the printer as the user
    // set it up (made at the first report), or the PDF file chosen with
    // "Save as PDF..." (empty: the printer).
    std::shared_ptr<QPrinter> printer_;
    QString reportPdf_;
    // The steps of a report (TMainFormPrint.cpp).
    QPrinter& ReportPrinter();
    QString ProposedReportPdf() const;
    void PrintOnPrinter(QPrinter& printer);
    void SaveReportPdf(const QString& path, const ReportPdfPage& page);
    ReportJob WindowReportJob() const;
#endif
    TProgForm* progForm_ = nullptr;
    StageCursors stageCursors_;
    // The stage cursor shown while a run goes (0 when none is).
    int stageCursor_ = 0;
    QTimer deferTimer_;
    QTimer idleTimer_;
    bool firstShow_ = true;
    int guardDepth_ = 0;
    bool refreshPending_ = false;
    bool pageShowPending_ = false;
    bool plotSplitPending_ = true;
    bool syncing_ = false;
    // The box the user is typing into: it keeps its text while the rest follows.
    std::string typing_;
    bool closing_ = false;
};

} // namespace corvella
