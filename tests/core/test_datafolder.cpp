/*
 * Checks the one-time move of settings and log files from two old folders into a Data folder,
 * using real files, folders and links below a temporary root. A typical test lays out the old
 * folders, runs the migration, then compares the returned result, what is left on disk and the
 * lines of the program's log. The log is read last, because reading it ends logging. Some tests
 * pass an observer that the migration calls between its steps, which lets them change files in the
 * middle of a run. The last test leaves the disk move aside and checks when a move is wanted at
 * all.
 */
#include "core/datafolder.h"
#include "core/logsetup.h"
#include "core/paths.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;

// Failures show texts as texts.
void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }

using datafolder::MigrationResult;
using datafolder::MigrationStep;

namespace {

// Missing parent folders are made first, so a path such as `positions.json/x` turns
// `positions.json` itself into a non-empty folder; several tests block a name that way. A failed
// ASSERT here leaves this helper, not the test that called it.
void put(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// A file that cannot be opened reads as empty, the same as an empty file. Opening follows links,
// so for a link this gives the bytes of its target.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The target comes first and need not exist, so this can make a broken link. Unlike put(), it does
// not create the parent folder of `path`.
void link(const QString &target, const QString &path)
{
    std::error_code ec;
    fs::create_symlink(paths::native_path(target), paths::native_path(path), ec);
    ASSERT_FALSE(ec) << ec.message();
}

// symlink_status does not follow links: a link reports as a symlink whatever it points to. With
// the error code passed in, a missing path gives not_found instead of an exception.
fs::file_type kind(const QString &path)
{
    std::error_code ec;
    return fs::symlink_status(paths::native_path(path), ec).type();
}

bool is_file(const QString &path) { return kind(path) == fs::file_type::regular; }
// A broken link counts as existing, because the name itself is taken.
bool exists(const QString &path) { return kind(path) != fs::file_type::not_found; }

// Hidden and System are asked for so that dot files and broken links show up too; without them a
// leftover could go unnoticed. A missing folder gives an empty list, just like an empty one, so
// tests that care about the difference also call exists().
QStringList sorted_entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

std::string s(const QString &text) { return text.toStdString(); }

// An old settings folder, an old log folder and a Data folder, all inside one
// temporary folder; the program's log goes to a folder of its own there.
class Move : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(_root.isValid());
        // The log folder is neither of the old folders, so what the program logs during a run
        // cannot turn up among the old files being counted.
        ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), path(QStringLiteral("log"))));
    }
    // In tests that called log_lines() this finishes logging a second time, so finish_logging has
    // to accept that.
    void TearDown() override { logsetup::finish_logging(QStringLiteral("keep"), path(QStringLiteral("log"))); }

    QString path(const QString &relative) const { return _root.filePath(relative); }
    QString data(const QString &name = {}) const { return in(path(QStringLiteral("app/Data")), name); }
    QString old_settings(const QString &name = {}) const { return in(path(QStringLiteral("config/ORVO")), name); }
    QString old_log(const QString &name = {}) const { return in(path(QStringLiteral("cache/ORVO")), name); }

    // Runs the move on the three folders of this fixture. The observer is called during the run
    // with the step and a file name, so it can alter files before the next step looks at them.
    MigrationResult migrate(const datafolder::StepObserver &observer = {}) const
    {
        return datafolder::migrate_legacy_files(data(), old_settings(), old_log(), observer);
    }
    // Ends logging before it reads the file, so call it after the last migration to be checked; a
    // test that goes on has to call setup_logging again.
    QStringList log_lines()
    {
        logsetup::finish_logging(QStringLiteral("keep"), path(QStringLiteral("log")));
        QStringList lines;
        // The stamp is 10 characters of date, a space, 12 of time and a space, 24 in all. Shorter
        // pieces, such as the empty one after the last line break, are dropped.
        for (const QString &line :
             QString::fromUtf8(read(path(QStringLiteral("log/orvo.log")))).split(QLatin1Char('\n'))) {
            // "YYYY-MM-DD HH:MM:SS,mmm " comes first.
            if (line.size() > 24)
                lines << line.mid(24);
        }
        return lines;
    }
    // Every old file with its bytes, to prove that nothing was touched.
    std::map<QString, QByteArray> old_contents() const
    {
        // Keyed by full path. Folders and links get a fixed text instead of bytes, so a file
        // replaced by one of them shows as a difference, but a change inside a subfolder does not.
        // A missing folder adds no entries.
        std::map<QString, QByteArray> contents;
        for (const QString &folder : {old_settings(), old_log()})
            for (const QString &name : sorted_entries(folder))
                contents[in(folder, name)] = is_file(in(folder, name)) ? read(in(folder, name)) : "(not a file)";
        return contents;
    }

    // An empty name gives the folder itself without a trailing slash, which is how data() and its
    // siblings serve for both the folder and a file in it.
    static QString in(const QString &folder, const QString &name)
    {
        return name.isEmpty() ? folder : folder + QLatin1Char('/') + name;
    }

    // Deleted with its contents when the fixture is destroyed, which comes after TearDown() has
    // finished the log inside it.
    QTemporaryDir _root;
};

// What a run returns when it declines to start. A run that starts and fails differs from it by its
// error text.
const MigrationResult NOTHING{};

}  // namespace

TEST_F(Move, CopiesChecksThenDeletesByName)
{
    // The counter runs on across both lists, so each file starts with different bytes and a copy
    // taken from the wrong file would be noticed.
    int n = 0;
    for (const char *name : datafolder::OLD_SETTINGS_FILES)
        put(old_settings(QLatin1String(name)), "settings folder " + QByteArray::number(++n));
    for (const char *name : datafolder::OLD_LOG_FILES)
        put(old_log(QLatin1String(name)), "log folder " + QByteArray::number(++n));
    put(old_settings(QStringLiteral("settings.json")), "{\"volume\": 40}\n\xff\x00 binary too");
    // The originals are read now because a successful move deletes them.
    const QByteArray settings = read(old_settings(QStringLiteral("settings.json")));
    const QByteArray positions = read(old_settings(QStringLiteral("positions.json")));
    const QByteArray target = read(old_settings(QStringLiteral("startup_target.txt")));
    // A Data folder that already holds other files does not stop the move; the missing
    // settings.json is what matters. This file must survive it.
    put(data(QStringLiteral("last-playlist.m3u8")), "#EXTM3U\n");

    const MigrationResult result = migrate();

    // The order is part of the expectation: names from the settings folder in the order of their
    // list, then those from the log folder. Three names are copied, while the rest are deleted
    // without a copy.
    MigrationResult expected;
    expected.copied = QStringList{"settings.json", "positions.json", "startup_target.txt"};
    for (const char *name : datafolder::OLD_SETTINGS_FILES)
        expected.removed << old_settings(QLatin1String(name));
    for (const char *name : datafolder::OLD_LOG_FILES)
        expected.removed << old_log(QLatin1String(name));
    EXPECT_EQ(result.copied, expected.copied);
    EXPECT_EQ(result.removed, expected.removed);
    EXPECT_EQ(result.kept_folders, QStringList{});
    EXPECT_EQ(result.error, QString());

    EXPECT_EQ(read(data(QStringLiteral("settings.json"))), settings);
    EXPECT_EQ(read(data(QStringLiteral("positions.json"))), positions);
    EXPECT_EQ(read(data(QStringLiteral("startup_target.txt"))), target);
    EXPECT_EQ(sorted_entries(data()), (QStringList{"last-playlist.m3u8", "positions.json", "settings.json",
                                                   "startup_target.txt"}))
        << "no .migrating copy is left, and only the three names were copied";
    // With every listed file deleted nothing is left in either folder, so the folders go as well.
    EXPECT_FALSE(exists(old_settings()));
    EXPECT_FALSE(exists(old_log()));
    // The 11 counts both lists together: the three files that were copied and eight that were just
    // deleted.
    EXPECT_EQ(log_lines(),
              QStringList{QStringLiteral("INFO Moved ORVO's files into %1 (copied: settings.json, "
                                         "positions.json, startup_target.txt; removed 11 old file(s))")
                              .arg(data())});
}

TEST_F(Move, NothingOnceTheDataFolderHasSettings)
{
    // Whatever holds the name closes the gate: a file, a folder, even a broken link.
    const std::function<void(const QString &)> gates[] = {
        [](const QString &at) { put(at, "{\"volume\": 90}"); },
        [](const QString &at) { QDir().mkpath(at); },
        [this](const QString &at) { link(path(QStringLiteral("nowhere")), at); },
    };
    for (const auto &make_gate : gates) {
        // The previous gate is cleared away, then the folder is made again, because link() would
        // fail without its parent.
        QDir(data()).removeRecursively();
        QDir().mkpath(data());
        make_gate(data(QStringLiteral("settings.json")));
        put(old_settings(QStringLiteral("settings.json")), "old settings");
        put(old_settings(QStringLiteral("positions.json")), "old positions");
        put(old_log(QStringLiteral("orvo.log")), "old log");
        const auto before = old_contents();

        EXPECT_EQ(migrate(), NOTHING);
        EXPECT_EQ(old_contents(), before);
        // The gate is settings.json alone, but it closes the move for the other names too:
        // positions.json is not copied although Data lacks it.
        EXPECT_EQ(sorted_entries(data()), QStringList{"settings.json"});
    }
    EXPECT_EQ(log_lines(), QStringList{});
}

TEST_F(Move, NothingWhenTheOldFoldersHoldNoListedFile)
{
    EXPECT_EQ(migrate(), NOTHING) << "no old folders at all";
    EXPECT_FALSE(exists(data())) << "nothing is created";

    QDir().mkpath(old_settings());
    QDir().mkpath(old_log());
    EXPECT_EQ(migrate(), NOTHING) << "empty old folders";
    // Empty old folders are left alone when there is nothing to move. They are removed only as
    // part of a move that has a listed file to handle.
    EXPECT_TRUE(exists(old_settings()));
    EXPECT_TRUE(exists(old_log()));

    put(old_settings(QStringLiteral("Settings.json")), "a name in another case is another name");
    put(old_settings(QStringLiteral("notes.txt")), "the user's own");
    put(old_log(QStringLiteral("orvo.log.2")), "not ours");
    // These two names are on the lists, but a folder and a link hold them. The link is broken too,
    // since outside.json is never written. A listed name counts only as a regular file.
    QDir().mkpath(old_settings(QStringLiteral("resume.json")));
    link(path(QStringLiteral("outside.json")), old_log(QStringLiteral("orvo.log")));
    const auto before = old_contents();
    EXPECT_EQ(migrate(), NOTHING) << "only other names, a folder and a link";
    EXPECT_EQ(old_contents(), before);
    EXPECT_FALSE(exists(data()));
    EXPECT_EQ(log_lines(), QStringList{});
}

TEST_F(Move, NothingWhenTheDataFolderIsAnOldFolder)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("resume.json")), "history");
    put(old_log(QStringLiteral("orvo.log")), "old log");
    link(old_settings(), path(QStringLiteral("settings-link")));
    const auto before = old_contents();

    // The same folder spelled in five ways. `config/x` does not exist, so `x/..` has to be dropped
    // from the text of the path instead of being looked up, while the last spelling needs its link
    // followed.
    const QString same_as_settings[] = {old_settings(), old_settings() + "/", old_settings() + "/./",
                                        path(QStringLiteral("config/x/../ORVO")),
                                        path(QStringLiteral("settings-link"))};
    for (const QString &data_dir : same_as_settings) {
        // Tested directly because the migration below would decline anyway: the old settings
        // folder holds a settings.json, which closes the gate by itself.
        EXPECT_TRUE(datafolder::same_folder(data_dir, old_settings())) << s(data_dir);
        EXPECT_EQ(datafolder::migrate_legacy_files(data_dir, old_settings(), old_log()), NOTHING) << s(data_dir);
    }
    // The old log folder holds no settings.json, so here the refusal has to come from comparing
    // the folders. Otherwise the program would move files into a folder it is emptying.
    EXPECT_EQ(datafolder::migrate_legacy_files(old_log(), old_settings(), old_log()), NOTHING);
    EXPECT_EQ(old_contents(), before);
    EXPECT_FALSE(exists(old_settings(QStringLiteral("positions.json"))));

    EXPECT_FALSE(datafolder::same_folder(data(), old_settings()));
    EXPECT_FALSE(datafolder::same_folder(old_log(), old_settings()));
    EXPECT_FALSE(datafolder::same_folder(old_settings(QStringLiteral("settings.json")), old_settings()));
}

TEST_F(Move, TheUsersOwnFilesKeepTheirFolders)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("my playlist.m3u")), "mine");
    put(old_log(QStringLiteral("orvo.log")), "old log");
    // An empty subfolder is enough to keep the old log folder.
    QDir().mkpath(old_log(QStringLiteral("crash reports")));

    const MigrationResult result = migrate();
    EXPECT_EQ(result.copied, QStringList{"settings.json"});
    EXPECT_EQ(result.removed, (QStringList{old_settings(QStringLiteral("settings.json")),
                                           old_log(QStringLiteral("orvo.log"))}));
    // Keeping a folder is a normal outcome, reported here and not as an error. The listed files
    // inside it are still deleted.
    EXPECT_EQ(result.kept_folders, (QStringList{old_settings(), old_log()}));
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(sorted_entries(old_settings()), QStringList{"my playlist.m3u"});
    EXPECT_EQ(sorted_entries(old_log()), QStringList{"crash reports"});
    EXPECT_EQ(read(old_settings(QStringLiteral("my playlist.m3u"))), "mine");
}

TEST_F(Move, AListedNameThatIsAFolderOrALinkIsNeitherCopiedNorDeleted)
{
    // The real files lie outside the old folders, so copying or deleting through a link would show
    // up here.
    put(path(QStringLiteral("elsewhere/positions.json")), "someone else's file");
    put(path(QStringLiteral("elsewhere/orvo.log")), "someone else's log");
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    link(path(QStringLiteral("elsewhere/positions.json")), old_settings(QStringLiteral("positions.json")));
    QDir().mkpath(old_settings(QStringLiteral("startup_target.txt")));
    QDir().mkpath(old_log());
    link(path(QStringLiteral("elsewhere/orvo.log")), old_log(QStringLiteral("orvo.log")));
    put(old_log(QStringLiteral("orvo.log.1")), "old log");

    const MigrationResult result = migrate();
    EXPECT_EQ(result.copied, QStringList{"settings.json"});
    // orvo.log.1 is a regular file and goes, while the link orvo.log beside it stays: each name is
    // judged by itself.
    EXPECT_EQ(result.removed, (QStringList{old_settings(QStringLiteral("settings.json")),
                                           old_log(QStringLiteral("orvo.log.1"))}));
    EXPECT_EQ(result.kept_folders, (QStringList{old_settings(), old_log()}));
    EXPECT_EQ(sorted_entries(data()), QStringList{"settings.json"});
    // The links must still be there as links, and the files behind them unchanged.
    EXPECT_EQ(kind(old_settings(QStringLiteral("positions.json"))), fs::file_type::symlink);
    EXPECT_EQ(kind(old_settings(QStringLiteral("startup_target.txt"))), fs::file_type::directory);
    EXPECT_EQ(kind(old_log(QStringLiteral("orvo.log"))), fs::file_type::symlink);
    EXPECT_EQ(read(path(QStringLiteral("elsewhere/positions.json"))), "someone else's file");
    EXPECT_EQ(read(path(QStringLiteral("elsewhere/orvo.log"))), "someone else's log");
}

TEST_F(Move, OnlyTheOldLogFolderHoldsListedFiles)
{
    put(old_log(QStringLiteral("orvo.log")), "old log");
    // An empty file is still a listed file and is deleted like the others.
    put(old_log(QStringLiteral("media-controls-starting.flag")), "");
    QDir().mkpath(old_settings());

    const MigrationResult result = migrate();
    // Nothing to copy is no reason to stop: the deletions still run, and the log says `copied:
    // none`.
    EXPECT_EQ(result.copied, QStringList{});
    EXPECT_EQ(result.removed, (QStringList{old_log(QStringLiteral("orvo.log")),
                                           old_log(QStringLiteral("media-controls-starting.flag"))}));
    EXPECT_EQ(result.kept_folders, QStringList{});
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(kind(data()), fs::file_type::directory) << "the Data folder is created";
    EXPECT_EQ(sorted_entries(data()), QStringList{});
    EXPECT_FALSE(exists(old_log()));
    EXPECT_FALSE(exists(old_settings())) << "an empty old folder goes too";
    EXPECT_EQ(log_lines(),
              QStringList{QStringLiteral("INFO Moved ORVO's files into %1 (copied: none; removed 2 old file(s))")
                              .arg(data())});
}

TEST_F(Move, TheOldFilesReplaceWhatTheDataFolderHoldsWithoutFollowingLinks)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("positions.json")), "old positions");
    // Data has positions but no settings.json, so the gate is open and the old file replaces this
    // one.
    put(data(QStringLiteral("positions.json")), "newer positions without settings");
    put(data(QStringLiteral("positions.json.migrating")), "half a copy from an earlier try");
    put(path(QStringLiteral("victim.txt")), "must stay as it is");
    // Writing the temporary copy through this link would overwrite victim.txt, and renaming the
    // link would leave settings.json as a link. The checks on victim.txt and is_file() cover both.
    link(path(QStringLiteral("victim.txt")), data(QStringLiteral("settings.json.migrating")));

    const MigrationResult result = migrate();
    EXPECT_EQ(result.copied, (QStringList{"settings.json", "positions.json"}));
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(read(path(QStringLiteral("victim.txt"))), "must stay as it is");
    EXPECT_TRUE(is_file(data(QStringLiteral("settings.json"))));
    EXPECT_EQ(read(data(QStringLiteral("settings.json"))), "old settings");
    EXPECT_EQ(read(data(QStringLiteral("positions.json"))), "old positions");
    EXPECT_EQ(sorted_entries(data()), (QStringList{"positions.json", "settings.json"}));
}

// Each step of the copy stage failing in turn: the stage ends there, the
// error says why, and no old file is deleted.
TEST_F(Move, AFailingStepLeavesEveryOldFileInPlace)
{
    struct Case {
        const char *what;
        // `prepare` runs before the migration and sets up an obstacle; `observer` runs inside it
        // and interferes between two steps.
        std::function<void()> prepare;
        datafolder::StepObserver observer;
        QStringList copied;
        QString error;  // exact text; empty: a system error naming `error_names`
        QString error_names;
        // An empty list means that the folder is not checked, not that it must be empty.
        QStringList data_after;
        // Set when the observer itself edits an old file, so that comparing the old folders before
        // and after is left out.
        bool original_changed = false;
    };
    const auto append_to = [](const QString &file) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("!");
    };
    // For each name the copy is written to `<name>.migrating`, compared, renamed, and then the
    // original is checked again. settings.json goes first, so a failure at positions.json still
    // reports settings.json as copied. In the fourth case the rename meets a non-empty folder, and
    // the temporary copy stays behind.
    const Case cases[] = {
        {"the Data folder cannot be made", [&] { put(data(), "a file in its place"); }, {}, {}, {},
         "app/Data", {}},
        {"a folder holds the name of the copy",
         [&] { put(data(QStringLiteral("settings.json.migrating/x")), ""); }, {}, {}, {},
         "settings.json.migrating", {"settings.json.migrating"}},
        {"the copy differs from the original", {},
         [&](MigrationStep step, const QString &name) {
             // TempWritten comes before the comparison, so the added byte makes the copy differ
             // from its original in time to be noticed.
             if (step == MigrationStep::TempWritten && name == QLatin1String("settings.json"))
                 append_to(data(QStringLiteral("settings.json.migrating")));
         },
         {}, "the copy of settings.json is not the same as the original", {}, {}},
        {"a folder holds the name of the target",
         [&] { put(data(QStringLiteral("positions.json/x")), ""); }, {}, {"settings.json"}, {},
         "positions.json.migrating", {"positions.json", "positions.json.migrating", "settings.json"}},
        {"the original changes while it is copied", {},
         [&](MigrationStep step, const QString &name) {
             // Here the rename is already done, so positions.json is found in Data afterwards, yet
             // it is not listed in `copied` because its original no longer matches.
             if (step == MigrationStep::Renamed && name == QLatin1String("positions.json"))
                 append_to(old_settings(QStringLiteral("positions.json")));
         },
         {"settings.json"}, "positions.json changed while it was copied", {},
         {"positions.json", "settings.json"}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The parent `app` is removed rather than Data, since the first case leaves a plain file
        // under that name.
        QDir(path(QStringLiteral("app"))).removeRecursively();
        QDir(path(QStringLiteral("config"))).removeRecursively();
        QDir(path(QStringLiteral("cache"))).removeRecursively();
        put(old_settings(QStringLiteral("settings.json")), "old settings");
        put(old_settings(QStringLiteral("positions.json")), "old positions");
        put(old_settings(QStringLiteral("resume.json")), "history");
        put(old_log(QStringLiteral("orvo.log")), "old log");
        // Calling an empty std::function would throw, and some cases have nothing to prepare.
        if (c.prepare)
            c.prepare();
        const auto before = old_contents();

        const MigrationResult result = migrate(c.observer);
        EXPECT_EQ(result.copied, c.copied);
        EXPECT_EQ(result.removed, QStringList{});
        EXPECT_EQ(result.kept_folders, QStringList{});
        if (c.error.isEmpty()) {
            // The system's wording varies, so only the path is looked for, along with enough extra
            // text to hold a reason. For `settings.json.migrating`, 23 characters, the message
            // must be longer than 25.
            EXPECT_TRUE(result.error.contains(c.error_names)) << s(result.error);
            EXPECT_GT(result.error.size(), c.error_names.size() + 2) << "the system's reason comes first";
        } else {
            EXPECT_EQ(result.error, c.error);
        }
        if (!c.original_changed) {
            EXPECT_EQ(old_contents(), before);
        }
        EXPECT_TRUE(exists(old_settings(QStringLiteral("resume.json"))));
        EXPECT_TRUE(exists(old_log(QStringLiteral("orvo.log"))));
        if (!c.data_after.isEmpty()) {
            EXPECT_EQ(sorted_entries(data()), c.data_after);
        }
        // The old files are still in place after a failure, so a finished copy can be compared
        // with its original directly.
        for (const QString &name : c.copied)
            EXPECT_EQ(read(data(name)), read(old_settings(name)));

        const QStringList lines = log_lines();
        // Exactly one line: a failed move logs its warning and no success message. The ASSERT also
        // protects the access to lines[0].
        ASSERT_EQ(lines.size(), 1);
        EXPECT_EQ(lines[0], QStringLiteral("WARNING Moving ORVO's settings into %1 failed; the old files "
                                           "were left in place: %2")
                                .arg(data(), result.error));
        // log_lines() ended logging, so it is started again for the next case.
        ASSERT_TRUE(logsetup::setup_logging(QStringLiteral("keep"), path(QStringLiteral("log"))));
        QFile::remove(path(QStringLiteral("log/orvo.log")));
    }
}

TEST_F(Move, AFailureAfterTheSettingsWereCopiedEndsTheMoveForGood)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("positions.json")), "old positions");
    put(old_log(QStringLiteral("orvo.log")), "old log");
    // The folder blocks the second name, so the run fails when settings.json is already in Data.
    put(data(QStringLiteral("positions.json/x")), "");
    const auto before = old_contents();

    const MigrationResult first = migrate();
    EXPECT_EQ(first.copied, QStringList{"settings.json"});
    EXPECT_FALSE(first.error.isEmpty());

    // With the obstacle gone the copy could now succeed, but the settings.json left by the first
    // run closes the gate. positions.json therefore stays in the old folder.
    QDir(data(QStringLiteral("positions.json"))).removeRecursively();
    EXPECT_EQ(migrate(), NOTHING) << "the Data folder has settings now";
    EXPECT_EQ(old_contents(), before);
    EXPECT_FALSE(exists(data(QStringLiteral("positions.json"))));
}

TEST_F(Move, AnOldFileThatCannotBeDeletedIsSkipped)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("resume.json")), "history");
    put(old_settings(QStringLiteral("last_playlist.json")), "history");
    put(old_log(QStringLiteral("orvo.log")), "old log");
    // Between the copy and the deletion another program puts a folder in the
    // place of one old file; deleting that name fails.
    const auto observer = [this](MigrationStep step, const QString &) {
        // CopyDone comes once, after the copies and before the first deletion, so resume.json was
        // still a regular file when the old files were listed.
        if (step != MigrationStep::CopyDone)
            return;
        // The file has to go first, because put() needs the name free to make a folder of it. The
        // file inside keeps that folder from being removed as if it were empty.
        QFile::remove(old_settings(QStringLiteral("resume.json")));
        put(old_settings(QStringLiteral("resume.json/inside.txt")), "keep me");
    };

    const MigrationResult result = migrate(observer);
    EXPECT_EQ(result.copied, QStringList{"settings.json"});
    // The failure at resume.json does not end the deletions: last_playlist.json and the log file
    // after it are still removed.
    EXPECT_EQ(result.removed, (QStringList{old_settings(QStringLiteral("settings.json")),
                                           old_settings(QStringLiteral("last_playlist.json")),
                                           old_log(QStringLiteral("orvo.log"))}));
    EXPECT_EQ(result.kept_folders, QStringList{old_settings()});
    // A file that could not be deleted gives a warning in the log, not an error in the result,
    // because the copies are complete by then.
    EXPECT_EQ(result.error, QString());
    EXPECT_EQ(read(old_settings(QStringLiteral("resume.json/inside.txt"))), "keep me");
    // The count covers successful deletions: settings.json, last_playlist.json and orvo.log make
    // 3.
    EXPECT_EQ(log_lines(),
              (QStringList{QStringLiteral("WARNING Could not remove the old file %1")
                               .arg(old_settings(QStringLiteral("resume.json"))),
                           QStringLiteral("INFO Moved ORVO's files into %1 (copied: settings.json; "
                                          "removed 3 old file(s))")
                               .arg(data())}));
}

TEST_F(Move, AFileToCopyThatWasNotCopiedIsNeverDeleted)
{
    put(old_settings(QStringLiteral("settings.json")), "old settings");
    put(old_settings(QStringLiteral("positions.json")), "old positions");
    put(path(QStringLiteral("moved/positions.json")), "old positions, moved away");
    // After the files were listed, positions.json becomes a link to where the
    // user moved it: it is not copied, so it must not be deleted either.
    const auto observer = [this](MigrationStep step, const QString &name) {
        // Waiting for the copy of settings.json places the change after the listing but before
        // positions.json has its turn.
        if (step != MigrationStep::TempWritten || name != QLatin1String("settings.json"))
            return;
        QFile::remove(old_settings(QStringLiteral("positions.json")));
        link(path(QStringLiteral("moved/positions.json")), old_settings(QStringLiteral("positions.json")));
    };

    const MigrationResult result = migrate(observer);
    EXPECT_EQ(result.copied, QStringList{"settings.json"});
    // A name that is meant to be copied may be deleted only after its copy was made. Deleting by
    // the earlier listing alone would take the user's link away.
    EXPECT_EQ(result.removed, QStringList{old_settings(QStringLiteral("settings.json"))});
    EXPECT_EQ(result.kept_folders, QStringList{old_settings()});
    EXPECT_EQ(kind(old_settings(QStringLiteral("positions.json"))), fs::file_type::symlink);
    EXPECT_EQ(read(path(QStringLiteral("moved/positions.json"))), "old positions, moved away");
}

TEST(MoveWanted, OnlyForTheDataFolderNextToTheProgram)
{
    QTemporaryDir root;
    const QString app_dir = root.filePath(QStringLiteral("app"));
    QDir().mkpath(app_dir);
    // The home folder lies inside the temporary folder, so the real user's folders play no part in
    // the choice.
    paths::Environment env{.home = root.filePath(QStringLiteral("home"))};

    const paths::DataDirChoice next_to_program = paths::choose_data_dir(env, app_dir);
    ASSERT_TRUE(next_to_program.portable);
    EXPECT_TRUE(datafolder::migration_wanted(next_to_program, env));

    env.data_dir = root.filePath(QStringLiteral("test-data"));
    const paths::DataDirChoice named = paths::choose_data_dir(env, app_dir);
    // A folder named by the environment is portable as well, so that flag alone cannot tell the
    // two apart; migration_wanted also needs `env`.
    ASSERT_TRUE(named.portable);
    ASSERT_EQ(named.folder, env.data_dir);
    EXPECT_FALSE(datafolder::migration_wanted(named, env)) << "never into a folder ORVO_DATA_DIR names";

    // Cleared so that the refusal below comes from the choice not being portable and not from a
    // named folder.
    env.data_dir.clear();
    EXPECT_FALSE(datafolder::migration_wanted({env.home + QStringLiteral("/.config/ORVO"), false}, env))
        << "the per-user folders are the old folders themselves";
}
