// The Settings window's Playback section (with its picture-quality rows), the
// Music and Subtitles sections, the Privacy and files section, and the texts
// they show.
//
// A choice row keeps its own copy of its table's values: item i stands for
// value i for as long as the window lives.
#include "ui/dialogs.h"

#include "core/paths.h"
#include "engine/player.h"
#include "platform/platform_linux.h"
#include "ui/ui.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <vector>

namespace dialogs {

// These const arrays can be linked from other files only because the included header declares them
// extern first; a const at namespace scope would otherwise be private to this file. Keep each
// definition and its declaration together.
const char UPSCALING_NOTE[] =
    "Only matters when a video is smaller than the screen (for example 480p or 720p on a 1080p screen). Sharp and "
    "High quality use mpv's own built-in scalers (nothing is downloaded). High quality needs more graphics power and "
    "may stutter on slower graphics cards.";

// The figures in this text (720p, 5%) are typed in, not taken from a constant, so they have to be
// edited here by hand when the behaviour they describe changes.
const char SHADERS_NOTE[] =
    "Automatic sharpens videos of 720p or less with the built-in sharpening filter: a light unsharp mask on the "
    "brightness, written for ORVO and included with it; nothing is downloaded. HD videos are left as they are. If "
    "the graphics card cannot keep up (more than 5% of the frames dropped), ORVO turns it off by itself. Press E "
    "while watching to compare with and without. \"My own shaders\" uses the .glsl files you put in the shaders "
    "folder instead, also only for low-quality videos.";

const char REPLAYGAIN_NOTE[] =
    "Uses the volume levels stored in the files (ReplayGain tags), so loud and quiet songs play at a similar volume. "
    "Automatic uses the album level when tracks of one folder play in order, and the track level otherwise. Files "
    "without tags play as they are, so it only helps when most of your music is tagged: otherwise the tagged albums "
    "just play quieter. Off by default. Automatic does nothing while Exclusive audio (bit-perfect) is on.";

// Each first member is a lookup key and must be spelled exactly like a value of
// settings::LOG_MODE_CHOICES, because the Log row passes those values to log_mode_note. The size 3
// is also part of the declaration in the header, so a new mode means changing both places and the
// choices table.
const std::array<LogModeNote, 3> LOG_MODE_NOTES{{
    {"clear", "The log is deleted when ORVO closes normally. If something went wrong during that run, it is kept (at "
              "most 256 KB) so the problem can be looked at."},
    {"keep", "The log of the last run is kept (at most 256 KB, plus the run before it). It can contain names of "
             "files you played."},
    {"off", "No log file is written at all. If something goes wrong, there are no details to look at, and the "
            "start-up measuring tool cannot measure how long ORVO takes to start."},
}};

// Looks the mode up by exact, case-sensitive comparison, so "keep" finds its note and "Keep" does
// not. The Log row uses it twice: for the text at the start and again after each choice.
QString log_mode_note(QStringView mode)
{
    for (const LogModeNote &entry : LOG_MODE_NOTES) {
        if (mode == QLatin1String(entry.mode))
            return QString::fromUtf8(entry.note);
    }
    return QString();
}

// Searches the whole table for the nearest value and returns its position, which the subtitle size
// row uses as its starting item. Keeping the smaller size on a tie relies on the table running
// from small to large. Were two neighbouring rows 1.0 and 2.0, a scale of 1.5 would be 0.5 away
// from both, and since 0.5 < 0.5 is false the row for 1.0 would stay.
int subtitle_size_index(double scale)
{
    // Strictly smaller: on equal distances the first (smaller) size stays.
    int best = 0;
    // Row 0 is the first candidate, so the table needs at least one row and the result is a valid
    // position whatever the scale is. Even a NaN ends at 0, as every comparison with it is false.
    double best_distance = std::abs(settings::SUBTITLE_SIZE_CHOICES[0].value - scale);
    for (std::size_t i = 1; i < settings::SUBTITLE_SIZE_CHOICES.size(); ++i) {
        const double distance = std::abs(settings::SUBTITLE_SIZE_CHOICES[i].value - scale);
        if (distance < best_distance) {
            best = int(i);
            best_distance = distance;
        }
    }
    return best;
}

// Builds the line from file names only, without their folders. Five files give "Found 5 shader
// file(s): a.glsl, b.glsl, c.glsl ...", while exactly three are listed without the dots.
QString shader_note_text(const QStringList &found)
{
    if (found.isEmpty())
        return QStringLiteral("No shader files found yet.");
    QStringList names;
    // mid() stops at the end of a shorter list, so one or two files need no check of their own.
    for (const QString &path : found.mid(0, 3))
        names << QFileInfo(path).fileName();
    QString listed = names.join(QStringLiteral(", "));
    if (found.size() > 3)
        listed += QStringLiteral(" ...");
    // The names go in last. The first arg() has already used up %1 when they arrive, so a file
    // name that contains "%1" or "%2" is shown as it is and not filled in.
    return QStringLiteral("Found %1 shader file(s): %2").arg(found.size()).arg(listed);
}

namespace {

// The start of the note when the Data folder cannot be written: which folder
// that is, with the usual reasons of the folder next to the program.
QString unwritable_folder(const QString &named, const char *examples)
{
    // A folder named by the variable can be anywhere, so the examples, which fit only the
    // program's own folder, are left out. Either result is a clause without a full stop, because
    // both callers go on with ", so settings are kept in".
    if (!named.isEmpty())
        return QStringLiteral("The folder that ORVO_DATA_DIR names (%1) cannot be written to").arg(named);
    return QStringLiteral("The ORVO folder cannot be written to (for example %1)").arg(QLatin1String(examples));
}

}  // namespace

// Picks one of four texts: the Data folder is in use or not, and within each case a folder was
// named by ORVO_DATA_DIR or not. The Settings window calls it without arguments, so everything
// then comes from the paths; passing values gives a text for a chosen situation.
QString data_folder_text(std::optional<bool> portable, const std::optional<QString> &folder,
                         const std::optional<QString> &named)
{
    // value_or() evaluates its argument before it looks at the optional, so the paths functions
    // run even when the caller gave a value. They must therefore be callable at any time this text
    // is built.
    const bool in_data_folder = portable.value_or(paths::data_dir_is_portable());
    const QString settings_folder = QDir::toNativeSeparators(folder.value_or(paths::get_settings_dir()));
    // An empty path stays empty through toNativeSeparators, so isEmpty() below still means that no
    // folder was named.
    const QString named_folder = QDir::toNativeSeparators(named.value_or(paths::named_data_dir()));
    if (in_data_folder) {
        // The folder is joined with + and not put in through arg(), so a percent sign in its name
        // cannot be mistaken for a marker.
        return QStringLiteral("ORVO keeps its settings and log in ") + settings_folder
               + (named_folder.isEmpty()
                      ? QStringLiteral(". Nothing else is stored on this PC, so deleting the ORVO folder removes "
                                       "everything")
                      : QStringLiteral(", the folder that ORVO_DATA_DIR names. Nothing else is stored on this PC, so "
                                       "deleting that folder and the ORVO folder removes everything"))
               + QStringLiteral(" (Windows entries such as Default apps, the right-click menu or Run at Startup only "
                                "exist if you turned them on above).");
    }
    // Reached when the Data folder is not in use, so settings and log may be in two different
    // folders and both are named. The advice to move the program's folder appears only when no
    // folder was named, since moving it would not change where ORVO_DATA_DIR points.
    return unwritable_folder(named_folder, "in Program Files or on a read-only USB stick")
           + QStringLiteral(", so settings are kept in ") + settings_folder + QStringLiteral(" and the log in ")
           + QDir::toNativeSeparators(paths::get_log_dir())
           + (named_folder.isEmpty()
                  ? QStringLiteral(". Move the ORVO folder somewhere you can write to, to keep everything inside it.")
                  : QStringLiteral("."));
}

QString server_route_text(const QString &server)
{
    if (server.isEmpty())
        return QStringLiteral("Through the default output");
    // The word in brackets depends on the server alone, not on whether the user has exclusive
    // audio turned on. A server called "PulseAudio" for which the engine answers false reads
    // "Through PulseAudio (shared)".
    const QString mode =
        player::server_has_exclusive_mode(server) ? QStringLiteral("exclusive") : QStringLiteral("shared");
    return QStringLiteral("Through %1 (%2)").arg(server, mode);
}

QString exclusive_output_note(const QString &server)
{
    // Both markers are filled in one call. "PipeWire" gives "no PipeWire mixing" and "plays
    // through PipeWire", and an empty name gives "no mixing by a sound server" and "plays through
    // the default output". The percent sign in "100%)" stays, because no digit follows it.
    return QStringLiteral("For FLAC listeners with an external DAC, AV receiver or TV: the sound goes to the device "
                          "untouched (%1 with a Direct output). While ORVO plays, OTHER programs and system sounds "
                          "are silent on that output. ORVO's volume slider still works (bit-perfect at 100%). If the "
                          "device is busy, ORVO plays through %2 and says so.")
        .arg(server.isEmpty() ? QStringLiteral("no mixing by a sound server")
                              : QStringLiteral("no %1 mixing").arg(server),
             server.isEmpty() ? QStringLiteral("the default output") : server);
}

// Reads the environment afresh at each call and only works out paths; it creates nothing and does
// not check that the files are there.
LinuxPlaces linux_places()
{
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // As xdg-mime finds the list it writes.
    QString config = env.value(QStringLiteral("XDG_CONFIG_HOME"));
    // An empty variable counts the same as an unset one. With the home folder /home/user the list
    // is then /home/user/.config/mimeapps.list.
    if (config.isEmpty())
        config = QDir::home().filePath(QStringLiteral(".config"));
    // As the single-instance lock and the cover pictures find their folder
    // (without one, each makes a private folder in the temporary folder).
    const QString runtime_variable = env.value(QStringLiteral("XDG_RUNTIME_DIR"));
    // canonicalFilePath() resolves symbolic links and answers with an empty text for a folder that
    // does not exist. An unset, relative or dangling value therefore ends up empty in the same
    // way, and the next step replaces it with the temporary folder.
    QString runtime = QDir::isAbsolutePath(runtime_variable) ? QFileInfo(runtime_variable).canonicalFilePath()
                                                             : QString();
    if (runtime.isEmpty())
        runtime = QDir::tempPath();
    // The values are matched to the members of LinuxPlaces by position: menu entry, default
    // players, sign-in entry, runtime folder. All four are strings, so a swapped pair would still
    // compile and show the wrong path in the note.
    return {QDir(platform_linux::applications_dir()).filePath(QLatin1String(platform_linux::DESKTOP_FILE_NAME)),
            QDir(config).filePath(QStringLiteral("mimeapps.list")), ui::LINUX_DESKTOP_FILE(), runtime};
}

// Takes the same three overrides as data_folder_text, with the same defaults, and adds the places
// outside the program's own folders. Paths are not converted, as the system's separator on Linux
// is already the slash that Qt uses.
QString linux_data_folder_text(const LinuxPlaces &places, std::optional<bool> portable,
                               const std::optional<QString> &folder, const std::optional<QString> &named)
{
    const bool in_data_folder = portable.value_or(paths::data_dir_is_portable());
    const QString settings_folder = folder.value_or(paths::get_settings_dir());
    const QString named_folder = named.value_or(paths::named_data_dir());
    // Each branch ends with a full stop and a space, because the sentence starting with
    // "Elsewhere" is joined directly to it.
    const QString where = in_data_folder
        ? QStringLiteral("ORVO keeps its settings and log in ") + settings_folder + QStringLiteral(". ")
        : unwritable_folder(named_folder, "in /opt or /usr, or on a read-only USB stick")
            + QStringLiteral(", so settings are kept in ") + settings_folder + QStringLiteral(" and the log in ")
            + paths::get_log_dir()
            + (named_folder.isEmpty()
                   ? QStringLiteral(". Move the ORVO folder somewhere you can write to, to keep them inside it. ")
                   : QStringLiteral(". "));
    // The arg() call belongs to the literal alone, not to the whole sum, so the folder names in
    // `where` are never searched for markers. The number of file types is taken from the table's
    // size and follows it when types are added.
    return where
           + QStringLiteral("Elsewhere ORVO writes only what you turn on above: the app menu entry %1 (with that "
                            "folder's mimeinfo.cache), ORVO as the default player for %2 file types in %3, and the "
                            "sign-in entry %4. Turning the app menu entry off deletes it; the default-player lines "
                            "stay but lead nowhere. While ORVO runs, it keeps small working files in %5 (a lock, the "
                            "channel that passes files from a second start, and the cover of the playing song for "
                            "the desktop's media controls); they go when ORVO closes.")
                 // One pass: a path holding "%2" stays as it is.
                 .arg(places.menu_entry, QString::number(platform_linux::MIME_TYPES.size()),
                      places.default_players, places.sign_in_entry, places.runtime);
}

}  // namespace dialogs

// ---- Playback ----------------------------------------------------------------------------------

void SettingsDialog::_add_playback_section(QVBoxLayout *lay)
{
    // Needs `win` to be set already. The reference only supplies the starting values of the rows;
    // no lambda captures it, and later changes reach the main window through `win`.
    const settings::EffectiveSettings &s = win->window_settings();
    lay->addWidget(dialogs::_section(QStringLiteral("Playback")));

    const QStringList size_values = dialogs::choice_values(settings::VIDEO_SIZE_CHOICES);
    // Labels, values and the starting position come from the same table, which keeps them in step.
    // A saved value that is not in the table shows the first row without changing the setting. The
    // row never passes on -1, so at(index) stays in range.
    video_size = dialogs::_choice_row(lay, QStringLiteral("Video size:"),
                                      dialogs::choice_labels(settings::VIDEO_SIZE_CHOICES),
                                      dialogs::choice_index(settings::VIDEO_SIZE_CHOICES, s.video_size),
                                      QStringLiteral("Video size"), [this, size_values](int index) {
                                          // The two flags are `save` and `announce`: a choice made
                                          // here is stored and also announced.
                                          win->set_video_size(size_values.at(index), true, true);
                                      });
    // The key is plain text, so the compiler does not notice a misspelt one; it has to be the name
    // the settings use. The keep_speed row below works the same way.
    play_fullscreen = dialogs::_check_row(
        lay, QStringLiteral("Always play videos in fullscreen"), s.play_fullscreen,
        [this](bool on) { win->set_simple_setting(QStringLiteral("play_fullscreen"), on); },
        QStringLiteral("Every video starts in fullscreen. Esc leaves fullscreen for that video;\nthe next video "
                       "starts in fullscreen again. Music is not affected."));

    // A copy of the window's own box, one way: ticking here ticks that box.
    QCheckBox *window_box = win->remove_played_box();
    // Built by hand and not with _check_row, because its signal goes straight to another box.
    // State and enabled flag are copied before the connection is made, so filling in this box does
    // not touch the window's own.
    remove_played = new QCheckBox(QStringLiteral("Remove each track from the list after it has played"));
    remove_played->setChecked(window_box->isChecked());
    remove_played->setEnabled(window_box->isEnabled());
    if (!window_box->isEnabled())
        remove_played->setToolTip(QStringLiteral("Not used while Loop All is on."));
    // Going through the window's box lets that box's own toggled signal do the work, so there is
    // one route for the change. Qt drops the connection when either box is destroyed.
    connect(remove_played, &QCheckBox::toggled, window_box, &QCheckBox::setChecked);
    lay->addWidget(remove_played);

    keep_speed = dialogs::_check_row(
        lay, QStringLiteral("Keep the playback speed for the next tracks (until ORVO closes)"), s.keep_speed,
        [this](bool on) { win->set_simple_setting(QStringLiteral("keep_speed"), on); });
    normalize = dialogs::_check_row(lay, QStringLiteral("Even out loud and quiet parts (volume normaliser)"),
                                    s.normalize_volume, [this](bool on) { win->set_normalize_volume(on); });

    const QStringList preset_values = dialogs::choice_values(settings::SOUND_PRESET_CHOICES);
    sound_preset = dialogs::_choice_row(
        lay, QStringLiteral("Sound preset:"), dialogs::choice_labels(settings::SOUND_PRESET_CHOICES),
        dialogs::choice_index(settings::SOUND_PRESET_CHOICES, s.sound_preset), QStringLiteral("Sound preset"),
        [this, preset_values](int index) { win->set_sound_preset(preset_values.at(index)); });
    lay->addWidget(dialogs::_note(QStringLiteral("For laptop speakers and headphones. Off while Exclusive audio "
                                                 "(bit-perfect) is on, so music through a DAC or receiver stays "
                                                 "untouched.")));

    boost = dialogs::_check_row(lay, QStringLiteral("Allow the volume to go up to 150% (for quiet files)"),
                                s.volume_boost, [this](bool on) { win->set_volume_boost(on); });
    resume = dialogs::_check_row(
        lay, QStringLiteral("Continue long files (20 minutes or more) where I stopped"), s.resume_long_files,
        [this](bool on) { win->set_resume_long_files(on); },
        QStringLiteral("Off by default. Only for films, audiobooks and talks of 20 minutes or more.\nIt does not "
                       "keep your playlist (that is the option below)."));

    auto *forget_row = new QHBoxLayout;
    // Stretch 1 gives the note all the spare width and keeps the button at its natural size on the
    // right.
    forget_row->addWidget(
        dialogs::_note(QStringLiteral("Remembers up to 200 places on this PC only. Turning it off forgets them all.")),
        1);
    forget = new QPushButton(QStringLiteral("Forget saved places"));
    // The argument is `quiet`: false, as the user asked for this directly. The lambda leaves out
    // the checked state that clicked() carries, so it cannot end up as that argument.
    connect(forget, &QPushButton::clicked, this, [this] { win->forget_resume_positions(false); });
    forget_row->addWidget(forget);
    lay->addLayout(forget_row);

    restore_playlist = dialogs::_check_row(
        lay, QStringLiteral("Open the last playlist when ORVO starts"), s.restore_playlist,
        [this](bool on) { win->set_restore_playlist(on); },
        QStringLiteral("Off by default. The list loads a moment after the window is open, so\nORVO starts just as "
                       "fast. Nothing starts playing by itself."));
    lay->addWidget(dialogs::_note(QStringLiteral("Off: ORVO starts with an empty list (fastest). On: the list is "
                                                 "saved in ORVO's Data folder when you close ORVO; turning it off "
                                                 "deletes it.")));

    // The section goes on with the picture quality, which ends it.
    _add_picture_rows(lay);
}

// ---- Picture quality ---------------------------------------------------------------------------

void SettingsDialog::_add_picture_rows(QVBoxLayout *lay)
{
    const settings::EffectiveSettings &s = win->window_settings();

    const QStringList upscaling_values = dialogs::choice_values(settings::UPSCALING_CHOICES);
    upscaling = dialogs::_choice_row(
        lay, QStringLiteral("Video upscaling:"), dialogs::choice_labels(settings::UPSCALING_CHOICES),
        dialogs::choice_index(settings::UPSCALING_CHOICES, s.upscaling), QStringLiteral("Video upscaling"),
        [this, upscaling_values](int index) { win->set_upscaling(upscaling_values.at(index)); });
    lay->addWidget(dialogs::_note(QString::fromUtf8(dialogs::UPSCALING_NOTE)));

    const QStringList enhance_values = dialogs::choice_values(settings::ENHANCE_CHOICES);
    // The name for screen readers is longer than the visible label and adds that the row concerns
    // low-quality videos. The lambda ends up using shader_found, which is created further down;
    // that works because the starting item is set before the lambda is connected, so it runs only
    // on a later choice.
    enhance = dialogs::_choice_row(
        lay, QStringLiteral("Picture sharpening:"), dialogs::choice_labels(settings::ENHANCE_CHOICES),
        dialogs::choice_index(settings::ENHANCE_CHOICES, s.enhance),
        QStringLiteral("Picture sharpening for low-quality videos"),
        [this, enhance_values](int index) { _enhance_changed(enhance_values.at(index)); });

    auto *shader_row = new QHBoxLayout;
    shader_found = dialogs::_note(QString());
    // With automatic format detection a file name such as "<b>x.glsl" could be read as markup and
    // shown without its tag.
    shader_found->setTextFormat(Qt::PlainText);  // file names from the user's folder
    shader_row->addWidget(shader_found, 1);
    open_shaders = new QPushButton(QStringLiteral("Open shaders folder"));
    connect(open_shaders, &QPushButton::clicked, this, [this] { _open_shader_folder(); });
    shader_row->addWidget(open_shaders);
    lay->addLayout(shader_row);
    lay->addWidget(dialogs::_note(QString::fromUtf8(dialogs::SHADERS_NOTE)));
    // Fills the label that was created empty above. It has to come after that, since the method
    // uses shader_found without a null check.
    _update_shader_note();

    // The value set_deband returns is not used, so the box shows what the user chose and not what
    // the engine answered.
    deband = dialogs::_check_row(
        lay, QStringLiteral("Deband (smooth stripes in dark scenes and cartoons)"), s.deband,
        [this](bool on) { win->set_deband(on); },
        QStringLiteral("Smooths the visible bands in skies, shadows and anime.\nTurns itself off for a video when "
                       "the graphics card drops frames.\nAlways on with \"High quality\" upscaling."));
    lay->addWidget(dialogs::_line());
}

// The note depends only on the files in the folder, not on `mode`. Refreshing it here picks up
// files added since the last look, at the moment the user may be switching to their own shaders.
void SettingsDialog::_enhance_changed(const QString &mode)
{
    win->set_enhance(mode);
    _update_shader_note();
}

// The result is not needed, because the window itself reports a folder it could not create. The
// note shows the files present at the click; ones copied in afterwards are counted at the next
// refresh.
void SettingsDialog::_open_shader_folder()
{
    win->open_user_shader_folder();
    _update_shader_note();
}

// Looks through the folder anew each time and keeps no list, so the label cannot show an older
// result than the last call. It runs while the page is built, after a sharpening choice and after
// the folder button.
void SettingsDialog::_update_shader_note()
{
    shader_found->setText(dialogs::shader_note_text(player::find_user_shaders(win->user_shader_folder())));
}

// ---- Music ---------------------------------------------------------------------------------------

void SettingsDialog::_add_music_section(QVBoxLayout *lay, bool is_linux)
{
    const settings::EffectiveSettings &s = win->window_settings();
    lay->addWidget(dialogs::_section(QStringLiteral("Music")));

    gapless = dialogs::_check_row(
        lay, QStringLiteral("Gapless playback (prefetch the next track)"), s.gapless,
        [this](bool on) { win->set_gapless(on); },
        QStringLiteral("Live albums and DJ mixes play without a short silence between tracks.\nORVO reads the start "
                       "of the next track while this one plays."));
    exclusive = dialogs::_check_row(lay,
                                    is_linux ? QStringLiteral("Exclusive audio (bit-perfect)")
                                             : QStringLiteral("Exclusive audio (WASAPI exclusive, bit-perfect)"),
                                    s.audio_exclusive, [this](bool on) { win->set_audio_exclusive(on); });
    // Linux gets a list of outputs with its own note, and elsewhere a fixed note about Windows
    // mixing stands in its place. The member exclusive_output therefore stays null when `is_linux`
    // is false.
    if (is_linux) {
        _add_linux_exclusive_output(lay, *win, s);
    } else {
        lay->addWidget(dialogs::_note(QStringLiteral(
            "For FLAC listeners with an external DAC or AV receiver: the sound goes to the device untouched (no "
            "Windows mixing). While ORVO plays, OTHER programs and Windows sounds are silent. ORVO's volume slider "
            "still works.")));
    }

    const QStringList replaygain_values = dialogs::choice_values(settings::REPLAYGAIN_CHOICES);
    replaygain = dialogs::_choice_row(
        lay, QStringLiteral("ReplayGain:"), dialogs::choice_labels(settings::REPLAYGAIN_CHOICES),
        dialogs::choice_index(settings::REPLAYGAIN_CHOICES, s.replaygain),
        QStringLiteral("ReplayGain volume levelling"),
        [this, replaygain_values](int index) { win->set_replaygain(replaygain_values.at(index)); });
    lay->addWidget(dialogs::_note(QString::fromUtf8(dialogs::REPLAYGAIN_NOTE)));
    lay->addWidget(dialogs::_line());
}

// ---- Subtitles -----------------------------------------------------------------------------------

void SettingsDialog::_add_subtitles_section(QVBoxLayout *lay)
{
    const settings::EffectiveSettings &s = win->window_settings();
    lay->addWidget(dialogs::_section(QStringLiteral("Subtitles")));

    // The second argument is `announce`; the main window is asked to tell the user about the
    // change as well as make it.
    show_subs = dialogs::_check_row(
        lay, QStringLiteral("Show subtitles"), s.show_subtitles, [this](bool on) { win->set_show_subtitles(on, true); },
        QStringLiteral("Remembered for the next time. Off: subtitles stay hidden until you turn them on\nhere or in "
                       "the subtitles menu (right-click the video)."));

    // Copied by hand because choice_values() accepts only tables with text values, and these are
    // numbers.
    std::vector<double> sizes;
    for (const settings::NumberChoice &choice : settings::SUBTITLE_SIZE_CHOICES)
        sizes.push_back(choice.value);
    // The saved scale may lie between two rows, so the box starts at the nearest one. A saved 0.9
    // shows "Small" and stays 0.9 until the user picks another row. The cast relies on the row
    // never passing -1, which would become a huge position and make at() throw.
    sub_size = dialogs::_choice_row(lay, QStringLiteral("Subtitle size:"),
                                    dialogs::choice_labels(settings::SUBTITLE_SIZE_CHOICES),
                                    dialogs::subtitle_size_index(s.subtitle_scale), QStringLiteral("Subtitle size"),
                                    [this, sizes](int index) { win->set_subtitle_scale(sizes.at(std::size_t(index))); });
    sub_box = dialogs::_check_row(lay, QStringLiteral("Dark box behind subtitles (easier to read)"),
                                  s.subtitle_background, [this](bool on) { win->set_subtitle_background(on); });
    lay->addWidget(dialogs::_line());
}

// ---- Privacy and files ---------------------------------------------------------------------------

void SettingsDialog::_add_privacy_section(QVBoxLayout *lay, bool is_linux)
{
    const settings::EffectiveSettings &s = win->window_settings();
    lay->addWidget(dialogs::_section(QStringLiteral("Privacy and files")));

    // The note exists before the row can change it.
    log_note = dialogs::_note(dialogs::log_mode_note(s.log_mode));
    const QStringList log_values = dialogs::choice_values(settings::LOG_MODE_CHOICES);
    log_mode = dialogs::_choice_row(lay, QStringLiteral("Log:"), dialogs::choice_labels(settings::LOG_MODE_CHOICES),
                                    dialogs::choice_index(settings::LOG_MODE_CHOICES, s.log_mode), QStringLiteral("Log"),
                                    [this, log_values](int index) { _log_mode_changed(log_values.at(index)); });
    // Added after the row so that it appears below it, although it was created first.
    lay->addWidget(log_note);

    // Worked out once, while the page is built. The Linux text gets the places found at this
    // moment, and the folders in either text come from the paths because no overrides are passed.
    QLabel *folders = dialogs::_note(is_linux ? dialogs::linux_data_folder_text(dialogs::linux_places())
                                              : dialogs::data_folder_text());
    folders->setTextFormat(Qt::PlainText);  // folder names are the user's
    lay->addWidget(folders);
    lay->addWidget(dialogs::_line());
}

// The window applies and saves the mode first, then the label follows. The note is chosen from
// `mode` itself and not read back from the settings, so it always matches the item the user
// picked.
void SettingsDialog::_log_mode_changed(const QString &mode)
{
    win->set_log_mode(mode);
    log_note->setText(dialogs::log_mode_note(mode));
}
