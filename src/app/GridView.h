// The window's string grids: a table model over one of the settings model's
// grids (nothing is copied; the model reads the cells as it paints) and a
// view that draws them as the program's grids look, heading row and column
// included.
#pragma once

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <utility>
#include <vector>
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
    // Which cells take neither the cursor nor the editor (void cells).
    void SetDisabled(EditableRule r) { disabled_ = std::move(r); }
    // The cell of the sample grids' selection anchor: drawn as selected.
    void SetAnchor(EditableRule r) { anchor_ = std::move(r); }
    // A cell's tool tip (none where it gives an empty text).
    using TipRule = std::function<std::string(int col, int row)>;
    void SetToolTip(TipRule r) { tip_ = std::move(r); }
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
    EditableRule disabled_;
    EditableRule anchor_;
    TipRule tip_;
    int rows_ = 0, cols_ = 0;
};

// The grids' common cell delegate: its in-place editor hands every change
// of its text to the grid's handler as it is typed (as the program's grids
// report each key), and keeps its cursor when the model only echoes what
// was typed.
class GridDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
};

// Draws the result tables' cells: headings and "#" cells in the button
// face, "*" as a tick, a "^" text as a letter with the rest as a subscript
// ("K^D", "t^ 1/2"), and a text starting with "!" in light grey without it.
class ResultCellDelegate : public GridDelegate {
    Q_OBJECT
  public:
    using GridDelegate::GridDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Draws the sample scheme and the analyte map: selected cells (and the
// anchor's) blue, selected hidden ones navy, headings, void and hidden
// cells in the button face with hidden texts greyed; void cells show no text.
class SchemeCellDelegate : public GridDelegate {
    Q_OBJECT
  public:
    using GridDelegate::GridDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

// Draws the analyte and ligand tables: the colour column as the colour its
// code names (or the by-concentration picture), the other cells as texts,
// the focused cell blue.
class ColourCellDelegate : public GridDelegate {
    Q_OBJECT
  public:
    ColourCellDelegate(int colourColumn, QObject* parent)
        : GridDelegate(parent), colourColumn_(colourColumn) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;

  private:
    int colourColumn_;
};

// The colour of a colour code (its palette index, bits 0-3).
QColor PaletteColour(int code);
// The picture of colour by concentration, drawn into a cell or a button.
void DrawConcentrationPicture(QPainter* p, const QRect& r);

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
    // The widest the view asks to be when its width follows its columns
    // (0: no limit): past it the columns scroll, and what stands beside
    // the view keeps its room.
    void SetMaxHintWidth(int pixels);
    QSize sizeHint() const override;
    // A widget that sits over a heading cell of row 0 (the colour buttons).
    void SetHeadingWidget(int col, QWidget* w);
    // Sum of the column widths: what the grid needs to show every column.
    int ColumnsWidth() const;
    // Height of all rows.
    int RowsHeight() const;

    // What the window does with the mouse and keys before the grid's own
    // handling: a hook that returns true has handled the event.
    std::function<bool(QMouseEvent*)> onMousePress;
    std::function<void(QMouseEvent*)> onMouseRelease;
    std::function<bool(QKeyEvent*)> onKeyPress;
    // The grid lost the focus to another control of the window.
    std::function<void()> onFocusLost;

    // Typing a column of cells without the mouse: Enter commits the cell
    // and moves down (past the bottom to the next column's first row), Tab
    // commits it and moves right (past the last column to the next row's
    // first), over the cells that take no cursor, and the grid keeps the
    // keyboard focus. Off by default: Tab leaves the other grids.
    void SetTypingSteps(bool on);
    // The cursor stepped to a cell by Enter or Tab (grid column and row).
    std::function<void(int col, int row)> onCellStepped;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    void updateGeometries() override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void PlaceHeadingWidgets();
    // Enter (down) or Tab (right): the cursor moves to the next cell that
    // takes it, if there is one.
    void StepCell(bool down);
    QModelIndex NextCell(const QModelIndex& from, bool down) const;
    bool typingSteps_ = false;
    // Each column's width: its design width, or its widest text.
    std::vector<int> ColumnWidths() const;
    std::vector<std::pair<int, QWidget*>> headingWidgets_;
    GridModel* model_;
    bool widthFollowsColumns_ = false;
    int maxHintWidth_ = 0;
    std::vector<int> widths_;
    double scale_ = 1;
};

// The roles under which GridModel hands a cell's marker, and whether it is
// the anchor's cell, to the delegates.
constexpr int kMarkerRole = Qt::UserRole + 1;
constexpr int kAnchorRole = Qt::UserRole + 2;

} // namespace corvella
