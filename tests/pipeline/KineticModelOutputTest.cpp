// What every output makes of a kinetic fit of each model: the window's
// table, the JSON, the plain tables; from hand-made fits, so that the
// models the fit does not yet reach are shown as the table of models says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

#include "../JsonCompare.h"
#include "files/ConstantsReport.h"
#include "files/Json.h"
#include "pipeline/KineticsStage.h"
#include "pipeline/ResultTexts.h"
#include "pipeline/Results.h"

namespace corvella::test {
namespace {

// One analyte on flow cell 2 with two curves, written in the record out of
// injection order (injection 5, then 3).
Workspace HandMade(KineticModelId model, const std::vector<double>& value,
                   const std::vector<double>& error, bool local = false) {
    Workspace ws;
    Settings& s = ws.settings;
    // CompoundUpDown of 1, with the grid cell (1,1) and analyte 1 below, gives the record's
    // analyte its name. The ligand grid's cell (1,2) is the name the plain-table heading shows for
    // flow cell 2 ("Chip A").
    s.CompoundUpDown = 1;
    s.CompoundGrid.SetCell(1, 1, "CPD-7");
    s.LigandGrid.SetCell(1, 2, "Chip A");
    // The settings name the same model as the fit record. Tables built without records take their
    // columns from kinModel alone, so the two must agree.
    s.flowCellFit[2].kinFit = true;
    s.flowCellFit[2].kinModel = static_cast<int>(model);
    s.flowCellFit[2].kinLocal = local;
    KineticRecord r;
    r.analyte = 1;
    r.window = {0, 120};
    // localRmax matches kinLocal, so the record and the settings agree that Rmax is per curve.
    r.modes.localRmax = local;
    // Curve k=0 is injection 5 at 1 µM and curve k=1 is injection 3 at 100 nM. Outputs sorted by
    // injection therefore list the 100 nM curve first.
    const double conc[] = {1e-6, 1e-7};
    const int injection[] = {5, 3};
    for (int k = 0; k < 2; ++k) {
        KineticCurveRecord c;
        // source is the curve's index k, which CurveEquilibriumFraction takes as its curve
        // argument: 0 picks the 1 µM curve and 1 picks the 100 nM curve.
        c.source = k;
        c.injection = injection[k];
        c.conc = conc[k];
        c.profile = ConcentrationProfile::Injection(0, 120, conc[k]);
        r.curves.push_back(c);
        CurveTerms t;
        // Offsets of 0.1 and 0.2 tell the two curves apart once the JSON has put them in injection
        // order.
        t.offset = 0.1 * (k + 1);
        t.offsetError = 0.01;
        // Per-curve Rmax is set only when local. Otherwise it stays unset, and the JSON is
        // expected to write null for it.
        if (local) {
            t.rmax = 20 + 20 * k; // mean 30
            t.rmaxError = 0.5;
        }
        r.fit.curves.push_back(t);
    }
    r.fit.model = model;
    r.fit.fitted = true;
    r.fit.status = FitStatus::Converged;
    r.fit.value = value;
    r.fit.error = error;
    // KD is kd1 over ka1; for the heterogeneous fit that is 1e-2 / 2e5 = 5e-8 M, with a flat 2 %
    // error.
    r.fit.KD = value[1] / value[0];
    r.fit.KDError = 0.02 * r.fit.KD;
    // Only second-site models get KD2 = kd2 / ka2 from the fifth and fourth values: 1e-3 / 5e4 =
    // 2e-8 M, with a 5 % error of 1e-9. These are the numbers the cell and JSON tests expect. Two
    // state gets no KD2.
    if (KineticModelInfoOf(model).secondSite) {
        r.fit.KD2 = value[4] / value[3];
        r.fit.KD2Error = 0.05 * r.fit.KD2;
    }
    // The JSON test reads residualSD 0.25 back unchanged.
    r.fit.residualSD = 0.25;
    r.fit.chisq = 10;
    r.fit.points = 162;
    ws.kinetics[2].push_back(r);
    return ws;
}

// ka1, kd1, Rmax1, ka2, kd2, Rmax2 of two sites ten times apart in kd.
Workspace Heterogeneous() {
    // The tenfold gap in kd gives half-lives of ln 2 / 1e-2 ≈ 69.3 s and ln 2 / 1e-3 ≈ 693 s.
    return HandMade(KineticModelId::HeterogeneousLigand, {2e5, 1e-2, 30, 5e4, 1e-3, 12},
                    {2e3, 1e-4, 0.5, 1e3, 2e-5, 0.4});
}

// ka1, kd1, ka2 (1/s), kd2, Rmax.
Workspace TwoState(bool local = false) {
    // With local Rmax the shared Rmax gets kNotFitted as its error instead of 0.5, and the JSON
    // test expects a null rmaxError for it. The second rate, 3e-3, is in 1/s.
    return HandMade(KineticModelId::TwoState, {2e5, 1e-2, 3e-3, 1e-3, 30},
                    {2e3, 1e-4, 1e-4, 5e-5, local ? kNotFitted : 0.5}, local);
}

// Row 0 of the grid holds the headings, read left to right.
std::vector<std::string> Headings(const StringGrid& g) {
    std::vector<std::string> h;
    for (int c = 0; c < g.ColCount(); ++c)
        h.push_back(g.Cell(c, 0));
    return h;
}

// Writes the constants JSON inside a wrapping object, parses it back and returns the one analyte
// entry. It returns an empty value if the kinetics list or its analytes are not exactly one long,
// so a missing section fails the key comparisons instead of indexing past the end.
JsonValue KineticsEntry(const Workspace& ws) {
    std::ostringstream out;
    JsonWriter j(out);
    j.BeginObject();
    WriteConstantsJson(j, ws);
    j.EndObject();
    const JsonValue all = ParseJson(out.str());
    const JsonValue* kinetics = all.Member("kinetics");
    if (!kinetics || kinetics->items.size() != 1) return {};
    const JsonValue* analytes = kinetics->items[0].Member("analytes");
    if (!analytes || analytes->items.size() != 1) return {};
    return analytes->items[0];
}

// Returns NaN when the key is absent or not a number, so any equality check against a number
// fails.
double NumberAt(const JsonValue& v, const std::string& key) {
    const JsonValue* m = v.Member(key);
    return m && m->kind == JsonValue::Number ? m->number : NAN;
}

// Returns false for a missing key, so a test expecting null also proves the key is written.
bool IsNull(const JsonValue& v, const std::string& key) {
    const JsonValue* m = v.Member(key);
    return m && m->kind == JsonValue::Null;
}

// The columns follow the table of models: rates with their units, the
// KDs, the capacities in RU, the half-lives, the residual SD, the quality.
TEST(KineticModelOutput, TableHeadingsFollowTheModelWithItsUnits) {
    using H = std::vector<std::string>;
    // The '^' in "K^D" and "t^ 1/2" belongs to the grid headings; the plain-table test checks that
    // none of it reaches the text output.
    EXPECT_EQ(Headings(KineticsGrid(KineticsResults(Heterogeneous(), 2))),
              (H{"Name", "ka1(1/Ms)", "kd1(1/s)", "ka2(1/Ms)", "kd2(1/s)", "K^D", "K^D2", "Rmax1",
                 "Rmax2", "t^ 1/2", "t^ 1/2 (2)", "Residual SD (RU)", "Quality"}));
    EXPECT_EQ(Headings(KineticsGrid(KineticsResults(TwoState(), 2))),
              (H{"Name", "ka1(1/Ms)", "kd1(1/s)", "ka2(1/s)", "kd2(1/s)", "K^D", "Rmax", "t^ 1/2",
                 "Residual SD (RU)", "Quality"}));
    // Without records the flow cell's chosen model names the columns.
    Workspace ws;
    // No kinetic record exists for flow cell 3, so its columns come only from the model chosen in
    // its settings.
    ws.settings.CompoundUpDown = 1;
    ws.settings.flowCellFit[3].kinFit = true;
    ws.settings.flowCellFit[3].kinModel = static_cast<int>(KineticModelId::BivalentAnalyte);
    EXPECT_EQ(Headings(KineticsGrid(KineticsResults(ws, 3))),
              (H{"Name", "ka1(1/Ms)", "kd1(1/s)", "ka2(1/RUs)", "kd2(1/s)", "K^D", "Rmax",
                 "t^ 1/2", "Residual SD (RU)", "Quality"}));
    ws.settings.flowCellFit[3].kinModel = static_cast<int>(KineticModelId::MassTransport);
    EXPECT_EQ(Headings(KineticsGrid(KineticsResults(ws, 3))),
              (H{"Name", "ka(1/Ms)", "kd(1/s)", "kt(RU/Ms)", "K^D", "Rmax", "t^ 1/2",
                 "Residual SD (RU)", "Quality"}));
    // Every parameter of every model has a column of its own.
    for (const KineticModelInfo& info : KineticModelTable()) {
        // The count fails if a parameter's column is missing or appears twice.
        const std::vector<ResultColumn> columns = KineticsColumns(info.id);
        for (const KineticParameter& p : info.parameters)
            EXPECT_EQ(std::count(columns.begin(), columns.end(), KineticParameterColumn(p.key)), 1)
                << info.name << " " << p.key;
    }
}

TEST(KineticModelOutput, CellsShowEachParameterWithItsError) {
    // Expected texts are built with the same formatters as the table, so the test checks which
    // value and error reach each cell, not a fixed string.
    const AnalyteKinetics k = KineticsResults(Heterogeneous(), 2).analytes[0];
    EXPECT_EQ(KineticCellText(k, ResultColumn::Ka2), RateText(5e4, 1e3));
    EXPECT_EQ(KineticCellText(k, ResultColumn::KdRate2), RateText(1e-3, 2e-5));
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticRmax2), FormatRmax(12, 0.4, true));
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticKD2), FormatConcentration(2e-8, 1e-9));
    // Half-life is ln 2 / kd: 0.693 / 1e-2 ≈ 69.3 s for the first site.
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticHalfLife), FormatTime(std::log(2.0) / 1e-2));
    EXPECT_EQ(KineticCellText(k, ResultColumn::KineticHalfLife2), FormatTime(std::log(2.0) / 1e-3));
    // A column the model does not have stays empty.
    EXPECT_EQ(KineticCellText(k, ResultColumn::Kt), "");
    const AnalyteKinetics two = KineticsResults(TwoState(), 2).analytes[0];
    EXPECT_EQ(KineticCellText(two, ResultColumn::KineticKD2), "");
    EXPECT_EQ(KineticCellText(two, ResultColumn::KineticHalfLife2), "");
    // For two state the second rate pair still fills Ka2, with 3e-3 1/s and its error 1e-4.
    EXPECT_EQ(KineticCellText(two, ResultColumn::Ka2), RateText(3e-3, 1e-4));
    // Rmax per curve: the curves' mean, said as such.
    const AnalyteKinetics local = KineticsResults(TwoState(true), 2).analytes[0];
    // Curve Rmax values of 20 and 40 average to 30.00.
    EXPECT_EQ(KineticCellText(local, ResultColumn::KineticRmax), "30.00 (mean)");
}

TEST(KineticModelOutput, JsonCarriesTheModelsKeysAfterTodaysAndEachCurve) {
    // These keys come first, in this order, for every model; each model's own keys follow them.
    const std::vector<std::string> today = {
        "analyte", "name",      "kon",      "koff", "KD",         "konError",   "koffError",
        "KDError", "rmax", "rmaxError", "halfLife", "chi2", "residualSD", "steadyState"};
    auto keysWith = [&](std::vector<std::string> more) {
        std::vector<std::string> k = today;
        k.insert(k.end(), more.begin(), more.end());
        return k;
    };
    const JsonValue het = KineticsEntry(Heterogeneous());
    // Comparing the whole key list checks the order as well as presence.
    EXPECT_EQ(het.keys, keysWith({"model", "kon2", "kon2Error", "koff2", "koff2Error", "rmax2",
                                  "rmax2Error", "KD2", "KD2Error", "halfLife2", "quality", "singleCycle", "curves"}));
    EXPECT_EQ(het.Member("model")->text, "heterogeneous ligand");
    EXPECT_EQ(NumberAt(het, "kon"), 2e5);
    EXPECT_EQ(NumberAt(het, "rmax"), 30);
    EXPECT_EQ(NumberAt(het, "kon2"), 5e4);
    EXPECT_EQ(NumberAt(het, "koff2Error"), 2e-5);
    EXPECT_EQ(NumberAt(het, "rmax2"), 12);
    EXPECT_DOUBLE_EQ(NumberAt(het, "KD2"), 2e-8);
    EXPECT_DOUBLE_EQ(NumberAt(het, "halfLife2"), std::log(2.0) / 1e-3);
    EXPECT_DOUBLE_EQ(NumberAt(het, "halfLife"), std::log(2.0) / 1e-2);
    EXPECT_EQ(NumberAt(het, "residualSD"), 0.25);
    // The curves in injection order, with null for what is not fitted.
    const JsonValue* curves = het.Member("curves");
    ASSERT_NE(curves, nullptr);
    ASSERT_EQ(curves->items.size(), 2u);
    const std::vector<std::string> curveKeys = {
        "injection", "rmax",      "rmaxError", "rmax2", "rmax2Error", "offset",
        "offsetError", "bulk", "bulkError", "drift", "driftError"};
    EXPECT_EQ(curves->items[0].keys, curveKeys);
    // HandMade wrote injection 5 first, but the JSON lists injection 3 first. Its offset of 0.2
    // shows it is the second curve written.
    EXPECT_EQ(NumberAt(curves->items[0], "injection"), 3);
    EXPECT_EQ(NumberAt(curves->items[1], "injection"), 5);
    EXPECT_DOUBLE_EQ(NumberAt(curves->items[0], "offset"), 0.2);
    EXPECT_DOUBLE_EQ(NumberAt(curves->items[1], "offset"), 0.1);
    // Nothing fitted per-curve Rmax, bulk or drift here, so those keys are written as null rather
    // than left out.
    for (const JsonValue& c : curves->items)
        for (const char* key : {"rmax", "rmaxError", "rmax2", "rmax2Error", "bulk", "bulkError",
                                "drift", "driftError"})
            EXPECT_TRUE(IsNull(c, key)) << key;

    // Two state: no second KD; with Rmax per curve the mean and no error.
    const JsonValue two = KineticsEntry(TwoState(true));
    // Two state writes no rmax2, KD2 or halfLife2 keys.
    EXPECT_EQ(two.keys,
              keysWith({"model", "kon2", "kon2Error", "koff2", "koff2Error", "quality", "singleCycle",
                       "curves"}));
    EXPECT_EQ(two.Member("model")->text, "two state");
    EXPECT_EQ(NumberAt(two, "kon2"), 3e-3);
    EXPECT_EQ(NumberAt(two, "rmax"), 30);
    EXPECT_TRUE(IsNull(two, "rmaxError"));
    // The first JSON curve is the k=1 curve, with Rmax 40. The second is k=0, whose rmaxError is
    // 0.5.
    EXPECT_EQ(NumberAt(two.Member("curves")->items[0], "rmax"), 40);
    EXPECT_EQ(NumberAt(two.Member("curves")->items[1], "rmaxError"), 0.5);

    // A fit that failed: every constant null, the curves listed.
    Workspace failed = Heterogeneous();
    // Only the fitted flag is cleared and the values stay in the record, so the nulls show the
    // writer reads the flag.
    failed.kinetics[2][0].fit.fitted = false;
    const JsonValue none = KineticsEntry(failed);
    for (const char* key : {"kon", "koff", "KD", "rmax", "kon2", "KD2", "halfLife2", "chi2"})
        EXPECT_TRUE(IsNull(none, key)) << key;
    EXPECT_TRUE(IsNull(none.Member("curves")->items[0], "offset"));
}

TEST(KineticModelOutput, PlainTablesNameTheModelAndItsUnits) {
    std::ostringstream out;
    // The heading line is built from the flow cell number, the ligand name, the model name and the
    // record's 0 to 120 s window.
    PrintConstantTables(out, Heterogeneous());
    const std::string text = out.str();
    EXPECT_NE(text.find("\nKinetics, flow cell 2 (Chip A), heterogeneous ligand model, injection "
                        "0.00 to 120.00 s\nName   ka1(1/Ms)"),
              std::string::npos)
        << text;
    for (const char* heading : {"ka2(1/Ms)", "kd2(1/s)", "  KD  ", "  KD2  ", "Rmax2", "t 1/2 (2)",
                                "Residual SD (RU)", "Chi2"})
        EXPECT_NE(text.find(heading), std::string::npos) << heading << "\n" << text;
    // No '^' from the grid headings may appear in the plain text.
    EXPECT_EQ(text.find('^'), std::string::npos) << text;
}

// The steady-state verdict of the 1:1 model is EquilibriumFraction's,
// whether its Rmax is shared or the curve's own.
TEST(KineticModelOutput, OneToOneEquilibriumFractionIsTheClosedForms) {
    // The fitted ka, kd and Rmax (1e5, 1e-2, 30) equal the constants k used for the closed form.
    Workspace ws = HandMade(KineticModelId::OneToOne, {1e5, 1e-2, 30}, {1e3, 1e-4, 0.5});
    const KineticRecord& r = ws.kinetics[2][0];
    const KineticConstants k{1e5, 1e-2, 30};
    // The times fall before, inside, at the end of and after the 0 to 120 s injection. Curve 1 is
    // the 100 nM curve.
    for (double t : {-1.0, 30.0, 120.0, 200.0})
        EXPECT_EQ(CurveEquilibriumFraction(r, 1, t), EquilibriumFraction(k, 1e-7, {0, 120}, t)) << t;
    // Here curve 0 has its own Rmax of 20, yet the expected value still uses the shared constants
    // k. The fraction must not change with which Rmax is taken.
    Workspace local = HandMade(KineticModelId::OneToOne, {1e5, 1e-2, 30}, {1e3, 1e-4, kNotFitted},
                               true);
    EXPECT_EQ(CurveEquilibriumFraction(local.kinetics[2][0], 0, 60),
              EquilibriumFraction(k, 1e-6, {0, 120}, 60));
    KineticRecord unfitted = r;
    unfitted.fit.fitted = false;
    // An unfitted record and a curve index past the two curves both give -1.
    EXPECT_EQ(CurveEquilibriumFraction(unfitted, 0, 60), -1);
    EXPECT_EQ(CurveEquilibriumFraction(r, 2, 60), -1);
}

} // namespace
} // namespace corvella::test
