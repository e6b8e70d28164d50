// The tool bar's pictures and the program's own icon.
//
// Buttons with a freedesktop meaning take the desktop's icon theme (so they
// match the rest of the user's desktop) and fall back to the bundled flat
// set; the buttons that only this program has are always bundled pictures.
#pragma once

#include <QIcon>

namespace corvella {

// The icon of a tool-bar button by its control name ("LoadButton",
// "ShowConcButton", ...). A name that is not a tool-bar button gives a null
// icon.
QIcon ToolIcon(const char* controlName);

// The program's icon (window icon, desktop entry).
QIcon AppIcon();

// Makes the icon theme usable where the platform leaves it unset (no
// desktop session, the offscreen platform): adds the system icon folders to
// the search path and falls back to the theme the set-up script installs.
// ToolIcon calls it; call it yourself before other QIcon::fromTheme look-ups.
void SetUpIconTheme();

// Registers the pictures and the help pages compiled into the program. A
// static library's resources are otherwise dropped by the linker; every
// user of them here calls it, and calling it again does nothing.
void InitShellResources();

} // namespace corvella
