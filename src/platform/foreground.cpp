/*
 * Hands the window to SetForegroundWindow on Windows and turns its answer into a Result; a zero
 * handle is Unavailable everywhere.
 */
#include "platform/foreground.h"

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace foreground {

Result bring_to_front(quintptr handle) noexcept
{
    if (handle == 0)
        return Result::Unavailable;
#ifdef Q_OS_WIN
    return ::SetForegroundWindow(reinterpret_cast<HWND>(handle)) ? Result::Done : Result::Refused;
#else
    return Result::Unavailable;
#endif
}

}  // namespace foreground
