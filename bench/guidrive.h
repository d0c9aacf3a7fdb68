// What a user does with a list of 500,000 rows in the real program's window,
// done with real keys and clicks (xdotool) and timed by the program's own
// stall log (core/benchwatch.h): each action is the span of the monotonic
// clock from just before its input to the moment the window has settled, and
// owns the GUI-thread events that began within it.
#pragma once

#include "realrun.h"

#include <string>
#include <utility>
#include <vector>

namespace guidrive {

// ---- The stall log ----

struct Event {
    long long at_ns = 0;
    double wall_ms = 0.0;
    double cpu_ms = 0.0;
    std::string text;  // the log's line
};

struct StallLog {
    std::vector<Event> events;                       // held longer than a frame
    std::vector<long long> painted;                  // Exposes handled, in order
    std::vector<std::pair<long long, double>> gaps;  // (ending NS, MS)
};

StallLog read_stall_log(const std::string &path);

// The end of the window's first paint: the last of the Exposes the program
// handled from the first one on, each within 250 ms of the one before (the
// top-level window and its native parts, each painted on its own Expose);
// -1 when the log has none.
long long first_paint_end(const StallLog &log);

// The event that took the most CPU time among those that began in [from, to).
struct Longest {
    double cpu_ms = 0.0;
    double wall_ms = 0.0;
    int events = 0;  // events over a frame in the span
    std::string text;
};
Longest longest_between(const StallLog &log, long long from_ns, long long to_ns);
// The longest gap between two turns of the event loop that began in [from, to).
double longest_gap_between(const StallLog &log, long long from_ns, long long to_ns);

// ---- The actions ----

struct Action {
    std::string name;
    long long from_ns = -1;
    long long to_ns = -1;
    bool happened = false;  // the window showed what the action does
    std::string note;       // why it did not count
};

// Drives the window of `run` (its list of 500,000 rows loaded and settled)
// through typing a search, select all and the list menu, the three sorts,
// End and Page Down, the All / Video / Audio buttons, Delete of 100,000
// selected rows and Clear. `playing`: the list's files play, and each ends at
// once; Loop One holds the playing row in place first, as the actions need a
// list that stands still. Screenshots go to `shots` (with `label` in their
// names) when it is not empty.
std::vector<Action> drive(realrun::OrvoRun &run, realrun::XWatch &x, const std::string &display, bool playing,
                          const std::string &shots, const std::string &label);

// The names of drive's actions, in its order.
std::vector<std::string> action_names();

}  // namespace guidrive
