// The A-B loop and chapter steps, with their marks on the seek bar.
#include "ui/mainwindow.h"

void MediaWindow::toggle_ab_loop()
{
    _not_built("toggle_ab_loop");
}

void MediaWindow::_clear_ab_loop()
{
    _not_built("_clear_ab_loop");
}

void MediaWindow::chapter_step(int direction)
{
    Q_UNUSED(direction);
    _not_built("chapter_step");
}

void MediaWindow::_update_chapters(double duration)
{
    Q_UNUSED(duration);
    _not_built("_update_chapters");
}

void MediaWindow::_update_slider_marks()
{
    _not_built("_update_slider_marks");
}
