// The "Kinetics:" lines of the method file, and the reader passing over
// lines it does not know, as an older reader passes over these.
#include <gtest/gtest.h>

#include <sstream>

#include "../TestFiles.h"
#include "data/Numbers.h"
#include "files/LoadFile.h"
#include "files/MethodFile.h"
#include "workspace/Controls.h"

using namespace corvella;
using corvella::test::TempFile;

namespace {

const MethodStamp kStamp{"10:20:30", "08/12/2026", "261208"};

std::string Written(const Workspace& ws) {
    std::ostringstream out;
    WriteMethod(out, ws, false, kStamp);
    return out.str();
}

// Every control's value for every flow cell tab, and the per-flow-cell
// fit state: what a method load can change.
std::string Everything(Workspace& ws) {
    std::string all;
    for (int tab = 1; tab <= 4; ++tab) {
        ws.settings.OffFcTab = ws.settings.FitFcTab = tab;
        for (const ControlInfo& c : ControlTable())
            if (c.kind != ControlKind::Grid)
                all += std::string(c.name) + "=" + ControlValue(ws, c) + "\n";
    }
    for (const auto& f : ws.settings.flowCellFit)
        all += std::to_string(f.offFit) + std::to_string(f.offStart) + std::to_string(f.kinFit) +
               f.injStart + std::to_string(f.offStartUserSet) + "\n";
    return all;
}

Workspace& Loaded(Workspace& ws, const std::string& text) {
    TempFile method(text, "m.cvl");
    EXPECT_TRUE(LoadFile(ws, method.path(), false));
    return ws;
}

void SetUpKinetics(Workspace& ws) {
    Settings& s = ws.settings;
    s.BoundCheck = true;
    s.StartBoundBox = "12";
    s.StopBoundBox = "18";
    s.flowCellFit[2].offFit = true;
    s.flowCellFit[2].offStart = 150;
    s.flowCellFit[2].kinFit = true;
    s.flowCellFit[2].injStart = "60.4";
    s.flowCellFit[4].kinFit = true; // its box empty: 0
}

} // namespace

TEST(MethodKinetics, LinesFollowTheOffrateLinesAndComeBack) {
    Workspace ws;
    SetUpKinetics(ws);
    const std::string text = Written(ws);
    EXPECT_NE(text.find("Offrate: 2 150.000\n\nKinetics: 2 60.400 end=150.000\n"
                        "Kinetics: 4 0.000 end=40.000\n\nBound: "),
              std::string::npos)
        << text;

    Workspace back;
    Loaded(back, text);
    const Settings& s = back.settings;
    for (int f : {2, 4})
        EXPECT_TRUE(s.flowCellFit[static_cast<size_t>(f)].kinFit) << f;
    for (int f : {1, 3})
        EXPECT_FALSE(s.flowCellFit[static_cast<size_t>(f)].kinFit) << f;
    EXPECT_EQ(s.flowCellFit[2].injStart, "60.400");
    EXPECT_EQ(ParseNumber(s.flowCellFit[4].injStart, 1), 0.0);
    // The off-rate fit of flow cell 2 is read as before, and flow cell 4's
    // kinetics do not switch its off-rate fit on.
    EXPECT_TRUE(s.flowCellFit[2].offFit);
    EXPECT_EQ(s.flowCellFit[2].offStart, 150);
    EXPECT_FALSE(s.flowCellFit[4].offFit);
    // Saved again, the file is the same.
    EXPECT_EQ(Written(back), text);

    // Without kinetics there is no such line.
    Workspace plain;
    plain.settings.flowCellFit[2].offFit = true;
    EXPECT_EQ(Written(plain).find("Kinetics"), std::string::npos);
}

// A reader meets lines of later versions: keys it does not know, lines
// without a colon, "Kinetics:" lines that lack their values or carry others. It passes over
// them and reads everything around them as if they were not there.
TEST(MethodKinetics, TheReaderPassesOverLinesItDoesNotKnow) {
    Workspace ws;
    SetUpKinetics(ws);
    const std::string text = Written(ws);
    const size_t from = text.find("Kinetics: 2");
    const size_t to = text.find("Bound: ");
    ASSERT_NE(from, std::string::npos);
    ASSERT_LT(from, to);
    // The same method without the kinetics, as an older version writes it.
    std::string older = text.substr(0, from) + text.substr(to);
    // The kinetics lines replaced by lines no version writes.
    std::string later = text.substr(0, from) +
                        "Model: 1:1 with drift\tbulk\n"
                        "Kinetics: 1:1\n"
                        "Zz: 3 4 5\n"
                        "a line without a colon\n"
                        "Kinetics:\n"
                        "Kinetics: 9 1.000\n"
                        "\n" +
                        text.substr(to);
    Workspace a, b;
    Loaded(a, older);
    Loaded(b, later);
    EXPECT_EQ(Everything(a), Everything(b));
    EXPECT_TRUE(b.settings.BoundCheck);
    EXPECT_EQ(b.settings.StartBoundBox, "12");
    for (const auto& f : b.settings.flowCellFit)
        EXPECT_FALSE(f.kinFit);
}

// The line's words after the flow cell and the injection start are
// key=value pairs: "end=" is the injection end the kinetic fit uses, kept
// as the user's without switching the off-rate fit on; keys a reader does
// not know, and words that are no pair, are passed over; a line of today's
// older form reads as it always did.
TEST(MethodKinetics, WordsAfterTheStartAreKeysAndValues) {
    Workspace ws;
    Loaded(ws, "Corvella 1.10 Method File\n\nKinetics: 3 12.500 drift=1 end=141.250 odd\n"
               "Kinetics: 2 8.000\n");
    const auto& fc3 = ws.settings.flowCellFit[3];
    EXPECT_TRUE(fc3.kinFit);
    EXPECT_EQ(fc3.injStart, "12.500");
    EXPECT_EQ(fc3.offStart, 141.25);
    EXPECT_TRUE(fc3.offStartUserSet);
    EXPECT_FALSE(fc3.offFit);
    const auto& fc2 = ws.settings.flowCellFit[2];
    EXPECT_TRUE(fc2.kinFit);
    EXPECT_EQ(fc2.injStart, "8.000");
    EXPECT_FALSE(fc2.offStartUserSet);
    // Written again, the known keys come back and the unknown ones go.
    EXPECT_NE(Written(ws).find("Kinetics: 3 12.500 end=141.250\n"), std::string::npos) << Written(ws);
}
