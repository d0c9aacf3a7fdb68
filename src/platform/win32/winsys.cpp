#include "platform/win32/winsys.h"

#include <windows.h>
#include <shellapi.h>

#include <vector>

namespace winsys {

namespace {

std::wstring terminated(std::wstring_view text)
{
    return std::wstring(text);
}

}  // namespace

std::optional<std::wstring> full_path(std::wstring_view path)
{
    const std::wstring input = terminated(path);
    std::vector<wchar_t> buffer(PATH_BUFFER);
    DWORD n = GetFullPathNameW(input.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (n >= buffer.size()) {
        // Too long for the usual buffer: Windows said how much it needs.
        buffer.resize(n);
        n = GetFullPathNameW(input.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
        if (n >= buffer.size())
            return std::nullopt;
    }
    if (n == 0)
        return std::nullopt;
    return std::wstring(buffer.data(), n);
}

unsigned drive_type(std::wstring_view root)
{
    return GetDriveTypeW(terminated(root).c_str());
}

bool high_contrast_on()
{
    HIGHCONTRASTW info{};
    info.cbSize = sizeof(info);
    info.dwFlags = 0;
    info.lpszDefaultScheme = nullptr;
    if (!SystemParametersInfoW(SPI_GETHIGHCONTRAST, info.cbSize, &info, 0))
        return false;
    return (info.dwFlags & HCF_HIGHCONTRASTON) != 0;
}

std::optional<std::wstring> shell_path_list(std::wstring_view path)
{
    std::optional<std::wstring> list = full_path(path);
    if (!list)
        return std::nullopt;
    list->push_back(L'\0');
    list->push_back(L'\0');
    return list;
}

std::optional<ShellDelete> shell_delete(std::wstring_view path, std::uint16_t flags,
                                        std::uintptr_t hwnd)
{
    const std::optional<std::wstring> list = shell_path_list(path);
    if (!list)
        return std::nullopt;

    SHFILEOPSTRUCTW request{};
    request.hwnd = reinterpret_cast<HWND>(hwnd);
    request.wFunc = FO_DELETE;
    request.pFrom = list->c_str();
    request.pTo = nullptr;
    request.fFlags = flags;
    request.fAnyOperationsAborted = FALSE;
    request.hNameMappings = nullptr;
    request.lpszProgressTitle = nullptr;
    ShellDelete reply;
    reply.code = SHFileOperationW(&request);
    reply.aborted = request.fAnyOperationsAborted != FALSE;
    return reply;
}

bool path_exists(std::wstring_view path)
{
    return GetFileAttributesW(terminated(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

FrameRepair restore_window_frame(std::uintptr_t hwnd)
{
    if (hwnd == 0)
        return FrameRepair::Intact;
    const HWND window = reinterpret_cast<HWND>(hwnd);
    // A style of 0 is also a real style; only the error mark tells a failed read.
    SetLastError(ERROR_SUCCESS);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    if (style == 0 && GetLastError() != ERROR_SUCCESS)
        return FrameRepair::Failed;
    if ((DWORD(style) & WS_CAPTION) == WS_CAPTION)
        return FrameRepair::Intact;
    // The overlapped-window bits are the caption, window menu, sizing frame,
    // minimise and maximise boxes.
    SetWindowLongW(window, GWL_STYLE, LONG(DWORD(style) | DWORD(WS_OVERLAPPEDWINDOW)));
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return FrameRepair::Repaired;
}

std::optional<std::wstring> start_process(std::wstring_view application,
                                          std::wstring_view command_line)
{
    const std::wstring program = terminated(application);
    std::wstring line = terminated(command_line);  // CreateProcessW may write into it
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return error_text(GetLastError());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return std::nullopt;
}

std::optional<std::wstring> module_file_name()
{
    std::vector<wchar_t> buffer(PATH_BUFFER);
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), PATH_BUFFER);
    if (n == 0 || n >= PATH_BUFFER)  // PATH_BUFFER itself means the name was cut
        return std::nullopt;
    return std::wstring(buffer.data(), n);
}

std::optional<std::wstring> program_file(std::wstring_view candidate)
{
    if (candidate.empty())
        return std::nullopt;
    const std::optional<std::wstring> absolute = full_path(candidate);
    if (!absolute)
        return std::nullopt;
    const DWORD attributes = GetFileAttributesW(absolute->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::nullopt;
    std::vector<wchar_t> buffer(PATH_BUFFER);
    const DWORD n = GetLongPathNameW(absolute->c_str(), buffer.data(), PATH_BUFFER);
    if (n == 0 || n >= PATH_BUFFER)
        return full_path(*absolute);
    return full_path(std::wstring_view(buffer.data(), n));
}

std::wstring error_text(unsigned long code)
{
    wchar_t buffer[1024];
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, DWORD(std::size(buffer)), nullptr);
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        --n;
    if (n == 0)
        return L"error " + std::to_wstring(code);
    return std::wstring(buffer, n);
}

}  // namespace winsys
