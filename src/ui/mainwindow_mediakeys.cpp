// Media keys and the system media controls (Windows transport controls,
// MPRIS on Linux).
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/cuesheet.h"
#include "core/logsetup.h"
#include "core/media.h"
#include "core/paths.h"
#include "platform/mpris.h"
#include "platform/smtc.h"

#include <QImage>
#include <QSlider>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace {

const QString ACTIVE_WINDOW_ONLY = QStringLiteral("Media keys work while ORVO is the active window.");
const QString NOTE_OFF = QStringLiteral("Off: media keys work while ORVO is the active window.");
const QString NOTE_CRASHED = QStringLiteral(
    "Switched off because they did not start correctly last time. You can try switching them on again.");
const QString NOTE_ON_WINDOWS = QStringLiteral("On: media keys and the Windows volume pop-up control ORVO.");
const QString NOTE_ON_DESKTOP = QStringLiteral("On: media keys and the desktop's media controls (MPRIS) control ORVO.");
const QString NOTE_NOT_AVAILABLE = QStringLiteral(
    "Not available on this PC: media keys work while ORVO is the active window (details in orvo.log).");

bool is_play_pause(const QString &cmd)
{
    return cmd == u"play" || cmd == u"pause" || cmd == u"toggle";
}

}  // namespace

void MediaWindow::media_command(const QString &cmd, const QString &source)
{
    // The keyboard's Play key and Pause key both toggle; the controls' "play"
    // and "pause" keep their meaning.
    const bool from_key = source == u"key";
    const QString command = from_key && (cmd == u"play" || cmd == u"pause") ? QStringLiteral("toggle") : cmd;
    // One press often arrives twice: from the keyboard and from the system.
    if (!_media_filter.accept(is_play_pause(command) ? QStringLiteral("playpause") : command, source))
        return;
    if (command == u"toggle")
        play_or_resume();
    else if (command == u"play") {
        if (!_is_playing())
            play_or_resume();
    } else if (command == u"pause" || command == u"stop") {
        // Stop pauses: the file stays loaded.
        if (_is_playing())
            play_or_resume();
    } else if (command == u"next")
        next_track();
    else if (command == u"previous")
        previous_track();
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
    if (_closing) {
        _media_controls_note = ACTIVE_WINDOW_ONLY;
        return;
    }
    // A start that never finished left its marker behind: asked whatever the
    // setting, so the marker goes either way.
    if (smtc::previous_start_crashed()) {
        logsetup::warning(QStringLiteral("The Windows media controls did not finish starting last time; switched off"));
        settings.media_controls = false;
        _save_setting(QStringLiteral("media_controls"), false);
        _media_controls_note = NOTE_CRASHED;
    }
    if (!settings.media_controls) {
        if (_media_controls_note.isEmpty())
            _media_controls_note = NOTE_OFF;
        return;
    }
    const bool windows = platform_name == u"win32";
    MediaControls *controls = nullptr;
    if (windows) {
        controls = new WindowsMediaControls(this, windows_runtime);
    } else {
        auto *desktop = new mpris::LinuxMediaControls(
            this, [this] { return _mpris_volume(); }, [this](double value) { _set_mpris_volume(value); },
            [this] { return _mpris_position(); });
        connect(desktop, &mpris::LinuxMediaControls::raise_requested, this, &MediaWindow::_bring_to_front);
        controls = desktop;
    }
    if (!controls->start(quintptr(winId()))) {
        // Not used again: the next start (the next run, or switching the
        // option off and on) builds a new one.
        controls->deleteLater();
        _media_controls_note = NOTE_NOT_AVAILABLE;
        return;
    }
    // The Windows controls report a button on a system thread: queued, the
    // command always runs here, on the GUI thread.
    connect(
        controls, &MediaControls::command, this,
        [this](const QString &cmd) { media_command(cmd, QStringLiteral("smtc")); }, Qt::QueuedConnection);
    media_controls = controls;
    _media_controls_note = windows ? NOTE_ON_WINDOWS : NOTE_ON_DESKTOP;
    _update_media_controls();
    if (current_path())
        media_controls->set_status(_media_status(_is_playing()));
}

double MediaWindow::_mpris_volume() const
{
    return volume_slider->value() / 100.0;
}

void MediaWindow::_set_mpris_volume(double value)
{
    if (!std::isfinite(value))
        return;
    // Held inside the slider's range before it becomes a whole number; the
    // slider's handler applies it as a change by the user.
    const double capped = std::clamp(value, volume_slider->minimum() / 100.0, volume_slider->maximum() / 100.0);
    volume_slider->setValue(static_cast<int>(std::nearbyint(capped * 100.0)));
}

double MediaWindow::_mpris_position() const
{
    if (!player || !current_path())
        return 0.0;
    const std::optional<double> position = player::get_double(player, QStringLiteral("time-pos")).value;
    return position && std::isfinite(*position) ? *position : 0.0;
}

QString MediaWindow::media_controls_status_text() const
{
    return _media_controls_note.isEmpty() ? ACTIVE_WINDOW_ONLY : _media_controls_note;
}

void MediaWindow::set_media_controls(bool on)
{
    settings.media_controls = on;
    _save_setting(QStringLiteral("media_controls"), on);
    if (on && !media_controls) {
        _media_controls_note.clear();
        _start_media_controls();
    } else if (!on && media_controls) {
        media_controls->stop();
        std::exchange(media_controls, nullptr)->deleteLater();
        _media_controls_note = NOTE_OFF;
    }
    _status(QStringLiteral("Media keys in the background: ") +
            (on && media_controls ? QStringLiteral("on.") : QStringLiteral("off.")));
}

void MediaWindow::_update_media_controls()
{
    if (!media_controls)
        return;
    const std::optional<QString> path = current_path();
    if (!path || !player) {
        media_controls->set_status(QStringLiteral("stopped"));
        media_controls->clear_track();
        return;
    }
    const bool audio = media::is_audio_path(*path);
    if (!qobject_cast<mpris::LinuxMediaControls *>(media_controls)) {
        // Windows shows the title only: nothing is read from the file.
        media_controls::Track track;
        track.title = media::display_title(*path);
        track.video = !audio;
        media_controls->set_track(track);
        return;
    }
    // The tags and the picture are gathered once per loaded path.
    if (_mpris_info_path != *path || !_mpris_info) {
        _mpris_info_path = *path;
        const media::AudioTags tags = audio ? media::audio_tags(media::source_file(*path)) : media::AudioTags{};
        media_controls::Track track;
        track.title = tags.title.isEmpty() ? media::display_title(*path) : tags.title;
        track.video = !audio;
        track.artist = tags.artist;
        track.album = tags.album;
        track.art_url = _mpris_art_url(*path, audio).value_or(QString());
        _mpris_info = track;
    }
    media_controls->set_track(*_mpris_info);
}

std::optional<QString> MediaWindow::_mpris_art_url(const QString &path, bool audio)
{
    if (_mpris_art_file) {
        mpris::remove_cover_picture(*_mpris_art_file);
        _mpris_art_file.reset();
    }
    // A cue sheet's own file holds no picture: its album file is not asked.
    const std::optional<QPixmap> picture = audio ? _load_album_art(path) : std::nullopt;
    if (picture && !picture->isNull()) {
        if (const std::optional<QString> file = mpris::save_cover_picture(picture->toImage(), path)) {
            _mpris_art_file = *file;
            return QUrl::fromLocalFile(*file).toString(QUrl::FullyEncoded);
        }
    }
    const QString icon = paths::get_app_icon_path();
    if (icon.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(icon).toString(QUrl::FullyEncoded);
}
