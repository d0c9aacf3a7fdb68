// Windows' published numbers that platform_win names: drive types, shell
// file-operation flags, the contrast query, window styles and registry value
// types. Plain C++ without Qt, so the Win32 side and its tests can check them
// against the Windows headers.
//
// The Windows headers define most of these names as macros: never include this
// header after <windows.h> in the same file.
#pragma once

#include <cstdint>

namespace platform_win {

// Drive types, as GetDriveTypeW answers them. Only a fixed disk has a Recycle Bin.
inline constexpr unsigned DRIVE_UNKNOWN = 0;      // cannot be told; also no drive, or a failed call
inline constexpr unsigned DRIVE_NO_ROOT_DIR = 1;  // the root is not valid (a letter not mapped)
inline constexpr unsigned DRIVE_REMOVABLE = 2;    // USB stick, memory card reader
inline constexpr unsigned DRIVE_FIXED = 3;        // fixed local disk
inline constexpr unsigned DRIVE_REMOTE = 4;       // network drive; every root beginning with two backslashes
inline constexpr unsigned DRIVE_CDROM = 5;        // optical drive
inline constexpr unsigned DRIVE_RAMDISK = 6;      // RAM disk

// SHFileOperationW: the delete operation and the flag bits it is given.
inline constexpr unsigned FO_DELETE = 3;
inline constexpr std::uint16_t FOF_SILENT = 0x0004;           // no progress window
inline constexpr std::uint16_t FOF_NOCONFIRMATION = 0x0010;   // the program has asked its own question
inline constexpr std::uint16_t FOF_ALLOWUNDO = 0x0040;        // to the Recycle Bin
inline constexpr std::uint16_t FOF_WANTNUKEWARNING = 0x4000;  // warn before destroying instead of recycling

// The shell flags of one delete: a permanent delete asks nothing and shows no
// progress; the Recycle Bin route adds the Recycle Bin and the shell's warning
// for a file it would have to destroy, so a wrong guess never deletes silently.
// The shell's own error messages stay on in both.
constexpr std::uint16_t recycle_flags(bool permanent) noexcept
{
    const std::uint16_t quiet = FOF_NOCONFIRMATION | FOF_SILENT;
    return permanent ? quiet : std::uint16_t(quiet | FOF_ALLOWUNDO | FOF_WANTNUKEWARNING);
}

// SystemParametersInfoW: the contrast query and the "on" bit of its record.
inline constexpr unsigned SPI_GETHIGHCONTRAST = 0x0042;
inline constexpr std::uint32_t HCF_HIGHCONTRASTON = 1;

// Window frame: the style index, the caption bits, the bits set back when the
// title bar is restored (caption, window menu, sizing frame, minimise and
// maximise boxes) and the SetWindowPos flags of the redraw.
inline constexpr int GWL_STYLE = -16;
inline constexpr std::uint32_t WS_CAPTION = 0x00C00000;
inline constexpr std::uint32_t WS_FRAME_BITS = 0x00CF0000;
inline constexpr unsigned SWP_NOSIZE = 0x0001;
inline constexpr unsigned SWP_NOMOVE = 0x0002;
inline constexpr unsigned SWP_NOZORDER = 0x0004;
inline constexpr unsigned SWP_NOACTIVATE = 0x0010;
inline constexpr unsigned SWP_FRAMECHANGED = 0x0020;

// Registry value types.
inline constexpr unsigned REG_NONE = 0;
inline constexpr unsigned REG_SZ = 1;

}  // namespace platform_win
