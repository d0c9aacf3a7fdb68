// The window on real X screens: its title, its first size on a full HD
// screen and on a small screen at an interface scale of 1.5, and a screenshot
// of each kept under build/test-artefacts.
//
// Each screen size needs an X server of its own and each scale a process of
// its own (Qt reads the scale once), so the checks run in child copies of this
// program on their own Xvfb screens.
#include "core/orvo.h"
#include "support/testsupport.h"
#include "ui/mainwindow.h"
#include "ui/theme.h"
#include "ui/widgets.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QApplication>
#include <QProcess>
#include <QScreen>
#include <QSplitter>
#include <QTest>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

const char CHILD_ENV[] = "ORVO_WINDOW_SHOT";

// Runs the child test of this program on an Xvfb screen of `screen`, with
// `scale` as QT_SCALE_FACTOR when given; answers the child's exit code and
// output.
std::pair<int, QString> run_child(const QString &shot_name, const QString &screen, const QString &scale = {})
{
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(CHILD_ENV), shot_name);
    env.insert(QStringLiteral("ORVO_XVFB_SCREEN"), screen);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("ORVO_VO"), QStringLiteral("x11"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    if (!scale.isEmpty())
        env.insert(QStringLiteral("QT_SCALE_FACTOR"), scale);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(testsupport::source_dir() + QStringLiteral("/tools/with-xvfb"),
                {QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_filter=MainWindowChild.*")});
    if (!child.waitForFinished(90000)) {
        child.kill();
        child.waitForFinished();
        return {-1, QString::fromLocal8Bit(child.readAll())};
    }
    return {child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1,
            QString::fromLocal8Bit(child.readAll())};
}

QString artefact(const QString &name)
{
    return QStringLiteral(ORVO_BINARY_DIR "/test-artefacts/") + name;
}

}  // namespace

TEST(MainWindowOnScreen, ShowsWithTitleOnARealXScreen)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    MediaWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 5000));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Orvo Media Player 8.6.2"));
    EXPECT_NE(window.winId(), 0u);
}

TEST(MainWindowOnScreen, FullHdScreenGivesTheLargestWindowCentred)
{
    const QString shot = QStringLiteral("mainwindow-1920x1080.png");
    QFile::remove(artefact(shot));
    const auto [code, output] = run_child(shot, QStringLiteral("1920x1080x24"));
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("window 1200x720 at 360,180 ")) << output.toStdString();
    EXPECT_TRUE(QFile::exists(artefact(shot)));
}

TEST(MainWindowOnScreen, SmallScreenAtScaleOneAndAHalfStaysOnTheScreen)
{
    // 1600 x 900 pixels at 1.5 are 1067 x 600 logical pixels: the window takes
    // 92 % and 90 % of them, 1.5 times that on the screen.
    const QString shot = QStringLiteral("mainwindow-1600x900-scale-1.5.png");
    QFile::remove(artefact(shot));
    const auto [code, output] = run_child(shot, QStringLiteral("1600x900x24"), QStringLiteral("1.5"));
    EXPECT_EQ(code, 0) << output.toStdString();
    EXPECT_TRUE(output.contains("window 981x540")) << output.toStdString();
    EXPECT_TRUE(QFile::exists(artefact(shot)));
}

// The child's part: shows the window, reports its geometry, checks that it
// fits the screen and saves a screenshot of the whole screen.
TEST(MainWindowChild, ShowsFitsAndIsPhotographed)
{
    const QString shot = qEnvironmentVariable(CHILD_ENV);
    if (shot.isEmpty())
        GTEST_SKIP() << "runs as a child of the screen tests";
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    qApp->setStyleSheet(theme::stylesheet(false));  // as the program's start-up does
    MediaWindow window;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    // The deferred calls have sized the overlays: the welcome screen covers the video.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.welcome_widget->size() == window.video->size(); }, 10000));
    QTest::qWait(300);  // a few turns of the welcome screen's animation

    QScreen *screen = window.screen();
    const QRect available = screen->availableGeometry();
    const QRect frame = window.frameGeometry();
    const QList<int> split = window.splitter->sizes();
    std::printf("window %dx%d at %d,%d split %d,%d on %dx%d at scale %.2f\n", window.width(), window.height(),
                window.x(), window.y(), split.value(0), split.value(1), available.width(), available.height(),
                window.devicePixelRatioF());
    std::fflush(stdout);
    EXPECT_TRUE(available.contains(frame)) << "the window is larger than its screen";
    const double ratio = window.devicePixelRatioF();
    EXPECT_LE(window.width() * ratio, screen->geometry().width() * ratio + 0.5);
    EXPECT_EQ(ui::first_placement(available).geometry, window.geometry());
    // A quarter to the list unless its panel needs more; Qt takes the
    // splitter's handle off the two.
    const int list = std::max(ui::playlist_split(window.width()).at(1), window.right_panel->minimumWidth());
    EXPECT_NEAR(split.value(1), list, 4);

    QDir().mkpath(artefact(QString()));
    const QPixmap picture = screen->grabWindow(0);
    ASSERT_FALSE(picture.isNull());
    EXPECT_TRUE(picture.save(artefact(shot)));
}
