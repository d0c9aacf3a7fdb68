/*
 * Wraps Win32 calls for paths, the shell, window frames and child processes behind string views,
 * plain integers and standard types. Wide text is copied into owned strings before Windows reads
 * it. Failure comes back as a value: an empty optional or false, or, where a call starts, moves or
 * opens something, the text error_text makes from GetLastError. The path functions stack:
 * full_path feeds shell_path_list, which feeds shell_delete, and program_file starts and ends with
 * it. run_captured has the strictest order: pipes, handle list, start, closing the child's ends
 * here, then draining until the child is gone.
 */
#include "platform/win32/winsys.h"

#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

namespace winsys {

namespace {

// A view need not end in a NUL, but c_str() of this copy does. Used inside a call's arguments, the
// copy lives until that call returns.
std::wstring terminated(std::wstring_view text)
{
    return std::wstring(text);
}

}  // namespace

std::optional<std::wstring> full_path(std::wstring_view path)
{
    const std::wstring input = terminated(path);
    std::vector<wchar_t> buffer(PATH_BUFFER);
    // The result has two meanings: the length without the NUL on success, the needed size with it
    // when the buffer is too small. A 40000-character path answers 40001 here, the buffer grows to
    // that, and the second call answers 40000.
    DWORD n = GetFullPathNameW(input.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
    if (n >= buffer.size()) {
        // Too long for the usual buffer: Windows said how much it needs.
        buffer.resize(n);
        n = GetFullPathNameW(input.c_str(), DWORD(buffer.size()), buffer.data(), nullptr);
        // The current folder can change between the two calls and make a relative path longer
        // again; one retry is the limit.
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
    // Windows checks the record by its size, so cbSize must be set before the call.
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
    // Both NULs count in the string's length: the 8 characters of "C:\a.txt" become 10.
    list->push_back(L'\0');
    list->push_back(L'\0');
    return list;
}

std::optional<ShellDelete> shell_delete(std::wstring_view path, std::uint16_t flags,
                                        std::uintptr_t hwnd)
{
    // Must outlive the shell call below, because pFrom points into this string.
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
    // Kept apart from the code, since a return value of 0 alone does not tell that nothing was
    // aborted.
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
    // WS_CAPTION is two bits, 0x00C00000, so the whole mask is compared. A style with only
    // 0x00800000 set would pass a plain non-zero test, yet it has lost half its caption and is
    // repaired.
    if ((DWORD(style) & WS_CAPTION) == WS_CAPTION)
        return FrameRepair::Intact;
    // The overlapped-window bits are the caption, window menu, sizing frame,
    // minimise and maximise boxes.
    SetWindowLongW(window, GWL_STYLE, LONG(DWORD(style) | DWORD(WS_OVERLAPPEDWINDOW)));
    // Windows keeps using the old frame measurements until SWP_FRAMECHANGED makes it work them out
    // again. The zero position and size are ignored because of the other flags.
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
    // Closing these handles does not end the program; it only gives up this process's hold on it,
    // which would otherwise last until exit.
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
    // The file is known to exist by now, so a missing long form is no failure: the absolute path
    // stands in for it.
    if (n == 0 || n >= PATH_BUFFER)
        return full_path(*absolute);
    return full_path(std::wstring_view(buffer.data(), n));
}

std::wstring command_line(const std::vector<std::wstring> &arguments)
{
    std::wstring line;
    for (const std::wstring &argument : arguments) {
        // Testing the line itself is enough, as even an empty first argument has already written
        // its two quotes.
        if (!line.empty())
            line += L' ';
        if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
            line += argument;
            continue;
        }
        // In quotes: backslashes count only before a quote, where each is
        // doubled and the quote itself escaped.
        line += L'"';
        // The run of backslashes not yet written; how many are needed depends on the character
        // after it.
        std::size_t backslashes = 0;
        for (const wchar_t c : argument) {
            if (c == L'\\') {
                ++backslashes;
                continue;
            }
            // For a\"b the run is 1, so 2 * 1 + 1 = 3 backslashes go before the quote: two stand
            // for the one, the third escapes the quote. Before any other character the run is
            // written as it was.
            line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
            backslashes = 0;
            line += c;
        }
        // Without the doubling, the last backslash of "C:\my dir\" would escape the closing quote
        // and the next argument would run into this one.
        line.append(2 * backslashes, L'\\');  // before the closing quote
        line += L'"';
    }
    return line;
}

namespace {

// A handle closed when it goes.
class Handle {
public:
    Handle() = default;
    ~Handle() { close(); }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;

    // For filling an empty handle only: a value already held would be overwritten without being
    // closed.
    HANDLE *out() { return &_handle; }
    HANDLE get() const { return _handle; }
    // Both marks count as no handle, because CreateFileW reports failure with INVALID_HANDLE_VALUE
    // and not with null.
    bool valid() const { return _handle != nullptr && _handle != INVALID_HANDLE_VALUE; }
    void close()
    {
        if (valid())
            CloseHandle(_handle);
        // Makes a second close harmless, such as the destructor's after an early close().
        _handle = nullptr;
    }

private:
    HANDLE _handle = nullptr;
};

// Reads what the pipe holds now, without waiting for more.
void drain(HANDLE pipe, std::string &into)
{
    char buffer[65536];
    for (;;) {
        DWORD available = 0;
        // ReadFile on an empty pipe would block while a writer is open, so the pipe is asked first
        // and no more than the available bytes are read.
        if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) || available == 0)
            return;
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr) || got == 0)
            return;
        into.append(buffer, got);
    }
}

// A pipe whose writing end the child inherits.
bool make_pipe(Handle &read, Handle &write)
{
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    if (!CreatePipe(read.out(), write.out(), &inherit, 65536))
        return false;
    // CreatePipe makes both ends inheritable; the reading end is taken back because it belongs to
    // this process alone.
    return SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0) != FALSE;
}

}  // namespace

ProcessRun run_captured(std::wstring_view application, const std::vector<std::wstring> &arguments,
                        unsigned long timeout_ms, bool no_window)
{
    ProcessRun run;
    Handle out_read, out_write, err_read, err_write, input;
    // Reading NUL ends at once, so a child that asks for input sees its end instead of waiting.
    // The handle has to be inheritable to reach the child.
    SECURITY_ATTRIBUTES inherit{};
    inherit.nLength = sizeof(inherit);
    inherit.bInheritHandle = TRUE;
    *input.out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                               0, nullptr);
    if (!make_pipe(out_read, out_write) || !make_pipe(err_read, err_write) || !input.valid()) {
        run.error = error_text(GetLastError());
        return run;
    }

    // The child inherits these three handles and no other the program holds.
    HANDLE inherited[] = {out_write.get(), err_write.get(), input.get()};
    SIZE_T list_size = 0;
    // Expected to fail: with no list given, it only reports the memory the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
    std::vector<unsigned char> list_memory(list_size);
    auto *list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_memory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
        run.error = error_text(GetLastError());
        return run;
    }
    // The list keeps a pointer to the array, not a copy, so `inherited` must stay alive until the
    // list is deleted.
    const bool listed = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof(inherited), nullptr, nullptr) != FALSE;
    STARTUPINFOEXW startup{};
    // The size of the extended record, as EXTENDED_STARTUPINFO_PRESENT below demands.
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input.get();
    startup.StartupInfo.hStdOutput = out_write.get();
    startup.StartupInfo.hStdError = err_write.get();
    startup.lpAttributeList = list;
    const std::wstring program(application);
    std::wstring line = command_line(arguments);  // CreateProcessW may write into it
    PROCESS_INFORMATION process{};
    const DWORD flags = EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT | (no_window ? CREATE_NO_WINDOW : 0);
    // Inheritance must be TRUE for the handle list to work; the list then narrows it to the three.
    const BOOL started = listed && CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                                                  nullptr, nullptr, &startup.StartupInfo, &process);
    // Read before the list is deleted, as later calls may change the last error.
    const DWORD start_error = GetLastError();
    DeleteProcThreadAttributeList(list);
    if (!started) {
        run.error = error_text(start_error);
        return run;
    }
    Handle child, thread;
    *child.out() = process.hProcess;
    *thread.out() = process.hThread;
    out_write.close();  // the pipes end when the child's copies close
    err_write.close();
    input.close();

    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    // Draining on every round keeps the child moving: with a full pipe it would block in its write
    // and never end. The 15 ms wait is also the pause between rounds, so even a timeout of 0
    // allows one.
    for (;;) {
        drain(out_read.get(), run.out);
        drain(err_read.get(), run.err);
        if (WaitForSingleObject(child.get(), 15) == WAIT_OBJECT_0)
            break;
        if (GetTickCount64() >= deadline) {
            // Termination is only requested here, hence the bounded wait after it. The 1 becomes
            // the exit code; timed_out tells it from a program's own 1.
            TerminateProcess(child.get(), 1);
            WaitForSingleObject(child.get(), 5000);
            run.timed_out = true;
            // Whole seconds, rounded down: 2500 ms reads as 2.
            run.error = L"it did not finish within " + std::to_wstring(timeout_ms / 1000) +
                        L" seconds and was ended";
            break;
        }
    }
    // Everything the child wrote before it ended is in the pipes now.
    drain(out_read.get(), run.out);
    drain(err_read.get(), run.err);
    DWORD code = 0;
    GetExitCodeProcess(child.get(), &code);
    run.exit_code = code;
    return run;
}

std::wstring console_text(std::string_view bytes)
{
    if (bytes.empty())
        return {};
    // The first call only counts the characters. The length is passed explicitly, so no NUL is
    // needed or counted.
    const int n = MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), int(bytes.size()), nullptr, 0);
    std::wstring text(std::size_t(std::max(n, 0)), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_OEMCP, 0, bytes.data(), int(bytes.size()), text.data(), n);
    return text;
}

std::optional<std::wstring> known_startup_folder()
{
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &path);
    std::optional<std::wstring> folder;
    if (SUCCEEDED(result) && path && *path)
        folder = std::wstring(path);
    // The shell's buffer must be freed whether the call succeeded or not; null is allowed, and the
    // text has been copied by then.
    CoTaskMemFree(path);
    return folder;
}

std::optional<std::wstring> move_replacing(std::wstring_view from, std::wstring_view to)
{
    if (!MoveFileExW(terminated(from).c_str(), terminated(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH))
        return error_text(GetLastError());
    return std::nullopt;
}

std::optional<std::wstring> shell_open(std::wstring_view address)
{
    const std::wstring file = terminated(address);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof(info);
    // SEE_MASK_NOASYNC holds the call until the hand-over is done, so the calling thread may end
    // right afterwards.
    info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    info.lpVerb = nullptr;  // the default action
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info))
        return error_text(GetLastError());
    return std::nullopt;
}

void notify_associations_changed()
{
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
}

std::wstring error_text(unsigned long code)
{
    wchar_t buffer[1024];
    // No arguments are supplied, so placeholders such as %1 must be left as they are.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                             code, 0, buffer, DWORD(std::size(buffer)), nullptr);
    // "Access is denied." with its line break has 19 characters and is cut to 17.
    while (n > 0 && (buffer[n - 1] == L'\r' || buffer[n - 1] == L'\n' || buffer[n - 1] == L' '))
        --n;
    if (n == 0)
        return L"error " + std::to_wstring(code);
    return std::wstring(buffer, n);
}

}  // namespace winsys
