// Windows integration as the rest of the program sees it: the Recycle Bin and
// drive types, the contrast theme, the window frame, Explorer, the program's
// own file, and the names the registration and Run at Startup work with.
//
// Every function is safe to call on any system: off Windows it does nothing or
// answers that the facility is not available; on Windows each system call
// (made through src/platform/win32) is guarded, so that a failure is logged
// and answered with a neutral value. No function keeps state.
//
// Path splitting follows the Windows rules whatever the host system is.
#pragma once

#include "platform/results.h"
#include "platform/win32/registration.h"
#include "platform/win32/winvalues.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace platform_win {

// ---- Names ------------------------------------------------------------------------

// ADD_FLAG and the registry names are in win32/registration.h.

// Run at Startup: the user's Startup folder (below APPDATA; when APPDATA is
// unset or empty, the folder the shell names, else below the home folder) and
// the shortcut in it whose existence is the setting. Fixed when the program
// loads.
extern const QString WIN_STARTUP_DIR;
extern const QString WIN_SHORTCUT;
// The marker file in the settings folder naming the program file the
// shortcut was last written for.
inline constexpr const char STARTUP_MARKER_NAME[] = "startup_target.txt";
// The Startup folder for these values of APPDATA, the shell's Startup folder
// (empty when it has none) and the home folder.
QString startup_dir_for(const QString &appdata, const QString &shell_startup, const QString &home);

// The extensions the Default apps and "Open with" registration covers: the
// audio, then the video, then the playlist extensions, each block sorted.
inline constexpr std::size_t ASSOC_EXTENSION_COUNT = 75;
extern const std::array<QStringView, ASSOC_EXTENSION_COUNT> ALL_ASSOC_EXTENSIONS;
// The extensions that get the two right-click file entries: audio and video.
inline constexpr std::size_t MENU_EXTENSION_COUNT = 72;
extern const std::array<QStringView, MENU_EXTENSION_COUNT> MEDIA_MENU_EXTENSIONS;

// The two lists as registry text.
Extensions assoc_extension_list();
Extensions menu_extension_list();

// ---- System queries -----------------------------------------------------------------

// Platform names: "win32" is Windows, a name beginning with "linux" is Linux,
// any other is neither. No value means the system the program runs on.
using Platform = std::optional<QString>;

// True exactly when a Windows contrast theme is on; asked afresh each time.
bool system_high_contrast();

// What the user calls the place deleted files go: "Trash" on Linux, otherwise
// "Recycle Bin".
QString bin_name(const Platform &platform = std::nullopt);

// The root of the drive that holds `path`, ending in one backslash ("C:\",
// "\\server\share\"), or no value when the path names no drive. The path is
// not made absolute and its slashes are kept.
std::optional<QString> drive_root(QStringView path);

// The drive type of the drive that holds `path` (made absolute first), as
// Windows tells it; DRIVE_REMOTE for every root beginning with two
// backslashes; DRIVE_UNKNOWN without a drive, on a failure and off Windows.
unsigned get_drive_type(const QString &path);

// True only when the system can really put this file in its Recycle Bin
// (Windows: only on a fixed disk) or Trash (Linux). `drive_type_func`, when
// given, stands in for get_drive_type.
using DriveTypeFunc = std::function<unsigned(const QString &path)>;
bool recycle_bin_available(const QString &path, const Platform &platform = std::nullopt,
                           const DriveTypeFunc &drive_type_func = {});

// recycle_flags(permanent), the shell's flags of each route, is in winvalues.h.

// ---- Deleting a file ----------------------------------------------------------------

// How one deletion went; the Linux module answers with the same values.
inline constexpr DeleteResult DELETE_OK = DeleteResult::Ok;                // in the bin, or destroyed
inline constexpr DeleteResult DELETE_CANCELLED = DeleteResult::Cancelled;  // the shell's warning declined
inline constexpr DeleteResult DELETE_FAILED = DeleteResult::Failed;        // the file is left alone

// Deletes one file: to the Recycle Bin (the Trash on Linux), or for good when
// `permanent`. `hwnd` owns the shell's own dialogs (0: none); the call blocks
// until the shell is done. Never falls back to a permanent delete; on Linux a
// permanent delete removes one file only, never a folder.
DeleteResult send_to_recycle_bin(const QString &file_path, bool permanent = false, quintptr hwnd = 0);

// ---- Window frame, Explorer, program file -----------------------------------------------

// Puts the title bar and frame back on a top-level window whose style lost
// them; true when it had to. False for no window, on any error and off Windows.
bool restore_window_frame(quintptr hwnd);

// The Windows folder: SystemRoot, else windir, else "C:\Windows".
QString windows_dir();
// Windows PowerShell by its full path in the Windows folder, so that no other
// file of that name can run in its place. Not tested for existence.
QString windows_powershell_path();

// The one command line that starts Explorer with `path` selected:
// "<explorer>" /select,"<path in Windows' normal form>".
QString explorer_command_line(const QString &path);
// Starts Explorer with the file selected, without waiting; true once started.
// False off Windows, where the caller opens the folder by other means.
bool show_in_explorer(const QString &path);

// The full path of the program's own executable, or no value when it cannot
// be found. Windows: the first candidate (the module's file, the launch
// name, ORVO.exe beside the program, Qt's own answer) that names an existing
// file and no script interpreter, in its long normal form. Linux: the target
// of /proc/self/exe.
std::optional<QString> resolve_app_exe_path();

// The interpreter file names that never count as the program itself.
inline constexpr std::array<QStringView, 4> INTERPRETER_NAMES = {u"python.exe", u"pythonw.exe",
                                                                 u"python", u"pythonw"};

// ---- Registration: Default apps, "Open with", the right-click entries ----------------
// (platform_win_register.cpp)

// The answer of every change when the program file does not qualify, and off
// Windows.
inline constexpr const char ONLY_ORVO_EXE[] = "This only works in ORVO.exe on Windows.";

// Whether `exe` may be registered: set, named orvo.exe in any letter case, and
// an existing regular file. Touches no registry; always false off Windows.
bool can_register(const std::optional<QString> &exe);
// Writes the Default apps and "Open with" entries for `exe`, then tells the
// shell. Choosing the default stays with the user (open_default_apps_settings).
SystemChangeResult register_default_player(const std::optional<QString> &exe);
// Removes those entries from any copy, also when nothing is registered.
SystemChangeResult unregister_default_player();
// Opens Windows Settings > Default apps on ORVO's entry; true once handed to the shell.
bool open_default_apps_settings();
// Whether the right-click entries are on: the folder entry's command key exists.
bool folder_verb_installed();
// Puts the right-click entries (folder and files, always together) on for
// `exe`, or takes them off from any copy.
SystemChangeResult set_folder_verb(const std::optional<QString> &exe, bool enabled);
// At start, on a thread of its own: rewrites the right-click entries when they
// are on but name another program file; true when it rewrote them. Never
// interleaves with set_folder_verb: the two take turns.
bool refresh_menu_entries(const std::optional<QString> &exe);

// ---- Run at Startup: the shortcut in the Startup folder (platform_win_startup.cpp) ----

// The marker file's full path, in the settings folder as it is now.
QString startup_marker();

// Where the shortcut and its marker live: the values fixed at load, or a
// test's own folders.
struct StartupFiles {
    QString dir;       // the Startup folder
    QString shortcut;  // the shortcut in it
    QString marker;    // the marker file
};
StartupFiles startup_files();

// A PowerShell single-quoted literal: the text in apostrophes, every
// apostrophe and typographic single quote inside written twice; nothing else
// changes (PowerShell expands nothing inside such a literal).
QString _ps_quote(const QString &value);

// One finished PowerShell run, or why there was none.
struct PowerShellRun {
    std::optional<QString> error;  // could not start, or ran past its time (and was ended)
    qint64 exit_code = 0;
    QString out;
    QString err;
};

// What runs a program for the shortcut code: on Windows the system itself;
// tests give a stand-in that records what it was asked.
class PowerShellRunner {
public:
    virtual ~PowerShellRunner() = default;
    // Runs `program` with `arguments` without a console window, captures its
    // output and waits at most `timeout_s` seconds.
    virtual PowerShellRun run(const QString &program, const QStringList &arguments, int timeout_s) = 0;
};
// The system's runner; off Windows every run answers an error.
PowerShellRunner &system_runner();

// Runs one script with Windows PowerShell by its full path:
// powershell.exe -NoProfile -NonInteractive -Command SCRIPT.
PowerShellRun _run_powershell(const QString &script, int timeout_s = 60, PowerShellRunner &runner = system_runner());

// The comparison form of a Windows path: "/" made "\", letters lower case.
QString comparison_form(QStringView path);

// Writes the shortcut to `exe_path` (a new shortcut, moved over the old one
// only once it is complete) and the marker; blocks while PowerShell runs, so
// callers use a worker thread. Off Windows: (false, ONLY_ORVO_EXE), nothing touched.
SystemChangeResult write_startup_shortcut(const QString &exe_path, PowerShellRunner &runner = system_runner(),
                                          const StartupFiles &files = startup_files());
// Deletes the shortcut when it is there; the marker stays. The system's error
// text when it cannot be deleted.
std::optional<QString> remove_startup_shortcut(const StartupFiles &files = startup_files());
// At start, on a thread of its own: points an existing shortcut at `exe_path`
// when the program file moved. Logs its own failures; a shortcut that cannot
// be examined or rewritten stays as it is.
void repair_startup_shortcut(const QString &exe_path, PowerShellRunner &runner = system_runner(),
                             const StartupFiles &files = startup_files());
// Deletes the Run value older versions started with; every other value of
// the Run key stays.
void remove_legacy_run_value();

}  // namespace platform_win
