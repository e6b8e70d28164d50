// The quick paths of the loads: files read in place, the data a method file
// carries passed over by the settings pass, line ends dropped in whole runs.
// Each must read exactly what the plain reading would.
#include <gtest/gtest.h>

#include <string>

#include "../TestFiles.h"
#include "data/FileBytes.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

// Two flow cells and two injections; one cell with a hide code.
const char* kTable = "x Fc=1 - 1_X\tx Fc=1 - 1_Y\tx Fc=2 - 1_X\tx Fc=2 - 1_Y\n"
                     "0\t1.25\t0\t2\n"
                     "10\t1.5\t10\t2.5:2\n"
                     "20\t1.75\t20\t2.75\n";

std::string WithCrLf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Every curve of the raw stage: points, times, responses and codes.
std::string RawText(const Workspace& ws) {
    const CurveSet* raw = ws.data.Stage(kRawStage);
    if (!raw) return "none";
    std::string s;
    for (int c = 0; c < raw->Count(); ++c) {
        s += "[" + std::to_string(ws.data.raw.flowCell[static_cast<size_t>(c)]) + "/" +
             std::to_string(ws.data.raw.injection[static_cast<size_t>(c)]) + "]";
        for (int j = 0; j < raw->Points(c); ++j)
            s += " " + std::to_string(raw->Times(c)[j]) + "," +
                 std::to_string(raw->Responses(c)[j]) + ":" + std::to_string(raw->HideCodes(c)[j]);
        s += "\n";
    }
    return s;
}

} // namespace

TEST(LoadPaths, FileBytesAreTheFileAndAnEmptyOrMissingFileIsNone) {
    TempFile f(kTable);
    FileBytes bytes;
    ASSERT_TRUE(bytes.Open(f.path()));
    EXPECT_EQ(bytes.View(), kTable);
    TempFile empty("");
    ASSERT_TRUE(bytes.Open(empty.path()));
    EXPECT_TRUE(bytes.View().empty());
    EXPECT_FALSE(bytes.Open(f.dir() + "/missing.txt"));
    EXPECT_TRUE(bytes.View().empty());
}

// Carriage returns before line feeds go, a lone one stays part of its line.
TEST(LoadPaths, CrLfTablesReadAsTheirLfTwins) {
    Workspace lf, crlf, mixed;
    TempFile a(kTable), b(WithCrLf(kTable));
    ASSERT_TRUE(LoadFile(lf, a.path(), false));
    ASSERT_TRUE(LoadFile(crlf, b.path(), false));
    EXPECT_EQ(RawText(crlf), RawText(lf));
    // A lone carriage return inside a cell is no line end: the cell reads as
    // the text before it and the row goes on.
    std::string text = kTable;
    text.replace(text.find("1.5\t10"), 3, "1.5\r");
    TempFile c(WithCrLf(text) + "\r");
    ASSERT_TRUE(LoadFile(mixed, c.path(), false));
    const CurveSet& raw = *mixed.data.Stage(kRawStage);
    EXPECT_EQ(raw.Points(0), 3);
    EXPECT_EQ(raw.Responses(0)[1], 1.5);
    EXPECT_EQ(raw.Responses(1)[1], 2.5);
    EXPECT_EQ(raw.HideCodes(1)[1], 2);
}

// The settings pass passes over the stored table without reading it line by
// line; whatever setting follows the table still counts, and the rows of the
// table that hold a ":" (a hide code) are no setting.
TEST(LoadPaths, SettingsAfterTheStoredDataStillCount) {
    Workspace ws;
    TempFile data(kTable);
    ASSERT_TRUE(LoadFile(ws, data.path(), false));
    TempFile method("", "run.method");
    ASSERT_TRUE(SaveMethodFile(ws, method.path(), true));
    std::string text = test::ReadFile(method.path());
    ASSERT_NE(text.find("Input data:"), std::string::npos);
    ASSERT_NE(text.find(":2"), std::string::npos);
    text += "\r\nRows: 12\r\nStock: 7mM\r\n";
    TempFile edited(text, "edited.method");

    Workspace back;
    back.loadOptions.loadAssociatedData = true;
    ASSERT_TRUE(LoadFile(back, edited.path(), false));
    EXPECT_EQ(back.settings.RowUpDown, 12);
    EXPECT_EQ(back.settings.StockConcBox, "7mM");
    EXPECT_EQ(RawText(back), RawText(ws));

    // Without the data the same settings are read.
    Workspace named;
    ASSERT_TRUE(LoadFile(named, edited.path(), false));
    EXPECT_EQ(named.settings.RowUpDown, 12);
    EXPECT_EQ(named.settings.StockConcBox, "7mM");
}
