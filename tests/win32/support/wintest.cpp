/*
 * Gives the tests scratch folders, files and process-wide settings that are put back when an
 * object goes. The scoped classes do their work in the constructor, which throws when it fails,
 * and undo it in the destructor, which ignores errors. The current folder and the environment
 * belong to the whole process, so nested objects must end in reverse order.
 */
#include "support/wintest.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <utility>

namespace wintest {

TempDir::TempDir()
{
    // Shared by the whole process: two folders named within the same tick still differ in this
    // number.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const std::wstring name = L"orvo-test-" + unique_name() + L"-" + std::to_wstring(counter++);
        const std::filesystem::path candidate = base / name;
        // The call fails on a folder that is already there, so success means that this object made
        // it and may delete it later. A failed attempt tries again under a fresh name.
        if (CreateDirectoryW(candidate.c_str(), nullptr)) {
            _path = candidate.wstring();
            return;
        }
    }
    throw std::runtime_error("could not make a temporary folder");
}

TempDir::~TempDir()
{
    // The overload with an error code does not throw for a file that cannot be deleted, which
    // matters in a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(_path, ignored);
}

std::wstring TempDir::file(std::wstring_view name) const
{
    return _path + L"\\" + std::wstring(name);
}

std::wstring unique_name()
{
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    return std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(now.QuadPart);
}

bool write_file(const std::wstring &path, std::string_view bytes)
{
    // CREATE_NEW refuses a path that already exists, so an existing file is never overwritten and
    // the result is false.
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    CloseHandle(file);
    return ok;
}

std::wstring current_folder()
{
    wchar_t buffer[32768];
    const DWORD n = GetCurrentDirectoryW(DWORD(std::size(buffer)), buffer);
    // For a buffer that is too small the call returns the size it needs, not a length; that case
    // gives an empty text, as a failure with 0 does.
    return std::wstring(buffer, n < std::size(buffer) ? n : 0);
}

InFolder::InFolder(const std::wstring &folder) : _before(current_folder())
{
    if (!SetCurrentDirectoryW(folder.c_str()))
        throw std::runtime_error("could not change the current folder");
}

InFolder::~InFolder()
{
    SetCurrentDirectoryW(_before.c_str());
}

ScopedVariable::ScopedVariable(std::wstring name, const std::wstring &value) : _name(std::move(name))
{
    // Asked with no buffer, the call counts the terminator: "abc" gives 4, and the second call
    // returns 3. An unset variable gives 0 and leaves _before without a value.
    const DWORD n = GetEnvironmentVariableW(_name.c_str(), nullptr, 0);
    if (n > 0) {
        std::wstring before(n, L'\0');
        before.resize(GetEnvironmentVariableW(_name.c_str(), before.data(), n));
        _before = before;
    }
    if (!SetEnvironmentVariableW(_name.c_str(), value.c_str()))
        throw std::runtime_error("could not set an environment variable");
}

ScopedVariable::~ScopedVariable()
{
    // Null deletes the variable, so one that did not exist before is gone again, while one that
    // was empty is set back to empty.
    SetEnvironmentVariableW(_name.c_str(), _before ? _before->c_str() : nullptr);
}

std::string utf8(std::wstring_view text)
{
    // The conversion treats a length of 0 as an error, so empty text returns before it.
    if (text.empty())
        return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string out(std::size_t(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

}  // namespace wintest
