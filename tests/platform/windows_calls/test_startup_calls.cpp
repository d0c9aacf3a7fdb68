// Run at Startup's shortcut as a Windows build writes, repairs and removes
// it, with real files in a temporary folder and a stand-in for Windows
// PowerShell that records every command and does what the script says.
#include "platform/platform_win.h"
#include "support/testsupport.h"
#include "winsys_standin.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <functional>

namespace pw = platform_win;
using testsupport::LogCapture;
using winsys_standin::calls;

namespace {

// The text of the first PowerShell single-quoted literal after `after`.
std::optional<QString> literal_after(const QString &script, const QString &after)
{
    // Looks for the first occurrence of `after`; the literal must begin directly behind it with a
    // plain apostrophe, or there is no answer.
    qsizetype at = script.indexOf(after);
    if (at < 0)
        return std::nullopt;
    at += after.size();
    if (at >= script.size() || script[at] != u'\'')
        return std::nullopt;
    // PowerShell takes the typographic single quotes U+2018 to U+201B for apostrophes, so any of
    // them can end a literal and has to be doubled inside one.
    const auto quote = [](QChar c) { return c == u'\'' || (c.unicode() >= 0x2018 && c.unicode() <= 0x201B); };
    QString text;
    for (++at; at < script.size(); ++at) {
        if (quote(script[at])) {
            // Two of the same quote stand for one: `d''x` reads as `d'x`. `script[at++]` takes the
            // first, and the loop's own step passes the second. A quote without its twin ends the
            // literal.
            if (at + 1 < script.size() && script[at + 1] == script[at]) {
                text += script[at++];
                continue;
            }
            return text;
        }
        text += script[at];
    }
    // The script ended inside the literal, so there is no complete text to give back.
    return std::nullopt;
}

// A missing file reads as "<missing>" and not as empty, so a comparison can tell the two apart.
QByteArray read(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Makes the parent folders as needed and replaces earlier contents. True means that the file
// opened and took every byte.
bool write(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Windows PowerShell as the shortcut code sees it: each run recorded; a
// shortcut script makes the file it names (holding the target), a target
// query prints `target`; `answer` can change any run's outcome.
class FakePowerShell final : public pw::PowerShellRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        int timeout_s;
    };

    pw::PowerShellRun run(const QString &program, const QStringList &arguments, int timeout_s) override
    {
        // Recorded before anything else, so a run that `answer` later turns into a failure still
        // counts as a call.
        calls.push_back({program, arguments, timeout_s});
        // The script is the fourth argument, after three switches. `value` gives an empty string
        // for a shorter list, where indexing would be out of range.
        const QString script = arguments.value(3);
        pw::PowerShellRun done;
        // Must be tested first: a query also contains "CreateShortcut(", and taken for a write it
        // would overwrite the shortcut it asks about.
        if (script.endsWith(QLatin1String(".TargetPath"))) {
            // The line end is part of what is printed, so the code under test has to strip it
            // before comparing paths.
            done.out = target + QStringLiteral("\r\n");
        } else if (const std::optional<QString> file = literal_after(script, QStringLiteral("CreateShortcut("))) {
            // Taken while the new shortcut is being made, which shows whether the old one was
            // still in place at that moment.
            old_was_there.push_back(QFileInfo::exists(shortcut));
            // Plain text in place of a real link. Reading the literals back out of the script
            // means a quoting mistake shows up as a wrong file name or target.
            if (make_file)
                write(*file, "target=" + literal_after(script, QStringLiteral("TargetPath=")).value_or("?").toUtf8());
        }
        // Comes after the file is made, so a run can leave a file behind and still report failure.
        if (answer)
            answer(done);
        return done;
    }

    std::vector<Call> calls;
    QString target;              // what a target query prints
    QString shortcut;            // whose presence each write run notes
    std::vector<bool> old_was_there;
    // False gives a run that ends with 0 and leaves no file.
    bool make_file = true;
    std::function<void(pw::PowerShellRun &)> answer;
};

// The path expected with neither `SystemRoot` nor `windir` set. SetUp clears both, so the result
// does not depend on the machine.
const QString POWERSHELL = QStringLiteral("C:\\Windows\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");

class StartupCalls : public ::testing::Test {
protected:
    void SetUp() override
    {
        winsys_standin::reset();
        qunsetenv("SystemRoot");
        qunsetenv("windir");
        // Folders with a space, an apostrophe, a typographic quote, "%1" and
        // letters outside ASCII.
        const QString base = dir.filePath(QString::fromUtf16(u"Users/O'Brien \u2019s %1 \u00e9t\u00e9"));
        // In order: the Startup folder, the shortcut in it, and the marker that records which
        // program file the shortcut was written for.
        files = {base + QStringLiteral("/Start Menu/Programs/Startup"),
                 base + QStringLiteral("/Start Menu/Programs/Startup/ORVO.lnk"),
                 base + QStringLiteral("/ORVO Data/startup_target.txt")};
        // The script saves here, beside the marker, and the file is then moved into the Startup
        // folder. A failed run therefore leaves nothing half made where Windows would start it.
        fresh = base + QStringLiteral("/ORVO Data/ORVO-startup-new.lnk");
        powershell.shortcut = files.shortcut;
    }

    // Quotes with the program's own `_ps_quote`, so a match proves the shape of the script but not
    // the quoting. The first test checks that separately against text written out by hand.
    QString expected_script(const QString &exe, const QString &folder) const
    {
        return QStringLiteral("$s=(New-Object -ComObject WScript.Shell).CreateShortcut(") + pw::_ps_quote(fresh) +
               QStringLiteral(");$s.TargetPath=") + pw::_ps_quote(exe) + QStringLiteral(";$s.WorkingDirectory=") +
               pw::_ps_quote(folder) + QStringLiteral(";$s.IconLocation=") + pw::_ps_quote(exe) +
               QStringLiteral(";$s.Save()");
    }

    QTemporaryDir dir;
    pw::StartupFiles files;
    QString fresh;
    FakePowerShell powershell;
};

// Holds an apostrophe, a pair of typographic quotes, accented letters and `%1`, each of which must
// reach the script and the marker unharmed.
const QString EXE = QString::fromUtf16(u"C:\\Program Files\\ORVO d'\u00e9t\u00e9 \u2018x\u2019 %1\\ORVO.exe");

}  // namespace

TEST_F(StartupCalls, OneScriptForPowerShellByItsFullPath)
{
    const SystemChangeResult result = pw::write_startup_shortcut(EXE, powershell, files);
    EXPECT_EQ(result, (SystemChangeResult{true, {}}));
    // An assertion that ends the test, because the next line takes the first element.
    ASSERT_EQ(powershell.calls.size(), 1u);
    const FakePowerShell::Call &call = powershell.calls[0];
    EXPECT_EQ(call.program, POWERSHELL);
    EXPECT_EQ(call.timeout_s, 60);
    ASSERT_EQ(call.arguments.size(), 4);
    EXPECT_EQ(call.arguments.mid(0, 3), QStringList({"-NoProfile", "-NonInteractive", "-Command"}));
    const QString folder = QString::fromUtf16(u"C:\\Program Files\\ORVO d'\u00e9t\u00e9 \u2018x\u2019 %1");
    EXPECT_EQ(call.arguments[3], expected_script(EXE, folder));
    // Every quote inside a literal doubled, nothing else changed.
    EXPECT_TRUE(call.arguments[3].contains(
        QString::fromUtf16(u";$s.TargetPath='C:\\Program Files\\ORVO d''\u00e9t\u00e9 \u2018\u2018x\u2019\u2019 %1\\ORVO.exe';")));
    // The folder's typographic quote is doubled with itself and not with a plain apostrophe; a
    // mixed pair would not read back as one character.
    EXPECT_TRUE(call.arguments[3].contains(QString::fromUtf16(u"Users/O''Brien \u2019\u2019s %1 ")));

    // The new shortcut is in its place, holding what the script named.
    EXPECT_EQ(read(files.shortcut), "target=" + EXE.toUtf8());
    // Moved and not copied, so the temporary name is free again.
    EXPECT_FALSE(QFileInfo::exists(fresh));
    // The marker: the comparison form, UTF-8, no line end.
    EXPECT_EQ(read(files.marker),
              QString::fromUtf16(u"c:\\program files\\orvo d'\u00e9t\u00e9 \u2018x\u2019 %1\\orvo.exe").toUtf8());

    // A program file at a drive's root works in its root folder.
    EXPECT_TRUE(pw::write_startup_shortcut(QStringLiteral("D:\\ORVO.exe"), powershell, files).ok);
    // The folder keeps its backslash. On Windows "D:" alone means the current folder on that
    // drive, not its root.
    EXPECT_EQ(powershell.calls.back().arguments[3], expected_script(QStringLiteral("D:\\ORVO.exe"), "D:\\"));
}

TEST_F(StartupCalls, TheOldShortcutGoesOnlyOnceTheNewOneIsThere)
{
    ASSERT_TRUE(write(files.shortcut, "old"));
    EXPECT_TRUE(pw::write_startup_shortcut(EXE, powershell, files).ok);
    // One write run, and the old shortcut was still there during it, so a failure at that point
    // would have cost nothing.
    EXPECT_EQ(powershell.old_was_there, std::vector<bool>{true});
    EXPECT_EQ(read(files.shortcut), "target=" + EXE.toUtf8());
    // The last step is a single replacing move, which needs no separate deletion of the old file
    // first.
    EXPECT_EQ(calls().asked.back(), L"move_replacing(" + fresh.toStdWString() + L", " + files.shortcut.toStdWString() + L")");
}

TEST_F(StartupCalls, AFailedWriteKeepsTheShortcutThatWasThere)
{
    // Tells trimming before cutting from the reverse. Trimmed first, the 500 characters kept are
    // all "e"; cut first, two of them would be the leading spaces and just 498 would be left.
    const QString err600 = QStringLiteral("  ") + QString(600, u'e') + QStringLiteral("\r\n");
    const struct {
        const char *what;
        std::function<void(FakePowerShell &)> set;
        // The whole message. An error from the runner is given as it stands, without an exit code;
        // otherwise the code and the trimmed error output follow. The code 3221225477 is above
        // 2147483647, so it must not pass through a signed 32-bit number on its way into the text.
        QString details;
    } cases[] = {
        {"time-out",
         [](FakePowerShell &ps) {
             ps.answer = [](pw::PowerShellRun &run) { run.error = QStringLiteral("it did not finish within 60 seconds and was ended"); };
         },
         "PowerShell could not run: it did not finish within 60 seconds and was ended"},
        {"exit code",
         [](FakePowerShell &ps) {
             ps.answer = [](pw::PowerShellRun &run) {
                 run.exit_code = 1;
                 run.err = QStringLiteral(" \r\nNew-Object : access denied\r\n");
             };
         },
         "PowerShell exit code 1: New-Object : access denied"},
        {"no file", [](FakePowerShell &ps) { ps.make_file = false; }, "PowerShell exit code 0: "},
        {"a file, but not 0",
         [](FakePowerShell &ps) { ps.answer = [](pw::PowerShellRun &run) { run.exit_code = 3221225477; }; },
         "PowerShell exit code 3221225477: "},
        {"long error output",
         [&](FakePowerShell &ps) {
             // Captures `err600` by reference, which holds because that string lives until the
             // test ends and each runner lasts for one turn of the loop.
             ps.answer = [&](pw::PowerShellRun &run) {
                 run.exit_code = 2;
                 run.err = err600;
             };
         },
         "PowerShell exit code 2: " + QString(500, u'e')},
    };
    for (const auto &c : cases) {
        // A new runner for each case, so that the last case's `answer` or `make_file` does not
        // carry over.
        FakePowerShell ps;
        c.set(ps);
        ASSERT_TRUE(write(files.shortcut, "old"));
        EXPECT_EQ(pw::write_startup_shortcut(EXE, ps, files), (SystemChangeResult{false, c.details})) << c.what;
        EXPECT_EQ(read(files.shortcut), "old") << c.what;
        EXPECT_FALSE(QFileInfo::exists(fresh)) << c.what;
        // A marker written after a failed run would name the new program file beside an old
        // shortcut, and the repair, which asks nothing when the marker matches, would then leave
        // that shortcut alone.
        EXPECT_FALSE(QFileInfo::exists(files.marker)) << c.what;
    }

    // The new one cannot take the old one's place.
    calls().move_error = L"The process cannot access the file because it is being used by another process.";
    // The fixture's own runner succeeds here, so the script's part is done and the failure comes
    // from the move alone.
    EXPECT_EQ(pw::write_startup_shortcut(EXE, powershell, files),
              (SystemChangeResult{false, "Could not put the new shortcut in place: The process cannot access the file "
                                         "because it is being used by another process."}));
    EXPECT_EQ(read(files.shortcut), "old");
    // The finished new shortcut is cleaned up too when it cannot be moved.
    EXPECT_FALSE(QFileInfo::exists(fresh));
}

TEST_F(StartupCalls, NoStartupFolderNoPowerShell)
{
    // A plain file used as the parent folder: nothing can be created beneath it, whatever the
    // user's rights.
    const QString blocker = dir.filePath(QStringLiteral("file"));
    ASSERT_TRUE(write(blocker, "x"));
    files.dir = blocker + QStringLiteral("/Startup");
    files.shortcut = files.dir + QStringLiteral("/ORVO.lnk");
    const SystemChangeResult result = pw::write_startup_shortcut(EXE, powershell, files);
    EXPECT_FALSE(result.ok);
    // Checks the beginning alone, so the rest of the message is left open.
    EXPECT_TRUE(result.message.startsWith(QStringLiteral("PowerShell could not run: could not create the folder ")))
        << result.message.toStdString();
    // The folder is seen to before PowerShell is started, so no run is spent on a shortcut that
    // has nowhere to go.
    EXPECT_TRUE(powershell.calls.empty());
}

TEST_F(StartupCalls, AMarkerThatCannotBeWrittenIsOnlyLogged)
{
    ASSERT_TRUE(QDir().mkpath(files.marker));  // a folder where the file goes
    LogCapture log;
    // Still a success, since the shortcut itself is in place. Going without a marker costs the
    // repair a query to PowerShell, not the shortcut.
    EXPECT_EQ(pw::write_startup_shortcut(EXE, powershell, files), (SystemChangeResult{true, {}}));
    EXPECT_TRUE(QFileInfo::exists(files.shortcut));
    EXPECT_TRUE(log.text().contains(QStringLiteral("WARNING Could not write ") + files.marker)) << log.text().toStdString();
}

TEST_F(StartupCalls, TheSystemRunnerStartsPowerShellWithoutAWindow)
{
    calls().process.exit_code = 3;
    calls().process.out = "C:\\ORVO\\ORVO.exe\r\n";
    calls().process.err = "warning";
    // The script contains a space and quotes and must arrive as one argument, as the record below
    // shows.
    const pw::PowerShellRun run = pw::_run_powershell(QStringLiteral("$x='a b'"));
    EXPECT_FALSE(run.error.has_value());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.out, "C:\\ORVO\\ORVO.exe\r\n");
    EXPECT_EQ(run.err, "warning");
    const std::wstring ps = POWERSHELL.toStdWString();
    // The program's path appears twice, as the file to start and as the first item of its argument
    // list. The default limit of 60 seconds is passed on as 60000 milliseconds.
    EXPECT_EQ(calls().asked, std::vector<std::wstring>{L"run_captured(" + ps + L" | " + ps +
                                                        L" | -NoProfile | -NonInteractive | -Command | $x='a b', "
                                                        L"60000, no window)"});
    calls().process.error = L"The system cannot find the file specified.";
    // When the process cannot be started, the system's words come back in `error` unchanged.
    EXPECT_EQ(pw::_run_powershell(QStringLiteral("x"), 5).error, QStringLiteral("The system cannot find the file specified."));
}

TEST_F(StartupCalls, RepairAsksPowerShellOnlyWhenTheMarkerNamesAnotherFile)
{
    const QString running = QStringLiteral("C:\\Apps\\ORVO\\ORVO.exe");
    ASSERT_TRUE(write(files.shortcut, "old"));
    // The query names the shortcut in the Startup folder, where a write names the temporary file.
    const QString query = QStringLiteral("(New-Object -ComObject WScript.Shell).CreateShortcut(") +
                          pw::_ps_quote(files.shortcut) + QStringLiteral(").TargetPath");
    const struct {
        const char *what;
        // Compared as text once outer white space is gone, and it must be in lower case already.
        // The marker with capitals names the right file but does not match, so it costs one query,
        // and it is left as it was.
        std::optional<QByteArray> marker;
        // Compared as a path: letter case does not count, `Old\..` cancels out, and `.` and the
        // doubled separator drop away, which leaves `C:\Apps\ORVO\ORVO.exe`. An empty answer from
        // a successful query counts as another file and leads to a rewrite.
        QString target;  // what the query prints
        int runs;        // PowerShell runs: 0, 1 (query) or 2 (query and rewrite)
    } cases[] = {
        {"marker for this file", "c:\\apps\\orvo\\orvo.exe", "", 0},
        {"marker with white space around it", "\r\n c:\\apps\\orvo\\orvo.exe \n", "", 0},
        {"marker for a moved folder", "c:\\old\\orvo\\orvo.exe", "C:\\Old\\ORVO\\ORVO.exe", 2},
        {"marker not in comparison form", "C:\\Apps\\ORVO\\ORVO.exe", "C:\\Apps\\ORVO\\ORVO.exe", 1},
        {"no marker, shortcut already right", std::nullopt, "C:\\Apps\\ORVO\\ORVO.exe", 1},
        {"target differs in letter case only", std::nullopt, "c:\\APPS\\orvo\\ORVO.EXE", 1},
        {"target with dots and double separators", std::nullopt, "C:\\Apps\\Old\\..\\ORVO\\.\\\\ORVO.exe", 1},
        {"query prints nothing", std::nullopt, "", 2},
    };
    for (const auto &c : cases) {
        // Cleared first, so that a case without a marker does not find the one an earlier case
        // left.
        QFile::remove(files.marker);
        if (c.marker) {
            ASSERT_TRUE(write(files.marker, *c.marker));
        }
        FakePowerShell ps;
        ps.target = c.target;
        pw::repair_startup_shortcut(running, ps, files);
        // Ends the test on a mismatch, because the lines below index into the calls.
        ASSERT_EQ(int(ps.calls.size()), c.runs) << c.what;
        if (c.runs >= 1) {
            EXPECT_EQ(ps.calls[0].arguments.value(3), query) << c.what;
        }
        if (c.runs == 2) {
            EXPECT_EQ(read(files.shortcut), "target=" + running.toUtf8()) << c.what;
            EXPECT_EQ(read(files.marker), "c:\\apps\\orvo\\orvo.exe") << c.what;
            // The rewrite replaced the shortcut, so the old contents go back for the next case.
            ASSERT_TRUE(write(files.shortcut, "old"));
        } else {
            EXPECT_EQ(read(files.shortcut), "old") << c.what;
            // The marker keeps whatever it held; none is made.
            EXPECT_EQ(QFileInfo::exists(files.marker), c.marker.has_value()) << c.what;
        }
    }
}

TEST_F(StartupCalls, RepairKeepsTheShortcutWhenItCannotTell)
{
    ASSERT_TRUE(write(files.shortcut, "old"));
    const QString running = QStringLiteral("C:\\Apps\\ORVO\\ORVO.exe");
    LogCapture log;

    // A marker that is not UTF-8.
    ASSERT_TRUE(write(files.marker, "c:\\apps\\\xff\xfe"));
    pw::repair_startup_shortcut(running, powershell, files);
    // An unreadable marker is not treated as a missing one: the check stops there, without a
    // query.
    EXPECT_TRUE(powershell.calls.empty());
    EXPECT_EQ(log.text().count(QStringLiteral("ERROR Startup shortcut check failed")), 1);
    // Out of the way, so that the next calls get as far as the query.
    QFile::remove(files.marker);

    // The query fails: the shortcut there may well work, so it stays.
    powershell.answer = [](pw::PowerShellRun &run) {
        run.exit_code = 1;
        run.err = QStringLiteral("Exception calling CreateShortcut\r\n");
    };
    pw::repair_startup_shortcut(running, powershell, files);
    // The query alone was run. A failed query is not taken for a different target, so no rewrite
    // follows it.
    EXPECT_EQ(powershell.calls.size(), 1u);
    EXPECT_EQ(read(files.shortcut), "old");
    EXPECT_TRUE(log.text().contains(QStringLiteral(
        "WARNING Could not read the startup shortcut's target: PowerShell exit code 1: Exception calling CreateShortcut")));

    // PowerShell does not end in time.
    powershell.answer = [](pw::PowerShellRun &run) { run.error = QStringLiteral("it did not finish within 60 seconds"); };
    pw::repair_startup_shortcut(running, powershell, files);
    // The second such record; the first came from the marker above. A runner error ends the check
    // as an error, while a non-zero exit code from the query gives a warning.
    EXPECT_EQ(log.text().count(QStringLiteral("ERROR Startup shortcut check failed")), 2);
    EXPECT_EQ(read(files.shortcut), "old");

    // The rewrite fails.
    int run = 0;
    // Another program file, so the query's answer calls for a rewrite.
    powershell.target = QStringLiteral("C:\\Old\\ORVO.exe");
    powershell.answer = [&run](pw::PowerShellRun &done) {
        // Run 1 is the query and passes unchanged; run 2 is the write and fails.
        if (++run == 2) {
            done.exit_code = 1;
            done.err = QStringLiteral("denied");
        }
    };
    pw::repair_startup_shortcut(running, powershell, files);
    EXPECT_TRUE(log.text().contains(
        QStringLiteral("WARNING Could not repair the startup shortcut: PowerShell exit code 1: denied")));
    EXPECT_EQ(read(files.shortcut), "old");
}

TEST_F(StartupCalls, RemovingDeletesTheShortcutAndKeepsTheMarker)
{
    // No value means no error: a shortcut that is already gone counts as removed.
    EXPECT_EQ(pw::remove_startup_shortcut(files), std::nullopt);  // nothing there
    ASSERT_TRUE(pw::write_startup_shortcut(EXE, powershell, files).ok);
    EXPECT_EQ(pw::remove_startup_shortcut(files), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(files.shortcut));
    EXPECT_TRUE(QFileInfo::exists(files.marker));
    // One that cannot be deleted: the system's words come back.
    ASSERT_TRUE(write(files.shortcut + QStringLiteral("/inside"), "x"));
    // The file written inside turned the shortcut's path into a folder with contents, which cannot
    // be deleted as a file.
    const std::optional<QString> error = pw::remove_startup_shortcut(files);
    ASSERT_TRUE(error.has_value());
    // The wording depends on the system the test runs on, so it is enough that there is some.
    EXPECT_FALSE(error->isEmpty());
}

TEST_F(StartupCalls, TheOlderVersionsRunValueAlone)
{
    const std::wstring run = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The value to be removed, beside another program's under the same key.
    calls().registry[run][L"OrvoMediaPlayer"] = {1, L"\"C:\\Old\\ORVO.exe\""};
    calls().registry[run][L"Other"] = {1, L"other.exe"};
    LogCapture log;
    pw::remove_legacy_run_value();
    // One request, for the value by name. Deleting the key would take the other program's entry
    // with it.
    EXPECT_EQ(calls().asked, std::vector<std::wstring>{L"delete_value(" + run + L", OrvoMediaPlayer)"});
    EXPECT_EQ(calls().registry[run].size(), 1u);
    EXPECT_TRUE(calls().registry[run].count(L"Other"));
    // No Run key at all: a debug record only.
    calls().registry.clear();
    pw::remove_legacy_run_value();
    // Covers both calls: the removal that worked and the one that found no key leave nothing in
    // the log file.
    EXPECT_TRUE(log.text().isEmpty());
    // Looking for the value must not create the key either.
    EXPECT_TRUE(calls().registry.empty());
}
