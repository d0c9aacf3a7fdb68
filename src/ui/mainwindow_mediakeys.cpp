// Media keys and the system media controls (Windows transport controls,
// MPRIS on Linux).
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include <QSlider>

void MediaWindow::media_command(const QString &cmd, const QString &source)
{
    Q_UNUSED(cmd);
    Q_UNUSED(source);
    _not_built("media_command");
}

bool MediaWindow::_is_playing() const
{
    if (!player)
        return false;
    const player::Read<bool> idle = player::get_flag(player, QStringLiteral("idle-active"));
    const player::Read<bool> paused = player::get_flag(player, QStringLiteral("pause"));
    if (idle.failed() || paused.failed())
        return false;
    return !idle.value.value_or(true) && !paused.value.value_or(true);
}

void MediaWindow::_start_media_controls()
{
    _not_built("_start_media_controls");
}

double MediaWindow::_mpris_volume() const
{
    return volume_slider->value() / 100.0;
}

void MediaWindow::_set_mpris_volume(double value)
{
    Q_UNUSED(value);
    _not_built("_set_mpris_volume");
}

double MediaWindow::_mpris_position() const
{
    _not_built("_mpris_position");
    return 0.0;
}

QString MediaWindow::media_controls_status_text() const
{
    return _media_controls_note.isEmpty() ? QStringLiteral("Media keys work while ORVO is the active window.")
                                          : _media_controls_note;
}

void MediaWindow::set_media_controls(bool on)
{
    Q_UNUSED(on);
    _not_built("set_media_controls");
}

void MediaWindow::_update_media_controls()
{
    _not_built("_update_media_controls");
}

std::optional<QString> MediaWindow::_mpris_art_url(const QString &path, bool audio)
{
    Q_UNUSED(path);
    Q_UNUSED(audio);
    _not_built("_mpris_art_url");
    return std::nullopt;
}
