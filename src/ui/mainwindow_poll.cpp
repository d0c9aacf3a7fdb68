// The 250 ms position poll, the time display, the format label and seeking
// with the seek bar.
#include "ui/mainwindow.h"

#include "core/media.h"

#include <QLabel>

#include <cmath>

void MediaWindow::_poll_player_metrics()
{
    _not_built("_poll_player_metrics");
}

void MediaWindow::toggle_time_display()
{
    _not_built("toggle_time_display");
}

void MediaWindow::_update_format_label()
{
    const std::optional<QString> path = current_path();
    if (!path || !media::is_audio_path(*path) || !player) {
        _format_path = path;  // videos never show a format
        format_label->hide();
        return;
    }
    // Until the engine has left the file before, its stream is that file's.
    if (player::get_text(player, QStringLiteral("path")).value != path)
        return;
    // What the engine cannot give yet counts as missing; the next tick asks again.
    const player::Read<QVariant> params = player::get_node(player, QStringLiteral("audio-params"));
    const QVariant stream = params.value.value_or(QVariant(QVariantMap()));
    if (stream.typeId() != QMetaType::QVariantMap)
        return;
    const QVariantMap audio = stream.toMap();
    const QVariant stream_rate = audio.value(QStringLiteral("samplerate"));
    bool number = false;
    const double rate_value = stream_rate.toDouble(&number);
    if (!number || !std::isfinite(rate_value) || rate_value == 0.0)
        return;  // the decoder has not reported the stream yet
    const QString codec = player::get_text(player, QStringLiteral("audio-codec-name")).value.value_or(QString());
    // The file's own header knows the depth and the rate exactly; the stream's
    // rate stands in when the header had none.
    const TagFormat header = _tag_format.value_or(TagFormat{});
    const QVariant rate = header.rate ? QVariant(*header.rate) : stream_rate;
    const QString text = player::audio_format_text(media::file_ext(media::source_file(*path)), codec, rate,
                                                   header.bits, audio.value(QStringLiteral("format")).toString());
    _format_path = path;
    format_label->setText(text);
    format_label->setVisible(!text.isEmpty());
}

QString MediaWindow::_fmt_time(double seconds)
{
    return logic::fmt_time(seconds);
}

void MediaWindow::slider_user_scrubbed(std::optional<double> value, bool exact)
{
    Q_UNUSED(value);
    Q_UNUSED(exact);
    _not_built("slider_user_scrubbed");
}

void MediaWindow::_start_scrubbing()
{
    _not_built("_start_scrubbing");
}

void MediaWindow::_stop_scrubbing()
{
    _not_built("_stop_scrubbing");
}
