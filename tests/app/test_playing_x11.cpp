// Playing through a list of real videos as a user does, on a virtual X screen
// with software rendering only: the engine's video output as a user gets it
// (no ORVO_VO), the program started as a desktop starts it (no controlling
// terminal, standard input on /dev/null), a sound server with a null output.
#include "app/desktop.h"
#include "app/sandbox.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <memory>

namespace {

using appsupport::Sandbox;

// Makes a video of colour bars with a tone, `seconds` long.
void make_video(const QString &path, int seconds)
{
    const QString length = QString::number(seconds);
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=" + length, "-f",
                   "lavfi", "-i", "sine=frequency=330:sample_rate=48000:duration=" + length, "-c:v", "mpeg4",
                   "-q:v", "5", "-c:a", "aac", "-shortest", "-pix_fmt", "yuv420p", path});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();
}

void make_sound(const QString &path, int seconds)
{
    const testsupport::ProgramRun made = testsupport::run_program(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                   "sine=frequency=440:sample_rate=44100:duration=" + QString::number(seconds), "-c:a", "flac",
                   path});
    ASSERT_EQ(made.exit_code, 0) << made.err_text().toStdString();
}

// The program with the playing probe, its report read line by line.
class PlayingRun
{
public:
    explicit PlayingRun(Sandbox &box, const QStringList &files) : _box(box)
    {
        // The list in its own order, the Trash in the sandbox.
        QFile settings(box.data() + "/settings.json");
        if (settings.open(QIODevice::WriteOnly))
            settings.write("{\n  \"log_mode\": \"keep\",\n  \"shuffle\": false\n}");
        settings.close();
        QProcessEnvironment env = box.env();
        env.remove("ORVO_VO");  // the engine's video output as a user gets it
        env.insert("XDG_DATA_HOME", box.dir.filePath("home-data"));
        _process.setProcessEnvironment(env);
        _process.setStandardInputFile(QProcess::nullDevice());
        _process.start(QStringLiteral(ORVO_PLAYING_PROBE), files);
        _process.waitForStarted(5000);
    }

    ~PlayingRun()
    {
        if (_process.state() == QProcess::NotRunning)
            return;
        _process.terminate();
        if (!_process.waitForFinished(10000)) {
            _process.kill();
            _process.waitForFinished(5000);
        }
    }

    PlayingRun(const PlayingRun &) = delete;
    PlayingRun &operator=(const PlayingRun &) = delete;

    // From now on, wait_for looks only at report lines that come later.
    void mark()
    {
        _read();
        _from = _lines.size();
    }

    // Waits for a report line since the last mark that matches `pattern`; its
    // captures, or none when the program ended or the time ran out.
    std::optional<QStringList> wait_for(const QString &pattern, int ms = 30000)
    {
        const QRegularExpression expression(QStringLiteral("^") + pattern + QStringLiteral("$"));
        QElapsedTimer timer;
        timer.start();
        while (true) {
            _read();
            for (qsizetype i = _from; i < _lines.size(); ++i) {
                const QRegularExpressionMatch match = expression.match(_lines.at(i));
                if (match.hasMatch())
                    return match.capturedTexts().mid(1);
            }
            if (!running() || timer.elapsed() > ms)
                return std::nullopt;
            _process.waitForReadyRead(100);
        }
    }

    // The captures of the last report line so far that matches `pattern`.
    std::optional<QStringList> last(const QString &pattern)
    {
        _read();
        const QRegularExpression expression(QStringLiteral("^") + pattern + QStringLiteral("$"));
        for (qsizetype i = _lines.size() - 1; i >= 0; --i) {
            const QRegularExpressionMatch match = expression.match(_lines.at(i));
            if (match.hasMatch())
                return match.capturedTexts().mid(1);
        }
        return std::nullopt;
    }

    // The tracks started so far, in order.
    QStringList tracks()
    {
        _read();
        QStringList found;
        for (const QString &line : std::as_const(_lines)) {
            if (line.startsWith(QLatin1String("track ")))
                found << QFileInfo(line.mid(6)).fileName();
        }
        return found;
    }

    bool running() const { return _process.state() == QProcess::Running; }

    std::string report()
    {
        _read();
        return (_lines.join(u'\n') + QStringLiteral("\n--- log ---\n") + _box.log()
                + QString::fromLocal8Bit(_process.readAllStandardError()))
            .toStdString();
    }

private:
    void _read()
    {
        _pending += _process.readAllStandardOutput();
        qsizetype end;
        while ((end = _pending.indexOf('\n')) >= 0) {
            _lines << QString::fromUtf8(_pending.left(end));
            _pending.remove(0, end + 1);
        }
    }

    Sandbox &_box;
    QProcess _process;
    QByteArray _pending;
    QStringList _lines;
    qsizetype _from = 0;
};

void xdotool(const QStringList &arguments)
{
    const testsupport::ProgramRun done = testsupport::run_program("xdotool", arguments, 20);
    ASSERT_EQ(done.exit_code, 0) << done.err_text().toStdString();
}

// Presses a key in the main window, as a user does with the window in front.
void press(const QString &keys)
{
    const QString window = appsupport::main_window();
    ASSERT_FALSE(window.isEmpty());
    xdotool({"windowactivate", "--sync", window});
    xdotool({"windowfocus", "--sync", window});
    xdotool({"key", "--clearmodifiers", keys});
}

// True when the picture of the colour bars shows inside the main window's
// video area (its upper left quarter) within `ms`.
bool picture_inside_window(int ms)
{
    const QString window = appsupport::main_window();
    if (window.isEmpty())
        return false;
    const QRect area = appsupport::screen_rect(window);
    const QRect upper(area.left(), area.top(), area.width() / 2, area.height() / 2);
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms) {
        if (appsupport::coloured_share(upper) >= 0.5)
            return true;
        QThread::msleep(100);
    }
    return false;
}

bool tools_present()
{
    return appsupport::have("xdotool") && appsupport::have("xwininfo") && appsupport::have("ffmpeg");
}

}  // namespace

TEST(PlayingVideos, FourShortVideosGivenAtStartPlayInTurnAndTheProgramGoesOn)
{
    if (!tools_present())
        GTEST_SKIP() << "xdotool, xwininfo or ffmpeg is not installed";
    Sandbox box;
    QStringList files;
    for (int i = 1; i <= 4; ++i) {
        files << box.dir.filePath(QStringLiteral("v%1.mp4").arg(i));
        ASSERT_NO_FATAL_FAILURE(make_video(files.last(), 2));
    }
    PlayingRun run(box, files);
    ASSERT_TRUE(run.wait_for("track .*/v1.mp4")) << run.report();
    ASSERT_TRUE(run.wait_for("output .+")) << run.report();
    // Each video sets the video output up anew: the second one is where a
    // probe of the outputs used to break the program's own connections.
    EXPECT_TRUE(picture_inside_window(10000)) << run.report();
    ASSERT_TRUE(run.wait_for("status End of playlist.*", 60000)) << run.report();
    EXPECT_EQ(run.tracks(), (QStringList{"v1.mp4", "v2.mp4", "v3.mp4", "v4.mp4"})) << run.report();
    // The program goes on after the list's end: Play starts it again.
    run.mark();
    press("space");
    ASSERT_TRUE(run.wait_for("track .*/v1.mp4")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: v1.mp4.*")) << run.report();
    EXPECT_TRUE(picture_inside_window(10000)) << run.report();
    EXPECT_TRUE(run.running()) << run.report();
    EXPECT_FALSE(run.report().find("Could not play") != std::string::npos) << run.report();
}

TEST(PlayingVideos, NextGoesFromAVideoToMusicAndOnToAVideo)
{
    if (!tools_present())
        GTEST_SKIP() << "xdotool, xwininfo or ffmpeg is not installed";
    Sandbox box;
    const QStringList files = {box.dir.filePath("a film.mp4"), box.dir.filePath("b song.flac"),
                               box.dir.filePath("c film.mp4")};
    ASSERT_NO_FATAL_FAILURE(make_video(files[0], 30));
    ASSERT_NO_FATAL_FAILURE(make_sound(files[1], 30));
    ASSERT_NO_FATAL_FAILURE(make_video(files[2], 30));
    PlayingRun run(box, files);
    ASSERT_TRUE(run.wait_for("track .*/a film.mp4")) << run.report();
    ASSERT_TRUE(run.wait_for("output .+")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: a film.mp4.*")) << run.report();

    run.mark();
    press("Next");  // Page Down: the next track
    ASSERT_TRUE(run.wait_for("track .*/b song.flac")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: b song.flac.*")) << run.report();
    run.mark();
    press("Next");
    ASSERT_TRUE(run.wait_for("track .*/c film.mp4")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: c film.mp4.*")) << run.report();
    EXPECT_TRUE(picture_inside_window(10000)) << run.report();
    EXPECT_EQ(run.tracks(), (QStringList{"a film.mp4", "b song.flac", "c film.mp4"})) << run.report();
    // And back from the video to the music.
    run.mark();
    press("Prior");  // Page Up: the previous track
    ASSERT_TRUE(run.wait_for("track .*/b song.flac")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: b song.flac.*")) << run.report();
    EXPECT_TRUE(run.running()) << run.report();
}

TEST(PlayingMusic, TheSoundMixerListsTheStreamUnderTheProgramsName)
{
    if (!tools_present() || !appsupport::have("pactl") || qEnvironmentVariableIsEmpty("PULSE_SERVER"))
        GTEST_SKIP() << "needs ffmpeg, xdotool, xwininfo, pactl and a sound server of the test's own";
    Sandbox box;
    const QString song = box.dir.filePath("song.flac");
    ASSERT_NO_FATAL_FAILURE(make_sound(song, 30));
    PlayingRun run(box, {song});
    ASSERT_TRUE(run.wait_for("status Playing: song.flac.*")) << run.report();
    // What the desktop's mixer shows: the stream's application name.
    QString streams;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 20000) {
        streams = testsupport::run_program("pactl", {"list", "sink-inputs"}, 20).out_text();
        if (streams.contains(QLatin1String("application.name = ")))
            break;
        QThread::msleep(100);
    }
    EXPECT_EQ(streams.count(QLatin1String("application.name = \"ORVO\"")), 1) << streams.toStdString();
    EXPECT_FALSE(streams.contains(QLatin1String("application.name = \"mpv\""))) << streams.toStdString();
}

TEST(PlayingVideos, DeletingSeveralFilesWithThePlayingOneGoesOnWithTheNext)
{
    if (!tools_present())
        GTEST_SKIP() << "xdotool, xwininfo or ffmpeg is not installed";
    Sandbox box;
    QStringList files;
    for (const char *name : {"v1.mp4", "v2.mp4", "v3.mp4", "v4.mp4"}) {
        files << box.dir.filePath(QLatin1String(name));
        ASSERT_NO_FATAL_FAILURE(make_video(files.last(), 30));
    }
    PlayingRun run(box, files);
    ASSERT_TRUE(run.wait_for("track .*/v1.mp4")) << run.report();
    ASSERT_TRUE(run.wait_for("output .+")) << run.report();
    const QString window = appsupport::main_window();
    ASSERT_FALSE(window.isEmpty());
    const std::optional<QStringList> first = run.last("row 0 (\\d+) (\\d+)");
    const std::optional<QStringList> third = run.last("row 2 (\\d+) (\\d+)");
    ASSERT_TRUE(first && third) << run.report();

    // The first three rows, the playing one among them: a click, a
    // Shift+click, Shift+Delete, and Yes in the question.
    xdotool({"windowactivate", "--sync", window});
    const auto click = [&](const QStringList &at) {
        xdotool({"mousemove", "--window", window, "--sync", at[0], at[1], "click", "1"});
    };
    click(*first);
    xdotool({"keydown", "shift"});
    click(*third);
    xdotool({"keyup", "shift"});
    run.mark();
    xdotool({"key", "--clearmodifiers", "shift+Delete"});
    const testsupport::ProgramRun question =
        testsupport::run_program("xdotool", {"search", "--sync", "--onlyvisible", "--name", "^Delete"}, 20);
    const QString dialog = question.out_text().split(u'\n', Qt::SkipEmptyParts).value(0).trimmed();
    ASSERT_FALSE(dialog.isEmpty()) << run.report();
    xdotool({"windowactivate", "--sync", dialog});
    xdotool({"key", "--clearmodifiers", "shift+Tab", "space"});  // from No (the default) to Yes

    ASSERT_TRUE(run.wait_for("track .*/v4.mp4")) << run.report();
    EXPECT_TRUE(picture_inside_window(10000)) << run.report();
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(QFile::exists(files[i])) << files[i].toStdString();
    EXPECT_TRUE(QFile::exists(files[3]));
    EXPECT_EQ(QDir(box.dir.filePath("home-data/Trash/files")).entryList(QDir::Files).size(), 3);
    // The one row left goes on answering: Previous plays it again.
    run.mark();
    press("Prior");
    ASSERT_TRUE(run.wait_for("status Playing: v4.mp4.*")) << run.report();
    EXPECT_TRUE(run.running()) << run.report();
}

namespace {

// Whether X shows the window on the screen (not minimized, not withdrawn).
bool viewable(const QString &window)
{
    return testsupport::run_program("xwininfo", {"-id", window}, 20).out_text().contains("Map State: IsViewable");
}

// Waits up to `ms` for `done`; true when it came.
template <typename Done>
bool within(int ms, Done done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QThread::msleep(100);
    }
    return true;
}

}  // namespace

TEST(SecondStart, WithAddOnlyAddsAndWithoutPlaysItsFileInTheRaisedWindow)
{
    if (!tools_present())
        GTEST_SKIP() << "xdotool, xwininfo or ffmpeg is not installed";
    Sandbox box;
    const QStringList files = {box.dir.filePath("a song.flac"), box.dir.filePath("b song.flac"),
                               box.dir.filePath("c song.flac")};
    for (const QString &file : files)
        ASSERT_NO_FATAL_FAILURE(make_sound(file, 60));
    PlayingRun run(box, {files[0]});
    ASSERT_TRUE(run.wait_for("status Playing: a song.flac.*")) << run.report();
    // Paths handed over no more than 3 s after the last ones are only added,
    // with "--add" or without: each hand-over here comes later than that.
    QElapsedTimer since_hand_over;
    since_hand_over.start();
    const QString window = appsupport::main_window();
    ASSERT_FALSE(window.isEmpty());
    const auto second_start = [&](const QStringList &arguments) {
        while (since_hand_over.elapsed() < 3500)
            QThread::msleep(100);
        run.mark();
        const testsupport::ProgramRun second =
            testsupport::run_program(QStringLiteral(ORVO_PLAYING_PROBE), arguments, 60, box.env());
        EXPECT_EQ(second.exit_code, 0) << second.err_text().toStdString();
    };
    // Asked again until it is: a window manager still taking the window on
    // lets the first request go by.
    const auto minimize = [&] {
        ASSERT_TRUE(within(20000, [&] {
            xdotool({"windowminimize", window});
            return within(1000, [&] { return !viewable(window); });
        })) << "the window is not minimized";
    };

    // With "--add" the file joins the list, and "Added 1 item(s) to the
    // playlist." ends its load; a goes on playing in the minimized window.
    ASSERT_NO_FATAL_FAILURE(minimize());
    second_start({"--add", files[1]});
    ASSERT_TRUE(run.wait_for("status Added 1 item\\(s\\) to the playlist\\.")) << run.report();
    since_hand_over.restart();
    EXPECT_EQ(run.tracks(), QStringList{"a song.flac"}) << run.report();
    EXPECT_FALSE(viewable(window)) << "the window stays where it is";

    // Without it the file plays, and the window comes to the front.
    second_start({files[2]});
    ASSERT_TRUE(run.wait_for("track .*/c song.flac")) << run.report();
    ASSERT_TRUE(run.wait_for("status Playing: c song.flac.*")) << run.report();
    EXPECT_TRUE(within(10000, [&] { return viewable(window); })) << "the window is raised";
    EXPECT_TRUE(within(10000, [&] {
        return testsupport::run_program("xdotool", {"getactivewindow"}, 20).out_text().trimmed() == window;
    })) << "the window is the active one";
}
