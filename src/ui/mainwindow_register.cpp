// Registering the program with the desktop: Default apps and the right-click
// entries on Windows, the desktop entry on Linux.
#include "ui/mainwindow.h"

bool MediaWindow::can_register_with_windows() const
{
    _not_built("can_register_with_windows");
    return false;
}

bool MediaWindow::folder_verb_installed() const
{
    _not_built("folder_verb_installed");
    return false;
}

bool MediaWindow::can_register_with_desktop() const
{
    _not_built("can_register_with_desktop");
    return false;
}

bool MediaWindow::desktop_entry_installed() const
{
    _not_built("desktop_entry_installed");
    return false;
}

bool MediaWindow::set_desktop_entry(bool on)
{
    Q_UNUSED(on);
    _not_built("set_desktop_entry");
    return false;
}

void MediaWindow::make_default_player()
{
    _not_built("make_default_player");
}

void MediaWindow::remove_default_player()
{
    _not_built("remove_default_player");
}

bool MediaWindow::set_folder_verb(bool on)
{
    Q_UNUSED(on);
    _not_built("set_folder_verb");
    return false;
}
