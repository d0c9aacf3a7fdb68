// Loading a very large list into the window, against the command-line player
// `mpv` holding the same list, in the same run:
//  - 500,000 real (empty) files in 1,000 folders on a memory file system and
//    an M3U naming them: the window (offscreen, engine idle) from
//    scan_targets({m3u}) to the last row in its model, against
//    `mpv --idle=yes ... --playlist=LIST` until its playlist-count is 500,000;
//  - a tree of 100,000 files walked by the scanner, against the same mpv
//    command given the folder.
// Every measurement runs in a process of its own, so that peak memories do not
// mix: ours is this program started again with "--ours", mpv's is read from
// /proc/PID/status (VmHWM) before it is told to quit. While the window loads,
// a 1 ms timer records how late each event-loop turn comes: the longest gap.
#include "benchutil.h"

#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/theme.h"

#include <QApplication>
#include <QEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int LIST_FOLDERS = 1000;
constexpr int LIST_FILES = 500000;
constexpr int TREE_ARTISTS = 100;
constexpr int TREE_ALBUMS = 10;  // per artist
constexpr int TREE_FILES = 100000;

const char *const EXTENSIONS[] = {".mp3", ".flac", ".m4a", ".ogg", ".opus", ".mkv", ".mp4", ".wav"};

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool make_empty(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// 500,000 files in 1,000 folders, and the M3U listing them in folder order.
bool make_list(const std::string &root, const std::string &m3u)
{
    if (::mkdir(root.c_str(), 0755) != 0)
        return false;
    std::ofstream list(m3u, std::ios::binary);
    list << "#EXTM3U\n";
    const int per_folder = LIST_FILES / LIST_FOLDERS;
    char name[128];
    for (int f = 0; f < LIST_FOLDERS; ++f) {
        std::snprintf(name, sizeof name, "/Artist %03d - Album %d", f / 10, f % 10 + 1);
        const std::string folder = root + name;
        if (::mkdir(folder.c_str(), 0755) != 0)
            return false;
        for (int i = 0; i < per_folder; ++i) {
            std::snprintf(name, sizeof name, "/%03d - Song title %d%s", i + 1, (f * 31 + i) % 997, EXTENSIONS[i % 8]);
            const std::string path = folder + name;
            if (!make_empty(path))
                return false;
            list << path << '\n';
        }
    }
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

// Loads `target` into a new window and prints "wall S", "gap MS", "rows N"
// and "peak BYTES".
int run_ours(int argc, char **argv, const QString &target, int expected)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
            QCoreApplication::quit();
        }
    });
    QTimer::singleShot(0, &window, [&] {
        last = Clock::now();
        beat.start();
        window.scan_targets({target});
    });
    QTimer::singleShot(120000, &window, [] { QCoreApplication::quit(); });  // never hang
    QApplication::exec();
    beat.stop();
    std::sort(turns.begin(), turns.end());
    const double longest_turn = turns.empty() ? 0.0 : turns.back();
    const double median_turn = turns.empty() ? 0.0 : turns[turns.size() / 2];
    std::printf("wall %.6f\ngap %.3f\nturn %.3f\nmedian %.3f\nrows %d\npeak %lld\n", wall, longest_gap, longest_turn,
                median_turn, window.store.size(), vm_hwm_bytes(::getpid()));
    std::fflush(stdout);
    std::_Exit(0);  // the figures are out; no need to wait for a teardown
}

struct Figures {
    double wall = -1.0;
    double gap = -1.0;
    double turn = -1.0;
    double median = -1.0;
    long long rows = -1;
    long long peak = -1;
};

// Runs this program with `args` and reads the figures it prints.
Figures run_child(const std::string &self, const std::vector<std::string> &args)
{
    std::string command = "'" + self + "'";
    for (const std::string &arg : args)
        command += " '" + arg + "'";
    command += " 2>/dev/null";  // Qt's and the window's notes
    Figures figures;
    FILE *out = ::popen(command.c_str(), "r");
    if (!out)
        return figures;
    char line[256];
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

void report_pair(const std::string &what, const Figures &ours, const Figures &mpv, int expected)
{
    if (ours.rows != expected || mpv.rows < expected)
        std::fprintf(stderr, "%s: rows ours %lld, mpv %lld, wanted %d\n", what.c_str(), ours.rows, mpv.rows, expected);
    benchutil::report(what + " into the window vs mpv", ours.wall, mpv.wall);
    const double ours_mb = double(ours.peak) / (1024.0 * 1024.0);
    const double mpv_mb = double(mpv.peak) / (1024.0 * 1024.0);
    std::printf("%s peak memory vs mpv: ours %.1f MB, baseline %.1f MB, ratio %.2f\n", what.c_str(), ours_mb, mpv_mb,
                mpv_mb > 0 ? ours_mb / mpv_mb : 0.0);
    std::printf("%s longest GUI gap: %.1f ms (goal 16 ms); insert turns of up to %d rows: longest %.1f ms, median "
                "%.1f ms\n",
                what.c_str(), ours.gap, ui::CHUNK_ROWS, ours.turn, ours.median);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--ours") == 0)
        return run_ours(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));

    const std::string base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    // ORVO_BENCH_LOAD_DIR names a folder to keep the files in between runs
    // (made on the first run, left in place afterwards).
    const char *const kept_root = std::getenv("ORVO_BENCH_LOAD_DIR");
    const bool keep = kept_root && *kept_root;
    const std::string root = keep ? std::string(kept_root) : base + "/orvo-bench-load-" + std::to_string(::getpid());
    const std::string m3u = root + "/list.m3u";
    const std::string tree = root + "/tree";
    // Ours runs with a Data folder of its own, so that no saved setting counts.
    const std::string data = root + "/data";
    std::error_code ec;
    const bool made_before = keep && std::filesystem::exists(m3u, ec) && std::filesystem::is_directory(tree, ec);
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directories(data, ec);
    ::setenv("ORVO_DATA_DIR", data.c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const Clock::time_point made = Clock::now();
    if (!made_before && (!make_list(root + "/list", m3u) || !make_tree(tree))) {
        std::fprintf(stderr, "could not make the files in %s\n", root.c_str());
        std::filesystem::remove_all(root, ec);
        return 1;
    }
    std::fprintf(stderr, "made %d + %d files in %.1f s\n", LIST_FILES, TREE_FILES, seconds_since(made));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const std::string socket_path = root + "/mpv.sock";

    const Figures ours_list = run_child(self, {"--ours", m3u, std::to_string(LIST_FILES)});
    const Figures mpv_list = run_mpv(m3u, LIST_FILES, socket_path);
    report_pair("load 500k M3U", ours_list, mpv_list, LIST_FILES);

    const Figures ours_tree = run_child(self, {"--ours", tree, std::to_string(TREE_FILES)});
    const Figures mpv_tree = run_mpv(tree, TREE_FILES, socket_path);
    report_pair("load 100k-file folder tree", ours_tree, mpv_tree, TREE_FILES);

    if (!keep)
        std::filesystem::remove_all(root, ec);
    return 0;
}
