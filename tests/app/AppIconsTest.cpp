// The tool-bar icons: every button has one that draws at the tool bar's
// sizes, the bundled pictures are a complete and consistent set, and the
// themed buttons fall back to them.
#include "app/AppIcons.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

using namespace corvella;

namespace {

// The two tables further down split these twelve buttons between them: five always draw the
// bundled picture and seven take a theme's icon first.
const char* kToolButtons[] = {"LoadButton",        "PrintButton",    "HelpButton",
                              "UndoButton",        "RedoButton",     "HideButton",
                              "SaveMethodButton",  "SaveDataButton", "ShowLigandButton",
                              "ShowAnalyteButton", "ShowConcButton", "ShowTimeButton"};

// Drawn as a tool button draws it, into a transparent image of that size.
QImage Render(const QIcon& icon, QSize size) {
    // A premultiplied ARGB image filled transparent gains alpha only where the icon paints, so
    // OpaquePixels counts just the icon's own marks.
    QImage img(size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    icon.paint(&p, QRect(QPoint(0, 0), size));
    return img;
}

// A pixel counts only when more than half opaque, so faint anti-aliased edges do not make a speck
// pass as a visible icon.
int OpaquePixels(const QImage& img) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) > 128) ++n;
    return n;
}

QString IconFolder() {
    // Reads the icon sources in the source tree, not the compiled-in resources;
    // CORVELLA_SOURCE_DIR must be a string literal for the concatenation to compile.
    return QStringLiteral(CORVELLA_SOURCE_DIR "/src/app/icons");
}

} // namespace

TEST(AppIcons, EveryToolButtonDrawsAtTheToolBarSizes) {
    for (const char* name : kToolButtons) {
        SCOPED_TRACE(name);
        const QIcon icon = ToolIcon(name);
        ASSERT_FALSE(icon.isNull());
        // Bounds are a tenth and nine tenths of the area: at 32x26, 832 pixels, between 83 and 748
        // opaque; at 16x16, 256 pixels, between 25 and 230.
        for (QSize size : {QSize(32, 26), QSize(16, 16)}) {
            const QImage img = Render(icon, size);
            // Something clearly visible, not a speck and not a filled box.
            const int opaque = OpaquePixels(img);
            EXPECT_GT(opaque, size.width() * size.height() / 10) << size.width();
            EXPECT_LT(opaque, size.width() * size.height() * 9 / 10) << size.width();
        }
    }
    // An unknown name, an empty name and a null pointer all give a null icon rather than some
    // default picture.
    EXPECT_TRUE(ToolIcon("LoadButtonX").isNull());
    EXPECT_TRUE(ToolIcon("").isNull());
    EXPECT_TRUE(ToolIcon(nullptr).isNull());
}

TEST(AppIcons, EveryBundledPictureIsCompiledInAndDrawnOnTheSameGrid) {
    // The resources must be registered before any ":/icons/" path can be found.
    InitShellResources();
    const QStringList files = QDir(IconFolder()).entryList({"*.svg"}, QDir::Files);
    // A lower bound so that an empty or misplaced folder cannot pass the loop vacuously.
    ASSERT_GE(files.size(), 13);
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        EXPECT_TRUE(QFile::exists(":/icons/" + file)) << "not listed in icons.qrc";
        QFile f(IconFolder() + '/' + file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray svg = f.readAll();
        // Both attributes are matched as exact text, so rewriting their spacing or quotes fails
        // the test even if the drawing is unchanged.
        EXPECT_TRUE(svg.contains("viewBox=\"0 0 32 32\""));
        EXPECT_TRUE(svg.contains("stroke=\"#2b3544\" stroke-width=\"2\""));
        // Needs the SVG plugins at run time: a missing plugin draws nothing.
        EXPECT_GT(OpaquePixels(Render(QIcon(":/icons/" + file), QSize(32, 32))), 100);
    }
}

TEST(AppIcons, ThePictureOfTheProgramsOwnButtonsIsAlwaysTheBundledOne) {
    const struct {
        const char* button;
        const char* file;
    } own[] = {{"HideButton", "hide-injection.svg"},
               {"ShowLigandButton", "show-ligand.svg"},
               {"ShowAnalyteButton", "show-analyte.svg"},
               {"ShowConcButton", "show-conc.svg"},
               {"ShowTimeButton", "show-time.svg"}};
    for (const auto& o : own) {
        SCOPED_TRACE(o.button);
        // The rendered images are compared pixel for pixel, so a theme icon that merely looks
        // alike still fails.
        EXPECT_EQ(Render(ToolIcon(o.button), QSize(32, 26)),
                  Render(QIcon(QString(":/icons/") + o.file), QSize(32, 26)));
    }
}

TEST(AppIcons, ThemedButtonsFallBackToTheBundledPictureWithoutATheme) {
    // The theme is set up first and its names kept, so they can be put back at the end for later
    // tests.
    SetUpIconTheme();
    const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
    // A theme name that exists nowhere, as main and fallback, makes every theme lookup miss.
    QIcon::setThemeName("no-such-theme");
    QIcon::setFallbackThemeName("no-such-theme");
    const struct {
        const char* button;
        const char* file;
    } themed[] = {{"LoadButton", "open.svg"},         {"PrintButton", "print.svg"},
                  {"HelpButton", "help.svg"},         {"UndoButton", "undo.svg"},
                  {"RedoButton", "redo.svg"},         {"SaveMethodButton", "save-method.svg"},
                  {"SaveDataButton", "save-data.svg"}};
    for (const auto& t : themed) {
        SCOPED_TRACE(t.button);
        EXPECT_EQ(Render(ToolIcon(t.button), QSize(32, 26)),
                  Render(QIcon(QString(":/icons/") + t.file), QSize(32, 26)));
    }
    QIcon::setThemeName(theme);
    QIcon::setFallbackThemeName(fallback);
}

TEST(AppIcons, TheInstalledThemeIsFoundWithoutADesktopSession) {
    SetUpIconTheme();
    bool installed = false;
    for (const QString& dir : QIcon::themeSearchPaths())
        installed |= QFile::exists(dir + "/Adwaita/index.theme");
    // Machines without that theme skip the test rather than fail it.
    if (!installed) GTEST_SKIP() << "adwaita-icon-theme is not installed";
    EXPECT_TRUE(QIcon::hasThemeIcon("document-open"));
    EXPECT_TRUE(QIcon::hasThemeIcon("edit-undo"));
    EXPECT_FALSE(ToolIcon("LoadButton").availableSizes().isEmpty());
}

TEST(AppIcons, TheProgramIconDrawsFromSmallToLarge) {
    const QIcon icon = AppIcon();
    ASSERT_FALSE(icon.isNull());
    // More than half the square must be opaque at every size, e.g. at 256 more than 32768 pixels.
    for (int s : {16, 48, 256}) {
        const QImage img = Render(icon, QSize(s, s));
        EXPECT_GT(OpaquePixels(img), s * s / 2) << s;
    }
}
