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
// SIGPIPE is ignored from then on: a write into a connection whose other end
// went away (the display's, when its server ends) fails instead of ending the
// process, so that the loss is seen and what it allows is saved.
// Once per process.
bool watch_signals(QObject *context, std::function<void(int number)> close);
#endif

// How long a thread that saw its own display connection break waits for the
// GUI thread's save before the process ends.
inline constexpr int DISPLAY_SAVE_WAIT_MS = 5000;

// Whether a message of Qt's says that a display connection broke; Qt ends
// the process right after it.
bool reports_display_lost(const QString &message);

// From now on runs `save` once, on the thread of `context` (the GUI thread),
// when Qt reports that a display connection broke, before Qt ends the
// process. A report made on another thread (the engine's own connection to the
// display) hands the save to the GUI thread and waits for its end, at most
// DISPLAY_SAVE_WAIT_MS. Messages go on to the handler installed before.
void watch_display(QObject *context, std::function<void()> save);
// After the event loop: no save runs any more.
void stop_watching_display();

}  // namespace sessionend
