// Windows system calls for files, the shell and windows, in plain C++ with
// UTF-16 text. Built for Windows only: the Qt side (platform_win) reaches
// Windows through these functions and nothing else.
//
// This header must not include <windows.h>: the Qt side names constants that
// the Windows headers define as macros.
//
// No function here throws; each answers a neutral value when Windows refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winsys {

// Length of every path buffer handed to Windows, in UTF-16 characters: the
// longest path Windows accepts.
inline constexpr std::uint32_t PATH_BUFFER = 32768;

// Windows' absolute form of `path` (GetFullPathNameW): relative to the current
// folder, slashes turned into backslashes, "." and ".." parts folded. No value
// when Windows cannot form one (an empty path, for one).
std::optional<std::wstring> full_path(std::wstring_view path);

// GetDriveTypeW of a drive root such as L"C:\\", as Windows answers it.
unsigned drive_type(std::wstring_view root);

// Whether a contrast theme is on (SystemParametersInfoW, SPI_GETHIGHCONTRAST);
// false when Windows cannot tell.
bool high_contrast_on();

// What the shell answered to one delete request.
struct ShellDelete {
    int code = 0;          // SHFileOperationW's return value
    bool aborted = false;  // the operation was aborted (fAnyOperationsAborted)
};

// The shell's list of one path: the path's absolute form, then the empty
// entry that ends the list (two NULs after the path). No value when the path
// cannot be made absolute.
std::optional<std::wstring> shell_path_list(std::wstring_view path);

// Hands one file to the shell (SHFileOperationW, FO_DELETE) with `flags`; the
// shell's own dialogs are owned by `hwnd` (0: no owner). The path is made
// absolute first, because the shell ignores the Recycle Bin flag for a
// relative path and would delete the file for good. No value when the path
// cannot be made absolute: the shell is not asked then.
std::optional<ShellDelete> shell_delete(std::wstring_view path, std::uint16_t flags,
                                        std::uintptr_t hwnd);

// Whether a file or folder exists at `path`.
bool path_exists(std::wstring_view path);

enum class FrameRepair {
    Intact,    // both caption bits were there (or no window was named)
    Repaired,  // the frame bits were set back and the frame redrawn
    Failed,    // the window's style could not be read
};

// Puts the title bar and frame back on the top-level window `hwnd` when its
// style lacks either caption bit: sets the caption, window menu, sizing frame,
// minimise and maximise bits, keeps every other bit, and has Windows redraw
// the frame without moving, resizing, re-ordering or activating the window.
FrameRepair restore_window_frame(std::uintptr_t hwnd);

// Starts `application` (a full path; nothing is looked up through PATH or the
// current folder) with `command_line` handed to Windows as one string, and
// does not wait for it. No value once started; else the system's error text.
std::optional<std::wstring> start_process(std::wstring_view application,
                                          std::wstring_view command_line);

// The running program's own file (GetModuleFileNameW with a PATH_BUFFER-long
// buffer); no value when Windows does not tell.
std::optional<std::wstring> module_file_name();

// `candidate` as a program file: made absolute, it must name an existing
// regular file (not a folder); the answer is its long form (GetLongPathNameW,
// so short 8.3 name parts are spelled out), in Windows' normal form. No value
// when the candidate is empty or names no such file.
std::optional<std::wstring> program_file(std::wstring_view candidate);

// The command line that hands `arguments` (the program's own name first) to
// a program over, each one whole, under Windows' rules for splitting a
// command line (CommandLineToArgvW, the C runtime's).
std::wstring command_line(const std::vector<std::wstring> &arguments);

// One finished program run with its output captured.
struct ProcessRun {
    // Empty once the program ran to its end; else why it did not: it could
    // not be started, or it ran past its time and was ended.
    std::wstring error;
    bool timed_out = false;
    unsigned long exit_code = 0;
    std::string out;  // standard output and standard error, as written
    std::string err;
};

// Starts `application` (a full path; nothing is looked up through PATH or the
// current folder) with `arguments` (its own name first), optionally without a
// console window, with no input, and waits for it to end, at most
// `timeout_ms`; a program still running then is ended.
ProcessRun run_captured(std::wstring_view application, const std::vector<std::wstring> &arguments,
                        unsigned long timeout_ms, bool no_window);

// Text written by a console program whose output goes to a pipe: in the
// console's OEM code page.
std::wstring console_text(std::string_view bytes);

// The user's Startup folder as the shell names it (FOLDERID_Startup); no value
// when the shell cannot tell.
std::optional<std::wstring> known_startup_folder();

// Moves the file `from` over `to` (replacing it, copying across drives), so
// that `to` changes only once `from` is complete. No value once moved; else
// the system's error text.
std::optional<std::wstring> move_replacing(std::wstring_view from, std::wstring_view to);

// Hands `address` to the shell's default open action, as a double-click
// would, without the shell's own error dialogs. No value once handed over;
// else the system's error text.
std::optional<std::wstring> shell_open(std::wstring_view address);

// Tells the shell that file associations changed (SHChangeNotify).
void notify_associations_changed();

// The system's text for an error code (FormatMessageW), without the line
// break Windows ends it with; "error N" when Windows has none.
std::wstring error_text(unsigned long code);

}  // namespace winsys
