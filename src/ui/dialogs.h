// The secondary windows: the Settings window, the Help window, the About
// window and a plain text viewer, with the small pieces they share.
//
// Plain words, big controls, and every control reachable with the Tab key.
// Every window is a QDialog that overrides no virtual function of Qt; its look
// comes from the application style sheet through object names. Web addresses
// are only shown and copied, never opened: the only thing these windows hand
// to the desktop is the local log folder. Everything runs on the GUI thread.
#pragma once

#include "core/json.h"
#include "core/settings.h"
#include "engine/player.h"

#include <QDialog>
#include <QSize>
#include <QString>
#include <QStringList>

#include <mpv/client.h>

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QFrame;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace dialogs {

// ---- What the dialogs need of the main window -------------------------------------------

// The main window as the Settings window sees it: its settings and state to
// show, and the commands its buttons and rows call. The main window
// implements it; tests put in a stand-in that writes down every call. The
// Settings window reads the settings and the state only while it is built and
// never writes them: every change goes through one of these methods, which
// applies and saves it. No method has default arguments: every caller passes
// each argument itself.
class WindowLink {
public:
    virtual ~WindowLink() = default;

    // ---- What the dialogs read ----
    // The widget that owns the dialogs (their Qt parent).
    virtual QWidget *as_widget() = 0;
    // The window's validated settings.
    virtual const settings::EffectiveSettings &window_settings() const = 0;
    // Whether the high-contrast look is in use now (a system contrast theme
    // can turn it on while the saved choice is off).
    virtual bool high_contrast_in_use() const = 0;
    // The window's hidden start-at-sign-in box, which holds the real state:
    // ticking it starts the change.
    virtual QCheckBox *startup_box() = 0;
    // Calls `follow` with the box's state each time the window puts its
    // start-at-sign-in box right by itself, without its toggled signal (after
    // a refused or failed change), for as long as `context` lives.
    virtual void follow_startup_box(QObject *context, std::function<void(bool)> follow) = 0;
    // The window's "Remove played" box.
    virtual QCheckBox *remove_played_box() = 0;
    // The window's sentence on the system media controls.
    virtual QString media_controls_status_text() const = 0;
    // Whether the program may register itself with Windows, whether its
    // right-click entries are there; the same for the Linux desktop entry.
    virtual bool can_register_with_windows() const = 0;
    virtual bool folder_verb_installed() const = 0;
    virtual bool can_register_with_desktop() const = 0;
    virtual bool desktop_entry_installed() const = 0;
    // The direct sound outputs the engine sees now.
    virtual std::vector<player::DirectDevice> exclusive_device_choices() = 0;
    // The sound server the normal output plays through ("PipeWire",
    // "PulseAudio"; empty: none known).
    virtual QString sound_server_name() const = 0;
    // The folder of the user's own shader files (it need not exist).
    virtual QString user_shader_folder() const = 0;

    // ---- Dialogs ----
    // Runs the Help window, then the About window, modally.
    virtual void show_help() = 0;
    virtual void show_about() = 0;

    // ---- Look and size ----
    virtual void set_high_contrast(bool enabled) = 0;
    virtual void set_follow_system_contrast(bool on) = 0;
    // No value: "auto".
    virtual void save_ui_scale(std::optional<double> value) = 0;
    virtual void restart_for_new_size() = 0;
    virtual void set_large_buttons(const QString &value) = 0;

    // ---- Windows and Linux ----
    virtual void set_media_controls(bool on) = 0;
    virtual void make_default_player() = 0;
    virtual void remove_default_player() = 0;
    // Each answers whether the change was made.
    virtual bool set_folder_verb(bool on) = 0;
    virtual bool set_desktop_entry(bool on) = 0;
    virtual void set_exclusive_device(const QString &name) = 0;

    // ---- Playback and picture ----
    virtual void set_video_size(const QString &mode, bool save, bool announce) = 0;
    // Stores and saves one key and does nothing else.
    virtual void set_simple_setting(const QString &key, const json::Value &value) = 0;
    virtual void set_normalize_volume(bool on) = 0;
    virtual void set_sound_preset(const QString &preset) = 0;
    virtual void set_volume_boost(bool on) = 0;
    virtual void set_resume_long_files(bool on) = 0;
    virtual void forget_resume_positions(bool quiet) = 0;
    virtual void set_restore_playlist(bool on) = 0;
    virtual void set_upscaling(const QString &level) = 0;
    virtual std::optional<QStringList> set_enhance(const QString &mode) = 0;
    // Creates the shaders folder and hands it to the desktop; false when it
    // cannot be created (the window says so).
    virtual bool open_user_shader_folder() = 0;
    virtual std::optional<bool> set_deband(bool on) = 0;

    // ---- Music and subtitles ----
    virtual void set_gapless(bool on) = 0;
    virtual void set_audio_exclusive(bool on) = 0;
    virtual std::optional<QString> set_replaygain(const QString &mode) = 0;
    virtual void set_show_subtitles(bool on, bool announce) = 0;
    virtual void set_subtitle_scale(double value) = 0;
    virtual void set_subtitle_background(bool on) = 0;

    // ---- Privacy and files ----
    virtual void set_log_mode(const QString &mode) = 0;
};

// ---- Module constants ----------------------------------------------------------------------

#ifdef Q_OS_LINUX
inline constexpr bool IS_LINUX = true;
#else
inline constexpr bool IS_LINUX = false;
#endif

// The project's web page without a scheme, its releases page, and that page
// as a full address that can be pasted into a browser.
inline constexpr const char PROJECT_PAGE[] = "orvo.example.org";
inline constexpr const char RELEASES_PAGE[] = "orvo.example.org/releases";
inline constexpr const char RELEASES_URL[] = "https://orvo.example.org/releases";

// The files next to the program that the About window shows.
inline constexpr const char LICENSE_FILE[] = "LICENSE";
inline constexpr const char NOTICES_FILE[] = "THIRD-PARTY-NOTICES.txt";

// At most this many characters of a text file are read for the viewer.
inline constexpr qint64 TEXT_FILE_LIMIT = 400000;

// The keyboard and mouse controls of the Help window: (keys, what they do).
struct KeyboardRow {
    const char *keys;
    const char *description;
};
inline constexpr std::array<KeyboardRow, 26> KEYBOARD_ROWS{{
    {"Space", "Play / pause"},
    {"F  /  Esc", "Fullscreen / leave fullscreen"},
    {"Backspace / remote Back", "In fullscreen: close the playlist, then leave fullscreen"},
    {"Left / Right", "Go back / forward 5 seconds"},
    {"Up / Down", "Volume (in the playlist: move up and down the list)"},
    {"Page Up / Page Down", "Previous / next track"},
    {"Ctrl+Left / Ctrl+Right", "Previous / next chapter (files with chapters show marks on the seek bar)"},
    {"B", "A-B repeat: press at the start, again at the end of a part; a third time stops it"},
    {"M", "Mute"},
    {"A", "Video size: Fit, Fill, Stretch"},
    {"S", "Save a picture of the video (in your Pictures folder)"},
    {"L", "Loop: Off, One (this track), All (whole playlist). Always Off when ORVO starts."},
    {"E", "Picture sharpening off / on (low-quality videos), to compare"},
    {".  /  ,", "Next / previous frame (the video stays paused)"},
    {"Click the time", "Switch between elapsed and remaining time (remembered)"},
    {"P", "Show / hide the playlist"},
    {"Ctrl+F", "Search the playlist"},
    {"Ctrl+O / Ctrl+Shift+O", "Add files / add a folder"},
    {"Ctrl+,", "Settings"},
    {"Enter", "Play the selected playlist item"},
    {"Delete / Shift+Delete", "Remove from the list / delete the file (asks first)"},
    {"Ctrl+click / Shift+click", "Select several items in the playlist (then Delete or Shift+Delete)"},
    {"Menu key or right-click", "More choices for the selected item (Play next, Show in folder...)"},
    {"Tab / Shift+Tab", "Move between buttons; Space presses the button that has the yellow frame"},
    {"F1", "This help"},
    {"Double-click the video", "Fullscreen"},
}};

// Where the settings and the log are, as the Help tells it. The default is the
// Data folder next to the program.
struct DataPlace {
    QString named;          // the folder ORVO_DATA_DIR names; empty: none
    bool portable = true;   // the Data folder (that one, else the one next to the program) is in use
    QString settings = {};  // the folders in use, in the system's own form
    QString log = {};
};
// This process's place.
DataPlace data_place();

// The how-to page of the Help window: twelve topics, each a heading and a
// paragraph. On Linux (`is_linux`) the default player and the privacy topics
// say what ORVO does there in place of the Windows ways. The privacy topic
// names the folders of `place` unless they are in the Data folder next to the
// program.
QString how_to_html(bool is_linux = IS_LINUX, const DataPlace &place = data_place());

// The keyboard page of the Help window: a table of KEYBOARD_ROWS, keys bold.
QString keyboard_html();

// ---- Building blocks of the Settings window -------------------------------------------------

// A section's title (object name "sectionTitle"; does not wrap).
QLabel *_section(const QString &text);
// A dim explanatory line under a row (object name "dimLabel"; wraps).
QLabel *_note(const QString &text);
// A plain horizontal rule between sections.
QFrame *_line();

// A check-box row: a box with `text`, ticked as `checked`, with `tooltip`
// when one is given; only then `on_toggled` is connected to its toggled
// signal. The box goes into `lay`.
QCheckBox *_check_row(QVBoxLayout *lay, const QString &text, bool checked,
                      const std::function<void(bool)> &on_toggled, const QString &tooltip = QString());

// Makes `box` change only when the user chooses: it takes the focus by click
// or Tab, never by the wheel, and a wheel turned over it while it has no
// focus scrolls whatever holds it (the Settings page).
void _choose_only_when_focused(QComboBox *box);

// A choice row: the label `text` (ending in a colon), a combo box of
// `labels` (stretch 1) and, when given, `extra` after it. The box starts at
// `index`, is named `accessible_name` for screen readers and is the label's
// buddy; only then `on_chosen` is connected: it gets each newly chosen
// position that names a row (never the -1 of an empty box). The row goes
// into `lay`.
QComboBox *_choice_row(QVBoxLayout *lay, const QString &text, const QStringList &labels, int index,
                       const QString &accessible_name, const std::function<void(int)> &on_chosen,
                       QWidget *extra = nullptr);

// The labels of a settings table of (label, value) rows, in table order.
template <typename Choice, std::size_t N>
QStringList choice_labels(const std::array<Choice, N> &table)
{
    QStringList labels;
    for (const Choice &choice : table)
        labels << QString::fromUtf8(choice.label);
    return labels;
}

// The position of `value` among the values of `table`; 0 (the first row)
// when it is none of them.
template <std::size_t N>
int choice_index(const std::array<settings::TextChoice, N> &table, QStringView value)
{
    for (std::size_t i = 0; i < N; ++i) {
        if (value == QLatin1String(table[i].value))
            return int(i);
    }
    return 0;
}

// The values of a settings table of (label, value) rows, in table order.
template <std::size_t N>
QStringList choice_values(const std::array<settings::TextChoice, N> &table)
{
    QStringList values;
    for (const settings::TextChoice &choice : table)
        values << QString::fromLatin1(choice.value);
    return values;
}

// The position of the subtitle size nearest `scale`; on equal distances the
// smaller size, so 0.9 gives "Small" and 1.5 gives "Large".
int subtitle_size_index(double scale);

// ---- Texts of the Settings window ----------------------------------------------------------

// What the video upscaling row, the picture sharpening row and the
// ReplayGain row explain.
extern const char UPSCALING_NOTE[];
extern const char SHADERS_NOTE[];
extern const char REPLAYGAIN_NOTE[];

// The note under the log row for each log mode.
struct LogModeNote {
    const char *mode;
    const char *note;
};
extern const std::array<LogModeNote, 3> LOG_MODE_NOTES;
// The note of `mode`; the empty text for a mode without one.
QString log_mode_note(QStringView mode);

// The shader note for the files the finder returned (full paths, at most
// player::MAX_USER_SHADERS): how many, and the names of the first three.
QString shader_note_text(const QStringList &found);

// Where the program keeps its settings and log, in plain words. `portable`:
// whether the Data folder is in use (none: ask the paths); `folder`: the
// settings folder (none: ask the paths); `named`: the folder ORVO_DATA_DIR
// names, empty for none (none: ask the paths). The log folder always comes
// from the paths. Folders are shown in the system's own form.
QString data_folder_text(std::optional<bool> portable = std::nullopt,
                         const std::optional<QString> &folder = std::nullopt,
                         const std::optional<QString> &named = std::nullopt);

// The Linux "Output:" list's first entry, the route through the sound server
// `server` ("PipeWire", "PulseAudio"; empty: none known), and the note under
// the list.
QString server_route_text(const QString &server);
QString exclusive_output_note(const QString &server);

// Where ORVO writes outside its own folders on Linux: the app menu entry, the
// desktop's list of default players (written by "Make ORVO my default
// player"), the start-at-sign-in entry, and the folder of the small files it
// keeps while it runs.
struct LinuxPlaces {
    QString menu_entry;
    QString default_players;
    QString sign_in_entry;
    QString runtime;
};
// This user's places, as the environment gives them now.
LinuxPlaces linux_places();
// data_folder_text in its Linux form: the same folders (as they stand),
// then what ORVO writes at `places`.
QString linux_data_folder_text(const LinuxPlaces &places, std::optional<bool> portable = std::nullopt,
                               const std::optional<QString> &folder = std::nullopt,
                               const std::optional<QString> &named = std::nullopt);

// ---- Files and folders -----------------------------------------------------------------------

// The text of the file `name` in the program's folder (a path relative to
// it, such as "LICENSE"), or none when it cannot be read. See read_text_path.
std::optional<QString> read_text_file(const QString &name, qint64 limit = TEXT_FILE_LIMIT);

// The text of the file at `path` as UTF-8, at most `limit` characters (code
// points; a pair of surrogates is never split), or none when it cannot be
// opened or read (missing, no permission, a folder). Each invalid byte
// sequence becomes one U+FFFD; CR LF and a lone CR become a line feed; a
// byte-order mark at the start stays. At most four bytes per character are
// read, so a huge file is never read whole. A negative limit counts as 0.
// Nothing is logged.
std::optional<QString> read_text_path(const QString &path, qint64 limit = TEXT_FILE_LIMIT);

// Creates the log folder when it is missing (a failure is ignored) and asks
// the desktop to show it; true when the desktop took the request.
bool open_log_folder();

// ---- The About window's texts -------------------------------------------------------------

// The engine line from the engine's own reports of "mpv-version" and
// "ffmpeg-version": "Playback engine: mpv 0.35.1, FFmpeg 5.1.4"; a report
// that failed (logged at debug level) or is empty is left out; the empty text
// when neither is left.
using EngineReport = std::pair<std::optional<QString>, std::optional<QString>>;  // value, error
QString engine_line(const EngineReport &mpv_version, const EngineReport &ffmpeg_version);
// The engine line of a running engine; the empty text without one.
QString describe_engine(mpv_handle *player);

// "C++ (GCC 12.2.0), Qt " and the Qt version the program runs with.
QString toolkit_text();
// The operating system in one line, with its release and version.
QString system_text();
// The version information of the About window, each line ended by a line
// break: the program, the toolkit, the engine line when there is one, the
// system and the screen report.
QString version_info(const QString &engine_info, const QString &toolkit, const QString &system,
                     const QString &screen_report);

// ---- The Settings window's size -----------------------------------------------------------

// The Settings window's size on a screen whose free area is `available`
// (none: no screen), for a page that wants `page_hint_width` pixels: as wide
// as the page plus 48, at least 640, at most 95% of the free width; 760 high,
// at most 92% of the free height; 600 x 640 without a screen. The page
// scrolls inside, so the height never follows the page.
QSize settings_window_size(const std::optional<QSize> &available, int page_hint_width);

}  // namespace dialogs

// A read-only plain-text viewer with a Close button. Its text pane is
// announced by the window's title.
class TextDialog : public QDialog
{
    Q_OBJECT

public:
    TextDialog(QWidget *parent, const QString &title, const QString &text);
};

// The Help window: a how-to page and the keyboard table in two tabs, and a
// button to the About window. `start_tab` 1 puts the keyboard table in front;
// an index that names no tab leaves the how-to page in front. `is_linux`
// chooses the how-to page's Linux texts.
class HelpDialog : public QDialog
{
    Q_OBJECT

public:
    explicit HelpDialog(QWidget *parent = nullptr, int start_tab = 0, bool is_linux = dialogs::IS_LINUX);
};

// The About window: name and version, licence, the releases page with a
// button that copies its address, and the version information with buttons
// for the licence and notices files, the log folder and copying.
class AboutDialog : public QDialog
{
    Q_OBJECT

public:
    // `engine_info` is the engine line without its line break, or the empty
    // text (then the version information has no engine line).
    explicit AboutDialog(QWidget *parent = nullptr, const QString &engine_info = QString());

    // Puts the releases page's full address on the clipboard; the button then
    // reads "Copied" while this window stays open.
    void copy_releases_link();
    // Shows the text file `name` from the program's folder in a viewer titled
    // `title`, or a note where to find it when it cannot be read.
    void _show_file(const QString &name, const QString &title);

    QString info_text;
    QString releases_text;
    QPushButton *copy_link = nullptr;
};

// The Settings window: every setting on one scrolling page in six sections,
// and a bottom row with Help, About and Close. It keeps no settings of its
// own: each control starts from the main window's state and each change calls
// one method of the main window. Modeless; the main window opens one at a time.
class SettingsDialog : public QDialog
{
    Q_OBJECT

public:
    // Builds the whole window and sizes it to its screen; does not show it.
    // `win` is the main window, also the Qt parent. `is_linux` chooses the
    // platform rows: the Linux section and output row, or the Windows ones.
    explicit SettingsDialog(dialogs::WindowLink &win, bool is_linux = dialogs::IS_LINUX);

    // Sizes the window to the screen it is on.
    void _fit_to_screen();

    // The position in settings::SCALE_CHOICES of an interface size (none:
    // "auto"); numbers within 0.01 of a row's count as that row; 0 when no
    // row matches.
    static int _scale_index(std::optional<double> value);
    // A newly chosen interface size: saved by the window (positions that name
    // no row are ignored).
    void _scale_changed(int index);
    // Closes this window and restarts the program at the saved size.
    void _apply_scale_now();
    // The Linux "Output:" row and its note (the Music section places it).
    void _add_linux_exclusive_output(QVBoxLayout *lay, dialogs::WindowLink &win,
                                     const settings::EffectiveSettings &s);
    // Shows the window's start-at-sign-in state in `startup`, without signals.
    void _sync_startup(bool checked);
    // The right-click and app-menu boxes: change, and put the box back when
    // the window could not make the change.
    void _folder_verb_toggled(bool on);
    void _menu_entry_toggled(bool on);
    // The sharpening choice, then the shader note.
    void _enhance_changed(const QString &mode);
    // Opens the shaders folder, then refreshes the shader note.
    void _open_shader_folder();
    // The shader note from the shaders folder as it is now.
    void _update_shader_note();
    // The log mode, then its note.
    void _log_mode_changed(const QString &mode);

    dialogs::WindowLink *win = nullptr;
    // The page inside the scroll area.
    QWidget *_page = nullptr;

    // ---- Look and size ----
    QCheckBox *hc = nullptr;
    QCheckBox *follow_contrast = nullptr;  // Windows only
    QComboBox *scale = nullptr;
    QPushButton *apply_scale = nullptr;
    QComboBox *large = nullptr;
    QLabel *scale_note = nullptr;

    // ---- Windows or Linux ----
    QCheckBox *media_keys = nullptr;
    QLabel *media_note = nullptr;
    QCheckBox *startup = nullptr;
    QPushButton *make_default = nullptr;
    QPushButton *undo_default = nullptr;   // Windows only
    QCheckBox *folder_verb = nullptr;      // Windows only
    QCheckBox *menu_entry = nullptr;       // Linux only
    QComboBox *exclusive_output = nullptr; // Linux only

    // ---- Playback ----
    QComboBox *video_size = nullptr;
    QCheckBox *play_fullscreen = nullptr;
    QCheckBox *remove_played = nullptr;
    QCheckBox *keep_speed = nullptr;
    QCheckBox *normalize = nullptr;
    QComboBox *sound_preset = nullptr;
    QCheckBox *boost = nullptr;
    QCheckBox *resume = nullptr;
    QPushButton *forget = nullptr;
    QCheckBox *restore_playlist = nullptr;

    // ---- Picture quality ----
    QComboBox *upscaling = nullptr;
    QComboBox *enhance = nullptr;
    QLabel *shader_found = nullptr;
    QPushButton *open_shaders = nullptr;
    QCheckBox *deband = nullptr;

    // ---- Music and subtitles ----
    QCheckBox *gapless = nullptr;
    QCheckBox *exclusive = nullptr;
    QComboBox *replaygain = nullptr;
    QCheckBox *show_subs = nullptr;
    QComboBox *sub_size = nullptr;
    QCheckBox *sub_box = nullptr;

    // ---- Privacy and files ----
    QComboBox *log_mode = nullptr;
    QLabel *log_note = nullptr;

private:
    // The sections, each a title, its rows and a rule.
    void _add_look_section(QVBoxLayout *lay, bool is_linux);
    void _add_windows_section(QVBoxLayout *lay, dialogs::WindowLink &win);
    void _add_linux_section(QVBoxLayout *lay, dialogs::WindowLink &win);
    // The media-keys box and its note, in either section.
    void _add_media_keys(QVBoxLayout *lay, const QString &text);
    // The start-at-sign-in box of either section, a mirror of the window's.
    void _add_startup_mirror(QVBoxLayout *lay, const QString &text);
    void _add_playback_section(QVBoxLayout *lay);
    void _add_picture_rows(QVBoxLayout *lay);
    void _add_music_section(QVBoxLayout *lay, bool is_linux);
    void _add_subtitles_section(QVBoxLayout *lay);
    void _add_privacy_section(QVBoxLayout *lay, bool is_linux);
};
