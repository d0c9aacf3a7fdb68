// The video view: size modes and mute, the first focus, the pointer, the
// overlays over the video area, and the window's event filter.
#include "ui/mainwindow.h"

#include "ui/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QTimer>

void MediaWindow::set_video_size(const QString &mode, bool save, bool announce)
{
    bool known = false;
    for (const player::VideoSizeName &size : player::VIDEO_SIZE_NAMES)
        known = known || mode == QLatin1String(size.mode);
    _video_size = known ? mode : QString::fromLatin1(player::VIDEO_FIT);
    if (player) {
        for (const auto &[name, value] : player::video_size_properties(_video_size))
            player::set_prop(player, name, value);
    }
    if (save) {
        settings.video_size = _video_size;
        _save_setting(QStringLiteral("video_size"), _video_size);
    }
    if (announce)
        _status(QStringLiteral("Video size: %1   (press A to change)").arg(player::video_size_name(_video_size)));
}

void MediaWindow::_cycle_aspect()
{
    set_video_size(player::next_video_size(_video_size));
}

void MediaWindow::_toggle_mute()
{
    _not_built("_toggle_mute");
}

void MediaWindow::_initial_focus()
{
    if (_dialog_active)
        return;
    activateWindow();
    raise();
    if (!QApplication::focusWidget())
        video->setFocus();
}

void MediaWindow::_hide_cursor()
{
    if (_is_cursor_hidden)
        return;
    QApplication::setOverrideCursor(QCursor(Qt::BlankCursor));
    _is_cursor_hidden = true;
}

void MediaWindow::_show_cursor()
{
    if (!_is_cursor_hidden)
        return;
    QApplication::restoreOverrideCursor();
    _is_cursor_hidden = false;
}

void MediaWindow::_sync_video_overlays()
{
    const QRect area(0, 0, video->width(), video->height());
    welcome_widget->setGeometry(area);
    audio_art_label->setGeometry(area);
}

bool MediaWindow::eventFilter(QObject *watched, QEvent *event)
{
    // So far only the resizes that keep the overlays and the bar in step.
    if (event->type() == QEvent::Resize) {
        if (watched == video)
            _sync_video_overlays();
        else if (watched == controls_host)
            QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
    }
    return QMainWindow::eventFilter(watched, event);
}
