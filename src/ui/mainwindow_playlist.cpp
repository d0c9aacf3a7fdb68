// The last playlist: its setting, the restore at start and the save at close.
#include "ui/mainwindow.h"

#include "core/logsetup.h"

#include <QFileInfo>

void MediaWindow::set_restore_playlist(bool on)
{
    settings.restore_playlist = on;
    _save_setting(QStringLiteral("restore_playlist"), on);
    if (on) {
        _status(QStringLiteral("ORVO will open the last playlist when it starts (after the window is ready)."));
        return;
    }
    // Only a list that is really gone is reported as deleted.
    if (settings::forget_last_playlist())
        _status(QStringLiteral("ORVO starts with an empty playlist again; the saved playlist was deleted."));
    else if (QFileInfo::exists(settings::last_playlist_path()))
        _status(QStringLiteral("ORVO starts with an empty playlist again; the saved playlist could not be deleted."));
    else
        _status(QStringLiteral("ORVO starts with an empty playlist again."));
}

bool MediaWindow::restore_last_playlist()
{
    if (_closing || !settings.restore_playlist || !store.empty() || _scan_active || !_pending.empty()
        || !_scan_queue.empty())
        return false;
    const QString path = settings::last_playlist_path();
    if (!QFileInfo(path).isFile())
        return false;
    logsetup::info(QStringLiteral("Restoring the last playlist"));
    scan_targets({path}, false);
    _status(QStringLiteral("Opening your last playlist..."));
    return true;
}

void MediaWindow::_save_last_playlist()
{
    // With an empty list the file of an earlier close stays.
    if (settings.restore_playlist && !store.empty())
        settings::save_last_playlist(store.snapshot());
}
