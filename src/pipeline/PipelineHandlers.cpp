// Model side of the page controls that switch stages, move time windows and
// set injection times. The window's handlers pass the control's new state
// and then only redraw.
#include <algorithm>

#include "Pipeline.h"
#include "data/NumberFormat.h"
#include "data/Numbers.h"

namespace corvella {

namespace {

struct BoxInfo {
    const char* name;
    Page page;
    int stage;
    bool marksWindow; // typing or dragging sets the stage's user-set mark
};

BoxInfo InfoOfBox(TimeBox box) {
    switch (box) {
    case TimeBox::StartZero:
        return {"StartZeroBox", PageZero, StageZero, false};
    case TimeBox::StopZero:
        return {"StopZeroBox", PageZero, StageZero, false};
    case TimeBox::StartCrop:
        return {"StartCropBox", PageCrop, StageCrop, false};
    case TimeBox::StopCrop:
        return {"StopCropBox", PageCrop, StageCrop, false};
    case TimeBox::StartAlign:
        return {"StartAlignBox", PageAlign, StageAlign, true};
    case TimeBox::StopAlign:
        return {"StopAlignBox", PageAlign, StageAlign, true};
    case TimeBox::StopRef:
        return {"StopRefBox", PageRef, StageRef, true};
    case TimeBox::StartDMSO:
        return {"StartDMSOBox", PageDmso, StageDmso, true};
    case TimeBox::StopDMSO:
        return {"StopDMSOBox", PageDmso, StageDmso, true};
    case TimeBox::InjEnd:
        return {"InjEndBox", PageDmso, StageDmso, true};
    case TimeBox::StartBound:
        return {"StartBoundBox", PageBound, StageBound, true};
    case TimeBox::StopBound:
        return {"StopBoundBox", PageBound, StageBound, true};
    }
    return {"", PageData, StageRaw, false};
}

// The box's facts, with its stage taken from the control table.
BoxInfo InfoOf(TimeBox box) {
    BoxInfo info = InfoOfBox(box);
    if (const ControlInfo* c = FindControl(info.name)) info.stage = c->stage;
    return info;
}

} // namespace

std::string& Pipeline::BoxText(TimeBox box) {
    Settings& st = settings();
    switch (box) {
    case TimeBox::StartZero:
        return st.StartZeroBox;
    case TimeBox::StopZero:
        return st.StopZeroBox;
    case TimeBox::StartCrop:
        return st.StartCropBox;
    case TimeBox::StopCrop:
        return st.StopCropBox;
    case TimeBox::StartAlign:
        return st.StartAlignBox;
    case TimeBox::StopAlign:
        return st.StopAlignBox;
    case TimeBox::StopRef:
        return st.StopRefBox;
    case TimeBox::StartDMSO:
        return st.StartDMSOBox;
    case TimeBox::StopDMSO:
        return st.StopDMSOBox;
    case TimeBox::InjEnd:
        return st.InjEndBox;
    case TimeBox::StartBound:
        return st.StartBoundBox;
    case TimeBox::StopBound:
        return st.StopBoundBox;
    }
    return st.StartZeroBox;
}

// Whether an edit of the box's window should re-run its stage.
static bool StageIsOn(const Settings& st, TimeBox box) {
    switch (InfoOf(box).stage) {
    case StageZero:
        return st.ZeroCheck;
    case StageCrop:
        return st.CropCheck;
    case StageAlign:
        return st.AlignCheck;
    case StageRef:
        return st.RefOn() && st.subtractMode == SubtractMode::Jump;
    case StageDmso:
        return st.DmsoOn();
    case StageBound:
        return st.BoundCheck;
    default:
        return false;
    }
}

// ---------------------------------------------------------------------------
// Stage switches

void Pipeline::DespikeCheckClick(bool checked) {
    settings().DespikeCheck = checked;
    if (!CanRun()) return;
    RunPipeline(StageRaw);
    host_->RefreshActivePage();
}

void Pipeline::ZeroCheckClick(bool checked) {
    settings().ZeroCheck = checked;
    ws_.SetStageCaption(PageZero, checked);
    if (!CanRun()) return;
    if (!checked) ws_.data.ReleaseStages(StageZero);
    RunPipeline(StageZero);
    host_->ShowPage(PageZero);
}

void Pipeline::CropCheckClick(bool checked) {
    settings().CropCheck = checked;
    ws_.SetStageCaption(PageCrop, checked);
    if (!CanRun()) return;
    ws_.data.ReleaseStages(StageCrop);
    RunPipeline(StageCrop);
    host_->ShowPage(PageCrop);
}

void Pipeline::AlignCheckClick(bool checked) {
    settings().AlignCheck = checked;
    ws_.SetStageCaption(PageAlign, checked);
    if (!CanRun()) return;
    if (!checked) ws_.data.ReleaseStages(StageAlign);
    RunPipeline(StageAlign);
    host_->ShowPage(PageAlign);
}

void Pipeline::BoundCheckClick(bool checked) {
    settings().BoundCheck = checked;
    ws_.SetStageCaption(PageBound, checked);
    if (!CanRun()) return;
    if (!checked) ws_.data.ReleaseStages(StageBound);
    RunPipeline(StageBound);
    host_->ShowPage(PageBound);
}

void Pipeline::RefButtonClick(int flowCell) {
    if (ws_.busy || flowCell < 0 || flowCell > 4) return;
    Settings& st = settings();
    st.RefButton = flowCell;
    ws_.SetStageCaption(PageRef, flowCell != 0);
    if (flowCell == 0) {
        // Solvent correction needs the reference cell: it goes off with it,
        // through its own control's handler when it was on.
        ws_.SetStageCaption(PageDmso, false);
        if (st.DMSOGroup != static_cast<int>(SolventMode::None)) {
            const StageEntry& dmso = StageAt(StageDmso);
            if (dmso.switchOff)
                dmso.switchOff(*this);
            else
                st.DMSOGroup = static_cast<int>(SolventMode::None);
        }
    }
    if (!ws_.loaded) return;
    ws_.data.ReleaseStages(StageRef);
    RunPipeline(StageRef);
    host_->ShowPage(PageRef);
}

void Pipeline::SubtractModeClick(SubtractMode mode) {
    if (ws_.busy) return;
    settings().subtractMode = mode;
    if (!ws_.loaded) return;
    RunPipeline(StageRef);
    host_->ShowPage(PageRef);
}

void Pipeline::StockConcBoxChange(const std::string& text) {
    settings().StockConcBox = text;
    if (ws_.busy) return;
    ws_.schemeDirty = true;
    ws_.saveMethodEnabled = true;
    if (ws_.loaded) DeferRun(StageDmso);
}

// A new dilution factor changes every dilution step's concentration: it
// shows as soon as the stock concentration's would.
void Pipeline::DilutionBoxChange(const std::string& text) {
    settings().DilutionBox = text;
    if (ws_.busy) return;
    ws_.schemeDirty = true;
    ws_.saveMethodEnabled = true;
    if (ws_.loaded) DeferRun(StageDmso);
}

// ---------------------------------------------------------------------------
// Time windows

void Pipeline::TimeBoxTyped(TimeBox box, const std::string& text) {
    BoxText(box) = text;
    // While a load or a method file writes the boxes nothing reacts.
    if (ws_.busy) return;
    const BoxInfo info = InfoOf(box);
    Settings& st = settings();
    if (info.stage == StageAlign && !ws_.loaded) return;
    if (IsPageActive(info.page)) host_->MoveTimeLine(box, ParseNumber(text, 0));
    if (box == TimeBox::InjEnd) {
        // The injection end belongs to the method as much as to the window.
        ws_.schemeDirty = true;
        ws_.saveMethodEnabled = true;
    }
    // A typed injection end makes the Dmso window the user's as a dragged
    // one does: the stage would otherwise place its default over it.
    if (info.marksWindow) st.userSetWindow[static_cast<size_t>(info.stage)] = true;
    if (ws_.loaded && StageIsOn(st, box)) DeferRun(info.stage);
}

void Pipeline::TimeLineDragged(TimeBox box, double time) {
    if (!CanRun()) return;
    const BoxInfo info = InfoOf(box);
    const std::string text = FormatNumber("", time);
    RecordEdit(info.page, info.stage, info.name, text);
    BoxText(box) = text;
    Settings& st = settings();
    if (info.marksWindow) st.userSetWindow[static_cast<size_t>(info.stage)] = true;
    if (StageIsOn(st, box)) DeferRun(info.stage);
}

// ---------------------------------------------------------------------------
// Align page, "Set injection time"

void Pipeline::AlignUpDownClick(int position) {
    if (!ws_.loaded || ws_.busy || !ws_.data.HasStage(StageAlign)) return;
    const int p = std::clamp(position, 0, ws_.data.Count(StageAlign) - 1);
    settings().AlignUpDown = p;
    ShowAlignCurve(p);
    host_->MoveAlignSelection(p);
}

void Pipeline::AlignCurveDoubleClicked(int curve) {
    if (!ws_.loaded || !ws_.data.HasStage(StageAlign)) return;
    if (curve < 0 || curve >= ws_.data.Count(StageAlign)) return;
    settings().AlignUpDown = curve;
    ShowAlignCurve(curve);
}

void Pipeline::InjTimeBoxChange(const std::string& text) {
    Settings& st = settings();
    st.InjTimeBox = text;
    CurveSet* out = ws_.data.Stage(StageAlign);
    if (!ws_.loaded || ws_.busy || !out) return;
    const int p = st.AlignUpDown;
    if (p < 0 || p >= out->Count()) return;
    const size_t s = static_cast<size_t>(RawIndex(out->Source(p)));
    const double x = ParseNumber(text, 0);
    const double d = ws_.data.raw.injectionTime[s] - x;
    ws_.data.raw.injectionTime[s] = x;
    // Moved in place; a later stage that shows these times keeps its own.
    ws_.data.MakeWritable(StageAlign, arrays::Times);
    double* t = out->Times(p);
    for (int j = 0; j < out->Points(p); ++j)
        t[j] += d;
    st.AutoCheck = false;
    ws_.data.raw.autoAlign[s] = 0;
    host_->RedrawOutputPlot();
}

void Pipeline::AutoCheckClick(bool checked) {
    Settings& st = settings();
    st.AutoCheck = checked;
    CurveSet* out = ws_.data.Stage(StageAlign);
    if (!ws_.loaded || ws_.busy || !out) return;
    const int p = st.AlignUpDown;
    if (p < 0 || p >= out->Count()) return;
    ws_.data.raw.autoAlign[static_cast<size_t>(RawIndex(out->Source(p)))] = checked ? 1 : 0;
    if (checked) DeferRun(StageAlign);
}

void Pipeline::InjTimeUpDownClick(bool next) {
    Settings& st = settings();
    CurveSet* out = ws_.data.Stage(StageAlign);
    if (!ws_.loaded || ws_.busy || !out) return;
    const int p = st.AlignUpDown;
    if (p < 0 || p >= out->Count()) return;
    const size_t s = static_cast<size_t>(RawIndex(out->Source(p)));
    // The right arrow moves the curve right, so its injection comes earlier.
    const double step = next ? 0.1 : -0.1;
    const double x = ParseNumber(st.InjTimeBox, 0) - step;
    ws_.data.raw.injectionTime[s] = x;
    // Moved in place; a later stage that shows these times keeps its own.
    ws_.data.MakeWritable(StageAlign, arrays::Times);
    double* t = out->Times(p);
    for (int j = 0; j < out->Points(p); ++j)
        t[j] += step;
    const bool wasBusy = ws_.busy;
    ws_.busy = true;
    st.InjTimeBox = FormatNumber("", x);
    st.AutoCheck = false;
    ws_.data.raw.autoAlign[s] = 0;
    ws_.busy = wasBusy;
    host_->RedrawOutputPlot();
}

void Pipeline::SingleCheckClick(bool checked) {
    settings().SingleCheck = checked;
    host_->ShowPage(PageAlign);
}

} // namespace corvella
