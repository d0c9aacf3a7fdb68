// The window's sound and picture setters with a real engine (ao=null,
// vo=null): what they save, what they write into the engine, what they show.
#include "ui/mainwindow.h"

#include "core/json.h"
#include "core/paths.h"
#include "core/settings.h"
#include "engine/player.h"
#include "support/testsupport.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <atomic>
#include <memory>

// Reaches the window's private engine parts.
struct MediaWindowProbe {
    static player::EventThread &events(MediaWindow &w) { return *w._events; }
};

namespace {

using testsupport::UrlCatcher;
using windowsupport::ship_builtin_shader;

// Settings go to a folder of this test run.
QString data_dir()
{
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("ORVO_DATA_DIR", dir.path().toUtf8());
        return paths::init_data_dir().portable;
    }();
    EXPECT_TRUE(set);
    EXPECT_EQ(paths::get_settings_dir(), dir.path());
    return dir.path();
}

json::Value saved(const QString &key)
{
    for (const auto &[name, value] : settings::load_settings()) {
        if (name == key)
            return value;
    }
    return {};
}

QString saved_text(const QString &key)
{
    const json::Value value = saved(key);
    return value.is_string() ? value.as_string() : QStringLiteral("<not a text>");
}

class Options : public ::testing::Test {
protected:
    void SetUp() override
    {
        data_dir();
        window = std::make_unique<MediaWindow>();
        window->platform_name = QStringLiteral("linux");
        lib = player::mpv();
        ASSERT_NE(lib, nullptr);
        // The window's own engine, kept silent and without a picture output.
        ASSERT_NE(window->player, nullptr) << status().toStdString();
        ASSERT_TRUE(player::set_prop(window->player, "ao", "null"));
        ASSERT_TRUE(player::set_prop(window->player, "vo", "null"));
        // The two-second test files stay loaded however slowly a test runs.
        ASSERT_TRUE(player::set_prop(window->player, "loop-file", "inf"));
    }
    void TearDown() override { window.reset(); }

    mpv_handle *engine() const { return window->player; }
    QString option(const QString &name) const
    {
        return player::get_text(engine(), QStringLiteral("options/") + name).value.value_or("<none>");
    }
    QVariant node(const QString &name) const { return player::get_node(engine(), name).value.value_or(QVariant()); }
    QString status() const { return window->status_label->text(); }

    // Puts files into the playlist and plays row `row` until it runs.
    void play(const QStringList &files, int row)
    {
        window->store.clear();
        window->store.extend(files);
        window->set_current_index(row);
        ASSERT_TRUE(player::command(engine(), {"loadfile", files.at(row)}).ok());
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 10000) {
            const std::optional<double> pos = player::get_double(engine(), "time-pos").value;
            const std::optional<qint64> height = player::get_int(engine(), "height").value;
            const bool video = !files.at(row).endsWith(".wav");
            if (pos && *pos > 0.0 && (!video || height))
                return;
            QTest::qWait(20);
        }
        FAIL() << "did not start " << files.at(row).toStdString();
    }

    // The engine plays `file` again after a fallback step: the replay marker
    // was taken and the file runs.
    bool replayed(const QString &file)
    {
        return QTest::qWaitFor(
            [&] {
                return !window->_audio_fallback_replay
                    && player::get_text(engine(), "path").value.value_or(QString()) == file
                    && player::get_double(engine(), "time-pos").value.value_or(0.0) > 0.0;
            },
            10000);
    }

    // `file` stays loaded and its clock runs on for a while.
    bool plays_on(const QString &file)
    {
        const double start = player::get_double(engine(), "time-pos").value.value_or(-1.0);
        return start >= 0.0 && QTest::qWaitFor([&] {
            return player::get_text(engine(), "path").value.value_or(QString()) == file
                && !player::get_flag(engine(), "idle-active").value.value_or(true)
                && player::get_double(engine(), "time-pos").value.value_or(start) > start + 0.3;
        }, 10000);
    }

    std::unique_ptr<MediaWindow> window;
    const player::MpvLibrary *lib = nullptr;
};

}  // namespace

// ---- sound filters, volume boost, ReplayGain ----

TEST_F(Options, SoundPresetAndNormaliserReachTheEngine)
{
    window->set_normalize_volume(true);
    EXPECT_EQ(status(), "Loud and quiet parts are evened out.");
    EXPECT_EQ(node("af").toList().size(), 1);
    window->set_sound_preset("night");
    EXPECT_EQ(status(), "Sound preset is on.");
    EXPECT_EQ(node("af").toList().size(), 2);
    EXPECT_EQ(saved_text("sound_preset"), "night");

    window->settings.audio_exclusive = true;
    window->set_sound_preset("bass");
    EXPECT_EQ(status(), "Sound preset saved; it works when Exclusive audio (bit-perfect) is off.");
    EXPECT_EQ(node("af").toList().size(), 1);  // the normaliser alone
    window->settings.audio_exclusive = false;

    window->set_sound_preset("disco");
    EXPECT_EQ(window->settings.sound_preset, "off");
    EXPECT_EQ(saved_text("sound_preset"), "off");
    EXPECT_EQ(status(), "Sound preset: off (sound as it is).");
    window->set_normalize_volume(false);
    EXPECT_EQ(status(), "Volume normaliser is off.");
    EXPECT_TRUE(node("af").toList().isEmpty());
    EXPECT_EQ(saved("normalize_volume"), json::Value(false));
}

TEST_F(Options, WithoutAnEngineTheChoiceIsStillSaved)
{
    window->_end_player();
    window->set_sound_preset("voice");
    EXPECT_EQ(status(), "The sound preset could not be started (details in orvo.log).");
    EXPECT_EQ(saved_text("sound_preset"), "voice");
    window->set_normalize_volume(true);
    EXPECT_EQ(status(), "The volume normaliser could not be started (details in orvo.log).");
    window->set_volume_boost(true);
    EXPECT_EQ(saved("volume_boost"), json::Value(true));
    EXPECT_EQ(window->set_replaygain("album"), std::nullopt);
    EXPECT_EQ(window->_update_deband(), std::nullopt);
    EXPECT_EQ(window->exclusive_device_choices().size(), 0u);
    window->set_sound_preset("off");
    window->set_normalize_volume(false);
    window->set_volume_boost(false);
}

TEST_F(Options, VolumeBoostMovesTheCeilingAndTheSlider)
{
    window->set_volume_boost(true);
    QSlider &slider = *window->volume_slider;
    slider.setValue(140);
    EXPECT_EQ(player::get_double(engine(), "volume").value, 140.0);
    window->set_volume_boost(false);
    EXPECT_EQ(option("volume-max"), "100.000000");
    EXPECT_EQ(slider.maximum(), 100);
    EXPECT_EQ(slider.value(), 100);
    // The lower volume reaches the engine through the slider's change handler.
    EXPECT_EQ(player::get_double(engine(), "volume").value, 100.0);
    EXPECT_EQ(status(), "Volume goes up to 100%.");
    window->set_volume_boost(true);
    EXPECT_EQ(option("volume-max"), "150.000000");
    EXPECT_EQ(slider.maximum(), 150);
    EXPECT_EQ(status(), "Volume can now go up to 150%.");
    window->set_volume_boost(false);
}

TEST_F(Options, ReplayGainFollowsTheRowAndItsNeighbours)
{
    const QString wav = testsupport::media_file("tone.wav");
    const QString folder = QFileInfo(wav).absolutePath();
    window->store.extend({folder + "/a.flac", wav, "/elsewhere/c.flac"});
    window->set_current_index(1);
    window->shuffle_enabled = false;
    EXPECT_EQ(window->set_replaygain("auto"), "album");  // the row before shares the folder
    EXPECT_EQ(option("replaygain"), "album");
    EXPECT_EQ(status(), "ReplayGain is automatic: album volume for an album in order, track volume otherwise.");
    EXPECT_EQ(window->_apply_replaygain("/elsewhere/c.flac"), "track");  // not the current row
    // A path that is not the current row's has no neighbours, even where its
    // own row has one in its folder.
    window->set_current_index(2);
    EXPECT_EQ(window->_apply_replaygain(wav), "track");
    // Nor do the current row's neighbours count for another path of their folder.
    EXPECT_EQ(window->_apply_replaygain(folder + "/a.flac"), "track");
    window->set_current_index(-1);
    EXPECT_EQ(window->_apply_replaygain(wav), "track");
    window->set_current_index(1);
    window->shuffle_enabled = true;
    EXPECT_EQ(window->_apply_replaygain(wav), "track");
    window->settings.audio_exclusive = true;
    EXPECT_EQ(window->_apply_replaygain(wav), "no");
    EXPECT_EQ(option("replaygain"), "no");
    EXPECT_EQ(window->set_replaygain("album"), "album");
    window->settings.audio_exclusive = false;
    EXPECT_EQ(window->set_replaygain("loud"), "no");
    EXPECT_EQ(saved_text("replaygain"), "off");
    EXPECT_EQ(status(), "ReplayGain is off.");
    window->set_current_index(7);
    EXPECT_EQ(window->set_replaygain("track"), std::nullopt);
    EXPECT_EQ(option("replaygain"), "no");  // nothing current: nothing sent
    window->set_replaygain("off");
}

// ---- upscaling and deband ----

TEST_F(Options, UpscalingLevelsAndTheStandardValues)
{
    ASSERT_FALSE(window->_scaler_defaults.empty());
    const QString standard_scale = *player::option_value(window->_scaler_defaults, "scale");
    window->set_upscaling("high");
    EXPECT_EQ(option("scale"), "ewa_lanczossharp");
    EXPECT_EQ(option("correct-downscaling"), "yes");
    EXPECT_EQ(option("deband"), "yes");
    window->set_upscaling("sharp");
    EXPECT_EQ(option("scale"), "spline36");
    EXPECT_EQ(option("dscale"), "mitchell");
    EXPECT_EQ(option("correct-downscaling"), "yes");  // kept from "high"
    window->set_upscaling("ultra");
    EXPECT_EQ(window->settings.upscaling, "standard");
    EXPECT_EQ(saved_text("upscaling"), "standard");
    for (const auto &[name, value] : window->_scaler_defaults)
        EXPECT_EQ(option(name), value) << name.toStdString();
    EXPECT_EQ(option("scale"), standard_scale);

    window->_scaler_defaults.clear();  // the engine gave no start values
    window->set_upscaling("sharp");
    window->set_upscaling("standard");
    EXPECT_EQ(option("scale"), "spline36");
}

TEST_F(Options, DebandIsDecidedPerFileAndTurnsItselfOff)
{
    const QString clip = testsupport::media_file("clip.mp4");
    const QString wav = testsupport::media_file("tone.wav");
    play({clip, wav}, 0);
    EXPECT_EQ(window->set_deband(true), true);
    EXPECT_EQ(status(), "Deband is on (turns itself off for a video when frames drop).");
    EXPECT_EQ(option("deband"), "yes");
    EXPECT_EQ(window->_deband_for, clip);
    ASSERT_TRUE(window->_deband_watch.has_value());
    EXPECT_FALSE(window->_deband_watch->armed);

    // Counts that ended with 2 and then 40 dropped frames over 6 s (paused,
    // so that the position the watch reads is the one it was made with):
    // only the second turns deband off.
    ASSERT_TRUE(player::set_prop(engine(), "pause", true));
    const double pos = player::get_double(engine(), "time-pos").value.value_or(0.0);
    const qint64 drops = player::get_int(engine(), "frame-drop-count").value.value_or(0);
    window->_deband_watch = player::DropWatch{pos - 6.0, drops - 2, true};
    window->_check_deband_speed();
    EXPECT_FALSE(window->_deband_blocked);
    EXPECT_EQ(option("deband"), "yes");
    window->_deband_watch = player::DropWatch{pos - 6.0, drops - 40, true};
    window->_check_deband_speed();
    EXPECT_FALSE(window->_deband_watch.has_value());
    EXPECT_TRUE(window->_deband_blocked);
    EXPECT_EQ(option("deband"), "no");
    EXPECT_EQ(status(), "Deband turned off for this video: the graphics card could not keep up (40 frames dropped).");
    ASSERT_TRUE(player::set_prop(engine(), "pause", false));
    // A change of level keeps the block; "high" always debands.
    window->set_upscaling("sharp");
    EXPECT_EQ(window->_update_deband(), false);
    window->set_upscaling("high");
    EXPECT_EQ(window->_update_deband(), true);
    EXPECT_FALSE(window->_deband_watch.has_value());
    EXPECT_EQ(window->set_deband(false), true);
    EXPECT_EQ(status(), "Deband is always on with \"High quality\" upscaling.");
    window->set_upscaling("standard");

    // set_deband clears the block; an audio file gets no watch.
    EXPECT_EQ(window->set_deband(true), true);
    EXPECT_FALSE(window->_deband_blocked);
    EXPECT_TRUE(window->_deband_watch.has_value());
    play({clip, wav}, 1);
    window->_deband_for.reset();
    EXPECT_EQ(window->_update_deband(), true);
    EXPECT_FALSE(window->_deband_watch.has_value());
    EXPECT_EQ(window->set_deband(false), false);
    EXPECT_EQ(status(), "Deband is off.");
    EXPECT_EQ(option("deband"), "no");
}

// ---- sharpening ----

TEST_F(Options, SharpeningDecidesOncePerVideoAndPauses)
{
    ship_builtin_shader(window->builtin_shader_path());
    const QString clip = testsupport::media_file("clip.mp4");
    const QString wav = testsupport::media_file("tone.wav");
    play({clip, wav}, 0);
    const QStringList builtin{window->builtin_shader_path()};
    EXPECT_EQ(window->set_enhance("auto"), builtin);
    EXPECT_EQ(node("glsl-shaders").toStringList(), builtin);
    EXPECT_EQ(status(), "Picture sharpening is on for this 240p video (built-in sharpening filter). E turns it off.");
    EXPECT_EQ(window->_enhance_for, clip);
    ASSERT_TRUE(window->_enhance_watch.has_value());

    // The same list again sends nothing to the engine.
    ASSERT_TRUE(player::command(engine(), {"change-list", "glsl-shaders", "clr", ""}).ok());
    window->_set_shaders(builtin);
    EXPECT_TRUE(node("glsl-shaders").toStringList().isEmpty());
    window->_shaders_loaded.clear();
    window->_set_shaders(builtin);
    EXPECT_EQ(node("glsl-shaders").toStringList(), builtin);

    // E pauses and resumes.
    EXPECT_EQ(window->toggle_enhance(), QStringList());
    EXPECT_EQ(status(), "Picture sharpening is off for now. Press E to turn it on again.");
    EXPECT_TRUE(node("glsl-shaders").toStringList().isEmpty());
    EXPECT_EQ(window->toggle_enhance(), builtin);
    EXPECT_EQ(node("glsl-shaders").toStringList(), builtin);

    // Too many dropped frames block it until E.
    ASSERT_TRUE(player::set_prop(engine(), "pause", true));
    const double pos = player::get_double(engine(), "time-pos").value.value_or(0.0);
    const qint64 drops = player::get_int(engine(), "frame-drop-count").value.value_or(0);
    window->_enhance_watch = player::DropWatch{pos - 6.5, drops - 25, true};
    window->_check_enhance_speed();
    EXPECT_TRUE(window->_enhance_blocked);
    EXPECT_TRUE(node("glsl-shaders").toStringList().isEmpty());
    EXPECT_EQ(status(),
              "Picture sharpening turned off: the graphics card could not keep up (25 frames dropped). Press E to try "
              "again.");
    ASSERT_TRUE(player::set_prop(engine(), "pause", false));
    window->_enhance_for.reset();
    EXPECT_EQ(window->_update_enhance(), QStringList());  // later videos: off, without a word
    EXPECT_EQ(window->toggle_enhance(), builtin);
    EXPECT_FALSE(window->_enhance_blocked);
    EXPECT_FALSE(window->_enhance_paused);

    // An audio file leaves the list alone.
    play({clip, wav}, 1);
    EXPECT_EQ(window->_update_enhance(true), QStringList());
    EXPECT_EQ(node("glsl-shaders").toStringList(), builtin);
    EXPECT_EQ(window->_enhance_for, clip);

    window->settings.enhance = QStringLiteral("off");
    EXPECT_EQ(window->toggle_enhance(), std::nullopt);
    EXPECT_EQ(status(), "Picture sharpening is off in Settings (Playback > Picture sharpening).");
    EXPECT_EQ(window->set_enhance("off"), QStringList());
    EXPECT_EQ(status(), "Picture sharpening is off.");
    EXPECT_TRUE(node("glsl-shaders").toStringList().isEmpty());
    EXPECT_EQ(saved_text("enhance"), "off");
}

TEST_F(Options, OwnShadersFromTheShadersFolder)
{
    const QString folder = window->user_shader_folder();
    QDir(folder).removeRecursively();
    const QString clip = testsupport::media_file("clip.mp4");
    play({clip}, 0);
    EXPECT_EQ(window->set_enhance("own"), QStringList());
    EXPECT_EQ(status(), "No shader files (.glsl) in the shaders folder yet; nothing was loaded.");
    EXPECT_FALSE(window->_enhance_watch.has_value());

    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char *name : {"c.glsl", "a.hook", "B.glsl"}) {
        QFile file(folder + "/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    const std::optional<QStringList> shaders = window->set_enhance("own");
    ASSERT_TRUE(shaders.has_value());
    EXPECT_EQ(*shaders, (QStringList{folder + "/a.hook", folder + "/B.glsl", folder + "/c.glsl"}));
    EXPECT_EQ(node("glsl-shaders").toStringList(), *shaders);
    EXPECT_EQ(status(), "Picture sharpening is on for this 240p video (3 shader file(s) of your own). E turns it off.");
    window->set_enhance("bogus");
    EXPECT_EQ(window->settings.enhance, "auto");
    EXPECT_EQ(saved_text("enhance"), "auto");
    QDir(folder).removeRecursively();

    // The settings window's button: the folder is made and handed to the desktop.
    UrlCatcher desktop;
    QDesktopServices::setUrlHandler("file", &desktop, "open");
    EXPECT_TRUE(window->open_user_shader_folder());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(desktop.opened, QList<QUrl>{QUrl::fromLocalFile(folder)});
    EXPECT_TRUE(window->open_user_shader_folder());  // an existing folder is no error
    ASSERT_TRUE(QDir(folder).removeRecursively());
    {
        QFile blocker(folder);  // a file where the folder should go
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    EXPECT_FALSE(window->open_user_shader_folder());
    EXPECT_EQ(status(), "The shaders folder cannot be created here (the ORVO folder is read-only).");
    EXPECT_EQ(desktop.opened.size(), 2);
    QDesktopServices::unsetUrlHandler("file");
    QFile::remove(folder);
}

TEST_F(Options, NoHeightYetMeansUndecided)
{
    window->store.extend({testsupport::media_file("clip.mp4")});
    window->set_current_index(0);  // nothing loaded in the engine
    window->status_label->clear();
    EXPECT_EQ(window->set_enhance("auto"), std::nullopt);
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(window->_enhance_for.has_value());
    EXPECT_EQ(window->toggle_enhance(), QStringList());  // paused
    EXPECT_EQ(window->toggle_enhance(), std::nullopt);
    EXPECT_EQ(status(), "Picture sharpening is on again (for low-quality videos).");
}

// ---- exclusive audio and the fallback ----

TEST_F(Options, ExclusiveAudioWritesTheOptionSetAndReopensTheOutput)
{
    play({testsupport::media_file("tone.wav")}, 0);
    // The window's event thread shows the engine's log: the output opens again.
    auto reopened = std::make_shared<std::atomic<bool>>(false);
    MediaWindowProbe::events(*window).add_hook(MPV_EVENT_LOG_MESSAGE, [reopened](const mpv_event &event) {
        const auto *msg = static_cast<const mpv_event_log_message *>(event.data);
        if (msg && QString::fromUtf8(msg->text).contains("Trying audio driver"))
            *reopened = true;
    });
    lib->request_log_messages(engine(), "v");
    window->set_audio_exclusive(true);
    EXPECT_EQ(status(), "Exclusive audio is on: other programs are silent while ORVO plays.");
    EXPECT_EQ(option("audio-exclusive"), "yes");
    EXPECT_EQ(option("audio-device"), "auto");
    EXPECT_EQ(saved("audio_exclusive"), json::Value(true));
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopened->load(); }, 5000));

    window->set_exclusive_device("alsa/hdmi:CARD=HDMI,DEV=0");
    EXPECT_EQ(option("audio-exclusive"), "no");
    EXPECT_EQ(option("audio-device"), "alsa/hdmi:CARD=HDMI,DEV=0");
    EXPECT_EQ(option("audio-format"), "s32");
    window->set_exclusive_device("pulse");  // not a direct device: PipeWire exclusive
    EXPECT_EQ(window->settings.audio_exclusive_device, "");
    EXPECT_EQ(option("audio-exclusive"), "yes");
    EXPECT_EQ(option("audio-format"), "s32");  // stays until the next start

    window->set_audio_exclusive(false);
    EXPECT_EQ(status(), "Exclusive audio is off.");
    EXPECT_EQ(option("audio-exclusive"), "no");
    window->set_exclusive_device("alsa/hw:CARD=PCH,DEV=0");  // saved only
    EXPECT_EQ(saved_text("audio_exclusive_device"), "alsa/hw:CARD=PCH,DEV=0");
    EXPECT_EQ(option("audio-device"), "auto");
    window->set_exclusive_device("");
}

TEST_F(Options, FallbackLadderStepsDownAndPlaysOnWithoutSoundAtTheEnd)
{
    const QString wav = testsupport::media_file("tone.wav");
    play({wav}, 0);
    window->settings.audio_exclusive = true;
    window->settings.audio_exclusive_device = QStringLiteral("alsa/hw:CARD=PCH,DEV=0");

    window->_mpv_log("error", "ao/alsa", "no sound here");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->_audio_fallback_stage, 0);

    window->_mpv_log("error", "ao", "Could not open/initialize audio device -> no sound.");
    QCoreApplication::processEvents();
    EXPECT_EQ(window->_audio_fallback_stage, 1);
    EXPECT_TRUE(window->_exclusive_fallback);
    EXPECT_EQ(option("audio-exclusive"), "yes");
    EXPECT_EQ(option("audio-device"), "auto");
    EXPECT_EQ(window->_audio_fallback_replay, wav);
    // The end of the stopped file starts the same row again.
    EXPECT_TRUE(replayed(wav));
    window->_audio_fallback_replay = QStringLiteral("/not/the/current/row.wav");
    EXPECT_FALSE(window->_take_audio_fallback_replay());
    EXPECT_FALSE(window->_audio_fallback_replay.has_value());  // taken all the same

    window->_confirm_audio_fallback(0.5);
    EXPECT_TRUE(window->_audio_fallback_confirm);
    window->_confirm_audio_fallback(0.75);
    EXPECT_FALSE(window->_audio_fallback_confirm);
    // The silent test output is no sound server: the label names none.
    EXPECT_EQ(status(), "Sound now plays through the normal output (for this session). "
                        "Settings > Music > Exclusive audio sets it back.");

    window->_check_exclusive_output();
    EXPECT_EQ(window->_audio_fallback_stage, 2);
    EXPECT_EQ(option("audio-exclusive"), "no");
    EXPECT_EQ(window->_audio_fallback_label, "the normal shared output");
    EXPECT_TRUE(replayed(wav));

    // Nothing left to try: no replay and no stop; the file plays on.
    window->_check_exclusive_output();
    EXPECT_EQ(window->_audio_fallback_stage, 2);
    EXPECT_FALSE(window->_audio_fallback_replay.has_value());
    EXPECT_FALSE(window->_audio_fallback_confirm);
    EXPECT_EQ(status(), "No sound output works right now, so ORVO plays on without sound.");
    EXPECT_TRUE(plays_on(wav));

    // A change of the setting ends the fallback.
    window->set_exclusive_device("");
    EXPECT_EQ(window->_audio_fallback_stage, 0);
    EXPECT_FALSE(window->_exclusive_fallback);
    window->set_audio_exclusive(false);

    window->platform_name = QStringLiteral("win32");
    window->_check_exclusive_output();
    EXPECT_EQ(window->_audio_fallback_stage, 0);
}

// An output that cannot open, as on a computer without a sound device: the
// engine logs "Could not open/initialize audio device -> no sound." and a
// video goes on without sound. A PCM file output into a folder that does not
// exist fails that way on every machine.
class FailingOutput : public Options
{
protected:
    void SetUp() override
    {
        Options::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_TRUE(folder.isValid());
        ASSERT_TRUE(player::set_prop(engine(), "ao", "pcm"));
        ASSERT_TRUE(player::set_prop(engine(), "ao-pcm-file", folder.filePath("missing/out.wav")));
        MediaWindowProbe::events(*window).add_hook(MPV_EVENT_LOG_MESSAGE, [failures = failures](const mpv_event &event) {
            const auto *msg = static_cast<const mpv_event_log_message *>(event.data);
            if (msg && QString::fromUtf8(msg->text).contains("audio device -> no sound"))
                ++*failures;
        });
    }

    // Plays the video with sound and waits until the output failed `count` times.
    bool play_failing(int count)
    {
        clip = testsupport::media_file("clip.mp4");
        window->store.clear();
        window->store.extend({clip});
        window->set_current_index(0);
        return player::command(engine(), {"loadfile", clip}).ok()
            && QTest::qWaitFor([&] { return failures->load() >= count; }, 15000);
    }

    QTemporaryDir folder;
    std::shared_ptr<std::atomic<int>> failures = std::make_shared<std::atomic<int>>(0);
    QString clip;
};

TEST_F(FailingOutput, WithExclusiveAudioOffTheFilePlaysOnAsChosen)
{
    // A direct device remembered from an earlier time with Exclusive audio on.
    window->settings.audio_exclusive = false;
    window->settings.audio_exclusive_device = QStringLiteral("alsa/hw:CARD=PCH,DEV=0");
    ASSERT_TRUE(play_failing(1));
    EXPECT_TRUE(plays_on(clip));  // the failure reached the window meanwhile
    EXPECT_EQ(window->_audio_fallback_stage, 0);
    EXPECT_FALSE(window->_audio_fallback_replay.has_value());
    EXPECT_FALSE(window->_audio_fallback_confirm);
    EXPECT_EQ(option("audio-exclusive"), "no");  // never against the user's setting
    EXPECT_EQ(option("audio-device"), "auto");
    EXPECT_EQ(failures->load(), 1) << "the file was not played again";
}

TEST_F(FailingOutput, WithExclusiveAudioOnTheLadderEndsInPlayingOnWithoutSound)
{
    window->settings.audio_exclusive = true;
    window->settings.audio_exclusive_device = QStringLiteral("alsa/hw:CARD=PCH,DEV=0");
    // The direct device, PipeWire exclusive, the shared output: three tries.
    ASSERT_TRUE(play_failing(3));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return status() == "No sound output works right now, so ORVO plays on without sound."; }, 10000))
        << status().toStdString();
    EXPECT_EQ(window->_audio_fallback_stage, 2);
    EXPECT_EQ(option("audio-exclusive"), "no");
    EXPECT_FALSE(window->_audio_fallback_replay.has_value());
    EXPECT_TRUE(plays_on(clip));
    EXPECT_EQ(failures->load(), 3) << "no further replay";
}

TEST_F(Options, StallCheckFeedsTheWatchOnlyWhileItShould)
{
    const QString wav = testsupport::media_file("tone.wav");
    play({wav}, 0);
    double clock = 1000.0;
    window->monotonic = [&] { return clock; };
    const auto ticks = [&](int count, double position) {
        for (int i = 0; i < count; ++i) {
            window->_check_stall(position);
            clock += 0.25;
        }
    };
    ticks(40, 10.0);  // exclusive audio off: never judged
    EXPECT_EQ(window->_audio_fallback_stage, 0);

    window->settings.audio_exclusive = true;
    ASSERT_TRUE(player::set_prop(engine(), "pause", true));
    ticks(40, 10.0);  // paused: never judged
    EXPECT_EQ(window->_audio_fallback_stage, 0);
    ASSERT_TRUE(player::set_prop(engine(), "pause", false));

    ticks(17, 10.0);  // a clock that stands for 4 s
    EXPECT_EQ(window->_audio_fallback_stage, 2);
    EXPECT_EQ(window->_audio_fallback_replay, wav);
    window->_take_audio_fallback_replay();

    // The start that never comes.
    window->set_audio_exclusive(true);
    play({wav}, 0);
    ticks(60, 0.0);
    EXPECT_EQ(window->_audio_fallback_stage, 0);
    ticks(2, 0.0);
    EXPECT_EQ(window->_audio_fallback_stage, 2);
    window->set_audio_exclusive(false);
}

TEST_F(Options, ADeviceThatCannotOpenStepsDownThroughTheEngineLog)
{
    window->settings.audio_exclusive = true;
    window->settings.audio_exclusive_device = QStringLiteral("alsa/hw:CARD=NoSuchCard");
    // The window hooked the engine's log when it made the engine.
    // No sound card here: the direct device cannot open.
    lib->set_property_string(engine(), "options/ao", "alsa");
    lib->set_property_string(engine(), "options/audio-device", "alsa/hw:CARD=NoSuchCard");
    window->store.extend({testsupport::media_file("tone.wav")});
    window->set_current_index(0);
    ASSERT_TRUE(player::command(engine(), {"loadfile", testsupport::media_file("tone.wav")}).ok());
    QElapsedTimer timer;
    timer.start();
    while (window->_audio_fallback_stage == 0 && timer.elapsed() < 10000)
        QTest::qWait(20);
    EXPECT_GE(window->_audio_fallback_stage, 1);
    EXPECT_TRUE(window->_audio_fallback_confirm || window->_audio_fallback_stage == 2);
}

TEST_F(Options, DirectDeviceChoicesComeFromTheEngine)
{
    for (const player::DirectDevice &device : window->exclusive_device_choices())
        EXPECT_TRUE(device.name.startsWith("alsa/"));
    window->platform_name = QStringLiteral("win32");
    window->settings.audio_exclusive = true;
    window->_check_stall(10.0);
    EXPECT_FALSE(window->_start_stuck_since.has_value());
    window->set_audio_exclusive(false);
    EXPECT_EQ(option("audio-exclusive"), "no");
}
