// The one log of the program ("orvo.log"), its modes and the error hooks.
//
// Every module reports through the functions below; records from any thread
// are serialised by the writer. Records never go to a console.
#pragma once

#include <QString>

#include <array>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class QFile;

namespace logsetup {

enum class Level : int { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };

// Loggers: "orvo" and its children.
inline constexpr const char LOGGER[] = "orvo";
inline constexpr const char LOGGER_MPRIS[] = "orvo.mpris";
inline constexpr const char LOGGER_X11_THEME[] = "orvo.x11_theme";

// Writes one record. `details`, when not empty, is the error report
// (kind, message, call chain) that follows the message on its own lines.
void write(Level level, const QString &message, const QString &details = {},
           const char *logger = LOGGER);

inline void debug(const QString &message) { write(Level::Debug, message); }
inline void info(const QString &message) { write(Level::Info, message); }
inline void warning(const QString &message) { write(Level::Warning, message); }
inline void error(const QString &message, const QString &details = {})
{
    write(Level::Error, message, details);
}
inline void critical(const QString &message, const QString &details = {})
{
    write(Level::Critical, message, details);
}

// File name of the log inside the log folder; the older copy adds ".1".
inline constexpr const char LOG_NAME[] = "orvo.log";
inline constexpr const char LOG_OLD_SUFFIX[] = ".1";
// A record that would bring a non-empty log to this size rolls it over first.
inline constexpr qint64 LOG_MAX_BYTES = 262144;
// The values of the settings key "log_mode", the default first.
inline constexpr const char LOG_MODE_CLEAR[] = "clear";
inline constexpr const char LOG_MODE_KEEP[] = "keep";
inline constexpr const char LOG_MODE_OFF[] = "off";
inline constexpr std::array<const char *, 3> LOG_MODES{LOG_MODE_CLEAR, LOG_MODE_KEEP, LOG_MODE_OFF};

// What the window shows after an uncaught error on the main thread.
inline constexpr const char UNCAUGHT_ERROR_NOTICE[] =
    "Something went wrong - ORVO kept running. Details were saved in orvo.log.";

// Whether a record of this level would be kept; lets a caller skip building
// an expensive text. Debug records are never kept.
bool enabled(Level level);

// A logger with its file sink and its error flag. The program uses one
// (`process_log`, behind the free functions below); tests make their own.
class Logger {
public:
    Logger();
    ~Logger();
    Logger(const Logger &) = delete;
    Logger &operator=(const Logger &) = delete;

    // Sets the threshold to INFO and starts counting errors; in modes "clear"
    // and "keep" (an unknown mode counts as "clear") creates `log_dir` and
    // directs records to LOG_NAME inside it, a file made at the first record.
    // Answers that file's path, or no value when no file is written.
    // A second call replaces the file sink of the first.
    std::optional<QString> setup_logging(const QString &mode, const QString &log_dir);
    // Moves a non-empty log aside to its ".1" copy; true when it did.
    bool start_new_run_log();
    // Detaches the file sink; in modes "clear" and "off", unless an error was
    // logged, deletes LOG_NAME and its ".1" copy in `log_dir` when they are
    // regular files. True when at least one file was deleted.
    bool finish_logging(const QString &mode, const QString &log_dir);
    // True when a record of level ERROR or above arrived since the set-up.
    bool errors_this_run() const;
    bool enabled(Level level) const;
    // Never throws and never blocks on anything but the writer's own lock.
    void write(Level level, const QString &message, const QString &details = {}) noexcept;

private:
    bool roll_over_locked();
    void close_locked();

    std::atomic<bool> _configured{false};  // threshold INFO, error flag attached
    std::atomic<bool> _error_seen{false};
    std::atomic<bool> _has_sink{false};

    std::mutex _mutex;  // guards the file sink below
    QString _path;      // empty when there is no file sink
    std::unique_ptr<QFile> _file;
};

// The program's one logger. It is never destroyed, so threads that still log
// while the process ends always find it.
Logger &process_log();

// The process-wide operations; without a folder they use paths::get_log_dir.
std::optional<QString> setup_logging(const QString &mode,
                                     const std::optional<QString> &log_dir = std::nullopt);
bool start_new_run_log();
bool finish_logging(const QString &mode = QString::fromLatin1(LOG_MODE_CLEAR),
                    const std::optional<QString> &log_dir = std::nullopt);
bool errors_this_run();

// Seconds since the program's modules were loaded, on a monotonic clock.
double seconds_since_start();

// The calling thread's name as the system knows it ("ORVO" for the main
// thread, "mpv/vo" for the engine's video output), for records that say
// where something ran; empty where the system names no threads.
QString thread_name();

// The error display of the main window (no value: only log). Replaces any
// earlier one.
using NotifyFunc = std::function<void(const QString &)>;
void set_exception_notify(NotifyFunc func);

// "kind: message", one line ending in a line break, for a caught error.
QString error_report(const std::exception_ptr &error);

// Logs an error that escaped the main thread's code (an event handler, slot
// or timer callback, caught at the application's event dispatch), then tells
// the notify callback. Never throws.
void orvo_excepthook(const std::exception_ptr &error) noexcept;
// Logs an error that escaped a background thread's body. Never throws.
void orvo_thread_excepthook(const std::exception_ptr &error) noexcept;

// Every background thread of ours runs its body through this, so that an
// escaping error is logged and ends only the thread.
template <typename Body>
void run_thread_body(Body &&body) noexcept
{
    try {
        std::forward<Body>(body)();
    } catch (...) {
        orvo_thread_excepthook(std::current_exception());
    }
}

// Routes Qt's own messages into the log and logs the last resort of
// std::terminate before the process ends. Called once at start.
void install_hooks();

}  // namespace logsetup
