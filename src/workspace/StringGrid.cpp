/*
 * Stores the grid as two row-major vectors, texts and markers, each cols × rows long. Every
 * accessor checks Inside first, so reads outside the grid yield an empty text or None and writes
 * there are dropped.
 */
#include "StringGrid.h"

namespace corvella {

void StringGrid::Resize(int cols, int rows) {
    if (cols < 0) cols = 0;
    if (rows < 0) rows = 0;
    // Copies the overlap of the old and new sizes into fresh vectors: shrinking drops the cells
    // beyond, growing leaves the new ones empty. Index still uses the old cols_ here, which is
    // updated only after the copy; negative sizes count as 0.
    std::vector<std::string> cells(static_cast<size_t>(cols) * rows);
    std::vector<CellMarker> markers(cells.size(), CellMarker::None);
    for (int r = 0; r < rows && r < rows_; ++r)
        for (int c = 0; c < cols && c < cols_; ++c) {
            size_t to = static_cast<size_t>(r) * cols + c;
            cells[to] = std::move(cells_[Index(c, r)]);
            markers[to] = markers_[Index(c, r)];
        }
    cells_ = std::move(cells);
    markers_ = std::move(markers);
    cols_ = cols;
    rows_ = rows;
}

const std::string& StringGrid::Cell(int col, int row) const {
    static const std::string empty;
    return Inside(col, row) ? cells_[Index(col, row)] : empty;
}

void StringGrid::SetCell(int col, int row, const std::string& text) {
    if (Inside(col, row)) cells_[Index(col, row)] = text;
}

CellMarker StringGrid::Marker(int col, int row) const {
    return Inside(col, row) ? markers_[Index(col, row)] : CellMarker::None;
}

void StringGrid::SetMarker(int col, int row, CellMarker m) {
    if (Inside(col, row)) markers_[Index(col, row)] = m;
}

} // namespace corvella
