#include "offscreenload.h"

#include "realrun.h"

#include "app/app.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <time.h>
#include <unistd.h>

namespace offscreenload {

namespace {

using Clock = std::chrono::steady_clock;

// An event longer than this is a frame the window missed.
constexpr double FRAME_MS = 16.0;

long long clock_ns(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Times every event the application hands out at the top level; those that
// took longer than a frame are kept with what received them.
class TimedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    struct Stall {
        long long start_ns;
        double ms;
        double cpu_ms;  // of those, on the CPU
        int type;
        std::string receiver;
    };
    std::vector<Stall> stalls;
    bool watching = false;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!watching || _depth > 0)
            return QApplication::notify(receiver, event);
        ++_depth;
        // Taken before: the event may delete its receiver, and itself.
        const int type = event->type();
        const char *const class_name = receiver ? receiver->metaObject()->className() : "?";
        const QString name = receiver ? receiver->objectName() : QString();
        const double cpu_began = thread_cpu_ms();
        const Clock::time_point began = Clock::now();
        const bool done = QApplication::notify(receiver, event);
        --_depth;
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - began).count();
        if (ms > FRAME_MS) {
            std::string who = class_name;
            if (!name.isEmpty())
                who += ' ' + name.toStdString();
            stalls.push_back({clock_ns(began), ms, thread_cpu_ms() - cpu_began, type, who});
        }
        return done;
    }

private:
    // The CPU time of the calling thread: the rest of a long event is time
    // the thread waited or was not given the CPU.
    static double thread_cpu_ms()
    {
        timespec now{};
        ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }

    int _depth = 0;
};

}  // namespace

// Loads the target into a new window that settled first, the load starting as
// a drop does, and prints "wall S" (from the load's start), "gap MS", "turn
// MS", "median MS", "rows N" and "peak BYTES", and one "stall" line per event
// longer than a frame.
int child_main(int argc, char **argv)
{
    if (argc != 4 || std::strcmp(argv[1], CHILD_FLAG) != 0)
        return 2;
    const QString target = QString::fromLocal8Bit(argv[2]);
    const int expected = std::atoi(argv[3]);
    app::keep_large_blocks_apart();  // as the program's start does
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    app.setStyleSheet(theme::stylesheet(false));
    MediaWindow window;
    if (window.player)
        player::set_prop(window.player, "ao", "null");
    window.show();
    // Let the window settle (its deferred first calls) before the clock runs.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 600)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);

    // The longest time between two turns of the event loop while loading.
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    beat.setInterval(1);
    Clock::time_point last = Clock::now();
    double longest_gap = 0.0;
    QObject::connect(&beat, &QTimer::timeout, &window, [&] {
        const Clock::time_point now = Clock::now();
        longest_gap = std::max(longest_gap, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    });

    // The longest single turn of the insert pump: from its timer's event
    // (seen by a filter first) to the end of its slot (the window connected
    // it first, so a later connection runs after it).
    struct TurnWatch : QObject {
        Clock::time_point began;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::Timer)
                began = Clock::now();
            return false;
        }
    } turn;
    std::vector<double> turns;
    window._chunk_timer->installEventFilter(&turn);
    QObject::connect(window._chunk_timer, &QTimer::timeout, &window, [&] {
        turns.push_back(std::chrono::duration<double, std::milli>(Clock::now() - turn.began).count());
    });

    const Clock::time_point start = Clock::now();
    double wall = -1.0;
    QObject::connect(window.model, &QAbstractItemModel::rowsInserted, &window, [&] {
        if (wall < 0 && window.store.size() >= expected) {
            wall = seconds_since(start);
            // The window closes when the application quits: after this turn,
            // and out of every figure.
            beat.stop();
            app.watching = false;
            QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
        }
    });
    QTimer::singleShot(0, &window, [&] {
        last = Clock::now();
        beat.start();
        app.watching = true;
        window.scan_targets({target});
    });
    QTimer::singleShot(120000, &window, [] { QCoreApplication::quit(); });  // never hang
    QApplication::exec();
    std::sort(turns.begin(), turns.end());
    const double longest_turn = turns.empty() ? 0.0 : turns.back();
    const double median_turn = turns.empty() ? 0.0 : turns[turns.size() / 2];
    std::printf("wall %.6f\ngap %.3f\nturn %.3f\nmedian %.3f\nrows %d\npeak %lld\n", wall, longest_gap, longest_turn,
                median_turn, window.store.size(), realrun::vm_hwm_bytes(::getpid()));
    for (const TimedApplication::Stall &stall : app.stalls) {
        std::printf("stall %.1f ms (%.1f ms on the CPU) at +%.3f s, event %d to %s\n", stall.ms, stall.cpu_ms,
                    double(stall.start_ns - clock_ns(start)) / 1e9, stall.type, stall.receiver.c_str());
    }
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; no need to wait for a teardown
}

Figures run(const std::string &self, const std::string &target, int expected)
{
    std::string command = "exec '" + self + "' " + CHILD_FLAG + " '" + target + "' " + std::to_string(expected);
    command += " 2>/dev/null";  // Qt's and the window's notes
    Figures figures;
    FILE *out = ::popen(command.c_str(), "r");
    if (!out)
        return figures;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "wall ", 5) == 0)
            figures.wall = std::atof(line + 5);
        else if (std::strncmp(line, "gap ", 4) == 0)
            figures.gap = std::atof(line + 4);
        else if (std::strncmp(line, "turn ", 5) == 0)
            figures.turn = std::atof(line + 5);
        else if (std::strncmp(line, "median ", 7) == 0)
            figures.median = std::atof(line + 7);
        else if (std::strncmp(line, "rows ", 5) == 0)
            figures.rows = std::atoll(line + 5);
        else if (std::strncmp(line, "peak ", 5) == 0)
            figures.peak = std::atoll(line + 5);
        else if (std::strncmp(line, "stall ", 6) == 0)
            figures.stalls.emplace_back(line + 6);
    }
    ::pclose(out);
    return figures;
}

}  // namespace offscreenload
