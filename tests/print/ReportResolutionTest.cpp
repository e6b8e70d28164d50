// The report is laid out in inches, not in the device's pixels: the same
// report on a 300 and a 1200 dots-per-inch page puts every text at the same
// place on the paper in the same size, and the pages look the same once
// rasterised.
#include "print/Report.h"
#include "PrintDemo.h"
#include "RecordingCanvas.h"
#include "PdfPages.h"
#include "TestFiles.h"
#include "files/FileServices.h"
#include "files/LoadFile.h"
#include "pipeline/RunBuilder.h"

#include <QImage>
#include <QPdfWriter>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>

using namespace corvella;
using namespace corvella::test;

namespace {

const QDateTime kPrinted(QDate(2026, 3, 4), QTime(9, 8, 7));

using Demo = PrintDemo;

ReportSettings Everything() {
    ReportSettings s;
    s.MethodDetailsCheck = true;
    s.FitResultsCheck = true;
    s.PrintGraphCheck = true;
    return s;
}

// A4 at `dpi` dots per inch.
std::unique_ptr<RecordingCanvas> A4At(int dpi) {
    return std::make_unique<RecordingCanvas>(static_cast<int>(std::lround(8.2677 * dpi)),
                                             static_cast<int>(std::lround(11.6929 * dpi)), dpi);
}

std::unique_ptr<RecordingCanvas> Printed(Demo& d, const ReportSettings& s, int dpi) {
    auto canvas = A4At(dpi);
    ReportJob job;
    job.printedAt = kPrinted;
    const ReportOutcome out = PrintReport(*canvas, d.ws, s, job);
    EXPECT_TRUE(out.ok) << out.problem;
    return canvas;
}

} // namespace

TEST(ReportResolution, TextsStandAtTheSamePlaceInTheSameSizeAt300And1200Dpi) {
    Demo d;
    ASSERT_TRUE(d.loaded);
    for (const bool eighty : {false, true}) {
        ReportSettings s = Everything();
        s.Scale80Button = eighty;
        const auto low = Printed(d, s, 300);
        const auto high = Printed(d, s, 1200);
        ASSERT_EQ(low->pages.size(), high->pages.size()) << eighty;
        // A 300 dpi pixel is four of 1200. Fonts round their measures to
        // whole pixels of the device, differently at each resolution, and
        // the rounding adds up down a page and along a table: a text may
        // move by a third of a millimetre and a hundredth of its distance
        // from the page's corner.
        auto slack = [](double at) { return 4 + 0.01 * std::fabs(at); };
        for (size_t p = 0; p < low->pages.size(); ++p) {
            const auto& a = low->pages[p].texts;
            const auto& b = high->pages[p].texts;
            ASSERT_EQ(a.size(), b.size()) << "page " << p << " eighty " << eighty;
            int plotTexts = 0;
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].text, b[i].text) << "page " << p << " item " << i;
                EXPECT_EQ(a[i].points, b[i].points) << a[i].text << " page " << p;
                EXPECT_NEAR(a[i].x, b[i].x / 4, slack(a[i].x)) << a[i].text << " page " << p;
                EXPECT_NEAR(a[i].y, b[i].y / 4, slack(a[i].y)) << a[i].text << " page " << p;
                EXPECT_NEAR(a[i].width, b[i].width / 4, slack(a[i].width))
                    << a[i].text << " page " << p;
                plotTexts += a[i].text.find(" - Flow cell ") != std::string::npos;
            }
            // The graph page holds the plots whose fonts grew with the dots.
            if (p + 1 == low->pages.size()) {
                EXPECT_GT(plotTexts, 0);
            }
        }
        // The tables' rules too: their ends stand where they stood.
        for (size_t p = 0; p < low->pages.size(); ++p) {
            const auto& a = low->pages[p].lines;
            const auto& b = high->pages[p].lines;
            if (a.size() != b.size()) {
                ADD_FAILURE() << "page " << p << ": " << a.size() << " lines against " << b.size();
                continue;
            }
            for (size_t i = 0; i < a.size(); ++i) {
                EXPECT_NEAR(a[i].x1(), b[i].x1() / 4, slack(a[i].x1())) << "page " << p << " line " << i;
                EXPECT_NEAR(a[i].y2(), b[i].y2() / 4, slack(a[i].y2())) << "page " << p << " line " << i;
            }
        }
    }
}

namespace {

// The report as a PDF at `dpi`, rasterised at 50 dpi in grey: one image a page.
std::vector<QImage> Rasterised(Demo& d, int dpi, const std::string& dir) {
    const std::string pdf = dir + "/report-" + std::to_string(dpi) + ".pdf";
    {
        QPdfWriter writer(QString::fromStdString(pdf));
        writer.setResolution(dpi);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        ReportJob job;
        job.printedAt = kPrinted;
        EXPECT_TRUE(PrintReport(writer, d.ws, Everything(), job).ok);
    }
    return RasterisedPages(pdf, dir + "/page-" + std::to_string(dpi));
}

} // namespace

TEST(ReportResolution, PdfPagesAt300And1200DpiLookTheSameAt50Dpi) {
    if (!HavePdftoppm()) GTEST_SKIP() << "pdftoppm is not installed";
    Demo d;
    ASSERT_TRUE(d.loaded);
    const char* keep = std::getenv("CORVELLA_KEEP_REPORTS");
    TempFile tmp("", "unused");
    const std::string dir = keep && *keep ? std::string(keep) : tmp.dir();
    const std::vector<QImage> low = Rasterised(d, 300, dir);
    const std::vector<QImage> high = Rasterised(d, 1200, dir);
    ASSERT_FALSE(low.empty());
    ASSERT_EQ(low.size(), high.size());
    // With the plots' fonts grown fourfold and the tables' padding shrunk
    // to a quarter at 1200 dpi, a fifth to a half of each page's ink had no
    // match; now only a glyph's edge here and there.
    for (size_t p = 0; p < low.size(); ++p)
        EXPECT_LT(UnmatchedInk(low[p], high[p]), 0.01) << "page " << p + 1;
    if (!(keep && *keep))
        std::system(("rm -f '" + dir + "'/report-*.pdf '" + dir + "'/page-*.png").c_str());
}
