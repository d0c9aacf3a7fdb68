// Registering the program with the desktop: Default apps and the right-click
// entries on Windows, the desktop entry on Linux.
#include "ui/mainwindow.h"

#include <QMessageBox>

bool MediaWindow::can_register_with_windows() const
{
    return system_calls.can_register(system_calls.program_file());
}

bool MediaWindow::folder_verb_installed() const
{
    return system_calls.folder_verb_installed();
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
    if (platform_name.startsWith(QLatin1String("linux"))) {
        _not_built("make_default_player on Linux");
        return;
    }
    // Windows lets no program make itself the default: ORVO registers, and
    // the user chooses it on the Default apps page.
    const SystemChangeResult result = system_calls.register_default_player(system_calls.program_file());
    const QString title = QStringLiteral("Default player");
    if (!result.ok) {
        const auto guard = _modal();
        QMessageBox::warning(this, title, QStringLiteral("ORVO could not register itself with Windows.\n\n") + result.message);
        return;
    }
    {
        const auto guard = _modal();
        QMessageBox::information(this, title,
                                 QStringList{
                                     QStringLiteral("ORVO is now in Windows' list of players."),
                                     QString(),
                                     QStringLiteral("ONE LAST STEP (Windows asks you to do it yourself): on the page "
                                                    "that opens now,"),
                                     QStringLiteral("  - Windows 11: click \"Set default\" at the top;"),
                                     QStringLiteral("  - Windows 10: click \"Set this program as default\"."),
                                     QString(),
                                     QStringLiteral("If you move the ORVO folder later, press this button again."),
                                 }
                                     .join(u'\n'));
    }
    system_calls.open_default_apps_settings();
    _status(QStringLiteral("ORVO was added to Windows' Default apps."));
}

void MediaWindow::remove_default_player()
{
    const SystemChangeResult result = system_calls.unregister_default_player();
    _status(result.ok ? QStringLiteral("ORVO was removed from Windows' Default apps.")
                      : QStringLiteral("Could not remove: ") + result.message);
}

bool MediaWindow::set_folder_verb(bool on)
{
    const SystemChangeResult result = system_calls.set_folder_verb(system_calls.program_file(), on);
    if (!result.ok)
        _status(QStringLiteral("Could not change the folder menu: ") + result.message);
    else if (on)
        _status(QStringLiteral("\"Play with ORVO\" and \"Add to ORVO playlist\" are now in the right-click menu."));
    else
        _status(QStringLiteral("The ORVO right-click menu entries were removed."));
    return result.ok;
}
