#include "platform/platform_win.h"

#include "core/logsetup.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace platform_win {

bool system_high_contrast()
{
#ifdef Q_OS_WIN
    HIGHCONTRASTW info{};
    info.cbSize = sizeof(info);
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, info.cbSize, &info, 0)) {
        logsetup::debug(QStringLiteral("Could not read the Windows contrast setting"));
        return false;
    }
    return (info.dwFlags & HCF_HIGHCONTRASTON) != 0;
#else
    return false;
#endif
}

std::optional<QString> resolve_app_exe_path()
{
#ifdef Q_OS_WIN
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (n == 0 || n >= std::size(buffer))
        return std::nullopt;
    return QString::fromWCharArray(buffer, int(n));
#else
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (exe.isEmpty())
        return std::nullopt;
    return exe;
#endif
}

}  // namespace platform_win
