// The settings model: every box text, check box, radio choice and grid cell
// that the processing stages read. Each field is named after the control that
// shows it, and holds what that control would hold (a box keeps its text, so
// an empty box still yields the default that the reading stage names). The
// radio groups keep their choice as one field (RefButton: the checked one of
// RefNoneButton, Ref1Button..Ref4Button; subtractMode: CurveRefButton or
// JumpRefButton; blankMode: the Blanks group); controls are set by name only
// through Pipeline::Apply, which runs their handlers (Controls.h lists them).
#pragma once

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "StringGrid.h"

namespace corvella {

// Radio choices.
enum class SubtractMode : int { Curve = 0, Jump = 1 };
enum class BlankMode : int { None = 0, Closest = 1, Average = 2 };
// DMSOGroup indexes.
enum class SolventMode : int { None = 0, Linear = 1, Second = 2, File = 3 };

struct Settings {
    Settings();


    // Stage switches (check boxes).
    bool ZeroCheck = false;
    bool CropCheck = false;
    bool AlignCheck = false;
    bool AutoCheck = false;
    bool BoundCheck = false;
    bool ScaleCheck = false;     // Multiply by
    bool DivideMWCheck = false;  // Divide by MW
    bool DespikeCheck = false;
    bool DespikeEnabled = false; // disabled until data are loaded
    bool ShowPointsCheck = false;
    bool ShowPointsEnabled = false;

    // Time and value boxes.
    std::string StartZeroBox, StopZeroBox;
    std::string StartCropBox, StopCropBox;
    std::string StartAlignBox, StopAlignBox;
    std::string InjTimeBox;
    std::string AlignLabel;
    int AlignUpDown = 0;
    std::string StopRefBox;
    std::string StartDMSOBox, StopDMSOBox, InjEndBox;
    std::string DMSOFileBox;
    std::string ScaleBox = "100";
    std::string StartBoundBox, StopBoundBox;
    std::string StartOffBox; // the Offrate page's "Inj end" box
    std::string InjStartBox; // the injection start of the kinetic fit, beside "Inj end"
    // The ranges of ka and kd the instrument measures ("low high"), the
    // same for every flow cell: a kinetic constant outside is flagged.
    std::string KonRangeBox = "1e3 1e7";
    std::string KoffRangeBox = "1e-5 1";
    std::string StockConcBox, DilutionBox;
    std::string NumCompoundBox = "1";
    int CompoundUpDown = 1;

    // Radio groups.
    int RefButton = 0; // 0: RefNoneButton, 1..4: Ref1Button..Ref4Button
    SubtractMode subtractMode = SubtractMode::Curve;
    int DMSOGroup = 0; // SolventMode as index
    int dmsoDegree = 0; // 1 or 2: the last fit mode chosen
    BlankMode blankMode = BlankMode::None;

    // One user-set window mark per stage: the user typed or dragged the window.
    std::array<bool, 13> userSetWindow{};

    // Grids.
    int RowUpDown = 10; // rows of the sample scheme, 1..20
    StringGrid SchemeGrid;
    StringGrid MWGrid;
    StringGrid CompoundGrid;
    StringGrid LigandGrid;
    StringGrid KmGrid;
    StringGrid OffrateGrid;
    int LigandColorButton = 0;  // 0 black, 1 by ligand
    bool LigandColorEnabled = true;
    int AnalyteColorButton = 0; // 0 black, 1 by analyte, 2 by concentration
    bool AnalyteColorEnabled = true;

    // Affinity fit inputs shared by the Fit page; per flow cell 0..4 below.
    std::string DrugBox = "10uM";
    std::string ProteinBox = "680uM";
    struct FlowCellFit {
        bool fit = false;
        bool percentBound = false;
        std::string drug = "10uM";
        std::string protein = "680uM";
        double offStart = 40; // off-rate start time
        // The start the fits use: offStart, moved inside the curves' times
        // when the user's lies outside them, and why (empty: not moved).
        double offStartUsed = 40;
        std::string offStartNote;
        // Affinity fit: the global Rmax (start, held or fitted value), its
        // standard error, whether it is fitted, and whether analytes may
        // have an Rmax of their own.
        double rmax = 0;
        double rmaxError = 0;
        bool rmaxFitted = true;
        bool allowLocal = false;
        // What the Fit page's table set for each analyte (1..) on this flow
        // cell: the curve fit option bits ("2", "L", "F") and the held local
        // Rmax values. The curves of every run loaded take their options
        // from here, so a method carries them to the next run; an analyte
        // without an entry fits its KD1 only. Meaningful while `fit` is on:
        // whatever switches the fit on starts it afresh.
        struct AnalyteFit {
            int options = 0x04; // KD1 fitted, one site, the global Rmax
            double heldRmax1 = 0;
            double heldRmax2 = 0;
        };
        std::map<int, AnalyteFit> analyteFit;
        // Off-rate fit: "Fit off phase", and whether the injection end was
        // typed or dragged by the user (else it follows the data).
        bool offFit = false;
        bool offStartUserSet = false;
        // What the user typed into StartOffBox for this flow cell: the box
        // shows it while it still reads as offStart.
        std::optional<std::string> offStartTyped;
        // 1:1 kinetics ("KinCheck") and the injection start its model takes
        // when the curves are not aligned (InjStartBox; empty means 0).
        bool kinFit = false;
        std::string injStart;
        // The kinetic model (KinModelGroup, a KineticModelId) and its
        // parameter modes: Rmax per curve (KinLocalCheck); the bulk shift
        // per curve (KinBulkGroup: 0 where no reference was subtracted,
        // 1 never, 2 always); a baseline offset (KinOffsetCheck) and a
        // linear drift (KinDriftCheck) per curve.
        int kinModel = 0;
        bool kinLocal = false;
        int kinBulk = 0;
        bool kinOffset = true;
        bool kinDrift = false;
        // Single cycle (SckCheck): each sample curve of an analyte is a
        // titration of several injections; their starts (SckStartBox, "0
        // 360 720"), the contact time of each (SckContactBox) and their
        // concentrations (SckConcBox; empty: from the scheme and
        // DilutionBox), as typed. What is wrong with them, for the Kinetics
        // tab's panel, is sckNote (empty when they can be fitted).
        bool sck = false;
        std::string sckStarts, sckContact, sckConcs;
        std::string sckNote;
        // What the last fit of this flow cell said (empty: nothing).
        std::string fitMessage;
    };
    std::array<FlowCellFit, 5> flowCellFit{};
    // Flow cell (1..4) of the Fit and Offrate pages' tabs: the per-flow-cell
    // names (FitCheck, Rmax1Box, OffCheck, StartOffBox, KinCheck,
    // InjStartBox, ...) act on it.
    int FitFcTab = 1;
    int OffFcTab = 1;
    // The Offrate page's second panel (shown while nothing is wrong) and the
    // state of the Fit page's Rmax controls.
    bool NoOffWarnShown = true;
    std::string Rmax1Box;
    bool Rmax1BoxEnabled = true;
    bool FloatCheckEnabled = true;
    bool IndependentCheckEnabled = true;

    // Align page, "Set injection time" group: the curve selector's range
    // (AlignUpDown runs 0..AlignUpDownMax) and the "Single" box. The
    // per-curve controls (AlignUpDown, InjTimeBox, AutoCheck) are enabled
    // while Align is on, however it was switched on (a click, a method).
    int AlignUpDownMax = 0;
    bool SingleCheck = false;
    bool AlignControlsEnabled() const { return AlignCheck; }

    // Derived switches, read by the pipeline.
    bool RefOn() const { return RefButton >= 1 && RefButton <= 4; }
    bool DmsoOn() const { return DMSOGroup > 0; }
    bool BlankOn() const { return blankMode != BlankMode::None; }

    // The number of analytes typed into NumCompoundBox: the analyte and
    // off-rate grids get one row per analyte, with default names and colour
    // codes. Anything but a positive integer counts as 1.
    int SetAnalyteCount(const std::string& text);
};

} // namespace corvella
