// Sound options of the settings window: volume boost, sound presets, the
// volume normaliser and ReplayGain.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QSlider>

namespace {

// The setters share one order: the choice goes into settings, is saved, then reaches the engine,
// and a status text tells the user. The order matters because _apply_audio_filter and
// _apply_replaygain take no choice as an argument but read it from settings. An unknown preset or
// ReplayGain mode becomes "off" before it is stored.
QString replaygain_text(const QString &mode)
{
    if (mode == QLatin1String("auto"))
        return QStringLiteral("ReplayGain is automatic: album volume for an album in order, track volume otherwise.");
    if (mode == QLatin1String("track"))
        return QStringLiteral("ReplayGain uses the track volume.");
    if (mode == QLatin1String("album"))
        return QStringLiteral("ReplayGain uses the album volume.");
    return QStringLiteral("ReplayGain is off.");
}

}  // namespace

void MediaWindow::set_volume_boost(bool on)
{
    settings.volume_boost = on;
    _save_setting(QStringLiteral("volume_boost"), on);
    const int ceiling = on ? player::BOOST_MAX_VOLUME : player::NORMAL_MAX_VOLUME;
    // When boost goes on, the engine's limit rises before the slider's, so the slider cannot ask
    // for more than the engine was told to allow.
    player::set_prop(player, QStringLiteral("volume-max"), ceiling);
    // A slider above the new ceiling moves down, and its change handler
    // passes the lower volume on to the engine.
    if (volume_slider)
        volume_slider->setMaximum(ceiling);
    _status(on ? QStringLiteral("Volume can now go up to 150%.") : QStringLiteral("Volume goes up to 100%."));
}

// Normaliser and preset go into one call, so a change to either passes the other along again. The
// result tells the callers which status text to show.
bool MediaWindow::_apply_audio_filter()
{
    return player::set_audio_filter(player, settings.normalize_volume, settings.sound_preset,
                                    settings.audio_exclusive);
}

void MediaWindow::set_sound_preset(const QString &preset)
{
    const QString chosen = player::is_sound_preset(preset) ? preset : QStringLiteral("off");
    settings.sound_preset = chosen;
    _save_setting(QStringLiteral("sound_preset"), chosen);
    const bool applied = _apply_audio_filter();
    // Exclusive audio is asked about before the result: in that mode the preset is only kept for
    // later, whatever the call returned.
    if (chosen == QLatin1String("off"))
        _status(QStringLiteral("Sound preset: off (sound as it is)."));
    else if (settings.audio_exclusive)
        _status(QStringLiteral("Sound preset saved; it works when Exclusive audio (bit-perfect) is off."));
    else if (applied)
        _status(QStringLiteral("Sound preset is on."));
    else
        _status(QStringLiteral("The sound preset could not be started (details in orvo.log)."));
}

void MediaWindow::set_normalize_volume(bool on)
{
    settings.normalize_volume = on;
    _save_setting(QStringLiteral("normalize_volume"), on);
    const bool applied = _apply_audio_filter();
    if (!on)
        _status(QStringLiteral("Volume normaliser is off."));
    else if (applied)
        _status(QStringLiteral("Loud and quiet parts are evened out."));
    else
        _status(QStringLiteral("The volume normaliser could not be started (details in orvo.log)."));
}

std::optional<QString> MediaWindow::set_replaygain(const QString &mode)
{
    const QString chosen = settings::is_text_choice(mode, settings::REPLAYGAIN_CHOICES) ? mode : QStringLiteral("off");
    settings.replaygain = chosen;
    _save_setting(QStringLiteral("replaygain"), chosen);
    std::optional<QString> value;
    // With no file open the choice is only stored, and the caller gets no value.
    if (const std::optional<QString> path = current_path(); path && !path->isEmpty())
        value = _apply_replaygain(*path);
    _status(replaygain_text(chosen));
    return value;
}

QString MediaWindow::_apply_replaygain(const QString &path)
{
    QStringList neighbours;
    const int index = current_index();
    // Neighbours are given only when path is the current list entry: previous, then next, with an
    // empty text past either end. For the first of three files that is an empty text and the
    // second path.
    if (index >= 0 && index < store.size() && store.path(index) == path) {
        neighbours << (index > 0 ? store.path(index - 1) : QString());
        neighbours << (index + 1 < store.size() ? store.path(index + 1) : QString());
    }
    const QString value = player::replaygain_mode(settings.replaygain, path, neighbours, shuffle_enabled,
                                                  settings.audio_exclusive && ui::EXCLUSIVE_AUDIO_SUPPORTED);
    player::set_prop(player, QStringLiteral("replaygain"), value);
    return value;
}
