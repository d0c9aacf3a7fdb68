// The per-user registry entries that register ORVO with Windows, and the
// lists that remove them again: Default apps and "Open with", the folder's
// right-click entry and the two right-click entries of media files.
//
// Plain lists computed from the program file's path; building one touches
// nothing, so this file joins the platform layer on every system (no
// <windows.h>). winregistry writes and removes them on Windows.
#pragma once

#include "platform/win32/winvalues.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform_win {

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

// One value to write: below HKEY_CURRENT_USER\key, the value `name` (empty:
// the key's default value) of type `kind` (REG_SZ with `data`, or REG_NONE
// without data).
struct RegistryEntry {
    std::wstring key;
    std::wstring name;
    std::optional<std::wstring> data;
    unsigned kind = REG_SZ;

    bool operator==(const RegistryEntry &) const = default;
};

// One thing to remove below HKEY_CURRENT_USER: the value `name` of `key`, or
// with no name the whole key and everything below it.
struct RegistryRemoval {
    std::wstring key;
    std::optional<std::wstring> name;

    bool operator==(const RegistryRemoval &) const = default;
};

// Extensions as written into the keys, each with its leading dot.
using Extensions = std::vector<std::wstring>;

// An ASCII name of this file as UTF-16 text.
std::wstring wide_name(std::string_view name);

// The open command: the path in double quotes, a space, "%1" in double quotes.
// The path is taken as it stands, never normalised or escaped.
std::wstring _cmd(std::wstring_view exe);

// Default apps and "Open with": ten fixed rows, then three for each extension.
std::vector<RegistryEntry> default_player_entries(std::wstring_view exe, const Extensions &extensions);
// The folder's right-click entry "Play with ORVO": five rows.
std::vector<RegistryEntry> folder_verb_entries(std::wstring_view exe);
// "Play with ORVO" and "Add to ORVO playlist" for files: five rows each for
// each extension.
std::vector<RegistryEntry> file_verb_entries(std::wstring_view exe, const Extensions &extensions);

// What undoes each list. Only what the program owns is named: the parent keys
// that writing created along the way, and other programs' values beside
// ours, stay.
std::vector<RegistryRemoval> default_player_removals(const Extensions &extensions);
std::vector<RegistryRemoval> folder_verb_removals();
std::vector<RegistryRemoval> file_verb_removals(const Extensions &extensions);

}  // namespace platform_win
