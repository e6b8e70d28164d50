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
    EXPECT_NE(text.find("Offrate: 2 150.000\n\nKinetics: 2 60.400 end=150.000 model=0 local=0 "
                        "bulk=0 offset=1 drift=0\nKinetics: 4 0.000 end=40.000 model=0 local=0 "
                        "bulk=0 offset=1 drift=0\nKinRanges: 1e3 1e7\t1e-5 1\n\nBound: "),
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

    // Times typed finer than the file's three decimals come back as typed:
    // the reopened fit uses the times the shown one did.
    Workspace fine;
    SetUpKinetics(fine);
    fine.settings.flowCellFit[2].offStart = 150.0004;
    fine.settings.flowCellFit[2].injStart = "60.4004";
    const std::string fineText = Written(fine);
    EXPECT_NE(fineText.find("Offrate: 2 150.0004\n"), std::string::npos) << fineText;
    EXPECT_NE(fineText.find("Kinetics: 2 60.4004 end=150.0004 "), std::string::npos) << fineText;
    Workspace fineBack;
    Loaded(fineBack, fineText);
    EXPECT_EQ(fineBack.settings.flowCellFit[2].offStart, 150.0004);
    EXPECT_EQ(ParseNumber(fineBack.settings.flowCellFit[2].injStart, 0), 60.4004);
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
    Loaded(ws, "Corvella 1.10 Method File\n\nKinetics: 3 12.500 drift=1 foo=3 end=141.250 odd\n"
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
    EXPECT_TRUE(fc3.kinDrift);
    EXPECT_FALSE(fc2.kinDrift);
    // Written again, the known keys come back, every mode with them, and
    // the unknown ones go.
    EXPECT_NE(Written(ws).find("Kinetics: 3 12.500 end=141.250 model=0 local=0 bulk=0 offset=1 "
                               "drift=1\n"),
              std::string::npos)
        << Written(ws);
}

// The model and parameter modes travel on the line, per flow cell, and
// every value each control takes comes back.
TEST(MethodKinetics, ModelAndModesComeBackPerFlowCell) {
    for (int model = 0; model < 5; ++model) {
        SCOPED_TRACE(model);
        Workspace ws;
        SetUpKinetics(ws);
        auto& fc2 = ws.settings.flowCellFit[2];
        fc2.kinModel = model;
        fc2.kinLocal = model % 2 == 1;
        fc2.kinBulk = model % 3;
        fc2.kinOffset = model % 2 == 0;
        fc2.kinDrift = model >= 2;
        const std::string text = Written(ws);
        Workspace back;
        Loaded(back, text);
        const auto& b2 = back.settings.flowCellFit[2];
        EXPECT_EQ(b2.kinModel, model);
        EXPECT_EQ(b2.kinLocal, fc2.kinLocal);
        EXPECT_EQ(b2.kinBulk, fc2.kinBulk);
        EXPECT_EQ(b2.kinOffset, fc2.kinOffset);
        EXPECT_EQ(b2.kinDrift, fc2.kinDrift);
        // Flow cell 4 keeps the defaults it was saved with.
        const auto& b4 = back.settings.flowCellFit[4];
        EXPECT_EQ(b4.kinModel, 0);
        EXPECT_FALSE(b4.kinLocal);
        EXPECT_EQ(b4.kinBulk, 0);
        EXPECT_TRUE(b4.kinOffset);
        EXPECT_FALSE(b4.kinDrift);
        EXPECT_EQ(Written(back), text);
    }
}

// A file of today (no mode keys) fits as it always did: the 1:1 model with
// an offset per curve and the automatic bulk shift. A key whose value no
// control takes is passed over as an unknown key is; the others still count.
TEST(MethodKinetics, MissingOrUnreadableModesReadAsTheDefaults) {
    Workspace ws;
    Loaded(ws, "Corvella 1.10 Method File\n\n"
               "Kinetics: 2 0.000 end=120.000\n"
               "Kinetics: 3 0.000 model=7 local=yes bulk=-1 offset=2 drift= model2=1 bulk=1\n"
               "Kinetics: 4 0.000 model=2 local=1 foo=3 =1 bulk=2 offset=0 drift=1 x\n");
    for (int fc : {2, 3}) {
        SCOPED_TRACE(fc);
        const auto& f = ws.settings.flowCellFit[static_cast<size_t>(fc)];
        EXPECT_TRUE(f.kinFit);
        EXPECT_EQ(f.kinModel, 0);
        EXPECT_FALSE(f.kinLocal);
        EXPECT_EQ(f.kinBulk, fc == 3 ? 1 : 0);
        EXPECT_TRUE(f.kinOffset);
        EXPECT_FALSE(f.kinDrift);
    }
    const auto& fc4 = ws.settings.flowCellFit[4];
    EXPECT_EQ(fc4.kinModel, 2);
    EXPECT_TRUE(fc4.kinLocal);
    EXPECT_EQ(fc4.kinBulk, 2);
    EXPECT_FALSE(fc4.kinOffset);
    EXPECT_TRUE(fc4.kinDrift);
}

// A single-cycle description travels on the flow cell's line, its lists as
// words with semicolons; a titration whose kinetic fit is off keeps its line
// (the switch still leaves its curves out of the bound values) without an
// injection end, which read back would become the user's.
TEST(MethodKinetics, TitrationsComeBackWithTheirLists) {
    Workspace ws;
    SetUpKinetics(ws);
    auto& fc2 = ws.settings.flowCellFit[2];
    fc2.sck = true;
    fc2.sckStarts = "0 360;720  1080";
    fc2.sckContact = "120";
    fc2.sckConcs = "1.23nM 3.7nM 11nM 33nM";
    auto& fc3 = ws.settings.flowCellFit[3];
    fc3.sck = true;
    fc3.sckStarts = "10 20";
    fc3.sckContact = "5";
    const std::string text = Written(ws);
    EXPECT_NE(text.find("Kinetics: 2 60.400 end=150.000 model=0 local=0 bulk=0 offset=1 drift=0 sck=1 "
                        "starts=0;360;720;1080 contact=120 concs=1.23nM;3.7nM;11nM;33nM\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Kinetics: 3 0.000 model=0 local=0 bulk=0 offset=1 drift=0 sck=1 starts=10;20 "
                        "contact=5 concs= fit=0\n"),
              std::string::npos)
        << text;
    Workspace back;
    Loaded(back, text);
    const auto& b2 = back.settings.flowCellFit[2];
    EXPECT_TRUE(b2.sck);
    EXPECT_TRUE(b2.kinFit);
    EXPECT_EQ(b2.sckStarts, "0 360 720 1080");
    EXPECT_EQ(b2.sckContact, "120");
    EXPECT_EQ(b2.sckConcs, "1.23nM 3.7nM 11nM 33nM");
    const auto& b3 = back.settings.flowCellFit[3];
    EXPECT_TRUE(b3.sck);
    EXPECT_FALSE(b3.kinFit);
    EXPECT_FALSE(b3.offStartUserSet);
    EXPECT_EQ(b3.sckStarts, "10 20");
    EXPECT_EQ(b3.sckConcs, "");
    EXPECT_FALSE(back.settings.flowCellFit[4].sck);
    EXPECT_EQ(Written(back), text);
}

// The measurable ranges travel on a line of their own beside the kinetics,
// come back as typed, and a method without the line brings the defaults
// back; a file without kinetics and with the defaults has no such line.
TEST(MethodKinetics, MeasurableRangesComeBackFromTheirLine) {
    Workspace ws;
    SetUpKinetics(ws);
    ws.settings.KonRangeBox = "1e4 1e6";
    ws.settings.KoffRangeBox = "1e-4 0.1";
    const std::string text = Written(ws);
    EXPECT_NE(text.find("\nKinRanges: 1e4 1e6\t1e-4 0.1\n"), std::string::npos) << text;
    Workspace back;
    back.settings.KonRangeBox = "5 6";
    Loaded(back, text);
    EXPECT_EQ(back.settings.KonRangeBox, "1e4 1e6");
    EXPECT_EQ(back.settings.KoffRangeBox, "1e-4 0.1");
    EXPECT_EQ(Written(back), text);

    Workspace plain;
    const std::string none = Written(plain);
    EXPECT_EQ(none.find("KinRanges"), std::string::npos);
    Loaded(back, none);
    EXPECT_EQ(back.settings.KonRangeBox, "1e3 1e7");
    EXPECT_EQ(back.settings.KoffRangeBox, "1e-5 1");
    // Ranges changed without kinetics are kept all the same.
    plain.settings.KoffRangeBox = "1e-3 1";
    EXPECT_NE(Written(plain).find("\nKinRanges: 1e3 1e7\t1e-3 1\n"), std::string::npos);
}
