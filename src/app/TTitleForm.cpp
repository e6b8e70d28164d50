/*
 * Draws the splash picture on a fixed 320 by 240 design grid scaled to the window, and owns the
 * recent lists, read at construction and written in the destructor. StartSplash starts a timer
 * whose first tick, after 2000 ms, shows the main window and shortens the interval to 500 ms. The
 * next tick stops the timer and hides the splash. The main window is held through a QPointer, so a
 * window already destroyed reads as null and the tick just hides the splash.
 */
#include "TTitleForm.h"

#include "AppIcons.h"

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <cmath>

#ifndef CORVELLA_VERSION
// Empty by default, so the version line is left out when neither the application nor the build
// supplies one.
#define CORVELLA_VERSION ""
#endif

namespace corvella {

namespace {

// The picture is laid out on this grid and stretched to the client area.
constexpr int kDesignWidth = 320;
constexpr int kDesignHeight = 240;

// Adds '/' unless the path is empty or already ends in either separator, e.g. "C:\prog" becomes
// "C:\prog/".
QString WithTrailingSeparator(const QString& dir) {
    if (dir.isEmpty() || dir.endsWith('/') || dir.endsWith('\\')) return dir;
    return dir + '/';
}

QString Version() {
    const QString app = QCoreApplication::applicationVersion();
    // The application's own version wins over the build's.
    return app.isEmpty() ? QStringLiteral(CORVELLA_VERSION) : app;
}

// One sensorgram of the artwork: baseline, association towards a plateau
// during the injection, exponential dissociation after it. t in 0..1.
double Sensorgram(double t, double amplitude) {
    constexpr double start = 0.18, end = 0.58;
    if (t <= start) return 0;
    const double on = amplitude * (1 - std::exp(-(t - start) / 0.09));
    if (t <= end) return on;
    const double atEnd = amplitude * (1 - std::exp(-(end - start) / 0.09));
    return atEnd * std::exp(-(t - end) / 0.22);
}

void DrawArtwork(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF all(0, 0, kDesignWidth, kDesignHeight);

    QLinearGradient sky(all.topLeft(), all.bottomRight());
    sky.setColorAt(0, QColor(0x15, 0x2f, 0x4d));
    sky.setColorAt(1, QColor(0x1f, 0x5f, 0x9e));
    p.fillRect(all, sky);

    // The plot: a faint grid, the injection period shaded, five
    // concentrations of one analyte.
    const QRectF plot(24, 104, 272, 100);
    p.setPen(QPen(QColor(255, 255, 255, 26), 1));
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.top() + i * plot.height() / 4;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    for (int i = 0; i <= 8; ++i) {
        const double x = plot.left() + i * plot.width() / 8;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    // The shaded band runs from 0.18 to 0.58 of the width, the same start and end that Sensorgram
    // uses.
    p.fillRect(
        QRectF(plot.left() + 0.18 * plot.width(), plot.top(), 0.40 * plot.width(), plot.height()),
        QColor(255, 255, 255, 16));

    const QColor colours[] = {QColor(0x7f, 0xd6, 0xc8), QColor(0x5c, 0xc0, 0xe8),
                              QColor(0xf2, 0xc1, 0x4e), QColor(0xe8, 0x83, 0x3a),
                              QColor(0xff, 0xff, 0xff)};
    const double amplitudes[] = {0.16, 0.33, 0.55, 0.76, 0.92};
    for (int c = 0; c < 5; ++c) {
        QPainterPath path;
        constexpr int steps = 160;
        for (int i = 0; i <= steps; ++i) {
            const double t = double(i) / steps;
            // A 4-pixel margin at the bottom and a height of 8 pixels less keep an amplitude of 1
            // just 4 pixels below the plot's top.
            const QPointF pt(plot.left() + t * plot.width(),
                             plot.bottom() - 4 -
                                 Sensorgram(t, amplitudes[c]) * (plot.height() - 8));
            if (i == 0)
                path.moveTo(pt);
            else
                path.lineTo(pt);
        }
        p.setPen(QPen(colours[c], 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(path);
    }

    // Name, what it does, version.
    QFont title = p.font();
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    p.drawText(QRectF(24, 20, 220, 48), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("Corvella"));

    // The font is taken from the current title font, so bold must be turned off again.
    QFont small = p.font();
    small.setPixelSize(11);
    small.setBold(false);
    p.setFont(small);
    p.setPen(QColor(0xc8, 0xd8, 0xe8));
    p.drawText(QRectF(24, 66, 272, 30), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               QStringLiteral("Affinity and rate constants from biosensor data"));

    small.setPixelSize(10);
    p.setFont(small);
    p.setPen(QColor(0xa8, 0xbf, 0xd6));
    const QString version = Version();
    if (!version.isEmpty())
        p.drawText(QRectF(24, 212, 200, 16), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Version ") + version);

    AppIcon().paint(&p, QRect(248, 20, 48, 48));

    p.setPen(QPen(QColor(0x0d, 0x1f, 0x33), 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset puts the 1-pixel border on the outermost pixels instead of half outside
    // the picture.
    p.drawRect(all.adjusted(0.5, 0.5, -0.5, -0.5));
}

} // namespace

TTitleForm::TTitleForm(const QString& programDir, QWidget* parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("TitleForm"));
    setWindowTitle(QStringLiteral("Corvella"));
    setAccessibleName(QStringLiteral("Corvella"));
    setWindowIcon(AppIcon());
    // Hidden for most of the run; it must not keep the program alive.
    setAttribute(Qt::WA_QuitOnClose, false);

    // The client area measures the screen's text scaling: 320 x 240 at the
    // 96 dpi design, more where the desktop asks for larger text.
    QScreen* screen = QGuiApplication::primaryScreen();
    // For example, 120 dpi gives 1.25 and a 400 x 300 window; with no screen the design size is
    // kept.
    const double scale = screen ? screen->logicalDotsPerInchX() / 96.0 : 1.0;
    setFixedSize(int(kDesignWidth * scale), int(kDesignHeight * scale));
    // Centres the window on the primary screen's free area.
    if (screen) move(screen->availableGeometry().center() - rect().center());

    // The folder is encoded to the local 8-bit file name encoding for the std::string API;
    // StartFolder decodes it back the same way.
    const std::string dir = QFile::encodeName(WithTrailingSeparator(programDir)).toStdString();
    iniPath_ = RecentLists::IniPath(dir);
    // Set before Read, which may replace it with a recent folder from the file.
    recent.startFolder = dir;
    recent.Read(iniPath_);

    splashTimer_.setInterval(2000);
    connect(&splashTimer_, &QTimer::timeout, this, &TTitleForm::SplashTimerTimer);
}

TTitleForm::~TTitleForm() {
    // The lists go back to the same path they were read from.
    recent.Write(iniPath_);
}

QString TTitleForm::StartFolder() const {
    return QFile::decodeName(QByteArray::fromStdString(recent.startFolder));
}

void TTitleForm::StartSplash(QWidget* mainWindow) {
    mainWindow_ = mainWindow;
    if (!isVisible()) show();
    raise();
    // Reset because a previous sequence may have left the 500 ms interval.
    splashTimer_.setInterval(2000);
    splashTimer_.start();
}

void TTitleForm::SplashTimerTimer() {
    // If the main window is already visible or gone, the splash hides at once.
    if (mainWindow_ && !mainWindow_->isVisible()) {
        mainWindow_->show();
        splashTimer_.setInterval(500);
        return;
    }
    splashTimer_.stop();
    hide();
}

void TTitleForm::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Maps the 320 x 240 design onto the actual client size, e.g. a 400-pixel width scales by
    // 1.25.
    p.scale(double(width()) / kDesignWidth, double(height()) / kDesignHeight);
    DrawArtwork(p);
}

} // namespace corvella
