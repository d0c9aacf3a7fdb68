// The 250 ms position poll, the time display, the format label and seeking
// with the seek bar.
#include "ui/mainwindow.h"

#include "core/cuesheet.h"
#include "core/logsetup.h"
#include "core/media.h"
#include "core/numbers.h"
#include "ui/widgets.h"

#include <QLabel>

#include <cmath>
#include <utility>

namespace {

// A number the engine reported, or `fallback` when it gave none, zero or a
// value that is not finite.
double reported_or(const std::optional<double> &value, double fallback)
{
    return value && std::isfinite(*value) && *value != 0.0 ? *value : fallback;
}

// Whole seconds for the slider, within what it can hold.
int whole_seconds(double seconds)
{
    return numbers::clamp_to_int(numbers::trunc_to_int(seconds, 0));
}

}  // namespace

void MediaWindow::_poll_player_metrics()
{
    if (!player || _closing)
        return;
    const auto tick = [this] {
        const std::optional<double> time_pos = player::get_double(player, QStringLiteral("time-pos")).value;
        const std::optional<double> duration = player::get_double(player, QStringLiteral("duration")).value;
        // Kept in every tick, minimised too: the place a lost display leaves.
        if (time_pos && duration)
            _polled_place = std::pair{*time_pos, *duration};
        if (_is_scrubbing || isMinimized())
            return;
        const double position = reported_or(time_pos, 0.0);
        const double length = reported_or(duration, 1.0);
        const std::pair<qint64, qint64> key{numbers::trunc_to_int(position, 0), numbers::trunc_to_int(length, 0)};
        // The widgets repaint once a second, not on every tick.
        if (length > 0 && key != _last_tick_key) {
            _last_tick_key = key;
            progress_slider->setMaximum(whole_seconds(length));
            progress_slider->setValue(whole_seconds(position));
            time_label->setText(logic::time_text(position, length, settings.time_display));
            // This file really plays; after a run of failed files the
            // desktop hears it only now.
            if (position > 0 && std::exchange(_error_streak, 0) > 0 && media_controls)
                media_controls->set_status(_media_status(_is_playing()));
        }
        _confirm_audio_fallback(position);
        _check_stall(position);
        const std::optional<QString> path = current_path();
        if (_chapters_for != path && length > 1)
            _update_chapters(length);
        if (_format_path != path)
            _update_format_label();
        if (_enhance_for != path)
            _update_enhance();
        else if (_enhance_watch)
            _check_enhance_speed();
        if (_deband_for != path)
            _update_deband();
        else if (_deband_watch)
            _check_deband_speed();
    };
    try {
        tick();
    } catch (...) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("poll failed"),
                        logsetup::error_report(std::current_exception()));
    }
}

void MediaWindow::_show_nothing_loaded(int slider_maximum)
{
    _file_started = false;
    _last_tick_key.reset();
    _format_path.reset();
    progress_slider->setValue(0);
    progress_slider->setMaximum(slider_maximum);
    time_label->setText(QLatin1String(ui::NO_TIME_TEXT));
    format_label->hide();
    if (media_controls)
        media_controls->set_status(QStringLiteral("stopped"));
    // The chapter and A-B ticks belonged to the file that stopped.
    _clear_ab_loop();
    _chapters_for.reset();
    _chapter_times.clear();
    progress_slider->set_marks({});
}

void MediaWindow::toggle_time_display()
{
    const QString mode = settings.time_display == QLatin1String(logic::TIME_ELAPSED)
        ? QString::fromLatin1(logic::TIME_REMAINING)
        : QString::fromLatin1(logic::TIME_ELAPSED);
    settings.time_display = mode;
    _save_setting(QStringLiteral("time_display"), mode);
    _last_tick_key.reset();
    if (player && player::get_flag(player, QStringLiteral("idle-active")).value == false) {
        const double position = reported_or(player::get_double(player, QStringLiteral("time-pos")).value, 0.0);
        const double length = reported_or(player::get_double(player, QStringLiteral("duration")).value, 0.0);
        if (length > 0)
            time_label->setText(logic::time_text(position, length, mode));
    }
    _status(mode == QLatin1String(logic::TIME_REMAINING) ? QStringLiteral("The time shows what is left of the track.")
                                                         : QStringLiteral("The time shows how far the track has played."));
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
    if (!player || !current_path())
        return;
    // sliderMoved reports the new place before the slider takes it.
    const std::int64_t target = value ? numbers::trunc_to_int(*value, 0) : progress_slider->value();
    _send_seek({QStringLiteral("seek"), QString::number(target), QStringLiteral("absolute"),
                exact ? QStringLiteral("exact") : QStringLiteral("keyframes")});
}

void MediaWindow::_start_scrubbing()
{
    _is_scrubbing = true;
}

void MediaWindow::_stop_scrubbing()
{
    _is_scrubbing = false;
    slider_user_scrubbed(std::nullopt, true);
}
