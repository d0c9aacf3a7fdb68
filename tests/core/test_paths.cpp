/*
 * Checks how the program chooses its data, settings, log and resource folders. The first tests
 * pass an explicit environment and style, so their answers come from the arguments. The
 * write-probe tests then work on real files in a temporary folder, and the last group goes through
 * the lookups that read the process's own environment variables. Since init_data_dir settles a
 * state for the whole process, it is called only in child processes, and the test process itself
 * stays undecided.
 */
#include "core/logsetup.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdlib>
#include <optional>

using pathrules::Style;

namespace {

// A folder that exists, where the system grants write access to its owner,
// yet no file can be made: the kind of place a permission query misjudges.
const QString UNWRITABLE = QStringLiteral("/proc/self");

// Creates the file or replaces its contents. A failed ASSERT returns from this helper only, not
// from the calling test, which goes on with the failure recorded.
void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, so a comparison proves something only when the
// expected bytes are not empty, as with "precious".
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Gives a std::string, which compares by content with the const char * columns of the tables and
// prints readably in failures.
std::string s(const QString &text) { return text.toStdString(); }

}  // namespace

TEST(PathRules, PerUserFolders)
{
    struct Case {
        const char *name;
        Style style;
        paths::Environment env;
        const char *settings;
        const char *log;
    };
    // The settings folder comes from APPDATA, or else ".config" under home. The log folder comes
    // from LOCALAPPDATA, then the XDG cache folder, then ".cache" under home. The variables count
    // in both styles; the style decides the separator. A base that already ends in a separator
    // must not get a second one.
    const Case cases[] = {
        {"nothing set", Style::Posix, {.home = "/home/ann"}, "/home/ann/.config/ORVO", "/home/ann/.cache/ORVO"},
        {"XDG cache only moves the log", Style::Posix, {.xdg_cache_home = "/var/cache/ann", .home = "/home/ann"},
         "/home/ann/.config/ORVO", "/var/cache/ann/ORVO"},
        {"APPDATA counts on Linux too", Style::Posix, {.appdata = "/srv/appdata", .home = "/home/ann"},
         "/srv/appdata/ORVO", "/home/ann/.cache/ORVO"},
        {"LOCALAPPDATA before XDG", Style::Posix,
         {.localappdata = "/srv/local", .xdg_cache_home = "/var/cache/ann", .home = "/home/ann"},
         "/home/ann/.config/ORVO", "/srv/local/ORVO"},
        {"trailing slash", Style::Posix, {.xdg_cache_home = "/var/cache/", .home = "/home/ann/"},
         "/home/ann/.config/ORVO", "/var/cache/ORVO"},
        {"Windows", Style::Windows,
         {.appdata = "C:\\Users\\Ann\\AppData\\Roaming", .localappdata = "C:\\Users\\Ann\\AppData\\Local",
          .home = "C:\\Users\\Ann"},
         "C:\\Users\\Ann\\AppData\\Roaming\\ORVO", "C:\\Users\\Ann\\AppData\\Local\\ORVO"},
        {"Windows without variables", Style::Windows, {.home = "C:\\Users\\Ann"},
         "C:\\Users\\Ann\\.config\\ORVO", "C:\\Users\\Ann\\.cache\\ORVO"},
        {"Windows base with a trailing separator", Style::Windows,
         {.appdata = "D:\\Roaming\\", .localappdata = "D:\\Local\\", .home = "C:\\Users\\Ann"},
         "D:\\Roaming\\ORVO", "D:\\Local\\ORVO"},
    };
    for (const Case &c : cases) {
        // Adds the case's name to each failure inside this loop pass, as the checks themselves do
        // not say which row they belong to.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(s(paths::legacy_settings_dir(c.env, c.style)), c.settings);
        EXPECT_EQ(s(paths::legacy_log_dir(c.env, c.style)), c.log);
    }
}

TEST(PathRules, CandidateDataFolderAndResources)
{
    struct Case {
        const char *name;
        Style style;
        const char *data_dir_env;
        const char *app_dir;
        const char *data_dir;
    };
    // An override is returned exactly as written: "elsewhere/../mine" is neither normalised nor
    // made absolute.
    const Case cases[] = {
        {"next to the program", Style::Posix, "", "/opt/orvo", "/opt/orvo/Data"},
        {"override used as it stands", Style::Posix, "elsewhere/../mine", "/opt/orvo", "elsewhere/../mine"},
        {"Windows program folder", Style::Windows, "", "C:\\Program Files\\ORVO", "C:\\Program Files\\ORVO\\Data"},
        {"Windows override", Style::Windows, "E:\\Portable\\Data", "C:\\Program Files\\ORVO", "E:\\Portable\\Data"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The home folder is the same for all cases and shows up in no expected result: the
        // candidate depends on the override and the program folder alone.
        const paths::Environment env{.data_dir = QString::fromUtf8(c.data_dir_env), .home = "/home/ann"};
        EXPECT_EQ(s(paths::portable_data_dir(env, c.app_dir, c.style)), c.data_dir);
    }

    EXPECT_EQ(s(paths::resource_path("/opt/orvo", "LICENSE", Style::Posix)), "/opt/orvo/LICENSE");
    EXPECT_EQ(s(paths::resource_path("/opt/orvo", "shaders-builtin/x.glsl", Style::Posix)),
              "/opt/orvo/shaders-builtin/x.glsl");
    EXPECT_EQ(s(paths::resource_path("C:\\ORVO", "LICENSE", Style::Windows)), "C:\\ORVO\\LICENSE");
    // An absolute name replaces the program folder completely, while the next one, rooted but
    // without a drive, keeps C: and loses only "\ORVO".
    EXPECT_EQ(s(paths::resource_path("C:\\ORVO", "D:\\icons\\a.png", Style::Windows)), "D:\\icons\\a.png");
    EXPECT_EQ(s(paths::resource_path("C:\\ORVO", "\\icons", Style::Windows)), "C:\\icons");
    EXPECT_EQ(s(paths::resource_path("/opt/orvo", "/etc/x", Style::Posix)), "/etc/x");
    EXPECT_EQ(paths::app_icon_names(Style::Windows), QStringList{"icon.ico"});
}

TEST(PathRules, IconFile)
{
    QTemporaryDir dir;
    EXPECT_EQ(paths::app_icon_path(dir.path()), QString()) << "a missing icon gives an empty text";
    put(dir.filePath("icon.ico"), "ico");
    const QString found = paths::app_icon_path(dir.path());
    EXPECT_TRUE(found.endsWith("icon.ico")) << s(found);
    EXPECT_EQ(QFileInfo(found).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // icon.ico is still in place, so both names now exist and the answer depends on their order in
    // the list.
    put(dir.filePath("icon.png"), "png");
    EXPECT_TRUE(paths::app_icon_path(dir.path()).endsWith("icon.png")) << "the first name of the list wins";
}

// Every test gets its own fixture object and so a fresh temporary folder, deleted with the object.
// The Data folder inside it does not exist at first; a test that needs it beforehand must create
// it.
class WriteProbe : public ::testing::Test {
protected:
    QString folder() const { return _dir.filePath("Data"); }
    // Built from the constant in paths, so that files and links planted here meet the very name
    // the write probe uses.
    QString probe() const { return QDir(folder()).filePath(paths::WRITE_PROBE); }
    // Hidden and System are needed for an honest emptiness check: without them QDir leaves out dot
    // files and links whose target does not exist, and a leftover probe could go unnoticed.
    QStringList entries() const
    {
        return QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    }
    QTemporaryDir _dir;
};

TEST_F(WriteProbe, MissingFolderIsCreatedAndLeftClean)
{
    // None of the three levels exists yet, so the probe has to create the parents too. The folders
    // stay; only the probe file goes.
    const QString nested = _dir.filePath("a/b/Data");
    EXPECT_TRUE(paths::folder_is_writable(nested));
    EXPECT_TRUE(QFileInfo(nested).isDir());
    EXPECT_TRUE(QDir(nested).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(WriteProbe, LeftoverProbeIsReplacedAndDeleted)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    // A probe file already in place must neither count as a refusal nor survive the call.
    put(probe(), "left by an earlier run");
    EXPECT_TRUE(paths::folder_is_writable(folder()));
    EXPECT_TRUE(entries().isEmpty());
}

// A link planted under the probe's name is removed, never written through.
TEST_F(WriteProbe, PlantedLinkIsNotFollowed)
{
    ASSERT_TRUE(QDir().mkpath(folder()));
    const QString victim = _dir.filePath("victim.txt");
    put(victim, "precious");
    ASSERT_TRUE(QFile::link(victim, probe()));
    EXPECT_TRUE(paths::folder_is_writable(folder()));
    // Opening the probe's name for writing without removing the link first would have changed this
    // file.
    EXPECT_EQ(read(victim), QByteArray("precious"));
    EXPECT_TRUE(entries().isEmpty());

    const QString missing = _dir.filePath("would-be-created.txt");
    // A dangling link is a separate case, because creating a file through it would make the target
    // appear. QFile::link fails when the name is taken, so this step also relies on the first link
    // being gone.
    ASSERT_TRUE(QFile::link(missing, probe()));
    EXPECT_TRUE(paths::folder_is_writable(folder()));
    EXPECT_FALSE(QFileInfo::exists(missing)) << "a dangling link makes no file at its target";
    EXPECT_TRUE(entries().isEmpty());
}

TEST_F(WriteProbe, FailuresAnswerFalse)
{
    // A plain file stands where a parent folder is needed, so creating "plain/Data" must fail.
    put(_dir.filePath("plain"), "a file, not a folder");
    EXPECT_FALSE(paths::folder_is_writable(_dir.filePath("plain/Data"))) << "the folder cannot be created";
    EXPECT_FALSE(paths::folder_is_writable(UNWRITABLE)) << "the folder exists but takes no file";

    // The probe may clear away a file or a link under its name, but a folder there could hold
    // someone's data, so the answer is false and the folder remains.
    ASSERT_TRUE(QDir().mkpath(probe()));
    EXPECT_FALSE(paths::folder_is_writable(folder())) << "a folder holds the probe's name";
    EXPECT_TRUE(QFileInfo(probe()).isDir()) << "and is left alone";
}

TEST_F(WriteProbe, Decision)
{
    // Home lies in the temporary folder too, so the per-user fallback does not point into the real
    // home of whoever runs the tests.
    const paths::Environment nothing_set{.home = _dir.filePath("home")};
    const QString app = _dir.filePath("app");

    // The app folder itself does not exist yet; probing app/Data creates both.
    const paths::DataDirChoice beside = paths::choose_data_dir(nothing_set, app);
    EXPECT_TRUE(beside.portable);
    EXPECT_EQ(beside.folder, QDir(app).filePath("Data"));
    EXPECT_TRUE(QFileInfo(beside.folder).isDir()) << "the probe creates the Data folder";

    paths::Environment override_env = nothing_set;
    override_env.data_dir = _dir.filePath("custom/deep/Data");
    const paths::DataDirChoice custom = paths::choose_data_dir(override_env, app);
    EXPECT_TRUE(custom.portable);
    EXPECT_EQ(custom.folder, override_env.data_dir);

    override_env.data_dir = UNWRITABLE + "/Data";
    // A new program folder name is used because app/Data already exists from the first choice and
    // could not show whether this call had touched it.
    const paths::DataDirChoice refused = paths::choose_data_dir(override_env, _dir.filePath("app2"));
    EXPECT_FALSE(refused.portable);
    EXPECT_EQ(refused.folder, paths::legacy_settings_dir(nothing_set));
    EXPECT_FALSE(QFileInfo::exists(_dir.filePath("app2/Data"))) << "an unwritable override skips the Data folder";

    // With no override, the candidate is a Data folder inside a place that takes no files, so the
    // choice falls back to the per-user folder.
    const paths::DataDirChoice read_only = paths::choose_data_dir(nothing_set, UNWRITABLE);
    EXPECT_FALSE(read_only.portable);
    EXPECT_EQ(read_only.folder, paths::legacy_settings_dir(nothing_set));
}

// The process-wide lookups, with the process's own environment.
class ProcessPaths : public ::testing::Test {
protected:
    // Clears the variables so that settings of the machine running the tests cannot change a
    // result. The optional keeps "unset" apart from "set but empty", which TearDown needs to
    // restore the exact state.
    void SetUp() override
    {
        for (const char *name : VARIABLES) {
            _saved.push_back(qEnvironmentVariableIsSet(name) ? std::optional<QByteArray>(qgetenv(name))
                                                            : std::nullopt);
            qunsetenv(name);
        }
    }
    void TearDown() override
    {
        // _saved[i] belongs to VARIABLES[i] because SetUp appends in the same order. A variable
        // that was unset has to be removed again, not set to an empty value.
        for (size_t i = 0; i < std::size(VARIABLES); ++i) {
            if (_saved[i])
                qputenv(VARIABLES[i], *_saved[i]);
            else
                qunsetenv(VARIABLES[i]);
        }
    }
    // Encodes the value the way Qt encodes file names, so that a temporary path with non-ASCII
    // characters reaches the environment in the platform's form.
    static void set(const char *name, const QString &value) { qputenv(name, QFile::encodeName(value)); }

    // SetUp and TearDown cover just these names. A test that sets another variable must add it
    // here, or its value leaks into later tests.
    static constexpr const char *VARIABLES[] = {"ORVO_DATA_DIR", "APPDATA", "LOCALAPPDATA", "XDG_CACHE_HOME"};
    std::vector<std::optional<QByteArray>> _saved;
    QTemporaryDir _dir;
};

TEST_F(ProcessPaths, ProgramFolder)
{
    EXPECT_TRUE(paths::is_compiled());
    // applicationDirPath uses forward slashes on all platforms, while app_dir is expected to
    // answer with native separators.
    EXPECT_EQ(paths::app_dir(), QDir::toNativeSeparators(QCoreApplication::applicationDirPath()));
    EXPECT_EQ(paths::get_resource_path("LICENSE"), QDir(paths::app_dir()).filePath("LICENSE"))
        << "whether or not the file exists";
}

TEST_F(ProcessPaths, EnvironmentIsReadOnEveryCall)
{
    set("XDG_CACHE_HOME", _dir.filePath("cache"));
    set("APPDATA", _dir.filePath("roaming"));
    EXPECT_EQ(paths::legacy_log_dir(), QDir(_dir.filePath("cache")).filePath("ORVO"));
    EXPECT_EQ(paths::legacy_settings_dir(), QDir(_dir.filePath("roaming")).filePath("ORVO"));
    set("LOCALAPPDATA", _dir.filePath("local"));
    // XDG_CACHE_HOME is still set, so this shows both that LOCALAPPDATA goes first and that the
    // earlier answer was not kept.
    EXPECT_EQ(paths::legacy_log_dir(), QDir(_dir.filePath("local")).filePath("ORVO"));
    qunsetenv("APPDATA");
    // With APPDATA gone the answer has to move to the home folder; a value cached from the call
    // above would still name "roaming".
    EXPECT_EQ(paths::legacy_settings_dir(), QDir(QDir::homePath()).filePath(".config/ORVO"));

    set("ORVO_DATA_DIR", "");
    EXPECT_EQ(paths::portable_data_dir(), QDir(paths::app_dir()).filePath("Data")) << "empty is as unset";
    set("ORVO_DATA_DIR", "relative/Data");
    EXPECT_EQ(paths::portable_data_dir(), "relative/Data");
}

// The decision is the process's one state: each case runs in a child process
// that starts from this one, where nothing has decided yet.
TEST_F(ProcessPaths, DecisionInAFreshProcess)
{
    // These paths are fixed before the first child starts, so parent and children work in the same
    // temporary folder.
    const QString data = _dir.filePath("portable/Data");
    const QString roaming = _dir.filePath("roaming");
    const QString local = _dir.filePath("local");

    // Before the decision: the per-user folders.
    set("APPDATA", roaming);
    set("LOCALAPPDATA", local);
    // Failures of EXPECT checks made in a child would not be counted here, so all conditions are
    // folded into one exit code. std::exit does not destroy the child's fixture, which matters
    // because its QTemporaryDir would otherwise delete the folder the parent still uses.
    EXPECT_EXIT(
        {
            const bool ok = !paths::data_dir_is_portable() &&
                            paths::get_settings_dir() == QDir(roaming).filePath("ORVO") &&
                            paths::get_log_dir() == QDir(local).filePath("ORVO");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");

    // A writable override: both lookups answer with it, and the log goes there.
    set("ORVO_DATA_DIR", data);
    // The child inherits the override along with APPDATA and LOCALAPPDATA from above, so it also
    // proves that a writable override outranks the per-user folders. The log is tested for a value
    // before it is dereferenced, and absolutePath gives the folder that holds the log file.
    EXPECT_EXIT(
        {
            const paths::DataDirChoice choice = paths::init_data_dir();
            bool ok = choice.portable && choice.folder == data && paths::data_dir_is_portable() &&
                      paths::get_settings_dir() == data && paths::get_log_dir() == data;
            const std::optional<QString> log = logsetup::setup_logging("keep");
            ok = ok && log && QFileInfo(*log).absolutePath() == QFileInfo(data).absoluteFilePath();
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
    // Files made by the child outlast it, so the parent can see that the folder was created and
    // the probe removed.
    EXPECT_TRUE(QFileInfo(data).isDir());
    EXPECT_FALSE(QFileInfo::exists(QDir(data).filePath(paths::WRITE_PROBE)));

    // An unwritable one: the per-user folders, settings and log apart.
    set("ORVO_DATA_DIR", UNWRITABLE + "/Data");
    // The decision of the previous child ended with that process, so this one starts undecided.
    // Settings and log share one folder when the choice is portable; here they must go to
    // "roaming" and "local" separately, and the returned folder is the settings one.
    EXPECT_EXIT(
        {
            const paths::DataDirChoice choice = paths::init_data_dir();
            const bool ok = !choice.portable && choice.folder == QDir(roaming).filePath("ORVO") &&
                            !paths::data_dir_is_portable() &&
                            paths::get_settings_dir() == QDir(roaming).filePath("ORVO") &&
                            paths::get_log_dir() == QDir(local).filePath("ORVO");
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}
