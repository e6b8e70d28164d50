// The row count of the sample scheme: cells belong to injections, so any
// sequence of row counts (typing 12 passes through 1) keeps every
// injection's text and marker, in the scheme and the analyte map, and a new
// row count is undone and redone as one typed edit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SchemeRun.h"
#include "workspace/Controls.h"

using namespace corvella;
using namespace corvella::test;

namespace {

constexpr int kInjections = 41;

// What one injection owns in the two sample grids.
struct Owned {
    std::string scheme, analyte;
    CellMarker schemeMarker, analyteMarker;
    bool operator==(const Owned&) const = default;
};

// The cells of injections 1..count, found where the current row count puts them.
std::vector<Owned> ByInjection(const Settings& s, int count) {
    std::vector<Owned> v;
    const int rows = s.RowUpDown;
    for (int inj = 1; inj <= count; ++inj) {
        const int col = (inj - 1) / rows + 1, row = (inj - 1) % rows + 1;
        v.push_back({s.SchemeGrid.Cell(col, row), s.MWGrid.Cell(col, row),
                     s.SchemeGrid.Marker(col, row), s.MWGrid.Marker(col, row)});
    }
    return v;
}

struct SchemeDesk {
    Workspace ws;
    RecordingMessages messages;
    RecordingHost host;
    Pipeline pipe{ws, &host};

    // A run of 41 injections on two flow cells, each injection with a
    // scheme text, an analyte and (every seventh) a hidden marker of its own.
    explicit SchemeDesk(bool loaded = true) {
        ws.messages = &messages;
        ws.data.messages = &messages;
        if (loaded) {
            std::vector<Curve> run;
            for (int inj = 1; inj <= kInjections; ++inj)
                for (int cell = 1; cell <= 2; ++cell) run.push_back(Flat(cell, inj, inj + cell));
            Load(ws, run);
            ws.InvalidateInjectionIndex();
            ws.RebuildSchemeGrid();
        }
        Settings& s = ws.settings;
        for (int inj = 1; inj <= kInjections; ++inj) {
            SetSchemeCell(s.SchemeGrid, s.RowUpDown, inj, std::to_string(inj) + "nM");
            SetSchemeCell(s.MWGrid, s.RowUpDown, inj, std::to_string(inj % 3 + 1));
            if (inj % 7 == 0) {
                const int col = (inj - 1) / s.RowUpDown + 1, row = (inj - 1) % s.RowUpDown + 1;
                s.SchemeGrid.SetMarker(col, row, CellMarker::Hidden);
                s.MWGrid.SetMarker(col, row, CellMarker::Hidden);
            }
        }
        if (loaded) pipe.RunPipeline(0);
    }
    // Types `text` into the box one key at a time, as the window hands each key on.
    void Type(const std::string& name, const std::string& text) {
        for (size_t k = 1; k <= text.size(); ++k)
            ASSERT_EQ(pipe.Apply(name, text.substr(0, k), true), "") << text.substr(0, k);
    }
};

TEST(SchemeRows, TypingTwelveKeyByKeyKeepsEveryInjectionsCells) {
    SchemeDesk d;
    const std::vector<Owned> before = ByInjection(d.ws.settings, kInjections);
    ASSERT_EQ(before[10].scheme, "11nM"); // row 1 of column B with ten rows
    d.Type("RowCountBox", "12"); // "1", then "12"
    const Settings& s = d.ws.settings;
    EXPECT_EQ(s.RowUpDown, 12);
    EXPECT_EQ(s.SchemeGrid.RowCount(), 13);
    EXPECT_EQ(s.SchemeGrid.ColCount(), 5); // 41 injections in columns A..D
    EXPECT_EQ(ByInjection(s, kInjections), before);
    // Cells past the run's last injection are void; the headings follow the layout.
    EXPECT_EQ(s.SchemeGrid.Cell(4, 6), "---");
    EXPECT_EQ(s.SchemeGrid.Cell(0, 12), "12");
    EXPECT_EQ(s.SchemeGrid.Cell(4, 0), "D");
    // The concentrations read the new layout.
    EXPECT_NEAR(d.ws.SchemeConcentrationOf(13), 13e-9, 1e-18);
    EXPECT_EQ(d.ws.AnalyteOf(13), 13 % 3 + 1);
}

TEST(SchemeRows, TenToThreeToTenGivesTheSameGridBack) {
    SchemeDesk d;
    const StringGrid scheme = d.ws.settings.SchemeGrid, analytes = d.ws.settings.MWGrid;
    const std::vector<Owned> before = ByInjection(d.ws.settings, kInjections);
    ASSERT_EQ(d.pipe.Apply("RowCountBox", "3", true), "");
    EXPECT_EQ(d.ws.settings.SchemeGrid.ColCount(), 15);
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    ASSERT_EQ(d.pipe.Apply("RowUpDown", "10", true), "");
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    for (int c = 0; c < scheme.ColCount(); ++c)
        for (int r = 0; r < scheme.RowCount(); ++r) {
            EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(c, r), scheme.Cell(c, r)) << c << "," << r;
            EXPECT_EQ(d.ws.settings.MWGrid.Cell(c, r), analytes.Cell(c, r)) << c << "," << r;
        }
}

TEST(SchemeRows, WithoutARunNoTypedCellFallsOffTheGrid) {
    SchemeDesk d(false);
    const std::vector<Owned> before = ByInjection(d.ws.settings, kInjections);
    // One row: 41 injections need 41 columns, more than the grid has.
    d.Type("RowCountBox", "1");
    EXPECT_GE(d.ws.settings.SchemeGrid.ColCount(), kInjections + 1);
    d.Type("RowCountBox", "12");
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    d.Type("RowCountBox", "10");
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    EXPECT_EQ(d.ws.settings.SchemeGrid.ColCount(), 13); // back to its own width
}

TEST(SchemeRows, UndoPutsTheRowCountAndTheCellsBackAndRedoAgain) {
    SchemeDesk d;
    const std::vector<Owned> before = ByInjection(d.ws.settings, kInjections);
    const StringGrid scheme = d.ws.settings.SchemeGrid;
    d.Type("RowCountBox", "12");
    // The two keys are one edit.
    ASSERT_EQ(d.pipe.undo().Count(), 1u);
    EXPECT_EQ(d.pipe.undo().Records()[0].oldText, "10");
    ASSERT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.RowUpDown, 10);
    EXPECT_EQ(ControlValue(d.ws, *FindControl("RowCountBox")), "10");
    EXPECT_EQ(d.ws.settings.SchemeGrid.ColCount(), scheme.ColCount());
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    ASSERT_TRUE(d.pipe.Redo());
    EXPECT_EQ(d.ws.settings.RowUpDown, 12);
    EXPECT_EQ(ByInjection(d.ws.settings, kInjections), before);
    // The arrows are undone the same way.
    ASSERT_EQ(d.pipe.Apply("RowUpDown", "13", true), "");
    ASSERT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.RowUpDown, 12);
}

TEST(SchemeRows, UndoingACellAfterANewRowCountFindsItsInjection) {
    SchemeDesk d;
    ASSERT_EQ(d.pipe.Apply("SchemeGrid[15]", "9uM", true), "");
    d.Type("RowCountBox", "4");
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(4, 3), "9uM"); // injection 15 with four rows
    ASSERT_TRUE(d.pipe.Undo()); // the row count
    ASSERT_TRUE(d.pipe.Undo()); // the cell
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(2, 5), "15nM");
    // Redo of the cell with another row count again lands on injection 15.
    ASSERT_EQ(d.pipe.Apply("RowUpDown", "6", true), ""); // drops the redo tail
    ASSERT_EQ(d.pipe.Apply("SchemeGrid[15]", "8uM", true), "");
    d.Type("RowCountBox", "20");
    ASSERT_TRUE(d.pipe.Undo());
    ASSERT_TRUE(d.pipe.Undo());
    EXPECT_EQ(d.ws.settings.RowUpDown, 6);
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(3, 3), "15nM");
    ASSERT_TRUE(d.pipe.Redo());
    EXPECT_EQ(d.ws.settings.SchemeGrid.Cell(3, 3), "8uM");
}

} // namespace
