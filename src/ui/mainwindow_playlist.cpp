// Playlist handling in the window.
#include "ui/mainwindow.h"

#include "core/logsetup.h"

#include <QFileInfo>

void MediaWindow::set_playlist_panel(bool visible, bool automatic)
{
    _playlist_visible = visible;
    _playlist_auto_hidden = automatic && !visible;
}

void MediaWindow::scan_targets(const QStringList &paths, bool external)
{
    QStringList targets;
    for (const QString &path : paths) {
        if (!path.isEmpty())
            targets << path;
    }
    if (targets.isEmpty())
        return;
    _scan_queue.emplace_back(targets, external);
    logsetup::debug(QStringLiteral("Queued %1 target(s) for scanning").arg(targets.size()));
}

void MediaWindow::restore_last_playlist()
{
    if (_closing || !settings.restore_playlist || !_scan_queue.empty() || any_scan_running())
        return;
    const QString path = settings::last_playlist_path();
    if (!QFileInfo(path).isFile())
        return;
    logsetup::info(QStringLiteral("Restoring the last playlist"));
    scan_targets({path}, false);
    _status(QStringLiteral("Opening your last playlist..."));
}
