/*
 * Shows the program's HTML help in one window with Back, Forward and Contents buttons.
 * HelpBrowser::loadResource serves three kinds of request: "icon:" URLs become tool icons drawn at
 * 48x48, image resources are looked up through PathOfImage (the compiled-in resource first, then
 * the installed help folders), and HTML pages are rewritten so that each <img> whose file cannot
 * be found becomes a bracketed span holding its alt text. HelpWindow builds the tool bar and
 * browser, opens the contents page and sizes itself to the screen's DPI. ShowHelp keeps at most
 * one window alive through a guarded pointer that empties itself when the window deletes itself on
 * close.
 */
#include "HelpWindow.h"

#include "AppIcons.h"

#include <QAction>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QShortcut>
#include <QToolBar>
#include <QVBoxLayout>

namespace corvella {

namespace {

// The QPointer turns null when the window deletes itself on close (WA_DeleteOnClose), so the next
// ShowHelp builds a fresh window.
QPointer<HelpWindow> openHelp;

// Where `cmake --install` puts the pages, relative to the program (and a
// help folder beside it in a build tree): pictures added after the build
// are found there.
QStringList InstalledHelpFolders() {
    // The install prefix's share folder is tried before a help folder beside the executable, so an
    // installed copy wins.
    const QString app = QCoreApplication::applicationDirPath();
    return {app + "/../share/corvella/help", app + "/help"};
}

// Reads one attribute's value from an HTML tag, quoted with double or single quotes,
// case-insensitively; empty when it is absent. For example, `<img alt='Grid' src="a.png">` with
// "src" gives "a.png". The \b stops "src" from matching inside a longer name such as "datasrc".
QString Attribute(const QString& tag, const char* name) {
    const QRegularExpression re(
        QStringLiteral("\\b%1\\s*=\\s*(?:\"([^\"]*)\"|'([^']*)')").arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = re.match(tag);
    if (!m.hasMatch()) return {};
    // Only one of the two alternatives takes part in a match; capturedStart(1) is -1 when the
    // single-quoted form matched.
    return m.capturedStart(1) >= 0 ? m.captured(1) : m.captured(2);
}

QString PathOfImage(const QUrl& name) {
    // Relative names resolve against the contents page, so "pics/a.png" becomes
    // qrc:/help/pics/a.png.
    const QUrl url =
        name.isRelative() ? QUrl(QLatin1String(HelpWindow::kContents)).resolved(name) : name;
    if (url.scheme() == QLatin1String("qrc")) {
        // A ':' before the path is the name Qt's resource system gives the file, e.g.
        // ":/help/pics/a.png".
        const QString compiled = ':' + url.path();
        if (QFile::exists(compiled)) return compiled;
        // Pages live under /help; the same relative path beside the
        // installed pages.
        QString rel = url.path();
        // Drops the six characters of "/help/", so "/help/pics/a.png" is looked for as
        // "pics/a.png" in each folder; cleanPath folds away the "/../" of the first folder.
        if (rel.startsWith(QLatin1String("/help/"))) rel = rel.mid(6);
        for (const QString& dir : InstalledHelpFolders()) {
            const QString file = QDir::cleanPath(dir + '/' + rel);
            if (QFile::exists(file)) return file;
        }
        return {};
    }
    // Local files count only if they exist; any other scheme gives an empty path, so such pictures
    // are treated as missing.
    if (url.isLocalFile() && QFile::exists(url.toLocalFile())) return url.toLocalFile();
    return {};
}

} // namespace

HelpBrowser::HelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    setObjectName(QStringLiteral("HelpBrowser"));
    setAccessibleName(QStringLiteral("Help"));
    setOpenExternalLinks(true);
}

QImage HelpBrowser::FindImage(const QUrl& url) const {
    const QString path = PathOfImage(url);
    // The QImage constructor also gives a null image when the file exists but cannot be decoded.
    return path.isEmpty() ? QImage() : QImage(path);
}

QVariant HelpBrowser::loadResource(int type, const QUrl& name) {
    if (name.scheme() == QLatin1String("icon")) {
        const QIcon icon = ToolIcon(name.path().toLatin1().constData());
        // Drawn larger than the pages show it, so it stays sharp when the
        // desktop scales.
        return icon.isNull() ? QVariant() : QVariant(icon.pixmap(QSize(48, 48)).toImage());
    }
    if (type == QTextDocument::ImageResource) {
        // Pictures resolve against the page being shown, so relative names work from pages in
        // subfolders; before any page is set, the name is used as it stands.
        const QImage image = FindImage(source().isEmpty() ? name : source().resolved(name));
        return image.isNull() ? QVariant() : QVariant(image);
    }
    // Pages and any other resources load as QTextBrowser loads them; only a valid HTML page goes
    // on to the rewrite below.
    QVariant loaded = QTextBrowser::loadResource(type, name);
    if (type != QTextDocument::HtmlResource || !loaded.isValid()) return loaded;

    // A screenshot that is not there gives way to its description, so the
    // page still reads as it should.
    QString html = loaded.typeId() == QMetaType::QByteArray
                       ? QString::fromUtf8(loaded.toByteArray())
                       : loaded.toString();
    const QUrl base = name.isRelative() ? source().resolved(name) : name;
    // Static, so it is compiled once; it matches an opening img tag up to its first '>'.
    static const QRegularExpression imgTag(QStringLiteral("<img\\b[^>]*>"),
                                           QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype from = 0;
    for (auto it = imgTag.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const QString tag = m.captured(0);
        const QString src = Attribute(tag, "src");
        // Copies the text between tags unchanged; `from` marks the end of the previous tag.
        out += html.mid(from, m.capturedStart() - from);
        from = m.capturedEnd();
        // icon: pictures are kept without a file check, because loadResource draws them from the
        // tool icons.
        if (src.startsWith(QLatin1String("icon:")) ||
            !PathOfImage(base.resolved(QUrl(src))).isEmpty()) {
            out += tag;
            continue;
        }
        const QString alt = Attribute(tag, "alt");
        // For example, a missing <img src="shot.png" alt="The grid"> becomes <span
        // class="missing">[The grid]</span>; without alt it reads "[picture]".
        out += QStringLiteral("<span class=\"missing\">[") +
               (alt.isEmpty() ? QStringLiteral("picture") : alt) + QStringLiteral("]</span>");
    }
    // Appends the text after the last tag, or the whole page when it has no img tag.
    out += html.mid(from);
    return out;
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    InitShellResources();
    SetUpIconTheme();
    setObjectName(QStringLiteral("HelpWindow"));
    setWindowTitle(QStringLiteral("Corvella Help"));
    setWindowIcon(AppIcon());
    // With this attribute, closing by Escape or the title bar destroys the window, which clears
    // openHelp.
    setAttribute(Qt::WA_DeleteOnClose);
    // Reading the help must not keep the program alive after its window.
    setAttribute(Qt::WA_QuitOnClose, false);

    browser_ = new HelpBrowser(this);

    auto* bar = new QToolBar(this);
    bar->setObjectName(QStringLiteral("HelpToolBar"));
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    bar->setIconSize(QSize(16, 16));
    QAction* back = bar->addAction(QIcon::fromTheme(QStringLiteral("go-previous")),
                                   QStringLiteral("Back"), browser_, &QTextBrowser::backward);
    back->setShortcut(QKeySequence::Back);
    // Both history buttons stay disabled until the browser reports history through
    // backwardAvailable and forwardAvailable, connected below.
    back->setEnabled(false);
    QAction* forward = bar->addAction(QIcon::fromTheme(QStringLiteral("go-next")),
                                      QStringLiteral("Forward"), browser_, &QTextBrowser::forward);
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    bar->addAction(QIcon::fromTheme(QStringLiteral("go-home")), QStringLiteral("Contents"),
                   browser_, &QTextBrowser::home);
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(bar);
    layout->addWidget(browser_);

    new QShortcut(QKeySequence(Qt::Key_Escape), this, this, &QWidget::close);

    browser_->setSource(QUrl(QLatin1String(kContents)));

    QSize size(780, 640);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // 780x640 is the size at 96 DPI. At 144 DPI it scales to 1170x960, then is capped at 90%
        // of the available area: with 1920x1040 available the cap is 1728x936, giving 1170x936.
        const double scale = screen->logicalDotsPerInchX() / 96.0;
        size = QSize(int(size.width() * scale), int(size.height() * scale))
                   .boundedTo(screen->availableGeometry().size() * 0.9);
    }
    resize(size);
}

HelpWindow* HelpWindow::Instance() {
    return openHelp.data();
}

void HelpWindow::ShowHelp(QWidget* parent) {
    // The parent is used only when the window is created; later calls reuse the open window with
    // its first parent.
    if (!openHelp) openHelp = new HelpWindow(parent);
    openHelp->show();
    openHelp->raise();
    openHelp->activateWindow();
}

} // namespace corvella
