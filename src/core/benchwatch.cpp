/*
 * Writes timing lines for a benchmark into files that environment variables name. One watch object
 * covers the event loop in two ways: a repeating timer measures the gaps between turns, and
 * `timed` in the header puts `_begin` and `_end` around each outermost event. Both write to the
 * one file that the watch holds open from its construction to its destruction. The running watch
 * is published in an atomic pointer, and `current` hands it out only on the watch's own thread, so
 * its counters need no lock.
 */
#include "core/benchwatch.h"

#include <QEvent>
#include <QThread>
#include <QTimerEvent>

#include <algorithm>
#include <atomic>

#include <time.h>

namespace benchwatch {

namespace {

// Read by every thread that delivers events; only the GUI thread's are timed.
std::atomic<EventLoopWatch *> running_watch{nullptr};

// CPU time of the calling thread only: an event that took 40 ms with 5 ms of CPU mostly waited.
// Two readings can be subtracted only when both come from the same thread.
double thread_cpu_ms()
{
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Null when the variable is unset or empty, or when the file cannot be opened; otherwise the
// caller closes the file. Append mode keeps the lines already there.
std::FILE *open_named(const char *variable)
{
    const QByteArray path = qgetenv(variable);
    if (path.isEmpty())
        return nullptr;
    return std::fopen(path.constData(), "a");
}

}  // namespace

long long monotonic_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

void note_loaded(qint64 rows)
{
    // Read before the file is opened, so that the time of opening it is not counted as loading.
    const long long now = monotonic_ns();
    std::FILE *const file = open_named(LOADED_LOG_ENV);
    if (!file)
        return;
    std::fprintf(file, "loaded %lld %lld\n", static_cast<long long>(rows), now);
    std::fclose(file);
}

EventLoopWatch *EventLoopWatch::start_if_asked(QObject *parent)
{
    std::FILE *const file = open_named(STALL_LOG_ENV);
    return file ? new EventLoopWatch(parent, file) : nullptr;
}

EventLoopWatch *EventLoopWatch::current()
{
    EventLoopWatch *const watch = running_watch.load(std::memory_order_acquire);
    return watch && QThread::currentThread() == watch->thread() ? watch : nullptr;
}

EventLoopWatch::EventLoopWatch(QObject *parent, std::FILE *file) : QObject(parent), _file(file)
{
    running_watch.store(this, std::memory_order_release);
    _beat = startTimer(BEAT_MS, Qt::PreciseTimer);
}

EventLoopWatch::~EventLoopWatch()
{
    EventLoopWatch *self = this;
    // Clears the pointer only while it still names this watch; one published later stays in place.
    running_watch.compare_exchange_strong(self, nullptr);
    std::fclose(_file);
}

void EventLoopWatch::timerEvent(QTimerEvent *event)
{
    if (event->timerId() != _beat) {
        QObject::timerEvent(event);
        return;
    }
    // The first beat comes with the first turn of the event loop: what ran
    // before it is the start-up, not a gap.
    const long long now = monotonic_ns();
    if (_last_beat_ns >= 0) {
        const double gap = double(now - _last_beat_ns) / 1e6;
        // With gaps of 3, 2, 5, 20 and 18 ms, the 2 is left out: 3, 5 and 20 are each the longest
        // so far, and 18 is over STALL_MS.
        if (gap > _longest_gap_ms || gap > STALL_MS) {
            _longest_gap_ms = std::max(_longest_gap_ms, gap);
            std::fprintf(_file, "gap %.3f ending %lld\n", gap, now);
            std::fflush(_file);
        }
    }
    _last_beat_ns = now;
}

EventLoopWatch::Began EventLoopWatch::_begin(QObject *receiver, QEvent *event) const
{
    // Taken before: the event may delete its receiver, and itself.
    return {monotonic_ns(),
            thread_cpu_ms(),
            static_cast<int>(event->type()),
            event->type() == QEvent::Expose && receiver && receiver->isWindowType(),
            receiver ? receiver->metaObject()->className() : "?",
            receiver ? receiver->objectName() : QString()};
}

void EventLoopWatch::_end(const Began &began)
{
    // Works from the copies in `began` alone, since the receiver and the event may be gone by now.
    const long long now = monotonic_ns();
    const double ms = double(now - began.ns) / 1e6;
    const char *const space = began.name.isEmpty() ? "" : " ";
    if (ms > STALL_MS) {
        // The time written here is the event's start, while the "painted" line below carries its
        // end.
        std::fprintf(_file, "event %.1f (CPU %.1f) at %lld type %d to %s%s%s\n", ms, thread_cpu_ms() - began.cpu_ms,
                     began.ns, began.type, began.class_name, space, began.name.toUtf8().constData());
    }
    if (began.window_expose)
        std::fprintf(_file, "painted %lld to %s%s%s\n", now, began.class_name, space, began.name.toUtf8().constData());
    if (ms > STALL_MS || began.window_expose)
        std::fflush(_file);
}

}  // namespace benchwatch
