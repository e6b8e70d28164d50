// The splash window: the first window of the program. It shows a picture
// while the main window is being built, brings the main window up and then
// hides itself; it stays alive, hidden, for the whole run because it owns
// the Load command's recent folders and files and writes them back to their
// file when it is destroyed at program end.
//
// Start-up, in this order:
//     TTitleForm title(programDir);
//     title.show();                     // the picture while the rest is built
//     QApplication::processEvents();
//     TMainForm main(...);              // built hidden; reads title.UiScale()
//     title.StartSplash(&main);         // ~2 s later the main window appears
#pragma once

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <string>

#include "data/RecentLists.h"

namespace corvella {

class TTitleForm : public QWidget {
    Q_OBJECT

  public:
    // Reads the recent lists from RecentLists::IniPath(programDir); the
    // start folder is programDir (with its trailing separator) unless the
    // file names a recent folder. The window is sized but not shown.
    explicit TTitleForm(const QString& programDir, QWidget* parent = nullptr);
    // Writes the recent lists back (the file is replaced whole; a file that
    // cannot be written is skipped without a message).
    ~TTitleForm() override;

    corvella::RecentLists recent;
    RecentLists& Recent() { return recent; }
    const RecentLists& Recent() const { return recent; }

    // Where the Load command's open dialog starts.
    QString StartFolder() const;
    // The recent-lists file this window reads and writes.
    QString IniPath() const { return QString::fromStdString(iniPath_); }

    // Shows the splash (if it is not up yet) and starts the splash timer:
    // after 2000 ms the main window is shown, 500 ms later the splash is
    // hidden (not destroyed).
    void StartSplash(QWidget* mainWindow);

    // The screen's text scaling against the 96-dpi design: the client width
    // (designed 320 pixels) times 0.003125.
    double UiScale() const { return width() * 0.003125; }

    // The splash timer and its tick, reachable so that tests can step the
    // sequence without waiting for it.
    QTimer& SplashTimer() { return splashTimer_; }
    void SplashTimerTimer();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    std::string iniPath_;
    QTimer splashTimer_;
    QPointer<QWidget> mainWindow_;
};

} // namespace corvella
