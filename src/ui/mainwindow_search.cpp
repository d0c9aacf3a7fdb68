// The search box, the type filter and the count pill.
#include "ui/mainwindow.h"

void MediaWindow::_update_playlist_count()
{
    _not_built("_update_playlist_count");
}

void MediaWindow::_schedule_filter(const QString &_text)
{
    Q_UNUSED(_text);
    _not_built("_schedule_filter");
}

void MediaWindow::_apply_filter()
{
    _not_built("_apply_filter");
}

void MediaWindow::set_kind_filter(const std::optional<QString> &kind)
{
    Q_UNUSED(kind);
    _not_built("set_kind_filter");
}

void MediaWindow::_play_first_visible()
{
    _not_built("_play_first_visible");
}

void MediaWindow::_finish_search()
{
    _not_built("_finish_search");
}

void MediaWindow::_focus_search()
{
    _not_built("_focus_search");
}
