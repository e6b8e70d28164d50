// The window's string grids: a table model over one of the settings model's
// grids (nothing is copied; the model reads the cells as it paints) and a
// view that draws them as the program's grids look, heading row and column
// included.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <string>

#include "workspace/StringGrid.h"

namespace corvella {

class GridModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    using GridGetter = std::function<StringGrid&()>;
    // A typed cell: column, row (grid coordinates) and the new text.
    using EditHandler = std::function<void(int col, int row, const std::string& text)>;
    using EditableRule = std::function<bool(int col, int row)>;

    GridModel(GridGetter grid, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    void SetEditHandler(EditHandler h) { onEdit_ = std::move(h); }
    void SetEditable(EditableRule r) { editable_ = std::move(r); }
    // Which cells may be selected (every cell without a rule).
    void SetSelectable(EditableRule r) { selectable_ = std::move(r); }
    // The grid changed: its size, or cells anywhere.
    void Reload();

    StringGrid& Grid() const { return grid_(); }

  signals:
    // After Reload: the view sizes its columns to the texts.
    void Reloaded();

  private:
    GridGetter grid_;
    EditHandler onEdit_;
    EditableRule editable_;
    EditableRule selectable_;
    int rows_ = 0, cols_ = 0;
};

// Draws the result tables' cells: headings and "#" cells in the button
// face, "*" as a tick, a "^" text as a letter with the rest as a subscript
// ("K^D", "t^ 1/2"), and a text starting with "!" in light grey without it.
class ResultCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Draws the sample grids' cells: the heading row and column in the button
// face, selected cells highlighted, hidden ones struck through in grey,
// void cells ("---") in the face colour.
class SchemeCellDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

class GridView : public QTableView {
    Q_OBJECT
  public:
    GridView(const QString& name, GridModel* model, QWidget* parent = nullptr);
    GridModel* Model() const { return model_; }
    // Column widths in design pixels (scaled by uiScale); the last one
    // repeats for any further column.
    void SetColumnWidths(std::vector<int> widths, double uiScale);
    void ApplyWidths();
    // A grid that asks for the width of all its shown columns, so the panel
    // it sits in grows with it instead of clipping the last column.
    void SetWidthFollowsColumns(bool on);
    QSize sizeHint() const override;

  private:
    GridModel* model_;
    bool widthFollowsColumns_ = false;
    std::vector<int> widths_;
    double scale_ = 1;
};

// The role under which GridModel hands a cell's marker to the delegates.
constexpr int kMarkerRole = Qt::UserRole + 1;

} // namespace corvella
