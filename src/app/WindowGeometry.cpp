/*
 * Stores the main window's placement in an INI file beside the recent-lists file and fits saved
 * geometry to the current screen. ReadWindowPlacement accepts each value only when it parses and
 * lies within kLimit, and leaves the position, size or a splitter unset otherwise.
 * WriteWindowPlacement clears the file and writes the same keys back. FitIntoScreen, ScaledSplit
 * and CentredInside adapt saved sizes, splitter shares and positions to the available screen area.
 */
#include "WindowGeometry.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace corvella {

namespace {

constexpr const char* kFileName = "CorvellaWindow.ini";
// Nothing on any screen is this far out; larger numbers are garbage.
constexpr int kLimit = 1 << 20;

// Text is trimmed and parsed, e.g. " 42 " gives 42; unparsable text, a value below least (a width
// of 0 against least 1) or above kLimit gives nullopt.
std::optional<int> Number(const QSettings& s, const char* key, int least) {
    bool ok = false;
    const int v = s.value(key).toString().trimmed().toInt(&ok);
    if (!ok || v < least || v > kLimit) return std::nullopt;
    return v;
}

} // namespace

// The window file sits in the same folder, e.g. "/home/u/Recent.ini" gives
// "/home/u/CorvellaWindow.ini".
QString WindowFilePath(const QString& recentListsFile) {
    const QFileInfo recent(recentListsFile);
    return recent.dir().filePath(kFileName);
}

std::optional<WindowPlacement> ReadWindowPlacement(const QString& path) {
    // A missing or unreadable file gives nullopt; a readable one always gives a placement, perhaps
    // with nothing set.
    if (path.isEmpty() || !QFileInfo(path).isFile() || !QFileInfo(path).isReadable())
        return std::nullopt;
    QSettings s(path, QSettings::IniFormat);
    WindowPlacement p;
    s.beginGroup("Window");
    const auto x = Number(s, "x", -kLimit), y = Number(s, "y", -kLimit);
    // A position or size is taken only when both of its numbers are valid.
    if (x && y) p.pos = QPoint(*x, *y);
    const auto w = Number(s, "width", 1), h = Number(s, "height", 1);
    if (w && h) p.size = QSize(*w, *h);
    // Only "true", in any case, means maximized; anything else or a missing key means not.
    p.maximized = s.value("maximized").toString().trimmed().toLower() == "true";
    s.endGroup();
    s.beginGroup("Splitters");
    for (const QString& key : s.childKeys()) {
        // Written as "a,b"; a list QSettings made of it is read the same.
        const QVariant v = s.value(key);
        const QStringList parts =
            v.typeId() == QMetaType::QStringList ? v.toStringList() : v.toString().split(',');
        QList<int> sizes;
        for (const QString& part : parts) {
            bool ok = false;
            const int n = part.trimmed().toInt(&ok);
            // One bad entry drops that splitter's whole list rather than keeping part of it.
            if (!ok || n < 0 || n > kLimit) {
                sizes.clear();
                break;
            }
            sizes << n;
        }
        if (!sizes.isEmpty()) p.splitters[key] = sizes;
    }
    s.endGroup();
    return p;
}

bool WriteWindowPlacement(const QString& path, const WindowPlacement& placement) {
    if (path.isEmpty()) return false;
    QSettings s(path, QSettings::IniFormat);
    // Cleared first so that keys for a position, size or splitter no longer present do not
    // survive.
    s.clear();
    s.beginGroup("Window");
    if (placement.pos) {
        s.setValue("x", placement.pos->x());
        s.setValue("y", placement.pos->y());
    }
    if (placement.size.isValid()) {
        s.setValue("width", placement.size.width());
        s.setValue("height", placement.size.height());
    }
    s.setValue("maximized", placement.maximized ? "true" : "false");
    s.endGroup();
    s.beginGroup("Splitters");
    for (const auto& [name, sizes] : placement.splitters) {
        QStringList parts;
        for (int n : sizes)
            parts << QString::number(n);
        // One string, so the file reads "a,b" rather than a quoted list.
        s.setValue(name, parts.join(','));
    }
    s.endGroup();
    s.sync();
    // False when the file could not be written.
    return s.status() == QSettings::NoError;
}

QSize FirstStartSize(const QRect& available, const QSize& minimum) {
    if (!available.isValid()) return minimum;
    // Four fifths of the free area, e.g. 1920 x 1040 gives 1536 x 832, grown where the minimum
    // asks for more.
    const QSize share(available.width() * 4 / 5, available.height() * 4 / 5);
    return share.expandedTo(minimum);
}

QRect FitIntoScreen(std::optional<QPoint> pos, QSize size, const QRect& available,
                    const QSize& minimum, const QSize& frame) {
    // The order matters: the size is bounded by the screen less the frame, and then the minimum
    // wins, so a small screen can get a window larger than itself.
    if (!size.isValid()) size = FirstStartSize(available, minimum);
    if (available.isValid())
        size = size.boundedTo(available.size() - frame);
    size = size.expandedTo(minimum);
    if (!available.isValid()) return QRect(pos.value_or(QPoint(0, 0)), size);
    const QSize outer = size + frame;
    QPoint at;
    if (pos) {
        // The frame inside the screen; a window larger than the screen (its
        // smallest size on a small screen) keeps its top-left corner visible.
        at.setX(std::max(available.left(),
                         std::min(pos->x(), available.left() + available.width() - outer.width())));
        at.setY(std::max(available.top(),
                         std::min(pos->y(), available.top() + available.height() - outer.height())));
    } else {
        // With no saved position the frame is centred, but never above or left of the free area.
        at = available.topLeft() + QPoint((available.width() - outer.width()) / 2,
                                          (available.height() - outer.height()) / 2);
        at.setX(std::max(at.x(), available.left()));
        at.setY(std::max(at.y(), available.top()));
    }
    return QRect(at, size);
}

QList<int> ScaledSplit(const QList<int>& saved, int count, int length) {
    // A saved list of a different length, no panes or no length gives an empty list.
    if (saved.size() != count || count == 0 || length <= 0) return {};
    long long total = 0;
    for (int n : saved)
        total += std::max(0, n);
    if (total <= 0) return {};
    QList<int> out;
    int used = 0;
    for (int i = 0; i < count; ++i) {
        // The last pane takes the remainder, so the sizes always add up to length; e.g. saved {1,
        // 1, 1} over 100 gives 33, 33, 34.
        const int n = i + 1 == count
                          ? length - used
                          : static_cast<int>(static_cast<long long>(std::max(0, saved[i])) * length / total);
        out << n;
        used += n;
    }
    return out;
}

// The max() keeps the clamp range valid for a window larger than the area; such a window lands at
// the area's left or top edge.
QPoint CentredInside(const QRect& around, const QSize& size, const QRect& available) {
    QPoint at = around.center() - QPoint(size.width() / 2, size.height() / 2);
    if (available.isValid()) {
        at.setX(std::clamp(at.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - size.width())));
        at.setY(std::clamp(at.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - size.height())));
    }
    return at;
}

} // namespace corvella
