// The one path for a change: every control, whoever sets it (a widget, the
// command line, undo and redo, a test), goes through Pipeline::Apply, which
// checks the value against the control table and calls the control's own
// change handler. Undo and redo live here too, since putting a text back is
// an Apply without a user.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "BlankScaleBound.h"
#include "ChangeScope.h"
#include "FindInjection.h"
#include "FitStage.h"
#include "KineticModeHandlers.h"
#include "KineticsStage.h"
#include "OffrateStage.h"
#include "Pipeline.h"
#include "Results.h"
#include "Solvent.h"

namespace corvella {

namespace {

PipelineHost& SilentHost() {
    static PipelineHost host;
    return host;
}

bool ParseCheck(const std::string& v, bool& out) {
    if (v == "1" || v == "true" || v == "on" || v == "yes") { out = true; return true; }
    if (v == "0" || v == "false" || v == "off" || v == "no") { out = false; return true; }
    return false;
}

bool ParseInteger(const std::string& v, int& out) {
    if (v.empty() || v.size() > 10) return false;
    char* end = nullptr;
    const long x = std::strtol(v.c_str(), &end, 10);
    if (*end != '\0') return false;
    out = static_cast<int>(x);
    return true;
}

std::string Quoted(const std::string& s) { return "\"" + s + "\""; }

bool IsSampleGrid(std::string_view grid) { return grid == "SchemeGrid" || grid == "MWGrid"; }

struct BoxName {
    const char* name;
    TimeBox box;
};
constexpr BoxName kTimeBoxes[] = {
    {"StartZeroBox", TimeBox::StartZero},   {"StopZeroBox", TimeBox::StopZero},
    {"StartCropBox", TimeBox::StartCrop},   {"StopCropBox", TimeBox::StopCrop},
    {"StartAlignBox", TimeBox::StartAlign}, {"StopAlignBox", TimeBox::StopAlign},
    {"StopRefBox", TimeBox::StopRef},       {"StartDMSOBox", TimeBox::StartDMSO},
    {"StopDMSOBox", TimeBox::StopDMSO},     {"StartBoundBox", TimeBox::StartBound},
    {"StopBoundBox", TimeBox::StopBound},
};

bool TimeBoxOf(std::string_view name, TimeBox& box) {
    for (const BoxName& b : kTimeBoxes)
        if (name == b.name) {
            box = b.box;
            return true;
        }
    return false;
}

// What a KmGrid column is, read from its heading.
enum class KmColumn { Result, Toggle, Rmax };
KmColumn KmColumnOf(const StringGrid& g, int col) {
    const std::string& h = g.Cell(col, 0);
    if (h == "2" || h == "L" || h == "F") return KmColumn::Toggle;
    if (h == "Rmax" && g.ColCount() > 4) return KmColumn::Rmax;
    return KmColumn::Result;
}

// The controls a click changes: check boxes, radio buttons, the groups
// (the Dmso page's mode, the Kinetics tab's model and bulk) and the colour
// buttons. Each click is an undo step.
bool IsSwitch(const ControlInfo& c) {
    return c.kind == ControlKind::Check || c.kind == ControlKind::Radio ||
           c.kind == ControlKind::Group || c.kind == ControlKind::Colour;
}

// A radio group's value is the name of its checked button.
std::string CheckedButton(const Workspace& ws, std::string_view group) {
    for (const ControlInfo* r : RadioGroup(group))
        if (ControlValue(ws, *r) == "1") return std::string(r->name);
    return {};
}

std::string SwitchValue(const Workspace& ws, const ControlInfo& c) {
    return c.kind == ControlKind::Radio ? CheckedButton(ws, c.group) : ControlValue(ws, c);
}

// The selector a control acts through: the Fit and Offrate pages' controls
// belong to the flow cell of their tab, the Align page's injection time to
// the curve AlignUpDown picks.
const char* SelectorOf(const ControlInfo& c) {
    const std::string_view n = c.name;
    if (c.page == PageFit && n != "FitFcTab") return "FitFcTab";
    if (c.page == PageOffrate && n != "OffFcTab" && n != "OffrateGrid") return "OffFcTab";
    if (n == "AutoCheck" || n == "InjTimeBox" || n == "InjTimeUpDown") return "AlignUpDown";
    return nullptr;
}

using FitChoices = std::map<int, Settings::FlowCellFit::AnalyteFit>;

Settings::FlowCellFit::AnalyteFit ChoiceOf(const FitChoices& m, int analyte) {
    const auto it = m.find(analyte);
    return it == m.end() ? Settings::FlowCellFit::AnalyteFit{} : it->second;
}

bool SameChoices(const FitChoices& a, const FitChoices& b) {
    auto covered = [](const FitChoices& x, const FitChoices& y) {
        for (const auto& [k, e] : x) {
            const auto o = ChoiceOf(y, k);
            if (o.options != e.options || o.heldRmax1 != e.heldRmax1 || o.heldRmax2 != e.heldRmax2)
                return false;
        }
        return true;
    };
    return covered(a, b) && covered(b, a);
}

} // namespace

// Without an observer nobody listens: the command line and the benchmarks
// pay nothing for the reporting.
bool ChangeScope::Watching() const { return p_.host_ != &SilentHost(); }

ChangeScope::ChangeScope(Pipeline& p) : p_(p) {
    if (p_.changeDepth_++ == 0 && Watching())
        Take(p_.changeSnapshot_, p_.captionSnapshot_, p_.warningSnapshot_);
}

ChangeScope::~ChangeScope() {
    if (--p_.changeDepth_ != 0 || !Watching()) return;
    std::vector<std::string> values;
    std::array<std::string, PageCount> captions, warnings;
    Take(values, captions, warnings);
    std::array<bool, PageCount> pageChanged{};
    const auto& table = ControlTable();
    for (size_t i = 0; i < table.size() && i < values.size(); ++i) {
        const std::string& before = p_.changeSnapshot_[i];
        const std::string& after = values[i];
        if (before == after) continue;
        // The last character is the enabled state, the rest the value.
        if (before.compare(0, before.size() - 1, after, 0, after.size() - 1) != 0)
            p_.host_->SettingChanged(std::string(table[i].name));
        if (before.back() != after.back()) pageChanged[table[i].page] = true;
    }
    for (int pg = 0; pg < PageCount; ++pg)
        if (pageChanged[pg] || captions[pg] != p_.captionSnapshot_[pg] ||
            warnings[pg] != p_.warningSnapshot_[pg])
            p_.host_->PageStateChanged(static_cast<Page>(pg));
}

void ChangeScope::Take(std::vector<std::string>& values,
                       std::array<std::string, PageCount>& captions,
                       std::array<std::string, PageCount>& warnings) const {
    const Workspace& ws = p_.ws_;
    values.clear();
    for (const ControlInfo& c : ControlTable()) {
        std::string v;
        if (c.kind == ControlKind::Grid) {
            const StringGrid& g = *GridOf(ws.settings, c.name);
            v = std::to_string(g.ColCount()) + "x" + std::to_string(g.RowCount());
            for (int r = 0; r < g.RowCount(); ++r)
                for (int col = 0; col < g.ColCount(); ++col) {
                    v += '\x1e';
                    v += g.Cell(col, r);
                    v += static_cast<char>('0' + static_cast<int>(g.Marker(col, r)));
                }
        } else {
            v = ControlValue(ws, c);
        }
        v += ControlEnabled(ws, c) ? '1' : '0';
        values.push_back(std::move(v));
    }
    for (int pg = 0; pg < PageCount; ++pg) {
        captions[pg] = ws.tabCaptions[pg];
        warnings[pg] = (ws.warnings[pg].visible ? "1" : "0") + ws.warnings[pg].text;
    }
}


// ---------------------------------------------------------------------------
// Checking a change

std::string Pipeline::CheckApply(const std::string& name, const std::string& text,
                                 bool fromUser) const {
    const ControlInfo* c = FindControl(name);
    if (!c) {
        CellAddress cell;
        std::string error;
        if (!ParseCellName(ws_, name, cell, error))
            return "no control is named " + name + " (--list-settings shows them)";
        if (!error.empty()) return error;
        const std::string& now = CellValue(ws_, cell);
        const std::string_view g = cell.grid->name;
        if ((g == "SchemeGrid" || g == "MWGrid") && now.find("---") != std::string::npos) {
            // The analyte map is void also where the scheme holds no sample;
            // it follows the scheme at the next page change.
            const std::string& scheme = ws_.settings.SchemeGrid.Cell(cell.col, cell.row);
            if (g == "MWGrid" && scheme.find("---") == std::string::npos)
                return name + " is a void cell: its injection holds no sample concentration in "
                              "the scheme (the analyte map follows the scheme at the next page "
                              "change)";
            return name + " is a void cell: no injection of the run stands there";
        }
        if (g == "CompoundGrid" && cell.col != 1 && cell.col != 2)
            return name + ": CompoundGrid takes typing in columns 1 (name) and 2 (MW) only; the "
                          "colour column follows AnalyteColorButton";
        if (g == "LigandGrid" && (cell.row > 4 || cell.col != 1))
            return name + ": LigandGrid takes typing in column 1 (name) of rows 1 to 4 only; the "
                          "colour column follows LigandColorButton";
        if (g == "OffrateGrid") return name + ": OffrateGrid holds results and takes no typing";
        if (g == "KmGrid") {
            const StringGrid& km = ws_.settings.KmGrid;
            switch (KmColumnOf(km, cell.col)) {
            case KmColumn::Result:
                return name + ": this KmGrid column holds results; only the \"Rmax\" column takes "
                              "a value and the \"2\", \"L\" and \"F\" columns take \"*\" or \"\"";
            case KmColumn::Toggle:
                if (now == "#") return name + " is greyed out: the analyte uses the global Rmax";
                if (text != "*" && !text.empty())
                    return name + " takes \"*\" (ticked) or \"\" (cleared), not " + Quoted(text);
                break;
            case KmColumn::Rmax: break;
            }
        }
        return {};
    }
    const std::string cname(c->name);
    auto takes = [&] {
        return cname + " takes " + ControlTakes(ws_, *c) + ", not " + Quoted(text);
    };
    bool b = false;
    int n = 0;
    switch (c->kind) {
    case ControlKind::Grid:
        return cname + " is a grid: set its cells, as " + CellName(ws_, cname, 1, 1);
    case ControlKind::Check:
    case ControlKind::Toggle:
        if (!ParseCheck(text, b)) return takes();
        break;
    case ControlKind::Radio:
        if (!ParseCheck(text, b)) return takes();
        if (!b && ControlValue(ws_, *c) == "1") {
            std::string others;
            for (const ControlInfo* r : RadioGroup(c->group))
                if (r != c) others += (others.empty() ? "" : ", ") + std::string(r->name);
            return cname + " is checked: uncheck it by checking another button of its group (" +
                   others + ")";
        }
        break;
    case ControlKind::Arrows:
        if (!ParseInteger(text, n) || (n != 1 && n != -1)) return takes();
        break;
    case ControlKind::Command:
        // "0" is what it reads: setting it to that does nothing.
        if (text != "1" && text != "0") return takes();
        break;
    case ControlKind::Edit:
        if (c->name == "RowCountBox" && (!ParseInteger(text, n) || n < 1 || n > 20))
            return cname + " takes an integer from 1 to 20, not " + Quoted(text);
        break;
    case ControlKind::List:
    case ControlKind::UpDown:
    case ControlKind::Group:
    case ControlKind::Colour:
    case ControlKind::Tab: {
        int lo = c->lo, hi = c->hi;
        if (c->name == "AnalyteListBox") hi = static_cast<int>(ws_.analyteList.size()) - 1;
        if (c->name == "AlignUpDown") hi = std::max(0, ws_.settings.AlignUpDownMax);
        if (!ParseInteger(text, n) || n < lo || n > hi) return takes();
        break;
    }
    }
    std::string why;
    if (fromUser && !ControlEnabled(ws_, *c, &why))
        return cname + " is disabled now: it waits for " + why;
    return {};
}

// ---------------------------------------------------------------------------
// Applying a change

std::string Pipeline::Apply(const std::string& name, const std::string& text, bool fromUser) {
    std::string error = CheckApply(name, text, fromUser);
    if (!error.empty()) return error;
    ChangeScope scope(*this);
    if (const ControlInfo* c = FindControl(name)) {
        if (fromUser && IsSwitch(*c)) return ApplyClick(*c, nullptr, text);
        // The file box keeps no record, yet a redo must not replay an older
        // edit over it.
        if (fromUser && c->kind == ControlKind::Edit && !c->undoable) undo().DropRedo();
        return ApplyControl(*c, text, fromUser);
    }
    CellAddress cell;
    ParseCellName(ws_, name, cell, error);
    // A tick in the Fit table is a click, recorded as one.
    if (fromUser && cell.grid->name == "KmGrid" &&
        KmColumnOf(settings().KmGrid, cell.col) == KmColumn::Toggle)
        return ApplyClick(*cell.grid, &cell, text);
    ApplyCell(cell, text, fromUser);
    return {};
}

// ---------------------------------------------------------------------------
// A click, recorded for undo

std::string Pipeline::ApplyClick(const ControlInfo& c, const CellAddress* cell,
                                 const std::string& text) {
    UndoRecord r;
    r.page = ws_.activePage;
    r.stage = c.stage;
    r.control = std::string(c.name);
    if (cell) {
        r.cell = true;
        r.col = cell->col;
        r.row = cell->row;
    }
    TakeSelector(r, c);
    const std::vector<SwitchState> before = Switches();
    const std::array<Settings::FlowCellFit, 5> fitBefore = settings().flowCellFit;
    std::string error;
    if (cell) {
        // The table shows a tick once the fit ran with it: the record keeps
        // the tick asked for, and the click counts when the choices moved.
        const int fc = std::clamp(settings().FitFcTab, 1, 4);
        r.oldText = CellValue(ws_, *cell) == "*" ? "*" : "";
        r.newText = text;
        ApplyCell(*cell, text, true);
        if (SameChoices(fitBefore[static_cast<size_t>(fc)].analyteFit,
                        settings().flowCellFit[static_cast<size_t>(fc)].analyteFit))
            return {};
    } else {
        r.oldText = SwitchValue(ws_, c);
        error = ApplyControl(c, text, true);
        r.newText = SwitchValue(ws_, c);
        // A click that changed nothing (a disabled page, a ticked box
        // ticked again) is no step.
        if (!error.empty() || r.newText == r.oldText) return error;
    }
    AddSwitchRestores(r, c, before);
    // The Fit table's choices of every fitted flow cell that has any: a
    // click may clear them (unticking Fit or "Allow local" starts the
    // analytes afresh), and so may putting back a switch it moved (the Fit
    // box of a flow cell that Bound switched off).
    for (int fc = 1; fc <= 4; ++fc) {
        const Settings::FlowCellFit& f = fitBefore[static_cast<size_t>(fc)];
        if (f.fit && (!SameChoices(f.analyteFit, {}) ||
                      !SameChoices(f.analyteFit, settings().flowCellFit[static_cast<size_t>(fc)].analyteFit)))
            r.fitChoices.emplace_back(fc, f.analyteFit);
    }
    const std::string name = cell ? CellName(ws_, c.name, cell->col, cell->row) : r.control;
    const Page page = r.page;
    const int stage = r.stage;
    undo().RecordClick(std::move(r));
    host_->RecordUndoStep(page, stage, name, text);
    return {};
}

std::vector<Pipeline::SwitchState> Pipeline::Switches() {
    std::vector<SwitchState> v;
    Settings& st = settings();
    const int fitTab = st.FitFcTab, offTab = st.OffFcTab;
    for (const ControlInfo& c : ControlTable()) {
        if (!IsSwitch(c)) continue;
        const char* selector = SelectorOf(c);
        int* tab = !selector                               ? nullptr
                   : std::string_view(selector) == "FitFcTab" ? &st.FitFcTab
                   : std::string_view(selector) == "OffFcTab" ? &st.OffFcTab
                                                               : nullptr;
        if (!tab) {
            v.push_back({&c, 0, SwitchValue(ws_, c)});
            continue;
        }
        // A switch of one flow cell: its value on every flow cell.
        for (int fc = 1; fc <= 4; ++fc) {
            *tab = fc;
            v.push_back({&c, fc, SwitchValue(ws_, c)});
        }
        st.FitFcTab = fitTab;
        st.OffFcTab = offTab;
    }
    return v;
}

void Pipeline::AddSwitchRestores(UndoRecord& r, const ControlInfo& clicked,
                                 const std::vector<SwitchState>& before) {
    const std::vector<SwitchState> now = Switches();
    std::vector<std::string_view> groups;
    for (size_t i = 0; i < before.size() && i < now.size(); ++i) {
        const ControlInfo& o = *before[i].control;
        if (before[i].value == now[i].value) continue;
        if (&o == &clicked && (before[i].flowCell == 0 || r.selectorValue == std::to_string(before[i].flowCell)))
            continue;
        if (o.kind == ControlKind::Radio) {
            if ((clicked.kind == ControlKind::Radio && o.group == clicked.group) ||
                std::find(groups.begin(), groups.end(), o.group) != groups.end())
                continue;
            groups.push_back(o.group);
        }
        UndoRecord part;
        part.page = r.page;
        part.stage = o.stage;
        part.control = std::string(o.name);
        part.click = true;
        part.oldText = before[i].value;
        TakeSelector(part, o);
        if (before[i].flowCell > 0) part.selectorValue = std::to_string(before[i].flowCell);
        r.restore.push_back(std::move(part));
    }
}

void Pipeline::TakeSelector(UndoRecord& r, const ControlInfo& c) const {
    if (const char* selector = SelectorOf(c)) {
        r.selector = selector;
        r.selectorValue = ControlValue(ws_, *FindControl(selector));
    }
}

std::string Pipeline::ApplyControl(const ControlInfo& c, const std::string& text, bool fromUser) {
    Settings& st = settings();
    const std::string_view n = c.name;
    // Arrows and their box are one control to the user: one record, of the box.
    if (fromUser && c.undoable)
        RecordEdit(ws_.activePage, c.stage, n == "RowUpDown" ? "RowCountBox" : std::string(n), text);
    if (fromUser && n == "CompoundUpDown")
        RecordEdit(ws_.activePage, FindControl("NumCompoundBox")->stage, "NumCompoundBox", text);
    if (fromUser && n == "InjTimeUpDown") {
        // The step writes the box: the record takes the text it wrote.
        UndoRecord r;
        r.page = ws_.activePage;
        r.stage = FindControl("InjTimeBox")->stage;
        r.control = "InjTimeBox";
        r.oldText = st.InjTimeBox;
        TakeSelector(r, c);
        InjTimeUpDownClick(text == "1");
        r.newText = st.InjTimeBox;
        if (r.newText != r.oldText) {
            host_->RecordUndoStep(r.page, r.stage, r.control, r.newText);
            undo().RecordText(std::move(r));
        }
        return {};
    }
    bool on = false;
    ParseCheck(text, on);
    int v = 0;
    ParseInteger(text, v);
    TimeBox box{};
    SolventPage dmso(*this);
    Settings::FlowCellFit& fitCell = st.flowCellFit[static_cast<size_t>(std::clamp(st.FitFcTab, 1, 4))];

    if (c.kind == ControlKind::Radio) {
        if (!on) return {}; // unchecking an unchecked button changes nothing
        if (c.group == "Reference") RefButtonClick(c.value);
        else if (c.group == "Subtract") SubtractModeClick(static_cast<SubtractMode>(c.value));
        else if (c.group == "Blanks") BlankButtonClick(*this, static_cast<BlankMode>(c.value));
        return {};
    }
    if (TimeBoxOf(n, box)) TimeBoxTyped(box, text);
    else if (n == "AnalyteListBox") AnalyteListBoxChange(ws_.labels.channelIndex, v);
    else if (n == "FcListBox") AnalyteListBoxChange(v, ws_.analyteIndex);
    else if (n == "ShowPointsCheck") st.ShowPointsCheck = on; // the plots draw it; no stage reads it
    else if (n == "DespikeCheck") DespikeCheckClick(on);
    else if (c.kind == ControlKind::Toggle) ViewModeClick(std::string(n), on);
    else if (n == "RowUpDown" || n == "RowCountBox") RowCountBoxChange(v);
    else if (n == "StockConcBox") StockConcBoxChange(text);
    else if (n == "DilutionBox") DilutionBoxChange(text);
    else if (n == "ZeroCheck") ZeroCheckClick(on);
    else if (n == "CropCheck") CropCheckClick(on);
    else if (n == "AlignCheck") AlignCheckClick(on);
    else if (n == "AlignUpDown") AlignUpDownClick(v);
    else if (n == "InjTimeBox") InjTimeBoxChange(text);
    else if (n == "InjTimeUpDown") InjTimeUpDownClick(v > 0);
    else if (n == "AutoCheck") AutoCheckClick(on);
    else if (n == "SingleCheck") SingleCheckClick(on);
    else if (n == "DMSOGroup") dmso.DMSOGroupClick(v);
    else if (n == "InjEndBox") dmso.InjEndBoxChange(text, true);
    else if (n == "DMSOFileBox") dmso.DMSOFileBoxChange(text);
    else if (n == "ScaleCheck") ScaleCheckClick(*this, on, st.DivideMWCheck);
    else if (n == "DivideMWCheck") ScaleCheckClick(*this, st.ScaleCheck, on);
    else if (n == "ScaleBox") ScaleBoxChange(*this, text, true);
    else if (n == "NumCompoundBox") NumCompoundBoxChange(text);
    else if (n == "CompoundUpDown") NumCompoundBoxChange(std::to_string(v));
    else if (n == "AnalyteColorButton") AnalyteColorButtonClick(v);
    else if (n == "LigandColorButton") LigandColorButtonClick(v);
    else if (n == "BoundCheck") BoundCheckClick(on);
    else if (n == "FitFcTab") FitFcTabChange(v);
    else if (n == "FitCheck") FitCheckClick(*this, on);
    else if (n == "Rmax1Box") Rmax1BoxChange(*this, text);
    else if (n == "FloatCheck") FloatCheckClick(*this, on);
    else if (n == "IndependentCheck") IndependentCheckClick(*this, on);
    else if (n == "CalcBoundCheck") CalcBoundCheckClick(*this, on);
    else if (n == "DrugBox") DrugBoxChange(*this, text, fitCell.protein);
    else if (n == "ProteinBox") DrugBoxChange(*this, fitCell.drug, text);
    else if (n == "OffFcTab") OffFcTabChange(*this, v);
    else if (n == "OffCheck") OffCheckClick(*this, on);
    else if (n == "StartOffBox") StartOffBoxChange(*this, text);
    else if (n == "KinCheck") KinCheckClick(*this, on);
    else if (n == "InjStartBox") InjStartBoxChange(*this, text);
    else if (n == "KinModelGroup") KinModelGroupClick(*this, v);
    else if (n == "KinLocalCheck") KinLocalCheckClick(*this, on);
    else if (n == "KinBulkGroup") KinBulkGroupClick(*this, v);
    else if (n == "KinOffsetCheck") KinOffsetCheckClick(*this, on);
    else if (n == "KinDriftCheck") KinDriftCheckClick(*this, on);
    else if (n == "SckCheck") SckCheckClick(*this, on);
    else if (n == "SckStartBox") SckBoxChange(*this, &Settings::FlowCellFit::sckStarts, text);
    else if (n == "SckContactBox") SckBoxChange(*this, &Settings::FlowCellFit::sckContact, text);
    else if (n == "SckConcBox") SckBoxChange(*this, &Settings::FlowCellFit::sckConcs, text);
    else if (n == "KonRangeBox") KinRangeBoxChange(*this, &Settings::KonRangeBox, text);
    else if (n == "KoffRangeBox") KinRangeBoxChange(*this, &Settings::KoffRangeBox, text);
    else if (n == "FindInjectionButton") return on ? FindInjectionClick(*this, fromUser) : std::string();
    else return std::string(n) + " has no handler"; // a control added to the table without one
    return {};
}

void Pipeline::ApplyCell(const CellAddress& cell, const std::string& text, bool fromUser) {
    const std::string_view g = cell.grid->name;
    if (g == "SchemeGrid") SchemeGridSetEditText(cell.col, cell.row, text, fromUser);
    else if (g == "MWGrid") MWGridSetEditText(cell.col, cell.row, text, fromUser);
    else if (g == "CompoundGrid") CompoundGridSetEditText(cell.col, cell.row, text, fromUser);
    else if (g == "LigandGrid") LigandGridSetEditText(cell.col, cell.row, text, fromUser);
    else if (g == "KmGrid") {
        const StringGrid& km = settings().KmGrid;
        if (KmColumnOf(km, cell.col) == KmColumn::Toggle) {
            // A tick is a click on the cell: only a change of state clicks.
            if ((km.Cell(cell.col, cell.row) == "*") != (text == "*"))
                KmGridMouseDown(*this, cell.col, cell.row);
            return;
        }
        if (fromUser)
            RecordCellEdit(ws_.activePage, cell.grid->stage, "KmGrid", cell.col, cell.row, text);
        KmGridSetEditText(*this, cell.col, cell.row, text);
    }
}

// ---------------------------------------------------------------------------
// Undo and redo

UndoHistory& Pipeline::undo() {
    // Loading new data or resetting the workspace forgets every edit.
    if (undoDataGeneration_ != ws_.data.Generation() ||
        undoResetGeneration_ != ws_.ResetGeneration()) {
        undo_.Clear();
        undoDataGeneration_ = ws_.data.Generation();
        undoResetGeneration_ = ws_.ResetGeneration();
    }
    return undo_;
}

void Pipeline::RecordEdit(Page page, int stage, const std::string& control,
                          const std::string& newText) {
    UndoRecord r;
    r.page = page;
    r.stage = stage;
    r.control = control;
    r.newText = newText;
    if (const ControlInfo* c = FindControl(control)) {
        r.oldText = ControlValue(ws_, *c);
        TakeSelector(r, *c);
    }
    undo().RecordText(std::move(r));
    host_->RecordUndoStep(page, stage, control, newText);
}

UndoRecord Pipeline::CellRecord(const std::string& grid, int col, int row, const std::string& oldText,
                                const std::string& newText) const {
    UndoRecord r;
    r.page = ws_.activePage;
    r.control = grid;
    r.cell = true;
    r.col = col;
    r.row = row;
    // A sample grid's cell belongs to its injection, wherever a later row
    // count puts it: its record keeps the injection number.
    if (IsSampleGrid(grid)) {
        r.col = 0;
        r.row = (col - 1) * std::max(1, ws_.settings.RowUpDown) + row;
    }
    r.oldText = oldText;
    r.newText = newText;
    if (const ControlInfo* c = FindControl(grid)) {
        r.stage = c->stage;
        TakeSelector(r, *c);
    }
    return r;
}

void Pipeline::RecordCellEdit(Page page, int stage, const std::string& grid, int col, int row,
                              const std::string& newText) {
    const StringGrid* g = GridOf(settings(), grid);
    UndoRecord r = CellRecord(grid, col, row, g ? g->Cell(col, row) : std::string(), newText);
    r.page = page;
    r.stage = stage;
    undo().RecordText(std::move(r));
    host_->RecordUndoStep(page, stage, CellName(ws_, grid, col, row), newText);
}

void Pipeline::RecordCellGroup(const std::string& grid, std::vector<UndoRecord> parts) {
    const ControlInfo* c = FindControl(grid);
    if (parts.empty() || !c) return;
    // Undo brings back the page the grid is on.
    undo().RecordGroup(c->page, c->stage, grid, std::move(parts));
    host_->RecordUndoStep(c->page, c->stage, grid, "");
}

void Pipeline::PutBack(const UndoRecord& r, const std::string& text) {
    if (r.flowCell > 0) {
        ApplyOnFlowCell(*this, r.flowCell, r.control, text);
        return;
    }
    // The flow cell or curve the edit was made on comes to the front first.
    if (!r.selector.empty()) {
        const ControlInfo* selector = FindControl(r.selector);
        if (selector && ControlValue(ws_, *selector) != r.selectorValue &&
            CheckApply(r.selector, r.selectorValue, false).empty())
            ApplyControl(*selector, r.selectorValue, false);
    }
    // A tick goes back on the table as the last fit left it.
    if (r.cell && r.control == "KmGrid") ShowFitTable();
    if (r.click && !r.cell) {
        // A radio group goes back by checking the button it had checked.
        const ControlInfo* c = FindControl(r.control);
        if (c && c->kind == ControlKind::Radio) {
            if (!text.empty() && CheckApply(text, "1", false).empty())
                ApplyControl(*FindControl(text), "1", false);
            return;
        }
    }
    std::string name = r.control;
    if (r.cell && IsSampleGrid(r.control))
        name += "[" + std::to_string(r.row) + "]";
    else if (r.cell)
        name = CellName(ws_, r.control, r.col, r.row);
    // A cell that left its grid since (fewer rows, fewer analytes) is gone.
    if (!CheckApply(name, text, false).empty()) return;
    if (r.cell) {
        CellAddress cell;
        std::string error;
        ParseCellName(ws_, name, cell, error);
        ApplyCell(cell, text, false);
    } else {
        ApplyControl(*FindControl(r.control), text, false);
    }
}

void Pipeline::ShowFitTable() {
    if (ws_.pendingStage < kNoPendingStage && ws_.loaded) DeferTimerFired();
    FillAffinityTable(ws_);
}

// Puts back one thing a click switched or cleared besides its control,
// when it is not back already.
void Pipeline::Restore(const UndoRecord& part) {
    const ControlInfo* c = FindControl(part.control);
    if (!c) return;
    // A switch of one flow cell is read on that flow cell, whichever the
    // tab shows.
    Settings& st = settings();
    int* tab = part.selector == "FitFcTab" ? &st.FitFcTab
               : part.selector == "OffFcTab" ? &st.OffFcTab
                                             : nullptr;
    const int shown = tab ? *tab : 0;
    if (tab) ParseInteger(part.selectorValue, *tab);
    const bool back = SwitchValue(ws_, *c) == part.oldText;
    if (tab) *tab = shown;
    if (!back) PutBack(part, part.oldText);
}

// The Fit table's choices of the flow cells whose fit is on, as a click
// found them: every analyte's ticks and held Rmax, and the curves' options
// with them (as the table's own clicks set both), then one fit.
void Pipeline::RestoreFitChoices(const UndoRecord& r) {
    Settings& st = settings();
    bool changed = false;
    for (const auto& [fc, choices] : r.fitChoices) {
        Settings::FlowCellFit& cell = st.flowCellFit[static_cast<size_t>(std::clamp(fc, 1, 4))];
        if (!cell.fit || SameChoices(cell.analyteFit, choices)) continue;
        cell.analyteFit = choices;
        RawAttributes& raw = ws_.data.raw;
        const size_t n = std::min({raw.fit.size(), raw.flowCell.size(), raw.injection.size()});
        for (size_t k = 0; k < n; ++k)
            if (raw.flowCell[k] == fc)
                raw.fit[k] = CurveFitOptionsOf(st, fc, ws_.AnalyteOf(raw.injection[k]));
        changed = true;
    }
    if (!changed) return;
    // Bound off switches every fit off again: the run goes through it, as
    // after the Fit box's own click.
    if (ws_.loaded) RunPipeline(st.BoundCheck ? StageFit : StageBound);
    FillAffinityTable(ws_);
    host_->RefreshActivePage();
}

bool Pipeline::Undo() {
    ChangeScope scope(*this);
    const UndoRecord* step = undo().StepBack();
    if (!step) return false;
    const UndoRecord r = *step; // the page change below may run the pipeline
    if (r.page != ws_.activePage) ChangePage(r.page);
    if (r.parts.empty()) PutBack(r, r.oldText);
    for (auto part = r.parts.rbegin(); part != r.parts.rend(); ++part) PutBack(*part, part->oldText);
    // What the click switched besides, the Fit table's choices, the
    // switches once more (the fit the choices ran may have moved one that
    // depends on them), and last the flow-cell tabs the user was looking at.
    const std::string fitTab = ControlValue(ws_, *FindControl("FitFcTab"));
    const std::string offTab = ControlValue(ws_, *FindControl("OffFcTab"));
    for (const UndoRecord& part : r.restore) Restore(part);
    RestoreFitChoices(r);
    for (const UndoRecord& part : r.restore) Restore(part);
    for (const auto& [tab, value] : {std::pair{"FitFcTab", fitTab}, std::pair{"OffFcTab", offTab}})
        if (ControlValue(ws_, *FindControl(tab)) != value) ApplyControl(*FindControl(tab), value, false);
    // A click's own handler ran what the click runs.
    if (r.stage >= 0 && !r.click) {
        RunPipeline(r.stage);
        host_->RefreshActivePage();
    }
    return true;
}

bool Pipeline::Redo() {
    ChangeScope scope(*this);
    if (!undo().CanRedo()) return false;
    const UndoRecord r = undo().Records()[undo().Position()];
    if (r.page != ws_.activePage) ChangePage(r.page);
    if (r.parts.empty()) PutBack(r, r.newText);
    for (const UndoRecord& part : r.parts) PutBack(part, part.newText);
    undo().StepForward();
    if (r.stage >= 0 && !r.click) {
        RunPipeline(r.stage);
        host_->RefreshActivePage();
    }
    return true;
}

void Pipeline::SetHost(PipelineHost* host) { host_ = host ? host : &SilentHost(); }

} // namespace corvella
