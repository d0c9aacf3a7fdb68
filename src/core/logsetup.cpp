/*
 * Appends timestamped records to one size-limited log file and turns escaped exceptions,
 * std::terminate and Qt's messages into such records. The free functions forward to the single
 * Logger that process_log() returns. A record passes the level check, marks the error flag, is
 * formatted and encoded, and only then takes the mutex to open the file, roll it over if needed
 * and append. setup_logging has to run first, because until then records are dropped and errors
 * are not counted. After finish_logging there is no file, but errors still set the flag.
 */
#include "core/logsetup.h"

#include "core/orvo.h"
#include "core/pathrules.h"
#include "core/paths.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTime>
#include <QtGlobal>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <typeinfo>

#if defined(__GNUG__)
#include <cxxabi.h>
#endif
#ifdef Q_OS_UNIX
#include <pthread.h>
#endif

namespace fs = std::filesystem;

namespace logsetup {

namespace {

// Taken while the program's modules load, before main() runs.
const std::chrono::steady_clock::time_point STARTED_AT = std::chrono::steady_clock::now();

// Set while this thread is inside the writer: a message that the writer
// itself provokes (a Qt warning from a file call) must not come back in and
// wait for the lock this thread already holds.
thread_local bool t_in_writer = false;

// Declared before the lock_guard, so the flag is set while waiting for the lock and cleared after
// its release. Scopes must not nest: the inner destructor would clear the flag while the outer
// scope is still running.
class WriterScope {
public:
    WriterScope() { t_in_writer = true; }
    ~WriterScope() { t_in_writer = false; }
    WriterScope(const WriterScope &) = delete;
    WriterScope &operator=(const WriterScope &) = delete;
};

const char *level_name(Level level)
{
    switch (level) {
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warning:
        return "WARNING";
    case Level::Error:
        return "ERROR";
    case Level::Critical:
        return "CRITICAL";
    }
    // Reached only by a number cast to Level that matches none of the enumerators.
    return "INFO";
}

QString two_digits(int n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); }

// Local time as "YYYY-MM-DD HH:MM:SS,mmm".
QString timestamp()
{
    // The clock is read once, so that date and time belong to the same instant even around
    // midnight.
    const QDateTime now = QDateTime::currentDateTime();
    const QDate d = now.date();
    const QTime t = now.time();
    // Each field is padded to a fixed width: 9 h, 7 min, 3 s and 45 ms give "09:07:03,045".
    return QStringLiteral("%1-%2-%3 %4:%5:%6,%7")
        .arg(QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0')), two_digits(d.month()),
             two_digits(d.day()), two_digits(t.hour()), two_digits(t.minute()),
             two_digits(t.second()), QStringLiteral("%1").arg(t.msec(), 3, 10, QLatin1Char('0')));
}

QString format_record(Level level, const QString &message, const QString &details)
{
    QString text = timestamp() + QLatin1Char(' ') + QLatin1String(level_name(level)) +
                   QLatin1Char(' ') + message;
    if (!details.isEmpty()) {
        if (!text.endsWith(QLatin1Char('\n')))
            text += QLatin1Char('\n');
        // encode_record adds the final line end, so one that the details already carry is taken
        // off here; otherwise a blank line would follow the record.
        text += details.endsWith(QLatin1Char('\n')) ? details.chopped(1) : details;
    }
    return text;
}

struct EncodedRecord {
    QByteArray bytes;  // UTF-8 with the platform's line ends, the last one included
    qint64 chars = 0;  // characters of the record plus one for its line end
};

// A text with a lone surrogate cannot be written as UTF-8: no value then.
std::optional<EncodedRecord> encode_record(const QString &text)
{
    // Counts code points, not UTF-16 units: "a" followed by one emoji is three units but two code
    // points, so chars becomes 3 with the line end.
    qint64 code_points = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate()) {
            if (i + 1 >= n || !text.at(i + 1).isLowSurrogate())
                return std::nullopt;
            // Steps over the low half of the pair, which the next round would otherwise take for a
            // lone surrogate.
            ++i;
        } else if (c.isLowSurrogate()) {
            return std::nullopt;
        }
        ++code_points;
    }
    EncodedRecord record;
#ifdef Q_OS_WIN
    // The file is opened without QIODevice::Text, so Qt translates no line ends and the conversion
    // has to happen here.
    QString crlf = text;
    crlf.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    record.bytes = crlf.toUtf8();
    record.bytes.append("\r\n");
#else
    record.bytes = text.toUtf8();
    record.bytes.append('\n');
#endif
    record.chars = code_points + 1;
    return record;
}

QString old_copy_of(const QString &path) { return path + QLatin1String(LOG_OLD_SUFFIX); }

struct NotifyHolder {
    std::mutex mutex;
    NotifyFunc func;
};

NotifyHolder &notify_holder()
{
    static NotifyHolder *holder = new NotifyHolder;  // outlives every thread
    return *holder;
}

// Null until install_hooks stores the handler it replaced; on_terminate then goes straight to
// abort.
std::atomic<std::terminate_handler> g_previous_terminate{nullptr};

[[noreturn]] void on_terminate() noexcept
{
    // Only the first entry logs. A second thread that terminates, or a failure during the logging
    // itself, goes on to the previous handler instead of starting over.
    static std::atomic_flag entered = ATOMIC_FLAG_INIT;
    if (!entered.test_and_set()) {
        try {
            const std::exception_ptr error = std::current_exception();
            const QString report = error ? error_report(error)
                                         : QStringLiteral("std::terminate called without an active exception\n");
            // Both values go into one arg() call, which substitutes in a single pass, so a "%1"
            // inside the report text stays as it is.
            process_log().write(Level::Error, QStringLiteral("Uncaught error (ORVO %1):\n%2")
                                                  .arg(QLatin1String(orvo::VERSION), report));
        } catch (...) {
        }
    }
    if (const std::terminate_handler previous = g_previous_terminate.load())
        previous();  // the standard diagnostic, then abort
    std::abort();
}

void qt_message_to_log(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Stands for a message type that none of the cases below names.
    Level level = Level::Warning;
    switch (type) {
    case QtDebugMsg:
        level = Level::Debug;
        break;
    case QtInfoMsg:
        level = Level::Info;
        break;
    case QtWarningMsg:
        level = Level::Warning;
        break;
    case QtCriticalMsg:
    // Qt ends the program itself once the handler returns from a fatal message, so this one only
    // has to be logged.
    case QtFatalMsg:
        level = Level::Critical;
        break;
    }
    if (!enabled(level))
        return;
    try {
        // Only a category other than Qt's "default" is put before the message, as in "qt.qpa.xcb:
        // text"; the pointer may be null.
        const bool named = context.category && std::strcmp(context.category, "default") != 0;
        write(level, named ? QStringLiteral("%1: %2").arg(QLatin1String(context.category), message)
                           : message);
    } catch (...) {
    }
}

}  // namespace

// ---- Logger ----

Logger::Logger() = default;
// Defined here because the header only forward-declares QFile, and the unique_ptr member needs the
// complete type to delete it.
Logger::~Logger() = default;

bool Logger::enabled(Level level) const
{
    return level >= Level::Info && _configured.load(std::memory_order_acquire);
}

// Nothing sets this flag back to false, not even another setup_logging, so one error keeps the log
// files from being deleted in finish_logging.
bool Logger::errors_this_run() const { return _error_seen.load(std::memory_order_relaxed); }

std::optional<QString> Logger::setup_logging(const QString &mode, const QString &log_dir)
{
    // Set before anything can fail, so that errors are counted even in mode "off" or when the
    // folder cannot be made.
    _configured.store(true, std::memory_order_release);
    {
        // The earlier sink goes first: if this call ends without a file, no record may continue
        // into the old one.
        std::lock_guard lock(_mutex);
        close_locked();
        _path.clear();
        _has_sink.store(false);
    }
    if (mode == QLatin1String(LOG_MODE_OFF))
        return std::nullopt;
    try {
        const QString folder = log_dir.isEmpty() ? QStringLiteral(".") : log_dir;
        std::error_code ec;
        fs::create_directories(paths::native_path(folder), ec);
        if (ec)
            return std::nullopt;
        // Absolute, so that the log stays where it is if the working folder changes.
        const QString path = pathrules::make_absolute(pathrules::join(folder, QString::fromLatin1(LOG_NAME)),
                                                      QDir::toNativeSeparators(QDir::currentPath()));
        std::lock_guard lock(_mutex);
        _path = path;
        // The file itself is opened by the first write(), which reads this flag without the lock
        // and checks _path again under it.
        _has_sink.store(true);
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

bool Logger::start_new_run_log()
{
    WriterScope scope;
    std::lock_guard lock(_mutex);
    if (_path.isEmpty())
        return false;
    // Closed before the rename because Windows can refuse to rename a file that is still open; the
    // next record opens it again.
    close_locked();
    std::error_code ec;
    const fs::path path = paths::native_path(_path);
    if (!fs::is_regular_file(fs::status(path, ec)) || ec)
        return false;
    const std::uintmax_t size = fs::file_size(path, ec);
    // An empty log is not rolled over, since that would replace a useful older copy with nothing.
    if (ec || size == 0)
        return false;
    return roll_over_locked();
}

bool Logger::finish_logging(const QString &mode, const QString &log_dir)
{
    {
        WriterScope scope;
        std::lock_guard lock(_mutex);
        close_locked();
        _path.clear();
        _has_sink.store(false);
    }
    // Mode "keep", an unknown mode or a logged error leaves both files in place.
    if ((mode != QLatin1String(LOG_MODE_CLEAR) && mode != QLatin1String(LOG_MODE_OFF)) ||
        errors_this_run())
        return false;
    // Built from log_dir because _path was just cleared, and in mode "off" was never set. The
    // caller has to pass the folder used at set-up.
    const QString log = pathrules::join(log_dir, QString::fromLatin1(LOG_NAME));
    bool deleted = false;
    for (const QString &name : {log, old_copy_of(log)}) {
        std::error_code ec;
        const fs::path path = paths::native_path(name);
        // symlink_status does not follow links, so a link or folder with the log's name is left
        // alone.
        if (fs::symlink_status(path, ec).type() != fs::file_type::regular || ec)
            continue;
        if (fs::remove(path, ec) && !ec)
            deleted = true;
    }
    return deleted;
}

void Logger::write(Level level, const QString &message, const QString &details) noexcept
{
    if (!enabled(level))
        return;
    // Comes before the sink test, so errors count even when no file is written.
    if (level >= Level::Error)
        _error_seen.store(true, std::memory_order_relaxed);
    if (!_has_sink.load() || t_in_writer)
        return;
    try {
        // Done before taking the lock to keep it short. The time stamp is therefore taken earlier
        // than the write, and records of two threads can land slightly out of time order.
        const std::optional<EncodedRecord> record = encode_record(format_record(level, message, details));
        if (!record)
            return;
        WriterScope scope;
        std::lock_guard lock(_mutex);
        // Another thread may have detached the sink between the test above and the lock.
        if (_path.isEmpty())
            return;
        // At most two rounds: the first may roll the log over, the second then opens the new file
        // and skips the size test, so this cannot loop.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!_file) {
                auto file = std::make_unique<QFile>(_path);
                // Unbuffered hands each record to the system at once, so it survives a crash of
                // the process. A failed open drops this record, and the next one tries again.
                if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered))
                    return;
                _file = std::move(file);
            }
            const qint64 size = _file->size();
            // With 262100 bytes in the file, a record of 200 characters gives 262300, which
            // reaches 262144 and rolls over. An empty file takes a record of any length.
            if (attempt == 0 && size > 0 && size + record->chars >= LOG_MAX_BYTES) {
                if (!roll_over_locked())
                    return;
                continue;
            }
            break;
        }
        _file->write(record->bytes);
    } catch (...) {
        // A record that cannot be written is dropped.
    }
}

// The file is closed, an older copy deleted and the log renamed to it; the
// next record makes a new log.
bool Logger::roll_over_locked()
{
    // The caller holds _mutex and has made sure that _path is not empty.
    close_locked();
    std::error_code ec;
    const fs::path path = paths::native_path(_path);
    const fs::path old = paths::native_path(old_copy_of(_path));
    const fs::file_status old_status = fs::symlink_status(old, ec);
    if (fs::exists(old_status)) {
        // A directory is refused explicitly, because fs::remove would delete an empty one.
        if (fs::is_directory(old_status) || !fs::remove(old, ec) || ec)
            return false;
    }
    fs::rename(path, old, ec);
    return !ec;
}

// The caller holds _mutex. Without a QFile, the next write() opens _path afresh.
void Logger::close_locked()
{
    if (_file) {
        _file->close();
        _file.reset();
    }
}

// ---- the process-wide logger ----

Logger &process_log()
{
    static Logger *log = new Logger;  // never destroyed: threads may log while the process ends
    return *log;
}

void write(Level level, const QString &message, const QString &details, const char *)
{
    process_log().write(level, message, details);
}

bool enabled(Level level) { return process_log().enabled(level); }

std::optional<QString> setup_logging(const QString &mode, const std::optional<QString> &log_dir)
{
    return process_log().setup_logging(mode, log_dir ? *log_dir : paths::get_log_dir());
}

bool start_new_run_log() { return process_log().start_new_run_log(); }

bool finish_logging(const QString &mode, const std::optional<QString> &log_dir)
{
    return process_log().finish_logging(mode, log_dir ? *log_dir : paths::get_log_dir());
}

bool errors_this_run() { return process_log().errors_this_run(); }

double seconds_since_start()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - STARTED_AT).count();
}

// ---- error hooks ----

void set_exception_notify(NotifyFunc func)
{
    NotifyHolder &holder = notify_holder();
    std::lock_guard lock(holder.mutex);
    holder.func = std::move(func);
}

namespace {

QString demangled(const char *name)
{
#if defined(__GNUG__)
    int status = 0;
    // With a null buffer the function allocates the result with malloc, so it is released with
    // std::free. "St13runtime_error" becomes "std::runtime_error".
    char *readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status == 0 && readable) {
        QString text = QString::fromUtf8(readable);
        std::free(readable);
        return text;
    }
    std::free(readable);
#endif
    return QString::fromUtf8(name);
}

}  // namespace

QString error_report(const std::exception_ptr &error)
{
    if (!error)
        return QStringLiteral("unknown error\n");
    try {
        // Rethrowing is the way to reach the object behind an exception_ptr; a null one must not
        // get here. std::runtime_error("disk full") gives "std::runtime_error: disk full" and a
        // line break.
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        const QString kind = demangled(typeid(e).name());
        const QString what = QString::fromUtf8(e.what());
        return (what.isEmpty() ? kind : kind + QLatin1String(": ") + what) + QLatin1Char('\n');
    } catch (...) {
#if defined(__GNUG__)
        // Covers thrown values not derived from std::exception: throw 42 is reported as "int".
        if (const std::type_info *type = abi::__cxa_current_exception_type())
            return demangled(type->name()) + QLatin1Char('\n');
#endif
        return QStringLiteral("unknown error\n");
    }
}

void orvo_excepthook(const std::exception_ptr &error) noexcept
{
    try {
        process_log().write(Level::Error, QStringLiteral("Uncaught error (ORVO %1):\n%2")
                                              .arg(QLatin1String(orvo::VERSION), error_report(error)));
    } catch (...) {
    }
    // A separate try block, so the user is told even if building the log text threw.
    try {
        NotifyFunc notify;
        {
            NotifyHolder &holder = notify_holder();
            std::lock_guard lock(holder.mutex);
            // Copied under the lock and called after its release, so the callback may itself call
            // set_exception_notify without a deadlock.
            notify = holder.func;
        }
        if (notify)
            notify(QString::fromLatin1(UNCAUGHT_ERROR_NOTICE));
    } catch (...) {
    }
}

// Leaves the notify callback alone, which would otherwise run on the failing background thread.
void orvo_thread_excepthook(const std::exception_ptr &error) noexcept
{
    try {
        process_log().write(Level::Error,
                            QStringLiteral("Uncaught error in a background thread:\n%1").arg(error_report(error)));
    } catch (...) {
    }
}

QString thread_name()
{
#ifdef Q_OS_UNIX
    char name[32] = {};
    if (::pthread_getname_np(::pthread_self(), name, sizeof name) == 0)
        return QString::fromLocal8Bit(name);
#endif
    return {};
}

void install_hooks()
{
    const std::terminate_handler previous = std::set_terminate(on_terminate);
    // On a repeated call the previous handler is on_terminate itself; storing it would make it
    // call itself without end.
    if (previous != on_terminate)
        g_previous_terminate.store(previous);
    qInstallMessageHandler(qt_message_to_log);
}

}  // namespace logsetup
