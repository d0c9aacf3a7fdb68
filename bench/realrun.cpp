/*
 * Starts programs on a private X screen and times them from outside, through /proc, X events and
 * sockets. Screen::start brings up the servers one after another, and Screen::environment then
 * points a program at them and at the folders of one RunFolder. spawn_with starts each process,
 * and a Child owns its pid until it is reaped. For a timed window the order is fixed: pump the
 * XWatch, take the start time, spawn, then call expect_window, after which repeated waits find the
 * first Expose. All times come from now_ns, so that a program's own notes and the X events seen
 * here can be compared.
 */
#include "realrun.h"

#include "core/benchwatch.h"
#include "core/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char **environ;

namespace realrun {

namespace {

// Windows come and go while they are asked about: a window that is gone is
// no error of this benchmark's.
int ignore_x_error(Display *, XErrorEvent *)
{
    // Xlib ignores this value. What counts is that a handler is installed, since its default one
    // ends the process on a protocol error.
    return 0;
}

Display *display_of(void *display)
{
    return static_cast<Display *>(display);
}

// The first number after `key` in /proc/PID/status (in kB), in bytes.
long long status_bytes(pid_t pid, const char *key)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    const std::size_t length = std::strlen(key);
    for (std::string line; std::getline(status, line);) {
        if (line.compare(0, length, key) == 0)
            return std::atoll(line.c_str() + length) * 1024;
    }
    return -1;
}

void sleep_ms(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With the error code a failed copy returns false and does not throw.
bool copy_file(const std::string &from, const std::string &to)
{
    std::error_code ec;
    return std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, ec);
}

}  // namespace

long long now_ns()
{
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // 12 s and 345 ns become 12000000345. The seconds are widened first, so that the product is
    // made in 64 bits.
    return static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

double seconds_since(long long start_ns)
{
    return double(now_ns() - start_ns) / 1e9;
}

// A file that cannot be opened reads as an empty string, and the callers here take that for "not
// there". It reads to the end without asking for a size, which /proc files do not tell.
std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// ---- /proc ----

long long vm_hwm_bytes(pid_t pid)
{
    return status_bytes(pid, "VmHWM:");
}

long long vm_rss_bytes(pid_t pid)
{
    return status_bytes(pid, "VmRSS:");
}

double cpu_seconds(pid_t pid)
{
    // Fields 14 and 15 of /proc/PID/stat, after the name in parentheses
    // (which may hold spaces).
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis, not the first: the name itself may hold one. With none at all there
    // was no such process, and the answer is -1.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return -1.0;
    // Skips ") ", so that the first word read is field 3, the state. The loop counts from there.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::strtoull(field.c_str(), nullptr, 10);
        else if (i == 15)
            stime = std::strtoull(field.c_str(), nullptr, 10);
    }
    // Both fields are in clock ticks: at 100 ticks a second, 150 + 50 ticks are 2.0 s.
    return double(utime + stime) / double(::sysconf(_SC_CLK_TCK));
}

long long main_thread_cpu_ns(pid_t pid)
{
    const std::string id = std::to_string(pid);
    // The first thread's id equals the pid, hence the same number twice in the path. The first
    // number in the file is the time spent on the CPU, and atoll stops at the blank after it.
    const std::string schedstat = read_file("/proc/" + id + "/task/" + id + "/schedstat");
    return schedstat.empty() ? -1 : std::atoll(schedstat.c_str());
}

// The kernel keeps only 15 characters of a thread's name, so a longer `name` never matches. When
// the process is gone there is nothing to walk, and the answer is false.
bool has_thread(pid_t pid, const std::string &name)
{
    std::error_code ec;
    for (const auto &task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::string comm = read_file(task.path().string() + "/comm");
        // The kernel ends the name with a newline, which would spoil the comparison.
        while (!comm.empty() && comm.back() == '\n')
            comm.pop_back();
        if (comm == name)
            return true;
    }
    return false;
}

// ---- Processes ----

bool Child::running()
{
    if (pid <= 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
        // Once reaped, the number may be given to another process. Forgetting it keeps a later
        // stop() from killing a stranger.
        pid = -1;
        return false;
    }
    return true;
}

// Does nothing for a child that never started or was reaped already, so it may be called again, as
// the destructor does. SIGKILL cannot be caught, so the blocking wait after it takes the process's
// end and leaves no zombie.
void Child::stop()
{
    if (pid <= 0)
        return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
}

pid_t spawn_with(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 const std::string &log, int keep_fd)
{
    // The pointers lead into the caller's strings, which outlive the call. posix_spawnp wants both
    // arrays closed by a null pointer.
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    std::vector<char *> env;
    for (const std::string &entry : environment)
        env.push_back(const_cast<char *>(entry.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Appends, so that what an earlier process wrote to the same log stays. The actions run in the
    // order they are added: stderr can copy descriptor 1 only after it was opened on the log.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keep_fd >= 0)
        ::fcntl(keep_fd, F_SETFD, 0);  // without close-on-exec it goes through as it is
    pid_t pid = -1;
    // posix_spawnp returns an error number and does not set errno. After a failure the pid's
    // content is not defined, so it is set back to -1, which a Child takes for no process.
    if (::posix_spawnp(&pid, argv.front().c_str(), &actions, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> environment_without(const std::vector<std::string> &names)
{
    std::vector<std::string> kept;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Whole names are compared: "HOME=/x" is the name HOME, and leaving out HOME does not
        // touch HOMEPAGE.
        const std::string name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end())
            kept.push_back(text);
    }
    return kept;
}

int run_to_end(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
               std::string *output)
{
    char out_template[] = "/tmp/orvo-bench-out-XXXXXX";
    // mkstemp makes the file under a name nobody else has. The descriptor is not needed, as
    // spawn_with opens the log by its name.
    const int fd = ::mkstemp(out_template);
    if (fd < 0)
        return -1;
    ::close(fd);
    Child child;
    child.pid = spawn_with(argv, environment, out_template);
    // Stays -1 if the program never started; WIFEXITED is false for that, so the result is -1, as
    // for a program ended by a signal.
    int status = -1;
    // Reaped here, so the Child must forget the pid before its destructor runs.
    if (child.pid > 0 && ::waitpid(child.pid, &status, 0) == child.pid)
        child.pid = -1;
    // Holds stdout and stderr together, as spawn_with sends both to one log.
    if (output)
        *output = read_file(out_template);
    ::unlink(out_template);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// If the folder cannot be made, `path` stays empty; ok() reports that and the destructor then
// removes nothing.
RunFolder::RunFolder()
{
    char folder_template[] = "/tmp/orvo-bench-run-XXXXXX";
    const char *const made = ::mkdtemp(folder_template);
    if (!made)
        return;
    path = made;
    runtime = path + "/runtime";
    temp = path + "/tmp";
    home = path + "/home";
    data = path + "/data";
    // Open to the owner only, as is expected of a runtime folder.
    for (const std::string &sub : {runtime, temp, home, data})
        ::mkdir(sub.c_str(), 0700);
}

RunFolder::~RunFolder()
{
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

// ---- The screen ----

bool Screen::start(const std::string &folder)
{
    const std::vector<std::string> plain = environment_without({"DISPLAY", "WAYLAND_DISPLAY"});
    // Xvfb picks a free display and writes its number to a pipe.
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return false;
    // The write end is passed on under its own number, the one named after -displayfd. With
    // -noreset the server keeps its state when its last client leaves, as happens between runs.
    _xvfb.pid = spawn_with({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0", "1600x900x24",
                            "-nolisten", "tcp", "-noreset"},
                           plain, folder + "/xvfb.log", pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    // The parent's write end is closed by now, so if Xvfb dies early the read meets the end of the
    // pipe and does not hang. "99" and a newline give the number 99.
    while (_xvfb.pid > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipe_fds[0]);
    if (number.empty()) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", read_file(folder + "/xvfb.log").c_str());
        return false;
    }
    _display = std::atoi(number.c_str());

    // The window manager, with a home of its own; it is up once the screen's
    // root names it.
    const std::string wm_home = folder + "/wm-home";
    ::mkdir(wm_home.c_str(), 0700);
    std::vector<std::string> wm_environment = environment_without({"DISPLAY", "WAYLAND_DISPLAY", "HOME"});
    wm_environment.push_back("DISPLAY=" + display_name());
    wm_environment.push_back("HOME=" + wm_home);
    _wm.pid = spawn_with({"openbox"}, wm_environment, folder + "/openbox.log");
    // This connection serves only the check for the window manager and is closed after it. Without
    // it `managed` stays false and the start fails.
    Display *const x = XOpenDisplay(display_name().c_str());
    bool managed = false;
    if (x) {
        const Atom check = XInternAtom(x, "_NET_SUPPORTING_WM_CHECK", False);
        // At most 500 tries 10 ms apart, about 5 s, and fewer if openbox ends. Programs started
        // before it is up would get their windows unmanaged.
        for (int i = 0; i < 500 && !managed && _wm.running(); ++i) {
            Atom type = None;
            int format = 0;
            unsigned long items = 0;
            unsigned long after = 0;
            unsigned char *value = nullptr;
            if (XGetWindowProperty(x, DefaultRootWindow(x), check, 0, 1, False, XA_WINDOW, &type, &format, &items,
                                   &after, &value) == Success
                && value) {
                // A missing property still counts as Success, with no items, so the number of
                // items decides.
                managed = items > 0;
                XFree(value);
            }
            if (!managed)
                sleep_ms(10);
        }
        XCloseDisplay(x);
    }
    if (!managed) {
        std::fprintf(stderr, "openbox did not start: %s\n", read_file(folder + "/openbox.log").c_str());
        return false;
    }

    const std::string run = folder + "/pulse-run";
    ::mkdir(run.c_str(), 0700);
    const std::string socket = folder + "/pulse.sock";
    std::vector<std::string> pulse_environment = environment_without({"HOME", "XDG_RUNTIME_DIR"});
    pulse_environment.push_back("HOME=" + folder);
    pulse_environment.push_back("XDG_RUNTIME_DIR=" + run);
    // -n leaves out the default script, so only the modules named here are loaded. The server must
    // not leave when idle, since there are gaps between runs, and anonymous access is needed
    // because a run's fresh home holds no cookie.
    _pulse.pid = spawn_with({"pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n", "-L",
                             "module-null-sink", "-L",
                             "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                            pulse_environment, folder + "/pulse.log");
    const long long give_up = now_ns() + 10'000'000'000LL;
    struct stat info {};
    while (_pulse.running() && now_ns() < give_up) {
        // The server is taken as ready once its socket is there. Only then is `_pulse_server` set,
        // which also tells the code below that the wait succeeded.
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) {
            _pulse_server = "unix:" + socket;
            break;
        }
        sleep_ms(5);
    }
    // Ended or too late: the server is stopped and its name stays unset, so environment() passes
    // no PULSE_SERVER. The screen still counts as started.
    if (!_pulse_server) {
        _pulse.stop();
        std::fprintf(stderr, "no PulseAudio server: the sound goes where libmpv finds a way\n");
    }
    return true;
}

std::string Screen::display_name() const
{
    std::string name = ":";
    name += std::to_string(_display);
    return name;
}

void Screen::stop()
{
    // Clients before their server: the window manager goes before the X server that it is
    // connected to.
    _pulse.stop();
    _wm.stop();
    _xvfb.stop();
}

std::vector<std::string> Screen::environment(const RunFolder &run) const
{
    // What the user's session sets must not reach the run. Every variable added below, and the two
    // log variables that OrvoRun adds, are in this list, so none stands twice in the result.
    std::vector<std::string> environment = environment_without(
        {"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR", "HOME", "ORVO_DATA_DIR", "ORVO_VO",
         "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
         "XDG_DATA_HOME", "XDG_STATE_HOME", benchwatch::LOADED_LOG_ENV, benchwatch::STALL_LOG_ENV});
    environment.push_back("DISPLAY=" + display_name());
    environment.push_back("XDG_RUNTIME_DIR=" + run.runtime);
    environment.push_back("TMPDIR=" + run.temp);
    environment.push_back("HOME=" + run.home);
    environment.push_back("ORVO_DATA_DIR=" + run.data);
    if (_pulse_server)
        environment.push_back("PULSE_SERVER=" + *_pulse_server);
    return environment;
}

// ---- The X server's view ----

XWatch::XWatch(const std::string &display_name)
{
    Display *const x = XOpenDisplay(display_name.c_str());
    if (!x)
        return;
    // The handler is the whole process's, not this connection's.
    XSetErrorHandler(ignore_x_error);
    // Asks for word of windows made directly under the root. XSync makes sure the server has taken
    // the request before any program is started.
    XSelectInput(x, DefaultRootWindow(x), SubstructureNotifyMask);
    XSync(x, False);
    _display = x;
}

XWatch::~XWatch()
{
    if (_display)
        XCloseDisplay(display_of(_display));
}

// Forgets the window noted for the run before. `_watched` is kept, since those windows may still
// exist.
void XWatch::expect_window(pid_t pid)
{
    _pid = pid;
    _exposed_ns = -1;
    _window = 0;
}

bool XWatch::_is_client_of(unsigned long window)
{
    // A client's own window names its process; the window manager's frames
    // around it do not.
    Display *const x = display_of(_display);
    const Atom wm_pid = XInternAtom(x, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char *value = nullptr;
    bool ours = false;
    if (XGetWindowProperty(x, window, wm_pid, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &value)
            == Success
        && value) {
        // Xlib hands 32-bit properties over as an array of long, whatever the size of long, hence
        // the cast to unsigned long and not to a 32-bit type.
        ours = items == 1 && format == 32 && pid_t(*reinterpret_cast<unsigned long *>(value)) == _pid;
        XFree(value);
    }
    return ours;
}

void XWatch::_note(unsigned long window)
{
    // The window, or the window of the process it is part of (a window's own
    // parts, native child windows, may cover all of it, and only they are
    // exposed then).
    if (_exposed_ns >= 0 || _pid <= 0)
        return;
    Display *const x = display_of(_display);
    const Window root_window = DefaultRootWindow(x);
    Window top = 0;
    // Climbs from the exposed window to the root. If child 30 lies in client window 20, and that
    // in frame 10, then 20 is the last one found to name the process, and `top` is 20.
    for (Window at = window; at && at != root_window;) {
        if (_is_client_of(at))
            top = at;  // the outermost of its windows that names it
        Window root = 0;
        Window parent = 0;
        Window *children = nullptr;
        unsigned int count = 0;
        // The window went away during the climb. What was found up to here still counts.
        if (!XQueryTree(x, at, &root, &parent, &children, &count))
            break;
        if (children)
            XFree(children);
        at = parent;
    }
    if (top) {
        // The time is that of handling the event, so callers keep their waits short.
        _exposed_ns = now_ns();
        _window = top;
    }
}

// Goes down through the children by calling itself. The set ends it early for a window that is
// found by the query and also reported by a CreateNotify.
void XWatch::_watch(unsigned long window)
{
    // Its Exposes, and the windows made inside it; those made already are
    // asked for after the selection, so that none is missed in between.
    if (!_watched.insert(window).second)
        return;
    Display *const x = display_of(_display);
    // SubstructureNotifyMask brings the CreateNotify of windows made inside this one, so that pump
    // can follow the tree as it grows.
    XSelectInput(x, window, ExposureMask | StructureNotifyMask | SubstructureNotifyMask);
    Window root = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(x, window, &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; ++i)
            _watch(children[i]);
        if (children)
            XFree(children);
    }
    // Shown already before it was asked about: it counts from now.
    XWindowAttributes attributes;
    if (XGetWindowAttributes(x, window, &attributes) && attributes.map_state == IsViewable)
        _note(window);
}

void XWatch::pump()
{
    if (!_display)
        return;
    Display *const x = display_of(_display);
    const Window root = DefaultRootWindow(x);
    // XPending also sends off requests still held back and reads what has arrived. Handling an
    // event may queue more, so it is asked again each time.
    while (XPending(x) > 0) {
        XEvent event;
        XNextEvent(x, &event);
        if (event.type == CreateNotify) {
            const XCreateWindowEvent &created = event.xcreatewindow;
            // Windows directly under the root that bypass the window manager, such as menus and
            // tooltips, are left out. Inside another window the flag does not matter.
            if (created.parent != root || !created.override_redirect)
                _watch(created.window);
        } else if (event.type == Expose) {
            _note(event.xexpose.window);
        } else if (event.type == DestroyNotify) {
            // The server may give the number out again, and _watch would skip a new window still
            // found in the set.
            _watched.erase(event.xdestroywindow.window);
        }
    }
}

void XWatch::wait(int ms)
{
    if (!_display) {
        // Without a connection the time still passes, so that callers polling in a loop do not
        // spin.
        sleep_ms(ms);
        return;
    }
    pollfd fd{ConnectionNumber(display_of(_display)), POLLIN, 0};
    ::poll(&fd, 1, ms);
    // Runs after a timeout too: Xlib may have read events into its own queue during an earlier
    // request, and poll does not see those.
    pump();
}

std::optional<Rect> XWatch::geometry(unsigned long window)
{
    if (!_display || !window)
        return std::nullopt;
    Display *const x = display_of(_display);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(x, window, &attributes))
        return std::nullopt;
    int left = 0;
    int top = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame under a window
    // manager. Translating the inner corner 0,0 to the root gives the place on the screen.
    if (!XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &left, &top, &child))
        return std::nullopt;
    return Rect{left, top, attributes.width, attributes.height};
}

std::uint64_t XWatch::picture(const Rect &rect)
{
    if (!_display || rect.w <= 0 || rect.h <= 0)
        return 0;
    Display *const x = display_of(_display);
    // Read from the root, so whatever lies over the rectangle is part of the picture. A rectangle
    // reaching off the screen is an X error, which the handler swallows, and the result is 0.
    XImage *const image = XGetImage(x, DefaultRootWindow(x), rect.x, rect.y, unsigned(rect.w), unsigned(rect.h),
                                    AllPlanes, ZPixmap);
    if (!image)
        return 0;
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (int row = 0; row < image->height; ++row) {
        const auto *bytes = reinterpret_cast<const unsigned char *>(image->data + row * image->bytes_per_line);
        // Only the pixels' bytes: a row may be padded up to bytes_per_line. 100 pixels of 32 bits
        // are 400 bytes.
        for (int i = 0; i < image->width * image->bits_per_pixel / 8; ++i)
            hash = (hash ^ bytes[i]) * 1099511628211ULL;
    }
    XDestroyImage(image);
    return hash;
}

// ---- The real program ----

OrvoRun::OrvoRun(const std::string &program, const Screen &screen, XWatch &x, const OrvoStart &start) : _x(x)
{
    // A run that cannot be set up returns before the spawn. Its child's pid stays -1, and
    // running() is false.
    if (!_folder.ok())
        return;
    _loaded_log = _folder.path + "/loaded";
    _stall_log = _folder.path + "/stalls";
    if (!start.last_playlist.empty()) {
        // The stream is a temporary, closed at the end of this statement, so the settings are on
        // disk before the program starts.
        std::ofstream(_folder.data + "/settings.json") << "{\"restore_playlist\": true}\n";
        if (!copy_file(start.last_playlist, _folder.data + "/" + settings::LAST_PLAYLIST_NAME))
            return;
    }
    std::vector<std::string> environment = screen.environment(_folder);
    environment.push_back(std::string(benchwatch::LOADED_LOG_ENV) + "=" + _loaded_log);
    environment.push_back(std::string(benchwatch::STALL_LOG_ENV) + "=" + _stall_log);
    std::vector<std::string> argv = {program};
    argv.insert(argv.end(), start.args.begin(), start.args.end());
    _x.pump();  // what came before is not this run's
    // Taken before the spawn, so that the cost of starting the process is part of the figures.
    spawned_ns = now_ns();
    _child.pid = spawn_with(argv, environment, _folder.path + "/output.log");
    _x.expect_window(_child.pid);
}

OrvoRun::~OrvoRun()
{
    // The program must be dead before the members go, because `_folder` then removes the files it
    // may still be writing.
    _child.stop();
}

bool OrvoRun::running()
{
    return _child.running();
}

std::string OrvoRun::output() const
{
    return read_file(_folder.path + "/output.log");
}

bool OrvoRun::wait_loaded(int expected, int timeout_s)
{
    const long long give_up = spawned_ns + timeout_s * 1'000'000'000LL;
    while (now_ns() < give_up) {
        // Copied once. The window and the note may come in either order, in different rounds of
        // the loop.
        if (exposed_ns < 0 && _x.exposed_ns() >= 0) {
            exposed_ns = _x.exposed_ns();
            window = _x.window();
        }
        struct stat info {};
        if (loaded_ns < 0 && ::stat(_loaded_log.c_str(), &info) == 0 && info.st_size > 0) {
            std::istringstream lines(read_file(_loaded_log));
            for (std::string line; std::getline(lines, line);) {
                long long count = -1;
                long long at = -1;
                // With 1000 rows expected, "loaded 400 5000" is passed over and "loaded 1000 9000"
                // taken: `rows` becomes 1000 and `loaded_ns` 9000.
                if (std::sscanf(line.c_str(), "loaded %lld %lld", &count, &at) == 2 && count >= expected) {
                    // The figures are read as soon as the note is seen, since CPU time and peak
                    // memory go on growing while the window is still awaited.
                    loaded_s = seconds_since(spawned_ns);
                    cpu_s = cpu_seconds(_child.pid);
                    peak = vm_hwm_bytes(_child.pid);
                    loaded_ns = at;
                    rows = count;
                    break;
                }
            }
        }
        if (loaded_ns >= 0 && exposed_ns >= 0)
            return true;
        // Asked only after the checks above, so a program that ended after meeting both conditions
        // still counts as loaded.
        if (!_child.running()) {
            std::fprintf(stderr, "ORVO ended before the list was whole; its output: %s\n", output().c_str());
            return false;
        }
        _x.wait(2);
    }
    std::fprintf(stderr, "ORVO: no whole list of %d rows and a window within %d s\n", expected, timeout_s);
    return false;
}

long long OrvoRun::settled_rss()
{
    std::deque<long long> samples;  // one every 100 ms
    for (int i = 0; i < 100; ++i) {
        samples.push_back(vm_rss_bytes(_child.pid));
        // Eleven samples have ten gaps of up to 100 ms, so the first and the last are up to about
        // a second apart. Only these two are compared.
        if (samples.size() > 11)
            samples.pop_front();
        if (samples.size() == 11 && std::llabs(samples.back() - samples.front()) < 1024 * 1024)
            break;
        _x.wait(100);
    }
    // Never empty, as the loop runs at least once. If the process is gone, its samples are -1, and
    // so is the answer.
    return samples.back();
}

// ---- mpv ----

namespace {

// One request over mpv's socket; the answer's line, or none.
std::optional<std::string> ask(int fd, const std::string &request)
{
    const std::string line = request + "\n";
    // MSG_NOSIGNAL turns a write to an mpv that has quit into an error; otherwise SIGPIPE would
    // end the benchmark.
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return std::nullopt;
    std::string answer;
    char buffer[4096];
    while (true) {
        // Blocks until something comes. 0 means that mpv closed the socket, which ends the wait
        // with no answer.
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        answer.append(buffer, static_cast<std::size_t>(n));
        // Skip event lines; the answer carries "error".
        std::size_t end;
        // One read may bring several lines or part of one. Whole lines are taken off the front,
        // and an unfinished one stays for the next read.
        while ((end = answer.find('\n')) != std::string::npos) {
            std::string first = answer.substr(0, end);
            answer.erase(0, end + 1);
            if (first.find("\"error\"") != std::string::npos)
                return first;
        }
    }
}

// -1 when nobody listens on the path yet, which is normal just after the spawn. Each try uses a
// new socket and closes it on failure.
int connect_to(const std::string &socket_path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

MpvFigures run_mpv_list(const Screen &screen, const std::string &playlist, int expected)
{
    MpvFigures figures;
    // Declared before `mpv`, so it is destroyed after it: the process is gone when its folder is
    // removed.
    RunFolder folder;
    if (!folder.ok())
        return figures;
    const std::string socket_path = folder.path + "/mpv.sock";
    Child mpv;
    const long long start = now_ns();
    mpv.pid = spawn_with({"mpv", "--idle=yes", "--no-config", "--ao=null", "--vo=null", "--really-quiet",
                          "--input-ipc-server=" + socket_path, "--playlist=" + playlist},
                         screen.environment(folder), folder.path + "/output.log");
    int fd = -1;
    const long long give_up = start + 120'000'000'000LL;
    while (mpv.running() && now_ns() < give_up) {
        // Connects only until it succeeds once; the same connection then serves all later
        // questions.
        if (fd < 0 && (fd = connect_to(socket_path)) < 0) {
            sleep_ms(2);
            continue;
        }
        const std::optional<std::string> answer = ask(fd, R"({"command":["get_property","playlist-count"]})");
        if (!answer)
            break;
        const std::size_t data = answer->find("\"data\":");
        // The 7 is the length of the text searched for, quotes and colon included. From
        // {"data":1500,"error":"success"} atoll reads 1500. An answer without data counts as -1,
        // and the asking goes on.
        const long long count = data == std::string::npos ? -1 : std::atoll(answer->c_str() + data + 7);
        if (count >= expected) {
            // Must be read before the stop below, because a reaped process has no /proc entry
            // left. If the count is never reached, all figures keep their -1.
            figures.seconds = seconds_since(start);
            figures.cpu_s = cpu_seconds(mpv.pid);
            figures.peak = vm_hwm_bytes(mpv.pid);
            figures.rows = count;
            break;
        }
        sleep_ms(2);
    }
    if (fd >= 0)
        ::close(fd);
    mpv.stop();
    return figures;
}

double run_mpv_window(const Screen &screen, XWatch &x)
{
    RunFolder folder;
    if (!folder.ok())
        return -1.0;
    Child mpv;
    x.pump();
    const long long start = now_ns();
    mpv.pid = spawn_with({"mpv", "--idle=yes", "--force-window=yes", "--no-config", "--really-quiet"},
                         screen.environment(folder), folder.path + "/output.log");
    x.expect_window(mpv.pid);
    const long long give_up = start + 30'000'000'000LL;
    while (x.exposed_ns() < 0 && mpv.running() && now_ns() < give_up)
        x.wait(2);
    // Start and exposure are on the same clock: 250000000 ns between them give 0.25 s.
    const double seconds = x.exposed_ns() >= 0 ? double(x.exposed_ns() - start) / 1e9 : -1.0;
    if (seconds < 0)
        std::fprintf(stderr, "mpv showed no window: %s\n", read_file(folder.path + "/output.log").c_str());
    mpv.stop();
    return seconds;
}

}  // namespace realrun
