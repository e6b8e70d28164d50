// PrintTable on images and on the recording canvas: measuring, shrinking to
// the space, ruling, the empty cases.
#include "print/PrintTable.h"
#include "RecordingCanvas.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace corvella;
using namespace corvella::test;

namespace {

// A white page of 300 dots per inch with Arial 10 and a black pen of 2.
struct Page {
    // 11811 dots per metre times 0.0254 metres per inch gives 300 dots per inch.
    explicit Page(int w = 2400, int h = 1600) : image(w, h, QImage::Format_RGB32) {
        image.setDotsPerMeterX(11811);
        image.setDotsPerMeterY(11811);
        image.fill(Qt::white);
        p.begin(&image);
        QFont f("Arial");
        f.setPointSize(10);
        p.setFont(f);
        // A pen of 2 makes the rules wide enough for the pixel checks below to find.
        p.setPen(QPen(Qt::black, 2));
    }
    // A pixel counts as dark when its grey level is below 128.
    bool Dark(int x, int y) const { return qGray(image.pixel(x, y)) < 128; }
    // Scans every pixel, so it fails on any mark at all.
    bool AllWhite() const {
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
        return true;
    }
    QImage image;
    QPainter p;
};

// Column c gets rows 0..2 in order as "cell c,r", so all texts are the same length.
PrintTable ThreeByThree(const std::string& title = "Fit results: Flow cell 2") {
    PrintTable t(title);
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            t.AddCell(c, "cell " + std::to_string(c) + "," + std::to_string(r));
    return t;
}

// Measures the row height at another point size, then puts the painter's previous font back.
int RowHeightAt(Page& page, int points) {
    QFont f("Arial");
    f.setPointSize(points);
    const QFont old = page.p.font();
    page.p.setFont(f);
    const int h = RowHeightOf(page.p);
    page.p.setFont(old);
    return h;
}

} // namespace

TEST(PrintTable, CellsExtendTheColumnsAndCountMissingTextsAsEmpty) {
    PrintTable t;
    // Adding to column 2 creates columns 0 and 1 as well, with no rows.
    t.AddCell(2, "c");
    t.AddCell(0, static_cast<const char*>(nullptr));
    // A negative column is dropped, so "ignored" appears in no cell.
    t.AddCell(-1, "ignored");
    EXPECT_EQ(t.ColumnCount(), 3);
    EXPECT_EQ(t.RowCount(), 1);
    EXPECT_EQ(t.Cell(0, 0), "");
    EXPECT_EQ(t.Cell(1, 0), "");
    EXPECT_EQ(t.Cell(2, 0), "c");
    // A row past a column's end reads as empty rather than failing.
    EXPECT_EQ(t.Cell(2, 5), "");
}

TEST(PrintTable, MeasuresWidestTextsPaddingRowsAndTitle) {
    Page page;
    PrintTable t = ThreeByThree("");
    const QFontMetrics fm = page.p.fontMetrics();
    int width = 0;
    for (int c = 0; c < 3; ++c)
        width += fm.horizontalAdvance(QString("cell %1,0").arg(c)) + PrintTable::kColumnPadding;
    // The row height is 1.5 font heights, truncated: a font height of 41 gives 61.
    const int row = static_cast<int>(1.5 * fm.height());
    EXPECT_EQ(t.Measure(page.p), QSize(width, 3 * row));
    t.SetTitle("Offrate: Flow cell 3");
    // The title adds two font heights plus one row, so a font height of 40 gives 180 + 80 + 60 =
    // 320.
    EXPECT_EQ(t.Height(page.p), 3 * row + 2 * fm.height() + row);
}

TEST(PrintTable, EmptyTablesDrawNothingAndReturnZero) {
    Page page;
    PrintTable none;
    // The arguments are painter, left, available height, available width and top; an empty table
    // returns 0, not the top.
    EXPECT_EQ(none.Print(page.p, 100, 1000, 1000, 200), 0);
    PrintTable rowless;
    rowless.AddCell(0, "x");
    PrintTable columnsOnly;
    // Empty text still creates four columns, and their padding gives Measure a nonzero width.
    columnsOnly.AddCell(3, "");
    EXPECT_GT(columnsOnly.Measure(page.p).width(), 0);
    page.p.end();
    // Neither table is printed, so a white page shows that printing the empty one drew nothing.
    EXPECT_TRUE(page.AllWhite());
}

TEST(PrintTable, TitleWithoutBodyStillCountsAndPrintsItsTitle) {
    Page page;
    PrintTable t("Percent Bound");
    const QFontMetrics fm = page.p.fontMetrics();
    // The same title part as in the measuring test, with no body rows.
    EXPECT_EQ(t.Height(page.p), 2 * fm.height() + static_cast<int>(1.5 * fm.height()));
    // No columns means no width, even though the title has a height.
    EXPECT_EQ(t.Measure(page.p).width(), 0);
    // Without a column there is nothing to rule, and nothing is printed.
    EXPECT_EQ(t.Print(page.p, 100, 1000, 1000, 200), 0);
}

// Half the width it needs, so the font drops from 10 to 5 points.
TEST(PrintTable, TwiceTooWideIsDrawnAtHalfTheFontAndInsideTheSpace) {
    RecordingCanvas canvas;
    QPainter& p = canvas.Painter();
    QFont f("Arial");
    f.setPointSize(10);
    p.setFont(f);
    p.setPen(QPen(Qt::black, 2));
    const PrintTable t = ThreeByThree();
    const QSize size = t.Measure(p);
    const int left = 150, top = 400;
    const int after = t.Print(p, left, 100000, size.width() / 2, top);
    EXPECT_EQ(p.font().pointSize(), 10) << "the caller's font comes back";
    const DrawnPage& page = canvas.pages[0];
    ASSERT_TRUE(page.Has("cell 0,0"));
    for (const DrawnText& d : page.texts)
        EXPECT_EQ(d.points, 5) << d.text;
    // Rows of the smaller font, and nothing ruled past the space given.
    QFont half = f;
    half.setPointSize(5);
    p.setFont(half);
    const int row = RowHeightOf(p);
    const int titleHeight = p.fontMetrics().height();
    p.setFont(f);
    // The bottom is the top plus the title part and three body rows, all at the 5-point font.
    EXPECT_EQ(after, top + 2 * titleHeight + row + 3 * row);
    double right = 0;
    for (const QLineF& l : page.lines)
        right = std::max({right, l.x1(), l.x2()});
    // The 3 leaves room for the width of the 2-pixel pen at the right edge.
    EXPECT_LE(right, left + size.width() / 2 + 3);
}

TEST(PrintTable, ShrinksToTheHeightItIsGiven) {
    RecordingCanvas canvas;
    QPainter& p = canvas.Painter();
    QFont f("Arial");
    f.setPointSize(10);
    p.setFont(f);
    PrintTable t("Fit results: Flow cell 2");
    // One column of 120 rows, far taller than the third of its height that Print is given below.
    for (int r = 0; r < 120; ++r)
        t.AddCell(0, "Analyte " + std::to_string(r));
    const int height = t.Height(p);
    const int after = t.Print(p, 150, height / 3, 2000, 150);
    // The 40 allows for rounding once the font has shrunk below 5 points.
    EXPECT_LE(after, 150 + height / 3 + 40);
    EXPECT_LT(canvas.pages[0].texts[0].points, 5);
}

TEST(PrintTable, UnequalColumnsAreRuledToTheBottom) {
    Page page;
    PrintTable t;
    t.AddCell(0, "Analyte");
    t.AddCell(0, "CPD-101");
    t.AddCell(0, "CPD-202");
    // Column 1 has only a heading, while column 0 runs to three rows, so the table is three rows
    // tall.
    t.AddCell(1, "KD");
    const QSize size = t.Measure(page.p);
    const int left = 100, top = 100;
    const int after = t.Print(page.p, left, 2000, 2000, top);
    const int row = RowHeightAt(page, 10);
    EXPECT_EQ(after, top + 3 * row);
    page.p.end();
    const int right = left + size.width();
    // The short column's cells on the last row are ruled all round.
    const int lastRowMiddle = top + 2 * row + row / 2;
    // Each check allows either of two pixels, since the 2-pixel pen may land on either side of the
    // exact coordinate.
    EXPECT_TRUE(page.Dark(right, lastRowMiddle) || page.Dark(right - 1, lastRowMiddle));
    // The bottom rule runs under the short column's empty last cell as well.
    EXPECT_TRUE(page.Dark(right - 20, after) || page.Dark(right - 20, after - 1));
    EXPECT_TRUE(page.Dark(left, lastRowMiddle) || page.Dark(left + 1, lastRowMiddle));
}

TEST(PrintTable, TextsAreTrimmedAndCentred) {
    RecordingCanvas canvas;
    QPainter& p = canvas.Painter();
    QFont f("Arial");
    f.setPointSize(10);
    p.setFont(f);
    PrintTable t;
    t.AddCell(0, "  wide heading text ");
    t.AddCell(0, " x ");
    t.Print(p, 0, 10000, 10000, 0);
    const DrawnText* x = canvas.pages[0].Find("x");
    const DrawnText* head = canvas.pages[0].Find("wide heading text");
    ASSERT_TRUE(x && head);
    // Both texts are printed trimmed, and their centres agree within 2 units, so each is centred
    // in the column.
    EXPECT_NEAR(x->x + x->width / 2, head->x + head->width / 2, 2);
}
