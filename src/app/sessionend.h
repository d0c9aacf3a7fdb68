// The ends of a session that do not come through the window's close button:
// a signal that asks the program to end (the desktop's, systemd's or kill's
// SIGTERM, a closed terminal's SIGHUP, Ctrl+C's SIGINT) closes the main window
// as the user would, and the display going away saves what needs no display
// before Qt ends the process.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace sessionend {

#ifdef Q_OS_UNIX
struct ClosingSignal {
    int number;
    const char *name;
};
// The signals that ask the program to end.
extern const ClosingSignal CLOSING_SIGNALS[3];

// The name of a closing signal ("SIGTERM"), or its number as text.
QString signal_name(int number);

// From now on the first closing signal runs `close` with its number on the
// thread of `context` (the GUI thread), in the event loop; any later one ends
// the process at once with 128 + its number. A signal that this process was
// started with ignored (nohup) stays ignored. False, and logged, when the
// watch could not be set up: the signals then keep their default action.
// Once per process.
bool watch_signals(QObject *context, std::function<void(int number)> close);
// After the event loop, when the window has saved and closed: the first
// closing signal from now on ends the process at once with 128 + its number.
void end_at_next_signal();
#endif

// How long a thread that saw its own display connection break waits for the
// GUI thread's save before the process ends.
inline constexpr int DISPLAY_SAVE_WAIT_MS = 5000;
// The exit status of a process whose display went away.
inline constexpr int DISPLAY_LOST_EXIT_CODE = 1;

// Whether a message of Qt's says that a display connection broke; Qt ends
// the process right after it.
bool reports_display_lost(const QString &message);

// Ends the process at once with DISPLAY_LOST_EXIT_CODE, the standard streams
// flushed, without exit handlers: another thread may be inside Xlib or on its
// own way out, and two threads in the exit handlers crash.
[[noreturn]] void end_without_display();

// From now on a broken display connection runs `save` once, on the thread of
// `context` (the GUI thread), and then `end` on the thread that met the break;
// `end` (by default end_without_display) ends the process. Qt's report of a
// broken connection comes here; so does display_lost. Messages go on to the
// handler installed before.
void watch_display(QObject *context, std::function<void()> save, std::function<void()> end = end_without_display);
// The calling thread's connection to the display broke. The GUI thread saves
// here; another thread (the engine's, with a connection of its own) hands the
// save to the GUI thread and waits for its end, at most DISPLAY_SAVE_WAIT_MS,
// and not at all once the close has saved or nothing is watched. Then the
// process ends, from the first thread that gets there only: any other waits
// for its end and never returns (unless `end` returns). For Xlib's I/O error
// handler too, which must not return. The log says on which thread the save
// and the end ran.
void display_lost();
// The window's close has saved what a lost display would save: from now on a
// loss ends the process without waiting, for the GUI thread may be waiting
// for the very thread that met it.
void close_saved();
// After the event loop: no save runs any more; a loss ends the process.
void stop_watching_display();

}  // namespace sessionend
