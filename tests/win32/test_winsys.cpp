// The Windows calls of the platform layer, made for real (under Wine here):
// path forms, drive types, the contrast query, the shell's delete and the
// user's answers to its questions, the window frame, starting a program and
// the program's own file. Where Wine cannot give an answer (a contrast theme
// that is on), the program's own import of the call is pointed at a stand-in.
#include "platform/win32/winsys.h"
#include "platform/win32/winvalues.h"  // before <windows.h>: recycle_flags, WS_FRAME_BITS
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <thread>

using wintest::utf8;

namespace {

std::wstring lower(std::wstring text)
{
    for (wchar_t &c : text)
        c = wchar_t(towlower(c));
    return text;
}

bool ends_with_insensitive(const std::wstring &text, const std::wstring &tail)
{
    return text.size() >= tail.size() && lower(text.substr(text.size() - tail.size())) == lower(tail);
}

// The folder where Wine's shell keeps what goes to the Recycle Bin: the
// freedesktop Trash of the home folder the test runs with. Wine names that
// folder in WINEHOMEDIR, in its native form (\??\Z:\...).
std::wstring wine_trash_files()
{
    const wchar_t *home = _wgetenv(L"WINEHOMEDIR");
    if (!home || !*home)
        return {};
    std::wstring folder = home;
    if (folder.starts_with(L"\\??\\"))
        folder.erase(0, 4);
    return folder + L"\\.local\\share\\Trash\\files";
}

// Points this program's own import of `function` from `library` at
// `replacement` while the object lives, so that the code under test calls the
// replacement where it would call Windows: a stand-in for what Wine does not
// do. No import of that name leaves everything as it was (swapped() false).
class ImportSwap {
public:
    ImportSwap(const char *library, const char *function, const void *replacement)
    {
        auto *const base = reinterpret_cast<unsigned char *>(GetModuleHandleW(nullptr));
        const auto *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
        const auto *nt = reinterpret_cast<const IMAGE_NT_HEADERS *>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY &imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto *entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR *>(base + imports.VirtualAddress);
             imports.VirtualAddress != 0 && entry->Name != 0 && !_slot; ++entry) {
            if (_stricmp(reinterpret_cast<const char *>(base + entry->Name), library) != 0)
                continue;
            const auto *name = reinterpret_cast<const IMAGE_THUNK_DATA *>(base + entry->OriginalFirstThunk);
            auto *slot = reinterpret_cast<IMAGE_THUNK_DATA *>(base + entry->FirstThunk);
            for (; name->u1.AddressOfData != 0; ++name, ++slot) {
                if (IMAGE_SNAP_BY_ORDINAL(name->u1.Ordinal))
                    continue;
                const auto *by_name = reinterpret_cast<const IMAGE_IMPORT_BY_NAME *>(base + name->u1.AddressOfData);
                if (std::strcmp(reinterpret_cast<const char *>(by_name->Name), function) == 0) {
                    _slot = &slot->u1.Function;
                    break;
                }
            }
        }
        if (!_slot)
            return;
        _original = *_slot;
        write(reinterpret_cast<ULONG_PTR>(replacement));
    }
    ~ImportSwap()
    {
        if (_slot)
            write(_original);
    }
    ImportSwap(const ImportSwap &) = delete;
    ImportSwap &operator=(const ImportSwap &) = delete;

    bool swapped() const { return _slot != nullptr; }

private:
    void write(ULONG_PTR value)
    {
        DWORD was = 0;
        VirtualProtect(_slot, sizeof(*_slot), PAGE_READWRITE, &was);
        *_slot = value;
        VirtualProtect(_slot, sizeof(*_slot), was, &was);
    }

    ULONG_PTR *_slot = nullptr;
    ULONG_PTR _original = 0;
};

// Windows' answer to the contrast query while a test stands in for it, and
// what the query asked.
struct ContrastQuery {
    BOOL result = TRUE;
    DWORD flags = 0;
    int calls = 0;
    UINT action = 0, param = 0, record_size = 0, ini = ~0u;
};
ContrastQuery g_contrast;

BOOL WINAPI contrast_stand_in(UINT action, UINT param, PVOID data, UINT ini)
{
    ++g_contrast.calls;
    g_contrast.action = action;
    g_contrast.param = param;
    g_contrast.ini = ini;
    if (action == SPI_GETHIGHCONTRAST && data) {
        auto *record = static_cast<HIGHCONTRASTW *>(data);
        g_contrast.record_size = record->cbSize;
        record->dwFlags = g_contrast.flags;
    }
    return g_contrast.result;
}

// A drive letter that names no drive here.
std::wstring unmapped_root()
{
    const DWORD drives = GetLogicalDrives();
    for (wchar_t letter = L'Y'; letter > L'D'; --letter)
        if (!(drives & (1u << (letter - L'A'))))
            return std::wstring(1, letter) + L":\\";
    return {};
}

// Answers the questions the shell asks this program, each with one button
// (IDYES, IDNO or IDCANCEL) clicked as a user would, from a thread of its
// own while the shell waits for the answer. A question without that button
// is closed and not counted, so no test ever waits for an answer.
class ShellQuestions {
public:
    explicit ShellQuestions(int button) : _button(button), _thread([this] { answer_until_done(); }) {}
    ~ShellQuestions() { stop(); }
    ShellQuestions(const ShellQuestions &) = delete;
    ShellQuestions &operator=(const ShellQuestions &) = delete;

    // Stops answering; then the count is final.
    void stop()
    {
        _done = true;
        if (_thread.joinable())
            _thread.join();
    }
    int answered() const { return _answered; }

private:
    void answer_until_done()
    {
        while (!_done) {
            EnumWindows(&ShellQuestions::each_window, reinterpret_cast<LPARAM>(this));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    static BOOL CALLBACK each_window(HWND window, LPARAM self)
    {
        static_cast<ShellQuestions *>(reinterpret_cast<void *>(self))->answer(window);
        return TRUE;
    }

    void answer(HWND window)
    {
        DWORD process = 0;
        GetWindowThreadProcessId(window, &process);
        wchar_t type[16] = {};
        GetClassNameW(window, type, int(std::size(type)));
        if (process != GetCurrentProcessId() || std::wcscmp(type, L"#32770") != 0 || !IsWindowVisible(window) ||
            !_seen.insert(window).second)
            return;
        if (const HWND button = GetDlgItem(window, _button)) {
            PostMessageW(button, BM_CLICK, 0, 0);
            ++_answered;
        } else {
            PostMessageW(window, WM_CLOSE, 0, 0);
        }
    }

    const int _button;
    std::atomic<bool> _done{false};
    std::atomic<int> _answered{0};
    std::set<HWND> _seen;  // only the answering thread reads it
    std::thread _thread;
};

}  // namespace

TEST(FullPath, TakesWindowsAbsoluteForm)
{
    wintest::TempDir dir;
    wintest::InFolder here(dir.path());
    const std::wstring cwd = wintest::current_folder();
    struct Case {
        std::wstring path, expected;
    };
    const Case cases[] = {
        {L"a.mp3", cwd + L"\\a.mp3"},
        {L"sub/../b.mp3", cwd + L"\\b.mp3"},
        {L".\\sub\\.\\c.mp3", cwd + L"\\sub\\c.mp3"},
        {L"C:/Music/./a.mp3", L"C:\\Music\\a.mp3"},
        {L"C:\\Music\\Live\\..\\a.mp3", L"C:\\Music\\a.mp3"},
        {L"//server/share/a.mp3", L"\\\\server\\share\\a.mp3"},
        {L"\\\\server\\share\\x\\..\\a.mp3", L"\\\\server\\share\\a.mp3"},
        {L"\\Music\\a.mp3", cwd.substr(0, 2) + L"\\Music\\a.mp3"},
    };
    for (const Case &c : cases) {
        const std::optional<std::wstring> full = winsys::full_path(c.path);
        ASSERT_TRUE(full.has_value()) << utf8(c.path);
        EXPECT_EQ(utf8(*full), utf8(c.expected)) << utf8(c.path);
    }
    EXPECT_FALSE(winsys::full_path(L"").has_value());
}

TEST(FullPath, PathLongerThanTheUsualBuffer)
{
    std::wstring deep = L"C:\\";
    while (deep.size() < 40000)
        deep += L"folder\\";
    deep += L"a.mp3";
    const std::optional<std::wstring> full = winsys::full_path(deep);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(*full, deep);
}

TEST(DriveType, SystemDiskIsFixed)
{
    EXPECT_EQ(winsys::drive_type(L"C:\\"), DRIVE_FIXED);
}

TEST(DriveType, RelativePathAnswersForTheCurrentFolderDrive)
{
    wintest::TempDir dir;
    wintest::InFolder here(dir.path());
    const std::optional<std::wstring> full = winsys::full_path(L"a.mp3");
    ASSERT_TRUE(full.has_value());
    ASSERT_GE(full->size(), 3u);
    ASSERT_EQ((*full)[1], L':');
    EXPECT_EQ(winsys::drive_type(full->substr(0, 2) + L"\\"), DRIVE_FIXED);
}

TEST(DriveType, UnmappedLetterHasNoRoot)
{
    const std::wstring root = unmapped_root();
    ASSERT_FALSE(root.empty());
    EXPECT_EQ(winsys::drive_type(root), DRIVE_NO_ROOT_DIR) << utf8(root);
}

TEST(HighContrast, NoContrastThemeIsOn)
{
    EXPECT_FALSE(winsys::high_contrast_on());
}

TEST(HighContrast, TheOnBitOfWindowsAnswer)
{
    // Wine answers every contrast query with "off" and refuses to turn a
    // contrast theme on (SPI_SETHIGHCONTRAST), so Windows' answer is stood
    // in for at the program's own call.
    struct Case {
        const char *what;
        BOOL result;
        DWORD flags;
        bool on;
    };
    const Case cases[] = {
        {"a contrast theme is on", TRUE, HCF_HIGHCONTRASTON | HCF_AVAILABLE | HCF_HOTKEYAVAILABLE, true},
        {"only the on bit", TRUE, HCF_HIGHCONTRASTON, true},
        {"available but off", TRUE, HCF_AVAILABLE | HCF_HOTKEYACTIVE | HCF_CONFIRMHOTKEY, false},
        {"nothing set", TRUE, 0, false},
        {"the query fails", FALSE, HCF_HIGHCONTRASTON, false},
    };
    const ImportSwap swap("user32.dll", "SystemParametersInfoW", reinterpret_cast<const void *>(&contrast_stand_in));
    ASSERT_TRUE(swap.swapped()) << "the program does not import SystemParametersInfoW";
    for (const Case &c : cases) {
        g_contrast = {};
        g_contrast.result = c.result;
        g_contrast.flags = c.flags;
        EXPECT_EQ(winsys::high_contrast_on(), c.on) << c.what;
        EXPECT_EQ(g_contrast.calls, 1) << c.what;
        EXPECT_EQ(g_contrast.action, UINT(SPI_GETHIGHCONTRAST)) << c.what;
        EXPECT_EQ(g_contrast.param, UINT(sizeof(HIGHCONTRASTW))) << c.what;
        EXPECT_EQ(g_contrast.record_size, UINT(sizeof(HIGHCONTRASTW))) << c.what;
        EXPECT_EQ(g_contrast.ini, 0u) << c.what;
    }
}

TEST(ShellDelete, ListOfOneAbsolutePath)
{
    wintest::TempDir dir;
    wintest::InFolder here(dir.path());
    const std::wstring cwd = wintest::current_folder();
    // The shell would ignore the Recycle Bin flag for a relative path and
    // delete the file for good: the list holds the absolute form.
    const std::optional<std::wstring> list = winsys::shell_path_list(L"Music/../a.mp3");
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, cwd + L"\\a.mp3" + std::wstring(2, L'\0'));
    EXPECT_EQ(std::wstring(list->c_str()), cwd + L"\\a.mp3");
    EXPECT_FALSE(winsys::shell_path_list(L"").has_value());
}

TEST(ShellDelete, RecycleBinRouteMovesTheFileToTheBin)
{
    wintest::TempDir dir;
    const std::wstring name = L"song " + wintest::unique_name() + L" (absolute).mp3";
    const std::wstring file = dir.file(name);
    ASSERT_TRUE(wintest::write_file(file));
    const std::optional<winsys::ShellDelete> reply =
        winsys::shell_delete(file, platform_win::recycle_flags(false), 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->code, 0);
    EXPECT_FALSE(reply->aborted);
    EXPECT_FALSE(winsys::path_exists(file));
    EXPECT_TRUE(winsys::path_exists(wine_trash_files() + L"\\" + name)) << utf8(wine_trash_files());
}

TEST(ShellDelete, RelativePathIsMadeAbsoluteAndRecycled)
{
    wintest::TempDir dir;
    const std::wstring name = L"song " + wintest::unique_name() + L" (relative).mp3";
    ASSERT_TRUE(wintest::write_file(dir.file(name)));
    {
        wintest::InFolder here(dir.path());
        const std::optional<winsys::ShellDelete> reply =
            winsys::shell_delete(L".\\" + name, platform_win::recycle_flags(false), 0);
        ASSERT_TRUE(reply.has_value());
        EXPECT_EQ(reply->code, 0);
        EXPECT_FALSE(reply->aborted);
    }
    EXPECT_FALSE(winsys::path_exists(dir.file(name)));
    // Recycled, not destroyed: a relative path given to the shell as it is
    // would have been deleted for good.
    EXPECT_TRUE(winsys::path_exists(wine_trash_files() + L"\\" + name));
}

TEST(ShellDelete, PermanentRouteDestroysTheFile)
{
    wintest::TempDir dir;
    const std::wstring name = L"song " + wintest::unique_name() + L" (permanent).mp3";
    const std::wstring file = dir.file(name);
    ASSERT_TRUE(wintest::write_file(file));
    const std::optional<winsys::ShellDelete> reply =
        winsys::shell_delete(file, platform_win::recycle_flags(true), 0);
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->code, 0);
    EXPECT_FALSE(reply->aborted);
    EXPECT_FALSE(winsys::path_exists(file));
    EXPECT_FALSE(winsys::path_exists(wine_trash_files() + L"\\" + name));
}

TEST(ShellDelete, TheUsersAnswerToTheShellsQuestion)
{
    // A file held open without delete sharing cannot go to the Recycle Bin,
    // so the shell asks whether to destroy it instead (the warning the
    // Recycle Bin route asks for). A refusal reads back as aborted and the
    // file stays; a yes that cannot be carried out is the shell's error, not
    // a refusal.
    struct Case {
        const char *what;
        int button;
        bool aborted;
    };
    const Case cases[] = {
        {"No", IDNO, true},
        {"Cancel", IDCANCEL, true},
        {"Yes, but the file is in use", IDYES, false},
    };
    for (const Case &c : cases) {
        wintest::TempDir dir;
        const std::wstring file = dir.file(L"song " + wintest::unique_name() + L".mp3");
        ASSERT_TRUE(wintest::write_file(file)) << c.what;
        const HANDLE held = CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << c.what;
        ShellQuestions questions(c.button);
        const std::optional<winsys::ShellDelete> reply =
            winsys::shell_delete(file, platform_win::recycle_flags(false), 0);
        questions.stop();
        CloseHandle(held);
        EXPECT_EQ(questions.answered(), 1) << c.what;
        ASSERT_TRUE(reply.has_value()) << c.what;
        EXPECT_EQ(reply->aborted, c.aborted) << c.what;
        if (!c.aborted) {
            EXPECT_NE(reply->code, 0) << c.what;
        }
        EXPECT_TRUE(winsys::path_exists(file)) << c.what;
    }
}

TEST(ShellDelete, PathThatCannotBeMadeAbsoluteIsNotHandedOver)
{
    EXPECT_FALSE(winsys::shell_delete(L"", platform_win::recycle_flags(true), 0).has_value());
}

TEST(PathExists, FilesAndFoldersButNothingElse)
{
    wintest::TempDir dir;
    ASSERT_TRUE(wintest::write_file(dir.file(L"a.mp3")));
    EXPECT_TRUE(winsys::path_exists(dir.file(L"a.mp3")));
    EXPECT_TRUE(winsys::path_exists(dir.path()));
    EXPECT_FALSE(winsys::path_exists(dir.file(L"missing.mp3")));
}

namespace {

// How often each window of these tests became the active one. Activation
// reaches a window only through its own messages: other programs in the same
// Wine session may take the foreground at any time.
std::map<HWND, int> g_activations;

LRESULT CALLBACK counting_activations(HWND window, UINT message, WPARAM w, LPARAM l)
{
    if (message == WM_ACTIVATE && LOWORD(w) != WA_INACTIVE)
        ++g_activations[window];
    return DefWindowProcW(window, message, w, l);
}

// A real top-level window (Wine draws it nowhere: the prefix has no display).
class Window {
public:
    Window()
    {
        const HINSTANCE instance = GetModuleHandleW(nullptr);
        WNDCLASSW type{};
        type.lpfnWndProc = counting_activations;
        type.hInstance = instance;
        type.lpszClassName = L"OrvoFrameTest";
        RegisterClassW(&type);  // fails harmlessly when already registered
        _hwnd = CreateWindowExW(0, L"OrvoFrameTest", L"ORVO", WS_POPUP, 10, 10, 200, 100, nullptr,
                                nullptr, instance, nullptr);
    }
    ~Window()
    {
        if (_hwnd)
            DestroyWindow(_hwnd);
        g_activations.erase(_hwnd);
    }
    Window(const Window &) = delete;
    Window &operator=(const Window &) = delete;

    std::uintptr_t handle() const { return reinterpret_cast<std::uintptr_t>(_hwnd); }
    int activations() const { return g_activations[_hwnd]; }
    DWORD style() const { return DWORD(GetWindowLongW(_hwnd, GWL_STYLE)); }
    void set_style(DWORD style) { SetWindowLongW(_hwnd, GWL_STYLE, LONG(style)); }
    RECT rect() const
    {
        RECT r{};
        GetWindowRect(_hwnd, &r);
        return r;
    }

private:
    HWND _hwnd = nullptr;
};

}  // namespace

TEST(WindowFrame, RepairsOnlyAMissingCaption)
{
    struct Case {
        const char *what;
        DWORD style;
        bool repaired;
    };
    const Case cases[] = {
        {"full frame", WS_OVERLAPPEDWINDOW | WS_VISIBLE, false},
        {"caption only", WS_CAPTION, false},
        {"no frame at all", WS_POPUP | WS_VISIBLE, true},
        {"border without dialog frame", WS_POPUP | WS_BORDER, true},
        {"dialog frame without border", WS_DLGFRAME | WS_CLIPCHILDREN, true},
    };
    for (const Case &c : cases) {
        Window window;
        ASSERT_NE(window.handle(), 0u) << "no window could be made";
        window.set_style(c.style);
        // Windows adds bits of its own to some styles (WS_CLIPSIBLINGS to a
        // captioned window); the caption bits are as the case says.
        const DWORD style = window.style();
        ASSERT_EQ(style & WS_CAPTION, c.style & WS_CAPTION) << c.what;
        const RECT before = window.rect();
        const int activations = window.activations();
        const winsys::FrameRepair answer = winsys::restore_window_frame(window.handle());
        if (c.repaired) {
            EXPECT_EQ(answer, winsys::FrameRepair::Repaired) << c.what;
            // All five frame bits at once; every other bit as it was.
            EXPECT_EQ(window.style(), style | platform_win::WS_FRAME_BITS) << c.what;
        } else {
            EXPECT_EQ(answer, winsys::FrameRepair::Intact) << c.what;
            EXPECT_EQ(window.style(), style) << c.what;
        }
        // Neither moved nor resized: only the frame is drawn anew.
        const RECT after = window.rect();
        EXPECT_EQ(after.left, before.left) << c.what;
        EXPECT_EQ(after.top, before.top) << c.what;
        EXPECT_EQ(after.right, before.right) << c.what;
        EXPECT_EQ(after.bottom, before.bottom) << c.what;
        EXPECT_EQ(window.activations(), activations) << c.what << ": the repair activated the window";
    }
}

TEST(WindowFrame, NoWindowOrAGoneOne)
{
    EXPECT_EQ(winsys::restore_window_frame(0), winsys::FrameRepair::Intact);
    std::uintptr_t gone = 0;
    {
        Window window;
        ASSERT_NE(window.handle(), 0u);
        gone = window.handle();
    }
    EXPECT_EQ(winsys::restore_window_frame(gone), winsys::FrameRepair::Failed);
}

TEST(StartProcess, StartsTheProgramWithTheWholeCommandLine)
{
    wintest::TempDir dir;
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(n, 0u);
    const std::wstring cmd = std::wstring(system, n) + L"\\cmd.exe";
    const std::wstring out = dir.file(L"started.txt");
    const std::wstring line = L"\"" + cmd + L"\" /c echo started>\"" + out + L"\"";
    const std::optional<std::wstring> error = winsys::start_process(cmd, line);
    ASSERT_FALSE(error.has_value()) << utf8(*error);
    // Not waited for: the file appears once the program has run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!winsys::path_exists(out) && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(winsys::path_exists(out));
}

TEST(StartProcess, MissingProgramGivesTheSystemsReason)
{
    wintest::TempDir dir;
    const std::wstring missing = dir.file(L"explorer.exe");
    const std::optional<std::wstring> error =
        winsys::start_process(missing, L"\"" + missing + L"\" /select,\"C:\\a.mp3\"");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_NE(error->back(), L'\n');
}

TEST(ProgramFile, TheRunningProgramIsItsOwnFile)
{
    const std::optional<std::wstring> exe = winsys::module_file_name();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(ends_with_insensitive(*exe, L"\\win32_winsys.exe")) << utf8(*exe);
    EXPECT_EQ(winsys::program_file(*exe), exe);
}

TEST(ProgramFile, OnlyExistingRegularFilesInTheirLongNormalForm)
{
    wintest::TempDir dir;
    const std::wstring name = L"Program With A Long Name.exe";
    const std::wstring file = dir.file(name);
    ASSERT_TRUE(wintest::write_file(file));
    const std::wstring expected = *winsys::full_path(file);

    EXPECT_EQ(winsys::program_file(file), expected);
    EXPECT_FALSE(winsys::program_file(dir.path()).has_value());
    EXPECT_FALSE(winsys::program_file(dir.file(L"missing.exe")).has_value());
    EXPECT_FALSE(winsys::program_file(L"").has_value());

    // Forward slashes and a relative form come back absolute with backslashes.
    std::wstring forward = file;
    for (wchar_t &c : forward)
        if (c == L'\\')
            c = L'/';
    EXPECT_EQ(winsys::program_file(forward), expected);
    {
        wintest::InFolder here(dir.path());
        EXPECT_EQ(winsys::program_file(L"sub\\..\\" + name), expected);
    }

    // The short 8.3 form is spelled out again.
    wchar_t short_form[MAX_PATH];
    const DWORD n = GetShortPathNameW(file.c_str(), short_form, MAX_PATH);
    ASSERT_GT(n, 0u);
    ASSERT_NE(std::wstring(short_form, n), expected);
    EXPECT_EQ(winsys::program_file(std::wstring(short_form, n)), expected);
}

TEST(ErrorText, SystemTextWithoutItsLineBreak)
{
    const std::wstring text = winsys::error_text(ERROR_FILE_NOT_FOUND);
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.back(), L'\n');
    EXPECT_NE(text.back(), L'\r');
    EXPECT_EQ(winsys::error_text(0xDEADBEEFu), L"error 3735928559");
}
