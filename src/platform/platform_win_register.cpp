// Registering ORVO with Windows for the current user: Default apps and
// "Open with", the right-click entries, and their upkeep at start.
#include "platform/platform_win.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "platform/platform_win_calls.h"

#include <QFileInfo>

#include <mutex>

#if defined(ORVO_WINDOWS_CALLS)
#include "platform/win32/winregistry.h"
#include "platform/win32/winsys.h"
#endif

namespace platform_win {

namespace {

SystemChangeResult refused()
{
    return {false, QString::fromLatin1(ONLY_ORVO_EXE)};
}

#if defined(ORVO_WINDOWS_CALLS)

// The start-up refresh (a thread of its own) and the user's switch (the GUI
// thread) take turns, so that a switch to off is never undone by a refresh
// still writing. Never destroyed: the refresh may still run at exit.
std::mutex &menu_entries_lock()
{
    static auto *lock = new std::mutex;
    return *lock;
}

QString error_words(const winregistry::Error &error)
{
    return from_wide(error.text);
}

// The record's details: the system's words, its code and the key.
QString error_details(const winregistry::Error &error)
{
    return QStringLiteral("OSError: [WinError %1] %2 (HKEY_CURRENT_USER\\%3)")
        .arg(QString::number(error.code), from_wide(error.text), from_wide(error.key));
}

void notify_shell()
{
    winsys::notify_associations_changed();
}

// A change to the file associations: told to the shell when it was made,
// logged and put in words when it failed.
SystemChangeResult association_change(const winregistry::Outcome &error, const QString &what)
{
    if (error) {
        logsetup::error(what, error_details(*error));
        return {false, error_words(*error)};
    }
    notify_shell();
    return {true, {}};
}

std::vector<RegistryEntry> menu_entries(const QString &exe)
{
    std::vector<RegistryEntry> rows = folder_verb_entries(wide(exe));
    std::vector<RegistryEntry> files = file_verb_entries(wide(exe), menu_extension_list());
    rows.insert(rows.end(), std::make_move_iterator(files.begin()), std::make_move_iterator(files.end()));
    return rows;
}

std::wstring folder_command_key()
{
    return folder_verb_removals().front().key + L"\\command";
}

#endif

}  // namespace

bool can_register(const std::optional<QString> &exe)
{
#if defined(ORVO_WINDOWS_CALLS)
    if (!exe || exe->isEmpty())
        return false;
    const QString name = pathrules::base_name(*exe, pathrules::Style::Windows).toString();
    if (name.toLower() != QLatin1String("orvo.exe"))
        return false;
    return QFileInfo(*exe).isFile();
#else
    Q_UNUSED(exe);
    return false;
#endif
}

SystemChangeResult register_default_player(const std::optional<QString> &exe)
{
    if (!can_register(exe))
        return refused();
#if defined(ORVO_WINDOWS_CALLS)
    return association_change(
        winregistry::apply_entries(default_player_entries(wide(*exe), assoc_extension_list())),
        QStringLiteral("Could not register ORVO as a player"));
#else
    return refused();
#endif
}

SystemChangeResult unregister_default_player()
{
#if defined(ORVO_WINDOWS_CALLS)
    return association_change(winregistry::apply_removals(default_player_removals(assoc_extension_list())),
                              QStringLiteral("Could not remove ORVO's file associations"));
#else
    // Nothing was done, so nothing may be reported as done.
    return refused();
#endif
}

bool open_default_apps_settings()
{
#if defined(ORVO_WINDOWS_CALLS)
    const std::wstring address = L"ms-settings:defaultapps?registeredAppUser=" + wide_name(REGISTERED_APP);
    if (const std::optional<std::wstring> error = winsys::shell_open(address)) {
        logsetup::error(QStringLiteral("Could not open Default apps"), from_wide(*error));
        return false;
    }
    return true;
#else
    return false;
#endif
}

bool folder_verb_installed()
{
#if defined(ORVO_WINDOWS_CALLS)
    return winregistry::key_exists(folder_command_key());
#else
    return false;
#endif
}

SystemChangeResult set_folder_verb(const std::optional<QString> &exe, bool enabled)
{
#if defined(ORVO_WINDOWS_CALLS)
    if (enabled && !can_register(exe))
        return refused();
    const std::lock_guard<std::mutex> turn(menu_entries_lock());
    winregistry::Outcome error;
    if (enabled) {
        error = winregistry::apply_entries(menu_entries(*exe));
    } else {
        std::vector<RegistryRemoval> removals = folder_verb_removals();
        std::vector<RegistryRemoval> files = file_verb_removals(menu_extension_list());
        removals.insert(removals.end(), files.begin(), files.end());
        error = winregistry::apply_removals(removals);
    }
    if (error) {
        logsetup::error(QStringLiteral("Could not change the folder menu entry"), error_details(*error));
        return {false, error_words(*error)};
    }
    notify_shell();
    return {true, {}};
#else
    Q_UNUSED(exe);
    Q_UNUSED(enabled);
    return refused();
#endif
}

bool refresh_menu_entries(const std::optional<QString> &exe)
{
#if defined(ORVO_WINDOWS_CALLS)
    const std::lock_guard<std::mutex> turn(menu_entries_lock());
    if (!folder_verb_installed())
        return false;  // the user has them off
    if (!can_register(exe))
        return false;
    // One command tells whether the entries name this program file: ".mp4"'s
    // "Play with ORVO", compared exactly.
    const std::wstring mp4_play = wide_name(HKCU_CLASSES) + L"\\SystemFileAssociations\\.mp4\\shell\\" +
                                  wide_name(FILE_PLAY_VERB) + L"\\command";
    if (winregistry::default_text(mp4_play) == _cmd(wide(*exe)))
        return false;
    if (const winregistry::Outcome error = winregistry::apply_entries(menu_entries(*exe))) {
        logsetup::error(QStringLiteral("Could not update the right-click menu entries"), error_details(*error));
        return false;
    }
    notify_shell();
    logsetup::info(QStringLiteral("Right-click menu entries updated for %1").arg(*exe));
    return true;
#else
    Q_UNUSED(exe);
    return false;
#endif
}

}  // namespace platform_win
