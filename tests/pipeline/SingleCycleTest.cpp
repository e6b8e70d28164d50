// Single-cycle titrations: the description the Kinetics tab reads, the fit
// of each titration with the kinetic models, and what the other stages and
// pages do with such a flow cell.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <sstream>

#include "SchemeRun.h"
#include "files/ConstantsReport.h"
#include "data/NumberFormat.h"
#include "files/Json.h"
#include "fit/KineticModel.h"
#include "pipeline/BlankScaleBound.h"
#include "pipeline/FitStage.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/OffrateStage.h"
#include "pipeline/Results.h"
#include "pipeline/SingleCycle.h"

namespace corvella::test {
namespace {

Settings WithTitration(const std::string& starts, const std::string& contact, const std::string& concs,
                       const std::string& dilution = "") {
    Settings s;
    auto& cell = s.flowCellFit[2];
    cell.sck = true;
    cell.sckStarts = starts;
    cell.sckContact = contact;
    cell.sckConcs = concs;
    s.DilutionBox = dilution;
    return s;
}

TEST(SingleCycleDescription, ReadsStartsContactAndConcentrations) {
    SingleCycleDescription d = ReadSingleCycle(WithTitration("0 360;720\t1080", "120", "1nM 3nM; 9nM 27nM"), 2, 1800);
    ASSERT_EQ(d.problem, "");
    EXPECT_EQ(d.starts, (std::vector<double>{0, 360, 720, 1080}));
    EXPECT_EQ(d.contact, 120);
    EXPECT_EQ(d.LastEnd(), 1200);
    const ConcentrationProfile p = d.Profile(5e-6);
    EXPECT_EQ(p.start, (std::vector<double>{0, 120, 360, 480, 720, 840, 1080, 1200}));
    EXPECT_NEAR(p.conc[4], 9e-9, 1e-20);
    EXPECT_EQ(p.conc[5], 0);

    // Without concentrations the last injection takes the curve's scheme
    // concentration and each earlier one that divided once more.
    d = ReadSingleCycle(WithTitration("0 200 400", "100", "", "3"), 2, 600);
    ASSERT_EQ(d.problem, "");
    const std::vector<double> c = d.Concentrations(90e-9);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_NEAR(c[0], 10e-9, 1e-18);
    EXPECT_NEAR(c[1], 30e-9, 1e-18);
    EXPECT_NEAR(c[2], 90e-9, 1e-18);
    // Injections back to back need no buffer between them.
    d = ReadSingleCycle(WithTitration("0 100 200", "100", "1nM 2nM 3nM"), 2, 600);
    ASSERT_EQ(d.problem, "");
    EXPECT_EQ(d.Profile(0).start, (std::vector<double>{0, 100, 200, 300}));
}

TEST(SingleCycleDescription, WrongDescriptionsAreSaidNotFitted) {
    const std::string who = "Flow cell 2, single cycle: ";
    const std::pair<Settings, std::string> cases[] = {
        {WithTitration("", "120", "1nM"), "give the injection starts (\"Injection starts\")"},
        {WithTitration("0 abc", "120", "1nM 2nM"), "\"abc\" is not an injection start time"},
        {WithTitration("0 360 300", "60", "1nM 2nM 3nM"), "the injection starts are not ascending"},
        {WithTitration("0 360 360", "60", "1nM 2nM 3nM"), "the injection starts are not ascending"},
        {WithTitration("0 360", "", "1nM 2nM"), "the contact time must be a number of seconds above 0"},
        {WithTitration("0 360", "-5", "1nM 2nM"), "the contact time must be a number of seconds above 0"},
        {WithTitration("0 100 400", "120", "1nM 2nM 3nM"),
         "injection 1 runs past the start of the next (0 s + 120 s > 100 s)"},
        {WithTitration("0 360 720", "120", "1nM 2nM 3nM"),
         "injection 3 runs past the end of the curves (720 s + 120 s > 800 s)"},
        {WithTitration("0 360", "120", "1nM 2nM 3nM"), "3 concentrations for 2 injections"},
        {WithTitration("0 360", "120", "1nM -2nM"), "concentration 2 (\"-2nM\") is not above 0"},
        {WithTitration("0 360", "120", "1nM abc"), "concentration 2 (\"abc\") is not above 0"},
        {WithTitration("0 360", "120", "", ""),
         "without concentrations (\"Concentrations\") the Dilution box must hold a factor above 1"},
        {WithTitration("0 360", "120", "", "1"),
         "without concentrations (\"Concentrations\") the Dilution box must hold a factor above 1"},
    };
    for (const auto& [settings, why] : cases)
        EXPECT_EQ(ReadSingleCycle(settings, 2, 800).problem, who + why);
}

// On aligned curves the first injection is at 0: one further off than two
// sampling intervals means Align locked onto something else. The fit still
// runs; the page warns. The titration's end is the off-rate fit's start.
TEST(SingleCycleDescription, AlignedTitrationsStartAtZero) {
    for (const auto& [starts, warned] :
         std::vector<std::pair<std::string, bool>>{{"12 192", true}, {"1.5 181.5", false}, {"-3 177", true}}) {
        SCOPED_TRACE(starts);
        Settings s = WithTitration(starts, "120", "1nM 2nM");
        s.AlignCheck = true;
        PlaceInjectionEnds(s, -60, 900, 1.0);
        const auto& cell = s.flowCellFit[2];
        EXPECT_EQ(cell.sckNote, "");
        EXPECT_EQ(cell.offStartUsed, ReadSingleCycle(s, 2, 900).LastEnd());
        EXPECT_EQ(!cell.offStartNote.empty(), warned) << cell.offStartNote;
        if (warned) {
            EXPECT_EQ(cell.offStartNote.rfind("Flow cell 2, single cycle: the curves are aligned, but "
                                              "the first injection starts at ", 0),
                      0u);
        }
        // Not aligned, the starts are the user's to place.
        s.AlignCheck = false;
        PlaceInjectionEnds(s, -60, 900, 1.0);
        EXPECT_EQ(s.flowCellFit[2].offStartNote, "");
    }
}

TEST(SingleCycleDescription, MethodWordsKeepEveryItem) {
    EXPECT_EQ(SingleCycleWord(" 0  360;720\t1080 "), "0;360;720;1080");
    EXPECT_EQ(SingleCycleText("0;360;720;1080"), "0 360 720 1080");
    EXPECT_EQ(SingleCycleWord(""), "");
    EXPECT_EQ(SingleCycleText(SingleCycleWord("1.23nM 3.7nM")), "1.23nM 3.7nM");
}

// ---- A run of titrations -----------------------------------------------------

// The items of the JSON array under `key`, the first one after `from`.
std::vector<std::string> ArrayAfter(const std::string& json, const std::string& key, size_t from) {
    const size_t at = json.find("\"" + key + "\":[", from);
    if (at == std::string::npos) return {};
    const size_t open = json.find('[', at), close = json.find(']', open);
    std::vector<std::string> items;
    std::string item;
    for (char c : json.substr(open + 1, close - open - 1)) {
        if (c == ',') {
            items.push_back(item);
            item.clear();
        } else {
            item += c;
        }
    }
    if (!item.empty()) items.push_back(item);
    return items;
}

constexpr double kKa = 1e5, kKd = 1e-2, kRmax = 40; // KD 100 nM
const std::vector<double> kStarts = {60, 240, 420, 600, 780};
constexpr double kContact = 120;

// One titration curve from the 1:1 model over `profile`: 0 before the first
// start, a point a second up to 1500 s, plus `noise` RU of a fixed pattern.
Curve Titration(int fc, int injection, const ConcentrationProfile& profile, double noise = 0) {
    const std::unique_ptr<KineticModel> model = MakeKineticModel(KineticModelId::OneToOne);
    const double p[] = {kKa, kKd, kRmax};
    Curve c;
    c.flowCell = fc;
    c.injection = injection;
    std::vector<double> t;
    for (int i = 0; i <= 1500; ++i) c.t.push_back(i);
    for (double x : c.t)
        if (x >= profile.Start()) t.push_back(x);
    std::vector<double> r(t.size());
    EXPECT_TRUE(model->Response(p, profile, t.data(), static_cast<int>(t.size()), r.data(), nullptr));
    const size_t before = c.t.size() - t.size();
    c.r.assign(before, 0.0);
    c.r.insert(c.r.end(), r.begin(), r.end());
    for (size_t i = 0; i < c.r.size(); ++i) c.r[i] += noise * std::sin(1.7 * static_cast<double>(i));
    return c;
}

SingleCycleDescription Description(const std::string& concs, const std::string& dilution) {
    Settings s = WithTitration("60 240 420 600 780", "120", concs, dilution);
    return ReadSingleCycle(s, 2, 1500);
}

// Two analytes titrated on flow cell 2 (concentrations from the scheme and
// the dilution), a multi-cycle series of a third on flow cell 3.
struct TitrationRun {
    Bench b;
    TitrationRun() {
        const SingleCycleDescription d = Description("", "3");
        std::vector<Curve> curves = {Titration(2, 1, d.Profile(100e-9)), Titration(2, 2, d.Profile(300e-9))};
        std::vector<std::string> scheme = {"100nM", "300nM"};
        std::vector<int> analytes = {1, 2};
        for (int k = 0; k < 3; ++k) {
            const double c = 30e-9 * std::pow(3.0, k);
            curves.push_back(Titration(3, 3 + k, ConcentrationProfile::Injection(60, 180, c)));
            scheme.push_back(std::to_string(static_cast<int>(c * 1e9)) + "nM");
            analytes.push_back(3);
        }
        LoadWithScheme(b, curves, scheme, analytes);
        Settings& st = b.ws.settings;
        st.CompoundUpDown = 3;
        st.DilutionBox = "3";
        st.BoundCheck = true;
        st.StartBoundBox = "150";
        st.StopBoundBox = "175";
        st.userSetWindow[StageBound] = true;
        Set("OffFcTab", "2");
        Set("SckCheck", "1");
        Set("SckStartBox", "60 240 420 600 780");
        Set("SckContactBox", "120");
        Set("KinCheck", "1");
        Set("FitFcTab", "3");
        Set("FitCheck", "1");
        b.pipe.RunPipeline(0);
    }
    void Set(const std::string& name, const std::string& value) {
        ASSERT_EQ(b.pipe.Apply(name, value, true), "") << name;
    }
};

TEST(SingleCycleFit, EachTitrationGivesTheConstantsItWasMadeWith) {
    TitrationRun run;
    const FlowCellKinetics cell = KineticsResults(run.b.ws, 2);
    ASSERT_EQ(cell.analytes.size(), 3u); // a row for each analyte of the Compnd page
    EXPECT_FALSE(cell.analytes[2].Fitted());
    for (const AnalyteKinetics& k : cell.analytes) {
        if (k.analyte == 3) continue;
        SCOPED_TRACE(k.analyte);
        ASSERT_TRUE(k.Fitted());
        ASSERT_EQ(k.record.curves.size(), 1u);
        const KineticModelFit& f = k.record.fit;
        EXPECT_NEAR(f.Value("kon"), kKa, 1e-3 * kKa);
        EXPECT_NEAR(f.Value("koff"), kKd, 1e-3 * kKd);
        EXPECT_NEAR(f.KD, kKd / kKa, 1e-3 * kKd / kKa);
        EXPECT_NEAR(f.Value("rmax"), kRmax, 1e-3 * kRmax);
        EXPECT_TRUE(k.record.singleCycle);
        EXPECT_EQ(k.record.injectionStarts, kStarts);
    }
    // The JSON carries the profile and the steady-state verdict of each
    // injection: the model's response at its end against the equilibrium at
    // its concentration.
    std::ostringstream out;
    JsonWriter j(out);
    j.BeginObject();
    WriteConstantsJson(j, run.b.ws);
    j.EndObject();
    const std::string json = out.str();
    // The second analyte's entry (the first is analyte 1's).
    const size_t first = json.find("\"singleCycle\":true,\"starts\":[60,240,420,600,780],\"contact\":120");
    ASSERT_NE(first, std::string::npos) << json;
    const size_t second = json.find("\"singleCycle\":true", first + 1);
    ASSERT_NE(second, std::string::npos);
    const std::vector<std::string> concText = ArrayAfter(json, "concentrations", second);
    const std::vector<std::string> steady = ArrayAfter(json, "steadyStatePerInjection", second);
    ASSERT_EQ(concText.size(), 5u);
    ASSERT_EQ(steady.size(), 5u);
    const SingleCycleDescription d = Description("", "3");
    const ConcentrationProfile profile = d.Profile(300e-9);
    const std::vector<double> concs = d.Concentrations(300e-9);
    int reached = 0;
    for (size_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(std::strtod(concText[k].c_str(), nullptr), concs[k], 1e-15);
        const double end = kStarts[k] + kContact;
        double r = 0;
        const double p[] = {kKa, kKd, kRmax};
        MakeKineticModel(KineticModelId::OneToOne)->Response(p, profile, &end, 1, &r, nullptr);
        const bool want = r >= 0.9 * kRmax * concs[k] / (concs[k] + kKd / kKa);
        EXPECT_EQ(steady[k], want ? "true" : "false") << k;
        reached += want;
    }
    // The design has both kinds: the highest injections reach steady state
    // within 120 s, the lowest (slower to come to equilibrium) do not.
    EXPECT_GT(reached, 0);
    EXPECT_LT(reached, 5);
    // The Kinetics table's tip says the same, injection by injection.
    const KineticRecord* titration = KineticRecordOf(run.b.ws, 2, 2);
    ASSERT_NE(titration, nullptr);
    const std::string tip = TitrationTip(*titration);
    EXPECT_EQ(tip.rfind("Steady state at the end of each injection:\nInjection 1 (3.70nM): ", 0), 0u) << tip;
    for (size_t k = 0; k < 5; ++k)
        EXPECT_NE(tip.find("Injection " + std::to_string(k + 1) + " (" + ConcentrationText(concs[k]) +
                           (steady[k] == "true" ? "): reached" : "): not reached")),
                  std::string::npos)
            << tip;
    // A multi-cycle record has none.
    KineticRecord series = *titration;
    series.singleCycle = false;
    EXPECT_EQ(TitrationTip(series), "");
}

TEST(SingleCycleFit, BoundAndAffinityLeaveTheTitrationsOut) {
    TitrationRun run;
    const Workspace& ws = run.b.ws;
    // Bound values only for the multi-cycle flow cell.
    const CurveSet* bound = ws.data.Stage(StageBound);
    ASSERT_NE(bound, nullptr);
    ASSERT_EQ(bound->Count(), 3);
    for (int i = 0; i < bound->Count(); ++i) EXPECT_EQ(bound->HideCodes(i)[bound::FlowCell], 3);
    EXPECT_TRUE(ws.warnings[PageBound].visible);
    EXPECT_EQ(ws.warnings[PageBound].text, SingleCycleLeftOut(2));
    EXPECT_EQ(FitWarningFor(ws, 2), SingleCycleLeftOut(2));
    EXPECT_EQ(FitWarningFor(ws, 3), "");
    // Switched off, the titrations are bound values again.
    run.Set("OffFcTab", "2");
    run.Set("SckCheck", "0");
    EXPECT_EQ(ws.data.Stage(StageBound)->Count(), 5);
    EXPECT_EQ(FitWarningFor(ws, 2), "");
}

TEST(SingleCycleFit, AWrongDescriptionIsThePagesWarningAndNothingIsFitted) {
    TitrationRun run;
    run.Set("OffFcTab", "2");
    run.Set("SckConcBox", "1nM 2nM");
    run.b.pipe.DeferTimerFired();
    const Workspace& ws = run.b.ws;
    EXPECT_EQ(OffrateWarningFor(ws, 2), "Flow cell 2, single cycle: 2 concentrations for 5 injections");
    EXPECT_TRUE(ws.kinetics[2].empty());
    OffratePageShow(run.b.ws);
    EXPECT_TRUE(ws.warnings[PageOffrate].visible);
    EXPECT_EQ(ws.warnings[PageOffrate].text, OffrateWarningFor(ws, 2));
    // Mended, it is fitted again.
    run.Set("SckConcBox", "3.7nM 11.1nM 33.3nM 100nM 300nM");
    run.b.pipe.DeferTimerFired();
    EXPECT_EQ(OffrateWarningFor(ws, 2), "");
    ASSERT_EQ(ws.kinetics[2].size(), 2u);
    EXPECT_NEAR(ws.kinetics[2][1].fit.Value("koff"), kKd, 1e-2 * kKd);
}

TEST(SingleCycleFit, TheOffRateFitTakesTheFinalDissociation) {
    TitrationRun run;
    run.Set("OffFcTab", "2");
    run.Set("StartOffBox", "300");
    run.Set("OffCheck", "1");
    const Workspace& ws = run.b.ws;
    // Whatever StartOffBox says, the dissociation after the last injection.
    EXPECT_EQ(ws.settings.flowCellFit[2].offStartUsed, 900);
    const FlowCellOffrate off = OffrateResults(ws, 2, 3);
    ASSERT_FALSE(off.analytes.empty());
    for (const AnalyteOffrate& o : off.analytes) {
        if (o.analyte > 2) continue;
        EXPECT_NEAR(o.koff, kKd, 1e-3 * kKd) << o.analyte;
    }
}

} // namespace
} // namespace corvella::test

namespace corvella::test {
namespace {

// The switch and the boxes are undo steps of their flow cell, whichever tab
// is shown when they are undone; the fits follow.
TEST(SingleCycleFit, UndoPutsTheDescriptionBackOnItsFlowCell) {
    TitrationRun run;
    const Workspace& ws = run.b.ws;
    const auto& fc2 = ws.settings.flowCellFit[2];
    run.Set("OffFcTab", "2");
    run.Set("SckStartBox", "60 240 420 600");
    run.Set("SckCheck", "0");
    run.Set("OffFcTab", "3");
    EXPECT_EQ(ws.data.Stage(StageBound)->Count(), 5);
    ASSERT_TRUE(run.b.pipe.Undo());
    EXPECT_TRUE(fc2.sck);
    EXPECT_EQ(ws.settings.OffFcTab, 2);
    EXPECT_EQ(ws.data.Stage(StageBound)->Count(), 3);
    ASSERT_TRUE(run.b.pipe.Undo());
    run.b.pipe.DeferTimerFired();
    EXPECT_EQ(fc2.sckStarts, "60 240 420 600 780");
    ASSERT_EQ(ws.kinetics[2].size(), 2u);
    EXPECT_EQ(ws.kinetics[2][0].injectionStarts, kStarts);
    ASSERT_TRUE(run.b.pipe.Redo());
    EXPECT_EQ(fc2.sckStarts, "60 240 420 600");
}

} // namespace
} // namespace corvella::test
