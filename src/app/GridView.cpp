#include "GridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QPalette>
#include <QScrollBar>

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
    case Qt::TextAlignmentRole:
        return int(Qt::AlignCenter);
    case Qt::AccessibleTextRole:
        return QString::fromStdString(g.Cell(col, row));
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

void FillCell(QPainter* p, const QStyleOptionViewItem& o, const QColor& c) {
    p->fillRect(o.rect, c);
    // A raised cell: light top and left edges, a darker bottom and right.
    p->setPen(QColor(255, 255, 255));
    p->drawLine(o.rect.topLeft(), o.rect.topRight());
    p->drawLine(o.rect.topLeft(), o.rect.bottomLeft());
    p->setPen(QColor(160, 160, 160));
    p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
    p->drawLine(o.rect.topRight(), o.rect.bottomRight());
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
    QColor back = pal.color(QPalette::Base);
    if (IsHeading(index) || voidCell) back = pal.color(QPalette::Button);
    if (marker == CellMarker::Selected || marker == CellMarker::SelectedHidden)
        back = pal.color(QPalette::Highlight).lighter(160);
    if (option.state & QStyle::State_HasFocus && !IsHeading(index)) back = back.darker(108);
    FillCell(p, option, back);
    QFont f = option.font;
    QColor ink = pal.color(QPalette::Text);
    if (marker == CellMarker::Hidden || marker == CellMarker::SelectedHidden) {
        f.setStrikeOut(true);
        ink = QColor(128, 128, 128);
    }
    p->setFont(f);
    p->setPen(ink);
    p->drawText(option.rect.adjusted(2, 0, -2, 0), Qt::AlignCenter, text);
    p->restore();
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
    // A column is at least its design width and wide enough for its texts.
    const QFontMetrics fm(font());
    const StringGrid& g = model_->Grid();
    for (int c = 0; c < model_->columnCount(); ++c) {
        const int w = widths_[std::min<size_t>(static_cast<size_t>(c), widths_.size() - 1)];
        int widest = 0;
        for (int r = 0; r < g.RowCount(); ++r) {
            const std::string& t = g.Cell(c, r);
            if (t.empty() || t.find('^') != std::string::npos || t == "*") continue;
            widest = std::max(widest, fm.horizontalAdvance(QString::fromStdString(t)) + 10);
        }
        setColumnWidth(c, std::max(static_cast<int>(w * scale_), widest));
    }
    if (widthFollowsColumns_) updateGeometry();
}

void GridView::SetWidthFollowsColumns(bool on) {
    widthFollowsColumns_ = on;
    updateGeometry();
}

QSize GridView::sizeHint() const {
    QSize hint = QTableView::sizeHint();
    if (!widthFollowsColumns_) return hint;
    int width = 2 * frameWidth() + verticalScrollBar()->sizeHint().width();
    for (int c = 0; c < model_->columnCount(); ++c)
        if (!isColumnHidden(c)) width += columnWidth(c);
    hint.setWidth(width);
    return hint;
}

} // namespace corvella
