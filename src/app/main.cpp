// corvella: the window. Shows the splash window, builds the main window,
// and loads the file named on the command line once the window is up.
#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <exception>

#include "AppIcons.h"
#include "MessageBoxes.h"
#include "TMainForm.h"
#include "WindowGeometry.h"
#ifdef CORVELLA_HAVE_SHELL
#include "TTitleForm.h"
#endif

namespace {

// An exception that escapes an event handler is shown, and the program goes on.
class CorvellaApplication : public QApplication {
  public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* e) override {
        try {
            return QApplication::notify(receiver, e);
        } catch (const std::exception& ex) {
            corvella::ShowMessageBox(nullptr, QMessageBox::Critical, "Corvella",
                                     QString("An unexpected error occurred:\n%1").arg(ex.what()));
        } catch (...) {
            corvella::ShowMessageBox(nullptr, QMessageBox::Critical, "Corvella",
                                     "An unexpected error occurred.");
        }
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    CorvellaApplication app(argc, argv);
    QCoreApplication::setApplicationName("Corvella");
    // "--version" answers once a display has opened: the run script asks it
    // to learn whether the window can be shown at all.
    if (argc > 1 && QString(argv[1]) == "--version") {
        std::printf("Corvella %s\n", CORVELLA_APP_VERSION);
        return 0;
    }
    corvella::InitShellResources();
    corvella::SetUpIconTheme();
    QApplication::setWindowIcon(corvella::AppIcon());
    const QString programDir = QCoreApplication::applicationDirPath() + "/";
#ifdef CORVELLA_HAVE_SHELL
    corvella::TTitleForm title(programDir);
    title.show();
    QApplication::processEvents();
    corvella::TMainForm form(title.UiScale(), &title.Recent(), title.StartFolder());
    // Size, place and splitters of the last run, beside the recent lists.
    form.UseWindowFile(corvella::WindowFilePath(title.IniPath()));
    title.StartSplash(&form);
#else
    corvella::TMainForm form(1.0, nullptr, programDir);
    form.show();
#endif
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        const QString path = args[1];
        // The file comes once the window is on screen.
        QTimer::singleShot(0, &form, [&form, path] {
            QTimer::singleShot(2200, &form, [&form, path] { form.LoadArgument(path); });
        });
    }
    return app.exec();
}
