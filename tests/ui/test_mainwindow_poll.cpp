// The 250 ms position poll, the time display and seeking with the seek bar,
// with a real engine (ao=null, vo=null) and generated files. The seeks the
// engine runs are read from its own log.
#include "ui/mainwindow.h"

#include "core/logic.h"
#include "core/settings.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <mutex>
#include <stdexcept>

// Reaches the window's private engine parts.
struct MediaWindowProbe {
    static player::EventThread &events(MediaWindow &w) { return *w._events; }
};

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using windowsupport::status;
using windowsupport::window;
using windowsupport::fill;
using windowsupport::ship_builtin_shader;

constexpr int WAIT_MS = 15000;

std::optional<double> clock_of(MediaWindow &w)
{
    return player::get_double(w.player, "time-pos").value;
}

bool plays(MediaWindow &w, const QString &path, double from = 0.0)
{
    return QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = clock_of(w);
            return player::get_text(w.player, "path").value == path && pos && *pos > from;
        },
        WAIT_MS);
}

// Plays `path` from the start and holds it paused at `seconds`; the paused
// clock stands a little before the spot (the sound the engine had buffered).
bool paused_at(MediaWindow &w, const QString &path, double seconds)
{
    w.play_index(w.store.index_of(path));
    if (!plays(w, path))
        return false;
    player::set_property(w.player, "pause", true);
    player::command(w.player, {"seek", QString::number(seconds), "absolute", "exact"});
    return QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = clock_of(w);
            return pos && *pos > seconds - 0.5 && *pos <= seconds;
        },
        WAIT_MS);
}

// Seeks as the engine ran them: (target, precision).
using SeekList = std::vector<std::pair<double, QString>>;

// The seeks the engine runs, read from its log.
class SeekLog
{
public:
    explicit SeekLog(MediaWindow &w)
    {
        MediaWindowProbe::events(w).add_hook(MPV_EVENT_LOG_MESSAGE, [this](const mpv_event &event) {
            const auto *msg = static_cast<const mpv_event_log_message *>(event.data);
            if (!msg || !QString::fromUtf8(msg->text).startsWith("Run command: seek"))
                return;
            static const QRegularExpression args(R"re(target="([^"]*)".*legacy="([^"]*)")re");
            const QRegularExpressionMatch m = args.match(QString::fromUtf8(msg->text));
            const std::lock_guard lock(_mutex);
            _seeks.push_back({m.captured(1).toDouble(), m.captured(2)});
        });
        player::mpv()->request_log_messages(w.player, "debug");
    }
    SeekList take()
    {
        const std::lock_guard lock(_mutex);
        return std::exchange(_seeks, {});
    }
    // What came until `count` seeks had come, and a little longer for any
    // seek too many: the log arrives from the engine's thread.
    SeekList wait_for(std::size_t count, int ms = WAIT_MS)
    {
        SeekList got;
        const auto more = [&] {
            for (auto &seek : take())
                got.push_back(seek);
        };
        const bool all = QTest::qWaitFor(
            [&] {
                more();
                return got.size() >= count;
            },
            ms);
        if (all)
            QTest::qWait(300);
        more();
        return got;
    }

private:
    std::mutex _mutex;
    SeekList _seeks;
};

}  // namespace

TEST(Poll, TimeTextAndSliderInBothModes)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("four-minutes.flac");  // 240.5 s
    fill(*w, {file});
    w->settings.time_display = QStringLiteral("elapsed");
    ASSERT_TRUE(paused_at(*w, file, 65.9)) << clock_of(*w).value_or(-1);
    w->_poll_player_metrics();
    // The whole seconds: 65 s of 240 s, whatever the fraction.
    EXPECT_EQ(w->time_label->text(), "01:05 / 04:00");
    EXPECT_EQ(w->progress_slider->maximum(), 240);
    EXPECT_EQ(w->progress_slider->value(), 65);

    // A click on the time shows what is left, at once, and saves the choice.
    w->toggle_time_display();
    EXPECT_EQ(w->time_label->text(), "-02:55 / 04:00");
    EXPECT_EQ(status(*w), "The time shows what is left of the track.");
    EXPECT_EQ(settings::effective_settings(json::Value(settings::load_settings())).time_display, "remaining");
    EXPECT_FALSE(w->_last_tick_key);
    w->time_label->setText("painted by the next tick");
    w->_poll_player_metrics();
    EXPECT_EQ(w->time_label->text(), "-02:55 / 04:00");
    w->toggle_time_display();
    EXPECT_EQ(w->time_label->text(), "01:05 / 04:00");
    EXPECT_EQ(status(*w), "The time shows how far the track has played.");

    // The same whole second is not painted again.
    w->_poll_player_metrics();
    w->time_label->setText("kept");
    w->_poll_player_metrics();
    EXPECT_EQ(w->time_label->text(), "kept");

    // Nothing loaded: the choice is saved and said, the label stays.
    ASSERT_TRUE(player::command(w->player, {"stop"}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(w->player, "idle-active").value == true; }, WAIT_MS));
    w->toggle_time_display();
    EXPECT_EQ(w->time_label->text(), "kept");
    EXPECT_EQ(status(*w), "The time shows what is left of the track.");
    EXPECT_EQ(settings::effective_settings(json::Value(settings::load_settings())).time_display, "remaining");
    w->toggle_time_display();
}

TEST(Poll, AMissingLengthCountsAsOneSecondAndChaptersWait)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("four-minutes.flac");
    fill(*w, {file});
    // A row is current, but the engine has no file yet: no length.
    w->set_current_index(0);
    w->_poll_player_metrics();
    EXPECT_EQ(w->time_label->text(), "00:00 / 00:01");
    EXPECT_EQ(w->progress_slider->maximum(), 1);
    EXPECT_EQ(w->progress_slider->value(), 0);
    EXPECT_FALSE(w->_chapters_for.has_value()) << "chapters wait for a length above one second";
    // A file that never gets past 0 leaves the error streak alone.
    w->_error_streak = 3;
    w->_last_tick_key.reset();
    w->_poll_player_metrics();
    EXPECT_EQ(w->_error_streak, 3);

    w->play_index(0);
    ASSERT_TRUE(plays(*w, file));
    w->track_timer->stop();
    // The window's own tick may have come while the clock still stood at 0:
    // the streak goes with the next whole second shown, a second in at most.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            w->_poll_player_metrics();
            return w->_error_streak == 0;
        },
        WAIT_MS))
        << "the clock moved past 0, and the streak stayed " << w->_error_streak;
    EXPECT_EQ(w->_chapters_for, std::optional<QString>(file));  // read once its length is known
}

TEST(Poll, MinimisedOrScrubbingTheTickDoesNothing)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");
    fill(*w, {file});
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file, 1.0));
    w->track_timer->stop();

    const auto untouched = [&](const char *why) {
        w->time_label->setText("untouched");
        w->progress_slider->setMaximum(7);
        w->progress_slider->setValue(3);
        w->_last_tick_key.reset();
        w->_error_streak = 2;
        w->_deband_for.reset();
        w->_poll_player_metrics();
        EXPECT_EQ(w->time_label->text(), "untouched") << why;
        EXPECT_EQ(w->progress_slider->maximum(), 7) << why;
        EXPECT_EQ(w->progress_slider->value(), 3) << why;
        EXPECT_EQ(w->_error_streak, 2) << why;
        EXPECT_FALSE(w->_deband_for) << why << ": no per-file decision either";
    };
    w->_is_scrubbing = true;
    untouched("the slider is held");
    w->_is_scrubbing = false;

    w->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isMinimized(); }, WAIT_MS));
    untouched("minimised");
    w->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w->isMinimized(); }, WAIT_MS));
    w->_poll_player_metrics();
    EXPECT_NE(w->time_label->text(), "untouched");
    EXPECT_EQ(w->progress_slider->maximum(), 1300);
    EXPECT_EQ(w->_error_streak, 0);
    EXPECT_EQ(w->_deband_for, file) << "the deband decision is made for this file";
    EXPECT_EQ(w->_format_path, file) << "and the format label's";
    EXPECT_TRUE(w->format_label->text().startsWith("FLAC - ")) << w->format_label->text().toStdString();
}

TEST(Poll, TheTicksDecideTheFormatLabelOncePerFile)
{
    // A cue sheet stands for its album file: the label names the album's format.
    QTemporaryDir dir;
    const QString album = dir.filePath("album.wav");
    ASSERT_TRUE(QFile::copy(media_file("tone.wav"), album));
    const QString sheet = dir.filePath("album.cue");
    {
        QFile cue(sheet);
        ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
        cue.write("FILE \"album.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString video = media_file("clip.mp4");
    fill(*w, {sheet, video});
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_format_path == sheet; }, WAIT_MS));
    EXPECT_EQ(w->format_label->text(), "WAV - 16-bit / 44.1 kHz");
    EXPECT_FALSE(w->format_label->isHidden());
    // Decided: later ticks leave the label alone.
    w->format_label->setText("kept");
    QTest::qWait(600);
    EXPECT_EQ(w->format_label->text(), "kept");

    // The file's own header knows the rate better than the decoder's stream.
    w->play_index(0);
    w->_tag_format = TagFormat{24, 88200};
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_format_path == sheet; }, WAIT_MS));
    EXPECT_EQ(w->format_label->text(), "WAV - 24-bit / 88.2 kHz");

    // A video: hidden at once, whatever its sound.
    w->play_index(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_format_path == video; }, WAIT_MS));
    EXPECT_TRUE(w->format_label->isHidden());
}

TEST(Poll, EachTickFeedsTheDroppedFrameWatchesOfAVideo)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("clip.mp4");  // 2 s, 320x240
    fill(*w, {file});
    w->settings.deband = true;
    w->settings.enhance = QStringLiteral("auto");
    ship_builtin_shader(w->builtin_shader_path());  // sharpening needs it for a watch
    // The video held paused at chosen places and every tick made by the test:
    // the watches see the places the test chose, however slowly the machine plays.
    w->play_index(0);
    w->track_timer->stop();  // before its first tick
    player::set_property(w->player, "pause", true);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return player::get_text(w->player, "path").value == file && clock_of(*w)
                   && player::get_int(w->player, "height").value.value_or(0) > 0;
        },
        WAIT_MS));
    // However far the engine got before the pause, the first tick sees the start.
    player::command(w->player, {"seek", "0", "absolute", "exact"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = clock_of(*w);
            return pos && *pos < 0.1;
        },
        WAIT_MS))
        << clock_of(*w).value_or(-1);
    ASSERT_FALSE(w->_deband_for);

    // The first tick decides for the file and starts both watches.
    w->_poll_player_metrics();
    ASSERT_EQ(w->_deband_for, file);
    ASSERT_EQ(w->_enhance_for, file);
    ASSERT_TRUE(w->_deband_watch);
    ASSERT_TRUE(w->_enhance_watch);
    const double start = w->_deband_watch->start;
    // Within the warm-up a tick feeds them without counting.
    w->_poll_player_metrics();
    EXPECT_FALSE(w->_deband_watch->armed);
    EXPECT_FALSE(w->_enhance_watch->armed);

    // Past the warm-up the next tick makes them count.
    const double later = start + player::DROP_WATCH_WARMUP_S + 0.2;
    player::command(w->player, {"seek", QString::number(later), "absolute", "exact"});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::optional<double> pos = clock_of(*w);
            return pos && *pos >= start + player::DROP_WATCH_WARMUP_S;
        },
        WAIT_MS))
        << clock_of(*w).value_or(-1);
    w->_poll_player_metrics();
    ASSERT_TRUE(w->_deband_watch);
    ASSERT_TRUE(w->_enhance_watch);
    EXPECT_TRUE(w->_deband_watch->armed);
    EXPECT_TRUE(w->_enhance_watch->armed);
}

TEST(Poll, TheStallCheckIsFedOnlyWhileExclusiveAudioIsOnAndAFilePlays)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");
    fill(*w, {file});
    w->platform_name = QStringLiteral("linux");
    // A clock that runs a second for each twentieth of a second the file
    // plays: a watch that is fed judges the output as drifting within four
    // ticks.
    double now = 1000.0;
    w->monotonic = [&now] { return now += 1.0; };
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file, 0.6));
    w->track_timer->stop();
    const auto ticks = [&](int count) {
        for (int i = 0; i < count; ++i) {
            QTest::qWait(50);
            w->_poll_player_metrics();
        }
    };

    ticks(8);
    EXPECT_EQ(w->_audio_fallback_stage, 0) << "Exclusive audio off: never judged";

    w->settings.audio_exclusive = true;
    player::set_property(w->player, "pause", true);
    ticks(8);
    EXPECT_EQ(w->_audio_fallback_stage, 0) << "paused: never judged";
    player::set_property(w->player, "pause", false);

    ticks(8);
    EXPECT_EQ(w->_audio_fallback_stage, 2) << "playing with Exclusive audio on: judged";
    // The step plays the file again from the end-of-file handler, and the
    // poll says which output plays once the clock runs.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->_audio_fallback_replay; }, WAIT_MS));
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_TRUE(plays(*w, file));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return status(*w)
                == "Sound now plays through the normal shared output (for this session). "
                   "Settings > Music > Exclusive audio sets it back.";
        },
        WAIT_MS))
        << status(*w).toStdString();
    w->settings.audio_exclusive = false;
}

TEST(Poll, AnErrorInATickEndsOnlyThatTick)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");
    fill(*w, {file});
    w->platform_name = QStringLiteral("linux");
    w->settings.audio_exclusive = true;
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file, 0.6));
    w->track_timer->stop();
    w->_format_path.reset();
    // The stall check reads the clock; here the clock fails. The error stays
    // inside the tick (debug records are not kept, so only that is seen).
    bool fail = true;
    const auto clock = w->monotonic;
    w->monotonic = [&] {
        if (fail)
            throw std::runtime_error("no clock");
        return clock();
    };
    EXPECT_NO_THROW(w->_poll_player_metrics());
    EXPECT_FALSE(w->_format_path) << "what follows the failed step waits for the next tick";
    fail = false;
    w->_poll_player_metrics();
    EXPECT_EQ(w->_format_path, file);
    w->settings.audio_exclusive = false;
}

TEST(Seeking, TheOwnSeekIsNotTakenForAFaultOfTheSoundOutput)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");  // 1300 s
    fill(*w, {file});
    w->platform_name = QStringLiteral("linux");
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file, 0.6));
    w->track_timer->stop();
    w->settings.audio_exclusive = true;
    double now = 1000.0;
    w->monotonic = [&now] { return now; };
    w->_poll_player_metrics();  // the watch's first sample
    // 1.6 s later by the watch's clock, the file stands 500 s further on: a
    // racing output, unless the program seeked there itself.
    now += 1.58;
    w->slider_user_scrubbed(500.0, true);
    ASSERT_TRUE(plays(*w, file, 499.0));
    now += 0.02;
    w->_poll_player_metrics();
    EXPECT_EQ(w->_audio_fallback_stage, 0);
    w->settings.audio_exclusive = false;
}

TEST(Seeking, ADragGivesKeyframeSeeksAndTheReleaseOneExactSeek)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const QString file = media_file("long.flac");  // 1300 s
    fill(*w, {file});
    w->resize(1200, 700);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    w->play_index(0);
    ASSERT_TRUE(plays(*w, file));
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->progress_slider->maximum() == 1300; }, WAIT_MS));
    w->track_timer->stop();  // the slider's scale stays put under the pointer
    SeekLog seeks(*w);
    ClickSeekSlider *slider = w->progress_slider;
    const int y = slider->height() / 2;
    const auto x_at = [&](double fraction) { return int(fraction * (slider->width() - 1)); };

    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x_at(0.1), y));
    EXPECT_TRUE(w->_is_scrubbing);
    QList<int> moved;
    QObject::connect(slider, &QSlider::sliderMoved, slider, [&moved](int value) { moved << value; });
    for (double fraction : {0.2, 0.3, 0.4})
        QTest::mouseMove(slider, QPoint(x_at(fraction), y));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x_at(0.4), y));
    EXPECT_FALSE(w->_is_scrubbing);
    ASSERT_EQ(moved.size(), 3);

    SeekList expected;
    for (int value : moved)
        expected.emplace_back(value, "keyframes");
    expected.emplace_back(slider->value(), "exact");
    EXPECT_NEAR(slider->value(), 520, 20);
    EXPECT_EQ(seeks.wait_for(expected.size()), expected);
    EXPECT_TRUE(plays(*w, file, 500.0));

    // A plain click: only the exact seek to the spot.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(x_at(0.75), y));
    EXPECT_EQ(seeks.wait_for(1), SeekList({{slider->value(), "exact"}}));

    // Nothing to seek in: no playing row, or an idle engine.
    w->set_current_index(-1);
    w->slider_user_scrubbed(10.0, true);
    w->set_current_index(0);
    ASSERT_TRUE(player::command(w->player, {"stop"}).ok());
    ASSERT_TRUE(QTest::qWaitFor([&] { return player::get_flag(w->player, "idle-active").value == true; }, WAIT_MS));
    w->slider_user_scrubbed(10.0, true);
    EXPECT_TRUE(seeks.wait_for(1, 1000).empty());
}
