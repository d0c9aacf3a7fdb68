#include "winsys_standin.h"

#include "core/pathrules.h"

#include <QString>

namespace winsys_standin {

Calls &calls()
{
    static Calls state;
    return state;
}

void reset()
{
    calls() = Calls{};
}

}  // namespace winsys_standin

namespace winsys {

namespace {

using winsys_standin::calls;

void record(const std::wstring &line)
{
    calls().asked.push_back(line);
}

}  // namespace

std::optional<std::wstring> full_path(std::wstring_view path)
{
    record(L"full_path(" + std::wstring(path) + L")");
    if (path.empty())
        return std::nullopt;
    const QString absolute = pathrules::make_absolute(QString::fromStdWString(std::wstring(path)),
                                                      QString::fromStdWString(calls().current_folder),
                                                      pathrules::Style::Windows);
    return pathrules::normalise(absolute, pathrules::Style::Windows).toStdWString();
}

unsigned drive_type(std::wstring_view root)
{
    record(L"drive_type(" + std::wstring(root) + L")");
    const auto found = calls().drive_types.find(std::wstring(root));
    return found == calls().drive_types.end() ? 1u : found->second;
}

bool high_contrast_on()
{
    record(L"high_contrast_on()");
    return calls().high_contrast;
}

std::optional<ShellDelete> shell_delete(std::wstring_view path, std::uint16_t flags,
                                        std::uintptr_t hwnd)
{
    record(L"shell_delete(" + std::wstring(path) + L", " + std::to_wstring(flags) + L", " +
           std::to_wstring(hwnd) + L")");
    return calls().shell_reply;
}

bool path_exists(std::wstring_view path)
{
    record(L"path_exists(" + std::wstring(path) + L")");
    return calls().existing.count(std::wstring(path)) > 0;
}

FrameRepair restore_window_frame(std::uintptr_t hwnd)
{
    record(L"restore_window_frame(" + std::to_wstring(hwnd) + L")");
    return calls().frame;
}

std::optional<std::wstring> start_process(std::wstring_view application,
                                          std::wstring_view command_line)
{
    record(L"start_process(" + std::wstring(application) + L", " + std::wstring(command_line) + L")");
    return calls().start_error;
}

std::optional<std::wstring> module_file_name()
{
    record(L"module_file_name()");
    return calls().module_file;
}

std::optional<std::wstring> program_file(std::wstring_view candidate)
{
    record(L"program_file(" + std::wstring(candidate) + L")");
    const auto found = calls().program_files.find(std::wstring(candidate));
    if (found == calls().program_files.end())
        return std::nullopt;
    return found->second;
}

std::wstring error_text(unsigned long code)
{
    return L"error " + std::to_wstring(code);
}

}  // namespace winsys
