// The sleep timer: its menu, countdown, end-of-track stop and the fade.
#include "ui/mainwindow.h"

void MediaWindow::_fill_sleep_menu(QMenu *sleep_menu)
{
    Q_UNUSED(sleep_menu);
    _not_built("_fill_sleep_menu");
}

void MediaWindow::show_sleep_menu()
{
    _not_built("show_sleep_menu");
}

int MediaWindow::_sleep_minutes_left() const
{
    _not_built("_sleep_minutes_left");
    return 0;
}

void MediaWindow::_update_sleep_button()
{
    _not_built("_update_sleep_button");
}

void MediaWindow::set_sleep_action(const QString &action)
{
    Q_UNUSED(action);
    _not_built("set_sleep_action");
}

void MediaWindow::set_sleep_timer(int minutes)
{
    Q_UNUSED(minutes);
    _not_built("set_sleep_timer");
}

void MediaWindow::set_sleep_end_of_track()
{
    _not_built("set_sleep_end_of_track");
}

void MediaWindow::extend_sleep_timer()
{
    _not_built("extend_sleep_timer");
}

void MediaWindow::_apply_sleep_fade()
{
    _not_built("_apply_sleep_fade");
}

void MediaWindow::_stop_fade()
{
    _not_built("_stop_fade");
}

void MediaWindow::_sleep_timer_fired()
{
    _not_built("_sleep_timer_fired");
}
