// A method read without "Load associated data" remembers that it named data,
// so that the window can say why it shows none.
#include <gtest/gtest.h>

#include <sstream>

#include "../TestFiles.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

// A fixed stamp keeps the written methods independent of the clock.
const MethodStamp kStamp{"10:20:30", "08/12/2026", "261208"};

const char* kPairTable = "x Fc=1 - 1_X\tx Fc=1 - 1_Y\tx Fc=2 - 1_X\tx Fc=2 - 1_Y\n"
                         "0\t1\t0\t2\n10\t1.5\t10\t2.5\n20\t1.75\t20\t2.75\n";

// Writes a method from a workspace that first loaded dataPath, or from an empty one when the path
// is empty. saveData chooses between carrying the table and only naming the file.
std::string Method(bool saveData, const std::string& dataPath) {
    Workspace ws;
    RecordingMessages quiet;
    ws.messages = &quiet;
    if (!dataPath.empty()) EXPECT_TRUE(LoadFile(ws, dataPath, true));
    std::ostringstream out;
    WriteMethod(out, ws, saveData, kStamp);
    return out.str();
}

// Reads the text as a method with "Load associated data" set to tick, and returns whether the
// workspace then flags data it did not load.
bool ReadsWithoutData(const std::string& text, bool tick) {
    TempFile file(text, "method.cvl");
    Workspace ws;
    RecordingMessages quiet;
    ws.messages = &quiet;
    ws.loadOptions.loadAssociatedData = tick;
    EXPECT_TRUE(LoadFile(ws, file.path(), true));
    return ws.methodDataNotLoaded;
}

} // namespace

TEST(MethodDataNotLoaded, OnlyAMethodNamingDataReadUnticked) {
    TempFile data(kPairTable);
    const std::string carries = Method(true, data.path());
    const std::string names = Method(false, data.path());
    ASSERT_NE(carries.find("Input data:"), std::string::npos);
    ASSERT_NE(names.find("Data file:"), std::string::npos);
    EXPECT_TRUE(ReadsWithoutData(carries, false));
    EXPECT_TRUE(ReadsWithoutData(names, false));
    EXPECT_FALSE(ReadsWithoutData(carries, true));
    EXPECT_FALSE(ReadsWithoutData(names, true));
    // A method written with no data loaded names none, so nothing is flagged.
    EXPECT_FALSE(ReadsWithoutData(Method(false, ""), false));
    // A later method without data forgets the earlier one's.
    Workspace ws;
    RecordingMessages quiet;
    ws.messages = &quiet;
    TempFile first(carries, "first.cvl"), second(Method(false, ""), "second.cvl");
    ASSERT_TRUE(LoadFile(ws, first.path(), true));
    EXPECT_TRUE(ws.methodDataNotLoaded);
    // Reading the second, data-free method clears the flag the first one set.
    ASSERT_TRUE(LoadFile(ws, second.path(), true));
    EXPECT_FALSE(ws.methodDataNotLoaded);
}
