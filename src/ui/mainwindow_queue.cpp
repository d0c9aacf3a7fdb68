// The "Play next" queue.
#include "ui/mainwindow.h"

void MediaWindow::queue_next(const std::optional<QString> &path)
{
    Q_UNUSED(path);
    _not_built("queue_next");
}

void MediaWindow::_unqueue(const QString &path)
{
    Q_UNUSED(path);
    _not_built("_unqueue");
}
