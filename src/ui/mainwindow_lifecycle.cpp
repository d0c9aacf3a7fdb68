// The saved settings applied at start and written at close; show, resize and
// closing.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"
#include "platform/mpris.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QSlider>
#include <QTimer>

#include <algorithm>

void MediaWindow::_apply_settings()
{
    volume_slider->setValue(settings.volume);
    shuffle_checkbox->setChecked(settings.shuffle);
    remove_played_checkbox->setChecked(settings.remove_played);
    set_video_size(settings.video_size, false, false);
}

void MediaWindow::_save_settings()
{
    const int volume = std::min(volume_slider->value(), player::BOOST_MAX_VOLUME);
    const bool remove_played =
        logic::remove_played_to_save(remove_played_checkbox->isChecked(), _remove_played_saved);
    settings::save_settings_at_close(volume, shuffle_checkbox->isChecked(), remove_played);
}

void MediaWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    _bar_widths.reset();
    QTimer::singleShot(0, this, &MediaWindow::_update_bar_mode);
}

void MediaWindow::resizeEvent(QResizeEvent *event)
{
    QTimer::singleShot(0, this, &MediaWindow::_layout_fs_title);
    QTimer::singleShot(0, this, &MediaWindow::_layout_overlay);
    QTimer::singleShot(0, this, &MediaWindow::_sync_video_overlays);
    QMainWindow::resizeEvent(event);
}

void MediaWindow::stop_background_work(int wait_ms)
{
    Q_UNUSED(wait_ms);
    _not_built("stop_background_work");
}

bool MediaWindow::any_scan_running() const
{
    if (scanner && scanner->isRunning())
        return true;
    return std::any_of(_old_scanners.begin(), _old_scanners.end(),
                       [](const scanner::FolderScanner *old) { return old->isRunning(); });
}

void MediaWindow::closeEvent(QCloseEvent *event)
{
    if (_delete_depth > 0) {
        // A deletion is under way (its question, or the wait for the engine
        // to let go of the file): the engine must outlive it. The close is
        // made again when the deletion is over.
        _close_held = true;
        event->ignore();
        return;
    }
    if (!_closing) {
        _remember_position();
        _save_settings();
        _save_last_playlist();
        _closing = true;
        for (QTimer *timer : {track_timer, hide_timer, _sleep_timer, _sleep_tip_timer, _fade_timer})
            timer->stop();
        if (media_controls)
            media_controls->stop();
        if (_mpris_art_file) {
            mpris::remove_cover_picture(*_mpris_art_file);
            _mpris_art_file.reset();
        }
        // Last, and before the native video window goes: an engine whose
        // window is gone meets an X error that ends the process.
        _end_player();
    }
    event->accept();
}
