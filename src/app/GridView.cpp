#include "GridView.h"

#include <QApplication>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

#include <algorithm>
#include <unordered_map>

#include "plot/PlotModel.h"
#include "plot/QtColour.h"

namespace corvella {

GridModel::GridModel(GridGetter grid, QObject* parent)
    : QAbstractTableModel(parent), grid_(std::move(grid)) {
    rows_ = grid_().RowCount();
    cols_ = grid_().ColCount();
}

int GridModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_;
}
int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols_;
}

// What a cell shows, as words: the delegates draw "*" as a tick, "#" as a
// greyed, empty cell, a leading "!" as grey ink and "K^D" as K with a
// subscript D. Assistive technology reads this, not the codes (an empty
// text would make it read the code instead).
namespace {
QString ShownText(QString text) {
    if (text.startsWith('!')) text.remove(0, 1);
    if (text == "#") return QStringLiteral("unavailable");
    if (text == "*") return QStringLiteral("ticked");
    if (const int caret = text.indexOf('^'); caret > 0) text.remove(caret, 1);
    return text;
}
} // namespace

QVariant GridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid()) return {};
    const StringGrid& g = grid_();
    const int col = index.column(), row = index.row();
    if (!g.Inside(col, row)) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return QString::fromStdString(g.Cell(col, row));
    case kMarkerRole:
        return static_cast<int>(g.Marker(col, row));
    case kAnchorRole:
        return anchor_ && anchor_(col, row);
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::AccessibleTextRole:
        return ShownText(QString::fromStdString(g.Cell(col, row)));
    case Qt::ToolTipRole: {
        const std::string tip = tip_ ? tip_(col, row) : std::string();
        return tip.empty() ? QVariant() : QVariant(QString::fromStdString(tip));
    }
    default:
        return {};
    }
}

bool GridModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid()) return false;
    const std::string text = value.toString().toStdString();
    if (text == grid_().Cell(index.column(), index.row())) return true;
    if (onEdit_) onEdit_(index.column(), index.row(), text);
    // The handler may have changed more than this cell (names copied into
    // other grids, a cleaned-up text): show what the model holds now.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (disabled_ && disabled_(index.column(), index.row())) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (!selectable_ || selectable_(index.column(), index.row())) f |= Qt::ItemIsSelectable;
    if (index.row() > 0 && index.column() > 0 && editable_ &&
        editable_(index.column(), index.row()))
        f |= Qt::ItemIsEditable;
    return f;
}

void GridModel::Reload() {
    const StringGrid& g = grid_();
    if (g.RowCount() != rows_ || g.ColCount() != cols_) {
        beginResetModel();
        rows_ = g.RowCount();
        cols_ = g.ColCount();
        endResetModel();
    } else if (rows_ > 0 && cols_ > 0) {
        emit dataChanged(index(0, 0), index(rows_ - 1, cols_ - 1));
    }
    emit Reloaded();
}

namespace {

bool IsHeading(const QModelIndex& i) {
    return i.row() == 0 || i.column() == 0;
}

// The sample grids' cell: its background, a frame in the button shadow,
// then a white edge at the top and left and a light grey one at the bottom
// and right.
void FillCell(QPainter* p, const QStyleOptionViewItem& o, const QColor& c) {
    const QRect r = o.rect;
    p->fillRect(r, c);
    p->setPen(o.palette.color(QPalette::Mid));
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setPen(QColor(255, 255, 255));
    p->drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    p->drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    p->setPen(QColor(192, 192, 192));
    p->drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p->drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
}

void DrawTick(QPainter* p, const QRect& r) {
    // A 16 x 16 tick, centred.
    const QPoint c = r.center();
    QPen pen(QColor(0, 128, 0), 2.2);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p->setRenderHint(QPainter::Antialiasing, true);
    p->setPen(pen);
    const QPointF pts[3] = {QPointF(c.x() - 5, c.y()), QPointF(c.x() - 1.5, c.y() + 4),
                            QPointF(c.x() + 5.5, c.y() - 5)};
    p->drawPolyline(pts, 3);
    p->setRenderHint(QPainter::Antialiasing, false);
}

} // namespace

void ResultCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    p->save();
    QString text = index.data(Qt::DisplayRole).toString();
    const QPalette& pal = option.palette;
    // The title row and the greyed "#" cells on the button face, every
    // other cell (the names too) on the window colour; a frame in the
    // button shadow, then a white top and left edge and a silver bottom
    // and right edge.
    const bool face = index.row() == 0 || text == "#";
    const bool selected = option.state & QStyle::State_Selected;
    const QRect r = option.rect;
    p->fillRect(r, face       ? pal.color(QPalette::Button)
                   : selected ? pal.color(QPalette::Highlight).lighter(170)
                              : pal.color(QPalette::Base));
    p->setPen(pal.color(QPalette::Mid));
    p->drawRect(r.adjusted(0, 0, -1, -1));
    p->setPen(Qt::white);
    p->drawLine(r.left() + 1, r.top() + 1, r.right() - 1, r.top() + 1);
    p->drawLine(r.left() + 1, r.top() + 1, r.left() + 1, r.bottom() - 1);
    p->setPen(QColor(192, 192, 192));
    p->drawLine(r.left() + 1, r.bottom() - 1, r.right() - 1, r.bottom() - 1);
    p->drawLine(r.right() - 1, r.top() + 1, r.right() - 1, r.bottom() - 1);
    QColor ink = pal.color(QPalette::Text);
    if (text.startsWith('!')) {
        ink = QColor(192, 192, 192);
        text.remove(0, 1);
    }
    if (text == "#") text.clear();
    if (text == "*") {
        DrawTick(p, option.rect);
    } else if (int caret = text.indexOf('^'); caret > 0) {
        // A letter with the rest of the text as its subscript.
        const QString head = text.left(caret), sub = text.mid(caret + 1);
        QFont big = option.font;
        // The subscript: one size smaller, in Arial (or the face the system
        // puts in its place).
        QFont small("Arial");
        small.setPointSizeF(std::max(5.0, big.pointSizeF() - 1));
        const QFontMetrics fb(big), fs(small);
        const int w = fb.horizontalAdvance(head) + fs.horizontalAdvance(sub);
        const int x = option.rect.center().x() - w / 2;
        const int y = option.rect.center().y() + fb.ascent() / 2 - 1;
        p->setPen(ink);
        p->setFont(big);
        p->drawText(x, y, head);
        p->setFont(small);
        p->drawText(x + fb.horizontalAdvance(head), y + 3, sub);
    } else {
        p->setPen(ink);
        p->setFont(option.font);
        p->drawText(option.rect, Qt::AlignCenter, text);
    }
    p->restore();
}

void SchemeCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    p->save();
    const QPalette& pal = option.palette;
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto marker = static_cast<CellMarker>(index.data(kMarkerRole).toInt());
    const bool voidCell = text.contains("---");
    const bool heading = IsHeading(index);
    const bool hidden = marker == CellMarker::Hidden || marker == CellMarker::SelectedHidden;
    const bool selected = !heading && (marker == CellMarker::Selected ||
                                       marker == CellMarker::SelectedHidden ||
                                       index.data(kAnchorRole).toBool());
    const QColor shadow = pal.color(QPalette::Mid);
    QColor back = pal.color(QPalette::Base), ink = Qt::black;
    if (selected && hidden) {
        back = QColor(0, 0, 128);
        ink = shadow;
    } else if (selected) {
        back = QColor(0, 0, 255);
        ink = Qt::white;
    } else if (heading || voidCell || hidden) {
        back = pal.color(QPalette::Button);
        ink = hidden ? shadow : QColor(Qt::black);
    }
    FillCell(p, option, back);
    if (!voidCell) {
        p->setFont(option.font);
        p->setPen(ink);
        p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
    }
    p->restore();
}

QColor PaletteColour(int code) {
    return ToQColor(kCurveColours[code & 15]);
}

void DrawConcentrationPicture(QPainter* p, const QRect& r) {
    // Light to dark: the lowest concentrations palest.
    const QRect box = r.adjusted(3, 3, -3, -3);
    const int bands = 4;
    for (int i = 0; i < bands; ++i) {
        const int x0 = box.left() + box.width() * i / bands;
        const int x1 = box.left() + box.width() * (i + 1) / bands;
        p->fillRect(QRect(x0, box.top(), x1 - x0, box.height()),
                    QColor(0, 0, 255).lighter(100 + (bands - 1 - i) * 45));
    }
    p->setPen(Qt::black);
    p->drawRect(box.adjusted(0, 0, -1, -1));
}

void ColourCellDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    p->save();
    const QPalette& pal = option.palette;
    const QString text = index.data(Qt::DisplayRole).toString();
    const bool heading = IsHeading(index);
    if (index.column() == colourColumn_) {
        if (heading) {
            FillCell(p, option, pal.color(QPalette::Button));
        } else {
            const int code = text.toInt();
            FillCell(p, option, PaletteColour(code));
            if (((code >> 4) & 15) == 2) DrawConcentrationPicture(p, option.rect);
        }
        p->restore();
        return;
    }
    const auto marker = static_cast<CellMarker>(index.data(kMarkerRole).toInt());
    const bool focused = !heading && (option.state & QStyle::State_HasFocus) &&
                         (option.state & QStyle::State_Selected);
    QColor back = pal.color(QPalette::Base), ink = Qt::black;
    if (focused) {
        back = QColor(0, 0, 255);
        ink = Qt::white;
    } else if (heading || text.contains("---") || marker != CellMarker::None) {
        back = pal.color(QPalette::Button);
        if (marker != CellMarker::None) ink = pal.color(QPalette::Mid);
    }
    FillCell(p, option, back);
    p->setFont(option.font);
    p->setPen(ink);
    p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
    p->restore();
}

QWidget* GridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) const {
    QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
    if (auto* line = qobject_cast<QLineEdit*>(editor)) {
        line->setAlignment(Qt::AlignCenter);
        const QPersistentModelIndex cell(index);
        connect(line, &QLineEdit::textEdited, line, [cell, line](const QString& text) {
            if (!cell.isValid()) return;
            auto* model = const_cast<QAbstractItemModel*>(cell.model());
            model->setData(cell, text, Qt::EditRole);
            // The handler may store another text than the typed one ("---"
            // becomes "x"): the editor shows what the cell holds.
            const QString held = cell.data(Qt::EditRole).toString();
            if (held != text) line->setText(held);
        });
    }
    return editor;
}

void GridDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    // A model that echoes the typed text must not move the cursor.
    if (auto* line = qobject_cast<QLineEdit*>(editor);
        line && line->text() == index.data(Qt::EditRole).toString())
        return;
    QStyledItemDelegate::setEditorData(editor, index);
}

GridView::GridView(const QString& name, GridModel* model, QWidget* parent)
    : QTableView(parent), model_(model) {
    setObjectName(name);
    setAccessibleDescription(name);
    setModel(model);
    horizontalHeader()->hide();
    verticalHeader()->hide();
    verticalHeader()->setDefaultSectionSize(21);
    verticalHeader()->setMinimumSectionSize(12);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                    QAbstractItemView::AnyKeyPressed);
    setShowGrid(false);
    setWordWrap(false);
    connect(model, &GridModel::Reloaded, this, &GridView::ApplyWidths);
}

void GridView::SetColumnWidths(std::vector<int> widths, double uiScale) {
    widths_ = std::move(widths);
    scale_ = uiScale;
    verticalHeader()->setDefaultSectionSize(std::max(16, static_cast<int>(21 * uiScale)));
    ApplyWidths();
}

void GridView::ApplyWidths() {
    if (widths_.empty()) return;
    const std::vector<int> widths = ColumnWidths();
    // Each resized section makes the header work out the positions of all
    // sections before it again, to repaint from there: on a run of millions
    // of curves, with tens of thousands of scheme columns, that took
    // minutes. With its updates off the header only records the sizes; the
    // view lays itself out and repaints once afterwards.
    QHeaderView* header = horizontalHeader();
    const bool updates = header->updatesEnabled();
    header->setUpdatesEnabled(false);
    for (int c = 0; c < static_cast<int>(widths.size()); ++c)
        if (columnWidth(c) != widths[static_cast<size_t>(c)]) setColumnWidth(c, widths[static_cast<size_t>(c)]);
    header->setUpdatesEnabled(updates);
    updateGeometries();
    viewport()->update();
    if (widthFollowsColumns_) updateGeometry();
}

std::vector<int> GridView::ColumnWidths() const {
    // A column is at least its design width and wide enough for its texts.
    // A scheme holds a few distinct texts however many injections it has:
    // each is measured once.
    const QFontMetrics fm(font());
    std::unordered_map<std::string, int> measured;
    auto width = [&](const std::string& t) {
        auto [it, added] = measured.try_emplace(t, 0);
        if (added) it->second = fm.horizontalAdvance(QString::fromStdString(t)) + 10;
        return it->second;
    };
    const StringGrid& g = model_->Grid();
    std::vector<int> out(static_cast<size_t>(std::max(0, model_->columnCount())));
    for (size_t c = 0; c < out.size(); ++c)
        out[c] = static_cast<int>(widths_[std::min(c, widths_.size() - 1)] * scale_);
    // Row by row, as the grid keeps its cells.
    for (int r = 0; r < g.RowCount(); ++r)
        for (int c = 0; c < static_cast<int>(out.size()); ++c) {
            const std::string& t = g.Cell(c, r);
            if (t.empty() || t.find('^') != std::string::npos || t == "*") continue;
            int& w = out[static_cast<size_t>(c)];
            w = std::max(w, width(t));
        }
    return out;
}

void GridView::SetWidthFollowsColumns(bool on) {
    widthFollowsColumns_ = on;
    updateGeometry();
}

void GridView::SetMaxHintWidth(int pixels) {
    maxHintWidth_ = pixels;
    updateGeometry();
}

QSize GridView::sizeHint() const {
    QSize hint = QTableView::sizeHint();
    if (!widthFollowsColumns_) return hint;
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) width += columnWidth(c);
    if (maxHintWidth_ > 0 && width > maxHintWidth_)
        width = maxHintWidth_;
    hint.setWidth(width);
    return hint;
}

void GridView::SetHeadingWidget(int col, QWidget* w) {
    w->setParent(viewport());
    headingWidgets_.emplace_back(col, w);
    PlaceHeadingWidgets();
}

void GridView::PlaceHeadingWidgets() {
    for (auto& [col, w] : headingWidgets_) {
        if (col >= model_->columnCount() || model_->rowCount() == 0) {
            w->hide();
            continue;
        }
        const QRect r = visualRect(model_->index(0, col));
        if (r.isEmpty()) {
            w->hide();
            continue;
        }
        w->setGeometry(r.adjusted(1, 1, -1, -1));
        w->show();
        w->raise();
    }
}

void GridView::updateGeometries() {
    QTableView::updateGeometries();
    PlaceHeadingWidgets();
}

void GridView::scrollContentsBy(int dx, int dy) {
    QTableView::scrollContentsBy(dx, dy);
    PlaceHeadingWidgets();
}

int GridView::ColumnsWidth() const {
    int w = 0;
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) w += columnWidth(c);
    return w;
}

int GridView::RowsHeight() const {
    int h = 0;
    for (int r = 0; r < model_->rowCount(); ++r) h += rowHeight(r);
    return h;
}

void GridView::mousePressEvent(QMouseEvent* e) {
    if (onMousePress && onMousePress(e)) return;
    QTableView::mousePressEvent(e);
}

void GridView::mouseReleaseEvent(QMouseEvent* e) {
    if (onMouseRelease) onMouseRelease(e);
    QTableView::mouseReleaseEvent(e);
}

void GridView::keyPressEvent(QKeyEvent* e) {
    if (onKeyPress && onKeyPress(e)) return;
    // While a cell is being edited its editor's Enter, passed on to the grid
    // as well, is the editor's: it commits and closes it (closeEditor).
    if (typingSteps_ && state() != QAbstractItemView::EditingState &&
        !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))) {
        const int key = e->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) {
            StepCell(key != Qt::Key_Tab);
            e->accept();
            return;
        }
    }
    QTableView::keyPressEvent(e);
}

void GridView::SetTypingSteps(bool on) {
    typingSteps_ = on;
    // Tab goes to the grid's keys, not to the next control of the window.
    setTabKeyNavigation(on || tabKeyNavigation());
}

void GridView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) {
    // The cell editor's Enter arrives as "submit", its Tab as "edit the
    // next item"; both have committed the text by now.
    const bool enter = hint == QAbstractItemDelegate::SubmitModelCache;
    const bool tab = hint == QAbstractItemDelegate::EditNextItem;
    if (!typingSteps_ || (!enter && !tab)) {
        QTableView::closeEditor(editor, hint);
        return;
    }
    QTableView::closeEditor(editor, QAbstractItemDelegate::NoHint);
    StepCell(enter);
}

QModelIndex GridView::NextCell(const QModelIndex& from, bool down) const {
    const int rows = model_->rowCount(), cols = model_->columnCount();
    if (!from.isValid() || rows < 2 || cols < 2) return {};
    int col = std::max(1, from.column()), row = std::max(1, from.row());
    for (;;) {
        if (down) {
            if (++row >= rows) {
                row = 1;
                ++col;
            }
        } else if (++col >= cols) {
            col = 1;
            ++row;
        }
        if (col >= cols || row >= rows) return {};
        if (isColumnHidden(col) || isRowHidden(row)) continue;
        const QModelIndex next = model_->index(row, col);
        if (model_->flags(next) & Qt::ItemIsEnabled) return next;
    }
}

void GridView::StepCell(bool down) {
    const QModelIndex next = NextCell(currentIndex(), down);
    if (next.isValid()) {
        setCurrentIndex(next);
        scrollTo(next);
        if (onCellStepped) onCellStepped(next.column(), next.row());
    }
    // Whatever the commit ran (a re-run, a redrawn page), the next key is
    // the grid's.
    setFocus(Qt::OtherFocusReason);
}

void GridView::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    // A popup menu or another window taking the focus is no exit, nor is
    // the grid's own cell editor.
    if (e->reason() == Qt::PopupFocusReason || e->reason() == Qt::ActiveWindowFocusReason) return;
    QWidget* now = QApplication::focusWidget();
    if (now && isAncestorOf(now)) return;
    if (onFocusLost) onFocusLost();
}

} // namespace corvella
