// Tool-bar and program icons.
#pragma once

#include <QIcon>

namespace corvella {

// The icon of a tool button, by its control name.
QIcon ToolIcon(const char* controlName);
// The program's icon.
QIcon AppIcon();

} // namespace corvella
