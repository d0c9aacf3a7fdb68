// Loading a very large list into the window, against the command-line player
// `mpv` holding the same list, in the same run:
//  - 500,000 files in 1,000 folders on a memory file system and an M3U naming
//    them, in three kinds: empty files (nothing plays), hard links to one short
//    real WAV (every track plays for 0.1 s and the next one follows during the
//    load), and the empty list with a playable first file. The window from
//    scan_targets({m3u}) to the last row in its model, against
//    `mpv --idle=yes ... --playlist=LIST` until its playlist-count is 500,000;
//  - a tree of 100,000 files walked by the scanner, against the same mpv
//    command given the folder.
// Each load runs twice: in a window that has settled (its time counts from the
// load's start; the longest GUI gap and insert turn are measured there), and
// in a process started for it that opens the list as the command line does
// (its time counts from the process's spawn, as mpv's does). Every
// measurement runs in a process of its own, so that peak memories do not mix:
// ours is this program started again with "--ours", mpv's is read from
// /proc/PID/status (VmHWM) before it is told to quit. While the window loads,
// a 1 ms timer records how late each event-loop turn comes: the longest gap.
// Figures are medians of ORVO_BENCH_LOAD_RUNS runs (3 unless set).
// ORVO_BENCH_STALL_LOG names a file for every event that held the GUI thread
// longer than a frame (16 ms) in the settled runs: when, how long (and how
// much of it on the CPU), what.
#include "benchutil.h"

#include "app/app.h"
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
#include <optional>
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
    std::vector<Figures> settled;  // ours, timed from the load's start
    std::vector<Figures> cold;     // ours, timed from the spawn
    std::vector<Figures> mpv;
};

void run_load(Load &load, const std::string &self, const std::string &socket_path, int runs, FILE *stall_log)
{
    const std::string expected = std::to_string(load.expected);
    for (int run = 0; run < runs; ++run) {
        load.settled.push_back(run_child(self, {"--ours", load.target, expected, "settled"}));
        load.cold.push_back(run_child(self, {"--ours", load.target, expected, "cold"}));
        load.mpv.push_back(run_mpv(load.target, load.expected, socket_path));
        if (stall_log) {
            for (const std::string &stall : load.settled.back().stalls)
                std::fprintf(stall_log, "%s, run %d: %s", load.what.c_str(), run + 1, stall.c_str());
            std::fflush(stall_log);
        }
    }
}

void report_load(const Load &load)
{
    const auto all = [&](const std::vector<Figures> &runs) {
        return std::all_of(runs.begin(), runs.end(), [&](const Figures &run) { return run.rows >= load.expected; });
    };
    if (!all(load.settled) || !all(load.cold) || !all(load.mpv))
        std::fprintf(stderr, "%s: a run did not reach %d rows\n", load.what.c_str(), load.expected);
    const auto wall = [](const Figures &f) { return f.wall; };
    const auto spawn = [](const Figures &f) { return f.spawn; };
    const auto peak = [](const Figures &f) { return double(f.peak) / (1024.0 * 1024.0); };
    const auto gap = [](const Figures &f) { return f.gap; };
    const auto turn = [](const Figures &f) { return f.turn; };
    benchutil::report(load.what + " into the window vs mpv", median_of(load.settled, wall), median_of(load.mpv, wall));
    benchutil::report(load.what + " from the spawn vs mpv", median_of(load.cold, spawn), median_of(load.mpv, spawn));
    const double ours_mb = median_of(load.cold, peak);
    const double mpv_mb = median_of(load.mpv, peak);
    std::printf("%s peak memory vs mpv: ours %.1f MB, baseline %.1f MB, ratio %.2f\n", load.what.c_str(), ours_mb,
                mpv_mb, mpv_mb > 0 ? ours_mb / mpv_mb : 0.0);
    std::printf("%s longest GUI gap: %.1f ms (runs %s; goal %.0f ms); insert turns of up to %d rows: longest %.1f ms "
                "(runs %s), median %.1f ms\n",
                load.what.c_str(), median_of(load.settled, gap), each_of(load.settled, gap).c_str(), FRAME_MS,
                ui::CHUNK_ROWS, median_of(load.settled, turn), each_of(load.settled, turn).c_str(),
                median_of(load.settled, [](const Figures &f) { return f.median; }));
    std::fflush(stdout);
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
    // Ours runs with a Data folder of its own, so that no saved setting counts.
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
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const std::string socket_path = root + "/mpv.sock";
    const char *const runs_text = std::getenv("ORVO_BENCH_LOAD_RUNS");
    const int runs = std::clamp(runs_text && *runs_text ? std::atoi(runs_text) : 3, 1, 99);
    const char *const stall_path = std::getenv("ORVO_BENCH_STALL_LOG");
    FILE *const stall_log = stall_path && *stall_path ? std::fopen(stall_path, "w") : nullptr;

    std::vector<Load> loads = {
        {"load 500k M3U", m3u, LIST_FILES},
        {"load 500k M3U of playable files", wav_m3u, LIST_FILES},
        {"load 500k M3U, first file playable", first_m3u, LIST_FILES},
        {"load 100k-file folder tree", tree, TREE_FILES},
    };
    for (Load &load : loads) {
        run_load(load, self, socket_path, runs, stall_log);
        report_load(load);
    }
    const auto wall = [](const Figures &f) { return f.wall; };
    const double empty_wall = median_of(loads[0].settled, wall);
    for (std::size_t i : {1u, 2u}) {
        const double real_wall = median_of(loads[i].settled, wall);
        std::printf("%s vs the empty files: %.4f s vs %.4f s, ratio %.2f (goal 1.5)\n", loads[i].what.c_str(),
                    real_wall, empty_wall, empty_wall > 0 ? real_wall / empty_wall : 0.0);
    }
    std::fflush(stdout);

    if (stall_log)
        std::fclose(stall_log);
    if (!keep)
        std::filesystem::remove_all(root, ec);
    return 0;
}
