// Shared by the platform_win_*.cpp files: whether the Windows calls are built,
// and the text conversions for them.
//
// A Linux test build compiles these files once more with ORVO_WINSYS_STANDIN
// and recording stand-ins of the Win32 side, so that the Windows branches are
// built and tested there too.
#pragma once

#include <QString>

#include <string>

#if defined(Q_OS_WIN) || defined(ORVO_WINSYS_STANDIN)
#define ORVO_WINDOWS_CALLS 1
#endif

namespace platform_win {

inline std::wstring wide(const QString &text)
{
    return text.toStdWString();
}

inline QString from_wide(const std::wstring &text)
{
    return QString::fromStdWString(text);
}

}  // namespace platform_win
