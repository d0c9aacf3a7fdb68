// The real program and mpv as a user runs them, for the load benchmark: a
// virtual X screen of the benchmark's own (Xvfb) under a window manager
// (openbox), a PulseAudio server whose one output is a null sink, and for
// every run fresh runtime, temporary, home and Data folders. Each process is
// watched from outside: its window through the X server, its memory and CPU
// time through /proc, and the program's own notes (core/benchwatch.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include <sys/types.h>

namespace realrun {

using Clock = std::chrono::steady_clock;

// The monotonic clock in nanoseconds: the clock of the program's notes.
long long now_ns();
double seconds_since(long long start_ns);
std::string read_file(const std::string &path);

// ---- What /proc says of a running process ----

long long vm_hwm_bytes(pid_t pid);  // peak resident memory
long long vm_rss_bytes(pid_t pid);  // resident memory now
double cpu_seconds(pid_t pid);      // user + system time of all its threads so far
// The CPU time of the process's first thread (its GUI thread), in nanoseconds.
long long main_thread_cpu_ns(pid_t pid);
// Whether one of its threads has this name.
bool has_thread(pid_t pid, const std::string &name);

// ---- Processes ----

// A process this benchmark started and must end.
struct Child {
    pid_t pid = -1;
    Child() = default;
    Child(const Child &) = delete;
    Child &operator=(const Child &) = delete;
    ~Child() { stop(); }
    bool running();
    void stop();
};

// Starts `argv` (the program looked up in PATH) with exactly `environment`,
// its output to `log` and `keep_fd` (when not -1) passed on as it is.
pid_t spawn_with(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 const std::string &log, int keep_fd = -1);
// This process's environment without the variables named.
std::vector<std::string> environment_without(const std::vector<std::string> &names);
// Runs a program to its end; its output, when `output` is given.
int run_to_end(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               std::string *output = nullptr);

// A folder of one run: runtime, temporary, home and Data folders of its own.
class RunFolder
{
public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder &) = delete;
    RunFolder &operator=(const RunFolder &) = delete;
    bool ok() const { return !path.empty(); }
    std::string path;
    std::string runtime;
    std::string temp;
    std::string home;
    std::string data;
};

// ---- The screen, its window manager and the sound server ----

class Screen
{
public:
    // Xvfb at 1600x900, openbox on it, PulseAudio with a null sink; their
    // files in `folder`. False (with what went wrong on stderr) when the
    // screen or the window manager did not come up; without PulseAudio the
    // runs go on with the sound wherever libmpv finds a way.
    bool start(const std::string &folder);
    void stop();
    int display() const { return _display; }
    std::string display_name() const;
    // The environment of a program run on this screen in `run`'s folders.
    std::vector<std::string> environment(const RunFolder &run) const;

private:
    int _display = -1;
    std::optional<std::string> _pulse_server;
    Child _xvfb;
    Child _wm;
    Child _pulse;
};

// ---- The X server's view ----

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// A connection to the screen that notes when a top-level window of a given
// process is first exposed (mapped and shown), and reads what the screen shows.
class XWatch
{
public:
    explicit XWatch(const std::string &display_name);
    ~XWatch();
    XWatch(const XWatch &) = delete;
    XWatch &operator=(const XWatch &) = delete;
    bool ok() const { return _display != nullptr; }
    // From now on, the first window of `pid` exposed is noted (call it right
    // after the spawn: what the server reports is only read by pump).
    void expect_window(pid_t pid);
    // Handles what the server reported so far.
    void pump();
    // Waits up to `ms` for the server to report something, and handles it.
    void wait(int ms);
    // The monotonic clock when the window was first exposed, or -1.
    long long exposed_ns() const { return _exposed_ns; }
    unsigned long window() const { return _window; }
    // The window's place on the screen (its inside, without the frame).
    std::optional<Rect> geometry(unsigned long window);
    // A hash of what the screen shows in `rect`; 0 when it could not be read.
    std::uint64_t picture(const Rect &rect);

private:
    void _watch(unsigned long window);
    bool _is_client_of(unsigned long window);
    void _note(unsigned long window);

    void *_display = nullptr;  // Display *
    std::set<unsigned long> _watched;
    pid_t _pid = -1;
    long long _exposed_ns = -1;
    unsigned long _window = 0;
};

// ---- The real program ----

struct OrvoStart {
    std::vector<std::string> args;  // the command line after the program's name
    // When set: this list becomes the Data folder's last playlist, and
    // "Open the last playlist" is on.
    std::string last_playlist;
};

// One run of the built program on the screen, started at construction and
// ended (its folders removed) at destruction.
class OrvoRun
{
public:
    OrvoRun(const std::string &program, const Screen &screen, XWatch &x, const OrvoStart &start);
    ~OrvoRun();
    OrvoRun(const OrvoRun &) = delete;
    OrvoRun &operator=(const OrvoRun &) = delete;

    bool running();
    pid_t pid() const { return _child.pid; }
    const std::string &stall_log() const { return _stall_log; }
    std::string output() const;

    // Waits until the program notes at least `rows` rows whole in its window,
    // and its window was exposed; the figures of that moment are kept.
    bool wait_loaded(int rows, int timeout_s = 120);
    // Waits until the resident memory holds still (changes by less than
    // 1 MB in a second, at most 10 s); that memory.
    long long settled_rss();

    long long spawned_ns = -1;
    long long exposed_ns = -1;  // its window first exposed (X server)
    long long loaded_ns = -1;   // the program's note of the whole list
    double loaded_s = -1.0;     // from the spawn to the moment this benchmark saw the note
    double cpu_s = -1.0;        // its CPU time at that moment
    long long peak = -1;        // its peak memory at that moment
    long long rows = -1;
    unsigned long window = 0;

private:
    XWatch &_x;
    RunFolder _folder;
    std::string _loaded_log;
    std::string _stall_log;
    Child _child;
};

// ---- mpv ----

struct MpvFigures {
    double seconds = -1.0;  // from the spawn to its playlist-count whole
    double cpu_s = -1.0;    // user + system at that moment
    long long peak = -1;    // VmHWM at that moment
    long long rows = -1;
};

// mpv --idle with `playlist`, asked over its socket until its playlist-count
// reaches `expected`.
MpvFigures run_mpv_list(const Screen &screen, const std::string &playlist, int expected);
// `mpv --idle --force-window`: seconds from the spawn to its window first
// exposed, or -1.
double run_mpv_window(const Screen &screen, XWatch &x);

}  // namespace realrun
