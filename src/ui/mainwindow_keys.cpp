// Keyboard shortcuts and the window's own keys.
#include "ui/mainwindow.h"

#include <QKeyEvent>

void MediaWindow::_setup_shortcuts()
{
    _not_built("_setup_shortcuts");
}

void MediaWindow::keyPressEvent(QKeyEvent *event)
{
    QMainWindow::keyPressEvent(event);
}
