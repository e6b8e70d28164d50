// PrintTable: the small ruled tables of the printed report (fit results,
// percent bound, off-rates). A table is built column by column, then
// measured and drawn on any QPainter: a printer, a PDF page or an image. It
// shrinks its font to fit the space it is given and says where it ended, so
// that the report can go on below it or start a new page.
#pragma once

#include <QSize>

#include <functional>
#include <string>
#include <vector>

class QPainter;

namespace corvella {

class PrintTable {
  public:
    // Horizontal room given to every column beside its widest text, in
    // pixels of a 300 dots-per-inch page (at the font the table is drawn
    // with).
    static constexpr int kColumnPadding = 100;

    explicit PrintTable(std::string title = {}) : title_(std::move(title)) {}

    void SetTitle(const std::string& title) { title_ = title; }
    const std::string& Title() const { return title_; }

    // Appends a text to column `column`; the columns before it are created
    // empty when they do not exist yet. A null text counts as empty; a
    // negative column is ignored.
    void AddCell(int column, const std::string& text);
    void AddCell(int column, const char* text);

    int ColumnCount() const { return static_cast<int>(columns_.size()); }
    // The longest column's length.
    int RowCount() const;
    // The text of a cell, empty below the end of a shorter column.
    const std::string& Cell(int column, int row) const;

    // Width: the sum over the columns of the widest text in the painter's
    // current font plus the padding; height: the longest column's rows of
    // 1.5 digit heights, plus the title's room when there is a title.
    QSize Measure(QPainter& canvas) const;
    int Height(QPainter& canvas) const;

    // Draws the table at (left, top) within the available space, shrinking
    // the painter's font for the drawing when the table is larger (the font
    // is restored afterwards). The pen and font are the caller's. Returns
    // the y below the table, or 0 for a table without rows or columns, which
    // draws nothing.
    int Print(QPainter& canvas, int left, int availableHeight, int availableWidth, int top) const;

  private:
    QSize MeasureWith(QPainter& canvas, int padding) const;

    std::string title_;
    std::vector<std::vector<std::string>> columns_;
};

// The ruling shared by every table of the report: for each row, every
// cell's left and top edge and the row's right edge, then the bottom edge
// under the last row; texts trimmed and centred in their cells. Draws the
// given rows, in order, of the columns whose widths are given; `cell`
// returns the text of (i-th of those columns, row). Returns the y below the
// last row.
using CellText = std::function<std::string(int column, int row)>;
int DrawRuledRows(QPainter& canvas, int left, int top, const std::vector<int>& widths,
                  const std::vector<int>& rows, int rowHeight, const CellText& cell);

// Leading and trailing blanks removed.
std::string Trimmed(const std::string& text);

// 1.5 times the height of a digit in the painter's current font, rounded down.
int RowHeightOf(QPainter& canvas);

} // namespace corvella
