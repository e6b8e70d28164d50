/*
 * Builds and draws the ruled text tables of the printed report. A PrintTable collects strings
 * column by column and measures itself in the painter's current font: the widest trimmed text plus
 * padding for each column, and 1.5 digit heights for each row. Print() shrinks the font until the
 * table fits its space, draws the title, then hands the rows to DrawRuledRows(). The report uses
 * that same function for its other grids. The font is put back afterwards and the pen is left as
 * the caller set it.
 */
#include "print/PrintTable.h"

#include "print/ReportCanvas.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvella {

namespace {

// Cell() returns this by reference for cells that do not exist, so the reference stays valid after
// the call.
const std::string kEmpty;

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// Widths are measured on trimmed text, which is also what DrawRuledRows draws.
int TextWidth(const QFontMetrics& fm, const std::string& text) {
    return fm.horizontalAdvance(Q(Trimmed(text)));
}

// The font at `scale` of its size, never below one point (or pixel).
QFont Scaled(const QFont& f, float scale) {
    // The point size wins when it is set; a font sized in pixels scales its pixel size instead; a
    // font with neither set is returned unchanged. For example, 10 points at scale 0.73 gives
    // lround(7.3) = 7 points.
    QFont g = f;
    if (f.pointSizeF() > 0)
        g.setPointSize(std::max(1, static_cast<int>(std::lround(f.pointSizeF() * scale))));
    else if (f.pixelSize() > 0)
        g.setPixelSize(std::max(1, static_cast<int>(std::lround(f.pixelSize() * scale))));
    return g;
}

} // namespace

// Empty or all-blank text gives an empty string; once a is found, b is at least a, so the length
// is never negative.
std::string Trimmed(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t a = text.find_first_not_of(blanks);
    if (a == std::string::npos) return {};
    const size_t b = text.find_last_not_of(blanks);
    return text.substr(a, b - a + 1);
}

// The cast truncates: a metrics height of 21 gives 31, not 32.
int RowHeightOf(QPainter& canvas) {
    return static_cast<int>(1.5 * canvas.fontMetrics().height());
}

// Each cell draws its own left and top edge, and each row closes with its right edge at the final
// x. Text is centred horizontally; text wider than its cell gets a negative offset and spills over
// both edges. Vertically it sits (rowHeight - textHeight)/2 below the row top, so rowHeight 30 and
// text height 20 give 5 pixels. The column index passed to `cell` is the position in `widths`, not
// a table column; callers map it themselves.
int DrawRuledRows(QPainter& canvas, int left, int top, const std::vector<int>& widths,
                  const std::vector<int>& rows, int rowHeight, const CellText& cell) {
    const QFontMetrics fm = canvas.fontMetrics();
    const int textHeight = fm.height();
    int y = top;
    int x = left;
    for (int row : rows) {
        x = left;
        for (size_t c = 0; c < widths.size(); ++c) {
            const int w = widths[c];
            canvas.drawLine(x, y + rowHeight, x, y);
            canvas.drawLine(x, y, x + w, y);
            const QString text = Q(Trimmed(cell(static_cast<int>(c), row)));
            const int tx = x + (w - fm.horizontalAdvance(text)) / 2;
            const int ty = y + (rowHeight - textHeight) / 2;
            canvas.drawText(tx, ty + fm.ascent(), text);
            x += w;
        }
        canvas.drawLine(x, y, x, y + rowHeight);
        y += rowHeight;
    }
    // Without rows nothing is drawn and `top` comes back unchanged.
    if (!rows.empty()) canvas.drawLine(left, y, x, y);
    return y;
}

// Columns may end up with different lengths; resize() creates the missing columns before this one
// as empty columns.
void PrintTable::AddCell(int column, const std::string& text) {
    if (column < 0) return;
    if (static_cast<size_t>(column) >= columns_.size())
        columns_.resize(static_cast<size_t>(column) + 1);
    columns_[static_cast<size_t>(column)].push_back(text);
}

void PrintTable::AddCell(int column, const char* text) {
    AddCell(column, text ? std::string(text) : std::string());
}

// With no columns the count is 0.
int PrintTable::RowCount() const {
    size_t n = 0;
    for (const auto& c : columns_)
        n = std::max(n, c.size());
    return static_cast<int>(n);
}

const std::string& PrintTable::Cell(int column, int row) const {
    if (column < 0 || row < 0 || static_cast<size_t>(column) >= columns_.size()) return kEmpty;
    const auto& c = columns_[static_cast<size_t>(column)];
    return static_cast<size_t>(row) < c.size() ? c[static_cast<size_t>(row)] : kEmpty;
}

// The padding constant is in 300-dots-per-inch pixels and is converted to the canvas's pixels
// here.
QSize PrintTable::Measure(QPainter& canvas) const {
    return MeasureWith(canvas, DevicePixels(canvas, kColumnPadding));
}

// Every column gets the padding, even an empty one. The title's room (two digit heights above it
// and one row below) matches the layout Print() uses, so the measured height is the drawn height.
QSize PrintTable::MeasureWith(QPainter& canvas, int padding) const {
    const QFontMetrics fm = canvas.fontMetrics();
    int width = 0;
    for (const auto& column : columns_) {
        int widest = 0;
        for (const std::string& text : column)
            widest = std::max(widest, TextWidth(fm, text));
        width += widest + padding;
    }
    const int rowHeight = RowHeightOf(canvas);
    int height = rowHeight * RowCount();
    if (!title_.empty()) height += 2 * fm.height() + rowHeight;
    return {width, height};
}

int PrintTable::Height(QPainter& canvas) const {
    return Measure(canvas).height();
}

// The scale is the smallest of 1 and the two ratios, so a table is only ever shrunk: a table 2000
// wide with 1500 available gets 0.75. A table with no width or height returns 0 before any
// drawing.
int PrintTable::Print(QPainter& canvas, int left, int availableHeight, int availableWidth,
                      int top) const {
    const QSize size = Measure(canvas);
    if (size.width() <= 0 || size.height() <= 0) return 0;
    const float scale =
        std::min({1.0f, static_cast<float>(availableWidth) / static_cast<float>(size.width()),
                  static_cast<float>(availableHeight) / static_cast<float>(size.height())});
    const QFont oldFont = canvas.font();
    // A table made smaller to fit its space must not run past it: the
    // padding shrinks with the font, and where the rounded font size (or a
    // digit's height, which does not follow the size exactly) still leaves
    // it too large, the font goes down a point more.
    int padding = DevicePixels(canvas, kColumnPadding);
    if (scale < 1) {
        // A negative available space would give a negative scale; clamping to 0 and Scaled's floor
        // of 1 keep the font size valid.
        const float s = std::max(scale, 0.0f);
        QFont font = Scaled(oldFont, s);
        padding = static_cast<int>(std::lround(padding * s));
        canvas.setFont(font);
        for (;;) {
            const QSize now = MeasureWith(canvas, padding);
            const int size = font.pointSize() > 0 ? font.pointSize() : font.pixelSize();
            // The loop also ends when the size reaches 1, or when the font has no positive size at
            // all, so it always ends. The padding was scaled once and stays the same through the
            // loop.
            if ((now.width() <= availableWidth && now.height() <= availableHeight) || size <= 1)
                break;
            if (font.pointSize() > 0)
                font.setPointSize(size - 1);
            else
                font.setPixelSize(size - 1);
            canvas.setFont(font);
        }
    }
    // The metrics are taken after any shrinking, so the title, widths and row height all use the
    // final font.
    const QFontMetrics fm = canvas.fontMetrics();
    const int rowHeight = RowHeightOf(canvas);
    int y = top;
    if (!title_.empty()) {
        y = top + 2 * fm.height();
        canvas.drawText(left, y + fm.ascent(), Q(title_));
        y += rowHeight;
    }
    // Widths are measured again in the final font with the final padding, the same way
    // MeasureWith() fits them.
    std::vector<int> widths;
    for (const auto& column : columns_) {
        int widest = 0;
        for (const std::string& text : column)
            widest = std::max(widest, TextWidth(fm, text));
        widths.push_back(widest + padding);
    }
    // Every row up to the longest column is drawn; shorter columns show empty cells through
    // Cell().
    std::vector<int> rows(static_cast<size_t>(RowCount()));
    for (size_t r = 0; r < rows.size(); ++r)
        rows[r] = static_cast<int>(r);
    y = DrawRuledRows(canvas, left, y, widths, rows, rowHeight,
                      [this](int c, int r) { return Cell(c, r); });
    // Only the font is put back; the pen was never changed.
    canvas.setFont(oldFont);
    return y;
}

} // namespace corvella
