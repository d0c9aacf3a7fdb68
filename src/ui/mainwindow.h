// The main window: one class whose methods live in mainwindow_*.cpp by
// concern. The file of each concern is named beside its group of methods.
#pragma once

#include "core/handover.h"
#include "core/json.h"
#include "core/logic.h"
#include "core/scanner.h"
#include "core/screensize.h"
#include "core/settings.h"
#include "core/store.h"
#include "core/tags.h"
#include "engine/player.h"
#include "platform/media_controls.h"
#include "platform/platform_win.h"
#include "platform/win32/winrt.h"
#include "ui/dialogs.h"
#include "ui/system_calls.h"
#include "ui/ui.h"

#include <QMainWindow>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSet>
#include <QStringList>
#include <QThread>

#include <mpv/client.h>

#include <chrono>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class ClickSeekSlider;
class FullscreenTitlePill;
class PlaylistModel;
class PlaylistView;
class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QMenu;
class QModelIndex;
class QPushButton;
class QSplitter;
class QTimer;
class QVBoxLayout;
class WelcomeScreen;

// The window's signal carrier from other threads. It lives in the GUI thread,
// so an emission from libmpv's threads or a worker arrives queued.
class Bridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // An end-file event with its end reason ("EOF", "ERROR", ...) and the
    // engine's id of the playlist entry that ended (0: not known, taken for
    // the current file). A file that played to its end is reported once the
    // engine has let go of it.
    void end_file(const QString &reason, qint64 entry = 0);
    // A file (its entry, as above) played to its end; the engine plays out
    // the sound it still holds, and end_file follows once it is free again.
    void file_finishing(qint64 entry = 0);
    // The engine reported a sound device that does not work.
    void audio_device_failed();
    // The start-at-sign-in writer finished.
    void startup_done(bool ok, const QString &details);
    // A background sort finished: the new order of source rows (none when it
    // could not be made), the store's version when sorting began, and the
    // sort chosen.
    void sorted_ready(const std::optional<QList<int>> &order, quint64 version, const QString &how);
    // A background sort laid the rows out in their new order too.
    void rows_sorted(const std::shared_ptr<store::ReorderedRows> &rows, const QString &how);
    // A playlist file was written (or not) on a thread of its own: the file,
    // the error (empty when saved), the rows given and those left out.
    void playlist_saved(const QString &path, const QString &error, qint64 rows, qint64 left_out);
};

// The sample format read from a music file's own header; either may be missing.
using TagFormat = media::SampleFormat;

// One read of a music file: its cover and its sample format.
struct AudioFileInfo {
    std::optional<QPixmap> cover;
    std::optional<TagFormat> format;
};

// Rows chosen for a command that runs later (an entry of a menu that stays
// open): found again by their rows while the list is as it was, else by the
// files those rows held, which the list as it was then still tells.
struct ChosenRows {
    std::vector<int> rows;  // source rows, ascending
    store::Snapshot list;   // the list when they were chosen
};

class MediaWindow : public QMainWindow, public dialogs::WindowLink
{
    Q_OBJECT
    friend struct MediaWindowProbe;  // tests

public:
    // Held while a dialog is open: the pointer and the fullscreen controls
    // stay visible. The scoped form comes entered from _modal(); a window that
    // stays open enters one itself and exits it once.
    class ModalGuard
    {
    public:
        explicit ModalGuard(MediaWindow *window);
        ModalGuard(const ModalGuard &) = delete;
        ModalGuard &operator=(const ModalGuard &) = delete;
        ~ModalGuard();
        void enter();
        // Runs once; later calls do nothing.
        void exit();

    private:
        QPointer<MediaWindow> w;
        bool _entered = false;
    };

    explicit MediaWindow(double running_scale = 1.0, QWidget *parent = nullptr);
    ~MediaWindow() override;

    // ---- Module helpers: the playing row, sizing, the channel (mainwindow_core.cpp) ----
    // Every path of the playlist in order (a copy).
    QStringList files() const;
    // The playing source row, -1 when none; setting it only moves the mark.
    int current_index() const;
    void set_current_index(int row);
    // The path of the playing row, none when the index lies outside the list.
    std::optional<QString> current_path() const;
    // 1-based place of `path` in the "Play next" queue, 0 when not queued.
    int _queue_position(const QString &path) const;
    // Sizes and centres the window on its screen and splits the splitter.
    void _size_to_screen();
    // Connects the single-instance channel: lists that waited arrive now.
    void attach_ipc_server(PathListSource *server);

    // ---- Modal guard, error notice, status line (mainwindow_status.cpp) ----
    [[nodiscard]] std::unique_ptr<ModalGuard> _modal();
    // Shows `text` in the status line unless the window is closing.
    void notify_error(const QString &text);
    // Shows `text` in the status line; `announce` also hands it to screen readers.
    void _status(const QString &text, bool announce = false);
    void _announce(const QString &text);

    // ---- Files handed over from outside (mainwindow_external.cpp) ----
    void open_external(QStringList paths, int wait_ms = 250);
    // The walk of the command line's paths, begun before the window existed:
    // the scan of exactly those targets takes its batches instead of walking
    // again; any other scan drops it.
    void adopt_early_scan(std::unique_ptr<scanner::EarlyScan> early);
    void _drain_external();
    void _bring_to_front();

    // ---- Keyboard shortcuts (mainwindow_keys.cpp) ----
    void _setup_shortcuts();

    // ---- A-B loop and chapters (mainwindow_chapters.cpp) ----
    void toggle_ab_loop();
    void _clear_ab_loop();
    void chapter_step(int direction);
    void _update_chapters(double duration);
    void _update_slider_marks();

    // ---- Media keys and system media controls (mainwindow_mediakeys.cpp) ----
    void media_command(const QString &cmd, const QString &source);
    bool _is_playing() const;
    void _start_media_controls();
    double _mpris_volume() const;
    void _set_mpris_volume(double value);
    double _mpris_position() const;
    QString media_controls_status_text() const override;
    void set_media_controls(bool on) override;
    void _update_media_controls();
    std::optional<QString> _mpris_art_url(const QString &path, bool audio);

    // ---- Dialog openers, simple settings, restart (mainwindow_dialogs.cpp) ----
    void show_help() override;
    void show_shortcuts();
    void show_about() override;
    // The open settings window brought to the front, or a new one.
    QDialog *show_settings();
    void set_simple_setting(const QString &key, const json::Value &value) override;
    // No value: "auto".
    void save_ui_scale(std::optional<double> value) override;
    void restart_for_new_size() override;
    // What the settings window reads of the window (dialogs::WindowLink).
    QWidget *as_widget() override;
    const settings::EffectiveSettings &window_settings() const override;
    bool high_contrast_in_use() const override;
    QCheckBox *startup_box() override;
    void follow_startup_box(QObject *context, std::function<void(bool)> follow) override;
    QCheckBox *remove_played_box() override;

    // ---- Desktop registration (mainwindow_register.cpp) ----
    bool can_register_with_windows() const override;
    bool folder_verb_installed() const override;
    bool can_register_with_desktop() const override;
    bool desktop_entry_installed() const override;
    bool set_desktop_entry(bool on) override;
    void make_default_player() override;
    void remove_default_player() override;
    bool set_folder_verb(bool on) override;

    // ---- Settings applied and saved; closing (mainwindow_lifecycle.cpp) ----
    void _save_settings();
    void _apply_settings();
    // What closing saves, without closing: the playing file's resume place,
    // the settings written at close and the last playlist. An error is logged
    // and skips the rest.
    void save_session();
    // The same when the display went away and the process is about to end:
    // nothing that draws, the engine last (its own display connection may hold
    // it up), and the media controls' cover file removed. Nothing once the
    // window is closing: the close saved already.
    void save_without_display();
    // Asks every folder scan and walk begun early to stop, then waits for them
    // until `wait_ms` has passed, one deadline for all.
    void stop_background_work(int wait_ms = 5000);
    // Whether a folder scan, or a walk begun early, still runs.
    bool any_scan_running() const;
    // The current scanner, then the earlier ones still kept, in that order.
    QList<scanner::FolderScanner *> _scanners() const;

    // ---- The engine and its options (mainwindow_engine.cpp) ----
    // Creates the engine inside the video widget; called once by the constructor.
    void _init_player();
    // Ends the engine: its event thread first, then the engine, while the
    // video widget still exists. Safe to call again.
    void _end_player();
    void set_gapless(bool on) override;
    void set_subtitle_scale(double value) override;
    // A text of a number; any other text changes nothing.
    void set_subtitle_scale(const QString &value);
    void set_show_subtitles(bool on, bool announce = true) override;
    void pick_subtitle(qint64 track_id);
    void set_subtitle_background(bool on) override;
    void set_resume_long_files(bool on) override;
    void forget_resume_positions(bool quiet = false) override;
    void set_log_mode(const QString &mode) override;
    // Sets an engine property (name with "_" or "-"); a refusal is logged as a
    // warning. Nothing without an engine.
    void _safe_set_mpv_prop(const QString &name, const player::PropValue &value);
    // The key of `path` in the resume table.
    QString _resume_key(const QString &path) const;
    // Stores or forgets the playing file's place (resume option on only).
    void _remember_position();
    // Jumps `seconds` forward (negative: back) from the playing position.
    void _seek_relative(double seconds);
    // A seek command for the engine, unless it is idle; a refusal is only logged.
    void _send_seek(const QStringList &arguments);

    // ---- Exclusive audio and the sound output fallback (mainwindow_output.cpp) ----
    void set_audio_exclusive(bool on) override;
    // Writes the saved exclusive-audio option set into the engine; true when
    // every option was taken.
    bool _apply_exclusive_options();
    // The direct devices the engine sees now, for the Linux "Output:" list.
    std::vector<player::DirectDevice> exclusive_device_choices() override;
    QString sound_server_name() const override;
    void set_exclusive_device(const QString &name) override;
    // The engine's log handler (event thread): an audio device without sound
    // asks the GUI thread for the next fallback step.
    void _mpv_log(const QString &level, const QString &component, const QString &message);
    // Hooks _mpv_log to the engine's error messages (Linux only).
    void _watch_engine_log(player::EventThread &events);
    // The output failed: on Linux with Exclusive audio on, one step down the
    // output ladder and the current file again; past the last step the file
    // plays on without sound.
    void _check_exclusive_output(bool never_started = false);
    // Poll tick: announces a fallback once the clock really runs.
    void _confirm_audio_fallback(double current_time);
    // Poll tick: feeds the output watch while an exclusive output plays.
    void _check_stall(double current_time);
    // For the end-of-file handler: takes the replay marker of a fallback step;
    // true when the current row is to be played again.
    bool _take_audio_fallback_replay();

    // ---- Sound filters, volume boost and ReplayGain (mainwindow_sound.cpp) ----
    void set_volume_boost(bool on) override;
    bool _apply_audio_filter();
    void set_sound_preset(const QString &preset) override;
    void set_normalize_volume(bool on) override;
    // The engine value for the playing file, or none when no file is current.
    std::optional<QString> set_replaygain(const QString &mode) override;
    QString _apply_replaygain(const QString &path);

    // ---- Upscaling, deband and picture sharpening (mainwindow_picture.cpp) ----
    void set_upscaling(const QString &level) override;
    void _apply_upscaling(const QString &level);
    std::optional<bool> set_deband(bool on) override;
    // Decides deband for the playing file; none without an engine.
    std::optional<bool> _update_deband();
    void _check_deband_speed();
    QString user_shader_folder() const override;
    QString builtin_shader_path() const;
    // The shader files now in use; none while the video has no height yet.
    std::optional<QStringList> set_enhance(const QString &mode) override;
    std::optional<QStringList> toggle_enhance();
    void _set_shaders(const QStringList &paths);
    std::optional<QStringList> _update_enhance(bool announce = false);
    void _check_enhance_speed();
    bool open_user_shader_folder() override;

    // ---- The widget tree (mainwindow_build.cpp) ----
    // A square button with a drawn icon that calls `slot` when clicked.
    QPushButton *_icon_btn(const QString &kind, const QString &tip, const QString &name,
                           std::function<void()> slot, QSize size = QSize(44, 40));
    void _build_ui();

    // ---- Control bar layouts (mainwindow_bar.cpp) ----
    void _measure_bar();
    void _update_bar_mode();
    void _apply_bar_mode(const QString &mode);

    // ---- High contrast at run time (mainwindow_contrast.cpp) ----
    void set_high_contrast(bool enabled) override;
    void set_follow_system_contrast(bool on) override;
    void _refresh_icons();
    void _toggle_high_contrast();
    void _update_contrast_button();

    // ---- Starting a track; play, pause, next, previous (mainwindow_playback.cpp) ----
    void play_index(int index, bool _from_prev = false, std::optional<double> start = std::nullopt);
    // Plays the list's current (or first selected) row; signal arguments are ignored.
    void play_selected_item();
    // Plays the row double-clicked, whatever the selection holds by then.
    void play_clicked_item(const QModelIndex &index);
    void play_or_resume();
    void previous_track();
    bool _play_queued();
    void next_track();
    void _set_play_ui(bool playing);
    // The play state the desktop's media controls are told, for a file that
    // is `playing` (started and not paused) or not.
    QString _media_status(bool playing) const;

    // ---- The planned next track and the end of a track (mainwindow_trackend.cpp) ----
    std::optional<QString> _planned_next_path();
    void _prefetch_next();
    void _drop_prefetch();
    // A file played to its end and the engine plays out its sound: the poll
    // stops asking it, so that no call waits for it meanwhile. `entry` as
    // Bridge::end_file has it.
    void _on_file_finishing(qint64 entry = 0);
    // The end of a file, on the GUI thread; the end of an entry that is no
    // longer current is over at once.
    void _handle_end_file(const QString &reason, qint64 entry = 0);
    // Whether `entry` names a file that is no longer the current one.
    bool _ended_elsewhere(qint64 entry) const;
    void _handle_end_file_inner(const QString &reason);
    // The single-shot retry after a file that could not be played.
    void _retry_after_error();
    void _finish_playlist();
    void _remove_current_and_advance();

    // ---- Position poll, time display, format label, seeking (mainwindow_poll.cpp) ----
    void _poll_player_metrics();
    void toggle_time_display();
    void _update_format_label();
    // Nothing is loaded any more: the seek bar at 0 of `slider_maximum` with
    // no chapter or A-B ticks, the time of no track and no format, until the
    // poll paints the next track.
    void _show_nothing_loaded(int slider_maximum);
    static QString _fmt_time(double seconds);
    void slider_user_scrubbed(std::optional<double> value = std::nullopt, bool exact = false);
    void _start_scrubbing();
    void _stop_scrubbing();

    // ---- Loop mode, shuffle and "Remove played" (mainwindow_loop.cpp) ----
    void cycle_loop_mode();
    void set_loop_mode(const QString &mode);
    void _update_loop_button();
    void _remove_played_toggled(bool checked);
    void set_shuffle(bool enabled);

    // ---- Volume, speed and cover art (mainwindow_volume.cpp) ----
    // Reads the volume slider; signal arguments are ignored.
    void change_volume();
    void change_speed(const QString &text);
    static AudioFileInfo _read_audio_file(const QString &file_path);
    static std::optional<QPixmap> _load_album_art(const QString &file_path);

    // ---- Sleep timer and fade (mainwindow_sleep.cpp) ----
    void _fill_sleep_menu(QMenu *sleep_menu);
    void show_sleep_menu();
    int _sleep_minutes_left() const;
    // Milliseconds left on the countdown by the window's clock; none when no
    // countdown runs.
    std::optional<double> _sleep_remaining_ms() const;
    // Starts the countdown timer for `ms` milliseconds from now.
    void _start_sleep_countdown(qint64 ms);
    void _update_sleep_button();
    void set_sleep_action(const QString &action);
    void set_sleep_timer(int minutes);
    void set_sleep_end_of_track();
    void extend_sleep_timer();
    void _apply_sleep_fade();
    void _stop_fade();
    void _sleep_timer_fired();

    // ---- The "Play next" queue (mainwindow_queue.cpp) ----
    void queue_next(const std::optional<QString> &path);
    void _unqueue(const QString &path);

    // ---- Playlist menu, moving, sorting, add menu, playlist files (mainwindow_listmenu.cpp) ----
    void show_playlist_menu(const QPoint &pos);
    void _move_selected(int delta);
    // Moves source row `src` by `delta` while no filter is on; it stays current.
    void _move_row(int src, int delta);
    void show_in_folder(const std::optional<QString> &path);
    void _copy_selected_paths();
    void _copy_paths(const QStringList &paths);
    void _fill_sort_menu(QMenu *menu);
    // "name", "folder" or "reverse".
    void sort_playlist(const QString &how);
    void _on_sorted_ready(const std::optional<QList<int>> &order, quint64 version, const QString &how);
    void _on_rows_sorted(const std::shared_ptr<store::ReorderedRows> &rows, const QString &how);
    // After a sort was applied: the playing row in sight, and the status.
    void _show_sorted(const QString &how);
    void show_add_media_menu();
    void save_playlist_m3u();
    // A save's result, on the GUI thread.
    void _on_playlist_saved(const QString &path, const QString &error, qint64 rows, qint64 left_out);
    QStringList files_to_save();
    void choose_playlist_file();

    // ---- Search and type filter (mainwindow_search.cpp) ----
    void _update_playlist_count();
    // The text is not used: the debounce reads the box when it fires.
    void _schedule_filter(const QString &_text = QString());
    void _apply_filter();
    // No value: All.
    void set_kind_filter(const std::optional<QString> &kind);
    void _play_first_visible();
    void _finish_search();
    void _focus_search();

    // ---- Selection, clearing and removing rows (mainwindow_rows.cpp) ----
    int _selected_source_row() const;
    std::vector<int> _selected_source_rows() const;
    ChosenRows _keep_rows(const std::vector<int> &rows) const;
    // The source rows that hold the chosen files now, ascending; files that
    // left the list are left out.
    std::vector<int> _rows_now(const ChosenRows &chosen) const;
    void clear_playlist();
    void remove_from_playlist();
    // Removes these source rows (the warning when there are none).
    void _remove_chosen(const std::vector<int> &rows);
    // Removes these source rows; how many went.
    int _remove_rows(const std::vector<int> &rows, bool announce = true);
    void _after_current_removed(int row = -1);
    // After rows went: the row in place of the first of them (`view_row`)
    // becomes current, unless the list follows the next track.
    void _choose_after_removal(int view_row, bool playing_went);

    // ---- Adding media: scan jobs and the chunked insert (mainwindow_scan.cpp) ----
    // Hands targets (files, folders, playlist files) to the scan queue;
    // `external` plays the first file found.
    // `end_text`: the status the load ends with in place of the usual one.
    void scan_targets(const QStringList &targets, bool external = false, const QString &end_text = {});
    void _start_scan(const QStringList &targets, bool external, const QString &end_text = {});
    void cancel_scan(bool quiet = false);
    void choose_files();
    void choose_folder();
    void _on_scan_batch(int job, const scanner::BatchPtr &entries);
    void _on_scan_done(int job, qint64 total, bool cancelled);
    void _on_scan_error(const QString &message);
    bool _play_external_if_ready();
    void _add_next_chunk();
    // One idle step after a load: the list's key set finishes growing.
    void _settle_list();
    void _finish_loading(std::optional<qint64> found = std::nullopt);

    // ---- The last playlist (mainwindow_playlist.cpp) ----
    void set_restore_playlist(bool on) override;
    // True when a load was started.
    bool restore_last_playlist();
    void _save_last_playlist();

    // ---- Releasing the playing file and deleting files (mainwindow_delete.cpp) ----
    void _set_mpv_pause(bool value);
    bool _pause_for_question();
    void _wait_until_idle(int timeout_ms = 1000);
    void delete_selected_file();
    // Deletes the files of these source rows after a question.
    void _delete_chosen(const std::vector<int> &rows);
    void _delete_files(const std::vector<int> &rows);

    // ---- Video size, mute, first focus, pointer, overlays (mainwindow_video.cpp) ----
    void set_video_size(const QString &mode, bool save = false, bool announce = true) override;
    void _cycle_aspect();
    void _toggle_mute();
    void _initial_focus();
    void _hide_cursor();
    void _show_cursor();
    void _sync_video_overlays();
    // Takes the window's event filter off itself and everything under it;
    // the destructor's first step, so the filter never sees a window half gone.
    void _remove_event_filters();

    // ---- Video menus and tracks (mainwindow_menus.cpp); picture, sync and frame steps,
    //      subtitle files and snapshots (mainwindow_steps.cpp) ----
    QMenu *_new_menu();
    void _fill_tracks_menu(QMenu *menu);
    // `global_pos` in screen coordinates.
    void show_context_menu(const QPoint &global_pos);
    void _fill_video_size_menu(QMenu *menu);
    void _fill_picture_menu(QMenu *menu);
    std::optional<int> step_picture(const QString &prop, int delta);
    void _fill_sync_menu(QMenu *menu);
    std::optional<double> step_sync(const QString &kind, int delta);
    // The kinds of the delay adjustments, in their order ("audio", "subtitle").
    static QStringList sync_kinds();
    void _reset_sync(bool announce = true, const QStringList &kinds = sync_kinds());
    bool frame_step(int direction);
    void _reset_picture(bool announce = true);
    // `pos` in the video widget's coordinates.
    void show_video_menu(const QPoint &pos);
    bool load_external_subtitle(const std::optional<QString> &fname = std::nullopt);
    void take_snapshot();
    // The loaded file shows no picture of the engine's own (music; a cover is
    // drawn by the window), so there is no snapshot to take.
    bool _plays_sound_only() const;

    // ---- Fullscreen, overlays and the title pill (mainwindow_fullscreen.cpp) ----
    void _set_fs_title(const QString &name);
    int _drawer_width() const;
    void _layout_fs_title();
    void _enter_fullscreen_ui();
    void _exit_fullscreen_ui();
    void _layout_overlay();
    void _show_fs_overlays();
    void _poll_fs_cursor();
    void _on_fs_activity();
    void _hide_fullscreen_overlays();
    void _toggle_fs_playlist();
    void _update_fs_button();
    void _toggle_fullscreen();
    void _check_window_frame();
    // Whether the control bar floats over the video (its parent is the window).
    bool _bar_floats() const;

    // ---- Playlist panel, TV mode and large buttons (mainwindow_panel.cpp) ----
    void set_playlist_panel(bool visible, bool automatic = false);
    void _apply_tv_mode();
    void _update_panel_min_width();
    void _apply_fs_scale(double f);
    void set_large_buttons(const QString &value) override;

    // ---- Start at sign-in (mainwindow_startup.cpp) ----
    void check_startup_state();
    // Sets the box without its toggled signal; startup_box_set tells the
    // settings window.
    void _set_startup_box(bool checked);
    void toggle_startup(bool checked);
    void _on_startup_result(bool ok, const QString &details);
    // Linux: writes or deletes the autostart entry.
    void _toggle_autostart_entry(bool checked);

    // ======== State ========

    // Main window core
    double running_scale = 1.0;
    settings::EffectiveSettings settings;
    store::PlaylistStore store;
    PlaylistModel *model = nullptr;
    QStringList queue;
    Bridge *_bridge = nullptr;
    bool _closing = false;
    bool _restart_requested = false;
    PathListSource *ipc_server = nullptr;
    int _modal_depth = 0;
    bool _dialog_active = false;
    QStringList _ext_queue;
    bool _ext_add_only = false;
    double _last_ext_time = -1000000000.0;
    logic::MediaCommandFilter _media_filter;
    MediaControls *media_controls = nullptr;
    QString _media_controls_note;
    std::optional<double> _ab_a;
    std::optional<double> _ab_b;
    std::optional<QString> _chapters_for;
    std::vector<double> _chapter_times;
    double _duration_for_marks = 0.0;
    // First set when track information goes to the media controls, the cover
    // file is written, or the settings window opens; none until then.
    std::optional<QString> _mpris_info_path;
    std::optional<media_controls::Track> _mpris_info;
    std::optional<QString> _mpris_art_file;
    QPointer<QDialog> _settings_dialog;

    // Playback engine and its options
    // The engine handle; none before creation and after a failed one.
    mpv_handle *player = nullptr;
    // The bridge under the name the engine's callbacks use; set with the engine.
    Bridge *player_events = nullptr;
    QStringList _shaders_loaded;
    std::optional<QString> _enhance_for;
    bool _enhance_paused = false;
    bool _enhance_blocked = false;
    std::optional<player::DropWatch> _enhance_watch;
    // The video output last logged as one in which sharpening has no effect.
    QString _enhance_ineffective_for;
    std::optional<QString> _deband_for;
    bool _deband_blocked = false;
    std::optional<player::DropWatch> _deband_watch;
    // The scaler values the engine started with.
    player::OptionList _scaler_defaults;
    // Resume positions of long files (empty while the option is off).
    logic::ResumeTable _positions;
    // The place and length the poll last read in the current file, for when
    // the engine can no longer tell them; none until the poll read them.
    std::optional<std::pair<double, double>> _polled_place;
    bool _exclusive_fallback = false;
    int _audio_fallback_stage = 0;
    bool _audio_fallback_confirm = false;
    QString _audio_fallback_label;
    player::OutputWatch _output_watch;
    std::optional<double> _start_stuck_since;

    // Playing through the list, sleep timer and loop
    bool shuffle_enabled = true;
    QSet<QString> _played_paths;
    QStringList _history;
    int _error_streak = 0;
    QString _loop_mode = QString::fromLatin1(logic::LOOP_OFF);
    std::optional<bool> _remove_played_saved;
    int _quick_end_streak = 0;
    double _play_started = 0.0;
    bool _playlist_ended = false;
    // A file was handed to the engine and the screen has not said "nothing
    // loaded" since: a file plays, or the engine is opening it.
    bool _file_started = false;
    // "  (continuing at …)" when the track that started last resumed its stored
    // place, else empty: the end of a load says it again.
    QString _continuing_note;
    bool _stopped_by_sleep = false;
    int _sleep_minutes = 0;
    QString _sleep_action = QString::fromLatin1(logic::SLEEP_PAUSE);
    bool _sleep_end_of_track = false;
    QTimer *_sleep_timer = nullptr;      // single-shot, interval set at each start
    double _sleep_deadline = 0.0;        // `monotonic` seconds at which the countdown ends
    QTimer *_sleep_tip_timer = nullptr;  // 20000 ms
    QTimer *_fade_timer = nullptr;       // 1000 ms
    QTimer *track_timer = nullptr;       // 250 ms, the player poll
    QTimer *_error_retry_timer = nullptr;  // single-shot 700 ms, Next after a file that failed
    bool _is_scrubbing = false;
    bool _end_event_pending = false;
    // (whole seconds of the position, of the length) last painted.
    std::optional<std::pair<qint64, qint64>> _last_tick_key;
    std::optional<QString> _gapless_next;
    std::optional<QString> _planned_shuffle;
    bool _in_end_handler = false;
    // Set by a start inside the end handler that kept the file the engine
    // had gone on into by itself.
    bool _kept_handed_file = false;
    int _loadfile_count = 0;
    // The engine's playlist entry ids of the current file and of the file
    // queued for gapless playback; 0 when not known. An end of any other
    // entry is the end of a file that is no longer current.
    qint64 _playing_entry = 0;
    qint64 _gapless_entry = 0;
    std::optional<QString> _format_path;
    std::optional<TagFormat> _tag_format;
    // Set by a sound fallback step to replay the playing file.
    std::optional<QString> _audio_fallback_replay;

    // Playlist handling
    bool _autoplay_pending = true;
    std::optional<store::Key> _ext_play_key;
    int _removed_played_count = 0;
    scanner::FolderScanner *scanner = nullptr;
    QList<scanner::FolderScanner *> _old_scanners;
    std::unique_ptr<scanner::EarlyScan> _early_scan;
    int _scan_job = 0;
    // Targets waiting for the running scan.
    struct ScanRequest {
        QStringList targets;
        bool external = false;  // play the first file found
        QString end_text;       // the status the load ends with; empty: the usual one
    };
    std::vector<ScanRequest> _scan_queue;
    QString _scan_end_text;  // of the running scan
    bool _scan_active = false;
    bool _scan_external = false;
    bool _scan_first_batch = false;
    qint64 _scan_found = 0;
    // Rows waiting for the insert pump, oldest first, each batch's blocks
    // with their keys.
    std::deque<store::RowBatch> _pending;
    bool _chunk_running = false;
    QTimer *_chunk_timer = nullptr;  // single-shot 0 ms, one turn of the insert pump
    QTimer *_settle_timer = nullptr;  // single-shot 0 ms, one step of the list's settling after a load
    bool _sort_busy = false;
    // Playlist files being written on threads of their own, and what the
    // status says of each once written: whether a filter was on, and of how
    // many rows in all.
    int _saves_running = 0;
    QList<QPointer<QThread>> _save_threads;  // a close waits for them
    struct SaveNote {
        bool filtered = false;
        int list_rows = 0;
        qint64 removed_played = 0;
    };
    QHash<QString, SaveNote> _save_notes;
    QTimer *_filter_timer = nullptr;  // single-shot search debounce
    // Deletions under way (their question and the wait for the engine), and
    // a close that came meanwhile and waits for their end.
    int _delete_depth = 0;
    bool _close_held = false;

    // Video view, menus and overlays
    QString _video_size;
    int _pre_mute_volume = 100;
    bool _is_cursor_hidden = false;
    std::map<QString, int> _picture;
    std::map<QString, double> _sync;

    // Fullscreen, TV mode and the playlist panel
    bool _is_fullscreen = false;
    bool _fs_drawer_wanted = false;
    bool _panel_wanted = true;
    bool _panel_auto_hidden = false;
    double _fs_key_time = 0.0;
    QString _fs_title_full;
    // (title, area width, window width) of the last title layout.
    std::optional<std::tuple<QString, int, int>> _fs_title_key;
    bool _pre_fs_maximized = false;
    std::optional<QRect> _pre_fs_geometry;
    std::optional<QList<int>> _pre_fs_split;
    double _fs_scale = 1.0;
    // Per button: its icon size and, for a fixed-size button, its size.
    std::optional<std::map<QPushButton *, std::pair<QSize, std::optional<QSize>>>> _base_icon_sizes;
    QTimer *hide_timer = nullptr;        // 3000 ms
    QTimer *_fs_cursor_timer = nullptr;  // 200 ms
    std::optional<QPoint> _fs_cursor_last;

    // Control bar and the look
    bool _high_contrast = false;
    std::optional<QString> _bar_mode;
    // Width each layout needs ("wide", "compact"); none: measure again.
    std::optional<std::map<QString, int>> _bar_widths;

    // Windows integration
    bool _startup_busy = false;

    // Widgets: the video side and the control bar
    QWidget *central_widget = nullptr;
    QVBoxLayout *main_layout = nullptr;
    QSplitter *splitter = nullptr;
    QWidget *left_panel = nullptr;
    QVBoxLayout *left_layout = nullptr;
    // The widget the engine draws into (object name "videoSurface").
    QWidget *video = nullptr;
    QLabel *audio_art_label = nullptr;
    WelcomeScreen *welcome_widget = nullptr;
    QWidget *control_panel_widget = nullptr;
    QVBoxLayout *control_panel_layout = nullptr;
    ClickSeekSlider *progress_slider = nullptr;
    QLabel *status_label = nullptr;
    QPushButton *scan_cancel_button = nullptr;
    QLabel *format_label = nullptr;
    QLabel *time_label = nullptr;
    QWidget *controls_host = nullptr;
    QWidget *controls_widget = nullptr;
    QHBoxLayout *controls_layout = nullptr;
    QWidget *tools_row = nullptr;
    QHBoxLayout *tools_row_layout = nullptr;
    QWidget *volume_box = nullptr;
    QLabel *volume_label = nullptr;
    ClickSeekSlider *volume_slider = nullptr;
    QLabel *volume_value_label = nullptr;
    QPushButton *previous_button = nullptr;
    QPushButton *play_button = nullptr;
    QPushButton *next_button = nullptr;
    QWidget *tools_box = nullptr;
    QComboBox *speed_combo = nullptr;
    QPushButton *tracks_button = nullptr;
    QPushButton *sleep_button = nullptr;
    QPushButton *contrast_button = nullptr;
    QPushButton *settings_button = nullptr;
    QWidget *right_box = nullptr;
    QPushButton *playlist_toggle_button = nullptr;
    QPushButton *fullscreen_button = nullptr;
    QPushButton *fs_close_button = nullptr;

    // Widgets: the playlist panel
    QWidget *right_panel = nullptr;
    QVBoxLayout *right_layout = nullptr;
    QLabel *playlist_count_label = nullptr;
    QLineEdit *search_edit = nullptr;
    QAction *search_action = nullptr;
    QButtonGroup *kind_group = nullptr;
    // The All (no value), Video and Audio buttons.
    std::map<std::optional<QString>, QPushButton *> kind_buttons;
    PlaylistView *playlist = nullptr;
    QWidget *options_widget_1 = nullptr;
    QHBoxLayout *options_layout_1 = nullptr;
    QPushButton *add_media_button = nullptr;
    QPushButton *clear_playlist_button = nullptr;
    QPushButton *remove_from_list_button = nullptr;
    QWidget *options_widget_2 = nullptr;
    QGridLayout *options_layout_2 = nullptr;
    QCheckBox *shuffle_checkbox = nullptr;
    QPushButton *loop_button = nullptr;
    QCheckBox *remove_played_checkbox = nullptr;
    QCheckBox *startup_checkbox = nullptr;
    FullscreenTitlePill *fullscreen_title_label = nullptr;

    // Test seams: the running platform ("win32", "linux"), the system calls,
    // a monotonic clock in seconds, the screen check and the scanner factory.
    QString platform_name = player::current_platform();
    // What Run at Startup and the registration commands ask of the system.
    ui::SystemCalls system_calls;
    std::function<double()> monotonic = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Whether the system's contrast theme is on (Windows only; false elsewhere).
    std::function<bool()> system_high_contrast = [] { return platform_win::system_high_contrast(); };
    // The screen check's TV verdict; empty: ask the process's check.
    std::function<std::optional<bool>()> tv_verdict;
    // The scale an interface-size setting stands for here (none: "auto").
    std::function<double(std::optional<double>)> resolve_ui_scale = [](std::optional<double> value) {
        return screensize::resolve_ui_scale(value);
    };
    // Makes the scanner of a new scan job (without a parent).
    std::function<scanner::FolderScanner *(const QStringList &targets, bool play_first)> make_scanner =
        [](const QStringList &targets, bool play_first) { return new scanner::FolderScanner(targets, play_first); };
    // Snapshot seams: the Pictures folder and the Unix time in whole seconds;
    // unset, the system's.
    std::function<QString()> pictures_location;
    std::function<qint64()> unix_time;
    // The Windows Runtime functions the Windows media controls bind at each start.
    std::function<smtc::Combase()> windows_runtime = smtc::load_combase;
    // The title-bar repair after fullscreen; empty: the platform's own.
    std::function<bool(quintptr)> frame_repair;
    // Reads whether the engine is idle; empty: its own "idle-active".
    std::function<player::Read<bool>()> read_idle;

signals:
    // The window put its start-at-sign-in box right by itself, without the
    // box's toggled signal.
    void startup_box_set(bool checked);
    // The close has saved what the user would lose; the timers, the scans and
    // the engine are stopped after it.
    void closing_saved();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // Dropped-frame watch: starts one at the playing position, or feeds one
    // with the engine's counters. The result comes only when a count ended
    // with too many drops, logged under what is then turned off.
    std::optional<player::DropWatch> _start_drop_watch();
    std::optional<player::DropResult> _too_many_drops(std::optional<player::DropWatch> &watch,
                                                      const QString &turned_off);
    // Saves one settings key.
    void _save_setting(const QString &key, const json::Value &value);
    // Runs `steps` in order; an error is logged as "Could not save settings"
    // and skips the rest.
    void _save_group(std::initializer_list<void (MediaWindow::*)()> steps);
    // Deletes the media controls' cover file, when there is one.
    void _remove_cover_file();
    // The engine's "idle-active", through the seam when one is set.
    player::Read<bool> _read_idle() const;
    // Whether a file plays, for a text, without waiting for the engine when
    // the window knows the answer.
    bool _plays_a_file() const;
    bool _engine_busy() const;
    // How many paths of the played set are still in the list.
    qsizetype _played_in_list() const;
    // A shuffle pick over the list's rows, not in `played` and not `current`.
    int _shuffle_pick(QSet<QString> &played, int current) const;
    // A file is loaded: an engine that is not idle and a current path.
    bool _file_loaded() const;
    // The engine's playing position in seconds; 0 when it has none.
    double _position() const;

    // The engine's event thread; none without an engine.
    std::unique_ptr<player::EventThread> _events;
};
