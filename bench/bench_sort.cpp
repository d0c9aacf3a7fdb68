// Sorting a playlist of 500,000 rows by name in the real window (offscreen):
// the keys and the order made on the sort thread (beside `sort -V` of the same
// paths), the copy the GUI thread hands it (beside a copy as a string list),
// the GUI thread's apply of the new order (total, and per 5,000 rows' worth),
// and the longest stall of the GUI thread over a whole sort started from the
// menu. Offscreen figures that judge nothing: the real program's sorts are
// judged by bench_load, on X.
#include "benchutil.h"
#include "window_run.h"

#include "core/store.h"
#include "ui/mainwindow.h"
#include "ui/playlist_model.h"
#include "ui/ui.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr int TOTAL_ROWS = 500000;
constexpr double FRAME_S = 0.016;

double since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A music collection in the order a few scans left it: artist and album
// folders, numbered tracks, shuffled.
QStringList make_paths()
{
    QStringList paths;
    paths.reserve(TOTAL_ROWS);
    for (int i = 0; i < TOTAL_ROWS; ++i)
        paths.push_back(QStringLiteral("/music/Artist %1/Album %2/%3 - Track title number %4.flac")
                            .arg(i / 1000)
                            .arg(i / 12)
                            .arg(i % 12 + 1)
                            .arg(i));
    std::mt19937_64 random(20240613);
    std::shuffle(paths.begin(), paths.end(), random);
    return paths;
}

}  // namespace

int main(int argc, char **argv)
{
    benchwindow::WindowRun run(argc, argv);
    const QTemporaryDir &data = run.data;

    const QStringList paths = make_paths();
    MediaWindow window;
    window.show();
    QCoreApplication::processEvents();
    {
        std::vector<store::PlaylistEntry> entries;
        entries.reserve(std::size_t(paths.size()));
        for (const QString &path : paths)
            entries.push_back(store::make_entry(path));
        window.model->append_entries(std::move(entries));
    }
    QCoreApplication::processEvents();
    if (window.model->rowCount() != TOTAL_ROWS) {
        std::fprintf(stderr, "expected %d rows, have %d\n", TOTAL_ROWS, window.model->rowCount());
        return 1;
    }

    // The GUI thread's share before the thread starts: a snapshot of the rows.
    const double snapshot = benchutil::seconds([&] { (void)window.store.snapshot(); });
    const double string_list = benchutil::seconds([&] { (void)window.store.paths(); });
    benchutil::report("snapshot of 500000 rows for the sort thread (baseline: the paths as a string list)", snapshot,
                      string_list);

    // The sort thread's work, beside sort -V of the same paths.
    const store::Snapshot snap = window.store.snapshot();
    QList<int> order;
    const double keys = benchutil::seconds([&] { order = ui::sort_order(snap, QStringLiteral("name")); }, 2);
    QFile list(data.filePath("paths.txt"));
    if (!list.open(QIODevice::WriteOnly) || list.write(paths.join('\n').toUtf8() + '\n') < 0)
        return 1;
    list.close();
    const double sort_v = benchutil::command_seconds(
        "LC_ALL=C sort -V '" + list.fileName().toStdString() + "' > /dev/null", 2);
    benchutil::report("sort 500000 rows by name on the sort thread (baseline: sort -V)", keys, sort_v);
    const double by_folder =
        benchutil::seconds([&] { (void)ui::sort_order(snap, QStringLiteral("folder")); }, 2);
    std::printf("sort 500000 rows by folder on the sort thread: %.4f s\n", by_folder);

    // The sort thread lays the rows out in the new order; the GUI thread
    // swaps them in within one model reset, and paints.
    const store::Snapshot rows_copy = window.store.snapshot();
    std::optional<store::ReorderedRows> laid_out;
    const double lay_out = benchutil::seconds(
        [&] { laid_out = rows_copy.reordered(std::span<const int>(order.constData(), std::size_t(order.size()))); },
        1);
    std::printf("lay out %d rows in the new order on the sort thread: %.4f s\n", TOTAL_ROWS, lay_out);
    if (!laid_out)
        return 1;
    const auto apply_start = std::chrono::steady_clock::now();
    window._on_rows_sorted(std::make_shared<store::ReorderedRows>(std::move(*laid_out)), QStringLiteral("name"));
    QCoreApplication::processEvents();
    const double apply = since(apply_start);
    std::printf("apply the new order of %d rows on the GUI thread, with the paint after it: %.4f s\n", TOTAL_ROWS,
                apply);

    // A whole sort from the menu's entry, with a 1 ms tick on the GUI thread:
    // the longest gap between ticks is the longest the window stood still.
    window.sort_playlist(QStringLiteral("reverse"));  // back to an unsorted list first
    while (window._sort_busy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    QElapsedTimer clock;
    double longest = 0;
    qint64 last = 0;
    QTimer tick;
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, &window, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, double(now - last) / 1e9);
        last = now;
    });
    clock.start();
    tick.start();
    const auto whole_start = std::chrono::steady_clock::now();
    window.sort_playlist(QStringLiteral("name"));  // the copy counts from the clock's start
    while (window._sort_busy)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    QCoreApplication::processEvents();  // the paint after the apply
    tick.stop();
    std::printf("whole sort by name from the menu (offscreen): %.4f s; longest GUI stall %.4f s (%s one frame); "
                "status \"%s\"\n",
                since(whole_start), longest, longest < FRAME_S ? "under" : "over",
                qPrintable(window.status_label->text()));
    std::printf("peak memory %.1f MB\n", double(benchutil::peak_rss_bytes()) / 1e6);
    return 0;
}
