// The program as a user starts it: real processes on a virtual X screen.
#include "app/desktop.h"
#include "app/sandbox.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QLockFile>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QThread>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

QString program()
{
    return QStringLiteral(ORVO_BINARY_DIR "/bin/ORVO");
}

using appsupport::Sandbox;
using appsupport::coloured_share;
using appsupport::have;
using appsupport::main_window;
using appsupport::screen_rect;

}  // namespace

TEST(Startup, AVideoGivenAtStartPlaysInsideTheWindow)
{
    if (!have("xdotool") || !have("xwininfo") || !have("ffmpeg"))
        GTEST_SKIP() << "xdotool, xwininfo or ffmpeg is not installed";
    Sandbox box;
    // A long video of colour bars, first by name in a folder with two sound files.
    const QString folder = box.dir.filePath("Films");
    QDir().mkpath(folder + "/more");
    const QString video = folder + "/a bars.mp4";
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=60", "-c:v", "mpeg4",
                   "-q:v", "5", "-pix_fmt", "yuv420p", video});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();
    ASSERT_TRUE(QFile::copy(testsupport::media_file("tone.wav"), folder + "/b tone.wav"));
    ASSERT_TRUE(QFile::copy(testsupport::media_file("tone.wav"), folder + "/more/c tone.wav"));

    // The one file, then the folder, as a user starts the program with either.
    for (const QString &given : {video, folder}) {
        SCOPED_TRACE(given.toStdString());
        QFile::remove(box.data() + "/orvo.log");
        QProcessEnvironment env = box.env();
        env.remove("ORVO_VO");  // the engine's video output as a user gets it
        QProcess orvo;
        orvo.setProcessEnvironment(env);
        orvo.start(program(), {given});
        ASSERT_TRUE(orvo.waitForStarted(5000));
        ASSERT_TRUE(box.wait_for_log("Start-up: playing after", 30000)) << box.log().toStdString();
        const QString window = main_window();
        ASSERT_FALSE(window.isEmpty());

        // The engine's window lies inside ORVO's, and nothing of it beside.
        const QString tree = testsupport::run_program("xwininfo", {"-tree", "-id", window}, 20).out_text();
        EXPECT_TRUE(tree.contains("\"mpv\")")) << tree.toStdString();
        const QString top = testsupport::run_program("xwininfo", {"-root", "-children"}, 20).out_text();
        EXPECT_FALSE(top.contains("mpv")) << top.toStdString();

        // The picture fills the video area above the control bar: the bars of
        // the video, not a black area with a small picture in a window of its own.
        const QRect area = screen_rect(window);
        const QRect upper(area.left(), area.top(), area.width() / 2, area.height() / 2);
        double share = 0.0;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 15000 && (share = coloured_share(upper)) < 0.5)
            QThread::msleep(200);
        EXPECT_GE(share, 0.5) << box.log().toStdString();
        EXPECT_EQ(orvo.state(), QProcess::Running);

        orvo.terminate();
        if (!orvo.waitForFinished(10000)) {
            orvo.kill();
            orvo.waitForFinished(5000);
        }
    }
}

TEST(Startup, SecondStartHandsItsPathsOverAndExits)
{
    Sandbox box;
    QProcess first;
    first.setProcessEnvironment(box.env());
    first.start(program(), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    ASSERT_TRUE(box.wait_for_log("Start-up: window shown after")) << box.log().toStdString();
    // The interface size is "Automatic": the screen report comes before the window.
    const qsizetype report = box.log().indexOf(" INFO Screen: ");
    EXPECT_GE(report, 0) << box.log().toStdString();
    EXPECT_LT(report, box.log().indexOf("Start-up: window shown after"));
    EXPECT_TRUE(box.log().contains(". Interface size Automatic = ")) << box.log().toStdString();

    QProcess second;
    second.setProcessEnvironment(box.env());
    QElapsedTimer took;
    took.start();
    second.start(program(), {"--add", testsupport::media_file("tone.wav")});
    ASSERT_TRUE(second.waitForFinished(8000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_LT(took.elapsed(), 8000);
    EXPECT_FALSE(box.log().contains("Could not reach the running ORVO")) << box.log().toStdString();
    EXPECT_EQ(first.state(), QProcess::Running);  // the first copy goes on

    first.terminate();
    first.waitForFinished(5000);
}

TEST(Startup, MainWindowAsksForTheDarkFrame)
{
    if (!have("xdotool") || !have("xprop"))
        GTEST_SKIP() << "xdotool or xprop is not installed";
    Sandbox box;
    QProcess orvo;
    orvo.setProcessEnvironment(box.env());
    orvo.start(program(), {});
    ASSERT_TRUE(orvo.waitForStarted(5000));
    ASSERT_TRUE(box.wait_for_log("Start-up: window shown after")) << box.log().toStdString();
    // The main window, by its title (its native children carry no frame).
    const QString window = main_window();
    ASSERT_FALSE(window.isEmpty());
    const testsupport::ProgramRun prop = testsupport::run_program("xprop", {"-id", window, "_GTK_THEME_VARIANT"});
    EXPECT_EQ(prop.out_text().trimmed().toStdString(), "_GTK_THEME_VARIANT(UTF8_STRING) = \"dark\"");
    orvo.terminate();
    orvo.waitForFinished(5000);
}

TEST(Startup, TheRunningWindowReceivesExactlyTheSecondStartsPaths)
{
    Sandbox box;
    // Real files, one with a space and a letter outside ASCII in its name.
    QDir().mkpath(box.dir.filePath("Lieder"));
    const QString first_file = box.dir.filePath("Lieder/Stra\u00dfe 1.wav");
    const QString second_file = box.dir.filePath("b.wav");
    for (const QString &file : {first_file, second_file})
        ASSERT_TRUE(QFile::copy(testsupport::media_file("tone.wav"), file));

    // The running copy: the program with a probe that prints the scans its
    // window starts. Started without paths, it starts none of its own.
    QProcess running;
    running.setProcessEnvironment(box.env());
    running.start(QStringLiteral(ORVO_STARTUP_PROBE), {});
    ASSERT_TRUE(running.waitForStarted(5000));
    ASSERT_TRUE(box.wait_for_log("Start-up: window shown after")) << box.log().toStdString();

    QProcess second;
    second.setProcessEnvironment(box.env());
    second.setWorkingDirectory(box.dir.path());
    second.start(program(), {"Lieder/Stra\u00dfe 1.wav", second_file});
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitCode(), 0);

    const QStringList expected{"targets 2 external=1", "path:" + first_file, "path:" + second_file};
    QString out;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 15000 && out.split(u'\n', Qt::SkipEmptyParts).size() < expected.size()) {
        running.waitForReadyRead(100);
        out += QString::fromUtf8(running.readAllStandardOutput());
    }
    QThread::msleep(300);  // nothing more may follow
    out += QString::fromUtf8(running.readAllStandardOutput());
    EXPECT_EQ(out.split(u'\n', Qt::SkipEmptyParts), expected) << box.log().toStdString();

    running.terminate();
    running.waitForFinished(5000);
}

TEST(Startup, SecondStartExitsZeroWhenNobodyAnswers)
{
    Sandbox box;
    // Another copy (this test) holds the lock, but no channel listens.
    QLockFile holder(box.run() + "/ORVO.lock");
    ASSERT_TRUE(holder.tryLock(1000));
    QProcess second;
    second.setProcessEnvironment(box.env());
    QElapsedTimer took;
    took.start();
    second.start(program(), {"a.mp3", "b.mp3", "--add"});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_GE(took.elapsed(), 10000) << "it tries the channel for 10 s";
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(box.log().contains("Could not reach the running ORVO; 2 file(s) were not passed on"))
        << box.log().toStdString();
}

TEST(Startup, TheLastPlaylistGoesInOnceTheWindowShowsAndTheCleanUpWaitsItsTime)
{
    Sandbox box;
    {
        QFile settings(box.data() + "/settings.json");
        ASSERT_TRUE(settings.open(QIODevice::WriteOnly | QIODevice::Truncate));
        settings.write(R"({"log_mode": "keep", "restore_playlist": true})");
    }
    {
        QFile playlist(box.data() + "/last-playlist.m3u8");
        ASSERT_TRUE(playlist.open(QIODevice::WriteOnly));
        playlist.write("#EXTM3U\n" + QFile::encodeName(testsupport::media_file("tone.wav")) + "\n");
    }
    // A shader-cache file old enough for the clean-up to remove.
    ASSERT_TRUE(QDir().mkpath(box.data() + "/shader-cache"));
    const QString shader = box.data() + "/shader-cache/shader_old";
    {
        QFile file(shader);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("x");
        file.flush();
        ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTime().addDays(-100), QFileDevice::FileModificationTime));
    }

    QProcess orvo;
    orvo.setProcessEnvironment(box.env());
    orvo.start(program(), {});
    ASSERT_TRUE(orvo.waitForStarted(5000));
    const QString cleaned = "Clean-up: removed 1 old shader file(s) and 0 old log file(s)";
    ASSERT_TRUE(box.wait_for_log(cleaned, 60000)) << box.log().toStdString();
    EXPECT_FALSE(QFileInfo::exists(shader));
    orvo.terminate();
    orvo.waitForFinished(5000);

    // When each line was written, in milliseconds of the log's own clock.
    const QString log = box.log();
    const auto written = [&](const QString &text) {
        const qsizetype at = log.indexOf(text);
        const qsizetype line = at < 0 ? -1 : log.lastIndexOf(u'\n', at) + 1;
        const QDateTime time = QDateTime::fromString(log.mid(line, 23), "yyyy-MM-dd HH:mm:ss,zzz");
        return at < 0 || !time.isValid() ? -1 : time.toMSecsSinceEpoch();
    };
    const qint64 shown = written("Start-up: window shown after");
    const qint64 restored = written("Restoring the last playlist");
    const qint64 clean_up = written(cleaned);
    ASSERT_GE(shown, 0) << log.toStdString();
    ASSERT_GE(restored, 0) << log.toStdString();
    ASSERT_GE(clean_up, 0) << log.toStdString();
    // The list was read while the window started: it goes in once the window
    // shows. The clean-up waits 5000 ms; a coarse timer may fire up to 5 %
    // early, a busy machine late.
    EXPECT_GE(restored, shown) << log.toStdString();
    EXPECT_GE(clean_up - shown, 4750) << log.toStdString();
    EXPECT_LT(clean_up - shown, 15000) << log.toStdString();
    EXPECT_LT(restored, clean_up) << log.toStdString();
}

TEST(Startup, MissingEngineShowsTheBoxAndExitsOne)
{
    if (!have("xdotool"))
        GTEST_SKIP() << "xdotool is not installed";
    Sandbox box;
    // A copy of the program whose own libmpv is broken.
    const QString folder = box.dir.filePath("prog");
    QDir().mkpath(folder + "/mpv-libs");
    ASSERT_TRUE(QFile::copy(program(), folder + "/ORVO"));
    QFile broken(folder + "/mpv-libs/libmpv.so.2");
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not a library");
    broken.close();

    QProcess orvo;
    orvo.setProcessEnvironment(box.env());
    orvo.start(folder + "/ORVO", {});
    ASSERT_TRUE(orvo.waitForStarted(5000));
    // Close the box as a user would: focus it and press Enter.
    QProcess find;
    find.start("xdotool", {"search", "--sync", "--name", "ORVO cannot start"});
    ASSERT_TRUE(find.waitForFinished(20000));
    const QString window = QString::fromUtf8(find.readAllStandardOutput()).split(u'\n').first().trimmed();
    ASSERT_FALSE(window.isEmpty());
    QThread::msleep(300);
    QProcess press;
    press.start("xdotool", {"windowfocus", "--sync", window, "key", "Return"});
    press.waitForFinished(10000);
    ASSERT_TRUE(orvo.waitForFinished(20000));
    EXPECT_EQ(orvo.exitCode(), 1);
    // The loader's own message, quoted, which names the file.
    const QString library = folder + "/mpv-libs/libmpv.so.2";
    EXPECT_TRUE(box.log().contains("libmpv could not be loaded (" + library + "): '" + library + ": "))
        << box.log().toStdString();
    EXPECT_FALSE(box.log().contains("OSError")) << box.log().toStdString();
}

TEST(Startup, WithoutADisplayItSaysSoAndExitsOneWithoutACore)
{
    // An X display that no server serves: a user's stale DISPLAY, a login
    // over ssh without X forwarding, a server that went away.
    int number = 987;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number)))
        ++number;
    const QString nowhere = QStringLiteral(":%1").arg(number);
    const struct {
        const char *name;
        QString display;
        QString platform;
        QString told;
    } cases[] = {
        {"a display no server serves", nowhere, {},
         "ORVO cannot start: no display could be reached (DISPLAY is \"" + nowhere
             + "\", WAYLAND_DISPLAY is not set).\n"},
        {"no display, X11 chosen", {}, "xcb",
         "ORVO cannot start: no display could be reached (DISPLAY is not set, WAYLAND_DISPLAY is not set).\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Sandbox box;
        const QString folder = box.dir.filePath("cwd");
        QDir().mkpath(folder);
        QProcessEnvironment env = box.env();
        env.remove("WAYLAND_DISPLAY");
        env.remove("DISPLAY");
        if (!c.display.isEmpty())
            env.insert("DISPLAY", c.display);
        if (!c.platform.isEmpty())
            env.insert("QT_QPA_PLATFORM", c.platform);
        QProcess orvo;
        orvo.setProcessEnvironment(env);
        orvo.setWorkingDirectory(folder);
        // A process that aborts leaves its core here.
        orvo.setChildProcessModifier([] {
            rlimit core{};
            if (::getrlimit(RLIMIT_CORE, &core) == 0) {
                core.rlim_cur = core.rlim_max;
                ::setrlimit(RLIMIT_CORE, &core);
            }
        });
        orvo.start(program(), {});
        ASSERT_TRUE(orvo.waitForFinished(30000));
        EXPECT_EQ(orvo.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(orvo.exitCode(), 1);
        EXPECT_EQ(QString::fromLocal8Bit(orvo.readAllStandardError()).toStdString(), c.told.toStdString());
        EXPECT_TRUE(QDir(folder).entryList(QDir::Files).filter(QRegularExpression("^core")).isEmpty());
        EXPECT_TRUE(box.log().contains("ERROR " + c.told.trimmed())) << box.log().toStdString();
    }

    // Where no display is needed, the same start goes on.
    Sandbox box;
    QProcessEnvironment env = box.env();
    env.insert("DISPLAY", nowhere);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess orvo;
    orvo.setProcessEnvironment(env);
    orvo.start(program(), {});
    ASSERT_TRUE(box.wait_for_log("Start-up: window shown after", 30000)) << box.log().toStdString();
    ::kill(pid_t(orvo.processId()), SIGTERM);
    ASSERT_TRUE(orvo.waitForFinished(20000));
    EXPECT_EQ(orvo.exitCode(), 0);
}
