// The program's help: its own HTML pages, compiled into the program, in a
// window of their own.
#pragma once

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

namespace corvella {

// Shows the help pages. Screenshots the pages name but that are not there
// are replaced by their descriptions; "icon:ControlName" pictures are the
// tool bar's own icons.
class HelpBrowser : public QTextBrowser {
    Q_OBJECT

  public:
    explicit HelpBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;

    // Where a picture of the help is found: compiled in, or beside the
    // installed pages. Null when it is nowhere.
    QImage FindImage(const QUrl& url) const;
};

// Made by ShowHelp; it deletes itself when it is closed.
class HelpWindow : public QWidget {
    Q_OBJECT

  public:
    static constexpr const char* kContents = "qrc:/help/index.html";

    explicit HelpWindow(QWidget* parent = nullptr);

    // Opens the help on its contents, or brings the open help window to the
    // front. One help window at most; it closes with its parent.
    static void ShowHelp(QWidget* parent);
    // The open help window, or null.
    static HelpWindow* Instance();

    HelpBrowser* Browser() const { return browser_; }

  private:
    HelpBrowser* browser_;
};

} // namespace corvella
