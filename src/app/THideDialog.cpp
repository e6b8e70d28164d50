/*
 * Builds the "Hide selected" dialog and its check list. THideDialog gets the list for the chosen
 * grouping from HideListItems and shows it in HideCheckList. Hide and Show pass the list's checks
 * to HideListApply and then rebuild the list, which clears every check. HideCheckList keeps its
 * checks in a HideChecks object, turns clicks, Shift clicks and Space into Click calls on it, and
 * copies the result into the items' check states. An item whose text starts with '~' is shown
 * without that mark and flagged so that the delegate draws it in red.
 */
#include "THideDialog.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "workspace/Workspace.h"

namespace corvella {

namespace {

// The data role that holds an item's red flag; one past Qt::UserRole keeps it clear of Qt's own
// roles.
constexpr int kRedRole = Qt::UserRole + 1;

// Items of fully hidden groups in red, without their "~"; the others in
// black, or white when selected.
class HideItemDelegate : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* o, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(o, index);
        const bool red = index.data(kRedRole).toBool();
        const QColor text = red ? QColor(Qt::red) : QColor(Qt::black);
        o->palette.setColor(QPalette::Text, text);
        o->palette.setColor(QPalette::WindowText, text);
        // A red item stays red when selected; any other item turns white on the highlight.
        o->palette.setColor(QPalette::HighlightedText, red ? QColor(Qt::red) : QColor(Qt::white));
    }
};

} // namespace

HideCheckList::HideCheckList(QWidget* parent) : QListWidget(parent) {
    setObjectName("HideListBox");
    setItemDelegate(new HideItemDelegate(this));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
}

void HideCheckList::Fill(const std::vector<HideItem>& items) {
    clear();
    for (const HideItem& i : items) {
        // A leading '~' marks an item as red, so "~A" shows as "A" in red; an empty text is black.
        const bool red = !i.text.empty() && i.text[0] == '~';
        auto* item = new QListWidgetItem(QString::fromStdString(red ? i.text.substr(1) : i.text), this);
        // Checks change only through the list's own clicks.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        item->setData(kRedRole, red);
        // Setting a check state gives each item a visible check box, and every box starts empty.
        item->setCheckState(Qt::Unchecked);
    }
    // The checks are reset to one per item, matching the fresh, unchecked display.
    checks_.Reset(items.size());
}

bool HideCheckList::IsRed(int row) const {
    const QListWidgetItem* i = item(row);
    return i && i->data(kRedRole).toBool();
}

void HideCheckList::ShowChecks() {
    // Only rows present in both the list and checks_ are walked, and only states that differ are
    // set.
    for (int r = 0; r < count() && static_cast<size_t>(r) < checks_.checked.size(); ++r) {
        const Qt::CheckState want = checks_.checked[static_cast<size_t>(r)] ? Qt::Checked : Qt::Unchecked;
        if (item(r)->checkState() != want) item(r)->setCheckState(want);
    }
}

void HideCheckList::mousePressEvent(QMouseEvent* e) {
    // A press with any other button, or on an empty list, gets the list's own handling.
    if (e->button() != Qt::LeftButton || count() == 0) {
        QListWidget::mousePressEvent(e);
        return;
    }
    const QPoint at = e->position().toPoint();
    int row = indexAt(at).row();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (row < 0) {
        // Below the last item: the list's end; anywhere else nothing.
        const QRect last = visualItemRect(item(count() - 1));
        // A plain click off the items, or a Shift click above the last item's bottom edge, does
        // nothing. A Shift click lower down uses row count(), one past the last item.
        if (!shift || at.y() < last.bottom()) return;
        row = count();
    }
    // HideChecks decides what the click changes; the widget only mirrors the result.
    checks_.Click(row, shift);
    ShowChecks();
    // Row count() from a Shift click below the list becomes the last row as the current item.
    setCurrentRow(std::min(row, count() - 1));
}

void HideCheckList::mouseDoubleClickEvent(QMouseEvent* e) {
    // A double click is two clicks: the second toggles back, as it would on
    // the check box itself.
    mousePressEvent(e);
}

void HideCheckList::keyPressEvent(QKeyEvent* e) {
    // Space toggles the current item as a plain click would; every other key keeps the list's own
    // handling.
    if (e->key() == Qt::Key_Space && currentRow() >= 0) {
        checks_.Click(currentRow(), false);
        ShowChecks();
        return;
    }
    QListWidget::keyPressEvent(e);
}

THideDialog::THideDialog(Workspace& ws, QWidget* parent) : QDialog(parent), ws_(ws) {
    setObjectName("THideDialog");
    setWindowTitle("Hide selected");
    auto* top = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    auto* group = new QGroupBox("List by", this);
    group->setObjectName("ListByGroup");
    auto* gl = new QVBoxLayout(group);
    auto* buttons = new QButtonGroup(this);
    const char* names[] = {"AnalyteRadio", "FlowcellRadio", "InjectionRadio", "CurveRadio",
                           "ConcentrationRadio"};
    const char* captions[] = {"Analyte", "Flowcell", "Injection", "Curve", "Concentration"};
    // Button ids 0..4 match the positions in ListByButtons, which ListBy casts to HideListBy.
    for (int i = 0; i < 5; ++i) {
        auto* b = new QRadioButton(captions[i], group);
        b->setObjectName(names[i]);
        buttons->addButton(b, i);
        gl->addWidget(b);
        ListByButtons[static_cast<size_t>(i)] = b;
    }
    // The dialog first lists by analyte.
    ListByButtons[0]->setChecked(true);
    left->addWidget(group);
    left->addStretch();
    auto push = [this, left](const char* name, const char* caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(name);
        // Not auto-default, so none of Hide, Show or Done becomes the default button that Enter
        // presses.
        b->setAutoDefault(false);
        left->addWidget(b);
        return b;
    };
    HideItemsButton = push("HideItemsButton", "Hide");
    ShowItemsButton = push("ShowItemsButton", "Show");
    DoneButton = push("DoneButton", "Done");
    top->addLayout(left);

    auto* right = new QVBoxLayout;
    HideListBox = new HideCheckList(this);
    HideListBox->setMinimumSize(220, 280);
    right->addWidget(HideListBox, 1);
    NoteLabel = new QLabel("Hold down Shift key to change multiple checks", this);
    NoteLabel->setObjectName("NoteLabel");
    right->addWidget(NoteLabel);
    top->addLayout(right, 1);

    // A click on any grouping button, even the one already checked, rebuilds the list and drops
    // its checks.
    connect(buttons, &QButtonGroup::idClicked, this, [this] { Rebuild(); });
    connect(HideItemsButton, &QPushButton::clicked, this, [this] { HideClick(); });
    connect(ShowItemsButton, &QPushButton::clicked, this, [this] { ShowClick(); });
    connect(DoneButton, &QPushButton::clicked, this, [this] { accept(); });
}

HideListBy THideDialog::ListBy() const {
    for (size_t i = 0; i < ListByButtons.size(); ++i)
        if (ListByButtons[i]->isChecked()) return static_cast<HideListBy>(i);
    return HideListBy::Analyte;
}

void THideDialog::Rebuild() {
    // items_ is kept so that Apply passes HideListApply the same list the checks were made
    // against.
    items_ = HideListItems(ws_, ListBy());
    HideListBox->Fill(items_);
}

void THideDialog::Apply(bool hide) {
    HideListApply(ws_, ListBy(), items_, HideListBox->Checks().checked, hide);
    // Rebuilt after the change, so the red marks follow the new hidden state and every check
    // clears.
    Rebuild();
}

void THideDialog::HideClick() { Apply(true); }
void THideDialog::ShowClick() { Apply(false); }

} // namespace corvella
