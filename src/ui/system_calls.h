// What the window's Run at Startup, registration and delete commands ask of
// the system, gathered in one place: by default the program file as found at
// start and the Windows operations of platform_win; a test puts its own in
// to play Windows where there is none.
#pragma once

#include "core/paths.h"
#include "platform/platform_win.h"
#include "platform/results.h"
#include "ui/ui.h"

#include <QFileInfo>
#include <QString>

#include <functional>
#include <optional>

namespace ui {

struct SystemCalls {
    using Exe = std::optional<QString>;

    // The program itself: whether it runs as its built program, and its file.
    std::function<bool()> is_compiled = [] { return paths::is_compiled(); };
    std::function<Exe()> program_file = [] { return APP_EXE_PATH(); };

    // Run at Startup: the shortcut's existence is the setting.
    std::function<bool()> shortcut_exists = [] { return QFileInfo::exists(platform_win::WIN_SHORTCUT); };
    std::function<SystemChangeResult(const QString &)> write_shortcut = [](const QString &exe) {
        return platform_win::write_startup_shortcut(exe);
    };
    std::function<std::optional<QString>()> remove_shortcut = [] { return platform_win::remove_startup_shortcut(); };
    std::function<void(const QString &)> repair_shortcut = [](const QString &exe) {
        platform_win::repair_startup_shortcut(exe);
    };
    std::function<bool(const QString &)> refresh_menu_entries = [](const QString &exe) {
        return platform_win::refresh_menu_entries(exe);
    };
    std::function<void()> remove_legacy_run_value = [] { platform_win::remove_legacy_run_value(); };

    // Registration.
    std::function<bool(const Exe &)> can_register = [](const Exe &exe) { return platform_win::can_register(exe); };
    std::function<bool()> folder_verb_installed = [] { return platform_win::folder_verb_installed(); };
    std::function<SystemChangeResult(const Exe &)> register_default_player = [](const Exe &exe) {
        return platform_win::register_default_player(exe);
    };
    std::function<SystemChangeResult()> unregister_default_player = [] {
        return platform_win::unregister_default_player();
    };
    std::function<bool()> open_default_apps_settings = [] { return platform_win::open_default_apps_settings(); };
    std::function<SystemChangeResult(const Exe &, bool)> set_folder_verb = [](const Exe &exe, bool on) {
        return platform_win::set_folder_verb(exe, on);
    };

    // Deleting files: whether a file can go to the bin, and the deletion itself.
    std::function<bool(const QString &)> recycle_bin_available = [](const QString &path) {
        return platform_win::recycle_bin_available(path);
    };
    std::function<DeleteResult(const QString &, bool, quintptr)> send_to_recycle_bin =
        [](const QString &path, bool permanent, quintptr hwnd) {
            return platform_win::send_to_recycle_bin(path, permanent, hwnd);
        };
};

}  // namespace ui
