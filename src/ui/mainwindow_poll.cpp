// The 250 ms position poll, the time display, the format label and seeking
// with the seek bar.
#include "ui/mainwindow.h"

void MediaWindow::_poll_player_metrics()
{
    _not_built("_poll_player_metrics");
}

void MediaWindow::toggle_time_display()
{
    _not_built("toggle_time_display");
}

void MediaWindow::_update_format_label()
{
    _not_built("_update_format_label");
}

QString MediaWindow::_fmt_time(double seconds)
{
    return logic::fmt_time(seconds);
}

void MediaWindow::slider_user_scrubbed(std::optional<double> value, bool exact)
{
    Q_UNUSED(value);
    Q_UNUSED(exact);
    _not_built("slider_user_scrubbed");
}

void MediaWindow::_start_scrubbing()
{
    _not_built("_start_scrubbing");
}

void MediaWindow::_stop_scrubbing()
{
    _not_built("_stop_scrubbing");
}
