#include "AppIcons.h"

#include <QString>

namespace corvella {

QIcon ToolIcon(const char* controlName) {
    const QString n = controlName;
    if (n == "LoadButton") return QIcon::fromTheme("document-open");
    if (n == "PrintButton") return QIcon::fromTheme("document-print");
    if (n == "HelpButton") return QIcon::fromTheme("help-contents");
    if (n == "UndoButton") return QIcon::fromTheme("edit-undo");
    if (n == "RedoButton") return QIcon::fromTheme("edit-redo");
    if (n == "SaveMethodButton") return QIcon::fromTheme("document-save");
    if (n == "SaveDataButton") return QIcon::fromTheme("document-save-as");
    return {};
}

QIcon AppIcon() { return {}; }

} // namespace corvella
