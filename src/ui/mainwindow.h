// The main window: one class whose methods live in mainwindow_*.cpp by concern.
#pragma once

#include "core/handover.h"
#include "core/logic.h"
#include "core/settings.h"
#include "core/store.h"
#include "engine/player.h"

#include <QMainWindow>
#include <QStringList>

#include <mpv/client.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QLabel;
class QSlider;

// Carries engine events from the engine's event thread into the GUI thread:
// it lives in the GUI thread, so an emission from elsewhere arrives queued.
class Bridge : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // An end-file event with its end reason ("EOF", "ERROR", ...).
    void end_file(const QString &reason);
    // The engine reported a sound device that does not work.
    void audio_device_failed();
};

class MediaWindow : public QMainWindow
{
    Q_OBJECT
    friend struct MediaWindowProbe;  // tests

public:
    explicit MediaWindow(double running_scale = 1.0, QWidget *parent = nullptr);
    ~MediaWindow() override;

    // ---- Start-up and the status line (mainwindow_core.cpp) ----
    // Shows `text` in the status line unless the window is closing.
    void notify_error(const QString &text);
    // Connects the single-instance channel: lists that waited arrive now.
    void attach_ipc_server(PathListSource *server);
    // Whether a folder scan still runs.
    bool any_scan_running() const;

    // ---- Files handed over from outside (mainwindow_external.cpp) ----
    void open_external(QStringList paths, int wait_ms = 250);

    // ---- Playlist handling (mainwindow_playlist.cpp) ----
    void set_playlist_panel(bool visible, bool automatic = false);
    void restore_last_playlist();
    // Hands targets (files, folders, playlist files) to the scan queue;
    // `external` plays the first file found.
    void scan_targets(const QStringList &paths, bool external);

    // ---- Exclusive audio and the sound output fallback (mainwindow_output.cpp) ----
    void set_audio_exclusive(bool on);
    // Writes the saved exclusive-audio option set into the engine; true when
    // every option was taken.
    bool _apply_exclusive_options();
    // The direct devices the engine sees now, for the Linux "Output:" list.
    std::vector<player::DirectDevice> exclusive_device_choices();
    void set_exclusive_device(const QString &name);
    // The engine's log handler (event thread): an audio device without sound
    // asks the GUI thread for the next fallback step.
    void _mpv_log(const QString &level, const QString &component, const QString &message);
    // Hooks _mpv_log to the engine's error messages (Linux only).
    void _watch_engine_log(player::EventThread &events);
    // The output failed: on Linux, one step down the output ladder and the
    // current file again.
    void _check_exclusive_output(bool never_started = false);
    // Poll tick: announces a fallback once the clock really runs.
    void _confirm_audio_fallback(double current_time);
    // Poll tick: feeds the output watch while an exclusive output plays.
    void _check_stall(double current_time);
    // For the end-of-file handler: takes the replay marker of a fallback step;
    // true when the current row is to be played again.
    bool _take_audio_fallback_replay();
    // Starts the current row again on the output of the last fallback step.
    void _replay_after_fallback();

    // ---- Sound filters, volume boost and ReplayGain (mainwindow_sound.cpp) ----
    void set_volume_boost(bool on);
    bool _apply_audio_filter();
    void set_sound_preset(const QString &preset);
    void set_normalize_volume(bool on);
    // The engine value for the playing file, or none when no file is current.
    std::optional<QString> set_replaygain(const QString &mode);
    QString _apply_replaygain(const QString &path);

    // ---- Upscaling, deband and picture sharpening (mainwindow_picture.cpp) ----
    void set_upscaling(const QString &level);
    void _apply_upscaling(const QString &level);
    std::optional<bool> set_deband(bool on);
    // Decides deband for the playing file; none without an engine.
    std::optional<bool> _update_deband();
    void _check_deband_speed();
    QString user_shader_folder() const;
    QString builtin_shader_path() const;
    // The shader files now in use; none while the video has no height yet.
    std::optional<QStringList> set_enhance(const QString &mode);
    std::optional<QStringList> toggle_enhance();
    void _set_shaders(const QStringList &paths);
    std::optional<QStringList> _update_enhance(bool announce = false);
    void _check_enhance_speed();
    bool open_user_shader_folder();

    // ---- The engine and its options (mainwindow_engine.cpp) ----
    // Ends the engine: its event thread first, then the engine, while the
    // video widget still exists. Safe to call again.
    void _end_player();
    void set_gapless(bool on);
    void set_subtitle_scale(double value);
    // A text of a number; any other text changes nothing.
    void set_subtitle_scale(const QString &value);
    void set_show_subtitles(bool on, bool announce = true);
    void pick_subtitle(qint64 track_id);
    void set_subtitle_background(bool on);
    void set_resume_long_files(bool on);
    void forget_resume_positions(bool quiet = false);
    void set_log_mode(const QString &mode);
    // Sets an engine property (name with "_" or "-"); a refusal is logged as a
    // warning. Nothing without an engine.
    void _safe_set_mpv_prop(const QString &name, const player::PropValue &value);
    // The key of `path` in the resume table.
    QString _resume_key(const QString &path) const;
    // Stores or forgets the playing file's place (resume option on only).
    void _remember_position();
    // Jumps `seconds` forward (negative: back) from the playing position.
    void _seek_relative(double seconds);

    // ---- State ----
    double running_scale = 1.0;
    settings::EffectiveSettings settings;
    bool _restart_requested = false;
    PathListSource *ipc_server = nullptr;
    // The engine handle; none before creation and after a failed one.
    mpv_handle *player = nullptr;
    QLabel *status_label = nullptr;
    // The control bar's volume slider; none until the control bar exists.
    QSlider *volume_slider = nullptr;
    // The widget the engine draws into (object name "videoSurface").
    QWidget *video = nullptr;
    Bridge *_bridge = nullptr;

    // The playlist and the playing row.
    store::PlaylistStore store;
    int current_index = -1;
    bool shuffle_enabled = true;
    // The path of the playing row, none when the index lies outside the list.
    std::optional<QString> current_path() const;

    // Sound output fallback.
    bool _exclusive_fallback = false;
    int _audio_fallback_stage = 0;
    bool _audio_fallback_confirm = false;
    QString _audio_fallback_label;
    std::optional<QString> _audio_fallback_replay;
    player::OutputWatch _output_watch;
    std::optional<double> _start_stuck_since;

    // Picture options: the scaler values the engine started with, the shader
    // list it last took, and the per-file decisions with their watches.
    player::OptionList _scaler_defaults;
    QStringList _shaders_loaded;
    std::optional<QString> _enhance_for;
    std::optional<player::DropWatch> _enhance_watch;
    bool _enhance_paused = false;
    bool _enhance_blocked = false;
    std::optional<QString> _deband_for;
    std::optional<player::DropWatch> _deband_watch;
    bool _deband_blocked = false;

    // The running platform ("win32", "linux") and a monotonic clock in
    // seconds; tests put in their own.
    QString platform_name = player::current_platform();
    std::function<double()> monotonic = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };

    // Shows `text` in the status line; `announce` also hands it to screen
    // readers where the toolkit offers announcements.
    void _status(const QString &text, bool announce = false);

    // Resume positions of long files (empty while the option is off).
    logic::ResumeTable _positions;

protected:
    void closeEvent(QCloseEvent *event) override;

private slots:
    // The end of a file, on the GUI thread.
    void _handle_end_file(const QString &reason);

private:
    // Dropped-frame watch: starts one at the playing position, or feeds one
    // with the engine's counters (the result when the count ended).
    std::optional<player::DropWatch> _start_drop_watch();
    std::optional<player::DropResult> _feed_drop_watch(std::optional<player::DropWatch> &watch);
    // Saves one settings key.
    void _save_setting(const QString &key, const json::Value &value);
    // Creates the engine inside the video widget; called once by the constructor.
    void _init_player();
    void _drain_external();
    void _bring_to_front();
    bool _engine_busy() const;

    bool _closing = false;
    // The engine's event thread; none without an engine.
    std::unique_ptr<player::EventThread> _events;
    // Files handed over from outside, waiting for their drain.
    QStringList _ext_queue;
    bool _ext_add_only = false;
    double _last_ext_time = -1e9;
    // Targets waiting for the folder scan, each with its "play the first file" flag.
    std::vector<std::pair<QStringList, bool>> _scan_queue;
    bool _playlist_visible = true;
    bool _playlist_auto_hidden = false;
};
