#include "core/datafolder.h"

#include "core/logsetup.h"
#include "core/pathrules.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <system_error>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace datafolder {

namespace {

QString join(const QString &folder, const QString &name) { return pathrules::join(folder, name); }

QString error_text(const std::error_code &ec, const QString &path)
{
    return QStringLiteral("%1: %2").arg(QString::fromLocal8Bit(ec.message()), path);
}

QString error_text(const QFile &file)
{
    return QStringLiteral("%1: %2").arg(file.errorString(), file.fileName());
}

// What is at `path`, without following a link: not_found when nothing is
// there, no value (and `error` set) when the file system could not tell.
std::optional<fs::file_type> entry_type(const QString &path, std::error_code &error)
{
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(paths::native_path(path), ec);
    if (status.type() == fs::file_type::not_found)
        return fs::file_type::not_found;
    if (ec) {
        error = ec;
        return std::nullopt;
    }
    return status.type();
}

bool is_plain_file(const QString &path)
{
    std::error_code ec;
    return entry_type(path, ec) == fs::file_type::regular;
}

std::optional<QByteArray> read_whole(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = error_text(file);
        return std::nullopt;
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = error_text(file);
        return std::nullopt;
    }
    return bytes;
}

// Writes `bytes` to a new file at `path` and flushes it to disk. Whatever
// already holds the name goes first, a link as itself (never written
// through); a folder there is an error.
std::optional<QString> write_new_file(const QString &path, const QByteArray &bytes)
{
    std::error_code ec;
    const std::optional<fs::file_type> type = entry_type(path, ec);
    if (!type)
        return error_text(ec, path);
    if (*type == fs::file_type::directory)
        return error_text(std::make_error_code(std::errc::is_a_directory), path);
    if (*type != fs::file_type::not_found) {
        fs::remove(paths::native_path(path), ec);
        if (ec)
            return error_text(ec, path);
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return error_text(file);
    if (file.write(bytes) != bytes.size() || !file.flush())
        return error_text(file);
#ifdef Q_OS_WIN
    const bool synced = _commit(file.handle()) == 0;
#else
    const bool synced = ::fsync(file.handle()) == 0;
#endif
    if (!synced)
        return error_text(std::error_code(errno, std::generic_category()), path);
    file.close();
    if (file.error() != QFileDevice::NoError)
        return error_text(file);
    return std::nullopt;
}

// Deletes one file; a link goes as itself, a folder is never deleted.
std::optional<std::error_code> remove_file(const QString &path)
{
    std::error_code ec;
    const std::optional<fs::file_type> type = entry_type(path, ec);
    if (!type)
        return ec;
    if (*type == fs::file_type::not_found)
        return std::make_error_code(std::errc::no_such_file_or_directory);
    if (*type == fs::file_type::directory)
        return std::make_error_code(std::errc::is_a_directory);
    if (!fs::remove(paths::native_path(path), ec))
        return ec ? ec : std::make_error_code(std::errc::no_such_file_or_directory);
    return std::nullopt;
}

// Whether both files hold the same bytes; no value (and `error` set) when
// one of them cannot be read.
std::optional<bool> same_bytes(const QString &a, const QString &b, QString &error)
{
    const std::optional<QByteArray> first = read_whole(a, error);
    if (!first)
        return std::nullopt;
    const std::optional<QByteArray> second = read_whole(b, error);
    if (!second)
        return std::nullopt;
    return *first == *second;
}

// Copies one old settings file into the Data folder through its
// ".migrating" copy; answers the error text when it failed.
std::optional<QString> copy_checked(const QString &name, const QString &source, const QString &data_dir,
                                    const StepObserver &observer)
{
    const QString target = join(data_dir, name);
    const QString temp = target + QLatin1String(MIGRATING_SUFFIX);

    QString error;
    const std::optional<QByteArray> bytes = read_whole(source, error);
    if (!bytes)
        return error;
    if (std::optional<QString> failed = write_new_file(temp, *bytes))
        return failed;
    if (observer)
        observer(MigrationStep::TempWritten, name);

    const std::optional<bool> copy_good = same_bytes(temp, source, error);
    if (!copy_good)
        return error;
    if (!*copy_good) {
        remove_file(temp);
        return QStringLiteral("the copy of %1 is not the same as the original").arg(name);
    }

    std::error_code ec;
    fs::rename(paths::native_path(temp), paths::native_path(target), ec);
    if (ec)
        return error_text(ec, temp);
    if (observer)
        observer(MigrationStep::Renamed, name);

    const std::optional<bool> still_same = same_bytes(target, source, error);
    if (!still_same)
        return error;
    if (!*still_same)
        return QStringLiteral("%1 changed while it was copied").arg(name);
    return std::nullopt;
}

// The copy stage: every name of FILES_TO_COPY that the old settings folder
// holds as a plain file, checked byte for byte. Stops at the first failure.
std::optional<QString> copy_stage(const QString &data_dir, const QString &old_settings_dir,
                                  MigrationResult &result, const StepObserver &observer)
{
    std::error_code ec;
    fs::create_directories(paths::native_path(data_dir), ec);
    if (ec)
        return error_text(ec, data_dir);
    for (const char *raw_name : FILES_TO_COPY) {
        const QString name = QString::fromLatin1(raw_name);
        const QString source = join(old_settings_dir, name);
        const std::optional<fs::file_type> type = entry_type(source, ec);
        if (!type)
            return error_text(ec, source);
        if (*type != fs::file_type::regular)
            continue;
        if (std::optional<QString> failed = copy_checked(name, source, data_dir, observer))
            return failed;
        result.copied << name;
    }
    return std::nullopt;
}

enum class FolderOutcome { LeftAlone, Removed, Kept };

// Removes an old folder when nothing is left in it; never descends into it.
FolderOutcome remove_if_empty(const QString &folder)
{
    std::error_code ec;
    const std::optional<fs::file_type> type = entry_type(folder, ec);
    if (!type)
        return FolderOutcome::Kept;
    if (*type != fs::file_type::directory)
        return FolderOutcome::LeftAlone;
    const fs::path path = paths::native_path(folder);
    const fs::directory_iterator entries(path, ec);
    if (ec || entries != fs::directory_iterator())
        return FolderOutcome::Kept;
    // Removes an empty folder only: one that filled up meanwhile stays.
    if (!fs::remove(path, ec) || ec)
        return FolderOutcome::Kept;
    return FolderOutcome::Removed;
}

std::optional<QString> canonical_form(const QString &folder)
{
    std::error_code ec;
    fs::path path = fs::absolute(paths::native_path(folder), ec);
    if (ec)
        return std::nullopt;
    path = fs::weakly_canonical(path, ec);
    if (ec)
        return std::nullopt;
    return pathrules::normcase(pathrules::normalise(paths::from_native_path(path)));
}

}  // namespace

bool migration_wanted(const paths::DataDirChoice &choice, const paths::Environment &env)
{
    return choice.portable && env.data_dir.isEmpty();
}

bool same_folder(const QString &a, const QString &b)
{
    const std::optional<QString> first = canonical_form(a);
    const std::optional<QString> second = canonical_form(b);
    return first && second && *first == *second;
}

QStringList old_files(const QString &folder, const QStringList &names)
{
    QStringList found;
    for (const QString &name : names) {
        const QString path = join(folder, name);
        if (is_plain_file(path))
            found << path;
    }
    return found;
}

MigrationResult migrate_legacy_files(const QString &data_dir, const QString &old_settings_dir,
                                     const QString &old_log_dir, const StepObserver &observer)
{
    MigrationResult result;
    if (same_folder(data_dir, old_settings_dir) || same_folder(data_dir, old_log_dir))
        return result;

    const QStringList settings_files = old_files(old_settings_dir, OLD_SETTINGS_FILES);
    const QStringList log_files = old_files(old_log_dir, OLD_LOG_FILES);
    if (settings_files.isEmpty() && log_files.isEmpty())
        return result;

    // The gate: once the Data folder has settings, the move is over. A name
    // that cannot be tested counts as present, so a copy never replaces it.
    std::error_code ec;
    const std::optional<fs::file_type> gate =
        entry_type(join(data_dir, QStringLiteral("settings.json")), ec);
    if (gate != fs::file_type::not_found)
        return result;

    if (std::optional<QString> failed = copy_stage(data_dir, old_settings_dir, result, observer)) {
        result.error = *failed;
        logsetup::warning(
            QStringLiteral("Moving ORVO's settings into %1 failed; the old files were left in place: %2")
                .arg(data_dir, result.error));
        return result;
    }
    if (observer)
        observer(MigrationStep::CopyDone, {});

    const auto remove_old = [&result](const QString &path) {
        if (remove_file(path))
            logsetup::warning(QStringLiteral("Could not remove the old file %1").arg(path));
        else
            result.removed << path;
    };
    for (const QString &path : settings_files) {
        // A file to copy that was not copied (it changed kind after it was
        // listed) is never deleted: it may be the only copy there is.
        const QString name = pathrules::base_name(path).toString();
        const bool to_copy = std::any_of(FILES_TO_COPY.begin(), FILES_TO_COPY.end(),
                                         [&name](const char *n) { return name == QLatin1String(n); });
        if (!to_copy || result.copied.contains(name))
            remove_old(path);
    }
    for (const QString &path : log_files)
        remove_old(path);

    for (const QString &folder : {old_settings_dir, old_log_dir}) {
        if (remove_if_empty(folder) == FolderOutcome::Kept)
            result.kept_folders << folder;
    }

    const QString copied =
        result.copied.isEmpty() ? QStringLiteral("none") : result.copied.join(QLatin1String(", "));
    logsetup::info(QStringLiteral("Moved ORVO's files into %1 (copied: %2; removed %3 old file(s))")
                       .arg(data_dir, copied, QString::number(result.removed.size())));
    return result;
}

}  // namespace datafolder
