#include "app/sessionend.h"

#include "core/logsetup.h"

#include <QSocketNotifier>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

#ifdef Q_OS_UNIX
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace sessionend {

// ---- Signals ---------------------------------------------------------------------------

#ifdef Q_OS_UNIX
const ClosingSignal CLOSING_SIGNALS[3] = {{SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}, {SIGINT, "SIGINT"}};

QString signal_name(int number)
{
    for (const ClosingSignal &closing : CLOSING_SIGNALS) {
        if (closing.number == number)
            return QLatin1String(closing.name);
    }
    return QString::number(number);
}

namespace {

// The handler writes into [0]; the GUI thread reads [1].
int g_signal_pair[2] = {-1, -1};
std::atomic<bool> g_signalled{false};

extern "C" void on_closing_signal(int number)
{
    // Only calls that are safe inside a signal handler.
    if (g_signalled.exchange(true))
        _exit(128 + number);
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(g_signal_pair[0], &byte, 1);
    errno = saved;
}

void log_failure(const char *what)
{
    logsetup::warning(QStringLiteral("Closing on a signal is off: %1 failed (%2)")
                          .arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(errno))));
}

}  // namespace

bool watch_signals(QObject *context, std::function<void(int number)> close)
{
    static_assert(std::atomic<bool>::is_always_lock_free);
    if (g_signal_pair[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_pair) != 0) {
        log_failure("socketpair");
        return false;
    }
    // The handler must never wait.
    ::fcntl(g_signal_pair[0], F_SETFL, ::fcntl(g_signal_pair[0], F_GETFL) | O_NONBLOCK);
    auto *notifier = new QSocketNotifier(qintptr(g_signal_pair[1]), QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [notifier, close = std::move(close)] {
        unsigned char byte = 0;
        if (::read(g_signal_pair[1], &byte, 1) != 1)
            return;
        notifier->setEnabled(false);  // one close; a later signal ends the process itself
        close(int(byte));
    });

    struct sigaction action {};
    action.sa_handler = on_closing_signal;
    sigemptyset(&action.sa_mask);
    for (const ClosingSignal &closing : CLOSING_SIGNALS)
        sigaddset(&action.sa_mask, closing.number);
    action.sa_flags = SA_RESTART;
    bool all = true;
    for (const ClosingSignal &closing : CLOSING_SIGNALS) {
        struct sigaction before {};
        if (::sigaction(closing.number, nullptr, &before) == 0 && before.sa_handler == SIG_IGN)
            continue;
        if (::sigaction(closing.number, &action, nullptr) != 0) {
            log_failure("sigaction");
            all = false;
        }
    }
    return all;
}

void end_at_next_signal()
{
    // As if the first signal had come: the handler then ends the process.
    g_signalled.store(true);
}
#endif

// ---- The display going away ----------------------------------------------------------------

namespace {

// What Qt reports right before it ends the process for a broken display
// connection: its own connection, or any Xlib connection of the process.
constexpr const char *DISPLAY_LOST_TEXTS[] = {"The X11 connection broke"};

struct DisplayWatch {
    // Saved: by the save on a loss, or by the window's close.
    enum State { Off, Watching, Saving, Saved };

    std::mutex mutex;
    std::condition_variable saved;
    State state = Off;
    // A thread runs `end`: any other that meets the loss waits for the end.
    bool ending = false;
    std::condition_variable ended;
    QObject *context = nullptr;
    std::function<void()> save;
    std::function<void()> end = end_without_display;
    std::thread::id gui;
    QtMessageHandler previous = nullptr;
};

// Never destroyed: a thread may report while the process ends.
DisplayWatch &display_watch()
{
    static auto *watch = new DisplayWatch;
    return *watch;
}

// On the GUI thread.
void save_once()
{
    DisplayWatch &watch = display_watch();
    {
        const std::lock_guard lock(watch.mutex);
        if (watch.state != DisplayWatch::Watching)
            return;
        watch.state = DisplayWatch::Saving;
    }
    logsetup::info(QStringLiteral("The display went away: saving on the thread %1").arg(logsetup::thread_name()));
    try {
        watch.save();
    } catch (...) {
        logsetup::error(QStringLiteral("Could not save settings"), logsetup::error_report(std::current_exception()));
    }
    {
        const std::lock_guard lock(watch.mutex);
        watch.state = DisplayWatch::Saved;
    }
    watch.saved.notify_all();
}

void on_qt_message(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    DisplayWatch &watch = display_watch();
    if (watch.previous)
        watch.previous(type, context, message);
    if (reports_display_lost(message))
        display_lost();
}

}  // namespace

void end_without_display()
{
    std::fflush(nullptr);
    std::_Exit(DISPLAY_LOST_EXIT_CODE);
}

void display_lost()
{
    DisplayWatch &watch = display_watch();
    std::unique_lock lock(watch.mutex);
    if (std::this_thread::get_id() == watch.gui) {
        lock.unlock();
        save_once();
        lock.lock();
    } else {
        if (watch.state == DisplayWatch::Watching)
            QMetaObject::invokeMethod(watch.context, &save_once, Qt::QueuedConnection);
        watch.saved.wait_for(lock, std::chrono::milliseconds(DISPLAY_SAVE_WAIT_MS), [&watch] {
            return watch.state == DisplayWatch::Saved || watch.state == DisplayWatch::Off;
        });
    }
    if (watch.ending) {
        // Two threads in the end at once (one in _Exit, one in the exit
        // handlers of a library's) crash: this one waits for the other's.
        watch.ended.wait(lock, [&watch] { return !watch.ending; });
        return;
    }
    watch.ending = true;
    const std::function<void()> end = watch.end;
    lock.unlock();
    logsetup::info(QStringLiteral("The display went away: ending on the thread %1").arg(logsetup::thread_name()));
    end();
    // Only an end that does not end the process (a test's) comes back here.
    lock.lock();
    watch.ending = false;
    watch.ended.notify_all();
}

bool reports_display_lost(const QString &message)
{
    for (const char *text : DISPLAY_LOST_TEXTS) {
        if (message.startsWith(QLatin1String(text)))
            return true;
    }
    return false;
}

void watch_display(QObject *context, std::function<void()> save, std::function<void()> end)
{
    DisplayWatch &watch = display_watch();
    {
        const std::lock_guard lock(watch.mutex);
        watch.context = context;
        watch.save = std::move(save);
        watch.end = end ? std::move(end) : std::function<void()>(end_without_display);
        watch.gui = std::this_thread::get_id();
        watch.state = DisplayWatch::Watching;
    }
    const QtMessageHandler before = qInstallMessageHandler(on_qt_message);
    if (before != on_qt_message)
        watch.previous = before;
}

void close_saved()
{
    DisplayWatch &watch = display_watch();
    {
        const std::lock_guard lock(watch.mutex);
        if (watch.state == DisplayWatch::Watching)
            watch.state = DisplayWatch::Saved;
    }
    watch.saved.notify_all();
}

void stop_watching_display()
{
    DisplayWatch &watch = display_watch();
    {
        const std::lock_guard lock(watch.mutex);
        watch.state = DisplayWatch::Off;
    }
    watch.saved.notify_all();
}

}  // namespace sessionend
