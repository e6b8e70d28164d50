// Model side of the Data and Compnd pages' grids and colour buttons, of the
// tool bar's selectors and view toggles, and of the page control itself.
#include <algorithm>

#include "BlankScaleBound.h"
#include "ChangeScope.h"
#include "FitStage.h"
#include "OffrateStage.h"
#include "Pipeline.h"
#include "Solvent.h"
#include "data/Numbers.h"
#include "data/TextDecoding.h"
#include "workspace/SchemeWarnings.h"

namespace corvella {

namespace {

// By-ligand colours of flow cells 1-4: red, green, blue, magenta.
constexpr int kLigandColours[] = {3, 4, 2, 9};

bool IsVoid(const std::string& text) { return text.find("---") != std::string::npos; }

} // namespace

// ---------------------------------------------------------------------------
// Data page

void Pipeline::RowCountBoxChange(int rows) {
    Settings& st = settings();
    st.RowUpDown = std::clamp(rows, 1, 20);
    if (ws_.busy) return;
    ws_.RebuildSchemeGrid();
    // Every injection now reads another cell: the curves must follow at the
    // next page change, as after an edit of the scheme.
    ws_.schemeDirty = true;
    ws_.saveMethodEnabled = true;
}

void Pipeline::SchemeGridSetEditText(int col, int row, const std::string& typed, bool fromUser) {
    // A line end or tab pasted into a cell would split it in the method file.
    const std::string text = OneLineName(typed);
    // A user cannot make a void cell: those are the run's own gaps.
    const std::string cell = IsVoid(text) ? "x" : text;
    if (fromUser) RecordCellEdit(ws_.activePage, FindControl("SchemeGrid")->stage, "SchemeGrid", col, row, cell);
    settings().SchemeGrid.SetCell(col, row, cell);
    ws_.schemeDirty = true;
    ws_.saveMethodEnabled = true;
}

void Pipeline::MWGridSetEditText(int col, int row, const std::string& typed, bool fromUser) {
    const std::string text = OneLineName(typed);
    if (fromUser) RecordCellEdit(ws_.activePage, FindControl("MWGrid")->stage, "MWGrid", col, row, text);
    settings().MWGrid.SetCell(col, row, text);
    ws_.scaleDirty = true;
    ws_.saveMethodEnabled = true;
}

// ---------------------------------------------------------------------------
// Compnd page

void Pipeline::NumCompoundBoxChange(const std::string& text) {
    Settings& st = settings();
    const int count = st.SetAnalyteCount(text);
    ws_.analyteList.assign(1, "All analytes");
    for (int r = 1; r <= count; ++r) ws_.analyteList.push_back(st.CompoundGrid.Cell(1, r));
    ws_.analyteIndex = 0;
    DeferRun(StageScale);
}

void Pipeline::CompoundGridSetEditText(int col, int row, const std::string& typed, bool fromUser) {
    // Names are stored one per line, tab-separated from their colour: a
    // line end or tab typed or pasted into one would cut it in two.
    const std::string text = OneLineName(typed);
    Settings& st = settings();
    if (fromUser)
        RecordCellEdit(ws_.activePage, FindControl("CompoundGrid")->stage, "CompoundGrid", col, row, text);
    st.CompoundGrid.SetCell(col, row, text);
    if (col == 1) {
        st.OffrateGrid.SetCell(0, row, text);
        if (row >= 1 && static_cast<size_t>(row) < ws_.analyteList.size())
            ws_.analyteList[static_cast<size_t>(row)] = text;
        DeferRun(StageResult);
    } else if (col == 2) {
        DeferRun(StageScale);
    }
}

void Pipeline::LigandGridSetEditText(int col, int row, const std::string& typed, bool fromUser) {
    const std::string text = OneLineName(typed);
    if (fromUser)
        RecordCellEdit(ws_.activePage, FindControl("LigandGrid")->stage, "LigandGrid", col, row, text);
    settings().LigandGrid.SetCell(col, row, text);
    DeferRun(StageResult);
}

void Pipeline::LigandColorButtonClick(int state) {
    Settings& st = settings();
    st.LigandColorButton = state != 0 ? 1 : 0;
    for (int f = 1; f <= 4; ++f)
        st.LigandGrid.SetCell(2, f, st.LigandColorButton ? std::to_string(kLigandColours[f - 1]) : "1");
    // The analytes follow the ligand colours either way.
    for (int r = 1; r < st.CompoundGrid.RowCount(); ++r)
        st.CompoundGrid.SetCell(3, r, std::to_string((CellInteger(st.CompoundGrid.Cell(3, r), 0) & 15) + 16));
    if (!CanRun()) return;
    RunPipeline(StageRaw);
    host_->RefreshActivePage();
}

void Pipeline::AnalyteColorButtonClick(int state) {
    Settings& st = settings();
    st.AnalyteColorButton = std::clamp(state, 0, 2);
    for (int r = 1; r < st.CompoundGrid.RowCount(); ++r) {
        const int code = st.AnalyteColorButton == 1 ? (r - 1) % 15 + 1 : st.AnalyteColorButton == 2 ? 32 : 1;
        st.CompoundGrid.SetCell(3, r, std::to_string(code));
    }
    // Colour by analyte or by concentration leaves no room for ligand colours.
    st.LigandColorEnabled = st.AnalyteColorButton == 0;
    if (!st.LigandColorEnabled) {
        st.LigandColorButton = 0;
        for (int f = 1; f <= 4; ++f) st.LigandGrid.SetCell(2, f, "1");
    }
    if (!CanRun()) return;
    RunPipeline(StageRaw);
    host_->RefreshActivePage();
}

// ---------------------------------------------------------------------------
// Tool bar

void Pipeline::AnalyteListBoxChange(int fcIndex, int analyteIndex) {
    ws_.labels.channelIndex = std::clamp(fcIndex, 0, 4);
    ws_.analyteIndex = std::max(0, analyteIndex);
    RunData& d = ws_.data;
    if (!ws_.loaded || ws_.busy || d.raw.flowCell.empty()) return;
    std::array<bool, 5> shown{};
    for (int f = 1; f <= 4; ++f) shown[static_cast<size_t>(f)] = ws_.labels.channelIndex == 0 || f == ws_.labels.channelIndex;
    auto filter = [&](int from, int to) {
        for (int s = from; s <= to; ++s) {
            CurveSet* set = d.Stage(s);
            if (!set) continue;
            for (int c = 0; c < set->Count(); ++c) {
                const int src = set->Source(c);
                bool hide = true;
                if (src >= 0 && static_cast<size_t>(src) < d.raw.flowCell.size()) {
                    const int cell = d.raw.flowCell[static_cast<size_t>(src)];
                    hide = cell < 1 || cell > 4 || !shown[static_cast<size_t>(cell)] ||
                           (ws_.analyteIndex > 0 &&
                            ws_.AnalyteOf(d.raw.injection[static_cast<size_t>(src)]) != ws_.analyteIndex);
                }
                if (hide)
                    set->Flags(c) |= flag::Filtered;
                else
                    set->Flags(c) &= ~flag::Filtered;
            }
        }
    };
    filter(StageRaw, StageAlign);
    if (settings().RefOn()) shown[static_cast<size_t>(settings().RefButton)] = false;
    filter(StageRef, StageBound);
    // The Blank page's candidates follow the selectors too.
    if (d.HasStage(StageBlank)) BlankPageShow(*this);
    RunPipeline(StageResult);
    host_->RefreshActivePage();
}

void Pipeline::ViewModeClick(const std::string& button, bool down) {
    if (button == "ShowLigandButton") ws_.showByLigand = down;
    else if (button == "ShowAnalyteButton") ws_.showByAnalyte = down;
    else if (button == "ShowTimeButton") ws_.showTimeCurves = down;
    else if (button == "ShowConcButton") ws_.showConcCurves = down;
    else return;
    RunPipeline(StageResult);
    host_->ShowPage(PageResult);
}

// ---------------------------------------------------------------------------
// Fit page tab

void Pipeline::FitFcTabChange(int flowCell) {
    settings().FitFcTab = std::clamp(flowCell, 1, 4);
    ws_.warnings[PageFit].visible = false;
    FitPageShow(ws_);
    host_->RefreshActivePage();
}

// ---------------------------------------------------------------------------
// Page changes

void Pipeline::ChangePage(Page page) {
    if (page < 0 || page >= PageCount || page == ws_.activePage) return;
    ChangeScope scope(*this);
    Settings& st = settings();
    // Leaving the page: the grid selections go, and with the scheme's the
    // highlight of the curves it marked.
    ClearGridSelection("SchemeGrid");
    ClearGridSelection("MWGrid");
    // Injections that are no sample have no analyte.
    const int cols = std::min(st.SchemeGrid.ColCount(), st.MWGrid.ColCount());
    const int rows = std::min(st.SchemeGrid.RowCount(), st.MWGrid.RowCount());
    for (int c = 1; c < cols; ++c)
        for (int r = 1; r < rows; ++r) {
            if (!(ParseConcentration(st.SchemeGrid.Cell(c, r)) >= 0))
                st.MWGrid.SetCell(c, r, "---------");
            else if (IsVoid(st.MWGrid.Cell(c, r)))
                st.MWGrid.SetCell(c, r, "1");
        }
    if ((ws_.schemeDirty || ws_.scaleDirty) && ws_.loaded) {
        const bool schemeEdited = ws_.schemeDirty;
        RunPipeline(StageRaw);
        if (schemeEdited) WarnEditedNegativeConcentrations(ws_, ws_.messages ? ws_.messages : ws_.data.messages);
    }

    ws_.activePage = page;
    host_->PageChanged(page);
    // The pages whose state the model keeps: selectors, warnings, enabling.
    switch (page) {
    case PageFit:
    case PageOffrate:
        if (ws_.labels.channelIndex != 0) AnalyteListBoxChange(0, ws_.analyteIndex);
        if (page == PageFit)
            FitPageShow(ws_);
        else
            OffratePageShow(ws_);
        break;
    case PageBlank:
        if (ws_.loaded) BlankPageShow(*this);
        break;
    case PageResult:
        if (ws_.loaded && !ws_.resultShown) {
            ws_.resultShown = true;
            RunPipeline(StageResult);
        }
        break;
    default: break;
    }
}

} // namespace corvella
