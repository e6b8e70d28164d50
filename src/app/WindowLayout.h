// The parts of the main window that fit themselves to its width, so that at
// the smallest size the window allows nothing is clipped or pushed into an
// overflow menu: the page control's tabs and the tool bar's right end.
#pragma once

#include <QTabBar>
#include <QTabWidget>
#include <QWidget>

#include <vector>

namespace corvella {

// The twelve page tabs share the page control's width equally while every
// caption fits in its share; when the window is narrower, a tab whose
// caption needs more keeps the width it needs and the others share the rest.
class PageTabBar : public QTabBar {
    Q_OBJECT
  public:
    explicit PageTabBar(QWidget* parent = nullptr);
    // The width the tabs share (0: each tab as wide as its caption).
    void SetShareWidth(int width);
    int ShareWidth() const { return shareWidth_; }
    // Each tab's width: `natural` what its caption needs, `width` what they
    // share. The widest equal share that leaves every tab at least its
    // natural width; tabs narrower than that share get the share.
    static std::vector<int> TabWidths(const std::vector<int>& natural, int width);

  protected:
    QSize tabSizeHint(int index) const override;
    QSize minimumTabSizeHint(int index) const override;

  private:
    int shareWidth_ = 0;
};

// The page control with PageTabBar as its tab bar; the tabs share its width
// whenever it is resized.
class PageTabWidget : public QTabWidget {
    Q_OBJECT
  public:
    explicit PageTabWidget(QWidget* parent = nullptr);
    PageTabBar* PageTabs() const { return tabs_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    PageTabBar* tabs_;
};

// The tool bar's right end: the analyte and flow-cell selectors and the two
// check boxes. Where the tool bar has room they stand in one row; where it
// has not, the check boxes stand one above the other beside the selectors,
// so every one stays visible. The panel's smallest width is that of the
// stacked arrangement, which is what the tool bar makes room for before it
// would hide anything behind its overflow button.
class ToolBarPanel : public QWidget {
    Q_OBJECT
  public:
    explicit ToolBarPanel(QWidget* parent = nullptr);
    // The four controls, left to right (they are made children of the panel).
    void SetControls(QWidget* analytes, QWidget* cells, QWidget* points, QWidget* despike);
    bool Stacked() const { return stacked_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

  private:
    static int CheckLine(const QWidget* check);
    QSize RowSize() const;
    QSize StackedSize() const;
    void Arrange();

    QWidget* analytes_ = nullptr;
    QWidget* cells_ = nullptr;
    QWidget* points_ = nullptr;
    QWidget* despike_ = nullptr;
    bool stacked_ = false;
};

} // namespace corvella
