// The saved settings applied at start and written at close; show, resize and
// closing.
#include "ui/mainwindow.h"
#include "ui/widgets.h"

#include "core/logsetup.h"
#include "platform/mpris.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDialog>
#include <QDeadlineTimer>
#include <QSlider>
#include <QThread>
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

void MediaWindow::_save_group(std::initializer_list<void (MediaWindow::*)()> steps)
{
    try {
        for (void (MediaWindow::*step)() : steps)
            (this->*step)();
    } catch (...) {
        logsetup::error(QStringLiteral("Could not save settings"), logsetup::error_report(std::current_exception()));
    }
}

void MediaWindow::save_session()
{
    _save_group({&MediaWindow::_remember_position, &MediaWindow::_save_settings, &MediaWindow::_save_last_playlist});
}

void MediaWindow::save_without_display()
{
    if (_closing)
        return;
    _save_group({&MediaWindow::_save_settings, &MediaWindow::_save_last_playlist, &MediaWindow::_remember_position});
    _remove_cover_file();
}

void MediaWindow::_remove_cover_file()
{
    if (_mpris_art_file) {
        // A file already gone or in use is left as it is.
        mpris::remove_cover_picture(*_mpris_art_file);
        _mpris_art_file.reset();
    }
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

QList<scanner::FolderScanner *> MediaWindow::_scanners() const
{
    QList<scanner::FolderScanner *> all;
    if (scanner)
        all << scanner;
    for (scanner::FolderScanner *old : _old_scanners) {
        if (old)
            all << old;
    }
    return all;
}

namespace {
constexpr int SAVE_WAIT_MS = 20000;
}

void MediaWindow::stop_background_work(int wait_ms)
{
    const QList<scanner::FolderScanner *> all = _scanners();
    // Every scan is asked first, so they wind down side by side; a scan that
    // took over the walk begun early stops that walk too.
    for (scanner::FolderScanner *walk : all) {
        if (walk->isRunning())
            walk->requestInterruption();
    }
    if (_early_scan)
        _early_scan->request_stop();
    // One deadline for all: a close waits no longer for many stuck scans
    // than for one.
    const QDeadlineTimer deadline(std::max(wait_ms, 0));
    bool left_running = false;
    for (scanner::FolderScanner *walk : all) {
        // A thread that does not end is left alone: the start-up code leaves
        // the process without destroying it.
        if (walk->isRunning() && !walk->wait(deadline)) {
            logsetup::warning(QStringLiteral("Folder scan was still running when ORVO closed"));
            left_running = true;
        }
    }
    // The walks begun early: the one held here, and one that a scan took over
    // or that was let go (stopped then). A scan still running waits for its
    // walk, which was named with it.
    if (!scanner::EarlyScan::wait_for_walks(int(deadline.remainingTime())) && !left_running)
        logsetup::warning(QStringLiteral("Folder scan was still running when ORVO closed"));
    // A playlist being saved is written to its end: the user asked for the
    // file. A save stuck on a dead share is let go, its file left untouched
    // (it is written whole or not at all).
    const QDeadlineTimer save_deadline(SAVE_WAIT_MS);
    for (const QPointer<QThread> &save : std::as_const(_save_threads)) {
        if (save && save->isRunning() && !save->wait(save_deadline))
            logsetup::warning(QStringLiteral("A playlist was still being saved when ORVO closed"));
    }
}

bool MediaWindow::any_scan_running() const
{
    const QList<scanner::FolderScanner *> all = _scanners();
    return std::any_of(all.begin(), all.end(), [](const scanner::FolderScanner *walk) { return walk->isRunning(); })
        || scanner::EarlyScan::walks_running() > 0;
}

void MediaWindow::closeEvent(QCloseEvent *event)
{
    if (_delete_depth > 0) {
        // A deletion is under way (its question, or the wait for the engine
        // to let go of the file): the engine must outlive it. The close is
        // made again when the deletion is over, which the close hastens: its
        // question counts as answered No, its error box as seen (they are
        // the only dialogs open meanwhile), so that a closing signal saves
        // and ends at once.
        _close_held = true;
        for (QDialog *dialog : findChildren<QDialog *>(Qt::FindDirectChildrenOnly)) {
            if (dialog->isVisible() && dialog->isModal())
                dialog->reject();
        }
        event->ignore();
        return;
    }
    if (!_closing) {
        // What the user would lose, while the window is still as they left it.
        save_session();
        emit closing_saved();
        _closing = true;
        for (QTimer *timer : {track_timer, hide_timer, _sleep_timer, _sleep_tip_timer, _fade_timer})
            timer->stop();
        _show_cursor();
        stop_background_work();
        if (media_controls)
            media_controls->stop();
        _remove_cover_file();
        // Last, and before the native video window goes: an engine whose
        // window is gone meets an X error that ends the process.
        try {
            _end_player();
        } catch (...) {
            logsetup::error(QStringLiteral("mpv did not close cleanly"), logsetup::error_report(std::current_exception()));
        }
    }
    QMainWindow::closeEvent(event);
    event->accept();
}
