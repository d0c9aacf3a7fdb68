// The package's identity: read these instead of writing the texts out.
#pragma once

namespace orvo {

inline constexpr const char VERSION[] = "8.6.2";
inline constexpr const char APP_TITLE[] = "Orvo Media Player";
inline constexpr const char APP_SHORT[] = "ORVO";

}  // namespace orvo
