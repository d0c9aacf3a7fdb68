// The playlist's context menu, copying paths and showing a file in its
// folder; moving rows and the background sort; the "+ Add Media" menu;
// saving and opening playlist files.
#include "ui/mainwindow.h"

void MediaWindow::show_playlist_menu(const QPoint &pos)
{
    Q_UNUSED(pos);
    _not_built("show_playlist_menu");
}

void MediaWindow::_move_selected(int delta)
{
    Q_UNUSED(delta);
    _not_built("_move_selected");
}

void MediaWindow::show_in_folder(const std::optional<QString> &path)
{
    Q_UNUSED(path);
    _not_built("show_in_folder");
}

void MediaWindow::_copy_selected_paths()
{
    _not_built("_copy_selected_paths");
}

void MediaWindow::_fill_sort_menu(QMenu *menu)
{
    Q_UNUSED(menu);
    _not_built("_fill_sort_menu");
}

void MediaWindow::sort_playlist(const QString &how)
{
    Q_UNUSED(how);
    _not_built("sort_playlist");
}

void MediaWindow::_on_sorted_ready(const QList<int> &order, quint64 version, const QString &how)
{
    Q_UNUSED(order);
    Q_UNUSED(version);
    Q_UNUSED(how);
    _not_built("_on_sorted_ready");
}

void MediaWindow::show_add_media_menu()
{
    _not_built("show_add_media_menu");
}

void MediaWindow::save_playlist_m3u()
{
    _not_built("save_playlist_m3u");
}

QStringList MediaWindow::files_to_save()
{
    _not_built("files_to_save");
    return {};
}

void MediaWindow::choose_playlist_file()
{
    _not_built("choose_playlist_file");
}
