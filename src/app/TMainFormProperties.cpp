// "Properties..." of the plot popup: the graph properties dialog on a plot,
// and what OK and "Apply to all" do with the values it gives back.
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "TMainForm.h"
#include "plot/GraphPropValues.h"
#include "plot/TGraphPropDlg.h"
#include "plot/KineticMapPlot.h"
#include "plot/TPlot.h"

namespace corvella {

void TMainForm::PropertiesItemClick(TPlot* plot) {
    if (!plot) return;
    if (!graphPropDlg_) graphPropDlg_ = new TGraphPropDlg(this);
    TGraphPropDlg& dlg = *graphPropDlg_;

    // The dialog shows what the plot shows now: its ranges as last drawn,
    // even when they were computed from the data.
    TGraphPropData current;
    plot->GetProperties(current);
    const bool binding = plot->GetKdPlot();
    const bool logAxis = plot->GetLogPlot();
    GraphPropForm form = FillGraphPropForm(current, binding, logAxis,
                                           corvella::CopySize{copySize_.width(), copySize_.height()});
    if (const TGraphPropData* record = PropertiesOf(plot)) form.font = record->font;
    dlg.Fill(form);
    const bool resultPage = ws_.activePage == PageResult;
    dlg.AllButton->setEnabled(resultPage);

    QPointer<TPlot> alive(plot);
    const int result = answerPropertiesDialog ? answerPropertiesDialog(dlg) : dlg.exec();
    if (result != TGraphPropDlg::Ok && result != TGraphPropDlg::ApplyToAll) return;
    if (!alive) return; // the page was rebuilt while the dialog was open

    const GraphPropReadBack back = ReadGraphPropForm(dlg.Read(), current, binding, logAxis);
    copySize_ = QSize(back.copy.width, back.copy.height);
    auto apply = [&](TPlot* p) {
        if (TGraphPropData* record = PropertiesOf(p)) *record = back.record;
        p->SetProperties(back.record);
        p->update();
    };
    apply(plot);
    if (result == TGraphPropDlg::ApplyToAll && resultPage)
        for (TPlot* p : resultPlots_)
            if (p != plot && p->GetKdPlot() == binding &&
                !qobject_cast<KineticMapPlot*>(p) == !qobject_cast<KineticMapPlot*>(plot))
                apply(p);
}

} // namespace corvella
