// The labels that switch the whole window between the four flow cells of
// the usual instrument and the two sample spots plus reference spot of the
// three-spot instrument.
#include "Workspace.h"

namespace corvella {

void Workspace::ApplyChannelLabels() {
    StringGrid& ligands = settings.LigandGrid;
    static const char* const spotNames[3] = {"Spot 1", "Spot 2", "Spot R"};
    static const char* const cellNames[3] = {"Flow cell 1", "Flow cell 2", "Flow cell 3"};

    labels.channelIndex = 0;
    if (spotMode) {
        labels.channelList = {"All Spot", "Spot 1", "Spot 2", "Spot R"};
        labels.referenceCaption = "Reference spot";
        labels.referenceButtons[2] = "R";
        labels.referenceButtons[3] = "";
        labels.fourthReferenceShown = false;
        // A fourth reference cell, checked by a method made on four flow
        // cells, cannot be unchecked once its button is hidden, and no spot
        // stands behind it: reference subtraction goes off instead of
        // failing on every run, and says so in its tab's caption. Solvent
        // correction reads the reference cell: it goes off with it, as
        // when the user unchecks the reference.
        if (settings.RefButton == 4) {
            settings.RefButton = 0;
            SetStageCaption(PageRef, false);
            settings.DMSOGroup = static_cast<int>(SolventMode::None);
            SetStageCaption(PageDmso, false);
        }
        ligands.SetCell(0, 0, "Sp");
        // Only names still at their flow-cell default change: a ligand the
        // user named keeps its name.
        for (int r = 1; r <= 3; ++r)
            if (ligands.Cell(1, r) == cellNames[r - 1]) ligands.SetCell(1, r, spotNames[r - 1]);
        ligands.SetCell(0, 4, "");
        ligands.SetCell(1, 4, "");
        labels.channelTabs = {"Spot 1", "Spot 2", "Spot R"};
    } else {
        labels.channelList = {"All Fc", "Fc 1", "Fc 2", "Fc 3", "Fc 4"};
        labels.referenceCaption = "Reference flow cell";
        labels.referenceButtons[2] = "3";
        labels.referenceButtons[3] = "4";
        labels.fourthReferenceShown = true;
        ligands.SetCell(0, 0, "Fc");
        for (int r = 1; r <= 3; ++r)
            if (ligands.Cell(1, r) == spotNames[r - 1]) ligands.SetCell(1, r, cellNames[r - 1]);
        if (ligands.Cell(1, 4).empty()) ligands.SetCell(1, 4, "Flow cell 4");
        ligands.SetCell(0, 4, "4");
        labels.channelTabs = {"Fc 1", "Fc 2", "Fc 3", "Fc 4"};
    }
}

} // namespace corvella
