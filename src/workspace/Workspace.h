// The workspace: one loaded run with every setting that processes it.
//
// It owns the run data set and the settings model, and holds the flags the
// main window shares with the stages (loaded, busy, the dirty marks, spot
// mode). The window shows it; the command line and the tests drive it
// directly.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "data/Messages.h"
#include "data/RunData.h"
#include "fit/AffinityIntervals.h"
#include "KineticRecords.h"
#include "ResultGroups.h"
#include "Settings.h"

namespace corvella {

class RecentLists;

// The open dialog's two options.
struct LoadOptions {
    bool clearMethod = false;
    bool loadAssociatedData = false;
    // A folder of sensor files with sensors in more than four columns loads
    // these (at most four, ascending); empty: ask chooseSensorColumns.
    std::vector<int> sensorColumns;
};

// Texts that switch between flow-cell and spot mode.
struct ChannelLabels {
    // Before any load the selector reads as designed; a load writes its labels.
    std::vector<std::string> channelList{"All fc", "Fc 1", "Fc 2", "Fc 3", "Fc 4"};
    int channelIndex = 0;
    std::string referenceCaption = "Reference flow cell";
    std::array<std::string, 4> referenceButtons{"1", "2", "3", "4"};
    bool fourthReferenceShown = true;
    std::vector<std::string> channelTabs{"Fc 1", "Fc 2", "Fc 3", "Fc 4"};
};

// Page tab captions, indexed by the order of the page control.
enum Page : int {
    PageData = 0, PageZero, PageCrop, PageAlign, PageRef, PageDmso, PageBlank, PageCompound,
    PageBound, PageFit, PageOffrate, PageResult, PageCount
};

// A page's warning panel ("Warning" title above one line of text): why its
// stage has nothing to show.
struct WarningPanel {
    bool visible = false;
    std::string text;
};

// The time window a stage used on its last run. The boxes keep what the
// user typed, dragged or loaded; where that lies outside the curves the stage
// reads, the stage moves it inside for its own use and says so in `note`.
struct PlacedWindow {
    bool placed = false;
    double start = 0, stop = 0, injEnd = 0;
    std::string note; // empty: the boxes' window was used as it stands
};

class Workspace {
  public:
    Workspace();

    RunData data;
    Settings settings;

    // Window-wide flags.
    bool loaded = false;
    bool busy = false;
    bool resultShown = false;
    bool schemeDirty = false;
    bool scaleDirty = false;
    bool spotMode = false;
    bool lastLoadWasRunFile = false;
    bool saveMethodEnabled = false;
    int pendingStage = kNoPendingStage;
    // The Bound stage's last run found a sample without a point in its
    // window, or no sample at all, and switched every fit off.
    bool boundClearedFits = false;
    // The negative concentrations of the scheme the user was last told of.
    std::string negativeConcentrationsShown;
    // The page on screen (the window changes it through Pipeline::ChangePage).
    Page activePage = PageData;

    // Result page view modes.
    bool showByLigand = true;
    bool showByAnalyte = false;
    bool showTimeCurves = true;
    bool showConcCurves = false;

    // Result plots built by the result stage, in plot order.
    std::vector<ResultGroup> resultGroups;

    std::string dataFileName;  // full path of the loaded data file
    // The method last read names a data file (or carries its data) that was
    // not loaded, "Load associated data" being unticked.
    bool methodDataNotLoaded = false;
    // The flag words through which the off-rate plot draws the stage below
    // Bound while the tab's flow cell has no off-rate fit: one per curve of
    // that stage, written when the Offrate page is shown.
    std::vector<int> offrateDisplayFlags;
    // The kinetic fits of the last Offrate stage run, per flow cell 1..4.
    std::array<std::vector<KineticRecord>, 5> kinetics;
    // The 95 % intervals of the last Fit stage run's affinity fits, per flow
    // cell 1..4 (not assessed where a flow cell was not fitted).
    std::array<AffinityIntervals, 5> affinityIntervals;
    std::string windowCaption = "Corvella";
    std::string reportFileName;
    std::array<std::string, PageCount> tabCaptions;
    std::array<WarningPanel, PageCount> warnings;  // by page
    // The windows of the Align, Ref, Dmso and Bound stages, by stage number.
    std::array<PlacedWindow, kStageCount> placedWindows;
    ChannelLabels labels;
    std::vector<std::string> analyteList{"All analytes", "Analyte 1"};
    int analyteIndex = 0;
    // The sample grids' selection anchor: the injection number of the cell
    // last chosen by mouse or keyboard, -1 while none has been.
    int selectionAnchor = -1;

    LoadOptions loadOptions;
    MessageSink* messages = nullptr;   // where messages go (may be null)
    ProgressSink* progress = nullptr;  // load progress (may be null)
    RecentLists* recent = nullptr;     // recent folders and files (may be null)
    // The file dialog a method's reader offers when the data file it names
    // cannot be loaded: gets the proposed name, returns the chosen path or
    // "" for Cancel. Empty (the command line): the attempt ends there.
    std::function<std::string(const std::string& proposedName)> chooseDataFile;
    // Asked when a folder of sensor files holds more than four columns and
    // loadOptions.sensorColumns names none: gets the columns found, returns
    // the (at most four) to load, none to load nothing. Empty (the command
    // line): the load fails with a message that names the columns.
    std::function<std::vector<int>(const std::vector<int>& columns)> chooseSensorColumns;

    // Reset to a new workspace: every setting back to its default.
    void Reset();
    // Counts the resets (the undo history of an older workspace is void).
    unsigned long ResetGeneration() const { return resetGeneration_; }

    // Sample scheme lookups. ConcentrationOf gives -2 (no sample) for an
    // injection whose curves are all hidden; SchemeConcentrationOf gives
    // what the scheme says whatever is hidden (-2 for an unknown injection).
    double ConcentrationOf(int injection) const;
    double SchemeConcentrationOf(int injection) const;
    int AnalyteOf(int injection) const;
    void AssignColours();
    int AnalyteCount() const;

    // The raw curves of an injection number (none for an unknown one).
    const std::vector<int>& RawCurvesOf(int injection) const;

    // Largest injection number of the raw curves (0 without data).
    int MaxInjection() const;

    // Lays the scheme and analyte grids out in RowUpDown rows for the
    // loaded run, each injection's cells (text and marker) moving with it.
    void RebuildSchemeGrid();

  private:
    // With a run: the cells of injections the run lacks become void, void
    // cells of injections it has become empty.
    void MarkVoidCells();

  public:
    // Steps run after every successful data read: default windows, the
    // "DATA" caption, the scheme grid and the file concentrations.
    void AfterLoadSetup();

    // Flow-cell or spot labels, by the spot-mode flag.
    void ApplyChannelLabels();

    // Column heading of the sample scheme ("A", "B", ... "Z", "AA", ...).
    static std::string SchemeColumnHeading(int col);

    // Sets a stage's page caption in capitals (on) or mixed case (off).
    void SetStageCaption(Page page, bool on);

    // Forgets which raw curves belong to which injection; call after the
    // raw stage's injection numbers change.
    void InvalidateInjectionIndex() { injectionIndexFor_ = nullptr; }

  private:
    unsigned long resetGeneration_ = 0;
    // Raw curves of each injection number, built on first use after a load.
    const std::vector<std::vector<int>>& InjectionIndex() const;
    mutable std::vector<std::vector<int>> injectionIndex_;
    mutable const CurveSet* injectionIndexFor_ = nullptr;
    mutable int injectionIndexCount_ = 0;
};

// Integer value of a grid cell, or `def` when the text is not an integer.
int CellInteger(const std::string& text, int def);

// The display form of a concentration ("2.50uM", ">150uM", "dmso", "x").
std::string ConcentrationText(double value);

} // namespace corvella
