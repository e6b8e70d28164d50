// Not a test: writes PNG pictures of the splash window, the help window and
// the tool-bar icons (as the tool bar shows them, and the bundled set on its
// own) for a look by eye.
//
//     QT_QPA_PLATFORM=offscreen build/tests/app/shell_shots [OUTDIR]
#include "app/AppIcons.h"
#include "app/HelpWindow.h"
#include "app/TTitleForm.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

using namespace corvella;

namespace {

// Each entry names a tool-bar button in order, and each nullptr marks a separator. kBundled must
// keep the same 15 positions, because Strip reads both arrays with the same index i.
const char* kButtons[] = {"LoadButton", "PrintButton",      "HelpButton",
                          "UndoButton", "RedoButton",       "HideButton",
                          nullptr,      "SaveMethodButton", "SaveDataButton",
                          nullptr,      "ShowLigandButton", "ShowAnalyteButton",
                          nullptr,      "ShowConcButton",   "ShowTimeButton"};

// Holds the resource file under ":/icons/" for the kButtons entry at the same index, with nullptr
// in the same three places so the separators line up. Twelve pictures in all.
const char* kBundled[] = {"open.svg", "print.svg",       "help.svg",
                          "undo.svg", "redo.svg",        "hide-injection.svg",
                          nullptr,    "save-method.svg", "save-data.svg",
                          nullptr,    "show-ligand.svg", "show-analyte.svg",
                          nullptr,    "show-conc.svg",   "show-time.svg"};

// Builds one strip of the 15 entries. A bundled strip paints each button from its resource file,
// and any other strip uses ToolIcon(button name). The parent owns the bar, and the bar owns its
// buttons.
QToolBar* Strip(QWidget* parent, QSize iconSize, bool bundled, bool enabled) {
    auto* bar = new QToolBar(parent);
    bar->setIconSize(iconSize);
    for (size_t i = 0; i < std::size(kButtons); ++i) {
        if (!kButtons[i]) {
            bar->addSeparator();
            continue;
        }
        const QIcon icon =
            bundled ? QIcon(QString(":/icons/") + kBundled[i]) : ToolIcon(kButtons[i]);
        auto* b = new QToolButton(bar);
        b->setIcon(icon);
        b->setIconSize(iconSize);
        b->setAutoRaise(true);
        // Only 32-wide icons get a fixed 39 x 32 button; 16 x 16 strips keep the button's own
        // size.
        if (iconSize.width() == 32) b->setFixedSize(39, 32);
        // Only the four "Show..." buttons are checkable. Of these, index 10 (ShowLigandButton) and
        // index 14 (ShowTimeButton) start checked, so each strip has checked and unchecked toggles
        // side by side.
        const bool toggle = QString(kButtons[i]).startsWith("Show");
        b->setCheckable(toggle);
        b->setChecked(toggle && (i == 10 || i == 14));
        b->setEnabled(enabled);
        bar->addWidget(b);
    }
    return bar;
}

// Shows the widget and processes events so layout and painting are done before grab(). It prints
// "wrote" or "FAILED" with the path and returns the result, which main folds into the exit code.
bool Save(QWidget& w, const QString& path) {
    w.show();
    QApplication::processEvents();
    const bool ok = w.grab().save(path);
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // Uses offscreen when no platform is set, so the pictures can be made without a display; a
    // platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? argv[1] : QDir::currentPath();
    QDir().mkpath(out);
    bool ok = true;

    // The splash gets its program folder in a temporary directory, so the recent-lists file it
    // writes there on destruction lands in a throwaway place.
    QTemporaryDir programDir;
    TTitleForm title(programDir.path());
    ok &= Save(title, out + "/splash.png");

    QWidget strips;
    strips.setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(&strips);
    // Five captioned strips: tool-bar icons and bundled pictures at 32 x 26 and 16 x 16, plus one
    // disabled tool-bar strip at 32 x 26.
    const struct {
        const char* caption;
        QSize size;
        bool bundled, enabled;
    } rows[] = {
        {"tool bar, 32 x 26", QSize(32, 26), false, true},
        {"tool bar, 32 x 26, disabled", QSize(32, 26), false, false},
        {"bundled only, 32 x 26", QSize(32, 26), true, true},
        {"tool bar, 16 x 16", QSize(16, 16), false, true},
        {"bundled only, 16 x 16", QSize(16, 16), true, true},
    };
    for (const auto& r : rows) {
        layout->addWidget(new QLabel(r.caption, &strips));
        layout->addWidget(Strip(&strips, r.size, r.bundled, r.enabled));
    }
    auto* appRow = new QHBoxLayout;
    for (int s : {16, 32, 48, 128}) {
        auto* l = new QLabel(&strips);
        l->setPixmap(AppIcon().pixmap(s, s));
        appRow->addWidget(l);
    }
    appRow->addStretch();
    layout->addWidget(new QLabel("program icon, 16 / 32 / 48 / 128", &strips));
    layout->addLayout(appRow);
    ok &= Save(strips, out + "/icons.png");

    // Each bundled picture enlarged, to see the drawing itself.
    QImage big(15 * 100 + 10, 110, QImage::Format_ARGB32);
    // 1510 x 110 fits the twelve bundled pictures and the program icon, each 96 x 96 and 110 apart
    // from x = 10. The thirteenth ends at 10 + 12 * 110 + 96 = 1426.
    big.fill(QColor(0xef, 0xf0, 0xf1));
    {
        QPainter p(&big);
        int x = 10;
        for (const char* f : kBundled) {
            if (!f) continue;
            QIcon(QString(":/icons/") + f).paint(&p, QRect(x, 10, 96, 96));
            x += 110;
        }
        // The program icon goes after the twelve bundled pictures, at the x left by the loop.
        QIcon(":/icons/corvella.svg").paint(&p, QRect(x, 10, 96, 96));
    }
    ok &= big.save(out + "/icons-large.png");

    // The small sizes pixel by pixel (each pixel drawn 4 x 4): the bundled
    // pictures at 32 x 26 and 16 x 16 on a tool-bar grey.
    QImage zoom(12 * 140 + 10, 2 * 4 * 32 + 30, QImage::Format_RGB32);
    // 1690 wide holds the twelve pictures 140 apart (each at most 32 * 4 = 128 wide). 286 high
    // holds the 104-high row at y 10 and the 64-high row at y 124.
    zoom.fill(QColor(0xef, 0xf0, 0xf1));
    {
        QPainter p(&zoom);
        int x = 10;
        for (const char* f : kBundled) {
            if (!f) continue;
            const QIcon icon(QString(":/icons/") + f);
            for (int row = 0; row < 2; ++row) {
                const QSize size = row == 0 ? QSize(32, 26) : QSize(16, 16);
                // Each size is painted at its true pixel size first and then scaled by 4 with
                // FastTransformation, so each source pixel becomes a plain 4 x 4 block with no
                // smoothing.
                QImage small(size, QImage::Format_ARGB32_Premultiplied);
                // Filling with the grey before painting makes transparent parts show against the
                // tool-bar colour instead of black.
                small.fill(QColor(0xef, 0xf0, 0xf1));
                QPainter sp(&small);
                icon.paint(&sp, QRect(QPoint(0, 0), size));
                // The painter on small must end before small is scaled and drawn.
                sp.end();
                // The second row starts 4 * 26 + 10 = 114 below the first: the 104-pixel-high
                // enlarged 32 x 26 row plus a 10-pixel gap.
                p.drawImage(QPoint(x, 10 + row * (4 * 26 + 10)),
                            small.scaled(size * 4, Qt::IgnoreAspectRatio, Qt::FastTransformation));
            }
            x += 140;
        }
    }
    ok &= zoom.save(out + "/icons-zoom.png");

    HelpWindow help;
    help.resize(780, 640);
    ok &= Save(help, out + "/help.png");
    // Each scrollToAnchor then Save captures one section of the same help window; the anchors used
    // are "data", "fit" and "window".
    help.Browser()->scrollToAnchor("data");
    ok &= Save(help, out + "/help-data.png");
    help.Browser()->scrollToAnchor("fit");
    ok &= Save(help, out + "/help-fit.png");
    help.Browser()->scrollToAnchor("window");
    ok &= Save(help, out + "/help-window.png");
    // Exits with 0 only if every picture was saved.
    return ok ? 0 : 1;
}
