// Windows' display calls for the screen check (user32, gdi32, shcore and the
// registry), handed to the core's screen reader before Qt starts.
#pragma once

#include "core/screensize.h"

namespace windisplay {

// This system's display calls: the Win32 layer on Windows; none elsewhere.
// Uses nothing of Qt but its core types, so it serves before the application
// object exists.
screensize::WindowsDisplay *system_display();

}  // namespace windisplay
