// Exclusive audio and the sound output fallback: the setters of the settings
// window, the engine's log handler, the stall check of the poll and the steps
// down the output ladder.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/numbers.h"

#include <QMetaObject>

#include <cmath>

namespace {

QString engine_name(QString key)
{
    return key.replace(u'_', u'-');
}

bool is_windows(const QString &platform)
{
    return platform == QLatin1String("win32");
}

}  // namespace

void MediaWindow::_save_setting(const QString &key, const json::Value &value)
{
    settings::update_settings({{key, value}});
}

void MediaWindow::set_audio_exclusive(bool on)
{
    settings.audio_exclusive = on;
    _save_setting(QStringLiteral("audio_exclusive"), on);
    _exclusive_fallback = false;
    _audio_fallback_stage = 0;
    _audio_fallback_confirm = false;
    if (settings.sound_preset != QLatin1String("off"))
        _apply_audio_filter();  // the preset drops out or comes back
    const bool taken = is_windows(platform_name) ? player::set_prop(player, QStringLiteral("audio-exclusive"), on)
                                                 : _apply_exclusive_options();
    if (taken && player) {
        const player::CallResult reload = player::command(player, {QStringLiteral("ao-reload")});
        if (!reload.ok())
            logsetup::debug(QStringLiteral("ao-reload refused: %1").arg(*reload.error));
    }
    if (const std::optional<QString> path = current_path())
        _apply_replaygain(*path);
    _status(on ? QStringLiteral("Exclusive audio is on: other programs are silent while ORVO plays.")
               : QStringLiteral("Exclusive audio is off."));
}

bool MediaWindow::_apply_exclusive_options()
{
    bool all = true;
    const player::OptionList options =
        player::exclusive_audio_options(settings.audio_exclusive, settings.audio_exclusive_device, platform_name);
    for (const auto &[key, value] : options)
        all = player::set_prop(player, engine_name(key), value) && all;
    return all;
}

std::vector<player::DirectDevice> MediaWindow::exclusive_device_choices()
{
    if (!player)
        return {};
    return player::exclusive_devices(player::get_node(player, QStringLiteral("audio-device-list")).value);
}

QString MediaWindow::sound_server_name() const
{
    const QString output =
        player ? player::get_text(player, QStringLiteral("current-ao")).value.value_or(QString()) : QString();
    return player::sound_server_name(output, player::sound_sockets());
}

void MediaWindow::set_exclusive_device(const QString &name)
{
    const QString device = name.startsWith(QLatin1String("alsa/")) ? name : QString();
    settings.audio_exclusive_device = device;
    _save_setting(QStringLiteral("audio_exclusive_device"), device);
    _exclusive_fallback = false;
    _audio_fallback_stage = 0;
    _audio_fallback_confirm = false;
    if (settings.audio_exclusive && player && _apply_exclusive_options()) {
        const player::CallResult reload = player::command(player, {QStringLiteral("ao-reload")});
        if (!reload.ok())
            logsetup::debug(QStringLiteral("ao-reload refused: %1").arg(*reload.error));
    }
}

void MediaWindow::_mpv_log(const QString &level, const QString &component, const QString &message)
{
    Q_UNUSED(level);
    Q_UNUSED(component);
    if (!message.contains(QLatin1String("audio device")) || !message.contains(QLatin1String("no sound")))
        return;
    // Runs on the engine's event thread: the bridge hands the step to the GUI thread.
    emit _bridge->audio_device_failed();
}

void MediaWindow::_watch_engine_log(player::EventThread &events)
{
    if (is_windows(platform_name) || !player || !player::mpv())
        return;
    events.add_hook(MPV_EVENT_LOG_MESSAGE, [this](const mpv_event &event) {
        const auto *log = static_cast<const mpv_event_log_message *>(event.data);
        if (log)
            _mpv_log(QString::fromUtf8(log->level), QString::fromUtf8(log->prefix), QString::fromUtf8(log->text));
    });
    player::mpv()->request_log_messages(player, "error");
}

void MediaWindow::_check_exclusive_output(bool never_started)
{
    // The ladder steps down from an exclusive output only: with Exclusive
    // audio off the output is the user's normal one, and a file whose sound
    // cannot play goes on without it (a video still shows).
    if (is_windows(platform_name) || _closing || !settings.audio_exclusive)
        return;
    const std::optional<player::FallbackStep> step =
        player::audio_fallback_step(_audio_fallback_stage, settings.audio_exclusive_device, sound_server_name());
    _output_watch.reset();
    _start_stuck_since.reset();
    if (!step) {
        // Even the shared output failed: playing again would only fail again,
        // so the file goes on without sound.
        logsetup::warning(QStringLiteral("The sound output failed on every fallback; playing on without sound"));
        _audio_fallback_replay.reset();
        _audio_fallback_confirm = false;
        _status(QStringLiteral("No sound output works right now, so ORVO plays on without sound."), true);
        return;
    }
    for (const auto &[key, value] : step->options)
        player::set_prop(player, engine_name(key), value);
    _audio_fallback_stage = step->stage;
    _audio_fallback_label = step->label;
    _audio_fallback_confirm = true;
    _exclusive_fallback = true;
    logsetup::warning(QStringLiteral("Sound output %1; falling back to %2")
                          .arg(never_started ? QStringLiteral("never started") : QStringLiteral("failed"),
                               step->label));
    // Ending the file hands it to the end-of-file handler, which sees the
    // marker and starts the same row again on the new output.
    const std::optional<QString> path = current_path();
    if (player && path) {
        _audio_fallback_replay = path;
        const player::CallResult stop = player::command(player, {QStringLiteral("stop")});
        if (!stop.ok()) {
            _audio_fallback_replay.reset();
            logsetup::debug(QStringLiteral("stop refused: %1").arg(*stop.error));
        }
    }
}

bool MediaWindow::_take_audio_fallback_replay()
{
    const std::optional<QString> marker = std::exchange(_audio_fallback_replay, std::nullopt);
    return marker && marker == current_path();
}

void MediaWindow::_confirm_audio_fallback(double current_time)
{
    if (!_audio_fallback_confirm || !(current_time > 0.5))
        return;
    _audio_fallback_confirm = false;
    _status(QStringLiteral("Sound now plays through %1 (for this session). Settings > Music > Exclusive audio sets it "
                           "back.")
                .arg(_audio_fallback_label),
            true);
}

void MediaWindow::_check_stall(double current_time)
{
    // Watched: an exclusive output on Linux (the shared output, the last
    // step, plays like normal sound and is not judged) while a file should
    // be playing.
    bool watch = !is_windows(platform_name) && player && settings.audio_exclusive && _audio_fallback_stage < 2
        && current_path().has_value();
    if (watch) {
        const player::Read<bool> paused = player::get_flag(player, QStringLiteral("pause"));
        const player::Read<bool> buffering = player::get_flag(player, QStringLiteral("paused-for-cache"));
        const player::Read<bool> idle = player::get_flag(player, QStringLiteral("idle-active"));
        watch = !paused.failed() && !paused.value.value_or(false) && !buffering.value.value_or(false)
            && !idle.value.value_or(false);
    }
    if (!watch) {
        _output_watch.reset();
        _start_stuck_since.reset();
        return;
    }
    const double now = monotonic();
    if (!(current_time > 0.0)) {
        // Not started yet: an output that never starts gives no clock to judge.
        _output_watch.reset();
        if (!_start_stuck_since) {
            _start_stuck_since = now;
        } else if (now - *_start_stuck_since >= player::START_STUCK_SECONDS) {
            logsetup::warning(QStringLiteral("Playback did not start within %1 s").arg(player::START_STUCK_SECONDS));
            _check_exclusive_output(true);
        }
        return;
    }
    _start_stuck_since.reset();
    const double speed = player::get_double(player, QStringLiteral("speed")).value.value_or(1.0);
    const bool ao_present = !player::get_text(player, QStringLiteral("current-ao")).value.value_or(QString()).isEmpty();
    const bool has_audio = player::has_selected_audio(player::get_node(player, QStringLiteral("track-list")).value);
    if (const std::optional<QString> verdict =
            _output_watch.feed(now, current_time, std::isfinite(speed) && speed > 0.0 ? speed : 1.0, ao_present,
                               has_audio)) {
        logsetup::warning(QStringLiteral("Sound output watch: %1 at %2 s")
                              .arg(*verdict, numbers::format_fixed(current_time, 1)));
        _check_exclusive_output();
    }
}
