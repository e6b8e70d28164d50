#include "AppIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringList>

#include <cstring>

// Outside any namespace: the resource initialisers have global names.
static void RegisterShellResources() {
    Q_INIT_RESOURCE(icons);
    Q_INIT_RESOURCE(help);
}

namespace corvella {

namespace {

// The theme scripts/setup.sh installs; a desktop's own theme wins over it.
constexpr const char* kInstalledTheme = "Adwaita";

struct ToolPicture {
    const char* control;
    const char* themeName; // null: a picture of this program's own
    const char* file;      // under :/icons
};

constexpr ToolPicture kToolPictures[] = {
    {"LoadButton", "document-open", "open.svg"},
    {"PrintButton", "document-print", "print.svg"},
    {"HelpButton", "help-contents", "help.svg"},
    {"UndoButton", "edit-undo", "undo.svg"},
    {"RedoButton", "edit-redo", "redo.svg"},
    {"HideButton", nullptr, "hide-injection.svg"},
    {"SaveMethodButton", "document-save", "save-method.svg"},
    {"SaveDataButton", "document-save-as", "save-data.svg"},
    {"ShowLigandButton", nullptr, "show-ligand.svg"},
    {"ShowAnalyteButton", nullptr, "show-analyte.svg"},
    {"ShowConcButton", nullptr, "show-conc.svg"},
    {"ShowTimeButton", nullptr, "show-time.svg"},
};

bool ThemeInstalled(const QStringList& searchPaths, const QString& theme) {
    for (const QString& dir : searchPaths)
        if (QFileInfo::exists(dir + '/' + theme + "/index.theme")) return true;
    return false;
}

} // namespace

void InitShellResources() {
    static const bool registered = [] {
        RegisterShellResources();
        return true;
    }();
    (void)registered;
}

void SetUpIconTheme() {
    static bool done = false;
    if (done) return;
    done = true;

    // Without a desktop platform theme Qt searches only its own resources;
    // the folders the freedesktop rules name hold the installed themes.
    QStringList paths = QIcon::themeSearchPaths();
    QStringList system = {QDir::homePath() + "/.icons"};
    system += QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, "icons",
                                        QStandardPaths::LocateDirectory);
    for (const QString& dir : system)
        if (!paths.contains(dir) && QFileInfo(dir).isDir()) paths.append(dir);
    QIcon::setThemeSearchPaths(paths);

    // "hicolor" is the base every theme inherits; it holds no action icons.
    const QString theme = QString::fromLatin1(kInstalledTheme);
    if (!ThemeInstalled(paths, theme)) return;
    const QString current = QIcon::themeName();
    if (current.isEmpty() || current == "hicolor") QIcon::setThemeName(theme);
    const QString fallback = QIcon::fallbackThemeName();
    if (fallback.isEmpty() || fallback == "hicolor") QIcon::setFallbackThemeName(theme);
}

QIcon ToolIcon(const char* controlName) {
    if (!controlName) return {};
    for (const ToolPicture& p : kToolPictures) {
        if (std::strcmp(p.control, controlName) != 0) continue;
        InitShellResources();
        const QIcon bundled(QStringLiteral(":/icons/") + QLatin1String(p.file));
        if (!p.themeName) return bundled;
        SetUpIconTheme();
        return QIcon::fromTheme(QLatin1String(p.themeName), bundled);
    }
    return {};
}

QIcon AppIcon() {
    InitShellResources();
    return QIcon(QStringLiteral(":/icons/corvella.svg"));
}

} // namespace corvella
