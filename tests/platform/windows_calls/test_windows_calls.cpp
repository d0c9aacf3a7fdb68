// platform_win as a Windows build runs it, with the Win32 side replaced by a
// recording stand-in: which calls are made with what, and what each answer
// of Windows becomes (results and log lines).
#include "platform/platform_win.h"
#include "support/testsupport.h"
#include "winsys_standin.h"

#include "core/logsetup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace pw = platform_win;
using testsupport::LogCapture;
using winsys_standin::calls;

namespace {

// Every test begins with default answers and an empty record. Several tests compare the whole
// record, so a call left over from an earlier test would make them fail.
class WindowsCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        winsys_standin::reset();
        // Environment variables belong to the process, and the Explorer test below sets
        // SystemRoot. Without clearing both here, its value would carry over into whichever test
        // runs next.
        qunsetenv("SystemRoot");
        qunsetenv("windir");
    }

    // Gives the live list, not a copy: it grows with each recorded call, and reset() empties it in
    // place.
    const std::vector<std::wstring> &asked() const { return calls().asked; }
};

}  // namespace

TEST_F(WindowsCalls, DriveTypeOfTheAbsolutePathsRoot)
{
    calls().drive_types = {{L"C:\\", pw::DRIVE_FIXED}, {L"E:\\", pw::DRIVE_REMOVABLE}};
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("E:\\Music\\a.mp3")), pw::DRIVE_REMOVABLE);
    // Forward slashes must lead to the same root as backslashes.
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("E:/Music/a.mp3")), pw::DRIVE_REMOVABLE);
    // A relative name answers for the drive of the current folder.
    winsys_standin::reset();
    // After the reset the record holds this one query, so the comparison below can be exact. The
    // default current folder is C:\Users\me\Music, which puts a.mp3 on C:\.
    calls().drive_types = {{L"C:\\", pw::DRIVE_FIXED}};
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("a.mp3")), pw::DRIVE_FIXED);
    EXPECT_EQ(asked(), (std::vector<std::wstring>{L"full_path(a.mp3)", L"drive_type(C:\\)"}));
    // An unmapped letter: what Windows says.
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("Q:\\a.mp3")), pw::DRIVE_NO_ROOT_DIR);
}

TEST_F(WindowsCalls, SharesAreRemoteWithoutAskingWindows)
{
    // Three spellings that begin with two slashes. The last one names a local disk, yet it counts
    // as remote too: the prefix decides, not the letter behind it.
    for (const char *path : {"\\\\server\\share\\a.mp3", "//server/share/a.mp3", "\\\\?\\C:\\a.mp3"}) {
        winsys_standin::reset();
        EXPECT_EQ(pw::get_drive_type(QString::fromUtf8(path)), pw::DRIVE_REMOTE) << path;
        // Only drive_type calls are ruled out here; asking for the full path first is allowed.
        for (const std::wstring &call : asked())
            EXPECT_FALSE(call.starts_with(L"drive_type")) << path;
    }
}

TEST_F(WindowsCalls, NoAbsoluteFormIsUnknown)
{
    EXPECT_EQ(pw::get_drive_type(QString()), pw::DRIVE_UNKNOWN);
    EXPECT_EQ(asked(), (std::vector<std::wstring>{L"full_path()"}));
}

TEST_F(WindowsCalls, RecycleBinOnlyOnAFixedDisk)
{
    calls().drive_types = {{L"C:\\", pw::DRIVE_FIXED}, {L"D:\\", pw::DRIVE_CDROM},
                           {L"E:\\", pw::DRIVE_REMOVABLE}};
    EXPECT_EQ(pw::bin_name(), QStringLiteral("Recycle Bin"));
    EXPECT_TRUE(pw::recycle_bin_available(QStringLiteral("C:\\Music\\a.mp3")));
    EXPECT_TRUE(pw::recycle_bin_available(QStringLiteral("a.mp3")));
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("D:\\a.mp3")));
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("E:\\a.mp3")));
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("\\\\nas\\music\\a.mp3")));
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("Q:\\a.mp3")));
    // A given drive-type function answers in Windows' place.
    winsys_standin::reset();
    // Both answers contradict the map set above (E: removable, C: fixed), which shows that the
    // given function decides. The empty record at the end shows that not even a full path was
    // asked for.
    EXPECT_TRUE(pw::recycle_bin_available(QStringLiteral("E:\\a.mp3"), std::nullopt,
                                          [](const QString &) { return pw::DRIVE_FIXED; }));
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("C:\\a.mp3"), std::nullopt,
                                           [](const QString &) { return pw::DRIVE_REMOVABLE; }));
    EXPECT_TRUE(asked().empty());
}

TEST_F(WindowsCalls, ContrastThemeAskedEachTime)
{
    // The setting changes between two queries and the second must see it, so the answer may not be
    // cached. Two recorded calls confirm one request per query.
    EXPECT_FALSE(pw::system_high_contrast());
    calls().high_contrast = true;
    EXPECT_TRUE(pw::system_high_contrast());
    EXPECT_EQ(asked().size(), 2u);
}

TEST_F(WindowsCalls, DeleteHandsTheShellOneFileWithTheRoutesFlags)
{
    // The default reply counts as success and the path is not in the existing set, so the result
    // is DELETE_OK. The second argument chooses the flags: false gives 16468 and true gives 20, a
    // difference of 0x4040.
    EXPECT_EQ(pw::send_to_recycle_bin(QStringLiteral("Music\\a.mp3"), false, 0x2a),
              pw::DELETE_OK);
    EXPECT_EQ(pw::send_to_recycle_bin(QStringLiteral("C:\\b.mp3"), true),
              pw::DELETE_OK);
    // Numbers are recorded in decimal, so window 0x2a appears as 42, and a window left out as 0.
    // The relative name reaches the shell as given, and each delete is followed by a check that
    // the file is gone.
    EXPECT_EQ(asked(), (std::vector<std::wstring>{
                           L"shell_delete(Music\\a.mp3, 16468, 42)", L"path_exists(Music\\a.mp3)",
                           L"shell_delete(C:\\b.mp3, 20, 0)", L"path_exists(C:\\b.mp3)"}));
}

TEST_F(WindowsCalls, WhatTheShellsAnswerBecomes)
{
    struct Case {
        const char *what;
        std::optional<winsys::ShellDelete> reply;
        bool still_there;
        DeleteResult result;
        const char *logged;  // a line the log must hold, or nullptr for none
    };
    // The cases fix an order of precedence. A set cancel flag wins over a code, so 1223 with the
    // flag is a cancel and logs nothing. A code of 0 is not enough for success: if the path still
    // exists, the result is DELETE_FAILED.
    const Case cases[] = {
        {"gone", winsys::ShellDelete{0, false}, false, pw::DELETE_OK, nullptr},
        {"declined warning", winsys::ShellDelete{0, true}, true, pw::DELETE_CANCELLED, nullptr},
        {"cancel with a code", winsys::ShellDelete{1223, true}, true, pw::DELETE_CANCELLED, nullptr},
        {"shell error", winsys::ShellDelete{2, false}, true, pw::DELETE_FAILED,
         "WARNING SHFileOperationW returned 2 for song.mp3"},
        {"success but still there", winsys::ShellDelete{0, false}, true, pw::DELETE_FAILED, nullptr},
        {"no absolute form", std::nullopt, true, pw::DELETE_FAILED,
         "ERROR Recycle Bin call failed for song.mp3"},
    };
    for (const Case &c : cases) {
        winsys_standin::reset();
        calls().shell_reply = c.reply;
        if (c.still_there)
            calls().existing.insert(L"song.mp3");
        // Created anew for each case, so a line logged by an earlier case cannot satisfy or spoil
        // this one.
        LogCapture log;
        EXPECT_EQ(pw::send_to_recycle_bin(QStringLiteral("song.mp3")), c.result) << c.what;
        if (c.logged)
            EXPECT_TRUE(log.text().contains(QLatin1String(c.logged))) << c.what << "\n" << log.text().toStdString();
        else
            EXPECT_TRUE(log.text().isEmpty()) << c.what << "\n" << log.text().toStdString();
        // One request, nothing tried after it.
        EXPECT_EQ(std::count_if(asked().begin(), asked().end(),
                                [](const std::wstring &call) { return call.starts_with(L"shell_delete"); }),
                  1)
            << c.what;
    }
}

TEST_F(WindowsCalls, WindowFrameAnswers)
{
    // Handle 0 is answered without a call to Windows.
    EXPECT_FALSE(pw::restore_window_frame(0));
    EXPECT_TRUE(asked().empty());
    // True means that something was repaired. An intact frame and a failed repair both give false,
    // so a caller cannot tell them apart.
    const std::pair<winsys::FrameRepair, bool> cases[] = {
        {winsys::FrameRepair::Repaired, true},
        {winsys::FrameRepair::Intact, false},
        {winsys::FrameRepair::Failed, false},
    };
    for (const auto &[repair, answer] : cases) {
        calls().frame = repair;
        EXPECT_EQ(pw::restore_window_frame(0x10044), answer);
    }
    // 0x10044 is 65604 in the decimal form of the record.
    EXPECT_EQ(asked().back(), L"restore_window_frame(65604)");
}

TEST_F(WindowsCalls, ExplorerStartedByItsFullPath)
{
    qputenv("SystemRoot", "D:\\Win");
    EXPECT_TRUE(pw::show_in_explorer(QStringLiteral("E:/Music/./a.mp3")));
    // The program is passed on its own and again, quoted, at the head of the command line. The
    // path loses its "." step and gets backslashes, and the quotes go around the path alone, after
    // "/select,".
    EXPECT_EQ(asked(), (std::vector<std::wstring>{
                           L"start_process(D:\\Win\\explorer.exe, \"D:\\Win\\explorer.exe\" "
                           L"/select,\"E:\\Music\\a.mp3\")"}));

    // A text in start_error makes start_process fail. The log must hold both the path as the
    // caller spelled it, with forward slashes, and the text from Windows.
    calls().start_error = L"The system cannot find the file specified.";
    LogCapture log;
    EXPECT_FALSE(pw::show_in_explorer(QStringLiteral("E:/Music/a.mp3")));
    EXPECT_TRUE(log.text().contains(QLatin1String("ERROR Could not open Explorer for E:/Music/a.mp3")));
    EXPECT_TRUE(log.text().contains(QLatin1String("The system cannot find the file specified.")));
}

TEST_F(WindowsCalls, ProgramFileFromTheFirstQualifyingCandidate)
{
    // The candidates depend on how the test program was started, so the expected values are read
    // from Qt and not written out.
    const std::wstring argv0 = QCoreApplication::arguments().value(0).toStdWString();
    const std::wstring qt_path = QCoreApplication::applicationFilePath().toStdWString();

    // The module's own file comes first.
    calls().module_file = L"C:\\PROGRA~1\\ORVO\\ORVO.exe";
    // Both candidates qualify, so the result proves the order. The value returned is the long form
    // from the map, not the short name that was asked about.
    calls().program_files = {{L"C:\\PROGRA~1\\ORVO\\ORVO.exe", L"C:\\Program Files\\ORVO\\ORVO.exe"},
                             {argv0, L"C:\\elsewhere.exe"}};
    EXPECT_EQ(pw::resolve_app_exe_path(), QStringLiteral("C:\\Program Files\\ORVO\\ORVO.exe"));

    // An interpreter is never taken for the program, even when its file exists.
    winsys_standin::reset();
    // The mixed case of PythonW.exe matters: the interpreter must be recognised however its name
    // is written. The next candidate, argv[0], then supplies the answer.
    calls().module_file = L"C:\\Python311\\PythonW.exe";
    calls().program_files = {{L"C:\\Python311\\PythonW.exe", L"C:\\Python311\\PythonW.exe"},
                             {argv0, L"C:\\ORVO\\ORVO.exe"}};
    EXPECT_EQ(pw::resolve_app_exe_path(), QStringLiteral("C:\\ORVO\\ORVO.exe"));

    // Nothing qualifies: every candidate is tried in order, empty ones skipped.
    winsys_standin::reset();
    // After the reset there is no module file and no qualifying file, which leaves three
    // candidates to try.
    EXPECT_EQ(pw::resolve_app_exe_path(), std::nullopt);
    std::vector<std::wstring> tried;
    // Cuts the argument out of the recorded line: "program_file(" is 13 characters, and the
    // closing bracket makes 14.
    for (const std::wstring &call : asked())
        if (call.starts_with(L"program_file("))
            tried.push_back(call.substr(13, call.size() - 14));
    // Has to stop the test on a mismatch, because the lines below index into the list.
    ASSERT_EQ(tried.size(), 3u);
    EXPECT_EQ(tried[0], argv0);
    EXPECT_TRUE(tried[1].ends_with(L"\\ORVO.exe")) << QString::fromStdWString(tried[1]).toStdString();
    EXPECT_EQ(tried[2], qt_path);
    EXPECT_EQ(asked().front(), L"module_file_name()");
}
