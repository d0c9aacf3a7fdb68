// The playlist at 500,000 rows inside this process (offscreen figures, which
// judge nothing): adding, memory per row, the search and type filter,
// removing scattered rows, a new order and the key lookup, each next to a
// baseline measured in the same run.
#include "benchutil.h"
#include "library.h"

#include "core/store.h"
#include "ui/playlist_model.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr int ROWS = 500'000;
// The loops in main count a full CHUNK from each start, so ROWS has to stay a multiple of it:
// 500,000 / 5,000 gives 100 chunks. Only fill() clips the last one.
constexpr int CHUNK = 5'000;  // rows handed to the model at a time

// Makes the entries for rows first to first + count - 1, each path coming from its row number.
// Callers that time the model call this before starting their clock.
std::vector<store::PlaylistEntry> make_chunk(int first, int count)
{
    std::vector<store::PlaylistEntry> entries;
    entries.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i)
        entries.push_back(store::make_entry(benchlibrary::library_path(i)));
    return entries;
}

// ---- Measuring ------------------------------------------------------------------

double now_seconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Resident memory now, not the peak, so it can fall again. The second field of statm is the
// resident size in pages, counted here as 4,096 bytes each; if the file cannot be read, the result
// is 0.
long long current_rss_bytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0;
    long long resident = 0;
    statm >> pages >> resident;
    return resident * 4096;
}


// Appends to whatever the model already holds, so a model that is used again must be cleared
// first.
void fill(PlaylistModel &model)
{
    for (int first = 0; first < ROWS; first += CHUNK)
        model.append_entries(make_chunk(first, std::min(CHUNK, ROWS - first)));
}

// Makes one shell word of any text. A single quote inside closes the quoting, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
QString shell_quote(const QString &text)
{
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to come before the application object, which picks its platform plugin while it is
    // constructed. A platform set by the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTemporaryDir temp;

    // ---- Adding: the scanner's part (making entries) and the window's part ----
    std::printf("rows: %d, added in chunks of %d\n", ROWS, CHUNK);
    double make_seconds = 0;
    for (int first = 0; first < ROWS; first += CHUNK) {
        QStringList paths;
        for (int i = first; i < first + CHUNK; ++i)
            paths << benchlibrary::library_path(i);
        // The paths exist before the clock starts, so only making the entries is counted, not
        // generating the names.
        const double start = now_seconds();
        for (const QString &path : paths)
            (void)store::make_entry(path);
        make_seconds += now_seconds() - start;
    }

    // Both marks are taken before the model exists. The peak never falls, so its growth only shows
    // how far the adding rose above everything that ran earlier.
    const long long rss_before = current_rss_bytes();
    const long long peak_before = benchutil::peak_rss_bytes();
    PlaylistModel model;
    double add_seconds = 0;
    long long path_bytes = 0;
    long long search_bytes = 0;
    for (int first = 0; first < ROWS; first += CHUNK) {
        std::vector<store::PlaylistEntry> chunk = make_chunk(first, CHUNK);
        // The bytes are summed before the chunk is moved into the model, and outside the timed
        // span.
        for (const store::PlaylistEntry &e : chunk) {
            path_bytes += e.path.toUtf8().size();
            search_bytes += static_cast<long long>(e.search.size());
        }
        const double start = now_seconds();
        model.append_entries(std::move(chunk));
        add_seconds += now_seconds() - start;
    }
    // A reference, not a copy: the reads below see the store as the model's calls leave it.
    store::PlaylistStore &st = model.store();
    const long long rss_growth = current_rss_bytes() - rss_before;
    const long long peak_growth = benchutil::peak_rss_bytes() - peak_before;
    // The path's UTF-8 length is the yardstick for the memory figures: with 60 B of path and 100 B
    // of store buffers, the line below prints "path + 40 B".
    const double per_row_path = static_cast<double>(path_bytes) / ROWS;
    const double per_row_store = static_cast<double>(st.memory_bytes()) / ROWS;
    std::printf("make entries (scanner thread): %.4f s, %.0f ns per row\n", make_seconds, make_seconds / ROWS * 1e9);
    std::printf("append to the model (GUI thread): %.4f s, %.0f ns per row\n", add_seconds, add_seconds / ROWS * 1e9);
    // Inside this process, through the entries a test hands in: the real
    // program's own figure is bench_load's, which judges it.
    std::printf("memory per row (in this process, no goal): path %.1f B, search text %.1f B; store buffers %.1f B = "
                "path + %.1f B; resident growth %.1f B = path + %.1f B; peak growth %.1f B = path + %.1f B\n",
                per_row_path, static_cast<double>(search_bytes) / ROWS, per_row_store, per_row_store - per_row_path,
                static_cast<double>(rss_growth) / ROWS, static_cast<double>(rss_growth) / ROWS - per_row_path,
                static_cast<double>(peak_growth) / ROWS, static_cast<double>(peak_growth) / ROWS - per_row_path);

    // ---- The same rows as files for the outside tools ----
    const QString search_file = temp.filePath("search.txt");
    const QString path_file = temp.filePath("paths.txt");
    {
        // The end of this block closes both streams, which writes out their buffers before grep
        // reads the files. One line per row lets grep -c count rows.
        std::ofstream search_out(search_file.toStdString(), std::ios::binary);
        std::ofstream path_out(path_file.toStdString(), std::ios::binary);
        for (int row = 0; row < st.size(); ++row) {
            search_out << st.search(row) << '\n';
            path_out << st.path(row).toStdString() << '\n';
        }
    }
    // `args` is shell text that is quoted already, while `file` is quoted here. Both go in through
    // one arg() call, so a percent sign in `args` is not taken for a place marker.
    const auto grep_count = [&](const QString &args, const QString &file) {
        return benchutil::command_seconds(
            QStringLiteral("LC_ALL=C.UTF-8 grep %1 %2 >/dev/null").arg(args, shell_quote(file)).toStdString(), 5);
    };

    // ---- One full filter pass vs grep -F -i -c over the same texts ----
    for (const QString &query : {QStringLiteral("copper"), QStringLiteral("ka"), QStringLiteral("e"),
                                 QStringLiteral("renmi tolo")}) {
        const QStringList q = store::split_query(query);
        std::size_t matches = 0;
        const double ours = benchutil::seconds([&] { matches = st.filter_rows(q).size(); }, 5);
        // The filter is emptied before each timed call; otherwise a repeat would start from the
        // same query's matches instead of from all rows.
        const double through_model = benchutil::seconds_after([&] { model.set_filter(QString()); },
                                                   [&] { model.set_filter(query); }, 5);
        QString grep_args = QStringLiteral("-F -i -c ") + shell_quote(q.front());
        if (q.size() > 1)  // further words: grep over grep's lines
            grep_args = QStringLiteral("-F -i %1 %2 | LC_ALL=C.UTF-8 grep -F -i -c %3")
                            .arg(shell_quote(q[0]), shell_quote(search_file), shell_quote(q[1]));
        // The two-word pipeline already names its file in the first grep, so it runs as it is; a
        // single word goes through grep_count, which adds the file.
        const double grep = q.size() > 1
                                ? benchutil::command_seconds(
                                      QStringLiteral("LC_ALL=C.UTF-8 grep %1 >/dev/null").arg(grep_args).toStdString(), 5)
                                : grep_count(grep_args, search_file);
        const std::string name = "filter pass '" + query.toStdString() + "' (" + std::to_string(matches) + " rows)";
        benchutil::report(name + " vs grep -F -i -c", ours, grep);
        benchutil::report(name + " through the model vs grep -F -i -c", through_model, grep);
    }

    // ---- A narrower search over the previous matches vs a full pass ----
    {
        // Each second query extends the first, so its matches lie among the first one's: a text
        // with "copp" also has "cop". Both timings end at the same query and differ only in the
        // filter set before it.
        for (const auto &[from, to] : {std::pair{QStringLiteral("cop"), QStringLiteral("copp")},
                                       std::pair{QStringLiteral("ka"), QStringLiteral("kal")}}) {
            const double refine = benchutil::seconds_after([&] { model.set_filter(from); }, [&] { model.set_filter(to); }, 5);
            const double full = benchutil::seconds_after([&] { model.set_filter(QString()); }, [&] { model.set_filter(to); }, 5);
            benchutil::report("refinement '" + from.toStdString() + "' -> '" + to.toStdString() + "' vs full pass",
                              refine, full);
        }
        // A further word can only narrow the matches as well, so this is the same comparison with
        // a word added instead of a letter.
        const double more_words = benchutil::seconds_after([&] { model.set_filter(QStringLiteral("e")); },
                                                [&] { model.set_filter(QStringLiteral("e copper")); }, 5);
        const double full_words = benchutil::seconds_after([&] { model.set_filter(QString()); },
                                                [&] { model.set_filter(QStringLiteral("e copper")); }, 5);
        benchutil::report("refinement 'e' -> 'e copper' vs full pass", more_words, full_words);
        model.set_filter(QString());
    }

    // ---- Type filter vs grep -c -i -E of the video extensions over the paths ----
    {
        // The first one classifies every row; later ones reuse the kind bytes.
        PlaylistModel fresh;
        fill(fresh);
        // Timed once and by hand, because a repeat on this model would find the kind bytes already
        // made.
        const double first_start = now_seconds();
        const int videos = fresh.set_filter(QString(), QStringLiteral("video"));
        const double first = now_seconds() - first_start;
        const double again = benchutil::seconds_after([&] { model.set_filter(QString(), QString()); },
                                           [&] { model.set_filter(QString(), QStringLiteral("video")); }, 5);
        // The paths are searched here, not the search texts, and the $ ties the extension to the
        // end of the line: "a.mkv" counts, "a.mkv.txt" does not.
        const double grep = grep_count(QStringLiteral("-c -i -E '\\.(mkv|mp4|avi|webm|mov)$'"), path_file);
        benchutil::report("type filter video, first (" + std::to_string(videos) + " rows) vs grep -c -i -E", first, grep);
        benchutil::report("type filter video, again vs grep -c -i -E", again, grep);
        // The setup leaves the search in place without a type, so the timed call only adds the
        // type to it.
        const double audio_words = benchutil::seconds_after([&] { model.set_filter(QStringLiteral("copper"), QString()); },
                                                 [&] { model.set_filter(QStringLiteral("copper"), QStringLiteral("audio")); }, 5);
        benchutil::report("type filter added to a search vs grep -c -i -E", audio_words, grep);
        model.set_filter(QString(), QString());
    }

    // ---- Removing 12,000 scattered rows vs removing them one by one from a list of strings ----
    {
        std::vector<int> rows;
        // 41,543 shares no factor with 500,000, so the 12,000 rows are all different, and they
        // come unsorted: i = 12 gives 498,516 and i = 13 wraps round to 40,059.
        for (int i = 0; i < 12'000; ++i)
            rows.push_back(static_cast<int>((static_cast<long long>(i) * 41'543) % ROWS));
        PlaylistModel work;
        // Removing uses up the rows, so each repeat gets a full list again, outside the clock.
        const double ours = benchutil::seconds_after(
            [&] {
                work.clear();
                fill(work);
            },
            [&] { work.remove_sources(rows); }, 2);
        const QStringList all = st.paths();
        QStringList list;
        std::vector<int> sorted = rows;
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        // Assigning a QStringList only shares its data. The detach makes the real copy during the
        // setup, so the first removeAt does not pay for it.
        const double baseline = benchutil::seconds_after([&] { list = all; list.detach(); },
                                              [&] {
                                                  // From the highest row down, so that a removal does
                                                  // not shift the rows still to be removed.
                                                  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it)
                                                      list.removeAt(*it);
                                              }, 2);
        benchutil::report("remove 12,000 scattered rows vs QStringList::removeAt per row", ours, baseline);
    }

    // ---- A new order for every row vs the same order applied to a list of strings ----
    {
        // order[i] is the old row that goes to place i, as the baseline loop shows: {2, 0, 1}
        // turns a, b, c into c, a, b. The fixed seed gives the same shuffle on every run.
        std::vector<int> order(static_cast<std::size_t>(ROWS));
        std::iota(order.begin(), order.end(), 0);
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
        // The version is read anew for each call, so every repeat passes the store's current one.
        const double ours = benchutil::seconds([&] { model.reorder(order, model.store().version()); }, 5);
        const QStringList all = st.paths();
        QStringList reordered;
        const double baseline = benchutil::seconds([&] {
            reordered.clear();
            reordered.reserve(all.size());
            for (const int row : order)
                reordered.append(all[row]);
        }, 5);
        benchutil::report("reorder 500,000 rows vs permuting a QStringList", ours, baseline);
    }

    // ---- The row of a key vs QStringList::indexOf of the path ----
    {
        // Taken after the reordering above, so that the last path here belongs to the store's last
        // row. That is the longest way for indexOf, which searches from the front.
        const QStringList all = st.paths();
        const QString last = all.back();
        const store::Key key = st.key_of(last);
        int found = -1;
        const double ours = benchutil::seconds([&] { found = st.index_of_key(key); }, 5);
        const double baseline = benchutil::seconds([&] { found = static_cast<int>(all.indexOf(last)); }, 5);
        benchutil::report("index_of_key, last row vs QStringList::indexOf", ours, baseline);
        const double by_path = benchutil::seconds([&] { found = st.index_of(last); }, 5);
        benchutil::report("index_of, last row, no hint vs QStringList::indexOf", by_path, baseline);

        // The store and its entries get the same key function; entries made with another one would
        // carry keys that do not fit this store's lookups.
        store::PlaylistStore windows(store::windows_normcase);
        for (int first = 0; first < ROWS; first += CHUNK) {
            std::vector<store::PlaylistEntry> chunk;
            for (int i = first; i < first + CHUNK; ++i)
                chunk.push_back(store::make_entry(benchlibrary::library_path(i), store::windows_normcase));
            windows.commit(windows.new_entries(std::move(chunk)));
        }
        const QString windows_last = windows.path(windows.size() - 1);
        const store::Key windows_key = windows.key_of(windows_last);
        const double windows_keys = benchutil::seconds([&] { found = windows.index_of_key(windows_key); }, 5);
        benchutil::report("index_of_key with Windows keys, last row vs QStringList::indexOf", windows_keys, baseline);
        // `found` was last set by the Windows lookup just timed, so that is the result compared
        // here. A wrong row is printed but does not change the exit code.
        if (found != windows.size() - 1)
            std::printf("index_of_key gave row %d, not the last row\n", found);
    }
    return 0;
}
