// The video view: size modes and mute, the first focus, the pointer, the
// overlays over the video area, and the window's event filter.
#include "ui/mainwindow.h"

#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QTimer>
#include <QWheelEvent>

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
    if (!player)
        return;
    // The slider's own handler carries the level to the engine and the label.
    if (volume_slider->value() > 0) {
        _pre_mute_volume = volume_slider->value();
        volume_slider->setValue(0);
        _status(QStringLiteral("Muted (press M again for sound)."));
    } else {
        volume_slider->setValue(_pre_mute_volume != 0 ? _pre_mute_volume : 50);
        _status(QStringLiteral("Sound on."));
    }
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
    // The video is watched before its overlays exist.
    if (!video || !welcome_widget || !audio_art_label)
        return;
    const QRect area(0, 0, video->width(), video->height());
    welcome_widget->setGeometry(area);
    audio_art_label->setGeometry(area);
}

// Watched objects are told apart by their pointers; a member not made yet is
// null and matches nothing.
bool MediaWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();

    if (watched == time_label && type == QEvent::MouseButtonRelease
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        toggle_time_display();
        return true;
    }
    if (watched == video && type == QEvent::Resize)
        _sync_video_overlays();
    if (type == QEvent::MouseButtonPress && watched != video && control_panel_widget) {
        // The bar's controls take the focus by Tab only; one that has it
        // from a Tab would keep Space and the arrows after a click on the bar.
        QWidget *focus = QApplication::focusWidget();
        const auto *control = qobject_cast<const QWidget *>(watched);
        if (focus && control && control_panel_widget->isAncestorOf(control)
            && control_panel_widget->isAncestorOf(focus))
            video->setFocus(Qt::MouseFocusReason);
    }
    if (watched == this && type == QEvent::ActivationChange && isActiveWindow() && !_dialog_active
        && !QApplication::focusWidget() && video) {
        // Qt has cleared the application's focus while another program was
        // active and puts the window's own focus child back only after this
        // event; that child, when there is one, keeps the focus.
        QWidget *kept = focusWidget();
        if (!kept || !kept->isVisible())
            video->setFocus(Qt::ActiveWindowFocusReason);
    }
    if (watched == controls_host && type == QEvent::Resize)
        QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
    if (watched == playlist && type == QEvent::KeyPress && _is_fullscreen) {
        _fs_key_time = monotonic();
        _on_fs_activity();
    }
    // A line edit claims no Escape, so the window's Escape shortcut would take
    // it first: outside fullscreen a box with text claims it, and the key
    // press below empties the box. In fullscreen Escape leaves fullscreen.
    if (watched == search_edit && type == QEvent::ShortcutOverride
        && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && !_is_fullscreen
        && !search_edit->text().isEmpty()) {
        event->accept();
        return true;
    }
    if (watched == search_edit && type == QEvent::KeyPress) {
        if (_is_fullscreen) {
            _fs_key_time = monotonic();
            _on_fs_activity();
        }
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Down) {
            playlist->setFocus(Qt::OtherFocusReason);
            if (model->rowCount() > 0 && !playlist->currentIndex().isValid())
                playlist->setCurrentIndex(model->index(0, 0));
            return true;
        }
        if (key == Qt::Key_Escape && !search_edit->text().isEmpty()) {
            search_edit->clear();
            return true;
        }
    }
    if (watched == audio_art_label && type == QEvent::MouseMove && _is_fullscreen)
        _on_fs_activity();
    if (watched == video) {
        if (type == QEvent::MouseButtonDblClick) {
            _toggle_fullscreen();
            return true;
        }
        if (type == QEvent::MouseMove) {
            if (_is_fullscreen)
                _on_fs_activity();
        } else if (type == QEvent::Wheel) {
            // One step of 5 per wheel event, whatever its size; sideways changes nothing.
            const int dy = static_cast<QWheelEvent *>(event)->angleDelta().y();
            if (dy != 0)
                volume_slider->setValue(volume_slider->value() + (dy > 0 ? 5 : -5));
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MediaWindow::_remove_event_filters()
{
    removeEventFilter(this);
    for (QObject *child : findChildren<QObject *>())
        child->removeEventFilter(this);
}
