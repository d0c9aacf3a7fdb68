#include "guidrive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <optional>
#include <sstream>

namespace guidrive {

using realrun::now_ns;
using realrun::Rect;

// ---- The stall log ----

StallLog read_stall_log(const std::string &path)
{
    StallLog log;
    std::istringstream lines(realrun::read_file(path));
    for (std::string line; std::getline(lines, line);) {
        Event event;
        long long at = 0;
        double ms = 0.0;
        const int read = std::sscanf(line.c_str(), "event %lf (CPU %lf) at %lld", &event.wall_ms, &event.cpu_ms,
                                     &event.at_ns);
        if (read == 3) {
            event.text = line;
            log.events.push_back(event);
        } else if (std::sscanf(line.c_str(), "painted %lld", &at) == 1) {
            log.painted.push_back(at);
        } else if (std::sscanf(line.c_str(), "gap %lf ending %lld", &ms, &at) == 2) {
            log.gaps.emplace_back(at, ms);
        }
    }
    return log;
}

long long first_paint_end(const StallLog &log)
{
    constexpr long long NEXT_WITHIN_NS = 250'000'000;
    if (log.painted.empty())
        return -1;
    long long end = log.painted.front();
    for (const long long at : log.painted) {
        if (at - end > NEXT_WITHIN_NS)
            break;
        end = std::max(end, at);
    }
    return end;
}

Longest longest_between(const StallLog &log, long long from_ns, long long to_ns)
{
    Longest longest;
    for (const Event &event : log.events) {
        if (event.at_ns < from_ns || event.at_ns >= to_ns)
            continue;
        ++longest.events;
        if (event.cpu_ms > longest.cpu_ms || longest.events == 1) {
            longest.cpu_ms = event.cpu_ms;
            longest.wall_ms = event.wall_ms;
            longest.text = event.text;
        }
    }
    return longest;
}

double longest_gap_between(const StallLog &log, long long from_ns, long long to_ns)
{
    double longest = 0.0;
    for (const auto &[ending, ms] : log.gaps) {
        const double began = double(ending) - ms * 1e6;
        if (began >= double(from_ns) && began < double(to_ns))
            longest = std::max(longest, ms);
    }
    return longest;
}

// ---- Driving the window ----

namespace {

const char SORT_THREAD[] = "orvo-sort";
// Rows the Delete removes: the first 100,000 of the list.
constexpr int DELETE_ROWS = 100000;
// The window has settled once its GUI thread used less than a tenth of this
// span's CPU time.
constexpr long long QUIET_NS = 150'000'000;
// A search runs 250 ms after the last key on a list this long.
constexpr int SEARCH_WAIT_MS = 450;
// Where the sorts' two actions each begin among the names below.
constexpr std::size_t FIRST_SORT = 14;

// Where the window's parts are, from its size (the playlist panel at its
// right, 300 pixels wide at the default interface size).
struct Layout {
    explicit Layout(const Rect &window) : w(window.w), h(window.h) {}
    int w;
    int h;
    int panel() const { return w - 300; }
    Rect list() const { return {w - 289, 123, 278, h - 118 - 123}; }
    Rect search() const { return {w - 290, 46, 280, 33}; }
    Rect panel_rect() const { return {w - 300, 40, 300, h - 118 - 40}; }
    Rect status() const { return {10, h - 78, w - 320, 28}; }
    Rect whole() const { return {0, 0, w, h}; }
    std::pair<int, int> list_top_row() const { return {w - 150, 123 + 10}; }
    std::pair<int, int> list_middle() const { return {w - 150, (123 + h - 118) / 2}; }
    std::pair<int, int> all() const { return {panel() + 55, 100}; }
    std::pair<int, int> video() const { return {panel() + 149, 100}; }
    std::pair<int, int> audio() const { return {panel() + 244, 100}; }
    std::pair<int, int> clear() const { return {panel() + 166, h - 93}; }
    int scroll_x() const { return w - 18; }
};

const std::vector<std::string> &names()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> n;
        for (const char *key : {"s", "o", "n", "g", "space", "7"})
            n.push_back(std::string("search: key '") + (std::string(key) == "space" ? " " : key) + "'");
        for (int i = 1; i <= 6; ++i)
            n.push_back("search: erase " + std::to_string(i));
        n.push_back("select all (Ctrl+A)");
        n.push_back("list menu (right-click) on every row selected");
        for (const char *sort : {"by name", "by folder", "reverse"}) {
            n.push_back(std::string("sort ") + sort + ": choosing it");
            n.push_back(std::string("sort ") + sort + ": taking the result");
        }
        n.push_back("End in the list");
        n.push_back("Page Down in the list");
        n.push_back("Video button");
        n.push_back("Audio button");
        n.push_back("All button");
        n.push_back("Delete of 100,000 selected rows");
        n.push_back("Clear");
        return n;
    }();
    return list;
}

class Driver
{
public:
    Driver(realrun::OrvoRun &run, realrun::XWatch &x, std::string display, Rect window, std::string shots,
           std::string label)
        : _run(run), _x(x), _display(std::move(display)), _window(window), _layout(window), _shots(std::move(shots)),
          _label(std::move(label))
    {
    }

    const Layout &layout() const { return _layout; }
    bool alive() { return _run.running(); }

    void xdotool(std::vector<std::string> args)
    {
        args.insert(args.begin(), "xdotool");
        realrun::run_to_end(args, {"DISPLAY=" + _display});
    }
    void key(const std::vector<std::string> &keys)
    {
        std::vector<std::string> args = {"key", "--delay", "12"};
        args.insert(args.end(), keys.begin(), keys.end());
        xdotool(args);
    }
    void move(std::pair<int, int> at) { xdotool({"mousemove", x_of(at), y_of(at)}); }
    void click(std::pair<int, int> at, int button = 1)
    {
        xdotool({"mousemove", x_of(at), y_of(at), "click", std::to_string(button)});
    }
    void shift_click(std::pair<int, int> at)
    {
        xdotool({"mousemove", x_of(at), y_of(at), "keydown", "shift", "click", "1", "keyup", "shift"});
    }
    // Presses the left button at `from`, moves to `to` in a few steps, lets go.
    void drag(std::pair<int, int> from, std::pair<int, int> to)
    {
        xdotool({"mousemove", x_of(from), y_of(from), "mousedown", "1"});
        for (int step = 1; step <= 4; ++step) {
            _x.wait(30);
            const std::pair<int, int> at{from.first + (to.first - from.first) * step / 4,
                                         from.second + (to.second - from.second) * step / 4};
            move(at);
        }
        _x.wait(50);
        xdotool({"mouseup", "1"});
    }

    // Waits at least `min_ms`, then until the GUI thread is quiet, at most `max_ms`.
    void settle(int min_ms, int max_ms = 20000)
    {
        const long long start = now_ns();
        std::deque<std::pair<long long, long long>> samples;  // (clock, the GUI thread's CPU time)
        while (_run.running()) {
            const long long now = now_ns();
            samples.emplace_back(now, realrun::main_thread_cpu_ns(_run.pid()));
            while (samples.size() > 1 && now - samples[1].first >= QUIET_NS)
                samples.pop_front();
            const long long elapsed = now - start;
            if (elapsed >= max_ms * 1'000'000LL)
                return;
            const bool long_enough = now - samples.front().first >= QUIET_NS;
            if (elapsed >= min_ms * 1'000'000LL && long_enough
                && samples.back().second - samples.front().second < QUIET_NS / 10)
                return;
            _x.wait(10);
        }
    }

    // What the screen shows in `part` of the window.
    std::uint64_t picture(const Rect &part)
    {
        return _x.picture({_window.x + part.x, _window.y + part.y, part.w, part.h});
    }

    void shot(const std::string &name)
    {
        if (_shots.empty())
            return;
        realrun::run_to_end({"import", "-window", "root", _shots + "/" + _label + "-" + name + ".png"},
                            {"DISPLAY=" + _display});
    }

    // The rows the list's menu copies ("Copy N file paths"), opened with the
    // menu key on the current row so that the selection's anchor stays.
    int copied_rows()
    {
        key({"Menu"});
        settle(250);
        key({"Down", "Down", "Down", "Return"});
        settle(300);
        std::string text;
        if (realrun::run_to_end({"xclip", "-o", "-selection", "clipboard"}, {"DISPLAY=" + _display}, &text) != 0)
            return 0;
        return text.empty() ? 0 : int(std::count(text.begin(), text.end(), '\n')) + 1;
    }

    // One action: its input, then the wait until the window settled; it
    // happened when `part` of the window shows something else afterwards.
    Action act(const std::string &name, const Rect &part, const std::function<void()> &input, int min_ms = 300)
    {
        Action action;
        action.name = name;
        const std::uint64_t before = picture(part);
        action.from_ns = now_ns();
        input();
        settle(min_ms);
        action.to_ns = now_ns();
        action.happened = picture(part) != before;
        if (!action.happened)
            action.note = "the window did not change";
        return action;
    }

private:
    std::string x_of(std::pair<int, int> at) const { return std::to_string(_window.x + at.first); }
    std::string y_of(std::pair<int, int> at) const { return std::to_string(_window.y + at.second); }

    realrun::OrvoRun &_run;
    realrun::XWatch &_x;
    std::string _display;
    Rect _window;
    Layout _layout;
    std::string _shots;
    std::string _label;
};

// Waits until the list and the status line stand still for `still_ms` (at
// most 15 s).
bool wait_still(Driver &d, int still_ms)
{
    const Layout &l = d.layout();
    const auto seen = [&] { return d.picture(l.list()) ^ (d.picture(l.status()) * 31); };
    std::uint64_t last = seen();
    int still = 0;
    for (int i = 0; i < 150 && still * 100 < still_ms; ++i) {
        d.settle(100, 100);
        const std::uint64_t now = seen();
        still = now == last ? still + 1 : 0;
        last = now;
    }
    return still * 100 >= still_ms;
}

// Chooses the entry `entry` of the Sort submenu of the list's menu on one row:
// choosing it lasts until the sort's thread is seen, taking the result from
// then until the thread is gone and the window settled.
std::pair<Action, Action> sort(Driver &d, realrun::OrvoRun &run, realrun::XWatch &x, const std::string &label,
                               int entry)
{
    const Layout &l = d.layout();
    const std::string &choose_name = names()[FIRST_SORT + 2 * std::size_t(entry)];
    const std::string &result_name = names()[FIRST_SORT + 2 * std::size_t(entry) + 1];
    d.click(l.list_middle());
    d.settle(150);
    const std::uint64_t before = d.picture(l.list());
    d.click(l.list_middle(), 3);
    d.settle(250);
    d.key({"Up", "Up", "Up", "Up", "Right"});
    d.settle(200);
    for (int i = 0; i < entry; ++i)
        d.key({"Down"});
    d.settle(150);
    d.shot(label + "-menu");

    Action choose;
    choose.name = choose_name;
    Action result;
    result.name = result_name;
    choose.from_ns = now_ns();
    d.key({"Return"});
    long long seen = -1;
    for (int i = 0; i < 5000 && seen < 0 && run.running(); ++i) {
        if (realrun::has_thread(run.pid(), SORT_THREAD))
            seen = now_ns();
        else
            x.wait(1);
    }
    if (seen < 0) {
        d.settle(300);
        choose.to_ns = now_ns();
        // Both get the whole span: each is judged by the longest event of the two.
        choose.note = "no sort thread was seen: choosing it and taking the result are counted together";
        choose.happened = d.picture(l.list()) != before;
        result.from_ns = choose.from_ns;
        result.to_ns = choose.to_ns;
        result.happened = choose.happened;
        result.note = "counted with choosing it";
        return {choose, result};
    }
    choose.to_ns = seen;
    choose.happened = true;
    result.from_ns = seen;
    for (int i = 0; i < 60000 && realrun::has_thread(run.pid(), SORT_THREAD); ++i)
        x.wait(1);
    d.settle(300);
    result.to_ns = now_ns();
    result.happened = d.picture(l.list()) != before;
    if (!result.happened)
        result.note = "the list did not change";
    d.shot(label + "-sorted");
    return {choose, result};
}

// Selects the first 100,000 rows as a user does: a click on the first row, a
// drag of the scroll bar to about there and a Shift+click on the top row, then
// Shift+Down or Shift+Up to the exact row. The count is read from what the
// list's menu copies. Returns the rows selected.
int select_first_rows(Driver &d)
{
    const Layout &l = d.layout();
    d.click(l.list_middle());
    d.settle(150);
    d.key({"ctrl+Home"});
    d.settle(200);
    d.click(l.list_top_row());
    d.settle(200);
    const Rect list = l.list();
    // The scroll bar's handle is at the top; the groove is the list's height.
    const int drag = (list.h - 30) * DELETE_ROWS / 500000;
    d.drag({l.scroll_x(), list.y + 8}, {l.scroll_x(), list.y + 8 + drag});
    d.settle(200);
    d.shift_click(l.list_top_row());
    d.settle(200);
    int rows = d.copied_rows();
    if (rows > 1 && std::abs(rows - DELETE_ROWS) > 400) {
        // Once more, by the rows a pixel of the scroll bar turned out to be.
        const double per_pixel = double(rows - 1) / drag;
        const int more = int(std::lround((DELETE_ROWS - rows) / per_pixel));
        d.drag({l.scroll_x(), list.y + 8 + drag}, {l.scroll_x(), list.y + 8 + drag + more});
        d.settle(200);
        d.shift_click(l.list_top_row());
        d.settle(200);
        rows = d.copied_rows();
    }
    if (rows > 1 && rows != DELETE_ROWS && std::abs(rows - DELETE_ROWS) <= 2000) {
        const std::string step = rows < DELETE_ROWS ? "shift+Down" : "shift+Up";
        for (int left = std::abs(rows - DELETE_ROWS); left > 0;) {
            const int now = std::min(left, 200);
            d.key(std::vector<std::string>(std::size_t(now), step));
            left -= now;
        }
        d.settle(200);
        rows = d.copied_rows();
    }
    return rows;
}

}  // namespace

std::vector<std::string> action_names()
{
    return names();
}

std::vector<Action> drive(realrun::OrvoRun &run, realrun::XWatch &x, const std::string &display, bool playing,
                          const std::string &shots, const std::string &label)
{
    std::vector<Action> actions;
    const std::optional<Rect> window = x.geometry(run.window);
    if (!window || window->w < 600 || window->h < 400) {
        std::fprintf(stderr, "%s: the window's place is not known\n", label.c_str());
        return actions;
    }
    Driver d(run, x, display, *window, shots, label);
    const Layout &l = d.layout();
    d.xdotool({"windowactivate", "--sync", std::to_string(run.window)});
    d.settle(200);
    if (playing) {
        // Each file ends at once and the next plays: the list follows the
        // playing row. Loop One keeps it on one row (and the program may stop
        // looping a file that ends at once: a while of stillness lets it).
        d.click(l.list_middle());
        d.settle(150);
        d.key({"l"});
    }
    if (!wait_still(d, playing ? 3000 : 1200))
        std::fprintf(stderr, "%s: the window did not stand still before the actions\n", label.c_str());
    d.shot("0-loaded");

    // Typing a search, each key and each erase on its own.
    d.key({"ctrl+f"});
    d.settle(200);
    std::size_t n = 0;
    for (const char *key : {"s", "o", "n", "g", "space", "7"})
        actions.push_back(d.act(names()[n++], l.panel_rect(), [&] { d.key({key}); }, SEARCH_WAIT_MS));
    d.shot("1-typed");
    for (int i = 0; i < 6; ++i)
        actions.push_back(d.act(names()[n++], l.panel_rect(), [&] { d.key({"BackSpace"}); }, SEARCH_WAIT_MS));

    // Select all, and the list's menu on every row.
    d.click(l.list_middle());
    d.settle(200);
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.key({"ctrl+a"}); }));
    d.shot("2-all-selected");
    actions.push_back(d.act(names()[n++], l.whole(), [&] { d.click(l.list_middle(), 3); }));
    d.shot("3-menu");
    d.key({"Escape"});
    d.settle(200);

    for (int entry = 0; entry < 3; ++entry) {
        const auto [choose, result] = sort(d, run, x, "4-sort" + std::to_string(entry), entry);
        actions.push_back(choose);
        actions.push_back(result);
        n += 2;
    }

    d.click(l.list_middle());
    d.settle(150);
    d.key({"ctrl+Home"});
    d.settle(200);
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.key({"End"}); }));
    d.shot("5-end");
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.key({"Next"}); }));
    d.shot("6-page-down");

    actions.push_back(d.act(names()[n++], l.list(), [&] { d.click(l.video()); }));
    d.shot("7-video");
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.click(l.audio()); }));
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.click(l.all()); }));
    d.shot("8-all");

    const int selected = select_first_rows(d);
    d.shot("9-selected");
    Action remove = d.act(names()[n++], l.list(), [&] { d.key({"Delete"}); });
    if (selected != DELETE_ROWS) {
        remove.happened = false;
        remove.note = "the selection held " + std::to_string(selected) + " rows, not " + std::to_string(DELETE_ROWS);
    }
    actions.push_back(remove);
    d.shot("10-deleted");
    actions.push_back(d.act(names()[n++], l.list(), [&] { d.click(l.clear()); }));
    d.shot("11-cleared");
    if (!d.alive())
        std::fprintf(stderr, "%s: the program ended during the actions\n", label.c_str());
    return actions;
}

}  // namespace guidrive
