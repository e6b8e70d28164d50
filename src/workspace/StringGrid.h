// A string grid as the settings model keeps it: cell texts plus one marker
// per cell, addressed (column, row) with row 0 and column 0 the headings.
// Column widths are the window's: it sizes a column by what it shows.
#pragma once

#include <string>
#include <vector>

namespace corvella {

enum class CellMarker : int { None = 0, Hidden = 1, Selected = 2, SelectedHidden = 3 };

class StringGrid {
  public:
    StringGrid() = default;
    StringGrid(int cols, int rows) { Resize(cols, rows); }

    int ColCount() const { return cols_; }
    int RowCount() const { return rows_; }

    // Changes the size and keeps every cell that is still inside the grid.
    void Resize(int cols, int rows);
    void SetColCount(int cols) { Resize(cols, rows_); }
    void SetRowCount(int rows) { Resize(cols_, rows); }

    bool Inside(int col, int row) const { return col >= 0 && row >= 0 && col < cols_ && row < rows_; }

    // Reading outside the grid yields an empty text; writing there is ignored.
    const std::string& Cell(int col, int row) const;
    void SetCell(int col, int row, const std::string& text);

    CellMarker Marker(int col, int row) const;
    void SetMarker(int col, int row, CellMarker m);

  private:
    size_t Index(int col, int row) const { return static_cast<size_t>(row) * cols_ + col; }
    int cols_ = 0, rows_ = 0;
    std::vector<std::string> cells_;
    std::vector<CellMarker> markers_;
};

} // namespace corvella
