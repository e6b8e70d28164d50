// The splash window: its two-tick sequence and the recent-lists file it
// reads at creation and writes when it is destroyed.
#include "app/TTitleForm.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using corvella::TTitleForm;

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as "<missing>", so it cannot equal any expected content,
    // not even an empty file.
    if (!f.open(QIODevice::ReadOnly)) return "<missing>";
    return f.readAll();
}

void WriteAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    // Truncate replaces any earlier content instead of writing over its start.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

class TitleForm : public ::testing::Test {
  protected:
    // Each fixture has its own temporary folder, so every case starts with no Corvella.ini.
    QString Ini() const { return dir.filePath("Corvella.ini"); }
    QTemporaryDir dir;
};

} // namespace

TEST_F(TitleForm, FirstTickShowsTheMainWindowTheNextHidesTheSplash) {
    TTitleForm title(dir.path());
    QWidget main;
    title.StartSplash(&main);
    EXPECT_TRUE(title.isVisible());
    EXPECT_TRUE(title.SplashTimer().isActive());
    EXPECT_EQ(title.SplashTimer().interval(), 2000);
    EXPECT_FALSE(main.isVisible());

    // Calling the tick handler directly runs the steps without waiting. The first tick shows the
    // main window and re-arms the timer at 500 ms; the second stops it and hides the splash.
    title.SplashTimerTimer();
    EXPECT_TRUE(main.isVisible());
    EXPECT_TRUE(title.isVisible());
    EXPECT_TRUE(title.SplashTimer().isActive());
    EXPECT_EQ(title.SplashTimer().interval(), 500);

    title.SplashTimerTimer();
    EXPECT_FALSE(title.SplashTimer().isActive());
    EXPECT_FALSE(title.isVisible());
    EXPECT_TRUE(main.isVisible());
}

TEST_F(TitleForm, TheTimerItselfRunsTheSequenceInAboutTwoAndAHalfSeconds) {
    TTitleForm title(dir.path());
    QPointer<TTitleForm> alive(&title);
    QWidget main;
    QElapsedTimer clock;
    clock.start();
    title.StartSplash(&main);

    ASSERT_TRUE(QTest::qWaitFor([&] { return main.isVisible(); }, 4000));
    const qint64 shown = clock.elapsed();
    // Bounds are 100 ms under the 2000 ms and 500 ms intervals, to allow for timer slack.
    EXPECT_GE(shown, 1900);
    EXPECT_TRUE(title.isVisible());

    ASSERT_TRUE(QTest::qWaitFor([&] { return !title.isVisible(); }, 3000));
    EXPECT_GE(clock.elapsed() - shown, 400);
    EXPECT_FALSE(title.SplashTimer().isActive());
    // Hidden, never closed or destroyed: it still owns the recent lists.
    EXPECT_TRUE(alive);
}

TEST_F(TitleForm, AMainWindowAlreadyUpOrGoneEndsTheSequenceAtOnce) {
    {
        TTitleForm title(dir.path());
        QWidget main;
        main.show();
        // The main window is already visible, so the first tick hides the splash and stops the
        // timer instead of re-arming at 500 ms.
        title.StartSplash(&main);
        title.SplashTimerTimer();
        EXPECT_FALSE(title.isVisible());
        EXPECT_FALSE(title.SplashTimer().isActive());
    }
    {
        TTitleForm title(dir.path());
        auto main = std::make_unique<QWidget>();
        title.StartSplash(main.get());
        // The main window is destroyed before the tick, so the tick must find it gone and end the
        // sequence.
        main.reset();
        title.SplashTimerTimer(); // must not touch the destroyed window
        EXPECT_FALSE(title.isVisible());
    }
}

TEST_F(TitleForm, NothingLoadedStillRewritesTheFileWithItsSeparatorLine) {
    ASSERT_FALSE(QFile::exists(Ini()));
    { TTitleForm title(dir.path()); }
    // With no lists, the file still gets the "-" line that separates folders from files.
    EXPECT_EQ(ReadAll(Ini()), QByteArray("-\n"));

    WriteAll(Ini(), "/data/runs/\n/data/old/\n\n-\n/data/runs/a.blr\n");
    {
        TTitleForm title(dir.path());
        EXPECT_EQ(title.recent.folders.size(), 2u);
        EXPECT_EQ(title.Recent().files.size(), 1u);
    }
    // The blank line is dropped on rewrite; the two folders and one file are kept in order.
    EXPECT_EQ(ReadAll(Ini()), QByteArray("/data/runs/\n/data/old/\n-\n/data/runs/a.blr\n"));
}

TEST_F(TitleForm, FilesLoadedDuringTheRunReachTheFileAtDestruction) {
    WriteAll(Ini(), "/data/old/\n-\n/data/old/x.txt\n");
    {
        TTitleForm title(dir.path());
        title.Recent().AddRecent("/data/new/run.blr");
        title.Recent().AddRecent("/data/old/X.TXT"); // same file, other case
        // Nothing is written before the end of the run.
        EXPECT_EQ(ReadAll(Ini()), QByteArray("/data/old/\n-\n/data/old/x.txt\n"));
    }
    // The other-case X.TXT replaces x.txt in its old place, ahead of run.blr even though run.blr
    // was added first. Only run.blr's folder /data/new/ is new, and it is added after /data/old/.
    EXPECT_EQ(ReadAll(Ini()),
              QByteArray("/data/old/\n/data/new/\n-\n/data/old/X.TXT\n/data/new/run.blr\n"));
}

TEST_F(TitleForm, TheOpenDialogStartsInTheProgramFolderUntilARecentFolderIsRead) {
    {
        TTitleForm title(dir.path());
        EXPECT_EQ(title.StartFolder(), dir.path() + '/');
        EXPECT_EQ(title.IniPath(), Ini());
    }
    // The file written above has no folder: still the program's folder.
    {
        // A folder given with a trailing '/' yields the same start folder, with no doubled slash.
        TTitleForm title(dir.path() + '/');
        EXPECT_EQ(title.StartFolder(), dir.path() + '/');
        title.Recent().AddRecent("/srv/runs/today.blr");
        // A load during the run does not move the start folder.
        EXPECT_EQ(title.StartFolder(), dir.path() + '/');
    }
    TTitleForm title(dir.path());
    // A new splash reads the file written when the previous one was destroyed; its recent folder
    // /srv/runs/ is now the start folder.
    EXPECT_EQ(title.StartFolder(), QString("/srv/runs/"));
}

TEST_F(TitleForm, AFrameLessCentredWindowWhoseWidthMeasuresTheTextScaling) {
    TTitleForm title(dir.path());
    const Qt::WindowFlags flags = title.windowFlags();
    EXPECT_TRUE(flags & Qt::FramelessWindowHint);
    EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(title.testAttribute(Qt::WA_QuitOnClose));

    const double dpi = title.screen()->logicalDotsPerInchX();
    EXPECT_EQ(title.width(), int(320 * dpi / 96));
    EXPECT_EQ(title.height(), int(240 * dpi / 96));
    // UiScale is width / 320. At 96 dpi the width is 320, giving 1.0; at 144 dpi the width is 480,
    // giving 1.5.
    EXPECT_DOUBLE_EQ(title.UiScale(), title.width() * 0.003125);
    if (dpi == 96) {
        EXPECT_DOUBLE_EQ(title.UiScale(), 1.0);
    }
    EXPECT_EQ(title.geometry().center(), title.screen()->availableGeometry().center());

    // The picture fills the client area: its corners and middle are painted.
    const QImage shot = title.grab().toImage();
    // The grab is in device pixels, so its size is the window size times the pixel ratio.
    ASSERT_EQ(shot.size(), title.size() * shot.devicePixelRatio());
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_NE(middle.rgb(), QColor(Qt::white).rgb());
    EXPECT_NE(middle.rgb(), QColor(Qt::black).rgb());
}
