// The window's engine options with a real engine (ao=null): what each setter
// saves, what it writes into the engine and what it shows.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/settings.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Reaches the window's private engine parts.
struct MediaWindowProbe {
    static void remember(MediaWindow &w) { w._remember_position(); }
    static void seek(MediaWindow &w, double s) { w._seek_relative(s); }
    static QString key(const MediaWindow &w, const QString &path) { return w._resume_key(path); }
    static bool has_events(const MediaWindow &w) { return w._events != nullptr; }
};

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

json::Object saved()
{
    return settings::load_settings();
}

const json::Value *saved_value(const char *key)
{
    static json::Object object;
    object = saved();
    return object.find(QString::fromLatin1(key));
}

// A window whose engine makes no sound; `file` (if any) is its playing row.
struct Window {
    MediaWindow w;
    explicit Window(const QString &file = {})
    {
        if (w.player)
            player::set_prop(w.player, "ao", "null");
        if (!file.isEmpty()) {
            w.store.extend({file});
            w.set_current_index(0);
        }
    }
    // Loads the playing row starting at `start` seconds and waits until it plays.
    bool play(double start = 0)
    {
        const player::CallResult load = player::command_named(
            w.player, "loadfile",
            {{"url", *w.current_path()}, {"flags", "replace"}, {"options", QVariantMap{{"start", QString::number(start)}}}});
        if (!load.ok())
            return false;
        return QTest::qWaitFor([&] { return player::get_double(w.player, "time-pos").value.has_value(); }, 15000);
    }
    QString status() const { return w.status_label->text(); }
};

// Each road on which the window remembers the playing file's place, with
// the window's second row to go on to.
struct RememberingRoad {
    const char *road;
    std::function<void(MediaWindow &)> take;
};
const std::vector<RememberingRoad> &remembering_roads()
{
    static const std::vector<RememberingRoad> roads = {
        {"pause", [](MediaWindow &w) { w.play_or_resume(); }},
        {"another file", [](MediaWindow &w) { w.play_index(1); }},
        {"clearing the list", [](MediaWindow &w) { w.clear_playlist(); }},
        {"a session manager's save", [](MediaWindow &w) { w.save_session(); }},
        {"the display going away", [](MediaWindow &w) { w.save_without_display(); }},
        {"closing", [](MediaWindow &w) { w.close(); }},
    };
    return roads;
}

}  // namespace

TEST(WindowEngine, CreatedInsideTheVideoWidgetAndReady)
{
    Window win;
    MediaWindow &w = win.w;
    ASSERT_NE(w.player, nullptr) << win.status().toStdString();
    EXPECT_EQ(win.status(), "Media player engine ready.");
    ASSERT_NE(w.video, nullptr);
    EXPECT_EQ(w.video->objectName(), "videoSurface");
    EXPECT_TRUE(w.video->testAttribute(Qt::WA_NativeWindow));
    EXPECT_EQ(player::get_int(w.player, "options/wid").value, qint64(w.video->winId()));
    EXPECT_TRUE(MediaWindowProbe::has_events(w));

    // The scaler values the engine started with, in their fixed order; the
    // three scalers as texts, the switches as their engine text.
    QStringList names;
    for (const auto &[name, value] : w._scaler_defaults)
        names << name;
    EXPECT_EQ(names, QStringList({"scale", "cscale", "dscale", "correct-downscaling", "sigmoid-upscaling", "deband"}));
    EXPECT_EQ(player::option_value(w._scaler_defaults, "scale"), player::get_text(w.player, "options/scale").value);
    EXPECT_EQ(player::option_value(w._scaler_defaults, "deband"), "no");

    // The starting volume is the saved one while no volume slider exists yet.
    EXPECT_EQ(player::get_double(w.player, "volume").value, double(w.settings.volume));
}

TEST(WindowEngine, EndReasonsArriveThroughTheBridge)
{
    Window win;
    ASSERT_NE(win.w.player, nullptr);
    QSignalSpy ends(win.w._bridge, &Bridge::end_file);
    const auto play = [&](const QString &file) {
        const qsizetype before = ends.size();
        if (!player::command(win.w.player, {"loadfile", file}).ok())
            return QStringLiteral("<refused>");
        if (!QTest::qWaitFor([&] { return ends.size() > before; }, 20000))
            return QStringLiteral("<nothing>");
        return ends.at(before).at(0).toString();
    };
    EXPECT_EQ(play(testsupport::media_file("tone.wav")), "EOF");
    EXPECT_EQ(play(testsupport::media_file("broken.mp4")), "ERROR");

    ASSERT_TRUE(player::command(win.w.player, {"loadfile", testsupport::media_file("long.flac")}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_double(win.w.player, "time-pos").value.has_value(); }, 15000));
    const qsizetype before = ends.size();
    ASSERT_TRUE(player::command(win.w.player, {"stop"}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return ends.size() > before; }, 10000));
    EXPECT_EQ(ends.at(before).at(0).toString(), "STOP");
}

TEST(WindowEngine, AVideoWindowThatGoesAwayDoesNotEndPlayback)
{
    // What the engine's video output sends when its window is destroyed (the
    // display went away): the engine would quit the file, and the place in
    // it with it. A key of the test's own, sent after it, tells when the
    // engine has handled the first.
    Window win(testsupport::media_file("long.flac"));
    MediaWindow &w = win.w;
    ASSERT_NE(w.player, nullptr);
    ASSERT_TRUE(win.play(600));
    ASSERT_TRUE(player::command(w.player, {"keybind", "F24", "set speed 1.5"}).ok());
    ASSERT_TRUE(player::command(w.player, {"keypress", "CLOSE_WIN"}).ok());
    ASSERT_TRUE(player::command(w.player, {"keypress", "F24"}).ok());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return player::get_double(w.player, "speed").value == 1.5 ||
                   !player::get_double(w.player, "time-pos").value;
        },
        15000));
    // Still in the file, near where it was.
    EXPECT_GT(player::get_double(w.player, "time-pos").value.value_or(0), 590);
    EXPECT_EQ(player::get_text(w.player, "path").value, *w.current_path());
    EXPECT_EQ(player::get_flag(w.player, "idle-active").value, false);
}

TEST(WindowEngine, CreationThatFailsLeavesAWindowWithoutEngine)
{
    qputenv("ORVO_VO", "x11:no-such-parameter=1");
    Window win;
    qunsetenv("ORVO_VO");
    MediaWindow &w = win.w;
    EXPECT_EQ(w.player, nullptr);
    EXPECT_TRUE(win.status().startsWith("Media Player Initialization Error: ")) << win.status().toStdString();
    EXPECT_TRUE(win.status().contains("vo=x11:no-such-parameter=1")) << win.status().toStdString();
    // The end-of-file handling is connected all the same.
    w.store.extend({"/music/long.flac"});
    w.set_current_index(0);
    w.settings.resume_long_files = true;
    w._positions.set(w._resume_key("/music/long.flac"), json::Array{1000, 1.0});
    emit w._bridge->end_file("eof");
    QCoreApplication::processEvents();
    EXPECT_TRUE(w._positions.empty());
    EXPECT_FALSE(MediaWindowProbe::has_events(w));
    EXPECT_TRUE(w._scaler_defaults.empty());

    // Setters still save their choice; nothing reaches an engine.
    w.set_gapless(true);
    w.set_show_subtitles(true);
    EXPECT_EQ(saved_value("gapless")->as_bool(), true);
    EXPECT_EQ(saved_value("show_subtitles")->as_bool(), true);
    MediaWindowProbe::seek(w, 5);
    w.close();
}

TEST(WindowEngine, GaplessOnAndOff)
{
    Window win;
    MediaWindow &w = win.w;
    ASSERT_NE(w.player, nullptr);
    w.set_gapless(true);
    EXPECT_TRUE(w.settings.gapless);
    EXPECT_EQ(saved_value("gapless")->as_bool(), true);
    EXPECT_EQ(player::get_text(w.player, "options/gapless-audio").value, "yes");
    EXPECT_EQ(player::get_text(w.player, "options/prefetch-playlist").value, "yes");
    EXPECT_EQ(win.status(), "Gapless playback is on: the next track is read ahead.");

    w.set_gapless(false);
    EXPECT_FALSE(w.settings.gapless);
    EXPECT_EQ(saved_value("gapless")->as_bool(), false);
    EXPECT_EQ(player::get_text(w.player, "options/gapless-audio").value, "weak");
    EXPECT_EQ(player::get_text(w.player, "options/prefetch-playlist").value, "no");
    EXPECT_EQ(win.status(), "Gapless playback is off.");
}

TEST(WindowEngine, SubtitleSettersSaveThenWriteTheEngine)
{
    Window win;
    MediaWindow &w = win.w;
    ASSERT_NE(w.player, nullptr);

    w.set_subtitle_scale(QStringLiteral("1.3"));
    EXPECT_EQ(w.settings.subtitle_scale, 1.3);
    ASSERT_TRUE(saved_value("subtitle_scale")->is_float());
    EXPECT_EQ(saved_value("subtitle_scale")->as_float(), 1.3);
    EXPECT_NEAR(player::get_double(w.player, "options/sub-scale").value.value_or(0), 1.3, 1e-6);
    w.set_subtitle_scale(QStringLiteral("big"));  // not a number: nothing changes
    EXPECT_EQ(w.settings.subtitle_scale, 1.3);
    EXPECT_EQ(saved_value("subtitle_scale")->as_float(), 1.3);
    w.set_subtitle_scale(0.8);
    EXPECT_NEAR(player::get_double(w.player, "options/sub-scale").value.value_or(0), 0.8, 1e-6);

    const QString before = win.status();
    w.set_show_subtitles(false, false);
    EXPECT_FALSE(w.settings.show_subtitles);
    EXPECT_EQ(saved_value("show_subtitles")->as_bool(), false);
    EXPECT_EQ(player::get_flag(w.player, "options/sub-visibility").value, false);
    EXPECT_EQ(win.status(), before);
    w.set_show_subtitles(false);
    EXPECT_EQ(win.status(), "Subtitles are hidden.");

    // Picking a track switches subtitles on, even when the engine has no such track.
    w.pick_subtitle(1);
    EXPECT_TRUE(w.settings.show_subtitles);
    EXPECT_EQ(saved_value("show_subtitles")->as_bool(), true);
    EXPECT_EQ(player::get_flag(w.player, "options/sub-visibility").value, true);
    EXPECT_EQ(win.status(), "Subtitles are shown.");

    w.set_subtitle_background(true);
    EXPECT_TRUE(w.settings.subtitle_background);
    EXPECT_EQ(saved_value("subtitle_background")->as_bool(), true);
    EXPECT_EQ(player::get_text(w.player, "options/sub-back-color").value, "#C0000000");
    w.set_subtitle_background(false);
    EXPECT_EQ(player::get_text(w.player, "options/sub-back-color").value, "#00000000");
    EXPECT_EQ(win.status(), "Subtitles are shown.");  // the size and box setters show nothing
}

TEST(WindowEngine, SavedSubtitleBoxIsAppliedAtCreation)
{
    settings::update_settings({{"subtitle_background", true}, {"subtitle_scale", 1.7}, {"show_subtitles", true}});
    Window win;
    ASSERT_NE(win.w.player, nullptr);
    EXPECT_EQ(player::get_text(win.w.player, "options/sub-back-color").value, "#C0000000");
    EXPECT_NEAR(player::get_double(win.w.player, "options/sub-scale").value.value_or(0), 1.7, 1e-6);
    EXPECT_EQ(player::get_flag(win.w.player, "options/sub-visibility").value, true);
}

TEST(WindowEngine, SavedSoundAndPictureChoicesAreAppliedAtCreation)
{
    // A sound preset under exclusive audio is left out, so no filter is set up.
    settings::update_settings({{"sound_preset", u"bass"}, {"audio_exclusive", true}, {"upscaling", u"sharp"}});
    {
        Window win;
        ASSERT_NE(win.w.player, nullptr);
        EXPECT_TRUE(player::get_node(win.w.player, "af").value.value_or(QVariant()).toList().isEmpty());
        EXPECT_EQ(player::get_text(win.w.player, "options/scale").value, "spline36");
        // "Standard" keeps the engine's own start values, not the level applied after.
        EXPECT_NE(player::option_value(win.w._scaler_defaults, "scale"), "spline36");
    }
    settings::update_settings({{"normalize_volume", true}});
    Window win;
    ASSERT_NE(win.w.player, nullptr);
    EXPECT_EQ(player::get_node(win.w.player, "af").value.value_or(QVariant()).toList().size(), 1);
}

TEST(WindowEngine, LogModeIsSavedAsGivenAndShowsNothing)
{
    Window win;
    const QString before = win.status();
    win.w.set_log_mode("keep");
    EXPECT_EQ(saved_value("log_mode")->as_string(), "keep");
    win.w.set_log_mode("anything");
    EXPECT_EQ(win.w.settings.log_mode, "anything");
    EXPECT_EQ(saved_value("log_mode")->as_string(), "anything");
    EXPECT_EQ(win.status(), before);
}

TEST(WindowResume, LongFileIsRememberedAndRestoredShortFileNever)
{
    const QString long_file = testsupport::media_file("long.flac");
    const QString positions = settings::positions_path();
    {
        Window win(long_file);
        MediaWindow &w = win.w;
        ASSERT_NE(w.player, nullptr);
        // Off: the engine is not asked and no file is written.
        ASSERT_TRUE(win.play(600));
        MediaWindowProbe::remember(w);
        EXPECT_FALSE(QFile::exists(positions));
        EXPECT_TRUE(w._positions.empty());

        w.set_resume_long_files(true);
        EXPECT_EQ(win.status(), "Long files (20 minutes or more) will continue where you stopped.");
        MediaWindowProbe::remember(w);
        const std::optional<qint64> start = logic::resume_start_for(w._positions, w._resume_key(long_file));
        ASSERT_TRUE(start.has_value());
        EXPECT_GE(*start, 599);  // a start lands on the frame at or just before it
        EXPECT_LT(*start, 620);
        EXPECT_TRUE(QFile::exists(positions));
        w.close();  // closing remembers the place once more
    }
    {
        // The next run finds it.
        Window win(long_file);
        EXPECT_EQ(win.w._positions.size(), 1);
        const std::optional<qint64> start = logic::resume_start_for(win.w._positions, win.w._resume_key(long_file));
        ASSERT_TRUE(start.has_value());
        EXPECT_GE(*start, 599);

        // A file that played to its end loses its place.
        emit win.w._bridge->end_file("EOF");
        QCoreApplication::processEvents();
        EXPECT_TRUE(win.w._positions.empty());
        EXPECT_TRUE(settings::load_positions().empty());
    }
    {
        // A short file is never remembered.
        Window win(testsupport::media_file("tone.wav"));
        ASSERT_TRUE(win.play(1));
        MediaWindowProbe::remember(win.w);
        EXPECT_TRUE(win.w._positions.empty());
        EXPECT_TRUE(QFile::exists(positions));  // written all the same
    }
}

TEST(WindowResume, IdleEngineRemovesTheEntryAndStillWrites)
{
    const QString long_file = testsupport::media_file("long.flac");
    settings::update_settings({{"resume_long_files", true}});
    {
        Window win(long_file);
        ASSERT_TRUE(win.play(700));
        MediaWindowProbe::remember(win.w);
        ASSERT_EQ(win.w._positions.size(), 1);
    }
    Window win(long_file);
    ASSERT_EQ(win.w._positions.size(), 1);
    ASSERT_TRUE(QFile::remove(settings::positions_path()));
    MediaWindowProbe::remember(win.w);  // nothing loaded: no position
    EXPECT_TRUE(win.w._positions.empty());
    EXPECT_TRUE(QFile::exists(settings::positions_path()));
    EXPECT_TRUE(settings::load_positions().empty());
}

TEST(WindowResume, AnEngineWithoutAnAnswerLeavesTheStoredPlaceOnEveryRoad)
{
    // The engine holds a file that is still opening (a pipe no one writes
    // into): it is not idle, yet it knows no place in it, as when its video
    // output lost the display. Each road that remembers the place keeps the
    // stored one.
    QTemporaryDir dir;
    const QString opening = dir.filePath("opening.mkv");
    ASSERT_EQ(::mkfifo(QFile::encodeName(opening).constData(), 0600), 0);
    // Held open for writing, so that the engine's open goes through and its
    // reads wait (and can be broken off).
    const int writer = ::open(QFile::encodeName(opening).constData(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const auto closed = qScopeGuard([writer] { ::close(writer); });
    settings::update_settings({{"resume_long_files", true}});
    const json::Array stored{700, 1000.0};
    for (const auto &[road, take] : remembering_roads()) {
        SCOPED_TRACE(road);
        {
            logic::ResumeTable table;
            table.set(player::resume_key(opening, QDir::currentPath()), stored);
            settings::save_positions(table);
        }
        Window win;
        MediaWindow &w = win.w;
        ASSERT_NE(w.player, nullptr);
        w.store.extend({opening, testsupport::media_file("tone.wav")});
        w.play_index(0);
        ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_text(w.player, "path").value == opening; }, 15000));
        ASSERT_EQ(player::get_flag(w.player, "idle-active").value, false);
        ASSERT_FALSE(player::get_double(w.player, "time-pos").value.has_value());
        take(w);
        const logic::ResumeTable kept = settings::load_positions();
        const json::Value *place = kept.find(MediaWindowProbe::key(w, opening));
        EXPECT_TRUE(place && *place == json::Value(stored));
    }
}

TEST(WindowResume, AnEngineThatLetGoOfThePlayingFileLeavesThePlaceThePollLastRead)
{
    // The engine quits the file on its own (as it did when its video output
    // lost the display) and can no longer tell the place: each road that
    // remembers it stores the one the window's poll last read, not the place
    // stored before.
    const QString long_file = testsupport::media_file("long.flac");
    settings::update_settings({{"resume_long_files", true}});
    for (const auto &[road, take] : remembering_roads()) {
        SCOPED_TRACE(road);
        {
            logic::ResumeTable table;
            table.set(player::resume_key(long_file, QDir::currentPath()), json::Array{300, 1000.0});
            settings::save_positions(table);
        }
        Window win;
        MediaWindow &w = win.w;
        ASSERT_NE(w.player, nullptr);
        w.store.extend({long_file, testsupport::media_file("tone.wav")});
        w.play_index(0, false, 700);
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return player::get_double(w.player, "time-pos").value.value_or(0) >= 700; }, 15000));
        w.track_timer->stop();
        w._poll_player_metrics();
        ASSERT_TRUE(player::command(w.player, {"quit"}).ok());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !player::get_double(w.player, "time-pos").value; }, 15000));
        ASSERT_NE(player::get_flag(w.player, "idle-active").value, true);
        take(w);
        const logic::ResumeTable kept = settings::load_positions();
        const json::Value *place = kept.find(MediaWindowProbe::key(w, long_file));
        ASSERT_NE(place, nullptr);
        EXPECT_NEAR(double(place->as_array().at(0).as_int()), 700, 2);  // not the 300 stored before
    }
}

TEST(WindowResume, SwitchingOffForgetsQuietlyForgettingAloneSaysSo)
{
    settings::update_settings({{"resume_long_files", true}});
    Window win(testsupport::media_file("long.flac"));
    MediaWindow &w = win.w;
    ASSERT_TRUE(win.play(300));
    MediaWindowProbe::remember(w);
    ASSERT_TRUE(QFile::exists(settings::positions_path()));

    w.set_resume_long_files(false);
    EXPECT_FALSE(w.settings.resume_long_files);
    EXPECT_EQ(saved_value("resume_long_files")->as_bool(), false);
    EXPECT_TRUE(w._positions.empty());
    EXPECT_FALSE(QFile::exists(settings::positions_path()));
    EXPECT_EQ(win.status(), "ORVO will not remember where you stopped.");

    w.forget_resume_positions();
    EXPECT_EQ(win.status(), "Saved places were forgotten.");
}

TEST(WindowResume, KeysAreAbsoluteAndNormalised)
{
    Window win;
    const QString cwd = QDir::currentPath();
    EXPECT_EQ(MediaWindowProbe::key(win.w, "music/../a.flac"), cwd + "/a.flac");
    EXPECT_EQ(MediaWindowProbe::key(win.w, "/x//y/./z.flac"), "/x/y/z.flac");
}

TEST(WindowSeek, RelativeSeekMarksTheOutputWatchFirst)
{
    Window win(testsupport::media_file("long.flac"));
    MediaWindow &w = win.w;
    int clock_reads = 0;
    w.monotonic = [&] {
        ++clock_reads;
        return 100.0;
    };
    MediaWindowProbe::seek(w, 5);  // current file, but nothing loaded
    EXPECT_EQ(clock_reads, 0);

    ASSERT_TRUE(win.play(600));
    const double before = player::get_double(w.player, "time-pos").value.value_or(0);
    MediaWindowProbe::seek(w, 30);
    EXPECT_EQ(clock_reads, 1);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player::get_double(w.player, "time-pos").value.value_or(0) >= before + 25; }, 10000));
    MediaWindowProbe::seek(w, -60);
    EXPECT_EQ(clock_reads, 2);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return player::get_double(w.player, "time-pos").value.value_or(1e9) < before; }, 10000));

    w.set_current_index(5);  // no current file
    MediaWindowProbe::seek(w, 5);
    EXPECT_EQ(clock_reads, 2);
}

TEST(WindowSeek, TheOutputWatchIsToldBeforeTheSeekIsSent)
{
    Window win(testsupport::media_file("long.flac"));
    MediaWindow &w = win.w;
    ASSERT_TRUE(win.play(600));
    // Paused, the clock moves only by a seek.
    ASSERT_TRUE(player::set_prop(w.player, "pause", true));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(w.player, "pause").value.value_or(false); }, 5000));
    const double before = player::get_double(w.player, "time-pos").value.value_or(0);
    // When the watch reads the clock, no seek may have been sent yet: one sent
    // already would move the position within a second.
    int clock_reads = 0;
    bool moved_at_clock_read = false;
    w.monotonic = [&] {
        ++clock_reads;
        moved_at_clock_read = QTest::qWaitFor(
            [&] { return std::fabs(player::get_double(w.player, "time-pos").value.value_or(before) - before) > 5; },
            1000);
        return 100.0;
    };
    MediaWindowProbe::seek(w, 30);
    EXPECT_EQ(clock_reads, 1);
    EXPECT_FALSE(moved_at_clock_read);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return player::get_double(w.player, "time-pos").value.value_or(0) >= before + 25; }, 10000));
}

TEST(WindowEngine, StartUpLatencyIsLoggedOncePerRun)
{
    QTemporaryDir logs;
    const std::optional<QString> log = logsetup::setup_logging("keep", logs.path());
    ASSERT_TRUE(log.has_value());
    Window win(testsupport::media_file("long.flac"));
    // The clock moving on past a seek's target means playback restarted there.
    const auto playing_past = [&](double target) {
        return QTest::qWaitFor(
            [&] { return player::get_double(win.w.player, "time-pos").value.value_or(0) >= target + 0.3; }, 10000);
    };
    ASSERT_TRUE(win.play(100));
    ASSERT_TRUE(playing_past(100));
    for (int seek = 1; seek <= 3; ++seek) {
        ASSERT_TRUE(player::command(win.w.player, {"seek", QString::number(100 + seek * 100), "absolute"}).ok());
        ASSERT_TRUE(playing_past(100 + seek * 100));
    }
    win.w.close();  // the event thread has handled every event by now
    logsetup::finish_logging("keep", logs.path());
    QFile file(*log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_EQ(text.count("Start-up: playing after "), 1) << text.toStdString();
    EXPECT_TRUE(QRegularExpression("INFO Start-up: playing after \\d+\\.\\d s\\n").match(text).hasMatch())
        << text.toStdString();
}
