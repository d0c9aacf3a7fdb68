/*
 * Deletes outdated shader-cache files and logs. `start_cleanup_thread` runs `run_cleanup` on a
 * detached thread, which prunes the shader cache first and the logs second. Both prunings take a
 * list from `own_files` and decide by the times and sizes recorded in it, without looking at the
 * disk again. File-system errors come back as a shorter list or a false result, while exceptions
 * are caught and logged at debug level.
 */
#include "core/cleanup.h"

#include "core/logsetup.h"
#include "core/pathrules.h"
#include "core/paths.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#ifdef Q_OS_LINUX
#include <pthread.h>
#endif

namespace fs = std::filesystem;

namespace cleanup {

namespace {

double now_seconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// Seconds since the epoch, whole seconds and fraction apart so that a time of
// whole seconds comes out exact.
double epoch_seconds(fs::file_time_type time)
{
    using namespace std::chrono;
    const auto since_epoch = file_clock::to_sys(time).time_since_epoch();
    // Rounds down, also before 1970: -0.25 s becomes -1 whole second plus 0.75, so the fraction is
    // never negative.
    const auto whole = floor<seconds>(since_epoch);
    return double(whole.count()) + duration<double>(since_epoch - whole).count();
}

// True when a file last written at `mtime` is more than `max_age_days` old.
// A time in the future is never old.
bool older_than(const OwnFile &file, double now, int max_age_days)
{
    // The limit itself is not yet old: with 60 days, a file aged exactly 5184000 seconds stays,
    // and one a second older goes.
    return now - file.mtime > double(max_age_days) * DAY;
}

void name_this_thread()
{
#ifdef Q_OS_LINUX
    // Linux takes at most 15 characters here and refuses a longer name; THREAD_NAME has 12.
    pthread_setname_np(pthread_self(), THREAD_NAME);
#endif
}

}  // namespace

std::vector<OwnFile> own_files(const QString &folder, const QString &prefix, const QStringList &names)
{
    std::vector<OwnFile> found;
    std::error_code ec;
    fs::directory_iterator it(paths::native_path(folder), ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::directory_entry &entry = *it;
        // Looks at the entry itself, so a link to a regular file shows as a link and is passed
        // over. The time and size calls below would follow a link.
        const fs::file_status status = entry.symlink_status(ec);
        if (ec)
            break;
        if (status.type() != fs::file_type::regular)
            continue;
        const QString name = paths::from_native_path(entry.path().filename());
        // Every name starts with an empty prefix. Without the emptiness test, `prune_old_logs`,
        // which passes none, would be given every regular file in the log folder and delete the
        // old ones.
        const bool taken = (!prefix.isEmpty() && name.startsWith(prefix, Qt::CaseSensitive)) ||
                           (!names.isEmpty() && names.contains(name, Qt::CaseSensitive));
        if (!taken)
            continue;
        // A file that vanishes after it was listed gives an error here, which ends the walk: the
        // files after it are not considered in this run.
        const fs::file_time_type time = fs::last_write_time(entry.path(), ec);
        if (ec)
            break;
        const std::uintmax_t size = fs::file_size(entry.path(), ec);
        if (ec)
            break;
        found.push_back({pathrules::join(folder, name), epoch_seconds(time), std::uint64_t(size)});
    }
    return found;
}

bool unlink(const QString &path)
{
    const fs::path native = paths::native_path(path);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(native, ec);
    // `fs::remove` would also delete an empty folder, so folders are turned away first. A link to
    // a folder has the type of a link and passes.
    if (ec || status.type() == fs::file_type::directory)
        return false;
    // For a path that no longer exists, `remove` answers false without an error, so a file that
    // somebody else deleted is not counted.
    return fs::remove(native, ec) && !ec;
}

int prune_shader_cache(const QString &folder, std::optional<double> now, int max_age_days,
                       std::uint64_t max_bytes, const RemoveFile &remove)
{
    // One reading serves the whole run, so all files are measured against the same moment.
    const double at = now.value_or(now_seconds());
    const auto delete_file = [&remove](const OwnFile &file) {
        return remove ? remove(file.path) : cleanup::unlink(file.path);
    };
    std::vector<OwnFile> files = own_files(folder, QString::fromLatin1(SHADER_PREFIX));
    // Oldest first, which the size pass below relies on; files of equal time keep the order of the
    // listing.
    std::stable_sort(files.begin(), files.end(),
                     [](const OwnFile &a, const OwnFile &b) { return a.mtime < b.mtime; });

    int removed = 0;
    std::vector<OwnFile> remaining;
    for (const OwnFile &file : files) {
        // An old file that could not be deleted joins the remaining ones: its size counts, and the
        // size pass may try it once more.
        if (older_than(file, at, max_age_days) && delete_file(file))
            ++removed;
        else
            remaining.push_back(file);
    }

    std::uint64_t total = 0;
    for (const OwnFile &file : remaining)
        total += file.size;
    // With a limit of 16 MiB and files of 10, 8 and 6 MiB from oldest to newest, the total is 24:
    // deleting the first leaves 14 and ends the loop. If the first cannot be deleted, the second
    // goes instead, and 16 is within the limit.
    for (const OwnFile &file : remaining) {
        if (total <= max_bytes)
            break;
        // A file that cannot be deleted still takes its room.
        if (delete_file(file)) {
            ++removed;
            total -= file.size;
        }
    }
    return removed;
}

int prune_old_logs(const QString &folder, std::optional<double> now, int max_age_days)
{
    const double at = now.value_or(now_seconds());
    const QString log = QString::fromLatin1(logsetup::LOG_NAME);
    const QStringList names{log, log + QLatin1String(logsetup::LOG_OLD_SUFFIX)};
    int removed = 0;
    // Both names are judged by their own age, so the older log can go while the current one stays.
    for (const OwnFile &file : own_files(folder, {}, names)) {
        if (older_than(file, at, max_age_days) && cleanup::unlink(file.path))
            ++removed;
    }
    return removed;
}

void run_cleanup(const QString &data_dir, const QString &log_dir) noexcept
{
    // The function is noexcept, so an exception that got past this block would end the program.
    // One thrown while pruning the shaders also skips the logs.
    try {
        const int shaders =
            prune_shader_cache(pathrules::join(data_dir, QString::fromLatin1(SHADER_CACHE_DIR)));
        const int logs = prune_old_logs(log_dir);
        if (shaders != 0 || logs != 0)
            logsetup::info(QStringLiteral("Clean-up: removed %1 old shader file(s) and %2 old log file(s)")
                               .arg(shaders)
                               .arg(logs));
    } catch (...) {
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Clean-up skipped"),
                        logsetup::error_report(std::current_exception()));
    }
}

bool start_cleanup_thread(const QString &data_dir, const QString &log_dir, std::function<void()> done)
{
    try {
        // The folders and `done` are held by the thread's own closure, because the detached thread
        // can outlive this call and its arguments.
        std::thread([data_dir, log_dir, done = std::move(done)] {
            logsetup::run_thread_body([&] {
                name_this_thread();
                run_cleanup(data_dir, log_dir);
                if (done)
                    done();
            });
        }).detach();
        return true;
    } catch (...) {
        // Reached when the thread could not be started, so `done` is never called in that case.
        // Exceptions from the running thread do not arrive here.
        logsetup::write(logsetup::Level::Debug, QStringLiteral("Clean-up skipped"),
                        logsetup::error_report(std::current_exception()));
        return false;
    }
}

}  // namespace cleanup
