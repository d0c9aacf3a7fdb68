// The start-up clean-up of the program's own leftovers: old shader-cache files
// and old logs. It runs once per start on a thread of its own, touches only
// regular files chosen by name directly inside the two folders it is given
// (no links, no sub-folders, no recursion), and never fails towards the caller.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace cleanup {

// A shader-cache file last written more than this many days ago is deleted.
inline constexpr int SHADER_MAX_AGE_DAYS = 60;
// The shader cache is cut back, oldest first, to at most this many bytes.
inline constexpr std::uint64_t SHADER_MAX_BYTES = 16777216;
// A log file last written more than this many days ago is deleted.
inline constexpr int LOG_MAX_AGE_DAYS = 14;
// Seconds in a day; every age limit is a number of days times this.
inline constexpr int DAY = 86400;

// The engine's shader cache: files beginning with SHADER_PREFIX in this folder
// inside the settings folder.
inline constexpr char SHADER_CACHE_DIR[] = "shader-cache";
inline constexpr char SHADER_PREFIX[] = "shader_";
inline constexpr char THREAD_NAME[] = "orvo-cleanup";

// One of our own files.
struct OwnFile {
    QString path;
    double mtime = 0;  // last write, seconds since the epoch (wall clock)
    std::uint64_t size = 0;
};

// Deletes one file; true when it was deleted.
using RemoveFile = std::function<bool(const QString &path)>;

// The regular files (never links) directly inside `folder` whose names begin
// with `prefix` (when not empty) or equal one of `names`, exactly, case
// included, in the order the folder lists them. A file-system error ends the
// walk with what was gathered so far; a missing folder gives an empty list.
std::vector<OwnFile> own_files(const QString &folder, const QString &prefix = {},
                               const QStringList &names = {});

// Deletes one file (a link as itself, never a folder); false on a
// file-system error.
bool unlink(const QString &path);

// Deletes shader files older than `max_age_days`, then the oldest until the
// rest total at most `max_bytes`; answers the number deleted. `now` defaults
// to the clock; `remove` to `unlink`.
int prune_shader_cache(const QString &folder, std::optional<double> now = std::nullopt,
                       int max_age_days = SHADER_MAX_AGE_DAYS, std::uint64_t max_bytes = SHADER_MAX_BYTES,
                       const RemoveFile &remove = {});

// Deletes "orvo.log" and "orvo.log.1" when older than `max_age_days`; answers
// the number deleted.
int prune_old_logs(const QString &folder, std::optional<double> now = std::nullopt,
                   int max_age_days = LOG_MAX_AGE_DAYS);

// Prunes the shader cache inside `data_dir` and the logs in `log_dir` with the
// default limits and logs what went. Never throws.
void run_cleanup(const QString &data_dir, const QString &log_dir) noexcept;

// Runs `run_cleanup` on a thread of its own named THREAD_NAME that nobody
// waits for; `done`, when given, is called on that thread at its end.
// False when no thread could be started.
bool start_cleanup_thread(const QString &data_dir, const QString &log_dir,
                          std::function<void()> done = {});

}  // namespace cleanup
