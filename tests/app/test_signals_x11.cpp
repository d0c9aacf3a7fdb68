// The program ended from outside its window, as a desktop session, systemd, a
// terminal or a lost display end it: real processes on a virtual X screen, in
// a session bus of their own, compared with a close of the window.
#include "app/desktop.h"
#include "app/sandbox.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using appsupport::Sandbox;

QString program()
{
    return QStringLiteral(ORVO_BINARY_DIR "/bin/ORVO");
}

// What the long piece of a test's media is: music, or a film.
enum class Piece { Music, Film };

// A folder of media that a test's runs all open, so that their playlists are
// the same: a piece of 21 minutes (long enough to be resumed) with a cover
// picture, which the media controls write into the runtime folder, then
// `tones` short ones (links to one file where the folders allow). As a film
// the piece is 25 minutes of h264 with its sound, small and at 10 frames a
// second, so that it is quick to make and to play.
struct Media {
    QTemporaryDir dir;
    QString folder = dir.filePath("Music");
    QStringList files;

    explicit Media(int tones = 2, Piece kind = Piece::Music)
    {
        QDir().mkpath(folder);
        const QString piece = folder + (kind == Piece::Film ? "/a long film.mp4" : "/a long piece.flac");
        const QStringList music = {"-f", "lavfi", "-t", "1260", "-i", "anullsrc=channel_layout=mono:sample_rate=8000",
                                   "-i", testsupport::media_file("cover.png"), "-map", "0:a", "-map", "1:v",
                                   "-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic"};
        const QStringList film = {"-f", "lavfi", "-t", "1500", "-i", "testsrc2=size=96x64:rate=10", "-f", "lavfi",
                                  "-t", "1500", "-i", "anullsrc=channel_layout=mono:sample_rate=8000", "-map", "0:v",
                                  "-map", "1:a", "-c:v", "libx264", "-preset", "ultrafast", "-crf", "40",
                                  "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "8k"};
        const testsupport::ProgramRun made = testsupport::run_program(
            "ffmpeg", QStringList{"-v", "error", "-nostdin"} + (kind == Piece::Film ? film : music) + QStringList{piece});
        if (made.exit_code != 0)
            return;
        files << piece;
        const QString tone = testsupport::media_file("quick-1.wav");
        for (int i = 1; i <= tones; ++i) {
            const QString name = folder + QStringLiteral("/tone %1.wav").arg(i, 4, 10, QChar(u'0'));
            if (::link(QFile::encodeName(tone).constData(), QFile::encodeName(name).constData()) == 0 ||
                QFile::copy(tone, name))
                files << name;
        }
    }
    bool ready(int tones = 2) const
    {
        // The sound server of the test's own (tools/with-pulse) plays the music.
        return files.size() == tones + 1 && qEnvironmentVariableIsSet("PULSE_SERVER");
    }
    QByteArray playlist() const { return "#EXTM3U\n" + files.join(u'\n').toUtf8() + '\n'; }
};

// The settings a run starts with: Shuffle and "Remove played" the other way
// round from the defaults, the last playlist and the resume places kept.
constexpr const char START_SETTINGS[] =
    "{\n  \"log_mode\": \"keep\",\n  \"restore_playlist\": true,\n  \"resume_long_files\": true,\n"
    "  \"shuffle\": false,\n  \"remove_played\": true\n}";
// The long piece was last left at 5 minutes, long ago: a run goes on from
// there and stores its own place with the time it was used.
constexpr int LEFT_AT_S = 300;
constexpr double LONG_AGO = 1000.0;

QByteArray read_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// What a run leaves in its folders.
struct Outcome {
    std::string settings;
    std::string last_playlist;
    bool resume_place_stored = false;  // the long piece's place, stored by this run
    std::optional<int> resume_place_s;  // the long piece's stored place in seconds
    std::string data_files;
    std::string runtime_files;
};

std::string names(const QStringList &list)
{
    return list.join(u' ').toStdString();
}

// How a run is started: the program and its arguments (by default the media
// folder), what its environment adds, and what runs in the child before it.
struct Start {
    QString executable = program();
    QStringList arguments;
    QProcessEnvironment env;
    QStringList unset;  // variables taken out of the environment
    std::function<void()> in_child;

    static Start probe()
    {
        Start start;
        start.executable = QStringLiteral(ORVO_CLOSE_PROBE);
        return start;
    }
};

// One run of the program, which plays the media.
struct OrvoRun {
    Sandbox box;
    QProcess process;

    explicit OrvoRun(const Media &media, Start start = {}) : _long_piece(media.files.value(0))
    {
        QFile settings(box.data() + "/settings.json");
        if (settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
            settings.write(START_SETTINGS);
        settings.close();
        QFile positions(box.data() + "/positions.json");
        if (positions.open(QIODevice::WriteOnly))
            positions.write(QJsonDocument(QJsonObject{{_long_piece, QJsonArray{LEFT_AT_S, LONG_AGO}}}).toJson());
        positions.close();
        QProcessEnvironment env = box.env();
        QDir().mkpath(box.dir.filePath("tmp"));
        env.insert("TMPDIR", box.dir.filePath("tmp"));
        env.insert(start.env);
        for (const QString &name : start.unset)
            env.remove(name);
        process.setProcessEnvironment(env);
        // Whatever this test was started with, the program starts with every
        // signal's own action, as from a desktop or a terminal.
        process.setChildProcessModifier([in_child = start.in_child] {
            for (int number : {SIGTERM, SIGHUP, SIGINT})
                std::signal(number, SIG_DFL);
            if (in_child)
                in_child();
        });
        process.start(start.executable, start.arguments.isEmpty() ? QStringList{media.folder} : start.arguments);
    }

    ~OrvoRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Sends the signal `number` to the running program; false when it no
    // longer runs.
    bool send(int number)
    {
        const pid_t pid = pid_t(process.processId());
        return pid > 0 && ::kill(pid, number) == 0;
    }

    QStringList runtime_files() const
    {
        return QDir(box.run()).entryList(QDir::Files | QDir::System | QDir::Hidden, QDir::Name);
    }
    bool cover_written() const { return !runtime_files().filter(QStringLiteral("orvo-cover-")).isEmpty(); }

    // Playing, its media controls on the bus with the cover file written, and
    // its volume turned down to 80 through them, as a desktop's sound panel does.
    bool ready(int ms = 30000)
    {
        if (!box.wait_for_log("Start-up: playing after", ms) ||
            !box.wait_for_log("MPRIS media controls on the session bus", ms))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (!cover_written() && timer.elapsed() < ms)
            QThread::msleep(50);
        QDBusMessage set = QDBusMessage::createMethodCall(
            "org.mpris.MediaPlayer2.orvo", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Set");
        set << "org.mpris.MediaPlayer2.Player" << "Volume" << QVariant::fromValue(QDBusVariant(0.8));
        const QDBusMessage answer = QDBusConnection::sessionBus().call(set, QDBus::Block, 10000);
        return cover_written() && answer.type() == QDBusMessage::ReplyMessage;
    }

    // Plays past `seconds` into the long piece, as its media controls tell.
    bool plays_past(double seconds, int ms = 30000)
    {
        if (!box.wait_for_log("MPRIS media controls on the session bus", ms))
            return false;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms && process.state() != QProcess::NotRunning) {
            QDBusMessage get = QDBusMessage::createMethodCall(
                "org.mpris.MediaPlayer2.orvo", "/org/mpris/MediaPlayer2", "org.freedesktop.DBus.Properties", "Get");
            get << "org.mpris.MediaPlayer2.Player" << "Position";
            const QDBusMessage answer = QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
            if (answer.type() == QDBusMessage::ReplyMessage && !answer.arguments().isEmpty() &&
                answer.arguments().constFirst().value<QDBusVariant>().variant().toLongLong() > qint64(seconds * 1e6))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    // The exit code when the process ended by itself within `ms`, else -1.
    int ended(int ms = 20000)
    {
        if (!process.waitForFinished(ms) || process.exitStatus() != QProcess::NormalExit)
            return -1;
        return process.exitCode();
    }

    // Waits for a line of the probe's.
    bool said(const QByteArray &line, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            _out += process.readAllStandardOutput();
            if (_out.split('\n').contains(line))
                return true;
            if (process.state() == QProcess::NotRunning)
                return false;
            process.waitForReadyRead(100);
        }
        return false;
    }

    Outcome outcome() const
    {
        Outcome out;
        out.settings = read_file(box.data() + "/settings.json").toStdString();
        out.last_playlist = read_file(box.data() + "/last-playlist.m3u8").toStdString();
        const QJsonValue place = QJsonDocument::fromJson(read_file(box.data() + "/positions.json"))[_long_piece];
        out.resume_place_stored = place[1].toDouble() > LONG_AGO;
        if (place[0].isDouble())
            out.resume_place_s = place[0].toInt();
        QStringList data_files = QDir(box.data()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        data_files.removeAll(QStringLiteral("orvo.log"));
        out.data_files = names(data_files);
        out.runtime_files = names(runtime_files());
        return out;
    }

    std::string report() { return (box.log() + QString::fromLocal8Bit(process.readAllStandardError())).toStdString(); }

private:
    QString _long_piece;
    QByteArray _out;
};

// The main window's X11 id, by its title; 0 unless exactly one window has it.
xcb_window_t main_window()
{
    return xcb_window_t(appsupport::main_window().toUInt());
}

xcb_atom_t atom(xcb_connection_t *connection, const char *name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(connection, cookie, nullptr), &std::free);
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// Asks the window to close as a window manager does for its close button.
bool close_window(xcb_window_t window)
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    if (!connection || !window)
        return false;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom(connection, "WM_PROTOCOLS");
    event.data.data32[0] = atom(connection, "WM_DELETE_WINDOW");
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
    return xcb_flush(connection) > 0;
}

// What a close of the window leaves: what the other ends are held to.
Outcome closed_by_window(const Media &media)
{
    OrvoRun run(media);
    EXPECT_TRUE(run.ready()) << run.report();
    EXPECT_TRUE(close_window(main_window()));
    EXPECT_EQ(run.ended(), 0) << run.report();
    const Outcome out = run.outcome();
    // The run's own changes reached the files.
    EXPECT_NE(out.settings.find("\"volume\": 80"), std::string::npos) << out.settings;
    EXPECT_EQ(out.last_playlist, media.playlist().toStdString());
    EXPECT_TRUE(out.resume_place_stored);
    EXPECT_EQ(out.runtime_files, "");
    return out;
}

// The road by which a lost display ended a run, as its log tells. Its GUI
// thread (named after its program) saved, once, and one thread ended the
// process. A connection of the engine's that met the loss went through the
// program's own handler (which names the thread), never through Qt's (which
// ends the process with exit() on that thread): true when one did.
bool ended_by_its_own_road(const OrvoRun &run, const QString &executable)
{
    const QString log = run.box.log();
    const QString gui = QFileInfo(executable).fileName().left(15);  // as the system names a main thread
    EXPECT_EQ(log.count("The display went away: saving on the thread " + gui + "\n"), 1) << log.toStdString();
    EXPECT_EQ(log.count("The display went away: ending on the thread "), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("The X11 connection broke: I/O error (code")) << log.toStdString();
    return log.contains("The X11 connection broke: I/O error on the thread mpv/");
}

}  // namespace

TEST(EndedFromOutside, EachClosingSignalSavesWhatACloseSavesAndEndsWithZero)
{
    const Media media;
    ASSERT_TRUE(media.ready());
    const Outcome closed = closed_by_window(media);

    for (const auto &[number, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}}) {
        SCOPED_TRACE(name);
        OrvoRun run(media);
        ASSERT_TRUE(run.ready()) << run.report();
        ASSERT_TRUE(run.send(number));
        ASSERT_EQ(run.ended(), 0) << run.report();
        EXPECT_TRUE(run.box.log().contains(QStringLiteral("INFO Closing on %1").arg(QLatin1String(name))));
        const Outcome out = run.outcome();
        EXPECT_EQ(out.settings, closed.settings);
        EXPECT_EQ(out.last_playlist, closed.last_playlist);
        EXPECT_EQ(out.resume_place_stored, closed.resume_place_stored);
        EXPECT_EQ(out.data_files, closed.data_files);
        EXPECT_EQ(out.runtime_files, closed.runtime_files);  // no cover file left behind
    }
}

TEST(EndedFromOutside, ASignalStartedIgnoredStaysIgnored)
{
    // Started through nohup: a closed terminal does not end the program.
    const Media media;
    ASSERT_TRUE(media.ready());
    Start start;
    start.in_child = [] { std::signal(SIGHUP, SIG_IGN); };
    OrvoRun run(media, start);
    ASSERT_TRUE(run.ready()) << run.report();
    // Signals come in the order sent: the program, still there, closes on
    // the SIGTERM that follows, as the first closing signal it takes.
    ASSERT_TRUE(run.send(SIGHUP));
    ASSERT_TRUE(run.send(SIGTERM));
    EXPECT_EQ(run.ended(), 0) << run.report();
    EXPECT_TRUE(run.box.log().contains(QStringLiteral("INFO Closing on SIGTERM"))) << run.report();
    EXPECT_FALSE(run.box.log().contains(QStringLiteral("Closing on SIGHUP"))) << run.report();
}

TEST(EndedFromOutside, AConnectionWhoseOtherEndWentAwayDoesNotEndTheProgram)
{
    // The display's server ending: a write into its connection raises
    // SIGPIPE before the loss is read, and the save must still come.
    const Media media;
    ASSERT_TRUE(media.ready());
    OrvoRun run(media);
    ASSERT_TRUE(run.ready()) << run.report();
    // The SIGTERM after it finds the program there, and is what it closes on.
    ASSERT_TRUE(run.send(SIGPIPE));
    ASSERT_TRUE(run.send(SIGTERM));
    EXPECT_EQ(run.ended(), 0) << run.report();
    EXPECT_TRUE(run.box.log().contains(QStringLiteral("INFO Closing on SIGTERM"))) << run.report();
}

TEST(EndedFromOutside, ASecondSignalWhileClosingEndsAtOnce)
{
    // The close waits up to 5 s for a folder scan that hears no stop request.
    // Each closing signal, again or after another one, ends with its own code.
    const Media media;
    ASSERT_TRUE(media.ready());
    const auto name = [](int number) {
        return QLatin1String(number == SIGTERM ? "SIGTERM" : number == SIGHUP ? "SIGHUP" : "SIGINT");
    };
    const std::pair<int, int> cases[] = {
        {SIGTERM, SIGTERM}, {SIGHUP, SIGHUP}, {SIGINT, SIGINT}, {SIGHUP, SIGTERM}, {SIGTERM, SIGINT},
    };
    for (const auto &[first, second] : cases) {
        SCOPED_TRACE((name(first) + QStringLiteral(" then ") + name(second)).toStdString());
        Start start = Start::probe();
        start.arguments = QStringList{"--"};
        start.env.insert("ORVO_PROBE_WALK", "stuck");
        start.env.insert("ORVO_PROBE_FOLDER", media.folder);
        OrvoRun run(media, start);
        ASSERT_TRUE(run.said("walking")) << run.report();
        ASSERT_TRUE(run.send(first));
        ASSERT_TRUE(run.box.wait_for_log(QStringLiteral("Closing on %1").arg(name(first)))) << run.report();
        // The close saves before it waits.
        const auto saved = [&] { return run.outcome().settings.find("\"volume\": 100") != std::string::npos; };
        QElapsedTimer saving;
        saving.start();
        while (!saved() && saving.elapsed() < 4000 && run.process.state() == QProcess::Running)
            QThread::msleep(20);
        ASSERT_TRUE(saved()) << run.report();
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(run.send(second));
        EXPECT_EQ(run.ended(), 128 + second) << run.report();
        EXPECT_LT(since.elapsed(), 3000);
        EXPECT_TRUE(saved()) << run.report();
    }
}

TEST(EndedFromOutside, ASignalAfterTheWindowClosedEndsAtOnce)
{
    // The window has closed and saved all; the program takes down what is
    // left (held up here) when a closing signal comes.
    const Media media;
    ASSERT_TRUE(media.ready());
    for (int number : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(number);
        Start start = Start::probe();
        start.env.insert("ORVO_PROBE_CLOSE_MS", "0");
        start.env.insert("ORVO_PROBE_LINGER", "1");
        OrvoRun run(media, start);
        ASSERT_TRUE(run.said("lingering")) << run.report();
        QElapsedTimer since;
        since.start();
        ASSERT_TRUE(run.send(number));
        EXPECT_EQ(run.ended(10000), 128 + number) << run.report();
        EXPECT_LT(since.elapsed(), 3000);
    }
}

TEST(EndedFromOutside, KilledAtAnyMomentOfTheCloseLeavesWholeFiles)
{
    // A long list, so that its file takes a while to write.
    const Media media(1000);
    ASSERT_TRUE(media.ready(1000));
    const Outcome closed = closed_by_window(media);
    for (int delay_ms : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55}) {
        SCOPED_TRACE(delay_ms);
        OrvoRun run(media);
        ASSERT_TRUE(run.ready()) << run.report();
        const Outcome before = run.outcome();
        ASSERT_TRUE(run.send(SIGTERM));
        QThread::msleep(delay_ms);
        run.send(SIGKILL);  // unless the close was over already
        run.process.waitForFinished(10000);
        // Each file as it was before the close, or as the close writes it.
        const Outcome out = run.outcome();
        EXPECT_TRUE(out.settings == before.settings || out.settings == closed.settings) << out.settings;
        EXPECT_TRUE(out.last_playlist == before.last_playlist || out.last_playlist == closed.last_playlist);
        EXPECT_TRUE(QJsonDocument::fromJson(read_file(run.box.data() + "/positions.json")).isObject());
    }
}

TEST(EndedFromOutside, TheDisplayGoingAwaySavesWhatNeedsNoDisplay)
{
    const Media media;
    ASSERT_TRUE(media.ready());
    const Outcome closed = closed_by_window(media);
    // Also with the engine drawing the cover into a window of its own, through
    // its own connection to the display.
    for (const char *video_output : {"null", "x11"}) {
        SCOPED_TRACE(video_output);
        testsupport::OwnXServer screen;
        ASSERT_FALSE(screen.display.isEmpty());
        Start start;
        start.env.insert("DISPLAY", screen.display);
        start.env.insert("ORVO_VO", video_output);
        OrvoRun run(media, start);
        ASSERT_TRUE(run.ready()) << run.report();
        screen.take_away();
        EXPECT_NE(run.ended(), -1) << run.report();
        EXPECT_TRUE(run.box.log().contains("The X11 connection broke")) << run.report();
        ended_by_its_own_road(run, program());
        const Outcome out = run.outcome();
        EXPECT_EQ(out.settings, closed.settings);
        EXPECT_EQ(out.last_playlist, closed.last_playlist);
        EXPECT_EQ(out.resume_place_stored, closed.resume_place_stored);
        EXPECT_EQ(out.runtime_files.find("orvo-cover-"), std::string::npos) << out.runtime_files;
    }
}

TEST(EndedFromOutside, TheDisplayGoingAwayWhileAFilmPlaysEndsOnceAndKeepsItsPlace)
{
    // The engine's own video outputs, as a user has them: the film is drawn
    // over the engine's own connection to the display, whose thread meets the
    // loss while the GUI thread meets it on Qt's. The process ends once, with
    // exit status 1, after the save on the GUI thread, which stores the place
    // the film had reached: the engine does not let go of the file when its
    // window goes away.
    const Media film(0, Piece::Film);
    ASSERT_TRUE(film.ready(0));
    constexpr int RUNS = 10;
    int through_the_engine = 0;
    for (int i = 1; i <= RUNS; ++i) {
        SCOPED_TRACE(i);
        testsupport::OwnXServer screen;
        ASSERT_FALSE(screen.display.isEmpty());
        Start start;
        start.arguments = film.files;
        start.env.insert("DISPLAY", screen.display);
        start.unset << "ORVO_VO";
        OrvoRun run(film, start);
        ASSERT_TRUE(run.plays_past(LEFT_AT_S + 3)) << run.report();
        screen.take_away();
        EXPECT_EQ(run.ended(), 1) << run.report();
        EXPECT_TRUE(run.box.log().contains("The X11 connection broke")) << run.report();
        through_the_engine += ended_by_its_own_road(run, program());
        const Outcome out = run.outcome();
        EXPECT_TRUE(out.resume_place_stored) << read_file(run.box.data() + "/positions.json").toStdString();
        EXPECT_GE(out.resume_place_s.value_or(0), LEFT_AT_S + 3);
        // The save ran.
        EXPECT_NE(out.settings.find("\"volume\": 100"), std::string::npos) << out.settings;
    }
    // The engine's thread meets the loss too, mostly before the end.
    EXPECT_GT(through_the_engine, 0);
}

TEST(EndedFromOutside, WhileTheDeleteQuestionIsOpenTheEndSavesAtOnceAndDeletesNothing)
{
    // The question paused the film, and nobody answers it: a closing signal
    // (a logout, systemd's stop) or the display going away (the X server
    // ended as at a logout) saves the place it paused at and ends at once,
    // as if the question had been answered No.
    const Media film(0, Piece::Film);
    ASSERT_TRUE(film.ready(0));
    const struct {
        const char *end;
        int exit_code;
    } ends[] = {{"SIGTERM", 0}, {"the display going away", 1}, {"the display going away", 1}};
    for (const auto &[end, exit_code] : ends) {
        SCOPED_TRACE(end);
        testsupport::OwnXServer screen;
        ASSERT_FALSE(screen.display.isEmpty());
        Start start = Start::probe();
        start.arguments = QStringList{film.folder};
        start.env.insert("DISPLAY", screen.display);
        start.env.insert("ORVO_PROBE_DELETE_AT", QString::number(LEFT_AT_S + 3));
        start.unset << "ORVO_VO";
        OrvoRun run(film, start);
        ASSERT_TRUE(run.said("asking", 60000)) << run.report();
        QElapsedTimer since;
        since.start();
        if (exit_code == 0)
            ASSERT_TRUE(run.send(SIGTERM));
        else
            screen.take_away();
        EXPECT_EQ(run.ended(5000), exit_code) << run.report();
        EXPECT_LT(since.elapsed(), 5000);
        EXPECT_TRUE(QFileInfo::exists(film.files.value(0)));
        const Outcome out = run.outcome();
        EXPECT_TRUE(out.resume_place_stored) << read_file(run.box.data() + "/positions.json").toStdString();
        EXPECT_GE(out.resume_place_s.value_or(0), LEFT_AT_S + 3);
        EXPECT_NE(out.settings.find("\"volume\": 100"), std::string::npos) << out.settings;
        if (exit_code == 1)
            ended_by_its_own_road(run, start.executable);
    }
}

TEST(EndedFromOutside, ASessionManagersSaveRequestSavesWhatACloseSaves)
{
    const Media media;
    ASSERT_TRUE(media.ready());
    const Outcome closed = closed_by_window(media);
    OrvoRun run(media, Start::probe());
    ASSERT_TRUE(run.ready()) << run.report();
    run.process.write("commit\n");
    ASSERT_TRUE(run.said("committed")) << run.report();
    // Saved while the program goes on.
    const Outcome out = run.outcome();
    EXPECT_EQ(out.settings, closed.settings);
    EXPECT_EQ(out.last_playlist, closed.last_playlist);
    EXPECT_EQ(out.resume_place_stored, closed.resume_place_stored);
    EXPECT_EQ(run.process.state(), QProcess::Running);
    EXPECT_TRUE(run.cover_written());
    ASSERT_TRUE(run.send(SIGTERM));
    EXPECT_EQ(run.ended(), 0) << run.report();
}
