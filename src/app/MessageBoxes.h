// Every message box of the program goes through here. Qt sizes a box to its
// text and buttons and gives its caption only a little room, so a short text
// under a longer caption ("File Read Error" over "Unreadable format") comes
// out narrower than its title bar; and it centres the box before the box
// has its final size. These boxes are as wide as their caption and text
// need and stand centred on the main window.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

namespace corvella {

// A message box that is wide enough for its caption and centres itself on
// `owner`'s window (null: the program's main window) when it shows.
class FittedMessageBox : public QMessageBox {
    Q_OBJECT
  public:
    FittedMessageBox(QWidget* owner, Icon icon, const QString& caption, const QString& text,
               StandardButtons buttons = Ok);

    // The width the title bar needs for the caption: its text in the bold
    // face title bars use, with room for the window icon and the three
    // title-bar buttons.
    static int CaptionWidth(const QString& caption, const QFont& font);

  protected:
    void showEvent(QShowEvent* e) override;

  private:
    // The layout's extra row that holds the box at the caption's width.
    void ReserveCaptionWidth();
    void CentreOnOwner();

    QWidget* owner_;
    // The layout that holds the caption's row (Qt rebuilds its layout when
    // the icon or the texts change).
    QPointer<QLayout> reserved_;
};

// Shows a box with one OK button and waits for it.
void ShowMessageBox(QWidget* owner, QMessageBox::Icon icon, const QString& caption,
                    const QString& text);
// Asks with Yes and No (No the default); true for Yes.
bool AskMessageBox(QWidget* owner, const QString& caption, const QString& text);

} // namespace corvella
