#include "WindowLayout.h"

#include <QEvent>
#include <QResizeEvent>
#include <QStyle>

#include <algorithm>
#include <numeric>

namespace corvella {

// ---------------------------------------------------------------------------
// Page tabs

PageTabBar::PageTabBar(QWidget* parent) : QTabBar(parent) {
    // A caption is never cut short: the tabs make room instead.
    setElideMode(Qt::ElideNone);
    setExpanding(false);
}

std::vector<int> PageTabBar::TabWidths(const std::vector<int>& natural, int width) {
    const int k = static_cast<int>(natural.size());
    std::vector<int> sorted = natural;
    std::sort(sorted.begin(), sorted.end());
    // The first m tabs (narrowest first) take the share, the others keep
    // their natural width; the largest m for which the share still covers
    // the m-th caption wins.
    int share = 0;
    long long tail = 0;
    for (int m = k; m >= 1; --m) {
        if (m < k) tail += sorted[static_cast<size_t>(m)];
        const long long room = width - tail;
        if (room <= 0) break;
        const int s = static_cast<int>(room / m);
        if (s >= sorted[static_cast<size_t>(m - 1)]) {
            share = s;
            break;
        }
    }
    std::vector<int> out(natural.size());
    for (size_t i = 0; i < natural.size(); ++i)
        out[i] = std::max(natural[i], share);
    return out;
}

void PageTabBar::SetShareWidth(int width) {
    width = std::max(0, width);
    if (width == shareWidth_) return;
    shareWidth_ = width;
    // Makes the bar lay its tabs out again and tell its page control.
    setIconSize(iconSize());
}

QSize PageTabBar::tabSizeHint(int index) const {
    const QSize own = QTabBar::tabSizeHint(index);
    if (shareWidth_ <= 0 || index < 0 || index >= count()) return own;
    std::vector<int> natural(static_cast<size_t>(count()));
    for (int i = 0; i < count(); ++i)
        natural[static_cast<size_t>(i)] = QTabBar::tabSizeHint(i).width();
    return QSize(TabWidths(natural, shareWidth_)[static_cast<size_t>(index)], own.height());
}

QSize PageTabBar::minimumTabSizeHint(int index) const {
    return tabSizeHint(index);
}

PageTabWidget::PageTabWidget(QWidget* parent) : QTabWidget(parent), tabs_(new PageTabBar(this)) {
    setTabBar(tabs_);
}

void PageTabWidget::resizeEvent(QResizeEvent* e) {
    // Twelve tabs share the width (less the page control's frame).
    tabs_->SetShareWidth(e->size().width() - 3);
    QTabWidget::resizeEvent(e);
}

// ---------------------------------------------------------------------------
// The tool bar's right end

namespace {

constexpr int kMargin = 4;  // left and right of the panel
constexpr int kSpacing = 6; // between its controls

QSize Hint(const QWidget* w) {
    return w->sizeHint().expandedTo(w->minimumSize()).boundedTo(w->maximumSize());
}

} // namespace

ToolBarPanel::ToolBarPanel(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void ToolBarPanel::SetControls(QWidget* analytes, QWidget* cells, QWidget* points,
                               QWidget* despike) {
    analytes_ = analytes;
    cells_ = cells;
    points_ = points;
    despike_ = despike;
    for (QWidget* w : {analytes_, cells_, points_, despike_})
        w->setParent(this);
    updateGeometry();
    Arrange();
}

QSize ToolBarPanel::RowSize() const {
    if (!analytes_) return QSize(0, 0);
    int width = 2 * kMargin + 3 * kSpacing, height = 0;
    for (const QWidget* w : {analytes_, cells_, points_, despike_}) {
        const QSize h = Hint(w);
        width += h.width();
        height = std::max(height, h.height());
    }
    return QSize(width, height);
}

// The least height a check box shows whole in: its box or its line of text.
int ToolBarPanel::CheckLine(const QWidget* check) {
    return std::max(check->fontMetrics().height(),
                    check->style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, check)) +
           1;
}

QSize ToolBarPanel::StackedSize() const {
    if (!analytes_) return QSize(0, 0);
    const QSize a = Hint(analytes_), c = Hint(cells_), p = Hint(points_), d = Hint(despike_);
    return QSize(2 * kMargin + 2 * kSpacing + a.width() + c.width() + std::max(p.width(), d.width()),
                 std::max({a.height(), c.height(), CheckLine(points_) + CheckLine(despike_)}));
}

QSize ToolBarPanel::sizeHint() const {
    // As high as the stacked arrangement needs at least, so the tool bar
    // keeps its height whichever arrangement the width calls for; the check
    // boxes stand closer together rather than make the tool bar taller.
    return QSize(RowSize().width(), std::max(RowSize().height(), StackedSize().height()));
}

QSize ToolBarPanel::minimumSizeHint() const {
    return QSize(StackedSize().width(), sizeHint().height());
}

void ToolBarPanel::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Arrange();
}

bool ToolBarPanel::event(QEvent* e) {
    // A control whose size changed (a longer list, another font) asks its
    // parent, which has no layout, to lay out again.
    if (e->type() == QEvent::LayoutRequest) {
        updateGeometry();
        Arrange();
    }
    return QWidget::event(e);
}

void ToolBarPanel::Arrange() {
    if (!analytes_) return;
    const QSize row = RowSize();
    stacked_ = width() < row.width();
    const int h = height();
    // Against the tool bar's right end, whatever room is left over.
    int x = std::max(kMargin, width() - (stacked_ ? StackedSize() : row).width() + kMargin);
    auto place = [&](QWidget* w, int top, int height, int width) {
        w->setGeometry(x, top, width, height);
    };
    auto centred = [&](QWidget* w) {
        const QSize s = Hint(w);
        place(w, std::max(0, (h - s.height()) / 2), s.height(), s.width());
        x += s.width() + kSpacing;
    };
    centred(analytes_);
    centred(cells_);
    if (!stacked_) {
        centred(points_);
        centred(despike_);
        return;
    }
    const QSize p = Hint(points_), d = Hint(despike_);
    const int column = std::max(p.width(), d.width());
    // Each as high as it likes if the panel holds both so, else half the
    // panel, never less than its line.
    const int ph = std::max(CheckLine(points_), std::min(p.height(), h / 2));
    const int dh = std::max(CheckLine(despike_), std::min(d.height(), h - h / 2));
    const int top = std::max(0, (h - ph - dh) / 2);
    place(points_, top, ph, column);
    place(despike_, top + ph, dh, column);
}

} // namespace corvella
