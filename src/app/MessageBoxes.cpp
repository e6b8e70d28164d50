/*
 * FittedMessageBox widens a QMessageBox by adding a spacer row as wide as its caption needs when
 * it shows, before QMessageBox fixes its size, then centres it on its owner's window once the size
 * is final. Without an owner, both the Qt parent and the centring window are the first visible
 * QMainWindow. ShowMessageBox and AskMessageBox run such a box modally and return when it closes.
 */
#include "MessageBoxes.h"

#include "WindowGeometry.h"

#include <QApplication>
#include <QGridLayout>
#include <QMainWindow>
#include <QScreen>
#include <QShowEvent>
#include <QSpacerItem>

#include <algorithm>

namespace corvella {

namespace {

// The window a box without an owner belongs to: the program's main window.
QWidget* MainWindow() {
    // The first visible top-level QMainWindow; with none shown this gives null and the box has no
    // parent.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible()) return w;
    return nullptr;
}

double DesignScale(const QWidget* w) {
    const QScreen* screen = w && w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    // Never below 1: 1.0 at 96 DPI or lower, 1.5 at 144 DPI, and 1.0 when there is no screen at
    // all.
    return screen ? std::max(1.0, screen->logicalDotsPerInchX() / 96.0) : 1.0;
}

} // namespace

FittedMessageBox::FittedMessageBox(QWidget* owner, Icon icon, const QString& caption,
                                   const QString& text, StandardButtons buttons)
    : QMessageBox(icon, caption, text, buttons, owner ? owner : MainWindow()),
      owner_(owner ? owner : MainWindow()) {
    setObjectName("MessageBox");
}

int FittedMessageBox::CaptionWidth(const QString& caption, const QFont& font) {
    QFont bold = font;
    bold.setBold(true);
    // A null widget means the primary screen's scale.
    const double scale = DesignScale(nullptr);
    // The window icon, the minimise, maximise and close buttons, and the
    // margins around them.
    const int room = static_cast<int>((4 * 28 + 24) * scale);
    return QFontMetrics(bold).horizontalAdvance(caption) + room;
}

void FittedMessageBox::ReserveCaptionWidth() {
    auto* grid = qobject_cast<QGridLayout*>(layout());
    // reserved_ keeps a second show from adding another spacer. Because it is a QPointer, it turns
    // null if Qt deletes that layout, and a rebuilt layout gets its own row.
    if (!grid || reserved_ == grid) return;
    grid->addItem(new QSpacerItem(CaptionWidth(windowTitle(), font()), 0, QSizePolicy::Minimum,
                                  QSizePolicy::Fixed),
                  grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
    reserved_ = grid;
}

void FittedMessageBox::CentreOnOwner() {
    QWidget* window = owner_ ? owner_->window() : nullptr;
    const QScreen* screen = window ? window->screen() : this->screen();
    if (!screen) screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    // A hidden or absent owner window falls back to the screen's available area; if that is
    // invalid too (no screen), Qt's own placement stays.
    const QRect around = window && window->isVisible() ? window->frameGeometry() : available;
    if (!around.isValid()) return;
    move(CentredInside(around, size(), available));
}

void FittedMessageBox::showEvent(QShowEvent* e) {
    // Before QMessageBox fixes its size from the layout's minimum.
    ReserveCaptionWidth();
    QMessageBox::showEvent(e);
    // The size is final now; Qt placed the box for the size it had before.
    if (!e->spontaneous()) CentreOnOwner();
}

void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                    const QString& text) {
    FittedMessageBox box(owner, icon, caption, text, QMessageBox::Ok);
    // exec blocks until the box closes; the box lives on the stack and is destroyed on return.
    box.exec();
}

bool AskMessageBox(QWidget* owner, const QString& caption, const QString& text) {
    FittedMessageBox box(owner, QMessageBox::Question, caption, text,
                   QMessageBox::Yes | QMessageBox::No);
    // No is the default, so pressing Enter does not confirm.
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace corvella
