// The last playlist: its setting, the restore at start and the save at close.
#include "ui/mainwindow.h"

#include "core/logsetup.h"

#include <QFileInfo>

void MediaWindow::set_restore_playlist(bool on)
{
    Q_UNUSED(on);
    _not_built("set_restore_playlist");
}

bool MediaWindow::restore_last_playlist()
{
    if (_closing || !settings.restore_playlist || !_scan_queue.empty() || any_scan_running())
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
    _not_built("_save_last_playlist");
}
