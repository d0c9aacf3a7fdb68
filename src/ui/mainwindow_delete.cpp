// Releasing the playing file for a question, and deleting files to the bin
// or for good.
#include "ui/mainwindow.h"

void MediaWindow::_set_mpv_pause(bool value)
{
    Q_UNUSED(value);
    _not_built("_set_mpv_pause");
}

bool MediaWindow::_pause_for_question()
{
    _not_built("_pause_for_question");
    return false;
}

void MediaWindow::_wait_until_idle(int timeout_ms)
{
    Q_UNUSED(timeout_ms);
    _not_built("_wait_until_idle");
}

void MediaWindow::delete_selected_file()
{
    _not_built("delete_selected_file");
}

void MediaWindow::_delete_files(const std::vector<int> &rows)
{
    Q_UNUSED(rows);
    _not_built("_delete_files");
}
