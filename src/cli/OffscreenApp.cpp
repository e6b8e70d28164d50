/*
 * Makes a QApplication for headless drawing only when none exists yet, choosing the offscreen
 * platform unless QT_QPA_PLATFORM is already set. Only Qt's critical and fatal log messages reach
 * standard error.
 */
#ifdef CORVELLA_WITH_REPORT
#include "cli/OffscreenApp.h"

#include <QApplication>

#include <iostream>

namespace corvella {

namespace {

void QuietQt(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
        std::cerr << "corvella-cli: " << text.toStdString() << "\n";
}

} // namespace

OffscreenApp::OffscreenApp(const char* program) : argv_{const_cast<char*>(program), nullptr} {
    // An existing application is reused; app_ stays null and nothing is destroyed with this
    // object.
    if (QCoreApplication::instance()) return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(QuietQt);
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

OffscreenApp::~OffscreenApp() = default;

} // namespace corvella
#endif
