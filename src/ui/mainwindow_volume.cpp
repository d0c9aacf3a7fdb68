// Volume, playback speed and the cover art of music files.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"

#include <QLabel>
#include <QSlider>

void MediaWindow::change_volume()
{
    const int volume = volume_slider->value();
    volume_value_label->setText(QStringLiteral("%1%").arg(volume));
    if (!player)
        return;
    if (const player::CallResult set = player::set_property(player, QStringLiteral("volume"), volume); !set.ok())
        logsetup::error(QStringLiteral("Could not set the volume"), *set.error);
}

void MediaWindow::change_speed(const QString &text)
{
    Q_UNUSED(text);
    _not_built("change_speed");
}

AudioFileInfo MediaWindow::_read_audio_file(const QString &file_path)
{
    Q_UNUSED(file_path);
    _not_built("_read_audio_file");
    return {};
}

std::optional<QPixmap> MediaWindow::_load_album_art(const QString &file_path)
{
    return _read_audio_file(file_path).cover;
}
