// "Hide selected": hides and shows whole groups of curves (by analyte, flow
// cell, injection, curve or concentration). Made once with the window, so
// it opens on the grouping chosen last.
#pragma once

#include <QDialog>
#include <QListWidget>

#include <array>
#include <vector>

#include "pipeline/Hiding.h"

class QLabel;
class QPushButton;
class QRadioButton;

namespace corvella {

class Workspace;

// The check list: a plain click toggles one item, a click with Shift
// carries the last clicked item's state down to the item under the pointer.
class HideCheckList : public QListWidget {
    Q_OBJECT
  public:
    explicit HideCheckList(QWidget* parent = nullptr);
    // Shows the items with no check.
    void Fill(const std::vector<HideItem>& items);
    const HideChecks& Checks() const { return checks_; }
    // Whether an item is drawn in red (every curve of it is hidden).
    bool IsRed(int row) const;

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void ShowChecks();
    HideChecks checks_;
};

class THideDialog : public QDialog {
    Q_OBJECT
  public:
    THideDialog(Workspace& ws, QWidget* parent = nullptr);

    // The list for the chosen grouping, with no check (done before the
    // dialog opens and after every Hide, Show or change of grouping).
    void Rebuild();
    HideListBy ListBy() const;
    const std::vector<HideItem>& Items() const { return items_; }

    // "Hide" and "Show": the checked items' curves, then a new list.
    void HideClick();
    void ShowClick();

    // In the order of HideListBy.
    std::array<QRadioButton*, 5> ListByButtons;
    HideCheckList* HideListBox;
    QLabel* NoteLabel;
    QPushButton *HideItemsButton, *ShowItemsButton, *DoneButton;

  private:
    void Apply(bool hide);
    Workspace& ws_;
    std::vector<HideItem> items_;
};

} // namespace corvella
