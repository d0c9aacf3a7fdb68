// Notes for the load benchmark (bench/bench_load.cpp), which starts the built
// program and needs to know when a list is whole in the window, when the
// window was painted and how long the event loop was held meanwhile. They are
// asked for through the environment and cost nothing otherwise.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>

#include <chrono>
#include <cstdio>

class QEvent;

namespace benchwatch {

// A file that gets "loaded ROWS NS" each time a load has put its last row
// into the window; NS is the monotonic clock (CLOCK_MONOTONIC) in nanoseconds.
inline constexpr char LOADED_LOG_ENV[] = "ORVO_BENCH_LOADED_LOG";
// A file that gets a line for every longest-so-far gap between two turns of
// the event loop, for every event held longer than STALL_MS, and for every
// Expose a window handled (a window is painted on its Expose, so the first of
// these lines mark the window's first paint):
//   "gap MS ending NS"
//   "event MS (CPU MS) at NS type T to CLASS [NAME]"
//   "painted NS to CLASS [NAME]"   (NS: when the Expose was handled)
inline constexpr char STALL_LOG_ENV[] = "ORVO_BENCH_STALL_LOG";
// An event longer than a frame is a frame the window missed.
inline constexpr double STALL_MS = 16.0;
// The beat that measures the gaps.
inline constexpr int BEAT_MS = 1;

long long monotonic_ns();

// Appends the "loaded" line when the benchmark asked for it.
void note_loaded(qint64 rows);

// Times the event loop when the benchmark asked for it: a 1 ms beat whose
// late turns are the gaps, and every top-level event that the application
// object passes through `timed`.
class EventLoopWatch : public QObject
{
public:
    // The watch when STALL_LOG_ENV names a file that could be opened, else none.
    static EventLoopWatch *start_if_asked(QObject *parent);
    // The running watch, if any, when called on the thread it times (read by
    // the application object's notify on every thread).
    static EventLoopWatch *current();
    ~EventLoopWatch() override;

    // Runs `deliver` (one event to its receiver), noting it when it is long.
    template <typename Deliver>
    bool timed(QObject *receiver, QEvent *event, Deliver &&deliver)
    {
        if (_depth > 0)
            return deliver();
        ++_depth;
        const Began began = _begin(receiver, event);
        const bool done = deliver();
        --_depth;
        _end(began);
        return done;
    }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    struct Began {
        long long ns;
        double cpu_ms;
        int type;
        bool window_expose;
        const char *class_name;
        QString name;
    };
    EventLoopWatch(QObject *parent, std::FILE *file);
    Began _begin(QObject *receiver, QEvent *event) const;
    void _end(const Began &began);

    std::FILE *_file;
    int _depth = 0;
    int _beat = 0;
    long long _last_beat_ns = -1;
    double _longest_gap_ms = 0.0;
};

}  // namespace benchwatch
