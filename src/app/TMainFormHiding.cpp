// The window side of taking data out and putting it back: the hide dialog,
// the plot popup's hiding commands, the binding plots' hover and double
// click; and "Save data" with its choice of plots.
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QToolTip>

#include "THideDialog.h"
#include "TMainForm.h"
#include "TSavePlotDialog.h"
#include "files/DataExport.h"
#include "pipeline/ChangeScope.h"
#include "pipeline/Hiding.h"
#include "pipeline/Results.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"

namespace corvella {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// The raw curves a plot draws (those its flag words do not filter).
std::vector<char> DrawnSources(const TPlot& plot, size_t rawCount) {
    std::vector<char> shown(rawCount, 0);
    for (int c = 0; c < plot.CurveCount(); ++c) {
        const int src = plot.CurveSource(c);
        if (!(plot.CurveFlags(c) & flag::Filtered) && src >= 0 && static_cast<size_t>(src) < rawCount)
            shown[static_cast<size_t>(src)] = 1;
    }
    return shown;
}

} // namespace

void TMainForm::HideButtonClick() {
    if (ws_.busy || !ws_.data.HasStage(StageRaw) || ws_.data.Count(StageRaw) < 1) return;
    if (!hideDialog_) hideDialog_ = new THideDialog(ws_, this);
    hideDialog_->Rebuild();
    hideDialog_->exec();
    Guard([&] { HideDialogClosed(pipeline_); });
}

int TMainForm::PlotStage(TPlot* plot) const {
    if (plot == dataPlot_) return StageRaw;
    if (plot == inputPlot_) return inputStage_;
    if (plot == kinPlot_ || plot == residualPlot_ || qobject_cast<KineticMapPlot*>(plot))
        return -1; // curves (or points) of their own
    return ws_.activePage == PageData ? StageRaw : static_cast<int>(ws_.activePage) + 1;
}

void TMainForm::HidePointsItemClick(TPlot* plot, bool hide) {
    PointTarget target;
    target.stage = PlotStage(plot);
    target.binding = plot->GetKdPlot();
    target.logAxis = plot->GetLogPlot();
    PageFilters(ws_, target.flowCell, target.analyte);
    const size_t rawCount = static_cast<size_t>(std::max(ws_.data.Count(StageRaw), 0));
    const bool resultPlot =
        std::find(resultPlots_.begin(), resultPlots_.end(), plot) != resultPlots_.end();
    // A result plot shows one group of curves, the Blank page's input plot
    // its blanks: the rectangle reaches only what the plot draws.
    if (resultPlot || (hide && plot == inputPlot_ && ws_.activePage == PageBlank))
        target.shownSources = DrawnSources(*plot, rawCount);
    const double x1 = plot->GetSelX1(), y1 = plot->GetSelY1();
    const double x2 = plot->GetSelX2(), y2 = plot->GetSelY2();
    HidePoints(pipeline_, target, x1, y1, x2, y2, hide);
}

void TMainForm::ExcludeLineItemClick(TPlot* plot) {
    const int curve = plot->GetCurve();
    if (curve < 0 || curve >= plot->CurveCount()) return;
    const int raw = plot->CurveSource(curve);
    plot->SetCurve(-1);
    ToggleCurveHidden(pipeline_, raw);
}

// The handlers copy what they captured before they call the core: a page
// refresh inside the call wires the plot again, which replaces (and
// destroys) the handler that is running.
void TMainForm::WireBoundValues(TPlot* plot, int stage, TPlot* input) {
    plot->OnMouseOver = [this, plot, stage, input](PlotModel*, int record) {
        TMainForm* self = this;
        TPlot *shown = plot, *follower = input;
        const int recordStage = stage;
        bool changed = false;
        std::string hint;
        const int inputStage = follower ? inputStage_ : -1;
        self->Guard([&] { hint = BoundPlotMouseOver(self->ws_, recordStage, record, inputStage, changed); });
        if (hint.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(QCursor::pos(), Q(hint), shown);
        if (changed) {
            shown->update();
            if (follower) follower->update();
        }
    };
    plot->OnDoubleClick = [this, stage, input](PlotModel*, int record) {
        TMainForm* self = this;
        TPlot* follower = input;
        const int recordStage = stage;
        bool hidden = false;
        int raw = -1;
        self->Guard([&] { raw = BoundPlotDoubleClick(self->pipeline_, recordStage, record, hidden); });
        // The input plot shows the sensorgram whose value was just taken out.
        if (follower && raw >= 0) {
            if (hidden)
                follower->SetOriginal(raw);
            else
                follower->SetCurve(-1);
        }
        return false;
    };
}

// ---------------------------------------------------------------------------
// Save data

void TMainForm::SaveDataButtonClick() {
    if (!ws_.data.HasStage(StageResult) || resultPlots_.empty()) return;
    std::vector<int> plots{0};
    if (resultPlots_.size() > 1) {
        TSavePlotDialog dialog(this);
        std::vector<std::string> titles;
        for (const ResultGroup& g : ws_.resultGroups)
            titles.push_back(g.title);
        titles.resize(resultPlots_.size());
        for (size_t i = 0; i < resultPlots_.size(); ++i)
            if (qobject_cast<KineticMapPlot*>(resultPlots_[i])) titles[i] = KineticMapPlot::kTitle;
        dialog.Fill(titles, selectedResult_);
        const bool ok =
            answerSaveDialog ? answerSaveDialog(dialog) : dialog.exec() == QDialog::Accepted;
        if (!ok) return;
        plots = dialog.Checked();
    }
    for (int g : plots) {
        // The kinetic map follows the groups: its points go out as a table.
        if (static_cast<size_t>(g) < resultPlots_.size())
            if (auto* map = qobject_cast<KineticMapPlot*>(resultPlots_[static_cast<size_t>(g)])) {
                SaveKineticMap(map);
                continue;
            }
        ExportResultPlot(g);
    }
}

void TMainForm::ExportResultPlot(int group) {
    if (group < 0 || static_cast<size_t>(group) >= ws_.resultGroups.size()) return;
    const ResultGroup& g = ws_.resultGroups[static_cast<size_t>(group)];
    const bool conc = g.kind == ResultKind::Concentration;
    const QStringList filters =
        conc ? QStringList{"Binding data files (*.txt)"}
             : QStringList{"Clamp data files (*.txt)", "Biosensor data files (*.txt)"};
    if (exportFolder_.isEmpty()) exportFolder_ = QFileInfo(dialogPath_).absolutePath();
    QFileDialog dialog(this, Q("Save " + g.title + " data"), exportFolder_);
    dialog.setObjectName("SaveDataDialog");
    dialog.setNameFilters(filters);
    if (!conc) dialog.selectNameFilter(filters.value(std::clamp(timeExportFilter_, 1, 2) - 1));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix("txt");
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // The export asks itself before it replaces a file, naming what the file is.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    const QString cwd = QDir::currentPath();
    const bool ok = (answerSaveDialog ? answerSaveDialog(dialog) : dialog.exec() == QDialog::Accepted) &&
                    !dialog.selectedFiles().isEmpty();
    QDir::setCurrent(cwd);
    if (!ok) return;
    const QString path = dialog.selectedFiles().first();
    exportFolder_ = QFileInfo(path).absolutePath();
    const int filter = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    const ExportLayout layout = conc        ? ExportLayout::Binding
                                : filter == 2 ? ExportLayout::Biosensor
                                              : ExportLayout::Clamp;
    bool wrote = false;
    Guard([&] {
        wrote = ExportGroupToFile(ws_, group, layout, S(path), [this](int analyte, int fc) {
            return AffinityTableTexts(ws_, analyte, fc);
        });
    });
    if (!conc && wrote && filter >= 1) timeExportFilter_ = filter;
}

} // namespace corvella
