// The one-time move of older versions' files into the Data folder.
//
// Versions up to 8.2.3 kept their settings in a per-user settings folder and
// their log in a per-user log folder. The move copies the settings files into
// the Data folder, checks every copy byte for byte, and only then deletes the
// program's own files (by name) from the old folders, and each old folder
// when that leaves it empty. Whatever fails, no old file is deleted before
// every copy is known good, a link is never followed, and nothing but the
// listed names is ever deleted.
#pragma once

#include "core/paths.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace datafolder {

// Copied from the old settings folder into the Data folder.
inline constexpr std::array<const char *, 3> FILES_TO_COPY{"settings.json", "positions.json",
                                                           "startup_target.txt"};
// Deleted from the old settings folder.
inline constexpr std::array<const char *, 8> OLD_SETTINGS_FILES{
    "settings.json",      "settings.json.tmp", "positions.json",     "positions.json.tmp",
    "startup_target.txt", "resume.json",       "last_playlist.json", "last_playlist.tmp"};
// Deleted from the old log folder.
inline constexpr std::array<const char *, 3> OLD_LOG_FILES{"orvo.log", "orvo.log.1",
                                                           "media-controls-starting.flag"};
// A copy is written under its name plus this, checked, then renamed.
inline constexpr char MIGRATING_SUFFIX[] = ".migrating";

struct MigrationResult {
    QStringList copied;        // file names copied into the Data folder, in FILES_TO_COPY order
    QStringList removed;       // full paths of the old files deleted (settings folder, then log folder)
    QStringList kept_folders;  // old folders left in place (not empty, or not inspectable/removable)
    QString error;             // why the copy stage ended; empty when it did not fail

    bool operator==(const MigrationResult &) const = default;
};

// Points between the steps of the move where another program could change the
// files; tests use them to do exactly that.
enum class MigrationStep {
    TempWritten,  // a name's ".migrating" copy is written, not yet compared
    Renamed,      // the copy was renamed to its name, not yet compared again
    CopyDone,     // every copy is good, nothing deleted yet (name empty)
};
using StepObserver = std::function<void(MigrationStep step, const QString &name)>;

// True when the move is to run: the Data folder next to the program is in use
// and ORVO_DATA_DIR does not name another one (never move files into a folder
// chosen through that variable).
bool migration_wanted(const paths::DataDirChoice &choice, const paths::Environment &env);

// Moves the older versions' files into `data_dir` once; does nothing when
// `data_dir` already has an entry "settings.json", when it is one of the old
// folders, or when the old folders hold none of the listed files.
// File-system failures are handled inside and reported in the result and the log.
MigrationResult migrate_legacy_files(const QString &data_dir, const QString &old_settings_dir,
                                     const QString &old_log_dir, const StepObserver &observer = {});

// True when both folders are the same once made absolute with links resolved,
// compared as the platform compares paths; false on a file-system error.
bool same_folder(const QString &a, const QString &b);

// `folder`/name for each name, in order, that is a regular file and not a
// link; a name that cannot be tested is left out.
QStringList old_files(const QString &folder, const QStringList &names);

template <std::size_t N>
QStringList old_files(const QString &folder, const std::array<const char *, N> &names)
{
    QStringList list;
    for (const char *name : names)
        list << QString::fromLatin1(name);
    return old_files(folder, list);
}

}  // namespace datafolder
