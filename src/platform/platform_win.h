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
#include "platform/win32/winvalues.h"

#include <QString>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

namespace platform_win {

// ---- Names ------------------------------------------------------------------------

// The command-line flag of the "Add to ORVO playlist" entry: the files are
// added without changing what plays or bringing the window forward.
inline constexpr const char ADD_FLAG[] = "--add";

// Registry names; every key is relative to HKEY_CURRENT_USER.
inline constexpr const char HKCU_CLASSES[] = "Software\\Classes";
inline constexpr const char PROG_ID[] = "ORVO.Media";
inline constexpr const char FOLDER_VERB[] = "ORVO.PlayFolder";
inline constexpr const char FILE_PLAY_VERB[] = "ORVO.Play";
inline constexpr const char FILE_ADD_VERB[] = "ORVO.Add";
inline constexpr const char REGISTERED_APP[] = "ORVO";
inline constexpr const char CAPABILITIES_KEY[] = "Software\\ORVO\\Capabilities";
inline constexpr const char LEGACY_RUN_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr const char LEGACY_RUN_VALUE[] = "OrvoMediaPlayer";

// Run at Startup: the user's Startup folder (below APPDATA, or below the home
// folder when APPDATA is unset or empty) and the shortcut in it whose
// existence is the setting. Fixed when the program loads.
extern const QString WIN_STARTUP_DIR;
extern const QString WIN_SHORTCUT;
// The marker file in the settings folder naming the program file the
// shortcut was last written for.
inline constexpr const char STARTUP_MARKER_NAME[] = "startup_target.txt";
// The Startup folder for these values of APPDATA and the home folder.
QString startup_dir_for(const QString &appdata, const QString &home);

// The extensions the Default apps and "Open with" registration covers: the
// audio, then the video, then the playlist extensions, each block sorted.
inline constexpr std::size_t ASSOC_EXTENSION_COUNT = 75;
extern const std::array<QStringView, ASSOC_EXTENSION_COUNT> ALL_ASSOC_EXTENSIONS;
// The extensions that get the two right-click file entries: audio and video.
inline constexpr std::size_t MENU_EXTENSION_COUNT = 72;
extern const std::array<QStringView, MENU_EXTENSION_COUNT> MEDIA_MENU_EXTENSIONS;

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

}  // namespace platform_win
