// The planned next track with its gapless prefetch, and what follows when a
// track ends by itself.
#include "ui/mainwindow.h"

std::optional<QString> MediaWindow::_planned_next_path()
{
    _not_built("_planned_next_path");
    return std::nullopt;
}

void MediaWindow::_prefetch_next()
{
    _not_built("_prefetch_next");
}

void MediaWindow::_drop_prefetch()
{
    _not_built("_drop_prefetch");
}

void MediaWindow::_handle_end_file_inner(const QString &reason)
{
    Q_UNUSED(reason);
    _not_built("_handle_end_file_inner");
}

void MediaWindow::_finish_playlist()
{
    _not_built("_finish_playlist");
}

void MediaWindow::_remove_current_and_advance()
{
    _not_built("_remove_current_and_advance");
}
