// Picture options: the upscaling level, deband and picture sharpening, with
// the dropped-frame watch that turns an extra off on a card that cannot keep up.
#include "ui/mainwindow.h"

#include "core/logsetup.h"
#include "core/media.h"
#include "core/numbers.h"
#include "core/pathrules.h"
#include "core/paths.h"

#include <QDesktopServices>
#include <QDir>
#include <QUrl>

#include <cmath>

namespace {

// Keeps the upscaling, deband and sharpening settings in step with the engine, and withdraws
// deband or sharpening for which too many frames drop. A setter stores the choice and clears the
// matching `_for` path; for deband and sharpening an update method then works out what applies,
// writes it to the engine, records the path and may start a drop watch. The check methods advance
// that watch and, on too many drops, set a blocked flag that overrules the setting without
// changing it. play_index clears the deband block for each track it starts, while the sharpening
// block is cleared here by set_enhance and toggle_enhance.
QString file_names(const QStringList &paths)
{
    QStringList names;
    for (const QString &path : paths)
        names << pathrules::base_name(path).toString();
    return names.join(QStringLiteral(", "));
}

}  // namespace

// ---- dropped-frame watch ----

std::optional<player::DropWatch> MediaWindow::_start_drop_watch()
{
    // The present position and drop count become the baseline that later steps are measured
    // against. A failed read gives no watch at all, but a read that succeeds without a value
    // counts as 0.
    const player::Read<double> pos = player::get_double(player, QStringLiteral("time-pos"));
    const player::Read<qint64> drops = player::get_int(player, QStringLiteral("frame-drop-count"));
    if (pos.failed() || drops.failed())
        return std::nullopt;
    const double start = pos.value.value_or(0.0);
    // A NaN or infinite start would spoil every time span worked out from it.
    if (!std::isfinite(start))
        return std::nullopt;
    return player::DropWatch{start, drops.value.value_or(0), false};
}

// Advances the caller's watch in place and returns a result only when the verdict is too many
// drops. An empty watch, an unreadable tick and an acceptable count all come back as nullopt.
std::optional<player::DropResult> MediaWindow::_too_many_drops(std::optional<player::DropWatch> &watch,
                                                               const QString &turned_off)
{
    if (!watch)
        return std::nullopt;
    const player::Read<double> pos = player::get_double(player, QStringLiteral("time-pos"));
    const player::Read<qint64> drops = player::get_int(player, QStringLiteral("frame-drop-count"));
    const player::Read<double> fps = player::get_double(player, QStringLiteral("container-fps"));
    // The position and drop count must be there, but a missing frame rate is passed on as empty.
    // The watch stays untouched here, so the next call goes on from the same state.
    if (pos.failed() || drops.failed() || fps.failed() || !pos.value || !drops.value)
        return std::nullopt;  // this tick says nothing
    const player::DropStep step = player::drop_watch_step(*watch, *pos.value, *drops.value, fps.value);
    // Stored before the result is looked at, so the watch moves on even when there is no verdict
    // yet.
    watch = step.watch;
    if (!step.result || !step.result->too_many)
        return std::nullopt;
    logsetup::warning(QStringLiteral("%1: %2 frames dropped in %3 s")
                          .arg(turned_off)
                          .arg(step.result->dropped)
                          .arg(numbers::format_fixed(step.result->seconds, 0)));
    return step.result;
}

// ---- upscaling and deband ----

void MediaWindow::set_upscaling(const QString &level)
{
    const QString chosen =
        settings::is_text_choice(level, settings::UPSCALING_CHOICES) ? level : QStringLiteral("standard");
    settings.upscaling = chosen;
    _save_setting(QStringLiteral("upscaling"), chosen);
    _apply_upscaling(chosen);
}

void MediaWindow::_apply_upscaling(const QString &level)
{
    for (const auto &[name, value] : player::upscaling_properties(level, _scaler_defaults))
        player::set_prop(player, name, value);
    _deband_for.reset();  // the level may have written deband
}

// Returns the value written to the engine, which can differ from `on` because the upscaling level
// has a say too; nullopt means there is no player. Asking again also lifts a block set earlier for
// this video.
std::optional<bool> MediaWindow::set_deband(bool on)
{
    settings.deband = on;
    _save_setting(QStringLiteral("deband"), on);
    _deband_blocked = false;
    _deband_for.reset();
    const std::optional<bool> value = _update_deband();
    // Tested first because this level overrides the user's choice, whether on or off.
    if (settings.upscaling == QLatin1String("high"))
        _status(QStringLiteral("Deband is always on with \"High quality\" upscaling."));
    else if (on)
        _status(QStringLiteral("Deband is on (turns itself off for a video when frames drop)."));
    else
        _status(QStringLiteral("Deband is off."));
    return value;
}

std::optional<bool> MediaWindow::_update_deband()
{
    const std::optional<QString> path = current_path();
    if (!player)
        return std::nullopt;
    const bool value = player::deband_value(settings.deband, settings.upscaling, _deband_blocked);
    player::set_prop(player, QStringLiteral("deband"), value);
    _deband_for = path;
    _deband_watch.reset();
    // A watch runs only where deband may be withdrawn: with "high" it belongs to the level, and
    // audio files have no video frames to judge.
    if (value && settings.upscaling != QLatin1String("high") && path && !media::is_audio_path(*path))
        _deband_watch = _start_drop_watch();
    return value;
}

void MediaWindow::_check_deband_speed()
{
    const std::optional<player::DropResult> result =
        _too_many_drops(_deband_watch, QStringLiteral("Deband turned off for this video"));
    if (!result)
        return;
    // settings.deband keeps the user's wish; only the block enters the next decision.
    _deband_blocked = true;
    player::set_prop(player, QStringLiteral("deband"), false);
    _status(QStringLiteral("Deband turned off for this video: the graphics card could not keep up (%1 frames "
                           "dropped).")
                .arg(result->dropped),
            true);
}

// ---- picture sharpening ----

QString MediaWindow::user_shader_folder() const
{
    return pathrules::join(paths::app_dir(), QString::fromLatin1(player::SHADER_FOLDER));
}

QString MediaWindow::builtin_shader_path() const
{
    return pathrules::join(paths::get_resource_path(QString::fromLatin1(player::BUILTIN_SHADER_DIR)),
                           QString::fromLatin1(player::BUILTIN_SHADER));
}

// _shaders_loaded holds the last list the engine accepted. The comparison includes order, so the
// same files in another order are sent again; an empty list unloads them.
void MediaWindow::_set_shaders(const QStringList &paths)
{
    if (paths == _shaders_loaded)
        return;  // the engine is told only of a change
    if (!player::apply_user_shaders(player, paths))
        return;  // kept as it was, so the same list is tried again next time
    _shaders_loaded = paths;
    if (!paths.isEmpty())
        logsetup::info(QStringLiteral("Shaders in use: %1").arg(file_names(paths)));
}

// An empty list means no shaders apply, nullopt that the video height is not known yet. Both early
// returns leave the loaded shaders and _enhance_for as they are.
std::optional<QStringList> MediaWindow::_update_enhance(bool announce)
{
    const std::optional<QString> path = current_path();
    if (!player || !path || media::is_audio_path(*path))
        return QStringList();
    const std::optional<qint64> height = player::get_int(player, QStringLiteral("height")).value;
    if (!height || *height == 0)
        return std::nullopt;  // asked again on the next tick
    // Paused or blocked counts as "off" here, which also silences the announcement below.
    const QString mode = _enhance_paused || _enhance_blocked ? QStringLiteral("off") : settings.enhance;
    const QStringList own = mode == QLatin1String("own") ? player::find_user_shaders(user_shader_folder())
                                                         : QStringList();
    QStringList shaders = player::enhance_shaders(mode, height, builtin_shader_path(), own);
    // The output that draws where there is no graphics device takes no shaders:
    // the engine is given none, and the user is told so.
    const QString output = player::get_text(player, QStringLiteral("current-vo")).value.value_or(QString());
    const bool no_effect = !shaders.isEmpty() && !player::output_runs_shaders(output);
    if (no_effect) {
        shaders.clear();
        // Logged once for as long as the output stays the same, however many videos are played on
        // it.
        if (_enhance_ineffective_for != output)
            logsetup::info(QStringLiteral("Picture sharpening has no effect with the %1 video output").arg(output));
        _enhance_ineffective_for = output;
    }
    _set_shaders(shaders);
    _enhance_for = path;
    _enhance_watch.reset();
    // Started after the shaders are set, so frames dropped before that are not held against them.
    if (!shaders.isEmpty())
        _enhance_watch = _start_drop_watch();
    if (announce && mode != QLatin1String("off")) {
        // Must come first: the list was cleared above, and the later branches would blame the
        // height or missing files for its being empty.
        if (no_effect) {
            _status(QStringLiteral("Picture sharpening has no effect here: the %1 video output cannot sharpen.")
                        .arg(output),
                    true);
        } else if (!shaders.isEmpty()) {
            const QString what = mode == QLatin1String("auto")
                ? QStringLiteral("built-in sharpening filter")
                : QStringLiteral("%1 shader file(s) of your own").arg(shaders.size());
            _status(QStringLiteral("Picture sharpening is on for this %1p video (%2). E turns it off.")
                        .arg(*height)
                        .arg(what),
                    true);
        } else if (*height > player::LOW_QUALITY_MAX_HEIGHT) {
            // An empty list is normal above this height, so only lower videos reach the messages
            // about missing files.
            _status(QStringLiteral("Picture sharpening is not needed: this video is %1p (HD).").arg(*height), true);
        } else if (mode == QLatin1String("own")) {
            _status(QStringLiteral("No shader files (.glsl) in the shaders folder yet; nothing was loaded."));
        } else {
            _status(QStringLiteral("The built-in sharpening filter is missing from the ORVO folder; nothing was "
                                   "loaded."));
        }
    }
    return shaders;
}

void MediaWindow::_check_enhance_speed()
{
    const std::optional<player::DropResult> result =
        _too_many_drops(_enhance_watch, QStringLiteral("Picture sharpening turned off"));
    if (!result)
        return;
    _enhance_blocked = true;
    // Unloads at once instead of waiting for the next update.
    _set_shaders({});
    _status(QStringLiteral("Picture sharpening turned off: the graphics card could not keep up (%1 frames dropped). "
                           "Press E to try again.")
                .arg(result->dropped),
            true);
}

std::optional<QStringList> MediaWindow::set_enhance(const QString &mode)
{
    const QString chosen = settings::is_text_choice(mode, settings::ENHANCE_CHOICES) ? mode : QStringLiteral("auto");
    settings.enhance = chosen;
    _save_setting(QStringLiteral("enhance"), chosen);
    _enhance_paused = false;
    _enhance_blocked = false;
    _enhance_for.reset();
    // Handled here because _update_enhance returns early for audio or an unknown height and would
    // leave the shaders loaded.
    if (chosen == QLatin1String("off")) {
        _set_shaders({});
        _status(QStringLiteral("Picture sharpening is off."));
        return QStringList();
    }
    return _update_enhance(true);
}

// Flips a pause laid over the setting, which itself stays unchanged. Returns nullopt when nothing
// could be toggled or the height is not known yet.
std::optional<QStringList> MediaWindow::toggle_enhance()
{
    if (settings.enhance == QLatin1String("off")) {
        _status(QStringLiteral("Picture sharpening is off in Settings (Playback > Picture sharpening)."), true);
        return std::nullopt;
    }
    // An output that cannot sharpen never had it on: there is nothing to
    // turn off or on again.
    const std::optional<QString> path = current_path();
    // Stays empty without a video or when the read fails, and the refusal below is then skipped.
    const QString output = player && path && !media::is_audio_path(*path)
        ? player::get_text(player, QStringLiteral("current-vo")).value.value_or(QString())
        : QString();
    if (!output.isEmpty() && !player::output_runs_shaders(output)) {
        _status(
            QStringLiteral("Picture sharpening has no effect here: the %1 video output cannot sharpen.").arg(output),
            true);
        return std::nullopt;
    }
    // After a block the key means try again, so the pause ends up false; otherwise it flips, false
    // to true and back. The block is read here and must be cleared only afterwards.
    _enhance_paused = _enhance_blocked ? false : !_enhance_paused;
    _enhance_blocked = false;
    _enhance_for.reset();
    if (_enhance_paused) {
        _set_shaders({});
        _enhance_watch.reset();
        _status(QStringLiteral("Picture sharpening is off for now. Press E to turn it on again."), true);
        return QStringList();
    }
    const std::optional<QStringList> shaders = _update_enhance(true);
    // With the height unknown _update_enhance announced nothing, so the key press is answered
    // here.
    if (!shaders)
        _status(QStringLiteral("Picture sharpening is on again (for low-quality videos)."), true);
    return shaders;
}

bool MediaWindow::open_user_shader_folder()
{
    const QString folder = user_shader_folder();
    // mkpath also succeeds when the folder already exists, so opening it again is no special case.
    if (!QDir().mkpath(folder)) {
        logsetup::warning(QStringLiteral("Could not create %1").arg(folder));
        _status(QStringLiteral("The shaders folder cannot be created here (the ORVO folder is read-only)."));
        return false;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
    return true;
}
