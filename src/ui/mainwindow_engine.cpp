// The engine inside the window: creating it in the video widget, its events,
// ending it at close, and the engine options that are set from the window
// (gapless playback, subtitles, resume positions, relative seek, log mode).
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"
#include "core/numbers.h"
#include "core/paths.h"
#include "core/pathrules.h"
#include "core/settings.h"
#include "core/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QSlider>

#include <cmath>

namespace {

// The scalers whose start value must be a text.
bool is_scaler_name(QStringView name)
{
    return name == u"scale" || name == u"cscale" || name == u"dscale";
}

}  // namespace

void MediaWindow::_init_player()
{
    player_events = _bridge;
    connect(_bridge, &Bridge::file_finishing, this, &MediaWindow::_on_file_finishing);
    connect(_bridge, &Bridge::end_file, this, &MediaWindow::_handle_end_file);
    connect(_bridge, &Bridge::audio_device_failed, this, [this] { _check_exclusive_output(); });

    // Only this widget needs a window of its own for the engine, not its
    // parents nor, through them, every widget beside them: each such window
    // is drawn on its own (and waited for) at every paint of the window.
    video->setAttribute(Qt::WA_DontCreateNativeAncestors);
    QCoreApplication::setAttribute(Qt::AA_DontCreateNativeWidgetSiblings);

    const auto fail = [this](const QString &why, const QString &details) {
        logsetup::error(QStringLiteral("mpv could not start"), details);
        _end_player();
        _status(QStringLiteral("Media Player Initialization Error: ") + why);
    };

    player::load_engine_library(paths::app_dir());  // loaded at start already; once per process
    player::MpvOptionsArgs args;
    args.wid = static_cast<long long>(video->winId());
    args.boost = settings.volume_boost;
    args.subtitle_scale = settings.subtitle_scale;
    args.show_subtitles = settings.show_subtitles;
    args.gapless = settings.gapless;
    args.audio_exclusive = settings.audio_exclusive;
    args.shader_cache_dir = pathrules::join(paths::get_settings_dir(), u"shader-cache");
    args.audio_device = settings.audio_exclusive_device;
    const player::EngineStart start = player::start_mpv(player::create_engine, player::mpv_options(args));
    if (!start.handle) {
        const player::EngineError error = start.error.value_or(player::EngineError{});
        const QString why = error.details.isEmpty() ? error.message
                                                    : QStringLiteral("%1 (%2)").arg(error.message, error.details);
        fail(why, why);
        return;
    }
    player = start.handle;

    // The engine's video output makes it quit when its window goes away, as
    // with the display, and the place in the file would go with it: this
    // window decides when playback ends.
    const QStringList keep_playing = {QStringLiteral("keybind"), QStringLiteral("CLOSE_WIN"), QStringLiteral("ignore")};
    if (const player::CallResult bound = player::command(player, keep_playing); !bound.ok())
        logsetup::write(logsetup::Level::Warning, QStringLiteral("mpv quits when its window goes away"), *bound.error);

    const int volume = volume_slider->value();
    if (const player::CallResult set = player::set_property(player, QStringLiteral("volume"), volume); !set.ok()) {
        fail(*set.error, QStringLiteral("volume=%1: %2").arg(volume).arg(*set.error));
        return;
    }

    for (const char *key : player::SCALER_KEYS) {
        const QString name = QLatin1String(key);
        const player::Read<QVariant> read = player::get_node(player, QStringLiteral("options/") + name);
        if (read.failed()) {
            logsetup::write(logsetup::Level::Debug, QStringLiteral("mpv option %1 not readable").arg(name),
                            *read.error);
            continue;
        }
        if (!read.value)
            continue;
        QString value;
        if (read.value->typeId() == QMetaType::QString)
            value = read.value->toString();
        else if (!is_scaler_name(name))
            value = player::PropValue::from_variant(*read.value).text();
        player::set_option(_scaler_defaults, name, value);
    }

    if (settings.upscaling != QLatin1String("standard"))
        _apply_upscaling(settings.upscaling);

    _events = std::make_unique<player::EventThread>(player);
    Bridge *bridge = _bridge;
    player::relay_file_ends(
        *_events, player, [bridge](qint64 entry) { emit bridge->file_finishing(entry); },
        [bridge](const QString &reason, qint64 entry) { emit bridge->end_file(reason, entry); });
    _events->add_hook(MPV_EVENT_PLAYBACK_RESTART, [logged = false](const mpv_event &) mutable {
        if (logged)
            return;
        logged = true;
        logsetup::info(QStringLiteral("Start-up: playing after %1 s")
                           .arg(numbers::format_fixed(logsetup::seconds_since_start(), 1)));
    });

    _watch_engine_log(*_events);

    if (settings.normalize_volume || (settings.sound_preset != QLatin1String("off") && !settings.audio_exclusive))
        _apply_audio_filter();
    if (settings.subtitle_background) {
        for (const auto &[name, value] : player::subtitle_background_options(true))
            player::set_prop(player, name, value);
    }
    _status(QStringLiteral("Media player engine ready."));
}

void MediaWindow::_end_player()
{
    mpv_handle *handle = std::exchange(player, nullptr);
    player::end_engine(handle, _events.get());
    _events.reset();
}

// ---- Gapless playback -------------------------------------------------------------------

void MediaWindow::set_gapless(bool on)
{
    settings.gapless = on;
    _save_setting(QStringLiteral("gapless"), on);
    for (auto [name, value] : player::gapless_options(on))
        player::set_prop(player, name.replace(u'_', u'-'), value);
    if (!on)
        _drop_prefetch();
    // A file that plays gets its follower queued now, not at the next start;
    // a Loop One repeat is handed ahead also without gapless playback.
    if ((on || _loop_mode == QLatin1String(logic::LOOP_ONE)) && current_path() && player
        && player::get_flag(player, QStringLiteral("idle-active")).value == false)
        _prefetch_next();
    _status(on ? QStringLiteral("Gapless playback is on: the next track is read ahead.")
               : QStringLiteral("Gapless playback is off."));
}

// ---- Subtitles ---------------------------------------------------------------------------

void MediaWindow::set_subtitle_scale(double value)
{
    settings.subtitle_scale = value;
    _save_setting(QStringLiteral("subtitle_scale"), value);
    player::set_prop(player, QStringLiteral("sub-scale"), value);
}

void MediaWindow::set_subtitle_scale(const QString &value)
{
    const std::optional<double> number = numbers::parse_float(value);
    if (!number || !std::isfinite(*number)) {
        logsetup::debug(QStringLiteral("Subtitle size %1 is not a number").arg(text::quoted_literal(value)));
        return;
    }
    set_subtitle_scale(*number);
}

void MediaWindow::set_show_subtitles(bool on, bool announce)
{
    settings.show_subtitles = on;
    _save_setting(QStringLiteral("show_subtitles"), on);
    player::set_prop(player, QStringLiteral("sub-visibility"), on);
    if (announce)
        _status(on ? QStringLiteral("Subtitles are shown.") : QStringLiteral("Subtitles are hidden."));
}

void MediaWindow::pick_subtitle(qint64 track_id)
{
    _safe_set_mpv_prop(QStringLiteral("sid"), track_id);
    set_show_subtitles(true);
}

void MediaWindow::set_subtitle_background(bool on)
{
    settings.subtitle_background = on;
    _save_setting(QStringLiteral("subtitle_background"), on);
    // Engines without "sub-border-style" refuse it; the colour alone draws the box there.
    for (const auto &[name, value] : player::subtitle_background_options(on))
        player::set_prop(player, name, value);
}

void MediaWindow::_safe_set_mpv_prop(const QString &name, const player::PropValue &value)
{
    if (!player)
        return;
    QString engine_name = name;
    engine_name.replace(u'_', u'-');
    const player::CallResult result = player::set_property(player, engine_name, value);
    if (!result.ok())
        logsetup::write(logsetup::Level::Warning,
                        QStringLiteral("Failed to set %1 to %2").arg(engine_name, value.literal()), *result.error);
}

// ---- Resume positions, relative seek, log mode -------------------------------------------

QString MediaWindow::_resume_key(const QString &path) const
{
    return player::resume_key(path, QDir::currentPath());
}

void MediaWindow::_remember_position()
{
    if (!settings.resume_long_files || !player)
        return;
    const std::optional<QString> path = current_path();
    if (!path || path->isEmpty())
        return;
    player::Read<double> position = player::get_double(player, QStringLiteral("time-pos"));
    player::Read<double> duration = player::get_double(player, QStringLiteral("duration"));
    if (position.failed() || duration.failed())
        return;
    // Without a place for a file it still holds, the engine cannot tell it
    // (it is letting go of a file whose video output lost the display; the
    // file is still opening): the place the poll last read in this file
    // stands for it, and without one the stored place stays. Only an idle
    // engine has nothing loaded.
    if ((!position.value || !duration.value) && _read_idle().value != true) {
        if (!_polled_place)
            return;
        position.value = _polled_place->first;
        duration.value = _polled_place->second;
    }
    logic::update_resume_table(_positions, _resume_key(*path), position.value, duration.value);
    settings::save_positions(_positions);
}

void MediaWindow::set_resume_long_files(bool on)
{
    settings.resume_long_files = on;
    _save_setting(QStringLiteral("resume_long_files"), on);
    if (!on) {
        forget_resume_positions(true);
        _status(QStringLiteral("ORVO will not remember where you stopped."));
    } else {
        _status(QStringLiteral("Long files (20 minutes or more) will continue where you stopped."));
    }
}

void MediaWindow::forget_resume_positions(bool quiet)
{
    _positions = logic::ResumeTable{};
    settings::forget_positions();
    if (!quiet)
        _status(QStringLiteral("Saved places were forgotten."));
}

void MediaWindow::_seek_relative(double seconds)
{
    if (!player)
        return;
    const std::optional<QString> path = current_path();
    if (!path || path->isEmpty())
        return;
    _send_seek({QStringLiteral("seek"), numbers::float_repr(seconds), QStringLiteral("relative"),
                QStringLiteral("keyframes")});
}

void MediaWindow::_send_seek(const QStringList &arguments)
{
    // An idle engine has nothing to seek in.
    const player::Read<bool> idle = player::get_flag(player, QStringLiteral("idle-active"));
    if (idle.failed()) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Seek ignored"), *idle.error);
        return;
    }
    if (idle.value.value_or(false))
        return;
    // The jump is this program's own, not a fault of the sound output.
    _output_watch.mark_seek(monotonic());
    const player::CallResult seek = player::command(player, arguments);
    if (!seek.ok())
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Seek ignored"), *seek.error);
}

void MediaWindow::set_log_mode(const QString &mode)
{
    settings.log_mode = mode;
    _save_setting(QStringLiteral("log_mode"), mode);
}
