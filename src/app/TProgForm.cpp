/*
 * Shows a small frameless, always-on-top tool window with a label and a bar from 0 to 10. Start
 * resets the bar, centres the window on its owner's frame (or on the screen's free area when the
 * owner is hidden) with CentredInside, then shows and raises it. SetPosition clamps values into
 * the bar's range.
 */
#include "TProgForm.h"

#include "WindowGeometry.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace corvella {

TProgForm::TProgForm(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), owner_(owner) {
    setObjectName("TProgForm");
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel("Loading", this);
    label->setObjectName("ProgLabel");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("ProgressBar");
    bar_->setRange(0, 10);
    bar_->setTextVisible(false);
    bar_->setAccessibleName("Loading");
    layout->addWidget(label);
    layout->addWidget(bar_);
    setFixedSize(240, 64);
    setStyleSheet("TProgForm { border: 1px solid palette(mid); background: palette(window); }");
}

void TProgForm::Start() {
    bar_->setValue(0);
    // Centred on the main window, inside the screen it is on.
    const QScreen* screen = owner_ ? owner_->screen() : QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    const QRect around =
        owner_ && owner_->isVisible() ? owner_->window()->frameGeometry() : available;
    // An invalid rectangle, with no screen found, leaves the window where it was.
    if (around.isValid()) move(CentredInside(around, size(), available));
    show();
    raise();
}

void TProgForm::SetPosition(int position) {
    // Out-of-range steps are pinned, e.g. 12 shows as 10 and -3 as 0.
    bar_->setValue(std::clamp(position, 0, 10));
}

int TProgForm::Position() const {
    return bar_->value();
}

} // namespace corvella
