// Bringing one of our windows to the front of the desktop.
//
// Windows lets a program ask for that directly; elsewhere there is no such
// call (the window manager decides), and the request answers Unavailable.
#pragma once

#include <QtGlobal>

namespace foreground {

enum class Result {
    Done,         // the system brought the window forward
    Refused,      // the system declined; nothing to report
    Unavailable,  // no such call here, or no native window to name
};

// Asks the system to make the native window `handle` (a WId) the foreground
// window. Never throws.
Result bring_to_front(quintptr handle) noexcept;

}  // namespace foreground
