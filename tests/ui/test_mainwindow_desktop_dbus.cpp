// The window on the Linux desktop, each test in a session bus of its own and
// run as the program "ORVO": playerctl driving a real window with a real
// engine, dbus-monitor counting what a scripted session announces, the cover
// picture the media panel shows, and the desktop entry and default player
// that the window's commands register, read back through xdg-mime.
#include "ui/mainwindow.h"

#include "core/paths.h"
#include "platform/mpris.h"
#include "support/linux_desktop.h"
#include "support/testsupport.h"
#include "ui/dialogs.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"
#include "ui/window_support.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <memory>

// Readable texts in failure messages.
void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace {

[[maybe_unused]] ::testing::Environment *const own_data_folder =
    ::testing::AddGlobalTestEnvironment(new testsupport::OwnDataFolder);

using testsupport::media_file;
using testsupport::playerctl;
using testsupport::run_program;
using windowsupport::fill;
using windowsupport::plays;

constexpr int WAIT_MS = 15000;
const QString PLAYER = QStringLiteral("org.mpris.MediaPlayer2.orvo");
const QString DESKTOP_FILE = QStringLiteral("vantrel-orvo.desktop");

// A window with a silent engine, no picture output and the settings' defaults.
std::unique_ptr<MediaWindow> window()
{
    settings::save_settings({});
    return windowsupport::window();
}

// The controls started (400 ms after construction) and are on the bus.
mpris::LinuxMediaControls *started(const MediaWindow &w)
{
    if (!QTest::qWaitFor([&] { return !w._media_controls_note.isEmpty(); }, WAIT_MS))
        return nullptr;
    return qobject_cast<mpris::LinuxMediaControls *>(w.media_controls);
}

bool paused_is(MediaWindow &w, bool paused)
{
    return QTest::qWaitFor([&] { return player::get_flag(w.player, "pause").value == paused; }, WAIT_MS);
}

QString said(const QStringList &args)
{
    return playerctl(args).out_text().trimmed();
}

// title|artist|album|length|art address, as playerctl reads them.
QStringList metadata()
{
    return said({"metadata", "--format", "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|"
                                         "{{mpris:artUrl}}"})
        .split(u'|');
}

// A 15-minute music file (silence at a low rate, so it stays small) with
// tags and the 64 x 64 test picture as its cover.
QString make_tagged_song(const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    const testsupport::ProgramRun run = run_program(
        "ffmpeg", {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                   "anullsrc=channel_layout=mono:sample_rate=8000", "-i", media_file("cover.png"), "-t", "900",
                   "-map", "0:a", "-map", "1:v", "-c:a", "flac", "-c:v", "copy", "-disposition:v", "attached_pic",
                   "-metadata", "title=Night Song", "-metadata", "artist=The Sleepers", "-metadata",
                   "album=Lullabies", path});
    EXPECT_EQ(run.exit_code, 0) << run.err_text().toStdString();
    return path;
}

QString copy_of(const QString &source, const QTemporaryDir &dir, const QString &name)
{
    const QString path = dir.filePath(name);
    EXPECT_TRUE(QFile::copy(source, path)) << name.toStdString();
    return path;
}

QString icon_url()
{
    return QUrl::fromLocalFile(paths::get_app_icon_path()).toString(QUrl::FullyEncoded);
}

bool on_bus(bool wanted)
{
    return QTest::qWaitFor([&] { return testsupport::bus_names().contains(PLAYER) == wanted; }, WAIT_MS);
}

QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

// ---- The desktop's media controls -------------------------------------------------

TEST(DesktopMediaControls, PlayerctlDrivesTheWindow)
{
    QTemporaryDir media;
    const QString night = make_tagged_song(media, "night.flac");
    const QString second = copy_of(media_file("long.flac"), media, "Second Track.flac");
    // The runtime folder's name holds a space: the address escapes it.
    QTemporaryDir runtime(QDir::tempPath() + "/orvo run XXXXXX");
    ASSERT_TRUE(runtime.isValid());
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());

    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {night, second});
    mpris::LinuxMediaControls *mc = started(*w);
    ASSERT_NE(mc, nullptr) << w->media_controls_status_text().toStdString();
    EXPECT_EQ(mc->parent(), w.get());
    EXPECT_EQ(mc->bus_name, PLAYER);
    EXPECT_EQ(w->media_controls_status_text(),
              "On: media keys and the desktop's media controls (MPRIS) control ORVO.");
    EXPECT_EQ(said({"status"}), "Stopped");

    // Play from the desktop starts the list.
    ASSERT_EQ(playerctl({"play"}).exit_code, 0);
    ASSERT_TRUE(plays(*w, night));
    EXPECT_EQ(said({"status"}), "Playing");
    QStringList meta = metadata();
    ASSERT_EQ(meta.size(), 5) << meta.join('|').toStdString();
    EXPECT_EQ(meta.mid(0, 4), (QStringList{"Night Song", "The Sleepers", "Lullabies", ""}));
    // The cover: scaled up to 512 x 512, in the runtime folder, under the
    // process's and the path's numbers.
    const QUrl art(meta.at(4));
    ASSERT_TRUE(art.isLocalFile()) << meta.at(4).toStdString();
    EXPECT_TRUE(meta.at(4).contains("/orvo%20run%20")) << meta.at(4).toStdString();
    const QString cover = art.toLocalFile();
    EXPECT_EQ(QFileInfo(cover).canonicalPath(), QFileInfo(runtime.path()).canonicalFilePath());
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^orvo-cover-%1-[1-9]?[0-9]{0,7}\\.png$")
                                       .arg(QCoreApplication::applicationPid()))
                    .match(QFileInfo(cover).fileName())
                    .hasMatch())
        << cover.toStdString();
    EXPECT_EQ(QImage(cover).size(), QSize(512, 512));
    EXPECT_EQ(w->_mpris_art_file, cover);

    // Play-pause both ways; the window's button follows.
    ASSERT_EQ(playerctl({"play-pause"}).exit_code, 0);
    ASSERT_TRUE(paused_is(*w, true));
    EXPECT_EQ(said({"status"}), "Paused");
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    ASSERT_EQ(playerctl({"play-pause"}).exit_code, 0);
    ASSERT_TRUE(paused_is(*w, false));
    EXPECT_EQ(said({"status"}), "Playing");

    // Next: a file without tags or picture shows its name and the program's icon.
    ASSERT_EQ(playerctl({"next"}).exit_code, 0);
    ASSERT_TRUE(plays(*w, second));
    EXPECT_EQ(metadata(), (QStringList{"Second Track", "", "", "", icon_url()}));
    EXPECT_FALSE(QFileInfo::exists(cover)) << "the last picture is removed";
    EXPECT_EQ(w->_mpris_art_file, std::nullopt);
    // Previous: the first again, its picture written anew.
    ASSERT_EQ(playerctl({"previous"}).exit_code, 0);
    ASSERT_TRUE(plays(*w, night));
    meta = metadata();
    EXPECT_EQ(meta.value(0), "Night Song");
    EXPECT_EQ(meta.value(4), art.toString(QUrl::FullyEncoded));
    EXPECT_TRUE(QFileInfo::exists(cover));

    // The volume both ways.
    w->volume_slider->setValue(80);
    EXPECT_EQ(said({"volume"}), "0.800000");
    ASSERT_EQ(playerctl({"volume", "0.35"}).exit_code, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->volume_slider->value() == 35; }, WAIT_MS));
    EXPECT_EQ(player::get_double(w->player, "volume").value, 35.0);
    EXPECT_EQ(said({"volume"}), "0.350000");

    // The position is the engine's clock.
    w->_seek_relative(300.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_mpris_position() > 300.0; }, WAIT_MS));
    const double before = w->_mpris_position();
    const double position = said({"position"}).toDouble();
    const double after = w->_mpris_position();
    EXPECT_GE(position, before - 0.001);
    EXPECT_LE(position, after + 0.001);

    // Stop pauses; the file stays loaded.
    ASSERT_EQ(playerctl({"stop"}).exit_code, 0);
    ASSERT_TRUE(paused_is(*w, true));
    EXPECT_EQ(w->current_index(), 0);
    EXPECT_EQ(player::get_text(w->player, "path").value, night);
    EXPECT_EQ(said({"status"}), "Paused");

    // Raise brings the window back.
    w->showMinimized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->isMinimized(); }, WAIT_MS));
    const testsupport::ProgramRun raise =
        run_program("dbus-send", {"--session", "--print-reply", "--dest=" + PLAYER, "/org/mpris/MediaPlayer2",
                                  "org.mpris.MediaPlayer2.Raise"});
    EXPECT_EQ(raise.exit_code, 0) << raise.err_text().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !w->isMinimized(); }, WAIT_MS));

    // Closing leaves the bus and removes the picture.
    w->close();
    EXPECT_TRUE(on_bus(false));
    EXPECT_FALSE(QFileInfo::exists(cover));
    qunsetenv("XDG_RUNTIME_DIR");
}

TEST(DesktopMediaControls, PropertiesChangeOnlyForRealChanges)
{
    QTemporaryDir media;
    const QStringList files = {copy_of(media_file("long.flac"), media, "First.flac"),
                               copy_of(media_file("long.flac"), media, "Second.flac"),
                               copy_of(media_file("long.flac"), media, "End of script.flac")};
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, files);
    ASSERT_NE(started(*w), nullptr);
    testsupport::PropertiesMonitor monitor;
    ASSERT_TRUE(monitor.ready) << monitor.output().toStdString();

    w->play_index(0);  // 1 Playing, 2 the track
    ASSERT_TRUE(plays(*w, files[0]));
    w->play_or_resume();  // 3 Paused
    w->play_or_resume();  // 4 Playing
    w->play_index(0);     // - the same track again
    w->volume_slider->setValue(40);  // - the volume is read, never announced
    w->play_index(1);                // 5 the next track; still playing
    ASSERT_TRUE(plays(*w, files[1]));
    w->set_media_controls(false);  // - off the bus
    ASSERT_TRUE(on_bus(false));
    w->set_media_controls(true);  // 6 the track, 7 Playing: a new object on the bus
    ASSERT_TRUE(on_bus(true));
    w->set_current_index(-1);
    w->_update_media_controls();  // 8 Stopped, 9 no track
    w->play_index(2);             // 10 Playing, 11 the last track

    ASSERT_TRUE(QTest::qWaitFor([&] { return monitor.output().contains("End of script"); }, WAIT_MS))
        << monitor.output().toStdString();
    QTest::qWait(200);  // anything late would show now
    const QStringList seen = monitor.signals_seen();
    const QStringList expected{
        "\"PlaybackStatus\" variant string \"Playing\"", "string \"First\"",
        "\"PlaybackStatus\" variant string \"Paused\"",  "\"PlaybackStatus\" variant string \"Playing\"",
        "string \"Second\"",                             "string \"Second\"",
        "\"PlaybackStatus\" variant string \"Playing\"", "\"PlaybackStatus\" variant string \"Stopped\"",
        "\"Metadata\" variant array [ ] ) ] array [ ]",  "\"PlaybackStatus\" variant string \"Playing\"",
        "string \"End of script\"",
    };
    ASSERT_EQ(seen.size(), expected.size()) << monitor.output().toStdString();
    for (qsizetype i = 0; i < seen.size(); ++i) {
        const QString signal = seen.at(i).simplified();
        EXPECT_TRUE(signal.contains(expected.at(i))) << i << ": " << signal.toStdString();
    }
}

TEST(DesktopMediaControls, WhileEveryFileFailsTheDesktopHearsNothingPlays)
{
    // The sound server went away: the engine's output cannot open, so every
    // file ends with an error, and the window skips ahead five times.
    QTemporaryDir media;
    const QStringList files = {copy_of(media_file("tone.wav"), media, "One.wav"),
                               copy_of(media_file("tone.wav"), media, "Two.wav"),
                               copy_of(media_file("tone.wav"), media, "Three.wav")};
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + media.filePath("gone")));
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    player::set_prop(w->player, "ao", "pulse");
    fill(*w, files);
    ASSERT_NE(started(*w), nullptr);
    testsupport::PropertiesMonitor monitor;
    ASSERT_TRUE(monitor.ready) << monitor.output().toStdString();

    // The user's Play is announced; once the first file has failed, nothing
    // plays until a file's clock moves.
    w->play_index(0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_error_streak > 0; }, WAIT_MS));
    // Asked all along, as a media panel asks when it is opened.
    QStringList asked;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            asked << said({"status"});
            return w->_error_streak > 5;
        },
        WAIT_MS));
    EXPECT_GE(asked.size(), 10) << "asked too seldom to tell";
    EXPECT_EQ(w->play_button->accessibleName(), "Play");
    // Neither playing nor paused: stopped, also while the next file loads.
    EXPECT_EQ(asked.count("Stopped"), asked.size()) << asked.join(' ').toStdString();
    EXPECT_EQ(said({"status"}), "Stopped");
    const QStringList heard = monitor.signals_seen().filter("PlaybackStatus");
    ASSERT_GE(heard.size(), 2);
    EXPECT_TRUE(heard.front().contains("\"Playing\"")) << heard.front().simplified().toStdString();
    for (const QString &signal : heard.mid(1))
        EXPECT_TRUE(signal.contains("\"Stopped\"")) << signal.simplified().toStdString();

    // The server is back: the next file plays, and the desktop hears it once
    // its clock moves.
    player::set_prop(w->player, "ao", "null");
    w->play_index(1);
    ASSERT_TRUE(plays(*w, files[1], 0.3));
    EXPECT_TRUE(QTest::qWaitFor([&] { return said({"status"}) == "Playing"; }, WAIT_MS));
    EXPECT_EQ(w->_error_streak, 0);
    qunsetenv("PULSE_SERVER");
}

TEST(DesktopMediaControls, OnceTheListHasEndedTheDesktopHearsStopped)
{
    QTemporaryDir media;
    const QString song = copy_of(media_file("tone.wav"), media, "Short.wav");
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {song});
    ASSERT_NE(started(*w), nullptr);
    w->play_index(0);
    ASSERT_TRUE(plays(*w, song));
    EXPECT_EQ(said({"status"}), "Playing");
    ASSERT_TRUE(QTest::qWaitFor([&] { return w->_playlist_ended; }, WAIT_MS));
    EXPECT_EQ(said({"status"}), "Stopped");
    // The bar drawn anew (another look, another layout) asks the play
    // button again: the row that stays current is no paused file.
    w->set_high_contrast(true);
    EXPECT_EQ(said({"status"}), "Stopped");
    w->_apply_bar_mode(QStringLiteral("compact"));
    EXPECT_EQ(said({"status"}), "Stopped");
    w->set_high_contrast(false);
    // A file that is paused is one.
    w->play_index(0);
    ASSERT_TRUE(plays(*w, song));
    w->play_or_resume();
    ASSERT_TRUE(paused_is(*w, true));
    EXPECT_EQ(said({"status"}), "Paused");
}

TEST(DesktopMediaControls, ACueSheetAndTheTemporaryFolder)
{
    qunsetenv("XDG_RUNTIME_DIR");
    QTemporaryDir media;
    const QString night = make_tagged_song(media, "night.flac");
    const QString sheet = media.filePath("album.cue");
    {
        QFile cue(sheet);
        ASSERT_TRUE(cue.open(QIODevice::WriteOnly));
        cue.write("FILE \"night.flac\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n");
    }
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {sheet, night});
    ASSERT_NE(started(*w), nullptr);

    // The sheet's tags come from its album file; its picture is looked for
    // in the sheet itself, which has none: the program's icon.
    w->play_index(0);
    EXPECT_EQ(metadata(), (QStringList{"Night Song", "The Sleepers", "Lullabies", "", icon_url()}));
    EXPECT_EQ(w->_mpris_art_file, std::nullopt);

    // Without a runtime folder the picture goes to a private folder of its
    // own in the temporary folder.
    w->play_index(1);
    ASSERT_TRUE(plays(*w, night));
    const QUrl art(metadata().value(4));
    ASSERT_TRUE(art.isLocalFile()) << art.toString().toStdString();
    const QFileInfo cover(art.toLocalFile());
    const QFileInfo folder(cover.absolutePath());
    EXPECT_TRUE(folder.fileName().startsWith("orvo-cover-")) << folder.filePath().toStdString();
    EXPECT_EQ(folder.absolutePath(), QDir::tempPath());
    EXPECT_EQ(folder.permissions() & 0x0077, QFileDevice::Permissions());  // nobody else's
    EXPECT_TRUE(cover.exists());

    // The same path again gathers neither tags nor picture: the file taken
    // away stays away, the panel keeps its address.
    ASSERT_TRUE(QFile::remove(cover.filePath()));
    w->play_index(1);
    ASSERT_TRUE(plays(*w, night));
    EXPECT_EQ(metadata().value(4), art.toString(QUrl::FullyEncoded));
    EXPECT_FALSE(QFileInfo::exists(cover.filePath()));

    // Closing removes what is left, the private folder with it.
    ASSERT_TRUE(QFileInfo::exists(folder.filePath()));
    w->close();
    EXPECT_FALSE(QFileInfo::exists(folder.filePath()));
}

// ---- The desktop entry and the default player -------------------------------------

class DesktopRegistration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_home.isValid());
        // The desktop's commands see this test's data and config homes only.
        qputenv("XDG_DATA_HOME", _home.filePath("data").toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", _home.filePath("config").toLocal8Bit());
        qputenv("XDG_DATA_DIRS", _home.filePath("system-data").toLocal8Bit());
        qunsetenv("XDG_CURRENT_DESKTOP");
        qunsetenv("DESKTOP_SESSION");
        _path = qgetenv("PATH");
        // Another player is installed system-wide and is the user's choice
        // (xdg-mime takes a choice only when its program exists).
        write(_home.filePath("system-data/applications/other-player.desktop"),
              "[Desktop Entry]\nType=Application\nName=Other Player\nExec=/bin/true %F\n"
              "MimeType=audio/mpeg;audio/flac;video/mp4;video/x-matroska;audio/x-mpegurl;\n");
        QByteArray defaults = "[Default Applications]\n";
        for (const char *type : DEFAULT_TYPES)
            defaults += QByteArray(type) + "=other-player.desktop\n";
        write(_home.filePath("config/mimeapps.list"), defaults);
    }
    void TearDown() override
    {
        qputenv("PATH", _path);
        for (const char *name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_DATA_DIRS"})
            qunsetenv(name);
    }
    QString entry() const { return _home.filePath("data/applications/" + DESKTOP_FILE); }
    static QString default_for(const char *type)
    {
        return run_program("xdg-mime", {"query", "default", type}).out_text().trimmed();
    }

    static void write(const QString &path, const QByteArray &text)
    {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    static constexpr const char *DEFAULT_TYPES[] = {"audio/mpeg", "audio/flac", "video/mp4", "video/x-matroska",
                                                    "audio/x-mpegurl"};
    QTemporaryDir _home;
    QByteArray _path;
};

TEST_F(DesktopRegistration, AppMenuEntryAndDefaultPlayer)
{
    ASSERT_TRUE(testsupport::have_tool("xdg-mime")) << "xdg-mime is missing (package xdg-utils)";
    auto w = window();
    EXPECT_TRUE(w->can_register_with_desktop());
    w->platform_name = "win32";
    EXPECT_FALSE(w->can_register_with_desktop()) << "never on Windows";
    w->platform_name = "linux";
    EXPECT_FALSE(w->desktop_entry_installed());

    // The app menu entry alone: this program, its icon, no defaults.
    EXPECT_TRUE(w->set_desktop_entry(true));
    EXPECT_EQ(w->status_label->text(), "ORVO is now in the app menu and in Open With.");
    EXPECT_TRUE(w->desktop_entry_installed());
    EXPECT_EQ(testsupport::desktop_entry_problems(entry()), QStringList());
    const QString text = read_text(entry());
    EXPECT_TRUE(text.contains("\nExec=" + QCoreApplication::applicationFilePath() + " %F\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nIcon=" + paths::get_app_icon_path() + "\n")) << text.toStdString();
    for (const char *type : DEFAULT_TYPES)
        EXPECT_EQ(default_for(type), "other-player.desktop") << type;

    // The default player for the audio and video types, over the choice made before.
    w->make_default_player();
    EXPECT_EQ(w->status_label->text(), "ORVO is now the default player for audio and video files.");
    for (const char *type : DEFAULT_TYPES)
        EXPECT_EQ(default_for(type), DESKTOP_FILE) << type;

    // Off: the entry goes.
    EXPECT_TRUE(w->set_desktop_entry(false));
    EXPECT_EQ(w->status_label->text(), "ORVO was removed from the app menu.");
    EXPECT_FALSE(w->desktop_entry_installed());
    EXPECT_FALSE(QFileInfo::exists(entry()));
}

TEST_F(DesktopRegistration, TheSettingsBoxesShowTheEntryThatTheDefaultPlayerWrote)
{
    ASSERT_TRUE(testsupport::have_tool("xdg-mime")) << "xdg-mime is missing (package xdg-utils)";
    auto w = window();
    w->platform_name = "linux";
    auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
    ASSERT_NE(dialog, nullptr);
    ASSERT_FALSE(dialog->menu_entry->isChecked());
    dialog->make_default->click();
    EXPECT_EQ(w->status_label->text(), "ORVO is now the default player for audio and video files.");
    ASSERT_TRUE(QFileInfo::exists(entry()));
    EXPECT_TRUE(dialog->menu_entry->isChecked()) << "the entry is there";
    // Unticked, it takes the entry away, as the note says.
    dialog->menu_entry->click();
    EXPECT_FALSE(QFileInfo::exists(entry()));
    EXPECT_FALSE(dialog->menu_entry->isChecked());
    dialog->close();
}

TEST_F(DesktopRegistration, TheSettingsNoteNamesEveryFileTheWindowWritesOutsideItsFolder)
{
    ASSERT_TRUE(testsupport::have_tool("xdg-mime")) << "xdg-mime is missing (package xdg-utils)";
    // A home and a runtime folder of this test's own.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", _home.filePath("home").toLocal8Bit());
    QTemporaryDir runtime;
    qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
    QTemporaryDir media;
    const QString song = make_tagged_song(media, "night.flac");
    auto w = window();
    ASSERT_NE(w->player, nullptr);
    fill(*w, {song});
    ASSERT_NE(started(*w), nullptr);

    // Everything the Linux section can turn on, and a song with a cover.
    ASSERT_TRUE(w->set_desktop_entry(true));
    w->make_default_player();
    ASSERT_EQ(w->status_label->text(), "ORVO is now the default player for audio and video files.");
    w->startup_checkbox->setChecked(true);
    ASSERT_EQ(w->status_label->text(), "ORVO will now start when you sign in.");
    w->play_index(0);
    ASSERT_TRUE(plays(*w, song));
    ASSERT_TRUE(w->_mpris_art_file.has_value());

    // Each lies where the places say.
    const dialogs::LinuxPlaces places = dialogs::linux_places();
    EXPECT_TRUE(read_text(places.menu_entry).contains("\nExec=" + QCoreApplication::applicationFilePath()))
        << places.menu_entry.toStdString();
    const QString defaults = read_text(places.default_players);
    EXPECT_EQ(defaults.count("=" + DESKTOP_FILE), 60) << defaults.toStdString();
    EXPECT_TRUE(read_text(places.sign_in_entry).contains("\nExec=")) << places.sign_in_entry.toStdString();
    EXPECT_EQ(QFileInfo(*w->_mpris_art_file).absolutePath(), places.runtime);

    // The settings window names each of them, and nothing of Windows.
    w->platform_name = "linux";
    auto *dialog = static_cast<SettingsDialog *>(w->show_settings());
    QString note;
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->text().startsWith("ORVO keeps its settings and log in "))
            note = label->text();
    }
    QString words = note;  // the note without its paths, whose temporary names are random
    for (const QString &path : {paths::get_settings_dir(), places.menu_entry, places.default_players,
                                places.sign_in_entry, places.runtime}) {
        EXPECT_TRUE(note.contains(path)) << path.toStdString() << "\n" << note.toStdString();
        words.remove(path);
    }
    EXPECT_FALSE(words.contains("Windows") || words.contains("PC")) << note.toStdString();
    dialog->close();

    w->close();
    qputenv("HOME", home);
}

TEST_F(DesktopRegistration, FailuresReachTheStatusLine)
{
    auto w = window();
    // No xdg-mime at all, then one that fails.
    QTemporaryDir tools;
    qputenv("PATH", tools.path().toLocal8Bit());
    w->make_default_player();
    EXPECT_EQ(w->status_label->text(),
              "Could not make ORVO the default player: xdg-mime is missing or failed (package xdg-utils).");
    {
        QFile script(tools.filePath("xdg-mime"));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 3\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    w->status_label->clear();
    w->make_default_player();
    EXPECT_EQ(w->status_label->text(),
              "Could not make ORVO the default player: xdg-mime is missing or failed (package xdg-utils).");
    EXPECT_TRUE(w->desktop_entry_installed()) << "the entry itself was written";
    qputenv("PATH", _path);

    // The applications folder cannot be made: the system's reason.
    ASSERT_TRUE(w->set_desktop_entry(false));
    ASSERT_TRUE(QDir(_home.filePath("data/applications")).removeRecursively());
    QFile blocker(_home.filePath("data/applications"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(w->set_desktop_entry(true));
    EXPECT_TRUE(w->status_label->text().startsWith("Could not change the app menu entry: "))
        << w->status_label->text().toStdString();
    EXPECT_GT(w->status_label->text().size(), QString("Could not change the app menu entry: ").size());
    EXPECT_FALSE(w->desktop_entry_installed());
}
