// Windows integration as the rest of the program sees it. Off Windows every
// call answers neutrally.
#pragma once

#include <QString>

#include <optional>

namespace platform_win {

// The command-line flag of the "Add to ORVO playlist" entry.
inline constexpr const char ADD_FLAG[] = "--add";

// Whether a Windows contrast theme is on; false elsewhere and when the system
// cannot be asked.
bool system_high_contrast();

// The full path of the program's own executable, or no value when it cannot be found.
std::optional<QString> resolve_app_exe_path();

}  // namespace platform_win
