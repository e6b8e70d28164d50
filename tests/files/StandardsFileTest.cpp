#include <gtest/gtest.h>

#include <string>

#include "../TestFiles.h"
#include "files/StandardsFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

const char* kStandards = "DMSO: 10\t20\tlinear\nStandards: 1\t0\t1\t0\t0\n0.5\n0.25*\n\n";

bool Load(Workspace& ws, RecordingMessages& messages, const std::string& reference) {
    TempFile file("Corvella 1.10 Method File\n\n\nReference: " + reference + "\n\n" + kStandards,
                  "s.cvl");
    ws.messages = &messages;
    return LoadStandards(ws, file.path());
}

} // namespace

// The reference cell of the file must be the run's; a number that names no
// cell (one beyond the range of an int among them, whose conversion used
// to be undefined) is a wrong reference cell, said so, like any other.
TEST(StandardsFile, ReferenceCellOfTheFileMustBeTheRuns) {
    for (const char* reference : {"1", "1.5"}) {
        Workspace ws;
        RecordingMessages messages;
        ws.settings.RefButton = 1;
        ASSERT_TRUE(Load(ws, messages, reference)) << reference;
        ASSERT_EQ(ws.data.standards[0].size(), 1u);
        EXPECT_EQ(ws.data.standards[2][0].curve, -2);
        EXPECT_TRUE(messages.entries.empty());
    }
    for (const char* reference : {"2", "0", "-1", "5", "1e300", "-3e12", "4294967297"}) {
        Workspace ws;
        RecordingMessages messages;
        ws.settings.RefButton = 1;
        EXPECT_FALSE(Load(ws, messages, reference)) << reference;
        ASSERT_EQ(messages.entries.size(), 1u) << reference;
        EXPECT_EQ(messages.entries[0].text, "Wrong reference cell in that file");
    }
}
