// The desktop entry and the default player: the Exec quoting as a table,
// every entry a test writes checked by desktop-file-validate, the entry
// launched by GLib's own launcher with awkward program paths, and xdg-mime
// answering our id in a temporary data home.
#include "platform/platform_linux.h"

#include "core/logsetup.h"
#include "support/linux_desktop.h"
#include "support/testsupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace platform_linux;
using testsupport::run_program;

namespace {

// An unreadable or missing file gives an empty string, the same as an empty file. The launch test
// relies on this: it polls the output file before the launched script has created it, and sees
// zero lines rather than a failure.
QString read_text(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Returns void because ASSERT_TRUE needs that. A failed assertion leaves only this helper, with
// the failure recorded, and the calling test carries on.
void write_file(const QString &path, const QByteArray &bytes, QFileDevice::Permissions permissions = {})
{
    // QFile creates a file but no folders, so the parents come first. This lets tests name paths
    // such as "good/ORVO" in an empty directory.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
    file.close();
    // The default empty set leaves the mode the file got at creation. A test that needs a runnable
    // or a plainly unrunnable file has to pass its permissions.
    if (permissions)
        file.setPermissions(permissions);
}

// A string value of the entry as a reader takes it: the text after "Key="
// with the escapes \s, \n, \t, \r and \\ undone; no value for a missing key
// or any other escape.
std::optional<QString> entry_value(const QString &entry_text, const QString &key)
{
    // The first line with the key wins, and group headers are not looked at. That is enough for
    // the entries here, which have one group.
    for (const QString &line : entry_text.split(u'\n')) {
        // The "=" is part of the match, so a longer key that begins with the same letters is not
        // taken for this one.
        if (!line.startsWith(key + u'='))
            continue;
        const QString raw = line.mid(key.size() + 1);
        QString value;
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) != u'\\') {
                value += raw.at(i);
                continue;
            }
            // The step moves from the backslash to the character it escapes, so a pair is consumed
            // together. The text a\\b is read as a, one backslash, b, and the second backslash
            // cannot start an escape of its own. A lone backslash at the end has nothing to escape
            // and makes the value invalid.
            if (++i == raw.size())
                return std::nullopt;
            const QChar c = raw.at(i);
            if (c == u's')
                value += u' ';
            else if (c == u'n')
                value += u'\n';
            else if (c == u't')
                value += u'\t';
            else if (c == u'r')
                value += u'\r';
            else if (c == u'\\')
                value += u'\\';
            else
                return std::nullopt;
        }
        return value;
    }
    return std::nullopt;
}

// A temporary home whose data home and config home are its own, for the
// program and for the commands it runs.
class DesktopTest : public ::testing::Test {
protected:
    // Prepares the environment as data only: the process's own variables are not changed here. The
    // functions under test get it through "in", and a command started by a test sees it only if
    // the test passes it on or exports it. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        home = QDir(_root.path()).filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home);
        env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        // Points the system-wide lookup into the temporary home too, so entries and defaults
        // installed on the machine cannot answer in place of the one under test.
        env.insert(QStringLiteral("XDG_DATA_DIRS"), home + QStringLiteral("/system-data"));
        // These two variables name the running desktop, and xdg-mime consults them to choose a
        // desktop's own tools and files. Without them the result depends less on where the tests
        // run.
        env.remove(QStringLiteral("XDG_CURRENT_DESKTOP"));
        env.remove(QStringLiteral("DESKTOP_SESSION"));
        // A copy: tests that later change in.environ leave env as it was.
        in.environ = env;
        in.home = home;
        // Only the path is set. The folder is not created, so tests can check that an install
        // makes it or that a refused one does not.
        apps = home + QStringLiteral("/data/applications");
        entry = apps + QStringLiteral("/vantrel-orvo.desktop");
    }

    // A run function that records the commands and answers as told.
    RunFn recorder(bool update_ok = true, bool mime_ok = true)
    {
        // The answer depends on the first word alone: xdg-mime gets mime_ok and any other program
        // gets update_ok. Nothing is started. The lambda holds the fixture's pointer, so it must
        // not outlive the test.
        return [this, update_ok, mime_ok](const QStringList &cmd) {
            commands << cmd;
            return cmd.first() == u"xdg-mime" ? mime_ok : update_ok;
        };
    }

    // GoogleTest builds a new fixture for each test, so each gets its own tree, and it is deleted
    // when the fixture goes.
    QTemporaryDir _root;
    QString home;
    QProcessEnvironment env;
    // Handed to the functions under test. With in.run left unset the real commands run, which the
    // xdg-mime test depends on; the tests about order and failures put a recorder there.
    Inputs in;
    QString apps;
    QString entry;
    // Filled in call order by the recorder. Tests with several phases clear it between them, so a
    // count refers to the latest phase.
    QList<QStringList> commands;
};

}  // namespace

// Checks the two layers separately. _desktop_quote applies only the Exec quoting; _exec_argument
// gives the form stored in the file, with backslashes doubled again and each "%" written as "%%".
TEST(DesktopEntryRules, ExecQuoting)
{
    // Following one character through the columns: the single backslash in /opt/a\b/ORVO becomes
    // two by quoting and four in the file, and a "$" gets one backslash and then two. A "%" does
    // not call for quotes: /opt/100%/ORVO stays bare and only its file form changes, while
    // "/opt/%f x/ORVO" is quoted for its space. An empty argument stays empty and does not become
    // a pair of quotes.
    const struct {
        QString arg;
        QString quoted;  // the quoting rule
        QString in_file; // as the entry file holds it
    } cases[] = {
        {QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/orvo/ORVO")},
        {QString(), QString(), QString()},
        {QStringLiteral("/opt/my apps/ORVO"), QStringLiteral("\"/opt/my apps/ORVO\""),
         QStringLiteral("\"/opt/my apps/ORVO\"")},
        {QStringLiteral("/opt/$HOME/ORVO"), QStringLiteral("\"/opt/\\$HOME/ORVO\""),
         QStringLiteral("\"/opt/\\\\$HOME/ORVO\"")},
        {QStringLiteral("/opt/`x`/ORVO"), QStringLiteral("\"/opt/\\`x\\`/ORVO\""),
         QStringLiteral("\"/opt/\\\\`x\\\\`/ORVO\"")},
        {QStringLiteral("/opt/say \"hi\"/ORVO"), QStringLiteral("\"/opt/say \\\"hi\\\"/ORVO\""),
         QStringLiteral("\"/opt/say \\\\\"hi\\\\\"/ORVO\"")},
        {QStringLiteral("/opt/a\\b/ORVO"), QStringLiteral("\"/opt/a\\\\b/ORVO\""),
         QStringLiteral("\"/opt/a\\\\\\\\b/ORVO\"")},
        {QStringLiteral("/opt/it's (new)/ORVO"), QStringLiteral("\"/opt/it's (new)/ORVO\""),
         QStringLiteral("\"/opt/it's (new)/ORVO\"")},
        {QStringLiteral("/opt/100%/ORVO"), QStringLiteral("/opt/100%/ORVO"), QStringLiteral("/opt/100%%/ORVO")},
        {QStringLiteral("/opt/%f x/ORVO"), QStringLiteral("\"/opt/%f x/ORVO\""),
         QStringLiteral("\"/opt/%%f x/ORVO\"")},
        {QStringLiteral("/opt/~u;a|b&c<d>e*f?g#h/ORVO"), QStringLiteral("\"/opt/~u;a|b&c<d>e*f?g#h/ORVO\""),
         QStringLiteral("\"/opt/~u;a|b&c<d>e*f?g#h/ORVO\"")},
        {QStringLiteral("/opt/Müsik/ORVO"), QStringLiteral("/opt/Müsik/ORVO"), QStringLiteral("/opt/Müsik/ORVO")},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(_desktop_quote(c.arg), c.quoted) << c.arg.toStdString();
        EXPECT_EQ(_exec_argument(c.arg), c.in_file) << c.arg.toStdString();
    }
    // Values such as Icon take the string escape without the Exec quoting, so the space inside
    // stays bare and only the backslash is doubled.
    EXPECT_EQ(_escape_value(QStringLiteral("/a b\\c/icon.png")), QStringLiteral("/a b\\\\c/icon.png"));
    // Readers ignore blanks after the "=", so a space at the start has to be written as \s or it
    // would be lost.
    EXPECT_EQ(_escape_value(QStringLiteral(" lead")), QStringLiteral("\\slead"));
}

TEST(DesktopEntryRules, EveryReservedCharacterAloneMakesTheArgumentQuoted)
{
    // The characters the desktop-entry format reserves in an Exec argument,
    // each the only one in the path. Inside the quotes ", `, $ and \ take a
    // backslash; the file's string escape then doubles every backslash.
    const struct {
        // Most rows use raw literals so that the backslashes can be counted as they stand. The tab
        // and newline rows use ordinary literals because they need the real characters. Those two
        // are quoted at this level but not turned into \t or \n; install_desktop_entry refuses
        // such paths before they reach a file.
        char16_t reserved;
        const char16_t *quoted;
        const char16_t *in_file;
    } cases[] = {
        {u' ', uR"("/opt/a b/ORVO")", uR"("/opt/a b/ORVO")"},
        {u'\t', u"\"/opt/a\tb/ORVO\"", u"\"/opt/a\tb/ORVO\""},
        {u'\n', u"\"/opt/a\nb/ORVO\"", u"\"/opt/a\nb/ORVO\""},
        {u'"', uR"("/opt/a\"b/ORVO")", uR"("/opt/a\\"b/ORVO")"},
        {u'\'', uR"("/opt/a'b/ORVO")", uR"("/opt/a'b/ORVO")"},
        {u'\\', uR"("/opt/a\\b/ORVO")", uR"("/opt/a\\\\b/ORVO")"},
        {u'>', uR"("/opt/a>b/ORVO")", uR"("/opt/a>b/ORVO")"},
        {u'<', uR"("/opt/a<b/ORVO")", uR"("/opt/a<b/ORVO")"},
        {u'~', uR"("/opt/a~b/ORVO")", uR"("/opt/a~b/ORVO")"},
        {u'|', uR"("/opt/a|b/ORVO")", uR"("/opt/a|b/ORVO")"},
        {u'&', uR"("/opt/a&b/ORVO")", uR"("/opt/a&b/ORVO")"},
        {u';', uR"("/opt/a;b/ORVO")", uR"("/opt/a;b/ORVO")"},
        {u'$', uR"("/opt/a\$b/ORVO")", uR"("/opt/a\\$b/ORVO")"},
        {u'*', uR"("/opt/a*b/ORVO")", uR"("/opt/a*b/ORVO")"},
        {u'?', uR"("/opt/a?b/ORVO")", uR"("/opt/a?b/ORVO")"},
        {u'#', uR"("/opt/a#b/ORVO")", uR"("/opt/a#b/ORVO")"},
        {u'(', uR"("/opt/a(b/ORVO")", uR"("/opt/a(b/ORVO")"},
        {u')', uR"("/opt/a)b/ORVO")", uR"("/opt/a)b/ORVO")"},
        {u'`', uR"("/opt/a\`b/ORVO")", uR"("/opt/a\\`b/ORVO")"},
    };
    for (const auto &c : cases) {
        // The rest of the path needs no quoting, so quotes in the result can come only from the
        // character placed between "a" and "b".
        const QString arg = QStringLiteral("/opt/a") + QChar(c.reserved) + QStringLiteral("b/ORVO");
        EXPECT_EQ(_desktop_quote(arg), QString::fromUtf16(c.quoted)) << arg.toStdString();
        EXPECT_EQ(_exec_argument(arg), QString::fromUtf16(c.in_file)) << arg.toStdString();
    }
}

// Pins the generated text byte for byte, so a change to a key, its order or the type list shows up
// here.
TEST(DesktopEntryRules, EntryText)
{
    EXPECT_EQ(MIME_TYPES.size(), 60u);
    const QStringList types = mime_types();
    // A set drops duplicates, so 60 here together with 60 above means that no type is listed
    // twice.
    EXPECT_EQ(QSet<QString>(types.begin(), types.end()).size(), 60);
    // join puts separators between items only, hence the extra semicolon that ends the list.
    const QString mime_line = QStringLiteral("MimeType=") + mime_types().join(u';') + u';';
    EXPECT_TRUE(mime_line.startsWith(QLatin1String("MimeType=audio/mpeg;audio/mp3;audio/flac;")));
    EXPECT_TRUE(
        mime_line.endsWith(QLatin1String(";audio/AMR;audio/AMR-WB;audio/basic;audio/x-dff;audio/x-dsf;"
                                         "audio/x-m4b;audio/x-m4r;audio/mp2;audio/x-musepack;"
                                         "audio/vnd.rn-realaudio;audio/x-tta;audio/webm;audio/x-mp3;audio/x-mpeg;")));
    // %F is the field code for a list of files, which lets one start of the program take several.
    // Without an icon argument there is no Icon line at all, not an empty one.
    EXPECT_EQ(desktop_entry_text(QStringLiteral("/opt/orvo/ORVO")),
              QStringLiteral("[Desktop Entry]\n"
                             "Type=Application\n"
                             "Version=1.5\n"
                             "Name=ORVO\n"
                             "GenericName=Media Player\n"
                             "Comment=Orvo Media Player: simple offline player for huge playlists\n"
                             "Exec=/opt/orvo/ORVO %F\n"
                             "Terminal=false\n"
                             "Categories=AudioVideo;Audio;Video;Player;\n")
                  + mime_line + QStringLiteral("\nStartupWMClass=ORVO\n"));
    // The icon path has a space and still gets no quotes, because Icon is a plain string value and
    // not a command line.
    const QStringList lines =
        desktop_entry_text(QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/my orvo/icon.png")).split(u'\n');
    // Splitting text that ends in a newline leaves an empty last item: twelve lines give thirteen.
    // Without the final newline there would be twelve items, and the assertion stops the test
    // before it indexes past them.
    ASSERT_EQ(lines.size(), 13);  // twelve lines, each ended
    EXPECT_EQ(lines.at(11), QStringLiteral("Icon=/opt/my orvo/icon.png"));
    EXPECT_EQ(lines.at(12), QString());
}

// Registration needs a Linux platform name and a path to an executable regular file named exactly
// ORVO. Each refused case breaks one of these conditions, so a failure points at the rule
// concerned.
TEST(DesktopEntryRules, WhoMayRegister)
{
    QTemporaryDir dir;
    const auto executable = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    write_file(dir.filePath("good/ORVO"), "#!/bin/sh\n", executable);
    write_file(dir.filePath("ext/ORVO.exe"), "#!/bin/sh\n", executable);
    write_file(dir.filePath("lower/orvo"), "#!/bin/sh\n", executable);
    write_file(dir.filePath("plain/ORVO"), "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Folders normally carry the execute bit, so a check of that bit alone would accept this one.
    QDir().mkpath(dir.filePath("folder/ORVO"));
    QDir().mkpath(dir.filePath("link"));
    // The link has the right name and leads to the good program, so it has to be accepted as that
    // program would be.
    QFile::link(dir.filePath("good/ORVO"), dir.filePath("link/ORVO"));
    const QString linux = QStringLiteral("linux");
    EXPECT_TRUE(can_register(dir.filePath("good/ORVO"), linux));
    EXPECT_TRUE(can_register(dir.filePath("link/ORVO"), QStringLiteral("linux2")));
    EXPECT_TRUE(can_register(dir.filePath("good/ORVO")));
    EXPECT_FALSE(can_register(dir.filePath("good/ORVO"), QStringLiteral("win32")));
    EXPECT_FALSE(can_register(dir.filePath("ext/ORVO.exe"), linux));
    EXPECT_FALSE(can_register(dir.filePath("lower/orvo"), linux));
    EXPECT_FALSE(can_register(dir.filePath("plain/ORVO"), linux));  // even root may not run it
    EXPECT_FALSE(can_register(dir.filePath("folder/ORVO"), linux));
    EXPECT_FALSE(can_register(dir.filePath("missing/ORVO"), linux));
    // An empty path and no path at all are separate inputs, and both must give a plain no.
    EXPECT_FALSE(can_register(QString(), linux));
    EXPECT_FALSE(can_register(std::nullopt, linux));
}

// _run reduces every outcome to one bool: true for exit code 0, false for another code, a program
// that cannot be started, an empty command or a timeout.
TEST(DesktopEntryRules, RunningACommand)
{
    EXPECT_TRUE(_run({QStringLiteral("true")}));
    EXPECT_FALSE(_run({QStringLiteral("false")}));
    EXPECT_FALSE(_run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("echo out; echo err >&2; exit 3")}));
    EXPECT_FALSE(_run({QStringLiteral("orvo-no-such-program")}));
    EXPECT_FALSE(_run({}));
    QElapsedTimer clock;
    clock.start();
    // The limit is in milliseconds: 0.3 seconds against a sleep of 30.
    EXPECT_FALSE(_run({QStringLiteral("sleep"), QStringLiteral("30")}, 300));
    // The bound leaves room for a slow machine but is below the 30 seconds of the sleep, so it
    // fails if _run waits for the child to finish by itself.
    EXPECT_LT(clock.elapsed(), 20000);
    // Arguments reach the program as they are: no shell in between.
    QTemporaryDir dir;
    // A shell would split this name at the space and the semicolon, and would act on the $(x) and
    // the quotes. The file appears under exactly this name only if the argument was passed on
    // untouched.
    const QString odd = dir.filePath(QStringLiteral("a b;$(x)'\"%f"));
    EXPECT_TRUE(_run({QStringLiteral("touch"), odd}));
    EXPECT_TRUE(QFileInfo::exists(odd));
}

TEST_F(DesktopTest, ApplicationsFolderFollowsTheDataHome)
{
    EXPECT_EQ(applications_dir(in), apps);
    // An empty value and a relative one. The XDG base directory rules tell programs to ignore
    // both, so the folder falls back to .local/share under the home.
    for (const QString &ignored : {QString(), QStringLiteral("data")}) {
        // Works on a copy so that each round starts from the fixture's settings.
        Inputs other = in;
        other.environ->insert(QStringLiteral("XDG_DATA_HOME"), ignored);
        EXPECT_EQ(applications_dir(other), home + QStringLiteral("/.local/share/applications"));
    }
}

// Follows one install from no entry to a complete one, with a recorder in place of the real
// commands.
TEST_F(DesktopTest, InstallWritesAValidEntryAndRefreshesTheCache)
{
    in.run = recorder();
    EXPECT_FALSE(desktop_entry_installed(in));
    const SystemChangeResult first = install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"),
                                                           QStringLiteral("/opt/orvo/icon.png"), false, in);
    EXPECT_EQ(first, (SystemChangeResult{true, {}}));
    EXPECT_TRUE(desktop_entry_installed(in));
    const QString text = read_text(entry);
    EXPECT_EQ(text, desktop_entry_text(QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/orvo/icon.png")));
    EXPECT_EQ(testsupport::desktop_entry_problems(entry), QStringList());
    // The text goes to a temporary name beside the entry first; after a successful install that
    // name must be gone.
    EXPECT_FALSE(QFileInfo::exists(apps + QStringLiteral("/vantrel-orvo.tmp")));
    ASSERT_EQ(commands.size(), 1);  // no xdg-mime without make_default
    EXPECT_EQ(commands.first(), (QStringList{QStringLiteral("update-desktop-database"), apps}));

    // Installing again gives the same file.
    EXPECT_TRUE(
        install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/orvo/icon.png"), false, in).ok);
    // The entry is replaced and not appended to, so a second install leaves the bytes the same.
    EXPECT_EQ(read_text(entry), text);
}

// A round trip through a real reader: install the entry, have gio launch it with a song, and
// compare the arguments the script received with the paths that went in.
TEST_F(DesktopTest, EveryAwkwardProgramPathStaysOneArgument)
{
    // A missing tool fails the test instead of skipping it, so the launch check cannot drop out
    // unnoticed.
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("gio"))) << "gio is missing (libglib2.0-bin)";
    const QStringList folders{
        QStringLiteral("plain"),
        QStringLiteral("with space"),
        QStringLiteral("say \"hi\" it's"),
        QStringLiteral("100% %f %F %u"),
        QStringLiteral("back\\slash\\\\two\\b"),
        QStringLiteral(" leading space"),
        QStringLiteral("Müsik 音楽"),
        QStringLiteral("$HOME `id` (x);|&<>*?#~"),
    };
    const QString out = _root.filePath(QStringLiteral("argv.txt"));
    // A separate copy keeps the extra variable out of the environment the fixture shares.
    QProcessEnvironment launch_env = env;
    launch_env.insert(QStringLiteral("ORVO_TEST_ARGV"), out);
    // The space and the "$1" check the file argument in the same way as the folders check the
    // program path.
    const QString song = _root.filePath(QStringLiteral("My Song $1.mp3"));
    for (const QString &folder : folders) {
        const QString exe = _root.filePath(QStringLiteral("apps/") + folder + QStringLiteral("/ORVO"));
        // No such icon file is written; only the text of the Icon value is tested.
        const QString icon = _root.filePath(QStringLiteral("apps/") + folder + QStringLiteral("/icon.png"));
        // The script writes its own path and then each argument on a line of its own. A path split
        // at a space would add lines, and an expanded "$HOME" would change the text.
        write_file(exe, "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > \"$ORVO_TEST_ARGV\"\n",
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        ASSERT_TRUE(install_desktop_entry(exe, icon, false, in).ok) << folder.toStdString();
        EXPECT_EQ(testsupport::desktop_entry_problems(entry), QStringList()) << folder.toStdString();
        // Undoing the escapes must give back the exact path, including the leading space and the
        // runs of backslashes.
        EXPECT_EQ(entry_value(read_text(entry), QStringLiteral("Icon")), icon) << folder.toStdString();

        // GLib's launcher reads Exec as GNOME does. GLib 2.74 looks for the
        // program on the Exec line before it undoes "%%", so it does not load
        // an entry whose program path holds a "%"; the entry is right all the same.
        if (folder.contains(u'%'))
            continue;
        // Each round writes to the same file. Without the removal, the previous round's two lines
        // would end the wait below at once.
        QFile::remove(out);
        const testsupport::ProgramRun run =
            run_program(QStringLiteral("gio"), {QStringLiteral("launch"), entry, song}, 60, launch_env);
        ASSERT_EQ(run.exit_code, 0) << folder.toStdString() << ": " << run.err_text().toStdString();
        // gio may return before the program it launched has written anything, so its exit code is
        // not enough. Two newlines mean that both the program path and the song have arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return read_text(out).count(u'\n') >= 2; }, 20000)) << folder.toStdString();
        // The whole file is compared, so an additional argument fails the test too.
        EXPECT_EQ(read_text(out), exe + u'\n' + song + u'\n') << folder.toStdString();
    }
}

// A newline in a path would end the Exec line and let the rest be read as a key of its own, such
// as NoDisplay=true. Carriage return, tab and delete (0x7f) are refused as well.
TEST_F(DesktopTest, ControlCharactersAreRefused)
{
    in.run = recorder();
    const struct {
        QString exe;
        QString icon;
        QString message;
    } cases[] = {
        {QStringLiteral("/opt/a\nNoDisplay=true/ORVO"), QString(),
         QStringLiteral("The program path holds a control character, so it cannot go into a desktop entry.")},
        {QStringLiteral("/opt/a\tb/ORVO"), QString(),
         QStringLiteral("The program path holds a control character, so it cannot go into a desktop entry.")},
        {QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/icon\rExec=x"),
         QStringLiteral("The icon path holds a control character, so it cannot go into a desktop entry.")},
        {QStringLiteral("/opt/orvo/ORVO"), QStringLiteral("/opt/icon\x7f.png"),
         QStringLiteral("The icon path holds a control character, so it cannot go into a desktop entry.")},
    };
    for (const auto &c : cases) {
        // make_default is true so that both commands would be recorded if the refusal came too
        // late.
        EXPECT_EQ(install_desktop_entry(c.exe, c.icon, true, in), (SystemChangeResult{false, c.message}));
        // The paths are checked before anything is touched: not even the applications folder may
        // have been created.
        EXPECT_FALSE(QFileInfo::exists(apps));
    }
    EXPECT_TRUE(commands.isEmpty());
}

// Uses the real update-desktop-database and xdg-mime, since in.run stays unset. The variables are
// therefore exported to the process itself as well as passed in the inputs.
TEST_F(DesktopTest, DefaultPlayerThroughXdgMime)
{
    ASSERT_TRUE(testsupport::have_tool(QStringLiteral("xdg-mime"))) << "xdg-mime is missing (package xdg-utils)";
    // The commands see this test's data and config homes.
    for (const QString &name : {QStringLiteral("HOME"), QStringLiteral("XDG_DATA_HOME"),
                                QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("XDG_DATA_DIRS")})
        qputenv(name.toLocal8Bit(), env.value(name).toLocal8Bit());
    qunsetenv("XDG_CURRENT_DESKTOP");
    qunsetenv("DESKTOP_SESSION");
    const QString exe = _root.filePath(QStringLiteral("My Apps/ORVO"));
    write_file(exe, "#!/bin/sh\n", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    EXPECT_EQ(install_desktop_entry(exe, {}, true, in), (SystemChangeResult{true, {}}));
    EXPECT_EQ(testsupport::desktop_entry_problems(entry), QStringList());
    EXPECT_TRUE(QFileInfo::exists(apps + QStringLiteral("/mimeinfo.cache")));  // update-desktop-database ran
    // A sample from the type list, with audio, video and playlist types and one name in capitals.
    for (const char *type : {"audio/mpeg", "audio/flac", "video/x-matroska", "audio/x-scpls", "audio/AMR-WB"}) {
        // No environment is passed here, so the query depends on the variables exported above to
        // look in the same homes the install wrote to.
        const testsupport::ProgramRun query = run_program(
            QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QLatin1String(type)});
        EXPECT_EQ(query.out_text().trimmed(), QStringLiteral("vantrel-orvo.desktop"))
            << type << query.err_text().toStdString();
    }

    // Removing the entry leaves the defaults as they were written.
    EXPECT_EQ(remove_desktop_entry(in), (SystemChangeResult{true, {}}));
    EXPECT_FALSE(desktop_entry_installed(in));
    // The user's defaults live in mimeapps.list under the config home, apart from the entry, so
    // removing the entry does not clear them.
    EXPECT_TRUE(
        read_text(home + QStringLiteral("/config/mimeapps.list")).contains(QStringLiteral("vantrel-orvo.desktop")));
}

TEST_F(DesktopTest, CommandOrderAndFailures)
{
    // update-desktop-database first, then one xdg-mime with all types in order.
    in.run = recorder();
    EXPECT_TRUE(install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), {}, true, in).ok);
    // Asserted because the next lines index both commands.
    ASSERT_EQ(commands.size(), 2);
    EXPECT_EQ(commands.at(0).first(), QStringLiteral("update-desktop-database"));
    // Each type is an argument of its own: three fixed words and 60 types make a list of 63.
    EXPECT_EQ(commands.at(1), QStringList({QStringLiteral("xdg-mime"), QStringLiteral("default"),
                                           QStringLiteral("vantrel-orvo.desktop")}) + mime_types());

    // A missing update-desktop-database changes nothing; a missing xdg-mime
    // is reported, and the menu entry stays.
    commands.clear();
    in.run = recorder(false, true);
    EXPECT_EQ(install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), {}, true, in), (SystemChangeResult{true, {}}));
    // Both commands now fail, but the message names only xdg-mime, as the failed cache refresh is
    // not reported.
    in.run = recorder(false, false);
    EXPECT_EQ(install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), {}, true, in),
              (SystemChangeResult{false, QStringLiteral("xdg-mime is missing or failed (package xdg-utils).")}));
    EXPECT_TRUE(desktop_entry_installed(in));
}

// Covers an absent entry, then one that cannot be removed, then one that cannot be written. The
// last two share the same obstacle, so their order matters.
TEST_F(DesktopTest, RemovingAndItsFailures)
{
    in.run = recorder();
    // Removing what is not there counts as success, and the cache is still refreshed.
    EXPECT_EQ(remove_desktop_entry(in), (SystemChangeResult{true, {}}));  // nothing there
    ASSERT_EQ(commands.size(), 1);
    EXPECT_EQ(commands.first(), (QStringList{QStringLiteral("update-desktop-database"), apps}));

    QTemporaryDir logs;
    // Sends the log to a temporary folder so that the error lines can be read back from orvo.log.
    logsetup::setup_logging(QStringLiteral("keep"), logs.path());
    commands.clear();
    // Removing a file does not work on a directory, so this makes the removal fail even when the
    // tests run as root, where a read-only folder would not.
    QDir().mkpath(entry);  // a folder under the entry's name
    const SystemChangeResult result = remove_desktop_entry(in);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.message.contains(entry)) << result.message.toStdString();
    // The refresh comes only after a successful removal; a failed one returns before it.
    EXPECT_TRUE(commands.isEmpty());
    EXPECT_TRUE(QFileInfo(entry).isDir());
    EXPECT_TRUE(read_text(logs.filePath(QStringLiteral("orvo.log")))
                    .contains(QStringLiteral("ERROR Could not remove ") + entry));

    // A folder in the way of the new entry: the write fails, the old state
    // stays, and the new entry's temporary file goes.
    const SystemChangeResult written = install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), {}, false, in);
    EXPECT_FALSE(written.ok);
    EXPECT_FALSE(written.message.isEmpty());
    EXPECT_TRUE(QFileInfo(entry).isDir());
    // The obstacle must be the only name left in the folder, which shows that the temporary file
    // was cleaned up.
    EXPECT_EQ(QDir(apps).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"vantrel-orvo.desktop"});
    EXPECT_TRUE(read_text(logs.filePath(QStringLiteral("orvo.log")))
                    .contains(QStringLiteral("ERROR Could not write ") + entry));
    // Still empty since the clear above, so the failed write ran no command either.
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(DesktopTest, InstallCreatesMissingFolders)
{
    in.run = recorder();
    // Several levels are missing here, so creating only the last folder would not be enough.
    in.environ->insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/deep/er/data"));
    EXPECT_TRUE(install_desktop_entry(QStringLiteral("/opt/orvo/ORVO"), {}, false, in).ok);
    EXPECT_TRUE(QFileInfo(home + QStringLiteral("/deep/er/data/applications/vantrel-orvo.desktop")).isFile());
}

// The autostart functions take the full path of the entry and not the fixture's inputs, so this
// test sets up no recorder.
TEST_F(DesktopTest, TheAutostartEntryStartsTheProgramAlone)
{
    const QString autostart = home + QStringLiteral("/.config/autostart/orvo.desktop");
    const QString exe = _root.filePath(QStringLiteral("apps/say \"hi\" 100% $x/ORVO"));
    const QString icon = _root.filePath(QStringLiteral("apps/icon.png"));
    ASSERT_EQ(install_autostart_entry(autostart, exe, icon), (SystemChangeResult{true, {}}));
    const QString text = read_text(autostart);
    EXPECT_EQ(testsupport::desktop_entry_problems(autostart), QStringList());
    EXPECT_EQ(text, autostart_entry_text(exe, icon));
    // The newline directly after the argument shows that nothing like the menu entry's %F follows
    // the program.
    EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + _exec_argument(exe) + u'\n'));  // no file codes
    EXPECT_EQ(entry_value(text, QStringLiteral("Icon")), icon);
    EXPECT_FALSE(QFileInfo::exists(autostart + QStringLiteral(".tmp")));
    // Written again, it is replaced whole.
    ASSERT_TRUE(install_autostart_entry(autostart, exe).ok);
    // This second install passes no icon, so an Icon line left from the first would mean that old
    // text survived.
    EXPECT_FALSE(read_text(autostart).contains(QStringLiteral("Icon=")));

    EXPECT_EQ(install_autostart_entry(autostart, QStringLiteral("/opt/a\nHidden=true/ORVO")),
              (SystemChangeResult{false, QStringLiteral("The program path holds a control character, so it cannot go "
                                                        "into a desktop entry.")}));
    // A refused path leaves the entry written before it in place.
    EXPECT_TRUE(QFileInfo::exists(autostart));
    EXPECT_EQ(remove_autostart_entry(autostart), (SystemChangeResult{true, {}}));
    EXPECT_FALSE(QFileInfo::exists(autostart));
    EXPECT_EQ(remove_autostart_entry(autostart), (SystemChangeResult{true, {}}));  // nothing there
}
