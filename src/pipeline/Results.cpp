/*
 * Turns what the fit stages leave in the workspace into plain result records for the affinity,
 * kinetics and off-rate tables. AffinityResults finds each analyte's first non-excluded stage 10
 * record on a flow cell and passes it to AffinityOfRecord, which reads both sites from the
 * record's time, response and hide-code slots. It then attaches the profiled 95 % intervals.
 * KineticsResults copies the flow cell's kinetic records and calls AffinityResults to learn which
 * analytes have an affinity fit. The column lists and row mapping tie those records to the cells
 * of the result tables.
 */
#include "Results.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "FitStage.h"
#include "KineticsStage.h"
#include "OffrateStage.h"
#include "ResultTexts.h"
#include "fit/Affinity.h"

namespace corvella {

namespace {

// A flow cell outside 1..4 falls back to slot 0 of the settings array, so flow cell 5 or -1 reads
// slot 0's settings.
const Settings::FlowCellFit& CellFit(const Settings& s, int fc) {
    return s.flowCellFit[static_cast<size_t>(fc >= 1 && fc <= 4 ? fc : 0)];
}

// The KD, its error and the shown KD come from the times array at the given indices; Rmax and its
// error come from the responses at rmax and rmax + 1. Option bit 1 is "fit Rmax" and bit 2 is
// "local", so options 3 give a fitted local Rmax.
AffinitySite Site(const double* t, const double* y, int options, int kd, int kdError, int shown,
                  int rmax) {
    AffinitySite s;
    s.kd = t[kd];
    s.kdError = t[kdError];
    s.kdShown = t[shown];
    s.rmax = y[rmax];
    s.rmaxError = y[rmax + 1];
    s.rmaxLocal = (options & 2) != 0;
    s.rmaxFitted = (options & 1) != 0;
    return s;
}

// The % bound is worked out from the KD as shown: a KD above its display cap
// gives the % bound at the cap, which is all that can be said, so no error.
void Bound(AffinitySite& s, const Settings::FlowCellFit& cell) {
    // A negative shown KD carries minus the cap: kdShown -150 gives the % bound at 150.
    if (s.kdShown < 0) {
        s.bound = BoundState::BelowCap;
        s.percentBound = PercentBound(cell.drug, cell.protein, -s.kdShown);
        s.percentBoundError = 0;
        return;
    }
    // A shown KD of 0 still has a % bound worked out from the fitted KD; only its state says not
    // to show it.
    s.bound = s.kdShown > 0 ? BoundState::Value : BoundState::None;
    s.percentBound = PercentBound(cell.drug, cell.protein, s.kd);
    s.percentBoundError = PercentBoundError(cell.drug, cell.protein, s.kd, s.kdError);
}

// A record flagged HiddenBound is neither the analyte's first record nor one of its points.
bool Excluded(const CurveSet& st, int r) {
    return (st.Flags(r) & flag::HiddenBound) != 0;
}

// An interval belongs to the constant shown only if it was found around
// that very value: whatever changed the records since the fit leaves it out.
bool Matches(const ProfiledInterval& p, double shown) {
    return !p.fitted || p.value == shown;
}

void AttachIntervals(const Workspace& ws, FlowCellAffinity& r) {
    // Intervals only count where the table will show constants; the analyte's intervals sit at
    // index analyte - 1.
    if (r.flowCell < 1 || r.flowCell > 4 || !r.HasConstants()) return;
    const AffinityIntervals& iv = ws.affinityIntervals[static_cast<size_t>(r.flowCell)];
    if (!iv.assessed) return;
    // The global Rmax interval is taken only when that Rmax is fitted and still has the value the
    // interval was profiled at.
    if (r.rmaxFitted && Matches(iv.rmax, r.rmax)) r.rmaxCi95 = iv.rmax;
    for (AnalyteAffinity& a : r.analytes) {
        const size_t k = static_cast<size_t>(a.analyte - 1);
        if (!a.HasRecord() || a.analyte < 1 || k >= iv.analytes.size()) continue;
        const AnalyteIntervals& ai = iv.analytes[k];
        // The analyte keeps its intervals only when all four constants still match, so one changed
        // Rmax drops the KD's interval too.
        if (Matches(ai.kd, a.site1.kd) && Matches(ai.rmax1, a.site1.rmax) &&
            Matches(ai.kd2, a.site2.kd) && Matches(ai.rmax2, a.site2.rmax))
            a.ci95 = ai;
    }
}

} // namespace

// Any failed check returns a record with record -1, which HasRecord reports as no record. The
// stage must have at least bound::Slots slots, because the site readers index fixed slots.
AnalyteAffinity AffinityOfRecord(const Workspace& ws, int flowCell, int record) {
    AnalyteAffinity a;
    a.flowCell = flowCell;
    const CurveSet* st = ws.data.Stage(StageFit);
    if (!st || record < 0 || record >= st->Count() || st->Capacity() < bound::Slots) return a;
    const double* t = st->Times(record);
    const double* y = st->Responses(record);
    const int* c = st->HideCodes(record);
    a.record = record;
    // Hide code 2 holds the analyte number; AffinityResults overwrites it with the analyte it
    // asked for.
    a.analyte = c[2];
    const int src = st->Source(record);
    // A source outside the raw fit list leaves curveOptions at 0.
    if (src >= 0 && static_cast<size_t>(src) < ws.data.raw.fit.size())
        a.curveOptions = ws.data.raw.fit[static_cast<size_t>(src)].options;
    // Two sites hinge on bit 1 of the KD2 options alone.
    a.twoSites = (c[fitslot::Kd2Options] & 1) != 0;
    // Site 2's slots are read even for one site: they hold zeros or start
    // values, and the method file writes them when the curve's options
    // already ask for a second site.
    a.site1 = Site(t, y, c[fitslot::Site1Options], 1, 2, 4, 1);
    a.site2 = Site(t, y, c[fitslot::Site2Options], 6, 7, 5, 6);
    const Settings::FlowCellFit& cell = CellFit(ws.settings, flowCell);
    // Only site 1's KD can be held; site 2's kdHeld stays false.
    a.site1.kdHeld = (c[fitslot::Kd1Options] & 1) == 0;
    for (AffinitySite* s : {&a.site1, &a.site2})
        s->rmaxHeld = s->rmaxLocal ? !s->rmaxFitted : !cell.rmaxFitted;
    Bound(a.site1, cell);
    Bound(a.site2, cell);
    return a;
}

FlowCellAffinity AffinityResults(const Workspace& ws, int fc) {
    const Settings& s = ws.settings;
    const Settings::FlowCellFit& cell = CellFit(s, fc);
    FlowCellAffinity r;
    r.flowCell = fc;
    r.fit = cell.fit;
    r.percentBound = cell.percentBound;
    r.allowLocal = cell.allowLocal;
    r.rmax = cell.rmax;
    r.rmaxError = cell.rmaxError;
    r.rmaxFitted = cell.rmaxFitted;
    r.kinetics = cell.kinFit;
    // Only a failed fit leaves a message of its own.
    r.failed = !cell.fitMessage.empty();
    r.drug = cell.drug;
    r.protein = cell.protein;
    // The vectors are indexed by analyte number, so they hold analytes + 1 entries and slot 0 is
    // unused.
    const int analytes = std::max(0, s.CompoundUpDown);
    std::vector<int> first(static_cast<size_t>(analytes) + 1, -1);
    std::vector<int> points(static_cast<size_t>(analytes) + 1, 0);
    const CurveSet* st = ws.data.Stage(StageFit);
    if (st && st->Capacity() >= bound::Slots)
        for (int rec = 0; rec < st->Count(); ++rec) {
            // Hide code 3 holds the flow cell. Records are scanned in order, so the first one kept
            // per analyte is the lowest index.
            const int k = st->HideCodes(rec)[2];
            if (st->HideCodes(rec)[3] != fc || k < 1 || k > analytes || Excluded(*st, rec))
                continue;
            if (first[static_cast<size_t>(k)] < 0) first[static_cast<size_t>(k)] = rec;
            ++points[static_cast<size_t>(k)];
        }
    std::vector<const KineticRecord*> kinetic(static_cast<size_t>(analytes) + 1, nullptr);
    // With several records for one analyte, the last one in the list is used.
    if (cell.kinFit && fc >= 1 && fc <= 4)
        for (const KineticRecord& k : ws.kinetics[static_cast<size_t>(fc)])
            if (k.analyte >= 1 && k.analyte <= analytes)
                kinetic[static_cast<size_t>(k.analyte)] = &k;
    r.analytes.reserve(static_cast<size_t>(analytes));
    for (int k = 1; k <= analytes; ++k) {
        // An analyte without records passes -1 and gets an empty record, which still carries its
        // number, name and zero points.
        AnalyteAffinity a = AffinityOfRecord(ws, fc, first[static_cast<size_t>(k)]);
        a.analyte = k;
        a.name = s.CompoundGrid.Cell(1, k);
        a.points = points[static_cast<size_t>(k)];
        a.steadyState = SteadyStateOf(kinetic[static_cast<size_t>(k)]);
        r.anyRecord = r.anyRecord || a.HasRecord();
        r.analytes.push_back(std::move(a));
    }
    AttachIntervals(ws, r);
    return r;
}

// The curves are checked in order, and the first curve that decides the verdict ends the loop. For
// fractions 0.95, 0.85 the verdict is NotReached, for 0.95, -1 it is Unknown, and for 0.85, -1 it
// is NotReached.
SteadyState SteadyStateOf(const KineticRecord* record) {
    if (!record || !record->fit.fitted || record->curves.empty()) return SteadyState::Unknown;
    for (const KineticCurveRecord& c : record->curves) {
        if (c.boundFraction < 0) return SteadyState::Unknown;
        if (c.boundFraction < 0.9) return SteadyState::NotReached;
    }
    return SteadyState::Reached;
}

FlowCellKinetics KineticsResults(const Workspace& ws, int fc) {
    const Settings& s = ws.settings;
    FlowCellKinetics r;
    r.flowCell = fc;
    r.kinFit = CellFit(s, fc).kinFit;
    // The model starts from the settings, but each record's fitted model overwrites it, so the
    // last record's model wins.
    r.model = KineticModelFromIndex(CellFit(s, fc).kinModel);
    const FlowCellAffinity affinity = AffinityResults(ws, fc);
    const int analytes = std::max(0, s.CompoundUpDown);
    r.analytes.reserve(static_cast<size_t>(analytes));
    for (int k = 1; k <= analytes; ++k) {
        AnalyteKinetics a;
        a.flowCell = fc;
        a.analyte = k;
        a.name = s.CompoundGrid.Cell(1, k);
        a.kinFit = r.kinFit;
        r.analytes.push_back(std::move(a));
    }
    if (fc >= 1 && fc <= 4)
        for (const KineticRecord& k : ws.kinetics[static_cast<size_t>(fc)]) {
            if (k.analyte < 1 || k.analyte > analytes) continue;
            AnalyteKinetics& a = r.analytes[static_cast<size_t>(k.analyte - 1)];
            a.hasCurves = true;
            a.record = k;
            r.model = k.fit.model;
            a.steadyState = SteadyStateOf(&k);
        }
    for (AnalyteKinetics& a : r.analytes) {
        // Both lists are built from CompoundUpDown, so analyte k sits at index k - 1 in each.
        const AnalyteAffinity& aff = affinity.analytes[static_cast<size_t>(a.analyte - 1)];
        a.affinityFit = affinity.fit && aff.HasRecord();
    }
    return r;
}

namespace {

struct KeyColumn {
    const char* key;
    ResultColumn column;
};

// The JSON key of each model parameter mapped to its table column; both lookups below scan this
// table linearly.
constexpr KeyColumn kParameterColumns[] = {
    {"kon", ResultColumn::Ka},           {"koff", ResultColumn::KdRate},
    {"rmax", ResultColumn::KineticRmax}, {"kt", ResultColumn::Kt},
    {"kon2", ResultColumn::Ka2},         {"koff2", ResultColumn::KdRate2},
    {"rmax2", ResultColumn::KineticRmax2},
};

} // namespace

ResultColumn KineticParameterColumn(const char* key) {
    for (const KeyColumn& k : kParameterColumns)
        if (std::string_view(k.key) == key) return k.column;
    return ResultColumn::Name;
}

const char* KineticParameterKey(ResultColumn column) {
    for (const KeyColumn& k : kParameterColumns)
        if (k.column == column) return k.key;
    return nullptr;
}

// A model with parameters kon, koff and a capacity rmax gives Name, Ka, KdRate, KineticKD,
// KineticRmax, KineticHalfLife, ResidualSD, KineticQuality.
std::vector<ResultColumn> KineticsColumns(KineticModelId model) {
    const KineticModelInfo& info = KineticModelInfoOf(model);
    std::vector<ResultColumn> c = {ResultColumn::Name};
    // Rates first, then what they give (the KDs), then the capacities.
    for (const KineticParameter& p : info.parameters)
        if (!p.capacity) c.push_back(KineticParameterColumn(p.key));
    c.push_back(ResultColumn::KineticKD);
    if (info.secondSite) c.push_back(ResultColumn::KineticKD2);
    for (const KineticParameter& p : info.parameters)
        if (p.capacity) c.push_back(KineticParameterColumn(p.key));
    c.push_back(ResultColumn::KineticHalfLife);
    if (info.secondSite) c.push_back(ResultColumn::KineticHalfLife2);
    c.push_back(ResultColumn::ResidualSD);
    c.push_back(ResultColumn::KineticQuality);
    return c;
}

// The order here must match the order AffinityCellText and KmGridColumn expect, since columns are
// found by position.
std::vector<ResultColumn> AffinityColumns(bool percentBound, bool allowLocal, bool kinetics) {
    std::vector<ResultColumn> c = {ResultColumn::Name, ResultColumn::TwoSite, ResultColumn::Kd};
    if (percentBound) c.push_back(ResultColumn::PercentBound);
    if (allowLocal) c.insert(c.end(), {ResultColumn::Rmax, ResultColumn::Local, ResultColumn::Fit});
    if (kinetics) c.push_back(ResultColumn::SteadyState);
    return c;
}

std::vector<ResultColumn> AffinityColumns(const FlowCellAffinity& cell) {
    return AffinityColumns(cell.percentBound, cell.allowLocal, cell.kinetics);
}

std::vector<ResultColumn> KmGridColumns(const Settings& s) {
    // The columns follow the flow cell of the Fit page's current tab, FitFcTab.
    const Settings::FlowCellFit& cell = CellFit(s, s.FitFcTab);
    return AffinityColumns(cell.percentBound, cell.allowLocal, cell.kinFit);
}

ResultColumn KmGridColumn(const Settings& s, int col) {
    const std::vector<ResultColumn> cols = KmGridColumns(s);
    // A table filled before the settings changed has other columns; its
    // headings tell which, so a click never acts on the wrong column.
    if (col < 0 || static_cast<size_t>(col) >= cols.size() ||
        s.KmGrid.Cell(col, 0) != ColumnHeading(cols[static_cast<size_t>(col)]))
        return ResultColumn::Name;
    return cols[static_cast<size_t>(col)];
}

// A second row is added only when the analyte has a record with two sites.
std::vector<AffinityTableRow> AffinityRows(const FlowCellAffinity& cell) {
    std::vector<AffinityTableRow> rows;
    rows.reserve(cell.analytes.size());
    for (const AnalyteAffinity& a : cell.analytes) {
        rows.push_back({a.analyte, false});
        if (a.HasRecord() && a.twoSites) rows.push_back({a.analyte, true});
    }
    return rows;
}

bool AffinityRowOf(const StringGrid& table, int row, AffinityTableRow& out) {
    if (row < 1 || row >= table.RowCount()) return false;
    int analyte = 0;
    // Each row without "#" in the "2" column starts a new analyte. For a "2" column of "*", "#",
    // "", row 2 is analyte 1 site 2 and row 3 is analyte 2.
    for (int r = 1; r <= row; ++r)
        if (table.Cell(1, r) != "#") ++analyte;
    out.analyte = analyte;
    out.site2 = table.Cell(1, row) == "#";
    return analyte >= 1;
}

double AnalyteOffrate::HalfLife() const {
    // For koff 0.01 this gives about 69.3 s; a koff of 0 gives infinity.
    return std::log(2.0) / koff;
}

AnalyteOffrate AnalyteOffrateOf(const Workspace& ws, int fc, int analyte) {
    AnalyteOffrate o;
    o.flowCell = fc;
    o.analyte = analyte;
    o.name = ws.settings.CompoundGrid.Cell(1, analyte);
    o.offFit = CellFit(ws.settings, fc).offFit;
    double koff = 0, error = 0;
    o.hasCurve = OffrateOf(ws, fc, analyte, koff, error);
    // Without a curve, koff and its error stay at 0, which Fitted reads as not fitted.
    if (o.hasCurve) {
        o.koff = koff;
        o.koffError = error;
    }
    return o;
}

FlowCellOffrate OffrateResults(const Workspace& ws, int fc, int analytes) {
    FlowCellOffrate r;
    r.flowCell = fc;
    r.offFit = CellFit(ws.settings, fc).offFit;
    // The analyte count comes from the caller, not from CompoundUpDown.
    for (int k = 1; k <= analytes; ++k)
        r.analytes.push_back(AnalyteOffrateOf(ws, fc, k));
    return r;
}

std::vector<ResultColumn> OffrateColumns() {
    return {ResultColumn::Name, ResultColumn::Offrate, ResultColumn::HalfLife};
}

} // namespace corvella
