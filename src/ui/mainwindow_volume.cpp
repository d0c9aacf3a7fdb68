// Volume, playback speed and the cover art of music files.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"
#include "core/text.h"

#include <QImage>
#include <QLabel>
#include <QSlider>

void MediaWindow::change_volume()
{
    const int volume = volume_slider->value();
    // The label is set before the engine is looked at, so it follows the slider even while there
    // is no player.
    volume_value_label->setText(QStringLiteral("%1%").arg(volume));
    if (!player)
        return;
    if (const player::CallResult set = player::set_property(player, QStringLiteral("volume"), volume); !set.ok())
        logsetup::error(QStringLiteral("Could not set the volume"), *set.error);
}

void MediaWindow::change_speed(const QString &text)
{
    // Without a player the choice is not passed on from here.
    if (!player)
        return;  // the box keeps its text
    const double speed = logic::parse_speed(QStringView(text));
    if (const player::CallResult set = player::set_property(player, QStringLiteral("speed"), speed); !set.ok())
        logsetup::error(QStringLiteral("Could not set the speed to %1").arg(text::quoted_literal(text)), *set.error);
}

// Gathers the format and the cover in a single read of the header. The cover stays empty both when
// the file has no picture and when Qt cannot decode it.
AudioFileInfo MediaWindow::_read_audio_file(const QString &file_path)
{
    const media::AudioHeader header = media::audio_header(file_path);
    AudioFileInfo info;
    info.format = header.format;
    if (!header.picture.isEmpty()) {
        const QImage image = QImage::fromData(header.picture);
        if (!image.isNull())
            info.cover = QPixmap::fromImage(image);
    }
    return info;
}

std::optional<QPixmap> MediaWindow::_load_album_art(const QString &file_path)
{
    // Reads the header again on each call and drops the format, so a caller that wants both does
    // better with _read_audio_file.
    return _read_audio_file(file_path).cover;
}
