// The main window's size, place and splitter positions between runs. They
// live in a file of their own, "CorvellaWindow.ini", beside the recent-lists
// file, so that file keeps its plain layout of folders and files.
//
// The file is an INI file:
//     [Window]
//     x=..., y=...           top-left corner of the frame
//     width=..., height=...  the window's client size
//     maximized=true|false
//     [Splitters]
//     PlotSplitter=a, b      pane sizes, by the splitter's object name
// What it holds is only a wish: the window clamps it into the screen it
// opens on and never below its smallest size, so a hand-edited, truncated
// or foreign file cannot put the window out of reach.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <optional>

namespace corvella {

struct WindowPlacement {
    std::optional<QPoint> pos; // frame top-left; absent when the file had none
    QSize size;                // client size; invalid when the file had none
    bool maximized = false;
    std::map<QString, QList<int>> splitters;
};

// "CorvellaWindow.ini" in the folder of the recent-lists file.
QString WindowFilePath(const QString& recentListsFile);

// What the file says; nullopt when it does not exist or cannot be read.
// Values that are missing, not numbers or negative are left out.
std::optional<WindowPlacement> ReadWindowPlacement(const QString& path);
// Writes the file whole; false when it could not be written.
bool WriteWindowPlacement(const QString& path, const WindowPlacement& placement);

// The size of a first start: about 80 % of the screen's available area,
// never less than `minimum`, never more than the screen.
QSize FirstStartSize(const QRect& available, const QSize& minimum);

// The window's rectangle (frame top-left, client size) brought into the
// available area: the size between `minimum` and what the screen holds
// (`frame`: what the window's frame adds to the client size), the frame
// moved inside the screen; with no place, centred.
QRect FitIntoScreen(std::optional<QPoint> pos, QSize size, const QRect& available,
                    const QSize& minimum, const QSize& frame);

// Where a box of `size` stands centred on `around`, kept inside
// `available` when that is valid (a dialog on its main window).
QPoint CentredInside(const QRect& around, const QSize& size, const QRect& available);

// Pane sizes saved for a splitter, spread over its current length in the
// same proportions; empty when they cannot be used (count differs, none
// positive).
QList<int> ScaledSplit(const QList<int>& saved, int count, int length);

} // namespace corvella
