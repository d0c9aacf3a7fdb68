// Typing a word into the search box of the real window (offscreen) over a
// playlist of 500,000 rows, one key at a time: the time from the last key to
// the filtered list shown, and the longest the GUI thread stood still while
// the keys came and the list was filtered, beside `grep -F -i -c` of the same
// word over the same names. Twice: typed quickly (the keys come within the
// search's wait, so one pass runs after the last key) and slowly (every key
// after the list of the one before was shown, so each key runs a pass of its
// own, the later ones over the earlier matches). Offscreen figures that judge
// nothing: the real program's keys are judged by bench_load, on X.
#include "benchutil.h"
#include "window_run.h"
#include "library.h"

#include "core/store.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/widgets.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int TOTAL_ROWS = 500000;
constexpr int CHUNK_ROWS = 5000;
constexpr double FRAME_S = 0.016;
// Five letters, typed one by one; each further letter narrows the matches.
const QString WORD = QStringLiteral("velka");
// A quick typist's keys: well within the search's wait of 250 ms.
constexpr int QUICK_KEY_MS = 90;

// Watches the GUI thread while it runs: a 1 ms tick measures the longest gap
// between two turns of the event loop, and the list's paints say when a new
// filter result was shown.
class Watch : public QObject
{
public:
    explicit Watch(MediaWindow &window) : _window(window)
    {
        _tick.setInterval(1);
        connect(&_tick, &QTimer::timeout, this, [this] { note_turn(); });
        connect(window.model, &QAbstractItemModel::modelReset, this, [this] { _reset_at = _clock.nsecsElapsed(); });
        window.playlist->viewport()->installEventFilter(this);
        _clock.start();
        _tick.start();
    }

    double now() const { return double(_clock.nsecsElapsed()) / 1e9; }
    void restart_gaps()
    {
        _last_turn = _clock.nsecsElapsed();
        _longest = 0;
    }
    double longest_gap() const { return double(_longest) / 1e9; }
    // When the first paint after the latest filter pass ended; no value before it.
    std::optional<double> shown_at() const
    {
        return _shown_at >= 0 ? std::optional<double>(double(_shown_at) / 1e9) : std::nullopt;
    }
    void forget_shown()
    {
        _shown_at = -1;
        _reset_at = -1;
    }

    // Lets the event loop run for `ms` milliseconds.
    void run_for(int ms)
    {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Lets the event loop run until the filtered list was shown (at most 10 s).
    bool run_until_shown()
    {
        QElapsedTimer limit;
        limit.start();
        while (!shown_at() && limit.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        return shown_at().has_value();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && _reset_at >= 0 && _shown_at < 0) {
            // The paint runs right after this filter; the next turn sees it done.
            QTimer::singleShot(0, this, [this] {
                if (_shown_at < 0)
                    _shown_at = _clock.nsecsElapsed();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void note_turn()
    {
        const qint64 now = _clock.nsecsElapsed();
        _longest = std::max(_longest, now - _last_turn);
        _last_turn = now;
    }

    MediaWindow &_window;
    QElapsedTimer _clock;
    QTimer _tick;
    qint64 _last_turn = 0;
    qint64 _longest = 0;
    qint64 _reset_at = -1;
    qint64 _shown_at = -1;
};

// One key typed into the box: press and release, as the keyboard sends them.
void type_key(QLineEdit *box, QChar letter)
{
    const int key = Qt::Key_A + (letter.toLower().unicode() - u'a');
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(letter));
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(letter));
    QCoreApplication::sendEvent(box, &press);
    QCoreApplication::sendEvent(box, &release);
}

void empty_box(MediaWindow &window, Watch &watch)
{
    window.search_edit->clear();
    window._filter_timer->stop();
    window._apply_filter();
    watch.run_for(50);
}

}  // namespace

int main(int argc, char **argv)
{
    benchwindow::WindowRun run(argc, argv);
    const QTemporaryDir &data = run.data;

    MediaWindow window;
    window.resize(1200, 720);
    window.show();
    QCoreApplication::processEvents();
    for (int first = 0; first < TOTAL_ROWS; first += CHUNK_ROWS) {
        std::vector<store::PlaylistEntry> entries;
        entries.reserve(CHUNK_ROWS);
        for (int i = first; i < first + CHUNK_ROWS; ++i)
            entries.push_back(store::make_entry(benchlibrary::library_path(i)));
        window.model->append_entries(std::move(entries));
    }
    window._update_playlist_count();
    QCoreApplication::processEvents();
    if (window.model->rowCount() != TOTAL_ROWS) {
        std::fprintf(stderr, "expected %d rows, have %d\n", TOTAL_ROWS, window.model->rowCount());
        return 1;
    }

    // The baseline: grep over the rows' names, one line each.
    QFile names(data.filePath("names.txt"));
    if (!names.open(QIODevice::WriteOnly))
        return 1;
    for (int row = 0; row < window.store.size(); ++row) {
        names.write(window.store.search(row).data(), qint64(window.store.search(row).size()));
        names.write("\n", 1);
    }
    names.close();
    const double grep = benchutil::command_seconds("LC_ALL=C.UTF-8 grep -F -i -c " + WORD.toStdString() + " "
                                                   + benchutil::shell_quoted(names.fileName().toStdString())
                                                   + " > /dev/null", 5);

    Watch watch(window);
    window.search_edit->setFocus();
    bool all_under = true;

    // Quick typing: one pass after the last key. The worst of the rounds counts.
    double quick_latency = 0.0;
    double quick_stall = 0.0;
    int matches = 0;
    for (int round = 0; round < 3; ++round) {
        empty_box(window, watch);
        watch.forget_shown();
        watch.restart_gaps();
        for (const QChar letter : WORD) {
            type_key(window.search_edit, letter);
            if (letter != WORD.back())
                watch.run_for(QUICK_KEY_MS);
        }
        const double last_key = watch.now();
        if (!watch.run_until_shown()) {
            std::fprintf(stderr, "the filtered list was never shown\n");
            return 1;
        }
        quick_latency = std::max(quick_latency, *watch.shown_at() - last_key);
        quick_stall = std::max(quick_stall, watch.longest_gap());
        matches = window.model->rowCount();
    }
    const int wait_ms = window._filter_timer->interval();
    std::printf("typed '%s' quickly (%d ms between keys) over %d rows: %d matches, pill \"%s\"\n",
                qPrintable(WORD), QUICK_KEY_MS, TOTAL_ROWS, matches,
                qPrintable(window.playlist_count_label->text()));
    std::printf("last key to the filtered list shown: %.4f s (of which the search's wait %d ms)\n", quick_latency,
                wait_ms);
    benchutil::report("longest GUI stall while typing and filtering quickly (offscreen; baseline: grep -F -i -c)",
                      quick_stall, grep);
    all_under = all_under && quick_stall < FRAME_S;

    // Slow typing: every key runs its own pass, the later ones over the earlier matches.
    std::vector<double> stalls(std::size_t(WORD.size()), 0.0);
    std::vector<int> counts(std::size_t(WORD.size()), 0);
    for (int round = 0; round < 3; ++round) {
        empty_box(window, watch);
        for (qsizetype i = 0; i < WORD.size(); ++i) {
            watch.forget_shown();
            watch.restart_gaps();
            type_key(window.search_edit, WORD[i]);
            if (!watch.run_until_shown())
                return 1;
            watch.run_for(20);
            stalls[std::size_t(i)] = std::max(stalls[std::size_t(i)], watch.longest_gap());
            counts[std::size_t(i)] = window.model->rowCount();
        }
    }
    for (qsizetype i = 0; i < WORD.size(); ++i) {
        const std::string typed = WORD.left(i + 1).toStdString();
        benchutil::report("longest GUI stall, slow typing, '" + typed + "' (offscreen; "
                              + std::to_string(counts[std::size_t(i)]) + " rows shown; baseline: grep -F -i -c '"
                              + WORD.toStdString() + "')",
                          stalls[std::size_t(i)], grep);
        all_under = all_under && stalls[std::size_t(i)] < FRAME_S;
    }
    // Each pass alone, called as the wait's end calls it: the filter, the
    // count pill and the chosen row, without the paint.
    for (qsizetype i = 0; i < WORD.size(); ++i) {
        const QString before = WORD.left(i);
        const QString typed = WORD.left(i + 1);
        const double pass = benchutil::seconds_after(
            [&] {
                const QSignalBlocker quiet(window.search_edit);
                window.search_edit->setText(before);
                window._apply_filter();
                window.search_edit->setText(typed);
            },
            [&] { window._apply_filter(); }, 5);
        benchutil::report("one search pass '" + before.toStdString() + "' -> '" + typed.toStdString()
                              + "' (offscreen; baseline: grep -F -i -c '" + WORD.toStdString() + "')",
                          pass, grep);
        all_under = all_under && pass < FRAME_S;
    }

    // What the tick sees of a loaded machine with nothing to do.
    empty_box(window, watch);
    watch.restart_gaps();
    watch.run_for(1000);
    std::printf("longest GUI gap over one idle second (offscreen; the machine's noise): %.4f s\n", watch.longest_gap());
    std::printf("every pass under one frame (16 ms) offscreen, no goal: %s\n", all_under ? "yes" : "no");
    std::printf("peak memory %.1f MB\n", double(benchutil::peak_rss_bytes()) / 1e6);
    return 0;
}
