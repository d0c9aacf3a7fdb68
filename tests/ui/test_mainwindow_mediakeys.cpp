// The window's media keys and its system media controls without a session
// bus: one press arriving by two roads acts once, the start of the controls
// and its notes, switching them from the settings, the Windows controls
// (over the stand-in Windows Runtime) driving a real engine, the volume and
// position the desktop reads, and the desktop entry refused to a program that
// is not ORVO.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/settings.h"
#include "platform/fake_winrt.h"
#include "platform/mpris.h"
#include "platform/smtc.h"
#include "support/testsupport.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <limits>
#include <memory>
#include <thread>

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using fakewinrt::world;
using testsupport::media_file;
using windowsupport::fill;
using windowsupport::object_of;
using windowsupport::plays;

constexpr int WAIT_MS = 15000;

const QString NOT_AVAILABLE =
    "Not available on this PC: media keys work while ORVO is the active window (details in orvo.log).";
const QString OFF = "Off: media keys work while ORVO is the active window.";
const QString SWITCHED_OFF =
    "Switched off because they did not start correctly last time. You can try switching them on again.";
const QString ON_WINDOWS = "On: media keys and the Windows volume pop-up control ORVO.";

// A window with a silent engine, no picture output and these saved settings.
std::unique_ptr<MediaWindow> window(const std::vector<json::Member> &saved = {})
{
    settings::save_settings(object_of(saved));
    return windowsupport::window();
}

// The start 400 ms after construction has run: it always leaves a note.
bool started(const MediaWindow &w)
{
    return QTest::qWaitFor([&] { return !w._media_controls_note.isEmpty(); }, WAIT_MS);
}

std::optional<bool> paused(MediaWindow &w)
{
    return player::get_flag(w.player, "pause").value;
}

std::optional<bool> saved_media_controls()
{
    const json::Object saved = settings::load_settings();
    const json::Value *value = saved.find(u"media_controls");
    if (!value || !value->is_bool())
        return std::nullopt;
    return value->as_bool();
}

QString read_all(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Keeps the log in a folder of the test's own while it lives.
class KeptLog {
public:
    KeptLog() { logsetup::setup_logging(QStringLiteral("keep"), _dir.path()); }
    ~KeptLog() { logsetup::setup_logging(QStringLiteral("off"), _dir.path()); }
    QString text() const { return read_all(QDir(_dir.path()).filePath(logsetup::LOG_NAME)); }

private:
    QTemporaryDir _dir;
};

// The window's side of the interface, recorded.
class RecordingControls : public MediaControls {
public:
    using MediaControls::MediaControls;
    bool start(quintptr) override { return true; }
    void stop() override { calls << "stop"; }
    void set_status(const QString &state) override { calls << "status " + state; }
    void set_track(const media_controls::Track &track) override
    {
        calls << QStringLiteral("track %1%2").arg(track.title, track.video ? " (video)" : "");
    }
    void clear_track() override { calls << "clear"; }
    bool active() const override { return true; }
    QStringList calls;
};

// Presses a button of the Windows controls from a thread of "Windows".
void press_windows_button(std::int32_t button)
{
    fakewinrt::Object *args = world().make(fakewinrt::Kind::Args);
    args->button = button;
    std::thread([args] { (void)fakewinrt::press(world().handler, args); }).join();
}

bool called(const std::vector<std::string> &calls, const std::string &call)
{
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

}  // namespace

// ---- One press, two roads -------------------------------------------------------

TEST(MediaKeys, EachCommandActsOnceWhateverRoadItTakes)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    // Long files, so no track ends on its own while the steps run.
    QTemporaryDir dir;
    const QStringList files = {dir.filePath("one.flac"), dir.filePath("two.flac"), dir.filePath("three.flac")};
    for (const QString &file : files)
        ASSERT_TRUE(QFile::copy(media_file("long.flac"), file));
    fill(*w, files);
    double now = 100.0;
    w->_media_filter.clock = [&now] { return now; };
    w->play_index(0);
    ASSERT_TRUE(plays(*w, files[0]));

    const struct {
        double at;
        const char *cmd;
        const char *source;
        bool paused_after;
        int row_after;
        const char *why;
    } steps[] = {
        {100.0, "play", "key", true, 0, "the keyboard's Play key while playing pauses"},
        {100.3, "play", "smtc", true, 0, "the same press from the controls 0.3 s later: dropped"},
        {101.0, "pause", "key", false, 0, "the keyboard's Pause key while paused resumes"},
        {101.2, "toggle", "smtc", false, 0, "the desktop's copy of it: dropped"},
        {101.5, "pause", "smtc", true, 0, "0.5 s after the key: acted on"},
        {102.5, "pause", "smtc", true, 0, "the controls' pause while paused: nothing"},
        {103.5, "play", "smtc", false, 0, "the controls' play while paused: plays"},
        {104.5, "play", "smtc", false, 0, "the controls' play while playing: nothing"},
        {105.5, "stop", "smtc", true, 0, "stop while playing pauses, the file stays"},
        {106.5, "stop", "smtc", true, 0, "stop while paused: nothing"},
        {107.5, "toggle", "key", false, 0, "a key press"},
        {107.6, "toggle", "key", true, 0, "the same key again 0.1 s later: both act"},
        {108.5, "next", "key", false, 1, "next from the keyboard starts the next file"},
        {108.7, "next", "smtc", false, 1, "and from the controls 0.2 s later: one step"},
        {108.9, "previous", "smtc", false, 0, "previous 0.2 s after next: another key, acted on"},
        {110.0, "next", "key", false, 1, "next"},
        {110.1, "shuffle", "smtc", false, 1, "a word outside the six: nothing"},
        {110.2, "next", "smtc", false, 2, "it became the last record, so this next acts"},
    };
    for (const auto &s : steps) {
        now = s.at;
        w->media_command(s.cmd, s.source);
        EXPECT_EQ(w->current_index(), s.row_after) << s.why;
        ASSERT_TRUE(plays(*w, files[w->current_index()])) << s.why;
        EXPECT_EQ(paused(*w), s.paused_after) << s.why;
    }
    EXPECT_EQ(w->current_path(), files[2]);
}

TEST(MediaKeys, TheControlsPlayAnIdleEngineButNeverPauseIt)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {media_file("long.flac")});
    double now = 0.0;
    w->_media_filter.clock = [&now] { return now += 1.0; };
    for (const char *cmd : {"pause", "stop"}) {
        w->media_command(cmd, "smtc");
        EXPECT_EQ(w->current_index(), -1) << cmd;
    }
    w->media_command("play", "smtc");
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_TRUE(plays(*w, media_file("long.flac")));
    EXPECT_EQ(w->play_button->accessibleName(), "Pause");
}

// ---- Starting the controls ------------------------------------------------------

TEST(MediaControlsStart, NotesForEachRoad)
{
    const struct {
        bool setting;
        bool marker;
        bool closing;
        QString note;
        std::optional<bool> saved;  // the settings file's value afterwards
        bool marker_after;
        const char *why;
    } cases[] = {
        {true, false, false, NOT_AVAILABLE, true, false, "no session bus: not available, the setting stays"},
        {true, true, false, SWITCHED_OFF, false, false, "a start that never finished: switched off and saved"},
        {false, true, false, SWITCHED_OFF, false, false, "off already: the leftover marker still goes"},
        {false, false, false, OFF, false, false, "off"},
        {true, true, true, "Media keys work while ORVO is the active window.", true, true,
         "closing: nothing is asked"},
    };
    for (const auto &c : cases) {
        KeptLog log;
        const QString marker = smtc::marker_path();
        QFile::remove(marker);
        if (c.marker) {
            QDir().mkpath(QFileInfo(marker).absolutePath());
            QFile file(marker);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        auto w = window({{"media_controls", c.setting}});
        w->_closing = c.closing;
        ASSERT_TRUE(started(*w)) << c.why;
        EXPECT_EQ(w->media_controls_status_text(), c.note) << c.why;
        EXPECT_EQ(w->media_controls, nullptr) << c.why;
        EXPECT_EQ(saved_media_controls(), c.saved) << c.why;
        EXPECT_EQ(QFileInfo::exists(marker), c.marker_after) << c.why;
        const bool warned =
            log.text().contains("The Windows media controls did not finish starting last time; switched off");
        EXPECT_EQ(warned, c.marker && !c.closing) << c.why;
        if (c.note == NOT_AVAILABLE) {
            EXPECT_TRUE(log.text().contains("MPRIS media controls could not start")) << log.text().toStdString();
        }
        QFile::remove(marker);
    }
}

TEST(MediaControlsStart, SwitchingWithoutABusReportsOff)
{
    auto w = window({{"media_controls", false}});
    ASSERT_TRUE(started(*w));
    EXPECT_EQ(w->media_controls_status_text(), OFF);

    // On, but the start fails: the status line says so.
    w->set_media_controls(true);
    EXPECT_EQ(w->status_label->text(), "Media keys in the background: off.");
    EXPECT_EQ(w->media_controls_status_text(), NOT_AVAILABLE);
    EXPECT_EQ(w->media_controls, nullptr);
    EXPECT_EQ(saved_media_controls(), true);
    EXPECT_TRUE(w->settings.media_controls);

    // Off while none run: the note stays.
    w->status_label->clear();
    w->set_media_controls(false);
    EXPECT_EQ(w->status_label->text(), "Media keys in the background: off.");
    EXPECT_EQ(w->media_controls_status_text(), NOT_AVAILABLE);
    EXPECT_EQ(saved_media_controls(), false);
}

TEST(MediaControlsStart, WindowsControlsDriveTheWindow)
{
    world().reset();
    QTemporaryDir dir;
    const QString holiday = dir.filePath("Holiday.2010..mp4");
    const QString song = dir.filePath("song.flac");
    ASSERT_TRUE(QFile::copy(media_file("clip.mp4"), holiday));
    ASSERT_TRUE(QFile::copy(media_file("long.flac"), song));
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    w->platform_name = "win32";
    w->windows_runtime = [] { return fakewinrt::combase(); };
    fill(*w, {song, holiday});
    double now = 0.0;
    w->_media_filter.clock = [&now] { return now; };

    ASSERT_TRUE(started(*w));
    EXPECT_EQ(w->media_controls_status_text(), ON_WINDOWS);
    auto *controls = qobject_cast<WindowsMediaControls *>(w->media_controls);
    ASSERT_NE(controls, nullptr);
    EXPECT_TRUE(controls->active());
    EXPECT_EQ(controls->parent(), w.get());
    // Nothing loaded: stopped (Windows' 2), no title.
    EXPECT_TRUE(called(world().take_calls(), "controls.7(2)"));
    EXPECT_TRUE(world().titles.empty());

    // A track: its title without extension, trailing dots and spaces; video
    // type (2) for a film, music (1) for a song; playing (3).
    w->play_index(1);
    ASSERT_TRUE(plays(*w, holiday));
    std::vector<std::string> calls = world().take_calls();
    EXPECT_TRUE(called(calls, "controls.7(3)"));
    EXPECT_TRUE(called(calls, "updater.7(2)"));
    EXPECT_EQ(world().titles, (std::vector<std::u16string>{u"Holiday.2010"}));
    w->play_index(0);
    ASSERT_TRUE(plays(*w, song));
    EXPECT_TRUE(called(world().take_calls(), "updater.7(1)"));
    EXPECT_EQ(world().titles.back(), u"song");

    // Pause pressed on Windows' thread reaches the window through its event loop.
    press_windows_button(1);
    EXPECT_EQ(paused(*w), false) << "acted on Windows' thread";
    EXPECT_TRUE(QTest::qWaitFor([&] { return paused(*w) == true; }, WAIT_MS));
    EXPECT_TRUE(called(world().take_calls(), "controls.7(4)"));
    // The keyboard's Play/Pause and Windows' "pause" for the same press: one toggle.
    now = 10.0;
    w->media_command("toggle", "key");
    EXPECT_EQ(paused(*w), false);
    now = 10.3;
    press_windows_button(1);  // "pause": dropped, though it would pause
    press_windows_button(6);  // "next": another key, acted on
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->current_index() == 1; }, WAIT_MS));
    EXPECT_EQ(paused(*w), false);

    // Switched off: the button handler is removed, the setting saved.
    w->set_media_controls(false);
    EXPECT_TRUE(called(world().take_calls(), "controls.33(77)"));
    EXPECT_EQ(w->media_controls, nullptr);
    EXPECT_EQ(w->status_label->text(), "Media keys in the background: off.");
    EXPECT_EQ(w->media_controls_status_text(), OFF);
    EXPECT_EQ(saved_media_controls(), false);

    // On again while a film plays: its title and the playing state go out at once.
    world().titles.clear();
    w->set_media_controls(true);
    calls = world().take_calls();
    EXPECT_NE(w->media_controls, nullptr);
    EXPECT_EQ(w->status_label->text(), "Media keys in the background: on.");
    EXPECT_EQ(w->media_controls_status_text(), ON_WINDOWS);
    EXPECT_TRUE(called(calls, "controls.32(handler)"));
    EXPECT_TRUE(called(calls, "controls.7(3)"));
    EXPECT_EQ(world().titles, (std::vector<std::u16string>{u"Holiday.2010"}));
    EXPECT_EQ(saved_media_controls(), true);

    // Closing stops them.
    w->close();
    EXPECT_TRUE(called(world().take_calls(), "controls.33(77)"));
    EXPECT_FALSE(w->media_controls->active());
    w.reset();
    world().reset();
}

TEST(MediaControlsStart, NothingLoadedSendsStoppedThenClears)
{
    auto w = window();
    ASSERT_TRUE(started(*w));
    w->_update_media_controls();  // none running: nothing to do

    RecordingControls recording;
    w->media_controls = &recording;
    w->_update_media_controls();
    EXPECT_EQ(recording.calls, (QStringList{"status stopped", "clear"}));

    // A row that is no longer in the list counts as nothing loaded.
    fill(*w, {media_file("tagged.mp3")});
    w->set_current_index(5);
    recording.calls.clear();
    w->_update_media_controls();
    EXPECT_EQ(recording.calls, (QStringList{"status stopped", "clear"}));

    // The Windows form of the track: the title alone, from the path (the
    // file's own title tag is not read).
    w->set_current_index(0);
    recording.calls.clear();
    w->_update_media_controls();
    EXPECT_EQ(recording.calls, (QStringList{"track tagged"}));
    w->media_controls = nullptr;
}

// ---- What the desktop reads and sets ----------------------------------------------

TEST(MprisCallbacks, VolumeFromTheDesktop)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    const struct {
        double value;
        bool boost;
        int slider;
    } cases[] = {
        {0.5, false, 50},
        {0.125, false, 12},  // a half goes to the even neighbour
        {0.375, false, 38},
        {0.0, false, 0},
        {-0.5, false, 0},
        {1.2, false, 100},  // capped at the slider's top
        {1.2, true, 120},
        {1.5, true, 150},
        {1e308, true, 150},
        {-1e308, true, 0},
    };
    for (const auto &c : cases) {
        w->set_volume_boost(c.boost);
        w->volume_slider->setValue(77);
        w->_set_mpris_volume(c.value);
        EXPECT_EQ(w->volume_slider->value(), c.slider) << c.value;
        EXPECT_EQ(player::get_double(w->player, "volume").value, double(c.slider)) << c.value;
        EXPECT_DOUBLE_EQ(w->_mpris_volume(), c.slider / 100.0) << c.value;
    }
    // Not a number: nothing changes.
    w->volume_slider->setValue(64);
    for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                         -std::numeric_limits<double>::infinity()}) {
        w->_set_mpris_volume(value);
        EXPECT_EQ(w->volume_slider->value(), 64) << value;
    }
}

TEST(MprisCallbacks, PositionOfThePlayingFile)
{
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    EXPECT_EQ(w->_mpris_position(), 0.0);  // nothing loaded
    fill(*w, {media_file("long.flac")});
    w->play_index(0, false, 30.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_mpris_position() > 30.0; }, WAIT_MS));
    EXPECT_LT(w->_mpris_position(), 300.0);
    // The list emptied under it: no file.
    w->set_current_index(-1);
    EXPECT_EQ(w->_mpris_position(), 0.0);
}

// ---- The desktop entry ----------------------------------------------------------

TEST(DesktopEntry, OnlyTheProgramNamedOrvoIsRegistered)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    auto w = window();
    EXPECT_FALSE(w->can_register_with_desktop());  // this program is not ORVO
    EXPECT_FALSE(w->set_desktop_entry(true));
    EXPECT_EQ(w->status_label->text(),
              "Could not change the app menu entry: This only works in the ORVO program on Linux.");
    w->make_default_player();
    EXPECT_EQ(w->status_label->text(),
              "Could not make ORVO the default player: This only works in the ORVO program on Linux.");
    EXPECT_FALSE(w->desktop_entry_installed());
    EXPECT_FALSE(QFileInfo::exists(home.filePath("data/applications")));
    // Removing needs no program.
    EXPECT_TRUE(w->set_desktop_entry(false));
    EXPECT_EQ(w->status_label->text(), "ORVO was removed from the app menu.");
    qunsetenv("XDG_DATA_HOME");
}
