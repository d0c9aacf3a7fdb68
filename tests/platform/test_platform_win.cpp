// Windows integration as seen from Linux: the path forms, flags and tables,
// and what every operation answers off Windows.
#include "platform/platform_win.h"

#include "core/logsetup.h"
#include "platform/platform_linux.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>

namespace pw = platform_win;

namespace {

// Sets an environment variable for one scope and puts the old value back.
class ScopedEnv {
public:
    // The initialisers run in member order before the body, so the old state is read while the
    // variable is still untouched. std::nullopt unsets the variable, while an empty QByteArray
    // sets it to an empty string, and the tests below need both states. Only the pointer to the
    // name is kept, so the name has to outlive the object, as a string literal does.
    ScopedEnv(const char *name, const std::optional<QByteArray> &value)
        : _name(name), _had(qEnvironmentVariableIsSet(name)), _old(qgetenv(name))
    {
        if (value)
            qputenv(name, *value);
        else
            qunsetenv(name);
    }
    // _had keeps a variable that was set to an empty string apart from one that was not set at
    // all; the saved bytes alone are empty in both cases. Two objects for the same variable undo
    // each other correctly because locals are destroyed in reverse order.
    ~ScopedEnv()
    {
        if (_had)
            qputenv(_name, _old);
        else
            qunsetenv(_name);
    }
    // A copy would restore the same variable a second time, at a moment when another scope may
    // already have set it.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    const char *_name;
    bool _had;
    QByteArray _old;
};

// Creates the file with one byte, or cuts an existing one down to it. The folder has to exist
// already, as opening does not make it. The QFile closes as it goes out of scope, so the file is
// complete on disk before the caller acts on it.
bool write_file(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

}  // namespace

TEST(DriveRoot, WindowsRulesWhateverTheHost)
{
    struct Case {
        const char16_t *path;
        std::optional<QString> root;
    };
    // A letter with a colon is enough for a root, even in "c:a.mp3", which is relative to the
    // current folder of that drive; the case of the letter is kept. For a share the root is server
    // plus share as they were written, with one backslash added: "//server/share/a.mp3" gives
    // "//server/share\". Extra separators after the share shrink to that one. A path that starts
    // with a single slash or backslash names no drive, so it has no root, like a bare file name or
    // an empty text.
    const Case cases[] = {
        {u"C:", QStringLiteral("C:\\")},
        {u"C:/Music/a.mp3", QStringLiteral("C:\\")},
        {u"C:\\Music\\a.mp3", QStringLiteral("C:\\")},
        {u"c:a.mp3", QStringLiteral("c:\\")},
        {u"\\\\server\\share\\a.mp3", QStringLiteral("\\\\server\\share\\")},
        {u"//server/share/a.mp3", QStringLiteral("//server/share\\")},
        {u"\\\\server\\share\\\\", QStringLiteral("\\\\server\\share\\")},
        {u"a.mp3", std::nullopt},
        {u"\\Music\\a.mp3", std::nullopt},
        {u"/home/user/a.mp3", std::nullopt},
        {u"", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pw::drive_root(QStringView(c.path)), c.root) << QString::fromUtf16(c.path).toStdString();
}

// The second value is the first with more bits on top: 0x4054 is 0x14 plus 0x4040. So both routes
// share the two flags named in the static_assert, which also makes sure that the function can be
// evaluated at compile time.
TEST(RecycleFlags, EachRouteHasItsShellBits)
{
    EXPECT_EQ(pw::recycle_flags(true), 0x14);
    EXPECT_EQ(pw::recycle_flags(false), 0x4054);
    static_assert(pw::recycle_flags(true) == (pw::FOF_NOCONFIRMATION | pw::FOF_SILENT));
}

// With no argument the name follows the system the program runs on, so the last check holds only
// on a Linux host; the others pass the platform and hold anywhere.
TEST(BinName, TrashOnLinuxRecycleBinElsewhere)
{
    EXPECT_EQ(pw::bin_name(QStringLiteral("linux")), QStringLiteral("Trash"));
    EXPECT_EQ(pw::bin_name(QStringLiteral("linux2")), QStringLiteral("Trash"));
    EXPECT_EQ(pw::bin_name(QStringLiteral("win32")), QStringLiteral("Recycle Bin"));
    EXPECT_EQ(pw::bin_name(QStringLiteral("darwin")), QStringLiteral("Recycle Bin"));
    EXPECT_EQ(pw::bin_name(), QStringLiteral("Trash"));  // this system
}

TEST(RecycleBinAvailable, DecidedByPlatformAndDriveType)
{
    int asked = 0;
    // Builds a drive query that ignores its path, answers one fixed type and counts the call. The
    // counter is captured by reference, so all queries built here add to the same number; the type
    // is captured by value because it is a parameter that is gone once the outer lambda returns.
    const auto drive = [&asked](unsigned type) {
        return [&asked, type](const QString &) {
            ++asked;
            return type;
        };
    };
    const QString file = QStringLiteral("E:\\Music\\a.mp3");
    EXPECT_TRUE(pw::recycle_bin_available(file, QStringLiteral("win32"), drive(pw::DRIVE_FIXED)));
    // Of the types tried here only DRIVE_FIXED has a bin. The 7 lies beyond the named types and
    // shows that an unknown answer counts as no bin.
    for (unsigned type : {pw::DRIVE_UNKNOWN, pw::DRIVE_NO_ROOT_DIR, pw::DRIVE_REMOVABLE, pw::DRIVE_REMOTE,
                          pw::DRIVE_CDROM, pw::DRIVE_RAMDISK, 7u})
        EXPECT_FALSE(pw::recycle_bin_available(file, QStringLiteral("win32"), drive(type))) << type;
    // One call for the fixed drive and seven from the loop: the drive type is looked up once per
    // question, not repeatedly.
    EXPECT_EQ(asked, 8);
    // Neither Windows nor Linux: never a bin, and no drive is asked about.
    EXPECT_FALSE(pw::recycle_bin_available(file, QStringLiteral("darwin"), drive(pw::DRIVE_FIXED)));
    // The platform name is compared with its case, so "Win32" is not Windows and the query is not
    // reached, although it would have answered with a fixed drive.
    EXPECT_FALSE(pw::recycle_bin_available(file, QStringLiteral("Win32"), drive(pw::DRIVE_FIXED)));
    EXPECT_EQ(asked, 8);
    // Windows asked from here without a stand-in: the drive cannot be told.
    EXPECT_FALSE(pw::recycle_bin_available(QStringLiteral("C:\\a.mp3"), QStringLiteral("win32")));
}

// These functions can be called on any system without a check by the caller: off Windows they
// answer with false or DRIVE_UNKNOWN, whether the path names a drive or a share.
TEST(OffWindows, QueriesAnswerNotAvailable)
{
    EXPECT_FALSE(pw::system_high_contrast());
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("C:\\Music\\a.mp3")), pw::DRIVE_UNKNOWN);
    EXPECT_EQ(pw::get_drive_type(QStringLiteral("\\\\server\\share\\a.mp3")), pw::DRIVE_UNKNOWN);
    EXPECT_FALSE(pw::restore_window_frame(0));
    // A window number other than zero gives the same answer, so the refusal above does not come
    // from the zero alone.
    EXPECT_FALSE(pw::restore_window_frame(0x2a00001));
    EXPECT_FALSE(pw::show_in_explorer(QStringLiteral("/tmp/a.mp3")));
}

// The second argument true asks for deletion without the bin. Each case checks the returned code
// and also what is left on disk, since a code alone would not show that too much was deleted.
TEST(PermanentDelete, RemovesOneFileAndNothingElse)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.mp3"));
    ASSERT_TRUE(write_file(file));
    EXPECT_EQ(pw::send_to_recycle_bin(file, true), pw::DELETE_OK);
    EXPECT_FALSE(QFileInfo::exists(file));

    // A folder stays, with what it holds.
    const QString folder = dir.filePath(QStringLiteral("Album"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(write_file(folder + QStringLiteral("/b.mp3")));
    // The folder is refused as a whole. The check after it looks at the file inside, which would
    // reveal a recursive delete that emptied the folder before failing.
    EXPECT_EQ(pw::send_to_recycle_bin(folder, true), pw::DELETE_FAILED);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/b.mp3")));

    // A link goes as itself: what it points to stays.
    const QString target = dir.filePath(QStringLiteral("c.mp3"));
    const QString link = dir.filePath(QStringLiteral("link.mp3"));
    ASSERT_TRUE(write_file(target));
    ASSERT_TRUE(QFile::link(target, link));
    EXPECT_EQ(pw::send_to_recycle_bin(link, true), pw::DELETE_OK);
    // QFileInfo::exists follows a link and would answer false for one whose target is gone.
    // isSymLink looks at the link itself, so it proves that the link was removed.
    EXPECT_FALSE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    const QString folder_link = dir.filePath(QStringLiteral("album-link"));
    ASSERT_TRUE(QFile::link(folder, folder_link));
    // The same folder was refused above under its own name. Through a link the call succeeds, so
    // the test for a folder must look at the link and not at what it leads to; otherwise this
    // would answer DELETE_FAILED.
    EXPECT_EQ(pw::send_to_recycle_bin(folder_link, true), pw::DELETE_OK);
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/b.mp3")));

    EXPECT_EQ(pw::send_to_recycle_bin(dir.filePath(QStringLiteral("missing.mp3")), true),
              pw::DELETE_FAILED);
    // A null path is a failure too and is not taken as the current folder.
    EXPECT_EQ(pw::send_to_recycle_bin(QString(), true), pw::DELETE_FAILED);
}

TEST(PermanentDelete, RelativePathFromTheCurrentFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end. Later tests would otherwise start in a folder that no longer exists once dir is
    // destroyed.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    ASSERT_TRUE(write_file(QStringLiteral("a.mp3")));
    EXPECT_EQ(pw::send_to_recycle_bin(QStringLiteral("./a.mp3"), true), pw::DELETE_OK);
    // Looked up by its full path, so the check does not depend on the current folder as the delete
    // did.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("a.mp3"))));
    QDir::setCurrent(before);
}

TEST(RecycleBinRoute, OnLinuxTheFileGoesToItsTrash)
{
    // The test's home folder is its own, and so is the home Trash.
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/music-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("a.mp3"));
    ASSERT_TRUE(write_file(file));
    // Called with the file alone, so the platform and the drive query take their defaults. The
    // test stops here if there is no bin, as the steps after it all need one.
    ASSERT_TRUE(pw::recycle_bin_available(file));
    EXPECT_TRUE(pw::recycle_bin_available(file, QStringLiteral("linux")));
    EXPECT_EQ(pw::send_to_recycle_bin(file), pw::DELETE_OK);
    EXPECT_FALSE(QFileInfo::exists(file));
    // The file has to turn up in the "files" folder of the Trash under its own name. That it has
    // left its old place would be equally true after a permanent delete.
    EXPECT_TRUE(QFileInfo::exists(platform_linux::home_trash() + QStringLiteral("/files/a.mp3")));

    // A failed move leaves the file alone: never a permanent delete instead.
    EXPECT_EQ(pw::send_to_recycle_bin(dir.filePath(QStringLiteral("missing.mp3"))), pw::DELETE_FAILED);
    // Both headers declare these codes separately. As their values are equal, a result from either
    // side can be compared with the names of the other, and a change on one side alone stops the
    // build.
    static_assert(pw::DELETE_OK == platform_linux::DELETE_OK);
    static_assert(pw::DELETE_CANCELLED == platform_linux::DELETE_CANCELLED);
    static_assert(pw::DELETE_FAILED == platform_linux::DELETE_FAILED);
}

// SystemRoot comes first, then windir, then the fixed C:\Windows. An empty value counts as not
// set: with SystemRoot empty and windir "E:\Other" the answer is "E:\Other".
TEST(WindowsFolder, FromTheEnvironmentInItsOrder)
{
    struct Case {
        std::optional<QByteArray> system_root, windir;
        const char *folder;
    };
    const Case cases[] = {
        {QByteArray("D:\\Win"), QByteArray("E:\\Other"), "D:\\Win"},
        {QByteArray(""), QByteArray("E:\\Other"), "E:\\Other"},
        {std::nullopt, QByteArray("E:\\Other"), "E:\\Other"},
        {QByteArray(""), QByteArray(""), "C:\\Windows"},
        {std::nullopt, std::nullopt, "C:\\Windows"},
    };
    for (const Case &c : cases) {
        // Both objects end with each round of the loop, so every case starts from the real
        // environment and not from the values of the case before.
        ScopedEnv root("SystemRoot", c.system_root);
        ScopedEnv windir("windir", c.windir);
        EXPECT_EQ(pw::windows_dir(), QLatin1String(c.folder));
    }
    ScopedEnv root("SystemRoot", std::nullopt);
    ScopedEnv windir("windir", std::nullopt);
    EXPECT_EQ(pw::windows_powershell_path(),
              QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
    // Set on top of the unset SystemRoot above and undone before it. The value ends in a
    // backslash, and the expected path has just one between "Win" and "System32": the ending must
    // not be doubled.
    ScopedEnv other("SystemRoot", QByteArray("D:\\Win\\"));
    EXPECT_EQ(pw::windows_powershell_path(),
              QStringLiteral("D:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe"));
}

TEST(Explorer, OneCommandLineWithTheNormalisedPath)
{
    // The expected lines hold C:\Windows, which is the answer only while neither variable is set.
    ScopedEnv root("SystemRoot", std::nullopt);
    ScopedEnv windir("windir", std::nullopt);
    struct Case {
        const char *path, *line;
    };
    // Slashes become backslashes, repeated separators and "." drop out, and ".." takes the folder
    // before it away: "C:/Music/Live/../a.mp3" ends as "C:\Music\a.mp3". The two separators at the
    // start of a share must survive this, or the path would no longer name a server. The quotes
    // stand around the path only, with "/select," outside them.
    const Case cases[] = {
        {"C:\\Music\\a.mp3", "\"C:\\Windows\\explorer.exe\" /select,\"C:\\Music\\a.mp3\""},
        {"C:/Music/Live/../a.mp3", "\"C:\\Windows\\explorer.exe\" /select,\"C:\\Music\\a.mp3\""},
        {"C:\\Music\\\\.\\a.mp3", "\"C:\\Windows\\explorer.exe\" /select,\"C:\\Music\\a.mp3\""},
        {"//server/share/a.mp3", "\"C:\\Windows\\explorer.exe\" /select,\"\\\\server\\share\\a.mp3\""},
        // Not made absolute.
        {"Music/a.mp3", "\"C:\\Windows\\explorer.exe\" /select,\"Music\\a.mp3\""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(pw::explorer_command_line(QString::fromUtf8(c.path)), QString::fromUtf8(c.line)) << c.path;
}

TEST(ProgramFile, OnLinuxTheRunningExecutable)
{
    const std::optional<QString> exe = pw::resolve_app_exe_path();
    ASSERT_TRUE(exe.has_value());
    EXPECT_TRUE(QFileInfo(*exe).isAbsolute());
    // Canonical paths have their links resolved, so two different spellings of the same executable
    // still compare equal.
    EXPECT_EQ(QFileInfo(*exe).canonicalFilePath(), QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
}

// The two sources can be told apart by one letter: the folder built from APPDATA ends in
// "Startup", the shell's answer in "StartUp". The first check therefore proves that APPDATA wins
// even when the shell has an answer.
TEST(StartupFolder, BelowAppDataOrWhereTheShellSays)
{
    const QString appdata = QStringLiteral("C:\\Users\\example\\AppData\\Roaming");
    const QString shell = QStringLiteral("C:\\Users\\example\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\StartUp");
    const QString home = QStringLiteral("C:\\Users\\example");
    EXPECT_EQ(pw::startup_dir_for(appdata, shell, home),
              QStringLiteral("C:\\Users\\example\\AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    // Without APPDATA the shell's own answer, never a folder below the home
    // folder that Windows would not start anything from.
    EXPECT_EQ(pw::startup_dir_for(QString(), shell, home), shell);
    // Only when the shell has none either (and off Windows).
    EXPECT_EQ(pw::startup_dir_for(QString(), QString(), home),
              QStringLiteral("C:\\Users\\example\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"));
    // Loaded once from this process's environment, the shortcut in that folder.
    EXPECT_EQ(pw::WIN_SHORTCUT, pw::WIN_STARTUP_DIR + QStringLiteral("\\ORVO.lnk"));
    // Only the end is compared, since the beginning depends on the environment in which the test
    // program was started.
    EXPECT_TRUE(pw::WIN_STARTUP_DIR.endsWith(QStringLiteral("\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")));
}

TEST(Extensions, AudioThenVideoThenPlaylistsEachSorted)
{
    const auto &all = pw::ALL_ASSOC_EXTENSIONS;
    // The groups fill fixed ranges: audio 0 to 35, video 36 to 71, playlists 72 to 74, which makes
    // 36 + 36 + 3 = 75. An added extension shifts the positions after it, so the numbers in this
    // test have to move along.
    ASSERT_EQ(all.size(), 75u);
    EXPECT_EQ(all.front(), u".aac");
    EXPECT_EQ(all[35], u".wv");
    EXPECT_EQ(all[36], u".3g2");
    EXPECT_EQ(all[71], u".xvid");
    EXPECT_EQ(all[72], u".m3u");
    EXPECT_EQ(all[73], u".m3u8");
    EXPECT_EQ(all[74], u".pls");
    // Both extensions have to be in the list. Without the checks against end() a missing second
    // one would pass, because any found position lies before the end.
    const auto before = [&all](QStringView a, QStringView b) {
        const auto ia = std::find(all.begin(), all.end(), a);
        const auto ib = std::find(all.begin(), all.end(), b);
        return ia != all.end() && ib != all.end() && ia < ib;
    };
    // Pairs that are easy to put the wrong way round by hand: an extension stands before a longer
    // one that begins with it, and a digit stands before a letter, as in ".mp4" and ".mpe".
    EXPECT_TRUE(before(u".dv", u".dvr-ms"));
    EXPECT_TRUE(before(u".m2t", u".m2ts"));
    EXPECT_TRUE(before(u".mp4", u".mpe"));
    EXPECT_TRUE(before(u".aif", u".aifc"));
    // The loops begin at 1 and 37, so the step from ".wv" to ".3g2" between the groups is never
    // compared; it goes down and would fail. The strict comparison also rules out duplicates
    // within a group.
    for (std::size_t i = 1; i < 36; ++i)
        EXPECT_LT(all[i - 1], all[i]);
    for (std::size_t i = 37; i < 72; ++i)
        EXPECT_LT(all[i - 1], all[i]);
    // The menu list is the first 72 entries, audio and video, so the three playlist extensions are
    // left out.
    ASSERT_EQ(pw::MEDIA_MENU_EXTENSIONS.size(), 72u);
    EXPECT_TRUE(std::equal(pw::MEDIA_MENU_EXTENSIONS.begin(), pw::MEDIA_MENU_EXTENSIONS.end(), all.begin()));
}

namespace {

// Records each run; on Linux nothing may ever be run.
class CountingRunner final : public pw::PowerShellRunner {
public:
    // Starts no program and hands back a default result; the arguments have no names because only
    // the number of calls matters.
    pw::PowerShellRun run(const QString &, const QStringList &, int) override
    {
        ++runs;
        return {};
    }
    int runs = 0;
};

}  // namespace

TEST(OffWindows, RegistrationAnswersNotHereAndTouchesNothing)
{
    QTemporaryDir dir;
    // The file really exists, so the refusals below come from the platform and not from a path
    // that leads nowhere.
    const QString exe = dir.filePath(QStringLiteral("ORVO.exe"));
    ASSERT_TRUE(write_file(exe));
    const SystemChangeResult not_here{false, QStringLiteral("This only works in ORVO.exe on Windows.")};
    EXPECT_FALSE(pw::can_register(exe));
    EXPECT_EQ(pw::register_default_player(exe), not_here);
    // Nothing is done here, so nothing is reported as done.
    EXPECT_EQ(pw::unregister_default_player(), not_here);
    EXPECT_EQ(pw::set_folder_verb(exe, true), not_here);
    EXPECT_EQ(pw::set_folder_verb(exe, false), not_here);
    EXPECT_FALSE(pw::folder_verb_installed());
    EXPECT_FALSE(pw::refresh_menu_entries(exe));
    EXPECT_FALSE(pw::open_default_apps_settings());
    pw::remove_legacy_run_value();

    // Run at Startup: no folder made, no program run, no marker written.
    CountingRunner runner;
    // None of these three paths exists yet, and they all lie below the temporary folder, where the
    // listing at the end would show anything created.
    const pw::StartupFiles files{dir.filePath(QStringLiteral("Startup")),
                                 dir.filePath(QStringLiteral("Startup/ORVO.lnk")),
                                 dir.filePath(QStringLiteral("Data/startup_target.txt"))};
    EXPECT_EQ(pw::write_startup_shortcut(exe, runner, files), not_here);
    // Gives no result to check. That it did nothing is seen from the run counter and the folder
    // listing below.
    pw::repair_startup_shortcut(exe, runner, files);
    // Removal answers with an empty optional instead of the not_here result that writing the
    // shortcut gives.
    EXPECT_EQ(pw::remove_startup_shortcut(files), std::nullopt);
    EXPECT_EQ(runner.runs, 0);
    // The listing includes folders, so a "Startup" or "Data" folder made along the way would fail
    // the test even if it were empty.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList({"ORVO.exe"}));
    EXPECT_TRUE(pw::system_runner().run(pw::windows_powershell_path(), {}, 60).error.has_value());
}

TEST(PowerShellQuote, OneLiteralWithEveryQuoteDoubled)
{
    // A single quote inside the text is doubled and the whole is put between two more, so a lone
    // quote becomes four. PowerShell also accepts the curly single quotes U+2018 to U+201B as
    // quote characters, so each of them is doubled with itself; left single, one would end the
    // literal early. U+201C is a double quote and stays as it is.
    const struct {
        QString value, quoted;
    } cases[] = {
        {"C:\\Program Files\\ORVO\\ORVO.exe", "'C:\\Program Files\\ORVO\\ORVO.exe'"},
        {"C:\\Users\\O'Brien\\ORVO.lnk", "'C:\\Users\\O''Brien\\ORVO.lnk'"},
        {"", "''"},
        {"'", "''''"},
        {QString::fromUtf16(u"\u2018a\u2019b\u201ac\u201bd\u201ce"),
         QString::fromUtf16(u"'\u2018\u2018a\u2019\u2019b\u201a\u201ac\u201b\u201bd\u201ce'")},
        // Nothing else: PowerShell expands nothing inside such a literal.
        {"$env:APPDATA `n \"x\" %1 %PATH% \\\\server\\share\\", "'$env:APPDATA `n \"x\" %1 %PATH% \\\\server\\share\\'"},
        {QString::fromUtf16(u"C:\\M\u00fasica \u6f22\u5b57 \U0001F3B5"), QString::fromUtf16(u"'C:\\M\u00fasica \u6f22\u5b57 \U0001F3B5'")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(pw::_ps_quote(c.value), c.quoted) << c.value.toStdString();
}

TEST(ComparisonForm, BackslashesAndLowerCase)
{
    EXPECT_EQ(pw::comparison_form(u"C:/Program Files/ORVO/ORVO.exe"), "c:\\program files\\orvo\\orvo.exe");
    // Letters outside ASCII are lowered too, here both accented capitals.
    EXPECT_EQ(pw::comparison_form(u"D:\\\u00c9T\u00c9\\ORVO.EXE"), QString::fromUtf16(u"d:\\\u00e9t\u00e9\\orvo.exe"));
    EXPECT_EQ(pw::comparison_form(u"c:\\a\\..\\b"), "c:\\a\\..\\b");  // not normalised
}

TEST(Extensions, AsRegistryText)
{
    const pw::Extensions all = pw::assoc_extension_list();
    ASSERT_EQ(all.size(), 75u);
    EXPECT_EQ(all.front(), L".aac");
    EXPECT_EQ(all.back(), L".pls");
    // The wide-character lists have to match the tables above in size and order; the menu list
    // ends at ".xvid", the last video entry.
    const pw::Extensions menu = pw::menu_extension_list();
    ASSERT_EQ(menu.size(), 72u);
    EXPECT_TRUE(std::equal(menu.begin(), menu.end(), all.begin()));
    EXPECT_EQ(menu.back(), L".xvid");
}
