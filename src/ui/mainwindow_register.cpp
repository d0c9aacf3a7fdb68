// Registering the program with the desktop: Default apps and the right-click
// entries on Windows, the desktop entry on Linux.
#include "ui/mainwindow.h"

#include "core/paths.h"
#include "platform/platform_linux.h"

#include <QMessageBox>

namespace {

// Writes the desktop entry for the program file `exe`. Only a program file
// named ORVO goes into it: an entry for no path, or for another program run
// under the window (a test, a copy renamed), would offer that as the player.
SystemChangeResult install_entry(const std::optional<QString> &exe, const QString &platform, bool make_default)
{
    if (!platform_linux::can_register(exe, platform))
        return {false, QStringLiteral("This only works in the ORVO program on Linux.")};
    return platform_linux::install_desktop_entry(*exe, paths::get_app_icon_path(), make_default);
}

}  // namespace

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
    return platform_linux::can_register(system_calls.program_file(), platform_name);
}

bool MediaWindow::desktop_entry_installed() const
{
    return platform_linux::desktop_entry_installed();
}

bool MediaWindow::set_desktop_entry(bool on)
{
    const SystemChangeResult result = on ? install_entry(system_calls.program_file(), platform_name, false)
                                         : platform_linux::remove_desktop_entry();
    if (!result.ok)
        _status(QStringLiteral("Could not change the app menu entry: ") + result.message);
    else
        _status(on ? QStringLiteral("ORVO is now in the app menu and in Open With.")
                   : QStringLiteral("ORVO was removed from the app menu."));
    return result.ok;
}

void MediaWindow::make_default_player()
{
    if (platform_linux::is_linux(platform_name)) {
        // The desktop lets a program make itself the default: the entry and
        // xdg-mime's defaults, reported in the status line.
        const SystemChangeResult result = install_entry(system_calls.program_file(), platform_name, true);
        _status(result.ok ? QStringLiteral("ORVO is now the default player for audio and video files.")
                          : QStringLiteral("Could not make ORVO the default player: ") + result.message);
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
