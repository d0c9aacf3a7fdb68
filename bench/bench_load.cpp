// Loading a very large list into the program a user runs, against the
// command-line player `mpv` holding the same list, in the same runs:
//  - 500,000 files in 1,000 folders on a memory file system and an M3U naming
//    them, in three kinds: empty files (nothing plays), hard links to one short
//    real WAV (every track plays for 0.1 s and the next one follows during the
//    load), and the empty list with a playable first file;
//  - a tree of 100,000 files walked by the scanner.
// The real program: the built ORVO, started with the list on its command line
// on a virtual X screen of this benchmark's own (Xvfb), with the default
// outputs (its sound into a PulseAudio server of this benchmark whose one
// output is a null sink), and its own runtime, temporary and Data folders.
// It is asked, through ORVO_BENCH_LOADED_LOG, to note the moment the whole
// list is in its window, and through ORVO_BENCH_STALL_LOG, how long its event
// loop was held (see core/benchwatch.h). mpv gets `--idle=yes ...
// --playlist=LIST` and is asked over its socket until its playlist-count is
// whole. Both are timed the same way: from just before the spawn to the moment
// this benchmark sees the list whole, polling every 2 ms; the peak memory of
// both is VmHWM from /proc/PID/status read at that moment.
// Figures are medians of ORVO_BENCH_LOAD_RUNS runs (3 unless set); ours and
// mpv's runs take turns. ORVO_BENCH_PROGRAM names another build of ORVO to
// time instead of this build's; ORVO_BENCH_LOAD_OFFSCREEN=0 leaves out the
// offscreen runs. Goals: from the spawn at most 0.8 times mpv's time,
// at most 0.8 times its peak memory, no GUI gap longer than a frame (16 ms).
// The program exits 1 when it misses one.
// Besides, to find where time goes, the window is loaded inside this process
// on Qt's offscreen platform once it has settled (labelled "offscreen"): the
// longest insert turn and what held the GUI thread longer than a frame, which
// ORVO_BENCH_STALL_LOG (of this benchmark) names a file for, together with the
// real program's long events.
#include "benchutil.h"

#include "app/app.h"
#include "core/benchwatch.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int LIST_FOLDERS = 1000;
constexpr int LIST_FILES = 500000;
constexpr int TREE_ARTISTS = 100;
constexpr int TREE_ALBUMS = 10;  // per artist
constexpr int TREE_FILES = 100000;
// The playable file: 0.1 s of a quiet tone, 16-bit mono.
constexpr int WAV_RATE = 44100;
constexpr int WAV_SAMPLES = WAV_RATE / 10;
// A GUI gap or turn longer than this is a frame the window missed.
constexpr double FRAME_MS = 16.0;

const char *const EXTENSIONS[] = {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".mkv", ".mp4", ".wav"};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// steady_clock is the system's monotonic clock: its readings compare across
// processes, so a child's moment can be set against the parent's.
long long clock_ns(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

bool make_empty(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

void put_le(std::string &out, std::uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

bool make_wav(const std::string &path)
{
    const std::uint32_t data_bytes = WAV_SAMPLES * 2;
    std::string wav = "RIFF";
    put_le(wav, 36 + data_bytes, 4);
    wav += "WAVEfmt ";
    put_le(wav, 16, 4);            // the format chunk's size
    put_le(wav, 1, 2);             // PCM
    put_le(wav, 1, 2);             // one channel
    put_le(wav, WAV_RATE, 4);      // samples per second
    put_le(wav, WAV_RATE * 2, 4);  // bytes per second
    put_le(wav, 2, 2);             // bytes per frame
    put_le(wav, 16, 2);            // bits per sample
    wav += "data";
    put_le(wav, data_bytes, 4);
    for (int i = 0; i < WAV_SAMPLES; ++i) {
        const auto sample = static_cast<std::int16_t>(1000.0 * std::sin(2.0 * M_PI * 440.0 * i / WAV_RATE));
        put_le(wav, static_cast<std::uint16_t>(sample), 2);
    }
    std::ofstream file(path, std::ios::binary);
    file << wav;
    return bool(file);
}

// The path of row `index` (0-based) of a list under `root`.
std::string list_path(const std::string &root, int index)
{
    const int per_folder = LIST_FILES / LIST_FOLDERS;
    const int f = index / per_folder;
    const int i = index % per_folder;
    char name[160];
    std::snprintf(name, sizeof name, "/Artist %03d - Album %d/%03d - Song title %d%s", f / 10, f % 10 + 1, i + 1,
                  (f * 31 + i) % 997, EXTENSIONS[i % 8]);
    return root + name;
}

// 500,000 files in 1,000 folders, empty, or hard links to `wav` when one is given.
bool make_list_files(const std::string &root, const std::string &wav = {})
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    const int per_folder = LIST_FILES / LIST_FOLDERS;
    for (int index = 0; index < LIST_FILES; ++index) {
        const std::string path = list_path(root, index);
        if (index % per_folder == 0) {
            const std::string folder = path.substr(0, path.rfind('/'));
            if (::mkdir(folder.c_str(), 0755) != 0)
                return false;
        }
        if (wav.empty() ? !make_empty(path) : ::link(wav.c_str(), path.c_str()) != 0)
            return false;
    }
    return true;
}

// An M3U of the 500,000 rows in folder order, each from `root_of(row)`.
bool write_m3u(const std::string &m3u, const std::function<std::string(int)> &root_of)
{
    std::ofstream list(m3u, std::ios::binary);
    list << "#EXTM3U\n";
    for (int index = 0; index < LIST_FILES; ++index)
        list << list_path(root_of(index), index) << '\n';
    return bool(list);
}

// 100,000 files: 100 artists of 10 albums of 100 tracks.
bool make_tree(const std::string &root)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    const int per_album = TREE_FILES / (TREE_ARTISTS * TREE_ALBUMS);
    char name[128];
    for (int a = 1; a <= TREE_ARTISTS; ++a) {
        const std::string artist = root + "/Artist " + std::to_string(a);
        if (::mkdir(artist.c_str(), 0755) != 0)
            return false;
        for (int b = 1; b <= TREE_ALBUMS; ++b) {
            const std::string album = artist + "/Album " + std::to_string(b);
            if (::mkdir(album.c_str(), 0755) != 0)
                return false;
            for (int i = 1; i <= per_album; ++i) {
                std::snprintf(name, sizeof name, "/%d Track %d%s", i, (a * 7 + b * 13 + i) % 89, EXTENSIONS[(a + i) % 8]);
                if (!make_empty(album + name))
                    return false;
            }
        }
    }
    return true;
}

// ---- Ours: one load in this process -------------------------------------------

long long vm_hwm_bytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    }
    return -1;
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

// Loads `target` into a new window and prints "wall S" (from the load's
// start), "end NS" (the clock when the last row went in), "gap MS", "turn
// MS", "median MS", "rows N" and "peak BYTES", and one "stall" line per event
// longer than a frame. `settled`: the window settles first and the load
// starts as a drop does; otherwise the list opens at once, as the command
// line opens it.
int run_ours(int argc, char **argv, const QString &target, int expected, bool settled)
{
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
    while (settled && settle.elapsed() < 600)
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
    long long end = -1;
    QObject::connect(window.model, &QAbstractItemModel::rowsInserted, &window, [&] {
        if (wall < 0 && window.store.size() >= expected) {
            end = clock_ns(Clock::now());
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
        if (settled)
            window.scan_targets({target});
        else
            window.open_external({target}, 0);
    });
    QTimer::singleShot(120000, &window, [] { QCoreApplication::quit(); });  // never hang
    QApplication::exec();
    std::sort(turns.begin(), turns.end());
    const double longest_turn = turns.empty() ? 0.0 : turns.back();
    const double median_turn = turns.empty() ? 0.0 : turns[turns.size() / 2];
    std::printf("wall %.6f\nend %lld\ngap %.3f\nturn %.3f\nmedian %.3f\nrows %d\npeak %lld\n", wall, end,
                longest_gap, longest_turn, median_turn, window.store.size(), vm_hwm_bytes(::getpid()));
    for (const TimedApplication::Stall &stall : app.stalls) {
        std::printf("stall %.1f ms (%.1f ms on the CPU) at +%.3f s, event %d to %s\n", stall.ms, stall.cpu_ms,
                    double(stall.start_ns - clock_ns(start)) / 1e9, stall.type, stall.receiver.c_str());
    }
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; no need to wait for a teardown
}

struct Figures {
    double wall = -1.0;   // from the load's start (ours) or the spawn (mpv)
    double spawn = -1.0;  // from the spawn
    double gap = -1.0;
    double turn = -1.0;
    double median = -1.0;
    long long rows = -1;
    long long peak = -1;
    std::vector<std::string> stalls;
};

// Runs this program with `args` and reads the figures it prints.
Figures run_child(const std::string &self, const std::vector<std::string> &args)
{
    std::string command = "exec '" + self + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    command += " 2>/dev/null";  // Qt's and the window's notes
    Figures figures;
    const long long spawned = clock_ns(Clock::now());
    FILE *out = ::popen(command.c_str(), "r");
    if (!out)
        return figures;
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        if (std::strncmp(line, "wall ", 5) == 0)
            figures.wall = std::atof(line + 5);
        else if (std::strncmp(line, "end ", 4) == 0)
            figures.spawn = double(std::atoll(line + 4) - spawned) / 1e9;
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

// ---- mpv ------------------------------------------------------------------------

// One request over mpv's socket; the answer's line, or none.
std::optional<std::string> ask(int fd, const std::string &request)
{
    const std::string line = request + "\n";
    if (::send(fd, line.data(), line.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(line.size()))
        return std::nullopt;
    std::string answer;
    char buffer[4096];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return std::nullopt;
        answer.append(buffer, static_cast<std::size_t>(n));
        // Skip event lines; the answer carries "error".
        std::size_t end;
        while ((end = answer.find('\n')) != std::string::npos) {
            std::string first = answer.substr(0, end);
            answer.erase(0, end + 1);
            if (first.find("\"error\"") != std::string::npos)
                return first;
        }
    }
}

// mpv with `playlist` until its playlist-count reaches `expected`: the wall
// time from its start and its peak memory.
Figures run_mpv(const std::string &playlist, int expected, const std::string &socket_path)
{
    Figures figures;
    ::unlink(socket_path.c_str());
    const std::string ipc = "--input-ipc-server=" + socket_path;
    const std::string list = "--playlist=" + playlist;
    const char *args[] = {"mpv", "--idle=yes", "--no-config", "--ao=null", "--vo=null", "--really-quiet",
                          ipc.c_str(), list.c_str(), nullptr};
    const Clock::time_point start = Clock::now();
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "mpv", nullptr, nullptr, const_cast<char *const *>(args), environ) != 0)
        return figures;
    int fd = -1;
    const Clock::time_point give_up = start + std::chrono::seconds(120);
    while (Clock::now() < give_up) {
        if (fd < 0) {
            fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
            if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
                ::close(fd);
                fd = -1;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
        }
        const std::optional<std::string> answer = ask(fd, R"({"command":["get_property","playlist-count"]})");
        if (!answer)
            break;
        const std::size_t data = answer->find("\"data\":");
        const long long count = data == std::string::npos ? -1 : std::atoll(answer->c_str() + data + 7);
        if (count >= expected) {
            figures.wall = seconds_since(start);
            figures.spawn = figures.wall;
            figures.rows = count;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    figures.peak = vm_hwm_bytes(pid);
    if (fd >= 0) {
        ask(fd, R"({"command":["quit"]})");
        ::close(fd);
    }
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::unlink(socket_path.c_str());
    return figures;
}

// ---- The real program --------------------------------------------------------------

// A process this benchmark started and must end.
struct Child {
    pid_t pid = -1;
    void stop()
    {
        if (pid <= 0)
            return;
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
    }
};

// Starts `argv` with `environment` (all of it), its output to `log`, and
// `keep_fd` (when not -1) passed on as the same number.
pid_t spawn_with(const std::vector<std::string> &argv, const std::vector<std::string> &environment,
                 const std::string &log, int keep_fd = -1)
{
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
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (keep_fd >= 0) {
        // A descriptor without close-on-exec goes through as it is.
        ::fcntl(keep_fd, F_SETFD, 0);
    }
    pid_t pid = -1;
    if (::posix_spawn(&pid, argv.front().c_str(), &actions, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

std::vector<std::string> environment_without(const std::vector<std::string> &names)
{
    std::vector<std::string> kept;
    for (char **entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        if (std::find(names.begin(), names.end(), name) == names.end())
            kept.push_back(text);
    }
    return kept;
}

// Xvfb on a display it picks itself; its number, or -1.
int start_xvfb(Child &xvfb, const std::string &folder)
{
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return -1;
    const std::string fd = std::to_string(pipe_fds[1]);
    xvfb.pid = spawn_with({"/usr/bin/Xvfb", "-displayfd", fd, "-screen", "0", "1600x900x24", "-nolisten", "tcp",
                           "-noreset"},
                          environment_without({}), folder + "/xvfb.log", pipe_fds[1]);
    ::close(pipe_fds[1]);
    std::string number;
    char c = 0;
    while (xvfb.pid > 0 && ::read(pipe_fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(pipe_fds[0]);
    return number.empty() ? -1 : std::atoi(number.c_str());
}

// A PulseAudio server whose one output is a null sink; its address, or none.
std::optional<std::string> start_pulse(Child &pulse, const std::string &folder)
{
    const std::string run = folder + "/pulse-run";
    ::mkdir(run.c_str(), 0700);
    const std::string socket = folder + "/pulse.sock";
    std::vector<std::string> environment = environment_without({"HOME", "XDG_RUNTIME_DIR"});
    environment.push_back("HOME=" + folder);
    environment.push_back("XDG_RUNTIME_DIR=" + run);
    pulse.pid = spawn_with({"/usr/bin/pulseaudio", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no", "-n",
                            "-L", "module-null-sink", "-L",
                            "module-native-protocol-unix socket=" + socket + " auth-anonymous=1"},
                           environment, folder + "/pulse.log");
    const Clock::time_point give_up = Clock::now() + std::chrono::seconds(10);
    struct stat info {};
    while (pulse.pid > 0 && Clock::now() < give_up) {
        if (::stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:" + socket;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pulse.stop();
    return std::nullopt;
}

std::string read_file(const std::string &path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

struct RealScreen {
    int display = -1;
    std::optional<std::string> pulse_server;
};

// The built program with `target` on its command line until it notes the
// whole list in its window: the time from its spawn, its peak memory, and the
// longest gap of its event loop until then.
Figures run_real(const std::string &program, const RealScreen &screen, const std::string &target, int expected)
{
    Figures figures;
    char folder_template[] = "/tmp/orvo-bench-run-XXXXXX";
    const char *const made = ::mkdtemp(folder_template);
    if (!made)
        return figures;
    const std::string folder = made;
    const std::string runtime = folder + "/runtime";
    const std::string temp = folder + "/tmp";
    const std::string data = folder + "/data";
    for (const std::string &sub : {runtime, temp, data})
        ::mkdir(sub.c_str(), 0700);
    const std::string loaded_log = folder + "/loaded";
    const std::string stall_log = folder + "/stalls";
    std::vector<std::string> environment =
        environment_without({"DISPLAY", "WAYLAND_DISPLAY", "XDG_RUNTIME_DIR", "TMPDIR", "ORVO_DATA_DIR",
                             "ORVO_VO", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "PULSE_SERVER",
                             benchwatch::LOADED_LOG_ENV, benchwatch::STALL_LOG_ENV});
    environment.push_back("DISPLAY=:" + std::to_string(screen.display));
    environment.push_back("XDG_RUNTIME_DIR=" + runtime);
    environment.push_back("TMPDIR=" + temp);
    environment.push_back("ORVO_DATA_DIR=" + data);
    if (screen.pulse_server)
        environment.push_back("PULSE_SERVER=" + *screen.pulse_server);
    environment.push_back(std::string(benchwatch::LOADED_LOG_ENV) + "=" + loaded_log);
    environment.push_back(std::string(benchwatch::STALL_LOG_ENV) + "=" + stall_log);

    Child orvo;
    const Clock::time_point start = Clock::now();
    orvo.pid = spawn_with({program, target}, environment, folder + "/output.log");
    long long loaded_ns = -1;
    const Clock::time_point give_up = start + std::chrono::seconds(120);
    while (orvo.pid > 0 && Clock::now() < give_up) {
        struct stat info {};
        if (::stat(loaded_log.c_str(), &info) == 0 && info.st_size > 0) {
            const std::string line = read_file(loaded_log);
            long long rows = -1;
            if (std::sscanf(line.c_str(), "loaded %lld %lld", &rows, &loaded_ns) == 2 && rows >= expected) {
                figures.spawn = seconds_since(start);
                figures.wall = figures.spawn;
                figures.rows = rows;
                break;
            }
        }
        int status = 0;
        if (::waitpid(orvo.pid, &status, WNOHANG) == orvo.pid) {
            orvo.pid = -1;
            std::fprintf(stderr, "ORVO ended before the list was whole; its output: %s\n",
                         read_file(folder + "/output.log").c_str());
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (orvo.pid > 0)
        figures.peak = vm_hwm_bytes(orvo.pid);
    orvo.stop();
    // The gaps that began before the list was whole: the last longest one.
    std::istringstream stalls(read_file(stall_log));
    std::string line;
    figures.gap = 0.0;
    while (std::getline(stalls, line)) {
        double ms = 0.0;
        long long ending = 0;
        if (std::sscanf(line.c_str(), "gap %lf ending %lld", &ms, &ending) == 2) {
            if (loaded_ns >= 0 && double(ending) - ms * 1e6 < double(loaded_ns))
                figures.gap = std::max(figures.gap, ms);
        } else if (line.rfind("event ", 0) == 0) {
            long long at = 0;
            const std::size_t at_pos = line.find(" at ");
            if (at_pos != std::string::npos)
                at = std::atoll(line.c_str() + at_pos + 4);
            char offset[64];
            std::snprintf(offset, sizeof offset, " (+%.3f s from the spawn)", double(at - clock_ns(start)) / 1e9);
            figures.stalls.push_back(line + offset + "\n");
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    return figures;
}

// ---- Runs and their medians --------------------------------------------------------

template <typename Get>
double median_of(const std::vector<Figures> &runs, Get get)
{
    std::vector<double> values;
    for (const Figures &run : runs)
        values.push_back(double(get(run)));
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

template <typename Get>
std::string each_of(const std::vector<Figures> &runs, Get get)
{
    std::string text;
    char number[32];
    for (const Figures &run : runs) {
        std::snprintf(number, sizeof number, "%s%.1f", text.empty() ? "" : ", ", double(get(run)));
        text += number;
    }
    return text;
}

struct Load {
    Load(std::string what_, std::string target_, int expected_)
        : what(std::move(what_)), target(std::move(target_)), expected(expected_)
    {
    }
    std::string what;
    std::string target;
    int expected = 0;
    std::vector<Figures> real;     // the built program on X, timed from the spawn
    std::vector<Figures> mpv;
    std::vector<Figures> settled;  // offscreen, in a settled window, timed from the load's start
};

struct Context {
    std::string self;
    std::string program;
    RealScreen screen;
    std::string socket_path;
    int runs = 3;
    bool offscreen = true;
    FILE *stall_log = nullptr;
};

void run_load(Load &load, const Context &context)
{
    const std::string expected = std::to_string(load.expected);
    for (int run = 0; run < context.runs; ++run) {
        load.real.push_back(run_real(context.program, context.screen, load.target, load.expected));
        load.mpv.push_back(run_mpv(load.target, load.expected, context.socket_path));
        if (context.offscreen)
            load.settled.push_back(run_child(context.self, {"--ours", load.target, expected, "settled"}));
        if (context.stall_log) {
            for (const std::string &stall : load.real.back().stalls)
                std::fprintf(context.stall_log, "%s, run %d, real program on X: %s", load.what.c_str(), run + 1,
                             stall.c_str());
            if (context.offscreen) {
                for (const std::string &stall : load.settled.back().stalls)
                    std::fprintf(context.stall_log, "%s, run %d, offscreen: %s", load.what.c_str(), run + 1,
                                 stall.c_str());
            }
            std::fflush(context.stall_log);
        }
    }
}

// The goals a load's figures are held to.
constexpr double TIME_GOAL = 0.8;    // of mpv's time from the spawn
constexpr double MEMORY_GOAL = 0.8;  // of mpv's peak memory

// Prints the load's lines; false when it missed a goal.
bool report_load(const Load &load)
{
    const auto all = [&](const std::vector<Figures> &runs) {
        return std::all_of(runs.begin(), runs.end(), [&](const Figures &run) { return run.rows >= load.expected; });
    };
    const bool whole = all(load.real) && all(load.mpv) && all(load.settled);
    if (!whole)
        std::fprintf(stderr, "%s: a run did not reach %d rows\n", load.what.c_str(), load.expected);
    const auto wall = [](const Figures &f) { return f.wall; };
    const auto spawn = [](const Figures &f) { return f.spawn; };
    const auto peak = [](const Figures &f) { return double(f.peak) / (1024.0 * 1024.0); };
    const auto gap = [](const Figures &f) { return f.gap; };
    const auto turn = [](const Figures &f) { return f.turn; };
    const double ours_s = median_of(load.real, spawn);
    const double mpv_s = median_of(load.mpv, spawn);
    const double ours_mb = median_of(load.real, peak);
    const double mpv_mb = median_of(load.mpv, peak);
    const double time_ratio = mpv_s > 0 ? ours_s / mpv_s : 0.0;
    const double memory_ratio = mpv_mb > 0 ? ours_mb / mpv_mb : 0.0;
    const double real_gap = median_of(load.real, gap);
    std::printf("%s from spawn, real program vs mpv: ours %.3f s, baseline %.3f s, ratio %.2f\n", load.what.c_str(),
                ours_s, mpv_s, time_ratio);
    std::printf("%s peak memory, real program vs mpv: ours %.1f MB, baseline %.1f MB, ratio %.2f\n",
                load.what.c_str(), ours_mb, mpv_mb, memory_ratio);
    std::printf("%s longest GUI gap on X: %.1f ms\n", load.what.c_str(), real_gap);
    std::printf("  (runs: ours %s ms, mpv %s ms; ours %s MB, mpv %s MB; gaps %s ms)\n",
                each_of(load.real, [](const Figures &f) { return f.spawn * 1000.0; }).c_str(),
                each_of(load.mpv, [](const Figures &f) { return f.spawn * 1000.0; }).c_str(),
                each_of(load.real, peak).c_str(), each_of(load.mpv, peak).c_str(), each_of(load.real, gap).c_str());
    if (!load.settled.empty()) {
        benchutil::report(load.what + " into a settled window vs mpv from its spawn (offscreen)",
                          median_of(load.settled, wall), mpv_s);
        std::printf("%s longest GUI gap (offscreen, settled window): %.1f ms; insert turns of up to %d rows: "
                    "longest %.1f ms, median %.1f ms\n",
                    load.what.c_str(), median_of(load.settled, gap), ui::CHUNK_ROWS, median_of(load.settled, turn),
                    median_of(load.settled, [](const Figures &f) { return f.median; }));
    }
    bool met = whole;
    const auto goal = [&](bool ok, const char *text) {
        if (!ok)
            std::printf("%s: goal missed: %s\n", load.what.c_str(), text);
        met = met && ok;
    };
    goal(time_ratio > 0 && time_ratio <= TIME_GOAL, "from the spawn in at most 0.8 of mpv's time");
    goal(memory_ratio > 0 && memory_ratio <= MEMORY_GOAL, "at most 0.8 of mpv's peak memory");
    goal(real_gap <= FRAME_MS, "no GUI gap on X longer than 16 ms");
    std::fflush(stdout);
    return met;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--ours") == 0) {
        return run_ours(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]),
                        std::strcmp(argv[4], "settled") == 0);
    }

    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // ORVO_BENCH_LOAD_DIR names a folder to keep the files in between runs
    // (made on the first run, left in place afterwards).
    const char *const kept_root = std::getenv("ORVO_BENCH_LOAD_DIR");
    const bool keep = kept_root && *kept_root;
    const std::string root = keep ? std::string(kept_root) : base + "/orvo-bench-load-" + std::to_string(::getpid());
    const std::string empty_root = root + "/list";
    const std::string wav_root = root + "/list-wav";
    const std::string m3u = root + "/list.m3u";
    const std::string wav_m3u = root + "/list-wav.m3u";
    const std::string first_m3u = root + "/list-first.m3u";
    const std::string tree = root + "/tree";
    // The offscreen runs have a Data folder of their own, so that no saved setting counts.
    const std::string data = root + "/data";
    std::error_code ec;
    const bool made_before = keep && std::filesystem::exists(m3u, ec) && std::filesystem::exists(wav_m3u, ec)
        && std::filesystem::exists(first_m3u, ec) && std::filesystem::is_directory(tree, ec);
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directories(data, ec);
    ::setenv("ORVO_DATA_DIR", data.c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const Clock::time_point made = Clock::now();
    if (!made_before) {
        std::filesystem::create_directories(root, ec);
        for (const std::string &old : {empty_root, wav_root, tree})
            std::filesystem::remove_all(old, ec);
        const std::string wav = root + "/tone.wav";
        const bool ok = make_wav(wav) && make_list_files(empty_root) && make_list_files(wav_root, wav)
            && write_m3u(m3u, [&](int) { return empty_root; }) && write_m3u(wav_m3u, [&](int) { return wav_root; })
            && write_m3u(first_m3u, [&](int row) { return row == 0 ? wav_root : empty_root; }) && make_tree(tree);
        if (!ok) {
            std::fprintf(stderr, "could not make the files in %s\n", root.c_str());
            if (!keep)
                std::filesystem::remove_all(root, ec);
            return 1;
        }
    }
    std::fprintf(stderr, "made 2 x %d + %d files in %.1f s\n", LIST_FILES, TREE_FILES, seconds_since(made));
    Context context;
    context.self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    // ORVO_BENCH_PROGRAM names another build of the program (to compare two).
    const char *const program = std::getenv("ORVO_BENCH_PROGRAM");
    context.program = program && *program ? program : ORVO_PROGRAM;
    context.socket_path = root + "/mpv.sock";
    const char *const runs_text = std::getenv("ORVO_BENCH_LOAD_RUNS");
    context.runs = std::clamp(runs_text && *runs_text ? std::atoi(runs_text) : 3, 1, 99);
    // ORVO_BENCH_LOAD_OFFSCREEN=0 leaves out the offscreen runs.
    const char *const offscreen_text = std::getenv("ORVO_BENCH_LOAD_OFFSCREEN");
    context.offscreen = !(offscreen_text && std::strcmp(offscreen_text, "0") == 0);
    const char *const stall_path = std::getenv("ORVO_BENCH_STALL_LOG");
    context.stall_log = stall_path && *stall_path ? std::fopen(stall_path, "w") : nullptr;

    // The virtual screen and the sound server of the real program's runs.
    Child xvfb;
    Child pulse;
    context.screen.display = start_xvfb(xvfb, root);
    if (context.screen.display < 0) {
        std::fprintf(stderr, "Xvfb did not start: %s\n", read_file(root + "/xvfb.log").c_str());
        xvfb.stop();
        return 1;
    }
    context.screen.pulse_server = start_pulse(pulse, root);
    if (!context.screen.pulse_server)
        std::fprintf(stderr, "no PulseAudio server: the program's sound goes where libmpv finds a way\n");

    std::vector<Load> loads = {
        {"load 500k M3U", m3u, LIST_FILES},
        {"load 500k M3U of playable files", wav_m3u, LIST_FILES},
        {"load 500k M3U, first file playable", first_m3u, LIST_FILES},
        {"load 100k-file folder tree", tree, TREE_FILES},
    };
    bool met = true;
    for (Load &load : loads) {
        run_load(load, context);
        met = report_load(load) && met;
    }
    // Playing the list's files while it loads should cost little.
    const auto spawn = [](const Figures &f) { return f.spawn; };
    const double empty_s = median_of(loads[0].real, spawn);
    for (std::size_t i : {1u, 2u}) {
        const double real_s = median_of(loads[i].real, spawn);
        const double ratio = empty_s > 0 ? real_s / empty_s : 0.0;
        std::printf("%s vs the empty files, real program from spawn: %.3f s vs %.3f s, ratio %.2f (goal 1.5)\n",
                    loads[i].what.c_str(), real_s, empty_s, ratio);
        met = met && ratio > 0 && ratio <= 1.5;
    }
    std::printf("every goal met: %s\n", met ? "yes" : "NO");
    std::fflush(stdout);

    pulse.stop();
    xvfb.stop();
    if (context.stall_log)
        std::fclose(context.stall_log);
    if (!keep)
        std::filesystem::remove_all(root, ec);
    return met ? 0 : 1;
}
