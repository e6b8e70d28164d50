// The one path for a change: every control, whoever sets it (a widget, the
// command line, undo and redo, a test), goes through Pipeline::Apply, which
// checks the value against the control table and calls the control's own
// change handler. Undo and redo live here too, since putting a text back is
// an Apply without a user.
#include <algorithm>
#include <cstdlib>

#include "BlankScaleBound.h"
#include "ChangeScope.h"
#include "FindInjection.h"
#include "FitStage.h"
#include "KineticsStage.h"
#include "OffrateStage.h"
#include "Pipeline.h"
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
        if ((g == "SchemeGrid" || g == "MWGrid") && now.find("---") != std::string::npos)
            return name + " is a void cell: no injection of the run stands there";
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
    if (const ControlInfo* c = FindControl(name)) return ApplyControl(*c, text, fromUser);
    CellAddress cell;
    ParseCellName(ws_, name, cell, error);
    ApplyCell(cell, text, fromUser);
    return {};
}

std::string Pipeline::ApplyControl(const ControlInfo& c, const std::string& text, bool fromUser) {
    Settings& st = settings();
    const std::string_view n = c.name;
    // The rows' arrows and their box are one control to the user: one record.
    if (fromUser && c.undoable)
        RecordEdit(ws_.activePage, c.stage, n == "RowUpDown" ? "RowCountBox" : std::string(n), text);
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
    const ControlInfo* c = FindControl(control);
    undo().RecordEdit(page, stage, control, c ? ControlValue(ws_, *c) : std::string(), newText);
    host_->RecordUndoStep(page, stage, control, newText);
}

void Pipeline::RecordCellEdit(Page page, int stage, const std::string& grid, int col, int row,
                              const std::string& newText) {
    const StringGrid* g = GridOf(settings(), grid);
    const std::string oldText = g ? g->Cell(col, row) : std::string();
    // A sample grid's cell belongs to its injection, wherever a later row
    // count puts it: its record keeps the injection number.
    if (IsSampleGrid(grid))
        undo().RecordCellEdit(page, stage, grid, 0,
                              (col - 1) * std::max(1, settings().RowUpDown) + row, oldText, newText);
    else
        undo().RecordCellEdit(page, stage, grid, col, row, oldText, newText);
    host_->RecordUndoStep(page, stage, CellName(ws_, grid, col, row), newText);
}

void Pipeline::PutBack(const UndoRecord& r, const std::string& text) {
    if (r.flowCell > 0) {
        ApplyOnFlowCell(*this, r.flowCell, r.control, text);
        return;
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

bool Pipeline::Undo() {
    ChangeScope scope(*this);
    const UndoRecord* step = undo().StepBack();
    if (!step) return false;
    const UndoRecord r = *step; // the page change below may run the pipeline
    if (r.page != ws_.activePage) ChangePage(r.page);
    if (r.parts.empty()) PutBack(r, r.oldText);
    for (auto part = r.parts.rbegin(); part != r.parts.rend(); ++part) PutBack(*part, part->oldText);
    if (r.stage >= 0) {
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
    if (r.stage >= 0) {
        RunPipeline(r.stage);
        host_->RefreshActivePage();
    }
    return true;
}

void Pipeline::SetHost(PipelineHost* host) { host_ = host ? host : &SilentHost(); }

} // namespace corvella
