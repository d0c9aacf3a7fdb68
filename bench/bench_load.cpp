// The program a user runs, judged beside the command-line player `mpv` in
// the same runs: the built ORVO on a virtual X screen of this benchmark's own
// (Xvfb, 1600x900) under a window manager (openbox), with its default
// outputs (the sound into a PulseAudio server of this benchmark whose one
// output is a null sink) and its own runtime, temporary, home and Data
// folders in every run (realrun.h).
//  - Loads from the spawn: 500,000 files in 1,000 folders on a memory file
//    system and an M3U naming them, in three kinds (empty files, hard links to
//    one short real WAV, and the empty files with a playable first file), a
//    tree of 100,000 files walked by the scanner, and the last playlist of
//    500,000 rows opened at start-up (the program started with no arguments,
//    "Open the last playlist" on). Each is timed from just before the spawn to
//    the moment this benchmark sees the program's note that the list is whole
//    (ORVO_BENCH_LOADED_LOG); its CPU time (user + system, /proc/PID/stat) and
//    peak memory (VmHWM) are read at that moment. mpv gets `--idle=yes ...
//    --playlist=LIST` and is timed and read the same way until its
//    playlist-count is whole (asked over its socket every 2 ms).
//  - Memory per row: the program's resident memory once the load settled
//    (VmRSS holding still for a second), less that of a 3-row start of the
//    same kind of files measured the same way, per row, less the mean length
//    of a row's path in bytes.
//  - A 3-row start until its window is mapped and exposed, beside `mpv --idle
//    --force-window`: both from the spawn to the first Expose of the process's
//    top-level window (_NET_WM_PID) as the X server reports it to this
//    benchmark (an Xlib watcher on the screen's root, realrun::XWatch).
//  - What a user does at 500,000 rows (empty files, and playable ones), each
//    action driven with real keys and clicks (xdotool, guidrive.h) and judged
//    by the longest GUI-thread event that began within it, from the program's
//    own stall log (ORVO_BENCH_STALL_LOG: events over 16 ms of wall time, with
//    their CPU time): the first paint (from the spawn to the end of the
//    window's first Exposes), the load (from there until the list is whole),
//    typing a search (each key and each erase), select all and the list menu,
//    each sort (choosing it, and taking the result), End and Page Down, the
//    All / Video / Audio buttons, Delete of 100,000 selected rows and Clear.
// Figures are medians of ORVO_BENCH_LOAD_RUNS runs (3 unless set); the
// program's runs and mpv's take turns. Goals: from the spawn at most 0.6 times
// mpv's time and at most 1.0 times its CPU time, at most 0.8 times its peak
// memory (the 500,000-row loads), at most the path + 64 B per row, a 3-row
// start to its window in at most 1.5 times mpv's, no GUI-thread event over
// 16 ms of CPU in any action, and the playing lists loaded in at most 1.5
// times the empty one's time.
// The program exits 1 when it misses one.
// ORVO_BENCH_PROGRAM names another build of ORVO to judge instead of this
// build's; ORVO_BENCH_GUI=0 leaves out the actions; ORVO_BENCH_SHOTS names a
// folder for screenshots of every action; ORVO_BENCH_LOAD_DIR a folder that
// keeps the files between runs of this benchmark; ORVO_BENCH_STALL_LOG a file
// that gets every long event of every run.
// Besides, to find where time goes, the window is loaded inside this process
// on Qt's offscreen platform once it has settled (offscreenload.h, labelled
// "(offscreen)", no goals); ORVO_BENCH_LOAD_OFFSCREEN=0 leaves that out.
#include "benchutil.h"
#include "guidrive.h"
#include "loadfiles.h"
#include "offscreenload.h"
#include "realrun.h"

#include "ui/ui.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using loadfiles::LIST_FILES;
using loadfiles::TREE_FILES;
using realrun::OrvoRun;
using realrun::OrvoStart;

// The goals.
constexpr double TIME_GOAL = 0.6;        // of mpv's time from the spawn
constexpr double CPU_GOAL = 1.0;         // of mpv's CPU time
constexpr double MEMORY_GOAL = 0.8;      // of mpv's peak memory
constexpr double ROW_BYTES_GOAL = 64.0;  // resident bytes per row beyond its path
constexpr double WINDOW_GOAL = 1.5;      // of mpv's time to its window
constexpr double FRAME_MS = 16.0;        // CPU time of any GUI-thread event
constexpr double PLAYING_GOAL = 1.5;     // of the empty list's time from the spawn

constexpr double MB = 1024.0 * 1024.0;

const char FIRST_PAINT[] = "first paint";
const char THE_LOAD[] = "the load";

// ---- Figures of one run ----

// An action's longest GUI-thread event in one run.
struct Timed {
    double cpu_ms = 0.0;
    double wall_ms = 0.0;
    bool measured = false;
    std::string note;
};

struct RealFigures {
    bool whole = false;
    double painted_s = -1.0;  // from the spawn until the window's first paint ended
    double seconds = -1.0;    // from the spawn until the list is whole
    double cpu_s = -1.0;
    long long peak = -1;
    long long rss = -1;       // once the load settled
    double window_s = -1.0;   // from the spawn until its window was exposed
    double gap_ms = 0.0;      // longest gap of the event loop until the list was whole
    std::map<std::string, Timed> actions;
};

struct Context {
    std::string self;
    std::string program;
    realrun::Screen screen;
    realrun::XWatch *x = nullptr;
    int runs = 3;
    bool offscreen = true;
    bool gui = true;
    std::string shots;
    FILE *stall_log = nullptr;
};

Timed timed_of(const guidrive::StallLog &log, long long from_ns, long long to_ns)
{
    const guidrive::Longest longest = guidrive::longest_between(log, from_ns, to_ns);
    return {longest.cpu_ms, longest.wall_ms, true, {}};
}

// What a run does once its list is whole.
struct After {
    bool memory = false;   // reads the resident memory once it settled
    bool actions = false;  // drives the window through the actions
    bool playing = false;  // its files play
};

// One run of the program with `start` until `expected` rows are whole.
RealFigures run_real(const Context &context, const OrvoStart &start, int expected, const After &after,
                     const std::string &label)
{
    RealFigures figures;
    const long long began = realrun::now_ns();
    OrvoRun run(context.program, context.screen, *context.x, start);
    if (!run.wait_loaded(expected))
        return figures;
    figures.whole = run.rows >= expected;
    figures.seconds = run.loaded_s;
    figures.cpu_s = run.cpu_s;
    figures.peak = run.peak;
    figures.window_s = double(run.exposed_ns - run.spawned_ns) / 1e9;
    if (after.memory)
        figures.rss = run.settled_rss();
    std::vector<guidrive::Action> actions;
    if (after.actions)
        actions = guidrive::drive(run, *context.x, context.screen.display_name(), after.playing, context.shots, label);

    const guidrive::StallLog log = guidrive::read_stall_log(run.stall_log());
    const long long painted = guidrive::first_paint_end(log);
    figures.painted_s = painted >= 0 ? double(painted - run.spawned_ns) / 1e9 : -1.0;
    if (painted >= 0) {
        figures.actions[FIRST_PAINT] = timed_of(log, run.spawned_ns, painted + 1);
    } else {
        figures.actions[FIRST_PAINT].note = "the program noted no paint";
    }
    // The load goes on from the first paint; a list whole before it ended
    // owns the events from the spawn on, the first paint's too.
    const long long load_from = painted >= 0 && painted < run.loaded_ns ? painted + 1 : run.spawned_ns;
    figures.actions[THE_LOAD] = timed_of(log, load_from, run.loaded_ns + 1);
    figures.gap_ms = guidrive::longest_gap_between(log, run.spawned_ns, run.loaded_ns);
    for (const guidrive::Action &action : actions) {
        Timed &timed = figures.actions[action.name];
        if (action.from_ns >= 0 && action.to_ns >= action.from_ns)
            timed = timed_of(log, action.from_ns, action.to_ns);
        timed.measured = timed.measured && action.happened;
        timed.note = action.note;
    }
    if (context.stall_log) {
        for (const guidrive::Event &event : log.events)
            std::fprintf(context.stall_log, "%s: %s (+%.3f s from the spawn)\n", label.c_str(), event.text.c_str(),
                         double(event.at_ns - run.spawned_ns) / 1e9);
        std::fflush(context.stall_log);
    }
    std::fprintf(stderr, "  %s: %d rows in %.2f s, the run %.1f s\n", label.c_str(), int(run.rows), run.loaded_s,
                 realrun::seconds_since(began));
    return figures;
}

// ---- Medians and lines ----

template <typename Runs, typename Get>
double median_of(const Runs &runs, Get get)
{
    std::vector<double> values;
    for (const auto &run : runs)
        values.push_back(double(get(run)));
    std::sort(values.begin(), values.end());
    return values.empty() ? -1.0 : values[values.size() / 2];
}

template <typename Runs, typename Get>
std::string each_of(const Runs &runs, Get get, const char *format = "%.2f")
{
    std::string text;
    char number[32];
    for (const auto &run : runs) {
        std::snprintf(number, sizeof number, format, double(get(run)));
        text += (text.empty() ? "" : ", ") + std::string(number);
    }
    return text;
}

// Prints one judged line; false when the goal was missed.
bool judged(const std::string &line, bool met)
{
    std::printf("%s: %s\n", line.c_str(), met ? "met" : "MISSED");
    return met;
}

// "LINE: ours X, mpv Y, ratio R (goal G at most): met", each figure in `number`'s format.
bool versus_mpv(const std::string &line, const char *number, double ours, double mpv, double goal)
{
    const double ratio = ours > 0 && mpv > 0 ? ours / mpv : 0.0;
    const std::string pattern =
        std::string(": ours ") + number + ", mpv " + number + ", ratio %.2f (goal %.1f at most)";
    char text[200];
    std::snprintf(text, sizeof text, pattern.c_str(), ours, mpv, ratio, goal);
    return judged(line + text, ratio > 0 && ratio <= goal);
}

std::string format(const char *pattern, double a, double b = 0.0, double c = 0.0, double d = 0.0, double e = 0.0)
{
    char text[512];
    std::snprintf(text, sizeof text, pattern, a, b, c, d, e);
    return text;
}

// The longest event of `action` over the runs; false when its goal was missed.
bool report_action(const std::string &prefix, const std::string &action, const std::vector<RealFigures> &runs)
{
    std::vector<Timed> measured;
    std::string missing;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto found = runs[i].actions.find(action);
        const Timed timed = found == runs[i].actions.end() ? Timed{0.0, 0.0, false, "not done"} : found->second;
        if (timed.measured)
            measured.push_back(timed);
        else
            missing += (missing.empty() ? "" : "; ") + std::string("run ") + std::to_string(i + 1) + ": "
                + (timed.note.empty() ? "not done" : timed.note);
    }
    std::string line = prefix + action + ": ";
    if (measured.empty()) {
        line += "not measured (" + missing + ") (goal " + format("%.0f", FRAME_MS) + " ms CPU at most)";
        return judged(line, false);
    }
    // The run in the middle by CPU time, with the wall time of its event.
    std::vector<Timed> by_cpu = measured;
    std::sort(by_cpu.begin(), by_cpu.end(), [](const Timed &a, const Timed &b) { return a.cpu_ms < b.cpu_ms; });
    const double cpu = by_cpu[by_cpu.size() / 2].cpu_ms;
    const double wall = by_cpu[by_cpu.size() / 2].wall_ms;
    if (wall <= 0.0)
        line += "nothing over a frame (16 ms wall)";
    else
        line += format("%.1f ms CPU (%.1f ms wall)", cpu, wall);
    line += " [runs: " + each_of(measured, [](const Timed &t) { return t.cpu_ms; }, "%.1f") + " ms CPU]";
    if (!missing.empty())
        line += " (did not happen in " + missing + ")";
    line += format(" (goal %.0f ms CPU at most)", FRAME_MS);
    return judged(line, cpu <= FRAME_MS && missing.empty());
}

// ---- The loads ----

struct Load {
    std::string what;
    std::string label;  // of its screenshots and notes
    OrvoStart start;
    std::string mpv_list;
    int expected = 0;
    bool actions = false;
    bool playing = false;
    // For the memory per row: the 3-row start of the same kind (-1: none)
    // and the mean path length.
    int baseline = -1;
    double path_bytes = 0.0;
    std::string offscreen_target;
    std::vector<RealFigures> real;
    std::vector<realrun::MpvFigures> mpv;
    std::vector<offscreenload::Figures> offscreen;
};

struct ThreeRows {
    std::string what;
    std::string m3u;
    std::vector<RealFigures> real;
};

bool report_load(const Load &load, const std::vector<ThreeRows> &three)
{
    const auto all_whole = [&] {
        for (const RealFigures &run : load.real)
            if (!run.whole)
                return false;
        for (const realrun::MpvFigures &run : load.mpv)
            if (run.rows < load.expected)
                return false;
        return !load.real.empty() && !load.mpv.empty();
    };
    bool met = true;
    if (!all_whole()) {
        std::printf("%s: a run did not reach %d rows: MISSED\n", load.what.c_str(), load.expected);
        met = false;
    }
    const double ours_s = median_of(load.real, [](const RealFigures &f) { return f.seconds; });
    const double mpv_s = median_of(load.mpv, [](const realrun::MpvFigures &f) { return f.seconds; });
    const double ours_cpu = median_of(load.real, [](const RealFigures &f) { return f.cpu_s; });
    const double mpv_cpu = median_of(load.mpv, [](const realrun::MpvFigures &f) { return f.cpu_s; });
    const double ours_mb = median_of(load.real, [](const RealFigures &f) { return double(f.peak) / MB; });
    const double mpv_mb = median_of(load.mpv, [](const realrun::MpvFigures &f) { return double(f.peak) / MB; });
    const char *const what = load.what.c_str();
    met = versus_mpv(load.what + " from the spawn until the list is whole, real program vs mpv", "%.3f s", ours_s,
                     mpv_s, TIME_GOAL)
        && met;
    met = versus_mpv(load.what + " CPU time (user + system) until the list is whole, real program vs mpv", "%.2f s",
                     ours_cpu, mpv_cpu, CPU_GOAL)
        && met;
    if (load.expected >= 500000) {
        met = versus_mpv(load.what + " peak memory (VmHWM) when the list is whole, real program vs mpv", "%.1f MB",
                         ours_mb, mpv_mb, MEMORY_GOAL)
            && met;
    } else {
        // A shorter list's peak is mostly what the program and its libraries
        // take at any start (a 3-row start is near 90 MB): told, not judged.
        std::printf("%s peak memory (VmHWM) when the list is whole, real program vs mpv: ours %.1f MB, mpv %.1f MB, "
                    "ratio %.2f (no goal: the peak of the 500,000-row loads is judged)\n",
                    what, ours_mb, mpv_mb, mpv_mb > 0 ? ours_mb / mpv_mb : 0.0);
    }
    if (load.baseline >= 0) {
        const ThreeRows &base = three[std::size_t(load.baseline)];
        const double rss = median_of(load.real, [](const RealFigures &f) { return double(f.rss); });
        const double base_rss = median_of(base.real, [](const RealFigures &f) { return double(f.rss); });
        const double per_row = (rss - base_rss) / load.expected;
        const double beyond = per_row - load.path_bytes;
        met = judged(load.what
                         + format(" memory per row once the load settled: (resident %.1f MB - %.1f MB of a 3-row "
                                  "start) / 500,000 = %.1f B = the path (%.1f B) + %.1f B",
                                  rss / MB, base_rss / MB, per_row, load.path_bytes, beyond)
                         + " (3-row start: " + base.what + format("; goal the path + %.0f B at most)", ROW_BYTES_GOAL),
                     rss > 0 && base_rss > 0 && beyond <= ROW_BYTES_GOAL)
            && met;
    }
    const std::string prefix = load.what + ", longest GUI-thread event in ";
    met = report_action(prefix, THE_LOAD, load.real) && met;
    std::printf("  (%s runs: from the spawn ours %s s, mpv %s s; ours: window exposed at %s s, first paint ended at %s "
                "s; CPU ours %s s, mpv %s s; peak ours %s MB, mpv %s MB; longest gap of the event loop until the list "
                "was whole %s ms)\n",
                what, each_of(load.real, [](const RealFigures &f) { return f.seconds; }, "%.3f").c_str(),
                each_of(load.mpv, [](const realrun::MpvFigures &f) { return f.seconds; }, "%.3f").c_str(),
                each_of(load.real, [](const RealFigures &f) { return f.window_s; }, "%.3f").c_str(),
                each_of(load.real, [](const RealFigures &f) { return f.painted_s; }, "%.3f").c_str(),
                each_of(load.real, [](const RealFigures &f) { return f.cpu_s; }).c_str(),
                each_of(load.mpv, [](const realrun::MpvFigures &f) { return f.cpu_s; }).c_str(),
                each_of(load.real, [](const RealFigures &f) { return double(f.peak) / MB; }, "%.1f").c_str(),
                each_of(load.mpv, [](const realrun::MpvFigures &f) { return double(f.peak) / MB; }, "%.1f").c_str(),
                each_of(load.real, [](const RealFigures &f) { return f.gap_ms; }, "%.1f").c_str());
    if (!load.offscreen.empty()) {
        benchutil::report(load.what + " into a settled window (offscreen) vs mpv from its spawn",
                          median_of(load.offscreen, [](const offscreenload::Figures &f) { return f.wall; }), mpv_s);
        std::printf("%s (offscreen, settled window): longest GUI gap %.1f ms; insert turns of up to %d rows: "
                    "longest %.1f ms, median %.1f ms\n",
                    what, median_of(load.offscreen, [](const offscreenload::Figures &f) { return f.gap; }),
                    ui::CHUNK_ROWS, median_of(load.offscreen, [](const offscreenload::Figures &f) { return f.turn; }),
                    median_of(load.offscreen, [](const offscreenload::Figures &f) { return f.median; }));
    }
    if (load.actions) {
        const std::string gui = "GUI at 500k rows (" + load.what + "), longest GUI-thread event of ";
        met = report_action(gui, FIRST_PAINT, load.real) && met;
        for (const std::string &action : guidrive::action_names())
            met = report_action(gui, action, load.real) && met;
    }
    std::fflush(stdout);
    return met;
}

bool report_three_rows(const std::vector<ThreeRows> &three, const std::vector<double> &mpv_window)
{
    bool met = true;
    const double mpv_s = median_of(mpv_window, [](double s) { return s; });
    for (const ThreeRows &start : three) {
        const double ours_s = median_of(start.real, [](const RealFigures &f) { return f.window_s; });
        met = versus_mpv("3-row start (" + start.what
                             + ") until its window is mapped and exposed, real program vs mpv --idle --force-window",
                         "%.3f s", ours_s, mpv_s, WINDOW_GOAL)
            && met;
        std::printf("  (runs: ours %s s, mpv %s s; ours: first paint ended at %s s; resident once settled %s MB)\n",
                    each_of(start.real, [](const RealFigures &f) { return f.window_s; }, "%.3f").c_str(),
                    each_of(mpv_window, [](double s) { return s; }, "%.3f").c_str(),
                    each_of(start.real, [](const RealFigures &f) { return f.painted_s; }, "%.3f").c_str(),
                    each_of(start.real, [](const RealFigures &f) { return double(f.rss) / MB; }, "%.1f").c_str());
        met = report_action("3-row start (" + start.what + "), longest GUI-thread event of ", FIRST_PAINT, start.real)
            && met;
    }
    return met;
}

std::string machine_load()
{
    std::string text = realrun::read_file("/proc/loadavg");
    const std::size_t third = text.find(' ', text.find(' ', text.find(' ') + 1) + 1);
    return third == std::string::npos ? text : text.substr(0, third);
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && std::strcmp(argv[1], offscreenload::CHILD_FLAG) == 0)
        return offscreenload::child_main(argc, argv);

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
    const std::string three_m3u = root + "/three.m3u";
    const std::string three_wav_m3u = root + "/three-wav.m3u";
    const std::string tree = root + "/tree";
    // The offscreen runs have a Data folder of their own, so that no saved setting counts.
    const std::string data = root + "/data";
    const auto empty_of = [&](int) { return empty_root; };
    const auto wav_of = [&](int) { return wav_root; };
    const auto first_of = [&](int row) { return row == 0 ? wav_root : empty_root; };
    std::error_code ec;
    const bool made_before = keep && std::filesystem::exists(three_wav_m3u, ec) && std::filesystem::exists(m3u, ec)
        && std::filesystem::exists(wav_m3u, ec) && std::filesystem::exists(first_m3u, ec)
        && std::filesystem::is_directory(tree, ec);
    std::filesystem::remove_all(data, ec);
    std::filesystem::create_directories(data, ec);
    ::setenv("ORVO_DATA_DIR", data.c_str(), 1);
    ::setenv("LC_ALL", "C.UTF-8", 1);
    const long long made = realrun::now_ns();
    if (!made_before) {
        std::filesystem::create_directories(root, ec);
        for (const std::string &old : {empty_root, wav_root, tree})
            std::filesystem::remove_all(old, ec);
        const std::string wav = root + "/tone.wav";
        const bool ok = loadfiles::make_wav(wav) && loadfiles::make_list_files(empty_root)
            && loadfiles::make_list_files(wav_root, wav) && loadfiles::write_m3u(m3u, empty_of)
            && loadfiles::write_m3u(wav_m3u, wav_of) && loadfiles::write_m3u(first_m3u, first_of)
            && loadfiles::write_m3u(three_m3u, empty_of, 3) && loadfiles::write_m3u(three_wav_m3u, wav_of, 3)
            && loadfiles::make_tree(tree);
        if (!ok) {
            std::fprintf(stderr, "could not make the files in %s: %s\n", root.c_str(), std::strerror(errno));
            if (!keep)
                std::filesystem::remove_all(root, ec);
            return 1;
        }
    }
    std::fprintf(stderr, "made 2 x %d + %d files in %.1f s\n", LIST_FILES, TREE_FILES, realrun::seconds_since(made));

    Context context;
    context.self = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    const char *const program = std::getenv("ORVO_BENCH_PROGRAM");
    context.program = program && *program ? program : ORVO_PROGRAM;
    const char *const runs_text = std::getenv("ORVO_BENCH_LOAD_RUNS");
    context.runs = std::clamp(runs_text && *runs_text ? std::atoi(runs_text) : 3, 1, 99);
    const char *const offscreen_text = std::getenv("ORVO_BENCH_LOAD_OFFSCREEN");
    context.offscreen = !(offscreen_text && std::strcmp(offscreen_text, "0") == 0);
    const char *const gui_text = std::getenv("ORVO_BENCH_GUI");
    context.gui = !(gui_text && std::strcmp(gui_text, "0") == 0);
    const char *const shots = std::getenv("ORVO_BENCH_SHOTS");
    if (shots && *shots) {
        context.shots = shots;
        std::filesystem::create_directories(context.shots, ec);
    }
    const char *const stall_path = std::getenv("ORVO_BENCH_STALL_LOG");
    context.stall_log = stall_path && *stall_path ? std::fopen(stall_path, "w") : nullptr;

    const std::string load_before = machine_load();
    if (!context.screen.start(root)) {
        context.screen.stop();
        if (!keep)
            std::filesystem::remove_all(root, ec);
        return 1;
    }
    // Closed before the screen goes: a connection to a screen that is gone
    // ends the process.
    auto x = std::make_unique<realrun::XWatch>(context.screen.display_name());
    if (!x->ok()) {
        std::fprintf(stderr, "no connection to the screen %s\n", context.screen.display_name().c_str());
        x.reset();
        context.screen.stop();
        return 1;
    }
    context.x = x.get();

    std::vector<ThreeRows> three = {{"empty files", three_m3u, {}}, {"playable files", three_wav_m3u, {}}};
    std::vector<double> mpv_window;
    const auto load_of = [](std::string what, std::string label, OrvoStart start, std::string mpv_list,
                            int expected) {
        Load load;
        load.what = std::move(what);
        load.label = std::move(label);
        load.start = std::move(start);
        load.mpv_list = std::move(mpv_list);
        load.expected = expected;
        return load;
    };
    std::vector<Load> loads;
    loads.push_back(load_of("load 500k M3U", "empty", {{m3u}, {}}, m3u, LIST_FILES));
    loads.push_back(load_of("load 500k M3U of playable files", "playable", {{wav_m3u}, {}}, wav_m3u, LIST_FILES));
    loads.push_back(
        load_of("load 500k M3U, first file playable", "first-playable", {{first_m3u}, {}}, first_m3u, LIST_FILES));
    loads.push_back(load_of("load 100k-file folder tree", "tree", {{tree}, {}}, tree, TREE_FILES));
    loads.push_back(load_of("last playlist of 500k rows at start-up", "last-playlist", {{}, m3u}, m3u, LIST_FILES));
    for (std::size_t i = 0; i < 4; ++i)
        loads[i].offscreen_target = loads[i].mpv_list;
    loads[0].actions = loads[1].actions = true;
    loads[1].playing = true;
    // The memory per row, against the 3-row start of the same kind of files.
    loads[0].baseline = loads[4].baseline = 0;
    loads[1].baseline = 1;
    loads[0].path_bytes = loads[4].path_bytes = loadfiles::mean_path_bytes(empty_of);
    loads[1].path_bytes = loadfiles::mean_path_bytes(wav_of);

    for (int round = 1; round <= context.runs; ++round) {
        std::fprintf(stderr, "round %d of %d\n", round, context.runs);
        for (ThreeRows &start : three)
            start.real.push_back(run_real(context, {{start.m3u}, {}}, 3, {true, false, false}, "3-row " + start.what));
        mpv_window.push_back(realrun::run_mpv_window(context.screen, *x));
        for (Load &load : loads) {
            const std::string label = "run" + std::to_string(round) + "-" + load.label;
            const After after{load.baseline >= 0, load.actions && context.gui, load.playing};
            load.real.push_back(run_real(context, load.start, load.expected, after, label));
            load.mpv.push_back(realrun::run_mpv_list(context.screen, load.mpv_list, load.expected));
            // Unit figures: once is enough.
            if (context.offscreen && round == 1 && !load.offscreen_target.empty()) {
                load.offscreen.push_back(offscreenload::run(context.self, load.offscreen_target, load.expected));
                for (const std::string &stall : load.offscreen.back().stalls) {
                    if (context.stall_log)
                        std::fprintf(context.stall_log, "%s, offscreen: %s", label.c_str(), stall.c_str());
                }
            }
        }
    }

    std::printf("the real program (%s) on Xvfb 1600x900 under openbox, its sound into a PulseAudio null sink, beside "
                "mpv in the same runs; medians of %d runs; machine load (1, 5, 15 min) %s at the start, %s at the "
                "end\n",
                context.program.c_str(), context.runs, load_before.c_str(), machine_load().c_str());
    bool met = report_three_rows(three, mpv_window);
    for (const Load &load : loads)
        met = report_load(load, three) && met;
    // Playing the list's files while it loads should cost little.
    const auto seconds = [](const RealFigures &f) { return f.seconds; };
    const double empty_s = median_of(loads[0].real, seconds);
    for (std::size_t i : {1u, 2u}) {
        const double real_s = median_of(loads[i].real, seconds);
        const double ratio = empty_s > 0 ? real_s / empty_s : 0.0;
        met = judged(loads[i].what
                         + format(" vs the empty files, real program from the spawn: %.3f s vs %.3f s, ratio %.2f "
                                  "(goal %.1f at most)",
                                  real_s, empty_s, ratio, PLAYING_GOAL),
                     ratio > 0 && ratio <= PLAYING_GOAL)
            && met;
    }
    std::printf("every goal met: %s\n", met ? "yes" : "NO");
    std::fflush(stdout);

    x.reset();
    context.screen.stop();
    if (context.stall_log)
        std::fclose(context.stall_log);
    if (!keep)
        std::filesystem::remove_all(root, ec);
    return met ? 0 : 1;
}
