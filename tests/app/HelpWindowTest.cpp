// The help window: one window at most, the pages as written, and the
// pictures they name whether or not they are there.
#include "app/HelpWindow.h"
#include "app/AppIcons.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

// Returns the raw HTML of the bundled help page, or an empty string if it cannot be opened;
// InitShellResources runs before the ":/" path is opened.
QString HelpSource() {
    InitShellResources();
    QFile f(":/help/index.html");
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Closes the one help window if there is one, then delivers posted DeferredDelete events so that
// any deleteLater caused by the close takes effect before a later Instance() check.
void CloseHelp() {
    if (HelpWindow* w = HelpWindow::Instance()) w->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

// Without WA_QuitOnClose, closing the help window does not end the application when it is the last
// window left.
TEST(HelpWindow, ShowHelpOpensOneWindowAndRaisesItAgain) {
    QWidget main;
    HelpWindow::ShowHelp(&main);
    HelpWindow* first = HelpWindow::Instance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_TRUE(first->isWindow());
    EXPECT_FALSE(first->testAttribute(Qt::WA_QuitOnClose));

    // Hiding is not closing: the instance stays, and ShowHelp must show that same window again
    // rather than build another.
    first->hide();
    HelpWindow::ShowHelp(&main);
    EXPECT_EQ(HelpWindow::Instance(), first);
    EXPECT_TRUE(first->isVisible());

    // After a real close the instance is cleared, and the next ShowHelp builds a new window.
    CloseHelp();
    EXPECT_EQ(HelpWindow::Instance(), nullptr);
    HelpWindow::ShowHelp(&main);
    EXPECT_NE(HelpWindow::Instance(), nullptr);
    CloseHelp();
}

TEST(HelpWindow, ThePagesExplainTheWorkflowInTheProgramsOwnWords) {
    HelpWindow help;
    const QString text = help.Browser()->document()->toPlainText();
    ASSERT_FALSE(text.isEmpty());
    // Every page, in the order of the tabs.
    qsizetype at = text.indexOf("5. The pages");
    ASSERT_GE(at, 0);
    // `at` moves forward only, so each page heading must follow the one before it; on a miss it
    // stays put and the later pages are still checked from there.
    for (const char* page : {"Data", "Zero", "Crop", "Align", "Ref", "Dmso", "Blank", "Compnd",
                             "Bound", "Fit", "Offrate", "Result"}) {
        // The newlines on both sides match a heading on a line of its own, not the same word
        // inside a sentence.
        const qsizetype next = text.indexOf(QRegularExpression(QString("\\n%1\\n").arg(page)), at);
        EXPECT_GT(next, at) << page;
        if (next > at) at = next;
    }
    for (const char* phrase :
         {"Biosensor files", "Data files", "Corvella files", "All files",   "Load associated data",
          "Clear method",    "Ctrl+Z",     "Ctrl+R",         "Zoom in",     "Zoom out",
          "Legend",          "Labels",     "Log scale",      "Copy",        "Hide points",
          "Unhide points",   "Hide Curve", "Properties...",  "Save method", "Save data",
          "corvella-cli",    "Stock conc", "Dilution"})
        EXPECT_TRUE(text.contains(phrase)) << phrase;
}

TEST(HelpWindow, EveryLinkLeadsToAPlaceAndEveryPictureHasADescription) {
    // Works on the source HTML because anchors, links and alt texts do not survive in the rendered
    // plain text.
    const QString html = HelpSource();
    ASSERT_FALSE(html.isEmpty());
    QStringList anchors;
    for (auto it = QRegularExpression("<a name=\"([^\"]+)\"").globalMatch(html); it.hasNext();)
        anchors << it.next().captured(1);
    // Every in-page link must name an anchor collected above.
    for (auto it = QRegularExpression("href=\"#([^\"]+)\"").globalMatch(html); it.hasNext();) {
        const QString target = it.next().captured(1);
        EXPECT_TRUE(anchors.contains(target)) << target.toStdString();
    }
    int screenshots = 0;
    for (auto it = QRegularExpression("<img\\b[^>]*>").globalMatch(html); it.hasNext();) {
        const QString tag = it.next().captured(0);
        const QRegularExpressionMatch src = QRegularExpression("src=\"([^\"]+)\"").match(tag);
        ASSERT_TRUE(src.hasMatch()) << tag.toStdString();
        // An "icon:" source names a tool icon, which must resolve through ToolIcon and needs no
        // description. Any other image counts as a screenshot and needs an alt text of at least 20
        // characters.
        if (src.captured(1).startsWith("icon:")) {
            const QByteArray name = src.captured(1).mid(5).toLatin1();
            EXPECT_FALSE(ToolIcon(name.constData()).isNull()) << name.constData();
            continue;
        }
        ++screenshots;
        EXPECT_TRUE(QRegularExpression("alt=\"[^\"]{20,}\"").match(tag).hasMatch())
            << tag.toStdString();
    }
    EXPECT_EQ(screenshots, 4);
}

TEST(HelpWindow, AMissingPictureGivesWayToItsDescription) {
    QTemporaryDir dir;
    QImage png(8, 8, QImage::Format_RGB32);
    png.fill(Qt::red);
    ASSERT_TRUE(png.save(dir.filePath("there.png")));
    QFile page(dir.filePath("page.html"));
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // One picture is missing, one is present and one is a tool icon with an empty alt.
    page.write("<html><body><p>Before <img src=\"missing.png\" alt=\"The missing view\"> after.</p>"
               "<p><img src='there.png' alt=\"The present view\"></p>"
               "<p><img src=\"icon:UndoButton\" width=\"16\" height=\"16\" alt=\"\"></p>"
               "</body></html>");
    page.close();

    HelpBrowser browser;
    browser.setSource(QUrl::fromLocalFile(page.fileName()));
    const QString text = browser.document()->toPlainText();
    // The missing picture shows as its alt text in brackets, inline. The present one shows as an
    // image, so its alt text does not appear.
    EXPECT_TRUE(text.contains("Before [The missing view] after.")) << text.toStdString();
    EXPECT_FALSE(text.contains("The present view"));
    EXPECT_FALSE(browser.FindImage(QUrl::fromLocalFile(dir.filePath("there.png"))).isNull());
    EXPECT_TRUE(browser.FindImage(QUrl::fromLocalFile(dir.filePath("missing.png"))).isNull());

    // The "icon:" scheme is resolved by loadResource itself, and an unknown icon name gives an
    // invalid QVariant.
    const QVariant icon =
        browser.loadResource(QTextDocument::ImageResource, QUrl("icon:UndoButton"));
    EXPECT_FALSE(icon.value<QImage>().isNull());
    EXPECT_FALSE(
        browser.loadResource(QTextDocument::ImageResource, QUrl("icon:NoSuchButton")).isValid());
}

TEST(HelpWindow, PicturesAddedBesideTheInstalledPagesAreFoundToo) {
    // The folder sits beside the executable, and the file is removed at the end so later runs
    // start without it.
    const QString folder = QCoreApplication::applicationDirPath() + "/help/images";
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = folder + "/installed-only.png";
    QImage png(4, 4, QImage::Format_RGB32);
    png.fill(Qt::blue);
    ASSERT_TRUE(png.save(file));

    HelpBrowser browser;
    // Both a qrc URL and a relative one fall back to the installed folder when the bundled
    // resources lack the picture.
    EXPECT_FALSE(browser.FindImage(QUrl("qrc:/help/images/installed-only.png")).isNull());
    EXPECT_FALSE(browser.FindImage(QUrl("images/installed-only.png")).isNull());
    EXPECT_TRUE(browser.FindImage(QUrl("images/nowhere.png")).isNull());
    QFile::remove(file);
}
