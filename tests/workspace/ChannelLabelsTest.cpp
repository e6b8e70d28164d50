#include "workspace/Workspace.h"

#include <gtest/gtest.h>

using namespace corvella;


TEST(ChannelLabels, SpotModeAndBackAgain) {
    Workspace ws;
    ws.settings.LigandGrid.SetCell(1, 2, "Kinase X");  // named by the user
    ws.labels.channelIndex = 3;
    ws.spotMode = true;
    ws.ApplyChannelLabels();
    const StringGrid& g = ws.settings.LigandGrid;
    EXPECT_EQ(ws.labels.channelList, (std::vector<std::string>{"All Spot", "Spot 1", "Spot 2", "Spot R"}));
    EXPECT_EQ(ws.labels.channelIndex, 0);
    EXPECT_EQ(ws.labels.referenceCaption, "Reference spot");
    EXPECT_EQ(ws.labels.referenceButtons[2], "R");
    EXPECT_EQ(ws.labels.referenceButtons[3], "");
    EXPECT_FALSE(ws.labels.fourthReferenceShown);
    EXPECT_EQ(ws.labels.channelTabs, (std::vector<std::string>{"Spot 1", "Spot 2", "Spot R"}));
    EXPECT_EQ(g.Cell(0, 0), "Sp");
    EXPECT_EQ(g.Cell(1, 1), "Spot 1");
    EXPECT_EQ(g.Cell(1, 2), "Kinase X");
    EXPECT_EQ(g.Cell(1, 3), "Spot R");
    EXPECT_EQ(g.Cell(0, 4), "");
    EXPECT_EQ(g.Cell(1, 4), "");
    EXPECT_EQ(g.Cell(2, 1), "1");  // colours are not labels

    ws.spotMode = false;
    ws.labels.channelIndex = 2;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.labels.channelList, (std::vector<std::string>{"All Fc", "Fc 1", "Fc 2", "Fc 3", "Fc 4"}));
    EXPECT_EQ(ws.labels.channelIndex, 0);
    EXPECT_EQ(ws.labels.referenceCaption, "Reference flow cell");
    EXPECT_EQ(ws.labels.referenceButtons[2], "3");
    EXPECT_EQ(ws.labels.referenceButtons[3], "4");
    EXPECT_TRUE(ws.labels.fourthReferenceShown);
    EXPECT_EQ(ws.labels.channelTabs, (std::vector<std::string>{"Fc 1", "Fc 2", "Fc 3", "Fc 4"}));
    EXPECT_EQ(g.Cell(0, 0), "Fc");
    EXPECT_EQ(g.Cell(1, 1), "Flow cell 1");
    EXPECT_EQ(g.Cell(1, 2), "Kinase X");
    EXPECT_EQ(g.Cell(1, 3), "Flow cell 3");
    EXPECT_EQ(g.Cell(0, 4), "4");
    EXPECT_EQ(g.Cell(1, 4), "Flow cell 4");
}

TEST(ChannelLabels, FlowCellModeKeepsAFourthLigandName) {
    Workspace ws;
    ws.settings.LigandGrid.SetCell(1, 4, "Reference");
    ws.settings.LigandGrid.SetCell(1, 1, "Spot 2");  // not row 2's spot name
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 4), "Reference");
    EXPECT_EQ(ws.settings.LigandGrid.Cell(1, 1), "Spot 2");
}

TEST(ChannelLabels, SpotModeLetsGoOfAFourthReferenceCellOnly) {
    Workspace ws;
    ws.spotMode = true;
    for (int ref : {0, 1, 2, 3}) {
        ws.settings.RefButton = ref;
        ws.ApplyChannelLabels();
        EXPECT_EQ(ws.settings.RefButton, ref);
    }
    ws.settings.RefButton = 4;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.settings.RefButton, 0);
    // Back on four flow cells the choice stays as it is.
    ws.spotMode = false;
    ws.settings.RefButton = 4;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.settings.RefButton, 4);
}

// A method made on four flow cells with the fourth as reference, loaded
// onto spot data: the Ref tab reads as switched off, and solvent
// correction, which needs the reference, goes off with it.
TEST(ChannelLabels, ADroppedFourthReferenceTakesItsCaptionAlong) {
    Workspace ws;
    ws.settings.RefButton = 4;
    ws.SetStageCaption(PageRef, true);
    ws.settings.DMSOGroup = 1;
    ws.SetStageCaption(PageDmso, true);
    ASSERT_EQ(ws.tabCaptions[PageRef], "REF");
    ws.spotMode = true;
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.settings.RefButton, 0);
    EXPECT_EQ(ws.tabCaptions[PageRef], "Ref");
    EXPECT_EQ(ws.settings.DMSOGroup, 0);
    EXPECT_EQ(ws.tabCaptions[PageDmso], "Dmso");
    // A reference that has a spot behind it stays, caption and all.
    ws.settings.RefButton = 3;
    ws.SetStageCaption(PageRef, true);
    ws.settings.DMSOGroup = 1;
    ws.SetStageCaption(PageDmso, true);
    ws.ApplyChannelLabels();
    EXPECT_EQ(ws.tabCaptions[PageRef], "REF");
    EXPECT_EQ(ws.tabCaptions[PageDmso], "DMSO");
    EXPECT_EQ(ws.settings.DMSOGroup, 1);
}
