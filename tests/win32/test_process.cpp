// Running a program with its output captured, as the shortcut code runs
// Windows PowerShell: the command line Windows splits back into the same
// arguments, output, errors and exit codes, the time limit; and the shell's
// Startup folder and the file move that replaces a shortcut. Made for real
// (under Wine here).
#include "platform/win32/winsys.h"
#include "support/wintest.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

using wintest::utf8;

namespace {

std::wstring system_program(const wchar_t *name)
{
    wchar_t folder[MAX_PATH];
    return std::wstring(folder, GetSystemDirectoryW(folder, MAX_PATH)) + L"\\" + name;
}

std::wstring own_program()
{
    wchar_t path[MAX_PATH];
    return std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
}

std::string read_file(const std::wstring &path)
{
    std::ifstream in(std::filesystem::path(path), std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST(CommandLine, WindowsSplitsItBackIntoTheSameArguments)
{
    const std::vector<std::wstring> arguments = {
        L"C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
        L"-NoProfile",
        L"",
        L"two words",
        L"$s=(New-Object -ComObject WScript.Shell).CreateShortcut('C:\\Users\\O''Brien\\Start Menu\\ORVO.lnk');"
        L"$s.TargetPath='C:\\Program Files\\ORVO 100% \u00e9t\u00e9\\ORVO.exe';$s.Save()",
        L"say \"hi\"",
        L"ends in a backslash\\",
        L"C:\\a folder\\",
        L"back\\\\\"slashes before a quote",
        L"tab\there",
        L"\u2018typographic\u2019 %1 %PATH% ^&|<>",
    };
    const std::wstring line = winsys::command_line(arguments);
    int count = 0;
    LPWSTR *split = CommandLineToArgvW(line.c_str(), &count);
    ASSERT_NE(split, nullptr);
    ASSERT_EQ(count, int(arguments.size())) << utf8(line);
    for (int i = 0; i < count; ++i)
        EXPECT_EQ(utf8(split[i]), utf8(arguments[std::size_t(i)])) << utf8(line);
    LocalFree(split);
    // Plain words go in as they are.
    EXPECT_EQ(winsys::command_line({L"a.exe", L"-NoProfile", L"-Command"}), L"a.exe -NoProfile -Command");
}

TEST(RunCaptured, OutputErrorsAndExitCode)
{
    const std::wstring cmd = system_program(L"cmd.exe");
    const winsys::ProcessRun run =
        winsys::run_captured(cmd, {cmd, L"/c", L"echo to the output& echo to the errors 1>&2& exit /b 7"}, 30000, true);
    ASSERT_TRUE(run.error.empty()) << utf8(run.error);
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code, 7u);
    EXPECT_NE(run.out.find("to the output"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("to the errors"), std::string::npos) << run.out;
    EXPECT_NE(run.err.find("to the errors"), std::string::npos) << run.err;
}

TEST(RunCaptured, ConsoleOutputInItsCodePage)
{
    const std::wstring cmd = system_program(L"cmd.exe");
    // The child's bytes when it has no console: the ANSI code page's.
    const std::string without_console = "\xe9t\xe9\r\n";
    ASSERT_NE(GetACP(), GetOEMCP());
    winsys::ProcessRun run;
    // Under Wine a child now and then starts without the hidden console that
    // CREATE_NO_WINDOW gives it on Windows (its console host did not come up,
    // on a loaded machine), and cmd then writes in the ANSI code page. Such a
    // run says nothing about the reading, so it is made again.
    for (int attempt = 0; attempt < 5; ++attempt) {
        run = winsys::run_captured(cmd, {cmd, L"/c", L"echo \u00e9t\u00e9"}, 30000, true);
        if (run.out != without_console)
            break;
    }
    ASSERT_TRUE(run.error.empty()) << utf8(run.error);
    EXPECT_EQ(utf8(winsys::console_text(run.out)), "\xc3\xa9t\xc3\xa9\r\n");
}

TEST(RunCaptured, MuchOutputDoesNotStallTheChild)
{
    // More than a pipe's buffer on both streams at once.
    wintest::TempDir dir;
    const std::wstring big = dir.file(L"big.txt");
    ASSERT_TRUE(wintest::write_file(big, std::string(300000, 'x') + "\r\n"));
    const std::wstring cmd = system_program(L"cmd.exe");
    const winsys::ProcessRun run =
        winsys::run_captured(cmd, {cmd, L"/c", L"type " + big + L"& type " + big + L" 1>&2"}, 60000, true);
    ASSERT_TRUE(run.error.empty()) << utf8(run.error);
    EXPECT_EQ(run.out.size(), 300002u);
    EXPECT_EQ(run.err.size(), 300002u);
}

// A child that runs far longer than any limit the tests give it.
TEST(Child, DISABLED_Sleeps)
{
    std::this_thread::sleep_for(std::chrono::seconds(120));
}

TEST(RunCaptured, AProgramPastItsTimeIsEnded)
{
    const std::wstring self = own_program();
    const auto started = std::chrono::steady_clock::now();
    const winsys::ProcessRun run = winsys::run_captured(
        self, {self, L"--gtest_also_run_disabled_tests", L"--gtest_filter=Child.DISABLED_Sleeps"}, 2000, true);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_TRUE(run.timed_out);
    EXPECT_FALSE(run.error.empty());
    EXPECT_LT(took, std::chrono::seconds(60));
}

TEST(RunCaptured, AMissingProgramIsAnError)
{
    wintest::TempDir dir;
    const std::wstring missing = dir.file(L"powershell.exe");
    const winsys::ProcessRun run = winsys::run_captured(missing, {missing, L"-Command", L"x"}, 30000, true);
    EXPECT_FALSE(run.error.empty());
    EXPECT_FALSE(run.timed_out);
    EXPECT_TRUE(run.out.empty());
}

TEST(StartupFolder, TheShellNamesItBelowRoamingAppData)
{
    const std::optional<std::wstring> folder = winsys::known_startup_folder();
    ASSERT_TRUE(folder.has_value());
    const wchar_t *appdata = _wgetenv(L"APPDATA");
    ASSERT_NE(appdata, nullptr);
    // Letter case is the shell's own ("StartUp" under Wine).
    const std::wstring expected = std::wstring(appdata) + L"\\Microsoft\\Windows\\Start Menu\\Programs\\Startup";
    EXPECT_EQ(CompareStringOrdinal(folder->c_str(), -1, expected.c_str(), -1, TRUE), CSTR_EQUAL)
        << utf8(*folder) << " against " << utf8(expected);
}

TEST(MoveReplacing, TheNewFileTakesTheOldOnesPlace)
{
    wintest::TempDir dir;
    const std::wstring old_file = dir.file(L"ORVO.lnk");
    const std::wstring new_file = dir.file(L"ORVO-startup-new.lnk");
    ASSERT_TRUE(wintest::write_file(old_file, "old"));
    ASSERT_TRUE(wintest::write_file(new_file, "new"));
    EXPECT_FALSE(winsys::move_replacing(new_file, old_file).has_value());
    EXPECT_EQ(read_file(old_file), "new");
    EXPECT_FALSE(winsys::path_exists(new_file));

    // Nothing to move: the old file stays as it was.
    const std::optional<std::wstring> error = winsys::move_replacing(new_file, old_file);
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->empty());
    EXPECT_EQ(read_file(old_file), "new");

    // Into a folder that does not exist yet: refused, nothing made.
    ASSERT_TRUE(wintest::write_file(new_file, "newer"));
    EXPECT_TRUE(winsys::move_replacing(new_file, dir.file(L"missing\\ORVO.lnk")).has_value());
    EXPECT_EQ(read_file(new_file), "newer");
}
