// The window side of the grids: the tables' popup menu and its shortcuts,
// the sample grids' selection by mouse and keys, the Data page's splitter.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSplitter>

#include "GridView.h"
#include "TChopDialog.h"
#include "TMainForm.h"
#include "TTableDialog.h"
#include "pipeline/Chop.h"
#include "plot/TPlot.h"
#include "workspace/Controls.h"

namespace corvella {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

bool IsSampleGrid(const std::string& name) { return name == "SchemeGrid" || name == "MWGrid"; }
bool IsResultGrid(const std::string& name) { return name == "KmGrid" || name == "OffrateGrid"; }

struct TableItem {
    const char* text;
    const char* shortcut;
    bool separatorAfter;
};

// The popup's items in their order, with their shortcuts.
constexpr TableItem kTableItems[] = {
    {"Hide ", "Ctrl+H", false},    {"Unhide", "Ctrl+U", true}, {"Fill", "Ctrl+F", false},
    {"Bold", "Ctrl+B", true},      {"Units...", "Ctrl+N", false}, {"Chop...", "Ctrl+P", true},
    {"Copy", "Ctrl+C", false},     {"Paste", "Ctrl+V", false},
};

bool ClipboardHoldsText() {
    const QMimeData* m = QGuiApplication::clipboard()->mimeData();
    return m && m->hasText();
}

} // namespace

GridView* TMainForm::GridByName(const std::string& name) const {
    auto it = grids_.find(name);
    return it == grids_.end() ? nullptr : it->second;
}

bool TMainForm::TableItemEnabled(GridView* grid, const QString& item) const {
    if (!grid) return false;
    const std::string name = S(grid->objectName());
    if (item == "Hide " || item == "Unhide") return ws_.loaded && ws_.data.HasStage(StageRaw);
    if (item == "Bold") return name == "SchemeGrid";
    if (item == "Chop...") return ws_.activePage == PageData;
    if (item == "Paste") return ClipboardHoldsText() && !IsResultGrid(name);
    return item == "Fill" || item == "Units..." || item == "Copy";
}

QMenu* TMainForm::TablePopup(GridView* grid) {
    auto* menu = new QMenu(grid);
    menu->setObjectName("TablePopup");
    for (const TableItem& t : kTableItems) {
        const QString text = t.text;
        QAction* a = menu->addAction(text);
        a->setShortcut(QKeySequence(t.shortcut));
        a->setShortcutVisibleInContextMenu(true);
        a->setEnabled(TableItemEnabled(grid, text));
        connect(a, &QAction::triggered, this, [this, grid, text] { TableCommand(grid, text); });
        if (t.separatorAfter) menu->addSeparator();
    }
    return menu;
}

void TMainForm::TableCommand(GridView* grid, const QString& item) {
    if (!grid || !TableItemEnabled(grid, item)) return;
    const std::string name = S(grid->objectName());
    if (item == "Copy") {
        QGuiApplication::clipboard()->setText(Q(pipeline_.TableCopy(name)));
        return;
    }
    if (item == "Paste") {
        // From the top-left cell of the grid's selection (or its cursor).
        QModelIndex from = grid->currentIndex();
        for (const QModelIndex& i : grid->selectionModel()->selectedIndexes())
            if (!from.isValid() || i.row() < from.row() ||
                (i.row() == from.row() && i.column() < from.column()))
                from = i;
        const std::string text = S(QGuiApplication::clipboard()->text());
        Guard([&] { pipeline_.TablePaste(name, text, from.column(), from.row()); });
        return;
    }
    if (item == "Units...") {
        RunUnitsDialog(name);
        return;
    }
    if (item == "Chop...") {
        RunChopDialog();
        return;
    }
    Guard([&] {
        if (item == "Hide ") pipeline_.TableHide(name);
        else if (item == "Unhide") pipeline_.TableUnhide(name);
        else if (item == "Fill") pipeline_.TableFill(name);
        else if (item == "Bold") pipeline_.TableBold(name);
    });
}

void TMainForm::WireTableGrid(GridView* view, const std::string& name) {
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& at) {
        QMenu* menu = TablePopup(view);
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(view->viewport()->mapToGlobal(at));
    });
    // The popup's shortcuts work while the grid (or its cell editor) has
    // the focus, with the items' enabling as it is at the key press.
    for (const TableItem& t : kTableItems) {
        auto* a = new QAction(Q(t.text), view);
        a->setShortcut(QKeySequence(t.shortcut));
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        const QString text = t.text;
        connect(a, &QAction::triggered, this, [this, view, text] { TableCommand(view, text); });
        view->addAction(a);
    }
    if (!IsSampleGrid(name)) return;

    StringGrid* grid = GridOf(ws_.settings, name);
    view->Model()->SetDisabled([grid](int col, int row) {
        return col > 0 && row > 0 && grid->Cell(col, row).find("---") != std::string::npos;
    });
    view->Model()->SetAnchor([this, grid](int col, int row) {
        const int n = grid->RowCount() - 1;
        return col > 0 && row > 0 && ws_.selectionAnchor == (col - 1) * n + row;
    });
    view->onMousePress = [this, view, name](QMouseEvent* e) {
        // The right button leaves the selection to the popup it opens.
        if (e->button() == Qt::RightButton) return true;
        if (e->button() != Qt::LeftButton) return false;
        const QModelIndex i = view->indexAt(e->position().toPoint());
        if (!i.isValid()) return false;
        const bool shift = e->modifiers() & Qt::ShiftModifier;
        const bool ctrl = e->modifiers() & Qt::ControlModifier;
        Guard([&] { pipeline_.SchemeGridMouseDown(name, i.column(), i.row(), shift, ctrl); });
        return false; // the grid's cursor goes there too
    };
    view->onKeyPress = [this, view, name](QKeyEvent* e) {
        if (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        Pipeline::Arrow a;
        switch (e->key()) {
        case Qt::Key_Left: a = Pipeline::Arrow::Left; break;
        case Qt::Key_Right: a = Pipeline::Arrow::Right; break;
        case Qt::Key_Up: a = Pipeline::Arrow::Up; break;
        case Qt::Key_Down: a = Pipeline::Arrow::Down; break;
        default: return false;
        }
        Pipeline::GridCell at;
        Guard([&] { at = pipeline_.SchemeGridArrow(name, a); });
        // Nothing chosen yet: the cursor moves as in any grid.
        if (at.col < 0) return false;
        const QModelIndex target = view->model()->index(at.row, at.col);
        view->setCurrentIndex(target);
        view->scrollTo(target);
        return true;
    };
    view->onFocusLost = [this, name] { Guard([&] { pipeline_.ClearGridSelection(name); }); };
    // Enter and Tab step on as typing goes; the cell stepped to is the
    // selection, as if clicked, so the blue cell is where the next key goes.
    view->SetTypingSteps(true);
    view->onCellStepped = [this, name](int col, int row) {
        Guard([&] { pipeline_.SchemeGridMouseDown(name, col, row, false, false); });
    };
}

void TMainForm::RunUnitsDialog(const std::string& grid) {
    if (!tableDialog_) tableDialog_ = new TTableDialog(this);
    if (tableDialog_->exec() != QDialog::Accepted) return;
    const int unit = static_cast<int>(tableDialog_->Unit());
    Guard([&] { pipeline_.TableUnits(grid, unit); });
}

void TMainForm::RunChopDialog() {
    CurveSet* raw = ws_.data.Stage(StageRaw);
    if (!ws_.loaded || ws_.activePage != PageData || !raw || raw->Count() == 0) return;
    const ChopDisplay shown = ChopDisplayFlags(ws_);
    if (!shown.anyCurve) return;
    TChopDialog dialog(this, raw, shown.flags);
    if (dialog.exec() != QDialog::Accepted || dialog.NumInj() <= 1) return;
    const int k = dialog.NumInj();
    const std::vector<double> times = dialog.ChopTimes();
    Guard([&] {
        // The plots let go of the curves that the chop replaces.
        DetachPlots();
        ChopInjections(ws_, k, times);
        RefreshActivePage();
    });
}

void TMainForm::RepaintDataPlot() {
    // The plot keeps a picture of its curves: a plain update would show the
    // old bold curves again.
    if (dataPlot_) dataPlot_->CurvesChanged();
}

// ---------------------------------------------------------------------------
// The Data page's splitter

void TMainForm::DataSplitterMoved() {
    GridView* grid = GridByName("SchemeGrid");
    if (!dataSplitter_ || !grid) return;
    QList<int> sizes = dataSplitter_->sizes();
    if (sizes.size() < 2) return;
    const int least = static_cast<int>(339 * scale_);
    const int margin = 2 * grid->frameWidth() +
                       (grid->verticalScrollBar()->isVisible() ? grid->verticalScrollBar()->width() : 0);
    const int need = grid->ColumnsWidth() + margin;
    int w = sizes[0];
    if (w >= need) {
        w = std::max(need, least);
    } else {
        // Keep the columns that fit whole; the next one too unless more
        // than half of it would be hidden.
        int x = margin;
        for (int c = 0; c < grid->model()->columnCount(); ++c) {
            const int cw = grid->columnWidth(c);
            if (x + cw <= w) {
                x += cw;
                continue;
            }
            if (w - x >= cw - cw / 2) x += cw;
            break;
        }
        w = std::max(x, least);
    }
    if (w != sizes[0]) {
        const int total = sizes[0] + sizes[1];
        dataSplitter_->setSizes({w, std::max(0, total - w)});
    }
    AdjustGridSpacer();
}

void TMainForm::FitSchemePanel() {
    GridView* grid = GridByName("SchemeGrid");
    if (!dataSplitter_ || !grid) return;
    QList<int> sizes = dataSplitter_->sizes();
    if (sizes.size() < 2) return;
    // As wide as the scheme's columns, while the plot keeps half the page.
    const int total = sizes[0] + sizes[1];
    const int need = grid->ColumnsWidth() + 2 * grid->frameWidth() + grid->verticalScrollBar()->sizeHint().width();
    const int w = std::max(static_cast<int>(339 * scale_), std::min(need, total / 2));
    dataSplitter_->setSizes({w, total - w});
    DataSplitterMoved();
}

void TMainForm::AdjustGridSpacer() {
    GridView* grid = GridByName("SchemeGrid");
    if (!schemePanel_ || !gridSpacer_ || !grid) return;
    int rows = grid->RowsHeight() + 1 + 2 * grid->frameWidth();
    // A grid wider than its panel shows its horizontal scroll bar below the rows.
    if (grid->ColumnsWidth() + 2 * grid->frameWidth() > schemePanel_->width())
        rows += grid->horizontalScrollBar()->sizeHint().height();
    gridSpacer_->setFixedHeight(std::max(0, schemePanel_->height() - rows));
}

} // namespace corvella
