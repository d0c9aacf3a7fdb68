// Adding media: the pickers, drops, scan jobs and their queue, and the
// chunked insert of what a scan finds.
#include "ui/mainwindow.h"

#include "core/logsetup.h"

#include <QDropEvent>

void MediaWindow::scan_targets(const QStringList &targets, bool external)
{
    QStringList kept;
    for (const QString &path : targets) {
        if (!path.isEmpty())
            kept << path;
    }
    if (kept.isEmpty())
        return;
    _scan_queue.emplace_back(kept, external);
    logsetup::debug(QStringLiteral("Queued %1 target(s) for scanning").arg(kept.size()));
}

void MediaWindow::_start_scan(const QStringList &targets, bool external)
{
    Q_UNUSED(targets);
    Q_UNUSED(external);
    _not_built("_start_scan");
}

void MediaWindow::cancel_scan(bool quiet)
{
    Q_UNUSED(quiet);
    _not_built("cancel_scan");
}

void MediaWindow::choose_files()
{
    _not_built("choose_files");
}

void MediaWindow::choose_folder()
{
    _not_built("choose_folder");
}

void MediaWindow::_on_scan_batch(int job, const scanner::BatchPtr &entries)
{
    Q_UNUSED(job);
    Q_UNUSED(entries);
    _not_built("_on_scan_batch");
}

void MediaWindow::_on_scan_done(int job, qint64 total, bool cancelled)
{
    Q_UNUSED(job);
    Q_UNUSED(total);
    Q_UNUSED(cancelled);
    _not_built("_on_scan_done");
}

void MediaWindow::_on_scan_error(const QString &message)
{
    Q_UNUSED(message);
    _not_built("_on_scan_error");
}

bool MediaWindow::_play_external_if_ready()
{
    _not_built("_play_external_if_ready");
    return false;
}

void MediaWindow::_add_next_chunk()
{
    _not_built("_add_next_chunk");
}

void MediaWindow::_finish_loading(std::optional<qint64> found)
{
    Q_UNUSED(found);
    _not_built("_finish_loading");
}

void MediaWindow::dragEnterEvent(QDragEnterEvent *event)
{
    Q_UNUSED(event);
    _not_built("dragEnterEvent");
}

void MediaWindow::dragMoveEvent(QDragMoveEvent *event)
{
    Q_UNUSED(event);
    _not_built("dragMoveEvent");
}

void MediaWindow::dropEvent(QDropEvent *event)
{
    Q_UNUSED(event);
    _not_built("dropEvent");
}
