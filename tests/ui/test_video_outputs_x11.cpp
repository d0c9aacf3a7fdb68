// The engine's video outputs as the program sets them on X11, on a screen
// without a graphics driver (software rendering), run as a desktop starts a
// program: no controlling terminal, standard input on /dev/null.
#include "engine/player.h"

#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a descriptor refers to, as "device:inode", or "closed".
std::string descriptor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return "closed";
    return std::to_string(st.st_dev) + ':' + std::to_string(st.st_ino);
}

// Plays `file` to its end; the video output the engine chose, empty for none.
QString play_to_end(const player::MpvLibrary *lib, mpv_handle *handle, const QString &file)
{
    EXPECT_TRUE(player::command(handle, {"loadfile", file}).ok());
    QString output;
    QElapsedTimer timer;
    timer.start();
    bool started = false;
    while (timer.elapsed() < 30000) {
        const mpv_event *event = lib->wait_event(handle, 0.1);
        if (event->event_id == MPV_EVENT_START_FILE)
            started = true;
        if (event->event_id == MPV_EVENT_VIDEO_RECONFIG && output.isEmpty())
            output = player::get_text(handle, "current-vo").value.value_or(QString());
        if (started && event->event_id == MPV_EVENT_END_FILE)
            return output;
    }
    ADD_FAILURE() << "no end of " << file.toStdString();
    return output;
}

}  // namespace

TEST(VideoOutputs, VideosOneAfterAnotherLeaveTheProgramsDescriptorsAlone)
{
    ASSERT_LT(::open("/dev/tty", O_RDWR), 0) << "the test runs with a controlling terminal";
    const int null = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(null, 0);
    ASSERT_EQ(::dup2(null, 0), 0);
    ::close(null);
    const std::string input = descriptor(0);

    player::load_engine_library(QCoreApplication::applicationDirPath());
    const player::MpvLibrary *lib = player::mpv();
    ASSERT_NE(lib, nullptr);
    const QString video = testsupport::media_file("clip.mp4");
    const QString sound = testsupport::media_file("tone.wav");
    // With and without a graphics device: the GPU outputs first, or the X11 outputs alone.
    for (const bool device : {true, false}) {
        SCOPED_TRACE(device ? "GPU outputs" : "X11 outputs");
        player::MpvOptionsArgs args;
        args.platform = QStringLiteral("linux");
        args.environ = std::vector<std::pair<QString, QString>>{};
        args.proc_version = QStringLiteral("Linux version 6.1.0");
        args.graphics_device = device;
        player::OptionList options = player::mpv_options(args);
        player::remove_option(options, QStringLiteral("wid"));  // a window of the engine's own
        player::set_option(options, QStringLiteral("ao"), QStringLiteral("null"));
        const player::EngineStart start = player::start_mpv(player::create_engine, options);
        ASSERT_NE(start.handle, nullptr);

        // A video, a sound file (the video output closes), a video again:
        // each video sets the output up anew.
        const QString first = play_to_end(lib, start.handle, video);
        EXPECT_EQ(first, device ? "gpu" : "x11");
        EXPECT_EQ(descriptor(0), input);
        play_to_end(lib, start.handle, sound);
        EXPECT_EQ(play_to_end(lib, start.handle, video), first);
        EXPECT_EQ(descriptor(0), input);
        lib->terminate_destroy(start.handle);
    }
}
