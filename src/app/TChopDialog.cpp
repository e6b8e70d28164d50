/*
 * Shows a set of curves in a TPlot on which the user drags chop lines, together with a Num inj box
 * that has up and down arrows. Typing in the box, clicking the arrows and calling SetNumInj
 * directly all end in SetNumInj. SetNumInj clamps the count, mirrors it in the box and gives the
 * plot count - 1 chop lines. The dialog keeps its own copy of the flags the plot reads; done
 * detaches the plot before closing, and ChopTimes can still read the sorted line times afterwards.
 */
#include "TChopDialog.h"

#include "DialogButtons.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "data/RunData.h"
#include "plot/TPlot.h"

namespace corvella {

TChopDialog::TChopDialog(QWidget* parent, CurveSet* curves, std::vector<int> flags)
    : QDialog(parent), flags_(std::move(flags)) {
    setObjectName("TChopDialog");
    setWindowTitle("Chop cycle");
    auto* l = new QVBoxLayout(this);

    ChopPlot = new TPlot(this);
    ChopPlot->setObjectName("ChopPlot");
    ChopPlot->setAccessibleName("Chop plot");
    ChopPlot->setMinimumSize(560, 340);
    // The plot is handed the curves only when flags_ has at least one entry per curve; otherwise
    // the plot stays empty.
    if (curves && flags_.size() >= static_cast<size_t>(curves->Count())) {
        ChopPlot->SetTitle(curves->title);
        // flags_.data() points into this dialog's own vector, and nothing here resizes that vector
        // while the plot holds the pointer.
        ChopPlot->SetDataPtrs(curves, flags_.data());
    }
    l->addWidget(ChopPlot, 1);

    auto* row = new QHBoxLayout();
    auto* label = new QLabel("Num inj", this);
    row->addWidget(label);
    NumInjEdit = new QLineEdit("1", this);
    NumInjEdit->setObjectName("NumInjEdit");
    NumInjEdit->setAccessibleName("Num inj");
    // The validator keeps typed text within 1 to kMaxNumInj, the same range SetNumInj clamps to.
    NumInjEdit->setValidator(new QIntValidator(1, kMaxNumInj, NumInjEdit));
    NumInjEdit->setFixedWidth(44);
    label->setBuddy(NumInjEdit);
    row->addWidget(NumInjEdit);
    connect(NumInjEdit, &QLineEdit::textEdited, this, &TChopDialog::NumInjEditChange);

    NumInjButton = new QWidget(this);
    NumInjButton->setObjectName("NumInjButton");
    NumInjButton->setAccessibleName("Num inj up-down");
    auto* arrows = new QVBoxLayout(NumInjButton);
    arrows->setContentsMargins(0, 0, 0, 0);
    arrows->setSpacing(0);
    for (int dir : {1, -1}) {
        auto* b = new QToolButton(NumInjButton);
        b->setArrowType(dir > 0 ? Qt::UpArrow : Qt::DownArrow);
        b->setObjectName(dir > 0 ? "NumInjButtonUp" : "NumInjButtonDown");
        b->setAccessibleName(dir > 0 ? "Up" : "Down");
        b->setAutoRepeat(true);
        b->setFixedSize(18, 12);
        // Each arrow click steps from the current count and auto-repeats while held; the clamp
        // keeps Up at 100 and Down at 1.
        connect(b, &QToolButton::clicked, this, [this, dir] { SetNumInj(numInj_ + dir); });
        arrows->addWidget(b);
    }
    row->addWidget(NumInjButton);
    row->addStretch();

    QDialogButtonBox* buttons = OkCancelButtons(this, OkButton, CancelButton);
    row->addWidget(buttons);
    l->addLayout(row);
}

void TChopDialog::SetNumInj(int n) {
    // Clamped first, so 0 becomes 1 and 150 becomes 100.
    n = std::clamp(n, 1, kMaxNumInj);
    numInj_ = n;
    const QString text = QString::number(n);
    // setText does not emit textEdited, so writing the box here does not call NumInjEditChange
    // again.
    if (NumInjEdit->text() != text) NumInjEdit->setText(text);
    // New lines are spread over the plot's time range, which is known only
    // once it has been worked out; before the first drawing that is now.
    if (ChopPlot->XScale() == 0 && ChopPlot->HasData())
        ChopPlot->ComputeRanges(std::max(ChopPlot->width(), 1), std::max(ChopPlot->height(), 1));
    // A count of 3 means three injections, so the plot gets two chop lines between them.
    ChopPlot->SetNumChop(n - 1);
}

void TChopDialog::NumInjEditChange(const QString& text) {
    bool ok = false;
    // The text is trimmed before conversion, so " 7" gives 7.
    const int n = text.trimmed().toInt(&ok);
    // A box being emptied or half typed leaves the lines where they are.
    if (ok && n >= 1 && n != numInj_) SetNumInj(n);
}

void TChopDialog::done(int result) {
    // The plot is detached before the base class closes the dialog, so it no longer holds the
    // curve set or flags_ once the dialog ends.
    ChopPlot->DetachData();
    QDialog::done(result);
}

std::vector<double> TChopDialog::ChopTimes() const {
    std::vector<double> times;
    // The times are read from the plot on every call, in the plot's line order, then sorted so
    // they run left to right.
    for (int i = 0; i < ChopPlot->GetNumChop(); ++i)
        times.push_back(ChopPlot->GetChopData(i).time);
    std::sort(times.begin(), times.end());
    return times;
}

} // namespace corvella
