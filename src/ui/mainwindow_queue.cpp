// The "Play next" queue.
#include "ui/mainwindow.h"

#include "ui/playlist_model.h"

void MediaWindow::queue_next(const std::optional<QString> &path)
{
    if (!path || path->isEmpty())
        return;
    // A path queued again leaves its old place, and a full queue drops its
    // oldest paths: then the other queued rows' places change too.
    const bool others_move = queue.contains(*path) || queue.size() >= logic::QUEUE_LIMIT;
    const qsizetype place = logic::add_to_queue(queue, *path, logic::QUEUE_LIMIT);
    if (others_move)
        model->refresh_all();
    else
        model->refresh_path(*path);
    if (_gapless_next)
        _prefetch_next();  // the file read ahead is the one that now comes next
    const QString name = store::PlaylistStore::name_of(*path);
    if (place == 1)
        _status(QStringLiteral("Plays next: ") + name);
    else
        _status(QStringLiteral("Plays after %1 other(s): %2").arg(QString::number(place - 1), name));
}

void MediaWindow::_unqueue(const QString &path)
{
    if (!queue.removeOne(path))
        return;  // it started playing meanwhile
    model->refresh_all();  // every later path moved up one place
    if (_gapless_next)
        _prefetch_next();
    _status(QStringLiteral("Removed from \"Play next\": ") + store::PlaylistStore::name_of(path));
}
